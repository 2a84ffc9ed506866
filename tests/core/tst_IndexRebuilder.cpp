/*
 * Tests IndexRebuilder, which rebuilds each known table's indexes from the schema definitions,
 * then runs an integrity check and compacts, on a SQLite file and on a PostgreSQL server. The
 * helpers create a database in a temporary folder and damage its indexes, by dropping or
 * redefining them or by building one under a reversed collation. They snapshot sqlite_master and
 * the rows before and after. The cases cover the signal sequence, tables that cannot be indexed,
 * an integrity failure that stops compaction, refusal while another connection holds the database,
 * missing folders and files, and the server's in-place rebuild and refusal while other programs
 * hold it.
 */
#include "PgTestCluster.h"
#include "TestStore.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "maintenance/IndexRebuilder.h"
#include "maintenance/VersionUpgrader.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

// sql IS NOT NULL leaves out indexes SQLite creates by itself for keys, whose sql column is NULL,
// so only declared indexes are listed.
QStringList indexesOf(const QString& folder, const QString& table)
{
    return queryRows(folder,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '%1' "
                       "AND sql IS NOT NULL ORDER BY name")
            .arg(table));
}

// Snapshots the whole schema, so a test can prove a refused run changed nothing.
QStringList schemaOf(const QString& folder)
{
    return queryRows(folder, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
}

// A sound database answers with the single row "ok"; anything else lists the problems found.
const QString Integrity = QStringLiteral("PRAGMA integrity_check");

// A collation callback for SQLite. With SQLITE_UTF16_ALIGNED the byte lengths are halved to QChar
// counts. It compares case-insensitively and flips the sign: "a" against "b" compares as -1 and is
// returned as 1. Equal strings still compare as 0, so equality seeks match while the order is
// reversed.
int reversed(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const int result = QStringView(static_cast<const QChar*>(a), lengthA / 2)
                           .compare(QStringView(static_cast<const QChar*>(b), lengthB / 2), Qt::CaseInsensitive);
    return result < 0 ? 1 : (result > 0 ? -1 : 0);
}

// Builds an index whose entries stand in the opposite order to the real collation: what a program that
// registered another HUNGARIAN_CI would leave behind. Only rebuilding it from the rows repairs it.
bool buildOutOfOrder(const QString& folder, const QStringList& statements)
{
    // The callback registers a collation with that name on this connection only. Statements run
    // through it therefore build the index in reversed order.
    return makeDatabaseFile(folder, statements, [](QSqlDatabase& db) {
        // The driver's handle holds a pointer to the sqlite3 connection, which is unwrapped here
        // for the C API.
        sqlite3* handle = *static_cast<sqlite3* const*>(db.driver()->handle().data());
        return sqlite3_create_collation_v2(handle, "HUNGARIAN_CI", SQLITE_UTF16_ALIGNED, nullptr, reversed, nullptr)
            == SQLITE_OK;
    });
}

bool createWithRecipients(const QString& folder)
{
    QString error;
    if (!Database::createNew(folder, &error)) {
        qWarning() << error;
        return false;
    }
    QStringList inserts;
    const QStringList names = { QStringLiteral("Zoltán Zita"), QStringLiteral("Ábel Anna"), QStringLiteral("Kiss Ödön"),
        QStringLiteral("Cseh Csaba"), QStringLiteral("Nagy Éva"), QStringLiteral("Őri Ottó") };
    for (int i = 0; i < names.size(); ++i)
        inserts << QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) "
                                  "VALUES ('r%1@example.hu', '%2', %3, 1, 0, 0)")
                       .arg(i)
                       .arg(names.at(i))
                       .arg(i % 2);
    return runSql(folder, inserts);
}

// The row snapshot a rebuild must leave untouched.
const QString Recipients = QStringLiteral("SELECT Emil, Nev, Kuldve, csoport FROM emil ORDER BY Emil");

} // namespace

class tst_IndexRebuilder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rebuildsEveryTableFromItsDefinitions();
    void repairsAnIndexOutOfOrder();
    void reportsTablesThatCannotBeIndexed_data();
    void reportsTablesThatCannotBeIndexed();
    void reportsIntegrityProblems();
    void changesNothingWhileHeldElsewhere_data();
    void changesNothingWhileHeldElsewhere();
    void withoutDatabaseCreatesNothing();
    void onServerRebuildsInPlace();
    void onServerRefusesWhileAMailerHoldsIt();
};

