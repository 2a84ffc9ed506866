/*
 * Holds the machinery that the benchmark scenarios share. A name-to-function registry is filled by
 * static Registration objects and dispatched by runScenario after the options are parsed. Figures
 * are printed as "NAME VALUE UNIT" lines, and memory figures are read from /proc/self/status. A
 * reproducible recipient list is generated in a SQLite work folder and, for the PostgreSQL store,
 * migrated onto a given server or a test cluster started once per process. Scenarios call
 * prepareList and then openList, which openBenchTable combines with an AddressTable. driveRun
 * turns a local event loop until a SendRun has done the requested number of steps.
 */
#include "BenchCommon.h"

#include "PgTestCluster.h"
#include "db/Database.h"
#include "maintenance/PgMigration.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// A function-local static is constructed on first use, so Registration objects built during static
// initialization in other files always find the map ready, whatever order those files are
// initialized in.
QMap<QString, ScenarioFn>& registry()
{
    static QMap<QString, ScenarioFn> map;
    return map;
}

// One surname is drawn at random per generated row; it is used both in the full name and,
// ASCII-folded, in the address.
const char* const FamilyNames[] = {
    "Nagy",
    "Kovács",
    "Tóth",
    "Szabó",
    "Horváth",
    "Varga",
    "Kiss",
    "Molnár",
    "Németh",
    "Farkas",
    "Balogh",
    "Papp",
    "Takács",
    "Juhász",
    "Lakatos",
    "Mészáros",
    "Oláh",
    "Simon",
    "Rácz",
    "Fekete",
    "Szilágyi",
    "Török",
    "Fehér",
    "Balázs",
    "Gál",
    "Kis",
    "Szűcs",
    "Kocsis",
    "Pintér",
    "Fodor",
    "Szalai",
    "Sipos",
    "Magyar",
    "Lukács",
    "Gulyás",
    "Bíró",
    "Király",
    "Katona",
    "László",
    "Jakab",
    "Bogdán",
    "Sándor",
    "Boros",
    "Fazekas",
    "Kelemen",
    "Antal",
    "Somogyi",
    "Orosz",
    "Fülöp",
    "Veres",
    "Vincze",
    "Hegedűs",
    "Deák",
    "Bálint",
    "Illés",
    "Pál",
    "Vass",
    "Szőke",
    "Fábián",
    "Vörös",
    "Lengyel",
    "Bognár",
    "Jónás",
    "Halász",
    "Máté",
    "Székely",
    "Kozma",
    "Pásztor",
    "Bakos",
    "Dudás",
    "Virág",
    "Orbán",
    "Ádám",
    "Csonka",
    "Zsigmond",
    "Győri",
    "Ördög",
    "Újvári",
    "Érsek",
    "Őri",
    "Nyári",
};

// One line of the name-day resource: the name with its month and day.
struct GivenName
{
    QString name;
    int month;
    int day;
};

// Skips the first line as a header and keeps only lines with exactly three tab-separated fields,
// in the order month, day, name; a trailing empty line has one field and is dropped. Returns an
// empty list when the resource cannot be opened.
QList<GivenName> givenNames()
{
    QList<GivenName> names;
    QFile seed(QStringLiteral(":/data/nevnap.tsv"));
    if (!seed.open(QIODevice::ReadOnly))
        return names;
    const QList<QByteArray> lines = seed.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).split('\t');
        if (parts.size() == 3)
            names.append({ QString::fromUtf8(parts.at(2).trimmed()), parts.at(0).toInt(), parts.at(1).toInt() });
    }
    return names;
}

