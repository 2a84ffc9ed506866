/*
 * Runs an SMTP client with libcurl on a worker thread. SmtpSession, on the owning thread, counts
 * each request in m_pending and posts it as a queued call to SmtpWorker. The worker runs one
 * curl_easy_perform per request and answers with a signal carrying whether a connection is still
 * held, which finishOne folds back into the session's state. SmtpSocket and an atomic abort flag
 * are shared by both threads, so abort() and the destructor can shut down live sockets and stop a
 * transfer while libcurl is blocked. One libcurl handle is kept between messages and cleaned up
 * after any failure, so the next request builds a new one from the stored configuration.
 */
#include "mail/SmtpSession.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <curl/curl.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

/**
 * The sockets of the session's connection, known to both threads. Shutting them down makes whatever libcurl
 * waits for on them fail at once: the goodbye to a server that stopped answering, or a message that is being
 * given up. libcurl opens and closes its sockets through this object (while connecting it may try an IPv6 and an
 * IPv4 address at once), so a socket is never shut down after it was closed.
 */
class SmtpSocket
{
public:
    // Shuts down, but does not close, each socket currently registered. Closing stays with libcurl
    // through close(). It runs on the session's thread while the worker may be inside
    // curl_easy_perform, hence the mutex.
    void cut()
    {
        const std::lock_guard lock(m_mutex);
        for (const curl_socket_t s : m_open) {
#ifdef Q_OS_WIN
            ::shutdown(s, SD_BOTH);
#else
            ::shutdown(s, SHUT_RDWR);
#endif
        }
    }

    // libcurl's open-socket callback. It records each socket it creates so cut() can reach it;
    // when socket() fails, CURL_SOCKET_BAD is returned unchanged and nothing is recorded.
    static curl_socket_t open(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto* self = static_cast<SmtpSocket*>(user);
        const std::lock_guard lock(self->m_mutex);
        int type = address->socktype;
#ifdef SOCK_CLOEXEC
        type |= SOCK_CLOEXEC; // a program started later (the mail hand-off) does not inherit the connection
#endif
        const curl_socket_t s = ::socket(address->family, type, address->protocol);
        if (s != CURL_SOCKET_BAD)
            self->m_open.push_back(s);
        return s;
    }

    // Removes the socket from the list under the same mutex before closing it, so a concurrent
    // cut() either sees it still open or not at all.
    static int close(void* user, curl_socket_t socket)
    {
        auto* self = static_cast<SmtpSocket*>(user);
        const std::lock_guard lock(self->m_mutex);
        self->m_open.erase(std::remove(self->m_open.begin(), self->m_open.end(), socket), self->m_open.end());
#ifdef Q_OS_WIN
        return ::closesocket(socket);
#else
        return ::close(socket);
#endif
    }

private:
    std::mutex m_mutex;
    std::vector<curl_socket_t> m_open;
};

/** Lives on the session's thread and owns the libcurl handle; spoken to only through queued calls. */
class SmtpWorker : public QObject
{
    Q_OBJECT

public:
    SmtpWorker(std::shared_ptr<std::atomic_bool> abort, std::shared_ptr<SmtpSocket> socket,
        std::shared_ptr<AttachmentCache> cache)
        : m_abort(std::move(abort))
        , m_socket(std::move(socket))
        , m_cache(std::move(cache))
    {
    }
    ~SmtpWorker() override { closeHandle(); }

    // Any earlier handle is cleaned up first, so a new configuration always starts on a fresh
    // connection. A configuration refused by checkConfig is answered without touching the network.
    // The third argument of opened() tells whether a connection is held afterwards.
    void open(const SmtpConfig& config)
    {
        closeHandle();
        m_config = config;
        QString error;
        // A NOOP makes libcurl connect, greet, start TLS and log in, and keeps the connection for the messages.
        if (!SmtpSession::checkConfig(config, &error)) {
            emit opened(false, error, false);
            return;
        }
        const bool ok = perform(std::nullopt, &error);
        emit opened(ok, error, ok);
        if (!ok)
            dropConnection();
    }

