/*
 * Runs the program's own list code against a PostgreSQL server and times it beside psql's \copy.
 * pgStoreScenario first makes sure the server's emil table holds options.rows generated
 * recipients, using fill. It then opens an AddressTable on a fresh connection and times opening,
 * jumping to the end, four sorts, keystroke searches, a group filter, a count, a full export and
 * an import of 100,000 lines. The import step leaves emil empty, so the next run's fill rebuilds
 * the list.
 */
#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "db/PgConnection.h"
#include "io/DelimitedExport.h"
#include "io/DelimitedImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Milliseconds since t started, taken at nanosecond resolution: 2,500,000 ns gives 2.5.
double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Returns true on success. On failure it prints the statement with the connection's error, so
// callers can simply return.
bool run(Database& db, const QString& sql)
{
    if (db.exec(sql))
        return true;
    QTextStream(stderr) << sql << ": " << db.errorString() << '\n';
    return false;
}

/** Fills the server's list with @p rows generated recipients (names, groups, name days) unless it has them. */
bool fill(Database& db, int rows)
{
    // A matching row count is taken to mean the list is already filled, so repeated runs skip the
    // fill. Only the count is compared, not the contents.
    const std::unique_ptr<SqlStatement> count = db.prepare(QStringLiteral("SELECT count(*) FROM emil"));
    if (count->exec() && count->int64(0) == rows)
        return true;
    // The count statement is finished before the connection runs the statements below.
    count->finish();
    QElapsedTimer t;
    t.start();
    // Each step runs only if the one before it succeeded. Row i takes surname 1 + (i * 7) % 16 and
    // given name 1 + (i * 11) % 16 from 16-entry arrays. So i = 3 gives entry 6, Varga, and entry
    // 2, Éva, in group 4, month 4, day 4, with Kuldve 0.
    const bool ok = run(db, QStringLiteral("TRUNCATE emil")) && run(db, QStringLiteral("DELETE FROM csoport"))
        && run(db,
            QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaigsubj) SELECT g, 'Csoport ' || g, "
                           "'Visszaigazolás ' || g FROM generate_series(1, 8) g"))
        && run(db,
            QStringLiteral(
                "INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) SELECT "
                "'cimzett' || i || '@pelda' || (i % 40) || '.hu', f || ' ' || g, 0, 1 + i % 8, f, g, "
                "1 + i % 12, 1 + i % 28 FROM (SELECT i, (ARRAY['Kovács','Szabó','Tóth','Nagy','Horváth','Varga',"
                "'Kiss','Molnár','Németh','Farkas','Balogh','Papp','Takács','Juhász','Szűcs','Őri'])[1 + (i * 7) % 16] "
                "AS f, (ARRAY['Anna','Éva','Ödön','Ágnes','Zsófia','Csaba','Gyula','Nóra','Ürsula','István',"
                "'Katalin','Lőrinc','Júlia','Gábor','Ilona','Dzsenifer'])[1 + (i * 11) % 16] AS g "
                "FROM generate_series(1, %1) i) s")
                .arg(rows))
        && db.compact() && run(db, QStringLiteral("VACUUM (ANALYZE) emil"));
    // Reported whether or not a step failed, as the time spent until the chain stopped.
    report(QStringLiteral("pg_fill_s"), msSince(t) / 1000, QStringLiteral("s"));
    return ok;
}

/**
 * The list, the searches, the filter, the export and the import of the program on a PostgreSQL server, and
 * psql's \copy of the same export and import as the yardstick. The import empties the list (the next run fills
 * it again).
 */