// Damages three ways at once: idx_nev redefined without its collation, idx_kuldve dropped, and
// idx_sajat added, which no definition names.
void tst_IndexRebuilder::rebuildsEveryTableFromItsDefinitions()
{
    QTemporaryDir dir;
    QVERIFY(createWithRecipients(dir.path()));
    // A wrongly defined name index, a lost sent-flag index and an index the maintenance does not know.
    QVERIFY(runSql(dir.path(),
        { QStringLiteral("DROP INDEX idx_nev"), QStringLiteral("CREATE INDEX idx_nev ON emil (Nev)"),
            QStringLiteral("DROP INDEX idx_kuldve"), QStringLiteral("CREATE INDEX idx_sajat ON emil (vnev)") }));
    const QStringList recipients = queryRows(dir.path(), Recipients);

    IndexRebuilder rebuilder(dir.path());
    QSignalSpy started(&rebuilder, &IndexRebuilder::tableStarted);
    QSignalSpy steps(&rebuilder, &IndexRebuilder::stepReached);
    QSignalSpy checking(&rebuilder, &IndexRebuilder::checkStarted);
    QSignalSpy compacting(&rebuilder, &IndexRebuilder::compactStarted);
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
    QVERIFY(rebuilder.failures().isEmpty());

    QStringList order;
    for (const QList<QVariant>& args : started)
        order << args.at(0).toString();
    // Tables are announced in this fixed order, once each.
    QCOMPARE(order, QStringList({ "emil", "irsz", "cimke", "csoport", "nevnap" }));
    QCOMPARE(IndexRebuilder::stepCount(), 7);
    QCOMPARE(steps.size(), 7);
    // Seven steps are reported and the last carries 7, equal to stepCount.
    QCOMPARE(steps.last().at(0).toInt(), 7);
    QCOMPARE(checking.size(), 1);
    QCOMPARE(compacting.size(), 1);

    QStringList expected;
    const QList<Schema::TableIndexes> definitions = Schema::indexDefinitions();
    // The expected list comes from the first table's secondary definitions in definition order.
    // Ordering by rowid checks that the rebuilt indexes were created in that order with exactly
    // that SQL text. The query spans every table, so no other rebuilt index may carry the idx_
    // prefix.
    for (const Schema::Index& index : definitions.first().secondary)
        expected << index.name + u'|' + index.definition;
    QCOMPARE(queryRows(dir.path(),
                 QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name LIKE 'idx_%' "
                                "AND name <> 'idx_sajat' ORDER BY rowid")),
        expected);
    // idx_sajat is still there: an index outside the definitions is left as it was.
    QCOMPARE(indexesOf(dir.path(), QStringLiteral("emil")),
        QStringList({ "idx_claim_at", "idx_csoport", "idx_kuldve", "idx_nev", "idx_sajat" }));
    QCOMPARE(queryRows(dir.path(), Recipients), recipients);
    QCOMPARE(queryRows(dir.path(), Integrity), QStringList({ "ok" }));
    // Nothing is left beside the database: no journal of the exclusive hold, no copy of the compaction.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "brenoda.db" }));
}

void tst_IndexRebuilder::repairsAnIndexOutOfOrder()
{
    QTemporaryDir dir;
    QVERIFY(createWithRecipients(dir.path()));
    // Before the rebuild the integrity check must already fail, or the test would prove nothing.
    QVERIFY(buildOutOfOrder(dir.path(),
        { QStringLiteral("DROP INDEX idx_nev"),
            QStringLiteral("CREATE INDEX idx_nev ON emil (nev COLLATE HUNGARIAN_CI)") }));
    QVERIFY(queryRows(dir.path(), Integrity) != QStringList({ "ok" }));

    IndexRebuilder rebuilder(dir.path());
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
    QCOMPARE(queryRows(dir.path(), Integrity), QStringList({ "ok" }));
    // A seek through the name index finds the row again, whatever the letter case.
    QCOMPARE(queryRows(dir.path(),
                 QStringLiteral("SELECT Emil FROM emil INDEXED BY idx_nev "
                                "WHERE nev = 'KISS ÖDÖN' COLLATE HUNGARIAN_CI")),
        QStringList({ "r2@example.hu" }));
}

