/*
 * Exercises AddressTable, a cursor-based view over the address table, against a fresh database for
 * every test. init seeds three groups and six addresses and opens the table, and cleanup tears
 * them down again. The tests walk the view by its 1-based positions, switch sort fields and
 * filters, and search with locate. They also check that edit, insert, post, cancel and remove keep
 * the cursor, state and stored rows in step. Several cases compare the view with plain SQL
 * queries, so the order the view builds in memory and the rows in the database must agree.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressOrder.h"
#include "addresses/AddressStore.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// What either store reports for an address that is already in the list.
const QString DuplicateAddress = QStringLiteral("Ez a(z) Emil már szerepel a táblában.");

} // namespace

// Qt Test calls init before and cleanup after every slot, and runs each data-driven slot once per
// row of its _data slot, so every case starts from the same six seeded addresses.
class tst_AddressTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fieldsAndValues();
    void ordersAndWalks();
    void sortRefusals();
    void nullKeysComeFirst_data();
    void nullKeysComeFirst();
    void filters_data();
    void filters();
    void locate_data();
    void locate();
    void locateAddressInAnyCase_data();
    void locateAddressInAnyCase();
    void lowerBoundFromAnyStart_data();
    void lowerBoundFromAnyStart();
    void refusedPostStopsMove_data();
    void refusedPostStopsMove();
    void editAndPost();
    void postFailureKeepsState();
    void insertFollowsOrderAndFilter();
    void remove();
    void bulkMode();
    void scanFollowsView();

private:
    // Returns the address column of every row in the view, read by position from 1 to recordCount,
    // so the list reflects the current order and filter.
    QStringList addressesInView();

    // Destroyed in cleanup in reverse order of creation: the table is built on m_db, which is
    // opened in the environment's data folder.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AddressTable> m_table;
};

void tst_AddressTable::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_db = std::make_unique<Database>();
    QVERIFY(TestStore::openForMailer(*m_db, m_env->dataFolder()));
    // The groups take ids 1, 2 and 3 in insertion order. Group 2 has no reply subject, which
    // fieldsAndValues checks as a null value.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO csoport (csoport_nev, visszaigsubj) VALUES ('Tagok', 'Üdv'), "
                                      "('Vendégek', NULL), ('Barátok', 'Szia')")));
    // Columns follow the INSERT below: address, name, sent flag, group, the two name parts, month
    // and day. The third row has no sent flag and the fourth no name parts. The sixth points at
    // group 7, which does not exist, and has no name day. Later tests rely on each of these gaps.
    const QStringList rows = {
        QStringLiteral("('kovacs.janos@pelda.hu', 'Kovács János', 0, 1, 'Kovács', 'János', 3, 19)"),
        QStringLiteral("('Zsofi@Pelda.hu', 'Zsigmond Zsófia', 1, 2, 'Zsigmond', 'Zsófia', 3, 14)"),
        QStringLiteral("('anna@pelda.hu', 'Ábrahám Anna', NULL, 3, 'Ábrahám', 'Anna', 7, 26)"),
        QStringLiteral("('odon@pelda.hu', 'Ödön Ödön', 0, 3, NULL, NULL, 3, 14)"),
        QStringLiteral("('csaba@pelda.hu', 'Csonka Csaba', 1, 1, 'Csonka', 'Csaba', 2, 29)"),
        QStringLiteral("('cecil@pelda.hu', 'Cukor Cecília', 0, 7, 'Cukor', 'Cecília', NULL, NULL)"),
    };
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) VALUES ")
        + rows.join(u',')));
    // Opened only after seeding, so the view starts with all six rows.
    m_table = std::make_unique<AddressTable>(*m_db);
    QVERIFY(m_table->open());
}

// The table goes first because it was built on the database.
void tst_AddressTable::cleanup()
{
    m_table.reset();
    m_db.reset();
    m_env.reset();
}

QStringList tst_AddressTable::addressesInView()
{
    QStringList list;
    // Positions run from 1 to recordCount inclusive; an empty view yields an empty list.
    for (int p = 1; p <= m_table->recordCount(); ++p)
        list << m_table->valuesAt(p).at(AddressTable::Emil).toString();
    return list;
}

// Checks the field list and how display text is derived. The sent flag shows True or False. The
// group name is looked up in the group table, and a missing reply subject stays null. The name day
// is month and day as two zero-padded digits joined by a dot, so month 3, day 14 gives 03.14 and a
// row with neither gives 00.00.
void tst_AddressTable::fieldsAndValues()
{
    QStringList names;
    QStringList labels;
    for (const AddressField& f : AddressTable::fields()) {
        names << f.name;
        labels << f.label;
    }
    QCOMPARE(names,
        QStringList({ "Emil", "Nev", "Kuldve", "csoport", "csoport_nev", "visszaigsubj", "vnev", "knev", "honap", "nap",
            "nevnap" }));
    QCOMPARE(labels.mid(0, 5), QStringList({ "E-Mail cím", "Név", "Küldve", "Csoport azonosító", "Csoport neve" }));

    // With partial false, locate matches the whole address. The second seeded row has sent flag 1
    // and group 2.
    QVERIFY(m_table->locate(QStringLiteral("Emil"), QStringLiteral("Zsofi@Pelda.hu"), false));
    QCOMPARE(m_table->displayText(AddressTable::Kuldve), QStringLiteral("True"));
    QCOMPARE(m_table->displayText(AddressTable::CsoportNev), QStringLiteral("Vendégek"));
    QVERIFY(m_table->value(AddressTable::VisszaigSubj).isNull());
    QCOMPARE(m_table->displayText(AddressTable::Nevnap), QStringLiteral("03.14"));
    QVERIFY(m_table->locate(QStringLiteral("Emil"), QStringLiteral("cecil@pelda.hu"), false));
    QCOMPARE(m_table->displayText(AddressTable::Nevnap), QStringLiteral("00.00"));
    QCOMPARE(m_table->displayText(AddressTable::CsoportNev), QString()); // group 7 does not exist
    QCOMPARE(m_table->displayText(AddressTable::Kuldve), QStringLiteral("False"));
}

void tst_AddressTable::ordersAndWalks()
{
    // Binary order of the primary key: upper-case letters first.
    QCOMPARE(addressesInView(),
        QStringList({ "Zsofi@Pelda.hu", "anna@pelda.hu", "cecil@pelda.hu", "csaba@pelda.hu", "kovacs.janos@pelda.hu",
            "odon@pelda.hu" }));
    // setOrderField matches the field name regardless of case, and orderField then reports the
    // field's own spelling.
    QCOMPARE(m_table->setOrderField(QStringLiteral("nev")), AddressTable::SortResult::Ok);
    QCOMPARE(m_table->orderField(), QStringLiteral("Nev"));
    // Hungarian order: Á with A, "cs" after every "c", Ö after O, "zs" after "z".
    QCOMPARE(addressesInView(),
        QStringList({ "anna@pelda.hu", "cecil@pelda.hu", "csaba@pelda.hu", "kovacs.janos@pelda.hu", "odon@pelda.hu",
            "Zsofi@Pelda.hu" }));
    QCOMPARE(m_table->setOrderField(QStringLiteral("Kuldve")), AddressTable::SortResult::Ok);
    QCOMPARE(addressesInView().first(), QStringLiteral("anna@pelda.hu")); // the empty flag sorts first

    // afterScroll fires only on moves that succeed: first, the five successful nexts, prior and
    // moveTo(2) make the eight counted. The next that fails at the end and moveTo(7), past the six
    // rows, add none.
    QSignalSpy scrolled(m_table.get(), &AddressTable::afterScroll);
    QVERIFY(m_table->first());
    QCOMPARE(m_table->position(), 1);
    int visited = 1;
    // The loop stops on the first next that fails, after five moves from position 1. That failed
    // call sets eof but leaves the cursor on position 6, and prior clears eof again.
    while (m_table->next())
        ++visited;
    QCOMPARE(visited, 6);
    QVERIFY(m_table->eof());
    QCOMPARE(m_table->position(), 6);
    QVERIFY(m_table->prior());
    QVERIFY(!m_table->eof());
    QCOMPARE(m_table->position(), 5);
    QVERIFY(m_table->moveTo(2));
    QCOMPARE(m_table->position(), 2);
    QVERIFY(!m_table->moveTo(7));
    QCOMPARE(scrolled.count(), 1 + 5 + 1 + 1);
}

// Computed fields (name day, group name) are refused as NotStored, and a stored field without an
// index as NoIndex. Dropping the sent-flag index makes that field, accepted in other tests,
// refused too, so the index is checked when the order is set. Every refusal leaves the address
// order in place.
void tst_AddressTable::sortRefusals()
{
    QCOMPARE(m_table->setOrderField(QStringLiteral("nevnap")), AddressTable::SortResult::NotStored);
    QCOMPARE(m_table->setOrderField(QStringLiteral("csoport_nev")), AddressTable::SortResult::NotStored);
    QCOMPARE(m_table->setOrderField(QStringLiteral("vnev")), AddressTable::SortResult::NoIndex);
    QVERIFY(m_db->exec(QStringLiteral("DROP INDEX idx_kuldve")));
    QCOMPARE(m_table->setOrderField(QStringLiteral("Kuldve")), AddressTable::SortResult::NoIndex);
    QCOMPARE(m_table->orderField(), QStringLiteral("Emil"));
}

// Each row sorts the view by one field, inserts a record that leaves that field empty, and gives
// the whole expected view and the new record's position. By sent flag, the seeded row with no flag
// stays first and the new, also empty, record comes second. The zeros and then the ones follow in
// the order the rows were seeded.
void tst_AddressTable::nullKeysComeFirst_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("position"); // of the new record
    // Equal keys keep the order in which the records were made.
    QTest::newRow("name") << "Nev"
                          << QStringList { "nincs@pelda.hu", "anna@pelda.hu", "cecil@pelda.hu", "csaba@pelda.hu",
                                 "kovacs.janos@pelda.hu", "odon@pelda.hu", "Zsofi@Pelda.hu" }
                          << 1;
    QTest::newRow("sent flag") << "Kuldve"
                               << QStringList { "anna@pelda.hu", "nincs@pelda.hu", "kovacs.janos@pelda.hu",
                                      "odon@pelda.hu", "cecil@pelda.hu", "Zsofi@Pelda.hu", "csaba@pelda.hu" }
                               << 2;
    QTest::newRow("group") << "csoport"
                           << QStringList { "nincs@pelda.hu", "kovacs.janos@pelda.hu", "csaba@pelda.hu",
                                  "Zsofi@Pelda.hu", "anna@pelda.hu", "odon@pelda.hu", "cecil@pelda.hu" }
                           << 1;
}

// After post the cursor must stand on the new record. refresh rereads from the database and must
// give the same list, so the place the view chose matches the database's own order. locate must
// then find the record at that same position.
void tst_AddressTable::nullKeysComeFirst()
{
    QFETCH(QString, order);
    QFETCH(QStringList, addresses);
    QFETCH(int, position);
    QCOMPARE(m_table->setOrderField(order), AddressTable::SortResult::Ok);
    // A record without name, flag and group: the view places it by its empty key, as the database orders it.
    QVERIFY(m_table->insert());
    m_table->setValue(AddressTable::Emil, QStringLiteral("nincs@pelda.hu"));
    QVERIFY2(m_table->post(), qPrintable(m_table->errorString()));
    QCOMPARE(m_table->position(), position);
    QCOMPARE(addressesInView(), addresses);
    QVERIFY(m_table->refresh());
    QCOMPARE(addressesInView(), addresses);
    QVERIFY(m_table->locate(QStringLiteral("Emil"), QStringLiteral("nincs@pelda.hu"), false));
    QCOMPARE(m_table->position(), position);
}

// Columns: whether the group test is on and its group, whether the name-day test is on with its
// month and day, the expected filter text, and the addresses left, in address order. The text
// joins one parenthesised clause per active test with " and ". A test that is off adds nothing
// even when its numbers are set, as the last two rows show. Group 7 with month 2, day 29 matches
// nothing, because the only group-7 row has no name day.
void tst_AddressTable::filters_data()
{
    QTest::addColumn<bool>("groupOn");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("dayOn");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("group 3") << true << 3 << false << 0 << 0 << "(csoport=3)"
                             << QStringList { "anna@pelda.hu", "odon@pelda.hu" };
    QTest::newRow("14 March") << false << 0 << true << 3 << 14 << "(honap=3) and (nap=14)"
                              << QStringList { "Zsofi@Pelda.hu", "odon@pelda.hu" };
    QTest::newRow("both") << true << 3 << true << 3 << 14 << "(csoport=3) and (honap=3) and (nap=14)"
                          << QStringList { "odon@pelda.hu" };
    QTest::newRow("group 7 and 29 February")
        << true << 7 << true << 2 << 29 << "(csoport=7) and (honap=2) and (nap=29)" << QStringList {};
    QTest::newRow("29 February, group off")
        << false << 7 << true << 2 << 29 << "(honap=2) and (nap=29)" << QStringList { "csaba@pelda.hu" };
    QTest::newRow("off") << false << 3 << false << 3 << 14 << ""
                         << QStringList { "Zsofi@Pelda.hu", "anna@pelda.hu", "cecil@pelda.hu", "csaba@pelda.hu",
                                "kovacs.janos@pelda.hu", "odon@pelda.hu" };
}

void tst_AddressTable::filters()
{
    QFETCH(bool, groupOn);
    QFETCH(int, group);
    QFETCH(bool, dayOn);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    // Starting away from the first row shows that setFilter puts the cursor back on position 1, or
    // on 0 with eof set when nothing passes.
    QVERIFY(m_table->moveTo(3));
    QVERIFY(m_table->setFilter({ groupOn, group, dayOn, month, day }));
    QCOMPARE(m_table->filterText(), text);
    QCOMPARE(addressesInView(), addresses);
    QCOMPARE(m_table->recordCount(), addresses.size());
    QCOMPARE(m_table->position(), addresses.isEmpty() ? 0 : 1);
    QCOMPARE(m_table->eof(), addresses.isEmpty());
}

// With partial true, locate searches the order field for a prefix. These rows show that case is
// ignored but accents are not, that the prefix may run past a space, and that a single c lands on
// a c-name before any cs-name in Hungarian order. A sent-flag search takes the word igen as true
// and lands on the first true row; text that is no flag value is refused. A group search reads the
// text as a number.
void tst_AddressTable::locate_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found"); // empty: nothing found, cursor stays
    QTest::newRow("name prefix") << "Nev"
                                 << "kov"
                                 << "kovacs.janos@pelda.hu";
    QTest::newRow("accented prefix any case") << "Nev"
                                              << "ÁBR"
                                              << "anna@pelda.hu";
    QTest::newRow("accent counts") << "Nev"
                                   << "Abr"
                                   << "";
    QTest::newRow("long vowel") << "Nev"
                                << "ödön ö"
                                << "odon@pelda.hu";
    QTest::newRow("c before cs") << "Nev"
                                 << "c"
                                 << "cecil@pelda.hu";
    QTest::newRow("cs") << "Nev"
                        << "Cs"
                        << "csaba@pelda.hu";
    QTest::newRow("no match") << "Nev"
                              << "Xavér"
                              << "";
    QTest::newRow("address lower") << "Emil"
                                   << "zsofi"
                                   << "Zsofi@Pelda.hu";
    QTest::newRow("address mixed") << "Emil"
                                   << "KOVACS.j"
                                   << "kovacs.janos@pelda.hu";
    QTest::newRow("address none") << "Emil"
                                  << "zz"
                                  << "";
    QTest::newRow("sent flag text") << "Kuldve"
                                    << "igen"
                                    << "Zsofi@Pelda.hu";
    QTest::newRow("sent flag nonsense") << "Kuldve"
                                        << "kovacs"
                                        << "";
    QTest::newRow("group number") << "csoport"
                                  << "3"
                                  << "anna@pelda.hu";
}

void tst_AddressTable::locate()
{
    QFETCH(QString, order);
    QFETCH(QString, text);
    QFETCH(QString, found);
    QCOMPARE(m_table->setOrderField(order), AddressTable::SortResult::Ok);
    // Starting on position 2 lets a failed search prove that the cursor did not move.
    QVERIFY(m_table->moveTo(2));
    const QString before = m_table->value(AddressTable::Emil).toString();
    QCOMPARE(m_table->locate(order, text, true), !found.isEmpty());
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), found.isEmpty() ? before : found);
}

// The five extra rows use groups 8 and 9. The filter row keeps only group 9, which drops the
// group-8 match and makes the next match the answer. A whole-address search (partial false)
// ignores case but needs the full text, so a mere prefix finds nothing.
void tst_AddressTable::locateAddressInAnyCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("group"); // group filter, 0: none
    QTest::addColumn<QString>("found");
    // In binary order: ACME, Abel, BAB, abc, Ábel (the first matching one in that order is the answer).
    QTest::newRow("lower prefix") << "ab" << true << 0 << "Abel@x.hu";
    QTest::newRow("upper prefix") << "AB" << true << 0 << "Abel@x.hu";
    QTest::newRow("mixed prefix") << "aBc" << true << 0 << "abc@x.hu";
    QTest::newRow("one letter") << "a" << true << 0 << "ACME@x.hu";
    QTest::newRow("second letter") << "bA" << true << 0 << "BAB@x.hu";
    QTest::newRow("accented") << "ÁB" << true << 0 << "Ábel@x.hu";
    QTest::newRow("whole address") << "ABEL@X.HU" << false << 0 << "Abel@x.hu";
    QTest::newRow("whole address, prefix only") << "abel@x" << false << 0 << "";
    QTest::newRow("under a filter") << "ab" << true << 9 << "abc@x.hu";
    QTest::newRow("none") << "abd" << true << 0 << "";
}

void tst_AddressTable::locateAddressInAnyCase()
{
    QFETCH(QString, text);
    QFETCH(bool, partial);
    QFETCH(int, group);
    QFETCH(QString, found);
    // Inserted straight through SQL, so refresh is needed before the view sees them.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES ('ACME@x.hu', 'Acme', 9), "
                                      "('Abel@x.hu', 'Ábel', 8), ('BAB@x.hu', 'Bab', 9), ('abc@x.hu', 'Abc', 9), "
                                      "('Ábel@x.hu', 'Ábel', 9)")));
    QVERIFY(m_table->refresh());
    AddressTable::Filter filter;
    filter.groupOn = group != 0;
    filter.group = group;
    QVERIFY(m_table->setFilter(filter));
    // Starting from the last row means every successful search has to move back toward the start.
    QVERIFY(m_table->last());
    const QString before = m_table->value(AddressTable::Emil).toString();
    QCOMPARE(m_table->locate(QStringLiteral("Emil"), text, partial), !found.isEmpty());
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), found.isEmpty() ? before : found);
}

void tst_AddressTable::lowerBoundFromAnyStart_data()
{
    // A server's searches read many keys per statement, a file's one: each way must land on the same row.
    QTest::addColumn<int>("keysPerRead");
    QTest::newRow("one key per read") << 1;
    QTest::newRow("three keys per read") << 3;
    QTest::newRow("as a server reads") << int(AddressStore::KeysPerRead);
}

void tst_AddressTable::lowerBoundFromAnyStart()
{
    // The search may start anywhere before its answer (where the search for a shorter prefix ended) and must
    // still land exactly on it, for answers near and far from the start, and the key it hands back is the key of
    // the row it lands on. 300 rows take a server's search more than one round.
    QFETCH(int, keysPerRead);
    // The 300 addresses number from 0000 to 1495 in steps of 5 with four digits, so their text
    // order equals their number order.
    const int count = 300;
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("('c%1@x.hu', 'Név', 1)").arg(i * 5, 4, 10, QLatin1Char('0'));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM emil")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES ") + rows.join(u',')));
    std::vector<qint64> ids;
    // The ids of all rows, with an empty filter, for the address field. lowerBound searches this
    // list by index.
    QVERIFY(m_table->store().ids(QStringLiteral("Emil"), {}, ids));
    QCOMPARE(int(ids.size()), count);
    AddressOrder order(m_table->store());
    order.setField(QStringLiteral("Emil"));
    order.setKeysPerRead(keysPerRead);
    // Example: n = 7 gives key c0007 and answer (7 + 4) / 5 = 2, the row numbered 0010, since
    // c0007 sorts after 0005 and before 0010. The last n, 1498, gives 300, past the last row,
    // where found must come back empty.
    for (int n = 0; n <= count * 5; n += 7) {
        const QString key = QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0'));
        const int answer = (n + 4) / 5; // the first address cNNNN with NNNN >= n, or the end
        const QString landed
            = answer < count ? QStringLiteral("c%1@x.hu").arg(answer * 5, 4, 10, QLatin1Char('0')) : QString();
        // The start is answer minus back, clamped to 0..answer. back equal to answer starts at 0,
        // back 0 starts on the answer itself, and the values between place the start near and far
        // from it.
        for (const int back : { answer, answer - 1, answer / 2, 65, 64, 63, 2, 1, 0 }) {
            const int from = answer - std::clamp(back, 0, answer);
            QVariant found;
            QCOMPARE(order.lowerBound(ids, key, from, &found), answer);
            QCOMPARE(found.toString(), landed);
        }
    }
}

// One row per call that must post the pending edit before it can move, filter, sort, search or
// insert.
void tst_AddressTable::refusedPostStopsMove_data()
{
    QTest::addColumn<QString>("move");
    for (const char* move :
        { "first", "last", "next", "prior", "moveTo", "setFilter", "setOrderField", "locate", "insert" })
        QTest::newRow(move) << QString::fromLatin1(move);
}

void tst_AddressTable::refusedPostStopsMove()
{
    QFETCH(QString, move);
    // Runs the named call and returns whether it succeeded. The order change counts as success
    // only for SortResult::Ok, and any other name falls through to insert.
    auto run = [&] {
        if (move == QLatin1String("first"))
            return m_table->first();
        if (move == QLatin1String("last"))
            return m_table->last();
        if (move == QLatin1String("next"))
            return m_table->next();
        if (move == QLatin1String("prior"))
            return m_table->prior();
        if (move == QLatin1String("moveTo"))
            return m_table->moveTo(6);
        if (move == QLatin1String("setFilter")) {
            AddressTable::Filter filter;
            filter.groupOn = true;
            filter.group = 1;
            return m_table->setFilter(filter);
        }
        if (move == QLatin1String("setOrderField"))
            return m_table->setOrderField(QStringLiteral("Nev")) == AddressTable::SortResult::Ok;
        if (move == QLatin1String("locate"))
            return m_table->locate(QStringLiteral("Emil"), QStringLiteral("odon"), true);
        return m_table->insert();
    };
    // cecil@pelda.hu (group 7, no name day) stands third; the changed values are those of its neighbours.
    QVERIFY(m_table->moveTo(3));
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Emil, QStringLiteral("anna@pelda.hu")); // taken
    // Four more columns change, so the later write can show that each of them reaches the
    // database.
    m_table->setValue(AddressTable::Csoport, 1);
    m_table->setValue(AddressTable::Kuldve, true);
    m_table->setValue(AddressTable::Honap, 2);
    m_table->setValue(AddressTable::Nap, 29);

    // The duplicate address makes the implicit post fail, and the call must then do nothing else.
    // State, position, order and filter stay, and the untouched name still shows the record's own
    // value.
    QVERIFY(!run());
    QCOMPARE(m_table->errorString(), DuplicateAddress);
    QCOMPARE(m_table->state(), AddressTable::State::Edit);
    QCOMPARE(m_table->position(), 3);
    QCOMPARE(m_table->orderField(), QStringLiteral("Emil"));
    QVERIFY(!m_table->filtered());
    QCOMPARE(m_table->value(AddressTable::Nev).toString(), QStringLiteral("Cukor Cecília"));

    // The corrected entry is written whole, every changed column included.
    m_table->setValue(AddressTable::Emil, QStringLiteral("cecil2@pelda.hu"));
    QVERIFY2(run(), qPrintable(m_table->errorString()));
    // queryRows gives each row as its columns joined by |; the flag and numbers come back as
    // integers.
    QCOMPARE(queryRows(m_env->dataFolder(),
                 QStringLiteral("SELECT Emil, Nev, Kuldve, csoport, honap, nap FROM emil "
                                "WHERE Nev = 'Cukor Cecília'")),
        QStringList { QStringLiteral("cecil2@pelda.hu|Cukor Cecília|1|1|2|29") });
    // The count stays 6 even in the insert case, because the record insert opens is not posted.
    QCOMPARE(queryRows(m_env->dataFolder(), QStringLiteral("SELECT count(*) FROM emil")), QStringList { "6" });
}

// After the edit, the record takes its new place in the name order. A name longer than 50
// characters is cut to 50 both in the view and in the database. afterPost fires once, and cancel
// restores the stored values.
void tst_AddressTable::editAndPost()
{
    QVERIFY(m_table->setOrderField(QStringLiteral("Nev")) == AddressTable::SortResult::Ok);
    QVERIFY(m_table->locate(QStringLiteral("Nev"), QStringLiteral("Kovács"), true));
    QSignalSpy posted(m_table.get(), &AddressTable::afterPost);
    QVERIFY(m_table->edit());
    QCOMPARE(m_table->state(), AddressTable::State::Edit);
    m_table->setValue(QStringLiteral("Nev"), QStringLiteral("Aladár ") + QString(60, u'x'));
    m_table->setValue(QStringLiteral("csoport"), 2);
    // The group name follows the new group at once, before anything is written.
    QCOMPARE(m_table->value(AddressTable::CsoportNev).toString(), QStringLiteral("Vendégek"));
    QVERIFY(m_table->post());
    QCOMPARE(posted.count(), 1);
    QCOMPARE(m_table->state(), AddressTable::State::Browse);
    // The record moved to its new place in the order (after Ábrahám) and the cursor went with it.
    QCOMPARE(m_table->position(), 2);
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("kovacs.janos@pelda.hu"));
    QCOMPARE(m_table->value(AddressTable::Nev).toString().size(), 50);
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT Nev, csoport FROM emil WHERE Emil='kovacs.janos@pelda.hu'")) && q.next());
    QCOMPARE(q.value(0).toString(), (QStringLiteral("Aladár ") + QString(60, u'x')).left(50));
    QCOMPARE(q.value(1).toInt(), 2);

    QVERIFY(m_table->edit());
    m_table->setValue(QStringLiteral("Nev"), QStringLiteral("Elvetett"));
    m_table->cancel();
    QCOMPARE(m_table->value(AddressTable::Nev).toString().left(6), QStringLiteral("Aladár"));
}

// A duplicate address fails post but keeps Insert state so the entry can be corrected, and cancel
// drops the new record. A new record without any address is refused as well, and neither attempt
// writes a row.
void tst_AddressTable::postFailureKeepsState()
{
    QVERIFY(m_table->insert());
    m_table->setValue(AddressTable::Emil, QStringLiteral("anna@pelda.hu"));
    m_table->setValue(AddressTable::Nev, QStringLiteral("Másik Anna"));
    QVERIFY(!m_table->post());
    QCOMPARE(m_table->errorString(), DuplicateAddress);
    QCOMPARE(m_table->state(), AddressTable::State::Insert);
    m_table->cancel();
    QCOMPARE(m_table->recordCount(), 6);

    QVERIFY(m_table->insert());
    QVERIFY(!m_table->post()); // no address at all
    m_table->cancel();
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM emil")) && q.next());
    QCOMPARE(q.value(0).toInt(), 6);
}

// Under the group-3 filter, the new group-3 record stays in the view and takes its place between
// the two existing rows in address order, at position 2.
void tst_AddressTable::insertFollowsOrderAndFilter()
{
    QVERIFY(m_table->setFilter({ true, 3, false, 0, 0 }));
    QVERIFY(m_table->insert());
    m_table->setValue(AddressTable::Emil, QStringLiteral("bela@pelda.hu"));
    m_table->setValue(AddressTable::Kuldve, false);
    m_table->setValue(AddressTable::Csoport, 3);
    QVERIFY(m_table->post());
    QCOMPARE(addressesInView(), QStringList({ "anna@pelda.hu", "bela@pelda.hu", "odon@pelda.hu" }));
    QCOMPARE(m_table->position(), 2);

    // A record that leaves the filter leaves the view; the cursor stands on the one after it.
    QVERIFY(m_table->edit());
    // Group 1 fails the filter.
    m_table->setValue(AddressTable::Csoport, 1);
    QVERIFY(m_table->post());
    QCOMPARE(addressesInView(), QStringList({ "anna@pelda.hu", "odon@pelda.hu" }));
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("odon@pelda.hu"));
}

// Removing a row leaves the cursor on the following row; removing the last row leaves it on the
// new last one. Under a filter that empties the view, remove fails and sets an error.
void tst_AddressTable::remove()
{
    QVERIFY(m_table->moveTo(2));
    QVERIFY(m_table->remove());
    QCOMPARE(m_table->recordCount(), 5);
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("cecil@pelda.hu"));
    QVERIFY(m_table->last());
    QVERIFY(m_table->remove());
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("kovacs.janos@pelda.hu"));

    QVERIFY(m_table->setFilter({ true, 99, false, 0, 0 }));
    QVERIFY(!m_table->remove());
    QVERIFY(!m_table->errorString().isEmpty());
}

// The name-day filter passes two rows. In bulk mode both are visited even though each edit takes
// its row out of the filter, and after endBulk the view holds neither. The refused insert in
// between rolls back alone: both month changes stay written, as the final count shows.
void tst_AddressTable::bulkMode()
{
    QVERIFY(m_table->setFilter({ false, 0, true, 3, 14 }));
    QVERIFY(m_table->beginBulk());
    int visited = 0;
    m_table->first();
    do {
        ++visited;
        QVERIFY(m_table->edit());
        m_table->setValue(AddressTable::Honap, 5); // takes the record out of the filter
        QVERIFY(m_table->post());
    } while (m_table->next());
    QCOMPARE(visited, 2);
    // A refused row rolls back alone.
    QVERIFY(m_table->insert());
    m_table->setValue(AddressTable::Emil, QStringLiteral("anna@pelda.hu"));
    QVERIFY(!m_table->post());
    m_table->cancel();
    QVERIFY(m_table->endBulk());
    QCOMPARE(m_table->recordCount(), 0);
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM emil WHERE honap=5")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2);
}

// scan visits every row in view order, here name order under the filter, from the first row,
// although the cursor stands on position 2. Each row comes as a list indexed by the field
// constants, with the computed name day included, and the cursor is back on its position
// afterwards.
void tst_AddressTable::scanFollowsView()
{
    QVERIFY(m_table->setOrderField(QStringLiteral("Nev")) == AddressTable::SortResult::Ok);
    QVERIFY(m_table->setFilter({ false, 0, true, 3, 14 }));
    QVERIFY(m_table->moveTo(2));
    QStringList seen;
    QVERIFY(m_table->scan([&](const QVariantList& v) {
        seen << v.at(AddressTable::Emil).toString() + u'/' + v.at(AddressTable::Nevnap).toString();
        return true;
    }));
    QCOMPARE(seen, QStringList({ "odon@pelda.hu/03.14", "Zsofi@Pelda.hu/03.14" }));
    QCOMPARE(m_table->position(), 2);
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(tst_AddressTable)
#include "tst_AddressTable.moc"
