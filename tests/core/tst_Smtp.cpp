#include "SmtpTestServer.h"
#include "mail/MessageBuilder.h"
#include "mail/SmtpSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class tst_Smtp : public QObject
{
    Q_OBJECT

private slots:
    void sendsOverOneConnectionAndReconnectsAfterRefusal();
    void serverDown();
    void serverThatNeverAnswersTimesOutWithoutBlocking();
    void authOverStartTls();
    void authRefusedWithoutTls();
    void wrongPassword();
    void unknownCaRefused();
    void untrustedRelayWithoutLogin();
    void failuresToldInHungarian();
};

namespace {

struct Result
{
    bool ok = false;
    QString error;
};

Result openAndWait(SmtpSession& session, const SmtpConfig& config)
{
    QSignalSpy spy(&session, &SmtpSession::opened);
    session.open(config);
    if (!spy.wait(20000))
        return { false, QStringLiteral("no answer") };
    return { spy.at(0).at(0).toBool(), spy.at(0).at(1).toString() };
}

Result sendAndWait(SmtpSession& session, const QString& to, const QString& body = QStringLiteral("Szia!"))
{
    MailMessage m;
    m.to = to;
    m.from = QStringLiteral("kuldo@example.org");
    m.subject = QStringLiteral("Teszt");
    m.bodyLines = QStringList { body, QStringLiteral(".a pont a sor elején") };
    MessageBuilder builder;
    QByteArray data;
    if (!builder.build(m, data))
        return { false, builder.errorString() };
    QSignalSpy spy(&session, &SmtpSession::sent);
    session.send(7, builder.envelopeFrom(), builder.envelopeTo(), data);
    if (!spy.wait(20000))
        return { false, QStringLiteral("no answer") };
    return { spy.at(0).at(1).toBool(), spy.at(0).at(2).toString() };
}

/** A session's settings for @p server, logging in as @p user with @p password when a user is given. */
SmtpConfig configFor(const SmtpTestServer& server, const QString& user = QString(), const QString& password = QString())
{
    SmtpConfig c;
    c.host = server.host();
    c.port = server.port();
    c.userName = user;
    c.password = password;
    c.connectTimeoutMs = 3000;
    c.messageTimeoutMs = 3000;
    return c;
}

} // namespace

void tst_Smtp::sendsOverOneConnectionAndReconnectsAfterRefusal()
{
    SmtpTestServer server;
    QVERIFY2(server.start({ .refuse = { QStringLiteral("nincs@example.org") } }), qPrintable(server.errorString()));
    SmtpSession session;
    const Result opened = openAndWait(session, configFor(server));
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY(session.isConnected());

    QVERIFY(sendAndWait(session, QStringLiteral("anna@example.org")).ok);
    const Result refused = sendAndWait(session, QStringLiteral("nincs@example.org"));
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.startsWith(QStringLiteral("550")), qPrintable(refused.error));
    QVERIFY(refused.error.contains(QStringLiteral("nincs@example.org")));
    QVERIFY(!session.isConnected());
    // The next message connects again by itself.
    QVERIFY(sendAndWait(session, QStringLiteral("bela@example.org")).ok);
    QVERIFY(session.isConnected());

    QVERIFY(server.waitForMessages(2));
    const auto messages = server.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).rcptTos, QStringList { QStringLiteral("anna@example.org") });
    QCOMPARE(messages.at(0).mailFrom, QStringLiteral("kuldo@example.org"));
    QCOMPARE(messages.at(0).body, QStringLiteral("Szia!\n.a pont a sor elején\n"));
    QCOMPARE(messages.at(1).rcptTos, QStringList { QStringLiteral("bela@example.org") });

    QSignalSpy closed(&session, &SmtpSession::closed);
    session.close();
    QVERIFY(closed.wait(5000));
    QVERIFY(!session.isConnected());
}