// Decomposition splits an accented letter into its base letter and a combining mark. The mark is
// not ASCII, so it is dropped, as are spaces and punctuation: "Szűcs" becomes "szucs".
QString asciiFold(const QString& text)
{
    QString s = text.normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar c : s) {
        if (c.unicode() < 128 && c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// Returns -1 when the database file is missing, cannot be opened, or the count fails, so
// prepareDatabase then regenerates the list.
int countRows(const QString& folder)
{
    if (!QFile::exists(Database::fileIn(folder)))
        return -1;
    Database db;
    if (!db.openExisting(folder))
        return -1;
    const std::unique_ptr<SqlStatement> q = db.prepare(QStringLiteral("SELECT count(*) FROM emil"));
    if (!q->exec() || !q->hasRow())
        return -1;
    return int(q->int64(0));
}

bool generate(const QString& folder, int rows)
{
    // An earlier database is removed so that createNew starts from an empty file.
    QFile::remove(Database::fileIn(folder));
    QString error;
    if (!Database::createNew(folder, &error)) {
        QTextStream(stderr) << "cannot create database: " << error << '\n';
        return false;
    }
    Database db;
    if (!db.openForMailer(folder)) {
        QTextStream(stderr) << "cannot open database: " << db.errorString() << '\n';
        return false;
    }
    // Durability is not needed for a generated list, so syncing is turned off to speed up the
    // inserts.
    db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    for (int g = 1; g <= 8; ++g)
        db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev, visszaig, visszaigsubj) VALUES (?, ?, ?)"),
            { QStringLiteral("Csoport %1").arg(g), QStringLiteral("Üdvözöljük, [Nev]!"),
                QStringLiteral("Visszaigazolás") });
    const QList<GivenName> names = givenNames();
    // The seed is fixed, so the same row count always yields the same list.
    QRandomGenerator rng(20261213);
    std::unique_ptr<SqlStatement> insert
        = db.prepare(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) "
                                    "VALUES (?, ?, 0, ?, ?, ?, ?, ?)"));
    // All rows go in one transaction, committed below.
    db.begin();
    const int familyCount = int(sizeof(FamilyNames) / sizeof(FamilyNames[0]));
    for (int i = 0; i < rows; ++i) {
        const QString family = QString::fromUtf8(FamilyNames[rng.bounded(familyCount)]);
        const GivenName& given = names.at(int(rng.bounded(qsizetype(names.size()))));
        const QString full = family + u' ' + given.name;
        const QString address = asciiFold(given.name) + u'.' + asciiFold(family) + QString::number(i)
            + QStringLiteral("@pelda") + QString::number(i % 50) + QStringLiteral(".hu");
        // Group numbers run from 1 to 8, as many as the groups inserted above.
        const int group = 1 + int(rng.bounded(8));
        insert->exec({ address, full, group, family, given.name, given.month, given.day });
    }
    // The statement is freed before the commit, so none of it is still open when the transaction
    // ends.
    insert.reset();
    db.commit();
    return true;
}

} // namespace

// Index 0, the program name, is skipped. An option always consumes the next word, so a missing
// value becomes empty, or 0 for the numeric options. The first other word is the scenario, and
// later stray words are ignored.
BenchOptions BenchOptions::parse(const QStringList& arguments)
{
    BenchOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        const QString next = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (a == QLatin1String("--rows")) {
            o.rows = next.toInt();
            ++i;
        } else if (a == QLatin1String("--dir")) {
            o.dir = next;
            ++i;
        } else if (a == QLatin1String("--smtp")) {
            o.smtp = next;
            ++i;
        } else if (a == QLatin1String("--file")) {
            o.file = next;
            ++i;
        } else if (a == QLatin1String("--pg-host")) {
            o.pgHost = next;
            ++i;
        } else if (a == QLatin1String("--pg-port")) {
            o.pgPort = next.toInt();
            ++i;
        } else if (a == QLatin1String("--pg-db")) {
            o.pgDatabase = next;
            ++i;
        } else if (a == QLatin1String("--pg-user")) {
            o.pgUser = next;
            ++i;
        } else if (a == QLatin1String("--pg-sslmode")) {
            o.pgSslMode = next;
            ++i;
        } else if (a == QLatin1String("--store")) {
            // Lowercased, so "PostgreSQL" also selects that store.
            o.store = next.toLower();
            ++i;
        } else if (o.scenario.isEmpty()) {
            o.scenario = a;
        }
    }
    return o;
}

