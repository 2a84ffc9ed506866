/*
 * Tests the migration that copies a mailer's SQLite list folder into a PostgreSQL database served
 * by a test cluster. The cluster is started once and one PgConnection stays open to inspect the
 * target, while init empties the public schema before every case. Each case builds a source folder
 * with makeList, runs a PgMigration and checks its Result, error text, signals and copy counts.
 * Rows are compared through dumpQuery, with queryRows reading the SQLite side and pgRows the
 * server side, both as pipe-joined text. The remaining cases cover refusals: a non-empty target, a
 * failure partway, a missing or outdated source, locks held by a mailer, and connection errors.
 */
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "db/DatabaseHold.h"
#include "db/PgConnection.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "maintenance/PgMigration.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

class tst_PgMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void movesEveryRowIntact();
    void nonEmptyTargetRefused();
    void failureHalfWayLeavesTargetAsItWas();
    void refusals();

private:
    /** A database folder made by the mailer, with recipients, groups, labels, postcodes and a table of its own. */
    QString makeList(QTemporaryDir& dir, const QStringList& extra = {});
    QStringList pgRows(const QString& sql);
    int pgTableCount();
    static QStringList dumpQuery(const QString& table, bool sqlite);

    PgTestCluster m_cluster;
    PgConnection m_pg;
};

// The cluster must be up before m_pg can connect with its options; in Qt Test a failed
// initTestCase skips every test case, so neither failure can go unnoticed.
void tst_PgMigration::initTestCase()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_pg.open(m_cluster.options()), qPrintable(m_pg.errorString()));
}

// The connection is closed before the cluster stops, so it is not left talking to a server that is
// gone.
void tst_PgMigration::cleanupTestCase()
{
    m_pg.close();
    m_cluster.stop();
}

// Dropping the schema with CASCADE also drops its sequences, so the id continuation checked in
// movesEveryRowIntact cannot come from an earlier case.
void tst_PgMigration::init()
{
    // Every case starts from an empty database.
    QVERIFY2(m_pg.execScript(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public")),
        qPrintable(m_pg.errorString()));
}

// Returns an empty string on any failure, which callers check with isEmpty; the extra statements
// run after the fixed ones, so they can add rows to tables that already hold the base rows.
QString tst_PgMigration::makeList(QTemporaryDir& dir, const QStringList& extra)
{
    const QString folder = dir.path() + QStringLiteral("/Data");
    QString error;
    if (!Database::createNew(folder, &error)) {
        qWarning() << error;
        return QString();
    }
    // The values mix CR/LF, tabs, backslashes, quotes, accented letters, NULLs and empty strings,
    // so a copy that mangles text or confuses NULL with empty shows up in the row comparison.
    QStringList statements = {
        QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaig, visszaigsubj) VALUES "
                       "(1, 'Általános', 'Köszönjük!\r\nSor\ttab \\ vissza', 'Megerősítés'), "
                       "(5, 'Ügyfelek', NULL, NULL), (9, 'Őszi \"vásár\"', '', 'x')"),
        QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) VALUES "
                       "('anna@example.hu', 'Kiss Anna', 1, 1, 'Kiss', 'Anna', 7, 26), "
                       "('torolt@example.hu', 'Törölt', 0, 5, NULL, NULL, 0, 0), "
                       "('ors@example.hu', 'Őrs Ödön', 0, 5, 'Őrs', 'Ödön', 0, 0), "
                       "('Nagy.Bela@Example.hu', NULL, NULL, 9, NULL, NULL, NULL, NULL), "
                       "('tab@example.hu', 'Név\ttabbal\\és\nsortöréssel', 1, 9, '', '', 12, 31)"),
        // A gap in the row ids, which must stay where it is.
        QStringLiteral("DELETE FROM emil WHERE Emil = 'torolt@example.hu'"),
        QStringLiteral("INSERT INTO cimke VALUES ('A4 3x8', 12.5, 7.25, 33.75, 3)"),
        QStringLiteral("INSERT INTO irsz (id, irsz, varos) VALUES (3, '1011', 'Budapest'), (8, '7621', 'Pécs')"),
        QStringLiteral("CREATE TABLE sajat (x INTEGER)"),
    };
    // The name-day table is not filled here; its rows come from Database::createNew.
    if (!runSql(folder, statements + extra))
        return QString();
    return folder;
}

