/*
 * Drives SendRun, the sending loop, over an AddressTable view, a Database opened through TestStore
 * and an SmtpTestServer on loopback that records each message it receives. init builds these in
 * dependency order and wires SendRun to m_content and m_sender through provider lambdas that read
 * the members at call time, so a test can change the text, attachments or sender between sends.
 * The recipientFailed, finished and stopped signals are gathered into string lists that tests
 * compare with exact texts, the sent and error counts included. Each test fills the list through
 * addRecipient, starts a run, a test send, a confirmation or a reset, waits for the matching
 * signal and checks the received messages against the Kuldve flags and claims read back from the
 * database.
 */
#include "SmtpTestServer.h"
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/MessageBuilder.h"
#include "mail/PreSendCheck.h"
#include "mail/SendRun.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

#include <memory>

/** The sending run over a real database file and the loopback SMTP server. */
class tst_SendRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void intervals_data();
    void intervals();
    void runSendsMergedMessagesAndSetsFlags();
    void refusedRecipientIsListedAndTheRunGoesOn();
    void lastRecipientRefusedEndsTheRun();
    void serverDownAndEmptyList();
    void silentServerTimesOutOneLineWindowResponsive();
    void pauseDuringAMessageHoldsAndResumes();
    void editorHoldingARecordMakesTheRunWait();
    void testSend();
    void resetClearsFlagsAndNamesTheNameless();
    void confirmationMail();
    void charsetsAndAttachments();
    void unsavedFlagStopsTheRun_data();
    void unsavedFlagStopsTheRun();
    void unreadableFlagStopsTheRunBeforeSending();
    void runKeepsItsPlaceWhateverMovesTheCursor();
    void otherComputersChangesAreSeenBeforeASend();
    void confirmationAskedForWhileTheRunConnects();
    void stalledServerIsGivenUpInBoundedTime();
    void addressesThatWouldCarrySmtpParameters();
    void mimeAttachmentsArriveByteForByte();
    void unsubscribeHeadersMergedPerRecipient();
    void hourlyCapHoldsTheRun();
    void preSendFindings_data();
    void preSendFindings();
    void recipientClaimedByAnotherMailerIsSkipped();
    void interruptedRecipientsWaitForTheUsersAnswer();

private:
    // Adds a row through the table's insert and post; a null QString becomes NULL in the column,
    // while an empty one stays an empty string.
    void addRecipient(const QString& address, const QString& name, const QVariant& sent = QVariant(), int group = 0,
        const QString& vnev = QString(), const QString& knev = QString());
    // SMTP settings for the running test server with 2000 ms connect and message timeouts.
    SmtpConfig config() const;
    // Kuldve of the row, or the string missing once the row is gone.
    QVariant flagOf(const QString& address);
    /** "address|claim_by" of every claimed recipient, in address order. */
    QStringList claims();
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<AddressTable> m_table;
    std::unique_ptr<SmtpTestServer> m_server;
    // Holds references to m_table and m_db, so cleanup destroys it before them.
    std::unique_ptr<SendRun> m_run;
    // Read through the content provider on each send, so changes between sends take effect.
    SendContent m_content;
    SenderInfo m_sender;
    // One entry per recipientFailed: the error text and the address joined by a semicolon.
    QStringList m_errors;
    // Texts of finished and stopped, in order; a stopped run leaves m_finished empty.
    QStringList m_finished;
    QStringList m_stopped;
};

void tst_SendRun::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QDir().mkpath(m_env->dataFolder());
    m_db = std::make_unique<Database>();
    QVERIFY2(TestStore::openForMailer(*m_db, m_env->dataFolder()), qPrintable(m_db->errorString()));
    m_table = std::make_unique<AddressTable>(*m_db);
    QVERIFY(m_table->open());
    m_server = std::make_unique<SmtpTestServer>();
    // SendRun works on the same table and database the tests write through.
    m_run = std::make_unique<SendRun>(*m_table, *m_db);
    // Two body lines with vnev and KNEV placeholders and a subject with Nev; the body's
    // placeholders are filled from each recipient's row.
    m_content = SendContent { { QStringLiteral("Kedves [vnev] [KNEV]!"), QStringLiteral("Őszi hírek.") },
        QStringLiteral("Hírlevél [Nev]"), {} };
    // The last true switches the counter line at the end of each body on.
    m_sender = SenderInfo { QStringLiteral("hirlevel@example.org"), QStringLiteral("Példa Kft."),
        QStringLiteral("Példa Cég"), true };
    // The lambdas capture this and return the members by value on each call.
    m_run->setContentProvider([this] { return m_content; });
    m_run->setSenderProvider([this] { return m_sender; });
    // init runs before each test, so these lists hold only the current test's signals.
    m_errors.clear();
    m_finished.clear();
    m_stopped.clear();
    connect(m_run.get(), &SendRun::recipientFailed, this,
        [this](const QString& error, const QString& address) { m_errors << error + u';' + address; });
    connect(m_run.get(), &SendRun::finished, this, [this](const QString& text) { m_finished << text; });
    connect(m_run.get(), &SendRun::stopped, this, [this](const QString& text) { m_stopped << text; });
}

void tst_SendRun::cleanup()
{
    m_run.reset();
    m_server.reset();
    m_table.reset();
    m_db.reset();
    m_env.reset();
}

void tst_SendRun::addRecipient(const QString& address, const QString& name, const QVariant& sent, int group,
    const QString& vnev, const QString& knev)
{
    // insert opens a new record; the values below are written only by post, which must succeed.
    QVERIFY(m_table->insert());
    m_table->setValue(AddressTable::Emil, address);
    // A null name stores NULL; an empty name stays an empty string, as the reset test needs.
    m_table->setValue(AddressTable::Nev, name.isNull() ? QVariant() : QVariant(name));
    m_table->setValue(AddressTable::Kuldve, sent);
    m_table->setValue(AddressTable::Csoport, group);
    m_table->setValue(AddressTable::Vnev, vnev.isNull() ? QVariant() : QVariant(vnev));
    m_table->setValue(AddressTable::Knev, knev.isNull() ? QVariant() : QVariant(knev));
    QVERIFY2(m_table->post(), qPrintable(m_table->errorString()));
}

SmtpConfig tst_SendRun::config() const
{
    SmtpConfig c;
    c.host = m_server->host();
    c.port = m_server->port();
    c.connectTimeoutMs = 2000;
    c.messageTimeoutMs = 2000;
    return c;
}

QVariant tst_SendRun::flagOf(const QString& address)
{
    TestQuery q(*m_db);
    q.prepare(QStringLiteral("SELECT Kuldve FROM emil WHERE Emil = ?"));
    q.addBindValue(address);
    if (!q.exec() || !q.next())
        return QStringLiteral("missing");
    return q.value(0);
}

