/*
 * Tests that the upgrader brings older address databases, either a database file in a folder or a
 * PostgreSQL server, up to the current layout by running only the steps whose table or column is
 * missing. Each case builds a database, runs a VersionUpgrader, and then checks three things:
 * which steps ran (through stepsRun), the failures it reported, and the resulting layout and rows
 * (through queryRows or the engine). A second upgrader run on an upgraded database must execute
 * nothing. A failing statement is recorded in failures() while run() still returns Done, and a
 * column step whose values could not be set is taken back so that a later run retries it.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "db/Schema.h"
#include "maintenance/VersionUpgrader.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The earliest address table, with only Emil, Nev and Kuldve, so every table and column step
// applies to it.
const QString OldestLayout
    = QStringLiteral("CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, Kuldve INTEGER)");

// The steps that ran, named "table" or "table.column", read from the statements the upgrader executed.
QStringList stepsRun(const VersionUpgrader& upgrader)
{
    QStringList names;
    // Names come out in the order of Schema::upgradeSteps, not in execution order. A step counts
    // as run when its first statement is among the executed ones.
    for (const Schema::Step& step : Schema::upgradeSteps()) {
        if (upgrader.executed().contains(step.statements.first()))
            names << (step.column.isEmpty() ? step.table : step.table + u'.' + step.column);
    }
    return names;
}

} // namespace

class tst_VersionUpgrader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Rows give whether to start from Database::createNew plus changes (current) or from a file
    // built only from changes, and the step names expected to run.
    void upgradesOnlyWhatIsMissing_data();
    void upgradesOnlyWhatIsMissing();
    void oldestLayoutTwiceInARow();
    void existingHonapKeepsItsValues();
    void failedStatementsAreReportedAndUndone();
    void withoutDatabaseCreatesNothing();
    void onServerUpgradesOnlyWhatIsMissing();
};

void tst_VersionUpgrader::upgradesOnlyWhatIsMissing_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("current database") << true << QStringList() << QStringList();
    QTest::newRow("without cimke and irsz")
        << true << QStringList { QStringLiteral("DROP TABLE cimke"), QStringLiteral("DROP TABLE irsz") }
        << QStringList { QStringLiteral("cimke"), QStringLiteral("irsz") };
    // The check for what exists ignores letter case. EMIL, HONAP, NAP, CIMKE and Irsz count as
    // present, so only the claim columns are added.
    QTest::newRow("names in other letter case")
        << false
        << QStringList { QStringLiteral(
                             "CREATE TABLE emil (EMIL TEXT PRIMARY KEY, NEV TEXT, KULDVE INTEGER, VNEV TEXT, "
                             "KNEV TEXT, HONAP INTEGER, NAP INTEGER)"),
               QStringLiteral("CREATE TABLE CIMKE (x TEXT)"), QStringLiteral("CREATE TABLE Irsz (x TEXT)") }
        << QStringList { QStringLiteral("emil.claim_by"), QStringLiteral("emil.claim_at") };
    // The extra csoport column is left alone; only the four missing emil columns run.
    QTest::newRow("only the name-day columns missing")
        << false
        << QStringList { QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, "
                                        "csoport INTEGER, vnev TEXT, knev TEXT)"),
               QStringLiteral("CREATE TABLE cimke (cimke TEXT PRIMARY KEY)"),
               QStringLiteral("CREATE TABLE irsz (id INTEGER PRIMARY KEY)") }
        << QStringList { QStringLiteral("emil.honap"), QStringLiteral("emil.nap"), QStringLiteral("emil.claim_by"),
               QStringLiteral("emil.claim_at") };
}

void tst_VersionUpgrader::upgradesOnlyWhatIsMissing()
{
    QFETCH(bool, current);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QString error;
    if (current) {
        QVERIFY2(Database::createNew(dir.path(), &error), qPrintable(error));
        QVERIFY(runSql(dir.path(), changes));
    } else {
        QVERIFY(makeDatabaseFile(dir.path(), changes));
    }

    VersionUpgrader upgrader(dir.path());
    QSignalSpy phases(&upgrader, &VersionUpgrader::phaseStarted);
    QSignalSpy steps(&upgrader, &VersionUpgrader::stepReached);
    QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    QCOMPARE(stepsRun(upgrader), expected);
    QVERIFY(upgrader.failures().isEmpty());

    // The phases come in a fixed order, Tables then Columns. stepReached fires once per step with
    // counts 1..8 even when no step runs, as in the "current database" row.
    QCOMPARE(phases.size(), 2);
    QCOMPARE(phases.at(0).at(0).value<VersionUpgrader::Phase>(), VersionUpgrader::Phase::Tables);
    QCOMPARE(phases.at(1).at(0).value<VersionUpgrader::Phase>(), VersionUpgrader::Phase::Columns);
    // Eight steps: cimke, irsz and the six emil columns listed in the next case.
    QCOMPARE(VersionUpgrader::stepCount(), 8);
    QCOMPARE(steps.size(), 8);
    for (int i = 0; i < steps.size(); ++i)
        QCOMPARE(steps.at(i).at(0).toInt(), i + 1);
}

void tst_VersionUpgrader::oldestLayoutTwiceInARow()
{
    QTemporaryDir dir;
    QVERIFY(makeDatabaseFile(dir.path(),
        { OldestLayout, QStringLiteral("INSERT INTO emil VALUES ('anna@example.hu', 'Kiss Anna', 1)"),
            QStringLiteral("INSERT INTO emil VALUES ('Ors@example.hu', 'Őrs Ödön', 0)"),
            QStringLiteral("INSERT INTO emil VALUES ('x@example.hu', NULL, NULL)") }));

    // A folder path with a trailing slash is accepted.
    VersionUpgrader upgrader(dir.path() + u'/');
    QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    QCOMPARE(stepsRun(upgrader),
        QStringList(
            { "cimke", "irsz", "emil.vnev", "emil.knev", "emil.honap", "emil.nap", "emil.claim_by", "emil.claim_at" }));
    // Eleven statements for eight steps. The three extra fit the two zeroing UPDATEs for honap and
    // nap (seen in the failure case) and the claim index checked below.
    QCOMPARE(upgrader.executed().size(), 11);
    // The send claims come with the index that finds the stale ones.
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT name FROM pragma_index_list('emil') WHERE origin = 'c'")),
        QStringList({ "idx_claim_at" }));

    // Old values stay as they were. vnev and knev are NULL, and honap and nap are 0 on every row,
    // even the one whose other columns are NULL. "Ors" sorts before "anna" because upper case
    // comes first in SQLite's default binary order.
    const QStringList upgraded = {
        QStringLiteral("Ors@example.hu|Őrs Ödön|0|NULL|NULL|0|0"),
        QStringLiteral("anna@example.hu|Kiss Anna|1|NULL|NULL|0|0"),
        QStringLiteral("x@example.hu|NULL|NULL|NULL|NULL|0|0"),
    };
    const QString dump = QStringLiteral("SELECT Emil, Nev, Kuldve, vnev, knev, honap, nap FROM emil ORDER BY Emil");
    QCOMPARE(queryRows(dir.path(), dump), upgraded);
    // The new tables with their columns in order and their keys (pk position), as the mailer's own layout has them.
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT name, pk FROM pragma_table_info('cimke')")),
        QStringList({ "cimke|1", "felsomargo|0", "szelsomargo|0", "cimkemagas|0", "oszlop|0" }));
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT name, pk FROM pragma_table_info('irsz')")),
        QStringList({ "id|1", "irsz|0", "varos|0" }));
    // The id column assigns itself: the first insert without an id gets 1.
    QVERIFY(runSql(dir.path(), { QStringLiteral("INSERT INTO irsz (irsz, varos) VALUES ('1011', 'Budapest')") }));
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT id FROM irsz")), QStringList({ "1" }));

    // The layout is saved here so the second run can be shown to change neither the layout nor the
    // rows.
    const QStringList tables = queryRows(dir.path(), QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"));
    VersionUpgrader again(dir.path());
    QCOMPARE(again.run(), VersionUpgrader::Result::Done);
    QVERIFY(again.executed().isEmpty());
    QVERIFY(again.failures().isEmpty());
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")), tables);
    QCOMPARE(queryRows(dir.path(), dump), upgraded);
}

// An existing honap is not a missing step, so no UPDATE zeroes it. Values 3, 12 and NULL survive,
// while the new nap column gets 0 on every row.
void tst_VersionUpgrader::existingHonapKeepsItsValues()
{
    QTemporaryDir dir;
    QVERIFY(makeDatabaseFile(dir.path(),
        { QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, honap INTEGER)"),
            QStringLiteral("INSERT INTO emil VALUES ('a@example.hu', 'A', 0, 3)"),
            QStringLiteral("INSERT INTO emil VALUES ('b@example.hu', 'B', 0, 12)"),
            QStringLiteral("INSERT INTO emil VALUES ('c@example.hu', 'C', 0, NULL)") }));

    VersionUpgrader upgrader(dir.path());
    QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    QCOMPARE(stepsRun(upgrader),
        QStringList({ "cimke", "irsz", "emil.vnev", "emil.knev", "emil.nap", "emil.claim_by", "emil.claim_at" }));
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT Emil, honap, nap FROM emil ORDER BY Emil")),
        QStringList({ "a@example.hu|3|0", "b@example.hu|12|0", "c@example.hu|NULL|0" }));
}

void tst_VersionUpgrader::failedStatementsAreReportedAndUndone()
{
    // Three statements fail, in step order: CREATE TABLE irsz because of the index name, then the
    // honap and nap zeroing because of the trigger.
    QTemporaryDir dir;
    // An index that takes the name `irsz` and a trigger that refuses every update of `emil`: the table cannot
    // be created and the name-day columns cannot be set to 0.
    QVERIFY(makeDatabaseFile(dir.path(),
        { OldestLayout, QStringLiteral("INSERT INTO emil VALUES ('a@example.hu', 'A', 0)"),
            QStringLiteral("CREATE INDEX irsz ON emil (Nev)"),
            QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON emil BEGIN "
                           "SELECT RAISE(ABORT, 'updates refused'); END") }));

    VersionUpgrader upgrader(dir.path());
    QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    // emil.honap and emil.nap do not appear, matching their absence from the table below, so a
    // step whose values could not be set counts as not run.
    QCOMPARE(stepsRun(upgrader), QStringList({ "cimke", "emil.vnev", "emil.knev", "emil.claim_by", "emil.claim_at" }));

    const QList<VersionUpgrader::StatementFailure> failures = upgrader.failures();
    QCOMPARE(failures.size(), 3);
    QVERIFY(failures.at(0).statement.startsWith(QStringLiteral("CREATE TABLE irsz")));
    QVERIFY2(failures.at(0).message.contains(QStringLiteral("irsz")), qPrintable(failures.at(0).message));
    QCOMPARE(failures.at(1).statement, QStringLiteral("UPDATE emil SET honap=0;"));
    QCOMPARE(failures.at(1).message, QStringLiteral("updates refused"));
    QCOMPARE(failures.at(2).statement, QStringLiteral("UPDATE emil SET nap=0;"));

    // A column whose values could not be set is not left behind, so the next run tries it again.
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT name FROM pragma_table_info('emil')")),
        QStringList({ "Emil", "Nev", "Kuldve", "vnev", "knev", "claim_by", "claim_at" }));
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'cimke'")),
        QStringList({ "1" }));

    // With the trigger gone, the retry adds only honap and nap. irsz still fails because the index
    // keeps its name, and the single row gets 0|0.
    QVERIFY(runSql(dir.path(), { QStringLiteral("DROP TRIGGER no_update") }));
    VersionUpgrader again(dir.path());
    QCOMPARE(again.run(), VersionUpgrader::Result::Done);
    QCOMPARE(stepsRun(again), QStringList({ "emil.honap", "emil.nap" }));
    QCOMPARE(again.failures().size(), 1); // the index still holds the name
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT honap, nap FROM emil")), QStringList({ "0|0" }));
}

// Three cases must each leave the folder as it was. An empty folder gives OpenFailed and no new
// file. A missing folder gives NoFolder. A file without the emil table gives OpenFailed with an
// error naming emil, and its layout is left untouched.
void tst_VersionUpgrader::withoutDatabaseCreatesNothing()
{
    QTemporaryDir dir;
    VersionUpgrader empty(dir.path());
    QCOMPARE(empty.run(), VersionUpgrader::Result::OpenFailed);
    QVERIFY(!empty.errorString().isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());

    VersionUpgrader missing(dir.path() + QStringLiteral("/nincs"));
    QCOMPARE(missing.run(), VersionUpgrader::Result::NoFolder);
    QVERIFY(QDir(dir.path()).isEmpty());

    // A database file without the address table is not one of ours: nothing is added to it.
    QVERIFY(makeDatabaseFile(dir.path(), { QStringLiteral("CREATE TABLE other (x TEXT)") }));
    VersionUpgrader foreign(dir.path());
    QCOMPARE(foreign.run(), VersionUpgrader::Result::OpenFailed);
    QVERIFY2(foreign.errorString().contains(QStringLiteral("emil")), qPrintable(foreign.errorString()));
    QCOMPARE(queryRows(dir.path(), QStringLiteral("SELECT name FROM sqlite_master")), QStringList({ "other" }));
}

void tst_VersionUpgrader::init()
{
    SPLIT_CASES_BY_STORE();
}

// Starts from a server database with the current layout, then drops cimke and nap to make it
// older, and puts honap=7 in a row to show that existing month values are kept.
void tst_VersionUpgrader::onServerUpgradesOnlyWhatIsMissing()
{
    QString error;
    const std::optional<PgConnectOptions> server = TestStore::pgDatabaseWithLayout(&error);
    QVERIFY2(server, qPrintable(error));
    PgEngine engine;
    QVERIFY(engine.open(*server));
    // An older layout: no label table, no name-day day column; the month column holds values.
    QVERIFY(engine.exec(QStringLiteral("DROP TABLE cimke")));
    QVERIFY(engine.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN nap")));
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO emil (emil, nev, honap) VALUES ('a@example.hu', 'Anna', 7)")));
    engine.close();

    // The same upgrader class is built from connection options instead of a folder and follows the
    // same steps.
    VersionUpgrader upgrader(*server);
    QSignalSpy steps(&upgrader, &VersionUpgrader::stepReached);
    QCOMPARE(upgrader.run(), VersionUpgrader::Result::Done);
    // value(0) gives an empty failure when the list is empty, so the message argument is safe to
    // build when the check passes.
    QVERIFY2(upgrader.failures().isEmpty(), qPrintable(upgrader.failures().value(0).message));
    // Every step is still reported, even though only two of them have work to do.
    QCOMPARE(steps.size(), VersionUpgrader::stepCount());
    // Three statements: creating cimke, adding nap, and setting nap to 0.
    QCOMPARE(upgrader.executed().size(), 3); // the label table; the column and its zeroes
    QVERIFY(upgrader.executed().first().contains(QStringLiteral("cimke")));

    QVERIFY(engine.open(*server));
    QVERIFY(engine.tables().contains(QStringLiteral("cimke"), Qt::CaseInsensitive));
    auto row = engine.prepare(QStringLiteral("SELECT honap, nap FROM emil"));
    QVERIFY(row->exec() && row->hasRow());
    QCOMPARE(row->int64(0), 7);
    QCOMPARE(row->int64(1), 0);
    // An insert that gives only cimke and oszlop has to succeed, so the other label columns must
    // accept a missing value.
    QVERIFY(engine.exec(QStringLiteral("INSERT INTO cimke (cimke, oszlop) VALUES ('A4', 3)")));
    engine.close();

    // A rerun on the upgraded server executes nothing and reports no failures.
    VersionUpgrader again(*server);
    QCOMPARE(again.run(), VersionUpgrader::Result::Done);
    QVERIFY(again.executed().isEmpty());
    QVERIFY(again.failures().isEmpty());
}

QTEST_GUILESS_MAIN(tst_VersionUpgrader)
#include "tst_VersionUpgrader.moc"
