/*
 * Reads and writes the main program's settings file through one table of keys. Each key names its
 * section, its kind, its default and the Settings member it fills, so read() and write() cover the
 * same keys in the same way. Passwords do not stay in the file: read() moves any plain-text one
 * into the keyring, and both keyring entries are named after the settings file path. A file that
 * exists but cannot be parsed is not overwritten, either by write() or by the WindowPlacement
 * helpers, which each load the file fresh, change their keys and save it whole.
 */
#include "settings/Settings.h"

#include "settings/IniFile.h"
#include "settings/PasswordStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Internet = QStringLiteral("Internet");
const QString Defaults = QStringLiteral("Defaults");
const QString Screen = QStringLiteral("Screen");
const QString DatabaseSection = QStringLiteral("Database");
const QString DefaultPath = QStringLiteral("xxx");

enum class Kind { Text, Int, Bool };

// Every key of the main program: section, key, kind, default, and where its value lives.
struct Key
{
    // Held by reference so that readDatabaseSettings() can pick the Database rows by address;
    // every row must name one of the constants above.
    const QString& section;
    QString key;
    Kind kind;
    QVariant defaultValue;
    std::function<QVariant(const Settings&)> get;
    std::function<void(Settings&, const QVariant&)> set;
};

// getter() and setter() cover the plain QString fields of a member struct such as Settings::smtp;
// rows with other types or with checks write their lambdas out.
template <typename T> std::function<QVariant(const Settings&)> getter(T Settings::*member, QString T::*field)
{
    return [=](const Settings& s) { return QVariant((s.*member).*field); };
}

template <typename T> std::function<void(Settings&, const QVariant&)> setter(T Settings::*member, QString T::*field)
{
    return [=](Settings& s, const QVariant& v) { (s.*member).*field = v.toString(); };
}

