#include "db/PgEngine.h"

#include "db/Schema.h"

#include <QSet>

#include <libpq-fe.h>

#include <deque>

namespace {

constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid Int8Oid = 20;

// Prepared statements kept on the server for reuse; the oldest beyond this are dropped.
constexpr int StatementCacheSize = 200;

/** Flags go to the server as 0/1, as the columns that hold them are integers on both engines. */
QVariantList boundValues(const QVariantList& values)
{
    QVariantList out = values;
    for (QVariant& v : out) {
        if (v.typeId() == QMetaType::Bool)
            v = QVariant(qlonglong(v.toBool() ? 1 : 0));
    }
    return out;
}

// Keeps the converted values alive while libpq reads them.
struct Params
{
    explicit Params(const QVariantList& values)
    {
        for (const QVariant& v : boundValues(values)) {
            if (!v.isValid() || v.isNull())
                storage.emplace_back();
            else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
                storage.emplace_back(QByteArray::number(v.toDouble(), 'g', 17));
            else
                storage.emplace_back(v.toString().toUtf8());
        }
        for (const auto& s : storage)
            pointers.push_back(s ? s->constData() : nullptr);
    }
    int count() const { return int(pointers.size()); }
    const char* const* values() const { return pointers.empty() ? nullptr : pointers.data(); }

    std::vector<std::optional<QByteArray>> storage;
    std::vector<const char*> pointers;
};

bool controlsTransaction(const QString& sql)
{
    static const char* const words[] = { "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "END", "START" };
    const QStringView text = QStringView(sql).trimmed();
    for (const char* word : words) {
        if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

/**
 * Runs one statement: the prepared @p name, or the text @p sql when @p name is null. Inside a transaction it runs
 * between a savepoint and its release, sent together in one round trip: a refused statement is undone alone and
 * the transaction carries on, as on SQLite, where a failed statement never spoils its transaction. The caller owns
 * the result (null when the connection failed).
 */
pg_result* runStatement(pg_conn* conn, const char* name, const char* sql, const Params& params, int format)
{
    auto send = [&] {
        return name ? PQsendQueryPrepared(conn, name, params.count(), params.values(), nullptr, nullptr, format)
                    : PQsendQueryParams(conn, sql, params.count(), nullptr, params.values(), nullptr, nullptr, format);
    };
    if (PQtransactionStatus(conn) != PQTRANS_INTRANS || !PQenterPipelineMode(conn)) {
        return name ? PQexecPrepared(conn, name, params.count(), params.values(), nullptr, nullptr, format)
                    : PQexecParams(conn, sql, params.count(), nullptr, params.values(), nullptr, nullptr, format);
    }
    const bool sent = PQsendQueryParams(conn, "SAVEPOINT brenoda_statement", 0, nullptr, nullptr, nullptr, nullptr, 0)
        && send()
        && PQsendQueryParams(conn, "RELEASE SAVEPOINT brenoda_statement", 0, nullptr, nullptr, nullptr, nullptr, 0)
        && PQpipelineSync(conn);
    pg_result* statement = nullptr;
    pg_result* savepointFailure = nullptr;
    if (sent) {
        // Three commands, each closed by a null result, then the sync point.
        for (int command = 0; command < 3; ++command) {
            while (pg_result* r = PQgetResult(conn)) {
                if (command == 1 && !statement)
                    statement = r;
                else if (command == 0 && PQresultStatus(r) == PGRES_FATAL_ERROR && !savepointFailure)
                    savepointFailure = r;
                else
                    PQclear(r);
            }
        }
        while (pg_result* r = PQgetResult(conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
    }
    PQexitPipelineMode(conn);
    if (savepointFailure) {
        // The statement never ran; the savepoint's own failure is the answer.
        PQclear(statement);
        statement = savepointFailure;
    }
    if (PQtransactionStatus(conn) == PQTRANS_INERROR)
        PQclear(PQexec(conn, "ROLLBACK TO SAVEPOINT brenoda_statement; RELEASE SAVEPOINT brenoda_statement"));
    return statement;
}

QString resultError(const pg_result* result)
{
    // A repeated primary key of one of the program's tables is worded as on every engine.
    if (QLatin1String(PQresultErrorField(result, PG_DIAG_SQLSTATE)) == QLatin1String("23505")) {
        const QString table = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_TABLE_NAME));
        const QString constraint = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME));
        const QStringList keys = Schema::keyColumns(table);
        if (!keys.isEmpty() && constraint == table + QStringLiteral("_pkey"))
            return Schema::duplicateKeyText(keys);
    }
    QString error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    return error.isEmpty() ? QString::fromUtf8(PQresStatus(PQresultStatus(result))) : error;
}

} // namespace

/**
 * A statement prepared on the server. Its current rows come from one result (all rows of exec(), or one row at a
 * time while a reading streams); results already taken in from the connection wait in a queue.
 */
class PgStatement : public SqlStatement
{
public:
    PgStatement(PgEngine* engine, const QString& name, bool valid, const QString& error)
        : m_engine(engine)
        , m_name(name.toUtf8())
        , m_valid(valid)
        , m_error(error)
    {
    }
    /** A statement whose preparation met another program's lock: it is prepared at its first use. */
    PgStatement(PgEngine* engine, const QString& pendingSql)
        : m_engine(engine)
        , m_valid(true)
        , m_pendingSql(pendingSql)
    {
    }
    ~PgStatement() override { finish(); }

