#include "SmtpTestServer.h"
#include "TestSupport.h"
#include "db/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

/**
 * The real mailer program, several at once and killed at random moments, on one list: every recipient gets its
 * newsletter exactly once, and a second message only after the user was asked about it. The programs run
 * headless and are driven by their start-up hook (BRENODA_AUTOSEND_MS), the messages counted at a loopback
 * server.
 */
class tst_MultiMailer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void threeMailersSendEachRecipientOnce();
    void killedMailersNeverResendWithoutAsking();

private:
    struct Mailer
    {
        std::unique_ptr<QProcess> process;
        QByteArray output;
    };

    /** A list of @p count recipients r0001@example.org... in a new database. */
    bool makeList(int count);
    /** A mailer with a settings folder of its own, on the shared list and the test server. */
    std::unique_ptr<QProcess> startMailer(int index, int paceMs, bool answerYes, int claimStaleMinutes);
    /** How many messages each recipient got. */
    QHash<QString, int> messagesPerRecipient() const;
    static bool waitForLine(QProcess& process, QByteArray& output, const QByteArray& tag, int timeoutMs);
    static QStringList linesOf(const QByteArray& output, const QByteArray& tag);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SmtpTestServer> m_server;
    QString m_newsletter;
};

void tst_MultiMailer::init()
{
    if (qEnvironmentVariable("BRENODA_TEST_STORE").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0)
        QSKIP("The mailer program cannot open a PostgreSQL list yet; this test runs on SQLite only.");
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

bool tst_MultiMailer::makeList(int count)
{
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

std::unique_ptr<QProcess> tst_MultiMailer::startMailer(int index, int paceMs, bool answerYes, int claimStaleMinutes)
{
    const QString home = m_env->root() + QStringLiteral("/home%1").arg(index);
    const QByteArray settings = "[Database]\nPath=" + m_env->dataFolder().toUtf8()
        + "\nLastFile=" + m_newsletter.toUtf8() + "\n[Internet]\nHost=" + m_server->host().toUtf8() + "\nPort="
        + QByteArray::number(m_server->port()) + "\nFrom=hirlevel@example.org\nFromName=Hírlevél\nClaimStaleMinutes="
        + QByteArray::number(claimStaleMinutes) + "\n[Defaults]\nSubject=Őszi hírek\n";
    if (!writeFile(home + QStringLiteral("/Brenoda/Brenoda.ini"), settings))
        return nullptr;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("BRENODA_NO_KEYRING"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRENODA_AUTOSEND_MS"), QString::number(paceMs));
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
        QVERIFY2(m.process->waitForFinished(600000), "a mailer did not finish its run");
        m.output += m.process->readAllStandardOutput();
        QCOMPARE(m.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m.process->exitCode(), 0);
        QVERIFY2(!linesOf(m.output, "STARTED").isEmpty(), m.output.constData());
        // Nobody was asked: no claim was left behind.
        QCOMPARE(linesOf(m.output, "ERROR"), QStringList());
    }

    const QHash<QString, int> counts = messagesPerRecipient();
    QCOMPARE(counts.size(), Recipients);
    QStringList wrong;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() != 1)
            wrong << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(queryRows(m_env->dataFolder(),
                 QStringLiteral("SELECT COUNT(*), SUM(Kuldve), COUNT(claim_by), COUNT(claim_at) FROM emil")),
        QStringList { QStringLiteral("%1|%1|0|0").arg(Recipients) });
    // Each mailer did its share: the work was split, not done by the first one alone.
    for (const Mailer& m : mailers) {
        const QStringList end = linesOf(m.output, "END");
        QVERIFY2(!end.isEmpty() && !end.constLast().contains(QStringLiteral("Elküldve: 0,")), m.output.constData());
    }
}

void tst_MultiMailer::killedMailersNeverResendWithoutAsking()
{
    constexpr int Recipients = 150;
    constexpr int Kills = 10;
    QVERIFY(makeList(Recipients));
    // The server keeps each message and then waits before it says so: a mailer killed in that wait has sent a
    // message it never heard of.
    QVERIFY2(m_server->start({ .acceptDelay = 0.1 }), qPrintable(m_server->errorString()));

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
    QCOMPARE(queryRows(m_env->dataFolder(), QStringLiteral("SELECT COUNT(*) FROM emil WHERE claim_by IS NOT NULL")),
        QStringList { QStringLiteral("0") });
}

QTEST_GUILESS_MAIN(tst_MultiMailer)
#include "tst_MultiMailer.moc"
