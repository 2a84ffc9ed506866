/*
 * Checks NameSplitter::split, which splits a full name into family and given name and looks up the
 * given name's earliest name day. Also checks NameDays, which answers those look-ups from memory
 * and from the database. initTestCase opens the test store once and loads the name-day table into
 * m_days, and every later test shares that table. Name matching ignores letter case but not
 * accents, and only a whole name matches. A month and day of 0 mean no name day was found.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/NameDays.h"
#include "addresses/NameSplitter.h"
#include "db/Database.h"

#include <QtTest>

class tst_NameSplit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void split_data();
    void split();
    void trimName_data();
    void trimName();
    void lookupAgreesWithTable_data();
    void lookupAgreesWithTable();
    void earliestDayWins();

private:
    // Gives the data folder in which the test store is opened.
    TestEnvironment m_env;
    Database m_db;
    // Loaded once from m_db and reused by split, trimName and lookupAgreesWithTable.
    NameDays m_days;
};

void tst_NameSplit::initTestCase()
{
    // The folder must exist before openForMailer opens the store in it.
    QDir().mkpath(m_env.dataFolder());
    QVERIFY2(TestStore::openForMailer(m_db, m_env.dataFolder()), qPrintable(m_db.errorString()));
    QVERIFY2(m_days.load(m_db), qPrintable(m_days.errorString()));
    // A low count would mean the table did not load, and every look-up would then quietly fail.
    QVERIFY(m_days.size() > 1000);
}

void tst_NameSplit::split_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");

    // The given name is word 3, else word 2, else word 1; its earliest name day in the calendar.
    QTest::newRow("two words") << "Kovács János"
                               << "Kovács"
                               << "János" << 6 << 26;
    // The first word always becomes the family name, even when it is a title such as "Dr.".
    QTest::newRow("title first") << "Dr. Kovács János"
                                 << "Dr."
                                 << "János" << 6 << 26;
    QTest::newRow("three words take the third") << "Kovács Anna Mária"
                                                << "Kovács"
                                                << "Mária" << 8 << 15;
    QTest::newRow("three words, Péter") << "Kovács János Péter"
                                        << "Kovács"
                                        << "Péter" << 4 << 29;
    // A single word fills both family and given name.
    QTest::newRow("one word is both") << "Kovács"
                                      << "Kovács"
                                      << "Kovács" << 0 << 0;
    // Splitting on single blanks keeps empty words, so an empty word 2 or word 3 falls back to the
    // next candidate.
    QTest::newRow("two spaces: word 2 empty") << "Kovács  János"
                                              << "Kovács"
                                              << "János" << 6 << 26;
    QTest::newRow("trailing space: word 3 empty") << "Kovács János "
                                                  << "Kovács"
                                                  << "János" << 6 << 26;
    // Only a blank separates words, so a tab leaves the whole text as one word.
    QTest::newRow("tab does not separate") << "Kovács\tJános"
                                           << "Kovács\tJános"
                                           << "Kovács\tJános" << 0 << 0;
    QTest::newRow("empty") << ""
                           << ""
                           << "" << 0 << 0;
    QTest::newRow("unknown given name") << "Tóth Xyzzy"
                                        << "Tóth"
                                        << "Xyzzy" << 0 << 0;
    QTest::newRow("lower case finds") << "kovács jános"
                                      << "kovács"
                                      << "jános" << 6 << 26;
    QTest::newRow("upper case accents") << "SZŰCS ÖDÖN"
                                        << "SZŰCS"
                                        << "ÖDÖN" << 11 << 16;
    QTest::newRow("accented initial") << "Nagy Árpád"
                                      << "Nagy"
                                      << "Árpád" << 3 << 31;
    QTest::newRow("long accents") << "Őri Éva"
                                  << "Őri"
                                  << "Éva" << 12 << 24;
    // "Arpad" without accents does not match "Árpád", and "Ján" does not match "János" (shown in
    // the next row).
    QTest::newRow("accents are significant") << "Nagy Arpad"
                                             << "Nagy"
                                             << "Arpad" << 0 << 0;
    QTest::newRow("whole name only") << "Nagy Ján"
                                     << "Nagy"
                                     << "Ján" << 0 << 0;
}

void tst_NameSplit::split()
{
    QFETCH(QString, fullName);
    QFETCH(QString, family);
    QFETCH(QString, given);
    QFETCH(int, month);
    QFETCH(int, day);
    const NameSplitter::Result r = NameSplitter::split(fullName, m_days);
    QCOMPARE(r.familyName, family);
    QCOMPARE(r.givenName, given);
    QCOMPARE(r.month, month);
    QCOMPARE(r.day, day);
}

void tst_NameSplit::trimName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces") << "  Kovács János  "
                            << "Kovács János";
    QTest::newRow("control characters") << "\t\r\nKovács János\x01"
                                        << "Kovács János";
    QTest::newRow("inner blanks kept") << " Kovács  János "
                                       << "Kovács  János";
    QTest::newRow("only blanks") << " \t "
                                 << "";
}

void tst_NameSplit::trimName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NameSplitter::trimName(text), expected);
    // Split after trimming gives what the untrimmed name would give without its blanks.
    QCOMPARE(NameSplitter::split(NameSplitter::trimName(text), m_days), NameSplitter::split(expected, m_days));
}

void tst_NameSplit::lookupAgreesWithTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("plain") << "Anna" << true;
    QTest::newRow("upper") << "ANNA" << true;
    QTest::newRow("ő") << "őze" << true;
    QTest::newRow("Ö upper") << "ÖDÖN" << true;
    QTest::newRow("á lower") << "ágnes" << true;
    QTest::newRow("missing accent") << "Odon" << false;
    QTest::newRow("prefix is not a match") << "Ann" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_NameSplit::lookupAgreesWithTable()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    NameDays::Day memory;
    NameDays::Day table;
    QCOMPARE(m_days.find(name, memory), found);
    // lookup queries the database directly, while find above answers from the loaded table.
    QCOMPARE(NameDays::lookup(m_db, name, table), found);
    if (found) {
        QCOMPARE(memory.month, table.month);
        QCOMPARE(memory.day, table.day);
        // A second look-up comes from the cache and must say the same.
        NameDays::Day again;
        QVERIFY(m_days.find(name, again));
        QCOMPARE(again.month, memory.month);
        QCOMPARE(again.day, memory.day);
    }
}

void tst_NameSplit::earliestDayWins()
{
    NameDays days;
    // Three spellings of one name differ only in case, so they count as one entry. Its earliest
    // date, 3/2, wins over 7/9 and 12/27, which leaves two entries in total: Aba and Zénó.
    days.setRows({ { { 12, 27 }, QStringLiteral("Zénó") }, { { 3, 2 }, QStringLiteral("zénó") },
        { { 3, 1 }, QStringLiteral("Aba") }, { { 7, 9 }, QStringLiteral("ZÉNÓ") } });
    NameDays::Day d;
    QVERIFY(days.find(QStringLiteral("Zénó"), d));
    QCOMPARE(d.month, 3);
    QCOMPARE(d.day, 2);
    // The unaccented spelling is a different name and is not found.
    QVERIFY(!days.find(QStringLiteral("Zeno"), d));
    QCOMPARE(days.size(), 2);
}

QTEST_GUILESS_MAIN(tst_NameSplit)
#include "tst_NameSplit.moc"
