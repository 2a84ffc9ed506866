#include "db/Database.h"

#include "db/HungarianCollation.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

QAtomicInt connectionCounter;

QString sqlError(const QSqlQuery& query) { return query.lastError().text(); }

bool seedNameDays(QSqlDatabase& db, QString* error)
{
    QFile seed(QStringLiteral(":/data/nevnap.tsv"));
    if (!seed.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("A névnap adatok nem olvashatók.");
        return false;
    }
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR IGNORE INTO nevnap (Honap, Nap, Nev) VALUES (?, ?, ?)"));
    const QList<QByteArray> lines = seed.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).trimmed().split('\t');
        if (parts.size() != 3)
            continue;
        insert.bindValue(0, parts.at(0).toInt());
        insert.bindValue(1, parts.at(1).toInt());
        insert.bindValue(2, QString::fromUtf8(parts.at(2)));
        if (!insert.exec()) {
            *error = sqlError(insert);
            return false;
        }
    }
    return true;
}

} // namespace

/**
 * The waits of one connection for locks held elsewhere. SQLite calls wait() each time a statement finds the
 * database locked: it sleeps in short steps (another computer's commit takes milliseconds) up to the busy
 * timeout, telling the observer as it goes. Once a wait has run out, a watcher thread probes the file on a
 * connection of its own until the lock is gone; meanwhile statements inside a FailFast scope fail at once.
 */
class Database::BusyWait
{
public:
    ~BusyWait() { stopWatching(); }

    static int wait(void* self, int count) { return static_cast<BusyWait*>(self)->step(count); }

    void attach(sqlite3* handle, const QString& file)
    {
        stopWatching();
        m_file = file;
        m_blocked = false;
        // Free is delivered to the thread that opens the connection, where the connection and its observer live.
        m_context = std::make_unique<QObject>();
        sqlite3_busy_handler(handle, &BusyWait::wait, this);
    }

    void stopWatching()
    {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
        m_stop = false;
        m_context.reset();
    }

    BusyObserver observer;
    int failFast = 0; // FailFast scopes alive on the connection's thread

private:
    int step(int count)
    {
        if (count == 0)
            m_waited.start();
        if (m_blocked && failFast > 0)
            return 0;
        const int waited = int(m_waited.elapsed());
        if (waited >= (failFast > 0 ? BrowseWaitMs : BusyTimeoutMs)) {
            if (observer) {
                if (!m_blocked) {
                    m_blocked = true;
                    startWatching();
                }
                observer(BusyState::Blocked, waited);
            }
            return 0;
        }
        if (observer)
            observer(BusyState::Waiting, waited);
        QThread::msleep(count < 10 ? 5 : 50);
        return 1;
    }

