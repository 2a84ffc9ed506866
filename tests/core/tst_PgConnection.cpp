/*
 * Exercises PgConnection against a cluster started by PgTestCluster: bound parameters, typed
 * results, savepoints, COPY, streamed results, advisory locks, keepalive settings, connection
 * errors, and a cluster whose life is tied to an owner process. initTestCase opens the shared m_db
 * once. init() rolls back any open transaction and recreates table t(id, s) before every test, so
 * each one starts from an empty t. Extra sessions are opened through connect(), which logs the
 * open error before returning false.
 */
#include "PgTestCluster.h"
#include "db/PgConnection.h"
#include "settings/Settings.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class tst_PgConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void boundValuesStayValues_data();
    void boundValuesStayValues();
    void typedValues();
    void savepointsAndFailedTransactions();
    void copyEscapesEveryValue();
    void copyWithABadRowLoadsNothing();
    void streamsLargeResultsRowByRow();
    void advisoryLockSeenFromAnotherSession();
    void serverProbesASilentPeer();
    void connectionFailuresGiveTheReason();
    void clusterGoesAwayWithItsProgram();

private:
    bool connect(PgConnection& c);
    PgTestCluster m_cluster;
    PgConnection m_db;
};

// Logs the open error, so a failing QVERIFY(connect(...)) still shows the reason in the output.
bool tst_PgConnection::connect(PgConnection& c)
{
    if (!c.open(m_cluster.options())) {
        qWarning() << c.errorString();
        return false;
    }
    return true;
}

void tst_PgConnection::initTestCase()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY(connect(m_db));
}

void tst_PgConnection::cleanupTestCase()
{
    m_db.close();
    m_cluster.stop();
}

void tst_PgConnection::init()
{
    // A test that stopped inside a transaction leaves m_db in it; rolling back first keeps that
    // test's rows and any aborted state from reaching the next test.
    if (m_db.inTransaction())
        m_db.rollback();
    QVERIFY2(m_db.execScript(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (id integer PRIMARY KEY, s text)")),
        qPrintable(m_db.errorString()));
}

// Each row carries a value that would break or change SQL if it were pasted into the statement
// text, plus the empty string and NULL, which must stay apart.
void tst_PgConnection::boundValuesStayValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("quote and statement") << QVariant(QStringLiteral("x'); DROP TABLE t; --"));
    QTest::newRow("backslash and dollar") << QVariant(QStringLiteral("C:\\új\\ $1 $$ %_"));
    QTest::newRow("accents") << QVariant(QStringLiteral("Árvíztűrő tükörfúrógép ŐŰ"));
    QTest::newRow("line breaks and tab") << QVariant(QStringLiteral("a\tb\r\nc"));
    QTest::newRow("empty text") << QVariant(QStringLiteral(""));
    QTest::newRow("null") << QVariant();
}

void tst_PgConnection::boundValuesStayValues()
{
    QFETCH(QVariant, value);
    // The value is bound as $2. Pasted into the text, the first row's quote would end the literal
    // and start a second statement.
    QVERIFY2(m_db.exec(QStringLiteral("INSERT INTO t VALUES ($1, $2)"), { 1, value }), qPrintable(m_db.errorString()));
    PgResult r;
    // IS NOT DISTINCT FROM also matches the NULL row, where = would match nothing.
    QVERIFY(m_db.exec(QStringLiteral("SELECT s, s IS NULL FROM t WHERE s IS NOT DISTINCT FROM $1"), { value }, &r));
    QCOMPARE(r.rows(), 1);
    QCOMPARE(r.value(0, 1).toBool(), value.isNull());
    // A null QVariant's toString() is empty, so the null row checks the text as empty and nullness
    // separately.
    QCOMPARE(r.text(0, 0), value.toString());
    QCOMPARE(r.isNull(0, 0), value.isNull());

    // One statement at a time: a second one after a ";" is refused, not run.
    QVERIFY(!m_db.exec(QStringLiteral("SELECT $1::text; DROP TABLE t"), { value }));
    // The text with a second statement was refused as a whole, and this count shows that t still
    // exists.
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM t"), {}, &r));

    // The same through a prepared statement.
    QVERIFY(m_db.prepare(QStringLiteral("ins"), QStringLiteral("INSERT INTO t VALUES ($1, $2)")));
    // The prepared statement stays on the session under its name, so the DEALLOCATE that follows
    // lets the next data row prepare ins again.
    QVERIFY(m_db.execPrepared(QStringLiteral("ins"), { 2, value }));
    QVERIFY(m_db.exec(QStringLiteral("DEALLOCATE ins")));
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM t WHERE s IS NOT DISTINCT FROM $1"), { value }, &r));
    // Rows 1 and 2 both hold the value, so the count is 2, the NULL row included.
    QCOMPARE(r.value(0, 0).toLongLong(), 2);
}

