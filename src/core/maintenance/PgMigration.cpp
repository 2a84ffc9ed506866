/*
 * Copies the program's tables from the SQLite file of a folder into a PostgreSQL database inside
 * one server transaction, so either the whole move arrives or none of it does. run() first checks
 * the folder and the file and takes the folder's exclusive hold. It then opens the file read-only
 * in one read transaction and checks its layout with checkSource(). Next it connects, takes the
 * server's hold key exclusively, and lets prepareTarget() create missing tables, refuse non-empty
 * ones and drop the secondary indexes. copyTable() streams each table through COPY. Then the
 * indexes are built, every count is compared and the transaction is committed, with VACUUM running
 * only after the commit.
 */
#include "maintenance/PgMigration.h"

#include "db/Database.h"
#include "db/DatabaseHold.h"
#include "db/PgCollation.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "maintenance/MaintenanceLock.h"

#include <QFileInfo>

namespace {

// Rows between two progress reports: often enough for a bar, rare enough to cost nothing.
constexpr qint64 ProgressEvery = 20000;

// The only table whose existing target rows are allowed: prepareTarget() skips it in the emptiness
// test and then deletes its rows, so the source's rows replace them.
const QString NameDays = QStringLiteral("nevnap");

// Embedded double quotes are doubled, so a table named a"b becomes "a""b" in SQL.
QString quoted(const QString& identifier)
{
    return MaintenanceLock::quoted(identifier);
}

// Drops SQLite's internal tables (any name starting with sqlite_, in any case) and sorts the rest.
// *ok is true only when the engine's last error is empty after the listing.
QStringList sourceTables(const SqlEngine& db, bool* ok)
{
    QStringList names;
    for (const QString& name : db.tables()) {
        if (!name.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            names.append(name);
    }
    *ok = db.lastError().isEmpty();
    names.sort();
    return names;
}

QStringList sourceColumns(const SqlEngine& db, const QString& table)
{
    return db.columns(table);
}

// Case-insensitive lookup that returns the spelling stored in names, so later SQL uses the
// source's own spelling. An empty result means no match.
QString findName(const QStringList& names, const QString& name)
{
    for (const QString& n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    }
    return QString();
}

// Returns nothing when the query fails or yields no row, with the statement's error in *error.
std::optional<qint64> sourceCount(SqlEngine& db, const QString& table, QString* error)
{
    const auto q = db.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
    if (!q->exec() || !q->hasRow()) {
        *error = q->errorString();
        return std::nullopt;
    }
    return q->int64(0);
}

} // namespace

// Each table appears once, in the order of its first column in Schema::columns(); this order is
// both the copy order and the check order.
QStringList PgMigration::tables()
{
    QStringList names;
    for (const Schema::Column& c : Schema::columns()) {
        if (!names.contains(c.table))
            names.append(c.table);
    }
    return names;
}

// One step per table, emitted after its copy, plus a last one that run() emits after the commit.
int PgMigration::stepCount()
{
    return int(tables().size()) + 1;
}

PgMigration::PgMigration(const QString& folder, const PgConnectOptions& target, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_target(target)
{
}

QString PgMigration::databaseFile() const
{
    return MaintenanceLock::databaseFile(m_folder);
}

PgMigration::Result PgMigration::run()
{
    // The results are cleared so that a second run reports only its own outcome.
    m_error.clear();
    m_copied.clear();
    m_skipped.clear();
    if (!MaintenanceLock::isFolder(m_folder))
        return Result::NoFolder;
    // Tested before the hold is taken, so a folder without the file reports OpenFailed with the
    // file's path.
    if (!QFileInfo(databaseFile()).isFile()) {
        m_error = QStringLiteral("Nem található az adatbázis: %1").arg(databaseFile());
        return Result::OpenFailed;
    }

    // No mailer may send from the list while it is read: what it marked afterwards would be lost in the move.
    DatabaseHold hold;
    // hold is a local, so it lasts until run() returns, through the copy and the commit.
    if (!hold.take(m_folder, DatabaseHold::Mode::Exclusive)) {
        if (!hold.refused()) {
            m_error = hold.errorString();
            return Result::OpenFailed;
        }
        // When the holder count is not positive, the message names no number.
        m_error = hold.holders() > 0 ? QStringLiteral("Az adatbázist %1 Brenoda program használja.").arg(hold.holders())
                                     : QStringLiteral("Az adatbázist egy Brenoda program használja.");
        return Result::SourceInUse;
    }

    // On failure, openFileReadOnly() has already written its reason into m_error.
    const std::unique_ptr<SqlEngine> source = Database::openFileReadOnly(databaseFile(), &m_error);
    if (!source)
        return Result::OpenFailed;
    SqlEngine& src = *source;
    // One read transaction over every table, so the copy is one consistent state of the file.
    if (!src.exec(QStringLiteral("BEGIN"))) {
        m_error = src.lastError();
        return Result::OpenFailed;
    }
    // checkSource() and prepareTarget() write result only when they return false, so this starting
    // value is never returned through them.
    Result result = Result::Done;
    if (!checkSource(src, &result))
        return result;

    PgConnection pg;
    if (!pg.open(m_target)) {
        m_error = pg.errorString();
        return Result::ConnectFailed;
    }
    // Mailers hold this lock shared while they have the database open; held exclusively here, none can start.
    bool taken = false;
    // A false return is an error (ConnectFailed). A lock held elsewhere instead leaves taken false
    // and is reported as TargetInUse.
    if (!pg.tryLock(PgEngine::HoldKey, PgConnection::LockMode::Exclusive, &taken)) {
        m_error = pg.errorString();
        return Result::ConnectFailed;
    }
    if (!taken) {
        // The holder count may be unknown; the message then names no number.
        const std::optional<int> holders = pg.lockHolders(PgEngine::HoldKey);
        m_error = holders && *holders > 0
            ? QStringLiteral("A cél adatbázist %1 Brenoda program használja.").arg(*holders)
            : QStringLiteral("A cél adatbázist egy Brenoda program használja.");
        return Result::TargetInUse;
    }

    // pg.rollback() may replace the connection's error text, so m_error is saved and restored.
    // m_copied is cleared so copied() never lists tables of a move that was rolled back.
    const auto failed = [&](Result r) {
        const QString error = m_error;
        pg.rollback();
        m_error = error;
        m_copied.clear();
        return r;
    };
    // Building the indexes of a million rows in memory instead of in sorted runs on disk.
    if (!pg.begin() || !pg.exec(QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"))) {
        m_error = pg.errorString();
        return Result::Failed;
    }
    if (!prepareTarget(pg, &result))
        return failed(result);

    const QStringList names = tables();
    // Any failing table stops the move. i + 1 numbers the tables from 1 for tableStarted() and
    // stepReached().
    for (int i = 0; i < names.size(); ++i) {
        emit tableStarted(names.at(i), i + 1);
        if (!copyTable(src, pg, names.at(i)))
            return failed(Result::Failed);
        emit stepReached(i + 1);
    }

    emit indexingStarted();
    // Recreates every secondary index that prepareTarget() dropped, including the ones
    // createLayout() had just made, each built once over all copied rows.
    for (const Schema::TableIndexes& entry : Schema::indexDefinitions(SqlEngine::Kind::PostgreSQL)) {
        for (const Schema::Index& index : entry.secondary) {
            if (!pg.exec(index.definition)) {
                m_error = pg.errorString();
                return failed(Result::Failed);
            }
        }
    }

    emit commitStarted();
    // A second count inside the transaction compares what the server sees with what copyTable()
    // sent. For example, 1000 rows copied must count 1000 here, otherwise the whole move is rolled
    // back.
    for (const TableCopy& copy : std::as_const(m_copied)) {
        PgResult count;
        if (!pg.exec(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(copy.table)), {}, &count)) {
            m_error = pg.errorString();
            return failed(Result::Failed);
        }
        const qint64 arrived = count.value(0, 0).toLongLong();
        if (arrived != copy.rows) {
            m_error = QStringLiteral("A(z) %1 tábla sorainak száma eltér: a forrásban %2, a célban %3.")
                          .arg(copy.table)
                          .arg(copy.rows)
                          .arg(arrived);
            return failed(Result::Failed);
        }
    }
    // On a commit failure, failed() still rolls back and clears m_copied.
    if (!pg.commit()) {
        m_error = pg.errorString();
        return failed(Result::Failed);
    }
    // The server reads a list from its indexes alone only where it knows every row visible to all, which a
    // vacuum records; done now, while no mailer can be in, the first opening of the list is as fast as any.
    // The move itself is complete: a vacuum that fails only leaves that to the server's own autovacuum.
    for (const TableCopy& copy : std::as_const(m_copied))
        pg.exec(QStringLiteral("VACUUM (ANALYZE) %1").arg(quoted(copy.table)));
    // stepCount() equals the number of tables plus one, so this last report marks the finished
    // commit.
    emit stepReached(stepCount());
    return Result::Done;
}

// Collects every missing table and column before failing, so one message names them all. A missing
// table is listed once and its columns are not checked.
bool PgMigration::checkSource(SqlEngine& source, Result* result)
{
    bool ok = false;
    const QStringList present = sourceTables(source, &ok);
    if (!ok) {
        m_error = source.lastError();
        *result = Result::OpenFailed;
        return false;
    }
    QStringList missing;
    for (const QString& table : tables()) {
        const QString stored = findName(present, table);
        if (stored.isEmpty()) {
            missing.append(table);
            continue;
        }
        // Columns are read under the source's own spelling of the table name.
        const QStringList columns = sourceColumns(source, stored);
        for (const QString& column : Schema::columnNames(table)) {
            if (findName(columns, column).isEmpty())
                missing.append(table + u'.' + column);
        }
    }
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("Az adatbázis régebbi szerkezetű, hiányzik: %1.\nElőbb futtassa a verzióváltást.")
                      .arg(missing.join(QStringLiteral(", ")));
        *result = Result::SourceOutdated;
        return false;
    }
    // Tables the program does not know are not an error; they go to m_skipped and are never
    // copied.
    for (const QString& table : present) {
        if (findName(tables(), table).isEmpty())
            m_skipped.append(table);
    }
    return true;
}

// *result starts as Failed, so every fail() return reports Failed except the non-empty case.
bool PgMigration::prepareTarget(PgConnection& pg, Result* result)
{
    *result = Result::Failed;
    PgResult existing;
    // Lists ordinary and partitioned tables of the current schema only. These are the names
    // createLayout() treats as already present.
    if (!pg.exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')"),
            {}, &existing))
        return fail(pg.errorString());
    QStringList present;
    for (int row = 0; row < existing.rows(); ++row)
        present.append(existing.text(row, 0));

