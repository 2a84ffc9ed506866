/*
 * Runs the program's database paths against a PostgreSQL server that PgTestCluster starts once for
 * the whole case. m_admin is a separate connection that resets and inspects the database from
 * outside. Each test opens its own Database objects through openMailer, which answers the layout
 * question with a fixed yes or no, so the tests check what the mailer's start creates, rebuilds or
 * refuses. Because init drops the program's tables before every test, no case depends on another's
 * rows or indexes.
 */
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "io/DelimitedImport.h"

#include <QtTest>

/**
 * The program's own paths on a PostgreSQL database: the mailer's start, the import's batches, the list's order,
 * filter and searches under the Hungarian collation, and the hold that keeps maintenance out.
 */
class tst_PgStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startMakesTheLayoutOnlyWhenAgreed();
    void importReportsEveryRefusedLine();
    void orderFilterAndSearches();
    void startRemakesOlderListOrderIndexes();
    void maintenanceWaitsForMailers();

private:
    // Opens db as a mailer would; the callback answers the question put before the layout is
    // created, and agree chooses that answer.
    bool openMailer(Database& db, bool agree = true);

    // Started in initTestCase and stopped in cleanupTestCase; every Database opened here connects
    // with its options.
    PgTestCluster m_cluster;
    // A connection of its own, open across all tests, that drops tables, rebuilds indexes and
    // inserts rows behind the mailer's back.
    PgEngine m_admin;
    // Gives the scratch folder the import file is written under.
    TestEnvironment m_env;
};

void tst_PgStore::initTestCase()
{
    // The whole case needs the server, so a failed start aborts it and shows the cluster's reason.
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY(m_admin.open(m_cluster.options()));
}

void tst_PgStore::cleanupTestCase()
{
    // The admin connection is closed while its server is still up, before the cluster stops.
    m_admin.close();
    m_cluster.stop();
}

void tst_PgStore::init()
{
    // Every case starts from an empty database, as a new user's server would be.
    QVERIFY(m_admin.exec(QStringLiteral("DROP TABLE IF EXISTS emil, csoport, nevnap, irsz, cimke")));
}

bool tst_PgStore::openMailer(Database& db, bool agree)
{
    // The lambda ignores the question's text and returns agree, so the test chooses the answer
    // without a dialog.
    const bool ok = db.openServerForMailer(m_cluster.options(), [agree](const QString&) { return agree; });
    // Only an agreed start is expected to succeed; a declined one failing is the normal outcome
    // and needs no warning.
    if (!ok && agree)
        qWarning() << db.errorString();
    return ok;
}

void tst_PgStore::startMakesTheLayoutOnlyWhenAgreed()
{
    Database declined;
    // Declining must fail the open, leave an error text containing the checked word, and create no
    // table, which m_admin confirms from outside.
    QVERIFY(!openMailer(declined, false));
    QVERIFY(declined.errorString().contains(QStringLiteral("üres")));
    QVERIFY(m_admin.tables().isEmpty());

    Database db;
    // Agreeing creates the layout: every column Schema lists as required on emil, and the nevnap
    // table.
    QVERIFY(openMailer(db));
    QCOMPARE(db.kind(), SqlEngine::Kind::PostgreSQL);
    // For a server, fileName returns a path-like name that ends in the test database's name.
    QVERIFY(db.fileName().endsWith(QStringLiteral("/brenoda_test")));
    for (const QString& column : Schema::requiredAddressColumns())
        QVERIFY2(db.hasColumn(QStringLiteral("emil"), column), qPrintable(column));
    QVERIFY(db.hasTable(QStringLiteral("nevnap")));

    // A second mailer finds the layout and asks nothing.
    Database second;
    bool asked = false;
    // The callback both records the call and agrees; asked staying false shows no question was
    // put, because the layout already exists.
    QVERIFY(second.openServerForMailer(m_cluster.options(), [&asked](const QString&) { return asked = true; }));
    QVERIFY(!asked);
}

