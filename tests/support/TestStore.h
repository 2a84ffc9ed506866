#pragma once

#include "db/PgConnection.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Database;
class PgTestCluster;

/**
 * The store the database tests run on. By default SQLite in the test's temporary folder; with
 * BRENODA_TEST_STORE=postgresql a fresh, empty database on a throwaway PostgreSQL cluster, which the first
 * store of the test program starts and which goes with the program. Tests open their database through it, so the
 * same test runs unchanged on both stores.
 */
namespace TestStore {

/** True when this run tests the PostgreSQL store. */
bool isPostgreSql();
/** "sqlite" or "postgresql", for messages. */
QString name();

/** The cluster of this test program, started on first use; nullptr (with the reason in *error) when it cannot start. */
PgTestCluster* cluster(QString* error = nullptr);

/** A new, empty database on the cluster, owned by the test role; its connection values, or nothing on failure. */
std::optional<PgConnectOptions> freshPgDatabase(QString* error);

/** freshPgDatabase() with the current layout of every table made in it (no rows). */
std::optional<PgConnectOptions> pgDatabaseWithLayout(QString* error);

/**
 * Opens @p db as the mailer does: on SQLite the database of @p folder (made when missing); on PostgreSQL the
 * database of @p folder on the cluster, a new one the first time (a copy of a database the mailer's start made;
 * the folder still holds what else the test keeps there), so a second mailer opened on the same folder shares the
 * list. False with the reason in
 * db.errorString().
 */
bool openForMailer(Database& db, const QString& folder);

/** Makes @p options the PostgreSQL database of @p folder, for a test that prepared the database itself. */
void useForFolder(const QString& folder, const PgConnectOptions& options);

/**
 * Opens the existing database of @p folder and changes nothing: on PostgreSQL the one openForMailer() made for the
 * folder (the SQLite file in the folder when none was made there).
 */
bool openExisting(Database& db, const QString& folder);

/**
 * Fixture triggers, written for the store @p db runs on. logUpdates(): every UPDATE of emil that sets @p column
 * adds a row with @p logged (an expression over NEW) to the one-column text table @p log, made when missing.
 * refuseUpdates(): an UPDATE of emil (of @p column only, when given) on a row where @p condition (over NEW, empty:
 * every row) holds fails with @p message. Each trigger is named @p name.
 */
bool logUpdates(Database& db, const QString& name, const QString& log, const QString& column, const QString& logged);
bool refuseUpdates(Database& db, const QString& name, const QString& condition, const QString& message,
    const QString& column = QString());

/** Makes every later write of @p db fail as on a read-only database (reads go on). */
bool makeReadOnly(Database& db);

/**
 * Another program holding the database of @p folder until it is destroyed: with @p reads false it keeps others
 * from writing (they still read), with @p reads true from reading too. isHeld() is false when that failed.
 */
class HeldDatabase
{
public:
    HeldDatabase(const QString& folder, bool reads);
    ~HeldDatabase();
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;
    bool isHeld() const { return m_held; }

private:
    QString m_sqliteConnection;
    std::unique_ptr<Database> m_server;
    bool m_held = false;
};

} // namespace TestStore

/** Skips the current test on PostgreSQL: what it checks is the SQLite file itself. */
#define SQLITE_ONLY(reason)                                                                                            \
    do {                                                                                                               \
        if (TestStore::isPostgreSql())                                                                                 \
            QSKIP("SQLite only: " reason);                                                                             \
    } while (false)

/**
 * For init() of a test whose cases are each about one store: cases whose name starts with "onServer" run on
 * PostgreSQL only, the others (about the database file) on SQLite only.
 */
#define SPLIT_CASES_BY_STORE()                                                                                         \
    do {                                                                                                               \
        const bool serverCase = QByteArray(QTest::currentTestFunction()).startsWith("onServer");                       \
        if (serverCase && !TestStore::isPostgreSql())                                                                  \
            QSKIP("PostgreSQL only");                                                                                  \
        if (!serverCase && TestStore::isPostgreSql())                                                                  \
            QSKIP("SQLite only: about the database file itself");                                                      \
    } while (false)
