#pragma once

#include "ui_Grid2Html.h"

#include "OperationDialog.h"

#include <memory>

class AddressTable;
class HtmlExport;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

/** "HTML export": writes the rows behind the address grid as an HTML page, opens it or mails it. */
class Tfrm_Grid2Html : public OperationDialog, public Ui::Tfrm_Grid2Html
{
    Q_OBJECT

public:
    Tfrm_Grid2Html(QTableView* grid, AddressTable& table, const QString& title, const QString& subtitle,
        const QString& languageFile = QString(), QWidget* parent = nullptr);
    ~Tfrm_Grid2Html() override;

    /** The path the dialog proposes: the export folder and the file name made from the title. */
    static QString defaultPath(const QString& exportFolder, const QString& title);

    bool isRunning() const override;

signals:
    /** The page has been written (or writing failed) and what follows it has been done. */
    void pageWritten(bool ok);

public slots:
    void Button1Click();
    void Button3Click();
    void BitBtn1Click();

private:
    enum class After { Close, Mail };
    void writePage(After after);
    void pageDone(bool ok);
    void setRunning(bool running);

    QTableView* m_grid;
    AddressTable& m_table;
    QString m_title;
    QString m_subtitle;
    HtmlExport* m_export = nullptr;
    After m_after = After::Close;
    QString m_path;
};

/**
 * Shows the HTML export dialog for the rows behind @p grid (a grid over the address view), modally, with the
 * path made from @p exportFolder and @p title.
 */
void Grid2HtmlExport(QTableView* grid, const QString& title, const QString& subtitle,
    const QString& exportFolder = QString(), const QString& languageFile = QString());
