/*
 * Maintenance dialog for the address database. It shows the database folder and step instructions,
 * and offers three jobs: an index rebuild with a check and compaction, a version upgrade of tables
 * and fields, and a copy of the local database into PostgreSQL. Each button handler picks a
 * target, connects the job's signals to the status label and the progress bar, and runs the job on
 * a worker thread through runInWorker. Meanwhile beginOperation and endOperation lock the
 * controls, and m_busy turns away further clicks and closing. Results that the first two jobs
 * share go through showRefusal, and the rest get their own boxes.
 */
#include "Upd_Main.h"

#include "MessageBoxes.h"
#include "maintenance/IndexRebuilder.h"
#include "maintenance/MaintenanceLock.h"
#include "maintenance/PgMigration.h"
#include "maintenance/VersionUpgrader.h"
#include "settings/Settings.h"

#include "ui_Upd_Main.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

// Message texts join their lines with CR LF.
const QString LineBreak = QStringLiteral("\r\n");

// Runs @p work on a thread of its own and keeps this thread's event loop turning until it ends, so the window
// repaints; user input waits, as in any busy window.
template <typename Work> auto runInWorker(Work work) -> decltype(work())
{
    // Default-constructed so that it can be returned; it is written only by the worker and read
    // only after wait().
    decltype(work()) result {};
    // The lambda captures by reference, which is valid because this function does not return
    // before the thread has finished.
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    QEventLoop loop;
    // Connected before start, so the finish cannot come before the connection; a quit queued
    // before exec() still ends the loop once it runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // Paint events and queued signals from the worker (status, progress) are handled; clicks and
    // keys wait until the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Makes sure the thread has fully stopped before unique_ptr deletes it.
    thread->wait();
    return result;
}

/**
 * Gives @p memo room for every line without scrolling. The lines are measured as the memo lays them out (with
 * the widths the font really has on this screen, and fallback fonts for letters it lacks), not from a character
 * count: the memo's margins, frame and caret come on top.
 */
void fitMemoToText(QPlainTextEdit* memo)
{
    const QTextDocument* document = memo->document();
    const qreal margin = document->documentMargin();
    qreal widest = 0;
    qreal height = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Each block is laid out on its own in the memo's font and for its viewport's device.
        QTextLayout layout(block.text(), memo->font(), memo->viewport());
        QTextOption option = document->defaultTextOption();
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(100000); // lays the line out; without wrapping its natural width is the text's
            widest = std::max(widest, line.naturalTextWidth());
            // With NoWrap each block gives one line; the height adds up every line with its
            // leading.
            height += line.height();
        }
        layout.endLayout();
    }
    // Sized to fit, the memo needs no scroll bars; left as needed they could show up while the window is first
    // laid out, and each takes room the other then misses.
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int frame = 2 * memo->frameWidth();
    const int slack = 2;
    // Example: widest 300.4, margin 4, cursor 1, frame 1 per side → ceil(308.4) = 309, plus 1 + 2
    // + 2 = 314 px wide.
    memo->setMinimumSize(int(std::ceil(widest + 2 * margin)) + memo->cursorWidth() + frame + slack,
        int(std::ceil(height + 2 * margin)) + frame + slack);
}

} // namespace

