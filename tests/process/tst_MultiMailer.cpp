#include "PgTestCluster.h"
#include "SmtpTestServer.h"
#include "TestStore.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "db/PgEngine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

/**
 * The real mailer program, several at once and killed at random moments, on one list: every recipient gets its
 * newsletter exactly once, and a second message only after the user was asked about it. The programs run
 * headless and are driven by their start-up hook (BRENODA_AUTOSEND_MS, BRENODA_AUTOIMPORT), the messages counted
 * at a loopback server. Each mailer has a settings folder of its own, as on separate computers; the list is an
 * SQLite file in one shared folder, or with BRENODA_TEST_STORE=postgresql one database on a throwaway server.
 */
class tst_MultiMailer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeMailersSendEachRecipientOnce();
    void killedMailersNeverResendWithoutAsking();
    void twoHomesImportAndSendTogether();

private:
    struct Mailer
    {
        std::unique_ptr<QProcess> process;
        QByteArray output;
    };

    /** A new database for the list: on a server a fresh, empty one, which the first mailer fills. */
    bool makeDatabase();
    /** A list of @p count recipients r0001@example.org... in a new database with the program's tables. */
    bool makeList(int count);
    /** Every row of a query on the list, each row's values joined by "|". */
    QStringList listRows(const QString& sql) const;
    /**
     * A mailer with a settings folder of its own, on the shared list and the test server; it sends when
     * @p paceMs is not negative and imports @p importFile first when one is named.
     */
    std::unique_ptr<QProcess> startMailer(
        int index, int paceMs, bool answerYes, int claimStaleMinutes, const QString& importFile = QString());
    /** Waits for @p m to end by itself with exit code 0 and keeps the rest of its output. */
    static bool finishes(Mailer& m, int timeoutMs);
    /** The number of sent messages on the END line of a run, -1 when there is none. */
    static int sentCount(const QByteArray& output);
    /** Names each recipient that did not get exactly one message (empty when all did). */
    QStringList notExactlyOnce(int recipients) const;
    /** How many messages each recipient got. */
    QHash<QString, int> messagesPerRecipient() const;
    static bool waitForLine(QProcess& process, QByteArray& output, const QByteArray& tag, int timeoutMs);
    static QStringList linesOf(const QByteArray& output, const QByteArray& tag);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SmtpTestServer> m_server;
    QString m_newsletter;
    std::optional<PgConnectOptions> m_serverDb; // the list's server database on PostgreSQL
};

void tst_MultiMailer::initTestCase()
{
    if (!TestStore::isPostgreSql())
        return;
    QString error;
    PgTestCluster* cluster = TestStore::cluster(&error);
    QVERIFY2(cluster, qPrintable(error));
    // The mailers have no keyring entry for the database: libpq takes the password from their environment.
    qputenv("PGPASSWORD", cluster->options().password.toUtf8());
}

void tst_MultiMailer::init()
{
    m_serverDb.reset();
    m_env = std::make_unique<TestEnvironment>();
    m_server = std::make_unique<SmtpTestServer>();
    m_newsletter = m_env->root() + QStringLiteral("/level.txt");
    QVERIFY(writeFile(m_newsletter, "Kedves [Nev]!\nŐszi hírek.\n"));
}

void tst_MultiMailer::cleanup()
{
    m_server.reset();
    m_env.reset();
}

bool tst_MultiMailer::makeDatabase()
{
    // The folder is there on a server too: the mailer still keeps it in its settings.
    if (!QDir().mkpath(m_env->dataFolder()))
        return false;
    if (!TestStore::isPostgreSql())
        return true;
    QString error;
    m_serverDb = TestStore::freshPgDatabase(&error);
    if (!m_serverDb)
        qWarning("%s", qPrintable(error));
    return m_serverDb.has_value();
}