    bool isValid() const override { return m_valid; }

    bool exec(const QVariantList& values) override
    {
        finish();
        if (!start())
            return false;
        const Params params(values);
        PgResult result(runStatement(m_engine->m_conn.handle(), m_name.constData(), nullptr, params, 0));
        if (!check(result.raw()))
            return false;
        m_affected = result.affectedRows();
        m_current = std::move(result);
        m_row = 0;
        return true;
    }

    bool query(const QVariantList& values) override
    {
        finish();
        if (!start())
            return false;
        pg_conn* conn = m_engine->m_conn.handle();
        const Params params(values);
        if (!PQsendQueryPrepared(conn, m_name.constData(), params.count(), params.values(), nullptr, nullptr, 0)) {
            setError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), QString());
            return false;
        }
        PQsetSingleRowMode(conn);
        m_streaming = true;
        m_engine->m_reading = this;
        // The first result tells whether the statement runs at all; a row waits in the queue for next().
        takeOne();
        m_row = -1;
        return !m_failed;
    }

    bool next() override
    {
        if (m_current.raw() && m_row + 1 < m_current.rows()) {
            ++m_row;
            return true;
        }
        while (!m_queue.empty()) {
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_current.rows() > 0) {
                m_row = 0;
                return true;
            }
        }
        // The usual way through a large reading: straight from the connection, one row a result.
        if (m_streaming) {
            pg_conn* conn = m_engine->m_conn.handle();
            pg_result* raw = PQgetResult(conn);
            if (raw && PQresultStatus(raw) == PGRES_SINGLE_TUPLE) {
                m_current = PgResult(raw);
                m_row = 0;
                return true;
            }
            endReading(raw);
        }
        m_current = PgResult();
        m_row = -1;
        return false;
    }

    bool hasRow() const override { return m_current.raw() && m_row >= 0 && m_row < m_current.rows(); }

    void finish() override
    {
        if (m_streaming) {
            // The rest of the rows are read and dropped: cancelling instead could reach the server after the
            // reading ended and cancel the statement that follows it.
            pg_conn* conn = m_engine->m_conn.handle();
            while (pg_result* r = PQgetResult(conn))
                PQclear(r);
            m_streaming = false;
        }
        if (m_engine->m_reading == this)
            m_engine->m_reading = nullptr;
        m_queue.clear();
        m_current = PgResult();
        m_row = -1;
    }

    int columnCount() const override { return m_current.columns(); }
    QVariant value(int column) const override { return hasRow() ? m_current.value(m_row, column) : QVariant(); }
    bool isNull(int column) const override { return !hasRow() || m_current.isNull(m_row, column); }
    qint64 int64(int column) const override
    {
        if (!hasRow() || m_current.isNull(m_row, column))
            return 0;
        return QByteArray(PQgetvalue(m_current.raw(), m_row, column)).toLongLong();
    }
    QString text(int column) const override { return hasRow() ? m_current.text(m_row, column) : QString(); }
    qint64 rowsAffected() const override { return m_affected; }

    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_error; }
    bool failedBusy() const override { return m_failedBusy; }

    /** Takes every result still coming for this reading into the queue, leaving the connection free. */
    void takeRest()
    {
        while (m_streaming && takeOne()) { }
    }

