/*
 * Tests opening, creating and upgrading the mailer's database through Database::openForMailer. It
 * runs against SQLite files and, where TestStore says so, a PostgreSQL server. Tests that depend
 * on a database file skip through SQLITE_ONLY. Older layouts are built as files with
 * makeDatabaseFile and read back with queryRows, apart from the Database under test. Lock tests
 * hold a second connection in an exclusive or immediate transaction to make the opener wait, and
 * watch that wait through the busy observer and the FailFast guard.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"

#include <QCryptographicHash>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class tst_Database : public QObject
{
    Q_OBJECT

private slots:
    void newDatabase();
    void schemaSteps_data();
    void schemaSteps();
    void currentDatabaseUntouched();
    void damagedFileLeftAlone_data();
    void damagedFileLeftAlone();
    void lockedDatabase();
    void createdWithTheUmasksPermissions_data();
    void createdWithTheUmasksPermissions();
    void groupColumnStepIsAtomic();
    void twoMailersUpgradeTogether();
    void longLockCostsOneWait();
    void missingAddressColumns_data();
    void missingAddressColumns();
    void collation();
};

namespace {

// Returns the first column of the first row, or -1 when the query fails or yields no row, so a
// broken query cannot pass for a count of 0.
int count(Database& db, const QString& sql)
{
    TestQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

/** Every table, column and index of the database as its engine describes them. */
QString schemaText(Database& db)
{
    TestQuery q(db);
    // The text is sorted on both engines, so two calls on an unchanged layout give equal strings
    // whatever order the engine lists objects in. SQLite gives its stored CREATE statements;
    // PostgreSQL gives index definitions plus "table.column type" lines for the current schema.
    if (db.kind() == SqlEngine::Kind::SQLite) {
        q.exec(QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)"));
    } else {
        q.exec(QStringLiteral("SELECT string_agg(d, ';' ORDER BY d) FROM (SELECT indexdef AS d FROM pg_indexes "
                              "WHERE schemaname = current_schema() UNION ALL SELECT table_name || '.' || column_name "
                              "|| ' ' || data_type FROM information_schema.columns "
                              "WHERE table_schema = current_schema()) s"));
    }
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace

void tst_Database::newDatabase()
{
    TestEnvironment env;
    // Two folder levels that do not exist yet, so the open must create the whole path.
    const QString folder = env.root() + QStringLiteral("/uj/adat");
    Database db;
    QVERIFY2(TestStore::openForMailer(db, folder), qPrintable(db.errorString()));
    for (const QString table : { "emil", "csoport", "nevnap", "irsz", "cimke" })
        QVERIFY2(db.hasTable(table), qPrintable(table));
    // A new database comes with nevnap already filled and with an empty emil.
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM nevnap")), 6166);
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM emil")), 0);
    QVERIFY(db.hasIndexOn(QStringLiteral("emil"), QStringLiteral("nev")));
    QVERIFY(db.hasIndexOn(QStringLiteral("emil"), QStringLiteral("Emil")));
    QVERIFY(db.hasIndexOn(QStringLiteral("emil"), QStringLiteral("kuldve")));
    // Both sides are checked: the indexes the opener makes on nev, Emil and kuldve, and none on
    // vnev.
    QVERIFY(!db.hasIndexOn(QStringLiteral("emil"), QStringLiteral("vnev")));
    if (TestStore::isPostgreSql())
        return; // the rest is about the database file
    // Nothing but the database itself and the lock file the open mailer holds is left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({ "brenoda.db", "brenoda.lock" }));
    TestQuery q(db);
    // Journal mode delete leaves no -wal or -shm side files, which matches the two-file listing
    // above.
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
}

void tst_Database::schemaSteps_data()
{
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<QStringList>("expectedCsoportColumns");
    QTest::addColumn<int>("groupOfExisting");
    QTest::addColumn<QString>("existingGroupName");

    // Each fixture is the list of statements that builds an older database file: emilOld lacks
    // csoport, while emilCurrent has it.
    const QString emilOld = QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, "
                                           "vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)");
    const QString emilCurrent = QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, "
                                               "csoport INTEGER, vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)");
    const QString row = QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) VALUES ('a@pelda.hu', 'Anna', 0)");
    const QStringList all { QStringLiteral("csoport"), QStringLiteral("csoport_nev"), QStringLiteral("visszaig"),
        QStringLiteral("visszaigsubj") };
    // With no csoport column, the upgrade puts the existing address into group 1, and with no
    // csoport table there is no group name to show.
    QTest::newRow("no group column, no group table") << QStringList { emilOld, row } << all << 1 << QString();
    // Inserted with AUTOINCREMENT, Tagok gets 1 and Vendégek 2, so the address in group 2 must
    // still show Vendégek after visszaig and visszaigsubj are added.
    QTest::newRow("group table without confirmation")
        << QStringList { emilCurrent, QStringLiteral("INSERT INTO emil VALUES ('a@pelda.hu','Anna',0,2,'','',0,0)"),
               QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT)"),
               QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Tagok'), ('Vendégek')") }
        << all << 2 << QStringLiteral("Vendégek");
    // visszaig already exists, so only visszaigsubj is added; the compared column list must still
    // come out complete and in this order.
    QTest::newRow("only the subject missing")
        << QStringList { emilCurrent, QStringLiteral("INSERT INTO emil VALUES ('a@pelda.hu','Anna',0,1,'','',0,0)"),
               QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT, "
                              "visszaig TEXT)"),
               QStringLiteral("INSERT INTO csoport (csoport_nev, visszaig) VALUES ('Tagok', 'Üdv')") }
        << all << 1 << QStringLiteral("Tagok");
}