QStringList tst_SendRun::claims()
{
    QStringList rows;
    TestQuery q(*m_db);
    if (!q.exec(QStringLiteral("SELECT Emil, claim_by FROM emil WHERE claim_by IS NOT NULL ORDER BY Emil")))
        return { QStringLiteral("query failed") };
    while (q.next())
        rows << q.value(0).toString() + u'|' + q.value(1).toString();
    return rows;
}

void tst_SendRun::intervals_data()
{
    // Index into the interval list and the expected milliseconds.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("ms");
    QTest::newRow("0,5 sec") << 0 << 500;
    QTest::newRow("1 sec") << 1 << 1000;
    QTest::newRow("9 sec") << 9 << 9000;
    // Indexes outside the list, -1 or 10, both fall back to 2000.
    QTest::newRow("none chosen") << -1 << 2000;
    QTest::newRow("past the list") << 10 << 2000;
}

void tst_SendRun::intervals()
{
    QFETCH(int, index);
    QFETCH(int, ms);
    QCOMPARE(SendRun::intervalForIndex(index), ms);
}

void tst_SendRun::runSendsMergedMessagesAndSetsFlags()
{
    QVERIFY(m_server->start());
    // First recipient: flag NULL, vnev and knev set; the second is already sent; the third has
    // flag false and only knev.
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"), QVariant(), 0, QStringLiteral("Kiss"),
        QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Nagy Béla"), true);
    addRecipient(
        QStringLiteral("cili@example.org"), QStringLiteral("Cili"), false, 0, QString(), QStringLiteral("Cili"));
    m_table->first();
    QSignalSpy subjects(m_run.get(), &SendRun::subjectUsed);
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 50);
    QVERIFY(finished.wait(15000));
    // The already-sent recipient is skipped, so two messages and no error.
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 2, hiba: 0") });
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!subjects.isEmpty());

    const auto received = m_server->messages();
    QCOMPARE(received.size(), 2);
    const ReceivedMessage& a = received.at(0);
    QCOMPARE(a.rcptTos, QStringList { QStringLiteral("anna@example.org") });
    QCOMPARE(a.subject, QStringLiteral("Hírlevél [Nev]")); // the subject is not merged
    QCOMPARE(a.from, QStringLiteral("\"Példa Kft.\" <hirlevel@example.org>"));
    QCOMPARE(a.organization, QStringLiteral("Példa Cég"));
    // The merged text fits ISO-8859-2, so that charset is chosen.
    QCOMPARE(a.charset, QStringLiteral("iso-8859-2"));
    // [vnev] and [KNEV] are merged whatever their case; the closing 3/1 is the list's three
    // records and this recipient's position 1.
    QCOMPARE(a.body, QStringLiteral("Kedves Kiss Anna!\nŐszi hírek.\n\n\n3/1\n\n"));
    // With no vnev the empty value leaves two spaces, and this is record 3 of 3.
    QCOMPARE(received.at(1).body, QStringLiteral("Kedves  Cili!\nŐszi hírek.\n\n\n3/3\n\n"));
    // The second address already had 1; the other two got it when sent.
    for (const QString& address :
        { QStringLiteral("anna@example.org"), QStringLiteral("bela@example.org"), QStringLiteral("cili@example.org") })
        QCOMPARE(flagOf(address).toInt(), 1);

    // Everything sent: the next start walks to the end and sends nothing; without the counter two empty lines.
    m_finished.clear();
    // From the top again every flag is 1, so the run ends with zero sent and the server still
    // holds two messages.
    m_table->first();
    m_run->start(config(), 10);
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 0, hiba: 0") });
    QCOMPARE(m_server->messages().size(), 2);
    m_sender.counter = false;
    QCOMPARE(SendRun::bodyFor({ QStringLiteral("x") }, QVariantList(AddressTable::FieldCount), false, 5, 2),
        (QStringList { "x", "", "" }));
}

void tst_SendRun::refusedRecipientIsListedAndTheRunGoesOn()
{
    // The server refuses this address, with an error text starting with the 550 reply code.
    QVERIFY(m_server->start({ .refuse = { QStringLiteral("rossz@example.org") } }));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("rossz@example.org"), QStringLiteral("Rossz"));
    addRecipient(QStringLiteral("zoli@example.org"), QStringLiteral("Zoli"));
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 2, hiba: 1") });
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.at(0).startsWith(QStringLiteral("550")), qPrintable(m_errors.at(0)));
    QVERIFY(m_errors.at(0).endsWith(QStringLiteral(";rossz@example.org")));
    // A refused recipient keeps its NULL flag and the run goes on to the next one.
    QVERIFY(flagOf(QStringLiteral("rossz@example.org")).isNull());
    QCOMPARE(flagOf(QStringLiteral("zoli@example.org")).toInt(), 1);
    const auto received = m_server->messages();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(1).rcptTos, QStringList { QStringLiteral("zoli@example.org") });
    // Sent or refused, every outcome let go of its claim.
    QCOMPARE(claims(), QStringList());
}

void tst_SendRun::lastRecipientRefusedEndsTheRun()
{
    // Every message of the run fails: the end says so in its figures.
    QVERIFY(m_server->start({ .refuse = { QStringLiteral("anna@example.org"), QStringLiteral("zz@example.org") } }));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("zz@example.org"), QStringLiteral("Z"));
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    // When every message failed, finished carries FailedAtEndText instead of DoneText.
    QCOMPARE(m_finished, QStringList { SendRun::FailedAtEndText + QStringLiteral("\nElküldve: 0, hiba: 2") });
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    // The run closed its SMTP session at the end.
    QVERIFY(!m_run->session().isConnected());
}

void tst_SendRun::serverDownAndEmptyList()
{
    // An empty list ends at once, cleanly.
    QVERIFY(m_server->start());
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    // With no rows the run finishes at once, still with the 0 and 0 figures.
    m_run->start(config(), 10);
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 0, hiba: 0") });

    // Nobody listens: the run does not start.
    const SmtpConfig down = config();
    // The settings were taken while the server ran, so the retry targets the same host and port
    // after stop.
    m_server->stop();
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    QSignalSpy failed(m_run.get(), &SendRun::connectFailed);
    m_run->start(down, 10);
    // connectFailed carries a non-empty reason and the run falls back to Idle without sending.
    QVERIFY(failed.wait(10000));
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
}

