/*
 * Checks the database layer and the address store on a small address table built before every
 * test. Statements are prepared from Database, bound with QVariant lists and read by column;
 * transactions, savepoints and busy locks go through Database itself. AddressStore and
 * AddressTable are reached through the AddressWorld that init() opens and cleanup() drops.
 */
#include "TestSupport.h"
#include "addresses/AddressStore.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/SendRun.h"

#include <QtTest>

/**
 * The database boundary as the rest of the program uses it: statements with bound values, transactions and
 * savepoints, a lock held by another program told apart from a fault, and the address store's own statements.
 */
class tst_SqlEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statementsBindReadAndReturnIds();
    void refusedStatementSaysWhy();
    void savepointsUndoOnlyTheirPart();
    void lockHeldElsewhereIsBusy();
    void storeReadsNamesAndCounts();
    void storeFindsNamesByHungarianRules();
    void storeFailureStaysInTheStore();

private:
    // Replaced in init() and reset in cleanup(), so no test sees rows or schema changes left by
    // another.
    std::unique_ptr<AddressWorld> m_world;
};

void tst_SqlEngine::init()
{
    m_world = std::make_unique<AddressWorld>();
    // The three rows get rowids 1 to 3 in this order: one is named and sent, one has an empty
    // name, and one has a NULL name and is unsent.
    openAddressWorld(*m_world,
        { QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('b@x.hu', 'Ádám Éva', 1, 1)"),
            QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('a@x.hu', '', 1, 2)"),
            QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('c@x.hu', NULL, 0, 1)") });
}

void tst_SqlEngine::cleanup()
{
    m_world.reset();
}

void tst_SqlEngine::statementsBindReadAndReturnIds()
{
    Database& db = m_world->db;
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT)")));
    const std::unique_ptr<SqlStatement> insert
        = db.prepare(QStringLiteral("INSERT INTO t (i, r, s) VALUES (?, ?, ?) RETURNING rowid"));
    QVERIFY2(insert->isValid(), qPrintable(insert->errorString()));
    QList<qint64> ids;
    // The rows cover an integer, a real and non-ASCII text; a bool with two nulls; and a value
    // beyond 32 bits.
    const QList<QVariantList> rows = { { 42, 1.5, QStringLiteral("árvíztűrő") }, { true, QVariant(), QVariant() },
        { qint64(1) << 40, -2.0, QString() } };
    for (const QVariantList& row : rows) {
        QVERIFY2(insert->exec(row), qPrintable(insert->errorString()));
        QVERIFY(insert->hasRow());
        ids << insert->int64(0);
        // Ends the current result before the next exec() binds new values.
        insert->finish();
    }
    // The table starts empty, so the rowids run 1, 2, 3.
    QCOMPARE(ids, QList<qint64>({ 1, 2, 3 }));

    // exec() of a query stands on its first row; next() goes on; the end is no failure.
    const std::unique_ptr<SqlStatement> read = db.prepare(QStringLiteral("SELECT i, r, s FROM t ORDER BY rowid"));
    QVERIFY(read->exec());
    QVERIFY(read->hasRow());
    QCOMPARE(read->columnCount(), 3);
    QCOMPARE(read->value(0), QVariant(qlonglong(42)));
    QCOMPARE(read->value(1), QVariant(1.5));
    QCOMPARE(read->value(2), QVariant(QStringLiteral("árvíztűrő")));
    QVERIFY(read->next());
    QCOMPARE(read->int64(0), qint64(1)); // a flag binds as 1
    QVERIFY(read->isNull(1));
    // A NULL text column reads as an invalid QVariant.
    QVERIFY(!read->value(2).isValid());
    QVERIFY(read->next());
    QCOMPARE(read->int64(0), qint64(1) << 40);
    QVERIFY(!read->next());
    // Running out of rows is no error, so failed() stays false.
    QVERIFY(!read->failed());

    // query() starts before the first row; a second use starts over with new values.
    const std::unique_ptr<SqlStatement> some = db.prepare(QStringLiteral("SELECT s FROM t WHERE i >= ? ORDER BY i"));
    for (int round = 0; round < 2; ++round) {
        // With i >= 2, only the rows where i is 42 and 2^40 match, ordered in that order: the
        // text, then the NULL read as an empty string.
        QVERIFY(some->query({ 2 }));
        QVERIFY(!some->hasRow());
        QStringList seen;
        while (some->next())
            seen << some->text(0);
        QCOMPARE(seen, QStringList({ QStringLiteral("árvíztűrő"), QString() }));
    }

    const std::unique_ptr<SqlStatement> update = db.prepare(QStringLiteral("UPDATE t SET r = 0 WHERE i > ?"));
    QVERIFY(update->exec({ 1 }));
    // i > 1 excludes the row where the bool was bound as 1, leaving two rows.
    QCOMPARE(update->rowsAffected(), qint64(2));
    QVERIFY(!update->hasRow());
}

void tst_SqlEngine::refusedStatementSaysWhy()
{
    Database& db = m_world->db;
    const std::unique_ptr<SqlStatement> bad = db.prepare(QStringLiteral("SELECT missing FROM nowhere"));
    // A statement that fails to prepare still exists; it reports itself invalid, and exec() fails.
    QVERIFY(!bad->isValid());
    QVERIFY(!bad->exec());
    QVERIFY2(bad->errorString().contains(QStringLiteral("nowhere")), qPrintable(bad->errorString()));
    QVERIFY(!bad->failedBusy());

    // A constraint refuses the row: the statement says so, the next use works.
    const std::unique_ptr<SqlStatement> insert = db.prepare(QStringLiteral("INSERT INTO emil (Emil) VALUES (?)"));
    QVERIFY(!insert->exec({ QStringLiteral("a@x.hu") }));
    QVERIFY(insert->failed());
    // The message is in Hungarian and names the column.
    QCOMPARE(insert->errorString(), QStringLiteral("Ez a(z) Emil már szerepel a táblában."));
    QVERIFY(insert->exec({ QStringLiteral("new@x.hu") }));
    QVERIFY(!insert->failed());

    QVERIFY(!db.exec(QStringLiteral("DELETE FROM nowhere")));
    QVERIFY(db.errorString().contains(QStringLiteral("nowhere")));
    QVERIFY(!db.isBusy());
    // A savepoint name with a semicolon is refused, and the table still existing shows the rest
    // was never run.
    QVERIFY(!db.savepoint(QStringLiteral("x; DROP TABLE emil")));
    QVERIFY(db.hasTable(QStringLiteral("emil")));
}

void tst_SqlEngine::savepointsUndoOnlyTheirPart()
{
    Database& db = m_world->db;
    auto count = [&] {
        const std::unique_ptr<SqlStatement> q = db.prepare(QStringLiteral("SELECT count(*) FROM emil"));
        // Gives -1 when the count cannot be read, so a failure shows as a wrong count.
        return q->exec() && q->hasRow() ? q->int64(0) : -1;
    };
    QVERIFY(!db.inTransaction());
    QVERIFY(db.begin());
    QVERIFY(db.inTransaction());
    QVERIFY(db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('kept@x.hu')")));
    QVERIFY(db.savepoint(QStringLiteral("row_1")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('dropped@x.hu')")));
    // 3 rows from init(), plus the kept row, plus the one after the savepoint.
    QCOMPARE(count(), qint64(5));
    QVERIFY(db.rollbackToSavepoint(QStringLiteral("row_1")));
    // Rolling back to the savepoint drops only its insert, and the transaction stays open until
    // commit().
    QVERIFY(db.releaseSavepoint(QStringLiteral("row_1")));
    QVERIFY(db.inTransaction());
    QVERIFY(db.commit());
    QVERIFY(!db.inTransaction());
    QCOMPARE(count(), qint64(4));

    QVERIFY(db.begin());
    QVERIFY(db.exec(QStringLiteral("DELETE FROM emil")));
    QVERIFY(db.rollback());
    // The rollback restores every row the DELETE removed.
    QCOMPARE(count(), qint64(4));
}

void tst_SqlEngine::lockHeldElsewhereIsBusy()
{
    Database other;
    // A second connection on the same data folder takes the lock through beginMaintenance().
    QVERIFY(other.openExisting(m_world->env.dataFolder()));
    QVERIFY(other.beginMaintenance());
    {
        // Browsing gives up after a short wait and tells a held database from a fault.
        Database::FailFast fast(m_world->db);
        const std::unique_ptr<SqlStatement> read = m_world->db.prepare(QStringLiteral("SELECT count(*) FROM emil"));
        QVERIFY(!read->exec());
        // A lock held by the other connection is reported as busy, not as a fault.
        QVERIFY(read->failedBusy());
        QVERIFY(!m_world->db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0")));
        QVERIFY(m_world->db.isBusy());
    }
    QVERIFY(other.commit());
    other.close();
    // Once the other connection commits and closes, the same update succeeds and the busy state
    // clears.
    QVERIFY(m_world->db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0")));
    QVERIFY(!m_world->db.isBusy());
}

void tst_SqlEngine::storeReadsNamesAndCounts()
{
    AddressStore& store = m_world->table->store();
    QCOMPARE(store.count(), qint64(3));
    std::vector<qint64> ids;
    QVERIFY(store.ids(QStringLiteral("Emil"), {}, ids));
    QCOMPARE(ids, std::vector<qint64>({ 2, 1, 3 }));
    QString error;
    QCOMPARE(store.sentFlag(1, error), AddressStore::SentFlag::Sent);
    QCOMPARE(store.sentFlag(3, error), AddressStore::SentFlag::Unsent);
    // Sent and unsent come from Kuldve; a missing id gives Gone, not a failure.
    QCOMPARE(store.sentFlag(99, error), AddressStore::SentFlag::Gone);

    // The records without a name get the given one (empty counts as none).
    QVERIFY(store.fillMissingNames(QStringLiteral("Olvasó")));
    QCOMPARE(queryRows(m_world->env.dataFolder(), QStringLiteral("SELECT Emil, Nev, Kuldve FROM emil ORDER BY Emil")),
        QStringList({ QStringLiteral("a@x.hu|Olvasó|1"), QStringLiteral("b@x.hu|Ádám Éva|1"),
            QStringLiteral("c@x.hu|Olvasó|0") }));

    AddressStore::Filter group2;
    group2.groupOn = true;
    group2.group = 2;
    QVERIFY(store.ids(QStringLiteral("Emil"), group2, ids));
    QCOMPARE(ids, std::vector<qint64>({ 2 }));
}

void tst_SqlEngine::storeFindsNamesByHungarianRules()
{
    // Ordered by address, the name search goes to the database: a prefix whose case differs beyond ASCII is found.
    AddressTable& table = *m_world->table;
    // With true, the text is only the start of the stored name "Ádám Éva" and differs from it in
    // the case of accented letters.
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("ádám é"), true));
    QCOMPARE(table.value(AddressTable::Emil).toString(), QStringLiteral("b@x.hu"));
    QVERIFY(table.first());
    // first() goes back to the first record before the second search, which is given the whole
    // name in upper case.
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("ÁDÁM ÉVA"), false));
    QCOMPARE(table.value(AddressTable::Emil).toString(), QStringLiteral("b@x.hu"));
    // "Ádám Évi" differs from the stored name before its end, so it is not found.
    QVERIFY(!table.locate(QStringLiteral("Nev"), QStringLiteral("Ádám Évi"), true));
}

void tst_SqlEngine::storeFailureStaysInTheStore()
{
    // A confirmation text that cannot be read fails the store's call; the database keeps no error of it.
    QVERIFY(m_world->db.exec(QStringLiteral("ALTER TABLE csoport RENAME TO csoport_old")));
    AddressStore& store = m_world->table->store();
    QString error;
    QVERIFY(SendRun::groupConfirmationText(store, 1, &error).isEmpty());
    QVERIFY2(error.contains(QStringLiteral("csoport")), qPrintable(error));
    // The error goes to the store's caller only, and the database's own error text stays empty.
    QVERIFY(m_world->db.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_SqlEngine)
#include "tst_SqlEngine.moc"
