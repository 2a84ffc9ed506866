/*
 * Picks SQLite or PostgreSQL for the tests by the BRENODA_TEST_STORE variable and hides the
 * difference behind folder-based calls. On PostgreSQL one cluster per test program is started on
 * first use, and each folder gets a database of its own: openForMailer copies it from a model the
 * mailer's start made once, and useForFolder can register one made elsewhere. openExisting reaches
 * PostgreSQL only for folders registered this way and opens the folder's file otherwise. The
 * trigger helpers write the same behaviour in each dialect's SQL on the table emil, and
 * HeldDatabase blocks that table from a second connection while it lives.
 */
#include "TestStore.h"

#include "PgTestCluster.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "db/Schema.h"

#include <QAtomicInt>
#include <QDir>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtGlobal>

#include <memory>

namespace {

// Numbers the databases made in this program: fetchAndAddRelaxed returns the old value, so the
// first call yields 0 + 1 and the name brenoda_t1, the third brenoda_t3.
QAtomicInt databaseCounter;

/** The PostgreSQL database made for each folder, by its clean path. */
QHash<QString, PgConnectOptions>& folderDatabases()
{
    // Keys go through QDir::cleanPath, so "a/b/" and "a/b" name the same database.
    static QHash<QString, PgConnectOptions> databases;
    return databases;
}

// Runs the statements in order and stops at the first failure, warning with its SQL and error;
// later statements are not run. An empty list succeeds.
bool execAll(Database& db, const QStringList& statements)
{
    for (const QString& sql : statements) {
        if (!db.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(db.errorString()));
            return false;
        }
    }
    return true;
}

std::unique_ptr<PgTestCluster>& sharedCluster()
{
    // Lives until the program ends, when the cluster's destructor stops it.
    static std::unique_ptr<PgTestCluster> cluster;
    return cluster;
}

} // namespace

namespace TestStore {

bool isPostgreSql()
{
    return qEnvironmentVariable("BRENODA_TEST_STORE").compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) == 0;
}