void tst_SendRun::silentServerTimesOutOneLineWindowResponsive()
{
    // The server takes the message but does not answer its end in time.
    QVERIFY(m_server->start({ .dataDelay = 4 }));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    m_table->first();
    SmtpConfig c = config();
    // A delay of 4 keeps the reply to the message's end away past this 800 ms message timeout.
    c.messageTimeoutMs = 800;
    int ticks = 0;
    QTimer ticker;
    // A 50 ms timer counts event loop turns while the run waits; at least 10 ticks shows the wait
    // did not block the loop.
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(c, 10);
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_finished, QStringList { SendRun::FailedAtEndText + QStringLiteral("\nElküldve: 0, hiba: 1") });
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.at(0).endsWith(QStringLiteral(";anna@example.org")));
    // A timed-out message leaves the flag NULL.
    QVERIFY(flagOf(QStringLiteral("anna@example.org")).isNull());
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

void tst_SendRun::pauseDuringAMessageHoldsAndResumes()
{
    // A delay of 0.4 per message leaves time to pause while the first is in flight.
    QVERIFY(m_server->start({ .dataDelay = 0.4 }));
    for (int i = 1; i <= 4; ++i)
        addRecipient(QStringLiteral("r%1@example.org").arg(i), QStringLiteral("R%1").arg(i));
    m_table->first();
    m_run->start(config(), 10);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->messageInFlight(), 10000);
    m_run->pause(); // given while the first message is on its way
    // Pause does not cut the message: the mode stays Running until it completes, then falls to
    // Idle.
    QCOMPARE(m_run->mode(), SendRun::Mode::Running);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Idle, 10000);
    // The extra wait checks that no second message follows the pause.
    QTest::qWait(300);
    QCOMPARE(m_server->messages().size(), 1);
    QCOMPARE(flagOf(QStringLiteral("r1@example.org")).toInt(), 1);
    // The cursor stays on r1, the one sent.
    QCOMPARE(m_table->position(), 1);

    QSignalSpy finished(m_run.get(), &SendRun::finished);
    // Restarting at r1 skips it, its flag now set, and sends r2 to r4 in order.
    m_run->start(config(), 10);
    QVERIFY(finished.wait(20000));
    const auto received = m_server->messages();
    QCOMPARE(received.size(), 4);
    QStringList to;
    for (const auto& m : received)
        to << m.rcptTos;
    QCOMPARE(to, (QStringList { "r1@example.org", "r2@example.org", "r3@example.org", "r4@example.org" }));
}

void tst_SendRun::editorHoldingARecordMakesTheRunWait()
{
    QVERIFY(m_server->start());
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"));
    m_table->first();
    // An open edit on the first record holds it; the run must not send while the edit lasts.
    QVERIFY(m_table->edit());
    m_table->setValue(AddressTable::Nev, QStringLiteral("Anna szerkesztés alatt"));
    m_run->start(config(), 20);
    // 400 ms with no message shows the run waits rather than failing.
    QTest::qWait(400);
    QCOMPARE(m_server->messages().size(), 0);
    QCOMPARE(m_table->state(), AddressTable::State::Edit);
    // post ends the edit and the run goes on to send both.
    QVERIFY(m_table->post());
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_server->messages().size(), 2);
    QCOMPARE(m_table->value(AddressTable::Nev).toString().isEmpty(), false);

    // A bulk pass or an import holds the view the same way: the run waits until it ends.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE emil SET Kuldve = 0")));
    // The flags were reset with SQL past the view, so refresh makes the view see them.
    m_table->refresh();
    m_table->first();
    QVERIFY(m_table->beginBulk());
    m_run->start(config(), 20);
    QTest::qWait(400);
    QCOMPARE(m_server->messages().size(), 2);
    // During the bulk hold the cursor stays on the first record.
    QCOMPARE(m_table->position(), 1);
    QVERIFY(m_table->endBulk());
    QVERIFY(finished.wait(10000));
    // endBulk releases the run: two more messages, four in all.
    QCOMPARE(m_server->messages().size(), 4);
}

void tst_SendRun::testSend()
{
    QVERIFY(m_server->start({ .refuse = { QStringLiteral("rossz@example.org") } }));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("rossz@example.org"), QStringLiteral("Rossz"));
    addRecipient(QStringLiteral("zoli@example.org"), QStringLiteral("Zoli"));
    m_table->first();
    QSignalSpy done(m_run.get(), &SendRun::testFinished);
    // The address is matched to the list whatever its case, and the message goes to the stored
    // lower-case address.
    m_run->testSend(config(), QStringLiteral("ZOLI@Example.org"));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(m_server->messages().size(), 1);
    QCOMPARE(m_server->messages().at(0).rcptTos, QStringList { QStringLiteral("zoli@example.org") });
    // A test send sets no flag, but it moves the cursor to the recipient and closes its session.
    QVERIFY(flagOf(QStringLiteral("zoli@example.org")).isNull());
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("zoli@example.org"));
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    QVERIFY(!m_run->session().isConnected());

    done.clear();
    m_run->testSend(config(), QStringLiteral("senki@example.org"));
    QVERIFY(done.wait(10000));
    // An address not in the list reports false through testFinished.
    QCOMPARE(done.at(0).at(0).toBool(), false);

    // A refused test message: one error line, the cursor moves on, "Kész" all the same.
    done.clear();
    m_run->testSend(config(), QStringLiteral("rossz@example.org"));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_table->value(AddressTable::Emil).toString(), QStringLiteral("zoli@example.org"));

    // During a run the test is refused at its connect and the run goes on.
    m_table->first();
    // The run is started and awaited in Running before the test send is tried.
    m_run->start(config(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Running, 10000);
    QSignalSpy refused(m_run.get(), &SendRun::connectFailed);
    m_run->testSend(config(), QStringLiteral("anna@example.org"));
    // connectFailed fires within the testSend call itself, and the run stays Running.
    QCOMPARE(refused.size(), 1);
    QCOMPARE(m_run->mode(), SendRun::Mode::Running);
    m_run->pause();
}

void tst_SendRun::resetClearsFlagsAndNamesTheNameless()
{
    // One named and sent, one nameless and sent, one with an empty name and unsent; the last two
    // carry another mailer's claim.
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"), true);
    addRecipient(QStringLiteral("nevtelen@example.org"), QString(), true);
    addRecipient(QStringLiteral("ures@example.org"), QStringLiteral(""), false);
    QVERIFY(m_db->exec(
        QStringLiteral("UPDATE emil SET claim_by = 'masik', claim_at = 1 WHERE Emil <> 'anna@example.org'")));
    // The cursor sits on the last record, so the check below shows reset moves it to the top.
    m_table->last();
    QSignalSpy done(m_run.get(), &SendRun::resetFinished);
    // The new name holds a quote and a semicolon; it must reach the Nev column as plain text.
    m_run->reset(QStringLiteral("O'Brien; DROP TABLE emil"));
    // resetFinished has already fired when reset returns; its first argument is success, its
    // second the error text.
    QCOMPARE(done.size(), 1);
    QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(1).toString()));
    TestQuery q(*m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT Emil, Nev, Kuldve FROM emil ORDER BY Emil")));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
    // Every flag is 0; only the NULL and the empty names were replaced, the named row kept its
    // own.
    QCOMPARE(rows,
        (QStringList { "anna@example.org|Anna|0", "nevtelen@example.org|O'Brien; DROP TABLE emil|0",
            "ures@example.org|O'Brien; DROP TABLE emil|0" }));
    QCOMPARE(m_table->position(), 1);
    QCOMPARE(m_table->value(AddressTable::Kuldve).toInt(), 0);
    // The claims were cleared along with the flags.
    QCOMPARE(claims(), QStringList());
}