void tst_IndexRebuilder::reportsTablesThatCannotBeIndexed_data()
{
    QTest::addColumn<bool>("oldest");
    QTest::addColumn<QStringList>("failedTables");
    QTest::addColumn<QStringList>("messageParts");
    QTest::addColumn<QStringList>("emilIndexes");

    // Dropping irsz makes only that table fail. The emil indexes, including the dropped
    // idx_kuldve, are all rebuilt.
    QTest::newRow("without irsz") << false << QStringList { "irsz" } << QStringList { "no such table: irsz" }
                                  << QStringList { "idx_claim_at", "idx_csoport", "idx_kuldve", "idx_nev" };
    // The oldest layout after the upgrade: the group column and the group and name-day tables come with the
    // mailer's first start, so their indexes cannot be built yet; the name index is.
    QTest::newRow("upgraded oldest layout")
        << true << QStringList { "emil", "csoport", "nevnap" }
        << QStringList { "csoport", "no such table: csoport", "no such table: nevnap" } << QStringList { "idx_nev" };
}

// Failures are listed in table order, and each message must contain the matching part at the same
// position.
void tst_IndexRebuilder::reportsTablesThatCannotBeIndexed()
{
    QFETCH(bool, oldest);
    QFETCH(QStringList, failedTables);
    QFETCH(QStringList, messageParts);
    QFETCH(QStringList, emilIndexes);

    QTemporaryDir dir;
    if (oldest) {
        QString error;
        QVERIFY2(Database::createNew(dir.path(), &error), qPrintable(error));
        // Rebuilt by hand into the oldest layout: only address, name and sent flag, no other table.
        QVERIFY(runSql(dir.path(),
            { QStringLiteral("DROP TABLE csoport"), QStringLiteral("DROP TABLE nevnap"),
                QStringLiteral("DROP TABLE irsz"), QStringLiteral("DROP TABLE cimke"),
                QStringLiteral("DROP TABLE emil"),
                QStringLiteral("CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, "
                               "Kuldve INTEGER)"),
                QStringLiteral("INSERT INTO emil VALUES ('a@example.hu', 'Ágnes', 1)"),
                QStringLiteral("INSERT INTO emil VALUES ('b@example.hu', 'Béla', 0)") }));
        VersionUpgrader upgrader(dir.path());
        QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    } else {
        QVERIFY(createWithRecipients(dir.path()));
        QVERIFY(runSql(dir.path(), { QStringLiteral("DROP TABLE irsz"), QStringLiteral("DROP INDEX idx_kuldve") }));
    }
    // Recipients.left up to the first comma gives "SELECT Emil", which becomes "SELECT Emil, Nev
    // FROM emil ORDER BY Emil". The oldest layout has no csoport column, so only these two columns
    // are compared.
    const QStringList recipients = queryRows(
        dir.path(), Recipients.left(Recipients.indexOf(u',')) + QStringLiteral(", Nev FROM emil ORDER BY Emil"));

    IndexRebuilder rebuilder(dir.path());
    QSignalSpy failed(&rebuilder, &IndexRebuilder::tableFailed);
    QSignalSpy started(&rebuilder, &IndexRebuilder::tableStarted);
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
    // Every table is still announced, including those that then fail.
    QCOMPARE(started.size(), 5);

    QStringList tables;
    for (const IndexRebuilder::TableFailure& failure : rebuilder.failures())
        tables << failure.table;
    QCOMPARE(tables, failedTables);
    QCOMPARE(failed.size(), failedTables.size());
    for (int i = 0; i < failedTables.size(); ++i) {
        const QString message = rebuilder.failures().at(i).message;
        QVERIFY2(message.contains(messageParts.at(i)), qPrintable(message));
        // The tableFailed signal carries the same message as the failure record, as its second
        // argument.
        QCOMPARE(failed.at(i).at(1).toString(), message);
    }
    QCOMPARE(indexesOf(dir.path(), QStringLiteral("emil")), emilIndexes);
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT Emil, Nev FROM emil ORDER BY Emil")), recipients);
    QCOMPARE(queryRows(dir.path(), Integrity), QStringList({ "ok" }));
}

void tst_IndexRebuilder::reportsIntegrityProblems()
{
    QTemporaryDir dir;
    QVERIFY(createWithRecipients(dir.path()));
    // naplo gets one row per recipient name, so the reversed index built on it holds several
    // entries out of order.
    QVERIFY(runSql(dir.path(),
        { QStringLiteral("DROP INDEX idx_kuldve"), QStringLiteral("CREATE TABLE naplo (szoveg TEXT)"),
            QStringLiteral("INSERT INTO naplo SELECT Nev FROM emil") }));
    // A damaged index on a table that the maintenance does not rebuild: only the check can find it.
    QVERIFY(buildOutOfOrder(
        dir.path(), { QStringLiteral("CREATE INDEX idx_naplo ON naplo (szoveg COLLATE HUNGARIAN_CI)") }));

    IndexRebuilder rebuilder(dir.path());
    QSignalSpy compacting(&rebuilder, &IndexRebuilder::compactStarted);
    // The check fails, the error names the damaged index, and no compaction starts.
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::CheckFailed);
    QVERIFY2(rebuilder.errorString().contains(QStringLiteral("idx_naplo")), qPrintable(rebuilder.errorString()));
    QCOMPARE(compacting.size(), 0);
    // The rebuilt indexes were kept all the same.
    QCOMPARE(indexesOf(dir.path(), QStringLiteral("emil")),
        QStringList({ "idx_claim_at", "idx_csoport", "idx_kuldve", "idx_nev" }));
}

