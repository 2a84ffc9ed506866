#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/** One attachment of a MIME message as the server's parser decoded it. */
struct ReceivedAttachment
{
    QString fileName;
    QString contentType;
    QString disposition;
    QByteArray data;
};

/**
 * One message as the test server received it, its body (the text part of a multipart message) decoded from the
 * transfer encoding and charset.
 */
struct ReceivedMessage
{
    QString mailFrom;
    QStringList rcptTos;
    QString from;
    QString to;
    QString subject;
    QString organization;
    QString charset;
    QString transferEncoding;
    QString body; // line breaks as "\n"
    QString contentType; // of the whole message: "text/plain", "multipart/mixed"
    QString listUnsubscribe; // header values, unfolded
    QString listUnsubscribePost;
    QStringList defects; // what the parser found wrong, by name
    QList<ReceivedAttachment> attachments;
    QString login;
    bool tls = false;
    QByteArray raw;
};

/**
 * Starts tests/support/smtp_server.py (Debian's python3 with aiosmtpd) on a free loopback port and reads what
 * it received. With TLS on, the server makes a throwaway CA in a temporary folder and BRENODA_SMTP_CAFILE is
 * set to it for the process.
 */
class SmtpTestServer
{
public:
    struct Options
    {
        QStringList refuse {};
        bool tls = false;
        QString user {}; // with a password: AUTH demanded
        QString password {};
        double dataDelay = 0;
        double acceptDelay = 0; // the message is kept before this wait, answered after it
        bool hang = false;
    };

    SmtpTestServer() = default;
    ~SmtpTestServer();

    bool start() { return start(Options {}); }
    bool start(const Options& options);
    void stop();
    int port() const { return m_port; }
    /** The loopback name the clients connect to ("localhost" on Windows, where TLS matches no IP address). */
    QString host() const;
    QString caFile() const;
    QString errorString() const { return m_error; }

    /** Every message received so far, in order. */
    QList<ReceivedMessage> messages() const;
    /** Waits, turning the event loop, until @p count messages arrived; false on time-out. */
    bool waitForMessages(int count, int timeoutMs = 10000) const;
    /** Forgets the messages received so far. */
    void clearMessages();

private:
    QString stopFile() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