    // A database without the program's tables gets them in this transaction: a failed copy takes them away again.
    if (!createLayout(pg, present))
        return false;

    // All the program's tables are locked in one statement, joined with commas.
    QStringList quotedTables;
    for (const QString& table : tables())
        quotedTables.append(quoted(table));
    // Nobody writes the tables between the test for rows and the commit.
    if (!pg.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(quotedTables.join(u','))))
        return fail(pg.errorString());
    // The first table with rows ends the preparation with TargetNotEmpty, naming the table and its
    // row count.
    for (const QString& table : tables()) {
        if (table == NameDays)
            continue;
        PgResult rows;
        if (!pg.exec(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)), {}, &rows))
            return fail(pg.errorString());
        if (rows.value(0, 0).toLongLong() > 0) {
            *result = Result::TargetNotEmpty;
            return fail(QStringLiteral("A cél adatbázis nem üres: a(z) %1 táblában %2 sor van. Az áttöltés csak üres "
                                       "adatbázisba lehetséges.")
                            .arg(table)
                            .arg(rows.value(0, 0).toLongLong()));
        }
    }
    // The name days a new database was seeded with give way to the list's own.
    if (!pg.exec(QStringLiteral("DELETE FROM %1").arg(quoted(NameDays))))
        return fail(pg.errorString());
    // The secondary indexes are built once over the copied rows, many times faster than row by row during the
    // copy; their drop is undone with everything else when the move fails.
    for (const Schema::TableIndexes& entry : Schema::indexDefinitions(SqlEngine::Kind::PostgreSQL)) {
        for (const Schema::Index& index : entry.secondary) {
            // Names are lower-cased before quoting because PostgreSQL folds unquoted names to
            // lower case; a quoted mixed-case name would match no index.
            if (!pg.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoted(index.name.toLower()))))
                return fail(pg.errorString());
        }
    }
    return true;
}

