/*
 * Checks how the program's settings are read from and written to the INI settings file and where
 * that file is found. Each test builds its own TestEnvironment, so every case starts from its own
 * settings file and data folder. A raw IniFile is used beside Settings to see exactly what reached
 * the disk, while Settings::read() and write() are checked for defaults, bad values, encodings,
 * first start and passwords. WindowPlacement and AppPaths are checked the same way, through their
 * results.
 */
#include "TestSupport.h"
#include "settings/AppPaths.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void rawValuesAndCase();
    void garbageGivesDefaults();
    void windows1250File();
    void firstStart();
    void existingPathKept();
    void programFolderFileWins();
    void systemFolders();
    void writesEveryKey();
    void passwordLeavesTheFile();
    void databaseKeysRoundTrip();
    void databaseKeysRead_data();
    void databaseKeysRead();
    void databasePasswordNeverInTheFile();
    void unwritableFile();
    void dialogPositions();
};

void tst_Settings::rawValuesAndCase()
{
    TestEnvironment env;
    {
        IniFile ini(env.settingsFile());
        // The value holds a comma, a semicolon, quotes and an equals sign, so the round trip shows
        // none of them splits or ends the value.
        ini.writeString(
            QStringLiteral("Defaults"), QStringLiteral("Subject"), QStringLiteral("Hírlevél, 2024; \"új\" = szám"));
        QVERIFY(ini.save());
    }
    IniFile ini(env.settingsFile());
    QVERIFY(ini.load());
    // Section and key are asked for in a different case than they were written, so lookup ignores
    // case.
    QCOMPARE(ini.readString(QStringLiteral("DEFAULTS"), QStringLiteral("subject")),
        QStringLiteral("Hírlevél, 2024; \"új\" = szám"));
    // On disk the value is plain UTF-8 text, neither quoted nor escaped, at least up to the
    // semicolon.
    QVERIFY(readFile(env.settingsFile()).contains("Subject=H\xC3\xADrlev\xC3\xA9l, 2024;"));
}

void tst_Settings::garbageGivesDefaults()
{
    TestEnvironment env;
    // The file starts with a line outside any section, uses lower-case section and key names, and
    // holds values that do not parse; read() must not stop at the first bad line.
    env.writeSettings("garbage line without section\n[screen]\nfontsize=nagy\nLEFT=12x\n[Defaults]\nDelay=\n"
                      "Counter=abc\n[Internet]\nport=2525,587\n");
    Settings s(env.paths());
    s.read();
    // "nagy" is no number, so the font size stays at its default of 8.
    QCOMPARE(s.beall.fontSize, 8);
    // "12x" has trailing junk, and the whole value is refused rather than read as 12.
    QCOMPARE(s.mainBounds.x(), Settings::DefaultLeft);
    QCOMPARE(s.delay, 2);
    // "abc" is no flag, so the counter keeps its default of true.
    QCOMPARE(s.beall.counter, true);
    // The port is kept as text, so a list such as "2525,587" passes through unchanged.
    QCOMPARE(s.smtp.port, QStringLiteral("2525,587"));
}

void tst_Settings::windows1250File()
{
    TestEnvironment env;
    // The subject is written as single bytes that are not valid UTF-8, with CRLF line ends; read()
    // must still return the expected Hungarian text.
    env.writeSettings(
        "[Defaults]\r\nSubject=\xC1rv\xED\xE1 t\xFBr\xF5 \xFCt\xF6tt\r\nIfNoName=Tisztelt Hölgyem/Uram\r\n");
    Settings s(env.paths());
    s.read();
    QCOMPARE(s.beall.subject, QStringLiteral("Árvíá tűrő ütött"));
}

