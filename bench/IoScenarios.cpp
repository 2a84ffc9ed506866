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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

const QString ViewColumns = QStringLiteral(
    "e.Emil, e.Nev, CASE WHEN e.Kuldve IS NULL THEN '' WHEN e.Kuldve THEN 'True' ELSE 'False' END, e.csoport, "
    "g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, e.honap, e.nap, printf('%02d.%02d', ifnull(e.honap, 0), "
    "ifnull(e.nap, 0))");
const QString GridColumns
    = QStringLiteral("e.Emil, e.Nev, printf('%02d.%02d', ifnull(e.honap, 0), ifnull(e.nap, 0)), g.csoport_nev, "
                     "CASE WHEN e.Kuldve IS NULL THEN '' WHEN e.Kuldve THEN 'True' ELSE 'False' END");
const QString ViewFrom = QStringLiteral(" FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport ORDER BY e.Emil");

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
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    // Refused rows are reported line by line on standard error; their count is not what is measured.
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    process.start(tool, arguments);
    if (!process.waitForStarted())
        return -1;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

int importScenario(const BenchOptions& options)
{
    static QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    QDir().mkpath(folder);
    const QString file = options.file.isEmpty()
        ? writeImportFile(folder, QStringLiteral("import.csv"), options.rows, true)
        : options.file;
    if (file.isEmpty())
        return 1;

    Database db;
    if (!db.openForMailer(folder)) {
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
    if (!import.load(file) || !import.run()) {
        QTextStream(stderr) << import.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const int lines = int(import.lines().size());
    report(QStringLiteral("import_ms"), seconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("import_rows_per_s"), lines / seconds, QStringLiteral("rows/s"));
    report(QStringLiteral("import_inserted"), import.insertedCount(), QStringLiteral("rows"));
    report(QStringLiteral("import_refused_logged"), logLines - 2, QStringLiteral("rows"));
    report(QStringLiteral("import_progress_signals"), progressSignals, QStringLiteral("signals"));

    // The command-line tool's .import of the same file into a table with the same keys and indexes (its own
    // case-insensitive collation standing in for the Hungarian one it does not have).
    const QString reference = QDir(folder).filePath(QStringLiteral("sqlite3-import.db"));
    QFile::remove(reference);
    const QByteArray script = "CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, csoport INTEGER, "
                              "Kuldve INTEGER, vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER);\n"
                              "CREATE INDEX idx_nev ON emil (Nev COLLATE NOCASE);\n"
                              "CREATE INDEX idx_csoport ON emil (csoport);\n"
                              "CREATE INDEX idx_kuldve ON emil (Kuldve);\n"
                              "PRAGMA synchronous=FULL;\n"
                              ".mode csv\n.separator ;\n.import '"
        + QDir::toNativeSeparators(file).toUtf8() + "' emil\n";
    const double tool = timeSqlite({ reference }, script);
    if (tool > 0) {
        report(QStringLiteral("sqlite3_import_ms"), tool * 1000, QStringLiteral("ms"));
        report(QStringLiteral("sqlite3_import_rows_per_s"), lines / tool, QStringLiteral("rows/s"));
        report(QStringLiteral("import_vs_sqlite3"), seconds / tool, QStringLiteral("x"));
    }
    QFile::remove(reference);
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

/**
 * Writes @p target with @p exporter, timed, and prints NAME_ms and NAME_rows_per_s; then the sqlite3 tool writes
 * the same rows (@p columns of the view) in its own @p tool mode ("csv", "html") for comparison.
 */
int timeExport(ChunkedExport& exporter, const QString& target, const QString& folder, const QString& name,
    const QString& tool, const QString& columns)
{
    QElapsedTimer t;
    t.start();
    if (!exporter.write(target)) {
        QTextStream(stderr) << exporter.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    report(name + QStringLiteral("_ms"), seconds * 1000, QStringLiteral("ms"));
    report(name + QStringLiteral("_rows_per_s"), exporter.rowsWritten() / seconds, QStringLiteral("rows/s"));
    const double toolSeconds
        = timeSqlite({ u'-' + tool, Database::fileIn(folder) }, ("SELECT " + columns + ViewFrom + ";\n").toUtf8(),
            QDir(folder).filePath(QStringLiteral("sqlite3-export.") + tool));
    if (toolSeconds > 0) {
        report(QStringLiteral("sqlite3_%1_ms").arg(tool), toolSeconds * 1000, QStringLiteral("ms"));
        report(QStringLiteral("sqlite3_%1_rows_per_s").arg(tool), exporter.rowsWritten() / toolSeconds,
            QStringLiteral("rows/s"));
        report(name + QStringLiteral("_vs_sqlite3"), seconds / toolSeconds, QStringLiteral("x"));
    }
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
    for (int f = 0; f < AddressTable::FieldCount; ++f)
        exportOptions.fields << f;
    DelimitedExport exporter(table, exportOptions);
    return timeExport(exporter, QDir(bench.folder).filePath(QStringLiteral("export.csv")), bench.folder,
        QStringLiteral("export"), QStringLiteral("csv"), ViewColumns);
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
    return timeExport(exporter, QDir(bench.folder).filePath(HtmlExport::fileNameFor(htmlOptions.title)), bench.folder,
        QStringLiteral("html"), QStringLiteral("html"), GridColumns);
}

const Registration importRegistration(QStringLiteral("import"), importScenario);
const Registration exportRegistration(QStringLiteral("export"), exportScenario);
const Registration htmlRegistration(QStringLiteral("html"), htmlScenario);

} // namespace
