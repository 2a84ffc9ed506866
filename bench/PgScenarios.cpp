/*
 * Measures psql's own \copy on a PostgreSQL server as the yardstick for the program's import and
 * export, and times moving a generated list into PostgreSQL. The pgcopy scenario builds an import
 * table with the list's keys and loads a generated file into it through psql. It then fills a
 * larger export table on the server and copies the joined export columns out to a file. When every
 * step succeeds, the three bench tables are dropped at the end.
 */
#include "BenchCommon.h"
#include "db/PgCollation.h"
#include "db/PgConnection.h"
#include "maintenance/PgMigration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// The recipients table with the keys and indexes of the list: the address as primary key, the name under the
// Hungarian collation, the group and the sent flag.
QStringList emilTable(const QString& name)
{
    // The table is dropped first, so a run starts empty whatever an earlier run left. The nev
    // column uses the collation PgCollation::Name, which must already exist when this runs.
    return { QStringLiteral("DROP TABLE IF EXISTS %1").arg(name),
        QStringLiteral("CREATE TABLE %1 (emil text NOT NULL PRIMARY KEY, nev text COLLATE %2, kuldve integer, "
                       "csoport integer, vnev text, knev text, honap integer, nap integer)")
            .arg(name, PgCollation::Name),
        QStringLiteral("CREATE INDEX %1_nev ON %1 (nev)").arg(name),
        QStringLiteral("CREATE INDEX %1_csoport ON %1 (csoport)").arg(name),
        QStringLiteral("CREATE INDEX %1_kuldve ON %1 (kuldve)").arg(name) };
}

// The export's eleven columns: the view's fields with the group's lookups and the name day as text.
const QString ExportSelect = QStringLiteral(
    "SELECT e.emil, e.nev, CASE WHEN e.kuldve IS NULL THEN '' WHEN e.kuldve <> 0 THEN 'True' ELSE 'False' END, "
    "e.csoport, g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, e.honap, e.nap, "
    "to_char(coalesce(e.honap, 0), 'FM00') || '.' || to_char(coalesce(e.nap, 0), 'FM00') "
    "FROM bench_export_emil e LEFT JOIN bench_csoport g ON g.csoport = e.csoport ORDER BY e.emil COLLATE \"C\"");

// Executes the statements in order and stops at the first failure, printing that statement with
// the server's error. Statements before it stay executed.
bool run(PgConnection& db, const QStringList& statements)
{
    for (const QString& sql : statements) {
        if (!db.exec(sql)) {
            QTextStream(stderr) << sql << ": " << db.errorString() << '\n';
            return false;
        }
    }
    return true;
}

/**
 * What the PostgreSQL store will be measured against: psql's \copy of an import file into a table with the
 * list's keys, and psql's \copy of the export's columns of a large list to a file.
 */
