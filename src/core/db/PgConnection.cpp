/*
 * Wraps one libpq connection: open() connects with keyword parameters, and every statement then
 * goes through exec, execPrepared or streamQuery, whose QVariant parameters paramText turns into
 * server-parsed text kept alive by BoundParams. checkResult is the single place that judges a
 * server answer, takes ownership of it and fills m_error and m_sqlState, which later calls
 * overwrite. PgResult owns one pg_result and turns its text cells into numbers, booleans or
 * strings by column type. A bulk load must run copyInStart, then copyInRow any number of times,
 * then copyInFinish or copyInAbort; while m_copying is set, the statement methods refuse to run.
 */
#include "db/PgConnection.h"

#include "settings/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <vector>

namespace {

// Type oids of the built-in types whose values become numbers or booleans.
constexpr Oid BoolOid = 16;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid NumericOid = 1700;

// copyInRow sends the buffer once it reaches this size; copyInStart reserves 4096 bytes more so
// the row that crosses the limit rarely makes the buffer grow.
constexpr int CopyBlockSize = 256 * 1024;

QString trimmedMessage(const char* message)
{
    return QString::fromUtf8(message).trimmed();
}

// A bound value in the text format the server parses for any parameter type.
std::optional<QByteArray> paramText(const QVariant& value)
{
    // An invalid or null QVariant yields no text, which becomes a null pointer in BoundParams and
    // reaches the server as SQL NULL; a double keeps 17 significant digits so it reads back
    // unchanged, e.g. 0.1 is sent as "0.10000000000000001".
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "t" : "f");
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

// Keeps the converted values alive while libpq reads the pointers.
struct BoundParams
{
    explicit BoundParams(const QVariantList& params)
    {
        // The pointers are taken only after every value is stored, so no later push_back moves a
        // QByteArray whose data a pointer already refers to.
        storage.reserve(size_t(params.size()));
        pointers.reserve(size_t(params.size()));
        for (const QVariant& v : params)
            storage.push_back(paramText(v));
        for (const auto& s : storage)
            pointers.push_back(s ? s->constData() : nullptr);
    }
    int count() const { return int(pointers.size()); }
    // With no parameters libpq gets a null array rather than a pointer into an empty vector.
    const char* const* values() const { return pointers.empty() ? nullptr : pointers.data(); }

    std::vector<std::optional<QByteArray>> storage;
    std::vector<const char*> pointers;
};

bool validSavepointName(const QString& name)
{
    // Savepoint names are spliced into the SQL text because they cannot be bound, so only a letter
    // or underscore followed by at most 62 letters, digits or underscores passes: "sp_1" is
    // accepted, "1sp" and "a b" are refused.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return pattern.match(name).hasMatch();
}

const char* lockFunction(PgConnection::LockMode mode, bool tryOnly, bool unlock)
{
    // unlock takes precedence over tryOnly; the non-try forms wait on the server until the lock is
    // granted.
    const bool shared = mode == PgConnection::LockMode::Shared;
    if (unlock)
        return shared ? "SELECT pg_advisory_unlock_shared($1::bigint)" : "SELECT pg_advisory_unlock($1::bigint)";
    if (tryOnly)
        return shared ? "SELECT pg_try_advisory_lock_shared($1::bigint)" : "SELECT pg_try_advisory_lock($1::bigint)";
    return shared ? "SELECT pg_advisory_lock_shared($1::bigint)" : "SELECT pg_advisory_lock($1::bigint)";
}

} // namespace

PgConnectOptions PgConnectOptions::fromSettings(const DatabaseSettings& settings)
{
    // connectTimeoutSeconds is not in the settings and keeps its default.
    PgConnectOptions o;
    o.host = settings.host;
    o.port = settings.port;
    o.database = settings.name;
    o.user = settings.user;
    o.password = settings.password;
    o.sslMode = settings.sslMode;
    return o;
}

// Takes ownership of the result; a null result reads as no rows and no columns.
PgResult::PgResult(pg_result* result)
    : m_result(result)
{
}

