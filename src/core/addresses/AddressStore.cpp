/*
 * Reads and writes the `emil` table through Database for the address views, the exports and the
 * mailers' claims. open() checks the required columns and prepares the one-row reader. Statements
 * that run once per row are prepared on first use into member slots by statement(), and close()
 * drops them all. Rows read by id go through m_rowCache, filled one at a time by readRow() or
 * ReadAhead at a time by readAhead() during a forward walk. ids(), find() and reader() build their
 * SQL from whereClause() and orderClause(); orderClause() puts NULL first, the order
 * AddressOrder's searches assume.
 */
#include "addresses/AddressStore.h"

#include "addresses/AddressFields.h"
#include "addresses/AddressReader.h"
#include "db/Database.h"
#include "db/PgCollation.h"
#include "db/Schema.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

const QString Table = QStringLiteral("emil");

// The order of the written columns: the INSERT's placeholders and the bits of columnsToWrite() and
// update() follow it.
const char* const ColumnNames[AddressStore::ColumnCount]
    = { "Emil", "Nev", "Kuldve", "csoport", "vnev", "knev", "honap", "nap" };

/** The address columns in the reader's order, then @p more columns. */
QString selectRow(const QString& more = QString())
{
    // The ten columns in AddressReader's order; @p more goes after them, so
    // AddressReader::int64(ColumnCount) reads the first extra column.
    return QStringLiteral("SELECT e.Emil, e.Nev, e.Kuldve, e.csoport, g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, "
                          "e.honap, e.nap")
        + more + QStringLiteral(" FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport");
}

/** @p count placeholders, separated by commas. */
QString marks(int count)
{
    // marks(3) gives "?,?,?".
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("?");
    return list.join(u',');
}

QString byRowId(const QString& prefix = QString())
{
    // The prefix is "e." where the row is joined with `csoport`.
    return QStringLiteral(" WHERE ") + prefix + Schema::RowId + QStringLiteral(" = ?");
}

} // namespace

bool AddressStore::Filter::matches(const QVariantList& values) const
{
    using F = AddressFields;
    // The same conditions as whereClause(): a NULL group never matches an active group filter.
    if (groupOn && (values[F::Csoport].isNull() || values[F::Csoport].toInt() != group))
        return false;
    if (nameDayOn
        && (values[F::Honap].isNull() || values[F::Nap].isNull() || values[F::Honap].toInt() != month
            || values[F::Nap].toInt() != day))
        return false;
    // Only a month of 0 passes; a NULL month does not, as with the SQL term "honap = 0".
    if (noNameDayOn && (values[F::Honap].isNull() || values[F::Honap].toInt() != 0))
        return false;
    return true;
}

// Group 5 with name day 3/14 gives "(csoport=5) and (honap=3) and (nap=14)"; the no-name-day
// filter alone gives "honap=0".
QString AddressStore::Filter::text() const
{
    QString text;
    if (groupOn) {
        text = QStringLiteral("(csoport=%1)").arg(group);
        if (nameDayOn)
            text += QStringLiteral(" and (honap=%1) and (nap=%2)").arg(month).arg(day);
    } else if (nameDayOn) {
        text = QStringLiteral("(honap=%1) and (nap=%2)").arg(month).arg(day);
    }
    if (noNameDayOn)
        text = text.isEmpty() ? QStringLiteral("honap=0") : text + QStringLiteral(" and (honap=0)");
    return text;
}

int AddressStore::fieldOfColumn(int column)
{
    // Same order as ColumnNames.
    static const int Fields[ColumnCount] = { AddressFields::Emil, AddressFields::Nev, AddressFields::Kuldve,
        AddressFields::Csoport, AddressFields::Vnev, AddressFields::Knev, AddressFields::Honap, AddressFields::Nap };
    return Fields[column];
}

// Returns a mask with bit c set for each column c written, and appends the values in column order.
// A new record (empty original) sets all eight bits (255). Changing only the name of a stored
// record gives 2 and one value.
int AddressStore::columnsToWrite(const QVariantList& record, const QVariantList& original, QVariantList& values)
{
    int changed = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        const int field = fieldOfColumn(c);
        const QVariant value = AddressFields::toStored(field, record[field]);
        if (!original.isEmpty()) {
            const QVariant before = AddressFields::toStored(field, original[field]);
            // Both sides are compared in stored form, so a text cut to its length or a flag as 0/1
            // does not count as a change; two NULLs are equal.
            if (before.isNull() == value.isNull() && (value.isNull() || before == value))
                continue;
        }
        changed |= 1 << c;
        values << value;
    }
    return changed;
}