int pgCopyScenario(const BenchOptions& options)
{
    // The temporary folder is used only when options.dir is empty, and it is removed when the
    // scenario returns.
    QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    // The file names go into psql's command text: only a folder of plain characters is used.
    if (folder.contains(u'\'') || folder.contains(u'\\')) {
        QTextStream(stderr) << "the work folder's name may not hold quotes or backslashes\n";
        return 2;
    }
    // No connection target means the scenario cannot run, so it returns 1.
    const std::optional<PgConnectOptions> target = pgTarget(options);
    if (!target)
        return 1;
    const PgConnectOptions& connect = *target;
    PgConnection db;
    if (!db.open(connect)) {
        QTextStream(stderr) << db.errorString() << '\n';
        return 1;
    }
    // The collation is created before the table, because the table's nev column refers to it.
    if (!run(db, { PgCollation::createStatement() }) || !run(db, emilTable(QStringLiteral("bench_import_emil"))))
        return 1;

    const int importRows = options.rows;
    // An empty file name is treated as a failure to write the import file.
    const QString importFile = writeImportFile(folder, QStringLiteral("pg-import.csv"), importRows, false);
    if (importFile.isEmpty())
        return 1;
    // timePsql's result is treated as seconds, and a negative value as failure. Only emil, nev and
    // csoport are taken from the file, with ';' as the delimiter.
    const double importSeconds = timePsql(connect,
        QStringLiteral("\\copy bench_import_emil (emil, nev, csoport) FROM '%1' WITH (FORMAT csv, DELIMITER ';')")
            .arg(importFile));
    if (importSeconds < 0)
        return 1;
    report(QStringLiteral("psql_copy_import_ms"), importSeconds * 1000, QStringLiteral("ms"));
    // Rows per second from the requested row count. For example, 50000 rows in 2 s reports 25000.
    report(QStringLiteral("psql_copy_import_rows_per_s"), importRows / importSeconds, QStringLiteral("rows/s"));

    // A large list made on the server, then exported.
    QElapsedTimer fill;
    fill.start();
    QStringList setUp = emilTable(QStringLiteral("bench_export_emil"));
    setUp << QStringLiteral("DROP TABLE IF EXISTS bench_csoport")
          << QStringLiteral("CREATE TABLE bench_csoport (csoport integer PRIMARY KEY, csoport_nev text, "
                            "visszaigsubj text)")
          << QStringLiteral("INSERT INTO bench_csoport SELECT g, 'Csoport ' || g, 'Visszaigazolás ' || g "
                            "FROM generate_series(1, 8) g")
          << QStringLiteral("INSERT INTO bench_export_emil SELECT 'cimzett' || i || '@pelda' || (i % 40) || '.hu', "
                            "(ARRAY['Kovács','Szabó','Tóth','Nagy','Őri','Szűcs'])[1 + i % 6] || ' ' || "
                            "(ARRAY['Anna','Éva','Ödön','Ágnes','Zsófia'])[1 + i % 5], i % 2, 1 + i % 8, "
                            "(ARRAY['Kovács','Szabó','Tóth','Nagy','Őri','Szűcs'])[1 + i % 6], "
                            "(ARRAY['Anna','Éva','Ödön','Ágnes','Zsófia'])[1 + i % 5], 1 + i % 12, 1 + i % 28 "
                            "FROM generate_series(1, %1) i")
                 .arg(options.exportRows)
          << QStringLiteral("ANALYZE bench_export_emil");
    if (!run(db, setUp))
        return 1;
    // QElapsedTimer::elapsed gives milliseconds, so dividing by 1000 reports seconds for filling
    // and analysing the tables.
    report(QStringLiteral("pg_fill_s"), double(fill.elapsed()) / 1000, QStringLiteral("s"));

    const QString exportFile = QDir(folder).filePath(QStringLiteral("pg-export.csv"));
    // The whole export query runs inside psql's \copy. Its ORDER BY uses the "C" collation, so
    // addresses come out in byte order.
    const double exportSeconds = timePsql(
        connect, QStringLiteral("\\copy (%1) TO '%2' WITH (FORMAT csv, DELIMITER ';')").arg(ExportSelect, exportFile));
    if (exportSeconds < 0)
        return 1;
    report(QStringLiteral("psql_copy_export_ms"), exportSeconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("psql_copy_export_rows_per_s"), options.exportRows / exportSeconds, QStringLiteral("rows/s"));
    // The file size in bytes is turned into MB by dividing by 1024 * 1024.
    report(QStringLiteral("psql_copy_export_mb"), double(QFileInfo(exportFile).size()) / (1024 * 1024),
        QStringLiteral("MB"));

    // The result of dropping the tables does not change the scenario's return value.
    run(db,
        { QStringLiteral("DROP TABLE bench_import_emil"), QStringLiteral("DROP TABLE bench_export_emil"),
            QStringLiteral("DROP TABLE bench_csoport") });
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

const Registration pgCopyRegistration(QStringLiteral("pgcopy"), pgCopyScenario);

/** brenoda_upd's move of a list of --rows recipients from the database folder into an emptied PostgreSQL database. */
int moveScenario(const BenchOptions& options)
{
    const QString folder = prepareDatabase(options, options.rows);
    const std::optional<PgConnectOptions> target = pgTarget(options);
    if (folder.isEmpty() || !target)
        return 1;
    PgConnection db;
    // Dropping the public schema with CASCADE also drops everything in it, so the migration starts
    // on an empty database.
    if (!db.open(*target)
        || !db.execScript(QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public"))) {
        QTextStream(stderr) << db.errorString() << '\n';
        return 1;
    }
    db.close();
    QElapsedTimer t;
    t.start();
    PgMigration migration(folder, *target);
    // On failure, the migration's own error text is printed and the scenario returns 1.
    if (migration.run() != PgMigration::Result::Done) {
        QTextStream(stderr) << migration.errorString() << '\n';
        return 1;
    }
    // Nanoseconds are divided by 1e9, giving the seconds that both move_s and the rows-per-second
    // figure use.
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    report(QStringLiteral("move_s"), seconds, QStringLiteral("s"));
    report(QStringLiteral("move_rows_per_s"), options.rows / seconds, QStringLiteral("rows/s"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

const Registration moveRegistration(QStringLiteral("move"), moveScenario);

} // namespace