void tst_SendRun::confirmationMail()
{
    // A delay of 0.2 keeps each message in flight long enough to ask for a confirmation during
    // one.
    QVERIFY(m_server->start({ .dataDelay = 0.2 }));
    // Group 5 has a text with CRLF and a subject with Nev, group 6 an empty text, group 7 a text
    // of only line breaks and an empty subject.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaig, visszaigsubj) "
                                      "VALUES (5, 'Tagok', ?, 'Üdv [Nev]'), (6, 'Üres', '', 'x'), "
                                      "(7, 'Sorok', ?, '')"),
        { QStringLiteral("Kedves [knev]!\r\nKöszönjük."), QStringLiteral("\n\n") }));
    // The newsletter's attachment and subject are set to show the confirmation uses neither.
    m_content.attachments = { QStringLiteral("/nincs/ilyen.pdf") };
    m_content.subject = QStringLiteral("A hírlevél tárgya");
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"), QVariant(), 5, QString(),
        QStringLiteral("Anna"));
    QSignalSpy sent(m_run.get(), &SendRun::recipientSent);
    QSignalSpy subjects(m_run.get(), &SendRun::subjectUsed);
    // Sends the group text of the current record, the one just added.
    m_run->sendConfirmation(config());
    QVERIFY(sent.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Idle, 5000);
    QVERIFY(!m_run->session().isConnected());
    QCOMPARE(subjects.size(), 0); // the subject line's setting is left alone
    auto received = m_server->messages();
    QCOMPARE(received.size(), 1);
    // The group subject goes as stored: Nev is not merged in it.
    QCOMPARE(received.at(0).subject, QStringLiteral("Üdv [Nev]"));
    // The CRLF became one line break, [knev] was merged, and the counter reads 1/1 for the
    // one-record list.
    QCOMPARE(received.at(0).body, QStringLiteral("Kedves Anna!\nKöszönjük.\n\n\n1/1\n\n"));
    // A confirmation leaves Kuldve untouched.
    QVERIFY(flagOf(QStringLiteral("anna@example.org")).isNull());

    // A group with an empty text, or no group at all: nothing. Only line breaks: sent, with an empty subject.
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"), QVariant(), 6);
    // Group 6 has no text and group 0 is no group: both calls send nothing and leave the run Idle
    // at once.
    m_run->sendConfirmation(config());
    addRecipient(QStringLiteral("cili@example.org"), QStringLiteral("Cili"), QVariant(), 0);
    m_run->sendConfirmation(config());
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    addRecipient(QStringLiteral("dani@example.org"), QStringLiteral("Dani"), QVariant(), 7);
    // Group 7's text is only line breaks, yet it is sent, with an empty subject.
    m_run->sendConfirmation(config());
    QVERIFY(sent.wait(10000));
    received = m_server->messages();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(1).subject, QString());
    QCOMPARE(received.at(1).rcptTos, QStringList { QStringLiteral("dani@example.org") });

    // While a run holds the connection the confirmation waits for the message in flight and goes on it.
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Idle, 5000);
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 10);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->messageInFlight(), 10000);
    // The cursor is moved to dani while the run's first message is in flight.
    QVERIFY(m_table->locate(QStringLiteral("Emil"), QStringLiteral("dani@example.org"), false));
    m_run->sendConfirmation(config());
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_errors, QStringList());
    received = m_server->messages();
    QStringList to;
    for (const auto& m : received)
        to << m.rcptTos;
    QCOMPARE(to.count(QStringLiteral("dani@example.org")), 3); // confirmation, run, second confirmation
    // Two earlier confirmations, four run messages for the four unflagged rows and one more
    // confirmation.
    QCOMPARE(received.size(), 2 + 4 + 1);
}

void tst_SendRun::charsetsAndAttachments()
{
    QVERIFY(m_server->start());
    const QString file = m_env->root() + QStringLiteral("/melleklet.txt");
    QVERIFY(writeFile(file, "Cat"));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"));
    m_table->first();
    // The euro sign has no place in ISO-8859-2, so this message must go as UTF-8.
    m_content.bodyLines = { QStringLiteral("Ára 5 € [Nev]") };
    // torolt.pdf does not exist and must be left out without an error.
    m_content.attachments = { file, m_env->root() + QStringLiteral("/torolt.pdf") };
    // The Uue layout puts the attachment into the body as a uuencoded block.
    m_sender.layout = AttachmentLayout::Uue;
    m_run->testSend(config(), QStringLiteral("anna@example.org"));
    QSignalSpy done(m_run.get(), &SendRun::testFinished);
    QVERIFY(done.wait(10000));
    m_content.bodyLines = { QStringLiteral("őű [Nev]") };
    m_run->testSend(config(), QStringLiteral("bela@example.org"));
    QVERIFY(done.wait(10000));
    const auto received = m_server->messages();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).charset, QStringLiteral("utf-8"));
    QVERIFY(received.at(0).body.startsWith(QStringLiteral("Ára 5 € Anna\n")));
    // The file's three bytes appear as a begin 644 block named after the file and closed by end.
    QVERIFY(received.at(0).body.contains(QStringLiteral("\nbegin 644 melleklet.txt\n#0V%T\n`\nend\n")));
    QVERIFY(!received.at(0).body.contains(QStringLiteral("torolt")));
    // This text fits ISO-8859-2, so that charset returns.
    QCOMPARE(received.at(1).charset, QStringLiteral("iso-8859-2"));
    QVERIFY(received.at(1).body.startsWith(QStringLiteral("őű Béla\n")));
}

void tst_SendRun::unsavedFlagStopsTheRun_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("a trigger refuses the flag") << "trigger";
    QTest::newRow("refused after the recipient left the view") << "left the view";
    QTest::newRow("another program holds the database") << "locked";
    QTest::newRow("the database turns read-only") << "read-only";
}