private:
    bool start()
    {
        m_failed = false;
        m_failedBusy = false;
        m_affected = 0;
        m_engine->m_busy = false;
        if (!m_valid) {
            m_failed = true;
            return false;
        }
        if (!m_engine->isOpen()) {
            setError(QStringLiteral("Nincs kapcsolat az adatbázissal."), QString());
            return false;
        }
        m_engine->settleReading();
        m_engine->dropGivenUpStatements();
        if (!m_pendingSql.isEmpty()) {
            QString name;
            if (!m_engine->prepareOnServer(m_pendingSql, name)) {
                m_failed = true;
                m_error = m_engine->m_error;
                m_failedBusy = m_engine->m_busy;
                // Still held: the next use tries again. Refused for another reason: the statement is no good.
                if (!m_failedBusy) {
                    m_valid = false;
                    m_pendingSql.clear();
                }
                return false;
            }
            m_name = name.toUtf8();
            m_pendingSql.clear();
        }
        return true;
    }

    /** Reads one result of the streaming reading into the queue; false at its end or on an error. */
    bool takeOne()
    {
        pg_result* raw = PQgetResult(m_engine->m_conn.handle());
        if (!raw) {
            endStream();
            return false;
        }
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            m_queue.emplace_back(raw);
            return true;
        }
        endReading(raw);
        return false;
    }

    /** The closing result (no rows) or an error (check() keeps it): the reading is over once libpq says so. */
    void endReading(pg_result* last)
    {
        if (last) {
            PgResult result(last);
            check(last);
            while (pg_result* rest = PQgetResult(m_engine->m_conn.handle()))
                PQclear(rest);
        }
        endStream();
    }

    void endStream()
    {
        m_streaming = false;
        if (m_engine->m_reading == this)
            m_engine->m_reading = nullptr;
    }

    bool check(const pg_result* result)
    {
        if (!result) {
            setError(QString::fromUtf8(PQerrorMessage(m_engine->m_conn.handle())).trimmed(), QString());
            return false;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE)
            return true;
        setError(resultError(result), QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)));
        return false;
    }

    void setError(const QString& error, const QString& sqlState)
    {
        m_failed = true;
        m_error = error;
        m_failedBusy = PgEngine::isBusyState(sqlState);
        m_engine->setError(error, sqlState);
    }

    PgEngine* m_engine;
    QByteArray m_name;
    bool m_valid;
    QString m_pendingSql; // set while the statement waits to be prepared
    QString m_error;
    bool m_failed = false;
    bool m_failedBusy = false;
    bool m_streaming = false;
    qint64 m_affected = 0;
    PgResult m_current;
    int m_row = -1;
    std::deque<PgResult> m_queue;
};

PgEngine::PgEngine() = default;

PgEngine::~PgEngine()
{
    close();
}

bool PgEngine::open(const PgConnectOptions& options)
{
    close();
    m_location = QStringLiteral("%1:%2/%3").arg(options.host).arg(options.port).arg(options.database);
    if (!m_conn.open(options)) {
        setError(m_conn.errorString(), QString());
        return false;
    }
    // Dates and numbers as the program reads them, whatever the server's defaults. The program's statements
    // are short: compiling them to machine code (jit) costs more than it saves. A million-row list sorted by a
    // column without an index stays in the server's memory instead of spilling to disk.
    if (!m_conn.execScript(QStringLiteral("SET datestyle = ISO, YMD; SET extra_float_digits = 1; SET jit = off;"
                                          " SET work_mem = '64MB'"))
        || !setLockTimeoutMs(m_lockTimeoutMs)) {
        setError(m_conn.errorString(), m_conn.sqlState());
        m_conn.close();
        return false;
    }
    m_error.clear();
    return true;
}

bool PgEngine::isOpen() const
{
    return m_conn.isOpen();
}

void PgEngine::close()
{
    if (m_reading)
        m_reading->finish();
    m_prepared.clear();
    m_preparedOrder.clear();
    m_givenUp.clear();
    m_hold = Hold::None;
    m_conn.close();
}

