#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The one place where the tables are defined: the current layout, the start-up schema steps, the
 * maintenance program's upgrade statements and index definitions, and the length of every text column.
 */
namespace Schema {

inline const QString Collation = QStringLiteral("HUNGARIAN_CI");

/** Statements that create a new database with the current layout of all five tables. */
QStringList createStatements();

/** A step that runs its statements only when its table (column empty) or column is missing. */
struct Step {
    QString table;
    QString column;          // empty: the step tests for the table itself
    QStringList statements;  // run one by one, in order
};

/** Start-up, before the database is opened: group column of `emil`, table `csoport`. */
QList<Step> firstSteps();
/** Start-up, after the database is opened: the confirmation columns of `csoport`. */
QList<Step> secondSteps();
/** The maintenance program's version upgrade, in order. */
QList<Step> upgradeSteps();

struct Index {
    QString name;       // empty for the primary key, which lives in the table itself
    QString definition; // CREATE INDEX statement; empty for the primary key
};

struct TableIndexes {
    QString table;
    QString primaryKey; // column list, for messages
    QList<Index> secondary;
};

/** The tables in the maintenance program's order with their indexes. */
QList<TableIndexes> indexDefinitions();

/** Columns that the address table needs beyond the oldest layout; a database without them must be upgraded. */
QStringList requiredAddressColumns();

/** The stored length of a text column, 0 when it is not a text column with a length. */
int maxLength(const QString& table, const QString& column);

} // namespace Schema