AddressStore::AddressStore(Database& db)
    : m_db(db)
{
}

AddressStore::~AddressStore()
{
    close();
}

bool AddressStore::fail(const QString& error)
{
    m_error = error;
    return false;
}

// The slot is a member, so the statement lives until close() resets it.
SqlStatement& AddressStore::statement(std::unique_ptr<SqlStatement>& slot, const std::function<QString()>& sql)
{
    // The text is made only the first time: these statements run once per row.
    if (!slot)
        slot = m_db.prepare(sql());
    return *slot;
}

bool AddressStore::open()
{
    close();
    const QStringList present = m_db.columns(Table);
    // An empty column list is taken to mean the table does not exist.
    if (present.isEmpty())
        return fail(QStringLiteral("Az emil tábla nem található."));
    for (const QString& column : Schema::requiredAddressColumns()) {
        if (!present.contains(column, Qt::CaseInsensitive))
            return fail(QStringLiteral("Tbl: a(z) '%1' mező nem található. Futtassa a karbantartó program "
                                       "verzióváltását.")
                            .arg(column));
    }
    // Running with the dummy id 0 reports a bad statement now rather than at the first row;
    // finish() then releases it.
    m_rowReader = std::make_unique<AddressReader>(
        m_db.prepare(selectRow() + byRowId(QStringLiteral("e."))), QVariantList { qint64(0) });
    if (m_rowReader->failed()) {
        m_error = m_rowReader->errorString();
        m_rowReader.reset();
        return false;
    }
    m_rowReader->finish();
    return true;
}

void AddressStore::close()
{
    // An open bulk transaction is committed, not dropped, on close.
    if (m_bulk)
        endBulk();
    m_rowReader.reset();
    m_aheadReader.reset();
    m_rowCache.clear();
    m_keyStatements.clear();
    m_insert.reset();
    m_updates.clear();
    m_delete.reset();
    m_sentFlag.reset();
    m_group.reset();
}

// Name-day filter, PostgreSQL, order "honap": "(honap + 0) NULLS FIRST, " then the row id. For
// "Nev" under that filter the key becomes "(Nev || '')" before the collation.
QString AddressStore::orderClause(const QString& order, const Filter& filter, const QString& prefix) const
{
    // Under the name-day filter few rows match and no index covers it: reading the table once and sorting the
    // matches beats walking the order's index and fetching every row, so the key is an expression no index
    // serves.
    QString key = prefix + order;
    if (filter.nameDayOn || filter.noNameDayOn) {
        const int field = AddressFields::indexOf(order);
        const bool text = field >= 0 && AddressFields::list().at(field).kind == AddressField::Text;
        // A field not in AddressFields (indexOf gives -1) is wrapped as a number.
        key = u'(' + key + (text ? QStringLiteral(" || '')") : QStringLiteral(" + 0)"));
    }
    // NULL comes first, as SQLite sorts it and as AddressOrder's searches expect; PostgreSQL's list-order indexes
    // are kept in that order too.
    const QString nullsFirst = m_db.kind() == SqlEngine::Kind::PostgreSQL ? QStringLiteral(" NULLS FIRST") : QString();
    // The name sorts by Schema::Collation with ties by row id, as AddressOrder::insertPosition
    // places equal keys.
    if (order == QLatin1String("Nev"))
        return key + QStringLiteral(" COLLATE ") + Schema::Collation + nullsFirst + QStringLiteral(", ") + prefix
            + Schema::RowId;
    // The address gets neither NULLS FIRST nor a row-id tie-breaker.
    if (order == QLatin1String("Emil"))
        return key;
    return key + nullsFirst + QStringLiteral(", ") + prefix + Schema::RowId;
}