QString PgEngine::numberPlaceholders(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int number = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A quoted text or name runs to the next lone quote of its kind; a doubled quote stays inside.
            qsizetype end = i + 1;
            while (end < n) {
                if (sql.at(end) == c) {
                    if (end + 1 < n && sql.at(end + 1) == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            out += QStringView(sql).mid(i, end - i + 1);
            i = end;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            qsizetype end = sql.indexOf(u'\n', i);
            if (end < 0)
                end = n - 1;
            out += QStringView(sql).mid(i, end - i + 1);
            i = end;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n - 1 : end + 1;
            out += QStringView(sql).mid(i, end - i + 1);
            i = end;
        } else if (c == u'?') {
            out += u'$' + QString::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

bool PgEngine::isBusyState(const QString& sqlState)
{
    // lock_not_available (lock_timeout, NOWAIT), serialization_failure, deadlock_detected
    return sqlState == QLatin1String("55P03") || sqlState == QLatin1String("40001")
        || sqlState == QLatin1String("40P01");
}

void PgEngine::setError(const QString& error, const QString& sqlState)
{
    m_error = error;
    m_busy = isBusyState(sqlState);
}

bool PgEngine::takeResult(bool ok)
{
    if (ok) {
        m_busy = false;
        return true;
    }
    setError(m_conn.errorString(), m_conn.sqlState());
    return false;
}

void PgEngine::settleReading()
{
    if (m_reading) {
        PgStatement* reading = m_reading;
        m_reading = nullptr;
        reading->takeRest();
    }
}

void PgEngine::dropGivenUpStatements()
{
    if (m_givenUp.isEmpty() || PQtransactionStatus(m_conn.handle()) == PQTRANS_INERROR)
        return;
    for (const QString& name : std::as_const(m_givenUp))
        m_conn.exec(QStringLiteral("DEALLOCATE ") + name);
    m_givenUp.clear();
}

std::unique_ptr<SqlStatement> PgEngine::prepare(const QString& sql)
{
    if (!isOpen())
        return std::make_unique<PgStatement>(
            this, QString(), false, QStringLiteral("Nincs kapcsolat az adatbázissal."));
    m_busy = false;
    QString name;
    if (prepareOnServer(sql, name))
        return std::make_unique<PgStatement>(this, name, true, QString());
    // The server parses under the locks of the tables the statement names: while another program holds one, the
    // statement is not refused; its use reports the hold, and prepares it once the hold is gone.
    if (m_busy)
        return std::make_unique<PgStatement>(this, sql);
    return std::make_unique<PgStatement>(this, name, false, m_error);
}

bool PgEngine::prepareOnServer(const QString& sql, QString& name)
{
    const auto found = m_prepared.constFind(sql);
    if (found != m_prepared.cend()) {
        m_preparedOrder.removeOne(sql);
        m_preparedOrder.append(sql);
        name = found.value();
        return true;
    }
    settleReading();
    dropGivenUpStatements();
    name = QStringLiteral("b%1").arg(++m_statementCounter);
    // A statement the server refuses must not spoil the transaction it is prepared in (see runStatement()).
    const bool guard = PQtransactionStatus(m_conn.handle()) == PQTRANS_INTRANS;
    if (guard && !m_conn.exec(QStringLiteral("SAVEPOINT brenoda_statement"))) {
        setError(m_conn.errorString(), m_conn.sqlState());
        return false;
    }
    if (!m_conn.prepare(name, numberPlaceholders(sql))) {
        setError(m_conn.errorString(), m_conn.sqlState());
        if (guard)
            m_conn.execScript(
                QStringLiteral("ROLLBACK TO SAVEPOINT brenoda_statement; RELEASE SAVEPOINT brenoda_statement"));
        return false;
    }
    if (guard)
        m_conn.exec(QStringLiteral("RELEASE SAVEPOINT brenoda_statement"));
    // Kept for the next prepare() of the same text; the statements of the program are few, built ones many.
    m_prepared.insert(sql, name);
    m_preparedOrder.append(sql);
    while (m_preparedOrder.size() > StatementCacheSize)
        m_givenUp.append(m_prepared.take(m_preparedOrder.takeFirst()));
    return true;
}

bool PgEngine::exec(const QString& sql, const QVariantList& values)
{
    if (!isOpen()) {
        setError(QStringLiteral("Nincs kapcsolat az adatbázissal."), QString());
        return false;
    }
    settleReading();
    dropGivenUpStatements();
    if (controlsTransaction(sql))
        return takeResult(m_conn.exec(numberPlaceholders(sql), boundValues(values)));
    const Params params(values);
    PgResult result(runStatement(m_conn.handle(), nullptr, numberPlaceholders(sql).toUtf8().constData(), params, 0));
    pg_result* raw = result.raw();
    if (!raw) {
        setError(QString::fromUtf8(PQerrorMessage(m_conn.handle())).trimmed(), QString());
        return false;
    }
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        setError(resultError(raw), QString::fromLatin1(PQresultErrorField(raw, PG_DIAG_SQLSTATE)));
        return false;
    }
    m_busy = false;
    return true;
}

bool PgEngine::begin()
{
    settleReading();
    if (!m_conn.begin())
        return takeResult(false);
    if (m_conn.exec(QStringLiteral("SELECT pg_advisory_xact_lock($1::bigint)"), { WriteKey }))
        return takeResult(true);
    setError(m_conn.errorString(), m_conn.sqlState());
    m_conn.rollback();
    return false;
}

bool PgEngine::setLockTimeoutMs(int ms)
{
    m_lockTimeoutMs = ms;
    if (!m_conn.isOpen())
        return true;
    settleReading();
    return takeResult(m_conn.exec(
        QStringLiteral("SELECT set_config('lock_timeout', $1, false)"), { QStringLiteral("%1ms").arg(ms) }));
}

bool PgEngine::commit()
{
    settleReading();
    return takeResult(m_conn.commit());
}

bool PgEngine::rollback()
{
    settleReading();
    return takeResult(m_conn.rollback());
}

bool PgEngine::savepoint(const QString& name)
{
    settleReading();
    return takeResult(m_conn.savepoint(name));
}

bool PgEngine::releaseSavepoint(const QString& name)
{
    settleReading();
    return takeResult(m_conn.releaseSavepoint(name));
}

bool PgEngine::rollbackToSavepoint(const QString& name)
{
    settleReading();
    return takeResult(m_conn.rollbackToSavepoint(name));
}

bool PgEngine::inTransaction() const
{
    return m_conn.inTransaction();
}

QStringList PgEngine::listText(const QString& sql, const QVariantList& values) const
{
    auto* self = const_cast<PgEngine*>(this);
    self->settleReading();
    PgResult r;
    if (!self->m_conn.exec(sql, values, &r)) {
        self->setError(m_conn.errorString(), m_conn.sqlState());
        return {};
    }
    QStringList out;
    for (int i = 0; i < r.rows(); ++i)
        out.append(r.text(i, 0));
    return out;
}

QStringList PgEngine::tables() const
{
    return listText(QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'p')"
                                   " AND c.relnamespace = current_schema()::regnamespace ORDER BY c.relname"),
        {});
}

QStringList PgEngine::columns(const QString& table) const
{
    // rowid is the engine's own row number, as on SQLite, not one of the table's columns.
    return listText(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema ="
                                   " current_schema() AND table_name = lower($1) AND column_name <> 'rowid'"
                                   " ORDER BY ordinal_position"),
        { table });
}