void tst_PgConnection::typedValues()
{
    PgResult r;
    // Integers of every width come back as qlonglong, numeric as double, and SQL NULL as an
    // invalid QVariant. The bound 41 plus 1 gives 42.
    QVERIFY(m_db.exec(QStringLiteral("SELECT true, 42::int, 9000000000::bigint, 2.5::float8, 1.25::numeric, 'szó',"
                                     " NULL::int, $1::int + 1, $2::boolean, $3::float8"),
        { qlonglong(41), false, 0.1 }, &r));
    QCOMPARE(r.value(0, 0), QVariant(true));
    QCOMPARE(r.value(0, 1), QVariant(qlonglong(42)));
    QCOMPARE(r.value(0, 2), QVariant(qlonglong(9000000000)));
    QCOMPARE(r.value(0, 3), QVariant(2.5));
    QCOMPARE(r.value(0, 4), QVariant(1.25));
    QCOMPARE(r.value(0, 5), QVariant(QStringLiteral("szó")));
    QVERIFY(!r.value(0, 6).isValid());
    QCOMPARE(r.value(0, 7), QVariant(qlonglong(42)));
    QCOMPARE(r.value(0, 8), QVariant(false));
    // 0.1 comes back exactly equal, so float8 values travel with their full double precision.
    QCOMPARE(r.value(0, 9), QVariant(0.1));
}