void tst_PgStore::importReportsEveryRefusedLine()
{
    Database db;
    QVERIFY(openMailer(db));
    // A row already sent and in group 1, so the import can be shown to leave it untouched when a
    // line repeats its address.
    QVERIFY(db.exec(
        QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('old@example.com', 'Régi', 1, 1)")));
    AddressTable table(db);
    QVERIFY(table.open());

    // Enough lines for several batches; every 1000th repeats the address of the line before (line 5000 across
    // a batch's end), line 7 is already in the list, line 9 holds two addresses.
    QByteArray file;
    // Refused lines are 7, 9 and the eleven multiples of 1000 from 1000 to 11000, thirteen in all,
    // so refusedCount is 13 and insertedCount 11987.
    const int lines = 12000;
    // The log opens with this start line, then one error line per refused line in file order, then
    // a closing line checked separately below.
    QStringList expectedLog { QStringLiteral("Betöltés indul.") };
    for (int i = 0; i < lines; ++i) {
        QByteArray address = "user" + QByteArray::number(i) + "@example.com";
        if (i == 7)
            address = "old@example.com";
        else if (i == 9)
            address = "a@example.com,b@example.com";
        else if (i > 0 && i % 1000 == 0)
            address = "user" + QByteArray::number(i - 1) + "@example.com";
        // Each line is address;name;group with group 1 to 3; no header line is written.
        file += address + ";Név " + QByteArray::number(i) + ";" + QByteArray::number(1 + i % 3) + "\n";
        // The expected error line names the loop index i and the address; only its start is
        // compared, the text after it is not checked.
        if (i == 7 || i == 9 || (i > 0 && i % 1000 == 0))
            expectedLog << QStringLiteral("Hiba a %1 sorban: %2: ").arg(i).arg(QString::fromLatin1(address));
    }
    const QString path = m_env.root() + QStringLiteral("/import.csv");
    QVERIFY(writeFile(path, file));
    DelimitedImport import(table, {});
    QStringList log;
    // Collects every logged line in emission order for the comparison below.
    connect(&import, &DelimitedImport::logged, this, [&log](const QString& line) { log << line; });
    QVERIFY(import.load(path));
    QVERIFY2(import.run(), qPrintable(import.errorString()));
    // expectedLog holds the start line plus the thirteen error lines, so 14 - 1 = 13 refused.
    QCOMPARE(import.refusedCount(), expectedLog.size() - 1);
    QCOMPARE(import.insertedCount(), lines - import.refusedCount());
    // One line more than expectedLog: the closing line, compared last.
    QCOMPARE(log.size(), expectedLog.size() + 1);
    for (int i = 0; i < expectedLog.size(); ++i)
        QVERIFY2(
            log.at(i).startsWith(expectedLog.at(i)), qPrintable(log.at(i) + QStringLiteral(" / ") + expectedLog.at(i)));
    QCOMPARE(log.last(), QStringLiteral("Betöltés kész."));

    // The view shows the new rows; the refused ones changed nothing.
    QCOMPARE(table.recordCount(), lines - import.refusedCount() + 1);
    QVERIFY(table.locate(QStringLiteral("Emil"), QStringLiteral("old@example.com"), false));
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("Régi"));
    QCOMPARE(table.value(QStringLiteral("Kuldve")).toBool(), true);
    QVERIFY(table.locate(QStringLiteral("Emil"), QStringLiteral("user999@example.com"), false));
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("Név 999"));
    QCOMPARE(table.value(QStringLiteral("Kuldve")).toBool(), false);
}

