#include "maintenance/MaintenanceLock.h"

#include "db/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace MaintenanceLock {

namespace {

// True when the last failure on the connection came from a lock held elsewhere.
bool heldElsewhere(const Database& db)
{
    sqlite3* handle = db.handle();
    if (!handle)
        return false;
    const int code = sqlite3_errcode(handle) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }

QString databaseFile(const QString& folder) { return QDir::cleanPath(Database::fileIn(folder)); }

Status acquire(Database& db, const QString& folder, QString* error)
{
    if (!db.openExisting(folder)) {
        if (heldElsewhere(db))
            return Status::InUse;
        *error = db.errorString();
        return Status::Failed;
    }
    // In exclusive locking mode the lock taken by the first write transaction is kept after its commit, so
    // the check and the compaction that follow run under the same hold.
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"))) {
        if (heldElsewhere(db))
            return Status::InUse;
        *error = q.lastError().databaseText();
        return Status::Failed;
    }
    // Waits up to the connection's busy timeout for other programs to finish what they are doing.
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        if (heldElsewhere(db))
            return Status::InUse;
        *error = q.lastError().databaseText();
        return Status::Failed;
    }
    // Then the folder's hold, which every mailer keeps while it has the database open, idle ones included, here
    // or on another computer. Taken under the database's exclusive lock: a mailer that starts after this point
    // is refused by one or the other.
    if (!db.takeHold(DatabaseHold::Mode::Exclusive)) {
        const bool refused = db.holdRefused();
        *error = db.errorString();
        q.exec(QStringLiteral("ROLLBACK"));
        db.close();
        return refused ? Status::InUse : Status::Failed;
    }
    return Status::Locked;
}

bool commit(Database& db, QString* error)
{
    QSqlQuery q(db.connection());
    if (q.exec(QStringLiteral("COMMIT")))
        return true;
    *error = q.lastError().databaseText();
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}

QString serverLocation(const PgConnectOptions& server)
{
    return QStringLiteral("%1:%2/%3").arg(server.host).arg(server.port).arg(server.database);
}

Status acquireServer(PgEngine& engine, const PgConnectOptions& server, QString* error)
{
    if (!engine.open(server)) {
        *error
            = QStringLiteral("Adatbázis megnyitása sikertelen: %1\n%2").arg(serverLocation(server), engine.lastError());
        return Status::Failed;
    }
    bool refused = false;
    int holders = -1;
    if (engine.takeHold(true, &refused, &holders))
        return Status::Locked;
    if (!refused) {
        *error = engine.lastError();
        return Status::Failed;
    }
    *error = holders > 0
        ? QStringLiteral("Az adatbázist %1 Brenoda program használja: %2").arg(holders).arg(serverLocation(server))
        : QStringLiteral("Az adatbázist egy Brenoda program használja: %1").arg(serverLocation(server));
    return Status::InUse;
}

QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

} // namespace MaintenanceLock
