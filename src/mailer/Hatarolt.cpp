#include "Hatarolt.h"

#include "AddressTable.h"
#include "DelimitedExport.h"
#include "DialogControls.h"
#include "LangLoad.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Hatarolt");
}

Tfrm_Hatarolt::Tfrm_Hatarolt(AddressTable& table, const QString& fileName, const QString& languageFile, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
    , m_languageFile(languageFile)
{
    setObjectName(Section);
    setWindowTitle(tr("Határolt szöveg export"));

    CheckListBox1 = new QListWidget;
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    for (const AddressField& field : AddressTable::fields()) {
        auto* item = new QListWidgetItem(field.name, CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    CheckListBox1->setFixedWidth(150);
    Button4 = new QPushButton(tr("összes"));
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setAutoDefault(false);
    Button5 = new QPushButton(tr("egyik sem"));
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setAutoDefault(false);

    RadioGroup2 = new RadioGroup(
        tr("Határoló karakter"), { tr("Pontosvessző (;)"), tr("Tabulátor"), tr("Vessző (,)"), tr("Cső (|)") });
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2->setItemIndex(0);
    RadioGroup1 = new RadioGroup(tr("Szövegjelölő"), { tr("Idézőjel (\")"), tr("Aposztróf (')"), tr("Semmi") });
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setItemIndex(2);
    CheckBox1 = new QCheckBox(tr("Többsoros mezőket is kiírja (egy sorba cső karakter választással)"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(tr("Eredeti mezőneveket használja (nem a megjelenített neveket)"));
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));

    auto* pathLabel = new QLabel(tr("Filenév"));
    pathLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(fileName);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    pathLabel->setBuddy(Edit1);
    FocusTint::install(Edit1);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SpeedButton1->setToolTip(tr("Tallózás"));

    Button1 = new QPushButton(tr("Export indítás"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button3 = new QPushButton(tr("Megállít"));
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setEnabled(false);
    Button3->setAutoDefault(false);
    Button2 = new QPushButton(tr("Bezár"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);

    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->addWidget(CheckListBox1, 1);
    auto* tickRow = new QHBoxLayout;
    tickRow->addWidget(Button4);
    tickRow->addWidget(Button5);
    fieldColumn->addLayout(tickRow);

    auto* groups = new QHBoxLayout;
    groups->addWidget(RadioGroup2);
    groups->addWidget(RadioGroup1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Edit1, 1);
    pathRow->addWidget(SpeedButton1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(Button1);
    buttonRow->addWidget(Button3);
    buttonRow->addWidget(Button2);
    auto* right = new QVBoxLayout;
    right->addLayout(groups);
    right->addWidget(CheckBox1);
    right->addWidget(CheckBox2);
    right->addWidget(pathLabel);
    right->addLayout(pathRow);
    right->addStretch();
    right->addLayout(buttonRow);

    auto* top = new QHBoxLayout;
    top->addLayout(fieldColumn);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ProgressBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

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

void Tfrm_Hatarolt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A dump that cannot be written ends the show handling, as the dump's error box says.
    if (!LangLoad::apply(this, m_languageFile))
        return;
    WindowPositions::restore(this, Section, false);
}

void Tfrm_Hatarolt::closeEvent(QCloseEvent* event)
{
    if (isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // reject() stores the position
}

void Tfrm_Hatarolt::reject()
{
    if (isRunning())
        return;
    WindowPositions::save(this, Section, false);
    QDialog::reject();
}

void Tfrm_Hatarolt::SpeedButton1Click()
{
    QFileDialog dialog(this, tr("Mentés"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        { tr("CSV állományok (*.csv)"), tr("Text állományok (*.txt)"), tr("Minden állomány (*.*) (*)") });
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (!Edit1->text().isEmpty())
        dialog.selectFile(Edit1->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Edit1->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void Tfrm_Hatarolt::setRunning(bool running)
{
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
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            options.fields << i;
    }
    static const QChar delimiters[] = { u';', u'\t', u',', u'|' };
    const int delimiter = RadioGroup2->itemIndex();
    options.delimiter = delimiter >= 0 && delimiter < 4 ? delimiters[delimiter] : QChar(u';');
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

    delete m_export;
    m_export = new DelimitedExport(m_table, options, this);
    connect(m_export, &DelimitedExport::progressed, ProgressBar1, &QProgressBar::setValue);
    connect(m_export, &DelimitedExport::finished, this, &Tfrm_Hatarolt::exportDone);
    ProgressBar1->setRange(0, std::max(1, m_table.recordCount()));
    ProgressBar1->setValue(0);
    m_path = Edit1->text();
    setRunning(true);
    if (!m_export->start(m_path)) {
        setRunning(false);
        MessageBoxes::error(this, tr("Hiba: ") + m_export->errorString());
        emit exportFinished();
    }
}

void Tfrm_Hatarolt::Button3Click()
{
    if (m_export)
        m_export->stop();
}

void Tfrm_Hatarolt::exportDone(bool ok)
{
    setRunning(false);
    if (ok) {
        ProgressBar1->setValue(0);
        MessageBoxes::info(this, m_path + tr(" file kész."));
    } else {
        MessageBoxes::error(this, tr("Hiba: ") + m_export->errorString());
    }
    emit exportFinished();
}

void HataroltExport(AddressTable* table, const QString& fileName, QWidget* parent, const QString& languageFile)
{
    if (!table)
        return;
    Tfrm_Hatarolt dialog(*table, fileName, languageFile, parent);
    dialog.exec();
}