QString AddressStore::whereClause(const Filter& filter, QVariantList& binds, const QString& prefix) const
{
    QStringList terms;
    if (filter.groupOn) {
        terms << prefix + QStringLiteral("csoport = ?");
        // Each bind is appended in the order of its placeholder.
        binds << filter.group;
    }
    if (filter.nameDayOn) {
        terms << prefix + QStringLiteral("honap = ?") << prefix + QStringLiteral("nap = ?");
        binds << filter.month << filter.day;
    }
    // A constant term, so it adds no bind.
    if (filter.noNameDayOn)
        terms << prefix + QStringLiteral("honap = 0");
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

bool AddressStore::ids(const QString& order, const Filter& filter, std::vector<qint64>& out)
{
    QVariantList binds;
    // No prefix here: this statement reads `emil` alone, without the join.
    const QString sql = QStringLiteral("SELECT ") + Schema::RowId + QStringLiteral(" FROM emil")
        + whereClause(filter, binds) + QStringLiteral(" ORDER BY ") + orderClause(order, filter);
    if (!m_db.fetchIds(sql, binds, out))
        return fail(m_db.errorString());
    return true;
}

bool AddressStore::canOrderBy(const QString& field) const
{
    return m_db.hasIndexOn(Table, field);
}

bool AddressStore::readRow(qint64 rowid, QVariantList& values)
{
    if (!m_rowReader)
        return false;
    // A cached row is returned without touching the database.
    if (const QVariantList* kept = m_rowCache.object(rowid)) {
        values = *kept;
        return true;
    }
    // restart() fails without a query on a statement that could not be prepared.
    const bool found = m_rowReader->restart({ rowid }) && m_rowReader->next();
    if (found)
        values = m_rowReader->values();
    // Finished either way, so the reader holds no lock between look-ups.
    m_rowReader->finish();
    if (m_rowReader->failed())
        m_error = m_rowReader->errorString();
    if (found)
        m_rowCache.insert(rowid, new QVariantList(values));
    return found;
}

void AddressStore::readAhead(const std::vector<qint64>& ids, size_t index)
{
    // Only a walk reads ahead: a jump (a search, the last record) reads the one row it shows.
    const bool walking = index == m_nextIndex;
    m_nextIndex = index + 1;
    if (!walking || !m_rowReader || index >= ids.size() || m_rowCache.contains(ids[index]))
        return;
    QVariantList binds;
    for (size_t i = index; i < ids.size() && binds.size() < ReadAhead; ++i)
        binds << ids[i];
    // Padded with -1 so the IN list always has ReadAhead values and one prepared statement serves
    // every call.
    while (binds.size() < ReadAhead)
        binds << qint64(-1);
    if (!m_aheadReader) {
        m_aheadReader = std::make_unique<AddressReader>(
            m_db.prepare(selectRow(QStringLiteral(", e.") + Schema::RowId) + QStringLiteral(" WHERE e.") + Schema::RowId
                + QStringLiteral(" IN (") + marks(ReadAhead) + u')'),
            binds);
    } else {
        // A failed restart is not reported here: the rows not cached are later read singly by
        // readRow(), which reports the error.
        m_aheadReader->restart(binds);
    }
    // What could not be read ahead is read row by row, which reports the failure.
    while (m_aheadReader->next())
        m_rowCache.insert(m_aheadReader->int64(AddressReader::ColumnCount), new QVariantList(m_aheadReader->values()));
    m_aheadReader->finish();
}

bool AddressStore::readFailed() const
{
    return m_rowReader && m_rowReader->failed();
}

QVariant AddressStore::orderKey(const QString& order, qint64 rowid)
{
    // One prepared statement per order field; @p order is pasted into the SQL, so it must be a
    // column name.
    SqlStatement& q = statement(m_keyStatements[order],
        [&] { return QStringLiteral("SELECT ") + order + QStringLiteral(" FROM emil") + byRowId(); });
    QVariant key;
    // A row that is gone leaves an invalid key, which AddressOrder::compare places with NULLs
    // first.
    if (q.exec({ rowid }) && q.hasRow())
        key = q.value(0);
    q.finish();
    return key;
}

std::vector<QVariant> AddressStore::orderKeys(const QString& order, const std::vector<qint64>& rowids)
{
    // One id goes through the single-key statement.
    if (rowids.size() == 1)
        return { orderKey(order, rowids.front()) };
    SqlStatement& q = statement(m_keysStatements[order], [&] {
        return QStringLiteral("SELECT ") + Schema::RowId + QStringLiteral(", ") + order
            + QStringLiteral(" FROM emil WHERE ") + Schema::RowId + QStringLiteral(" IN (") + marks(KeysPerRead) + u')';
    });
    QVariantList binds;
    for (const qint64 rowid : rowids)
        binds << rowid;
    // Padded to KeysPerRead so one prepared statement serves every call; at most KeysPerRead ids
    // fit in it.
    while (binds.size() < KeysPerRead)
        binds << qint64(-1);
    QHash<qint64, QVariant> read;
    // A failed query sets no error: every key then comes back invalid.
    if (q.query(binds)) {
        while (q.next())
            read.insert(q.int64(0), q.value(1));
    }
    q.finish();
    std::vector<QVariant> keys;
    keys.reserve(rowids.size());
    // Keys come back in @p rowids order, whatever order the statement returned them in; ids not
    // found give invalid keys.
    for (const qint64 rowid : rowids)
        keys.push_back(read.value(rowid));
    return keys;
}

int AddressStore::keysPerRead() const
{
    // With one key per read, AddressOrder's search is a plain binary search.
    return m_db.kind() == SqlEngine::Kind::SQLite ? 1 : KeysPerRead;
}

bool AddressStore::find(const QString& order, const Filter& filter, int field, const QString& text, bool partial,
    const std::function<bool(qint64 rowid)>& take)
{
    // The SQL narrows the candidates, AddressFields::matches confirms each one, and @p take
    // returning true stops the walk.
    const AddressField& f = AddressFields::list().at(field);
    QVariantList binds;
    QString where = whereClause(filter, binds);
    where += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
    if (f.kind == AddressField::Text) {
        if (field == AddressFields::Nev) {
            // The name compares by the Hungarian rules: a prefix is the name's first characters compared so.
            if (partial && m_db.kind() == SqlEngine::Kind::PostgreSQL) {
                // A range on the collated index; the server refuses LIKE under a case-blind collation.
                where += PgCollation::prefixTerm(QStringLiteral("Nev"), text, binds);
            } else if (partial) {
                where += QStringLiteral("substr(Nev, 1, ?) = ? COLLATE ") + Schema::Collation;
                // For "Kov" this binds 3 and "Kov": the name's first three characters are compared
                // under the collation.
                binds << qint64(text.size()) << text;
            } else {
                where += QStringLiteral("Nev = ? COLLATE ") + Schema::Collation;
                binds << text;
            }
        } else if (partial) {
            where += QStringLiteral("lower(") + f.name + QStringLiteral(") LIKE lower(?) ESCAPE '\\'");
            QString pattern = text;
            // Backslashes are escaped first, so the escapes added after them are not doubled:
            // "50%_a" becomes "50\%\_a" and then gets the trailing %.
            pattern.replace(u'\\', QLatin1String("\\\\"))
                .replace(u'%', QLatin1String("\\%"))
                .replace(u'_', QLatin1String("\\_"));
            binds << pattern + u'%';
        } else {
            where += f.name + QStringLiteral(" = ? COLLATE ") + Schema::Collation;
            binds << text;
        }
    } else {
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        // Text that is not a number matches no number: success with nothing taken.
        if (!ok)
            return true;
        where += f.name + QStringLiteral(" = ?");
        binds << n;
    }
    std::vector<qint64> hits;
    if (!m_db.fetchIds(QStringLiteral("SELECT ") + Schema::RowId + QStringLiteral(" FROM emil") + where
                + QStringLiteral(" ORDER BY ") + orderClause(order, filter),
            binds, hits))
        return fail(m_db.errorString());
    // The field's own comparison (case beyond ASCII, the Hungarian rules) has the last word over the statement's.
    for (qint64 id : hits) {
        QVariantList values;
        // A row that cannot be read is skipped.
        if (readRow(id, values) && AddressFields::matches(field, values.at(field), text, partial) && take(id))
            break;
    }
    return true;
}

std::unique_ptr<AddressReader> AddressStore::reader(const QString& order, const Filter& filter)
{
    QVariantList binds;
    const QString where = whereClause(filter, binds, QStringLiteral("e."));
    // The caller owns the reader; a statement that cannot be prepared shows up as the reader's
    // failed().
    return std::make_unique<AddressReader>(m_db.prepare(selectRow() + where + QStringLiteral(" ORDER BY ")
                                               + orderClause(order, filter, QStringLiteral("e."))),
        binds);
}

bool AddressStore::scan(
    const QString& order, const Filter& filter, const std::function<bool(const QVariantList& values)>& visit)
{
    const std::unique_ptr<AddressReader> walk = reader(order, filter);
    while (walk->next()) {
        if (!visit(walk->values()))
            break;
    }
    // True unless the walk failed, which sets m_error.
    return !walk->failed() || fail(walk->errorString());
}

bool AddressStore::groupNames(const QVariant& group, QVariant& name, QVariant& subject)
{
    // Both outputs are typed NULL strings unless a row says otherwise, on every return.
    name = QVariant(QMetaType(QMetaType::QString));
    subject = QVariant(QMetaType(QMetaType::QString));
    if (group.isNull())
        return false;
    SqlStatement& q = statement(
        m_group, [&] { return QStringLiteral("SELECT csoport_nev, visszaigsubj FROM csoport WHERE csoport = ?"); });
    // The group is bound as a 64-bit number.
    const bool found = q.exec({ QVariant(group.toLongLong()) }) && q.hasRow();
    if (found) {
        if (!q.isNull(0))
            name = q.text(0);
        if (!q.isNull(1))
            subject = q.text(1);
    }
    q.finish();
    return found;
}

bool AddressStore::confirmationText(int group, QString& text)
{
    text.clear();
    // Prepared on every call, unlike the per-row statements.
    const std::unique_ptr<SqlStatement> q
        = m_db.prepare(QStringLiteral("SELECT visszaig FROM csoport WHERE csoport = ?"));
    if (!q->exec({ group }))
        return fail(q->errorString());
    // A missing group is not an error: true with empty text.
    if (q->hasRow())
        text = q->text(0);
    q->finish();
    return true;
}

qint64 AddressStore::count()
{
    const std::unique_ptr<SqlStatement> q = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM emil"));
    if (!q->exec() || !q->hasRow()) {
        m_error = q->errorString();
        // -1 signals failure, with the reason in m_error.
        return -1;
    }
    const qint64 n = q->int64(0);
    q->finish();
    return n;
}

AddressStore::SentFlag AddressStore::sentFlag(qint64 rowid, QString& error)
{
    SqlStatement& q = statement(m_sentFlag, [&] { return QStringLiteral("SELECT Kuldve FROM emil") + byRowId(); });
    if (!q.exec({ rowid })) {
        error = q.errorString();
        return SentFlag::Unreadable;
    }
    if (!q.hasRow())
        return SentFlag::Gone;
    // A NULL flag counts as unsent.
    const bool sent = !q.isNull(0) && q.int64(0) != 0;
    q.finish();
    return sent ? SentFlag::Sent : SentFlag::Unsent;
}

bool AddressStore::insert(const QVariantList& values, qint64& rowid)
{
    // A row is one statement, which undoes itself when it is refused: the bulk transaction keeps every earlier
    // row, so the row needs no savepoint of its own.
    if (m_bulk && !m_bulk->begin())
        return fail(m_bulk->errorString());
    SqlStatement& q = statement(m_insert, [&] {
        return QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, "
                              "honap, nap) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING ")
            + Schema::RowId;
    });
    // @p values are the eight columns in ColumnNames order.
    if (!q.exec(values) || !q.hasRow())
        return fail(q.errorString());
    rowid = q.int64(0);
    q.finish();
    if (m_bulk && !m_bulk->rowDone())
        return fail(m_bulk->errorString());
    return true;
}

