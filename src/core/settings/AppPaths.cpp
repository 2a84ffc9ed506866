/*
 * Works out where the program lives, where its settings file goes and where the default data
 * folder is, and keeps one process-wide copy of the result. resolveFor() puts the settings folder
 * under the system's application-data folder, or in the program folder when there is none; an ini
 * file already beside the program moves both the settings folder and the file there. current()
 * resolves on first use, and setCurrent() replaces that copy for every later caller.
 */
#include "settings/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace {

QString withoutTrailingSeparator(QString path)
{
    // Only trailing separators go, and at least one character stays: "/opt/app//" becomes
    // "/opt/app", while "/" is kept.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

} // namespace

QString programFolder()
{
    QString folder = withoutTrailingSeparator(QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
    folder = folder.toLower();
#endif
    return folder;
}

QString commonAppDataFolder()
{
#ifdef Q_OS_WIN
    wchar_t buffer[MAX_PATH + 1] = {};
    // Any result other than S_OK yields "", which resolveFor() treats as having no common folder
    // and falls back to the program folder.
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK)
        return QDir::fromNativeSeparators(QString::fromWCharArray(buffer));
    return QString();
#else
    // XDG_DATA_HOME, falling back to ~/.local/share; the per-user data folder is where a desktop expects it.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    return withoutTrailingSeparator(base);
#endif
}

namespace {
AppPaths& currentPaths()
{
    // Built on the first call only; setCurrent() assigns over this same object, so every later
    // current() call sees the replacement.
    static AppPaths paths = AppPaths::resolve();
    return paths;
}
} // namespace

const AppPaths& AppPaths::current()
{
    return currentPaths();
}

void AppPaths::setCurrent(const AppPaths& paths)
{
    currentPaths() = paths;
}

AppPaths AppPaths::resolve()
{
    return resolveFor(::programFolder());
}

AppPaths AppPaths::resolveFor(const QString& folder)
{
    AppPaths paths;
    paths.programFolder = withoutTrailingSeparator(folder);
    const QString common = commonAppDataFolder();
    paths.settingsFolder = common.isEmpty() ? paths.programFolder : common + QStringLiteral("/Brenoda");
    paths.settingsFile = paths.settingsFolder + QStringLiteral("/Brenoda.ini");
    const QString besideProgram = paths.programFolder + QStringLiteral("/Brenoda.ini");
    if (QFileInfo(besideProgram).isFile()) {
        paths.settingsFile = besideProgram;
        paths.settingsFolder = paths.programFolder;
    }
    return paths;
}

QString AppPaths::defaultDatabaseFolder() const
{
    return settingsFolder + QStringLiteral("/Data");
}

bool AppPaths::ensureSettingsFolder() const
{
    return QDir().mkpath(settingsFolder) && QFileInfo(settingsFolder).isWritable();
}