PgResult::~PgResult()
{
    if (m_result)
        PQclear(m_result);
}

PgResult::PgResult(PgResult&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        // The held result is cleared before the other's is taken, so nothing leaks on
        // reassignment.
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

QString PgResult::columnName(int column) const
{
    return m_result ? QString::fromUtf8(PQfname(m_result, column)) : QString();
}

bool PgResult::isNull(int row, int column) const
{
    // A row or column past the end counts as null, so text() and value() return an empty value
    // instead of reading outside the result.
    return !m_result || row >= rows() || column >= columns() || PQgetisnull(m_result, row, column);
}

QString PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QVariant PgResult::value(int row, int column) const
{
    if (isNull(row, column))
        return QVariant();
    const char* raw = PQgetvalue(m_result, row, column);
    // Chosen by the column's type oid: "t" becomes true, an int2/int4/int8/oid cell such as "42"
    // becomes the qlonglong 42, float and numeric cells become double, anything else stays text.
    switch (PQftype(m_result, column)) {
    case BoolOid:
        return QVariant(raw[0] == 't');
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QVariant(QByteArray(raw).toLongLong());
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return QVariant(QByteArray(raw).toDouble());
    default:
        return QVariant(text(row, column));
    }
}

QString PgResult::commandStatus() const
{
    return m_result ? QString::fromLatin1(PQcmdStatus(m_result)) : QString();
}

qlonglong PgResult::affectedRows() const
{
    // Statements that report no row count give an empty tag, which parses as 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toLongLong() : 0;
}

PgConnection::~PgConnection()
{
    close();
}

bool PgConnection::open(const PgConnectOptions& options)
{
    // Reopening drops the previous connection and any COPY in progress first.
    close();
    const QByteArray host = options.host.toUtf8();
    const QByteArray port = QByteArray::number(options.port);
    const QByteArray database = options.database.toUtf8();
    const QByteArray user = options.user.toUtf8();
    const QByteArray password = options.password.toUtf8();
    // An empty sslMode falls back to "prefer", and the timeout is clamped to at least one second,
    // so 0 becomes 1.
    const QByteArray sslMode = options.sslMode.isEmpty() ? QByteArray("prefer") : options.sslMode.toUtf8();
    const QByteArray timeout = QByteArray::number(std::max(1, options.connectTimeoutSeconds));
    // Parameters one by one: a value holding spaces or "key=value" stays one value. expand_dbname is off, so a
    // database name is never read as a connection string.
    // The server probes a connection that has been silent for a minute: a computer that vanished (power cut,
    // lost network) while holding a lock or the write turn is dropped within two minutes, with all it held,
    // instead of after the system's two hours.
    const char* keywords[] = { "host", "port", "dbname", "user", "password", "sslmode", "connect_timeout",
        "client_encoding", "application_name", "options", nullptr };
    // An empty password is passed as a null value, which libpq treats as the keyword not given.
    const char* values[] = { host.constData(), port.constData(), database.constData(), user.constData(),
        password.isEmpty() ? nullptr : password.constData(), sslMode.constData(), timeout.constData(), "UTF8",
        "brenoda", "-c tcp_keepalives_idle=60 -c tcp_keepalives_interval=10 -c tcp_keepalives_count=6", nullptr };
    m_conn = PQconnectdbParams(keywords, values, 0);
    // libpq returns no connection object only when it cannot allocate one.
    if (!m_conn) {
        m_error = QStringLiteral("Nincs elég memória a kapcsolathoz.");
        return false;
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The error is read before PQfinish, since the message lives in the connection object.
        setConnectionError();
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    // Server notices (a warning about a lock not held, ...) would otherwise go to standard error; every outcome
    // that matters is read from the results.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_error.clear();
    return true;
}

void PgConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    // Resetting the COPY state keeps a later connection from starting out as if mid-COPY.
    m_copying = false;
    m_copyBuffer.clear();
}

bool PgConnection::isOpen() const
{
    // The status can turn bad after a lost connection even though the object still exists.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PgConnection::setConnectionError()
{
    // libpq's own message wins; when it is empty, the fallback depends on whether a COPY is
    // running. No server SQLSTATE applies to these failures, so the old one is cleared.
    m_error = m_conn ? trimmedMessage(PQerrorMessage(m_conn)) : QString();
    if (m_error.isEmpty())
        m_error = m_copying ? QStringLiteral("Folyamatban lévő COPY alatt más utasítás nem futhat.")
                            : QStringLiteral("Nincs kapcsolat az adatbázissal.");
    m_sqlState.clear();
}

bool PgConnection::checkResult(pg_result* result, PgResult* out)
{
    // Owning the result from the start means it is cleared on every failure path; on success it is
    // moved into @p out, or freed here when out is null.
    PgResult owned(result);
    if (!result) {
        setConnectionError();
        return false;
    }
    const ExecStatusType status = PQresultStatus(result);
    // PGRES_SINGLE_TUPLE counts as success for streamQuery's rows; any other status, PGRES_COPY_IN
    // included, is a failure here.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
        m_error = trimmedMessage(PQresultErrorMessage(result));
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(PQresStatus(status));
        // The five-character SQLSTATE stays available so callers can tell kinds of server error
        // apart.
        m_sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        return false;
    }
    m_sqlState.clear();
    if (out)
        *out = std::move(owned);
    return true;
}

bool PgConnection::exec(const QString& sql, const QVariantList& params, PgResult* result)
{
    if (!m_conn || m_copying) {
        setConnectionError();
        return false;
    }
    const BoundParams bound(params);
    // Parameter types are left for the server to infer, and results come back in text format.
    return checkResult(
        PQexecParams(m_conn, sql.toUtf8().constData(), bound.count(), nullptr, bound.values(), nullptr, nullptr, 0),
        result);
}

bool PgConnection::execScript(const QString& sql)
{
    if (!m_conn || m_copying) {
        setConnectionError();
        return false;
    }
    // Sent without parameters, so the text may hold several statements separated by semicolons;
    // libpq hands back only the last statement's result.
    return checkResult(PQexec(m_conn, sql.toUtf8().constData()), nullptr);
}

bool PgConnection::prepare(const QString& name, const QString& sql)
{
    if (!m_conn) {
        setConnectionError();
        return false;
    }
    // The prepared statement stays on this connection under @p name until the connection ends.
    return checkResult(PQprepare(m_conn, name.toUtf8().constData(), sql.toUtf8().constData(), 0, nullptr), nullptr);
}

bool PgConnection::execPrepared(const QString& name, const QVariantList& params, PgResult* result)
{
    if (!m_conn || m_copying) {
        setConnectionError();
        return false;
    }
    const BoundParams bound(params);
    return checkResult(
        PQexecPrepared(m_conn, name.toUtf8().constData(), bound.count(), bound.values(), nullptr, nullptr, 0), result);
}

bool PgConnection::begin()
{
    return exec(QStringLiteral("BEGIN"));
}

bool PgConnection::commit()
{
    // COMMIT of a failed transaction answers "ROLLBACK" without an error: that is a failure here.
    PgResult result;
    // On failure exec has already set the error; the ROLLBACK check below covers the case that
    // exec reports as success.
    if (!exec(QStringLiteral("COMMIT"), {}, &result))
        return false;
    if (result.commandStatus() == QLatin1String("ROLLBACK")) {
        m_error = QStringLiteral("A tranzakció hiba miatt visszavonva, semmi sem lett mentve.");
        return false;
    }
    return true;
}

bool PgConnection::rollback()
{
    return exec(QStringLiteral("ROLLBACK"));
}

bool PgConnection::savepoint(const QString& name)
{
    // Checked before splicing, because the name becomes part of the SQL text.
    if (!validSavepointName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont név: %1").arg(name);
        return false;
    }
    return exec(QStringLiteral("SAVEPOINT ") + name);
}

bool PgConnection::rollbackToSavepoint(const QString& name)
{
    if (!validSavepointName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont név: %1").arg(name);
        return false;
    }
    return exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

bool PgConnection::releaseSavepoint(const QString& name)
{
    if (!validSavepointName(name)) {
        m_error = QStringLiteral("Érvénytelen mentési pont név: %1").arg(name);
        return false;
    }
    return exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

bool PgConnection::inTransaction() const
{
    if (!m_conn)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    // PQTRANS_INERROR still needs a ROLLBACK, and PQTRANS_ACTIVE means a command is in progress,
    // so both count as inside a transaction.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool PgConnection::copyInStart(const QString& copySql)
{
    if (!m_conn || m_copying) {
        setConnectionError();
        return false;
    }
    pg_result* raw = PQexec(m_conn, copySql.toUtf8().constData());
    if (!raw) {
        setConnectionError();
        return false;
    }
    // checkResult takes ownership of the result either way: it records the server's error, or, for
    // a statement that ran but is not a COPY FROM STDIN, the message set below replaces nothing
    // useful.
    if (PQresultStatus(raw) != PGRES_COPY_IN) {
        if (checkResult(raw, nullptr))
            m_error = QStringLiteral("Nem COPY FROM STDIN utasítás.");
        return false;
    }
    // The PGRES_COPY_IN result carries no data; the connection is now waiting for rows.
    PQclear(raw);
    m_copying = true;
    m_copyBuffer.clear();
    m_copyBuffer.reserve(CopyBlockSize + 4096);
    return true;
}

void PgConnection::appendCopyField(QByteArray& line, const QVariant& value)
{
    // The escapes of COPY's text format: null is \N, and a field holding a tab, e.g. "a<tab>b", is
    // written as "a\tb" so the tab cannot split the field.
    const std::optional<QByteArray> text = paramText(value);
    if (!text) {
        line += "\\N";
        return;
    }
    for (const char c : *text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

bool PgConnection::copyInRow(const QVariantList& values)
{
    if (!m_copying) {
        m_error = QStringLiteral("Nincs folyamatban COPY.");
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_copyBuffer += '\t';
        appendCopyField(m_copyBuffer, values.at(i));
    }
    m_copyBuffer += '\n';
    // For 100-byte rows, the buffer first reaches 262144 bytes on row 2622, and that row triggers
    // the send.
    return m_copyBuffer.size() < CopyBlockSize || flushCopyBuffer();
}

bool PgConnection::flushCopyBuffer()
{
    if (m_copyBuffer.isEmpty())
        return true;
    // Any answer but 1 means the data was not queued.
    if (PQputCopyData(m_conn, m_copyBuffer.constData(), int(m_copyBuffer.size())) != 1) {
        setConnectionError();
        return false;
    }
    m_copyBuffer.clear();
    return true;
}

bool PgConnection::copyInFinish(qlonglong* rowsLoaded)
{
    if (!m_copying) {
        m_error = QStringLiteral("Nincs folyamatban COPY.");
        return false;
    }
    bool ok = flushCopyBuffer();
    m_copying = false;
    // When the last send failed, ending with an error message makes the server fail the COPY, so
    // no part of the load is kept.
    if (PQputCopyEnd(m_conn, ok ? nullptr : "a betöltés megszakadt") != 1) {
        setConnectionError();
        ok = false;
    }
    // The outcome of the COPY itself, then the end of the command.
    QString firstError;
    // All results must be read before the connection takes another command; the first error is
    // kept because later results overwrite m_error. The row count comes from the command tag, e.g.
    // "COPY 500" gives 500.
    while (pg_result* raw = PQgetResult(m_conn)) {
        PgResult result;
        if (!checkResult(raw, &result)) {
            if (firstError.isEmpty())
                firstError = m_error;
            ok = false;
        } else if (rowsLoaded) {
            *rowsLoaded = result.affectedRows();
        }
    }
    if (!firstError.isEmpty())
        m_error = firstError;
    return ok;
}

void PgConnection::copyInAbort(const QString& reason)
{
    if (!m_copying)
        return;
    // Buffered rows are dropped, the server is told to fail the COPY with @p reason, and the
    // results are drained so the connection can run statements again.
    m_copying = false;
    m_copyBuffer.clear();
    PQputCopyEnd(m_conn, reason.toUtf8().constData());
    while (pg_result* raw = PQgetResult(m_conn))
        PQclear(raw);
}

bool PgConnection::streamQuery(
    const QString& sql, const QVariantList& params, const std::function<bool(const PgResult&)>& onRow)
{
    if (!m_conn || m_copying) {
        setConnectionError();
        return false;
    }
    const BoundParams bound(params);
    if (!PQsendQueryParams(
            m_conn, sql.toUtf8().constData(), bound.count(), nullptr, bound.values(), nullptr, nullptr, 0)) {
        setConnectionError();
        return false;
    }
    // Single-row mode must be set right after sending and before the first result is read, so
    // onRow sees each row as a one-row PgResult.
    PQsetSingleRowMode(m_conn);
    bool ok = true;
    bool stopped = false;
    QString firstError;
    while (pg_result* raw = PQgetResult(m_conn)) {
        if (stopped) {
            PQclear(raw);
            continue;
        }
        const ExecStatusType status = PQresultStatus(raw);
        PgResult row;
        if (!checkResult(raw, &row)) {
            ok = false;
            if (firstError.isEmpty())
                firstError = m_error;
            continue;
        }
        // The closing zero-row PGRES_TUPLES_OK result passes checkResult but is never handed to
        // onRow.
        if (status == PGRES_SINGLE_TUPLE && !onRow(row)) {
            // The caller has what it wanted: ask the server to stop sending, and drop what is still on its way.
            stopped = true;
            if (PGcancel* cancel = PQgetCancel(m_conn)) {
                char buffer[256];
                PQcancel(cancel, buffer, sizeof buffer);
                PQfreeCancel(cancel);
            }
        }
    }
    // Errors that arrive after the caller stopped, such as the cancellation itself, do not count:
    // stopping early returns true.
    if (!ok && !stopped) {
        m_error = firstError;
        return false;
    }
    m_sqlState.clear();
    return true;
}

bool PgConnection::tryLock(qint64 key, LockMode mode, bool* taken)
{
    PgResult result;
    // The return value says only that the statement ran; whether the lock was granted comes back
    // through @p taken.
    if (!exec(QString::fromLatin1(lockFunction(mode, true, false)), { key }, &result))
        return false;
    if (taken)
        *taken = result.value(0, 0).toBool();
    return true;
}

bool PgConnection::lock(qint64 key, LockMode mode)
{
    // Waits on the server until the lock is granted; it is held until unlock or until the
    // connection ends.
    return exec(QString::fromLatin1(lockFunction(mode, false, false)), { key });
}

bool PgConnection::unlock(qint64 key, LockMode mode)
{
    PgResult result;
    if (!exec(QString::fromLatin1(lockFunction(mode, false, true)), { key }, &result))
        return false;
    // The server answers false when this session did not hold the lock in that mode.
    if (!result.value(0, 0).toBool()) {
        m_error = QStringLiteral("A zár nem ennél a kapcsolatnál volt.");
        return false;
    }
    return true;
}

std::optional<int> PgConnection::lockHolders(qint64 key)
{
    // A bigint key is kept as two 32-bit halves: classid the high, objid the low one, objsubid 1.
    PgResult result;
    // Counts sessions, not locks, in the current database, whether shared or exclusive: key
    // 0x0000000500000007 matches classid 5 and objid 7, and one session holding it shared twice
    // counts once.
    if (!exec(QStringLiteral("SELECT count(DISTINCT pid) FROM pg_locks WHERE locktype = 'advisory' AND granted"
                             " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())"
                             " AND objsubid = 1 AND classid = (($1::bigint >> 32) & 4294967295)::oid"
                             " AND objid = ($1::bigint & 4294967295)::oid"),
            { key }, &result))
        return std::nullopt;
    return int(result.value(0, 0).toLongLong());
}