QStringList PgEngine::indexNames(const QString& table) const
{
    // Indexes of constraints (the primary key, the unique rowid) are part of the table, not made by CREATE INDEX.
    return listText(
        QStringLiteral("SELECT i.relname FROM pg_catalog.pg_index x"
                       " JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid"
                       " JOIN pg_catalog.pg_class t ON t.oid = x.indrelid"
                       " WHERE t.relname = lower($1) AND t.relnamespace = current_schema()::regnamespace"
                       " AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c WHERE c.conindid = x.indexrelid)"
                       " ORDER BY i.relname"),
        { table });
}

bool PgEngine::hasIndexOn(const QString& table, const QString& column) const
{
    return !listText(QStringLiteral("SELECT 1 FROM pg_catalog.pg_index x"
                                    " JOIN pg_catalog.pg_class t ON t.oid = x.indrelid"
                                    " JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = x.indkey[0]"
                                    " WHERE t.relname = lower($1) AND t.relnamespace = current_schema()::regnamespace"
                                    " AND a.attname = lower($2) LIMIT 1"),
        { table, column })
                .isEmpty();
}

bool PgEngine::fetchIds(const QString& sql, const QVariantList& values, std::vector<qint64>& out)
{
    out.clear();
    if (!isOpen()) {
        setError(QStringLiteral("Nincs kapcsolat az adatbázissal."), QString());
        return false;
    }
    settleReading();
    dropGivenUpStatements();
    // Binary results: eight (or four) bytes a number instead of its digits, read without parsing.
    const Params params(boundValues(values));
    PgResult result(runStatement(m_conn.handle(), nullptr, numberPlaceholders(sql).toUtf8().constData(), params, 1));
    pg_result* raw = result.raw();
    if (!raw || PQresultStatus(raw) != PGRES_TUPLES_OK) {
        setError(raw ? resultError(raw) : QString::fromUtf8(PQerrorMessage(m_conn.handle())).trimmed(),
            raw ? QString::fromLatin1(PQresultErrorField(raw, PG_DIAG_SQLSTATE)) : QString());
        return false;
    }
    const int rows = PQntuples(raw);
    const Oid type = PQftype(raw, 0);
    if (type != Int8Oid && type != Int4Oid && type != Int2Oid) {
        setError(QStringLiteral("Az azonosítók nem egész számok."), QString());
        return false;
    }
    out.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        if (PQgetisnull(raw, i, 0))
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(raw, i, 0));
        const int length = PQgetlength(raw, i, 0);
        quint64 v = 0;
        for (int b = 0; b < length; ++b)
            v = (v << 8) | bytes[b];
        // Sign-extend the shorter widths.
        const int bits = length * 8;
        qint64 value = bits < 64 && (v >> (bits - 1)) ? qint64(v | (~quint64(0) << bits)) : qint64(v);
        out.push_back(value);
    }
    m_busy = false;
    return true;
}