    // Uses the handle left by open(); if a failure dropped it, setUp() builds a new one from the
    // m_config of the last open(). The connected flag equals ok because a failed perform is
    // followed by dropConnection().
    void send(quint64 id, const QString& from, const QString& to, const QByteArray& message)
    {
        QString error;
        const bool ok = perform(QList<QByteArray> { message }, &error, from, to);
        emit sent(id, ok, error, ok);
        if (!ok)
            dropConnection();
    }

    void sendPieces(quint64 id, const QString& from, const QString& to, const MessagePieces& pieces)
    {
        QString error;
        QList<QByteArray> parts;
        // The attachments are encoded here, off the window's thread; the connection stays as it is on failure.
        if (!m_cache->resolve(pieces, parts, &error)) {
            // The connection was not used, so it is reported as held exactly when a handle still
            // exists.
            emit sent(id, false, error, m_curl != nullptr);
            return;
        }
        const bool ok = perform(parts, &error, from, to);
        emit sent(id, ok, error, ok);
        if (!ok)
            dropConnection();
    }

    void close()
    {
        closeHandle();
        emit closed();
    }

    // Nulls the pointer so a second call, such as the destructor after close(), does nothing.
    void closeHandle()
    {
        if (m_curl) {
            curl_easy_cleanup(m_curl); // says QUIT on a connection that is still open
            m_curl = nullptr;
        }
    }

    /**
     * After a failure the connection is given up without a goodbye: a server that did not answer the message
     * would not answer QUIT either, and libcurl would wait its whole response time for it.
     */
    void dropConnection()
    {
        // Shutting the sockets down before cleanup makes the QUIT inside curl_easy_cleanup fail at
        // once instead of waiting for the server.
        m_socket->cut();
        closeHandle();
    }

signals:
    void opened(bool ok, const QString& error, bool connected);
    void sent(quint64 id, bool ok, const QString& error, bool connected);
    void closed();

private:
    // The message is uploaded straight from its pieces: a large attachment is never copied into one buffer.
    struct Upload
    {
        // Points at the caller's list, which must outlive the transfer; part and pos are the read
        // cursor across calls.
        const QList<QByteArray>* parts;
        qsizetype part = 0;
        qsizetype pos = 0;
    };

    // Fills libcurl's buffer across piece boundaries. With pieces of 5 and 3 bytes and room 6, it
    // copies all 5 bytes, moves to piece 1 and copies 1 byte (pos 1); the next call copies the
    // last 2. An empty piece gives n = 0 and is skipped. Once every piece is consumed it returns
    // 0, which ends the upload.
    static size_t readData(char* buffer, size_t size, size_t count, void* user)
    {
        auto* up = static_cast<Upload*>(user);
        size_t written = 0;
        const size_t room = size * count;
        while (written < room && up->part < up->parts->size()) {
            const QByteArray& data = up->parts->at(up->part);
            const size_t n = std::min(size_t(data.size() - up->pos), room - written);
            memcpy(buffer + written, data.constData() + up->pos, n);
            written += n;
            up->pos += qsizetype(n);
            if (up->pos >= data.size()) {
                ++up->part;
                up->pos = 0;
            }
        }
        return written;
    }

