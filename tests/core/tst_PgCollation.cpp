/*
 * Checks the server-side Hungarian collation against HungarianCollation, the comparison the
 * failure messages label SQLite, on a cluster started by PgTestCluster. initTestCase creates the
 * collation, then one table whose column carries it, indexes that column, and fills it from
 * names(). The test slots share that table: they compare the server's order, equality and prefix
 * matches with HungarianCollation row by row. The last slot also reads a query plan to confirm
 * that a prefix search uses the index, adding 20000 rows and deleting them again before it ends.
 */
#include "PgTestCluster.h"
#include "db/HungarianCollation.h"
#include "db/PgCollation.h"
#include "db/PgConnection.h"

#include <QtTest>

#include <set>

class tst_PgCollation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void orderAgreesWithTheSqliteCollation();
    void prefixMatchesAgree();
    void prefixSearchSeeksOnTheIndex();

private:
    static QStringList names();
    QStringList matchesOnServer(const QString& prefix);
    PgTestCluster m_cluster;
    PgConnection m_db;
};

// Neighbouring names differ in Hungarian double letters (cs, dz, dzs, gy, ly, ny, sz, ty, zs), in
// long double letters, accents, case, embedded spaces, digits, a hyphen and an apostrophe. Several
// pairs differ only in case or accent, so both order and equality are put to the test.
QStringList tst_PgCollation::names()
{
    return {
        QStringLiteral("Ábel"),
        QStringLiteral("abel"),
        QStringLiteral("Abonyi"),
        QStringLiteral("ADORJÁN"),
        QStringLiteral("Ágnes"),
        QStringLiteral("agnes"),
        QStringLiteral("Álmos"),
        QStringLiteral("alma"),
        QStringLiteral("Bakó"),
        QStringLiteral("Cecília"),
        QStringLiteral("cukor"),
        QStringLiteral("Czakó"),
        QStringLiteral("Csaba"),
        QStringLiteral("CSONKA"),
        QStringLiteral("Maccs"),
        QStringLiteral("Macska"),
        QStringLiteral("Macsó"),
        QStringLiteral("Dávid"),
        QStringLiteral("dinnye"),
        QStringLiteral("Dzsenifer"),
        QStringLiteral("dzéta"),
        QStringLiteral("Dzurján"),
        QStringLiteral("Edit"),
        QStringLiteral("Éva"),
        QStringLiteral("Gábor"),
        QStringLiteral("Gyula"),
        QStringLiteral("gyöngy"),
        QStringLiteral("Győző"),
        QStringLiteral("Hegyi"),
        QStringLiteral("Iván"),
        QStringLiteral("Ildikó"),
        QStringLiteral("Lajos"),
        QStringLiteral("Lyka"),
        QStringLiteral("Nagy"),
        QStringLiteral("Nyitrai"),
        QStringLiteral("Nándor"),
        QStringLiteral("Olga"),
        QStringLiteral("Ottó"),
        QStringLiteral("Ödön"),
        QStringLiteral("ÖRS"),
        QStringLiteral("Őze"),
        QStringLiteral("őz"),
        QStringLiteral("Sándor"),
        QStringLiteral("Sebő"),
        QStringLiteral("Szabó"),
        QStringLiteral("szalai"),
        QStringLiteral("Szőke"),
        QStringLiteral("Tamás"),
        QStringLiteral("Tyukodi"),
        QStringLiteral("tyúk"),
        QStringLiteral("Ubul"),
        QStringLiteral("Ürge"),
        QStringLiteral("Űrhajós"),
        QStringLiteral("Vass"),
        QStringLiteral("Zoltán"),
        QStringLiteral("Zsolt"),
        QStringLiteral("zsófia"),
        QStringLiteral("Kovács Éva"),
        QStringLiteral("Kovácsné"),
        QStringLiteral("Kiss-Nagy"),
        QStringLiteral("kis"),
        QStringLiteral("Kiss"),
        QStringLiteral("Tóth"),
        QStringLiteral("Toth"),
        QStringLiteral("Mennyei"),
        QStringLiteral("Annyi"),
        QStringLiteral("Hosszú"),
        QStringLiteral("Asszony"),
        QStringLiteral("Pállya"),
        QStringLiteral("Lőrinc"),
        QStringLiteral("Lőrincz"),
        QStringLiteral("Ákos 2"),
        QStringLiteral("Ákos 10"),
        QStringLiteral("O'Brien"),
        QStringLiteral("van Dijk"),
        QStringLiteral("Ádám"),
    };
}

