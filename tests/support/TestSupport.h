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
bool makeDatabaseFile(const QString& folder, const QStringList& statements,
    const std::function<bool(QSqlDatabase&)>& prepare = {});

/** Runs statements on an existing database through a connection of its own (the collation registered). */
bool runSql(const QString& folder, const QStringList& statements);

/** Every row of a query on the database of @p folder, each row's values joined by "|" (NULL as "NULL"). */
QStringList queryRows(const QString& folder, const QString& sql);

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

/** Opens @p world's database, runs @p statements on it and opens the table; a failure ends the test program. */
void openAddressWorld(AddressWorld& world, const QStringList& statements);
