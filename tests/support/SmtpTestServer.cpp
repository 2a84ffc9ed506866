#include "SmtpTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The server is Debian's python3, a Unix program the Windows tests reach through Wine: it is started by its Unix
// path and given Unix paths. Wine passes it no pipes, so the port comes through a file and a stop file ends it.
QString serverPath(const QString& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    static const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return path;
    const QString native = QDir::toNativeSeparators(QDir(path).absolutePath());
    char* unixPath = toUnix(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (!unixPath)
        return path;
    const QString result = QString::fromUtf8(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}
#else
QString serverPath(const QString& path)
{
    return path;
}
#endif

} // namespace

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

QString SmtpTestServer::host() const
{
#ifdef Q_OS_WIN
    // Windows' TLS (Schannel, as libcurl 7.88 uses it) matches the server certificate only against its DNS names,
    // never against an IP address: the server is reached by a name its certificate carries, which resolves to the
    // loopback addresses.
    return QStringLiteral("localhost");
#else
    return QStringLiteral("127.0.0.1");
#endif
}

QString SmtpTestServer::caFile() const
{
    return m_dir.filePath(QStringLiteral("tls/ca.pem"));
}

bool SmtpTestServer::start(const Options& options)
{
    stop();
    QDir().mkpath(m_dir.filePath(QStringLiteral("mail")));
    QStringList args { QStringLiteral(BRENODA_TEST_SUPPORT_DIR "/smtp_server.py") };
    if (options.hang) {
        args << QStringLiteral("--hang");
    } else {
        args << QStringLiteral("--store") << serverPath(m_dir.filePath(QStringLiteral("mail")));
        for (const QString& address : options.refuse)
            args << QStringLiteral("--refuse") << address;
        if (options.tls)
            args << QStringLiteral("--tls") << serverPath(m_dir.filePath(QStringLiteral("tls")));
#ifdef Q_OS_WIN
        // Wine's certificate chain check now and then refuses the signature of a freshly made EC certificate
        // (error mask 0x8, signature not valid); RSA certificates are checked reliably.
        if (options.tls)
            args << QStringLiteral("--rsa");
#endif
        if (!options.user.isEmpty())
            args << QStringLiteral("--auth") << options.user + u':' + options.password;
        if (options.dataDelay > 0)
            args << QStringLiteral("--data-delay") << QString::number(options.dataDelay);
        if (options.acceptDelay > 0)
            args << QStringLiteral("--accept-delay") << QString::number(options.acceptDelay);
    }
#ifdef Q_OS_WIN
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    QFile::remove(portFile);
    QFile::remove(stopFile());
    args << QStringLiteral("--port-file") << serverPath(portFile) << QStringLiteral("--stop-file")
         << serverPath(stopFile());
#endif
    QElapsedTimer t;
    t.start();
#ifdef Q_OS_WIN
    // Wine runs a Unix program apart from the Windows program that starts it: there is no process to wait for or
    // to read from, so the server is started detached and heard from through its files only.
    if (!QProcess::startDetached(QStringLiteral("/usr/bin/python3"), args)) {
        m_error = QStringLiteral("the SMTP test server could not be started");
        return false;
    }
    while (t.elapsed() < 20000) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray line = file.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                if (options.tls)
                    qputenv("BRENODA_SMTP_CAFILE", QFile::encodeName(caFile()));
                return true;
            }
        }
        QTest::qWait(50);
    }
#else
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    while (t.elapsed() < 20000) {
        if (m_process.canReadLine() || m_process.waitForReadyRead(200)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                if (options.tls)
                    qputenv("BRENODA_SMTP_CAFILE", QFile::encodeName(caFile()));
                return true;
            }
        }
        if (m_process.state() != QProcess::Running)
            break;
    }
#endif
    m_error = QStringLiteral("the SMTP test server did not start");
    stop();
    return false;
}

QString SmtpTestServer::stopFile() const
{
    return m_dir.filePath(QStringLiteral("stop"));
}

void SmtpTestServer::stop()
{
#ifdef Q_OS_WIN
    // The server ends when the stop file appears, and says that it no longer listens by removing its port file.
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    if (QFile::exists(portFile)) {
        QFile file(stopFile());
        file.open(QIODevice::WriteOnly);
        file.close();
        QElapsedTimer stopping;
        stopping.start();
        while (QFile::exists(portFile) && stopping.elapsed() < 10000)
            QThread::msleep(20);
    }
#else
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
#endif
    m_port = 0;
}

QList<ReceivedMessage> SmtpTestServer::messages() const
{
    QList<ReceivedMessage> list;
    const QDir dir(m_dir.filePath(QStringLiteral("mail")));
    for (const QString& name : dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        ReceivedMessage m;
        m.mailFrom = o.value(QLatin1String("mail_from")).toString();
        for (const QJsonValue& v : o.value(QLatin1String("rcpt_tos")).toArray())
            m.rcptTos << v.toString();
        m.from = o.value(QLatin1String("from")).toString();
        m.to = o.value(QLatin1String("to")).toString();
        m.subject = o.value(QLatin1String("subject")).toString();
        m.organization = o.value(QLatin1String("organization")).toString();
        m.charset = o.value(QLatin1String("charset")).toString();
        m.transferEncoding = o.value(QLatin1String("transfer_encoding")).toString();
        m.body = o.value(QLatin1String("body")).toString().replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m.login = o.value(QLatin1String("login")).toString();
        m.contentType = o.value(QLatin1String("content_type")).toString();
        m.listUnsubscribe = o.value(QLatin1String("list_unsubscribe")).toString();
        m.listUnsubscribePost = o.value(QLatin1String("list_unsubscribe_post")).toString();
        for (const QJsonValue& v : o.value(QLatin1String("defects")).toArray())
            m.defects << v.toString();
        for (const QJsonValue& v : o.value(QLatin1String("attachments")).toArray()) {
            const QJsonObject a = v.toObject();
            ReceivedAttachment att;
            att.fileName = a.value(QLatin1String("filename")).toString();
            att.contentType = a.value(QLatin1String("content_type")).toString();
            att.disposition = a.value(QLatin1String("disposition")).toString();
            QFile data(a.value(QLatin1String("file")).toString());
            if (data.open(QIODevice::ReadOnly))
                att.data = data.readAll();
            m.attachments << att;
        }
        m.tls = o.value(QLatin1String("tls")).toBool();
        QFile raw(dir.filePath(name.chopped(5) + QStringLiteral(".eml")));
        if (raw.open(QIODevice::ReadOnly))
            m.raw = raw.readAll();
        list << m;
    }
    return list;
}

bool SmtpTestServer::waitForMessages(int count, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (messages().size() < count) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void SmtpTestServer::clearMessages()
{
    QDir dir(m_dir.filePath(QStringLiteral("mail")));
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
}