    // Accepts and drops anything libcurl would write; returning the full count keeps the transfer
    // from being treated as failed.
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    // A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; the shared flag is
    // polled on each progress tick.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<SmtpWorker*>(user)->m_abort->load() ? 1 : 0;
    }

    // The server's reply lines: libcurl's own error text for a refused command is only "RCPT failed: 550".
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        // The debug callback also sees outgoing commands and message data; only lines coming from
        // the server are kept.
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* self = static_cast<SmtpWorker*>(user);
        const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (line.isEmpty())
            return 0;
        // A multi-line reply has "-" after the code on all but its last line.
        if (!self->m_replyOpen)
            self->m_reply.clear();
        self->m_reply << line;
        self->m_replyOpen = line.size() > 3 && line.at(3) == u'-';
        // The refusal, not the QUIT that follows it, is what the user needs to read.
        if (!self->m_replyOpen && (line.startsWith(u'4') || line.startsWith(u'5')))
            self->m_failure = self->m_reply.join(u' ');
        return 0;
    }

    // Returns early when a handle exists, so the options set here persist across messages; only
    // per-request options are set in perform().
    bool setUp()
    {
        if (m_curl)
            return true;
        m_curl = curl_easy_init();
        if (!m_curl)
            return false;
        const QByteArray url = SmtpSession::urlFor(m_config).toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        // Keeps libcurl from using signals, as it runs on a worker thread.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_config.connectTimeoutMs));
        // The response timeout is in whole seconds, rounded up: 30000 ms gives 30 s, 1500 ms gives
        // 2 s.
        curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((m_config.connectTimeoutMs + 999) / 1000));
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &SmtpWorker::discard);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &SmtpWorker::progress);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
        // Without this the progress callback, and with it the abort check, would never be called.
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &SmtpWorker::debug);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, this);
        // The debug callback receives the server's reply lines only with verbose output on.
        curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, &SmtpSocket::open);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETDATA, m_socket.get());
        curl_easy_setopt(m_curl, CURLOPT_CLOSESOCKETFUNCTION, &SmtpSocket::close);
        curl_easy_setopt(m_curl, CURLOPT_CLOSESOCKETDATA, m_socket.get());
        const bool login = !m_config.userName.isEmpty();
        // With a login, TLS is required and its absence fails with CURLE_USE_SSL_FAILED; without
        // one, STARTTLS is used only when the server offers it.
        curl_easy_setopt(m_curl, CURLOPT_USE_SSL, long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        // An empty caFile falls back to the environment variable; when both are empty,
        // CURLOPT_CAINFO is not set.
        m_caFile = m_config.caFile.isEmpty() ? qgetenv("BRENODA_SMTP_CAFILE") : QFile::encodeName(m_config.caFile);
        if (!m_caFile.isEmpty())
            curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.constData());
        // The rule of checkConfig is applied again here, so verification stays on whenever a user
        // name is set.
        if (!m_config.verifyPeer && !login) {
            // The user's choice for a relay whose certificate cannot be checked; never with a login.
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        if (login) {
            const QByteArray user = m_config.userName.toUtf8();
            const QByteArray password = m_config.password.toUtf8();
            curl_easy_setopt(m_curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(m_curl, CURLOPT_PASSWORD, password.constData());
        }
        return true;
    }

    // With nullopt it only connects and sends NOOP; otherwise it sends MAIL FROM, one RCPT and the
    // upload. The reply state and error buffer are reset first, so an earlier request's text is
    // never reported for this one.
    bool perform(const std::optional<QList<QByteArray>>& message, QString* error, const QString& from = QString(),
        const QString& to = QString())
    {
        m_reply.clear();
        m_failure.clear();
        m_replyOpen = false;
        m_errorBuffer[0] = 0;
        if (!setUp()) {
            *error = QStringLiteral("Az SMTP kliens nem indítható.");
            return false;
        }
        curl_slist* recipients = nullptr;
        Upload upload { message ? &*message : nullptr };
        QByteArray fromBytes;
        if (message) {
            fromBytes = QByteArray("<") + from.toUtf8() + '>';
            recipients = curl_slist_append(nullptr, (QByteArray("<") + to.toUtf8() + '>').constData());
            // Clears the NOOP that an earlier open() left on the kept handle; otherwise it would
            // be sent instead of the message.
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(m_curl, CURLOPT_MAIL_FROM, fromBytes.constData());
            curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, recipients);
            curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, &SmtpWorker::readData);
            curl_easy_setopt(m_curl, CURLOPT_READDATA, &upload);
            qint64 total = 0;
            for (const QByteArray& part : *message)
                total += part.size();
            // The total size is given up front; pieces of 1000 and 250 bytes give 1250.
            curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(total));
            curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(m_config.messageTimeoutMs));
        } else {
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "NOOP");
            curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, nullptr);
            curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 0L);
            // Connecting and logging in happen inside the NOOP, so it gets both timeouts: by
            // default 30000 + 120000 = 150000 ms.
            curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(m_config.connectTimeoutMs + m_config.messageTimeoutMs));
        }
        const CURLcode rc = curl_easy_perform(m_curl);
        // The recipient list is freed and the Upload lives on this stack frame, so the handle's
        // pointers to them are cleared first.
        curl_easy_setopt(m_curl, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, nullptr);
        curl_slist_free_all(recipients);
        if (rc == CURLE_OK)
            return true;

        // Precedence: the abort flag wins even over a recorded server reply, then the server's
        // refusal, then a callback abort, then describeFailure with the error buffer or libcurl's
        // generic text.
        if (m_abort->load())
            *error = QStringLiteral("A küldés megszakítva.");
        else if (!m_failure.isEmpty())
            *error = m_failure;
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            *error = QStringLiteral("A küldés megszakítva.");
        else
            *error = SmtpSession::describeFailure(int(rc),
                m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer).trimmed()
                                 : QString::fromUtf8(curl_easy_strerror(rc)));
        // The connection is given up after any failure (once the outcome is told); the next message opens a new one.
        return false;
    }

    std::shared_ptr<std::atomic_bool> m_abort;
    std::shared_ptr<SmtpSocket> m_socket;
    std::shared_ptr<AttachmentCache> m_cache;
    SmtpConfig m_config;
    QByteArray m_caFile;
    CURL* m_curl = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QStringList m_reply;
    QString m_failure;
    bool m_replyOpen = false;
};