bool PgMigration::createLayout(PgConnection& pg, const QStringList& present)
{
    // The collation statement runs even when every table already exists. Each missing table is
    // followed by its secondary indexes, all inside the caller's transaction.
    QStringList statements { PgCollation::createStatement() };
    const QList<Schema::TableIndexes> indexes = Schema::indexDefinitions(SqlEngine::Kind::PostgreSQL);
    for (const QString& table : tables()) {
        if (present.contains(table))
            continue;
        statements.append(Schema::createTableStatement(table, SqlEngine::Kind::PostgreSQL));
        for (const Schema::TableIndexes& entry : indexes) {
            if (entry.table == table) {
                for (const Schema::Index& index : entry.secondary)
                    statements.append(index.definition);
            }
        }
    }
    for (const QString& sql : statements) {
        if (!pg.exec(sql))
            return fail(pg.errorString());
    }
    return true;
}

// Returns the target's columns in attnum order, without dropped and generated ones. identity is
// true for an identity column or one owned by a serial sequence. $1 is the bare table name
// compared with relname; $2 is the quoted name that pg_get_serial_sequence parses. On failure *ok
// is false and the list is empty.
QList<PgMigration::TargetColumn> PgMigration::targetColumns(PgConnection& pg, const QString& table, bool* ok)
{
    QList<TargetColumn> columns;
    PgResult result;
    // Generated columns are computed by the server and take no values.
    *ok = pg.exec(QStringLiteral("SELECT a.attname, a.attidentity <> '' OR pg_get_serial_sequence($2, a.attname) IS "
                                 "NOT NULL FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN "
                                 "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                                 "c.relname = $1 AND a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '' "
                                 "ORDER BY a.attnum"),
        { table, quoted(table) }, &result);
    if (!*ok) {
        m_error = pg.errorString();
        return columns;
    }
    for (int row = 0; row < result.rows(); ++row)
        columns.append({ result.text(row, 0), result.value(row, 1).toBool() });
    return columns;
}

