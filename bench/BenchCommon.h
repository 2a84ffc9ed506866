#pragma once

#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "db/PgConnection.h"
#include "mail/SendRun.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct BenchOptions
{
    QString scenario;
    int rows = 100000;
    QString dir; // work folder; a temporary one when empty
    QString smtp; // HOST:PORT
    QString file; // input file (import)
    // A PostgreSQL server for the PostgreSQL scenarios; the password comes from PGPASSWORD, never the command line.
    QString pgHost;
    int pgPort = 5432;
    QString pgDatabase;
    QString pgUser;
    QString pgSslMode = QStringLiteral("prefer");
    // The store the scenarios run on: "sqlite" (the database folder) or "postgresql" (the --pg-* server, or a
    // throwaway cluster of the benchmark's own when no --pg-host is given).
    QString store = QStringLiteral("sqlite");
    bool isPostgreSql() const { return store == QLatin1String("postgresql"); }
    static BenchOptions parse(const QStringList& arguments);
};

using ScenarioFn = std::function<int(const BenchOptions&)>;

/** Registers a scenario by name; a static Registration in each scenario's file does it at start. */
struct Registration
{
    Registration(const QString& name, ScenarioFn fn);
};

QStringList scenarioNames();
int runScenario(const BenchOptions& options);

/** Prints one figure: "NAME VALUE UNIT". */
void report(const QString& name, double value, const QString& unit);

/** Peak resident memory of this process so far, in MB. */
double peakRssMb();
/** Current resident memory, in MB. */
double currentRssMb();

/**
 * The work folder of a run: D when given, else a temporary folder. Makes sure D/brenoda.db holds @p rows
 * generated recipients (realistic Hungarian names, several groups, name days), reusing it when it does.
 */
QString prepareDatabase(const BenchOptions& options, int rows);

/** The server the --pg-* options name (password from PGPASSWORD), as given. */
PgConnectOptions pgOptionsGiven(const BenchOptions& options);
/** Runs psql with @p commands, one after another, against the server of @p options; the seconds it took, or -1. */
double timePsql(const PgConnectOptions& options, const QStringList& commands);

/**
 * The PostgreSQL server of a run: the --pg-* options (password from PGPASSWORD), or a throwaway cluster started on
 * first use and stopped when the program ends. Nothing (after saying why on stderr) when neither works.
 */
std::optional<PgConnectOptions> pgTarget(const BenchOptions& options);

/**
 * For the PostgreSQL store: makes sure the database of pgTarget() holds the @p rows recipients of prepareDatabase()
 * (moved over as brenoda_upd moves a list), reusing it when it does. False after saying why on stderr.
 */
bool preparePgDatabase(const BenchOptions& options, const QString& folder, int rows);

/**
 * The list of a run on its store: prepareDatabase(), and on PostgreSQL the same recipients moved onto the server,
 * so that both stores are measured on the same list. The work folder, or empty after saying why on stderr.
 */
QString prepareList(const BenchOptions& options, int rows);
/**
 * Opens the run's list as the mailer opens it: the database of @p folder, or on PostgreSQL the server's (its
 * tables made when the database is empty). False after saying why on stderr.
 */
bool openList(const BenchOptions& options, const QString& folder, Database& db);
/** On PostgreSQL, empties the server's list after a scenario changed it, so that the next prepareList() moves it anew.
 */
void forgetList(const BenchOptions& options, Database& db);

/** The prepared database of a run, opened as the mailer opens it, with the shared address view over it. */
struct BenchTable
{
    QString folder;
    Database db;
    std::unique_ptr<AddressTable> table;
};

/** prepareList() for options.rows recipients, then openList() and the view into @p bench; false on a failure. */
bool openBenchTable(const BenchOptions& options, BenchTable& bench);

double median(std::vector<double> values);

/**
 * Writes @p rows address;name;group lines (accented names) as a spreadsheet would, into @p name in @p folder;
 * with @p repeatSome about one line in a hundred repeats an earlier address (refused and logged on import),
 * else every address is unique. The file's path, or empty when it could not be written.
 */
QString writeImportFile(const QString& folder, const QString& name, int rows, bool repeatSome);

/**
 * Host and port of --smtp. False, after telling on stderr how to start a loopback server (@p serverArguments are
 * the server script's options the scenario needs), when the option is missing or malformed.
 */
bool smtpTarget(
    const BenchOptions& options, const QString& scenario, const QString& serverArguments, QString& host, int& port);

/** What a driven sending run did: the duration of each step, and the messages sent and failed. */
struct RunSteps
{
    std::vector<double> stepsMs;
    int sent = 0;
    int failed = 0;
};

/**
 * Starts @p run with @p config and turns the event loop until @p messages steps are done, the list ends or the
 * run stops (a stop counts as a failure). @p onStep sees the steps so far after each one. The run is shut down
 * before this returns.
 */
RunSteps driveRun(SendRun& run, const QString& scenario, const SmtpConfig& config, int messages,
    const std::function<void(const std::vector<double>&)>& onStep = {});