Registration::Registration(const QString& name, ScenarioFn fn)
{
    // Registering a name a second time replaces the earlier function.
    registry().insert(name, std::move(fn));
}

QStringList scenarioNames()
{
    // QMap keeps its keys sorted, so the names come out in alphabetical order.
    return registry().keys();
}

// Returns 2, without running anything, for an unknown scenario or a store other than "sqlite" or
// "postgresql"; otherwise it returns the scenario's own code.
int runScenario(const BenchOptions& options)
{
    const auto it = registry().constFind(options.scenario);
    if (it == registry().constEnd()) {
        QTextStream(stderr) << "unknown scenario: " << options.scenario << '\n';
        return 2;
    }
    // Set in the process environment before the scenario runs, so child processes started later by
    // QProcess inherit it too.
    qputenv("BRENODA_NO_KEYRING", "1");
    if (!options.isPostgreSql() && options.store != QLatin1String("sqlite")) {
        QTextStream(stderr) << "unknown store: " << options.store << '\n';
        return 2;
    }
    return it.value()(options);
}

void report(const QString& name, double value, const QString& unit)
{
    QTextStream out(stdout);
    // Two decimals below 10 and none from 10 up: 3.14159 prints as "3.14" and 123.4 as "123".
    out << name << ' ' << QString::number(value, 'f', value < 10 ? 2 : 0) << ' ' << unit << Qt::endl;
}

namespace {
// Finds a line such as "VmHWM:   123456 kB", takes the first word after the key, and divides the
// kB by 1024 to get MB. Returns 0 when the file is missing or the key is absent.
double statusValueMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}
} // namespace

double peakRssMb()
{
    return statusValueMb("VmHWM:");
}

double currentRssMb()
{
    return statusValueMb("VmRSS:");
}

QString prepareDatabase(const BenchOptions& options, int rows)
{
    // The static folder lives until the program ends and is shared by every call, so a later call
    // in the same run finds the list already generated.
    static QTemporaryDir temp;
    const QString folder = options.dir.isEmpty() ? temp.path() : options.dir;
    QDir().mkpath(folder);
    // The list is rebuilt only when its row count differs, which includes the -1 of a missing or
    // unreadable database.
    if (countRows(folder) != rows) {
        QElapsedTimer t;
        t.start();
        if (!generate(folder, rows))
            return QString();
        QTextStream(stderr) << "generated " << rows << " recipients in " << t.elapsed() << " ms\n";
    }
    return folder;
}

PgConnectOptions pgOptionsGiven(const BenchOptions& options)
{
    PgConnectOptions connect;
    connect.host = options.pgHost;
    connect.port = options.pgPort;
    connect.database = options.pgDatabase;
    connect.user = options.pgUser;
    connect.password = qEnvironmentVariable("PGPASSWORD");
    connect.sslMode = options.pgSslMode;
    return connect;
}

