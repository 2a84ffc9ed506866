/*
 * Times moving a generated list of options.rows recipients from a database folder into a
 * PostgreSQL database, after the server's public schema has been dropped and recreated. The
 * reported throughput is the row count divided by the migration's seconds.
 */
#include "BenchCommon.h"
#include "db/PgConnection.h"
#include "maintenance/PgMigration.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace {

/** brenoda_upd's move of a list of --rows recipients from the database folder into an emptied PostgreSQL database. */
int moveScenario(const BenchOptions& options)
{
    const QString folder = prepareDatabase(options, options.rows);
    const std::optional<PgConnectOptions> target = pgTarget(options);
    if (folder.isEmpty() || !target)
        return 1;
    PgConnection db;
    // The schema is emptied over a separate connection. That connection is closed before the timer
    // starts, so only the migration is measured.
    if (!db.open(*target)
        || !db.execScript(QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public"))) {
        QTextStream(stderr) << db.errorString() << '\n';
        return 1;
    }
    db.close();
    QElapsedTimer t;
    t.start();
    PgMigration migration(folder, *target);
    if (migration.run() != PgMigration::Result::Done) {
        QTextStream(stderr) << migration.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    report(QStringLiteral("move_s"), seconds, QStringLiteral("s"));
    report(QStringLiteral("move_rows_per_s"), options.rows / seconds, QStringLiteral("rows/s"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

const Registration moveRegistration(QStringLiteral("move"), moveScenario);

} // namespace