bool AddressStore::update(qint64 rowid, int changed, const QVariantList& values)
{
    if (m_bulk && !m_bulk->begin())
        return fail(m_bulk->errorString());
    // One prepared UPDATE per distinct mask. Mask 0b101 gives "UPDATE emil SET Emil = ?, Kuldve =
    // ? WHERE " followed by the row id and "= ?", so the values come in column order and the row
    // id last.
    std::unique_ptr<SqlStatement>& slot = m_updates[changed];
    if (!slot) {
        QStringList sets;
        for (int c = 0; c < ColumnCount; ++c) {
            if (changed & (1 << c))
                sets << QString::fromLatin1(ColumnNames[c]) + QStringLiteral(" = ?");
        }
        slot = m_db.prepare(QStringLiteral("UPDATE emil SET ") + sets.join(QStringLiteral(", ")) + byRowId());
    }
    QVariantList binds = values;
    binds << rowid;
    if (!slot->exec(binds))
        return fail(slot->errorString());
    if (m_bulk && !m_bulk->rowDone())
        return fail(m_bulk->errorString());
    return true;
}

bool AddressStore::remove(qint64 rowid)
{
    SqlStatement& q = statement(m_delete, [&] { return QStringLiteral("DELETE FROM emil") + byRowId(); });
    return q.exec({ rowid }) || fail(q.errorString());
}