// -X skips the user's startup file and ON_ERROR_STOP makes a failing command end psql with a
// nonzero code, which turns into -1 here. Each command gets its own -c and runs in order. The time
// includes starting the process, and its output is forwarded to this process's channels.
double timePsql(const PgConnectOptions& options, const QStringList& commands)
{
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) {
        QTextStream(stderr) << "psql not found\n";
        return -1;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    env.insert(QStringLiteral("PGSSLMODE"), options.sslMode);
    if (!options.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), options.password);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    QStringList arguments { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), options.host, QStringLiteral("-p"),
        QString::number(options.port), QStringLiteral("-U"), options.user, QStringLiteral("-d"), options.database };
    for (const QString& command : commands)
        arguments << QStringLiteral("-c") << command;
    process.start(psql, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// A given --pg-host always wins. Otherwise the cluster is started on the first call and reused by
// every later one; if starting fails it stays unset, so the next call tries again.
std::optional<PgConnectOptions> pgTarget(const BenchOptions& options)
{
    if (!options.pgHost.isEmpty())
        return pgOptionsGiven(options);
    static std::unique_ptr<PgTestCluster> cluster;
    if (!cluster) {
        auto started = std::make_unique<PgTestCluster>();
        QElapsedTimer t;
        t.start();
        if (!started->start()) {
            QTextStream(stderr) << "cannot start a PostgreSQL cluster: " << started->errorString() << '\n';
            return std::nullopt;
        }
        QTextStream(stderr) << "started a throwaway PostgreSQL cluster on 127.0.0.1:" << started->port() << " in "
                            << t.elapsed() << " ms\n";
        cluster = std::move(started);
    }
    return cluster->options();
}

bool preparePgDatabase(const BenchOptions& options, const QString& folder, int rows)
{
    const std::optional<PgConnectOptions> target = pgTarget(options);
    if (!target)
        return false;
    PgConnection pg;
    if (!pg.open(*target)) {
        QTextStream(stderr) << pg.errorString() << '\n';
        return false;
    }
    PgResult count;
    // The server's list is reused when its count equals @p rows. A failing count, as when the
    // table is missing, falls through to a rebuild.
    if (pg.exec(QStringLiteral("SELECT count(*) FROM emil"), {}, &count) && count.value(0, 0).toLongLong() == rows)
        return true;
    // The list goes over as brenoda_upd moves one, into an emptied database.
    if (!pg.execScript(QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public"))) {
        QTextStream(stderr) << pg.errorString() << '\n';
        return false;
    }
    pg.close();
    QElapsedTimer t;
    t.start();
    // The migration reads the SQLite list in @p folder and writes it to the target, so the SQLite
    // list must already exist.
    PgMigration migration(folder, *target);
    if (migration.run() != PgMigration::Result::Done) {
        QTextStream(stderr) << "cannot move the list to PostgreSQL: " << migration.errorString() << '\n';
        return false;
    }
    QTextStream(stderr) << "moved " << rows << " recipients to PostgreSQL in " << t.elapsed() << " ms\n";
    return true;
}

// The SQLite list is always prepared first, because on PostgreSQL it is the source of the migrated
// list.
QString prepareList(const BenchOptions& options, int rows)
{
    const QString folder = prepareDatabase(options, rows);
    if (folder.isEmpty() || (options.isPostgreSql() && !preparePgDatabase(options, folder, rows)))
        return QString();
    return folder;
}

bool openList(const BenchOptions& options, const QString& folder, Database& db)
{
    bool opened = false;
    if (!options.isPostgreSql()) {
        opened = db.openForMailer(folder);
    } else if (const std::optional<PgConnectOptions> target = pgTarget(options)) {
        opened = db.openServerForMailer(*target, [](const QString&) { return true; });
    } else {
        return false;
    }
    if (!opened)
        QTextStream(stderr) << "cannot open the list: " << db.errorString() << '\n';
    return opened;
}

// Does nothing on SQLite.
void forgetList(const BenchOptions& options, Database& db)
{
    if (options.isPostgreSql() && !db.exec(QStringLiteral("TRUNCATE emil")))
        QTextStream(stderr) << "cannot empty the list: " << db.errorString() << '\n';
}

bool openBenchTable(const BenchOptions& options, BenchTable& bench)
{
    bench.folder = prepareList(options, options.rows);
    if (bench.folder.isEmpty() || !openList(options, bench.folder, bench.db))
        return false;
    bench.table = std::make_unique<AddressTable>(bench.db);
    return bench.table->open();
}

// Takes the vector by value, so sorting does not touch the caller's copy. For an even count it
// returns the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty vector gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool smtpTarget(
    const BenchOptions& options, const QString& scenario, const QString& serverArguments, QString& host, int& port)
{
    // Splits at the last colon, so the host may hold colons itself: "::1:2525" gives host "::1"
    // and port 2525. An empty option or an empty host fails.
    host = options.smtp.section(u':', 0, -2);
    bool ok = false;
    port = options.smtp.section(u':', -1).toInt(&ok);
    if (!options.smtp.isEmpty() && !host.isEmpty() && ok)
        return true;
    QTextStream(stderr) << scenario << ": give the loopback SMTP server as --smtp HOST:PORT, for example one started "
                        << "with /usr/bin/python3 tests/support/smtp_server.py" << serverArguments << '\n';
    return false;
}

// Each stepCompleted adds a duration in ms. Once @p messages steps are recorded, the run is paused
// and the loop left; finished, stopped and connectFailed also leave it. A stop counts as one
// failure, but a failed connection does not. Only the first three recipient failures are printed,
// each cut to 300 characters.
RunSteps driveRun(SendRun& run, const QString& scenario, const SmtpConfig& config, int messages,
    const std::function<void(const std::vector<double>&)>& onStep)
{
    RunSteps result;
    result.stepsMs.reserve(size_t(messages));
    QEventLoop loop;
    QObject::connect(&run, &SendRun::recipientSent, [&] { ++result.sent; });
    QObject::connect(&run, &SendRun::recipientFailed, [&](const QString& error, const QString& address) {
        if (++result.failed <= 3)
            QTextStream(stderr) << "failed: " << (error + u';' + address).left(300) << '\n';
    });
    QObject::connect(&run, &SendRun::stepCompleted, [&](qint64 ns) {
        result.stepsMs.push_back(double(ns) / 1e6);
        if (onStep)
            onStep(result.stepsMs);
        if (int(result.stepsMs.size()) >= messages) {
            run.pause();
            loop.quit();
        }
    });
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&run, &SendRun::stopped, [&](const QString& message) {
        QTextStream(stderr) << scenario << ": " << message << '\n';
        ++result.failed;
        loop.quit();
    });
    QObject::connect(&run, &SendRun::connectFailed, [&](const QString& error) {
        QTextStream(stderr) << scenario << ": " << error << '\n';
        loop.quit();
    });
    run.start(config, 0);
    loop.exec();
    // Runs after the loop on every exit path, so no sending is left active when the caller reads
    // the result.
    run.shutdown();
    return result;
}

