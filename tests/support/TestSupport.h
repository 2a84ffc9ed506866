#pragma once

#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "settings/AppPaths.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QSqlDatabase;

/**
 * A private world for one test: a temporary folder that serves as program folder, settings folder and
 * database folder, made current for the process so every helper that opens the settings file finds it.
 */
class TestEnvironment
{
public:
    TestEnvironment();
    QString root() const { return m_dir.path(); }
    /** Folder that holds the settings file. */
    QString settingsFolder() const { return m_paths.settingsFolder; }
    QString settingsFile() const { return m_paths.settingsFile; }
    QString dataFolder() const { return m_paths.settingsFolder + QStringLiteral("/Data"); }
    const AppPaths& paths() const { return m_paths; }

    /** Writes @p text as the settings file (UTF-8 unless bytes are given). */
    void writeSettings(const QByteArray& bytes) const;
    /** Writes `Path` so the mailer finds dataFolder() without a first-start message. */
    void pointSettingsAtData() const;

private:
    QTemporaryDir m_dir;
    AppPaths m_paths;
};

/** Reads a whole file (empty when missing). */
QByteArray readFile(const QString& path);
/** Writes a whole file, creating its folder. */
bool writeFile(const QString& path, const QByteArray& bytes);

/**
 * Creates @p folder/brenoda.db from plain SQL statements (old layouts, fixtures) over a bare connection, without
 * the program's collation; @p prepare may set the connection up first (another collation). False on any failure.
 */
bool makeDatabaseFile(
    const QString& folder, const QStringList& statements, const std::function<bool(QSqlDatabase&)>& prepare = {});

/**
 * Runs statements on an existing database through a connection of its own (the collation registered): the
 * folder's database on the test's store (see TestStore::openExisting).
 */
bool runSql(const QString& folder, const QStringList& statements);

/**
 * Every row of a query on the database of @p folder (on the test's store), each row's values joined by "|" (NULL
 * as "NULL").
 */
QStringList queryRows(const QString& folder, const QString& sql);
/** The same on the open database @p db. */
QStringList queryRows(Database& db, const QString& sql);

/**
 * A query on a Database for tests, in the manner of a Qt SQL query: exec(sql) or prepare() + addBindValue() +
 * exec(), then next() and value(). It runs on the database's own engine, inside its transactions.
 */
class TestQuery
{
public:
    struct Error
    {
        QString message;
        QString text() const { return message; }
        QString databaseText() const { return message; }
        bool isValid() const { return !message.isEmpty(); }
    };
    struct Record
    {
        int columns = 0;
        int count() const { return columns; }
    };

    explicit TestQuery(Database& db)
        : m_db(db)
    {
    }
    bool prepare(const QString& sql);
    void addBindValue(const QVariant& value) { m_values << value; }
    bool exec();
    bool exec(const QString& sql) { return prepare(sql) && exec(); }
    bool next();
    QVariant value(int column) const;
    bool isNull(int column) const;
    Error lastError() const { return { m_error }; }
    Record record() const { return { m_statement ? m_statement->columnCount() : 0 }; }

private:
    Database& m_db;
    std::unique_ptr<SqlStatement> m_statement;
    QVariantList m_values;
    QString m_error;
    bool m_firstPending = false;
};

/**
 * A test's own world over the shared address view: a TestEnvironment, the mailer's database in its data
 * folder, and an open AddressTable over it. Members go in reverse order, the folder last.
 */
struct AddressWorld
{
    TestEnvironment env;
    Database db;
    std::unique_ptr<AddressTable> table;
};

/**
 * Opens @p world's database on the test's store, runs @p statements on it and opens the table; a failure ends the
 * test program.
 */
void openAddressWorld(AddressWorld& world, const QStringList& statements);