// curl_global_init runs once per process. The worker has no parent so it can be moved to m_thread.
// Its signals reach these lambdas on the session's thread, where finishOne runs before the public
// signal is emitted.
SmtpSession::SmtpSession(QObject* parent)
    : QObject(parent)
    , m_abort(std::make_shared<std::atomic_bool>(false))
    , m_socket(std::make_shared<SmtpSocket>())
    , m_cache(std::make_shared<AttachmentCache>())
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_worker = new SmtpWorker(m_abort, m_socket, m_cache);
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &SmtpWorker::opened, this, [this](bool ok, const QString& error, bool connected) {
        finishOne(connected);
        emit opened(ok, error);
    });
    connect(m_worker, &SmtpWorker::sent, this, [this](quint64 id, bool ok, const QString& error, bool connected) {
        finishOne(connected);
        emit sent(id, ok, error);
    });
    connect(m_worker, &SmtpWorker::closed, this, [this] {
        finishOne(false);
        emit closed();
    });
    m_thread.setObjectName(QStringLiteral("SmtpSession"));
    m_thread.start();
}

SmtpSession::~SmtpSession()
{
    // Setting the flag and cutting the sockets first makes a running perform return quickly.
    // Requests still queued ahead of the blocking call also run, and the progress callback stops
    // them.
    m_abort->store(true);
    m_socket->cut();
    // The handle is cleaned up on the worker thread that uses it, before the thread stops; the
    // worker is deleted only after wait() returns.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->closeHandle(); }, Qt::BlockingQueuedConnection);
    m_thread.requestInterruption();
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString SmtpSession::urlFor(const SmtpConfig& config)
{
    QString host = config.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    return (config.port == 465 ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + host + u':'
        + QString::number(config.port);
}

void SmtpSession::open(const SmtpConfig& config)
{
    // Kept so config() and the worker agree; the configuration is also copied into the queued call
    // because it runs later on another thread.
    m_config = config;
    // Clears a previous abort() so it does not stop this request.
    m_abort->store(false);
    // Counted before posting; finishOne takes it back when the worker answers.
    ++m_pending;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, config] { w->open(config); }, Qt::QueuedConnection);
}