QString name()
{
    return isPostgreSql() ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

// A failed start is not kept, so the next call tries again. The CREATEDB right is needed because
// createDatabase connects as the test role from options(), not as the administrator.
PgTestCluster* cluster(QString* error)
{
    std::unique_ptr<PgTestCluster>& cluster = sharedCluster();
    if (!cluster) {
        auto started = std::make_unique<PgTestCluster>();
        if (!started->start()) {
            if (error)
                *error = started->errorString();
            return nullptr;
        }
        // The test role makes a database of its own for every store.
        if (!started->adminPsql({ QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                QStringLiteral("ALTER ROLE brenoda_test CREATEDB") })) {
            if (error)
                *error = started->errorString();
            return nullptr;
        }
        cluster = std::move(started);
    }
    return cluster.get();
}

namespace {

/** A new database on the cluster, empty or (with @p copyOf) a copy of that database; its connection values. */
std::optional<PgConnectOptions> createDatabase(QString* error, const QString& copyOf = QString())
{
    PgTestCluster* c = cluster(error);
    if (!c)
        return std::nullopt;
    PgConnection admin;
    if (!admin.open(c->options())) {
        *error = admin.errorString();
        return std::nullopt;
    }
    PgConnectOptions options = c->options();
    // The counter keeps names unique for the whole program, whichever folder or caller asks.
    options.database = QStringLiteral("brenoda_t%1").arg(databaseCounter.fetchAndAddRelaxed(1) + 1);
    // The names are the program's own, made of letters and digits.
    const QString sql = QStringLiteral("CREATE DATABASE ") + options.database
        + (copyOf.isEmpty() ? QString() : QStringLiteral(" TEMPLATE ") + copyOf);
    // With TEMPLATE, PostgreSQL copies the source database and fails while another session is
    // connected to it.
    if (!admin.exec(sql)) {
        *error = admin.errorString();
        return std::nullopt;
    }
    return options;
}

} // namespace

std::optional<PgConnectOptions> freshPgDatabase(QString* error)
{
    return createDatabase(error);
}

std::optional<PgConnectOptions> pgDatabaseWithLayout(QString* error)
{
    // Runs the layout statements one by one; on the first failure the error carries that statement
    // before the server's message.
    const std::optional<PgConnectOptions> options = freshPgDatabase(error);
    if (!options)
        return std::nullopt;
    PgEngine engine;
    if (!engine.open(*options)) {
        *error = engine.lastError();
        return std::nullopt;
    }
    for (const QString& sql : Schema::createStatements(SqlEngine::Kind::PostgreSQL)) {
        if (!engine.exec(sql)) {
            *error = sql + QStringLiteral(": ") + engine.lastError();
            return std::nullopt;
        }
    }
    return options;
}

namespace {

/**
 * A new database copied from one that the mailer's own start made (tables, indexes, name days), once per test
 * program: a copy costs a fraction of making the layout and seeding the name days again for every case.
 */
std::optional<PgConnectOptions> mailerDatabaseCopy(QString* error)
{
    // Made once per test program; when making it fails it stays empty, and the next call tries
    // again.
    static std::optional<PgConnectOptions> model;
    if (!model) {
        const std::optional<PgConnectOptions> made = freshPgDatabase(error);
        if (!made)
            return std::nullopt;
        Database db;
        if (!db.openServerForMailer(*made, [](const QString&) { return true; })) {
            *error = db.errorString();
            return std::nullopt;
        }
        model = made;
    }
    return createDatabase(error, model->database);
}

} // namespace

bool openForMailer(Database& db, const QString& folder)
{
    if (!isPostgreSql())
        return db.openForMailer(folder);
    // The first open of a folder makes its database, and later opens reconnect to the same one, so
    // data written through one Database is seen by the next.
    const QString key = QDir::cleanPath(folder);
    if (!folderDatabases().contains(key)) {
        QString error;
        const std::optional<PgConnectOptions> options = mailerDatabaseCopy(&error);
        if (!options) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        folderDatabases().insert(key, *options);
    }
    return db.openServerForMailer(folderDatabases().value(key), [](const QString&) { return true; });
}

// Replaces any database already known for the folder, so a test can point it at one it made, such
// as a pgDatabaseWithLayout result, before openExisting.
void useForFolder(const QString& folder, const PgConnectOptions& options)
{
    folderDatabases().insert(QDir::cleanPath(folder), options);
}

bool openExisting(Database& db, const QString& folder)
{
    const auto found = folderDatabases().constFind(QDir::cleanPath(folder));
    // Both a SQLite store and a folder never registered go to the folder's file.
    if (!isPostgreSql() || found == folderDatabases().cend())
        return db.openExisting(folder);
    return db.openServer(*found);
}

// Makes a table log with one TEXT column and records @p logged, an SQL expression, each time @p
// column of emil changes. PostgreSQL needs the trigger body as a separate function, named after
// the trigger with "_row".
bool logUpdates(Database& db, const QString& name, const QString& log, const QString& column, const QString& logged)
{
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (col TEXT)").arg(log)))
        return false;
    if (db.kind() == SqlEngine::Kind::SQLite) {
        return execAll(db,
            { QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON emil BEGIN INSERT INTO %3 VALUES (%4); END")
                    .arg(name, column, log, logged) });
    }
    return execAll(db,
        { QStringLiteral("CREATE FUNCTION %1_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                         "INSERT INTO %2 VALUES (%3); RETURN NULL; END $$")
                .arg(name, log, logged),
            QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON emil FOR EACH ROW EXECUTE FUNCTION %1_row()")
                .arg(name, column) });
}

// An empty @p column fires on any update, an empty @p condition on every row. PostgreSQL wants the
// WHEN condition in parentheses; SQLite does not. @p message goes inside single quotes as given.
bool refuseUpdates(
    Database& db, const QString& name, const QString& condition, const QString& message, const QString& column)
{
    const QString of = column.isEmpty() ? QString() : QStringLiteral(" OF ") + column;
    if (db.kind() == SqlEngine::Kind::SQLite) {
        const QString when = condition.isEmpty() ? QString() : QStringLiteral(" WHEN ") + condition;
        return execAll(db,
            { QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE%2 ON emil%3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                    .arg(name, of, when, message) });
    }
    const QString when = condition.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(condition);
    return execAll(db,
        { QStringLiteral("CREATE FUNCTION %1_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                         "RAISE EXCEPTION '%2'; END $$")
                .arg(name, message),
            QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE%2 ON emil FOR EACH ROW%3 EXECUTE FUNCTION %1_row()")
                .arg(name, of, when) });
}

// Holds for the rest of the connection's session: later writes on this connection fail, on either
// store.
bool makeReadOnly(Database& db)
{
    return db.exec(db.kind() == SqlEngine::Kind::SQLite
            ? QStringLiteral("PRAGMA query_only = 1")
            : QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
}

// Opens a second connection and takes the lock in an open transaction; m_held tells whether both
// steps worked.
HeldDatabase::HeldDatabase(const QString& folder, bool reads)
{
    if (isPostgreSql()) {
        m_server = std::make_unique<Database>();
        // The table lock of a program that rewrites the list; the stricter one keeps readers out as well.
        m_held = openExisting(*m_server, folder) && m_server->begin()
            && m_server->exec(reads ? QStringLiteral("LOCK TABLE emil IN ACCESS EXCLUSIVE MODE")
                                    : QStringLiteral("LOCK TABLE emil IN EXCLUSIVE MODE"));
        return;
    }
    // QSqlDatabase connection names are shared by the whole process, so each instance numbers its
    // own: held-database-0, held-database-1.
    static QAtomicInt counter;
    m_sqliteConnection = QStringLiteral("held-database-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_sqliteConnection);
    other.setDatabaseName(Database::fileIn(folder));
    m_held = other.open()
        && QSqlQuery(other).exec(reads ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"));
}

HeldDatabase::~HeldDatabase()
{
    if (m_server) {
        // Rolling back ends the transaction and with it the table lock.
        m_server->rollback();
        m_server.reset();
        return;
    }
    {
        // The handle stays in this block so it is gone before removeDatabase, which Qt warns about
        // while a handle to the connection is still alive.
        QSqlDatabase other = QSqlDatabase::database(m_sqliteConnection, false);
        if (other.isOpen()) {
            QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
    }
    QSqlDatabase::removeDatabase(m_sqliteConnection);
}

} // namespace TestStore