void tst_PgConnection::savepointsAndFailedTransactions()
{
    // Row 1 is kept, row 2 is undone by the rollback to row2, the duplicate is refused and undone
    // by the rollback to row3, and row 3 is kept, so t ends as a,c.
    QVERIFY(m_db.begin());
    QVERIFY(m_db.inTransaction());
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO t VALUES (1, 'a')")));
    QVERIFY(m_db.savepoint(QStringLiteral("row2")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO t VALUES (2, 'b')")));
    QVERIFY(m_db.rollbackToSavepoint(QStringLiteral("row2")));
    // A refused row rolls back to its savepoint and the transaction goes on.
    QVERIFY(m_db.savepoint(QStringLiteral("row3")));
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO t VALUES (1, 'duplicate')")));
    // 23505 is PostgreSQL's unique-violation code, and the message names the primary key
    // constraint t_pkey.
    QCOMPARE(m_db.sqlState(), QStringLiteral("23505"));
    QVERIFY(m_db.errorString().contains(QStringLiteral("t_pkey")));
    QVERIFY(m_db.rollbackToSavepoint(QStringLiteral("row3")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO t VALUES (3, 'c')")));
    QVERIFY(m_db.releaseSavepoint(QStringLiteral("row3")));
    QVERIFY(m_db.commit());
    QVERIFY(!m_db.inTransaction());

    PgResult r;
    QVERIFY(m_db.exec(QStringLiteral("SELECT string_agg(s, ',' ORDER BY id) FROM t"), {}, &r));
    QCOMPARE(r.text(0, 0), QStringLiteral("a,c"));

    // A savepoint name is never taken from outside as SQL.
    QVERIFY(!m_db.savepoint(QStringLiteral("x; DROP TABLE t")));

    // A transaction that failed without a rollback to a savepoint saves nothing, and its commit says so.
    QVERIFY(m_db.begin());
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO t VALUES (4, 'd')")));
    QVERIFY(!m_db.exec(QStringLiteral("INSERT INTO t VALUES (1, 'duplicate')")));
    QVERIFY(m_db.inTransaction());
    // After the refused insert the server treats the transaction as aborted. The commit fails and
    // ends the transaction, row 4 is lost, and the count stays at the two earlier rows.
    QVERIFY(!m_db.commit());
    QVERIFY(!m_db.errorString().isEmpty());
    QVERIFY(!m_db.inTransaction());
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM t"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), 2);
}

void tst_PgConnection::copyEscapesEveryValue()
{
    // Each value holds something that COPY's text format treats specially: tab, newline, backslash
    // sequences, a lone backslash, empty text as against NULL, and the end-of-data line.
    const QVariantList values = {
        QStringLiteral("tab\there"),
        QStringLiteral("line\nbreak and\r\nwindows"),
        QStringLiteral("back\\slash \\N \\t not escapes"),
        QStringLiteral("\\"),
        QStringLiteral("Őrült Ádám, Ügyes Éva; ű ő"),
        QStringLiteral(""),
        QVariant(),
        QStringLiteral("\\."),
    };
    QVERIFY2(m_db.copyInStart(QStringLiteral("COPY t (id, s) FROM STDIN")), qPrintable(m_db.errorString()));
    // Row ids are the list indexes, so reading back by id pairs each row with its value.
    for (int i = 0; i < values.size(); ++i)
        QVERIFY(m_db.copyInRow({ i, values.at(i) }));
    qlonglong loaded = 0;
    QVERIFY2(m_db.copyInFinish(&loaded), qPrintable(m_db.errorString()));
    // copyInFinish reports through the pointer how many rows the server loaded.
    QCOMPARE(loaded, qlonglong(values.size()));

    PgResult r;
    QVERIFY(m_db.exec(QStringLiteral("SELECT id, s FROM t ORDER BY id"), {}, &r));
    QCOMPARE(r.rows(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // Empty text (index 5) and NULL (index 6) must come back apart.
        QCOMPARE(r.isNull(i, 1), values.at(i).isNull());
        QCOMPARE(r.text(i, 1), values.at(i).toString());
    }

    // Enough rows to be sent in several blocks.
    QVERIFY(m_db.exec(QStringLiteral("TRUNCATE t")));
    QVERIFY(m_db.copyInStart(QStringLiteral("COPY t (id, s) FROM STDIN")));
    // 50000 rows, each with a tab and a newline to escape; the server checks them by rebuilding
    // the same text with chr(9) and chr(10).
    for (int i = 0; i < 50000; ++i)
        QVERIFY(m_db.copyInRow({ i, QStringLiteral("név\t%1\n").arg(i) }));
    QVERIFY(m_db.copyInFinish(&loaded));
    QCOMPARE(loaded, 50000);
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM t WHERE s = 'név' || chr(9) || id || chr(10)"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), 50000);
}

void tst_PgConnection::copyWithABadRowLoadsNothing()
{
    QVERIFY(m_db.copyInStart(QStringLiteral("COPY t (id, s) FROM STDIN")));
    QVERIFY(m_db.copyInRow({ 1, QStringLiteral("a") }));
    QVERIFY(m_db.copyInRow({ 1, QStringLiteral("same key") }));
    // The duplicate key is only found when the copy ends, so the finish fails and neither row is
    // loaded.
    QVERIFY(!m_db.copyInFinish());
    QVERIFY(m_db.errorString().contains(QStringLiteral("t_pkey")));

    QVERIFY(m_db.copyInStart(QStringLiteral("COPY t (id, s) FROM STDIN")));
    QVERIFY(m_db.copyInRow({ 2, QStringLiteral("b") }));
    // The abort cancels the second copy; the count of 0 below shows that row 2 was not loaded
    // either.
    m_db.copyInAbort(QStringLiteral("stopped by the user"));

    PgResult r;
    QVERIFY(m_db.exec(QStringLiteral("SELECT count(*) FROM t"), {}, &r));
    QCOMPARE(r.value(0, 0).toLongLong(), 0);

    // Not a COPY statement.
    QVERIFY(!m_db.copyInStart(QStringLiteral("SELECT 1")));
    // A statement that is not a COPY was refused, and this exec shows the connection is still
    // usable afterwards.
    QVERIFY(m_db.exec(QStringLiteral("SELECT 1")));
}

void tst_PgConnection::streamsLargeResultsRowByRow()
{
    qlonglong count = 0;
    qlonglong sum = 0;
    QString last;
    // The callback gets one row per call and stops the stream by returning false. 1 to 100000 sums
    // to 100000 × 100001 / 2 = 5000050000.
    QVERIFY(m_db.streamQuery(QStringLiteral("SELECT i, 'sor ' || i FROM generate_series(1, $1::int) i ORDER BY i"),
        { 100000 }, [&](const PgResult& row) {
            if (row.rows() != 1)
                return false;
            ++count;
            sum += row.value(0, 0).toLongLong();
            last = row.text(0, 1);
            return true;
        }));
    QCOMPARE(count, 100000);
    QCOMPARE(sum, qlonglong(100000) * 100001 / 2);
    QCOMPARE(last, QStringLiteral("sor 100000"));

    // Stopping early leaves the connection ready for the next statement.
    count = 0;
    // The callback returns false on its tenth call, so count stops at 10 of a million rows, and
    // streamQuery still reports success.
    QVERIFY(m_db.streamQuery(QStringLiteral("SELECT i FROM generate_series(1, 1000000) i"), {},
        [&](const PgResult&) { return ++count < 10; }));
    QCOMPARE(count, 10);
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("SELECT 7"), {}, &r), qPrintable(m_db.errorString()));
    QCOMPARE(r.value(0, 0).toLongLong(), 7);

    // An error in the middle of the rows is reported as a failure.
    count = 0;
    // 10 / (5 - i) divides by zero at i = 5, after four rows; 22012 is PostgreSQL's
    // division-by-zero code, and the SELECT 1 after it shows the connection recovered.
    QVERIFY(!m_db.streamQuery(QStringLiteral("SELECT 10 / (5 - i) FROM generate_series(1, 10) i"), {},
        [&](const PgResult&) { return ++count > 0; }));
    QCOMPARE(m_db.sqlState(), QStringLiteral("22012"));
    QVERIFY(m_db.exec(QStringLiteral("SELECT 1")));
}

void tst_PgConnection::advisoryLockSeenFromAnotherSession()
{
    constexpr qint64 key = 0x42524E4400000001LL; // both halves of the key count
    PgConnection first;
    PgConnection second;
    QVERIFY(connect(first));
    QVERIFY(connect(second));
    // first and second are separate server sessions; m_db only observes, through lockHolders, how
    // many sessions hold the key.
    QCOMPARE(m_db.lockHolders(key), std::optional<int>(0));

    QVERIFY(first.lock(key, PgConnection::LockMode::Shared));
    bool taken = true;
    // Exclusive against a shared holder is refused without waiting. tryLock returns true for an
    // attempt that completed and puts the outcome in taken.
    QVERIFY(second.tryLock(key, PgConnection::LockMode::Exclusive, &taken));
    QVERIFY(!taken);
    QVERIFY(second.tryLock(key, PgConnection::LockMode::Shared, &taken));
    QVERIFY(taken);
    QCOMPARE(m_db.lockHolders(key), std::optional<int>(2));
    // Another key is another lock.
    QCOMPARE(m_db.lockHolders(key + 1), std::optional<int>(0));
    // Flipping bit 40 changes only the upper 32 bits of the key, which shows that half is part of
    // the key too.
    QCOMPARE(m_db.lockHolders(key ^ (qint64(1) << 40)), std::optional<int>(0));

    QVERIFY(first.unlock(key, PgConnection::LockMode::Shared));
    // first took the shared lock once, so a second release of it fails.
    QVERIFY(!first.unlock(key, PgConnection::LockMode::Shared));
    QCOMPARE(m_db.lockHolders(key), std::optional<int>(1));

    // The end of a session releases what it held (once the server has seen the session end).
    second.close();
    // close() does not wait for the server, so QTRY_COMPARE polls until the count drops.
    QTRY_COMPARE(m_db.lockHolders(key), std::optional<int>(0));
    QVERIFY(first.tryLock(key, PgConnection::LockMode::Exclusive, &taken));
    QVERIFY(taken);
    // first now holds the key exclusively, so even a shared attempt from m_db is refused.
    QVERIFY(m_db.tryLock(key, PgConnection::LockMode::Shared, &taken));
    QVERIFY(!taken);
}

void tst_PgConnection::serverProbesASilentPeer()
{
    // A peer that vanished without closing its connection (a computer switched off mid-transaction) must not hold
    // its locks for the system's two hours: the server probes a silent connection and drops it within minutes.
    PgResult r;
    QVERIFY2(m_db.exec(QStringLiteral("SELECT inet_client_addr() IS NOT NULL, "
                                      "(SELECT setting FROM pg_settings WHERE name = 'tcp_keepalives_idle'), "
                                      "(SELECT setting FROM pg_settings WHERE name = 'tcp_keepalives_interval'), "
                                      "(SELECT setting FROM pg_settings WHERE name = 'tcp_keepalives_count')"),
                 {}, &r),
        qPrintable(m_db.errorString()));
    QCOMPARE(r.text(0, 0), QStringLiteral("t")); // over TCP, where the probes apply
    const int idle = r.text(0, 1).toInt();
    const int interval = r.text(0, 2).toInt();
    const int count = r.text(0, 3).toInt();
    const QString seconds = QStringLiteral("%1 + %2 x %3 s").arg(idle).arg(interval).arg(count);
    // idle + interval × count is the longest a silent peer can go before it is dropped: for
    // example 60 + 10 × 6 = 120 s passes, against the 300 s limit.
    QVERIFY2(idle > 0 && interval > 0 && count > 0 && idle + interval * count <= 300, qPrintable(seconds));
}

void tst_PgConnection::connectionFailuresGiveTheReason()
{
    PgConnectOptions options = m_cluster.options();
    PgConnection c;

    options.password = QStringLiteral("wrong password");
    QVERIFY(!c.open(options));
    QVERIFY(!c.isOpen());
    // The server's own reason must reach errorString(), and the name it mentions shows this.
    QVERIFY2(c.errorString().contains(QStringLiteral("brenoda_test")), qPrintable(c.errorString()));

    // A value cannot smuggle in options of its own.
    options = m_cluster.options();
    // The database name with a space and user= must travel as one value; an error that quotes it
    // whole shows it was not read as a second user option.
    options.database = QStringLiteral("brenoda_test user=brenoda_admin");
    QVERIFY(!c.open(options));
    QVERIFY2(c.errorString().contains(QStringLiteral("brenoda_test user=brenoda_admin")), qPrintable(c.errorString()));

    // Nothing listens on the port: it is held by a socket that is bound but never listens.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back.
    // Without listen(), a connection to it is refused at once.
    QVERIFY(fd >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    options = m_cluster.options();
    options.port = ntohs(address.sin_port);
    // The socket is closed only after the attempt, so the port stays taken and unlistened while
    // the open runs.
    const bool opened = c.open(options);
    ::close(fd);
    QVERIFY(!opened);
    QVERIFY2(c.errorString().contains(QString::number(options.port)), qPrintable(c.errorString()));
    QVERIFY(c.errorString().contains(QStringLiteral("127.0.0.1")));
    // After a failed open, c is closed, and exec on it fails with a message of its own.
    QVERIFY(!c.exec(QStringLiteral("SELECT 1")));
    QVERIFY(!c.errorString().isEmpty());

    // The settings' values reach the connection, the SSL mode included: a mode libpq does not know is refused,
    // never taken for a weaker one.
    DatabaseSettings settings;
    settings.host = m_cluster.options().host;
    settings.port = m_cluster.options().port;
    settings.name = m_cluster.options().database;
    settings.user = m_cluster.options().user;
    settings.password = m_cluster.options().password;
    settings.sslMode = QStringLiteral("disable");
    // fromSettings carries host, port, name, user, password and the SSL mode; disable succeeds
    // against this server, which speaks no TLS.
    QVERIFY2(c.open(PgConnectOptions::fromSettings(settings)), qPrintable(c.errorString()));
    settings.sslMode = QStringLiteral("verify-ful");
    QVERIFY(!c.open(PgConnectOptions::fromSettings(settings)));
    QVERIFY2(c.errorString().contains(QStringLiteral("verify-ful")), qPrintable(c.errorString()));
    // The test server speaks no TLS: a mode that demands it fails instead of going on in the clear.
    settings.sslMode = QStringLiteral("require");
    QVERIFY(!c.open(PgConnectOptions::fromSettings(settings)));
}

void tst_PgConnection::clusterGoesAwayWithItsProgram()
{
    // A program that starts a cluster and dies without stopping it (a crash, kill -9) leaves nothing running.
    QProcess owner;
    owner.start(QStringLiteral("sleep"), { QStringLiteral("300") });
    QVERIFY(owner.waitForStarted());
    // The cluster lives in this directory; the test takes the directory's removal as the sign that
    // the cluster was torn down.
    QTemporaryDir base(QStringLiteral("/tmp/brenoda-pg-XXXXXX"));
    QVERIFY(base.isValid());
    const QString dir = base.path();
    int port = 0;
    {
        // Same free-port trick as above, but the socket is released so the cluster can bind the
        // port.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        port = ntohs(address.sin_port);
        ::close(fd);
    }
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    // The script gets start, the data directory, port, password and the owner's pid; the last
    // argument ties the cluster's life to the sleep process.
    script.start(QStringLiteral("/bin/sh"),
        { PgTestCluster::scriptPath(), QStringLiteral("start"), dir, QString::number(port), QStringLiteral("pw"),
            QString::number(owner.processId()) });
    // Creating and starting a cluster can be slow, so up to two minutes are allowed.
    QVERIFY(script.waitForFinished(120000));
    QCOMPARE(script.exitCode(), 0);
    PgConnectOptions options = m_cluster.options();
    options.port = port;
    options.password = QStringLiteral("pw");
    PgConnection c;
    QVERIFY2(c.open(options), qPrintable(c.errorString()));
    c.close();

    // On Unix, kill() sends SIGKILL, so the owner stops nothing itself. Within 30 s the directory
    // must be gone and a new connection refused.
    owner.kill();
    owner.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dir), 30000);
    QVERIFY(!c.open(options));
}

QTEST_GUILESS_MAIN(tst_PgConnection)
#include "tst_PgConnection.moc"