void tst_PgStore::orderFilterAndSearches()
{
    Database db;
    QVERIFY(openMailer(db));
    // Ten names mixing case and accents; the expected order puts a and á together, c before cs, n
    // before ny, o before ö, z before zs, with case ignored.
    const QStringList names = { QStringLiteral("Zsuzsa Kiss"), QStringLiteral("zoltán Nagy"),
        QStringLiteral("Csaba Tóth"), QStringLiteral("cecília Szabó"), QStringLiteral("Ádám Kovács"),
        QStringLiteral("adrienn Varga"), QStringLiteral("Örs Fehér"), QStringLiteral("Oszkár Fekete"),
        QStringLiteral("Nyina Balogh"), QStringLiteral("Nándor Papp") };
    for (int i = 0; i < names.size(); ++i) {
        // Row i gets address p<i> and group 1 + i % 2, so the five odd rows fall into group 2.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES (?, ?, 0, ?)"),
            { QStringLiteral("p%1@example.com").arg(i), names.at(i), 1 + i % 2 }));
    }
    AddressTable table(db);
    QVERIFY(table.open());
    QCOMPARE(table.setOrderField(QStringLiteral("Nev")), AddressTable::SortResult::Ok);
    QStringList ordered;
    // valuesAt takes 1-based positions, so the loop reads the whole view in its current order.
    for (int p = 1; p <= table.recordCount(); ++p)
        ordered << table.valuesAt(p).at(AddressFields::Nev).toString();
    QCOMPARE(ordered,
        (QStringList { QStringLiteral("Ádám Kovács"), QStringLiteral("adrienn Varga"), QStringLiteral("cecília Szabó"),
            QStringLiteral("Csaba Tóth"), QStringLiteral("Nándor Papp"), QStringLiteral("Nyina Balogh"),
            QStringLiteral("Oszkár Fekete"), QStringLiteral("Örs Fehér"), QStringLiteral("zoltán Nagy"),
            QStringLiteral("Zsuzsa Kiss") }));

    // The prefix search on the order field and on another field (a range on the collated index) agree: "n" is
    // not "ny", case does not count, accents do.
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("NY"), true));
    // With Nev as the order field, the prefix NY lands on the ny name, not on the n name sorted
    // before it.
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("Nyina Balogh"));
    // A plain n finds the first name starting with n, which sorts before the ny one.
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("n"), true));
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("Nándor Papp"));
    // Without the accent, Ors matches no name, since o and ö differ under this collation.
    QVERIFY(!table.locate(QStringLiteral("Nev"), QStringLiteral("Ors"), true));
    // With Emil as the order, the Nev searches below take the range on the collated index instead
    // of the order field.
    QCOMPARE(table.setOrderField(QStringLiteral("Emil")), AddressTable::SortResult::Ok);
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("ny"), true));
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("Nyina Balogh"));
    QVERIFY(table.locate(QStringLiteral("Nev"), QStringLiteral("ÖRS"), true));
    // p6 is row 6, the name beginning with the accented O.
    QCOMPARE(table.value(QStringLiteral("Emil")).toString(), QStringLiteral("p6@example.com"));
    QVERIFY(!table.locate(QStringLiteral("Nev"), QStringLiteral("Ors"), true));
    // Prefix search on the address ignores case: P3@EXAMPLE finds p3, row 3.
    QVERIFY(table.locate(QStringLiteral("Emil"), QStringLiteral("P3@EXAMPLE"), true));
    QCOMPARE(table.value(QStringLiteral("Nev")).toString(), QStringLiteral("cecília Szabó"));

    // The group filter with the counter.
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 2;
    // Group 2 keeps the five odd rows; store().count() still reports all ten, so the filter
    // narrows the view and not the stored rows.
    QVERIFY(table.setFilter(group));
    QCOMPARE(table.recordCount(), 5);
    QCOMPARE(table.store().count(), 10);
}