bool PgEngine::insertSkippingDuplicates(const QString& table, const QStringList& columns, const QString& key,
    const QList<QVariantList>& rows, std::vector<bool>& refused, QString* refusal)
{
    refused.assign(size_t(rows.size()), false);
    if (refusal)
        *refusal = Schema::duplicateKeyText({ key });
    if (rows.isEmpty())
        return true;
    if (!isOpen()) {
        setError(QStringLiteral("Nincs kapcsolat az adatbázissal."), QString());
        return false;
    }
    const qsizetype keyIndex = columns.indexOf(key);
    Q_ASSERT(keyIndex >= 0);
    settleReading();
    dropGivenUpStatements();
    // Names are the program's own (tables and columns of the layout), never input.
    const QString list = columns.join(QStringLiteral(", "));
    const bool outside = !inTransaction();
    if (outside && !m_conn.begin())
        return takeResult(false);
    auto fail = [&] {
        setError(m_conn.errorString(), m_conn.sqlState());
        if (outside)
            m_conn.rollback();
        else
            m_conn.execScript(QStringLiteral("ROLLBACK TO SAVEPOINT brenoda_batch; RELEASE SAVEPOINT brenoda_batch"));
        return false;
    };
    if (!m_conn.exec(QStringLiteral("SAVEPOINT brenoda_batch")))
        return fail();

    // A key that came earlier in the batch is refused at once; the first of each is looked up in the table.
    QHash<QString, int> firstLine;
    firstLine.reserve(rows.size());
    QByteArray keys = "{";
    for (int i = 0; i < rows.size(); ++i) {
        const QString k = rows.at(i).at(keyIndex).toString();
        if (firstLine.contains(k)) {
            refused[size_t(i)] = true;
            continue;
        }
        firstLine.insert(k, i);
        QByteArray element = k.toUtf8();
        element.replace('\\', "\\\\").replace('"', "\\\"");
        if (keys.size() > 1)
            keys += ',';
        keys += '"' + element + '"';
    }
    keys += '}';
    PgResult present;
    if (!m_conn.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ANY($1::text[])").arg(key, table),
            { QString::fromUtf8(keys) }, &present))
        return fail();
    for (int r = 0; r < present.rows(); ++r) {
        const auto it = firstLine.constFind(present.text(r, 0));
        if (it != firstLine.cend())
            refused[size_t(it.value())] = true;
    }

    // The rest goes straight into the table.
    auto copyRows = [&](const QString& target, bool numbered) {
        if (!m_conn.copyInStart(QStringLiteral("COPY %1 (%2%3) FROM STDIN")
                                    .arg(target, numbered ? QStringLiteral("line, ") : QString(), list)))
            return false;
        QVariantList line;
        for (int i = 0; i < rows.size(); ++i) {
            if (!numbered && refused[size_t(i)])
                continue;
            line.clear();
            if (numbered)
                line << i;
            line += boundValues(rows.at(i));
            if (!m_conn.copyInRow(line)) {
                m_conn.copyInAbort(m_conn.errorString());
                return false;
            }
        }
        return m_conn.copyInFinish();
    };
    if (copyRows(table, false)) {
        if (!m_conn.exec(QStringLiteral("RELEASE SAVEPOINT brenoda_batch")) || (outside && !m_conn.commit()))
            return fail();
        m_busy = false;
        return true;
    }
    if (m_conn.sqlState() != QLatin1String("23505"))
        return fail();

    // Another program added one of the keys since the look-up: the batch goes again through a temporary table
    // (with the types of the table's columns; made again if a rollback took it away) and one INSERT that leaves
    // out every key already there.
    if (!m_conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT brenoda_batch")))
        return fail();
    const QString load = QStringLiteral("load_") + table.toLower();
    if (!m_conn.exec(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 AS SELECT 0 AS line, %2 FROM %3"
                                    " WITH NO DATA")
                         .arg(load, list, table))
        || !m_conn.exec(QStringLiteral("TRUNCATE ") + load) || !copyRows(load, true))
        return fail();
    // A row left out by ON CONFLICT returns nothing: the keys that come back are the ones written.
    PgResult written;
    if (!m_conn.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ORDER BY line ON CONFLICT (%4) DO NOTHING"
                                    " RETURNING %4")
                         .arg(table, list, load, key),
            {}, &written))
        return fail();
    QSet<QString> writtenKeys;
    writtenKeys.reserve(written.rows());
    for (int r = 0; r < written.rows(); ++r)
        writtenKeys.insert(written.text(r, 0));
    for (auto it = firstLine.cbegin(); it != firstLine.cend(); ++it)
        refused[size_t(it.value())] = !writtenKeys.contains(it.key());
    if (!m_conn.exec(QStringLiteral("RELEASE SAVEPOINT brenoda_batch")) || (outside && !m_conn.commit()))
        return fail();
    m_busy = false;
    return true;
}

