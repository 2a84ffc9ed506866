/*
 * Exercises SendClaims, the per-recipient claims two mailers use so the same address is not mailed
 * twice, on a store opened through TestStore, either a SQLite file in the data folder or a
 * PostgreSQL server. init opens two independent Database connections, m_a and m_b, on the same
 * store and seeds three recipients: unsent, with a NULL flag, and already sent. Tests claim,
 * release, list and clear through SendClaims objects named A and B, then read the row back through
 * m_a with claimOf, which joins Kuldve, claim_by and claim_at with bars and writes NULL for null
 * values. cleanup destroys the connections before the environment that owns their folder.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/SendClaims.h"
#include "db/Database.h"
#include "db/PgEngine.h"

#include <QtTest>

#include <memory>

/** The claim statements on a real database, two mailers sharing it through connections of their own. */
class tst_SendClaims : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void claimTable_data();
    void claimTable();
    void releaseRecordsTheOutcome();
    void staleClaimsAreListedAndClearedOnlyOnRequest();
    void resetClearsFlagsAndClaims();
    void olderDatabaseGetsTheColumns();

private:
    // Returns the rowid of address, or -1 when the row is missing or the query fails.
    qint64 rowOf(const QString& address);
    QString claimOf(const QString& address);

    // Remade for each test, so every case gets a fresh data folder.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_a; // this mailer
    std::unique_ptr<Database> m_b; // another computer's mailer
};

void tst_SendClaims::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QDir().mkpath(m_env->dataFolder());
    m_a = std::make_unique<Database>();
    // Both connections go through the mailer's start on the same folder, so each sees the rows the
    // other writes.
    QVERIFY2(TestStore::openForMailer(*m_a, m_env->dataFolder()), qPrintable(m_a->errorString()));
    m_b = std::make_unique<Database>();
    QVERIFY2(TestStore::openForMailer(*m_b, m_env->dataFolder()), qPrintable(m_b->errorString()));
    // Kuldve 0, NULL and 1 give the three flag states the claim rules tell apart.
    QVERIFY(m_a->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) VALUES "
                                     "('uj@example.org', 'Új', 0), ('null@example.org', 'Null', NULL), "
                                     "('kuldve@example.org', 'Küldve', 1)")));
}

void tst_SendClaims::cleanup()
{
    // Reverse of creation: connections first, then the environment holding their data.
    m_b.reset();
    m_a.reset();
    m_env.reset();
}

qint64 tst_SendClaims::rowOf(const QString& address)
{
    TestQuery q(*m_a);
    q.prepare(QStringLiteral("SELECT rowid FROM emil WHERE Emil = ?"));
    q.addBindValue(address);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

QString tst_SendClaims::claimOf(const QString& address)
{
    TestQuery q(*m_a);
    q.prepare(QStringLiteral("SELECT Kuldve, claim_by, claim_at FROM emil WHERE Emil = ?"));
    q.addBindValue(address);
    // A missing row reads as missing, so a comparison with a state string fails visibly.
    if (!q.exec() || !q.next())
        return QStringLiteral("missing");
    auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); };
    // For A's claim at 1000 on the unsent row this gives 0|A|1000, and section(u'|', 1) keeps
    // A|1000.
    return text(q.value(0)) + u'|' + text(q.value(1)) + u'|' + text(q.value(2));
}

void tst_SendClaims::claimTable_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("before"); // SQL run first on the other mailer's connection, "" for none
    QTest::addColumn<int>("result");

    // Results are stored as int so the enum fits a QTest data column.
    const int taken = int(SendClaims::Result::Taken);
    const int held = int(SendClaims::Result::Held);
    QTest::newRow("unsent, unclaimed") << "uj@example.org"
                                       << "" << taken;
    QTest::newRow("flag NULL counts as unsent") << "null@example.org"
                                                << "" << taken;
    QTest::newRow("already sent") << "kuldve@example.org"
                                  << "" << held;
    // B's claim stamped 1000, the same time A claims at, is fresh and blocks A.
    QTest::newRow("fresh claim of another mailer")
        << "uj@example.org"
        << "UPDATE emil SET claim_by = 'B', claim_at = 1000 WHERE Emil = 'uj@example.org'" << held;
    // Stamped 1, this claim is old, yet claim still reports Held; only clearStale or a release
    // frees it.
    QTest::newRow("stale claim is not taken silently")
        << "uj@example.org"
        << "UPDATE emil SET claim_by = 'B', claim_at = 1 WHERE Emil = 'uj@example.org'" << held;
    QTest::newRow("sent by the other meanwhile") << "uj@example.org"
                                                 << "UPDATE emil SET Kuldve = 1 WHERE Emil = 'uj@example.org'" << held;
    // rowOf runs before this deletion, so A claims a rowid that no longer exists and gets Held.
    QTest::newRow("deleted meanwhile") << "uj@example.org"
                                       << "DELETE FROM emil WHERE Emil = 'uj@example.org'" << held;
}