QString writeImportFile(const QString& folder, const QString& name, int rows, bool repeatSome)
{
    static const char* const family[] = { "Kovács", "Szabó", "Tóth", "Nagy", "Horváth", "Kiss", "Varga", "Molnár",
        "Németh", "Farkas", "Balogh", "Papp", "Takács", "Juhász", "Szűcs", "Őri" };
    static const char* const given[] = { "Anna", "Éva", "Péter", "György", "Zsófia", "Ödön", "Ágnes", "Bence", "Réka",
        "Ürsula", "István", "Katalin", "Lőrinc", "Júlia", "Gábor", "Ilona" };
    QRandomGenerator rng(6);
    QByteArray text;
    text.reserve(qsizetype(rows) * 48);
    for (int i = 0; i < rows; ++i) {
        // With @p repeatSome, every hundredth line reuses a random earlier id: at i = 99 the id is
        // drawn from 0..98, so that line repeats an address already written.
        const int id = (repeatSome && i % 100 == 99) ? int(rng.bounded(i)) : i;
        text += "cimzett" + QByteArray::number(id) + "@pelda" + QByteArray::number(id % 40) + ".hu;";
        text += QByteArray(family[rng.bounded(16)]) + ' ' + given[rng.bounded(16)] + ';';
        text += QByteArray::number(1 + rng.bounded(8)) + "\r\n";
    }
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}
