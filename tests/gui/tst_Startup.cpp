/*
 * Drives the main window's start-up against prepared environments and checks what it shows, writes
 * and opens. Each test builds a TestEnvironment and may write a settings file into it. It then
 * constructs Tfrm_Main from the environment's paths and calls startUp(), whose result tells
 * whether the program may go on. MessageBoxes keeps a shared log of the boxes shown, and init()
 * clears it before each test so counts and last texts belong to that test alone. The server test
 * needs a PostgreSQL cluster started by PgTestCluster, and it talks to that cluster through its
 * own PgEngine as well as through the windows.
 */
#include "Main.h"
#include "MessageBoxes.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "settings/IniFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStart();
    void secondStartIsQuiet();
    void damagedDatabaseEndsTheProgram();
    void serverDatabase();
    void unreachableServerEndsTheProgram();
    void settingsFolderCannotBeMade();
    void settingsFileCannotBeWritten();
    void passwordWithoutKeyring();
};

// Runs before every test slot: boxes answer themselves so none blocks start-up, and the log starts
// empty so counts stay per test.
void tst_Startup::init()
{
    MessageBoxes::resetLog();
    MessageBoxes::setAutoAnswer(true);
}

void tst_Startup::firstStart()
{
    TestEnvironment env;
    // With no settings folder the stored database path is missing, which causes the single error
    // box and the fall back to the default data folder.
    QDir(env.settingsFolder()).removeRecursively();
    {
        // The inner scope destroys the window before the settings file is read below, so whatever
        // closing and destroying it writes is on disk by then.
        Tfrm_Main window(env.paths());
        QVERIFY(window.startUp());
        QCOMPARE(MessageBoxes::count(), 1);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Nem létező adatbázis mappa, alapértelmezés visszaállítva."));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brenoda V3.2.0.133"));
        // The default folder must now hold a database file that has the name-day table.
        QVERIFY(QFileInfo::exists(Database::fileIn(env.dataFolder())));
        QVERIFY(window.database().hasTable(QStringLiteral("nevnap")));
        IniFile written(env.settingsFile());
        QVERIFY(written.load());
        QCOMPARE(written.readString(QStringLiteral("Database"), QStringLiteral("Path")), env.dataFolder());
        QCOMPARE(window.settings().beall.lastFile, QStringLiteral("Noname.txt"));
        window.show();
        QVERIFY(window.close());
    }
    // Read only after the window is gone, so these are the values written at close rather than at
    // start-up.
    IniFile ini(env.settingsFile());
    QVERIFY(ini.load());
    QCOMPARE(ini.readString(QStringLiteral("Defaults"), QStringLiteral("Counter")), QStringLiteral("1"));
    QCOMPARE(ini.readString(QStringLiteral("Screen"), QStringLiteral("FontSize")), QStringLiteral("8"));
    QCOMPARE(ini.readString(QStringLiteral("Defaults"), QStringLiteral("Delay")), QStringLiteral("2"));
    // Geometry depends on the screen, so only the presence of each key is checked.
    for (const char* key : { "Left", "Top", "Width", "Height" })
        QVERIFY2(ini.hasKey(QStringLiteral("Screen"), QString::fromLatin1(key)), key);
    QCOMPARE(ini.readString(QStringLiteral("Internet"), QStringLiteral("Port")), QStringLiteral("25"));
}

void tst_Startup::secondStartIsQuiet()
{
    TestEnvironment env;
    // The settings name the existing data folder, so start-up has nothing to report, which is what
    // the zero count below requires.
    env.pointSettingsAtData();
    IniFile ini(env.settingsFile());
    ini.load();
    ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Subject"), QStringLiteral("Őszi hírlevél, 2026"));
    ini.writeInt(QStringLiteral("Defaults"), QStringLiteral("Delay"), 4);
    QVERIFY(ini.save());
    Tfrm_Main window(env.paths());
    QVERIFY(window.startUp());
    QCOMPARE(MessageBoxes::count(), 0);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("Őszi hírlevél, 2026"));
    // The stored Delay of 4 shows up as index 4 of ComboBox1.
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->currentIndex(), 4);
    QVERIFY(window.Tbl->isOpen());
}