void tst_PgStore::startRemakesOlderListOrderIndexes()
{
    {
        // The block makes the layout and then closes this mailer, so the index changes below
        // happen with no mailer open.
        Database first;
        QVERIFY(openMailer(first));
    }
    // A list whose order indexes were made when NULL sorted last here; one of them was dropped by hand.
    for (const char* sql : { "DROP INDEX idx_nev", "CREATE INDEX idx_nev ON emil (nev COLLATE hungarian_ci, rowid)",
             "DROP INDEX idx_kuldve", "CREATE INDEX idx_kuldve ON emil (kuldve, rowid)", "DROP INDEX idx_csoport",
             "INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('a@example.com', 'Béla', 1, 2), "
             "('b@example.com', NULL, NULL, NULL), ('c@example.com', 'Anna', 0, 1)" })
        QVERIFY2(m_admin.exec(QString::fromLatin1(sql)), qPrintable(m_admin.lastError()));

    // This start must see that idx_nev and idx_kuldve lack NULLS FIRST and rebuild them.
    Database db;
    QVERIFY(openMailer(db));
    // Looks up an index's definition in the current schema; an empty string means no such index
    // exists.
    auto definition = [&db](const QString& index) {
        const std::unique_ptr<SqlStatement> q = db.prepare(
            QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"));
        const QString text = q->exec({ index }) && q->hasRow() ? q->text(0) : QString();
        q->finish();
        return text;
    };
    QVERIFY2(definition(QStringLiteral("idx_nev")).contains(QStringLiteral("NULLS FIRST")),
        qPrintable(definition(QStringLiteral("idx_nev"))));
    QVERIFY2(definition(QStringLiteral("idx_kuldve")).contains(QStringLiteral("NULLS FIRST")),
        qPrintable(definition(QStringLiteral("idx_kuldve"))));
    QCOMPARE(definition(QStringLiteral("idx_csoport")), QString()); // the maintenance program's job, as on SQLite

    // The orders put NULL first and are read from the index alone.
    AddressTable table(db);
    QVERIFY(table.open());
    // Row b has NULL in both Nev and Kuldve, so with NULL first it must be at position 1 in each
    // order.
    for (const QString& order : { QStringLiteral("Nev"), QStringLiteral("Kuldve") }) {
        QCOMPARE(table.setOrderField(order), AddressTable::SortResult::Ok);
        QCOMPARE(table.valuesAt(1).at(AddressFields::Emil).toString(), QStringLiteral("b@example.com"));
    }
    // With sequential scans off the planner takes an index path wherever one can serve the order,
    // so the plan shows which index matches.
    QVERIFY(db.exec(QStringLiteral("SET enable_seqscan = off")));
    const std::unique_ptr<SqlStatement> plan
        = db.prepare(QStringLiteral("EXPLAIN SELECT rowid FROM emil ORDER BY Kuldve NULLS FIRST, rowid"));
    QVERIFY(plan->exec() && plan->hasRow());
    // An index-only scan on idx_kuldve shows the rebuilt index matches ORDER BY Kuldve NULLS
    // FIRST, rowid exactly.
    QVERIFY2(plan->text(0).startsWith(QStringLiteral("Index Only Scan using idx_kuldve")), qPrintable(plan->text(0)));
}

void tst_PgStore::maintenanceWaitsForMailers()
{
    Database mailer1, mailer2;
    QVERIFY(openMailer(mailer1));
    QVERIFY(openMailer(mailer2));
    Database maintenance;
    // openServer opens without the mailer's layout question; beginMaintenance is then tried while
    // both mailers are open.
    QVERIFY(maintenance.openServer(m_cluster.options()));
    // The mailers' holds make it fail: isBusy and holdRefused are set and holders counts the two
    // open sessions.
    QVERIFY(!maintenance.beginMaintenance());
    QVERIFY(maintenance.isBusy());
    QVERIFY(maintenance.holdRefused());
    QCOMPARE(maintenance.holders(), 2);

    mailer1.close();
    mailer2.close();
    // The server drops a closed session's lock as soon as it has seen the session end.
    QTRY_VERIFY(maintenance.beginMaintenance());
    QVERIFY(maintenance.reindex(QStringLiteral("emil")));
    QVERIFY(maintenance.commit());
    QVERIFY(maintenance.compact());
    QStringList report;
    // A sound database yields exactly the one-line report ok.
    QVERIFY(maintenance.checkIntegrity(10, report));
    QCOMPARE(report, QStringList { QStringLiteral("ok") });
    // While maintenance holds the database, a mailer is refused.
    Database late;
    // openMailer warns on this failure since agree defaults to true; holdRefused tells the
    // maintenance hold apart from other failures.
    QVERIFY(!openMailer(late));
    QVERIFY(late.holdRefused());
}

QTEST_GUILESS_MAIN(tst_PgStore)
#include "tst_PgStore.moc"
