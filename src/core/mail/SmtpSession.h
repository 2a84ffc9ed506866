#pragma once

#include "mail/AttachmentCache.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

/** Where and how to reach the SMTP server. */
struct SmtpConfig
{
    QString host;
    int port = 25;
    QString userName;
    QString password;
    int connectTimeoutMs = 30000;
    int messageTimeoutMs = 120000;
    QString caFile; // an extra CA file to trust; empty: the environment variable BRENODA_SMTP_CAFILE, if set
    bool verifyPeer = true; // off only without a user name (a password never goes to an unchecked peer)
    bool operator==(const SmtpConfig&) const = default;
};

class SmtpSocket;
class SmtpWorker;

/**
 * One SMTP client for a sending run. The conversation runs on a worker thread (libcurl, one connection kept
 * between messages, closed after a failure and reopened by the next message); every request answers with a
 * signal on the thread that owns the session, so the window never waits on the network.
 *
 * Port 465 speaks TLS from the start; other ports use STARTTLS when the server offers it, and insist on it when
 * a user name is set, so a password never crosses the network in clear. Certificates are verified against the
 * system store and the configured CA file (or the one the environment variable BRENODA_SMTP_CAFILE names);
 * verification can be switched off only for a connection without a login. Failures of the connection are told
 * in Hungarian with the library's own text in parentheses; the server's reply lines are passed on as they are.
 */
class SmtpSession : public QObject
{
    Q_OBJECT

public:
    explicit SmtpSession(QObject* parent = nullptr);
    ~SmtpSession() override;

    /** Connects (greeting, EHLO, STARTTLS, login) with @p config; answers with opened(). */
    void open(const SmtpConfig& config);
    /**
     * Sends one message; answers with sent(). Without an open connection it connects first with the
     * configuration of the last open().
     */
    void send(quint64 id, const QString& from, const QString& to, const QByteArray& message);
    /** The same with a message in pieces; its attachments are encoded on the worker thread, once per cache. */
    void send(quint64 id, const QString& from, const QString& to, const MessagePieces& message);
    /** Says goodbye to the server and closes the connection; answers with closed(). */
    void close();

    /** True while a request has not been answered yet. */
    bool busy() const { return m_pending > 0; }
    /** True when the last answer left a connection open. */
    bool isConnected() const { return m_connected; }
    SmtpConfig config() const { return m_config; }

    /** Makes the request in flight, or a goodbye the server does not answer, fail at once (the program is closing). */
    void abort();
    /** Runs the event loop until every request is answered or @p timeoutMs passed; true when idle. */
    bool waitForIdle(int timeoutMs);

    static QString urlFor(const SmtpConfig& config);
    /** False with the reason when @p config may not be used: verification off together with a user name. */
    static bool checkConfig(const SmtpConfig& config, QString* error);
    /** A libcurl failure in Hungarian, the library's text in parentheses. */
    static QString describeFailure(int curlCode, const QString& libraryText);

    /** The encoded attachments of the messages sent so far; cleared when a run ends. */
    AttachmentCache& attachmentCache() { return *m_cache; }

signals:
    void opened(bool ok, const QString& error);
    void sent(quint64 id, bool ok, const QString& error);
    void closed();

private:
    void finishOne(bool connected);

    QThread m_thread;
    SmtpWorker* m_worker = nullptr;
    std::shared_ptr<std::atomic_bool> m_abort;
    std::shared_ptr<SmtpSocket> m_socket;
    std::shared_ptr<AttachmentCache> m_cache;
    SmtpConfig m_config;
    int m_pending = 0;
    bool m_connected = false;
};
