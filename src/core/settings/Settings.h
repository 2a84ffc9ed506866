#pragma once

#include "settings/AppPaths.h"

#include <QRect>
#include <QString>

/** Which database holds the list, and for PostgreSQL where it is and how to log in. */
struct DatabaseSettings
{
    static inline const QString SQLite = QStringLiteral("SQLite");
    static inline const QString PostgreSQL = QStringLiteral("PostgreSQL");

    QString driver = SQLite; // "SQLite" or "PostgreSQL"
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString password; // lives in the keyring, never in the file
    QString sslMode
        = QStringLiteral("prefer"); // libpq's modes: disable, allow, prefer, require, verify-ca, verify-full
    bool isPostgreSql() const { return driver == PostgreSQL; }
};

/** The program-wide settings record. */
struct TBeall
{
    QString langFile; // interface texts (no setting fills it)
    QString exportFolder; // put in front of the HTML export's proposed name (no setting fills it)
    QString ifNoName;
    bool counter = true;
    QString subject;
    QString testMail;
    QString path;
    QString lastFile;
    int fontSize = 8;
    DatabaseSettings database;
};

/** The SMTP values of the settings page, as typed. */
struct SmtpSettings
{
    QString host;
    QString from;
    QString userName;
    QString password;
    QString port = QStringLiteral("25");
    QString fromName;
    QString fromOrganization;
    QString caFile; // an extra CA file to trust
    bool verifyCert = true;
    QString attachments = QStringLiteral("MIME"); // "MIME" or "UUE" (the old layout)
    QString unsubscribeMail;
    QString unsubscribeUrl; // placeholders are filled in for each recipient
    /** True when the settings ask for the old layout of uuencoded attachments. */
    bool uueAttachments() const
    {
        return attachments.trimmed().compare(QLatin1String("UUE"), Qt::CaseInsensitive) == 0;
    }
};

/**
 * Everything the mailer keeps in its settings file, with every key, section and default in one table.
 * read() and write() are the only places that touch the main program's keys.
 */
class Settings
{
public:
    static constexpr int DefaultLeft = 211;
    static constexpr int DefaultTop = 119;
    static constexpr int DefaultWidth = 693;
    static constexpr int DefaultHeight = 589;
    static constexpr int DefaultDelay = 2;
    static constexpr int DefaultClaimStaleMinutes = 10;
    static inline const QString NonameFile = QStringLiteral("Noname.txt");

    explicit Settings(const AppPaths& paths = AppPaths::current());

    /**
     * Reads every key in start-up order. When `Path` names no folder the default folder is taken and
     * pathWasReset() says so; `Path` is written back at once either way. A `Password` left in the file
     * is moved into the keyring and removed from the file.
     */
    void read();
    /**
     * Makes sure the settings folder exists. When it cannot be made, the program folder takes its place (as when
     * the system has no such folder) and the reason is returned in @p error.
     */
    bool prepareFolder(QString* error);

    /**
     * Writes every key; false (reason in errorString()) when the file cannot be written, or when it existed but
     * could not be read at start-up or now: such a file is never overwritten.
     */
    bool write();

    /** The database folder as the maintenance program reads it (it writes nothing). */
    static QString readDatabaseFolder(const AppPaths& paths);
    /** The [Database] section with the PostgreSQL password from the keyring, as the maintenance program reads it. */
    static DatabaseSettings readDatabaseSettings(const AppPaths& paths);

    TBeall beall;
    SmtpSettings smtp;
    int delay = DefaultDelay;
    int maxPerHour = 0; // messages a run sends within any 60 minutes; 0 = no limit
    /**
     * Minutes after which another mailer's claim on a recipient counts as left behind by a stopped mailer (a run
     * asks before sending such recipients again). Longer than a message may take; 0 only where one mailer sends.
     */
    int claimStaleMinutes = DefaultClaimStaleMinutes;
    QRect mainBounds { DefaultLeft, DefaultTop, DefaultWidth, DefaultHeight };

    bool pathWasReset() const { return m_pathWasReset; }
    /** True when read() found a settings file it could not read; nothing is written to it in this run. */
    bool fileUnreadable() const { return m_unreadable; }
    /** True when the password could not go to a keyring: it is kept for this run only. */
    bool passwordNotRemembered() const { return m_passwordNotRemembered; }
    QString errorString() const { return m_error; }
    const AppPaths& paths() const { return m_paths; }

private:
    AppPaths m_paths;
    bool m_pathWasReset = false;
    bool m_passwordNotRemembered = false;
    bool m_unreadable = false;
    QString m_error;
};

/** Dialog positions, kept in a section named after the form. Each call opens and closes the file. */
namespace WindowPlacement {
QPoint readPosition(const QString& section);
QRect readBounds(const QString& section, int designedWidth, int designedHeight);
bool writePosition(const QString& section, const QPoint& topLeft, QString* error = nullptr);
bool writeBounds(const QString& section, const QRect& bounds, QString* error = nullptr);
} // namespace WindowPlacement
