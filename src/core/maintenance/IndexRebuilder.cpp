#include "maintenance/IndexRebuilder.h"

#include "db/Database.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "maintenance/MaintenanceLock.h"

#include <QDir>

namespace {

// How many problems the integrity check lists at most; the first few are enough to tell the user.
constexpr int IntegrityReportLines = 20;

} // namespace

int IndexRebuilder::stepCount()
{
    return int(Schema::indexDefinitions().size()) + 2;
}

IndexRebuilder::IndexRebuilder(const MaintenanceTarget& target, QObject* parent)
    : QObject(parent)
    , m_target(target)
{
}

QString IndexRebuilder::databaseFile() const
{
    return m_target.location();
}

IndexRebuilder::Result IndexRebuilder::run()
{
    m_error.clear();
    m_failures.clear();
    if (m_target.isServer())
        return runOnServer();
    Database db;
    if (const std::optional<Result> refused = MaintenanceLock::take<Result>(db, m_target.folder(), &m_error))
        return *refused;

    const QList<Schema::TableIndexes> tables = Schema::indexDefinitions();
    for (int i = 0; i < tables.size(); ++i) {
        const QString& table = tables.at(i).table;
        emit tableStarted(table, i + 1);
        emit stepReached(i + 1);
        QString message;
        if (!rebuildTable(db, tables.at(i), &message)) {
            // A failure that ended the transaction (disk full, I/O error) leaves nothing to go on with.
            if (!db.inTransaction()) {
                m_error = message;
                return Result::Failed;
            }
            m_failures.append({ table, message });
            emit tableFailed(table, message);
        }
    }
    if (!MaintenanceLock::commit(db, &m_error))
        return Result::Failed;

    emit checkStarted();
    emit stepReached(tables.size() + 1);
    if (!check(db))
        return Result::CheckFailed;

    emit compactStarted();
    emit stepReached(tables.size() + 2);
    if (!db.compact()) {
        m_error = db.errorString();
        return Result::Failed;
    }
    return Result::Done;
}

bool IndexRebuilder::rebuildTable(Database& db, const Schema::TableIndexes& definition, QString* message)
{
    const QString table = definition.table;
    if (!db.hasTable(table)) {
        // Let the database name the problem in its own words ("no such table: ...").
        *message = db.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(MaintenanceLock::quoted(table)))
            ? QString()
            : db.errorString();
        if (message->isEmpty())
            *message = QStringLiteral("no such table: %1").arg(table);
        return false;
    }
    auto done = [&](bool ok) {
        if (!ok)
            *message = db.errorString();
        return ok;
    };

    // The indexes the schema defines are made again from their definitions, so a damaged or wrongly
    // defined one is replaced; any other index of the table is kept and rebuilt in place with the key.
    const QStringList existing = db.indexNames(table);
    for (const Schema::Index& index : definition.secondary) {
        if (!existing.contains(index.name, Qt::CaseInsensitive))
            continue;
        if (!done(db.dropIndex(index.name)))
            return false;
    }
    if (!done(db.reindex(table)))
        return false;
    for (const Schema::Index& index : definition.secondary) {
        if (!done(db.exec(index.definition)))
            return false;
    }
    return true;
}

bool IndexRebuilder::check(Database& db)
{
    QStringList report;
    if (!db.checkIntegrity(IntegrityReportLines, report)) {
        m_error = db.errorString();
        return false;
    }
    if (report == QStringList { QStringLiteral("ok") })
        return true;
    m_error = report.join(QStringLiteral("\r\n"));
    return false;
}

IndexRebuilder::Result IndexRebuilder::runOnServer()
{
    PgEngine engine;
    if (const std::optional<Result> refused = MaintenanceLock::takeServer<Result>(engine, m_target.server(), &m_error))
        return *refused;

    const QStringList present = engine.tables();
    const QList<Schema::TableIndexes> tables = Schema::indexDefinitions(SqlEngine::Kind::PostgreSQL);
    for (int i = 0; i < tables.size(); ++i) {
        const Schema::TableIndexes& definition = tables.at(i);
        emit tableStarted(definition.table, i + 1);
        emit stepReached(i + 1);
        // One table at a time, each whole or not at all: the schema's indexes dropped and made again from their
        // definitions, then REINDEX rebuilds the rest (the primary key among them) in place.
        QStringList statements;
        const QStringList existing = engine.indexNames(definition.table);
        if (present.contains(definition.table, Qt::CaseInsensitive)) {
            for (const Schema::Index& index : definition.secondary) {
                if (existing.contains(index.name, Qt::CaseInsensitive))
                    statements << QStringLiteral("DROP INDEX %1").arg(MaintenanceLock::quoted(index.name.toLower()));
            }
        }
        statements << QStringLiteral("REINDEX TABLE %1").arg(MaintenanceLock::quoted(definition.table.toLower()));
        for (const Schema::Index& index : definition.secondary)
            statements << index.definition;
        bool ok = engine.begin();
        for (const QString& sql : std::as_const(statements))
            ok = ok && engine.exec(sql);
        ok = ok && engine.commit();
        if (!ok) {
            const QString message = engine.lastError();
            engine.rollback();
            if (!engine.isOpen()) {
                m_error = message;
                return Result::Failed;
            }
            m_failures.append({ definition.table, message });
            emit tableFailed(definition.table, message);
        }
    }

    // The server keeps its own pages sound; what is left to do is to reclaim the room of deleted rows and to give
    // the planner fresh figures.
    emit stepReached(tables.size() + 1);
    emit compactStarted();
    emit stepReached(tables.size() + 2);
    if (!engine.connection().exec(QStringLiteral("VACUUM (ANALYZE)"))) {
        m_error = engine.connection().errorString();
        return Result::Failed;
    }
    return Result::Done;
}