void tst_Smtp::serverDown()
{
    // A port where a server listened a moment ago and nothing listens now.
    SmtpTestServer server;
    QVERIFY(server.start());
    SmtpConfig c = configFor(server);
    server.stop();
    SmtpSession session;
    const Result r = openAndWait(session, c);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!session.isConnected());
    const Result s = sendAndWait(session, QStringLiteral("anna@example.org"));
    QVERIFY(!s.ok);
    QVERIFY(!s.error.isEmpty());
}

void tst_Smtp::serverThatNeverAnswersTimesOutWithoutBlocking()
{
    SmtpTestServer server;
    QVERIFY(server.start({ .hang = true }));
    SmtpConfig c = configFor(server);
    c.connectTimeoutMs = 1000;
    c.messageTimeoutMs = 1000;
    SmtpSession session;
    session.open(c);
    // The caller's event loop keeps turning while the worker waits on the silent server.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QSignalSpy spy(&session, &SmtpSession::opened);
    QElapsedTimer t;
    t.start();
    QVERIFY(spy.wait(15000));
    QVERIFY(!spy.at(0).at(0).toBool());
    QVERIFY(!spy.at(0).at(1).toString().isEmpty());
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(t.elapsed() < 10000);
}

void tst_Smtp::authOverStartTls()
{
    SmtpTestServer server;
    QVERIFY2(
        server.start({ .tls = true, .user = QStringLiteral("felhasznalo"), .password = QStringLiteral("jó jelszó") }),
        qPrintable(server.errorString()));
    SmtpConfig c = configFor(server, QStringLiteral("felhasznalo"), QStringLiteral("jó jelszó"));
    SmtpSession session;
    const Result r = openAndWait(session, c);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(sendAndWait(session, QStringLiteral("anna@example.org")).ok);
    QVERIFY(server.waitForMessages(1));
    QCOMPARE(server.messages().at(0).login, QStringLiteral("felhasznalo"));
    QVERIFY(server.messages().at(0).tls);
}

void tst_Smtp::authRefusedWithoutTls()
{
    // The server wants a login but offers no STARTTLS: the client never sends the password in clear.
    SmtpTestServer server;
    QVERIFY(server.start({ .user = QStringLiteral("u"), .password = QStringLiteral("p") }));
    SmtpConfig c = configFor(server, QStringLiteral("u"), QStringLiteral("p"));
    SmtpSession session;
    const Result r = openAndWait(session, c);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // Without a user name the server's demand for a login refuses the message.
    c.userName.clear();
    QVERIFY(openAndWait(session, c).ok);
    const Result s = sendAndWait(session, QStringLiteral("anna@example.org"));
    QVERIFY(!s.ok);
    QVERIFY2(s.error.startsWith(QStringLiteral("530")), qPrintable(s.error));
    QCOMPARE(server.messages().size(), 0);
}

void tst_Smtp::wrongPassword()
{
    SmtpTestServer server;
    QVERIFY(server.start({ .tls = true, .user = QStringLiteral("u"), .password = QStringLiteral("p") }));
    SmtpConfig c = configFor(server, QStringLiteral("u"), QStringLiteral("rossz"));
    SmtpSession session;
    Result r = openAndWait(session, c);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("535")), qPrintable(r.error));
}

void tst_Smtp::unknownCaRefused()
{
    // A certificate from a CA nobody named is not trusted, with a login or without one (an office relay).
    const QByteArray ca = qgetenv("BRENODA_SMTP_CAFILE");
    auto restore = qScopeGuard([&] { qputenv("BRENODA_SMTP_CAFILE", ca); });
    {
        SmtpTestServer server;
        QVERIFY(server.start({ .tls = true, .user = QStringLiteral("u"), .password = QStringLiteral("p") }));
        qunsetenv("BRENODA_SMTP_CAFILE");
        SmtpConfig c = configFor(server, QStringLiteral("u"), QStringLiteral("p"));
        SmtpSession session;
        const Result r = openAndWait(session, c);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
    }
    SmtpTestServer server;
    QVERIFY(server.start({ .tls = true }));
    qunsetenv("BRENODA_SMTP_CAFILE");
    SmtpSession session;
    const Result r = openAndWait(session, configFor(server));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("A kiszolgáló tanúsítványa nem megbízható. (")), qPrintable(r.error));
    QCOMPARE(server.messages().size(), 0);
}