void tst_Settings::firstStart()
{
    TestEnvironment env;
    Settings s(env.paths());
    s.read();
    // Without a settings file the database path counts as reset and takes the environment's data
    // folder.
    QVERIFY(s.pathWasReset());
    QCOMPARE(s.beall.path, env.dataFolder());
    QCOMPARE(s.beall.counter, true);
    QCOMPARE(s.beall.fontSize, 8);
    QCOMPARE(s.delay, 2);
    // These are the default main window bounds on first start.
    QCOMPARE(s.mainBounds, QRect(211, 119, 693, 589));
    QCOMPARE(s.beall.lastFile, QStringLiteral("Noname.txt"));
    QCOMPARE(s.smtp.port, QStringLiteral("25"));
    IniFile ini(env.settingsFile());
    QVERIFY(ini.load());
    // read() has already written the chosen path to the file, with no write() call.
    QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("Path")), env.dataFolder());
}

void tst_Settings::existingPathKept()
{
    TestEnvironment env;
    QDir().mkpath(env.dataFolder());
    // The folder exists, so its path is kept exactly as written, trailing slash included.
    const QString withSlash = env.dataFolder() + u'/';
    env.writeSettings("[Database]\nPath=" + withSlash.toUtf8() + "\n[Screen]\nFontSize=14\n[Defaults]\nDelay=12\n");
    Settings s(env.paths());
    s.read();
    QVERIFY(!s.pathWasReset());
    QCOMPARE(s.beall.path, withSlash);
    QCOMPARE(s.beall.fontSize, 14);
    QCOMPARE(s.delay, 12);
}

void tst_Settings::programFolderFileWins()
{
    TestEnvironment env;
    // A settings file beside the program makes that folder the settings folder.
    writeFile(env.paths().programFolder + QStringLiteral("/Brenoda.ini"), "[Defaults]\nTestMail=teszt@pelda.hu\n");
    // The program folder is given with a trailing slash; the resolved paths below come back
    // without one.
    const AppPaths paths = AppPaths::resolveFor(env.paths().programFolder + u'/');
    QCOMPARE(paths.settingsFolder, env.paths().programFolder);
    QCOMPARE(paths.settingsFile, env.paths().programFolder + QStringLiteral("/Brenoda.ini"));
    // The default database folder is the settings folder plus "/Data".
    QCOMPARE(paths.defaultDatabaseFolder(), env.paths().programFolder + QStringLiteral("/Data"));
    Settings s(paths);
    s.read();
    QCOMPARE(s.beall.testMail, QStringLiteral("teszt@pelda.hu"));
}

void tst_Settings::systemFolders()
{
#ifdef Q_OS_WIN
    // The file system ignores case: one installation gives one program folder however it was started.
    QCOMPARE(programFolder(), QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()).toLower());
    // ProgramData must be set on Windows; the comparison ignores case, matching the file system.
    const QString common = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramData"));
    QVERIFY(!common.isEmpty());
    QCOMPARE(commonAppDataFolder().toLower(), common.toLower());
#else
    // Elsewhere the common data folder is XDG_DATA_HOME, or ~/.local/share when that variable is
    // unset.
    QCOMPARE(commonAppDataFolder(),
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")));
#endif
    // No settings file beside the test program: the settings live in the system's data folder.
    QVERIFY(!QFileInfo::exists(programFolder() + QStringLiteral("/Brenoda.ini")));
    // With no file beside the test program, resolve() falls back to a Brenoda folder inside the
    // common data folder.
    const AppPaths paths = AppPaths::resolve();
    QCOMPARE(paths.settingsFolder, commonAppDataFolder() + QStringLiteral("/Brenoda"));
    QCOMPARE(paths.settingsFile, commonAppDataFolder() + QStringLiteral("/Brenoda/Brenoda.ini"));
}

