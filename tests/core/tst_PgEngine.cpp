/*
 * Tests PgEngine, the PostgreSQL engine behind SqlEngine, together with Schema's layout and
 * SchemaSetup's steps, against a cluster started by PgTestCluster. m_db is a raw PgConnection used
 * to reset and inspect the database. Most slots call resetDatabase() first and then open their own
 * PgEngine objects to act as the program would. Several slots open two or three engines at once to
 * stand for separate programs sharing one server: lock waits, row locks, a shared hold and
 * concurrent layout creation. Statements are written with ? placeholders as for SQLite, and
 * PgEngine numbers them into $n.
 */
#include "PgTestCluster.h"
#include "db/PgCollation.h"
#include "db/PgConnection.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "db/SchemaSetup.h"

#include <QtTest>

#include <thread>

class tst_PgEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layoutMatchesTheFacts();
    void collatedIndexServesOrderAndPrefix();
    void stepsRepairAnOlderLayout();
    void placeholdersOutsideQuotesAndComments_data();
    void placeholdersOutsideQuotesAndComments();
    void statementsBindAndReadTypedValues();
    void readingStreamsAndGivesWayToOtherStatements();
    void fetchIdsKeepsOrderAndWidth();
    void failuresInTransactionsAndBusy();
    void catalogue();
    void bulkInsertLeavesOutDuplicates();
    void holdSharedByMailersRefusesMaintenance();
    void emptyDatabaseGetsItsLayoutOnce();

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
    // IF EXISTS lets the first reset run on a database where some or none of the tables exist yet.
    if (!m_db.execScript(QStringLiteral("DROP TABLE IF EXISTS emil, csoport, nevnap, irsz, cimke")))
        return false;
    for (const QString& statement : Schema::createStatements(SqlEngine::Kind::PostgreSQL)) {
        // The first statement that fails is logged with its error and stops the reset, so the
        // caller's QVERIFY fails.
        if (!m_db.exec(statement)) {
            qWarning() << statement << m_db.errorString();
            return false;
        }
    }
    return true;
}

// Lists a table's columns in the current schema in their declared order. Unquoted names are stored
// in lower case, so callers compare against lower-cased names. A failed query gives an empty list,
// the same as a missing table.
QStringList tst_PgEngine::pgColumns(const QString& table)
{
    PgResult r;
    if (!m_db.exec(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = $1 ORDER BY ordinal_position"),
            { table }, &r))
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

    for (const QString& table : { QStringLiteral("emil"), QStringLiteral("csoport"), QStringLiteral("nevnap"),
             QStringLiteral("irsz"), QStringLiteral("cimke") }) {
        QStringList expected;
        // Schema names columns in mixed case, while the server holds them in lower case; every
        // table also ends with an extra rowid column.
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
    // Both keys grow with insertion order, so the database assigns them, not the statement.
    QVERIFY(r.value(1, 0).toLongLong() > r.value(0, 0).toLongLong());
    QVERIFY(r.value(1, 1).toLongLong() > r.value(0, 1).toLongLong());
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ($1, $2, 0, 1)"),
        { QStringLiteral("a@example.com"), QStringLiteral("Árvíztűrő Tükörfúrógép Zsófia Ágnes Éva Erzsébet") }));
    // The same address again breaks the unique key with 23505.
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('a@example.com')")));
    QCOMPARE(m_db.sqlState(), QStringLiteral("23505"));
    // A value longer than the stored length is refused, not cut silently.
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ($1)"), { QString(51, u'x') }));
    // The address column refuses NULL as well.
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES (NULL)")));

    // Without a collation named, text compares byte by byte as on SQLite, whatever the server's default (the
    // test cluster's C.UTF-8 would hide a difference in the order itself).
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*), count(*) FILTER (WHERE collation_name = 'C')"
                                     " FROM information_schema.columns WHERE table_schema = current_schema()"
                                     " AND data_type IN ('text', 'character varying')"),
        {}, &r));
    // The five tables have 12 text or varchar columns between them, and all 12 report collation C;
    // one left on the server default would be counted only in the first number.
    QCOMPARE(r.value(0, 0).toInt(), 12);
    QCOMPARE(r.value(0, 1).toInt(), 12);

    // Reals keep their double precision.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO cimke (cimke, felsomargo) VALUES ('c', $1)"), { 0.1 }));
    QVERIFY(m_db.exec(QStringLiteral("SELECT felsomargo FROM cimke"), {}, &r));
    QCOMPARE(r.value(0, 0), QVariant(0.1));

    // The name days go in with the statement the store uses for both engines; a second pass adds nothing.
    QList<Schema::NameDay> days;
    QString error;
    QVERIFY2(Schema::nameDays(days, &error), qPrintable(error));
    QVERIFY(days.size() > 300);
    QString insert = Schema::nameDayInsertStatement();
    // Turns each ? into $1, $2 and so on from left to right, because m_db binds parameters by
    // number.
    for (int n = 1; insert.contains(u'?'); ++n)
        insert.replace(insert.indexOf(u'?'), 1, QStringLiteral("$%1").arg(n));
    // The second pass inserts the same days again; a count that stays at days.size() shows the
    // statement skips rows already there.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(m_db.begin());
        for (const Schema::NameDay& d : std::as_const(days))
            QVERIFY2(m_db.exec(insert, { d.month, d.day, d.name }), qPrintable(m_db.errorString()));
        QVERIFY(m_db.commit());
    }
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM nevnap"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), qlonglong(days.size()));
}

