#include "db/Database.h"

#include "db/PgEngine.h"
#include "db/SchemaSetup.h"
#include "db/SqliteEngine.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

QAtomicInt connectionCounter;

} // namespace

Database::Database(const QString& connectionName)
    : m_name(connectionName.isEmpty() ? QStringLiteral("brenoda-%1").arg(connectionCounter.fetchAndAddRelaxed(1))
                                      : connectionName)
{
}

void Database::setBusyObserver(BusyObserver observer)
{
    m_observer = std::move(observer);
}

Database::FailFast::FailFast(Database& db)
    : m_db(db)
{
    ++m_db.m_failFast;
}

Database::FailFast::~FailFast()
{
    --m_db.m_failFast;
}

Database::~Database()
{
    close();
}

QString Database::fileIn(const QString& folder)
{
    return QDir(folder).filePath(FileName);
}

void Database::close()
{
    closeConnection();
    m_hold.release();
}

bool Database::isOpen() const
{
    return m_engine && m_engine->isOpen();
}

bool Database::track(bool ok)
{
    if (!ok)
        m_error = m_engine ? m_engine->lastError() : QStringLiteral("Az adatbázis nincs megnyitva.");
    return ok;
}

std::unique_ptr<SqlStatement> Database::prepare(const QString& sql)
{
    if (!m_engine) {
        // A closed database still gives a statement, one that says why it cannot run.
        SqliteEngine closed;
        return closed.prepare(sql);
    }
    return m_engine->prepare(sql);
}

bool Database::exec(const QString& sql, const QVariantList& values)
{
    return track(m_engine && m_engine->exec(sql, values));
}

bool Database::begin()
{
    return track(m_engine && m_engine->begin());
}

bool Database::commit()
{
    return track(m_engine && m_engine->commit());
}

bool Database::rollback()
{
    return track(m_engine && m_engine->rollback());
}

bool Database::savepoint(const QString& name)
{
    return track(m_engine && m_engine->savepoint(name));
}

bool Database::releaseSavepoint(const QString& name)
{
    return track(m_engine && m_engine->releaseSavepoint(name));
}

bool Database::rollbackToSavepoint(const QString& name)
{
    return track(m_engine && m_engine->rollbackToSavepoint(name));
}

bool Database::inTransaction() const
{
    return m_engine && m_engine->inTransaction();
}

bool Database::isBusy() const
{
    return m_engine && m_engine->isBusy();
}

bool Database::fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out)
{
    out.clear();
    return track(m_engine && m_engine->fetchIds(sql, values, out));
}

std::unique_ptr<SqlEngine> Database::openFileReadOnly(const QString& file, QString* error)
{
    auto engine = std::make_unique<SqliteEngine>();
    if (!engine->openReadOnly(file)) {
        *error = engine->lastError();
        return nullptr;
    }
    return engine;
}