void tst_Settings::writesEveryKey()
{
    TestEnvironment env;
    Settings s(env.paths());
    s.read();
    s.beall.subject = QStringLiteral("Árak; új, olcsóbb");
    s.smtp.host = QStringLiteral("127.0.0.1");
    s.mainBounds = QRect(5, 6, 700, 600);
    QVERIFY(s.write());
    IniFile ini(env.settingsFile());
    QVERIFY(ini.load());
    // write() stores every key, including defaults that were never changed; a true flag is written
    // as "1".
    QCOMPARE(ini.readString(QStringLiteral("Defaults"), QStringLiteral("Counter")), QStringLiteral("1"));
    QCOMPARE(ini.readString(QStringLiteral("Screen"), QStringLiteral("FontSize")), QStringLiteral("8"));
    QCOMPARE(ini.readString(QStringLiteral("Defaults"), QStringLiteral("Delay")), QStringLiteral("2"));
    QCOMPARE(ini.readString(QStringLiteral("Screen"), QStringLiteral("Width")), QStringLiteral("700"));
    QCOMPARE(ini.readString(QStringLiteral("Internet"), QStringLiteral("Port")), QStringLiteral("25"));
    // A second Settings reading the same file gets back the changed values.
    Settings again(env.paths());
    again.read();
    QCOMPARE(again.beall.subject, s.beall.subject);
    QCOMPARE(again.smtp.host, s.smtp.host);
    QCOMPARE(again.mainBounds, s.mainBounds);
}

void tst_Settings::passwordLeavesTheFile()
{
    // No keyring here: the password is kept for this run only and the file never holds it again.
    TestEnvironment env;
    // The password sits in plain text in the file before read() runs.
    env.writeSettings("[Internet]\nHost=127.0.0.1\nPassword=titok123\n");
    Settings s(env.paths());
    s.read();
    QCOMPARE(s.smtp.password, QStringLiteral("titok123"));
    QVERIFY(s.passwordNotRemembered());
    // The password is already gone from the file right after read(), before any write().
    QVERIFY(!readFile(env.settingsFile()).contains("titok123"));
    QVERIFY(s.write());
    QVERIFY(!readFile(env.settingsFile()).contains("titok123"));
    // write() leaves out even the Password key.
    QVERIFY(!readFile(env.settingsFile()).contains("Password"));
}

void tst_Settings::databaseKeysRoundTrip()
{
    TestEnvironment env;
    {
        Settings s(env.paths());
        s.read();
        QCOMPARE(s.beall.database.driver, QStringLiteral("SQLite"));
        QCOMPARE(s.beall.database.port, 5432);
        QCOMPARE(s.beall.database.sslMode, QStringLiteral("prefer"));
        // Only values that differ from the first-start defaults are set, so the reread shows they
        // were stored.
        s.beall.database.driver = DatabaseSettings::PostgreSQL;
        s.beall.database.host = QStringLiteral("db.iroda.example");
        s.beall.database.port = 6543;
        s.beall.database.name = QStringLiteral("hírlevél, lista");
        s.beall.database.user = QStringLiteral("kiss.anna");
        s.beall.database.sslMode = QStringLiteral("verify-full");
        QVERIFY(s.write());
    }
    const QByteArray file = readFile(env.settingsFile());
    QVERIFY(file.contains("Driver=PostgreSQL"));
    QVERIFY(file.contains("SSLMode=verify-full"));
    Settings s(env.paths());
    s.read();
    QCOMPARE(s.beall.database.driver, QStringLiteral("PostgreSQL"));
    QVERIFY(s.beall.database.isPostgreSql());
    QCOMPARE(s.beall.database.host, QStringLiteral("db.iroda.example"));
    QCOMPARE(s.beall.database.port, 6543);
    QCOMPARE(s.beall.database.name, QStringLiteral("hírlevél, lista"));
    QCOMPARE(s.beall.database.user, QStringLiteral("kiss.anna"));
    QCOMPARE(s.beall.database.sslMode, QStringLiteral("verify-full"));
}

