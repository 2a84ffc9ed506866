#pragma once

#include "db/PgConnection.h"
#include "db/SqlEngine.h"

#include <QHash>
#include <QStringList>

class PgStatement;

/**
 * The PostgreSQL engine over one libpq connection. Statements are written with `?` placeholders as on SQLite and
 * become `$1`, `$2`, ... here; each one is prepared on the server once. A reading (query()) streams its rows one
 * at a time, so a million rows never sit in memory; when another statement of the same connection runs while a
 * reading is still open, the rest of that reading is taken in first, as the connection carries one result at a
 * time. Failures keep libpq's reason; a lock timeout, a serialization failure and a deadlock count as busy.
 */
class PgEngine : public SqlEngine
{
public:
    PgEngine();
    ~PgEngine() override;
    PgEngine(const PgEngine&) = delete;
    PgEngine& operator=(const PgEngine&) = delete;

    bool open(const PgConnectOptions& options);

    Kind kind() const override { return Kind::PostgreSQL; }
    bool isOpen() const override;
    void close() override;
    QString location() const override { return m_location; }

    std::unique_ptr<SqlStatement> prepare(const QString& sql) override;
    bool exec(const QString& sql, const QVariantList& values = {}) override;

    /**
     * BEGIN, then the database's write lock (an advisory lock of the transaction): write transactions of all
     * programs on the database take turns, as SQLite's immediate ones do, so what a transaction tests before it
     * writes stays true until its commit. Waits up to lockTimeoutMs() for another's commit; then fails as busy.
     */
    bool begin() override;
    bool commit() override;
    bool rollback() override;
    bool savepoint(const QString& name) override;
    bool releaseSavepoint(const QString& name) override;
    bool rollbackToSavepoint(const QString& name) override;
    bool inTransaction() const override;

    bool isBusy() const override { return m_busy; }
    QString lastError() const override { return m_error; }

    QStringList tables() const override;
    QStringList columns(const QString& table) const override;
    QStringList indexNames(const QString& table) const override;
    bool hasIndexOn(const QString& table, const QString& column) const override;

    bool fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out) override;

    /**
     * Inserts many rows at once: COPY into a temporary table, then one INSERT ... SELECT in their order that
     * leaves out every row whose @p key (a column with a unique index) is already in @p table or came earlier in
     * @p rows; those get refused[i] = true and the text of the refusal in @p refusal. One round trip a batch
     * instead of one a row. Runs inside the current transaction, if any; fails as a whole (nothing written) on
     * any other fault of a row, which the caller finds by writing the rows one by one.
     */
    bool insertSkippingDuplicates(const QString& table, const QStringList& columns, const QString& key,
        const QList<QVariantList>& rows, std::vector<bool>& refused, QString* refusal);

    /**
     * The program's hold on the database, an advisory lock of this session that the server drops with the session
     * (a crashed or cut-off mailer holds nothing): mailers share it, the maintenance program takes it alone. False
     * when it is refused (*refused set; for an exclusive take *holders tells how many sessions hold it, -1 when
     * unknown) or on a fault (lastError()). Taking it again in another mode gives up the first.
     */
    bool takeHold(bool exclusive, bool* refused = nullptr, int* holders = nullptr);
    void releaseHold();
    bool holdsHold() const { return m_hold != Hold::None; }
    /** How long a statement waits for a lock held by another session before it fails as busy. */
    bool setLockTimeoutMs(int ms);
    int lockTimeoutMs() const { return m_lockTimeoutMs; }
    static constexpr int DefaultLockTimeoutMs = 5000;
    /** How many sessions (this one included) hold the program's hold now; -1 on a fault. */
    int holdHolders();
    /** The advisory lock key of the hold, the same for every program on the database. */
    static constexpr qint64 HoldKey = 0x4272656e6f646101; // "Brenoda" + 1
    /** The advisory lock key of the write lock that begin() takes for its transaction. */
    static constexpr qint64 WriteKey = 0x4272656e6f646102;

    /** The connection underneath, for what only PostgreSQL has (COPY, advisory locks). */
    PgConnection& connection() { return m_conn; }

    /** @p sql with every `?` outside quotes, quoted names and comments numbered `$1`, `$2`, ... */
    static QString numberPlaceholders(const QString& sql);
    /** True for the SQLSTATEs of waiting on another session: lock timeout, serialization failure, deadlock. */
    static bool isBusyState(const QString& sqlState);

private:
    friend class PgStatement;

    /** Takes in the rest of the open reading, if any, so that the connection is free for another statement. */
    void settleReading();
    /**
     * Prepares @p sql on the server (or finds it prepared already) and gives its @p name; false with the reason
     * (isBusy() when another program's lock kept the server from parsing it).
     */
    bool prepareOnServer(const QString& sql, QString& name);
    /** Drops prepared statements that were given up while the transaction could not run them. */
    void dropGivenUpStatements();
    void setError(const QString& error, const QString& sqlState);
    bool takeResult(bool ok);
    QStringList listText(const QString& sql, const QVariantList& values) const;

    enum class Hold { None, Shared, Exclusive };

    PgConnection m_conn;
    Hold m_hold = Hold::None;
    int m_lockTimeoutMs = DefaultLockTimeoutMs;
    QString m_location;
    QString m_error;
    bool m_busy = false;
    quint64 m_statementCounter = 0;
    PgStatement* m_reading = nullptr; // the statement whose rows are still coming in
    QHash<QString, QString> m_prepared; // statement text -> prepared name on the server
    QStringList m_preparedOrder; // the texts of m_prepared, most recently used last
    QStringList m_givenUp; // prepared names dropped from m_prepared, still to deallocate
};