void tst_SendClaims::claimTable()
{
    QFETCH(QString, address);
    QFETCH(QString, before);
    QFETCH(int, result);
    // The rowid is read before the other mailer's SQL runs, as the deleted-row case needs.
    const qint64 row = rowOf(address);
    if (!before.isEmpty())
        QVERIFY(m_b->exec(before));
    SendClaims a(*m_a, QStringLiteral("A"));
    QCOMPARE(int(a.claim(row, 1000)), result);
    if (result == int(SendClaims::Result::Taken)) {
        // The stored claim is A's with time 1000.
        QCOMPARE(claimOf(address).section(u'|', 1), QStringLiteral("A|1000"));
        // The second claim of the same recipient, by this mailer or another, finds it held.
        QCOMPARE(a.claim(row, 1001), SendClaims::Result::Held);
        // Neither a second claim by A nor one by B through its own connection changes the stored
        // A|1000.
        SendClaims b(*m_b, QStringLiteral("B"));
        QCOMPARE(b.claim(row, 1001), SendClaims::Result::Held);
        QCOMPARE(claimOf(address).section(u'|', 1), QStringLiteral("A|1000"));
    }
}

void tst_SendClaims::releaseRecordsTheOutcome()
{
    SendClaims a(*m_a, QStringLiteral("A"));
    SendClaims b(*m_b, QStringLiteral("B"));
    const qint64 uj = rowOf(QStringLiteral("uj@example.org"));
    const qint64 nul = rowOf(QStringLiteral("null@example.org"));
    QCOMPARE(a.claim(uj, 1000), SendClaims::Result::Taken);
    QCOMPARE(a.claim(nul, 1000), SendClaims::Result::Taken);

    // Sent: flag and claim in one statement; the recipient can be claimed by nobody any more.
    QVERIFY(a.releaseSent(uj));
    // releaseSent sets Kuldve to 1 and clears both claim columns in one go, giving 1|NULL|NULL,
    // and B then finds the row held.
    QCOMPARE(claimOf(QStringLiteral("uj@example.org")), QStringLiteral("1|NULL|NULL"));
    QCOMPARE(b.claim(uj, 1002), SendClaims::Result::Held);

    // Failed: only this mailer's claim goes, the recipient stays unsent and free for the next try.
    QVERIFY(b.releaseFailed(nul)); // not B's claim: nothing happens
    QCOMPARE(claimOf(QStringLiteral("null@example.org")), QStringLiteral("NULL|A|1000"));
    QVERIFY(a.releaseFailed(nul));
    QCOMPARE(claimOf(QStringLiteral("null@example.org")), QStringLiteral("NULL|NULL|NULL"));
    // Once A let go, the NULL-flag row can be claimed by B.
    QCOMPARE(b.claim(nul, 1003), SendClaims::Result::Taken);

    // A refused write is reported, not swallowed.
    QVERIFY(TestStore::refuseUpdates(
        *m_a, QStringLiteral("keep_flag"), QString(), QStringLiteral("a jelzés nem írható"), QStringLiteral("Kuldve")));
    // With updates of Kuldve refused by the setup above, releaseSent returns false and errorString
    // carries the refusal's message.
    QVERIFY(!b.releaseSent(nul));
    QVERIFY2(b.errorString().contains(QStringLiteral("a jelzés nem írható")), qPrintable(b.errorString()));
}

void tst_SendClaims::staleClaimsAreListedAndClearedOnlyOnRequest()
{
    // Two more unsent rows: one for a fresh claim by B, one for a leftover claim of A.
    QVERIFY(m_a->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) VALUES ('friss@example.org', 'F', 0), "
                                     "('sajat@example.org', 'S', 0)")));
    // Claims at 100 lie before the cutoff of 500 used below; the one at 900 lies after it.
    QVERIFY(m_b->exec(QStringLiteral("UPDATE emil SET claim_by = 'B', claim_at = 100 WHERE Emil IN "
                                     "('uj@example.org', 'null@example.org', 'kuldve@example.org')")));
    QVERIFY(
        m_b->exec(QStringLiteral("UPDATE emil SET claim_by = 'B', claim_at = 900 WHERE Emil = 'friss@example.org'")));
    // A claim of this very mailer left by a release that failed counts whatever its age.
    QVERIFY(
        m_a->exec(QStringLiteral("UPDATE emil SET claim_by = 'A', claim_at = 950 WHERE Emil = 'sajat@example.org'")));

    SendClaims a(*m_a, QStringLiteral("A"));
    QList<SendClaims::Stale> stale;
    // With cutoff 500 the list holds B's claims at 100 on unsent rows and A's own claim at 950;
    // the sent row and B's claim at 900 are left out, and entries come in address order.
    QVERIFY(a.stale(500, stale));
    QStringList addresses;
    for (const SendClaims::Stale& s : stale) {
        addresses << s.address;
        // Each entry's rowid matches the row of its address.
        QCOMPARE(s.rowid, rowOf(s.address));
    }
    // The sent one had its message; the fresh claim belongs to a mailer still sending.
    QCOMPARE(addresses, (QStringList { "null@example.org", "sajat@example.org", "uj@example.org" }));
    // Listing changes nothing: uj is still claimed and A cannot take it.
    QCOMPARE(a.claim(rowOf(QStringLiteral("uj@example.org")), 1000), SendClaims::Result::Held);

    // clearStale frees the rows stale listed; Kuldve stays 0 and B's claim at 900 remains.
    QVERIFY(a.clearStale(500));
    QCOMPARE(claimOf(QStringLiteral("uj@example.org")), QStringLiteral("0|NULL|NULL"));
    QCOMPARE(claimOf(QStringLiteral("sajat@example.org")), QStringLiteral("0|NULL|NULL"));
    QCOMPARE(claimOf(QStringLiteral("friss@example.org")), QStringLiteral("0|B|900"));
    // A second listing is empty once the claims are cleared.
    QVERIFY(a.stale(500, stale));
    QVERIFY(stale.isEmpty());
    // The freed row can now be claimed.
    QCOMPARE(a.claim(rowOf(QStringLiteral("uj@example.org")), 1000), SendClaims::Result::Taken);
}