bool AddressStore::fillMissingNames(const QString& name)
{
    // An empty name counts as no name, as it did in the tables this list came from.
    if (m_db.exec(QStringLiteral("UPDATE emil SET Nev = ? WHERE Nev IS NULL OR Nev = ''"), { name }))
        return true;
    return fail(m_db.errorString());
}

bool AddressStore::clearMissingNameDays()
{
    // NULL months and days become 0, which the no-name-day filter ("honap = 0") then selects.
    if (m_db.exec(QStringLiteral("UPDATE emil SET honap = 0 WHERE honap IS NULL"))
        && m_db.exec(QStringLiteral("UPDATE emil SET nap = 0 WHERE nap IS NULL")))
        return true;
    return fail(m_db.errorString());
}

bool AddressStore::beginBulk()
{
    // A second call keeps the running transaction.
    if (m_bulk)
        return true;
    m_bulk = std::make_unique<BulkTransaction>(m_db);
    if (!m_bulk->begin()) {
        m_error = m_bulk->errorString();
        m_bulk.reset();
        return false;
    }
    return true;
}

bool AddressStore::endBulk()
{
    if (!m_bulk)
        return true;
    const bool ok = m_bulk->commit();
    if (!ok)
        m_error = m_bulk->errorString();
    // The transaction object is dropped even when the commit fails.
    m_bulk.reset();
    return ok;
}

