#pragma once

#include "db/Database.h"
#include "db/SqlEngine.h"

#include <QString>

#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

/**
 * One statement on a SQLite connection: prepared once, reset and bound again for each use, read straight from
 * the library, so a bulk path writes or reads a row in a few microseconds.
 */
class SqliteStatement final : public SqlStatement
{
public:
    SqliteStatement(sqlite3* handle, const QString& sql);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const override { return m_stmt != nullptr; }
    bool exec(const QVariantList& values = {}) override;
    bool query(const QVariantList& values = {}) override;
    bool next() override;
    bool hasRow() const override { return m_state == State::Row; }
    void finish() override;

    int columnCount() const override;
    QVariant value(int column) const override;
    bool isNull(int column) const override;
    qint64 int64(int column) const override;
    QString text(int column) const override;
    qint64 rowsAffected() const override { return m_changes; }

    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_error; }
    bool failedBusy() const override { return m_busy; }

private:
    enum class State { Idle, Started, Row, Done };
    bool start(const QVariantList& values);
    bool step();
    void fail();

    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    State m_state = State::Idle;
    qint64 m_changes = 0;
    bool m_failed = false;
    bool m_busy = false;
    QString m_error;
};

/**
 * The SQLite engine: one connection to one file, with the HUNGARIAN_CI collation registered, the durability
 * pragmas set and the program's busy handler. What only SQLite has (the file, the exclusive locking mode,
 * VACUUM, the integrity check, the schema tables) is offered here for Database and nobody else.
 */
class SqliteEngine final : public SqlEngine
{
public:
    SqliteEngine();
    ~SqliteEngine() override;
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    /**
     * Opens @p file (which must exist unless @p create), registers the collation and, unless @p create, sets
     * the pragmas a shared list needs. False with the reason in lastError().
     */
    bool open(const QString& file, bool create);
    /** Opens an existing @p file for reading only (nothing can change it), with the collation registered. */
    bool openReadOnly(const QString& file);
    /**
     * Lets the statements of this connection wait for other programs' locks as Database describes, telling
     * @p observer; @p failFast counts the FailFast scopes alive. Both belong to the Database and outlive the engine.
     */
    void watchBusy(const Database::BusyObserver* observer, const int* failFast);

    Kind kind() const override { return Kind::SQLite; }
    bool isOpen() const override { return m_handle != nullptr; }
    void close() override;
    QString location() const override { return m_file; }

    std::unique_ptr<SqlStatement> prepare(const QString& sql) override;
    bool exec(const QString& sql, const QVariantList& values = {}) override;

    bool begin() override;
    bool commit() override;
    bool rollback() override;
    bool savepoint(const QString& name) override;
    bool releaseSavepoint(const QString& name) override;
    bool rollbackToSavepoint(const QString& name) override;
    bool inTransaction() const override;

    bool isBusy() const override;
    QString lastError() const override { return m_error; }

    QStringList tables() const override;
    QStringList columns(const QString& table) const override;
    QStringList indexNames(const QString& table) const override;
    bool hasIndexOn(const QString& table, const QString& column) const override;

    bool fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out) override;

    // SQLite's own operations, for Database.
    /** Keeps the lock of the first write transaction until the connection closes, then takes it at once. */
    bool lockExclusively();
    /** Rebuilds every index of @p table in place. */
    bool reindex(const QString& table);
    bool dropIndex(const QString& name);
    /** Rewrites the file without its free pages. */
    bool compact();
    /** The integrity check's findings, at most @p lines of them; {"ok"} for a sound file. */
    bool integrityReport(int lines, QStringList& report);
    /** Reads the schema once: the first real access to the file, which fails on a damaged or foreign one. */
    bool checkReadable();

private:
    /** Opens @p file with the sqlite3 open @p flags and registers the collation; false with the reason. */
    bool openHandle(const QString& file, int flags);
    /** Runs @p sql (no values, no rows wanted) and keeps the error. */
    bool run(const char* sql);
    /** The same for the transaction statements, prepared once: a bulk write opens and closes one per row. */
    bool runKept(const QString& sql);
    QStringList strings(const QString& sql, const QVariantList& values) const;

    sqlite3* m_handle = nullptr;
    QString m_file;
    mutable QString m_error;
    bool m_busyAtClose = false; // isBusy() after a failed open closed the connection
    class BusyWait;
    std::unique_ptr<BusyWait> m_busyWait;
    std::map<QString, std::unique_ptr<SqliteStatement>> m_kept;
};