void tst_Smtp::untrustedRelayWithoutLogin()
{
    // An office relay with a certificate of its own CA, STARTTLS and no login.
    SmtpTestServer server;
    QVERIFY(server.start({ .tls = true }));
    const QByteArray ca = qgetenv("BRENODA_SMTP_CAFILE");
    qunsetenv("BRENODA_SMTP_CAFILE");
    auto restore = qScopeGuard([&] { qputenv("BRENODA_SMTP_CAFILE", ca); });
    SmtpConfig c = configFor(server);
    SmtpSession session;

    // A CA file that is not there is named as the reason.
    c.caFile = server.caFile() + QStringLiteral(".nincs");
    Result r = openAndWait(session, c);
    QVERIFY2(
        r.error.startsWith(QStringLiteral("A megadott tanúsítvány (CA) file nem olvasható. (")), qPrintable(r.error));

    // Its CA named in the settings (in the platform's own form, as the settings page stores a chosen file):
    // trusted, and the message travels encrypted.
    c.caFile = QDir::toNativeSeparators(server.caFile());
    r = openAndWait(session, c);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(sendAndWait(session, QStringLiteral("anna@example.org")).ok);
    QVERIFY(server.waitForMessages(1));
    QVERIFY(server.messages().at(0).tls);

    // Checking switched off: allowed without a user name ...
    c.caFile.clear();
    c.verifyPeer = false;
    r = openAndWait(session, c);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(sendAndWait(session, QStringLiteral("bela@example.org")).ok);
    QVERIFY(server.waitForMessages(2));
    QVERIFY(server.messages().at(1).tls);

    // ... never with one: refused before anything is said to the server.
    c.userName = QStringLiteral("u");
    c.password = QStringLiteral("p");
    QString why;
    QVERIFY(!SmtpSession::checkConfig(c, &why));
    r = openAndWait(session, c);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, why);
    QVERIFY(!session.isConnected());
}

void tst_Smtp::failuresToldInHungarian()
{
    // Nothing listens: a Hungarian sentence, the library's text in parentheses.
    SmtpTestServer server;
    QVERIFY(server.start());
    SmtpConfig c = configFor(server);
    server.stop();
    SmtpSession session;
    Result r = openAndWait(session, c);
    QVERIFY2(r.error.startsWith(QStringLiteral("Nem sikerült kapcsolódni a kiszolgálóhoz")), qPrintable(r.error));
    QVERIFY(r.error.endsWith(u')'));

    // A server that never answers.
    QVERIFY(server.start({ .hang = true }));
    c = configFor(server);
    c.connectTimeoutMs = 1000;
    c.messageTimeoutMs = 1000;
    r = openAndWait(session, c);
    QVERIFY2(r.error.startsWith(QStringLiteral("A kiszolgáló nem válaszolt időben. (")), qPrintable(r.error));

    // A login over a server without STARTTLS.
    QVERIFY(server.start({ .user = QStringLiteral("u"), .password = QStringLiteral("p") }));
    c = configFor(server, QStringLiteral("u"), QStringLiteral("p"));
    r = openAndWait(session, c);
    QVERIFY2(r.error.startsWith(QStringLiteral("A kiszolgáló nem kínál titkosított kapcsolatot (TLS)")),
        qPrintable(r.error));

    // The server's own refusal stays as the server put it.
    QVERIFY(server.start({ .refuse = { QStringLiteral("rossz@example.org") } }));
    c = configFor(server);
    QVERIFY(openAndWait(session, c).ok);
    const Result s = sendAndWait(session, QStringLiteral("rossz@example.org"));
    QVERIFY2(s.error.startsWith(QStringLiteral("550 5.1.1")), qPrintable(s.error));
}

QTEST_GUILESS_MAIN(tst_Smtp)
#include "tst_Smtp.moc"