int pgStoreScenario(const BenchOptions& options)
{
    // Returns 2 for missing connection settings, which keeps that case apart from 1 for a step
    // that failed.
    if (options.pgHost.isEmpty() || options.pgDatabase.isEmpty() || options.pgUser.isEmpty()) {
        QTextStream(stderr) << "pgstore needs --pg-host, --pg-db and --pg-user (password in PGPASSWORD)\n";
        return 2;
    }
    QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    // The folder name goes into psql's command text, so a name holding a quote or a backslash is
    // refused.
    if (folder.contains(u'\'') || folder.contains(u'\\')) {
        QTextStream(stderr) << "the work folder's name may not hold quotes or backslashes\n";
        return 2;
    }
    const PgConnectOptions server = pgOptionsGiven(options);
    {
        Database setUp;
        // The setup connection is opened and filled inside its own block, so it is closed before
        // the timed open below. The callback given here returns true for any string.
        if (!setUp.openServerForMailer(server, [](const QString&) { return true; }) || !fill(setUp, options.rows)) {
            QTextStream(stderr) << setUp.errorString() << '\n';
            return 1;
        }
    }

    Database db;
    QElapsedTimer t;
    t.start();
    // The timer covers connecting as well as opening the table, so open_ms includes both.
    if (!db.openServerForMailer(server, {})) {
        QTextStream(stderr) << db.errorString() << '\n';
        return 1;
    }
    AddressTable table(db);
    if (!table.open()) {
        QTextStream(stderr) << table.errorString() << '\n';
        return 1;
    }
    report(QStringLiteral("open_ms"), msSince(t), QStringLiteral("ms"));
    report(QStringLiteral("open_rows"), table.recordCount(), QStringLiteral("rows"));
    t.restart();
    // Only the move to the last record is timed here; no rows are read after it.
    table.last();
    report(QStringLiteral("jump_last_ms"), msSince(t), QStringLiteral("ms"));

    for (const QString& field :
        { QStringLiteral("Nev"), QStringLiteral("csoport"), QStringLiteral("Kuldve"), QStringLiteral("Emil") }) {
        t.restart();
        // Each order change is timed without reading any rows. A failure prints the field and the
        // table's error.
        if (table.setOrderField(field) != AddressTable::SortResult::Ok) {
            QTextStream(stderr) << "order by " << field << ": " << table.errorString() << '\n';
            return 1;
        }
        report(QStringLiteral("sort_%1_ms").arg(field.toLower()), msSince(t), QStringLiteral("ms"));
    }

    // Keystrokes as a user types them into the search box, one locate per keystroke, on the name order (the
    // collated index) and on the address order.
    std::vector<double> times;
    const QStringList names = { QStringLiteral("Szűcs Ágnes"), QStringLiteral("nagy ödön"),
        QStringLiteral("Őri Zsófia"), QStringLiteral("Papp Dzsenifer") };
    // Name prefixes are searched under the Nev order and address prefixes under the Emil order,
    // and all their timings go into one vector.
    table.setOrderField(QStringLiteral("Nev"));
    for (const QString& word : names) {
        for (int n = 1; n <= word.size(); ++n) {
            t.restart();
            table.locate(QStringLiteral("Nev"), word.left(n), true);
            times.push_back(msSince(t));
        }
    }
    table.setOrderField(QStringLiteral("Emil"));
    // Every prefix is one locate: the nine characters of "CIMZETT99" give nine timings.
    for (const QString& word : { QStringLiteral("cimzett4711@pelda31.hu"), QStringLiteral("CIMZETT99") }) {
        for (int n = 1; n <= word.size(); ++n) {
            t.restart();
            table.locate(QStringLiteral("Emil"), word.left(n), true);
            times.push_back(msSince(t));
        }
    }
    report(QStringLiteral("search_ms"), median(times), QStringLiteral("ms"));
    report(QStringLiteral("search_max_ms"), *std::max_element(times.begin(), times.end()), QStringLiteral("ms"));
    // A name searched while the list is in address order: the range on the collated index.
    t.restart();
    // The list is still in Emil order from the searches above, so this locate is on a field other
    // than the current order.
    table.locate(QStringLiteral("Nev"), QStringLiteral("Juhász Kat"), true);
    report(QStringLiteral("search_other_field_ms"), msSince(t), QStringLiteral("ms"));

    // Back to the Nev order, so the filters below are timed on that order.
    table.setOrderField(QStringLiteral("Nev"));
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 3;
    t.restart();
    table.setFilter(group);
    report(QStringLiteral("filter_group_ms"), msSince(t), QStringLiteral("ms"));
    report(QStringLiteral("filter_group_rows"), table.recordCount(), QStringLiteral("rows"));
    t.restart();
    table.setFilter({});
    report(QStringLiteral("filter_off_ms"), msSince(t), QStringLiteral("ms"));
    t.restart();
    // The store's own count is timed separately from recordCount, and the number of rows it found
    // is reported as well.
    const qint64 counted = table.store().count();
    report(QStringLiteral("count_ms"), msSince(t), QStringLiteral("ms"));
    report(QStringLiteral("count_rows"), double(counted), QStringLiteral("rows"));

    // The export of every field in address order, against psql writing the same columns.
    table.setOrderField(QStringLiteral("Emil"));
    DelimitedExport::Options exportOptions;
    // Every field index from 0 to FieldCount - 1 is exported, in that order.
    for (int f = 0; f < AddressTable::FieldCount; ++f)
        exportOptions.fields << f;
    DelimitedExport exporter(table, exportOptions);
    const QString exportFile = QDir(folder).filePath(QStringLiteral("pg-store-export.csv"));
    t.restart();
    if (!exporter.write(exportFile)) {
        QTextStream(stderr) << exporter.errorString() << '\n';
        return 1;
    }
    const double exportSeconds = msSince(t) / 1000;
    report(QStringLiteral("export_ms"), exportSeconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("export_rows"), exporter.rowsWritten(), QStringLiteral("rows"));
    // psql writes to its own file, so the program's export file is left as it is. The connection
    // uses the same given settings.
    const double psqlExport = timePsql(pgOptionsGiven(options),
        QStringLiteral("\\copy (SELECT e.emil, e.nev, CASE WHEN e.kuldve IS NULL THEN '' WHEN e.kuldve <> 0 THEN "
                       "'True' ELSE 'False' END, e.csoport, g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, e.honap, "
                       "e.nap, to_char(coalesce(e.honap, 0), 'FM00') || '.' || to_char(coalesce(e.nap, 0), 'FM00') "
                       "FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport ORDER BY e.emil) TO '%1' "
                       "WITH (FORMAT csv, DELIMITER ';')")
            .arg(QDir(folder).filePath(QStringLiteral("psql-export.csv"))));
    // The comparison is reported only when psql gave a positive time. A ratio of 2 means the
    // program took twice psql's time.
    if (psqlExport > 0) {
        report(QStringLiteral("psql_copy_export_ms"), psqlExport * 1000, QStringLiteral("ms"));
        report(QStringLiteral("export_vs_psql_copy"), exportSeconds / psqlExport, QStringLiteral("x"));
    }
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));

    // The import of 100,000 new lines into the emptied list, against psql's \copy into the same table.
    const int importRows = 100000;
    const QString importFile = writeImportFile(folder, QStringLiteral("pg-store-import.csv"), importRows, false);
    // The list is emptied and the table refreshed, so every imported line is new. Failure of
    // either step, or of writing the file, ends the scenario with 1.
    if (importFile.isEmpty() || !run(db, QStringLiteral("TRUNCATE emil")) || !table.refresh())
        return 1;
    DelimitedImport import(table, DelimitedImport::Options {});
    t.restart();
    if (!import.load(importFile) || !import.run()) {
        QTextStream(stderr) << import.errorString() << '\n';
        return 1;
    }
    const double importSeconds = msSince(t) / 1000;
    report(QStringLiteral("import_ms"), importSeconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("import_inserted"), import.insertedCount(), QStringLiteral("rows"));
    // Emptied again, so psql's \copy loads into the same empty table that the program's import
    // started from.
    if (!run(db, QStringLiteral("TRUNCATE emil")))
        return 1;
    const double psqlImport = timePsql(pgOptionsGiven(options),
        QStringLiteral("\\copy emil (emil, nev, csoport) FROM '%1' WITH (FORMAT csv, DELIMITER ';')").arg(importFile));
    if (psqlImport > 0) {
        report(QStringLiteral("psql_copy_import_ms"), psqlImport * 1000, QStringLiteral("ms"));
        report(QStringLiteral("import_vs_psql_copy"), importSeconds / psqlImport, QStringLiteral("x"));
    }
    // Leaves the list empty. Unless options.rows is 0, the next run's count no longer matches, and
    // fill refills the list.
    run(db, QStringLiteral("TRUNCATE emil"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

// Registers the scenario under the name pgstore.
const Registration pgStoreRegistration(QStringLiteral("pgstore"), pgStoreScenario);

} // namespace
