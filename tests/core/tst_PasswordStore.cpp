/*
 * Checks that PasswordStore writes, reads and deletes a secret under an account key, and that
 * Settings moves the SMTP and database passwords out of the settings file into it. Each test first
 * clears BRENODA_NO_KEYRING. BRENODA_EXPECT_KEYRING=1 tells the test whether a keyring should
 * answer, so the same assertions check both outcomes. Entries made under the settings file's path
 * are removed at the end by writing an empty password.
 */
#include "TestSupport.h"
#include "settings/PasswordStore.h"
#include "settings/Settings.h"

#include <QtTest>

/**
 * Runs against whatever keyring the session has. Under tests/support/with_keyring.sh a real Secret Service
 * (gnome-keyring in a private D-Bus session) answers; without one, the store must say so quickly and keep
 * nothing.
 */
class tst_PasswordStore : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void settingsMovePasswordToKeyring();
    void databasePasswordHasItsOwnEntry();
};

namespace {
// Only the value 1 means a keyring is expected; an unset variable, an empty one or any other
// number all give false.
bool keyringExpected()
{
    return qEnvironmentVariableIntValue("BRENODA_EXPECT_KEYRING") == 1;
}
} // namespace

void tst_PasswordStore::roundTrip()
{
    qunsetenv("BRENODA_NO_KEYRING");
    // The process id in the account keeps separate test runs from reading or deleting each other's
    // entry.
    const QString account = QStringLiteral("test:%1").arg(QCoreApplication::applicationPid());
    PasswordStore store(account);
    QElapsedTimer t;
    t.start();
    // Accented characters check that the secret comes back unchanged, not just plain ASCII.
    const bool written = store.write(QStringLiteral("jelszó-ő"));
    QCOMPARE(written, keyringExpected());
    QCOMPARE(store.available(), keyringExpected());
    if (!written) {
        QVERIFY(t.elapsed() < 6000); // no keyring: said at once, not after a hang
        QCOMPARE(store.read(), QString());
        return;
    }
    // A fresh store for the same account shows the value is read back from the keyring and not
    // held in the first object.
    PasswordStore again(account);
    QCOMPARE(again.read(), QStringLiteral("jelszó-ő"));
    QVERIFY(again.write(QString())); // deleting
    QCOMPARE(PasswordStore(account).read(), QString());
}

void tst_PasswordStore::settingsMovePasswordToKeyring()
{
    TestEnvironment env;
    qunsetenv("BRENODA_NO_KEYRING");
    env.writeSettings("[Internet]\nPassword=titok\n");
    Settings s(env.paths());
    s.read();
    // Reading the settings alone rewrites the file without the password, whether or not the
    // keyring took it.
    QVERIFY(!readFile(env.settingsFile()).contains("titok"));
    QCOMPARE(s.passwordNotRemembered(), !keyringExpected());
    Settings next(env.paths());
    next.read();
    // Without a keyring the password is gone after the next read, which passwordNotRemembered()
    // reported on the first object.
    QCOMPARE(next.smtp.password, keyringExpected() ? QStringLiteral("titok") : QString());
    // The account is the smtp: prefix followed by the settings file path; deleting it keeps the
    // session's keyring free of test entries.
    if (keyringExpected())
        QVERIFY(PasswordStore(QStringLiteral("smtp:") + env.settingsFile()).write(QString()));
}

void tst_PasswordStore::databasePasswordHasItsOwnEntry()
{
    TestEnvironment env;
    qunsetenv("BRENODA_NO_KEYRING");
    env.writeSettings("[Database]\nDriver=PostgreSQL\n");
    {
        Settings s(env.paths());
        s.read();
        s.smtp.password = QStringLiteral("smtp-titok");
        s.beall.database.password = QStringLiteral("pg titok; ő");
        QVERIFY(s.write());
        QCOMPARE(s.passwordNotRemembered(), !keyringExpected());
    }
    // Both passwords contain the same word, so one search shows that neither reached the file.
    QVERIFY(!readFile(env.settingsFile()).contains("titok"));
    Settings next(env.paths());
    next.read();
    QCOMPARE(next.smtp.password, keyringExpected() ? QStringLiteral("smtp-titok") : QString());
    // The database password comes back on its own entry (postgresql: plus the file path), separate
    // from the SMTP one.
    QCOMPARE(next.beall.database.password, keyringExpected() ? QStringLiteral("pg titok; ő") : QString());
    if (keyringExpected()) {
        QVERIFY(PasswordStore(QStringLiteral("smtp:") + env.settingsFile()).write(QString()));
        QVERIFY(PasswordStore(QStringLiteral("postgresql:") + env.settingsFile()).write(QString()));
    }
}

QTEST_GUILESS_MAIN(tst_PasswordStore)
#include "tst_PasswordStore.moc"
