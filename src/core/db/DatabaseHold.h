#pragma once

#include <QString>

/**
 * Makes every running mailer visible to the maintenance program, on this computer and on every other that
 * shares the database folder. Each mailer holds a shared byte-range lock on `brenoda.lock` in the folder for as
 * long as its database is open, plus an exclusive lock on one slot byte so it can be counted; the maintenance
 * program takes the first byte exclusively, which succeeds only while no mailer holds it. The locks belong to
 * the open file, so they vanish with a program that crashes or is killed: a stale hold never blocks.
 */
class DatabaseHold
{
public:
    enum class Mode { Shared, Exclusive };
    static inline const QString FileName = QStringLiteral("brenoda.lock");
    /** How many mailers can be counted; more still hold the folder, only the count stops there. */
    static constexpr int Slots = 256;

    DatabaseHold() = default;
    ~DatabaseHold();
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    static QString fileIn(const QString& folder);

    /**
     * Takes the hold of @p folder (an existing folder). False when another program's hold refuses it
     * (refused() is then true; for an exclusive take holders() tells how many mailers hold the folder, or -1)
     * or when locking fails otherwise (the reason in errorString()). A shared take makes the lock file when it
     * is missing; an exclusive take never does. Where the file is missing or cannot be opened, the take succeeds
     * without holding anything: no mailer can hold the folder through it either. An exclusive take without
     * write access to the file holds nothing but still refuses while a mailer holds the folder.
     */
    bool take(const QString& folder, Mode mode);
    void release();
    bool isHeld() const { return m_handle != InvalidHandle; }
    bool refused() const { return m_refused; }
    int holders() const { return m_holders; }
    QString errorString() const { return m_error; }

private:
#ifdef Q_OS_WIN
    using Handle = void*;
    static inline Handle const InvalidHandle = reinterpret_cast<void*>(-1);
#else
    using Handle = int;
    static constexpr Handle InvalidHandle = -1;
#endif

    Handle m_handle = InvalidHandle;
    bool m_refused = false;
    int m_holders = -1;
    QString m_error;
};
