#include "PgTestCluster.h"
#include "db/PgCollation.h"
#include "db/PgConnection.h"
#include "db/Schema.h"

#include <QtTest>

class tst_PgEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layoutMatchesTheFacts();
    void collatedIndexServesOrderAndPrefix();
    void stepsRepairAnOlderLayout();

private:
    bool resetDatabase();
    QStringList pgColumns(const QString& table);

    PgTestCluster m_cluster;
    PgConnection m_db;
};

void tst_PgEngine::initTestCase()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_db.open(m_cluster.options()), qPrintable(m_db.errorString()));
}

void tst_PgEngine::cleanupTestCase()
{
    m_db.close();
    m_cluster.stop();
}

/** Drops every table and creates the current layout from the facts. */
bool tst_PgEngine::resetDatabase()
{
    if (!m_db.execScript(QStringLiteral("DROP TABLE IF EXISTS emil, csoport, nevnap, irsz, cimke")))
        return false;
    for (const QString& statement : Schema::createStatements(SqlEngine::Kind::PostgreSQL)) {
        if (!m_db.exec(statement)) {
            qWarning() << statement << m_db.errorString();
            return false;
        }
    }
    return true;
}

QStringList tst_PgEngine::pgColumns(const QString& table)
{
    PgResult r;
    if (!m_db.exec(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = $1 ORDER BY ordinal_position"),
            {table}, &r))
        return {};
    QStringList names;
    for (int i = 0; i < r.rows(); ++i)
        names.append(r.text(i, 0));
    return names;
}

void tst_PgEngine::layoutMatchesTheFacts()
{
    QVERIFY(resetDatabase());
    // The collation is created only when missing, so a database that has it takes the statement again.
    QVERIFY(m_db.exec(PgCollation::createStatement()));

    for (const QString& table : {QStringLiteral("emil"), QStringLiteral("csoport"), QStringLiteral("nevnap"),
                                 QStringLiteral("irsz"), QStringLiteral("cimke")}) {
        QStringList expected;
        for (const QString& name : Schema::columnNames(table))
            expected.append(name.toLower());
        expected.append(QStringLiteral("rowid"));
        QCOMPARE(pgColumns(table), expected);
    }

    // Rows are numbered by the database, both the group key and the rowid; the keys are enforced.
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('A'), ('B') RETURNING csoport, rowid"),
                 {}, &r),
        qPrintable(m_db.errorString()));
    QCOMPARE(r.rows(), 2);
    QVERIFY(r.value(1, 0).toLongLong() > r.value(0, 0).toLongLong());
    QVERIFY(r.value(1, 1).toLongLong() > r.value(0, 1).toLongLong());
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ($1, $2, 0, 1)"),
        {QStringLiteral("a@example.com"), QStringLiteral("Árvíztűrő Tükörfúrógép Zsófia Ágnes Éva Erzsébet")}));
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('a@example.com')")));
    QCOMPARE(m_db.sqlState(), QStringLiteral("23505"));
    // A value longer than the stored length is refused, not cut silently.
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ($1)"), {QString(51, u'x')}));
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES (NULL)")));

    // Reals keep their double precision.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO cimke (cimke, felsomargo) VALUES ('c', $1)"), {0.1}));
    QVERIFY(m_db.exec(QStringLiteral("SELECT felsomargo FROM cimke"), {}, &r));
    QCOMPARE(r.value(0, 0), QVariant(0.1));

    // The name days go in with the statement the store uses for both engines; a second pass adds nothing.
    QList<Schema::NameDay> days;
    QString error;
    QVERIFY2(Schema::nameDays(days, &error), qPrintable(error));
    QVERIFY(days.size() > 300);
    QString insert = Schema::nameDayInsertStatement();
    for (int n = 1; insert.contains(u'?'); ++n)
        insert.replace(insert.indexOf(u'?'), 1, QStringLiteral("$%1").arg(n));
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(m_db.begin());
        for (const Schema::NameDay& d : std::as_const(days))
            QVERIFY2(m_db.exec(insert, {d.month, d.day, d.name}), qPrintable(m_db.errorString()));
        QVERIFY(m_db.commit());
    }
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM nevnap"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), qlonglong(days.size()));
}