void tst_PgEngine::collatedIndexServesOrderAndPrefix()
{
    QVERIFY(resetDatabase());
    // Mixed-case names with Hungarian double-letter and accented initials, inserted out of order.
    const QStringList names = { QStringLiteral("Zsuzsa"), QStringLiteral("zoltán"), QStringLiteral("Csaba"),
        QStringLiteral("cecília"), QStringLiteral("Ádám"), QStringLiteral("adrienn"), QStringLiteral("Örs"),
        QStringLiteral("Oszkár"), QStringLiteral("Nyina"), QStringLiteral("Nándor") };
    QVERIFY(m_db.begin());
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ($1, $2)"),
            { QStringLiteral("%1@example.com").arg(i), names.at(i) }));
    }
    QVERIFY(m_db.commit());

    // The statement is written as for SQLite: the unquoted collation name folds to the PostgreSQL one.
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("SELECT Nev FROM emil ORDER BY Nev COLLATE HUNGARIAN_CI"), {}, &r),
        qPrintable(m_db.errorString()));
    QStringList ordered;
    for (int i = 0; i < r.rows(); ++i)
        ordered.append(r.text(i, 0));
    // cs after c, ny after n, ö after o and zs after z, with accents and case ignored on the first
    // pass: the Á name comes first because á ranks with a and its third letter, á, comes before r.
    QCOMPARE(ordered,
        (QStringList { QStringLiteral("Ádám"), QStringLiteral("adrienn"), QStringLiteral("cecília"),
            QStringLiteral("Csaba"), QStringLiteral("Nándor"), QStringLiteral("Nyina"), QStringLiteral("Oszkár"),
            QStringLiteral("Örs"), QStringLiteral("zoltán"), QStringLiteral("Zsuzsa") }));

    // Order and prefix range are answered from the collated index (what keeps them fast at a million rows).
    QVERIFY(m_db.exec(QStringLiteral("SET enable_seqscan = off")));
    QVERIFY(m_db.exec(
        QStringLiteral("EXPLAIN SELECT rowid FROM emil ORDER BY Nev COLLATE HUNGARIAN_CI NULLS FIRST, rowid"), {}, &r));
    // Only the first plan line, the top node, is checked: it must read idx_nev to deliver the
    // order.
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
    // Prefix n matches both n names, the ny one included, so a double-letter initial still counts
    // as starting with its first letter.
    QCOMPARE(r.rows(), 2);
    QCOMPARE(r.text(0, 0), QStringLiteral("Nándor"));
    QCOMPARE(r.text(1, 0), QStringLiteral("Nyina"));
    // m_db's session carries on into later tests, so the planner setting is put back.
    QVERIFY(m_db.exec(QStringLiteral("RESET enable_seqscan")));
}