void tst_Database::schemaSteps()
{
    SQLITE_ONLY("the older layouts exist only as database files of older versions");
    QFETCH(QStringList, fixture);
    QFETCH(QStringList, expectedCsoportColumns);
    QFETCH(int, groupOfExisting);
    QFETCH(QString, existingGroupName);
    TestEnvironment env;
    // Opened with db.openForMailer itself rather than through TestStore, since these layouts exist
    // only as SQLite files.
    QVERIFY(makeDatabaseFile(env.dataFolder(), fixture));
    Database db;
    QVERIFY2(db.openForMailer(env.dataFolder()), qPrintable(db.errorString()));
    QCOMPARE(db.columns(QStringLiteral("csoport")), expectedCsoportColumns);
    QCOMPARE(count(db, QStringLiteral("SELECT csoport FROM emil WHERE Emil='a@pelda.hu'")), groupOfExisting);
    // An older database without name days gets the table and its rows.
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM nevnap")), 6166);
    AddressTable table(db);
    QVERIFY2(table.open(), qPrintable(table.errorString()));
    QCOMPARE(table.value(AddressTable::CsoportNev).toString(), existingGroupName);
    if (existingGroupName.isEmpty()) {
        // The first group made later gets id 1, so the old addresses fall into it.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES (?)"), { QStringLiteral("Első") }));
        QCOMPARE(count(db, QStringLiteral("SELECT max(csoport) FROM csoport")), 1);
    }
}

void tst_Database::currentDatabaseUntouched()
{
    TestEnvironment env;
    QString before;
    {
        Database db;
        QVERIFY(TestStore::openForMailer(db, env.dataFolder()));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('A')")));
        before = schemaText(db);
    }
    // Without this, two empty schema texts from failed queries would compare equal and pass.
    QVERIFY(!before.isEmpty());
    Database db;
    QVERIFY(TestStore::openForMailer(db, env.dataFolder()));
    QCOMPARE(schemaText(db), before);
    // The group row written before the reopen is still there.
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM csoport")), 1);
}

void tst_Database::damagedFileLeftAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 200 copies of a text line, nothing like a database.
    QTest::newRow("text file") << QByteArray("this is not a database at all\n").repeated(200);
    // A file that begins with SQLite's header string and a zero byte, filled out to 4096 bytes
    // with one repeated byte.
    QByteArray header("SQLite format 3");
    header.append('\0');
    header.append(QByteArray(4080, '\x7f'));
    QTest::newRow("damaged header") << header;
}

void tst_Database::damagedFileLeftAlone()
{
    SQLITE_ONLY("a damaged database file");
    QFETCH(QByteArray, bytes);
    TestEnvironment env;
    const QString file = Database::fileIn(env.dataFolder());
    QVERIFY(writeFile(file, bytes));
    Database db;
    QVERIFY(!db.openForMailer(env.dataFolder()));
    QVERIFY(!db.errorString().isEmpty());
    // Closed before reading, so the comparison sees the file as the failed open left it; any byte
    // changed by a repair or re-creation fails the test.
    db.close();
    QCOMPARE(readFile(file), bytes);
}

