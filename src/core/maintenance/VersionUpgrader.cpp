/*
 * Brings an existing database up to the current layout by running Schema's upgrade steps in two
 * phases, tables first and then columns, inside one transaction under an exclusive hold, on a
 * folder's file or on a PostgreSQL database. A step whose table or column already exists is
 * skipped. Otherwise its statements run under a savepoint, and a failing statement undoes only
 * that step, which is recorded in m_failures while the remaining steps go on. The run stops with
 * Failed only when the transaction or the connection cannot go on. m_executed lists the statements
 * that ran and is cleared whenever nothing is committed.
 */
#include "maintenance/VersionUpgrader.h"

#include "db/Database.h"
#include "db/PgEngine.h"
#include "maintenance/MaintenanceLock.h"

namespace {

struct Group
{
    VersionUpgrader::Phase phase;
    QList<Schema::Step> steps;
};

// The upgrade in its two phases: first the tables, then the columns of existing tables.
QList<Group> groups(SqlEngine::Kind engine = SqlEngine::Kind::SQLite)
{
    // A step without a column creates a table and one with a column adds it. upgradeSteps() order
    // is kept within each phase.
    Group tables { VersionUpgrader::Phase::Tables, {} };
    Group columns { VersionUpgrader::Phase::Columns, {} };
    for (const Schema::Step& step : Schema::upgradeSteps(engine))
        (step.column.isEmpty() ? tables : columns).steps.append(step);
    return { tables, columns };
}

} // namespace

// For example, 3 table steps and 5 column steps give 8: each phase reports once after its table
// check and then after every step but its last, that is 1+2 and 1+4.
int VersionUpgrader::stepCount()
{
    // Each phase advances once when it has read the names, then after every step but its last.
    int count = 0;
    for (const Group& group : groups())
        count += int(group.steps.size());
    return count;
}

VersionUpgrader::VersionUpgrader(const MaintenanceTarget& target, QObject* parent)
    : QObject(parent)
    , m_target(target)
{
}

QString VersionUpgrader::databaseFile() const
{
    return m_target.location();
}

VersionUpgrader::Result VersionUpgrader::run()
{
    m_error.clear();
    m_executed.clear();
    m_failures.clear();
    if (m_target.isServer())
        return runOnServer();
    Database db;
    // A value comes back only on refusal; otherwise db is open, held exclusively and inside a
    // transaction.
    if (const std::optional<Result> refused = MaintenanceLock::take<Result>(db, m_target.folder(), &m_error))
        return *refused;

    int step = 0;
    for (const Group& group : groups()) {
        emit phaseStarted(group.phase);
        // Columns can only be added to a table that is there; without it this is no database of ours.
        for (const Schema::Step& s : group.steps) {
            // A zero-row SELECT gets the engine's own error text for the absent table. When that
            // SELECT succeeds, a generic "no such table" message is used instead.
            if (!s.column.isEmpty() && !db.hasTable(s.table)) {
                m_error = db.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(MaintenanceLock::quoted(s.table)))
                    ? QString()
                    : db.errorString();
                if (m_error.isEmpty())
                    m_error = QStringLiteral("no such table: %1").arg(s.table);
                db.rollback();
                return Result::OpenFailed;
            }
        }
        emit stepReached(++step);
        for (int i = 0; i < group.steps.size(); ++i) {
            // runStep() returns false only when nothing can go on; the last recorded failure
            // becomes the error.
            if (!runStep(db, group.steps.at(i))) {
                m_error = m_failures.last().message;
                m_executed.clear();
                return Result::Failed;
            }
            if (i + 1 < group.steps.size())
                emit stepReached(++step);
        }
    }
    // The hold stays until db closes when run() returns.
    if (!MaintenanceLock::commit(db, &m_error)) {
        m_executed.clear();
        return Result::Failed;
    }
    return Result::Done;
}

bool VersionUpgrader::runStep(Database& db, const Schema::Step& step)
{
    // The presence test lets an upgrade run again over a database it already changed.
    const bool present = step.column.isEmpty() ? db.hasTable(step.table) : db.hasColumn(step.table, step.column);
    if (present)
        return true;
    // One fixed name serves every step, because each savepoint is released before the next step
    // begins.
    const QString savepoint = QStringLiteral("upgrade_step");
    db.savepoint(savepoint);
    QStringList done;
    for (const QString& sql : step.statements) {
        if (db.exec(sql)) {
            done << sql;
            continue;
        }
        m_failures.append({ sql, db.errorString() });
        // A failure that ended the whole transaction (disk full, I/O error) leaves nothing to go on with.
        if (!db.inTransaction())
            return false;
        // The step's statements are undone and the savepoint dropped. Its done list is not
        // recorded, and true lets the following steps still run.
        db.rollbackToSavepoint(savepoint);
        db.releaseSavepoint(savepoint);
        return true;
    }
    db.releaseSavepoint(savepoint);
    m_executed << done;
    return true;
}

VersionUpgrader::Result VersionUpgrader::runOnServer()
{
    PgEngine engine;
    if (const std::optional<Result> refused = MaintenanceLock::takeServer<Result>(engine, m_target.server(), &m_error))
        return *refused;
    if (!engine.begin()) {
        m_error = engine.lastError();
        return Result::Failed;
    }
    // Table names are read once; lookups ignore case, as PostgreSQL stores unquoted names in lower
    // case.
    const QStringList tables = engine.tables();
    int step = 0;
    for (const Group& group : groups(SqlEngine::Kind::PostgreSQL)) {
        emit phaseStarted(group.phase);
        for (const Schema::Step& s : group.steps) {
            if (!s.column.isEmpty() && !tables.contains(s.table, Qt::CaseInsensitive)) {
                m_error = QStringLiteral("relation \"%1\" does not exist").arg(s.table);
                engine.rollback();
                return Result::OpenFailed;
            }
        }
        emit stepReached(++step);
        for (int i = 0; i < group.steps.size(); ++i) {
            if (!runServerStep(engine, group.steps.at(i))) {
                m_error = m_failures.last().message;
                m_executed.clear();
                return Result::Failed;
            }
            if (i + 1 < group.steps.size())
                emit stepReached(++step);
        }
    }
    if (!engine.commit()) {
        m_error = engine.lastError();
        engine.rollback();
        m_executed.clear();
        return Result::Failed;
    }
    return Result::Done;
}

bool VersionUpgrader::runServerStep(PgEngine& engine, const Schema::Step& step)
{
    const bool present = step.column.isEmpty() ? engine.tables().contains(step.table, Qt::CaseInsensitive)
                                               : engine.columns(step.table).contains(step.column, Qt::CaseInsensitive);
    if (present)
        return true;
    const QString savepoint = QStringLiteral("upgrade_step");
    // Unlike the file path, a savepoint that cannot be made stops the whole run.
    if (!engine.savepoint(savepoint)) {
        m_failures.append({ step.statements.value(0), engine.lastError() });
        return false;
    }
    QStringList done;
    for (const QString& sql : step.statements) {
        if (engine.exec(sql)) {
            done << sql;
            continue;
        }
        m_failures.append({ sql, engine.lastError() });
        // The step is undone whole; a connection that is gone leaves nothing to go on with.
        if (!engine.rollbackToSavepoint(savepoint) || !engine.releaseSavepoint(savepoint))
            return false;
        return true;
    }
    if (!engine.releaseSavepoint(savepoint)) {
        m_failures.append({ step.statements.value(0), engine.lastError() });
        return false;
    }
    m_executed << done;
    return true;
}