void tst_PgCollation::initTestCase()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_db.open(m_cluster.options()), qPrintable(m_db.errorString()));
    QVERIFY2(m_db.exec(PgCollation::createStatement()), qPrintable(m_db.errorString()));
    // Twice is harmless: the schema steps may run it on every start.
    QVERIFY2(m_db.exec(PgCollation::createStatement()), qPrintable(m_db.errorString()));
    // The collation is set on the column itself, so a plain ORDER BY nev and the plain index
    // names_nev both follow it.
    QVERIFY(m_db.exec(QStringLiteral("CREATE TABLE names (id serial PRIMARY KEY, nev text COLLATE ") + PgCollation::Name
        + QStringLiteral(")")));
    QVERIFY(m_db.exec(QStringLiteral("CREATE INDEX names_nev ON names (nev)")));
    // Each name goes in as the bound $1, so the apostrophe in one of them needs no escaping.
    for (const QString& name : names())
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO names (nev) VALUES ($1)"), { name }));
}

void tst_PgCollation::cleanupTestCase()
{
    m_db.close();
    m_cluster.stop();
}

void tst_PgCollation::orderAgreesWithTheSqliteCollation()
{
    PgResult r;
    // lag(nev) gives the previous row's name in the same order, so the second column says whether
    // the server finds each name equal to the one before it. The first row's NULL is skipped by
    // the loop.
    QVERIFY(
        m_db.exec(QStringLiteral("SELECT nev, nev = lag(nev) OVER (ORDER BY nev) FROM names ORDER BY nev"), {}, &r));
    QCOMPARE(r.rows(), names().size());
    QStringList serverOrder;
    for (int i = 0; i < r.rows(); ++i) {
        serverOrder << r.text(i, 0);
        if (i == 0)
            continue;
        const QString previous = r.text(i - 1, 0);
        const QString current = r.text(i, 0);
        // The order only has to be non-decreasing, because names that are equal under the
        // collation may come back in either order.
        QVERIFY2(HungarianCollation::compare(previous, current) <= 0,
            qPrintable(previous + QStringLiteral(" before ") + current));
        // Equality must agree as well: two names that differ only in case are equal on both sides
        // or on neither.
        QVERIFY2(r.value(i, 1).toBool() == HungarianCollation::equal(previous, current),
            qPrintable(previous + QStringLiteral(" = ") + current));
    }
    // Spot checks of the Hungarian alphabet: double letters after their first letter, case ignored.
    const auto before = [&](const char* a, const char* b) {
        // The comparison uses the positions in the server's order, so each spot check tests what
        // the server returned.
        return serverOrder.indexOf(QString::fromUtf8(a)) < serverOrder.indexOf(QString::fromUtf8(b));
    };
    // cz before cs because cs is a letter of its own after c. dz before dzs, gy before h, s before
    // sz and z before zs follow the same rule, and o before ö and u before ü are checked too.
    QVERIFY(before("Czakó", "Csaba"));
    QVERIFY(before("Csaba", "Dávid"));
    QVERIFY(before("Dzurján", "Dzsenifer"));
    QVERIFY(before("Győző", "Hegyi"));
    QVERIFY(before("Sebő", "Szabó"));
    QVERIFY(before("Zoltán", "Zsolt"));
    QVERIFY(before("Ottó", "Ödön"));
    QVERIFY(before("Ubul", "Ürge"));
}

