#pragma once

#include "AppPaths.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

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

/** Creates @p folder/brenoda.db from plain SQL statements (old layouts, fixtures); false on any failure. */
bool makeDatabaseFile(const QString& folder, const QStringList& statements);

/** Runs statements on an existing database through a connection of its own (the collation registered). */
bool runSql(const QString& folder, const QStringList& statements);