bool tst_MultiMailer::makeList(int count)
{
    if (!TestStore::isPostgreSql()) {
        QString error;
        if (!Database::createNew(m_env->dataFolder(), &error)) {
            qWarning() << error;
            return false;
        }
        return runSql(m_env->dataFolder(),
            { QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) "
                             "SELECT printf('r%04d@example.org', i), 'Címzett ' || i, 0, 1, 0, 0 FROM n")
                    .arg(count) });
    }
    if (!makeDatabase())
        return false;
    // The tables and name days as the mailer makes them in an empty server database.
    Database db;
    if (!db.openServerForMailer(*m_serverDb, [](const QString&) { return true; })
        || !db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) "
                                   "SELECT 'r' || lpad(i::text, 4, '0') || '@example.org', 'Címzett ' || i, 0, 1, 0, 0 "
                                   "FROM generate_series(1, %1) AS i")
                        .arg(count))) {
        qWarning("%s", qPrintable(db.errorString()));
        return false;
    }
    return true;
}

QStringList tst_MultiMailer::listRows(const QString& sql) const
{
    if (!m_serverDb)
        return queryRows(m_env->dataFolder(), sql);
    Database db;
    if (!db.openServer(*m_serverDb))
        return { QStringLiteral("cannot open: ") + db.errorString() };
    return queryRows(db, sql);
}

std::unique_ptr<QProcess> tst_MultiMailer::startMailer(
    int index, int paceMs, bool answerYes, int claimStaleMinutes, const QString& importFile)
{
    const QString home = m_env->root() + QStringLiteral("/home%1").arg(index);
    QByteArray database = "[Database]\nPath=" + m_env->dataFolder().toUtf8();
    if (m_serverDb) {
        // The password is not in the settings: it comes from the environment (see initTestCase()).
        database += "\nDriver=PostgreSQL\nHost=" + m_serverDb->host.toUtf8()
            + "\nPort=" + QByteArray::number(m_serverDb->port) + "\nName=" + m_serverDb->database.toUtf8()
            + "\nUser=" + m_serverDb->user.toUtf8() + "\nSSLMode=disable";
    }
    const QByteArray settings = database + "\nLastFile=" + m_newsletter.toUtf8()
        + "\n[Internet]\nHost=" + m_server->host().toUtf8() + "\nPort=" + QByteArray::number(m_server->port())
        + "\nFrom=hirlevel@example.org\nFromName=Hírlevél\nClaimStaleMinutes=" + QByteArray::number(claimStaleMinutes)
        + "\n[Defaults]\nSubject=Őszi hírek\n";
    if (!writeFile(home + QStringLiteral("/Brenoda/Brenoda.ini"), settings))
        return nullptr;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("BRENODA_NO_KEYRING"), QStringLiteral("1"));
    if (paceMs >= 0)
        env.insert(QStringLiteral("BRENODA_AUTOSEND_MS"), QString::number(paceMs));
    if (!importFile.isEmpty())
        env.insert(QStringLiteral("BRENODA_AUTOIMPORT"), importFile);
    env.insert(QStringLiteral("BRENODA_AUTOANSWER"), answerYes ? QStringLiteral("yes") : QStringLiteral("no"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(BRENODA_MAILER_PROGRAM), QStringList());
    return process;
}

QHash<QString, int> tst_MultiMailer::messagesPerRecipient() const
{
    QHash<QString, int> counts;
    for (const ReceivedMessage& m : m_server->messages()) {
        for (const QString& to : m.rcptTos)
            ++counts[to];
    }
    return counts;
}

bool tst_MultiMailer::waitForLine(QProcess& process, QByteArray& output, const QByteArray& tag, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        output += process.readAllStandardOutput();
        if (!linesOf(output, tag).isEmpty())
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
}

QStringList tst_MultiMailer::linesOf(const QByteArray& output, const QByteArray& tag)
{
    QStringList lines;
    for (const QByteArray& line : output.split('\n')) {
        if (line == tag || line.startsWith(tag + ' '))
            lines << QString::fromUtf8(line.mid(tag.size() + 1));
    }
    return lines;
}

bool tst_MultiMailer::finishes(Mailer& m, int timeoutMs)
{
    const bool ended = m.process->waitForFinished(timeoutMs);
    m.output += m.process->readAllStandardOutput();
    if (!ended)
        m.output += "(still running)\n";
    else if (m.process->exitStatus() != QProcess::NormalExit)
        m.output += "(crashed)\n";
    else if (m.process->exitCode() != 0)
        m.output += "(exit code " + QByteArray::number(m.process->exitCode()) + ")\n";
    return ended && m.process->exitStatus() == QProcess::NormalExit && m.process->exitCode() == 0;
}