void tst_PgEngine::collatedIndexServesOrderAndPrefix()
{
    QVERIFY(resetDatabase());
    const QStringList names = {QStringLiteral("Zsuzsa"), QStringLiteral("zoltán"), QStringLiteral("Csaba"),
                               QStringLiteral("cecília"), QStringLiteral("Ádám"), QStringLiteral("adrienn"),
                               QStringLiteral("Örs"), QStringLiteral("Oszkár"), QStringLiteral("Nyina"),
                               QStringLiteral("Nándor")};
    QVERIFY(m_db.begin());
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ($1, $2)"),
            {QStringLiteral("%1@example.com").arg(i), names.at(i)}));
    }
    QVERIFY(m_db.commit());

    // The statement is written as for SQLite: the unquoted collation name folds to the PostgreSQL one.
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("SELECT Nev FROM emil ORDER BY Nev COLLATE HUNGARIAN_CI"), {}, &r),
        qPrintable(m_db.errorString()));
    QStringList ordered;
    for (int i = 0; i < r.rows(); ++i)
        ordered.append(r.text(i, 0));
    QCOMPARE(ordered, (QStringList{QStringLiteral("Ádám"), QStringLiteral("adrienn"), QStringLiteral("cecília"),
                                   QStringLiteral("Csaba"), QStringLiteral("Nándor"), QStringLiteral("Nyina"),
                                   QStringLiteral("Oszkár"), QStringLiteral("Örs"), QStringLiteral("zoltán"),
                                   QStringLiteral("Zsuzsa")}));

    // Order and prefix range are answered from the collated index (what keeps them fast at a million rows).
    QVERIFY(m_db.exec(QStringLiteral("SET enable_seqscan = off")));
    QVERIFY(m_db.exec(QStringLiteral("EXPLAIN SELECT rowid FROM emil ORDER BY Nev COLLATE HUNGARIAN_CI"), {}, &r));
    QVERIFY2(r.text(0, 0).contains(QStringLiteral("idx_nev")), qPrintable(r.text(0, 0)));
    QVariantList params;
    const QString condition = PgCollation::prefixCondition(QStringLiteral("Nev"), QStringLiteral("n"), params);
    QVERIFY(m_db.exec(QStringLiteral("EXPLAIN SELECT rowid FROM emil WHERE ") + condition, params, &r));
    QString plan;
    for (int i = 0; i < r.rows(); ++i)
        plan += r.text(i, 0) + u'\n';
    QVERIFY2(plan.contains(QStringLiteral("idx_nev")), qPrintable(plan));
    QVERIFY(m_db.exec(QStringLiteral("SELECT Nev FROM emil WHERE ") + condition
            + QStringLiteral(" ORDER BY Nev COLLATE HUNGARIAN_CI"),
        params, &r));
    QCOMPARE(r.rows(), 2);
    QCOMPARE(r.text(0, 0), QStringLiteral("Nándor"));
    QCOMPARE(r.text(1, 0), QStringLiteral("Nyina"));
    QVERIFY(m_db.exec(QStringLiteral("RESET enable_seqscan")));
}

void tst_PgEngine::stepsRepairAnOlderLayout()
{
    QVERIFY(resetDatabase());
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, nap) VALUES ('a@example.com', 5)")));
    QVERIFY(m_db.execScript(QStringLiteral("DROP TABLE cimke; ALTER TABLE csoport DROP COLUMN visszaigsubj;"
                                           " ALTER TABLE emil DROP COLUMN nap")));
    QList<Schema::Step> steps = Schema::secondSteps(SqlEngine::Kind::PostgreSQL);
    steps += Schema::upgradeSteps(SqlEngine::Kind::PostgreSQL);
    for (const Schema::Step& step : std::as_const(steps)) {
        const QStringList present = pgColumns(step.table);
        if (step.column.isEmpty() ? !present.isEmpty() : present.contains(step.column.toLower()))
            continue;
        for (const QString& statement : step.statements)
            QVERIFY2(m_db.exec(statement), qPrintable(statement + u' ' + m_db.errorString()));
    }
    QVERIFY(pgColumns(QStringLiteral("cimke")).contains(QStringLiteral("rowid")));
    QVERIFY(pgColumns(QStringLiteral("csoport")).contains(QStringLiteral("visszaigsubj")));
    QVERIFY(pgColumns(QStringLiteral("emil")).contains(QStringLiteral("nap")));
    // The column comes with its type, and the step's own update fills it.
    PgResult r;
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM emil WHERE nap IS DISTINCT FROM 0"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), 0);
    QVERIFY(m_db.exec(QStringLiteral("SELECT data_type, character_maximum_length FROM information_schema.columns"
                                     " WHERE table_name = 'csoport' AND column_name = 'visszaigsubj'"),
        {}, &r));
    QCOMPARE(r.text(0, 0), QStringLiteral("character varying"));
    QCOMPARE(r.value(0, 1).toInt(), 100);
}

QTEST_GUILESS_MAIN(tst_PgEngine)
#include "tst_PgEngine.moc"
