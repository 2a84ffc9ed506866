#include "PgTestCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int Attempts = 3;

#ifdef Q_OS_WIN
using Socket = SOCKET;
using SocketLength = int;
constexpr Socket NoSocket = INVALID_SOCKET;
void closeSocket(Socket s)
{
    ::closesocket(s);
}
#else
using Socket = int;
using SocketLength = socklen_t;
constexpr Socket NoSocket = -1;
void closeSocket(Socket s)
{
    ::close(s);
}
#endif

// A port the system just handed out on 127.0.0.1 and that is free again once the socket is closed.
int freeLoopbackPort()
{
#ifdef Q_OS_WIN
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
#endif
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == NoSocket)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    SocketLength length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    closeSocket(fd);
    return port;
}

#ifdef Q_OS_WIN
// The cluster is Debian's PostgreSQL, started by a Unix shell script that the Windows tests reach through Wine:
// it gets Unix paths, and the Unix process id of this program for its watcher.
QString scriptPathOf(const QString& path)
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

QString ownerPid()
{
    // Wine reads the file in this very process, so /proc/self is this program's Unix process.
    QFile stat(QStringLiteral("Z:/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(stat.readAll().split(' ').value(0));
}

// Unix users cannot be told apart from a Windows program: /tmp is reachable for the unprivileged owner the
// script uses under root, and for any other user alike.
QString clusterBase()
{
    return QStringLiteral("Z:/tmp");
}
#else
QString scriptPathOf(const QString& path)
{
    return path;
}

QString ownerPid()
{
    return QString::number(QCoreApplication::applicationPid());
}

// As root the cluster belongs to an unprivileged user, who must reach the folder: /tmp, not root's own TMPDIR.
QString clusterBase()
{
    return geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath();
}
#endif

#ifdef Q_OS_WIN
// Wine starts a Unix program apart from the Windows one that asked for it: its output and exit code do not come
// back through the process. A shell around the script writes them into files, the code file last.
bool runScript(const QStringList& arguments, int timeoutMs, QString* output)
{
    QTemporaryDir dir;
    const QString outputFile = dir.filePath(QStringLiteral("output"));
    const QString codeFile = dir.filePath(QStringLiteral("code"));
    const QString wrapper = QStringLiteral("out=$1; code=$2; shift 2; /bin/sh \"$@\" >\"$out\" 2>&1; echo $? "
                                           ">\"$code.part\"; mv \"$code.part\" \"$code\"");
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), wrapper, QStringLiteral("sh"), scriptPathOf(outputFile),
            scriptPathOf(codeFile), PgTestCluster::scriptPath() }
            + arguments);
    QElapsedTimer waited;
    waited.start();
    while (dir.isValid() && !QFile::exists(codeFile) && waited.elapsed() < timeoutMs)
        QThread::msleep(50);
    QFile code(codeFile);
    QFile text(outputFile);
    const bool finished = code.open(QIODevice::ReadOnly);
    if (output) {
        *output = text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()).trimmed() : QString();
        if (!finished)
            output->prepend(QStringLiteral("pg_cluster.sh did not finish: "));
    }
    return finished && code.readAll().trimmed() == "0";
}
#else
bool runScript(const QStringList& arguments, int timeoutMs, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), QStringList { PgTestCluster::scriptPath() } + arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
        if (output)
            *output = QStringLiteral("pg_cluster.sh did not finish: ") + process.errorString();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
#endif

} // namespace

PgTestCluster::PgTestCluster() = default;

PgTestCluster::~PgTestCluster()
{
    stop();
}

QString PgTestCluster::scriptPath()
{
    return QStringLiteral(BRENODA_TEST_SUPPORT_DIR "/pg_cluster.sh");
}

bool PgTestCluster::start()
{
    stop();
    const QString base = clusterBase();
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/brenoda-pg-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
            return false;
        }
        m_clusterDir = scriptPathOf(m_dir->path());
        m_password = QString::number(QRandomGenerator::system()->generate64(), 36);
        const int port = freeLoopbackPort();
        if (port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        QString output;
        if (runScript({ QStringLiteral("start"), m_clusterDir, QString::number(port), m_password, ownerPid() }, 120000,
                &output)) {
            m_port = port;
            return true;
        }
        // Another program may have taken the port in between: try again on a new one.
        m_error = output;
        runScript({ QStringLiteral("stop"), m_clusterDir }, 60000, nullptr);
        m_dir.reset();
    }
    return false;
}

void PgTestCluster::stop()
{
    if (m_dir) {
        runScript({ QStringLiteral("stop"), m_clusterDir }, 60000, nullptr);
        m_dir.reset();
    }
    m_port = 0;
}

PgConnectOptions PgTestCluster::options() const
{
    PgConnectOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = m_port;
    o.database = QStringLiteral("brenoda_test");
    o.user = QStringLiteral("brenoda_test");
    o.password = m_password;
    o.sslMode = QStringLiteral("disable");
    o.connectTimeoutSeconds = 10;
    return o;
}

bool PgTestCluster::adminPsql(const QStringList& arguments, QString* output)
{
    QString text;
    const bool ok = runScript(QStringList { QStringLiteral("psql"), m_clusterDir, QString::number(m_port),
                                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1") }
            + arguments,
        300000, &text);
    if (!ok)
        m_error = text;
    if (output)
        *output = text;
    return ok;
}
