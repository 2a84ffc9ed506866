#include "maintenance/MaintenanceLock.h"

#include "db/Database.h"

#include <QDir>
#include <QFileInfo>

namespace MaintenanceLock {

bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

QString databaseFile(const QString& folder)
{
    return QDir::cleanPath(Database::fileIn(folder));
}

Status acquire(Database& db, const QString& folder, QString* error)
{
    if (!db.openExisting(folder)) {
        if (db.isBusy())
            return Status::InUse;
        *error = db.errorString();
        return Status::Failed;
    }
    // The lock is kept after the commit, so the check and the compaction that follow run under the same hold;
    // taking it waits up to the connection's busy timeout for other programs to finish what they are doing.
    if (!db.beginMaintenance()) {
        if (db.isBusy())
            return Status::InUse;
        *error = db.errorString();
        return Status::Failed;
    }
    // Then the folder's hold, which every mailer keeps while it has the database open, idle ones included, here
    // or on another computer. Taken under the database's exclusive lock: a mailer that starts after this point
    // is refused by one or the other.
    if (!db.takeHold(DatabaseHold::Mode::Exclusive)) {
        const bool refused = db.holdRefused();
        *error = db.errorString();
        db.rollback();
        db.close();
        return refused ? Status::InUse : Status::Failed;
    }
    return Status::Locked;
}

bool commit(Database& db, QString* error)
{
    if (db.commit())
        return true;
    *error = db.errorString();
    db.rollback();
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

QString MaintenanceTarget::location() const
{
    return m_server ? MaintenanceLock::serverLocation(*m_server) : MaintenanceLock::databaseFile(m_folder);
}