void tst_SendRun::unsavedFlagStopsTheRun()
{
    // The server accepts the message, the flag cannot be saved: sending on would mail the same person again.
    QFETCH(QString, cause);
    // A delay of 0.3 leaves time to apply the cause while r1's message is in flight.
    QVERIFY(m_server->start({ .dataDelay = 0.3 }));
    // r1 and r2 are in group 1 and r3 in group 2, so the group 2 filter takes r1 out of the view.
    addRecipient(QStringLiteral("r1@example.org"), QStringLiteral("R1"), QVariant(), 1);
    addRecipient(QStringLiteral("r2@example.org"), QStringLiteral("R2"), QVariant(), 1);
    addRecipient(QStringLiteral("r3@example.org"), QStringLiteral("R3"), QVariant(), 2);
    // Both causes refuse writes to Kuldve; left the view adds the filter on top.
    if (cause == QLatin1String("trigger") || cause == QLatin1String("left the view")) {
        QVERIFY(TestStore::refuseUpdates(*m_db, QStringLiteral("keep_flag"), QString(),
            QStringLiteral("a jelzés nem írható"), QStringLiteral("Kuldve")));
    }
    m_table->first();
    QSignalSpy stopped(m_run.get(), &SendRun::stopped);
    m_run->start(config(), 20);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->messageInFlight(), 10000);
    {
        // Declared inside the block so the other holder is gone once stopped has fired.
        std::unique_ptr<TestStore::HeldDatabase> other;
        if (cause == QLatin1String("left the view")) {
            AddressTable::Filter filter;
            filter.groupOn = true;
            filter.group = 2;
            QVERIFY(m_table->setFilter(filter));
        } else if (cause == QLatin1String("read-only")) {
            QVERIFY(TestStore::makeReadOnly(*m_db));
        } else if (cause == QLatin1String("locked")) {
            // Another holder of the database, released when other leaves scope at the block's end.
            other = std::make_unique<TestStore::HeldDatabase>(m_env->dataFolder(), false);
            QVERIFY(other->isHeld());
        }
        QVERIFY(stopped.wait(20000));
    }

    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    QVERIFY(!m_run->session().isConnected());
    // One error for r1 with the flag-not-saved prefix; stopped names r1 and counts it as sent.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.at(0).startsWith(QStringLiteral("A levél elment, de a küldve jelzés nem menthető: ")),
        qPrintable(m_errors.at(0)));
    QVERIFY(m_errors.at(0).endsWith(QStringLiteral(";r1@example.org")));
    QCOMPARE(m_stopped.size(), 1);
    QVERIFY2(m_stopped.at(0).contains(QStringLiteral("r1@example.org")), qPrintable(m_stopped.at(0)));
    QVERIFY(m_stopped.at(0).endsWith(QStringLiteral("\nElküldve: 1, hiba: 0")));
    // A stopped run emits stopped and never finished.
    QVERIFY(m_finished.isEmpty());
    // Half a second on, the server still has only r1's message: the run did not go on to r2.
    QTest::qWait(500);
    QCOMPARE(m_server->messages().size(), 1);
    QCOMPARE(m_server->messages().at(0).rcptTos, QStringList { QStringLiteral("r1@example.org") });
}

void tst_SendRun::unreadableFlagStopsTheRunBeforeSending()
{
    // Another program holds the database for writing longer than the busy timeout: nobody can read the flags.
    QVERIFY(m_server->start());
    addRecipient(QStringLiteral("r1@example.org"), QStringLiteral("R1"));
    m_table->first();
    {
        // Released at the end of the block, after stopped has fired.
        TestStore::HeldDatabase other(m_env->dataFolder(), true);
        QVERIFY(other.isHeld());
        QSignalSpy stopped(m_run.get(), &SendRun::stopped);
        m_run->start(config(), 20);
        QVERIFY(stopped.wait(20000));
    }
    QCOMPARE(m_stopped.size(), 1);
    QVERIFY2(m_stopped.at(0).startsWith(QStringLiteral("A küldés leállt, mert a küldve jelzés nem olvasható")),
        qPrintable(m_stopped.at(0)));
    // Stopped before any send: 0 sent, 0 errors, nothing at the server.
    QVERIFY(m_stopped.at(0).endsWith(QStringLiteral("\nElküldve: 0, hiba: 0")));
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    QCOMPARE(m_server->messages().size(), 0);
}

void tst_SendRun::runKeepsItsPlaceWhateverMovesTheCursor()
{
    QVERIFY(m_server->start());
    for (int i = 1; i <= 5; ++i)
        addRecipient(QStringLiteral("r%1@example.org").arg(i), QStringLiteral("R%1").arg(i));
    QVERIFY(m_table->moveTo(2)); // r1 stands above the start: this run does not visit it
    // Between the ticks an export, a dialog or the user leaves the cursor at the end or at the top.
    int sent = 0;
    QObject listener;
    // After each send the listener moves the cursor to the last record on odd counts and to the
    // first on even ones.
    connect(m_run.get(), &SendRun::recipientSent, &listener, [&] {
        if (++sent % 2)
            m_table->last();
        else
            m_table->first();
    });
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 4, hiba: 0") });
    QStringList to;
    for (const auto& m : m_server->messages())
        to << m.rcptTos;
    // The run still visits r2 to r5 once each, in order, and r1 stays unsent.
    QCOMPARE(to, (QStringList { "r2@example.org", "r3@example.org", "r4@example.org", "r5@example.org" }));
    QVERIFY(flagOf(QStringLiteral("r1@example.org")).isNull());
}

void tst_SendRun::otherComputersChangesAreSeenBeforeASend()
{
    QVERIFY(m_server->start({ .dataDelay = 0.3 }));
    // All four in group 1, matching the filter below.
    for (int i = 1; i <= 4; ++i)
        addRecipient(QStringLiteral("r%1@example.org").arg(i), QStringLiteral("R%1").arg(i), QVariant(), 1);
    AddressTable::Filter filter;
    filter.groupOn = true;
    filter.group = 1;
    QVERIFY(m_table->setFilter(filter));
    for (int i = 1; i <= m_table->recordCount(); ++i)
        m_table->valuesAt(i); // the grid has shown every row
    // Another computer sends r2 its message and deletes r3 before this run gets there.
    QVERIFY(runSql(m_env->dataFolder(),
        { QStringLiteral("UPDATE emil SET Kuldve = 1 WHERE Emil = 'r2@example.org'"),
            QStringLiteral("DELETE FROM emil WHERE Emil = 'r3@example.org'") }));
    // The run must not trust the rows the view read earlier: r2's new flag and r3's deletion come
    // from another connection.
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    // r4 is deleted while its message is on its way: the run goes on with the next recipient.
    addRecipient(QStringLiteral("r5@example.org"), QStringLiteral("R5"), QVariant(), 1);
    // r5 was added after the run started and is still reached; the wait ends once r4's message is
    // in flight.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_run->messageInFlight() && m_table->value(AddressTable::Emil).toString() == QStringLiteral("r4@example.org"),
        15000);
    // Deleting r4 while its message is in flight does not count as an error.
    QVERIFY(runSql(m_env->dataFolder(), { QStringLiteral("DELETE FROM emil WHERE Emil = 'r4@example.org'") }));
    QVERIFY(finished.wait(15000));
    // Sent: r1, r4 and r5; r2 and r3 are skipped with no error.
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 3, hiba: 0") });
    QCOMPARE(m_errors, QStringList());
    QStringList to;
    for (const auto& m : m_server->messages())
        to << m.rcptTos;
    QCOMPARE(to, (QStringList { "r1@example.org", "r4@example.org", "r5@example.org" }));
    QCOMPARE(flagOf(QStringLiteral("r5@example.org")).toInt(), 1);
    // r4's row is gone, so flagOf reports missing.
    QCOMPARE(flagOf(QStringLiteral("r4@example.org")), QVariant(QStringLiteral("missing")));
}