void tst_PgEngine::stepsRepairAnOlderLayout()
{
    QVERIFY(resetDatabase());
    // The row is added while nap exists; then the column is dropped, so the step that adds nap
    // back has an existing row to fill.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, nap) VALUES ('a@example.com', 5)")));
    QVERIFY(m_db.execScript(QStringLiteral("DROP TABLE cimke; ALTER TABLE csoport DROP COLUMN visszaigsubj;"
                                           " ALTER TABLE emil DROP COLUMN nap")));
    QList<Schema::Step> steps = Schema::secondSteps(SqlEngine::Kind::PostgreSQL);
    steps += Schema::upgradeSteps(SqlEngine::Kind::PostgreSQL);
    for (const Schema::Step& step : std::as_const(steps)) {
        const QStringList present = pgColumns(step.table);
        // A step without a column applies when its table is missing, and a step with one applies
        // when that column is missing: the cimke step runs because the dropped table has no
        // columns.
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
    // IS DISTINCT FROM 0 counts NULLs too, so 0 means the re-added nap was set to 0 on the
    // existing row and not left NULL.
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM emil WHERE nap IS DISTINCT FROM 0"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), 0);
    QVERIFY(m_db.exec(QStringLiteral("SELECT data_type, character_maximum_length FROM information_schema.columns"
                                     " WHERE table_name = 'csoport' AND column_name = 'visszaigsubj'"),
        {}, &r));
    QCOMPARE(r.text(0, 0), QStringLiteral("character varying"));
    // The re-added column has its declared type back: character varying with length 100.
    QCOMPARE(r.value(0, 1).toInt(), 100);
}

void tst_PgEngine::placeholdersOutsideQuotesAndComments_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // Each row shows where a ? is left alone: inside string literals and quoted names, where
    // doubled quotes do not end them, in line and block comments, and in a literal or comment left
    // open to the end of the text.
    QTest::newRow("plain") << "SELECT * FROM emil WHERE Emil = ? AND csoport IN (?, ?)"
                           << "SELECT * FROM emil WHERE Emil = $1 AND csoport IN ($2, $3)";
    QTest::newRow("text") << "SELECT '?', 'it''s ?', ? FROM t"
                          << "SELECT '?', 'it''s ?', $1 FROM t";
    QTest::newRow("quoted name") << "SELECT \"a?\"\"b\" FROM t WHERE x = ?"
                                 << "SELECT \"a?\"\"b\" FROM t WHERE x = $1";
    QTest::newRow("line comment") << "SELECT ? -- why?\n, ?"
                                  << "SELECT $1 -- why?\n, $2";
    QTest::newRow("block comment") << "SELECT /* ? */ ? /* ?"
                                   << "SELECT /* ? */ $1 /* ?";
    QTest::newRow("unclosed text") << "SELECT ?, 'abc ?"
                                   << "SELECT $1, 'abc ?";
}

void tst_PgEngine::placeholdersOutsideQuotesAndComments()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // numberPlaceholders only rewrites text, so no connection is needed.
    QCOMPARE(PgEngine::numberPlaceholders(sql), expected);
}

