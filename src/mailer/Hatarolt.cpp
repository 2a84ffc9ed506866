/*
 * Exports the address table to a delimited text file using the fields, delimiter, qualifier and
 * options chosen in the dialog. Button1 builds the DelimitedExport options from the checklist and
 * radio groups, replaces any earlier exporter and starts it writing to the path in Edit1; progress
 * feeds the bar, Button3 tells the exporter to stop, and exportDone reports the outcome.
 * exportFinished is emitted after every run, including a start that fails, and the dialog stays
 * open for another export.
 */
#include "Hatarolt.h"

#include "DialogControls.h"
#include "FocusColor.h"
#include "MessageBoxes.h"
#include "addresses/AddressTable.h"
#include "io/DelimitedExport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString Section = QStringLiteral("frm_Hatarolt");
}

Tfrm_Hatarolt::Tfrm_Hatarolt(AddressTable& table, const QString& fileName, const QString& languageFile, QWidget* parent)
    : OperationDialog(Section, parent)
    , m_table(table)
{
    setupUi(this);
    setLanguageFile(languageFile);

    // One checkable item per AddressTable field, in field order, so an item's row equals the field
    // index placed in options.fields; all start checked.
    for (const AddressField& field : AddressTable::fields()) {
        auto* item = new QListWidgetItem(field.name, CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    Edit1->setText(fileName);
    FocusColor::attach(Edit1);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    connect(Button4, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < CheckListBox1->count(); ++i)
            CheckListBox1->item(i)->setCheckState(Qt::Checked);
    });
    connect(Button5, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < CheckListBox1->count(); ++i)
            CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
    });
    connect(Button1, &QPushButton::clicked, this, &Tfrm_Hatarolt::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_Hatarolt::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_Hatarolt::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_Hatarolt::SpeedButton1Click);
}

Tfrm_Hatarolt::~Tfrm_Hatarolt() = default;

bool Tfrm_Hatarolt::isRunning() const
{
    return m_export && m_export->isRunning();
}

void Tfrm_Hatarolt::SpeedButton1Click()
{
    chooseSavePath(Edit1,
        { tr("CSV állományok (*.csv)"), tr("Text állományok (*.txt)"), tr("Minden állomány (*.*) (*)") },
        QStringLiteral("csv"));
}

void Tfrm_Hatarolt::setRunning(bool running)
{
    // While an export runs only Button3, the stop button, is enabled; starting again and
    // cancelling are not.
    Button1->setEnabled(!running);
    Button2->setEnabled(!running);
    Button3->setEnabled(running);
}

void Tfrm_Hatarolt::Button1Click()
{
    if (isRunning())
        return;
    if (Edit1->text().isEmpty()) {
        MessageBoxes::error(this, tr("Nincs filenév megadva."));
        Edit1->setFocus();
        return;
    }
    DelimitedExport::Options options;
    // With every item unchecked the export still starts, with an empty field list.
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            options.fields << i;
    }
    // Radio index 0..3 maps to ';', tab, ',' and '|'; for example index 1 gives tab, and any index
    // outside that range falls back to ';'.
    static const QChar delimiters[] = { u';', u'\t', u',', u'|' };
    const int delimiter = RadioGroup2->itemIndex();
    options.delimiter = delimiter >= 0 && delimiter < 4 ? delimiters[delimiter] : QChar(u';');
    // Indexes 0 and 1 give a double or a single quote; any other index leaves the qualifier as
    // Options sets it.
    switch (RadioGroup1->itemIndex()) {
    case 0:
        options.qualifier = QStringLiteral("\"");
        break;
    case 1:
        options.qualifier = QStringLiteral("'");
        break;
    default:
        break;
    }
    options.joinMemoLines = CheckBox1->isChecked();
    options.fieldNamesInHeader = CheckBox2->isChecked();

    // The earlier exporter is deleted so only the new one is connected to the bar and to
    // exportDone.
    delete m_export;
    m_export = new DelimitedExport(m_table, options, this);
    connect(m_export, &DelimitedExport::progressed, ProgressBar1, &QProgressBar::setValue);
    connect(m_export, &DelimitedExport::finished, this, &Tfrm_Hatarolt::exportDone);
    // At least 1, so an empty table does not give a 0..0 busy-indicator range.
    ProgressBar1->setRange(0, std::max(1, m_table.recordCount()));
    ProgressBar1->setValue(0);
    m_path = Edit1->text();
    setRunning(true);
    // A failed start reports the error and still emits exportFinished, just as exportDone does
    // after a run.
    if (!m_export->start(m_path)) {
        setRunning(false);
        MessageBoxes::error(this, tr("Hiba: ") + m_export->errorString());
        emit exportFinished();
    }
}

void Tfrm_Hatarolt::Button3Click()
{
    // Does nothing before the first export has been created.
    if (m_export)
        m_export->stop();
}

void Tfrm_Hatarolt::exportDone(bool ok)
{
    setRunning(false);
    if (ok) {
        // The bar is reset only on success; after a failure it keeps the value it had reached.
        ProgressBar1->setValue(0);
        MessageBoxes::info(this, m_path + tr(" file kész."));
    } else {
        MessageBoxes::error(this, tr("Hiba: ") + m_export->errorString());
    }
    emit exportFinished();
}

void HataroltExport(AddressTable* table, const QString& fileName, QWidget* parent, const QString& languageFile)
{
    // A null table shows no dialog.
    if (!table)
        return;
    Tfrm_Hatarolt dialog(*table, fileName, languageFile, parent);
    dialog.exec();
}