// Returns a one-element list, so callers take first(). Column names are lowered only for the
// server query, and ordering by rowid lists both sides in the same order with the ids included, so
// a shifted id fails the comparison.
QStringList tst_PgMigration::dumpQuery(const QString& table, bool sqlite)
{
    QStringList columns = Schema::columnNames(table);
    if (!sqlite) {
        for (QString& c : columns)
            c = c.toLower();
    }
    return { QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(columns.join(u','), table) };
}

// A failed query yields a single row holding the error text, so a comparison fails and prints the
// reason instead of matching an empty list.
QStringList tst_PgMigration::pgRows(const QString& sql)
{
    PgResult result;
    if (!m_pg.exec(sql, {}, &result))
        return { QStringLiteral("query failed: ") + m_pg.errorString() };
    QStringList rows;
    for (int r = 0; r < result.rows(); ++r) {
        QStringList values;
        for (int c = 0; c < result.columns(); ++c) {
            const QVariant v = result.value(r, c);
            // NULL becomes the text NULL and a server boolean becomes 1 or 0, matching what the
            // SQLite side returns for the same value.
            values << (result.isNull(r, c)          ? QStringLiteral("NULL")
                    : v.typeId() == QMetaType::Bool ? QString::number(v.toBool() ? 1 : 0)
                                                    : v.toString());
        }
        rows << values.join(u'|');
    }
    return rows;
}