// Three ways another connection can hold the file: exclusive locking mode, a write transaction
// with a pending update, and a deferred BEGIN. A deferred BEGIN takes no lock until a statement
// reads, hence the stepped query.
void tst_IndexRebuilder::changesNothingWhileHeldElsewhere_data()
{
    QTest::addColumn<QStringList>("hold");
    QTest::addColumn<bool>("stepping"); // a read in progress keeps the database shared

    QTest::newRow("exclusive") << QStringList { "PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE" } << false;
    QTest::newRow("writing") << QStringList { "BEGIN IMMEDIATE", "UPDATE emil SET Kuldve = 1" } << false;
    QTest::newRow("reading") << QStringList { "BEGIN" } << true;
}

void tst_IndexRebuilder::changesNothingWhileHeldElsewhere()
{
    QFETCH(QStringList, hold);
    QFETCH(bool, stepping);

    QTemporaryDir dir;
    QVERIFY(createWithRecipients(dir.path()));
    QVERIFY(runSql(dir.path(), { QStringLiteral("DROP INDEX idx_kuldve") }));
    const QStringList schema = schemaOf(dir.path());

    IndexRebuilder::Result result;
    QString file;
    {
        Database other;
        QVERIFY(other.openExisting(dir.path()));
        for (const QString& sql : hold)
            QVERIFY2(other.exec(sql), qPrintable(other.errorString()));
        TestQuery reading(other);
        if (stepping)
            QVERIFY(reading.exec(QStringLiteral("SELECT Emil FROM emil")) && reading.next());

        // The trailing slash must not leak into the file name: databaseFile still ends in
        // "/brenoda.db" with a single separator.
        IndexRebuilder rebuilder(dir.path() + u'/');
        QSignalSpy started(&rebuilder, &IndexRebuilder::tableStarted);
        result = rebuilder.run();
        file = rebuilder.databaseFile();
        // A refused run starts no table at all.
        QCOMPARE(started.size(), 0);
    }
    QCOMPARE(result, IndexRebuilder::Result::InUse);
    QCOMPARE(file, dir.path() + QStringLiteral("/brenoda.db"));
    QCOMPARE(schemaOf(dir.path()), schema);
}

// An existing folder without a database gives OpenFailed with a message, and the open creates no
// file there.
void tst_IndexRebuilder::withoutDatabaseCreatesNothing()
{
    QTemporaryDir dir;
    IndexRebuilder empty(dir.path());
    QCOMPARE(empty.run(), IndexRebuilder::Result::OpenFailed);
    QVERIFY(!empty.errorString().isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());

    // A folder that does not exist gives NoFolder, and the folder is not created.
    IndexRebuilder missing(dir.path() + QStringLiteral("/nincs"));
    QCOMPARE(missing.run(), IndexRebuilder::Result::NoFolder);
    QVERIFY(QDir(dir.path()).isEmpty());
}

// Runs before every test function.
void tst_IndexRebuilder::init()
{
    SPLIT_CASES_BY_STORE();
}

