#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

/**
 * One statement of an engine, prepared once and run many times with new values. Placeholders are written `?`
 * on every engine. Values bind in order: whole numbers and flags as integers, doubles as reals, an invalid or
 * null QVariant as NULL, everything else as text. A statement must be dropped before its engine closes.
 */
class SqlStatement
{
public:
    virtual ~SqlStatement() = default;

    /** False when the engine refused to prepare the statement; errorString() says why. */
    virtual bool isValid() const = 0;
    /**
     * Binds @p values and runs the statement; when it yields rows, stands on the first one (hasRow()). Any
     * earlier reading of this statement ends first. False with the reason in errorString().
     */
    virtual bool exec(const QVariantList& values = {}) = 0;
    /** Binds @p values and starts a reading that next() steps through, the first row included. */
    virtual bool query(const QVariantList& values = {}) = 0;
    /** Steps to the next row; false at the end and on an error (then failed() is true). */
    virtual bool next() = 0;
    /** True while the statement stands on a row. */
    virtual bool hasRow() const = 0;
    /** Ends the current reading, so the statement holds no lock and no result between uses. */
    virtual void finish() = 0;

    virtual int columnCount() const = 0;
    /** The value of @p column of the current row: NULL invalid, integers qlonglong, reals double, text QString. */
    virtual QVariant value(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual QString text(int column) const = 0;
    /** Rows changed by the last exec() of an INSERT, UPDATE or DELETE. */
    virtual qint64 rowsAffected() const = 0;

    virtual bool failed() const = 0;
    virtual QString errorString() const = 0;
    /** True when the last failure was another program holding the database, not a fault of the statement. */
    virtual bool failedBusy() const = 0;
};

/**
 * The boundary around one database engine: everything above `core/db` reads and writes through it (or through
 * Database, which owns one), so nothing engine-specific (pragmas, collation registration, files, libpq) leaks
 * upwards. Both engines hold the same tables with the same column names; every table has an integer `rowid`
 * (SQLite's own, a generated identity column on PostgreSQL), so statements are written once for both.
 * Failing calls return false and keep the reason in lastError().
 */
class SqlEngine
{
public:
    enum class Kind { SQLite, PostgreSQL };

    virtual ~SqlEngine() = default;

    virtual Kind kind() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    /** Where the database is, for messages: the file, or host:port/name. */
    virtual QString location() const = 0;

    /** Always returns a statement; an invalid one (with the reason) when the engine refuses @p sql. */
    virtual std::unique_ptr<SqlStatement> prepare(const QString& sql) = 0;
    /** Prepares and runs one statement to its end. */
    virtual bool exec(const QString& sql, const QVariantList& values = {}) = 0;

    /** Starts a transaction that takes the right to write at once, so it cannot fail half-way for a lock. */
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual bool rollback() = 0;
    /** Savepoint names are the program's own: letters, digits and "_". */
    virtual bool savepoint(const QString& name) = 0;
    virtual bool releaseSavepoint(const QString& name) = 0;
    virtual bool rollbackToSavepoint(const QString& name) = 0;
    virtual bool inTransaction() const = 0;

    /** True when the last failure was another program holding the database. */
    virtual bool isBusy() const = 0;
    virtual QString lastError() const = 0;

    // What the database holds (names as stored; table names compare without regard to case).
    virtual QStringList tables() const = 0;
    virtual QStringList columns(const QString& table) const = 0;
    /** Names of the indexes of @p table made by CREATE INDEX (primary keys not included). */
    virtual QStringList indexNames(const QString& table) const = 0;
    /** True when an index (primary key included) of @p table starts with @p column. */
    virtual bool hasIndexOn(const QString& table, const QString& column) const = 0;

    /** Reads the first column of a query as whole numbers, fast (a million ids in well under a second). */
    virtual bool fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out) = 0;
};