void tst_Database::lockedDatabase()
{
    SQLITE_ONLY("the start on a database file another program has locked, in SQLite's words");
    TestEnvironment env;
    {
        // This block only creates the current layout and closes it again, so the holder below
        // finds an existing database.
        Database db;
        QVERIFY(db.openForMailer(env.dataFolder()));
    }
    Database holder;
    QVERIFY(holder.openExisting(env.dataFolder()));
    // An exclusive transaction with a pending write keeps every other connection out until the
    // ROLLBACK at the end.
    QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(holder.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('x')")));
    QElapsedTimer waited;
    waited.start();
    Database db;
    QVERIFY(!db.openForMailer(env.dataFolder()));
    QVERIFY2(db.errorString().contains(QStringLiteral("locked")), qPrintable(db.errorString()));
    // The bound is BusyTimeoutMs less 500 ms, so the open may end somewhat early but must still
    // have waited most of the timeout.
    QVERIFY(waited.elapsed() >= Database::BusyTimeoutMs - 500); // it waited for the other program first
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
}

void tst_Database::createdWithTheUmasksPermissions_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    // Expected modes are 0666 and 0777 with the mask's bits removed. Mask 022 gives 0644 for files
    // and 0755 for folders; mask 077 gives 0600 and 0700.
    QTest::newRow("group and others read") << 022 << 0644 << 0755;
    QTest::newRow("group writes") << 002 << 0664 << 0775;
    QTest::newRow("owner only") << 077 << 0600 << 0700;
#else
    // Skipping in the data function skips the whole test on systems without Unix modes.
    QSKIP("Permission bits are a Unix matter.");
#endif
}

void tst_Database::createdWithTheUmasksPermissions()
{
    SQLITE_ONLY("the modes of the database file and its folder");
#ifdef Q_OS_UNIX
    QFETCH(int, mask);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/megosztott/adat");
    // The umask is set only around the open and restored before any QVERIFY, so a failed check
    // cannot leave the process with the test's mask.
    const mode_t previous = ::umask(mode_t(mask));
    Database db;
    const bool opened = db.openForMailer(folder);
    ::umask(previous);
    QVERIFY2(opened, qPrintable(db.errorString()));
    auto mode = [](const QString& path) {
        struct stat info = {};
        // Only the permission bits are kept. -1 marks a path that stat could not read, which no
        // expected mode equals.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(Database::fileIn(folder)), fileMode);
    // The file named by DatabaseHold::fileIn is made beside the database and must follow the same
    // mask.
    QCOMPARE(mode(DatabaseHold::fileIn(folder)), fileMode);
    QCOMPARE(mode(folder), folderMode);
    // Both new folder levels are checked, not only the last.
    QCOMPARE(mode(env.root() + QStringLiteral("/megosztott")), folderMode);
#endif
}

void tst_Database::groupColumnStepIsAtomic()
{
    SQLITE_ONLY("the older layout exists only as a database file of an older version");
    TestEnvironment env;
    // The update that puts every address into group 1 is refused: the new column must not stay behind without it.
    QVERIFY(makeDatabaseFile(env.dataFolder(),
        { QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, "
                         "vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)"),
            QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ('a@pelda.hu', 'Anna'), "
                           "('b@pelda.hu', 'Béla')"),
            QStringLiteral("CREATE TRIGGER tilt BEFORE UPDATE ON emil BEGIN "
                           "SELECT RAISE(ABORT, 'tiltott'); END") }));
    {
        Database db;
        // The open fails with the raised message. The check below reads the file directly to show
        // that the added csoport column was undone together with the refused update.
        QVERIFY(!db.openForMailer(env.dataFolder()));
        QVERIFY2(db.errorString().contains(QStringLiteral("tiltott")), qPrintable(db.errorString()));
    }
    QCOMPARE(queryRows(env.dataFolder(),
                 QStringLiteral("SELECT count(*) FROM pragma_table_info('emil') "
                                "WHERE name = 'csoport'")),
        QStringList { "0" });

    // Without the trigger the same file upgrades, and both old addresses land in group 1; each
    // line gives Emil and csoport separated by |.
    QVERIFY(runSql(env.dataFolder(), { QStringLiteral("DROP TRIGGER tilt") }));
    Database db;
    QVERIFY2(db.openForMailer(env.dataFolder()), qPrintable(db.errorString()));
    QCOMPARE(queryRows(env.dataFolder(), QStringLiteral("SELECT Emil, csoport FROM emil ORDER BY Emil")),
        QStringList({ "a@pelda.hu|1", "b@pelda.hu|1" }));
}