bool Database::createNew(const QString& folder, QString* error)
{
    // Folder and file get the permissions the umask allows, like any other document, so others who share the
    // folder can open the list.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Nem hozható létre a mappa: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Built beside the final name and renamed into place, so a crash never leaves half a database.
    QFile temp;
    for (int attempt = 0;; ++attempt) {
        temp.setFileName(QDir(folder).filePath(QStringLiteral("brenoda-new-%1-%2.db")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'))));
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!temp.exists() || attempt >= 100) {
            *error = temp.errorString();
            return false;
        }
    }
    temp.close();
    bool ok = false;
    {
        SqliteEngine engine;
        ok = engine.open(temp.fileName(), true);
        if (!ok)
            *error = engine.lastError();
        ok = ok && SchemaSetup::createLayout(engine, error);
        engine.close();
    }
    const QString target = fileIn(folder);
    if (ok && QFileInfo::exists(target)) {
        *error = QStringLiteral("Az adatbázis már létezik: %1").arg(QDir::toNativeSeparators(target));
        ok = false;
    }
    if (ok && !QFile::rename(temp.fileName(), target)) {
        *error = QStringLiteral("Nem írható: %1").arg(QDir::toNativeSeparators(target));
        ok = false;
    }
    if (!ok)
        QFile::remove(temp.fileName());
    return ok;
}

bool Database::openForMailer(const QString& folder)
{
    close();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        m_error = QStringLiteral("Nem hozható létre a mappa: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!m_hold.take(folder, DatabaseHold::Mode::Shared)) {
        m_error = m_hold.errorString();
        return false;
    }
    // Another mailer starting at the same moment may create the file first: then this one opens that file.
    QString createError;
    if (!QFileInfo::exists(fileIn(folder)) && !createNew(folder, &createError) && !QFileInfo::exists(fileIn(folder))) {
        m_error = createError;
        close();
        return false;
    }
    // The first schema step is the first access: it fails on a damaged, foreign or locked file.
    if (!openConnection(folder) || !runFirstSchemaStep() || !runSecondSchemaStep() || !ensureNameDays()) {
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    }
    return true;
}

bool Database::ensureNameDays()
{
    // A database made by an older installation may lack the name-day table; the look-ups need it.
    return m_engine && SchemaSetup::ensureNameDays(*m_engine, &m_error);
}

bool Database::inWriteTransaction(const std::function<bool()>& work)
{
    // The transaction takes the write lock at once (waiting for other programs), so what work() tests stays
    // true until the commit.
    if (!begin())
        return false;
    if (work() && commit())
        return true;
    const QString error = m_error;
    rollback();
    m_error = error;
    return false;
}

bool Database::openExisting(const QString& folder)
{
    close();
    return openConnection(folder) && checkReadable();
}

bool Database::takeHold(DatabaseHold::Mode mode)
{
    if (PgEngine* pg = postgres()) {
        if (pg->takeHold(mode == DatabaseHold::Mode::Exclusive, &m_serverRefused, &m_serverHolders))
            return true;
        m_error = pg->lastError();
        return false;
    }
    if (m_hold.take(QFileInfo(m_file).path(), mode))
        return true;
    m_error = m_hold.errorString();
    return false;
}

bool Database::holdRefused() const
{
    return postgres() ? m_serverRefused : m_hold.refused();
}

int Database::holders() const
{
    return postgres() ? m_serverHolders : m_hold.holders();
}

bool Database::connectServer(const PgConnectOptions& options)
{
    close();
    m_serverRefused = false;
    m_serverHolders = -1;
    auto engine = std::make_unique<PgEngine>();
    const bool ok = engine->open(options);
    m_file = engine->location();
    m_engine = std::move(engine);
    return track(ok);
}

bool Database::openServer(const PgConnectOptions& options)
{
    return connectServer(options);
}

bool Database::openServerForMailer(const PgConnectOptions& options, const ConfirmCreate& confirmCreate)
{
    auto failed = [this] {
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    };
    if (!connectServer(options) || !takeHold(DatabaseHold::Mode::Shared))
        return failed();
    // An empty database gets the program's tables only when the user agrees: the server may hold other data,
    // and a mistyped database name should not fill a wrong database.
    if (SchemaSetup::isEmpty(*m_engine)) {
        if (!confirmCreate || !confirmCreate(m_file)) {
            m_error = QStringLiteral("Az adatbázis (%1) üres, a program táblái nem készültek el.").arg(m_file);
            return failed();
        }
        if (!SchemaSetup::createLayout(*m_engine, &m_error))
            return failed();
    }
    if (!runFirstSchemaStep() || !runSecondSchemaStep() || !ensureNameDays())
        return failed();
    return true;
}

bool Database::hasTable(const QString& table) const
{
    return m_engine && m_engine->tables().contains(table, Qt::CaseInsensitive);
}

QStringList Database::columns(const QString& table) const
{
    return m_engine ? m_engine->columns(table) : QStringList();
}

bool Database::hasColumn(const QString& table, const QString& column) const
{
    return columns(table).contains(column, Qt::CaseInsensitive);
}

QStringList Database::indexNames(const QString& table) const
{
    return m_engine ? m_engine->indexNames(table) : QStringList();
}

bool Database::hasIndexOn(const QString& table, const QString& column) const
{
    return m_engine && m_engine->hasIndexOn(table, column);
}

bool Database::isPresent(const Schema::Step& step) const
{
    if (!step.probe.isEmpty())
        return m_engine && SchemaSetup::isPresent(*m_engine, step);
    return step.column.isEmpty() ? hasTable(step.table) : hasColumn(step.table, step.column);
}

bool Database::runSteps(const QList<Schema::Step>& steps)
{
    for (const Schema::Step& step : steps) {
        if (isPresent(step))
            continue;
        // Another mailer may run the same step at this moment: the test is repeated under the write lock, and a
        // step's statements (a column and the update that fills it) commit together or not at all.
        const bool ok = inWriteTransaction([&] {
            if (isPresent(step))
                return true;
            // A table we cannot even list (damaged file, locked database) must fail here rather than be "added".
            if (!step.column.isEmpty() && !hasTable(step.table)
                && !exec(QStringLiteral("SELECT 1 FROM ") + step.table + QStringLiteral(" LIMIT 1")))
                return false;
            for (const QString& sql : step.statements) {
                if (!exec(sql))
                    return false;
            }
            return true;
        });
        if (!ok)
            return false;
    }
    return true;
}

bool Database::runFirstSchemaStep()
{
    return checkReadable() && runSteps(Schema::firstSteps(kind()));
}

bool Database::runSecondSchemaStep()
{
    return runSteps(Schema::secondSteps(kind()));
}

// What depends on the engine. Each method switches on the engine's kind; an engine without the operation
// says so instead of pretending.

SqliteEngine* Database::sqlite() const
{
    return m_engine && m_engine->kind() == SqlEngine::Kind::SQLite ? static_cast<SqliteEngine*>(m_engine.get())
                                                                   : nullptr;
}

PgEngine* Database::postgres() const
{
    return m_engine && m_engine->kind() == SqlEngine::Kind::PostgreSQL ? static_cast<PgEngine*>(m_engine.get())
                                                                       : nullptr;
}

bool Database::unsupported()
{
    m_error = QStringLiteral("Ez a művelet ezen az adatbázison nem végezhető el.");
    return false;
}

bool Database::openConnection(const QString& folder)
{
    closeConnection();
    m_file = fileIn(folder);
    // Never let SQLite create a file here: only createNew() makes databases, complete or not at all.
    if (!QFileInfo(m_file).isFile()) {
        m_error = QStringLiteral("Nem található az adatbázis: %1").arg(QDir::toNativeSeparators(m_file));
        return false;
    }
    auto engine = std::make_unique<SqliteEngine>();
    // Another computer's write is waited for (up to BusyTimeoutMs) instead of failing at once.
    engine->watchBusy(&m_observer, &m_failFast);
    const bool ok = engine->open(m_file, false);
    m_engine = std::move(engine);
    return track(ok);
}

void Database::closeConnection()
{
    if (m_engine)
        m_engine->close();
}

bool Database::checkReadable()
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->checkReadable());
    case SqlEngine::Kind::PostgreSQL:
        // The connection was made with a login and a database: a read of the catalogue is the first access.
        return track(m_engine->exec(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_class")));
    }
    return unsupported();
}

