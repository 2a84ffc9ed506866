/*
 * Exports the rows of the address table behind a grid as an HTML page, using the grid's visible,
 * field-bound columns in their on-screen order and with their relative widths. writePage builds
 * the options, replaces any earlier HtmlExport and starts it; progress goes to the bar and its
 * finished signal lands in pageDone. After a successful page the dialog either closes (opening the
 * page first when the checkbox is set) or passes the file to SendViaMapi and stays open.
 * pageWritten reports each outcome, including a start that fails.
 */
#include "Grid2Html.h"

#include "AddressModel.h"
#include "DialogControls.h"
#include "FocusColor.h"
#include "MessageBoxes.h"
#include "addresses/AddressTable.h"
#include "io/HtmlExport.h"
#include "io/MailHandoff.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

namespace {

const QString Section = QStringLiteral("frm_Grid2Html");

// Opens the written page with the system's handler for it.
void openDocument(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The columns of the grid that are bound to a field of the view, in the order the grid shows them.
QList<HtmlExport::Column> gridColumns(QTableView* grid)
{
    QList<HtmlExport::Column> columns;
    QAbstractItemModel* model = grid->model();
    QHeaderView* header = grid->horizontalHeader();
    if (!model)
        return columns;
    // Walks visual positions and maps each to its logical column, so a column the user dragged is
    // exported where it is shown.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (grid->isColumnHidden(logical))
            continue;
        // The field name comes from the header's UserRole; a column without one, or with a name
        // AddressTable does not know, is left out.
        const QString fieldName = model->headerData(logical, Qt::Horizontal, Qt::UserRole).toString();
        const int field = fieldName.isEmpty() ? -1 : AddressTable::fieldIndex(fieldName);
        if (field < 0)
            continue;
        HtmlExport::Column column;
        column.title = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        column.field = field;
        column.widthPercent = HtmlExport::widthPercent(grid->columnWidth(logical), grid->width());
        column.alignment = HtmlExport::fieldAlignment(field);
        columns.append(column);
    }
    return columns;
}

} // namespace

Tfrm_Grid2Html::Tfrm_Grid2Html(QTableView* grid, AddressTable& table, const QString& title, const QString& subtitle,
    const QString& languageFile, QWidget* parent)
    : OperationDialog(Section, parent)
    , m_grid(grid)
    , m_table(table)
    , m_title(title)
    , m_subtitle(subtitle)
{
    setupUi(this);
    setLanguageFile(languageFile);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    FocusColor::attach(Edit1);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_Grid2Html::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_Grid2Html::reject);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_Grid2Html::Button3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_Grid2Html::BitBtn1Click);
}

Tfrm_Grid2Html::~Tfrm_Grid2Html() = default;

QString Tfrm_Grid2Html::defaultPath(const QString& exportFolder, const QString& title)
{
    const QString name = HtmlExport::fileNameFor(title);
#ifdef Q_OS_WIN
    // On Windows the folder is used as given and joined to the name with a backslash.
    return exportFolder + u'\\' + name;
#else
    // Without an export folder the page goes to the user's home folder, where a user may write.
    const QString folder = exportFolder.isEmpty() ? QDir::homePath() : exportFolder;
    return QDir(folder).filePath(name);
#endif
}

bool Tfrm_Grid2Html::isRunning() const
{
    // False before the first export has been created.
    return m_export && m_export->isRunning();
}

void Tfrm_Grid2Html::BitBtn1Click()
{
    chooseSavePath(Edit1, { tr("HTML dokumentum (*.htm;*.html) (*.htm *.html)") }, QStringLiteral("htm"));
}

void Tfrm_Grid2Html::setRunning(bool running)
{
    // All four buttons are disabled while writing, so neither closing by button nor a second write
    // can start mid-run.
    Button1->setEnabled(!running);
    Button2->setEnabled(!running);
    Button3->setEnabled(!running);
    BitBtn1->setEnabled(!running);
}

void Tfrm_Grid2Html::Button1Click()
{
    writePage(After::Close);
}

void Tfrm_Grid2Html::Button3Click()
{
    // Mailing never also opens the page: the checkbox is cleared before writing.
    CheckBox1->setChecked(false);
    writePage(After::Mail);
}

void Tfrm_Grid2Html::writePage(After after)
{
    // A click while a page is still being written is ignored.
    if (isRunning())
        return;
    if (Edit1->text().isEmpty()) {
        MessageBoxes::error(this, tr("Nincs filenév megadva."));
        Edit1->setFocus();
        return;
    }
    HtmlExport::Options options;
    options.title = m_title;
    options.subtitle = m_subtitle;
    options.columns = gridColumns(m_grid);
    // The previous exporter is deleted before the new one is made, so only one is connected to the
    // bar and to pageDone at a time.
    delete m_export;
    m_export = new HtmlExport(m_table, options, this);
    connect(m_export, &HtmlExport::progressed, ProgressBar1, &QProgressBar::setValue);
    connect(m_export, &HtmlExport::finished, this, &Tfrm_Grid2Html::pageDone);
    // The maximum is at least 1 so that an empty table does not give the 0..0 range, which Qt
    // draws as a busy indicator.
    ProgressBar1->setRange(0, std::max(1, m_table.recordCount()));
    ProgressBar1->setValue(0);
    m_after = after;
    // Kept with '/' separators; native separators are put back for the mail handoff.
    m_path = QDir::fromNativeSeparators(Edit1->text());
    setRunning(true);
    // A failed start is reported here with the same pageWritten(false) that a failed write gets in
    // pageDone.
    if (!m_export->start(m_path)) {
        setRunning(false);
        MessageBoxes::error(this, m_export->errorString());
        emit pageWritten(false);
    }
}

void Tfrm_Grid2Html::pageDone(bool ok)
{
    setRunning(false);
    ProgressBar1->setValue(0);
    if (!ok) {
        MessageBoxes::error(this, m_export->errorString());
        emit pageWritten(false);
        return;
    }
    if (CheckBox1->isChecked())
        openDocument(m_path);
    emit pageWritten(true);
    // After mailing the dialog stays open and its position is not saved; only the Close path saves
    // and accepts.
    if (m_after == After::Mail) {
        SendViaMapi(tr("Html küldés"), tr("Html küldés"), QDir::toNativeSeparators(m_path), QString(), QString(),
            QString(), QString());
        return;
    }
    savePosition();
    accept();
}

void Grid2HtmlExport(QTableView* grid, const QString& title, const QString& subtitle, const QString& exportFolder,
    const QString& languageFile)
{
    // Only a grid whose model is an AddressModel can be exported; for anything else, or a null
    // grid, no dialog is shown.
    auto* model = grid ? qobject_cast<AddressModel*>(grid->model()) : nullptr;
    if (!model)
        return;
    // The dialog's parent is the grid's top-level window.
    Tfrm_Grid2Html dialog(grid, model->table(), title, subtitle, languageFile, grid->window());
    dialog.Edit1->setText(QDir::toNativeSeparators(Tfrm_Grid2Html::defaultPath(exportFolder, title)));
    dialog.exec();
}