int tst_PgMigration::pgTableCount()
{
    const QStringList n = pgRows(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"));
    return n.value(0).toInt();
}

void tst_PgMigration::movesEveryRowIntact()
{
    QTemporaryDir dir;
    const QString folder = makeList(dir);
    QVERIFY(!folder.isEmpty());
    // The hash and modification time are taken before the run so that the end of the case can show
    // the source file was neither changed nor rewritten.
    const QByteArray before = QCryptographicHash::hash(readFile(Database::fileIn(folder)), QCryptographicHash::Sha256);
    const QDateTime modified = QFileInfo(Database::fileIn(folder)).lastModified();

    PgMigration migration(folder, m_cluster.options());
    QSignalSpy started(&migration, &PgMigration::tableStarted);
    QSignalSpy steps(&migration, &PgMigration::stepReached);
    QCOMPARE(migration.run(), PgMigration::Result::Done);
    QVERIFY2(migration.errorString().isEmpty(), qPrintable(migration.errorString()));

    // One tableStarted per migrated table, and the last stepReached carries stepCount, so progress
    // reached its end.
    QCOMPARE(started.size(), PgMigration::tables().size());
    QCOMPARE(steps.last().at(0).toInt(), PgMigration::stepCount());
    // The table the list made for itself is not migrated and is reported as skipped.
    QCOMPARE(migration.skipped(), QStringList({ "sajat" }));
    QStringList counts;
    for (const PgMigration::TableCopy& copy : migration.copied())
        counts << QStringLiteral("%1=%2").arg(copy.table).arg(copy.rows);
    // The name-day count is read from the source rather than fixed in the test; requiring more
    // than 300 shows the seeding happened. The expected list also fixes the copy order, ending
    // with cimke.
    const qint64 nameDays = queryRows(folder, QStringLiteral("SELECT count(*) FROM nevnap")).value(0).toLongLong();
    QVERIFY(nameDays > 300);
    QCOMPARE(
        counts, QStringList({ "emil=4", "csoport=3", QStringLiteral("nevnap=%1").arg(nameDays), "irsz=2", "cimke=1" }));

    // Row by row, row ids included.
    for (const QString& table : PgMigration::tables()) {
        const QStringList source = queryRows(folder, dumpQuery(table, true).first());
        QCOMPARE(pgRows(dumpQuery(table, false).first()), source);
    }

    // The moved list is vacuumed: its rows are known visible to all, so the ordered ids come from the indexes
    // alone, and the planner has its statistics.
    QCOMPARE(pgRows(QStringLiteral("SELECT relpages > 0 AND relallvisible = relpages, reltuples FROM pg_class "
                                   "WHERE relname = 'emil'")),
        QStringList({ "1|4" }));

    // New rows continue after the copied ids.
    QCOMPARE(pgRows(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('új') RETURNING csoport")),
        QStringList({ "10" }));
    // The copied irsz ids were 3 and 8, so the next id is 9, not 3; likewise csoport went on from
    // 9 to 10 above.
    QCOMPARE(pgRows(QStringLiteral("INSERT INTO irsz (irsz, varos) VALUES ('9700', 'Szombathely') RETURNING id")),
        QStringList({ "9" }));
    // Five recipients were inserted and the second was deleted, so the highest copied rowid is 5
    // and a new row must get more than 5, keeping the gap in place.
    const QStringList newRowid
        = pgRows(QStringLiteral("INSERT INTO emil (emil) VALUES ('uj@example.hu') RETURNING rowid"));
    QVERIFY2(newRowid.value(0).toLongLong() > 5, qPrintable(newRowid.join(u',')));

    // The source file is exactly as it was.
    QCOMPARE(QCryptographicHash::hash(readFile(Database::fileIn(folder)), QCryptographicHash::Sha256), before);
    QCOMPARE(QFileInfo(Database::fileIn(folder)).lastModified(), modified);
}

// The first run fills the target, and the second must refuse without touching it: nothing is
// reported as copied and the recipient rows are unchanged.
void tst_PgMigration::nonEmptyTargetRefused()
{
    QTemporaryDir dir;
    const QString folder = makeList(dir);
    QVERIFY(!folder.isEmpty());
    QCOMPARE(PgMigration(folder, m_cluster.options()).run(), PgMigration::Result::Done);
    const QStringList emil = pgRows(dumpQuery(QStringLiteral("emil"), false).first());

    PgMigration again(folder, m_cluster.options());
    QCOMPARE(again.run(), PgMigration::Result::TargetNotEmpty);
    QVERIFY2(again.errorString().contains(QStringLiteral("nem üres")), qPrintable(again.errorString()));
    QVERIFY2(again.errorString().contains(QStringLiteral("emil")), qPrintable(again.errorString()));
    QVERIFY(again.copied().isEmpty());
    QCOMPARE(pgRows(dumpQuery(QStringLiteral("emil"), false).first()), emil);

    // A group alone is a list too.
    QVERIFY(m_pg.execScript(QStringLiteral("DELETE FROM emil")));
    // With emil emptied the groups still hold rows, so the refusal now names csoport.
    PgMigration third(folder, m_cluster.options());
    QCOMPARE(third.run(), PgMigration::Result::TargetNotEmpty);
    QVERIFY2(third.errorString().contains(QStringLiteral("csoport")), qPrintable(third.errorString()));
}

void tst_PgMigration::failureHalfWayLeavesTargetAsItWas()
{
    // The label table is copied last; a value the server refuses there comes after every recipient was sent.
    QTemporaryDir dir;
    // The extra label row carries text where the base row has a number, so the server refuses it
    // while copying the last table.
    const QString folder
        = makeList(dir, { QStringLiteral("INSERT INTO cimke VALUES ('hibás', 1.0, 1.0, 1.0, 'három')") });
    QVERIFY(!folder.isEmpty());
    QCOMPARE(PgMigration::tables().last(), QStringLiteral("cimke"));

    // Into a database without tables: afterwards it has none again.
    PgMigration first(folder, m_cluster.options());
    QSignalSpy started(&first, &PgMigration::tableStarted);
    QCOMPARE(first.run(), PgMigration::Result::Failed);
    QVERIFY2(first.errorString().contains(QStringLiteral("három")), qPrintable(first.errorString()));
    // A tableStarted for every table shows the failure came at the last one; copied stays empty
    // and no tables remain, so the tables the run created were removed as well.
    QCOMPARE(started.size(), PgMigration::tables().size());
    QVERIFY(first.copied().isEmpty());
    QCOMPARE(pgTableCount(), 0);

    // Into the tables a mailer made, with their seeded name days: the name days come back, nothing else arrives.
    QTemporaryDir goodDir;
    const QString good = makeList(goodDir);
    QVERIFY(!good.isEmpty());
    QCOMPARE(PgMigration(good, m_cluster.options()).run(), PgMigration::Result::Done);
    // Removing the even-rowid name days leaves the target unlike a freshly seeded one, so the
    // later check shows the failed run restored exactly this state. The run still gets to Failed
    // rather than TargetNotEmpty, so leftover name days do not make the target count as non-empty.
    QVERIFY(m_pg.execScript(QStringLiteral("DELETE FROM emil; DELETE FROM csoport; DELETE FROM irsz; "
                                           "DELETE FROM cimke; DELETE FROM nevnap WHERE rowid % 2 = 0")));
    const QStringList nameDays = pgRows(dumpQuery(QStringLiteral("nevnap"), false).first());
    PgMigration second(folder, m_cluster.options());
    QCOMPARE(second.run(), PgMigration::Result::Failed);
    QCOMPARE(pgRows(QStringLiteral("SELECT (SELECT count(*) FROM emil) + (SELECT count(*) FROM csoport)")),
        QStringList({ "0" }));
    QCOMPARE(pgRows(dumpQuery(QStringLiteral("nevnap"), false).first()), nameDays);
}

void tst_PgMigration::refusals()
{
    QTemporaryDir dir;
    const QString folder = makeList(dir);
    QVERIFY(!folder.isEmpty());

    // Not a folder; a folder without a list.
    QCOMPARE(
        PgMigration(dir.path() + QStringLiteral("/nincs"), m_cluster.options()).run(), PgMigration::Result::NoFolder);
    // The temporary folder holds the Data subfolder but is not a list itself, so opening fails
    // instead of the folder being missing.
    PgMigration empty(dir.path(), m_cluster.options());
    QCOMPARE(empty.run(), PgMigration::Result::OpenFailed);
    QVERIFY(!empty.errorString().isEmpty());

    // A list of an older layout must be upgraded first.
    QTemporaryDir oldDir;
    // The old layout lacks the vnev column, so the error names emil.vnev as the missing column.
    QVERIFY(makeDatabaseFile(oldDir.path(),
        { QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER)"),
            QStringLiteral("INSERT INTO emil VALUES ('a@example.hu', 'A', 0)") }));
    PgMigration outdated(oldDir.path(), m_cluster.options());
    QCOMPARE(outdated.run(), PgMigration::Result::SourceOutdated);
    QVERIFY2(outdated.errorString().contains(QStringLiteral("emil.vnev")), qPrintable(outdated.errorString()));
    QVERIFY(outdated.errorString().contains(QStringLiteral("verzióváltás")));

    // A mailer still sending from the folder.
    {
        // The scope closes the mailer's database at the end of the block, so its hold does not
        // reach the later cases.
        Database mailer;
        QVERIFY2(mailer.openForMailer(folder), qPrintable(mailer.errorString()));
        PgMigration held(folder, m_cluster.options());
        QCOMPARE(held.run(), PgMigration::Result::SourceInUse);
        QVERIFY2(held.errorString().contains(QStringLiteral("1 Brenoda")), qPrintable(held.errorString()));
    }

    // A mailer with the target open.
    {
        PgConnection mailer;
        QVERIFY(mailer.open(m_cluster.options()));
        bool taken = false;
        // A shared lock on HoldKey is what marks a mailer using the target; the migration must see
        // it and refuse.
        QVERIFY(mailer.tryLock(PgEngine::HoldKey, PgConnection::LockMode::Shared, &taken) && taken);
        PgMigration held(folder, m_cluster.options());
        QCOMPARE(held.run(), PgMigration::Result::TargetInUse);
        QVERIFY2(held.errorString().contains(QStringLiteral("1 Brenoda")), qPrintable(held.errorString()));
    }

    // A server that does not answer, and a wrong password: libpq's reason reaches the user.
    PgConnectOptions closed = m_cluster.options();
    // Nothing listens on port 1, so the connection fails and the error carries the host from the
    // cluster options.
    closed.port = 1;
    PgMigration unreachable(folder, closed);
    QCOMPARE(unreachable.run(), PgMigration::Result::ConnectFailed);
    QVERIFY2(unreachable.errorString().contains(QStringLiteral("127.0.0.1")), qPrintable(unreachable.errorString()));
    PgConnectOptions wrong = m_cluster.options();
    // Appending a character guarantees a password that differs from the right one.
    wrong.password += QStringLiteral("x");
    PgMigration refused(folder, wrong);
    QCOMPARE(refused.run(), PgMigration::Result::ConnectFailed);
    QVERIFY2(refused.errorString().contains(QStringLiteral("password")), qPrintable(refused.errorString()));
    // None of the refused runs left a table behind in the target.
    QCOMPARE(pgTableCount(), 0);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application, and the moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_PgMigration)
#include "tst_PgMigration.moc"