void tst_PgEngine::statementsBindAndReadTypedValues()
{
    QVERIFY(resetDatabase());
    PgEngine engine;
    QVERIFY2(engine.open(m_cluster.options()), qPrintable(engine.lastError()));
    QCOMPARE(engine.kind(), SqlEngine::Kind::PostgreSQL);
    // location() ends with the database name taken from the options.
    QVERIFY(engine.location().endsWith(QStringLiteral("/brenoda_test")));

    auto insert = engine.prepare(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES (?, ?, ?, ?)"));
    QVERIFY2(insert->isValid(), qPrintable(insert->errorString()));
    // The quote in the name stays data because it is bound; true goes into the integer Kuldve
    // column and reads back as 1 below.
    QVERIFY(insert->exec({ QStringLiteral("a@example.com"), QStringLiteral("Ő'; DROP TABLE emil; --"), true, 3 }));
    QCOMPARE(insert->rowsAffected(), 1);
    // Null QVariants store SQL NULL in Nev and csoport.
    QVERIFY(insert->exec({ QStringLiteral("b@example.com"), QVariant(), false, QVariant() }));
    // A second statement of the same text shares the server's prepared one.
    auto again = engine.prepare(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES (?, ?, ?, ?)"));
    QVERIFY(again->exec({ QStringLiteral("c@example.com"), QStringLiteral("c"), 0, 1 }));
    // The same address twice: the second exec fails with the engine's own duplicate message for
    // the column, and the failure is not marked as busy.
    QVERIFY(!again->exec({ QStringLiteral("c@example.com"), QStringLiteral("c"), 0, 1 }));
    QVERIFY(again->failed());
    QCOMPARE(again->errorString(), QStringLiteral("Ez a(z) Emil már szerepel a táblában."));
    QVERIFY(!again->failedBusy());

    // ORDER BY Emil puts a@ before b@, so the first row is the one with the quoted name.
    auto select = engine.prepare(QStringLiteral("SELECT Emil, Nev, Kuldve, csoport, rowid, 0.5::float8 FROM emil"
                                                " WHERE Emil = ? OR Emil = ? ORDER BY Emil"));
    QVERIFY(select->exec({ QStringLiteral("a@example.com"), QStringLiteral("b@example.com") }));
    QVERIFY(select->hasRow());
    QCOMPARE(select->columnCount(), 6);
    QCOMPARE(select->value(1), QVariant(QStringLiteral("Ő'; DROP TABLE emil; --")));
    QCOMPARE(select->value(2), QVariant(qlonglong(1)));
    // int64() reads integer columns directly, and rowid is positive.
    QCOMPARE(select->int64(3), 3);
    QVERIFY(select->int64(4) > 0);
    QCOMPARE(select->value(5), QVariant(0.5));
    QVERIFY(select->next());
    QVERIFY(select->isNull(1));
    // The NULL csoport reads as an invalid QVariant, and Kuldve stored from false reads 0.
    QVERIFY(!select->value(3).isValid());
    QCOMPARE(select->int64(2), 0);
    QVERIFY(!select->next());
    QVERIFY(!select->hasRow());
    QVERIFY(!select->failed());

    auto update = engine.prepare(QStringLiteral("UPDATE emil SET Kuldve = ? WHERE Kuldve = ?"));
    // a was inserted with true, while b and c have 0, so two rows change.
    QVERIFY(update->exec({ 1, 0 }));
    QCOMPARE(update->rowsAffected(), 2);
    QVERIFY(engine.exec(QStringLiteral("DELETE FROM emil WHERE Emil = ?"), { QStringLiteral("c@example.com") }));

    // An unknown column makes prepare fail at once. exec on the broken statement fails too, and
    // the engine still runs other statements.
    auto broken = engine.prepare(QStringLiteral("SELECT nincs FROM emil WHERE Emil = ?"));
    QVERIFY(!broken->isValid());
    QVERIFY2(broken->errorString().contains(QStringLiteral("nincs")), qPrintable(broken->errorString()));
    QVERIFY(!broken->exec({ QStringLiteral("x") }));
    QVERIFY(engine.exec(QStringLiteral("SELECT 1")));
}

void tst_PgEngine::readingStreamsAndGivesWayToOtherStatements()
{
    QVERIFY(resetDatabase());
    // The rows are added through m_db, so the engine under test sees them only as existing data.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) SELECT 'u' || g || '@example.com',"
                                     " 'Név ' || g, 0 FROM generate_series(1, 20000) g")));
    PgEngine engine;
    QVERIFY(engine.open(m_cluster.options()));

    auto reading = engine.prepare(QStringLiteral("SELECT rowid, Emil FROM emil WHERE Kuldve = ? ORDER BY rowid"));
    auto mark = engine.prepare(QStringLiteral("UPDATE emil SET Kuldve = 1 WHERE rowid = ?"));
    // query() starts a streamed reading with no row current yet; each next() moves to the
    // following row.
    QVERIFY(reading->query({ 0 }));
    QVERIFY(!reading->hasRow());
    int rows = 0;
    qint64 last = 0;
    // rowids must rise strictly, so no row is skipped or repeated although updates run in between.
    // At rows 1, 5001, 10001 and 15001 a row already read is marked, four in all.
    while (reading->next()) {
        QVERIFY(reading->int64(0) > last);
        last = reading->int64(0);
        ++rows;
        // Writing while reading: the rest of the reading is taken in, and both go on.
        if (rows % 5000 == 1)
            QVERIFY2(mark->exec({ last }), qPrintable(mark->errorString()));
    }
    QVERIFY(!reading->failed());
    QCOMPARE(rows, 20000);
    QVERIFY(engine.exec(QStringLiteral("SELECT 1")));

    // A reading given up early leaves the connection ready for the next statement.
    QVERIFY(reading->query({ 0 }));
    QVERIFY(reading->next());
    reading->finish();
    auto count = engine.prepare(QStringLiteral("SELECT count(*) FROM emil WHERE Kuldve = ?"));
    QVERIFY(count->exec({ 1 }));
    // The loop marked four rows. A fresh exec right after finish() sees that count, so the dropped
    // reading left nothing behind.
    QCOMPARE(count->int64(0), 4);

    // A reading that fails on the server says so from query() or next().
    auto failing = engine.prepare(QStringLiteral("SELECT 1 / (rowid - ?) FROM emil ORDER BY rowid"));
    // last is the highest rowid, so the division by zero comes on the final row. The failure may
    // show in query() or in a later next(), so the loop runs only if query() started.
    const bool started = failing->query({ qlonglong(last) });
    while (started && failing->next()) { }
    QVERIFY(failing->failed());
    QVERIFY(failing->errorString().contains(QStringLiteral("division by zero")));
    QVERIFY(engine.exec(QStringLiteral("SELECT 1")));
}

