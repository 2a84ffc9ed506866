#pragma once

#include <QString>

/** The program folder, the settings folder and the settings file, formed the same way by both programs. */
struct AppPaths
{
    QString programFolder;
    QString settingsFolder;
    QString settingsFile;

    /**
     * Resolves the three folders for the running executable. A "Brenoda.ini" beside the executable wins:
     * it becomes the settings file and the program folder becomes the settings folder.
     */
    static AppPaths resolve();
    /** The same rules for a given program folder (tests). */
    static AppPaths resolveFor(const QString& programFolder);

    /** The database folder used when the settings name none: the settings folder followed by "Data". */
    QString defaultDatabaseFolder() const;

    /** The paths of this process, resolved once at start (tests set their own). */
    static const AppPaths& current();
    static void setCurrent(const AppPaths& paths);

    /** Creates the settings folder when it is missing; false when it cannot be made. */
    bool ensureSettingsFolder() const;
};

/** Folder of the running executable (lower-cased on Windows only, where the file system ignores case). */
QString programFolder();
/** The system-wide folder for application data, or "" when the system has none. */
QString commonAppDataFolder();