bool Database::beginMaintenance()
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->lockExclusively());
    case SqlEngine::Kind::PostgreSQL:
        // The exclusive session hold shuts out every mailer (each holds it shared while it runs), then the
        // write lock of the transaction waits for any write still going on.
        return takeHold(DatabaseHold::Mode::Exclusive) && begin();
    }
    return unsupported();
}

bool Database::reindex(const QString& table)
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->reindex(table));
    case SqlEngine::Kind::PostgreSQL:
        // The table name is one of the layout's, quoted all the same.
        return exec(QStringLiteral("REINDEX TABLE \"%1\"").arg(table.toLower().replace(u'"', QStringLiteral("\"\""))));
    }
    return unsupported();
}

bool Database::dropIndex(const QString& name)
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->dropIndex(name));
    case SqlEngine::Kind::PostgreSQL:
        return exec(
            QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(name.toLower().replace(u'"', QStringLiteral("\"\""))));
    }
    return unsupported();
}

bool Database::compact()
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->compact());
    case SqlEngine::Kind::PostgreSQL:
        // Outside any transaction; the statistics are renewed with the space.
        return exec(QStringLiteral("VACUUM (ANALYZE)"));
    }
    return unsupported();
}

bool Database::checkIntegrity(int lines, QStringList& report)
{
    switch (kind()) {
    case SqlEngine::Kind::SQLite:
        return track(sqlite() && sqlite()->integrityReport(lines, report));
    case SqlEngine::Kind::PostgreSQL: {
        // The server keeps its own files sound; what is checked here is that every table of the layout can be
        // read to its end.
        Q_UNUSED(lines)
        QStringList tables;
        for (const Schema::TableIndexes& t : Schema::indexDefinitions())
            tables.append(t.table);
        for (const QString& table : std::as_const(tables)) {
            if (hasTable(table) && !exec(QStringLiteral("SELECT count(*) FROM ") + table))
                return false;
        }
        report = QStringList { QStringLiteral("ok") };
        return true;
    }
    }
    return unsupported();
}

BulkTransaction::BulkTransaction(Database& db)
    : m_db(db)
{
}

BulkTransaction::~BulkTransaction()
{
    commit();
}

bool BulkTransaction::begin()
{
    if (m_active)
        return true;
    if (!m_db.begin()) {
        m_error = m_db.errorString();
        return false;
    }
    m_active = true;
    m_sinceCommit.start();
    return true;
}

bool BulkTransaction::beginRow()
{
    if (!begin())
        return false;
    if (!m_db.savepoint(QStringLiteral("brenoda_row"))) {
        m_error = m_db.errorString();
        return false;
    }
    return true;
}

bool BulkTransaction::endRow()
{
    if (!m_db.releaseSavepoint(QStringLiteral("brenoda_row"))) {
        m_error = m_db.errorString();
        return false;
    }
    return rowDone();
}

bool BulkTransaction::rowDone()
{
    if (m_sinceCommit.elapsed() >= 1000)
        return commit();
    return true;
}

void BulkTransaction::rollbackRow()
{
    if (!m_db.rollbackToSavepoint(QStringLiteral("brenoda_row"))
        || !m_db.releaseSavepoint(QStringLiteral("brenoda_row")))
        m_error = m_db.errorString();
}

bool BulkTransaction::commit()
{
    if (!m_active)
        return true;
    m_active = false;
    if (!m_db.commit()) {
        m_error = m_db.errorString();
        m_db.rollback();
        return false;
    }
    return true;
}