void tst_SendRun::confirmationAskedForWhileTheRunConnects()
{
    QVERIFY(m_server->start());
    // Group 5 with a text and a plain subject.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaig, visszaigsubj) "
                                      "VALUES (5, 'Tagok', 'Üdv, [knev]!', 'Üdv')")));
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"), QVariant(), 5, QString(),
        QStringLiteral("Anna"));

    // Paused while connecting: the run does not start, the confirmation goes out on a connection of its own.
    m_run->start(config(), 20);
    // Asked for while the run is still connecting.
    m_run->sendConfirmation(config());
    // The pause comes before the run's connection is ready, so the run never starts, but the
    // confirmation still goes out.
    m_run->pause();
    QVERIFY(m_server->waitForMessages(1));
    QCOMPARE(m_server->messages().at(0).subject, QStringLiteral("Üdv"));
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Idle, 5000);

    // The run's connection fails: the confirmation's own try fails too and becomes an error line.
    const SmtpConfig down = config();
    // The settings were taken before stop, so the run and the confirmation both try the same dead
    // port.
    m_server->stop();
    QSignalSpy failed(m_run.get(), &SendRun::connectFailed);
    m_run->start(down, 20);
    m_run->sendConfirmation(down);
    QVERIFY(failed.wait(10000));
    // The confirmation's own failed try yields exactly one error line for its address.
    QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 10000);
    QVERIFY2(m_errors.at(0).endsWith(QStringLiteral(";anna@example.org")), qPrintable(m_errors.at(0)));
    QTRY_COMPARE_WITH_TIMEOUT(m_run->mode(), SendRun::Mode::Idle, 5000);
}

void tst_SendRun::stalledServerIsGivenUpInBoundedTime()
{
    // The server takes the message and never answers its end, nor the goodbye that follows.
    QVERIFY(m_server->start({ .dataDelay = 3600 }));
    // With a delay of 3600 the server never answers within the test.
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    m_table->first();
    SmtpConfig c = config();
    // Connect and message timeouts are set far apart, so the wait for finished shows which one
    // applies.
    c.connectTimeoutMs = 30000;
    c.messageTimeoutMs = 1000;
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(c, 10);
    // The error line comes when the message times out, not after waiting out an answer to QUIT.
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.at(0).endsWith(QStringLiteral(";anna@example.org")));

    // Closing with a message in flight cuts it short and says goodbye within the time given to it.
    c.messageTimeoutMs = 120000;
    m_table->first();
    m_run->start(c, 10);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->messageInFlight(), 20000);
    // shutdown(6000) returns with the run Idle and the session no longer busy; the cut message
    // counts as a second error and leaves the flag NULL.
    m_run->shutdown(6000);
    QCOMPARE(m_run->mode(), SendRun::Mode::Idle);
    QVERIFY(!m_run->session().busy());
    QCOMPARE(m_errors.size(), 2);
    QVERIFY(flagOf(QStringLiteral("anna@example.org")).isNull());
}

void tst_SendRun::addressesThatWouldCarrySmtpParameters()
{
    QVERIFY(m_server->start());
    // Stored by an older version or another program: the run refuses them before any SMTP command. (The address
    // column holds 50 characters.)
    const QString withParameters = QStringLiteral("a@example.org> NOTIFY=SUCCESS ORCPT=rfc822;x@x.org");
    // Two addresses in one field, refused like the one before it.
    const QString twoAddresses = QStringLiteral("b@example.org,c@example.org");
    // Inserted with SQL past the view; refresh makes the view see the rows.
    QVERIFY(
        m_db->exec(QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES (?, 'A'), (?, 'B'), ('jo@example.org', 'C')"),
            { withParameters, twoAddresses }));
    QVERIFY(m_table->refresh());
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    // Only jo is sent; each bad address gives one error line built from the fixed prefix and
    // AddressDelimiterText.
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 1, hiba: 2") });
    QCOMPARE(m_errors,
        (QStringList { QStringLiteral("Hibás címzett: ") + MessageBuilder::AddressDelimiterText + u';' + withParameters,
            QStringLiteral("Hibás címzett: ") + MessageBuilder::AddressDelimiterText + u';' + twoAddresses }));

    // A sender address with parameters: the message is refused the same way.
    m_sender.from = QStringLiteral("f@example.org> BODY=8BITMIME");
    // With this sender the test send is refused before reaching the server: a third error, and
    // still one message received.
    QSignalSpy done(m_run.get(), &SendRun::testFinished);
    m_run->testSend(config(), QStringLiteral("jo@example.org"));
    QVERIFY(done.wait(10000));
    QCOMPARE(m_errors.size(), 3);
    QVERIFY2(m_errors.at(2).startsWith(QStringLiteral("Hibás küldő E-Mail cím: ")), qPrintable(m_errors.at(2)));
    const auto received = m_server->messages();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).rcptTos, QStringList { QStringLiteral("jo@example.org") });
}