    void startWatching()
    {
        if (m_watcher.joinable())
            m_watcher.join(); // a watcher that already reported Free
        const QByteArray file = m_file.toUtf8();
        m_watcher = std::thread([this, file] {
            sqlite3* probe = nullptr;
            if (sqlite3_open_v2(file.constData(), &probe, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                sqlite3_close(probe);
                probe = nullptr;
            }
            while (!m_stop && probe) {
                // Free for writers (and so for readers); a file this user cannot write is free once it can be read.
                int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) & 0xff;
                if (rc == SQLITE_OK)
                    sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
                else if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    rc = sqlite3_exec(probe, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff;
                if (rc == SQLITE_OK)
                    break;
                for (int slice = 0; slice < 10 && !m_stop; ++slice)
                    QThread::msleep(20);
            }
            sqlite3_close(probe);
            if (m_stop)
                return;
            m_blocked = false;
            QMetaObject::invokeMethod(
                m_context.get(),
                [this] {
                    if (observer)
                        observer(BusyState::Free, 0);
                },
                Qt::QueuedConnection);
        });
    }

    QString m_file;
    QElapsedTimer m_waited;
    std::atomic<bool> m_blocked{false};
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
    std::unique_ptr<QObject> m_context;
};

Database::Database(const QString& connectionName)
    : m_name(connectionName.isEmpty() ? QStringLiteral("brenoda-%1").arg(connectionCounter.fetchAndAddRelaxed(1))
                                      : connectionName)
    , m_busy(std::make_unique<BusyWait>())
{
}

void Database::setBusyObserver(BusyObserver observer) { m_busy->observer = std::move(observer); }

Database::FailFast::FailFast(Database& db)
    : m_db(db)
{
    ++m_db.m_busy->failFast;
}

Database::FailFast::~FailFast() { --m_db.m_busy->failFast; }

bool Database::browsing() const { return m_busy->failFast > 0; }

Database::~Database() { close(); }

QString Database::fileIn(const QString& folder) { return QDir(folder).filePath(FileName); }

void Database::close()
{
    closeConnection();
    m_hold.release();
}

void Database::closeConnection()
{
    m_busy->stopWatching();
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool Database::isOpen() const { return QSqlDatabase::contains(m_name) && connection().isOpen(); }

QSqlDatabase Database::connection() const { return QSqlDatabase::database(m_name, false); }

sqlite3* Database::handle() const
{
    const QVariant v = connection().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.data());
    return nullptr;
}

sqlite3_stmt* Database::prepareStatement(sqlite3* handle, const QString& sql, QString* error)
{
    if (!handle) {
        *error = QStringLiteral("Az adatbázis nincs megnyitva.");
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool Database::bindValues(sqlite3_stmt* stmt, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        int rc;
        if (v.isNull())
            rc = sqlite3_bind_null(stmt, i + 1);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool)
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        else {
            const QString text = v.toString();
            rc = sqlite3_bind_text16(stmt, i + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

bool Database::openConnection(const QString& folder)
{
    closeConnection();
    m_file = fileIn(folder);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(m_file);
    // Never let SQLite create a file here: only createNew() makes databases, complete or not at all.
    if (!QFileInfo(m_file).isFile()) {
        m_error = QStringLiteral("Nem található az adatbázis: %1").arg(QDir::toNativeSeparators(m_file));
        return false;
    }
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    sqlite3* h = handle();
    if (!h || !HungarianCollation::registerOn(h)) {
        m_error = QStringLiteral("A HUNGARIAN_CI rendezés nem regisztrálható.");
        return false;
    }
    // Another computer's write is waited for (up to BusyTimeoutMs) instead of failing at once.
    m_busy->attach(h, m_file);
    // DELETE journal works on a shared folder; FULL sync puts every committed row on disk.
    // A 32 MB page cache lets a walk of a large list (exports, index order) read each page once.
    for (const char* pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL", "PRAGMA cache_size=-32768"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(pragma))) {
            m_error = sqlError(q);
            return false;
        }
    }
    return true;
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
        const QString name = QStringLiteral("brenoda-create-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(temp.fileName());
            ok = db.open();
            if (!ok)
                *error = db.lastError().text();
            sqlite3* h = nullptr;
            if (ok) {
                const QVariant v = db.driver()->handle();
                h = *static_cast<sqlite3* const*>(v.data());
                ok = HungarianCollation::registerOn(h);
            }
            if (ok) {
                ok = db.transaction();
                QSqlQuery q(db);
                for (const QString& sql : Schema::createStatements()) {
                    if (ok && !q.exec(sql)) {
                        *error = sqlError(q);
                        ok = false;
                    }
                }
                ok = ok && seedNameDays(db, error);
                if (ok)
                    ok = db.commit();
                else
                    db.rollback();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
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
    if (hasTable(QStringLiteral("nevnap")))
        return true;
    return inWriteTransaction([this] {
        if (hasTable(QStringLiteral("nevnap")))
            return true; // another mailer made it while this one waited
        QSqlDatabase db = connection();
        QSqlQuery q(db);
        const QString create = Schema::createStatements().filter(QStringLiteral("CREATE TABLE nevnap")).value(0);
        if (!q.exec(create)) {
            m_error = sqlError(q);
            return false;
        }
        return seedNameDays(db, &m_error);
    });
}

bool Database::inWriteTransaction(const std::function<bool()>& work)
{
    // IMMEDIATE takes the write lock at once (waiting for other programs), so what work() tests stays true
    // until the commit.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    if (work() && exec(QStringLiteral("COMMIT")))
        return true;
    const QString error = m_error;
    exec(QStringLiteral("ROLLBACK"));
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
    if (m_hold.take(QFileInfo(m_file).path(), mode))
        return true;
    m_error = m_hold.errorString();
    return false;
}

bool Database::checkReadable()
{
    // Reading the schema is the first real access to the file: a damaged or foreign file fails here.
    QSqlQuery probe(connection());
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next()) {
        m_error = sqlError(probe);
        return false;
    }
    return true;
}

bool Database::hasTable(const QString& table) const
{
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND upper(name)=upper(?)"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

QStringList Database::columns(const QString& table) const
{
    QStringList result;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    q.addBindValue(table);
    if (q.exec()) {
        while (q.next())
            result << q.value(0).toString();
    }
    return result;
}

bool Database::hasColumn(const QString& table, const QString& column) const
{
    const QStringList names = columns(table);
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString& n) { return n.compare(column, Qt::CaseInsensitive) == 0; });
}

QStringList Database::indexNames(const QString& table) const
{
    QStringList result;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE origin = 'c'"));
    q.addBindValue(table);
    if (q.exec()) {
        while (q.next())
            result << q.value(0).toString();
    }
    return result;
}

bool Database::hasIndexOn(const QString& table, const QString& column) const
{
    if (column.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
        return true;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT ii.name FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
                             "WHERE ii.seqno = 0"));
    q.addBindValue(table);
    if (!q.exec())
        return false;
    while (q.next()) {
        if (q.value(0).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool Database::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(connection());
    if (!q.prepare(sql)) {
        m_error = sqlError(q);
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        m_error = sqlError(q);
        return false;
    }
    return true;
}

bool Database::isPresent(const Schema::Step& step) const
{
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
            if (!step.column.isEmpty() && !hasTable(step.table)) {
                QSqlQuery probe(connection());
                if (!probe.exec(QStringLiteral("SELECT 1 FROM ") + step.table + QStringLiteral(" LIMIT 1"))) {
                    m_error = sqlError(probe);
                    return false;
                }
            }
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

bool Database::runFirstSchemaStep() { return checkReadable() && runSteps(Schema::firstSteps()); }

bool Database::runSecondSchemaStep() { return runSteps(Schema::secondSteps()); }

bool Database::fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out)
{
    out.clear();
    sqlite3* h = handle();
    sqlite3_stmt* stmt = prepareStatement(h, sql, &m_error);
    if (!stmt)
        return false;
    bool ok = bindValues(stmt, values);
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(stmt, 0));
    if (!ok || rc != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(h));
        ok = false;
    }
    sqlite3_finalize(stmt);
    return ok;
}

SqliteStatement::SqliteStatement(const Database& db, const QString& sql)
    : m_handle(db.handle())
{
    m_stmt = Database::prepareStatement(m_handle, sql, &m_error);
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool SqliteStatement::bind(const QVariantList& values)
{
    if (!m_stmt)
        return false;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (!Database::bindValues(m_stmt, values)) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return false;
    }
    return true;
}

bool SqliteStatement::run(const QVariantList& values)
{
    if (!bind(values))
        return false;
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
    sqlite3_reset(m_stmt);
    return ok;
}

bool SqliteStatement::first(const QVariantList& values, QVariantList& row)
{
    row.clear();
    if (!bind(values))
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        const int count = sqlite3_column_count(m_stmt);
        for (int i = 0; i < count; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            case SQLITE_INTEGER:
                row.append(QVariant(qint64(sqlite3_column_int64(m_stmt, i))));
                break;
            case SQLITE_FLOAT:
                row.append(QVariant(sqlite3_column_double(m_stmt, i)));
                break;
            default:
                row.append(QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                                      sqlite3_column_bytes(m_stmt, i))));
            }
        }
    } else if (rc != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
    }
    sqlite3_reset(m_stmt);
    return rc == SQLITE_ROW;
}