void tst_SendClaims::resetClearsFlagsAndClaims()
{
    // Every row claimed by B, the sent one included.
    QVERIFY(m_b->exec(QStringLiteral("UPDATE emil SET claim_by = 'B', claim_at = 100")));
    SendClaims a(*m_a, QStringLiteral("A"));
    // resetAll sets every flag to 0 and clears both claim columns on every row.
    QVERIFY(a.resetAll());
    // Rows read Emil|Kuldve|1|1, the two CASE columns giving 1 for a NULL claim_by and claim_at.
    QCOMPARE(queryRows(m_env->dataFolder(),
                 QStringLiteral("SELECT Emil, Kuldve, CASE WHEN claim_by IS NULL THEN 1 ELSE 0 END, "
                                "CASE WHEN claim_at IS NULL THEN 1 ELSE 0 END FROM emil ORDER BY Emil")),
        (QStringList { "kuldve@example.org|0|1|1", "null@example.org|0|1|1", "uj@example.org|0|1|1" }));
}

void tst_SendClaims::olderDatabaseGetsTheColumns()
{
    // A list made before the claims: the mailer's start adds the columns and their index and keeps the rows.
    cleanup();
    // The connections and folder init made are already gone, so this test builds an older store of
    // its own.
    m_env = std::make_unique<TestEnvironment>();
    const QString insert
        = QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) VALUES ('regi@example.org', 'Régi', 0)");
    // On PostgreSQL the current layout loses the claim columns and their index; on SQLite a file
    // is written with the older tables directly.
    if (TestStore::isPostgreSql()) {
        QString error;
        const std::optional<PgConnectOptions> server = TestStore::pgDatabaseWithLayout(&error);
        QVERIFY2(server, qPrintable(error));
        PgEngine engine;
        QVERIFY(engine.open(*server));
        for (const char* sql :
            { "DROP INDEX idx_claim_at", "ALTER TABLE emil DROP COLUMN claim_by, DROP COLUMN claim_at" })
            QVERIFY2(engine.exec(QString::fromLatin1(sql)), qPrintable(engine.lastError()));
        QVERIFY(engine.exec(insert));
        // Ties the new data folder to the prepared server so the open below connects to it.
        TestStore::useForFolder(m_env->dataFolder(), *server);
    } else {
        QVERIFY(makeDatabaseFile(m_env->dataFolder(),
            { QStringLiteral("CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, Kuldve INTEGER, csoport "
                             "INTEGER, vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)"),
                QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT, "
                               "visszaig TEXT, visszaigsubj TEXT)"),
                insert }));
    }
    Database db;
    // The mailer's start must add claim_by, claim_at and an index on claim_at, and keep the
    // existing row.
    QVERIFY2(TestStore::openForMailer(db, m_env->dataFolder()), qPrintable(db.errorString()));
    QVERIFY(db.hasColumn(QStringLiteral("emil"), QStringLiteral("claim_by")));
    QVERIFY(db.hasColumn(QStringLiteral("emil"), QStringLiteral("claim_at")));
    QVERIFY(db.hasIndexOn(QStringLiteral("emil"), QStringLiteral("claim_at")));
    SendClaims claims(db, QStringLiteral("A"));
    TestQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT rowid FROM emil")) && q.next());
    // The kept row can then be claimed at time 5.
    QCOMPARE(claims.claim(q.value(0).toLongLong(), 5), SendClaims::Result::Taken);
}

QTEST_GUILESS_MAIN(tst_SendClaims)
#include "tst_SendClaims.moc"
