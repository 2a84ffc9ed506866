#include "BenchCommon.h"
#include "db/Database.h"
#include "maintenance/IndexRebuilder.h"
#include "maintenance/VersionUpgrader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Runs @p work on a worker thread, as the maintenance window does, while this thread's event loop ticks a
// 10 ms timer; reports the longest gap between ticks, which is how long the window would not repaint.
template <typename Work> void runBesideEventLoop(Work work, const QString& prefix)
{
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start();
    thread->start();
    loop.exec();
    thread->wait();
    report(prefix + QStringLiteral("_ui_longest_gap_ms"), double(longestGap), QStringLiteral("ms"));
}

// A copy of the generated database, so the scenario's changes never reach the shared one.
QString copyOf(const QString& folder, QTemporaryDir& temp)
{
    if (!QFile::copy(Database::fileIn(folder), Database::fileIn(temp.path())))
        return QString();
    return temp.path();
}

/**
 * The list a maintenance scenario works on, and its maintenance job: on SQLite a copy of the generated database
 * in @p temp, on PostgreSQL the server's list itself. Nothing when the list cannot be made.
 */
template <typename Job> std::unique_ptr<Job> jobOnList(const BenchOptions& options, QTemporaryDir& temp)
{
    const QString source = prepareList(options, options.rows);
    if (source.isEmpty())
        return nullptr;
    if (options.isPostgreSql()) {
        const std::optional<PgConnectOptions> server = pgTarget(options);
        return server ? std::make_unique<Job>(*server) : nullptr;
    }
    const QString folder = copyOf(source, temp);
    return folder.isEmpty() ? nullptr : std::make_unique<Job>(folder);
}

/** Where the copy of a scenario named @p name goes: beside the generated database, on the same disk. */
QString copyTemplate(const BenchOptions& options, const QString& name)
{
    return (options.dir.isEmpty() ? QDir::tempPath() : options.dir) + u'/' + name + QStringLiteral("-XXXXXX");
}

/** Opens the list of jobOnList() for a change before the job: the copy in @p temp, or the server's. */
bool openJobList(const BenchOptions& options, const QTemporaryDir& temp, Database& db)
{
    if (!options.isPostgreSql())
        return db.openExisting(temp.path());
    const std::optional<PgConnectOptions> server = pgTarget(options);
    return server && db.openServer(*server);
}

int rebuildScenario(const BenchOptions& options)
{
    QTemporaryDir temp(copyTemplate(options, QStringLiteral("rebuild")));
    const std::unique_ptr<IndexRebuilder> job = jobOnList<IndexRebuilder>(options, temp);
    if (!job)
        return 1;
    IndexRebuilder& rebuilder = *job;
    QElapsedTimer phase;
    QString current;
    auto finishPhase = [&](const QString& next) {
        if (!current.isEmpty())
            report(
                QStringLiteral("rebuild_%1_ms").arg(current), double(phase.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
        current = next;
        phase.restart();
    };
    // Direct: the timings are taken on the worker, where the work happens.
    QObject::connect(
        &rebuilder, &IndexRebuilder::tableStarted, &rebuilder, [&](const QString& table) { finishPhase(table); },
        Qt::DirectConnection);
    QObject::connect(
        &rebuilder, &IndexRebuilder::checkStarted, &rebuilder, [&] { finishPhase(QStringLiteral("check")); },
        Qt::DirectConnection);
    QObject::connect(
        &rebuilder, &IndexRebuilder::compactStarted, &rebuilder, [&] { finishPhase(QStringLiteral("compact")); },
        Qt::DirectConnection);

    QElapsedTimer total;
    total.start();
    phase.start();
    IndexRebuilder::Result result = IndexRebuilder::Result::Failed;
    runBesideEventLoop([&] { result = rebuilder.run(); }, QStringLiteral("rebuild"));
    finishPhase(QString());
    report(QStringLiteral("rebuild_total_ms"), double(total.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    report(QStringLiteral("rebuild_rows"), options.rows, QStringLiteral("rows"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return result == IndexRebuilder::Result::Done ? 0 : 1;
}

// The upgrade of a database that lacks the name-day columns: two columns added and set to 0 in every row.
int upgradeScenario(const BenchOptions& options)
{
    QTemporaryDir temp(copyTemplate(options, QStringLiteral("upgrade")));
    const std::unique_ptr<VersionUpgrader> job = jobOnList<VersionUpgrader>(options, temp);
    if (!job)
        return 1;
    {
        Database db;
        if (!openJobList(options, temp, db) || !db.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN honap"))
            || !db.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN nap")))
            return 1;
    }
    VersionUpgrader& upgrader = *job;
    QElapsedTimer total;
    total.start();
    VersionUpgrader::Result result = VersionUpgrader::Result::Failed;
    runBesideEventLoop([&] { result = upgrader.run(); }, QStringLiteral("upgrade"));
    report(QStringLiteral("upgrade_total_ms"), double(total.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    report(QStringLiteral("upgrade_rows"), options.rows, QStringLiteral("rows"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    // The server's list has lost its name days.
    Database db;
    if (options.isPostgreSql() && openJobList(options, temp, db))
        forgetList(options, db);
    return result == VersionUpgrader::Result::Done && upgrader.failures().isEmpty() ? 0 : 1;
}

const Registration rebuild(QStringLiteral("rebuild"), rebuildScenario);
const Registration upgrade(QStringLiteral("upgrade"), upgradeScenario);

} // namespace
