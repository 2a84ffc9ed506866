/*
 * Tests BulkNamePass, which walks the `emil` records through an AddressTable and fills `vnev`,
 * `knev`, `honap` and `nap`. Each test gets a fresh database from init(), seeded with eight
 * records that cover the cases in the data table. A log table, `written`, shows which addresses
 * the pass updated. The pass is driven either to the end in one runToEnd() call, or started on the
 * event loop with start() and watched through its progressed and finished signals. Every test also
 * checks that the AddressTable handed to the pass gets back its own filter, order and position.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "addresses/BulkNamePass.h"
#include "db/Database.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class tst_BulkNamePass : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fillsRecordsWithoutNameDay_data();
    void fillsRecordsWithoutNameDay();
    void visitsEachRecordOnceAndRestoresFilter();
    void runsInSlicesFromTheEventLoop();
    void stopKeepsDoneRows();
    void failureStopsAndKeepsDoneRows();

private:
    // One record's columns as read back by row(); all members stay null when the address is not
    // found.
    struct Row
    {
        QVariant nev, honap, nap, vnev, knev;
    };
    Row row(const QString& emil);
    QStringList writtenAddresses();
    void addMany(int count);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AddressTable> m_table;
};

void tst_BulkNamePass::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QDir().mkpath(m_env->dataFolder());
    m_db = std::make_unique<Database>();
    QVERIFY2(TestStore::openForMailer(*m_db, m_env->dataFolder()), qPrintable(m_db->errorString()));
    // Kuldve is always 0, and the seven bound values fill Emil, Nev, csoport, vnev, knev, honap
    // and nap in that order.
    const QString insert = QStringLiteral(
        "INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) VALUES (?, ?, 0, ?, ?, ?, ?, ?)");
    const QVariant null;
    const QList<QVariantList> rows = {
        { "a@x.hu", "Kovács János", 1, null, null, null, null }, // empty month and day
        { "b@x.hu", "Nagy Péter", 1, null, null, 5, null }, // month 5, empty day
        { "c@x.hu", "Szabó Anna", 1, "", "", 7, 26 }, // name day set, empty names kept
        { "d@x.hu", "   ", 3, "régi", "régi", 0, 0 }, // only blanks
        { "e@x.hu", null, 3, null, null, 0, 0 }, // no name at all
        { "f@x.hu", "Tóth Xyzzy", 3, "kézzel", "beírva", 0, 0 }, // typed names are overwritten
        { "g@x.hu", "  Kiss Ödön ", 3, null, null, 0, 0 }, // trimmed, accented
        { "h@x.hu", "Dr. Őri Éva", 2, null, null, 0, 9 }, // month 0 with a day
    };
    for (const QVariantList& r : rows)
        QVERIFY2(m_db->exec(insert, r), qPrintable(m_db->errorString()));
    // Every write of a family name leaves a line, so the test sees which records the pass touched and how often.
    QVERIFY(TestStore::logUpdates(*m_db, QStringLiteral("log_write"), QStringLiteral("written"), QStringLiteral("vnev"),
        QStringLiteral("NEW.Emil")));
    // The table is opened last so that its first read already sees all eight records.
    m_table = std::make_unique<AddressTable>(*m_db);
    QVERIFY(m_table->open());
}

void tst_BulkNamePass::cleanup()
{
    // The table was built on *m_db, so it is released before the database, and the database before
    // the environment that holds its folder.
    m_table.reset();
    m_db.reset();
    m_env.reset();
}

tst_BulkNamePass::Row tst_BulkNamePass::row(const QString& emil)
{
    TestQuery q(*m_db);
    q.prepare(QStringLiteral("SELECT Nev, honap, nap, vnev, knev FROM emil WHERE Emil = ?"));
    q.addBindValue(emil);
    // A failed query and a missing address both give an all-null Row, which callers then read like
    // stored NULLs.
    if (!q.exec() || !q.next())
        return {};
    return { q.value(0), q.value(1), q.value(2), q.value(3), q.value(4) };
}

QStringList tst_BulkNamePass::writtenAddresses()
{
    QStringList list;
    TestQuery q(*m_db);
    // Sorted by address, so a fixed expected list can be compared. Repeats are kept, which is how
    // the visits-once test counts them.
    q.exec(QStringLiteral("SELECT col FROM written ORDER BY col"));
    while (q.next())
        list << q.value(0).toString();
    return list;
}

void tst_BulkNamePass::addMany(int count)
{
    // Names in reverse alphabetical order of their addresses, so that ordering by name interleaves them.
    QVERIFY(m_db->begin());
    for (int i = 0; i < count; ++i) {
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, honap, nap, csoport) VALUES (?, ?, 0, 0, 3)"),
            { QStringLiteral("m%1@x.hu").arg(i, 5, 10, QChar(u'0')),
                QStringLiteral("Név%1 Anna").arg(count - i, 5, 10, QChar(u'0')) }));
    }
    QVERIFY(m_db->commit());
    // Refreshed after the commit so the open table counts the new records.
    m_table->refresh();
}

void tst_BulkNamePass::fillsRecordsWithoutNameDay_data()
{
    QTest::addColumn<QString>("emil");
    QTest::addColumn<QVariant>("vnev");
    QTest::addColumn<QVariant>("knev");
    QTest::addColumn<int>("honap");
    QTest::addColumn<int>("nap");
    // Values expected after the pass for each seeded record. "Dr. Őri Éva" gives its first word as
    // vnev and its last as knev, and "Tóth Xyzzy" replaces the typed names. A null expected vnev
    // or knev means the stored value must stay NULL.
    QTest::newRow("empty month and day") << "a@x.hu" << QVariant("Kovács") << QVariant("János") << 6 << 26;
    QTest::newRow("month 5, empty day: only the day") << "b@x.hu" << QVariant() << QVariant() << 5 << 0;
    QTest::newRow("name day set: untouched") << "c@x.hu" << QVariant("") << QVariant("") << 7 << 26;
    QTest::newRow("blank name") << "d@x.hu" << QVariant("") << QVariant("") << 0 << 0;
    QTest::newRow("no name") << "e@x.hu" << QVariant("") << QVariant("") << 0 << 0;
    QTest::newRow("typed names overwritten") << "f@x.hu" << QVariant("Tóth") << QVariant("Xyzzy") << 0 << 0;
    QTest::newRow("trimmed accented") << "g@x.hu" << QVariant("Kiss") << QVariant("Ödön") << 11 << 16;
    QTest::newRow("month 0 with a day") << "h@x.hu" << QVariant("Dr.") << QVariant("Éva") << 12 << 24;
}

void tst_BulkNamePass::fillsRecordsWithoutNameDay()
{
    QFETCH(QString, emil);
    QFETCH(QVariant, vnev);
    QFETCH(QVariant, knev);
    QFETCH(int, honap);
    QFETCH(int, nap);
    BulkNamePass pass(*m_db, *m_table);
    QVERIFY2(pass.runToEnd(), qPrintable(pass.errorString()));
    const Row r = row(emil);
    // An untouched record keeps its empty (NULL) names; a written empty name may be stored as NULL too.
    if (vnev.isNull())
        QVERIFY(r.vnev.isNull());
    QCOMPARE(r.vnev.toString(), vnev.toString());
    if (knev.isNull())
        QVERIFY(r.knev.isNull());
    QCOMPARE(r.knev.toString(), knev.toString());
    QCOMPARE(r.honap.toInt(), honap);
    QVERIFY(!r.nap.isNull());
    QCOMPARE(r.nap.toInt(), nap);
}

void tst_BulkNamePass::visitsEachRecordOnceAndRestoresFilter()
{
    // 700 extra group-3 records lie outside the group-1 view. Ordering by Nev and standing on the
    // last record give the pass a table state it has to change and then put back.
    addMany(700);
    QCOMPARE(m_table->setOrderField(QStringLiteral("Nev")), AddressTable::SortResult::Ok);
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 1;
    QVERIFY(m_table->setFilter(group));
    QCOMPARE(m_table->recordCount(), 3);
    m_table->last();

    BulkNamePass pass(*m_db, *m_table);
    QVERIFY2(pass.runToEnd(), qPrintable(pass.errorString()));
    QCOMPARE(pass.total(), 706); // a, d, e, f, g, h and the 700 added; the group filter does not limit it

    const QStringList written = writtenAddresses();
    QCOMPARE(written.size(), 706);
    // A set drops repeats, so equal sizes mean no address was written twice.
    QCOMPARE(QSet<QString>(written.cbegin(), written.cend()).size(), 706); // each once
    QVERIFY(!written.contains(QStringLiteral("b@x.hu")));
    QVERIFY(!written.contains(QStringLiteral("c@x.hu")));
    QCOMPARE(row(QStringLiteral("m00000@x.hu")).honap.toInt(), 7); // Anna

    // The list has its group filter and order back and stands on its first record.
    QCOMPARE(m_table->filter(), group);
    QCOMPARE(m_table->filterText(), QStringLiteral("(csoport=1)"));
    QCOMPARE(m_table->orderField(), QStringLiteral("Nev"));
    QCOMPARE(m_table->recordCount(), 3);
    QCOMPARE(m_table->position(), 1);
    QCOMPARE(m_table->state(), AddressTable::State::Browse);
    QVERIFY(!m_table->inBulk());
}

void tst_BulkNamePass::runsInSlicesFromTheEventLoop()
{
    addMany(300);
    BulkNamePass pass(*m_db, *m_table);
    QSignalSpy progress(&pass, &BulkNamePass::progressed);
    QSignalSpy finished(&pass, &BulkNamePass::finished);
    // start() returns before the work is done: isRunning() is true right after it, and the spy's
    // wait() runs the event loop that processes the slices.
    pass.start();
    QVERIFY(pass.isRunning());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QVERIFY(!progress.isEmpty());
    // The last progressed signal carries done and total as its two arguments, both 306: the six
    // seeded records without a name day plus the 300 added.
    QCOMPARE(progress.last().at(0).toInt(), 306);
    QCOMPARE(progress.last().at(1).toInt(), 306);
    QCOMPARE(writtenAddresses().size(), 306);
    QVERIFY(!m_table->filtered());
    // 308 is all eight seeded records plus the 300 added, shown again with no filter.
    QCOMPARE(m_table->recordCount(), 308);
}

void tst_BulkNamePass::stopKeepsDoneRows()
{
    addMany(300);
    BulkNamePass pass(*m_db, *m_table);
    QSignalSpy finished(&pass, &BulkNamePass::finished);
    pass.start();
    // stop() comes before control returns to the event loop, yet finished still arrives, with
    // false. done() tells how many records were written before the stop.
    pass.stop();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(pass.stopped());
    QCOMPARE(writtenAddresses().size(), pass.done());
    QVERIFY(!m_table->filtered());
    QCOMPARE(m_table->recordCount(), 308);
}

void tst_BulkNamePass::failureStopsAndKeepsDoneRows()
{
    QVERIFY(TestStore::refuseUpdates(
        *m_db, QStringLiteral("refuse"), QStringLiteral("NEW.Emil = 'f@x.hu'"), QStringLiteral("tiltott sor")));
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 3;
    m_table->setFilter(group);
    BulkNamePass pass(*m_db, *m_table);
    QVERIFY(!pass.runToEnd());
    QVERIFY2(pass.errorString().contains(QStringLiteral("tiltott sor")), qPrintable(pass.errorString()));
    // In address order a, d and e come before f and stay done; g and h after it are not reached.
    QCOMPARE(writtenAddresses(), QStringList({ "a@x.hu", "d@x.hu", "e@x.hu" }));
    QCOMPARE(row(QStringLiteral("a@x.hu")).honap.toInt(), 6);
    QVERIFY(row(QStringLiteral("g@x.hu")).vnev.isNull());
    // The list gets its own filter back rather than staying on the pass's view.
    QCOMPARE(m_table->filter(), group);
    QCOMPARE(m_table->position(), 1);
}

QTEST_GUILESS_MAIN(tst_BulkNamePass)
#include "tst_BulkNamePass.moc"