const std::vector<Key>& keyTable()
{
    // Built once, on first use. readKey() supplies the row's default for a missing key, so each
    // setter sees either that default or the file's value and applies its own check.
    static const std::vector<Key> keys = {
        { Internet, "Host", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::host),
            setter(&Settings::smtp, &SmtpSettings::host) },
        { Internet, "From", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::from),
            setter(&Settings::smtp, &SmtpSettings::from) },
        { Internet, "UserName", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::userName),
            setter(&Settings::smtp, &SmtpSettings::userName) },
        { Internet, "Port", Kind::Text, "25", getter(&Settings::smtp, &SmtpSettings::port),
            setter(&Settings::smtp, &SmtpSettings::port) },
        { Internet, "FromName", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::fromName),
            setter(&Settings::smtp, &SmtpSettings::fromName) },
        { Internet, "FromOrganization", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::fromOrganization),
            setter(&Settings::smtp, &SmtpSettings::fromOrganization) },
        { Internet, "CAFile", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::caFile),
            setter(&Settings::smtp, &SmtpSettings::caFile) },
        { Internet, "VerifyCert", Kind::Bool, true, [](const Settings& s) { return QVariant(s.smtp.verifyCert); },
            [](Settings& s, const QVariant& v) { s.smtp.verifyCert = v.toBool(); } },
        { Internet, "Attachments", Kind::Text, "MIME", getter(&Settings::smtp, &SmtpSettings::attachments),
            setter(&Settings::smtp, &SmtpSettings::attachments) },
        { Internet, "UnsubscribeMail", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::unsubscribeMail),
            setter(&Settings::smtp, &SmtpSettings::unsubscribeMail) },
        { Internet, "UnsubscribeUrl", Kind::Text, "", getter(&Settings::smtp, &SmtpSettings::unsubscribeUrl),
            setter(&Settings::smtp, &SmtpSettings::unsubscribeUrl) },
        { Defaults, "Counter", Kind::Bool, true, [](const Settings& s) { return QVariant(s.beall.counter); },
            [](Settings& s, const QVariant& v) { s.beall.counter = v.toBool(); } },
        { Defaults, "Subject", Kind::Text, "", getter(&Settings::beall, &TBeall::subject),
            setter(&Settings::beall, &TBeall::subject) },
        { Defaults, "TestMail", Kind::Text, "", getter(&Settings::beall, &TBeall::testMail),
            setter(&Settings::beall, &TBeall::testMail) },
        { Defaults, "IfNoName", Kind::Text, "", getter(&Settings::beall, &TBeall::ifNoName),
            setter(&Settings::beall, &TBeall::ifNoName) },
        { Defaults, "Delay", Kind::Int, Settings::DefaultDelay, [](const Settings& s) { return QVariant(s.delay); },
            [](Settings& s, const QVariant& v) { s.delay = v.toInt(); } },
        { Internet, "ClaimStaleMinutes", Kind::Int, Settings::DefaultClaimStaleMinutes,
            [](const Settings& s) { return QVariant(s.claimStaleMinutes); },
            [](Settings& s, const QVariant& v) {
                // A negative number falls back to the default; 0 is kept.
                s.claimStaleMinutes = v.toInt() >= 0 ? v.toInt() : Settings::DefaultClaimStaleMinutes;
            } },
        { Defaults, "MaxPerHour", Kind::Int, 0, [](const Settings& s) { return QVariant(s.maxPerHour); },
            [](Settings& s, const QVariant& v) { s.maxPerHour = std::max(0, v.toInt()); } },
        { Screen, "FontSize", Kind::Int, 8, [](const Settings& s) { return QVariant(s.beall.fontSize); },
            [](Settings& s, const QVariant& v) { s.beall.fontSize = v.toInt(); } },
        { Screen, "Left", Kind::Int, Settings::DefaultLeft,
            [](const Settings& s) { return QVariant(s.mainBounds.x()); },
            [](Settings& s, const QVariant& v) { s.mainBounds.moveLeft(v.toInt()); } },
        { Screen, "Top", Kind::Int, Settings::DefaultTop, [](const Settings& s) { return QVariant(s.mainBounds.y()); },
            [](Settings& s, const QVariant& v) { s.mainBounds.moveTop(v.toInt()); } },
        { Screen, "Width", Kind::Int, Settings::DefaultWidth,
            [](const Settings& s) { return QVariant(s.mainBounds.width()); },
            [](Settings& s, const QVariant& v) { s.mainBounds.setWidth(v.toInt()); } },
        { Screen, "Height", Kind::Int, Settings::DefaultHeight,
            [](const Settings& s) { return QVariant(s.mainBounds.height()); },
            [](Settings& s, const QVariant& v) { s.mainBounds.setHeight(v.toInt()); } },
        { DatabaseSection, "Path", Kind::Text, DefaultPath, getter(&Settings::beall, &TBeall::path),
            setter(&Settings::beall, &TBeall::path) },
        { DatabaseSection, "Driver", Kind::Text, DatabaseSettings::SQLite,
            [](const Settings& s) { return QVariant(s.beall.database.driver); },
            [](Settings& s, const QVariant& v) {
                // Only PostgreSQL is a choice; anything else (a missing key included) is the SQLite file.
                const bool server
                    = v.toString().trimmed().compare(DatabaseSettings::PostgreSQL, Qt::CaseInsensitive) == 0;
                // For example, " postgresql " compares equal after trimming and is stored under
                // the canonical PostgreSQL name, while "MySQL" or "" becomes SQLite.
                s.beall.database.driver = server ? DatabaseSettings::PostgreSQL : DatabaseSettings::SQLite;
            } },
        { DatabaseSection, "Host", Kind::Text, "", [](const Settings& s) { return QVariant(s.beall.database.host); },
            [](Settings& s, const QVariant& v) { s.beall.database.host = v.toString(); } },
        { DatabaseSection, "Port", Kind::Int, 5432, [](const Settings& s) { return QVariant(s.beall.database.port); },
            [](Settings& s, const QVariant& v) {
                const int port = v.toInt();
                // A port outside 1 to 65535 becomes 5432: "70000" reads as 70000 and is replaced,
                // and "abc" is not a number, so readInt() has already given 5432.
                s.beall.database.port = port > 0 && port < 65536 ? port : 5432;
            } },
        { DatabaseSection, "Name", Kind::Text, "", [](const Settings& s) { return QVariant(s.beall.database.name); },
            [](Settings& s, const QVariant& v) { s.beall.database.name = v.toString(); } },
        { DatabaseSection, "User", Kind::Text, "", [](const Settings& s) { return QVariant(s.beall.database.user); },
            [](Settings& s, const QVariant& v) { s.beall.database.user = v.toString(); } },
        { DatabaseSection, "SSLMode", Kind::Text, "prefer",
            [](const Settings& s) { return QVariant(s.beall.database.sslMode); },
            [](Settings& s, const QVariant& v) {
                // An unknown mode is kept as written: the connection then refuses it instead of trusting less.
                const QString mode = v.toString().trimmed();
                s.beall.database.sslMode = mode.isEmpty() ? QStringLiteral("prefer") : mode;
            } },
        { DatabaseSection, "LastFile", Kind::Text, "", getter(&Settings::beall, &TBeall::lastFile),
            setter(&Settings::beall, &TBeall::lastFile) },
    };
    return keys;
}

