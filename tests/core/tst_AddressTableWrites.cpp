/*
 * Tests how AddressTable writes changes. init seeds six addresses whose names mix accents and
 * case, on alternating name days. It then adds update logs on four columns, so logged() can count
 * which columns an update touched. The tests check that a filtered view keeps its order in walks
 * and scans, and that post writes only changed columns. They also check that bulk posts show
 * stored values, that a record deleted elsewhere fails its post and leaves the view, and that
 * addresses with delimiters are refused.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/MessageBuilder.h"

#include <QtTest>

/** The address table's changes made for the list and the bulk pass: filtered order, writes of changed columns. */
class tst_AddressTableWrites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filteredViewKeepsOrder_data();
    void filteredViewKeepsOrder();
    void editWritesOnlyChangedColumns();
    void bulkPostKeepsWrittenValues();
    void recordDeletedElsewhereFailsAndLeavesTheView_data();
    void recordDeletedElsewhereFailsAndLeavesTheView();
    void addressesWithDelimitersAreRefused();

private:
    int logged(const QString& column);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AddressTable> m_table;
};

void tst_AddressTableWrites::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QDir().mkpath(m_env->dataFolder());
    m_db = std::make_unique<Database>();
    QVERIFY2(TestStore::openForMailer(*m_db, m_env->dataFolder()), qPrintable(m_db->errorString()));
    const QStringList names = { "Zsóka Anna", "ábel Béla", "Ödön Éva", "Kovács János", "Ádám Ilona", "Nagy Péter" };
    // Row i gets the letter f minus i, so addresses run f down to a, the reverse of address order.
    // Odd rows get month 3, day 14 and even rows 0, 0, leaving three rows on each side of the
    // name-day filter.
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(m_db->exec(
            QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) VALUES (?, ?, 0, 1, ?, ?)"),
            { QStringLiteral("%1@x.hu").arg(QChar(u'f' - i)), names.at(i), i % 2 ? 3 : 0, i % 2 ? 14 : 0 }));
    }
    // Each column gets its own update log, named log_ plus the column, all writing into table log,
    // which logged() counts per column.
    for (const char* col : { "Emil", "Nev", "Kuldve", "csoport" }) {
        const QString column = QString::fromLatin1(col);
        QVERIFY(TestStore::logUpdates(
            *m_db, QStringLiteral("log_") + column, QStringLiteral("log"), column, u'\'' + column + u'\''));
    }
    m_table = std::make_unique<AddressTable>(*m_db);
    QVERIFY(m_table->open());
}

void tst_AddressTableWrites::cleanup()
{
    m_table.reset();
    m_db.reset();
    m_env.reset();
}

// Returns -1 when the count query fails, so a failed query cannot pass as zero writes.
int tst_AddressTableWrites::logged(const QString& column)
{
    TestQuery q(*m_db);
    q.prepare(QStringLiteral("SELECT count(*) FROM log WHERE col = ?"));
    q.addBindValue(column);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// By name, the lower-case accented initial sorts first, with the A names. Month 0 holds the rows
// without a name day.
void tst_AddressTableWrites::filteredViewKeepsOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("nameDay"); // else month 0
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name day, by address") << "Emil" << true << QStringList { "a@x.hu", "c@x.hu", "e@x.hu" };
    QTest::newRow("name day, by name") << "Nev" << true << QStringList { "e@x.hu", "c@x.hu", "a@x.hu" };
    QTest::newRow("month 0, by name") << "Nev" << false << QStringList { "b@x.hu", "d@x.hu", "f@x.hu" };
}

// A walk with first and next and a scan must give the same order. The no-name-day filter reads
// honap=0 without brackets, and the month and day set alongside it are ignored.
void tst_AddressTableWrites::filteredViewKeepsOrder()
{
    QFETCH(QString, order);
    QFETCH(bool, nameDay);
    QFETCH(QStringList, expected);
    QCOMPARE(m_table->setOrderField(order), AddressTable::SortResult::Ok);
    AddressTable::Filter filter;
    filter.nameDayOn = nameDay;
    filter.month = 3;
    filter.day = 14;
    filter.noNameDayOn = !nameDay;
    QVERIFY(m_table->setFilter(filter));
    QStringList walked;
    for (bool more = m_table->first(); more; more = m_table->next())
        walked << m_table->value(AddressTable::Emil).toString();
    QCOMPARE(walked, expected);
    QStringList scanned;
    QVERIFY(m_table->scan([&](const QVariantList& values) {
        scanned << values.at(AddressTable::Emil).toString();
        return true;
    }));
    QCOMPARE(scanned, expected);
    QCOMPARE(m_table->filterText(), nameDay ? QStringLiteral("(honap=3) and (nap=14)") : QStringLiteral("honap=0"));
}

// The view opens on position 1, the address a row. Setting the flag logs one write, and only to
// that column.
void tst_AddressTableWrites::editWritesOnlyChangedColumns()
{
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Kuldve, true);
    QVERIFY(m_table->post());
    QCOMPARE(logged(QStringLiteral("Kuldve")), 1);
    QCOMPARE(logged(QStringLiteral("Nev")), 0);
    QCOMPARE(logged(QStringLiteral("Emil")), 0);
    QCOMPARE(m_table->value(AddressTable::Kuldve).toBool(), true);

    // A post that changes nothing writes nothing.
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Kuldve, true);
    QVERIFY(m_table->post());
    QCOMPARE(logged(QStringLiteral("Kuldve")), 1);
    QCOMPARE(m_table->state(), AddressTable::State::Browse);

    // Changing the key moves the record in the order and writes only the key.
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Emil, QStringLiteral("zz@x.hu"));
    QVERIFY(m_table->post());
    QCOMPARE(logged(QStringLiteral("Emil")), 1);
    QCOMPARE(logged(QStringLiteral("csoport")), 0);
    QCOMPARE(m_table->position(), 6);
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT Kuldve, Nev FROM emil WHERE Emil = 'zz@x.hu'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Nagy Péter"));
}

