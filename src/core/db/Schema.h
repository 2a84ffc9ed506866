#pragma once

#include "db/SqlEngine.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The one place where the tables are defined. One list of columns (table, name, type, stored length, key) and
 * one of secondary indexes are the facts; the create statements, the index definitions of the maintenance
 * program, the column lengths the editors cut to and the columns the address table requires are made from them.
 * The start-up and upgrade steps are the history of the layout and stay as they were written.
 *
 * On PostgreSQL the same facts make the same tables: every table gets a `rowid` identity column (unique) after its
 * own columns, so statements that address rows by rowid run on both engines; text with a length is varchar(n),
 * integers integer, reals double precision; an integer key the database numbers is an identity column. The
 * collated indexes use the ICU collation hungarian_ci, which is created first; every index ends in rowid, as
 * SQLite's do implicitly. Unquoted names fold to lower case there, so `COLLATE HUNGARIAN_CI` in a statement names
 * that collation on both engines.
 */
namespace Schema {

inline const QString Collation = QStringLiteral("HUNGARIAN_CI");
/** The integer id column every table has, named alike on every engine. */
inline const QString RowId = QStringLiteral("rowid");

enum class Type { Text, Integer, Real };

struct Column
{
    QString table;
    QString name; // as the create statement spells it
    Type type;
    int length; // stored length of a text column; 0: none
    bool notNull;
    bool key; // part of the primary key
    bool autoIncrement; // an integer key the database numbers
};

struct SecondaryIndex
{
    QString table;
    QString name;
    QString column;
    bool collated; // ordered by the Hungarian collation
    bool listOrder; // the address list can be ordered by this column (read from the index)
};

/** Every column of the current layout, table by table in the order the tables are created. */
const QList<Column>& columns();
/** Every index beyond the primary keys. */
const QList<SecondaryIndex>& secondaryIndexes();
/** The column names of @p table in their stored order (case-insensitive table name). */
QStringList columnNames(const QString& table);

/** Statements that create a new database with the current layout of all five tables on @p engine. */
QStringList createStatements(SqlEngine::Kind engine = SqlEngine::Kind::SQLite);
/** The statement that creates @p table (current layout) on @p engine, without its secondary indexes. */
QString createTableStatement(const QString& table, SqlEngine::Kind engine = SqlEngine::Kind::SQLite);

/**
 * A step that runs its statements only when its table (column empty) or column is missing; with a probe, only
 * when the probe (a query) yields no row.
 */
struct Step
{
    QString table;
    QString column; // empty: the step tests for the table itself
    QStringList statements; // run one by one, in order
    QString probe = {}; // set: a query that yields a row while the step has nothing to do (table, column unused)
};

/*
 * The steps for @p engine. On PostgreSQL, which never held the older layouts, a step that adds a table creates it
 * with the current layout (and its indexes), and a step that adds a column adds it with its PostgreSQL type.
 */
/** Start-up, before the database is opened: group column of `emil`, table `csoport`. */
QList<Step> firstSteps(SqlEngine::Kind engine = SqlEngine::Kind::SQLite);
/**
 * Start-up, after the database is opened: the confirmation columns of `csoport`, the claim columns of `emil`;
 * on PostgreSQL also the list-order indexes of an older layout, remade so that NULL sorts first.
 */
QList<Step> secondSteps(SqlEngine::Kind engine = SqlEngine::Kind::SQLite);
/** The maintenance program's version upgrade, in order. */
QList<Step> upgradeSteps(SqlEngine::Kind engine = SqlEngine::Kind::SQLite);

struct Index
{
    QString name; // empty for the primary key, which lives in the table itself
    QString definition; // CREATE INDEX statement; empty for the primary key
};

struct TableIndexes
{
    QString table;
    QString primaryKey; // column list, for messages
    QList<Index> secondary;
};

/** The tables in the maintenance program's order with their indexes (definitions for @p engine). */
QList<TableIndexes> indexDefinitions(SqlEngine::Kind engine = SqlEngine::Kind::SQLite);

/** The columns the address table reads and writes; a database without one of them must be upgraded. */
QStringList requiredAddressColumns();

/** The key columns of @p table as the create statement spells them; empty for a table not of the layout. */
QStringList keyColumns(const QString& table);
/** What every engine reports when a row would repeat the key @p columns of another row. */
QString duplicateKeyText(const QStringList& columns);

/** The stored length of a text column, 0 when it is not a text column with a length. */
int maxLength(const QString& table, const QString& column);

/** One name day of the seed that every new database gets. */
struct NameDay
{
    int month;
    int day;
    QString name;
};

/** The name days every new database is seeded with; false with the reason in @p error when they cannot be read. */
bool nameDays(QList<NameDay>& out, QString* error);
/** Inserts one name day (month, day, name bound in that order); one already there is left alone. */
QString nameDayInsertStatement();

} // namespace Schema
