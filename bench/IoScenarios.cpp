/*
 * Times the import of a delimited file, the CSV export and the HTML export of the list, and
 * compares each with the store's command-line tool doing the same work: sqlite3 for the SQLite
 * store and psql for PostgreSQL. The import scenario runs DelimitedImport into an emptied list,
 * then has the tool load the same file into a table with the same keys. On PostgreSQL that file is
 * first copied with repeated addresses removed. Both exports go through timeExport, which times
 * any ChunkedExport and then runs the tool on an SQL select built for the store. reportAgainst
 * prints the tool's figures and the ratio only when the tool ran.
 */
#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "io/DelimitedExport.h"
#include "io/DelimitedImport.h"
#include "io/HtmlExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// The columns of the export and of the HTML grid, as the command-line tools write them: the sent flag as text,
// the name day as MM.DD.
QString sentFlag()
{
    // NULL becomes an empty field, nonzero becomes True, and 0 becomes False.
    return QStringLiteral("CASE WHEN e.Kuldve IS NULL THEN '' WHEN e.Kuldve <> 0 THEN 'True' ELSE 'False' END");
}

QString nameDay(const BenchOptions& options)
{
    // Both forms write month and day as two zero-padded digits and treat NULL as 0: honap 3 and
    // nap 7 give "03.07". FM stops to_char from adding a leading space.
    return options.isPostgreSql()
        ? QStringLiteral("to_char(coalesce(e.honap, 0), 'FM00') || '.' || to_char(coalesce(e.nap, 0), 'FM00')")
        : QStringLiteral("printf('%02d.%02d', ifnull(e.honap, 0), ifnull(e.nap, 0))");
}

QString viewSelect(const BenchOptions& options)
{
    // The same row as the export writes, with every field plus the sent flag and the name day,
    // ordered by Emil.
    return QStringLiteral("SELECT e.Emil, e.Nev, %1, e.csoport, g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, "
                          "e.honap, e.nap, %2")
               .arg(sentFlag(), nameDay(options))
        + QStringLiteral(" FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport ORDER BY e.Emil");
}

QString gridSelect(const BenchOptions& options)
{
    // Only the grid's five columns, in its order.
    return QStringLiteral("SELECT e.Emil, e.Nev, %1, g.csoport_nev, %2").arg(nameDay(options), sentFlag())
        + QStringLiteral(" FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport ORDER BY e.Emil");
}

QString sqliteTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