QVariant readKey(const IniFile& ini, const Key& key)
{
    switch (key.kind) {
    case Kind::Text:
        return ini.readString(key.section, key.key, key.defaultValue.toString());
    case Kind::Int:
        return ini.readInt(key.section, key.key, key.defaultValue.toInt());
    case Kind::Bool:
        return ini.readBool(key.section, key.key, key.defaultValue.toBool());
    }
    // Reached only for a kind outside the enum.
    return key.defaultValue;
}

void writeKey(IniFile& ini, const Key& key, const QVariant& value)
{
    switch (key.kind) {
    case Kind::Text:
        ini.writeString(key.section, key.key, value.toString());
        break;
    case Kind::Int:
        ini.writeInt(key.section, key.key, value.toInt());
        break;
    case Kind::Bool:
        ini.writeBool(key.section, key.key, value.toBool());
        break;
    }
}

QString passwordAccount(const AppPaths& paths)
{
    // The keyring entry is tied to the settings file path, so two settings files keep separate
    // passwords; the prefixes keep the SMTP and PostgreSQL entries of one file apart.
    return QStringLiteral("smtp:") + paths.settingsFile;
}
QString databasePasswordAccount(const AppPaths& paths)
{
    return QStringLiteral("postgresql:") + paths.settingsFile;
}

/**
 * Loads @p ini before a write. False, with the reason for the user in @p error, when the file exists but cannot be
 * read: writing would replace it with the little this run knows of it. Anything else that is not a readable file
 * (a folder in its place) is left to the write, which reports it.
 */
bool loadUnlessUnreadable(IniFile& ini, QString* error)
{
    // load() already succeeds on a missing file, so only an existing regular file that fails to
    // load reaches the error.
    if (ini.load() || !QFileInfo(ini.fileName()).isFile())
        return true;
    if (error)
        *error = QStringLiteral("A beállítások fájlja nem olvasható: %1\nA program ebben a futásban nem írja "
                                "felül, így a beállítások és az ablakok helye nem kerül mentésre.")
                     .arg(QDir::toNativeSeparators(ini.fileName()));
    return false;
}

} // namespace

Settings::Settings(const AppPaths& paths)
    : m_paths(paths)
{
}

bool Settings::prepareFolder(QString* error)
{
    if (m_paths.ensureSettingsFolder())
        return true;
    if (error)
        *error = QStringLiteral("A beállítások mappája nem hozható létre vagy nem írható: %1")
                     .arg(QDir::toNativeSeparators(m_paths.settingsFolder));
    // On failure the paths fall back to the program folder and are published through setCurrent(),
    // so the WindowPlacement functions, which use AppPaths::current(), write to the same file;
    // false still tells the caller to show the reason.
    m_paths.settingsFolder = m_paths.programFolder;
    m_paths.settingsFile = m_paths.programFolder + QStringLiteral("/Brenoda.ini");
    AppPaths::setCurrent(m_paths);
    return false;
}

