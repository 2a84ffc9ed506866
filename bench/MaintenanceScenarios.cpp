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

int rebuildScenario(const BenchOptions& options)
{
    const QString source = prepareDatabase(options, options.rows);
    QTemporaryDir temp(source.isEmpty() ? QDir::tempPath() + QStringLiteral("/rebuild-XXXXXX")
                                        : source + QStringLiteral("/rebuild-XXXXXX"));
    const QString folder = source.isEmpty() ? QString() : copyOf(source, temp);
    if (folder.isEmpty())
        return 1;

    IndexRebuilder rebuilder(folder);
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
    const QString source = prepareDatabase(options, options.rows);
    QTemporaryDir temp(source.isEmpty() ? QDir::tempPath() + QStringLiteral("/upgrade-XXXXXX")
                                        : source + QStringLiteral("/upgrade-XXXXXX"));
    const QString folder = source.isEmpty() ? QString() : copyOf(source, temp);
    if (folder.isEmpty())
        return 1;
    {
        Database db;
        if (!db.openExisting(folder) || !db.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN honap"))
            || !db.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN nap")))
            return 1;
    }
    VersionUpgrader upgrader(folder);
    QElapsedTimer total;
    total.start();
    VersionUpgrader::Result result = VersionUpgrader::Result::Failed;
    runBesideEventLoop([&] { result = upgrader.run(); }, QStringLiteral("upgrade"));
    report(QStringLiteral("upgrade_total_ms"), double(total.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    report(QStringLiteral("upgrade_rows"), options.rows, QStringLiteral("rows"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return result == VersionUpgrader::Result::Done && upgrader.failures().isEmpty() ? 0 : 1;
}

const Registration rebuild(QStringLiteral("rebuild"), rebuildScenario);
const Registration upgrade(QStringLiteral("upgrade"), upgradeScenario);

} // namespace
