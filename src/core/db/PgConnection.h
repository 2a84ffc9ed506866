#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

struct DatabaseSettings;
struct pg_conn;
struct pg_result;

/** Where a PostgreSQL database is and how to log in; the values of the settings page. */
struct PgConnectOptions
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode = QStringLiteral("prefer"); // disable, allow, prefer, require, verify-ca, verify-full
    int connectTimeoutSeconds = 10;

    /** The values of the settings' [Database] section (the password as read from the keyring). */
    static PgConnectOptions fromSettings(const DatabaseSettings& settings);
};

/** One result of a statement; owns the libpq result and frees it. Values are read as text or as typed values. */
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    QString columnName(int column) const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    /**
     * The value as a QVariant of the column's type: booleans as bool, whole numbers as qlonglong, floating and
     * numeric as double, everything else as text; NULL as an invalid QVariant.
     */
    QVariant value(int row, int column) const;
    /** Rows changed by INSERT, UPDATE, DELETE or COPY. */
    qlonglong affectedRows() const;
    /** The command tag: "INSERT 0 1", "COMMIT", "ROLLBACK", ... */
    QString commandStatus() const;
    /** The libpq result, for readers that need more than the above (binary values). */
    pg_result* raw() const { return m_result; }

private:
    pg_result* m_result = nullptr;
};

/**
 * A thin layer over one libpq connection: statements with bound values (text format, never pasted into the SQL),
 * transactions and savepoints, COPY FROM STDIN for bulk loads, row-by-row reading of large results, and advisory
 * session locks. Every failing call returns false and keeps libpq's reason in errorString(). A connection belongs to
 * the thread that opened it.
 */
class PgConnection
{
public:
    enum class LockMode { Shared, Exclusive };

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    /** Connects; the values go to libpq as separate parameters, so none can add options of its own. */
    bool open(const PgConnectOptions& options);
    void close();
    bool isOpen() const;

    /**
     * Runs one statement with @p params bound as $1, $2, ... (NULL for an invalid or null QVariant).
     * The rows, if any, go to @p result.
     */
    bool exec(const QString& sql, const QVariantList& params = {}, PgResult* result = nullptr);
    /**
     * Runs several statements separated by ";" with no values bound (schema scripts of the program's own; exec()
     * takes one statement only, so bound values never meet a second statement).
     */
    bool execScript(const QString& sql);
    /** Prepares a named statement for execPrepared(); the parameter types are left to the server. */
    bool prepare(const QString& name, const QString& sql);
    bool execPrepared(const QString& name, const QVariantList& params = {}, PgResult* result = nullptr);

    bool begin();
    bool commit();
    bool rollback();
    /** Savepoint names are checked: letters, digits and "_" only. */
    bool savepoint(const QString& name);
    bool rollbackToSavepoint(const QString& name);
    bool releaseSavepoint(const QString& name);
    /** True inside a transaction block, also one that failed and waits for its rollback. */
    bool inTransaction() const;

    /**
     * Bulk load: copyInStart() with a `COPY table (columns) FROM STDIN` statement, copyInRow() once per row, then
     * copyInFinish() (or copyInAbort(), which makes the server discard every row). Rows are buffered and sent in
     * large blocks.
     */
    bool copyInStart(const QString& copySql);
    bool copyInRow(const QVariantList& values);
    bool copyInFinish(qlonglong* rowsLoaded = nullptr);
    void copyInAbort(const QString& reason);
    /** One value in COPY's text format: tab, line breaks and backslash escaped, NULL as \N. */
    static void appendCopyField(QByteArray& line, const QVariant& value);

    /**
     * Runs a query and hands its rows to @p onRow one at a time as they arrive, so memory stays flat whatever the
     * size of the result. @p onRow returns false to stop early (the rest of the result is cancelled; still true).
     * The PgResult handed over holds one row, index 0.
     */
    bool streamQuery(const QString& sql, const QVariantList& params, const std::function<bool(const PgResult&)>& onRow);

    /** Session-level advisory lock on @p key: held until unlocked or the connection ends. */
    bool tryLock(qint64 key, LockMode mode, bool* taken);
    bool lock(qint64 key, LockMode mode);
    bool unlock(qint64 key, LockMode mode);
    /** How many sessions of this database hold the advisory lock @p key (in any mode); nullopt on failure. */
    std::optional<int> lockHolders(qint64 key);

    QString errorString() const { return m_error; }
    /** The SQLSTATE of the last failed statement ("" when none or not from the server). */
    QString sqlState() const { return m_sqlState; }
    pg_conn* handle() const { return m_conn; }

private:
    bool checkResult(pg_result* result, PgResult* out);
    bool flushCopyBuffer();
    void setConnectionError();

    pg_conn* m_conn = nullptr;
    QByteArray m_copyBuffer;
    bool m_copying = false;
    QString m_error;
    QString m_sqlState;
};