void Settings::read()
{
    IniFile ini(m_paths.settingsFile);
    // Missing keys, or every key when the file could not be read, take the table defaults;
    // m_unreadable later stops both read() and write() from saving.
    m_unreadable = !loadUnlessUnreadable(ini, &m_error);
    for (const Key& key : keyTable())
        key.set(*this, readKey(ini, key));

    // A path that is not an existing folder, the table default of a missing key included, is
    // replaced by the default database folder and flagged through m_pathWasReset.
    m_pathWasReset = !QFileInfo(beall.path).isDir();
    if (m_pathWasReset)
        beall.path = m_paths.defaultDatabaseFolder();

    PasswordStore store(passwordAccount(m_paths));
    const bool passwordInFile = ini.hasKey(Internet, QStringLiteral("Password"));
    if (passwordInFile) {
        // A password left in the clear by an older version goes to the keyring; it leaves the file either way,
        // and without a keyring it lives only as long as this run.
        smtp.password = ini.readString(Internet, QStringLiteral("Password"));
        ini.removeKey(Internet, QStringLiteral("Password"));
        // A failed keyring write leaves the password in memory only and sets
        // m_passwordNotRemembered; the removal of the key reaches the disk with the save below.
        m_passwordNotRemembered = !store.write(smtp.password);
    } else {
        smtp.password = store.read();
        // An empty password from a working keyring is not flagged; only a keyring that could not
        // be reached is.
        m_passwordNotRemembered = !store.available();
    }

    // The PostgreSQL password likewise; the keyring is asked only when PostgreSQL is chosen, and not again when it
    // has just failed to answer.
    PasswordStore databaseStore(databasePasswordAccount(m_paths));
    if (ini.hasKey(DatabaseSection, QStringLiteral("Password"))) {
        beall.database.password = ini.readString(DatabaseSection, QStringLiteral("Password"));
        ini.removeKey(DatabaseSection, QStringLiteral("Password"));
        if (!databaseStore.write(beall.database.password))
            m_passwordNotRemembered = true;
    } else if (beall.database.isPostgreSql() && store.available()) {
        beall.database.password = databaseStore.read();
    }

    // The database folder goes back to the file at once, whether or not it changed; a file that could not be
    // read is never replaced by the little this run knows of it.
    if (!m_unreadable) {
        // This save also writes out the removal of any plain-text password keys found above.
        ini.writeString(DatabaseSection, QStringLiteral("Path"), beall.path);
        if (!ini.save())
            m_error = ini.errorString();
    }

    // An empty or vanished last file is replaced by NonameFile, so callers get a name rather than
    // a dead path.
    if (beall.lastFile.isEmpty() || !QFileInfo::exists(beall.lastFile))
        beall.lastFile = NonameFile;
}

bool Settings::write()
{
    IniFile ini(m_paths.settingsFile);
    // Refuses when read() found the file unreadable, or when it has become unreadable since;
    // loading first keeps the sections and keys the table does not list, such as other windows'
    // placements.
    if (m_unreadable || !loadUnlessUnreadable(ini, &m_error))
        return false;
    for (const Key& key : keyTable())
        writeKey(ini, key, key.get(*this));

    // The password goes to the keyring only; without one it stays in memory and is never written to the file.
    ini.removeKey(Internet, QStringLiteral("Password"));
    PasswordStore store(passwordAccount(m_paths));
    // An empty SMTP password deletes the keyring entry; a failed call of either kind sets the
    // flag.
    if (!store.write(smtp.password))
        m_passwordNotRemembered = true;
    ini.removeKey(DatabaseSection, QStringLiteral("Password"));
    // With SQLite and no password there is nothing to store or delete, so the keyring is not
    // touched; a failed delete of an empty password is not flagged, since nothing was lost.
    if (beall.database.isPostgreSql() || !beall.database.password.isEmpty()) {
        PasswordStore databaseStore(databasePasswordAccount(m_paths));
        if (!databaseStore.write(beall.database.password) && !beall.database.password.isEmpty())
            m_passwordNotRemembered = true;
    }

    // All key writes stay in memory until this save; a failure returns false with the file's own
    // error text.
    if (!ini.save()) {
        m_error = ini.errorString();
        return false;
    }
    return true;
}