Tfrm_Upd_Main::Tfrm_Upd_Main(const AppPaths& paths, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Tfrm_Upd_Main>())
    , m_paths(paths)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Upd_Main"));
    setWindowTitle(tr("Brenoda adatbázis karbantartás V%1").arg(QStringLiteral(BRENODA_VERSION)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The box shows the stored folder; the jobs later take whatever text the box then holds.
    ui->Edit1->setText(QDir::toNativeSeparators(Settings::readDatabaseFolder(m_paths)));

    ui->Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui->Memo1->setPlainText(instructions().join(u'\n'));
    // Measured after the font and the text are set, since the measurement uses both.
    fitMemoToText(ui->Memo1);

    connect(ui->Button1, &QPushButton::clicked, this, &Tfrm_Upd_Main::Button1Click);
    connect(ui->Button3, &QPushButton::clicked, this, &Tfrm_Upd_Main::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &Tfrm_Upd_Main::Button4Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfrm_Upd_Main::Button2Click);

    // A fixed-size window in the middle of the desktop.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
}

Tfrm_Upd_Main::~Tfrm_Upd_Main() = default;

QStringList Tfrm_Upd_Main::instructions()
{
    return {
        tr("Lépések, ha új verziót kíván telepíteni:"),
        QString(),
        tr("1. Ellenőrizze, hogy egyetlen számítógépen se fusson a Brenoda program."),
        tr("2. Nyomja meg a verzióváltás gombot a frissítéshez."),
        tr("3. Nyomja meg a karbantartás gombot az adatbázis hibajavításához, optimalizálásához."),
        QString(),
        tr("Lépések, ha adatbázisa sérült, vagy csak lassabban fut a program:"),
        QString(),
        tr("1. Ellenőrizze, hogy egyetlen számítógépen se működjön a Brenoda program."),
        tr("2. Nyomja meg a karbantartás gombot az adatbázis hibajavításához, optimalizálásához."),
    };
}

bool Tfrm_Upd_Main::folderExists(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    MessageBoxes::error(this, tr("Nem létező adatbázis mappa."));
    return false;
}

// m_busy makes the button handlers return and reject do nothing until endOperation.
void Tfrm_Upd_Main::beginOperation(int steps)
{
    m_busy = true;
    setCursor(Qt::BusyCursor);
    for (QWidget* w :
        { static_cast<QWidget*>(ui->Edit1), static_cast<QWidget*>(ui->Button1), static_cast<QWidget*>(ui->Button3),
            static_cast<QWidget*>(ui->Button4), static_cast<QWidget*>(ui->Button2) })
        w->setEnabled(false);
    // The bar starts at its minimum, so the last step fills it.
    ui->ProgressBar1->setMaximum(ui->ProgressBar1->minimum() + steps);
    ui->ProgressBar1->setValue(ui->ProgressBar1->minimum());
}

void Tfrm_Upd_Main::endOperation()
{
    setStatus(QString());
    ui->ProgressBar1->setValue(ui->ProgressBar1->minimum());
    for (QWidget* w :
        { static_cast<QWidget*>(ui->Edit1), static_cast<QWidget*>(ui->Button1), static_cast<QWidget*>(ui->Button3),
            static_cast<QWidget*>(ui->Button4), static_cast<QWidget*>(ui->Button2) })
        w->setEnabled(true);
    unsetCursor();
    m_busy = false;
}

void Tfrm_Upd_Main::setStatus(const QString& text)
{
    ui->Label2->setText(text);
    // repaint rather than update, so the text shows at once.
    ui->Label2->repaint();
}

void Tfrm_Upd_Main::showStep(int step)
{
    ui->ProgressBar1->setValue(ui->ProgressBar1->minimum() + step);
}

QString Tfrm_Upd_Main::inUseText(const QString& databaseFile, const QString& holders)
{
    // The file path is shown with native separators; holders, when given, go on a line of their
    // own.
    QString text = tr("A következő file nem törölhető, valószínüleg használatban van:") + LineBreak
        + QDir::toNativeSeparators(databaseFile);
    // Which programs hold it, when the folder's hold could tell.
    if (!holders.isEmpty())
        text += LineBreak + holders;
    return text;
}

std::optional<MaintenanceTarget> Tfrm_Upd_Main::operationTarget()
{
    // With the list on a PostgreSQL server the operations work there; the folder is not needed.
    const DatabaseSettings settings = Settings::readDatabaseSettings(m_paths);
    // PostgreSQL in the settings takes precedence; the folder box is then neither checked nor
    // used.
    if (settings.isPostgreSql())
        return MaintenanceTarget(PgConnectOptions::fromSettings(settings));
    const QString folder = ui->Edit1->text();
    if (!folderExists(folder))
        return std::nullopt;
    return MaintenanceTarget(folder);
}

// Handles the results that the index and upgrade jobs share. True when a box was shown and the
// caller must stop; any other result is left to the caller.
template <typename Job>
bool Tfrm_Upd_Main::showRefusal(typename Job::Result result, const Job& job, const MaintenanceTarget& target)
{
    switch (result) {
    case Job::Result::NoFolder:
        MessageBoxes::error(this, tr("Nem létező adatbázis mappa."));
        return true;
    case Job::Result::InUse:
        MessageBoxes::error(
            this, target.isServer() ? job.errorString() : inUseText(job.databaseFile(), job.errorString()));
        return true;
    case Job::Result::OpenFailed:
        MessageBoxes::error(this, job.errorString());
        return true;
    default:
        return false;
    }
}

void Tfrm_Upd_Main::Button1Click()
{
    if (m_busy)
        return;
    const std::optional<MaintenanceTarget> target = operationTarget();
    if (!target)
        return;

    // The job object lives on this thread while its run() executes on the worker, so its signals
    // reach these slots queued.
    IndexRebuilder rebuilder(*target);
    connect(&rebuilder, &IndexRebuilder::tableStarted, this,
        [this](const QString& table) { setStatus(tr("Index készítés: ") + table); });
    connect(&rebuilder, &IndexRebuilder::checkStarted, this, [this] { setStatus(tr("Az adatbázis ellenőrzése")); });
    connect(&rebuilder, &IndexRebuilder::compactStarted, this, [this] { setStatus(tr("Az adatbázis tömörítése")); });
    connect(&rebuilder, &IndexRebuilder::stepReached, this, &Tfrm_Upd_Main::showStep);
    // The worker waits while the box is open, so each failure is read before the next table starts.
    connect(
        &rebuilder, &IndexRebuilder::tableFailed, this,
        [this](const QString& table, const QString& message) {
            MessageBoxes::error(this, tr("Ismeretlen hiba: ") + table + LineBreak + message);
        },
        Qt::BlockingQueuedConnection);

    beginOperation(IndexRebuilder::stepCount());
    const IndexRebuilder::Result result = runInWorker([&rebuilder] { return rebuilder.run(); });
    if (showRefusal(result, rebuilder, *target)) {
        endOperation();
        return;
    }
    switch (result) {
    case IndexRebuilder::Result::Done:
        MessageBoxes::info(this, tr("Indexek újraépítése kész."));
        break;
    // A failed check is reported, and the rebuild is still reported as done.
    case IndexRebuilder::Result::CheckFailed:
        MessageBoxes::error(this, tr("Az adatbázis ellenőrzése hibát talált:") + LineBreak + rebuilder.errorString());
        MessageBoxes::info(this, tr("Indexek újraépítése kész."));
        break;
    case IndexRebuilder::Result::Failed:
        MessageBoxes::error(this, tr("Hiba a karbantartás során:") + LineBreak + rebuilder.errorString());
        break;
    // The results not named here were already handled by showRefusal.
    default:
        break;
    }
    endOperation();
}

void Tfrm_Upd_Main::Button3Click()
{
    if (m_busy)
        return;
    const std::optional<MaintenanceTarget> target = operationTarget();
    if (!target)
        return;

    VersionUpgrader upgrader(*target);
    connect(&upgrader, &VersionUpgrader::phaseStarted, this, [this](VersionUpgrader::Phase phase) {
        setStatus(
            phase == VersionUpgrader::Phase::Tables ? tr("Táblák létrehozása") : tr("Mezők ellenőrzése, létrehozása"));
    });
    connect(&upgrader, &VersionUpgrader::stepReached, this, &Tfrm_Upd_Main::showStep);

    beginOperation(VersionUpgrader::stepCount());
    const VersionUpgrader::Result result = runInWorker([&upgrader] { return upgrader.run(); });
    if (showRefusal(result, upgrader, *target)) {
        endOperation();
        return;
    }
    switch (result) {
    case VersionUpgrader::Result::Done: {
        QString text = tr("Verzióváltás kész");
        // A statement that failed leaves the upgrade incomplete: the user must learn which and why.
        if (!upgrader.failures().isEmpty()) {
            text += LineBreak + LineBreak + tr("A következő utasítások nem sikerültek, a verzióváltás nem teljes:");
            for (const VersionUpgrader::StatementFailure& failure : upgrader.failures())
                text += LineBreak + failure.statement.simplified() + LineBreak + QStringLiteral("  ") + failure.message;
        }
        MessageBoxes::info(this, text);
        break;
    }
    case VersionUpgrader::Result::Failed:
        MessageBoxes::error(this, tr("Hiba a verzióváltás során:") + LineBreak + upgrader.errorString());
        break;
    default:
        break;
    }
    endOperation();
}

// The copy always reads the local folder, so the folder must exist even when the settings already
// select PostgreSQL. The server must have a host and a name in the settings, and the user must
// confirm; otherwise nothing runs.
void Tfrm_Upd_Main::Button4Click()
{
    if (m_busy)
        return;
    const QString folder = ui->Edit1->text();
    if (!folderExists(folder))
        return;
    const DatabaseSettings settings = Settings::readDatabaseSettings(m_paths);
    if (settings.host.isEmpty() || settings.name.isEmpty()) {
        MessageBoxes::error(this,
            tr("Nincs megadva PostgreSQL adatbázis. A Brenoda Beállítások ablakában adja meg "
               "a szervert, az adatbázis nevét és a felhasználót."));
        return;
    }
    // Shown to the user as host:port/name.
    const QString target = QStringLiteral("%1:%2/%3").arg(settings.host).arg(settings.port).arg(settings.name);
    if (!MessageBoxes::ask(this,
            tr("Áttölti a(z) %1 adatbázis tartalmát a(z) %2 PostgreSQL adatbázisba?")
                    .arg(QDir::toNativeSeparators(MaintenanceLock::databaseFile(folder)), target)
                + LineBreak + tr("A helyi adatbázis nem változik."),
            tr("Áttöltés PostgreSQL-be")))
        return;

    PgMigration migration(folder, PgConnectOptions::fromSettings(settings));
    connect(&migration, &PgMigration::rowsCopied, this, [this](const QString& table, qint64 done, qint64 total) {
        setStatus(tr("Áttöltés: %1 (%2 / %3)").arg(table).arg(done).arg(total));
    });
    connect(&migration, &PgMigration::indexingStarted, this, [this] { setStatus(tr("Indexek készítése")); });
    connect(&migration, &PgMigration::commitStarted, this,
        [this] { setStatus(tr("Sorok számának ellenőrzése, véglegesítés")); });
    connect(&migration, &PgMigration::stepReached, this, &Tfrm_Upd_Main::showStep);

    beginOperation(PgMigration::stepCount());
    const PgMigration::Result result = runInWorker([&migration] { return migration.run(); });
    // No showRefusal here: the copy has results of its own, and each is handled below.
    switch (result) {
    case PgMigration::Result::Done: {
        QString text = tr("Áttöltés PostgreSQL-be kész: %1").arg(target) + LineBreak;
        for (const PgMigration::TableCopy& copy : migration.copied())
            text += LineBreak + tr("%1: %2 sor").arg(copy.table).arg(copy.rows);
        if (!migration.skipped().isEmpty())
            text += LineBreak + LineBreak + tr("Nem a Brenoda táblái, kihagyva: ")
                + migration.skipped().join(QStringLiteral(", "));
        // When the settings do not select PostgreSQL yet, the box says how to switch to the copied
        // list.
        if (!settings.isPostgreSql())
            text += LineBreak + LineBreak
                + tr("A Brenoda Beállítások ablakában válassza a PostgreSQL adatbázist, hogy a program az "
                     "áttöltött listát használja.");
        MessageBoxes::info(this, text);
        break;
    }
    case PgMigration::Result::NoFolder:
        MessageBoxes::error(this, tr("Nem létező adatbázis mappa."));
        break;
    case PgMigration::Result::SourceInUse:
    case PgMigration::Result::TargetInUse:
        MessageBoxes::error(this,
            migration.errorString() + LineBreak
                + tr("Zárja be a Brenoda programot minden számítógépen, majd próbálja újra."));
        break;
    case PgMigration::Result::ConnectFailed:
        MessageBoxes::error(this, tr("Adatbázis megnyitása sikertelen") + LineBreak + migration.errorString());
        break;
    case PgMigration::Result::OpenFailed:
    case PgMigration::Result::SourceOutdated:
    case PgMigration::Result::TargetNotEmpty:
        MessageBoxes::error(this, migration.errorString());
        break;
    case PgMigration::Result::Failed:
        MessageBoxes::error(this,
            tr("Az áttöltés nem sikerült, a PostgreSQL adatbázis nem változott:") + LineBreak
                + migration.errorString());
        break;
    }
    endOperation();
}

void Tfrm_Upd_Main::Button2Click()
{
    // close() passes through reject, so it has no effect while a job runs.
    close();
}

// Escape and the window's close button also come here, so neither closes the dialog while a job
// runs.
void Tfrm_Upd_Main::reject()
{
    if (!m_busy)
        QDialog::reject();
}
