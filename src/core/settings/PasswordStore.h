#pragma once

#include <QString>

/**
 * Keeps the SMTP password in the system keyring. Where no keyring answers, the password lives only in
 * this process, and available() tells the caller so that the user can be told once.
 */
class PasswordStore
{
public:
    /** @p account names the entry; one settings file has one password. */
    explicit PasswordStore(const QString& account);

    /** Reads the stored password; "" when there is none or the keyring cannot be reached. */
    QString read();
    /** Stores (or, with an empty text, deletes) the password. False when the keyring did not take it. */
    bool write(const QString& password);

    /** False once a keyring call has failed for want of a keyring. */
    bool available() const { return m_available; }
    QString errorString() const { return m_error; }

    /** Tests and headless runs: never touch a keyring (set BRENODA_NO_KEYRING=1). */
    static bool disabledByEnvironment();

private:
    QString m_account;
    bool m_available = true;
    QString m_error;
};