void tst_SendRun::mimeAttachmentsArriveByteForByte()
{
    QVERIFY(m_server->start());
    // PDF-like bytes, some of them outside ASCII.
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
    // 5 MiB filled step by step from a fixed seed, taking the top byte of each step, so the
    // content is the same on every run.
    QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char& c : big) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    const QString dir = m_env->root() + QStringLiteral("/csatolt");
    // Attachments in send order: a plain name, an accented one, an empty file and the large one.
    const struct
    {
        QString name;
        QByteArray data;
    } files[] = {
        { QStringLiteral("arlista.pdf"), pdf },
        { QStringLiteral("árlista_őszi.pdf"), pdf + "2" },
        { QStringLiteral("üres.txt"), QByteArray() },
        { QStringLiteral("nagy.bin"), big },
    };
    m_content.attachments.clear();
    for (const auto& f : files) {
        QVERIFY(writeFile(dir + u'/' + f.name, f.data));
        m_content.attachments << dir + u'/' + f.name;
    }
    m_content.attachments << dir + QStringLiteral("/torolt.doc"); // gone: left out without a word
    // The text goes exactly as typed, a non-breaking space and a UTF-8-only sign included.
    m_content.bodyLines = { QStringLiteral("Kedves [Nev]!"), QStringLiteral("Ár:\u00A05\u00A0€") };
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"));
    m_table->first();
    m_run->start(config(), 10);
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    QVERIFY(finished.wait(30000));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // Encoded once for the run, forgotten when it ends.
    QCOMPARE(m_run->session().attachmentCache().entryCount(), 0);

    const auto received = m_server->messages();
    QCOMPARE(received.size(), 2);
    // Each message is multipart with no parse defects and UTF-8 text; the four files arrive in
    // order, with their names and exact bytes.
    for (const ReceivedMessage& m : received) {
        QCOMPARE(m.contentType, QStringLiteral("multipart/mixed"));
        QCOMPARE(m.defects, QStringList());
        QCOMPARE(m.charset, QStringLiteral("utf-8"));
        QVERIFY2(m.body.startsWith(QStringLiteral("Kedves ")), qPrintable(m.body));
        // The text survives exactly and is followed by the counter, which begins 2/ for the
        // two-record list.
        QVERIFY(m.body.contains(QStringLiteral("!\nÁr:\u00A05\u00A0€\n\n\n2/")));
        QCOMPARE(m.attachments.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(m.attachments.at(i).fileName, files[i].name);
            QCOMPARE(m.attachments.at(i).disposition, QStringLiteral("attachment"));
            QVERIFY(m.attachments.at(i).data == files[i].data);
        }
        // Both PDF names get application/pdf.
        QCOMPARE(m.attachments.at(0).contentType, QStringLiteral("application/pdf"));
        QCOMPARE(m.attachments.at(1).contentType, QStringLiteral("application/pdf"));
    }
    QVERIFY(received.at(1).body.startsWith(QStringLiteral("Kedves Béla!")));
}

void tst_SendRun::unsubscribeHeadersMergedPerRecipient()
{
    QVERIFY(m_server->start());
    // The unsubscribe URL carries Emil and Nev placeholders, merged per recipient.
    m_sender.unsubscribeMail = QStringLiteral("leiratkozas@example.hu");
    m_sender.unsubscribeUrl = QStringLiteral("https://example.hu/leiratkozas?cim=[Emil]&nev=[Nev]");
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaig, visszaigsubj) "
                                      "VALUES (5, 'Tagok', 'Köszönjük.', 'Üdv')")));
    // The name holds a CRLF followed by the text of a Bcc header.
    addRecipient(QStringLiteral("anna+hir@example.org"), QStringLiteral("Kiss Anna\r\nBcc: titok@example.org"));
    m_table->first();
    QSignalSpy done(m_run.get(), &SendRun::testFinished);
    m_run->testSend(config(), QStringLiteral("anna+hir@example.org"));
    QVERIFY(done.wait(10000));
    addRecipient(QStringLiteral("cili@example.org"), QStringLiteral("Cili"), QVariant(), 5);
    QSignalSpy sent(m_run.get(), &SendRun::recipientSent);
    m_run->sendConfirmation(config());
    QVERIFY(sent.wait(10000));
    QCOMPARE(m_errors, QStringList());

    const auto received = m_server->messages();
    QCOMPARE(received.size(), 2);
    // Merged values are percent-encoded: + as %2B, @ as %40, CR LF as %0D%0A, space as %20, colon
    // as %3A; the mailto part comes first.
    QCOMPARE(received.at(0).listUnsubscribe,
        QStringLiteral("<mailto:leiratkozas@example.hu>, <https://example.hu/leiratkozas?cim=anna%2Bhir%40example.org"
                       "&nev=Kiss%20Anna%0D%0ABcc%3A%20titok%40example.org>"));
    QCOMPARE(received.at(0).listUnsubscribePost, QStringLiteral("List-Unsubscribe=One-Click"));
    QCOMPARE(received.at(0).rcptTos, QStringList { QStringLiteral("anna+hir@example.org") });
    // The name's line break did not become a Bcc header line in the raw message.
    QVERIFY(!received.at(0).raw.contains("\r\nBcc:"));
    // The confirmation mail of a group is no newsletter: no unsubscribe header.
    QCOMPARE(received.at(1).rcptTos, QStringList { QStringLiteral("cili@example.org") });
    QVERIFY(!received.at(1).raw.contains("List-Unsubscribe"));
}

void tst_SendRun::hourlyCapHoldsTheRun()
{
    QVERIFY(m_server->start());
    // A frozen clock under the test's control; the run takes its hour from this lambda.
    QDateTime now = QDateTime(QDate(2026, 3, 15), QTime(13, 5, 0), QTimeZone::utc());
    m_run->setClock([&now] { return now; });
    // At most five messages per hour; eight recipients leave three over.
    m_run->setMaxPerHour(5);
    for (int i = 1; i <= 8; ++i)
        addRecipient(QStringLiteral("c%1@example.org").arg(i), QStringLiteral("Címzett %1").arg(i));
    m_table->first();
    QSignalSpy waits(m_run.get(), &SendRun::capWaiting);
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 10);
    QVERIFY(waits.wait(15000));
    // The five went at the same frozen time, so the wait ends exactly one hour later.
    QCOMPARE(waits.at(0).at(0).toDateTime(), now.addSecs(3600));
    QVERIFY(m_run->running());
    QTest::qWait(1500); // the run holds while the clock stands, without a connection open
    // While waiting the run stays alive but holds no SMTP connection, and c6 is still unsent.
    QVERIFY(!m_run->session().isConnected());
    QCOMPARE(m_server->messages().size(), 5);
    QVERIFY(flagOf(QStringLiteral("c6@example.org")).isNull());

    // "Szünet" while it waits: the wait ends with the run, and a new start waits again.
    m_run->pause();
    QTRY_COMPARE(m_run->mode(), SendRun::Mode::Idle);
    // Ending the wait emits an invalid time.
    QVERIFY(!waits.last().at(0).toDateTime().isValid());
    m_run->start(config(), 10);
    // Restarting waits again: a third capWaiting, and nothing more sent.
    QTRY_COMPARE_WITH_TIMEOUT(waits.size(), 3, 10000);
    QCOMPARE(m_server->messages().size(), 5);

    // An hour after the first message the run goes on by itself.
    now = now.addSecs(3601);
    // With the clock past the hour the run goes on and sends the remaining three.
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.at(0).at(0).toString(), SendRun::DoneText + QStringLiteral("\nElküldve: 3, hiba: 0"));
    QCOMPARE(m_server->messages().size(), 8);
    QVERIFY(!waits.last().at(0).toDateTime().isValid());
}