bool PgEngine::takeHold(bool exclusive, bool* refused, int* holders)
{
    if (refused)
        *refused = false;
    if (holders)
        *holders = -1;
    const Hold wanted = exclusive ? Hold::Exclusive : Hold::Shared;
    if (m_hold == wanted)
        return true;
    releaseHold();
    settleReading();
    const auto mode = exclusive ? PgConnection::LockMode::Exclusive : PgConnection::LockMode::Shared;
    bool taken = false;
    if (!m_conn.tryLock(HoldKey, mode, &taken))
        return takeResult(false);
    if (taken) {
        m_hold = wanted;
        return true;
    }
    if (refused)
        *refused = true;
    if (holders && exclusive)
        *holders = holdHolders();
    // Another program holding the database is a refusal, not a fault: isBusy() says so.
    m_busy = true;
    m_error = exclusive ? QStringLiteral("Az adatbázist más program használja.")
                        : QStringLiteral("Az adatbázison karbantartás fut.");
    return false;
}

void PgEngine::releaseHold()
{
    if (m_hold == Hold::None)
        return;
    settleReading();
    m_conn.unlock(
        HoldKey, m_hold == Hold::Exclusive ? PgConnection::LockMode::Exclusive : PgConnection::LockMode::Shared);
    m_hold = Hold::None;
}

int PgEngine::holdHolders()
{
    settleReading();
    const std::optional<int> count = m_conn.lockHolders(HoldKey);
    if (!count) {
        setError(m_conn.errorString(), m_conn.sqlState());
        return -1;
    }
    return *count;
}