void tst_Startup::damagedDatabaseEndsTheProgram()
{
    TestEnvironment env;
    env.pointSettingsAtData();
    // Produces 1500 bytes that are not a database. The byte-for-byte check at the end requires a
    // failed open to leave the file as it was.
    const QByteArray garbage = QByteArray("not a database\n").repeated(100);
    QVERIFY(writeFile(Database::fileIn(env.dataFolder()), garbage));
    Tfrm_Main window(env.paths());
    QVERIFY(!window.startUp());
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QVERIFY2(MessageBoxes::lastText().startsWith(QStringLiteral("Adatbázis megnyitása sikertelen\n")),
        qPrintable(MessageBoxes::lastText()));
    // The box must carry a reason after the fixed first line, not just the heading.
    QVERIFY(MessageBoxes::lastText().size() > QStringLiteral("Adatbázis megnyitása sikertelen\n").size());
    QCOMPARE(readFile(Database::fileIn(env.dataFolder())), garbage);
}

void tst_Startup::serverDatabase()
{
    PgTestCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    const PgConnectOptions server = cluster.options();
    // Without a keyring entry libpq takes the password from its environment.
    qputenv("PGPASSWORD", server.password.toUtf8());
    TestEnvironment env;
    QDir().mkpath(env.dataFolder());
    const QByteArray settings = "[Database]\nPath=" + env.dataFolder().toUtf8()
        + "\nDriver=PostgreSQL\nHost=127.0.0.1\nPort=" + QByteArray::number(server.port)
        + "\nName=" + server.database.toUtf8() + "\nUser=" + server.user.toUtf8() + "\nSSLMode=disable\n";
    env.writeSettings(settings);
    // A separate connection that inspects the server independently of the windows.
    PgEngine probe;
    QVERIFY(probe.open(server));

    // An empty database: declined, nothing is made and the program ends with the reason.
    {
        // With these answers the question about the empty database is declined. The test then
        // expects exactly two boxes: that question, then the failure.
        MessageBoxes::setAutoAnswer(true, false);
        Tfrm_Main window(env.paths());
        QVERIFY(!window.startUp());
        QCOMPARE(MessageBoxes::texts().size(), 2);
        QVERIFY(MessageBoxes::texts().at(0).contains(QStringLiteral("üres")));
        QVERIFY2(MessageBoxes::lastText().startsWith(QStringLiteral("Adatbázis megnyitása sikertelen\n")),
            qPrintable(MessageBoxes::lastText()));
        // Declining must leave the server without any table.
        QVERIFY(probe.tables().isEmpty());
    }
    // Accepted: the tables and the name days are made, and the list opens.
    MessageBoxes::resetLog();
    // The log is cleared first, so the single box expected below is the accepted question alone.
    MessageBoxes::setAutoAnswer(true);
    Tfrm_Main first(env.paths());
    QVERIFY(first.startUp());
    QCOMPARE(MessageBoxes::count(), 1);
    QCOMPARE(first.database().kind(), SqlEngine::Kind::PostgreSQL);
    QVERIFY(first.Tbl->isOpen());
    QVERIFY(first.database().hasTable(QStringLiteral("nevnap")));
    std::vector<qint64> ids;
    QVERIFY(probe.fetchIds(QStringLiteral("SELECT rowid FROM nevnap"), {}, ids));
    // More than 300 rows show that the name-day list was filled, not just created.
    QVERIFY(ids.size() > 300);
    // A second mailer on the same database starts without a question; both are counted by the server.
    MessageBoxes::resetLog();
    Tfrm_Main second(env.paths());
    QVERIFY(second.startUp());
    QCOMPARE(MessageBoxes::count(), 0);
    // Both started windows must be visible to the server through holdHolders().
    QCOMPARE(probe.holdHolders(), 2);
    // No SQLite file was made or opened in its place.
    QVERIFY(!QFileInfo::exists(Database::fileIn(env.dataFolder())));
}

