/*
 * Brings a database to the program's layout through SqlEngine alone. isEmpty and isPresent read
 * what the database already holds. createLayout, runSteps and ensureNameDays each test outside a
 * transaction, then take the write transaction with begin() and test again before changing
 * anything. seedNameDays fills the name-day table from Schema::nameDays with one prepared insert
 * and runs inside whatever transaction its caller holds. Each writer commits all its statements
 * together or rolls them back, and reports the engine's reason through the error string.
 */
#include "db/SchemaSetup.h"

#include "db/Schema.h"

#include <algorithm>

namespace SchemaSetup {

bool isEmpty(const SqlEngine& engine)
{
    // Finding any one of the program's tables, compared without regard to case, makes the database
    // count as not empty; a database holding only other tables counts as empty.
    const QStringList present = engine.tables();
    for (const Schema::Column& c : Schema::columns()) {
        for (const QString& table : present) {
            if (table.compare(c.table, Qt::CaseInsensitive) == 0)
                return false;
        }
    }
    return true;
}

bool seedNameDays(SqlEngine& engine, QString* error)
{
    QList<Schema::NameDay> days;
    if (!Schema::nameDays(days, error))
        return false;
    // Prepared once and run for each row, so the first rejected name day stops the loop and leaves
    // the rows before it to the caller's rollback.
    const std::unique_ptr<SqlStatement> insert = engine.prepare(Schema::nameDayInsertStatement());
    if (!insert->isValid()) {
        *error = insert->errorString();
        return false;
    }
    for (const Schema::NameDay& day : std::as_const(days)) {
        if (!insert->exec({ day.month, day.day, day.name })) {
            *error = insert->errorString();
            return false;
        }
    }
    return true;
}

bool createLayout(SqlEngine& engine, QString* error)
{
    if (!engine.begin()) {
        *error = engine.lastError();
        return false;
    }
    // Tested again under the write lock: two programs that found the database empty create it once.
    bool ok = true;
    if (isEmpty(engine)) {
        for (const QString& sql : Schema::createStatements(engine.kind())) {
            if (!engine.exec(sql)) {
                *error = engine.lastError();
                ok = false;
                break;
            }
        }
        // When a create statement has failed, ok is already false, so the seed is skipped and the
        // failing statement's reason stays in error.
        ok = ok && seedNameDays(engine, error);
    }
    if (ok && engine.commit())
        return true;
    if (ok)
        *error = engine.lastError();
    engine.rollback();
    return false;
}

bool isPresent(SqlEngine& engine, const Schema::Step& step)
{
    if (!step.probe.isEmpty()) {
        // A probe that fails counts as "to do": the step's own statements then report what is wrong.
        const std::unique_ptr<SqlStatement> probe = engine.prepare(step.probe);
        // Present means the probe ran and returned at least one row; finish() ends the reading so
        // the statement holds no lock after this returns.
        const bool present = probe->exec() && probe->hasRow();
        probe->finish();
        return present;
    }
    if (step.column.isEmpty()) {
        const QStringList tables = engine.tables();
        return std::any_of(tables.cbegin(), tables.cend(),
            [&](const QString& t) { return t.compare(step.table, Qt::CaseInsensitive) == 0; });
    }
    const QStringList columns = engine.columns(step.table);
    return std::any_of(columns.cbegin(), columns.cend(),
        [&](const QString& c) { return c.compare(step.column, Qt::CaseInsensitive) == 0; });
}

bool runSteps(SqlEngine& engine, const QList<Schema::Step>& steps, QString* error)
{
    for (const Schema::Step& step : steps) {
        if (isPresent(engine, step))
            continue;
        if (!engine.begin()) {
            *error = engine.lastError();
            return false;
        }
        bool ok = true;
        // Tested again under the write lock, because another program may have run the step between
        // the first test and begin(); a step found done by then just commits an empty transaction.
        if (!isPresent(engine, step)) {
            for (const QString& sql : step.statements) {
                if (!engine.exec(sql)) {
                    *error = engine.lastError();
                    ok = false;
                    break;
                }
            }
        }
        if (ok && !engine.commit()) {
            *error = engine.lastError();
            ok = false;
        }
        if (!ok) {
            engine.rollback();
            return false;
        }
    }
    return true;
}

bool ensureNameDays(SqlEngine& engine, QString* error)
{
    // The same double test as runSteps, before and after begin(), so two programs that both find
    // the table missing create and seed it only once.
    const Schema::Step nameDays { QStringLiteral("nevnap"), QString(), {} };
    if (isPresent(engine, nameDays))
        return true;
    if (!engine.begin()) {
        *error = engine.lastError();
        return false;
    }
    bool ok = true;
    if (!isPresent(engine, nameDays)) {
        ok = engine.exec(Schema::createTableStatement(QStringLiteral("nevnap"), engine.kind()));
        if (!ok)
            *error = engine.lastError();
        ok = ok && seedNameDays(engine, error);
    }
    if (ok && engine.commit())
        return true;
    if (ok)
        *error = engine.lastError();
    engine.rollback();
    return false;
}

} // namespace SchemaSetup