void tst_IndexRebuilder::onServerRebuildsInPlace()
{
    QString error;
    const std::optional<PgConnectOptions> server = TestStore::pgDatabaseWithLayout(&error);
    QVERIFY2(server, qPrintable(error));
    PgEngine engine;
    QVERIFY(engine.open(*server));
    // A list whose name index is gone and whose postcode table was never made.
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (emil, nev, csoport) VALUES ('a@example.hu', 'Őri Ottó', 1), "
                                       "('b@example.hu', 'Ábel Anna', 2)")));
    QVERIFY(engine.exec(QStringLiteral("DROP INDEX idx_nev")));
    QVERIFY(engine.exec(QStringLiteral("DROP TABLE irsz")));
    // relfilenode changes whenever PostgreSQL rebuilds an index, so a changed value proves it was
    // rebuilt and not kept; -1 means no such index.
    const auto fileNode = [&engine](const QString& index) {
        auto q = engine.prepare(QStringLiteral("SELECT relfilenode FROM pg_class WHERE relname = ?"));
        return q->exec({ index }) && q->hasRow() ? q->int64(0) : -1;
    };
    const qint64 keyBefore = fileNode(QStringLiteral("emil_pkey"));
    const qint64 groupBefore = fileNode(QStringLiteral("idx_csoport"));
    QVERIFY(keyBefore > 0 && groupBefore > 0);
    engine.close();

    IndexRebuilder rebuilder(*server);
    QSignalSpy steps(&rebuilder, &IndexRebuilder::stepReached);
    QSignalSpy failed(&rebuilder, &IndexRebuilder::tableFailed);
    QSignalSpy compact(&rebuilder, &IndexRebuilder::compactStarted);
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
    QCOMPARE(rebuilder.failures().size(), 1);
    QCOMPARE(rebuilder.failures().first().table, QStringLiteral("irsz"));
    QVERIFY2(rebuilder.failures().first().message.contains(QStringLiteral("irsz")),
        qPrintable(rebuilder.failures().first().message));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(compact.size(), 1);
    // On the server the steps also run to stepCount, and the compaction still starts despite the
    // failed table.
    QCOMPARE(steps.size(), IndexRebuilder::stepCount());
    QCOMPARE(steps.last().at(0).toInt(), IndexRebuilder::stepCount());

    // Every index of the other tables is new, the lost one is back, and the rows are all there.
    QVERIFY(engine.open(*server));
    QVERIFY(engine.indexNames(QStringLiteral("emil")).contains(QStringLiteral("idx_nev")));
    QVERIFY(fileNode(QStringLiteral("emil_pkey")) != keyBefore);
    QVERIFY(fileNode(QStringLiteral("idx_csoport")) != groupBefore);
    std::vector<qint64> ids;
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT rowid FROM emil ORDER BY nev COLLATE HUNGARIAN_CI"), {}, ids));
    QCOMPARE(ids.size(), size_t(2));
    QVERIFY(ids[0] > ids[1]);
    // The statistics the planner reads were made by the final ANALYZE.
    auto analyzed = engine.prepare(QStringLiteral("SELECT last_analyze IS NOT NULL OR last_autoanalyze IS NOT NULL "
                                                  "FROM pg_stat_user_tables WHERE relname = 'emil'"));
    QVERIFY(analyzed->exec() && analyzed->hasRow());
    QVERIFY2(analyzed->value(0).toBool(), qPrintable(analyzed->text(0)));
}

void tst_IndexRebuilder::onServerRefusesWhileAMailerHoldsIt()
{
    QString error;
    const std::optional<PgConnectOptions> server = TestStore::pgDatabaseWithLayout(&error);
    QVERIFY2(server, qPrintable(error));
    {
        PgEngine mailer;
        QVERIFY(mailer.open(*server));
        // Two separate connections each take a hold, so the refusal message counts 2 programs.
        QVERIFY(mailer.takeHold(false));
        PgEngine other;
        QVERIFY(other.open(*server));
        QVERIFY(other.takeHold(false));
        IndexRebuilder rebuilder(*server);
        QSignalSpy steps(&rebuilder, &IndexRebuilder::stepReached);
        QCOMPARE(rebuilder.run(), IndexRebuilder::Result::InUse);
        QVERIFY2(
            rebuilder.errorString().contains(QStringLiteral("2 Brenoda program")), qPrintable(rebuilder.errorString()));
        QVERIFY(steps.isEmpty());
        // The version upgrader refuses in the same situation.
        VersionUpgrader upgrader(*server);
        QCOMPARE(upgrader.run(), VersionUpgrader::Result::InUse);
    }
    // Once the mailers are gone it runs; a server that does not answer says so in libpq's words.
    QCOMPARE(IndexRebuilder(*server).run(), IndexRebuilder::Result::Done);
    // Only the port is changed, so the failure comes from reaching the server, and the message
    // keeps the open-failure prefix.
    PgConnectOptions closed = *server;
    closed.port = 1;
    IndexRebuilder unreachable(closed);
    QCOMPARE(unreachable.run(), IndexRebuilder::Result::OpenFailed);
    QVERIFY2(unreachable.errorString().startsWith(QStringLiteral("Adatbázis megnyitása sikertelen")),
        qPrintable(unreachable.errorString()));
}

QTEST_GUILESS_MAIN(tst_IndexRebuilder)
#include "tst_IndexRebuilder.moc"