void tst_PgEngine::fetchIdsKeepsOrderAndWidth()
{
    QVERIFY(resetDatabase());
    PgEngine engine;
    QVERIFY(engine.open(m_cluster.options()));
    std::vector<qint64> ids;
    // Values beyond 32 bits, up to ±9000000000, come back intact in query order.
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT g::bigint * ? FROM generate_series(-3, 3) g ORDER BY g DESC"),
        { qlonglong(3000000000) }, ids));
    QCOMPARE(
        ids, (std::vector<qint64> { 9000000000, 6000000000, 3000000000, 0, -3000000000, -6000000000, -9000000000 }));
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT g::int FROM generate_series(-2, 2) g"), {}, ids));
    QCOMPARE(ids, (std::vector<qint64> { -2, -1, 0, 1, 2 }));
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT g::smallint FROM generate_series(-1, 0) g"), {}, ids));
    QCOMPARE(ids, (std::vector<qint64> { -1, 0 }));
    // int and smallint columns widen to qint64, while a text column or a statement that fails
    // makes fetchIds return false with lastError set.
    QVERIFY(!engine.fetchIds(QStringLiteral("SELECT 'x'"), {}, ids));
    QVERIFY(!engine.fetchIds(QStringLiteral("SELECT nincs FROM emil"), {}, ids));
    QVERIFY(!engine.lastError().isEmpty());
}