int tst_MultiMailer::sentCount(const QByteArray& output)
{
    static const QRegularExpression sent(QStringLiteral("Elküldve: (\\d+),"));
    const QStringList end = linesOf(output, "END");
    const QRegularExpressionMatch match = end.isEmpty() ? QRegularExpressionMatch() : sent.match(end.constLast());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList tst_MultiMailer::notExactlyOnce(int recipients) const
{
    QHash<QString, int> counts = messagesPerRecipient();
    QStringList wrong;
    for (int i = 1; i <= recipients; ++i) {
        const QString address = QStringLiteral("r%1@example.org").arg(i, 4, 10, QChar(u'0'));
        const int got = counts.take(address);
        if (got != 1)
            wrong << QStringLiteral("%1: %2").arg(address).arg(got);
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        wrong << QStringLiteral("%1 (not on the list): %2").arg(it.key()).arg(it.value());
    return wrong;
}

void tst_MultiMailer::threeMailersSendEachRecipientOnce()
{
    constexpr int Recipients = 2000;
    QVERIFY(makeList(Recipients));
    QVERIFY2(m_server->start({ .dataDelay = 0.005 }), qPrintable(m_server->errorString()));

    std::vector<Mailer> mailers(3);
    for (int i = 0; i < 3; ++i) {
        mailers[i].process = startMailer(i, 5, true, 10);
        QVERIFY(mailers[i].process);
    }
    for (Mailer& m : mailers) {
        QVERIFY2(finishes(m, 600000), m.output.constData());
        QVERIFY2(!linesOf(m.output, "STARTED").isEmpty(), m.output.constData());
        // Nobody was asked: no claim was left behind.
        QCOMPARE(linesOf(m.output, "ERROR"), QStringList());
    }

    const QStringList wrong = notExactlyOnce(Recipients);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(listRows(QStringLiteral("SELECT COUNT(*), SUM(Kuldve), COUNT(claim_by), COUNT(claim_at) FROM emil")),
        QStringList { QStringLiteral("%1|%1|0|0").arg(Recipients) });
    // Each mailer did its share: the work was split, not done by the first one alone.
    for (const Mailer& m : mailers)
        QVERIFY2(sentCount(m.output) > 0, m.output.constData());
}

void tst_MultiMailer::killedMailersNeverResendWithoutAsking()
{
    constexpr int Recipients = 150;
    constexpr int Kills = 10;
    QVERIFY(makeList(Recipients));
    // The server keeps each message and then waits before it says so: a mailer killed in that wait has sent a
    // message it never heard of.
    QVERIFY2(m_server->start({ .acceptDelay = 0.1 }), qPrintable(m_server->errorString()));

    std::unique_ptr<PgEngine> probe;
    if (m_serverDb) {
        probe = std::make_unique<PgEngine>();
        QVERIFY2(probe->open(*m_serverDb), qPrintable(probe->lastError()));
    }

    QHash<QString, int> allowedAgain; // recipients named in a question answered Igen
    int questions = 0;
    auto account = [&](const QByteArray& output, bool answerYes) {
        const QStringList boxes = linesOf(output, "BOX").filter(QStringLiteral("Újraküldi nekik?"));
        if (boxes.isEmpty())
            return;
        ++questions;
        const QStringList named = linesOf(output, "ERROR");
        static const QRegularExpression count(QStringLiteral("^(\\d+) címzettnél nem biztos, hogy a levél elment, "
                                                             "mert a küldés megszakadt\\. Újraküldi nekik\\?$"));
        const QRegularExpressionMatch match = count.match(boxes.constFirst());
        QVERIFY2(match.hasMatch(), qPrintable(boxes.constFirst()));
        QCOMPARE(match.captured(1).toInt(), named.size());
        if (answerYes) {
            for (const QString& address : named)
                ++allowedAgain[address];
        }
    };

    for (int kill = 0; kill < Kills; ++kill) {
        const bool answerYes = kill % 3 != 2; // now and then the user says Nem
        Mailer m { startMailer(kill, 5, answerYes, 0), {} };
        QVERIFY(m.process);
        QVERIFY2(waitForLine(*m.process, m.output, "STARTED", 60000), m.output.constData());
        account(m.output, answerYes);
        QTest::qWait(300 + int(QRandomGenerator::global()->bounded(1200)));
        m.process->kill();
        QVERIFY(m.process->waitForFinished(10000));
        // On a server the killed mailer's session ends with it, and every lock it held with the session: the
        // next mailer must not find the list held.
        if (probe)
            QTRY_COMPARE_WITH_TIMEOUT(probe->holdHolders(), 0, 10000);
        // A claim counts as left behind from the second after it was made.
        QTest::qWait(1100);
    }

    // The last mailer is let run to the end and sends everyone who is still due, after asking.
    Mailer last { startMailer(Kills, 5, true, 0), {} };
    QVERIFY(last.process);
    QVERIFY2(last.process->waitForFinished(300000), "the last mailer did not finish its run");
    last.output += last.process->readAllStandardOutput();
    account(last.output, true);
    QVERIFY2(!linesOf(last.output, "END").isEmpty(), last.output.constData());
    QTest::qWait(300); // the server's answer to the last message is on its way

    const QHash<QString, int> counts = messagesPerRecipient();
    QStringList wrong;
    for (int i = 1; i <= Recipients; ++i) {
        const QString address = QStringLiteral("r%1@example.org").arg(i, 4, 10, QChar(u'0'));
        const int got = counts.value(address);
        if (got < 1 || got > 1 + allowedAgain.value(address))
            wrong << QStringLiteral("%1: %2 message(s), asked about %3 time(s)")
                         .arg(address)
                         .arg(got)
                         .arg(allowedAgain.value(address));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QVERIFY2(questions > 0, "no kill left a message the mailer never heard of: the test proved nothing");
    QCOMPARE(listRows(QStringLiteral("SELECT COUNT(*) FROM emil WHERE claim_by IS NOT NULL")),
        QStringList { QStringLiteral("0") });
}

void tst_MultiMailer::twoHomesImportAndSendTogether()
{
    constexpr int Recipients = 1000;
    QVERIFY(makeDatabase());
    QByteArray list;
    for (int i = 1; i <= Recipients; ++i)
        list += QStringLiteral("r%1@example.org;Címzett %2;1\r\n").arg(i, 4, 10, QChar(u'0')).arg(i).toUtf8();
    const QString listFile = m_env->root() + QStringLiteral("/lista.txt");
    QVERIFY(writeFile(listFile, list));
    QVERIFY2(m_server->start({ .dataDelay = 0.005 }), qPrintable(m_server->errorString()));

    // The first computer starts on the new database (a server database is empty: the program asks whether to
    // make its tables) and imports the list.
    Mailer importer { startMailer(0, -1, true, 10, listFile), {} };
    QVERIFY(importer.process);
    QVERIFY2(finishes(importer, 120000), importer.output.constData());
    QCOMPARE(linesOf(importer.output, "IMPORTED"), QStringList { QStringLiteral("%1 0").arg(Recipients) });
    QCOMPARE(linesOf(importer.output, "BOX").filter(QStringLiteral("üres")).size(), m_serverDb ? 1 : 0);
    QCOMPARE(m_server->messages().size(), 0);

    // Both computers send at once, each from a settings folder of its own.
    std::vector<Mailer> mailers(2);
    for (int i = 0; i < 2; ++i) {
        mailers[i].process = startMailer(i, 5, true, 10);
        QVERIFY(mailers[i].process);
    }
    int sent = 0;
    for (Mailer& m : mailers) {
        QVERIFY2(finishes(m, 300000), m.output.constData());
        const int mine = sentCount(m.output);
        QVERIFY2(mine > 0, m.output.constData());
        sent += mine;
    }
    QCOMPARE(sent, Recipients);
    const QStringList wrong = notExactlyOnce(Recipients);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(listRows(QStringLiteral("SELECT COUNT(*), SUM(Kuldve), COUNT(claim_by) FROM emil")),
        QStringList { QStringLiteral("%1|%1|0").arg(Recipients) });
}

QTEST_GUILESS_MAIN(tst_MultiMailer)
#include "tst_MultiMailer.moc"
