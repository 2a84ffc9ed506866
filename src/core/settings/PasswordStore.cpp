/*
 * Stores and fetches one password per account name in the system keyring through QtKeychain, with
 * the plain-storage fallback turned off on every job. Each call runs its job to the end in a local
 * event loop through runJob(), which also decides whether a failure means there is no usable
 * keyring. Once it does, or the environment disables the keyring, the store turns unavailable:
 * later reads return "" and writes return false without asking the keyring again.
 */
#include "settings/PasswordStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString Service = QStringLiteral("Brenoda");
constexpr int KeyringTimeoutMs = 5000;

// Runs a keychain job to its end; a keyring that does not answer in time counts as no keyring.
bool runJob(QKeychain::Job& job, QString& error, bool& noKeyring)
{
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(KeyringTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // finished may already have fired inside start(); the loop is entered only when it has not,
    // and the timer ends it after five seconds either way.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        noKeyring = true;
        error = QStringLiteral("A jelszótár nem válaszolt.");
        return false;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        return true;
    case QKeychain::EntryNotFound:
        return true;
    case QKeychain::NoBackendAvailable:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        noKeyring = true;
        [[fallthrough]];
    default:
        error = job.errorString();
        return false;
    }
}

} // namespace

PasswordStore::PasswordStore(const QString& account)
    : m_account(account)
{
    if (disabledByEnvironment()) {
        m_available = false;
        m_error = QStringLiteral("keyring disabled");
    }
}

bool PasswordStore::disabledByEnvironment()
{
    // An unset or non-numeric variable reads as 0, so only a value that reads as 1 disables the
    // keyring.
    return qEnvironmentVariableIntValue("BRENODA_NO_KEYRING") == 1;
}

QString PasswordStore::read()
{
    if (!m_available)
        return QString();
    QKeychain::ReadPasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(m_account);
    bool noKeyring = false;
    if (!runJob(job, m_error, noKeyring)) {
        if (noKeyring)
            m_available = false;
        return QString();
    }
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

bool PasswordStore::write(const QString& password)
{
    if (!m_available)
        return false;
    bool noKeyring = false;
    bool ok;
    if (password.isEmpty()) {
        QKeychain::DeletePasswordJob job(Service);
        job.setInsecureFallback(false);
        job.setKey(m_account);
        ok = runJob(job, m_error, noKeyring);
    } else {
        QKeychain::WritePasswordJob job(Service);
        job.setInsecureFallback(false);
        job.setKey(m_account);
        job.setTextData(password);
        ok = runJob(job, m_error, noKeyring);
    }
    if (noKeyring)
        m_available = false;
    return ok;
}
