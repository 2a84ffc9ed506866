#include "db/SqliteEngine.h"

#include "db/Database.h"
#include "db/HungarianCollation.h"
#include "db/Schema.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

const QString NotOpen = QStringLiteral("Az adatbázis nincs megnyitva.");

// Extended result codes carry the primary code in their low byte, so masking makes the extended
// busy and locked codes count as busy too.
bool busyCode(int code)
{
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

QString messageOf(sqlite3* handle)
{
    if (!handle)
        return NotOpen;
    const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
    // A repeated key of one of the program's tables is worded as on every engine. SQLite names the key's columns
    // as "table.column, table.column" after the colon.
    const int code = sqlite3_extended_errcode(handle);
    if (code != SQLITE_CONSTRAINT_PRIMARYKEY && code != SQLITE_CONSTRAINT_UNIQUE)
        return message;
    // Example: a message ending in ": t.a, t.b" gives table t and key columns a,b. It is reworded
    // only when these match Schema::keyColumns(t) in the same order, case aside; otherwise the
    // engine's own message is returned.
    const qsizetype colon = message.lastIndexOf(u':');
    const QStringList named = message.mid(colon + 1).split(u',', Qt::SkipEmptyParts);
    QString table;
    QStringList keyNamed;
    for (const QString& name : named) {
        const QString trimmed = name.trimmed();
        table = trimmed.section(u'.', 0, 0);
        keyNamed.append(trimmed.section(u'.', 1));
    }
    const QStringList keys = Schema::keyColumns(table);
    if (colon < 0 || keys.isEmpty() || keys.join(u',').compare(keyNamed.join(u','), Qt::CaseInsensitive) != 0)
        return message;
    return Schema::duplicateKeyText(keys);
}

sqlite3_stmt* prepareOn(sqlite3* handle, const QString& sql, QString* error)
{
    if (!handle) {
        *error = NotOpen;
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        *error = messageOf(handle);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

/** Binds in order: whole numbers and flags as integers, doubles as reals, NULL as NULL, the rest as text. */
bool bindAll(sqlite3_stmt* stmt, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        int rc;
        // isNull is tested first, so a null QVariant of any type binds NULL rather than zero or
        // empty text.
        if (v.isNull())
            rc = sqlite3_bind_null(stmt, i + 1);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool)
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        else {
            const QString text = v.toString();
            // The length is given in bytes, two per UTF-16 unit; SQLITE_TRANSIENT makes SQLite
            // copy the text, because the local QString ends with this iteration.
            rc = sqlite3_bind_text16(stmt, i + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// Only ASCII letters, digits and underscore pass, because the savepoint calls splice the name into
// the statement text without quoting.
bool validName(const QString& name)
{
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* handle, const QString& sql)
    : m_handle(handle)
{
    m_stmt = prepareOn(handle, sql, &m_error);
    // A statement that could not be prepared starts out failed, with the prepare error kept in
    // m_error.
    m_failed = m_stmt == nullptr;
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void SqliteStatement::fail()
{
    m_failed = true;
    // The busy flag and the message are read from the connection before sqlite3_reset, and Done
    // makes next() stop.
    m_busy = busyCode(sqlite3_errcode(m_handle));
    m_error = messageOf(m_handle);
    m_state = State::Done;
    sqlite3_reset(m_stmt);
}

bool SqliteStatement::start(const QVariantList& values)
{
    if (!m_stmt)
        return false;
    // Resetting and clearing the bindings first ends any earlier reading and drops the previous
    // run's values, so a shorter value list leaves no old value bound.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_failed = m_busy = false;
    m_error.clear();
    m_changes = 0;
    m_state = State::Started;
    if (!bindAll(m_stmt, values)) {
        fail();
        return false;
    }
    return true;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_state = State::Row;
        return true;
    }
    if (rc == SQLITE_DONE) {
        // The count of changed rows is taken once the statement has run to its end, so it covers
        // the whole write.
        m_changes = sqlite3_changes64(m_handle);
        m_state = State::Done;
        // A statement that ran to its end holds nothing: the implicit transaction of a write ends here.
        sqlite3_reset(m_stmt);
        return false;
    }
    fail();
    return false;
}

bool SqliteStatement::exec(const QVariantList& values)
{
    if (!start(values))
        return false;
    // Only one step is taken. A statement that yields rows stands on its first one and will not
    // reach Done here, so its change count is taken on that row.
    step();
    if (m_state == State::Row)
        m_changes = sqlite3_changes64(m_handle);
    return !m_failed;
}

bool SqliteStatement::query(const QVariantList& values)
{
    return start(values);
}

bool SqliteStatement::next()
{
    // A statement that was never started, has finished or has failed yields no more rows; after
    // query() the first row is taken here.
    if (!m_stmt || m_failed || m_state == State::Idle || m_state == State::Done)
        return false;
    return step();
}

void SqliteStatement::finish()
{
    if (m_stmt && m_state != State::Idle)
        sqlite3_reset(m_stmt);
    m_state = State::Idle;
}

int SqliteStatement::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QVariant SqliteStatement::value(int column) const
{
    // The column's stored type decides the QVariant; text and blobs both come back through text().
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    default:
        return QVariant(text(column));
    }
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of the
    // UTF-8 form; a NULL value gives a null QString.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)) : QString();
}

/**
 * The waits of one connection for locks held elsewhere. SQLite calls wait() each time a statement finds the
 * database locked: it sleeps in short steps (another computer's commit takes milliseconds) up to the busy
 * timeout, telling the observer as it goes. Once a wait has run out, a watcher thread probes the file on a
 * connection of its own until the lock is gone; meanwhile statements inside a FailFast scope fail at once.
 */
class SqliteEngine::BusyWait
{
public:
    BusyWait(const Database::BusyObserver* observer, const int* failFast)
        : m_observer(observer)
        , m_failFast(failFast)
    {
    }
    ~BusyWait() { stopWatching(); }

    // SQLite passes the number of earlier calls for the same lock; returning 1 retries, and 0
    // gives up with a busy error.
    static int wait(void* self, int count) { return static_cast<BusyWait*>(self)->step(count); }

    void attach(sqlite3* handle, const QString& file)
    {
        stopWatching();
        m_file = file;
        m_blocked = false;
        // Free is delivered to the thread that opens the connection, where the connection and its observer live.
        m_context = std::make_unique<QObject>();
        // SQLite keeps one busy handler per connection, so this replaces any busy timeout set on
        // the handle.
        sqlite3_busy_handler(handle, &BusyWait::wait, this);
    }

    void stopWatching()
    {
        // The flag ends the watcher's probe loop within one 20 ms slice. It is cleared after the
        // join so a later watcher starts unstopped, and dropping the context also drops any Free
        // still queued for it.
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
        m_stop = false;
        m_context.reset();
    }

private:
    bool observed() const { return m_observer && *m_observer; }

    int step(int count)
    {
        // The timer starts at the first call for each lock, so the limit counts from when this
        // lock was first met.
        if (count == 0)
            m_waited.start();
        const bool failFast = m_failFast && *m_failFast > 0;
        // While the watcher has not yet seen the lock go, statements inside a FailFast scope give
        // up at once instead of waiting again.
        if (m_blocked && failFast)
            return 0;
        const int waited = int(m_waited.elapsed());
        // The limit is Database::BrowseWaitMs inside a FailFast scope and Database::BusyTimeoutMs
        // otherwise. The watcher starts only when an observer is set, and only once until it
        // reports the lock gone.
        if (waited >= (failFast ? Database::BrowseWaitMs : Database::BusyTimeoutMs)) {
            if (observed()) {
                if (!m_blocked) {
                    m_blocked = true;
                    startWatching();
                }
                (*m_observer)(Database::BusyState::Blocked, waited);
            }
            return 0;
        }
        if (observed())
            (*m_observer)(Database::BusyState::Waiting, waited);
        // The first ten retries sleep 5 ms and later ones 50 ms, so a short commit elsewhere costs
        // little while a long hold is not polled too often.
        QThread::msleep(count < 10 ? 5 : 50);
        return 1;
    }

    void startWatching()
    {
        if (m_watcher.joinable())
            m_watcher.join(); // a watcher that already reported Free
        const QByteArray file = m_file.toUtf8();
        // The file name is copied into the thread, and the probe uses a connection of its own. If
        // the file cannot be opened, the loop is skipped and Free is reported straight away.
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
                // Success of either probe ends the loop. A busy or locked result, or a failed
                // read, waits 200 ms in slices that check the stop flag.
                if (rc == SQLITE_OK)
                    break;
                for (int slice = 0; slice < 10 && !m_stop; ++slice)
                    QThread::msleep(20);
            }
            sqlite3_close(probe);
            // A stopped watcher reports nothing. Otherwise m_blocked is cleared here, so the next
            // wait that runs out starts a new watcher.
            if (m_stop)
                return;
            m_blocked = false;
            // Free is queued on m_context, so the observer is called on the thread that attached
            // and not on the watcher thread.
            QMetaObject::invokeMethod(
                m_context.get(),
                [this] {
                    if (observed())
                        (*m_observer)(Database::BusyState::Free, 0);
                },
                Qt::QueuedConnection);
        });
    }

    const Database::BusyObserver* m_observer;
    const int* m_failFast;
    QString m_file;
    QElapsedTimer m_waited;
    // Atomic because the watcher thread clears it while the connection's thread reads it in
    // step().
    std::atomic<bool> m_blocked { false };
    std::atomic<bool> m_stop { false };
    std::thread m_watcher;
    std::unique_ptr<QObject> m_context;
};

SqliteEngine::SqliteEngine() = default;

SqliteEngine::~SqliteEngine()
{
    close();
}

void SqliteEngine::watchBusy(const Database::BusyObserver* observer, const int* failFast)
{
    // Both pointers are read on every wait, so later changes to what they point at take effect at
    // once. The handler is attached now if a connection is open, otherwise by the next read-write
    // open().
    m_busyWait = std::make_unique<BusyWait>(observer, failFast);
    if (m_handle)
        m_busyWait->attach(m_handle, m_file);
}

bool SqliteEngine::openHandle(const QString& file, int flags)
{
    close();
    m_file = file;
    // Reset on each open, so after a closed connection isBusy() reports only this open's failure.
    m_busyAtClose = false;
    const QByteArray path = file.toUtf8();
    if (sqlite3_open_v2(path.constData(), &m_handle, flags, nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when the open fails, and that handle carries the
        // message, so the message is read before the handle is closed.
        m_error = messageOf(m_handle);
        sqlite3_close(m_handle);
        m_handle = nullptr;
        return false;
    }
    if (!HungarianCollation::registerOn(m_handle)) {
        m_error = QStringLiteral("A HUNGARIAN_CI rendezés nem regisztrálható.");
        close();
        return false;
    }
    return true;
}

bool SqliteEngine::openReadOnly(const QString& file)
{
    if (!openHandle(file, SQLITE_OPEN_READONLY))
        return false;
    // Read-only connections use SQLite's plain busy timeout; the BusyWait is attached only in
    // open().
    sqlite3_busy_timeout(m_handle, Database::BusyTimeoutMs);
    return true;
}

bool SqliteEngine::open(const QString& file, bool create)
{
    if (!openHandle(file, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)))
        return false;
    if (m_busyWait)
        m_busyWait->attach(m_handle, m_file);
    if (create)
        return true;
    // DELETE journal works on a shared folder; FULL sync puts every committed row on disk.
    // A 32 MB page cache lets a walk of a large list (exports, index order) read each page once.
    for (const char* pragma : { "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL", "PRAGMA cache_size=-32768" }) {
        if (!run(pragma)) {
            const QString error = m_error;
            // isBusy() needs the handle, so its answer is stored for after close(), where isBusy()
            // falls back to it.
            m_busyAtClose = isBusy();
            close();
            m_error = error;
            return false;
        }
    }
    return true;
}

void SqliteEngine::close()
{
    if (m_busyWait)
        m_busyWait->stopWatching();
    // The kept transaction statements are dropped before the handle closes, since a statement must
    // not outlive its connection.
    m_kept.clear();
    if (m_handle) {
        // Statements still prepared are finalised by sqlite3_close_v2 once their owners drop them.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }
}

// The statement is returned even when invalid, so callers check isValid(); its reason is also kept
// as the engine's last error.
std::unique_ptr<SqlStatement> SqliteEngine::prepare(const QString& sql)
{
    auto statement = std::make_unique<SqliteStatement>(m_handle, sql);
    if (!statement->isValid())
        m_error = statement->errorString();
    return statement;
}

bool SqliteEngine::exec(const QString& sql, const QVariantList& values)
{
    SqliteStatement statement(m_handle, sql);
    if (!statement.exec(values)) {
        m_error = statement.errorString();
        return false;
    }
    // Read to the end, so a statement that yields rows (a pragma) has done all its work.
    while (statement.next()) { }
    if (statement.failed()) {
        m_error = statement.errorString();
        return false;
    }
    return true;
}

bool SqliteEngine::runKept(const QString& sql)
{
    if (!m_handle) {
        m_error = NotOpen;
        return false;
    }
    // Keyed by the whole statement text, so each savepoint name gets its own prepared statement,
    // kept until close().
    std::unique_ptr<SqliteStatement>& statement = m_kept[sql];
    if (!statement)
        statement = std::make_unique<SqliteStatement>(m_handle, sql);
    if (statement->exec())
        return true;
    m_error = statement->errorString();
    return false;
}

bool SqliteEngine::run(const char* sql)
{
    if (!m_handle) {
        m_error = NotOpen;
        return false;
    }
    if (sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    m_error = messageOf(m_handle);
    return false;
}

// IMMEDIATE takes the write lock at once (waiting for other programs), so nothing read inside the transaction
// can change before the commit and the commit cannot fail for another writer.
bool SqliteEngine::begin()
{
    return runKept(QStringLiteral("BEGIN IMMEDIATE"));
}

bool SqliteEngine::commit()
{
    return runKept(QStringLiteral("COMMIT"));
}

bool SqliteEngine::rollback()
{
    return runKept(QStringLiteral("ROLLBACK"));
}

bool SqliteEngine::savepoint(const QString& name)
{
    if (!validName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont: %1").arg(name);
        return false;
    }
    return runKept(QStringLiteral("SAVEPOINT ") + name);
}

bool SqliteEngine::releaseSavepoint(const QString& name)
{
    if (!validName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont: %1").arg(name);
        return false;
    }
    return runKept(QStringLiteral("RELEASE ") + name);
}

bool SqliteEngine::rollbackToSavepoint(const QString& name)
{
    if (!validName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont: %1").arg(name);
        return false;
    }
    return runKept(QStringLiteral("ROLLBACK TO ") + name);
}

bool SqliteEngine::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle);
}

bool SqliteEngine::isBusy() const
{
    // With no open handle, the busy answer recorded when a failed open() closed the handle is
    // returned.
    return m_handle ? busyCode(sqlite3_errcode(m_handle)) : m_busyAtClose;
}

QStringList SqliteEngine::strings(const QString& sql, const QVariantList& values) const
{
    // A failure leaves its reason in m_error and returns the rows read until then, possibly none.
    QStringList result;
    SqliteStatement statement(m_handle, sql);
    if (!statement.query(values)) {
        m_error = statement.errorString();
        return result;
    }
    while (statement.next())
        result << statement.text(0);
    if (statement.failed())
        m_error = statement.errorString();
    return result;
}

QStringList SqliteEngine::tables() const
{
    return strings(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {});
}

QStringList SqliteEngine::columns(const QString& table) const
{
    return strings(QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table });
}