void tst_Startup::unreachableServerEndsTheProgram()
{
    TestEnvironment env;
    QDir().mkpath(env.dataFolder());
    // A loopback port where nothing listens (a privileged one no test service takes).
    env.writeSettings("[Database]\nPath=" + env.dataFolder().toUtf8()
        + "\nDriver=PostgreSQL\nHost=127.0.0.1\nPort=1\nName=brenoda\nUser=brenoda\nSSLMode=disable\n");
    Tfrm_Main window(env.paths());
    QVERIFY(!window.startUp());
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QVERIFY2(MessageBoxes::lastText().startsWith(QStringLiteral("Adatbázis megnyitása sikertelen\n")),
        qPrintable(MessageBoxes::lastText()));
    // libpq's own reason names the server.
    QVERIFY2(MessageBoxes::lastText().contains(QStringLiteral("127.0.0.1")), qPrintable(MessageBoxes::lastText()));
    QVERIFY(!QFileInfo::exists(Database::fileIn(env.dataFolder())));
}

void tst_Startup::settingsFolderCannotBeMade()
{
    TestEnvironment env;
    // The settings folder would have to be made below a plain file.
    QVERIFY(writeFile(env.root() + QStringLiteral("/blocked"), "x"));
    AppPaths paths = env.paths();
    paths.settingsFolder = env.root() + QStringLiteral("/blocked/Brenoda");
    paths.settingsFile = paths.settingsFolder + QStringLiteral("/Brenoda.ini");
    Tfrm_Main window(paths);
    // Start-up still succeeds: at least one box reports the problem, and the database is made
    // under the program folder's Data.
    QVERIFY(window.startUp());
    QVERIFY(MessageBoxes::count() >= 1);
    QVERIFY(window.Tbl->isOpen());
    QVERIFY(QFileInfo::exists(Database::fileIn(paths.programFolder + QStringLiteral("/Data"))));
}

void tst_Startup::settingsFileCannotBeWritten()
{
    TestEnvironment env;
    // A folder at the settings file's path lets start-up finish but makes any later write of the
    // file fail.
    QDir().mkpath(env.settingsFile()); // a folder where the file should be
    Tfrm_Main window(env.paths());
    QVERIFY(window.startUp());
    // Cleared after start-up, so lastText refers only to the write attempt.
    MessageBoxes::resetLog();
    MessageBoxes::setAutoAnswer(true);
    QVERIFY(!window.writeSettings());
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Unable to write to ") + env.settingsFile());
}

void tst_Startup::passwordWithoutKeyring()
{
    TestEnvironment env; // no keyring in tests
    env.pointSettingsAtData();
    IniFile ini(env.settingsFile());
    ini.load();
    ini.writeString(QStringLiteral("Internet"), QStringLiteral("Password"), QStringLiteral("titok"));
    QVERIFY(ini.save());
    {
        Tfrm_Main window(env.paths());
        QVERIFY(window.startUp());
        // The one box, captioned Üzenet, is shown because the password cannot go to a keyring.
        QCOMPARE(MessageBoxes::count(), 1);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
        auto* pwd = window.findChild<QLineEdit*>(QStringLiteral("FPwd"));
        QCOMPARE(pwd->text(), QStringLiteral("titok"));
        pwd->setText(QStringLiteral("másik"));
        // setText does not emit editingFinished, so it is emitted here to run the same path a
        // user's edit would.
        emit pwd->editingFinished();
        QCOMPARE(MessageBoxes::count(), 1); // told once
        window.close();
    }
    // After the window is gone the file holds neither the old password nor the Password key, so
    // the password is removed from the file rather than rewritten there.
    QVERIFY(!readFile(env.settingsFile()).contains("titok"));
    QVERIFY(!readFile(env.settingsFile()).contains("Password"));
}

QTEST_MAIN(tst_Startup)
#include "tst_Startup.moc"