void tst_PgEngine::failuresInTransactionsAndBusy()
{
    QVERIFY(resetDatabase());
    PgEngine engine;
    PgEngine other;
    QVERIFY(engine.open(m_cluster.options()));
    QVERIFY(other.open(m_cluster.options()));

    // A failed statement rolls back to its savepoint and the transaction carries on.
    QVERIFY(engine.begin());
    QVERIFY(engine.inTransaction());
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('a@example.com')")));
    QVERIFY(engine.savepoint(QStringLiteral("row_2")));
    // A statement that fails inside the caller's savepoint is an error, not a busy failure.
    QVERIFY(!engine.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('a@example.com')")));
    QVERIFY(!engine.isBusy());
    QVERIFY(engine.rollbackToSavepoint(QStringLiteral("row_2")));
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('b@example.com')")));
    QVERIFY(engine.releaseSavepoint(QStringLiteral("row_2")));
    QVERIFY(engine.commit());
    QVERIFY(!engine.inTransaction());

    // Without a savepoint of the caller's, a refused statement is undone alone and the transaction carries on,
    // as on SQLite: the rows before and after it are committed.
    QVERIFY(engine.begin());
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('c@example.com')")));
    QVERIFY(!engine.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('a@example.com')")));
    auto insert = engine.prepare(QStringLiteral("INSERT INTO emil (Emil) VALUES (?)"));
    QVERIFY(!insert->exec({ QStringLiteral("b@example.com") }));
    QCOMPARE(insert->errorString(), QStringLiteral("Ez a(z) Emil már szerepel a táblában."));
    QVERIFY(insert->exec({ QStringLiteral("d@example.com") }));
    QCOMPARE(insert->rowsAffected(), 1);
    std::vector<qint64> ids;
    // Failures in fetchIds and prepare do not end the transaction either.
    QVERIFY(!engine.fetchIds(QStringLiteral("SELECT nincs FROM emil"), {}, ids));
    QVERIFY(!engine.prepare(QStringLiteral("SELECT nincs FROM emil"))->isValid());
    QVERIFY(engine.inTransaction());
    QVERIFY(engine.commit());
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT rowid FROM emil"), {}, ids));
    // a and b from the first transaction plus c and d from the second make four rows.
    QCOMPARE(ids.size(), size_t(4));

    // Write transactions take turns: while one is open, another begin() waits, then fails as busy.
    QVERIFY(engine.setLockTimeoutMs(200));
    QVERIFY(other.begin());
    QVERIFY(!engine.begin());
    // A wait that ran out is reported as busy and leaves engine outside any transaction.
    QVERIFY(engine.isBusy());
    QVERIFY(!engine.inTransaction());

    // A row held by another session past the lock timeout is "busy", not a fault of the statement.
    QVERIFY(other.exec(QStringLiteral("UPDATE emil SET Kuldve = 1 WHERE Emil = 'a@example.com'")));
    auto update = engine.prepare(QStringLiteral("UPDATE emil SET Kuldve = 2 WHERE Emil = ?"));
    QVERIFY(!update->exec({ QStringLiteral("a@example.com") }));
    QVERIFY(update->failedBusy());
    QVERIFY(engine.isBusy());
    QVERIFY(other.rollback());
    // Once other rolls back, the same prepared update succeeds and the busy state clears; begin()
    // then works because other's transaction is gone.
    QVERIFY(update->exec({ QStringLiteral("a@example.com") }));
    QVERIFY(!engine.isBusy());
    QVERIFY(engine.begin());
    QVERIFY(engine.commit());
}

void tst_PgEngine::catalogue()
{
    QVERIFY(resetDatabase());
    PgEngine engine;
    QVERIFY(engine.open(m_cluster.options()));
    QStringList tables = engine.tables();
    for (const QString& table : { QStringLiteral("emil"), QStringLiteral("csoport"), QStringLiteral("nevnap"),
             QStringLiteral("irsz"), QStringLiteral("cimke") })
        QVERIFY2(tables.contains(table), qPrintable(tables.join(u',')));
    // Table names match whatever their case. Columns come back in lower case and in declared
    // order, without the rowid column that pgColumns lists.
    QCOMPARE(engine.columns(QStringLiteral("EMIL")),
        (QStringList { QStringLiteral("emil"), QStringLiteral("nev"), QStringLiteral("kuldve"),
            QStringLiteral("csoport"), QStringLiteral("vnev"), QStringLiteral("knev"), QStringLiteral("honap"),
            QStringLiteral("nap"), QStringLiteral("claim_by"), QStringLiteral("claim_at") }));
    // emil's named indexes come back sorted; the index that serves Emil is not among them, yet
    // hasIndexOn finds it below.
    QCOMPARE(engine.indexNames(QStringLiteral("emil")),
        (QStringList { QStringLiteral("idx_claim_at"), QStringLiteral("idx_csoport"), QStringLiteral("idx_kuldve"),
            QStringLiteral("idx_nev") }));
    QVERIFY(engine.indexNames(QStringLiteral("nevnap")).isEmpty());
    QVERIFY(engine.hasIndexOn(QStringLiteral("emil"), QStringLiteral("Emil")));
    QVERIFY(engine.hasIndexOn(QStringLiteral("Emil"), QStringLiteral("NEV")));
    // nevnap has no names from indexNames, yet an index covers honap but not nap; case in table
    // and column names does not matter.
    QVERIFY(engine.hasIndexOn(QStringLiteral("nevnap"), QStringLiteral("honap")));
    QVERIFY(!engine.hasIndexOn(QStringLiteral("nevnap"), QStringLiteral("nap")));
    QVERIFY(!engine.hasIndexOn(QStringLiteral("emil"), QStringLiteral("vnev")));
    QVERIFY(engine.columns(QStringLiteral("nincs")).isEmpty());

    // An unreachable server gives libpq's reason.
    PgConnectOptions closed = m_cluster.options();
    // Nothing listens on loopback port 1, so the open fails and lastError carries the address.
    closed.port = 1;
    PgEngine unreachable;
    QVERIFY(!unreachable.open(closed));
    QVERIFY2(unreachable.lastError().contains(QStringLiteral("127.0.0.1")), qPrintable(unreachable.lastError()));
    QVERIFY(!unreachable.isOpen());
}

void tst_PgEngine::bulkInsertLeavesOutDuplicates()
{
    QVERIFY(resetDatabase());
    PgEngine engine;
    QVERIFY(engine.open(m_cluster.options()));
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ('old@example.com', 'Régi')")));
    const QStringList columns
        = { QStringLiteral("Emil"), QStringLiteral("Nev"), QStringLiteral("Kuldve"), QStringLiteral("csoport") };
    // Row 2 clashes with the stored address and row 4 with row 1 of the same batch, so the first
    // pass refuses rows 2 and 4. Row 5 differs only in case and counts as a separate address.
    const QList<QVariantList> rows = {
        { QStringLiteral("a@example.com"), QStringLiteral("Tab\there, line\nbreak \\ back"), false, 2 },
        { QStringLiteral("old@example.com"), QStringLiteral("Új"), false, 1 },
        { QStringLiteral("b@example.com"), QVariant(), true, QVariant() },
        { QStringLiteral("a@example.com"), QStringLiteral("second a"), false, 3 },
        { QStringLiteral("A@example.com"), QStringLiteral("upper case is another address"), false, 1 },
    };
    std::vector<bool> refused;
    QString refusal;
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY2(engine.insertSkippingDuplicates(
                     QStringLiteral("emil"), columns, QStringLiteral("Emil"), rows, refused, &refusal),
            qPrintable(engine.lastError()));
        // The second pass finds every address there already; the temporary table is reused.
        QCOMPARE(
            refused, pass == 0 ? (std::vector<bool> { false, true, false, true, false }) : std::vector<bool>(5, true));
    }
    // The refusal text names the key column.
    QVERIFY(refusal.contains(QStringLiteral("Emil")));
    auto check = engine.prepare(QStringLiteral("SELECT Nev, Kuldve, csoport FROM emil WHERE Emil = ?"));
    QVERIFY(check->exec({ QStringLiteral("a@example.com") }));
    // Tab, newline and backslash survive the bulk path unchanged.
    QCOMPARE(check->text(0), QStringLiteral("Tab\there, line\nbreak \\ back"));
    QCOMPARE(check->int64(2), 2);
    QVERIFY(check->exec({ QStringLiteral("b@example.com") }));
    QVERIFY(check->isNull(0));
    QCOMPARE(check->int64(1), 1);
    QVERIFY(check->exec({ QStringLiteral("old@example.com") }));
    // The stored row keeps its old name; the refused row did not overwrite it.
    QCOMPARE(check->text(0), QStringLiteral("Régi"));

    // Inside a transaction that is rolled back nothing stays, and the next batch still works.
    QVERIFY(engine.begin());
    QVERIFY(engine.insertSkippingDuplicates(QStringLiteral("emil"), columns, QStringLiteral("Emil"),
        { { QStringLiteral("c@example.com"), QStringLiteral("c"), false, 1 } }, refused, nullptr));
    QVERIFY(engine.rollback());
    QVERIFY(engine.insertSkippingDuplicates(QStringLiteral("emil"), columns, QStringLiteral("Emil"),
        { { QStringLiteral("d@example.com"), QStringLiteral("d"), false, 1 } }, refused, nullptr));
    std::vector<qint64> ids;
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT rowid FROM emil"), {}, ids));
    // old plus a, b and the upper-case A from the first pass, and d: five rows, since c was rolled
    // back.
    QCOMPARE(ids.size(), size_t(5));

    // Another session adds one of the keys between the look-up and the write: that row is still refused and
    // the rest written.
    PgEngine racer;
    QVERIFY(racer.open(m_cluster.options()));
    QVERIFY(racer.begin());
    QVERIFY(racer.exec(QStringLiteral("INSERT INTO emil (Emil) VALUES ('race@example.com')")));
    // racer's row is not visible yet, and racer commits after 300 ms, so the clash only shows up
    // while engine writes that key; it must still count as refused, not fail the batch.
    std::thread committer([&racer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        racer.commit();
    });
    const bool raced = engine.insertSkippingDuplicates(QStringLiteral("emil"), columns, QStringLiteral("Emil"),
        { { QStringLiteral("f@example.com"), QStringLiteral("f"), false, 1 },
            { QStringLiteral("race@example.com"), QStringLiteral("mine"), false, 1 } },
        refused, nullptr);
    committer.join();
    QVERIFY2(raced, qPrintable(engine.lastError()));
    QCOMPARE(refused, (std::vector<bool> { false, true }));
    QVERIFY(check->exec({ QStringLiteral("race@example.com") }));
    // The race row keeps racer's NULL name, not the batch's.
    QVERIFY(check->isNull(0));
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT rowid FROM emil"), {}, ids));
    // The five earlier rows plus race and f make seven.
    QCOMPARE(ids.size(), size_t(7));

    // Any other fault of a row fails the whole batch and writes nothing.
    QVERIFY(!engine.insertSkippingDuplicates(QStringLiteral("emil"), columns, QStringLiteral("Emil"),
        { { QStringLiteral("e@example.com"), QStringLiteral("e"), false, 1 },
            { QString(60, u'x'), QStringLiteral("too long"), false, 1 } },
        refused, nullptr));
    // The 60-character address is refused for its length, which is not a duplicate, so e is not
    // written either and no transaction is left open.
    QVERIFY(!engine.lastError().isEmpty());
    QVERIFY(!engine.inTransaction());
    QVERIFY(engine.fetchIds(QStringLiteral("SELECT rowid FROM emil"), {}, ids));
    QCOMPARE(ids.size(), size_t(7));
}

void tst_PgEngine::holdSharedByMailersRefusesMaintenance()
{
    PgEngine mailer1, mailer2, maintenance;
    for (PgEngine* e : { &mailer1, &mailer2, &maintenance })
        QVERIFY(e->open(m_cluster.options()));
    // takeHold(false) is the shared form, so two mailers hold at the same time and are counted as
    // 2.
    QVERIFY(mailer1.takeHold(false));
    QVERIFY(mailer2.takeHold(false));
    QCOMPARE(mailer1.holdHolders(), 2);

    bool refused = false;
    int holders = 0;
    // The exclusive takeHold(true) fails while mailers hold, and reports both the refusal and how
    // many hold.
    QVERIFY(!maintenance.takeHold(true, &refused, &holders));
    QVERIFY(refused);
    QCOMPARE(holders, 2);
    QVERIFY(!maintenance.holdsHold());

    // A mailer that goes away (closed, or its connection cut) holds nothing any more, once the server has seen
    // the session end.
    mailer1.close();
    mailer2.releaseHold();
    // mailer2 released its hold itself; QTRY_VERIFY retries until the server has also ended
    // mailer1's session.
    QTRY_VERIFY(maintenance.takeHold(true, &refused, &holders));
    QVERIFY(!refused);
    // While maintenance holds exclusively, a mailer's shared take is refused.
    QVERIFY(!mailer2.takeHold(false, &refused));
    QVERIFY(refused);
    maintenance.releaseHold();
    QVERIFY(mailer2.takeHold(false));
    QCOMPARE(mailer2.holdHolders(), 1);
}

void tst_PgEngine::emptyDatabaseGetsItsLayoutOnce()
{
    QVERIFY(m_db.execScript(QStringLiteral("DROP TABLE IF EXISTS emil, csoport, nevnap, irsz, cimke")));
    PgEngine first, second;
    QVERIFY(first.open(m_cluster.options()));
    QVERIFY(second.open(m_cluster.options()));
    // With the tables dropped, isEmpty reports the database as empty.
    QVERIFY(SchemaSetup::isEmpty(first));

    // Two programs that found the database empty at the same moment: both succeed, the layout is made once.
    QString firstError, secondError;
    bool firstOk = false;
    // Each engine is used by only one thread, so the two connections run the layout creation truly
    // side by side.
    std::thread other([&] { firstOk = SchemaSetup::createLayout(first, &firstError); });
    const bool secondOk = SchemaSetup::createLayout(second, &secondError);
    other.join();
    QVERIFY2(firstOk, qPrintable(firstError));
    QVERIFY2(secondOk, qPrintable(secondError));
    QVERIFY(!SchemaSetup::isEmpty(first));
    // The layout exists once, with emil's four indexes.
    QCOMPARE(first.indexNames(QStringLiteral("emil")).size(), 4);

    QList<Schema::NameDay> days;
    QString error;
    QVERIFY(Schema::nameDays(days, &error));
    std::vector<qint64> ids;
    QVERIFY(first.fetchIds(QStringLiteral("SELECT rowid FROM nevnap"), {}, ids));
    // The name days went in once, one row per entry in Schema::nameDays.
    QCOMPARE(ids.size(), size_t(days.size()));
    // A database of an older installation: missing columns and the name-day table are added, once.
    QVERIFY(m_db.execScript(QStringLiteral("ALTER TABLE csoport DROP COLUMN visszaig; DROP TABLE nevnap")));
    QVERIFY2(SchemaSetup::runSteps(first, Schema::secondSteps(SqlEngine::Kind::PostgreSQL), &error), qPrintable(error));
    QVERIFY2(SchemaSetup::ensureNameDays(first, &error), qPrintable(error));
    // The second engine runs the same steps afterwards and adds nothing: the columns and the day
    // count stay as the first engine left them.
    QVERIFY(SchemaSetup::runSteps(second, Schema::secondSteps(SqlEngine::Kind::PostgreSQL), &error));
    QVERIFY(SchemaSetup::ensureNameDays(second, &error));
    QVERIFY(first.columns(QStringLiteral("csoport")).contains(QStringLiteral("visszaig")));
    QVERIFY(first.fetchIds(QStringLiteral("SELECT rowid FROM nevnap"), {}, ids));
    QCOMPARE(ids.size(), size_t(days.size()));

    // The Hungarian look-up of a name day finds it whatever the case.
    auto lookup = first.prepare(QStringLiteral("SELECT Honap, Nap FROM nevnap WHERE Nev = ? COLLATE HUNGARIAN_CI"));
    // The upper-cased name is still found, because the comparison uses HUNGARIAN_CI.
    QVERIFY(lookup->exec({ days.first().name.toUpper() }));
    QVERIFY(lookup->hasRow());
}

QTEST_GUILESS_MAIN(tst_PgEngine)
#include "tst_PgEngine.moc"