QStringList tst_PgCollation::matchesOnServer(const QString& prefix)
{
    QVariantList params;
    // prefixCondition appends the values it binds to params and returns SQL that names the column;
    // both go into exec together.
    const QString where = PgCollation::prefixCondition(QStringLiteral("nev"), prefix, params);
    PgResult r;
    if (!m_db.exec(
            QStringLiteral("SELECT nev FROM names WHERE ") + where + QStringLiteral(" ORDER BY nev"), params, &r)) {
        qWarning() << m_db.errorString();
        // On failure the result is a marker that no expected list can equal, so the caller's
        // comparison fails after the error has been logged.
        return { QStringLiteral("<error>") };
    }
    QStringList found;
    for (int i = 0; i < r.rows(); ++i)
        found << r.text(i, 0);
    return found;
}

void tst_PgCollation::prefixMatchesAgree()
{
    // Every beginning of every name, in its own case, lower and upper case, and the awkward ones by hand.
    std::set<QString> prefixes;
    // The set drops repeated prefixes, so each one is queried only once even though many names
    // share a start.
    for (const QString& name : names()) {
        for (int n = 1; n <= name.size(); ++n) {
            const QString p = name.left(n);
            prefixes.insert(p);
            prefixes.insert(p.toLower());
            prefixes.insert(p.toUpper());
        }
    }
    // The hand-picked prefixes cover half of a double letter (c against cs, d against dz and dzs),
    // a mixed-case cS, accented vowels, a prefix with no match, and %, _ and backslash. The server
    // has to take those three as plain characters for its answer to agree.
    for (const char* p : { "c", "C", "cs", "cS", "d", "dz", "dzs", "g", "gy", "l", "ly", "n", "ny", "s", "sz", "t",
             "ty", "z", "zs", "mac", "macc", "maccs", "o", "ö", "ő", "a", "á", "kovacs", "kovács", "x", "ÁKOS 1", "o'",
             "zz", "%", "_", "\\" })
        prefixes.insert(QString::fromUtf8(p));

    for (const QString& prefix : prefixes) {
        QStringList expected;
        for (const QString& name : names())
            if (HungarianCollation::startsWith(name, prefix))
                expected << name;
        QStringList found = matchesOnServer(prefix);
        // Both lists are sorted in plain QString order, so this compares which names match, not
        // the collated order.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        QVERIFY2(found == expected,
            qPrintable(QStringLiteral("prefix '%1': server %2, SQLite %3")
                           .arg(prefix, found.join(u','), expected.join(u','))));
    }
}

void tst_PgCollation::prefixSearchSeeksOnTheIndex()
{
    // 20000 extra rows and fresh statistics make an index seek cheaper than a full scan in the
    // planner's estimate.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO names (nev) SELECT 'Név ' || i FROM generate_series(1, 20000) i")));
    QVERIFY(m_db.exec(QStringLiteral("ANALYZE names")));
    QVariantList params;
    const QString where = PgCollation::prefixCondition(QStringLiteral("nev"), QStringLiteral("kov"), params);
    // The plan for the values as bound, not a generic one.
    QVERIFY(m_db.exec(QStringLiteral("SET plan_cache_mode = force_custom_plan")));
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("EXPLAIN SELECT nev FROM names WHERE ") + where, params, &r),
        qPrintable(m_db.errorString()));
    QString plan;
    for (int i = 0; i < r.rows(); ++i)
        plan += r.text(i, 0) + u'\n';
    // The index name anywhere in the EXPLAIN text means some plan node reads names_nev.
    QVERIFY2(plan.contains(QStringLiteral("names_nev")), qPrintable(plan));
    // The C collation makes LIKE a plain character match, so only the added rows are removed and
    // names() is left as it was.
    QVERIFY(m_db.exec(QStringLiteral("DELETE FROM names WHERE nev LIKE 'Név %' COLLATE \"C\"")));
}

QTEST_GUILESS_MAIN(tst_PgCollation)
#include "tst_PgCollation.moc"
