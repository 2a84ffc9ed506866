#pragma once

#include "db/PgEngine.h"

#include <QString>

#include <optional>

class Database;

/**
 * The database a maintenance operation works on: the database file of a folder, or a database on a PostgreSQL
 * server. Made from either implicitly, so an operation takes one or the other.
 */
class MaintenanceTarget
{
public:
    MaintenanceTarget(const QString& folder)
        : m_folder(folder)
    {
    }
    MaintenanceTarget(const PgConnectOptions& server)
        : m_server(server)
    {
    }

    bool isServer() const { return m_server.has_value(); }
    QString folder() const { return m_folder; }
    const PgConnectOptions& server() const { return *m_server; }
    /** For messages: the database file of the folder, or host:port/name on a server. */
    QString location() const;

private:
    QString m_folder;
    std::optional<PgConnectOptions> m_server;
};

/**
 * How the maintenance operations take a database for themselves: the existing database of a folder is
 * opened (nothing is ever created) and held exclusively until the connection closes, so no other program
 * reads or writes it while tables and indexes change. A holder that does not let go within the busy timeout
 * makes the operation give up before it changes anything.
 */
namespace MaintenanceLock {

enum class Status {
    Locked, // open, exclusive, inside a transaction
    InUse, // another connection holds the database
    Failed, // no database there, or it cannot be read: the reason is in *error
};

/** The database file of @p folder, a trailing separator of the folder removed. */
QString databaseFile(const QString& folder);

/**
 * Opens the database of @p folder on @p db, takes it exclusively and begins a transaction. InUse while any mailer
 * holds the folder (then *error says how many, when that is known) or another program is inside a transaction.
 */
Status acquire(Database& db, const QString& folder, QString* error);

/** True when @p path is an existing folder. */
bool isFolder(const QString& path);

/** The operation's own result (its Result names InUse and OpenFailed) for a hold that was refused; nothing when taken.
 */
template <typename Result> std::optional<Result> refusal(Status status)
{
    switch (status) {
    case Status::Locked:
        break;
    case Status::InUse:
        return Result::InUse;
    case Status::Failed:
        return Result::OpenFailed;
    }
    return std::nullopt;
}

/**
 * The opening every maintenance operation starts with: @p folder must be an existing folder, and its database
 * is taken as acquire() does. Nothing when the database is held; otherwise the operation's own result for the
 * refusal (its Result names NoFolder, InUse and OpenFailed), with the reason of OpenFailed (and what is known
 * about the holders of InUse) in *error.
 */
template <typename Result> std::optional<Result> take(Database& db, const QString& folder, QString* error)
{
    if (!isFolder(folder))
        return Result::NoFolder;
    return refusal<Result>(acquire(db, folder, error));
}

/** Commits the transaction begun by acquire(); the exclusive hold stays until @p db closes. */
bool commit(Database& db, QString* error);

/** Where a PostgreSQL database is, for messages: host:port/name. */
QString serverLocation(const PgConnectOptions& server);

/**
 * Connects @p engine to the PostgreSQL database of @p server and takes the program's hold alone, so no mailer can
 * open the database while the operation runs. InUse while any mailer has it open (then *error says how many);
 * Failed when the server cannot be reached or refuses the login (libpq's reason in *error).
 */
Status acquireServer(PgEngine& engine, const PgConnectOptions& server, QString* error);

/** acquireServer() with the operation's own results for the refusals (OpenFailed, InUse), as take() does. */
template <typename Result>
std::optional<Result> takeServer(PgEngine& engine, const PgConnectOptions& server, QString* error)
{
    return refusal<Result>(acquireServer(engine, server, error));
}

/** An SQL identifier in double quotes. */
QString quoted(const QString& identifier);

} // namespace MaintenanceLock
