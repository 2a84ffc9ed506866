#include "TestStore.h"

#include "PgTestCluster.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "db/Schema.h"

#include <QAtomicInt>
#include <QtGlobal>

#include <memory>

namespace {

QAtomicInt databaseCounter;

std::unique_ptr<PgTestCluster>& sharedCluster()
{
    static std::unique_ptr<PgTestCluster> cluster;
    return cluster;
}

} // namespace

namespace TestStore {

bool isPostgreSql()
{
    return qEnvironmentVariable("BRENODA_TEST_STORE").compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) == 0;
}

QString name()
{
    return isPostgreSql() ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

PgTestCluster* cluster(QString* error)
{
    std::unique_ptr<PgTestCluster>& cluster = sharedCluster();
    if (!cluster) {
        auto started = std::make_unique<PgTestCluster>();
        if (!started->start()) {
            if (error)
                *error = started->errorString();
            return nullptr;
        }
        // The test role makes a database of its own for every store.
        if (!started->adminPsql({ QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                QStringLiteral("ALTER ROLE brenoda_test CREATEDB") })) {
            if (error)
                *error = started->errorString();
            return nullptr;
        }
        cluster = std::move(started);
    }
    return cluster.get();
}

std::optional<PgConnectOptions> freshPgDatabase(QString* error)
{
    PgTestCluster* c = cluster(error);
    if (!c)
        return std::nullopt;
    PgConnection admin;
    if (!admin.open(c->options())) {
        *error = admin.errorString();
        return std::nullopt;
    }
    const QString name = QStringLiteral("brenoda_t%1").arg(databaseCounter.fetchAndAddRelaxed(1) + 1);
    // The name is the program's own, made of letters and digits.
    if (!admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name))) {
        *error = admin.errorString();
        return std::nullopt;
    }
    PgConnectOptions options = c->options();
    options.database = name;
    return options;
}

std::optional<PgConnectOptions> pgDatabaseWithLayout(QString* error)
{
    const std::optional<PgConnectOptions> options = freshPgDatabase(error);
    if (!options)
        return std::nullopt;
    PgEngine engine;
    if (!engine.open(*options)) {
        *error = engine.lastError();
        return std::nullopt;
    }
    for (const QString& sql : Schema::createStatements(SqlEngine::Kind::PostgreSQL)) {
        if (!engine.exec(sql)) {
            *error = sql + QStringLiteral(": ") + engine.lastError();
            return std::nullopt;
        }
    }
    return options;
}

bool openForMailer(Database& db, const QString& folder)
{
    if (!isPostgreSql())
        return db.openForMailer(folder);
    QString error;
    const std::optional<PgConnectOptions> options = freshPgDatabase(&error);
    if (!options) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return db.openServerForMailer(*options, [](const QString&) { return true; });
}

} // namespace TestStore
