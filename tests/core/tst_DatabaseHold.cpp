/*
 * Checks that maintenance runs and mailer opens of one data folder shut each other out. One test
 * holds two mailer databases open and checks that both IndexRebuilder and VersionUpgrader refuse
 * with a holder count that drops as mailers close, and that the rebuild succeeds only once none is
 * left. Another takes an exclusive hold and checks that a mailer open is refused until the hold is
 * closed. A third runs this same executable as a child mailer, kills it, and checks that its hold
 * does not outlast the process. main serves as that child when it is given HoldArgument and the
 * folder.
 */
#include "TestSupport.h"
#include "db/Database.h"
#include "maintenance/IndexRebuilder.h"
#include "maintenance/VersionUpgrader.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

class tst_DatabaseHold : public QObject
{
    Q_OBJECT

private slots:
    void maintenanceRefusedWhileMailersOpen();
    void mailerRefusedDuringMaintenance();
    void killedMailerDoesNotBlock();
};

namespace {

const QString HoldArgument = QStringLiteral("--hold-as-mailer");

// The holders line of the refusal, counted over every mailer that has the folder open.
QString holdersText(int count)
{
    // The count is filled into the refusal text, so each test can compare errorString() exactly
    // for a given number of open mailers.
    return QStringLiteral("Az adatbázist %1 futó Brenoda program tartja nyitva.").arg(count);
}

} // namespace

void tst_DatabaseHold::maintenanceRefusedWhileMailersOpen()
{
    TestEnvironment env;
    const QString folder = env.dataFolder();
    auto first = std::make_unique<Database>();
    QVERIFY2(first->openForMailer(folder), qPrintable(first->errorString()));
    auto second = std::make_unique<Database>();
    QVERIFY2(second->openForMailer(folder), qPrintable(second->errorString()));
    // Dropping the index gives IndexRebuilder visible work, so the later sqlite_master counts show
    // whether a run actually changed the schema.
    QVERIFY(runSql(folder, { QStringLiteral("DROP INDEX idx_kuldve") }));

    // Both mailers are idle: no transaction, no statement, only the open database.
    for (int open : { 2, 1 }) {
        // The first pass runs with both mailers open and expects 2 holders. Resetting second at
        // the end of the pass leaves 1 holder for the second pass, and the second reset on an
        // empty pointer does nothing.
        IndexRebuilder rebuilder(folder);
        QCOMPARE(rebuilder.run(), IndexRebuilder::Result::InUse);
        QCOMPARE(rebuilder.errorString(), holdersText(open));
        VersionUpgrader upgrader(folder);
        QCOMPARE(upgrader.run(), VersionUpgrader::Result::InUse);
        QCOMPARE(upgrader.errorString(), holdersText(open));
        second.reset();
    }
    // Refused runs must leave the schema untouched, so the dropped index is still missing after
    // both passes.
    QCOMPARE(queryRows(folder, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'idx_kuldve'")),
        QStringList { "0" });

    // Once the last mailer closes, no holder is left, and the rebuild succeeds and recreates the
    // index: the count goes from 0 to 1.
    first.reset();
    IndexRebuilder rebuilder(folder);
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
    QCOMPARE(queryRows(folder, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'idx_kuldve'")),
        QStringList { "1" });
}

void tst_DatabaseHold::mailerRefusedDuringMaintenance()
{
    TestEnvironment env;
    const QString folder = env.dataFolder();
    {
        // This scoped mailer creates the database and closes it again, so openExisting below finds
        // a file while no mailer holds it.
        Database created;
        QVERIFY(created.openForMailer(folder));
    }
    Database maintenance;
    QVERIFY(maintenance.openExisting(folder));
    QVERIFY(maintenance.takeHold(DatabaseHold::Mode::Exclusive));
    Database mailer;
    // While the exclusive hold is taken, a mailer open fails and holdRefused() tells this case
    // apart from other open failures.
    QVERIFY(!mailer.openForMailer(folder));
    QVERIFY(mailer.holdRefused());
    QCOMPARE(
        mailer.errorString(), QStringLiteral("Az adatbázison éppen karbantartás fut. Próbálja újra, ha befejeződött."));
    // A refused open leaves the object closed, and the same object can open successfully once
    // close() releases the maintenance hold.
    QVERIFY(!mailer.isOpen());
    maintenance.close();
    QVERIFY2(mailer.openForMailer(folder), qPrintable(mailer.errorString()));
}

void tst_DatabaseHold::killedMailerDoesNotBlock()
{
    TestEnvironment env;
    const QString folder = env.dataFolder();
    QProcess mailer;
    mailer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this test binary run with HoldArgument and the folder, which main handles in
    // its first branch.
    mailer.start(QCoreApplication::applicationFilePath(), { HoldArgument, folder });
    QVERIFY(mailer.waitForStarted());
    // The rebuild is only tried after "ready" arrives, so the child already holds the folder open;
    // a child that fails to open writes its error to the forwarded stderr and exits with 1
    // instead.
    QVERIFY(mailer.waitForReadyRead(60000));
    QCOMPARE(mailer.readLine().trimmed(), QByteArray("ready"));

    IndexRebuilder refused(folder);
    QCOMPARE(refused.run(), IndexRebuilder::Result::InUse);
    QCOMPARE(refused.errorString(), holdersText(1));

    mailer.kill(); // SIGKILL: the program ends without closing anything
    QVERIFY(mailer.waitForFinished());
    // This succeeds although the killed child never closed its database, so the hold must end with
    // the process.
    IndexRebuilder rebuilder(folder);
    QCOMPARE(rebuilder.run(), IndexRebuilder::Result::Done);
}

// Besides the tests, the program can stand in for a running mailer: it opens the database of a folder, says
// "ready" and waits until it is killed.
int main(int argc, char** argv)
{
    // Exactly two arguments, the first being HoldArgument, make this process act as a mailer
    // instead of running the tests.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == HoldArgument) {
        QCoreApplication app(argc, argv);
        Database db;
        if (!db.openForMailer(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "%s\n", qPrintable(db.errorString()));
            return 1;
        }
        // The flush pushes "ready" through the pipe at once; without it, the parent's
        // waitForReadyRead could wait for buffered output.
        std::printf("ready\n");
        std::fflush(stdout);
        // The event loop keeps the process, and its open database, alive until it is killed.
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    tst_DatabaseHold tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_DatabaseHold.moc"
