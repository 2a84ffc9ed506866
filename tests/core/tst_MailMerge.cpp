/*
 * Checks that MailMerge::mergeFields replaces bracketed field placeholders in a list of text lines
 * with one address row's values, ignoring letter case. It also checks that time placeholders are
 * filled from a clock function the caller passes in. Each data row starts from the full row built
 * by anna(), may override one field, merges a single line and compares the result. Together the
 * cases fix the order of work: fields are handled in view order, and each field's value is scanned
 * again only for fields that come after it. Time placeholders are handled after all fields.
 */
#include "addresses/AddressTable.h"
#include "mail/MailMerge.h"

#include <QtTest>

class tst_MailMerge : public QObject
{
    Q_OBJECT

private slots:
    void substitutes_data();
    void substitutes();
    void keepsLinesAndReadsClockTwice();
    void placeholderListFollowsViewOrder();
};

namespace {

// Fills every one of the AddressTable::FieldCount slots, so each placeholder has a value. Kuldve
// holds a bool, so the merge shows how booleans are written ("False").
QVariantList anna()
{
    QVariantList v(AddressTable::FieldCount);
    v[AddressTable::Emil] = QStringLiteral("anna@example.org");
    v[AddressTable::Nev] = QStringLiteral("Kiss Anna");
    v[AddressTable::Kuldve] = false;
    v[AddressTable::Csoport] = 3;
    v[AddressTable::CsoportNev] = QStringLiteral("Ügyfelek");
    v[AddressTable::VisszaigSubj] = QStringLiteral("Köszönjük");
    v[AddressTable::Vnev] = QStringLiteral("Kiss");
    v[AddressTable::Knev] = QStringLiteral("Anna");
    v[AddressTable::Honap] = 7;
    v[AddressTable::Nap] = 26;
    v[AddressTable::Nevnap] = QStringLiteral("07.26");
    return v;
}

// A fixed reading, so [ido] gives "14:05:09" and [datumido] gives "2026.03.15 14:05" (the seconds
// are dropped).
QDateTime fixedClock()
{
    return QDateTime(QDate(2026, 3, 15), QTime(14, 5, 9));
}

} // namespace

void tst_MailMerge::substitutes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field"); // -1: none changed
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    // An invalid QVariant. Rows that override a field with it check that an empty value merges as
    // empty text.
    const QVariant none;
    QTest::newRow("no placeholder") << "Kedves Olvasó!" << -1 << none << "Kedves Olvasó!";
    QTest::newRow("as declared") << "Kedves [Nev]!" << -1 << none << "Kedves Kiss Anna!";
    QTest::newRow("capitals") << "Kedves [NEV]!" << -1 << none << "Kedves Kiss Anna!";
    QTest::newRow("small letters, twice") << "[nev] [nev]" << -1 << none << "Kiss Anna Kiss Anna";
    // Only the exact bracketed name matches, so blanks inside the brackets leave the text
    // unchanged.
    QTest::newRow("spaces inside brackets") << "[ Nev ]" << -1 << none << "[ Nev ]";
    QTest::newRow("no closing bracket") << "[Nev és" << -1 << none << "[Nev és";
    QTest::newRow("other bracketed word") << "[xyz] [Név]" << -1 << none << "[xyz] [Név]";
    QTest::newRow("every field") << "[Emil]|[Kuldve]|[csoport]|[csoport_nev]|[visszaigsubj]|[vnev]|[knev]|[honap]|"
                                    "[nap]|[nevnap]"
                                 << -1 << none << "anna@example.org|False|3|Ügyfelek|Köszönjük|Kiss|Anna|7|26|07.26";
    // The empty family name leaves both blanks around it, giving the double space.
    QTest::newRow("no family name") << "Kedves [vnev] [knev]!" << int(AddressTable::Vnev) << none << "Kedves  Anna!";
    QTest::newRow("empty flag") << "<[Kuldve]>" << int(AddressTable::Kuldve) << none << "<>";
    QTest::newRow("missing group") << "<[csoport_nev]><[visszaigsubj]>" << int(AddressTable::CsoportNev) << none
                                   << "<><Köszönjük>";
    // The value written for Nev is scanned again for the later Knev placeholder, so "[knev]"
    // becomes "Anna".
    QTest::newRow("later field inside a value") << "[Nev]" << int(AddressTable::Nev) << QVariant("[knev]") << "Anna";
    // Nev is handled before Knev, so a "[Nev]" that only appears once Knev is replaced stays as
    // literal text.
    QTest::newRow("earlier field inside a value")
        << "[knev]" << int(AddressTable::Knev) << QVariant("[Nev]") << "[Nev]";
    // Time placeholders are replaced after the field values, so one brought in by a value is still
    // filled.
    QTest::newRow("time inside a value") << "[Nev]" << int(AddressTable::Nev) << QVariant("[IDO]") << "14:05:09";
    QTest::newRow("date and time") << "[ido] [datumido]" << -1 << none << "14:05:09 2026.03.15 14:05";
    QTest::newRow("value holding a bracket pair") << "[Nev][Nev]" << int(AddressTable::Nev) << QVariant("[N") << "[N[N";
}

void tst_MailMerge::substitutes()
{
    QFETCH(QString, text);
    QFETCH(int, field);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    QVariantList values = anna();
    if (field >= 0)
        values[field] = value;
    QStringList lines { text };
    // mergeFields changes the list in place and takes the clock as a callable, not as a value.
    MailMerge::mergeFields(lines, values, fixedClock);
    QCOMPARE(lines, QStringList { expected });
}

void tst_MailMerge::keepsLinesAndReadsClockTwice()
{
    // A placeholder broken over two lines is not recognised; empty lines survive; a value with a line break
    // becomes two lines.
    QVariantList values = anna();
    // A line break inside a value splits that line into two list entries, as the expected "Kiss",
    // "Anna" shows.
    values[AddressTable::Nev] = QStringLiteral("Kiss\nAnna");
    QStringList lines { QStringLiteral("[Ne"), QStringLiteral("v]"), QString(), QStringLiteral("[Nev]"), QString() };
    int reads = 0;
    MailMerge::mergeFields(lines, values, [&] {
        ++reads;
        return fixedClock();
    });
    QCOMPARE(lines, (QStringList { "[Ne", "v]", "", "Kiss", "Anna", "" }));
    QCOMPARE(reads, 0); // no time placeholder: no reading needed

    QStringList timed { QStringLiteral("[ido]"), QStringLiteral("[datumido]") };
    // The two readings differ, so each time line shows which reading it got: the first line gets
    // the first reading, the second line the second.
    QList<QDateTime> readings { QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)) };
    MailMerge::mergeFields(timed, values, [&] { return readings.takeFirst(); });
    QCOMPARE(timed, (QStringList { "23:59:59", "2027.01.01 00:00" }));
}

void tst_MailMerge::placeholderListFollowsViewOrder()
{
    // One entry per field, in view order, written in the spelling that mergeFields accepts.
    const QStringList list = MailMerge::placeholders();
    QCOMPARE(list.size(), int(AddressTable::FieldCount));
    QCOMPARE(list.first(), QStringLiteral("[Emil]"));
    QCOMPARE(list.last(), QStringLiteral("[nevnap]"));
}

QTEST_GUILESS_MAIN(tst_MailMerge)
#include "tst_MailMerge.moc"