bool PgMigration::copyTable(SqlEngine& source, PgConnection& pg, const QString& table)
{
    bool ok = false;
    const QList<TargetColumn> target = targetColumns(pg, table, &ok);
    if (!ok)
        return false;
    // stored is the source's spelling of the table, used in every source query below.
    const QString stored = findName(sourceTables(source, &ok), table);
    const QStringList available = sourceColumns(source, stored);

    // Every value of the source must find its column: nothing is left behind unnoticed.
    QStringList targetNames;
    for (const TargetColumn& c : target)
        targetNames.append(c.name);
    // Checks from source to target: each source column must exist in the target. Target columns
    // without a source column are allowed.
    for (const QString& column : available) {
        if (findName(targetNames, column).isEmpty())
            return fail(
                QStringLiteral("A(z) %1 tábla %2 mezőjének nincs helye a cél adatbázisban.").arg(table, column));
    }

    QStringList selected;
    QStringList copied;
    QStringList identities;
    // selected and copied grow together, so the i-th value read fills the i-th COPY column.
    // Identity columns are remembered so their sequences can be moved past the copied ids.
    for (const TargetColumn& c : target) {
        QString from = findName(available, c.name);
        // The row id every table has: SQLite's own when the table does not name it.
        if (from.isEmpty() && c.name.compare(QStringLiteral("rowid"), Qt::CaseInsensitive) == 0)
            from = QStringLiteral("rowid");
        if (from.isEmpty())
            continue; // filled by the target's default
        // The rowid fallback is selected bare; every real column name is quoted.
        selected.append(from == QStringLiteral("rowid") ? from : quoted(from));
        copied.append(quoted(c.name));
        if (c.identity)
            identities.append(c.name);
    }

    // The count is taken before reading, for progress totals and for the check after the copy.
    const std::optional<qint64> total = sourceCount(source, stored, &m_error);
    if (!total)
        return false;
    const auto read = source.prepare(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(u','), quoted(stored)));
    if (!read->query())
        return fail(read->errorString());
    // From here on, any read or send failure ends the COPY with copyInAbort() before returning.
    if (!pg.copyInStart(
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quoted(table), copied.join(QStringLiteral(", ")))))
        return fail(pg.errorString());

    qint64 rows = 0;
    QVariantList values;
    values.reserve(selected.size());
    emit rowsCopied(table, 0, *total);
    while (read->next()) {
        values.clear();
        for (int i = 0; i < selected.size(); ++i)
            values.append(read->value(i));
        if (!pg.copyInRow(values)) {
            m_error = pg.errorString();
            pg.copyInAbort(m_error);
            return false;
        }
        // Progress is reported at 0, every 20000 rows (20000, 40000, ...) and once at the end.
        if (++rows % ProgressEvery == 0)
            emit rowsCopied(table, rows, *total);
    }
    // next() stops both at the end and on an error; failed() tells the two apart.
    if (read->failed()) {
        m_error = read->errorString();
        pg.copyInAbort(m_error);
        return false;
    }
    qlonglong loaded = 0;
    if (!pg.copyInFinish(&loaded))
        return fail(QStringLiteral("%1: %2").arg(table, pg.errorString()));
    emit rowsCopied(table, rows, *total);
    // Three numbers must agree: the count taken first, the rows sent and the rows the server
    // loaded. For example, 5000, 5000 and 4999 fails the table.
    if (rows != *total || loaded != rows)
        return fail(QStringLiteral("A(z) %1 tábla sorainak száma eltér: a forrásban %2, átküldve %3, betöltve %4.")
                        .arg(table)
                        .arg(*total)
                        .arg(rows)
                        .arg(loaded));

    // New rows on the server continue after the copied ids.
    for (const QString& column : identities) {
        // The sequence is set to the column's maximum; an empty table yields a NULL maximum and no
        // row, so its sequence stays untouched. For a maximum id of 812, the next id the server
        // assigns is 813. In the SQL, %1 and %2 are quoted names, $1 is the quoted table and $2 is
        // the bare column name.
        if (!pg.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), m) FROM (SELECT max(%1) AS m FROM "
                                    "%2) s WHERE m IS NOT NULL")
                         .arg(quoted(column), quoted(table)),
                { quoted(table), column }))
            return fail(pg.errorString());
    }
    // A table is recorded only after all its checks pass; run() recounts exactly these tables
    // before the commit.
    m_copied.append({ table, rows });
    return true;
}
