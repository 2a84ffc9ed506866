#pragma once

#include "db/DatabaseHold.h"
#include "db/Schema.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/**
 * One connection to the database folder's `brenoda.db`. It registers the HUNGARIAN_CI collation, sets the
 * durability pragmas and runs the schema steps. What depends on the engine (collation, pragmas, listing
 * tables and columns, a fast id scan) stays inside this class, so the rest speaks plain SQL through Qt SQL.
 * A connection belongs to the thread that opened it.
 */
class Database
{
public:
    static inline const QString FileName = QStringLiteral("brenoda.db");
    static constexpr int BusyTimeoutMs = 5000;
    /** How long browsing (a FailFast scope) waits for a held database before it gives up and leaves the wait to
     *  the watcher: a page change or a search during another program's long lock stays quick. */
    static constexpr int BrowseWaitMs = 500;

    enum class BusyState { Waiting, Blocked, Free };
    /**
     * Told while a statement waits for another program's lock: Waiting at every step of the wait with the time
     * waited so far; Blocked when it gave up after BusyTimeoutMs; Free when a watcher on a thread of its own finds
     * the database free again (delivered through the event loop of the thread that opened the connection).
     * Waiting and Blocked are told inside the waiting statement, so the observer must not touch the database.
     */
    using BusyObserver = std::function<void(BusyState state, int waitedMs)>;

    /** @p connectionName must be unique in the process; empty gives a fresh one. */
    explicit Database(const QString& connectionName = QString());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static QString fileIn(const QString& folder);

    /**
     * The mailer's start: takes the folder's shared hold (so the maintenance program sees this mailer until
     * close()), creates `brenoda.db` with the current layout and the name days when the folder has none, runs
     * the first schema step, checks the file, runs the second schema step. False with the database's own
     * message in errorString() when any of it fails; an existing file is never recreated.
     */
    bool openForMailer(const QString& folder);
    /** Opens an existing database and changes nothing (maintenance, tools). */
    bool openExisting(const QString& folder);
    /**
     * Takes the hold of the open database's folder (see DatabaseHold) and keeps it until close(). False with the
     * reason in errorString(); holdRefused() tells when other programs refused it.
     */
    bool takeHold(DatabaseHold::Mode mode);
    void close();
    bool isOpen() const;
    /**
     * Watches the waits of this connection (the window shows what it waits for). With an observer set, a
     * statement that waited the whole BusyTimeoutMs in vain marks the database as held until the watcher finds
     * it Free again; meanwhile statements run inside a FailFast scope fail at once.
     */
    void setBusyObserver(BusyObserver observer);

    /**
     * While one lives, statements on @p db wait at most BrowseWaitMs for a held database, and fail at once when
     * it is already known to be held: browsing (the grid, moves, searches) during a long lock costs one short
     * wait, not a full one per statement. Statements outside such a scope, writes above all, always wait up to BusyTimeoutMs.
     */
    class FailFast
    {
    public:
        explicit FailFast(Database& db);
        ~FailFast();
        FailFast(const FailFast&) = delete;
        FailFast& operator=(const FailFast&) = delete;

    private:
        Database& m_db;
    };

    /** True while a FailFast scope lives on this connection: the statement that waits is browsing (painting). */
    bool browsing() const;

    /** True when the last open failed because another program holds the folder. */
    bool holdRefused() const { return m_hold.refused(); }
    /** After a refused exclusive hold: how many mailers hold the folder, -1 when unknown. */
    int holders() const { return m_hold.holders(); }

    QSqlDatabase connection() const;
    QString connectionName() const { return m_name; }
    QString fileName() const { return m_file; }
    QString errorString() const { return m_error; }

    bool hasTable(const QString& table) const;
    /** Column names of @p table as stored (empty when the table does not exist). */
    QStringList columns(const QString& table) const;
    bool hasColumn(const QString& table, const QString& column) const;
    /** Names of the indexes of @p table that were made by CREATE INDEX. */
    QStringList indexNames(const QString& table) const;
    /** True when an index (primary key included) of @p table starts with @p column. */
    bool hasIndexOn(const QString& table, const QString& column) const;