namespace {

// An unsent recipient: the flag may be NULL in older lists.
const QString Unsent = QStringLiteral("(Kuldve IS NULL OR Kuldve = 0)");
// A claim left behind; two values: the time limit and the asking mailer's id.
const QString LeftBehind = QStringLiteral("claim_by IS NOT NULL AND (claim_at < ? OR claim_by = ?) AND ") + Unsent;

} // namespace

AddressStore::ClaimResult AddressStore::claim(qint64 rowid, const QString& instance, qint64 at)
{
    // The claim is one conditional UPDATE, so two mailers cannot both take the row: only an
    // unclaimed, unsent row is changed.
    const std::unique_ptr<SqlStatement> q = m_db.prepare(
        QStringLiteral("UPDATE emil SET claim_by = ?, claim_at = ? WHERE rowid = ? AND claim_by IS NULL AND ")
        + Unsent);
    if (!q->exec({ instance, at, rowid })) {
        m_error = q->errorString();
        return ClaimResult::Failed;
    }
    // No row changed (already claimed, already sent or gone) means Held.
    return q->rowsAffected() == 1 ? ClaimResult::Taken : ClaimResult::Held;
}

bool AddressStore::releaseSent(qint64 rowid)
{
    // Marks the row sent and drops its claim in one statement.
    if (m_db.exec(
            QStringLiteral("UPDATE emil SET Kuldve = 1, claim_by = NULL, claim_at = NULL WHERE rowid = ?"), { rowid }))
        return true;
    return fail(m_db.errorString());
}

bool AddressStore::releaseClaim(qint64 rowid, const QString& instance)
{
    // Only a claim held by @p instance is dropped.
    if (m_db.exec(QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE rowid = ? AND claim_by = ?"),
            { rowid, instance }))
        return true;
    return fail(m_db.errorString());
}

bool AddressStore::leftClaims(qint64 before, const QString& instance, QList<QPair<qint64, QString>>& out)
{
    out.clear();
    // Unsent rows whose claim is older than @p before or held by @p instance, bound in that order,
    // sorted by address.
    const std::unique_ptr<SqlStatement> q = m_db.prepare(
        QStringLiteral("SELECT rowid, Emil FROM emil WHERE ") + LeftBehind + QStringLiteral(" ORDER BY Emil"));
    if (!q->query({ before, instance }))
        return fail(q->errorString());
    while (q->next())
        out.append({ q->int64(0), q->text(1) });
    if (q->failed()) {
        // A failed step clears the list, so no partial list is returned.
        out.clear();
        return fail(q->errorString());
    }
    return true;
}

bool AddressStore::clearLeftClaims(qint64 before, const QString& instance)
{
    // Same condition as leftClaims(), so it clears the rows that call would list at this moment.
    if (m_db.exec(QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE ") + LeftBehind,
            { before, instance }))
        return true;
    return fail(m_db.errorString());
}

bool AddressStore::resetFlagsAndClaims()
{
    // Every row becomes unsent and unclaimed.
    if (m_db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0, claim_by = NULL, claim_at = NULL")))
        return true;
    return fail(m_db.errorString());
}