// Even inside bulk mode, before endBulk, the view shows the values as stored, and valuesAt by
// position reads the new month too.
void tst_AddressTableWrites::bulkPostKeepsWrittenValues()
{
    QVERIFY(m_table->beginBulk());
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Knev, QString(60, u'x'));
    m_table->setValue(AddressTable::Honap, 12);
    m_table->setValue(AddressTable::Nap, 24);
    QVERIFY(m_table->post());
    // What the view shows is what was stored: the text cut to its 50 characters, the name day computed.
    QCOMPARE(m_table->value(AddressTable::Knev).toString(), QString(50, u'x'));
    QCOMPARE(m_table->value(AddressTable::Nevnap).toString(), QStringLiteral("12.24"));
    QCOMPARE(m_table->valuesAt(1).at(AddressTable::Honap).toInt(), 12);
    QVERIFY(m_table->endBulk());
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT knev, honap FROM emil WHERE Emil = 'a@x.hu'")) && q.next());
    QCOMPARE(q.value(0).toString(), QString(50, u'x'));
    QCOMPARE(q.value(1).toInt(), 12);
}

void tst_AddressTableWrites::recordDeletedElsewhereFailsAndLeavesTheView_data()
{
    QTest::addColumn<bool>("groupFilter");
    QTest::newRow("no filter") << false;
    QTest::newRow("group filter") << true;
}

// Another connection deletes the row while it is open for editing. post then fails with its own
// message and returns to Browse. With or without the group filter, the row leaves the view, the
// cursor goes to the following row, and no row is created under the new name.
void tst_AddressTableWrites::recordDeletedElsewhereFailsAndLeavesTheView()
{
    QFETCH(bool, groupFilter);
    if (groupFilter) {
        AddressTable::Filter filter;
        filter.groupOn = true;
        filter.group = 1;
        QVERIFY(m_table->setFilter(filter));
    }
    QVERIFY(m_table->moveTo(2));
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("b@x.hu"));
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Nev, QStringLiteral("Új név"));
    // Another computer deletes the record while it is open for editing.
    QVERIFY(runSql(m_env->dataFolder(), { QStringLiteral("DELETE FROM emil WHERE Emil = 'b@x.hu'") }));
    QVERIFY(!m_table->post());
    QCOMPARE(m_table->errorString(), QStringLiteral("A rekordot közben törölték."));
    QCOMPARE(m_table->state(), AddressTable::State::Browse);
    QCOMPARE(m_table->recordCount(), 5);
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("c@x.hu"));
    QStringList walked;
    for (bool more = m_table->first(); more; more = m_table->next())
        walked << m_table->value(AddressTable::Emil).toString();
    QCOMPARE(walked, (QStringList { "a@x.hu", "c@x.hu", "d@x.hu", "e@x.hu", "f@x.hu" }));
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM emil WHERE Emil = 'b@x.hu' OR Nev = 'Új név'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// Addresses with a space, comma or angle bracket are refused on insert, with AddressDelimiterText,
// and on edit of an existing row. The count of 7, the six seeded rows plus the stored address with
// a space, shows none was added. That stored address still takes a name change because its own
// address is left alone.
void tst_AddressTableWrites::addressesWithDelimitersAreRefused()
{
    // Written by an older version, such an address stays usable for edits that leave it alone.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES ('regi cim@x.hu', 'Régi', 1)")));
    QVERIFY(m_table->refresh());
    const QStringList bad = { QStringLiteral("x@y.test> NOTIFY=SUCCESS ORCPT=rfc822;x@y.test"),
        QStringLiteral("a@x.hu,b@x.hu"), QStringLiteral("Anna <anna@x.hu>"), QStringLiteral("kiss anna@x.hu") };
    for (const QString& address : bad) {
        QVERIFY(m_table->insert());
        m_table->setValue(AddressTable::Emil, address);
        QVERIFY2(!m_table->post(), qPrintable(address));
        QCOMPARE(m_table->errorString(), MessageBuilder::AddressDelimiterText);
        m_table->cancel();
        QVERIFY(m_table->first());
        QVERIFY(m_table->edit());
        m_table->setValue(AddressTable::Emil, address);
        QVERIFY2(!m_table->post(), qPrintable(address));
        m_table->cancel();
    }
    QCOMPARE(m_table->recordCount(), 7);
    QVERIFY(m_table->locate(QStringLiteral("Emil"), QStringLiteral("regi cim@x.hu"), false));
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Nev, QStringLiteral("Régi Név"));
    QVERIFY2(m_table->post(), qPrintable(m_table->errorString()));
    // The refused edits left every stored address as it was.
    QCOMPARE(
        queryRows(m_env->dataFolder(), QStringLiteral("SELECT Emil FROM emil WHERE Emil LIKE '%@x.hu' ORDER BY 1")),
        (QStringList { "a@x.hu", "b@x.hu", "c@x.hu", "d@x.hu", "e@x.hu", "f@x.hu", "regi cim@x.hu" }));
}

QTEST_GUILESS_MAIN(tst_AddressTableWrites)
#include "tst_AddressTableWrites.moc"
