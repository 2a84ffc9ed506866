#include "TestSupport.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

/**
 * A settings file that exists but cannot be read: the user is told, and nothing of this run (the database
 * folder written back at start, the settings at close, a dialog's position) replaces it.
 */
class tst_UnreadableSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingOverwritesIt();

private:
    /** Takes away the right to read the settings file; false when this system cannot (then the test skips). */
    bool makeUnreadable();
    /** Gives the right back (and root, when it was dropped). */
    void makeReadable();

    std::unique_ptr<TestEnvironment> m_env;
    bool m_droppedRoot = false;
};

const QByteArray Original = "[Database]\nPath=/srv/levelek\n[Internet]\nHost=mail.example.org\n[frm_Import]\nLeft=50\n";

void tst_UnreadableSettings::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(writeFile(m_env->settingsFile(), Original));
}

void tst_UnreadableSettings::cleanup()
{
    makeReadable();
    m_env.reset();
}

void tst_UnreadableSettings::makeReadable()
{
    if (m_droppedRoot)
        QVERIFY(seteuid(0) == 0);
    m_droppedRoot = false;
    QFile::setPermissions(m_env->settingsFile(), QFile::ReadOwner | QFile::WriteOwner);
}

bool tst_UnreadableSettings::makeUnreadable()
{
    // The folders stay open to everyone, so only the file's own mode stands in the way.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QFile::setPermissions(m_env->root(), open);
    QFile::setPermissions(m_env->settingsFolder(), open);
    QFile::setPermissions(m_env->settingsFile(), QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
    // Root reads every file whatever its mode: the rest of the test runs as an ordinary user then.
    if (geteuid() == 0) {
        if (seteuid(65534) != 0)
            return false;
        m_droppedRoot = true;
    }
    QFile probe(m_env->settingsFile());
    return !probe.open(QIODevice::ReadOnly);
}

void tst_UnreadableSettings::nothingOverwritesIt()
{
    if (!makeUnreadable())
        QSKIP("The settings file could not be made unreadable on this system.");

    Settings settings(m_env->paths());
    settings.read();
    QVERIFY(settings.fileUnreadable());
    QVERIFY2(settings.errorString().startsWith(QStringLiteral("A beállítások fájlja nem olvasható: ")),
        qPrintable(settings.errorString()));
    QVERIFY(settings.errorString().contains(m_env->settingsFile()));
    QVERIFY(!settings.write());
    QVERIFY(settings.errorString().startsWith(QStringLiteral("A beállítások fájlja nem olvasható: ")));

    QString error;
    QVERIFY(!WindowPlacement::writePosition(QStringLiteral("frm_Import"), QPoint(70, 80), &error));
    QVERIFY(error.startsWith(QStringLiteral("A beállítások fájlja nem olvasható: ")));
    QVERIFY(!WindowPlacement::writeBounds(QStringLiteral("frm_Csoport"), QRect(1, 2, 300, 200), &error));

    makeReadable();
    QCOMPARE(readFile(m_env->settingsFile()), Original);

    // A settings object that found the file readable at start still does not write over it once it is not.
    Settings early(m_env->paths());
    early.read();
    QVERIFY(!early.fileUnreadable());
    const QByteArray afterStart = readFile(m_env->settingsFile());
    QVERIFY(makeUnreadable());
    QVERIFY(!early.write());
    makeReadable();
    QCOMPARE(readFile(m_env->settingsFile()), afterStart);
}

QTEST_GUILESS_MAIN(tst_UnreadableSettings)
#include "tst_UnreadableSettings.moc"
