#pragma once

#include "io/ChunkedExport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class AddressTable;

/**
 * Writes the rows of the shared address view as an HTML page with one table, in the columns and column widths
 * that a grid shows. Titles and cell texts are written as HTML text (the markup characters as references); the
 * page is Windows-1250, or UTF-8 when a text does not fit, and says so in its charset. The walk reads the view
 * without moving its cursor, in chunks between turns of the event loop.
 */
class HtmlExport : public ChunkedExport
{
    Q_OBJECT

public:
    enum class Alignment { Left, Right, Center };

    struct Column
    {
        QString title;
        int field = -1; // field index of the view; columns without a field are left out
        int widthPercent = 0;
        Alignment alignment = Alignment::Left;
    };

    struct Options
    {
        QString title;
        QString subtitle;
        QList<Column> columns;
        QString applicationTitle = QStringLiteral("Brenoda");
        QDateTime timestamp; // the export's time; now when not set
    };

    HtmlExport(AddressTable& table, const Options& options, QObject* parent = nullptr);
    ~HtmlExport() override;

    /** A column's width in per cent of the grid's, to the nearest whole number (a half to the even one). */
    static int widthPercent(int columnWidth, int gridWidth);
    /** The alignment a field's values take: numbers to the right, everything else to the left. */
    static Alignment fieldAlignment(int field);
    /** @p text with "<", ">", "&" and the double quote as character references. */
    static QString escape(const QString& text);
    /** The file name the title proposes: "E-mail címek" gives "e-mail-c_mek.htm". */
    static QString fileNameFor(const QString& title);

private:
    /** Creates the target's missing folders. */
    bool prepare(const QString& path) override;
    QString header() const override;
    void appendRow(QString& chunk, const QVariantList& values) override;
    QString footer() const override;

    Options m_options;
    QList<Column> m_columns;
    QStringList m_cellStarts;
};