QString Settings::readDatabaseFolder(const AppPaths& paths)
{
    IniFile ini(paths.settingsFile);
    // A load failure is ignored, so an unreadable or missing file gives the default folder; unlike
    // read(), this does not check that the folder exists.
    ini.load();
    return ini.readString(DatabaseSection, QStringLiteral("Path"), paths.defaultDatabaseFolder());
}

DatabaseSettings Settings::readDatabaseSettings(const AppPaths& paths)
{
    IniFile ini(paths.settingsFile);
    ini.load();
    Settings s(paths);
    // Only the Database section's rows other than Path are applied, found by the address of
    // DatabaseSection, and through the same setters, so driver, port and SSL mode get the same
    // checks as in read().
    for (const Key& key : keyTable()) {
        if (&key.section == &DatabaseSection && key.key.compare(QStringLiteral("Path"), Qt::CaseInsensitive) != 0)
            key.set(s, readKey(ini, key));
    }
    // The password is looked up when PostgreSQL is chosen or a database name is set; no keyring,
    // or no entry, leaves it empty.
    if (s.beall.database.isPostgreSql() || !s.beall.database.name.isEmpty())
        s.beall.database.password = PasswordStore(databasePasswordAccount(paths)).read();
    return s.beall.database;
}

namespace WindowPlacement {

QPoint readPosition(const QString& section)
{
    IniFile ini(AppPaths::current().settingsFile);
    ini.load();
    // Each call reads the file afresh; an unreadable file or missing keys give 10, 10.
    return { ini.readInt(section, QStringLiteral("Left"), 10), ini.readInt(section, QStringLiteral("Top"), 10) };
}

QRect readBounds(const QString& section, int designedWidth, int designedHeight)
{
    IniFile ini(AppPaths::current().settingsFile);
    ini.load();
    // Width and height default to the size the caller designed the window for.
    return { ini.readInt(section, QStringLiteral("Left"), 10), ini.readInt(section, QStringLiteral("Top"), 10),
        ini.readInt(section, QStringLiteral("Width"), designedWidth),
        ini.readInt(section, QStringLiteral("Height"), designedHeight) };
}

bool writePosition(const QString& section, const QPoint& topLeft, QString* error)
{
    IniFile ini(AppPaths::current().settingsFile);
    // The file is loaded before the write so that the keys of other sections survive the
    // whole-file save, and so that an unreadable file is left untouched.
    if (!loadUnlessUnreadable(ini, error))
        return false;
    ini.writeInt(section, QStringLiteral("Left"), topLeft.x());
    ini.writeInt(section, QStringLiteral("Top"), topLeft.y());
    const bool ok = ini.save();
    if (!ok && error)
        *error = ini.errorString();
    return ok;
}

bool writeBounds(const QString& section, const QRect& bounds, QString* error)
{
    IniFile ini(AppPaths::current().settingsFile);
    if (!loadUnlessUnreadable(ini, error))
        return false;
    ini.writeInt(section, QStringLiteral("Left"), bounds.x());
    ini.writeInt(section, QStringLiteral("Top"), bounds.y());
    ini.writeInt(section, QStringLiteral("Width"), bounds.width());
    ini.writeInt(section, QStringLiteral("Height"), bounds.height());
    const bool ok = ini.save();
    if (!ok && error)
        *error = ini.errorString();
    return ok;
}

} // namespace WindowPlacement