void tst_Database::twoMailersUpgradeTogether()
{
    SQLITE_ONLY("the older layout exists only as a database file of an older version");
    TestEnvironment env;
    QVERIFY(makeDatabaseFile(env.dataFolder(),
        { QStringLiteral("CREATE TABLE emil (Emil TEXT PRIMARY KEY, Nev TEXT, Kuldve INTEGER, "
                         "vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)"),
            QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ('a@pelda.hu', 'Anna')") }));
    // A third program writes while both mailers start, so both find the old layout and then wait for the write
    // lock: the moment two computers starting together meet.
    Database writer;
    QVERIFY(writer.openExisting(env.dataFolder()));
    // BEGIN IMMEDIATE takes the write lock but still lets others read, so both starting mailers
    // see the old layout before either can change it.
    QVERIFY(writer.exec(QStringLiteral("BEGIN IMMEDIATE")));
    // Two empty strings, one per thread; each thread writes only its own index.
    QStringList errors(2);
    std::vector<std::unique_ptr<QThread>> starts;
    for (int i = 0; i < 2; ++i) {
        starts.emplace_back(QThread::create([&errors, &env, i] {
            Database db;
            if (!db.openForMailer(env.dataFolder()))
                errors[i] = db.errorString();
        }));
        starts.back()->start();
    }
    // 1500 ms gives both threads time to reach the wait for the lock before the writer commits.
    QThread::msleep(1500);
    QVERIFY(writer.exec(QStringLiteral("COMMIT")));
    for (auto& start : starts)
        QVERIFY(start->wait(60000));
    // Both entries still empty means both opens succeeded.
    QCOMPARE(errors, QStringList(2));
    // One row, one nevnap fill and each csoport column once show that the second upgrade did not
    // repeat the first one's work.
    QCOMPARE(
        queryRows(env.dataFolder(), QStringLiteral("SELECT Emil, csoport FROM emil")), QStringList { "a@pelda.hu|1" });
    QCOMPARE(queryRows(env.dataFolder(), QStringLiteral("SELECT count(*) FROM nevnap")), QStringList { "6166" });
    QCOMPARE(queryRows(env.dataFolder(), QStringLiteral("SELECT name FROM pragma_table_info('csoport')")),
        QStringList({ "csoport", "csoport_nev", "visszaig", "visszaigsubj" }));
}

void tst_Database::longLockCostsOneWait()
{
    SQLITE_ONLY("the steps of the wait are those of SQLite's busy handler on the file");
    TestEnvironment env;
    Database db;
    QVERIFY(db.openForMailer(env.dataFolder()));
    QList<Database::BusyState> states;
    QList<int> waits;
    // The observer gets each busy step's state and the time waited so far.
    db.setBusyObserver([&](Database::BusyState state, int waitedMs) {
        states << state;
        waits << waitedMs;
    });
    Database holder;
    QVERIFY(holder.openExisting(env.dataFolder()));
    QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    // The first statement waits in steps, telling how long it has waited, and then gives up.
    QVERIFY(!db.exec(QStringLiteral("SELECT count(*) FROM emil")));
    QVERIFY2(db.errorString().contains(QStringLiteral("locked")), qPrintable(db.errorString()));
    QVERIFY(states.size() > 10);
    QCOMPARE(states.last(), Database::BusyState::Blocked);
    // Exactly one Blocked, at the end, means every step before it was a wait, and the waited times
    // never go down.
    QCOMPARE(states.count(Database::BusyState::Blocked), 1);
    QVERIFY(std::is_sorted(waits.cbegin(), waits.cend()));
    QVERIFY(waits.last() >= Database::BusyTimeoutMs);

    // While the lock lasts, browsing fails without a wait of its own...
    states.clear();
    {
        // While the lock found above still lasts, statements under the guard fail with no busy
        // steps at all, which the empty list after the block checks.
        const Database::FailFast browsing(db);
        QVERIFY(!db.exec(QStringLiteral("SELECT count(*) FROM csoport")));
        QVERIFY(!db.exec(QStringLiteral("SELECT count(*) FROM emil")));
    }
    QCOMPARE(states, QList<Database::BusyState>());
    // ...while a write still waits its full time for the other program.
    QVERIFY(!db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('x')")));
    // Outside the guard, the write goes through the full stepped wait again.
    QVERIFY(states.count(Database::BusyState::Waiting) > 10);
    QCOMPARE(states.last(), Database::BusyState::Blocked);
    states.clear();

    // When the other program lets go, the watcher says so and statements run again.
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    // QTRY polls with the event loop running, for up to 10 seconds, until the only reported state
    // is Free; no statement is run to bring it about.
    QTRY_COMPARE_WITH_TIMEOUT(states, QList<Database::BusyState> { Database::BusyState::Free }, 10000);
    QVERIFY2(db.exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('x')")), qPrintable(db.errorString()));

    // A new lock met first by browsing costs only the short wait, not the full one.
    states.clear();
    waits.clear();
    // The lock is taken again after the lists were cleared, so the earlier Free does not count.
    QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    {
        const Database::FailFast browsing(db);
        QVERIFY(!db.exec(QStringLiteral("SELECT count(*) FROM emil")));
    }
    QCOMPARE(states.last(), Database::BusyState::Blocked);
    // The guard met a lock it had not seen yet, so it waited at least BrowseWaitMs but stopped
    // short of BusyTimeoutMs.
    QVERIFY(waits.last() >= Database::BrowseWaitMs);
    QVERIFY(waits.last() < Database::BusyTimeoutMs);
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    // Releasing the lock again must also be reported as Free.
    QTRY_COMPARE_WITH_TIMEOUT(states.last(), Database::BusyState::Free, 10000);
}

void tst_Database::missingAddressColumns_data()
{
    QTest::addColumn<QString>("missing");
    // One data row per column the address table needs.
    for (const QString column : { "vnev", "knev", "honap", "nap" })
        QTest::newRow(qPrintable(column)) << column;
}

void tst_Database::missingAddressColumns()
{
    QFETCH(QString, missing);
    TestEnvironment env;
    QStringList columns { QStringLiteral("Emil TEXT PRIMARY KEY"), QStringLiteral("Nev TEXT"),
        QStringLiteral("Kuldve INTEGER"), QStringLiteral("csoport INTEGER") };
    // The emil table gets every needed column but the one the row names; for example, missing nap
    // leaves Emil, Nev, Kuldve, csoport, vnev, knev and honap.
    for (const QString c : { "vnev", "knev", "honap", "nap" }) {
        if (c != missing)
            columns << c + QStringLiteral(" TEXT");
    }
    Database db;
    if (TestStore::isPostgreSql()) {
        // A server database whose column went missing after it was made.
        QVERIFY2(TestStore::openForMailer(db, env.dataFolder()), qPrintable(db.errorString()));
        // On PostgreSQL the opener has already built the full table, so the column is dropped
        // afterwards.
        QVERIFY(db.exec(QStringLiteral("ALTER TABLE emil DROP COLUMN %1").arg(missing)));
    } else {
        QVERIFY(
            makeDatabaseFile(env.dataFolder(), { QStringLiteral("CREATE TABLE emil (") + columns.join(u',') + u')' }));
        QVERIFY2(db.openForMailer(env.dataFolder()), qPrintable(db.errorString()));
    }
    AddressTable table(db);
    QVERIFY(!table.open());
    // The error must name the column in single quotes, such as 'nap'.
    QVERIFY2(table.errorString().contains(u'\'' + missing + u'\''), qPrintable(table.errorString()));
    // The mailer never adds these columns itself.
    QVERIFY(!db.hasColumn(QStringLiteral("emil"), missing));
}

void tst_Database::collation()
{
    TestEnvironment env;
    Database db;
    QVERIFY(TestStore::openForMailer(db, env.dataFolder()));
    TestQuery q(db);
    QStringList comparisons;
    // Each comparison is wrapped in CASE so that both engines return an integer 1 or 0.
    for (const char* comparison :
        { "'árvíz' = 'ÁRVÍZ'", "'arviz' = 'árvíz'", "'cukor' < 'csap'", "'Ödön' < 'Péter'", "'zsák' > 'zab'" })
        comparisons
            << QStringLiteral("CASE WHEN %1 COLLATE HUNGARIAN_CI THEN 1 ELSE 0 END").arg(QString::fromUtf8(comparison));
    QVERIFY(q.exec(QStringLiteral("SELECT ") + comparisons.join(QStringLiteral(", "))));
    QVERIFY(q.next());
    // Case is ignored while accents are not. 'cukor' sorts before 'csap' although plain byte order
    // puts it after, so cs counts as a letter after c. Ö sorts before P, where its UTF-8 bytes
    // would put it after.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 0);
    QCOMPARE(q.value(2).toInt(), 1);
    QCOMPARE(q.value(3).toInt(), 1);
    QCOMPARE(q.value(4).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_Database.moc"