void tst_Settings::databaseKeysRead_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("sslMode");
    // Each row appends its text to a "[Database]" header; the expected values are what read() must
    // give.
    QTest::newRow("missing") << QByteArray("") << "SQLite" << 5432 << "prefer";
    // Keys and the driver name are matched without regard to case, and the driver comes back in
    // its canonical spelling.
    QTest::newRow("any case") << QByteArray("driver=postgresql\nsslmode=require\n") << "PostgreSQL" << 5432
                              << "require";
    // An unknown driver falls back to SQLite.
    QTest::newRow("unknown driver is the file") << QByteArray("Driver=Oracle\n") << "SQLite" << 5432 << "prefer";
    // A port that does not parse falls back to 5432, while the driver in the same section is still
    // read.
    QTest::newRow("bad port") << QByteArray("Driver=PostgreSQL\nPort=abc\n") << "PostgreSQL" << 5432 << "prefer";
    // 70000 is above the highest TCP port, so the default 5432 is used.
    QTest::newRow("port out of range") << QByteArray("Port=70000\n") << "SQLite" << 5432 << "prefer";
    // A mistyped mode must not quietly become a weaker one: it is kept, and the connection refuses it.
    QTest::newRow("unknown ssl mode kept") << QByteArray("SSLMode=verify-ful\n") << "SQLite" << 5432 << "verify-ful";
}

void tst_Settings::databaseKeysRead()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, driver);
    QFETCH(int, port);
    QFETCH(QString, sslMode);
    TestEnvironment env;
    env.writeSettings("[Database]\n" + section);
    Settings s(env.paths());
    s.read();
    QCOMPARE(s.beall.database.driver, driver);
    QCOMPARE(s.beall.database.port, port);
    QCOMPARE(s.beall.database.sslMode, sslMode);
}

void tst_Settings::databasePasswordNeverInTheFile()
{
    // No keyring here: a password found in the file is used for this run and leaves the file at once.
    TestEnvironment env;
    // The database password follows the same rule as the mail password.
    env.writeSettings("[Database]\nDriver=PostgreSQL\nPassword=pg-titok\n");
    Settings s(env.paths());
    s.read();
    QCOMPARE(s.beall.database.password, QStringLiteral("pg-titok"));
    QVERIFY(s.passwordNotRemembered());
    QVERIFY(!readFile(env.settingsFile()).contains("pg-titok"));
    s.beall.database.password = QStringLiteral("új-titok");
    QVERIFY(s.write());
    const QByteArray file = readFile(env.settingsFile());
    // Neither the first password nor the new one set before write() reaches the file.
    QVERIFY(!file.contains("titok"));
    QVERIFY(!file.contains("Password"));
    QVERIFY(file.contains("Driver=PostgreSQL"));
}

void tst_Settings::unwritableFile()
{
    TestEnvironment env;
    // A folder where the file should be: nothing can be written there.
    QDir().mkpath(env.settingsFile());
    Settings s(env.paths());
    s.read();
    QVERIFY(!s.write());
    // The error names the file path exactly, after a fixed English prefix.
    QCOMPARE(s.errorString(), QStringLiteral("Unable to write to ") + env.settingsFile());
}

void tst_Settings::dialogPositions()
{
    TestEnvironment env;
    // A dialog with no stored position opens at (10, 10).
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Import")), QPoint(10, 10));
    // With no stored bounds, the given width and height are used at the default position.
    QCOMPARE(WindowPlacement::readBounds(QStringLiteral("frm_Csoport"), 300, 200), QRect(10, 10, 300, 200));
    QVERIFY(WindowPlacement::writeBounds(QStringLiteral("frm_Csoport"), QRect(40, 50, 320, 240)));
    QVERIFY(WindowPlacement::writePosition(QStringLiteral("frm_Import"), QPoint(70, 80)));
    // The stored form name is matched without regard to case.
    QCOMPARE(WindowPlacement::readBounds(QStringLiteral("FRM_CSOPORT"), 300, 200), QRect(40, 50, 320, 240));
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Import")), QPoint(70, 80));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_Settings.moc"
