#include "db/DatabaseHold.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Byte 0 is the gate every mailer holds shared; bytes 1..Slots are one slot per mailer, held exclusively.
constexpr qint64 GateByte = 0;

QString refusedText(DatabaseHold::Mode mode, int holders)
{
    if (mode == DatabaseHold::Mode::Shared)
        return QStringLiteral("Az adatbázison éppen karbantartás fut. Próbálja újra, ha befejeződött.");
    if (holders > 0)
        return QStringLiteral("Az adatbázist %1 futó Brenoda program tartja nyitva.").arg(holders);
    return QStringLiteral("Az adatbázist egy másik program használja.");
}

#ifdef Q_OS_WIN

bool lockRange(HANDLE file, qint64 offset, bool exclusive)
{
    OVERLAPPED where = {};
    where.Offset = DWORD(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &where) != 0;
}

void unlockRange(HANDLE file, qint64 offset)
{
    OVERLAPPED where = {};
    where.Offset = DWORD(offset);
    UnlockFileEx(file, 0, 1, 0, &where);
}

bool refusedByLock()
{
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

// Windows cannot ask who holds a range: a slot that cannot be taken is held by a mailer.
bool slotHeld(HANDLE file, qint64 offset)
{
    if (!lockRange(file, offset, true))
        return true;
    unlockRange(file, offset);
    return false;
}

QString systemError()
{
    return qt_error_string(int(GetLastError()));
}

#else

#ifdef F_OFD_SETLK
// Locks of the open file, not of the process: two holds in one process (tests, a tool beside the mailer)
// see each other as two programs would.
constexpr int SetLock = F_OFD_SETLK;
constexpr int GetLock = F_OFD_GETLK;
#else
constexpr int SetLock = F_SETLK;
constexpr int GetLock = F_GETLK;
#endif

bool lockRange(int fd, qint64 offset, bool exclusive)
{
    struct flock lock = {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    return ::fcntl(fd, SetLock, &lock) == 0;
}

bool refusedByLock()
{
    return errno == EAGAIN || errno == EACCES;
}

bool slotHeld(int fd, qint64 offset)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    return ::fcntl(fd, GetLock, &lock) == 0 && lock.l_type != F_UNLCK;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

#endif

} // namespace

DatabaseHold::~DatabaseHold()
{
    release();
}

QString DatabaseHold::fileIn(const QString& folder)
{
    return QDir(folder).filePath(FileName);
}

bool DatabaseHold::take(const QString& folder, Mode mode)
{
    release();
    m_refused = false;
    m_holders = -1;
    m_error.clear();
    const QString path = fileIn(folder);
    const bool exclusive = mode == Mode::Exclusive;

#ifdef Q_OS_WIN
    const auto open = [&](DWORD access, DWORD disposition) {
        return CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), access,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
            nullptr);
    };
    HANDLE file = open(GENERIC_READ | GENERIC_WRITE, exclusive ? OPEN_EXISTING : OPEN_ALWAYS);
    const bool writable = file != INVALID_HANDLE_VALUE;
    if (!writable)
        file = open(GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return true; // no mailer has made the file, or none could use it: nothing holds the folder
    const auto closeFile = [&] { CloseHandle(file); };
#else
    const QByteArray name = QFile::encodeName(path);
    // Made by the mailers like any other document (the umask decides who else may open it); the maintenance
    // program makes nothing.
    int file = ::open(name.constData(), O_RDWR | O_CLOEXEC | (exclusive ? 0 : O_CREAT), 0666);
    const bool writable = file >= 0;
    if (!writable)
        file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return true; // no mailer has made the file, or none could use it: nothing holds the folder
    const auto closeFile = [&] { ::close(file); };
#endif

    // Without write access the gate cannot be taken exclusively, but the mailers holding it can still be seen.
    const bool gateFree = exclusive && !writable ? !slotHeld(file, GateByte) : lockRange(file, GateByte, exclusive);
    if (exclusive && !writable && gateFree) {
        closeFile();
        return true;
    }
    if (!gateFree) {
        if ((exclusive && !writable) || refusedByLock()) {
            m_refused = true;
            if (exclusive) {
                int held = 0;
                for (int slot = 1; slot <= Slots; ++slot)
                    held += slotHeld(file, slot) ? 1 : 0;
                m_holders = held;
            }
            m_error = refusedText(mode, m_holders);
        } else {
            m_error = systemError();
        }
        closeFile();
        return false;
    }
    if (!exclusive && writable) {
        for (int slot = 1; slot <= Slots; ++slot) {
            if (lockRange(file, slot, true))
                break;
        }
    }
    m_handle = file;
    return true;
}

void DatabaseHold::release()
{
    if (m_handle == InvalidHandle)
        return;
        // Closing the file lets go of every range it holds.
#ifdef Q_OS_WIN
    CloseHandle(m_handle);
#else
    ::close(m_handle);
#endif
    m_handle = InvalidHandle;
}