/** Runs the sqlite3 tool with @p arguments and @p input on standard input; the seconds it took, or -1. */
double timeSqlite(const QStringList& arguments, const QByteArray& input, const QString& outputFile = QString())
{
    const QString tool = sqliteTool();
    if (tool.isEmpty())
        return -1;
    QProcess process;
    // With a file given, the tool's output goes to that file rather than through this process.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    // Refused rows are reported line by line on standard error; their count is not what is measured.
    process.setStandardErrorFile(QProcess::nullDevice());
    // The time includes starting the tool and feeding it the script.
    QElapsedTimer t;
    t.start();
    process.start(tool, arguments);
    if (!process.waitForStarted())
        return -1;
    process.write(input);
    // Closing standard input tells the tool the script has ended, so it exits.
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

/** File names go into psql's command text: only a folder of plain characters is used with it. */
bool plainForPsql(const QString& folder)
{
    // A quote or backslash would end or escape the quoted file name inside the psql command.
    if (!folder.contains(u'\'') && !folder.contains(u'\\'))
        return true;
    QTextStream(stderr) << "the work folder's name may not hold quotes or backslashes\n";
    return false;
}

/** A copy of the import file @p file without the lines that repeat an earlier address, which psql's \copy refuses. */
QString withoutRepeats(const QString& file, const QString& folder)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QSet<QByteArray> seen;
    QByteArray text;
    for (const QByteArray& line : in.readAll().split('\n')) {
        // The address is the text before the first ';'. The first line with each address is kept,
        // addresses are compared byte for byte, and empty lines are dropped. The result is empty
        // when the file cannot be read or written.
        const QByteArray address = line.left(line.indexOf(';'));
        if (!line.trimmed().isEmpty() && !seen.contains(address)) {
            seen.insert(address);
            text += line + '\n';
        }
    }
    const QString path = QDir(folder).filePath(QStringLiteral("psql-import.csv"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return QString();
    return path;
}

// Skipped when the tool failed or is missing, since those give -1. The ratio is our time over the
// tool's: 2 s against 0.5 s gives 4 x. Its name uses the tool's first word, for example
// "import_vs_psql".
void reportAgainst(const QString& name, double seconds, const QString& tool, double toolSeconds, double rows)
{
    if (toolSeconds <= 0)
        return;
    report(tool + QStringLiteral("_ms"), toolSeconds * 1000, QStringLiteral("ms"));
    report(tool + QStringLiteral("_rows_per_s"), rows / toolSeconds, QStringLiteral("rows/s"));
    report(name + QStringLiteral("_vs_") + tool.section(u'_', 0, 0), seconds / toolSeconds, QStringLiteral("x"));
}

// The import of a file of new recipients into an empty list, against the store's own command-line tool loading
// the same file into a table with the same keys: sqlite3's .import, or psql's \copy into the list's table.
int importScenario(const BenchOptions& options)
{
    // A static folder shared by every call in the process.
    static QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    QDir().mkpath(folder);
    if (options.isPostgreSql() && !plainForPsql(folder))
        return 2;
    // Without --file, a generated file with some repeated addresses is used.
    const QString file = options.file.isEmpty()
        ? writeImportFile(folder, QStringLiteral("import.csv"), options.rows, true)
        : options.file;
    if (file.isEmpty())
        return 1;

    Database db;
    if (!openList(options, folder, db))
        return 1;
    // The server's list is emptied so the import goes into an empty list, as the tool's load does
    // below.
    if (options.isPostgreSql() && !db.exec(QStringLiteral("TRUNCATE emil"))) {
        QTextStream(stderr) << db.errorString() << '\n';
        return 1;
    }
    AddressTable table(db);
    if (!table.open())
        return 1;
    DelimitedImport import(table, DelimitedImport::Options {});
    int logLines = 0;
    QObject::connect(&import, &DelimitedImport::logged, [&logLines](const QString&) { ++logLines; });
    int progressSignals = 0;
    QObject::connect(&import, &DelimitedImport::progressed, [&progressSignals](int) { ++progressSignals; });
    QElapsedTimer t;
    t.start();
    // The timing covers both reading the file and inserting the rows.
    if (!import.load(file) || !import.run()) {
        QTextStream(stderr) << import.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // The rate is based on the lines in the file, not on the rows inserted.
    const int lines = int(import.lines().size());
    report(QStringLiteral("import_ms"), seconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("import_rows_per_s"), lines / seconds, QStringLiteral("rows/s"));
    report(QStringLiteral("import_inserted"), import.insertedCount(), QStringLiteral("rows"));
    report(QStringLiteral("import_refused_logged"), logLines - 2, QStringLiteral("rows"));
    report(QStringLiteral("import_progress_signals"), progressSignals, QStringLiteral("signals"));

    if (options.isPostgreSql()) {
        const QString unique = withoutRepeats(file, folder);
        const std::optional<PgConnectOptions> target = pgTarget(options);
        // The list is emptied again so that \copy loads into the same empty table with its keys.
        if (unique.isEmpty() || !target || !db.exec(QStringLiteral("TRUNCATE emil")))
            return 1;
        const double tool = timePsql(*target,
            { QStringLiteral("\\copy emil (Emil, Nev, csoport) FROM '%1' WITH (FORMAT csv, DELIMITER ';')")
                    .arg(unique) });
        reportAgainst(QStringLiteral("import"), seconds, QStringLiteral("psql_copy_import"), tool, lines);
        QFile::remove(unique);
        forgetList(options, db);
    } else {
        // The tool's own case-insensitive collation stands in for the Hungarian one it does not have.
        const QString reference = QDir(folder).filePath(QStringLiteral("sqlite3-import.db"));
        // An earlier reference database is removed, so the CREATE TABLE in the script cannot fail
        // on an existing table.
        QFile::remove(reference);
        // The primary key on Emil refuses repeated addresses. timeSqlite discards the tool's error
        // output.
        const QByteArray script = "CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, csoport INTEGER, "
                                  "Kuldve INTEGER, vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER);\n"
                                  "CREATE INDEX idx_nev ON emil (Nev COLLATE NOCASE);\n"
                                  "CREATE INDEX idx_csoport ON emil (csoport);\n"
                                  "CREATE INDEX idx_kuldve ON emil (Kuldve);\n"
                                  "PRAGMA synchronous=FULL;\n"
                                  ".mode csv\n.separator ;\n.import '"
            + QDir::toNativeSeparators(file).toUtf8() + "' emil\n";
        reportAgainst(QStringLiteral("import"), seconds, QStringLiteral("sqlite3_import"),
            timeSqlite({ reference }, script), lines);
        QFile::remove(reference);
    }
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

/**
 * Writes @p target with @p exporter, timed, and prints NAME_ms and NAME_rows_per_s; then the store's command-line
 * tool writes the same rows (@p select) in its own @p format ("csv", "html") for comparison: sqlite3 in that mode,
 * psql by \copy (csv) or its HTML output.
 */
int timeExport(const BenchOptions& options, ChunkedExport& exporter, const QString& target, const QString& folder,
    const QString& name, const QString& format, const QString& select)
{
    // Checked before anything is written, so a folder that psql cannot use writes no file at all.
    if (options.isPostgreSql() && !plainForPsql(folder))
        return 2;
    QElapsedTimer t;
    t.start();
    if (!exporter.write(target)) {
        QTextStream(stderr) << exporter.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // The exporter's row count is also used for the tool's rate.
    const double rows = exporter.rowsWritten();
    report(name + QStringLiteral("_ms"), seconds * 1000, QStringLiteral("ms"));
    report(name + QStringLiteral("_rows_per_s"), rows / seconds, QStringLiteral("rows/s"));
    const QString output = QDir(folder).filePath(QStringLiteral("tool-export.") + format);
    if (options.isPostgreSql()) {
        const std::optional<PgConnectOptions> server = pgTarget(options);
        if (!server)
            return 1;
        // CSV goes through \copy straight into the file. Other formats set psql's output format,
        // send query output to the file with \o, and then run the select.
        const QStringList commands = format == QLatin1String("csv")
            ? QStringList { QStringLiteral("\\copy (%1) TO '%2' WITH (FORMAT csv, DELIMITER ';')").arg(select, output) }
            : QStringList { QStringLiteral("\\pset format ") + format, QStringLiteral("\\o '%1'").arg(output), select };
        reportAgainst(name, seconds, QStringLiteral("psql_%1").arg(format), timePsql(*server, commands), rows);
    } else {
        // The format becomes the tool's flag, such as -csv or -html; the query goes in on standard
        // input and the output into the file.
        reportAgainst(name, seconds, QStringLiteral("sqlite3_%1").arg(format),
            timeSqlite({ u'-' + format, Database::fileIn(folder) }, (select + QStringLiteral(";\n")).toUtf8(), output),
            rows);
    }
    // Only the tool's file is removed; the exporter's file stays in the work folder.
    QFile::remove(output);
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

int exportScenario(const BenchOptions& options)
{
    BenchTable bench;
    if (!openBenchTable(options, bench))
        return 1;
    AddressTable& table = *bench.table;
    DelimitedExport::Options exportOptions;
    // Every field of AddressTable, in index order.
    for (int f = 0; f < AddressTable::FieldCount; ++f)
        exportOptions.fields << f;
    DelimitedExport exporter(table, exportOptions);
    return timeExport(options, exporter, QDir(bench.folder).filePath(QStringLiteral("export.csv")), bench.folder,
        QStringLiteral("export"), QStringLiteral("csv"), viewSelect(options));
}

int htmlScenario(const BenchOptions& options)
{
    BenchTable bench;
    if (!openBenchTable(options, bench))
        return 1;
    AddressTable& table = *bench.table;
    // The address grid's five columns at their designed widths in a 632-pixel grid.
    HtmlExport::Options htmlOptions;
    htmlOptions.title = QStringLiteral("E-mail címek");
    // Pixel widths that add up to 632 (208 + 208 + 41 + 124 + 51), each passed to widthPercent
    // together with that total.
    const struct
    {
        const char* title;
        int field;
        int width;
    } columns[] = { { "e-mail", AddressTable::Emil, 208 }, { "név", AddressTable::Nev, 208 },
        { "névnap", AddressTable::Nevnap, 41 }, { "csoport", AddressTable::CsoportNev, 124 },
        { "küldve?", AddressTable::Kuldve, 51 } };
    for (const auto& c : columns)
        htmlOptions.columns.append({ QString::fromUtf8(c.title), c.field, HtmlExport::widthPercent(c.width, 632),
            HtmlExport::fieldAlignment(c.field) });
    HtmlExport exporter(table, htmlOptions);
    // The output file is named from the title.
    return timeExport(options, exporter, QDir(bench.folder).filePath(HtmlExport::fileNameFor(htmlOptions.title)),
        bench.folder, QStringLiteral("html"), QStringLiteral("html"), gridSelect(options));
}

// Registered during static initialization, before main runs.
const Registration importRegistration(QStringLiteral("import"), importScenario);
const Registration exportRegistration(QStringLiteral("export"), exportScenario);
const Registration htmlRegistration(QStringLiteral("html"), htmlScenario);

} // namespace
