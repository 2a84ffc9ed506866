#pragma once

#include <QString>

class Database;

/**
 * How the maintenance operations take a database for themselves: the existing database of a folder is
 * opened (nothing is ever created) and held exclusively until the connection closes, so no other program
 * reads or writes it while tables and indexes change. A holder that does not let go within the busy timeout
 * makes the operation give up before it changes anything.
 */
namespace MaintenanceLock {

enum class Status {
    Locked, // open, exclusive, inside a transaction
    InUse,  // another connection holds the database
    Failed, // no database there, or it cannot be read: the reason is in *error
};

/** The database file of @p folder, a trailing separator of the folder removed. */
QString databaseFile(const QString& folder);

/** Opens the database of @p folder on @p db, takes it exclusively and begins a transaction. */
Status acquire(Database& db, const QString& folder, QString* error);

/** Commits the transaction begun by acquire(); the exclusive hold stays until @p db closes. */
bool commit(Database& db, QString* error);

/** An SQL identifier in double quotes. */
QString quoted(const QString& identifier);

} // namespace MaintenanceLock