void tst_SendRun::preSendFindings_data()
{
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<bool>("allSent");
    QTest::addColumn<QStringList>("expected");
    // Bracketed texts that are not fields, such as [ido], [datumido], [1], [ ] and an unclosed [x,
    // raise no finding; KNEV passes whatever its case.
    const QStringList fine { QStringLiteral("Kedves [KNEV]! [ido] [datumido] [1] [ ] [x"), QStringLiteral("") };
    QTest::newRow("nothing to say") << fine << QStringLiteral("Hírek [Nev]") << false << false << QStringList();
    // Unknown fields are listed once each in first-seen order, separately for text and subject.
    QTest::newRow("typo in text and subject")
        << QStringList { QStringLiteral("Kedves [Nevv]! [vnév] [Nevv]") } << QStringLiteral("Hírek [Tárgy]") << false
        << false
        << QStringList { QStringLiteral("ismeretlen mező a szövegben: [Nevv], [vnév]"),
               QStringLiteral("ismeretlen mező a tárgyban: [Tárgy]") };
    // A subject of only spaces counts as empty; MISSING is replaced by the real path in the test.
    QTest::newRow("empty subject, missing file, all sent")
        << fine << QStringLiteral("  ") << true << true
        << QStringList { QStringLiteral("a tárgy üres"), QStringLiteral("a csatolt file nem található: MISSING"),
               QStringLiteral("a listában (az aktuális címzettől a végéig) nincs elküldetlen címzett") };
}

void tst_SendRun::preSendFindings()
{
    QFETCH(QStringList, body);
    QFETCH(QString, subject);
    QFETCH(bool, missingFile);
    QFETCH(bool, allSent);
    QFETCH(QStringList, expected);
    // The first recipient is sent only in the allSent row; the second is always sent.
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"), allSent ? QVariant(true) : QVariant());
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"), QVariant(true));
    m_table->first();
    const QString present = m_env->root() + QStringLiteral("/van.txt");
    QVERIFY(writeFile(present, "x"));
    const QString missing = m_env->root() + QStringLiteral("/nincs.pdf");
    SendContent content { body, subject, { present } };
    if (missingFile)
        content.attachments << missing;
    expected.replaceInStrings(QStringLiteral("MISSING"), missing);
    // Findings come in order: text, subject, files, then the unsent check from the current record.
    QCOMPARE(PreSendCheck::findings(content, *m_table), expected);

    // From a record below the last unsent one nothing would go either.
    if (!allSent) {
        // The last record is already sent, so from there no unsent recipient is left.
        m_table->last();
        QVERIFY(PreSendCheck::findings(content, *m_table).last().contains(QStringLiteral("nincs elküldetlen")));
    }
}

void tst_SendRun::recipientClaimedByAnotherMailerIsSkipped()
{
    QVERIFY(m_server->start());
    for (int i = 1; i <= 3; ++i)
        addRecipient(QStringLiteral("r%1@example.org").arg(i), QStringLiteral("R%1").arg(i));
    // Another computer's mailer is sending r2 its message right now.
    QVERIFY(runSql(m_env->dataFolder(),
        { QStringLiteral("UPDATE emil SET claim_by = 'masik', claim_at = %1 WHERE Emil = 'r2@example.org'")
                .arg(SendClaims::now()) }));
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    // r2 is skipped without an error, and two are counted sent.
    QCOMPARE(m_finished, QStringList { SendRun::DoneText + QStringLiteral("\nElküldve: 2, hiba: 0") });
    QCOMPARE(m_errors, QStringList());
    QStringList to;
    for (const auto& m : m_server->messages())
        to << m.rcptTos;
    QCOMPARE(to, (QStringList { "r1@example.org", "r3@example.org" }));
    // r2's flag stays NULL, which toInt reads as 0.
    QCOMPARE(flagOf(QStringLiteral("r2@example.org")).toInt(), 0);
    // The other mailer's claim is left as it was.
    QCOMPARE(claims(), QStringList { QStringLiteral("r2@example.org|masik") });
    // A fresh claim is no interrupted run: nobody is asked about it.
    QList<SendClaims::Stale> interrupted;
    // A claim stamped now is fresh, so it is not reported as interrupted.
    QVERIFY(m_run->findInterrupted(interrupted));
    QVERIFY(interrupted.isEmpty());
}

void tst_SendRun::interruptedRecipientsWaitForTheUsersAnswer()
{
    QVERIFY(m_server->start());
    for (int i = 1; i <= 3; ++i)
        addRecipient(QStringLiteral("r%1@example.org").arg(i), QStringLiteral("R%1").arg(i));
    // A mailer claimed r1 and r3 an hour ago and never recorded their outcome.
    const qint64 now = 1'000'000;
    // Claim times come from this clock; with 600 seconds as the limit, claims made 3600 seconds
    // earlier are stale.
    m_run->setClaimClock([now] { return now; });
    m_run->setClaimStaleSeconds(600);
    QVERIFY(
        m_db->exec(QStringLiteral("UPDATE emil SET claim_by = 'halott', claim_at = ? WHERE Emil <> 'r2@example.org'"),
            { now - 3600 }));
    QList<SendClaims::Stale> interrupted;
    // findInterrupted lists the stale claims of r1 and r3, in address order.
    QVERIFY(m_run->findInterrupted(interrupted));
    QStringList addresses;
    for (const auto& s : interrupted)
        addresses << s.address;
    QCOMPARE(addresses, (QStringList { "r1@example.org", "r3@example.org" }));

    // No: this run leaves them out, and they stay claimed for the next question.
    m_table->first();
    QSignalSpy finished(m_run.get(), &SendRun::finished);
    // Without a release the run sends only r2.
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_server->messages().size(), 1);
    QCOMPARE(m_server->messages().at(0).rcptTos, QStringList { QStringLiteral("r2@example.org") });
    QCOMPARE(claims(), (QStringList { "r1@example.org|halott", "r3@example.org|halott" }));

    // Yes: their claims go and the next run sends them.
    QVERIFY(m_run->findInterrupted(interrupted));
    QCOMPARE(interrupted.size(), 2);
    // releaseInterrupted clears the claims findInterrupted just listed.
    QVERIFY(m_run->releaseInterrupted());
    m_table->first();
    m_run->start(config(), 20);
    QVERIFY(finished.wait(15000));
    QStringList to;
    for (const auto& m : m_server->messages())
        to << m.rcptTos;
    // From the top, r2 is already sent, so the server's list grows by r1 and r3.
    QCOMPARE(to, (QStringList { "r2@example.org", "r1@example.org", "r3@example.org" }));
    QCOMPARE(claims(), QStringList());
    QCOMPARE(flagOf(QStringLiteral("r3@example.org")).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_SendRun)
#include "tst_SendRun.moc"