void SmtpSession::send(quint64 id, const QString& from, const QString& to, const QByteArray& message)
{
    // The arguments are captured by value, since the call runs later on the worker thread.
    m_abort->store(false);
    ++m_pending;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, id, from, to, message] { w->send(id, from, to, message); }, Qt::QueuedConnection);
}

void SmtpSession::send(quint64 id, const QString& from, const QString& to, const MessagePieces& message)
{
    m_abort->store(false);
    ++m_pending;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, id, from, to, message] { w->sendPieces(id, from, to, message); },
        Qt::QueuedConnection);
}

// This is the only combination refused; error may be null when only the verdict is needed.
bool SmtpSession::checkConfig(const SmtpConfig& config, QString* error)
{
    if (!config.verifyPeer && !config.userName.isEmpty()) {
        if (error)
            *error = QStringLiteral("A tanúsítvány ellenőrzése csak felhasználónév nélkül kapcsolható ki: a jelszó "
                                    "nem mehet ellenőrizetlen kiszolgálóhoz. Kapcsolja be az ellenőrzést, vagy "
                                    "adja meg a kiszolgáló tanúsítványát (CA file).");
        return false;
    }
    return true;
}

// Known codes get a Hungarian sentence with the library text in parentheses; any other code
// returns the library text alone.
QString SmtpSession::describeFailure(int curlCode, const QString& libraryText)
{
    QString sentence;
    switch (CURLcode(curlCode)) {
    case CURLE_COULDNT_CONNECT:
        sentence = QStringLiteral("Nem sikerült kapcsolódni a kiszolgálóhoz (rossz cím vagy port, vagy a kiszolgáló "
                                  "nem fut).");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        sentence = QStringLiteral("A kiszolgáló neve nem található.");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        sentence = QStringLiteral("A kiszolgáló nem válaszolt időben.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        sentence = QStringLiteral("A kiszolgáló tanúsítványa nem megbízható.");
        break;
    case CURLE_SSL_CACERT_BADFILE:
        sentence = QStringLiteral("A megadott tanúsítvány (CA) file nem olvasható.");
        break;
    case CURLE_LOGIN_DENIED:
        sentence = QStringLiteral("A kiszolgáló nem fogadta el a bejelentkezést.");
        break;
    case CURLE_USE_SSL_FAILED:
        sentence = QStringLiteral("A kiszolgáló nem kínál titkosított kapcsolatot (TLS), bejelentkezni csak "
                                  "titkosítva lehet.");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        sentence = QStringLiteral("A titkosított kapcsolat (TLS) nem jött létre.");
        break;
    default:
        return libraryText;
    }
    return sentence + QStringLiteral(" (") + libraryText + u')';
}

void SmtpSession::close()
{
    ++m_pending;
    // Cleared at once, not when closed() arrives, so no caller counts on a connection being given
    // up.
    m_connected = false;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->close(); }, Qt::QueuedConnection);
}

// The guard keeps the count from going below zero; the connected state always comes from the
// latest answer.
void SmtpSession::finishOne(bool connected)
{
    if (m_pending > 0)
        --m_pending;
    m_connected = connected;
}

// Leaves m_pending alone: the request in flight still answers, with a failure. The flag stays set
// until the next open() or send().
void SmtpSession::abort()
{
    m_abort->store(true);
    m_socket->cut();
}

// Returns true at once when nothing is pending. The nested loop lets the worker's queued answers
// be delivered while user input is held back. The timer ends the wait after timeoutMs.
bool SmtpSession::waitForIdle(int timeoutMs)
{
    if (!busy())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (!busy())
            loop.quit();
    };
    // The check runs queued, after the signal's other slots; finishOne has already updated the
    // count by the time it is emitted.
    const auto c1 = connect(this, &SmtpSession::opened, &loop, check, Qt::QueuedConnection);
    const auto c2 = connect(this, &SmtpSession::sent, &loop, check, Qt::QueuedConnection);
    const auto c3 = connect(this, &SmtpSession::closed, &loop, check, Qt::QueuedConnection);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    return !busy();
}

#include "SmtpSession.moc"