    /** Runs one statement with bound values; false with the database's message on failure. */
    bool exec(const QString& sql, const QVariantList& values = {});
    /** Runs schema steps whose table or column is missing; stops at the first failure. */
    bool runSteps(const QList<Schema::Step>& steps);

    /** Creates and fills the name-day table when the database has none. */
    bool ensureNameDays();

    bool runFirstSchemaStep();
    bool runSecondSchemaStep();

    /** Reads the first column of a query as whole numbers, fast (a million ids in well under a second). */
    bool fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out);

    sqlite3* handle() const;
    /**
     * Binds @p values to the parameters of @p stmt in order: whole numbers and flags as integers, doubles as
     * reals, NULL as NULL, everything else as text. False at the first value SQLite refuses.
     */
    static bool bindValues(sqlite3_stmt* stmt, const QVariantList& values);
    /**
     * Prepares @p sql on the connection @p handle; null, with the reason in *error, when there is no open
     * connection or SQLite refuses the statement. The caller finalises what it gets.
     */
    static sqlite3_stmt* prepareStatement(sqlite3* handle, const QString& sql, QString* error);

    /** Creates a new database file with the current layout and the name-day rows. */
    static bool createNew(const QString& folder, QString* error);

    void setError(const QString& error) { m_error = error; }

private:
    bool openConnection(const QString& folder);
    void closeConnection();
    /** Reads the schema once; false with the database's message when the file is not a readable database. */
    bool checkReadable();
    bool isPresent(const Schema::Step& step) const;
    /** Runs @p work inside BEGIN IMMEDIATE; commits when it succeeds, rolls back (keeping its error) when not. */
    bool inWriteTransaction(const std::function<bool()>& work);

    QString m_name;
    QString m_file;
    QString m_error;
    DatabaseHold m_hold;
    class BusyWait;
    std::unique_ptr<BusyWait> m_busy;
};

/**
 * A statement prepared once on the connection and run many times with new values: the bulk paths (import, the
 * bulk name pass) write a row in a few microseconds this way instead of preparing a query per row. It must be
 * dropped before its connection closes.
 */
class SqliteStatement
{
public:
    SqliteStatement(const Database& db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    /** Binds @p values and runs the statement to its end; false with the database's message. */
    bool run(const QVariantList& values = {});
    /** Binds @p values and reads the first row's columns into @p row; false when there is no row or on error. */
    bool first(const QVariantList& values, QVariantList& row);
    /** The rowid of the last row this connection inserted. */
    qint64 lastInsertId() const;
    QString errorString() const { return m_error; }

private:
    bool bind(const QVariantList& values);

    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_error;
};

/**
 * Groups many row writes into few commits: a savepoint per row (a refused row rolls back only itself), a
 * commit at least once a second and at the end, so rows reported as done are on disk.
 */
class BulkTransaction
{
public:
    explicit BulkTransaction(Database& db);
    ~BulkTransaction(); // commits what is pending

    bool begin();
    /** Marks the start of one row. */
    bool beginRow();
    /** Keeps the row; commits when a second has passed since the last commit. */
    bool endRow();
    /**
     * For a row written by one statement, which needs no savepoint (SQLite undoes a refused statement by
     * itself): commits when a second has passed since the last commit.
     */
    bool rowDone();
    /** Drops the row's changes only. */
    void rollbackRow();
    bool commit();
    QString errorString() const { return m_error; }

private:
    bool step(std::unique_ptr<SqliteStatement>& statement, const char* sql);

    Database& m_db;
    QElapsedTimer m_sinceCommit;
    bool m_active = false;
    QString m_error;
    std::unique_ptr<SqliteStatement> m_savepoint;
    std::unique_ptr<SqliteStatement> m_release;
    std::unique_ptr<SqliteStatement> m_rollbackTo;
};