QStringList SqliteEngine::indexNames(const QString& table) const
{
    return strings(QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE origin = 'c'"), { table });
}

bool SqliteEngine::hasIndexOn(const QString& table, const QString& column) const
{
    // rowid is the key of every SQLite table, so it counts as indexed without a query.
    if (column.compare(Schema::RowId, Qt::CaseInsensitive) == 0)
        return true;
    // Takes the first column (seqno 0) of every index of the table, automatic ones included, and
    // compares the names without regard to case.
    const QStringList first
        = strings(QStringLiteral("SELECT ii.name FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
                                 "WHERE ii.seqno = 0"),
            { table });
    return first.contains(column, Qt::CaseInsensitive);
}

bool SqliteEngine::fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out)
{
    out.clear();
    sqlite3_stmt* stmt = prepareOn(m_handle, sql, &m_error);
    if (!stmt)
        return false;
    // Steps the raw statement without building QVariants, taking column 0 of each row. Anything
    // other than a clean end, including a failed bind, returns false with out holding the rows
    // read so far.
    bool ok = bindAll(stmt, values);
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(stmt, 0));
    if (!ok || rc != SQLITE_DONE) {
        m_error = messageOf(m_handle);
        ok = false;
    }
    sqlite3_finalize(stmt);
    return ok;
}

