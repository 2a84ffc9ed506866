#pragma once

#include "io/ChunkedExport.h"

#include <QList>
#include <QString>

class AddressTable;

/**
 * Writes the rows of the shared address view, in its order and under its filter, into a delimited text file
 * with a header line: every chosen value between qualifiers and followed by the delimiter, every line ended by
 * CR LF. The walk reads the view without moving its cursor, in chunks between turns of the event loop, and can
 * be stopped: the lines so far are written. Windows-1250, or UTF-8 with a byte-order mark when a value does not
 * fit it.
 */
class DelimitedExport : public ChunkedExport
{
    Q_OBJECT

public:
    /** How a field's value is written: as text, as a multi-line text (memo), or as a large object. */
    enum class ValueKind { Text, Memo, Blob };

    struct Options
    {
        QList<int> fields; // field indexes of the view, in the order written
        QChar delimiter = u';';
        QString qualifier; // "\"", "'" or empty
        bool joinMemoLines = false;
        bool fieldNamesInHeader = false;
        int chunkRows = 0; // at most this many rows between two turns of the event loop; 0: what fits 30 ms
    };

    DelimitedExport(AddressTable& table, const Options& options, QObject* parent = nullptr);
    ~DelimitedExport() override;

    /** One value as it stands in the file, qualifiers included (a qualifier inside is doubled). */
    static QString formatValue(const QString& text, ValueKind kind, const Options& options);

private:
    bool prepare(const QString& path) override;
    QString header() const override;
    void appendRow(QString& chunk, const QVariantList& values) override;
    void completed(bool ok) override;

    Options m_options;
    bool m_plain = false; // no qualifier: a text value is written as it is
};
