#include "Import.h"

#include "AddressTable.h"
#include "DelimitedImport.h"
#include "DialogControls.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString Section = QStringLiteral("frm_Import");
}

Tfrm_Import::Tfrm_Import(AddressTable& table, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
{
    setObjectName(Section);
    setWindowTitle(tr("Határolt szöveg import"));

    auto* fileLabel = new QLabel(tr("Betöltendő file"));
    fileLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    fileLabel->setBuddy(Edit1);
    FocusTint::install(Edit1);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SpeedButton1->setToolTip(tr("Tallózás"));

    RadioGroup1 = new RadioGroup(tr("Határoló"), { tr("Pontosvessző (;)"), tr("Vessző (,)"), tr("Tabulátor (#9)") });
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setItemIndex(0);
    CheckBox1 = new QCheckBox(tr("Van fejléc sor"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));

    Label2 = new QLabel(tr("Csak határolt szöveg tölthető be, az első oszlopban az E-Mail cím, a második oszlopban a "
                           "név, a harmadikban a csoport száma szerepel."));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);

    auto* sampleLabel = new QLabel(tr("Minta"));
    sampleLabel->setObjectName(QStringLiteral("Label3"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMinimumWidth(300);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setPlainText(QStringLiteral("email;név;csoport\n"
                                       "kiss.anna@pelda.hu;Kiss Anna;1\n"
                                       "nagy.peter@pelda.hu;Nagy Péter;1\n"
                                       "szabo.eva@pelda.hu;Szabó Éva;2\n"
                                       "toth.gyorgy@pelda.hu;Tóth György;3"));
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 6 + 10);
    sampleLabel->setBuddy(Memo1);

    Button1 = new QPushButton(tr("Betöltés"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(tr("Bezár"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);

    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMinimumHeight(90);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(SpeedButton1);
    auto* options = new QVBoxLayout;
    options->addWidget(RadioGroup1);
    options->addWidget(CheckBox1);
    options->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(options);
    auto* sample = new QVBoxLayout;
    sample->addWidget(sampleLabel);
    sample->addWidget(Memo1);
    middle->addLayout(sample, 1);
    middle->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addLayout(fileRow);
    layout->addWidget(Label2);
    layout->addLayout(middle);
    layout->addWidget(ListBox1);
    layout->addWidget(ProgressBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(560);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_Import::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_Import::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_Import::SpeedButton1Click);
}

Tfrm_Import::~Tfrm_Import() = default;

bool Tfrm_Import::isRunning() const
{
    return m_import && m_import->isRunning();
}

void Tfrm_Import::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_positionRestored) {
        m_positionRestored = true;
        WindowPositions::restore(this, Section, false);
    }
}

void Tfrm_Import::closeEvent(QCloseEvent* event)
{
    if (isRunning()) {
        m_import->stop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // reject() stores the position
}

void Tfrm_Import::reject()
{
    // Esc during a run stops it; the dialog stays open to show how far it got.
    if (isRunning()) {
        m_import->stop();
        return;
    }
    WindowPositions::save(this, Section, false);
    QDialog::reject();
}

void Tfrm_Import::SpeedButton1Click()
{
    QFileDialog dialog(this, tr("Megnyitás"), QFileInfo(Edit1->text()).absolutePath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        { tr("Szöveges file-ok (*.txt;*.csv;*.rpt) (*.csv *.txt *.rpt)"), tr("Minden file (*.*) (*)") });
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Edit1->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void Tfrm_Import::setRunning(bool running)
{
    Button1->setEnabled(!running);
    Button2->setEnabled(!running);
    SpeedButton1->setEnabled(!running);
}

void Tfrm_Import::Button1Click()
{
    if (isRunning())
        return;
    ListBox1->clear();
    const QString path = Edit1->text();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        MessageBoxes::error(this, tr("Nem létező file."));
        return;
    }
    DelimitedImport::Options options;
    switch (RadioGroup1->itemIndex()) {
    case 0:
        options.delimiter = u';';
        break;
    case 1:
        options.delimiter = u',';
        break;
    default:
        options.delimiter = u'\t';
    }
    options.headerLine = CheckBox1->isChecked();

    delete m_import;
    m_import = new DelimitedImport(m_table, options, this);
    if (!m_import->load(path)) {
        MessageBoxes::error(this, m_import->errorString());
        return;
    }
    ProgressBar1->setRange(0, std::max(0, int(m_import->lines().size()) - 1));
    ProgressBar1->setValue(0);
    connect(m_import, &DelimitedImport::logged, ListBox1, [this](const QString& line) {
        ListBox1->addItem(line);
        ListBox1->scrollToBottom();
    });
    connect(m_import, &DelimitedImport::progressed, ProgressBar1, &QProgressBar::setValue);
    connect(m_import, &DelimitedImport::finished, this, &Tfrm_Import::importDone);
    setRunning(true);
    m_import->start();
}

void Tfrm_Import::importDone(bool ok)
{
    setRunning(false);
    if (ok)
        MessageBoxes::info(this, tr("Import kész."));
    else
        MessageBoxes::error(this, tr("Hiba: ") + m_import->errorString());
    ProgressBar1->setValue(0);
    emit importFinished();
}