bool SqliteEngine::lockExclusively()
{
    // In exclusive locking mode the lock taken by the first write transaction is kept after its commit, so
    // what follows the commit (the check, the compaction) runs under the same hold.
    return run("PRAGMA locking_mode=EXCLUSIVE") && run("BEGIN EXCLUSIVE");
}

bool SqliteEngine::reindex(const QString& table)
{
    // With the schema name the argument can only be a table, never a collation of the same name.
    QString quoted = table;
    // Double quotes inside the name are doubled, so the quoted identifier cannot end early.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return run(QStringLiteral("REINDEX main.\"%1\"").arg(quoted).toUtf8().constData());
}

bool SqliteEngine::dropIndex(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return run(QStringLiteral("DROP INDEX main.\"%1\"").arg(quoted).toUtf8().constData());
}

bool SqliteEngine::compact()
{
    return run("VACUUM");
}

bool SqliteEngine::integrityReport(int lines, QStringList& report)
{
    SqliteStatement statement(m_handle, QStringLiteral("PRAGMA integrity_check(%1)").arg(lines));
    report.clear();
    if (statement.query()) {
        while (statement.next())
            report << statement.text(0);
    }
    if (statement.failed()) {
        m_error = statement.errorString();
        return false;
    }
    return true;
}

bool SqliteEngine::checkReadable()
{
    SqliteStatement probe(m_handle, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // Reading the schema table makes SQLite read the file's header and schema, so a file that is
    // unreadable or not a database fails here.
    if (!probe.exec() || !probe.hasRow()) {
        m_error = probe.errorString();
        return false;
    }
    probe.finish();
    return true;
}
