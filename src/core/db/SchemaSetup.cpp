#include "db/SchemaSetup.h"

#include "db/Schema.h"

namespace SchemaSetup {

bool isEmpty(const SqlEngine& engine)
{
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