qint64 SqliteStatement::lastInsertId() const { return m_handle ? sqlite3_last_insert_rowid(m_handle) : -1; }

BulkTransaction::BulkTransaction(Database& db)
    : m_db(db)
{
}

BulkTransaction::~BulkTransaction()
{
    commit();
    m_savepoint.reset();
    m_release.reset();
    m_rollbackTo.reset();
}

bool BulkTransaction::begin()
{
    if (m_active)
        return true;
    if (!m_db.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_error = m_db.errorString();
        return false;
    }
    m_active = true;
    m_sinceCommit.start();
    return true;
}

bool BulkTransaction::step(std::unique_ptr<SqliteStatement>& statement, const char* sql)
{
    if (!statement)
        statement = std::make_unique<SqliteStatement>(m_db, QString::fromLatin1(sql));
    if (!statement->run()) {
        m_error = statement->errorString();
        return false;
    }
    return true;
}

bool BulkTransaction::beginRow()
{
    if (!begin())
        return false;
    return step(m_savepoint, "SAVEPOINT brenoda_row");
}

bool BulkTransaction::endRow()
{
    if (!step(m_release, "RELEASE brenoda_row"))
        return false;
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
    step(m_rollbackTo, "ROLLBACK TO brenoda_row");
    step(m_release, "RELEASE brenoda_row");
}

bool BulkTransaction::commit()
{
    if (!m_active)
        return true;
    m_active = false;
    if (!m_db.exec(QStringLiteral("COMMIT"))) {
        m_error = m_db.errorString();
        m_db.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}
