#include "AddressTable.h"
#include "BenchCommon.h"
#include "Database.h"
#include "DelimitedExport.h"
#include "DelimitedImport.h"
#include "HtmlExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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

// A file like a spreadsheet's export: address;name;group, accented names, about one line in a hundred repeating
// an earlier address (refused and logged on import).
QString writeImportFile(const QString& folder, int rows)
{
    static const char* const family[] = { "Kovács", "Szabó", "Tóth", "Nagy", "Horváth", "Kiss", "Varga", "Molnár",
        "Németh", "Farkas", "Balogh", "Papp", "Takács", "Juhász", "Szűcs", "Őri" };
    static const char* const given[] = { "Anna", "Éva", "Péter", "György", "Zsófia", "Ödön", "Ágnes", "Bence", "Réka",
        "Ürsula", "István", "Katalin", "Lőrinc", "Júlia", "Gábor", "Ilona" };
    QRandomGenerator rng(6);
    QByteArray text;
    text.reserve(qsizetype(rows) * 48);
    for (int i = 0; i < rows; ++i) {
        const int id = (i % 100 == 99) ? int(rng.bounded(i)) : i;
        text += "cimzett" + QByteArray::number(id) + "@pelda" + QByteArray::number(id % 40) + ".hu;";
        text += QByteArray(family[rng.bounded(16)]) + ' ' + given[rng.bounded(16)] + ';';
        text += QByteArray::number(1 + rng.bounded(8)) + "\r\n";
    }
    const QString path = QDir(folder).filePath(QStringLiteral("import.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

int importScenario(const BenchOptions& options)
{
    static QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    QDir().mkpath(folder);
    const QString file = options.file.isEmpty() ? writeImportFile(folder, options.rows) : options.file;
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

int exportScenario(const BenchOptions& options)
{
    const QString folder = prepareDatabase(options, options.rows);
    Database db;
    if (folder.isEmpty() || !db.openForMailer(folder))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;
    DelimitedExport::Options exportOptions;
    for (int f = 0; f < AddressTable::FieldCount; ++f)
        exportOptions.fields << f;
    DelimitedExport exporter(table, exportOptions);
    const QString target = QDir(folder).filePath(QStringLiteral("export.csv"));
    QElapsedTimer t;
    t.start();
    if (!exporter.write(target)) {
        QTextStream(stderr) << exporter.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    report(QStringLiteral("export_ms"), seconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("export_rows_per_s"), exporter.rowsWritten() / seconds, QStringLiteral("rows/s"));
    const double tool = timeSqlite({ QStringLiteral("-csv"), Database::fileIn(folder) },
        ("SELECT " + ViewColumns + ViewFrom + ";\n").toUtf8(),
        QDir(folder).filePath(QStringLiteral("sqlite3-export.csv")));
    if (tool > 0) {
        report(QStringLiteral("sqlite3_csv_ms"), tool * 1000, QStringLiteral("ms"));
        report(QStringLiteral("sqlite3_csv_rows_per_s"), exporter.rowsWritten() / tool, QStringLiteral("rows/s"));
        report(QStringLiteral("export_vs_sqlite3"), seconds / tool, QStringLiteral("x"));
    }
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

int htmlScenario(const BenchOptions& options)
{
    const QString folder = prepareDatabase(options, options.rows);
    Database db;
    if (folder.isEmpty() || !db.openForMailer(folder))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;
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
    const QString target = QDir(folder).filePath(HtmlExport::fileNameFor(htmlOptions.title));
    QElapsedTimer t;
    t.start();
    if (!exporter.write(target)) {
        QTextStream(stderr) << exporter.errorString() << '\n';
        return 1;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    report(QStringLiteral("html_ms"), seconds * 1000, QStringLiteral("ms"));
    report(QStringLiteral("html_rows_per_s"), exporter.rowsWritten() / seconds, QStringLiteral("rows/s"));
    const double tool = timeSqlite({ QStringLiteral("-html"), Database::fileIn(folder) },
        ("SELECT " + GridColumns + ViewFrom + ";\n").toUtf8(),
        QDir(folder).filePath(QStringLiteral("sqlite3-export.html")));
    if (tool > 0) {
        report(QStringLiteral("sqlite3_html_ms"), tool * 1000, QStringLiteral("ms"));
        report(QStringLiteral("sqlite3_html_rows_per_s"), exporter.rowsWritten() / tool, QStringLiteral("rows/s"));
        report(QStringLiteral("html_vs_sqlite3"), seconds / tool, QStringLiteral("x"));
    }
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

const Registration importRegistration(QStringLiteral("import"), importScenario);
const Registration exportRegistration(QStringLiteral("export"), exportScenario);
const Registration htmlRegistration(QStringLiteral("html"), htmlScenario);

} // namespace
