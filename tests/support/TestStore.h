#pragma once

#include "db/PgConnection.h"

#include <QString>
#include <QStringList>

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
 * Opens @p db as the mailer does: on SQLite the database of @p folder (made when missing); on PostgreSQL a fresh
 * database on the cluster (the folder still holds what else the test keeps there). False with the reason in
 * db.errorString().
 */
bool openForMailer(Database& db, const QString& folder);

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
