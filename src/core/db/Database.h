#pragma once

#include "db/DatabaseHold.h"
#include "db/Schema.h"
#include "db/SqlEngine.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class PgEngine;
class SqliteEngine;
struct PgConnectOptions;

/**
 * The program's database: the folder's `brenoda.db` on the SQLite engine, or a database on a PostgreSQL server
 * for several computers. It owns one SqlEngine and offers what
 * every caller needs through it (statements, transactions, savepoints, what the database holds), runs the schema
 * steps and fills the name days; the hold of the folder, the busy observer and the FailFast scopes live here.
 * What only one engine has (the file, the pragmas, VACUUM, the integrity check, the maintenance lock) sits in a
 * few methods that switch on the engine's kind. A connection belongs to the thread that opened it.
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

    /** Asked before the tables are made in an empty server database; @p location names it. */
    using ConfirmCreate = std::function<bool(const QString& location)>;
    /**
     * The mailer's start on a PostgreSQL server: connects (libpq's reason in errorString() when the server
     * cannot be reached or refuses the login), takes the shared hold (a session lock the server drops with the
     * connection), makes the tables, indexes and name days of an empty database when @p confirmCreate agrees,
     * runs the schema steps and fills missing name days.
     */
    bool openServerForMailer(const PgConnectOptions& options, const ConfirmCreate& confirmCreate);
    /** Connects to an existing server database and changes nothing (maintenance, tools). */
    bool openServer(const PgConnectOptions& options);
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
     * wait, not a full one per statement. Statements outside such a scope, writes above all, always wait up to
     * BusyTimeoutMs.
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

    /** True when the last open failed because another program holds the folder (or the server database). */
    bool holdRefused() const;
    /** After a refused exclusive hold: how many mailers hold the folder, -1 when unknown. */
    int holders() const;

    QString connectionName() const { return m_name; }
    /** Where the database is, for messages: the file, or host:port/name on a server. */
    QString fileName() const { return m_file; }
    QString errorString() const { return m_error; }

    /** The engine, for callers that hold statements of their own; null while closed. */
    SqlEngine* engine() const { return m_engine.get(); }
    SqlEngine::Kind kind() const { return m_engine ? m_engine->kind() : SqlEngine::Kind::SQLite; }

    /** Always returns a statement; an invalid one (the reason in its errorString()) when it is refused. */
    std::unique_ptr<SqlStatement> prepare(const QString& sql);
    /** Runs one statement with bound values; false with the database's message on failure. */
    bool exec(const QString& sql, const QVariantList& values = {});

    /** A transaction that takes the right to write at once (see SqlEngine::begin()). */
    bool begin();
    bool commit();
    bool rollback();
    bool savepoint(const QString& name);
    bool releaseSavepoint(const QString& name);
    bool rollbackToSavepoint(const QString& name);
    bool inTransaction() const;
    /** True when the last failure was another program holding the database. */
    bool isBusy() const;

    bool hasTable(const QString& table) const;
    /** Column names of @p table as stored (empty when the table does not exist). */
    QStringList columns(const QString& table) const;
    bool hasColumn(const QString& table, const QString& column) const;
    /** Names of the indexes of @p table that were made by CREATE INDEX. */
    QStringList indexNames(const QString& table) const;
    /** True when an index (primary key included) of @p table starts with @p column. */
    bool hasIndexOn(const QString& table, const QString& column) const;

    /** Runs schema steps whose table or column is missing; stops at the first failure. */
    bool runSteps(const QList<Schema::Step>& steps);

    /** Creates and fills the name-day table when the database has none. */
    bool ensureNameDays();

    bool runFirstSchemaStep();
    bool runSecondSchemaStep();

    /** Reads the first column of a query as whole numbers, fast (a million ids in well under a second). */
    bool fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out);

    // The maintenance program's work, which each engine does its own way.
    /**
     * Starts the maintenance transaction under a lock that shuts every other program out, kept until close()
     * (so the check and the compaction after the commit run under it too). isBusy() tells a refusal.
     */
    bool beginMaintenance();
    /** Rebuilds every index of @p table in place. */
    bool reindex(const QString& table);
    bool dropIndex(const QString& name);
    /** Gives the space of deleted rows back. */
    bool compact();
    /** The integrity check's findings, at most @p lines; {"ok"} for a sound database. */
    bool checkIntegrity(int lines, QStringList& report);

    /** Creates a new database file with the current layout and the name-day rows. */
    static bool createNew(const QString& folder, QString* error);
    /**
     * An engine on the database file @p file opened for reading only, for a copy of its tables elsewhere; null,
     * with the reason in *error, when it cannot be opened.
     */
    static std::unique_ptr<SqlEngine> openFileReadOnly(const QString& file, QString* error);

private:
    // What depends on the engine: opening, the first read.
    bool openConnection(const QString& folder);
    void closeConnection();
    /** Reads the schema once; false with the database's message when the file is not a readable database. */
    bool checkReadable();
    /** The SQLite engine, null when the engine is another one. */
    SqliteEngine* sqlite() const;
    /** The PostgreSQL engine, null when the engine is another one. */
    PgEngine* postgres() const;
    bool connectServer(const PgConnectOptions& options);
    bool unsupported();

    bool isPresent(const Schema::Step& step) const;
    /** Runs @p work inside a write transaction; commits when it succeeds, rolls back (keeping its error) when not. */
    bool inWriteTransaction(const std::function<bool()>& work);
    /** Keeps the engine's last error in errorString() when @p ok is false. */
    bool track(bool ok);

    QString m_name;
    QString m_file;
    QString m_error;
    DatabaseHold m_hold;
    bool m_serverRefused = false; // the server database's hold was refused
    int m_serverHolders = -1;
    std::unique_ptr<SqlEngine> m_engine;
    BusyObserver m_observer;
    int m_failFast = 0; // FailFast scopes alive on the connection's thread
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
     * For a row written by one statement, which needs no savepoint (a refused statement undoes itself and
     * leaves the transaction as it was): commits when a second has passed since the last commit.
     */
    bool rowDone();
    /** Drops the row's changes only. */
    void rollbackRow();
    bool commit();
    QString errorString() const { return m_error; }

private:
    Database& m_db;
    QElapsedTimer m_sinceCommit;
    bool m_active = false;
    QString m_error;
};
