/*
 * Runs the delimited text import dialog. Button1Click checks the path, builds a DelimitedImport
 * over the shared AddressTable with the chosen delimiter and header setting, loads the file and
 * starts the import. After that the dialog follows the run only through the importer's signals.
 * Log lines are gathered in m_pendingLog and added to the list by a single-shot timer, and
 * progress goes straight to the bar. The finished signal reaches importDone, which flushes the
 * rest of the log, re-enables the buttons and reports the outcome. isRunning and closeWhileRunning
 * override OperationDialog's hooks for a run in progress.
 */
#include "Import.h"

#include "DialogControls.h"
#include "FocusColor.h"
#include "MessageBoxes.h"
#include "addresses/AddressTable.h"
#include "io/DelimitedImport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {
const QString Section = QStringLiteral("frm_Import");
// A log line waits at most this long before it is shown. Lines that arrive meanwhile join the same
// batch, because the timer is started only when it is not already active.
constexpr int LogFlushMs = 100;
} // namespace

Tfrm_Import::Tfrm_Import(AddressTable& table, QWidget* parent)
    : OperationDialog(Section, parent)
    , m_table(table)
{
    setupUi(this);

    FocusColor::attach(Edit1);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Seven text lines plus 12 pixels: a line spacing of 15 gives 15 * 7 + 12 = 117 pixels.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 7 + 12);
    setMinimumWidth(560);

    // Refused rows can be many: the log takes them in batches, each laid out once, instead of one by one.
    ListBox1->setUniformItemSizes(true);
    m_logFlush.setSingleShot(true);
    m_logFlush.setInterval(LogFlushMs);
    connect(&m_logFlush, &QTimer::timeout, this, &Tfrm_Import::flushLog);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_Import::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_Import::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_Import::SpeedButton1Click);
}

Tfrm_Import::~Tfrm_Import() = default;

bool Tfrm_Import::isRunning() const
{
    return m_import && m_import->isRunning();
}

void Tfrm_Import::closeWhileRunning()
{
    // Esc or closing during a run stops it; the dialog stays open to show how far it got.
    m_import->stop();
}

void Tfrm_Import::SpeedButton1Click()
{
    // The browser opens in the folder of the path already in the box.
    QFileDialog dialog(this, tr("Megnyitás"), QFileInfo(Edit1->text()).absolutePath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        { tr("Szöveges file-ok (*.txt;*.csv;*.rpt) (*.csv *.txt *.rpt)"), tr("Minden file (*.*) (*)") });
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Only an accepted dialog with a selected file replaces the box's text; cancelling keeps the
    // old path.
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
    // A second start while the importer is still running does nothing.
    if (isRunning())
        return;
    // The log is cleared before the path is checked, so a failed start leaves an empty log rather
    // than the last run's lines.
    ListBox1->clear();
    m_pendingLog.clear();
    const QString path = Edit1->text();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        MessageBoxes::error(this, tr("Nem létező file."));
        return;
    }
    DelimitedImport::Options options;
    // Index 0 gives a semicolon and 1 a comma; any other index falls through to a tab.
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

    // The previous importer lives until here, so importDone and the messages can still read its
    // errorString and wasStopped after its run ends.
    delete m_import;
    m_import = new DelimitedImport(m_table, options, this);
    // A file that cannot be loaded stops the start before any signal is connected or any button is
    // disabled.
    if (!m_import->load(path)) {
        MessageBoxes::error(this, m_import->errorString());
        return;
    }
    // Progress values are line indexes: a 250-line file gives the range 0 to 249. An empty file
    // gives 0 to 0 instead of a negative maximum.
    ProgressBar1->setRange(0, std::max(0, int(m_import->lines().size()) - 1));
    ProgressBar1->setValue(0);
    connect(m_import, &DelimitedImport::logged, this, [this](const QString& line) {
        m_pendingLog << line;
        if (!m_logFlush.isActive())
            m_logFlush.start();
    });
    connect(m_import, &DelimitedImport::progressed, ProgressBar1, &QProgressBar::setValue);
    connect(m_import, &DelimitedImport::finished, this, &Tfrm_Import::importDone);
    setRunning(true);
    m_import->start();
}

void Tfrm_Import::flushLog()
{
    // Stopping the timer here means that a direct call from importDone also cancels a timeout
    // still pending, so no later empty flush follows.
    m_logFlush.stop();
    if (m_pendingLog.isEmpty())
        return;
    ListBox1->addItems(m_pendingLog);
    m_pendingLog.clear();
    ListBox1->scrollToBottom();
}

void Tfrm_Import::importDone(bool ok)
{
    flushLog();
    setRunning(false);
    // A run that ended without error but was stopped reports an interruption. A run that failed
    // reports the importer's error text.
    if (ok && m_import->wasStopped())
        MessageBoxes::info(this, tr("Import megszakítva."));
    else if (ok)
        MessageBoxes::info(this, tr("Import kész."));
    else
        MessageBoxes::error(this, tr("Hiba: ") + m_import->errorString());
    // The bar is reset only after the closing message, so it shows how far the run got while the
    // message is open.
    ProgressBar1->setValue(0);
    emit importFinished();
}
