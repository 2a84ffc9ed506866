/*
 * Drives the maintenance window Tfrm_Upd_Main through its buttons, which are found by object name:
 * Button1 rebuilds the indexes, Button2 closes, Button3 upgrades the version and Button4 copies
 * the list to PostgreSQL. MessageBoxes answers every question automatically and logs each box, so
 * the tests can compare its texts and captions. init() and cleanup() give each test a fresh
 * TestEnvironment, and the window is built from its paths. Observer records what the status label
 * and the progress bar showed while a click ran. The cases cover reading settings, missing
 * folders, upgrades, index rebuilds, a database in use and moving to a PostgreSQL server.
 */
#include "FontChecks.h"
#include "MessageBoxes.h"
#include "PgTestCluster.h"
#include "TestSupport.h"
#include "Upd_Main.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "maintenance/PgMigration.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The start of the "file in use" error. It is followed by CRLF and the native path of brenoda.db.
const QString InUse = QStringLiteral("A következő file nem törölhető, valószínüleg használatban van:");

// Records what the status line and the progress bar showed while an operation ran.
class Observer : public QObject
{
public:
    // Filters the label's events so that only texts that were actually painted are recorded. Every
    // valueChanged of the progress bar is appended. When the Observer is destroyed, both the
    // filter and the connection end, so each scoped Observer sees only the clicks made in its own
    // block.
    explicit Observer(Tfrm_Upd_Main& window)
        : m_status(window.findChild<QLabel*>(QStringLiteral("Label2")))
    {
        m_status->installEventFilter(this);
        connect(window.findChild<QProgressBar*>(QStringLiteral("ProgressBar1")), &QProgressBar::valueChanged, this,
            [this](int value) { progress << value; });
    }
    // Status texts in the order they were first painted. A text repeated straight after itself is
    // kept once.
    QStringList statuses;
    QList<int> progress;

protected:
    // Records a text on paint only if it is not empty and differs from the last one recorded, so a
    // cleared label is never recorded.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_status && event->type() == QEvent::Paint && !m_status->text().isEmpty()
            && (statuses.isEmpty() || statuses.last() != m_status->text()))
            statuses << m_status->text();
        // Returns false so the label still paints normally.
        return false;
    }

private:
    QLabel* m_status;
};

} // namespace

class tst_Upd_Main : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsFromTheMailersSettings();
    void refusesAFolderThatDoesNotExist();
    void upgradesAndRebuildsAnOldDatabase();
    void namesFailedUpgradeStatements();
    void reportsADatabaseInUse();
    void reportsIdleMailers();
    void movesTheListToPostgreSql();
    void closes();

private:
    Tfrm_Upd_Main* openWindow();
    void click(const char* button);

    // The window is built from this environment's paths, so cleanup() destroys the window first.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Tfrm_Upd_Main> m_window;
};

// With auto-answer on, no box can block a click waiting for the user.
void tst_Upd_Main::init()
{
    m_env = std::make_unique<TestEnvironment>();
    MessageBoxes::resetLog();
    MessageBoxes::setAutoAnswer(true);
}

void tst_Upd_Main::cleanup()
{
    MessageBoxes::setAutoAnswer(false);
    m_window.reset();
    m_env.reset();
}

// Assigning to the pointer destroys any earlier window first. If the window is never exposed, only
// a warning is printed.
Tfrm_Upd_Main* tst_Upd_Main::openWindow()
{
    m_window = std::make_unique<Tfrm_Upd_Main>(m_env->paths());
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("window not exposed");
    return m_window.get();
}

void tst_Upd_Main::click(const char* button)
{
    // Finds the button by object name and clicks it with the left mouse button, so the click runs
    // synchronously inside mouseClick.
    auto* b = m_window->findChild<QPushButton*>(QString::fromLatin1(button));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

void tst_Upd_Main::startsFromTheMailersSettings()
{
    const QByteArray settings = "[Database]\nPath=/srv/levelek/adat\n[Screen]\nFontSize=10\n";
    m_env->writeSettings(settings);
    Tfrm_Upd_Main* w = openWindow();

    QCOMPARE(w->windowTitle(), QStringLiteral("Brenoda adatbázis karbantartás V3.2.0.133"));
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    // The path from the settings is shown with native separators.
    QCOMPARE(edit->text(), QDir::toNativeSeparators(QStringLiteral("/srv/levelek/adat")));
    QVERIFY(edit->font().bold());
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Adatbázis elérési útvonala"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("Karbantartás"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Button3"))->text(), QStringLiteral("Verzióváltás"));
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Button2"))->text(), QStringLiteral("Bezárás"));

    auto* memo = w->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    // Every character in the help text must have the same advance, which is what a monospaced
    // layout gives.
    QVERIFY(sameAdvanceForEveryCharacter(memo, memo->toPlainText()));
    // Every line fits the box: nothing to scroll either way.
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(memo->verticalScrollBar()->maximum(), 0);
    const QStringList lines = memo->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.at(0), QStringLiteral("Lépések, ha új verziót kíván telepíteni:"));
    QCOMPARE(lines.at(1), QString());
    QCOMPARE(lines.at(4),
        QStringLiteral("3. Nyomja meg a karbantartás gombot az adatbázis hibajavításához, "
                       "optimalizálásához."));
    QCOMPARE(lines.at(8), QStringLiteral("1. Ellenőrizze, hogy egyetlen számítógépen se működjön a Brenoda program."));

    auto* bar = w->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    // The bar starts at 1 of 33. Each operation sets its own maximum later.
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->maximum(), 33);
    QCOMPARE(bar->value(), 1);
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("Label2"))->text().isEmpty());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w->minimumSize(), w->maximumSize());

    w->close();
    m_window.reset();
    // Closing the window must leave the settings file byte for byte as it was written.
    QCOMPARE(readFile(m_env->settingsFile()), settings);

    // Without a database folder in the settings: the settings folder's Data folder, and nothing is written.
    QFile::remove(m_env->settingsFile());
    // With the settings file removed, the folder box falls back to the environment's data folder.
    openWindow();
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
        QDir::toNativeSeparators(m_env->dataFolder()));
    m_window.reset();
    QVERIFY(!QFileInfo::exists(m_env->settingsFile()));
}

void tst_Upd_Main::refusesAFolderThatDoesNotExist()
{
    const QString missing = m_env->root() + QStringLiteral("/nincs");
    m_env->writeSettings("[Database]\nPath=" + missing.toUtf8() + "\n");
    openWindow();
    // Both buttons are checked. The log is reset each time, so each button's boxes are counted
    // alone.
    for (const char* button : { "Button1", "Button3" }) {
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
        click(button);
        QCOMPARE(MessageBoxes::texts(), QStringList({ "Nem létező adatbázis mappa." }));
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    }
    // Refusing the folder must not create it.
    QVERIFY(!QFileInfo::exists(missing));

    // A folder without a database: a clear message, and no database appears.
    QVERIFY(QDir().mkpath(missing));
    for (const char* button : { "Button1", "Button3" }) {
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
        click(button);
        QCOMPARE(MessageBoxes::count(), 1);
        QVERIFY2(MessageBoxes::lastText().contains(QStringLiteral("brenoda.db")), qPrintable(MessageBoxes::lastText()));
    }
    // The folder exists but holds nothing, and it must still be empty after both clicks.
    QVERIFY(QDir(missing).isEmpty());
}

void tst_Upd_Main::upgradesAndRebuildsAnOldDatabase()
{
    // The oldest layout, as the first version left it: address, name and sent flag only.
    QString error;
    // Starts from a complete new database, then drops every table and rebuilds emil with three
    // columns. Zita's row has NULL for both name and sent flag.
    QVERIFY2(Database::createNew(m_env->dataFolder(), &error), qPrintable(error));
    QVERIFY(runSql(m_env->dataFolder(),
        { QStringLiteral("DROP TABLE csoport"), QStringLiteral("DROP TABLE nevnap"), QStringLiteral("DROP TABLE irsz"),
            QStringLiteral("DROP TABLE cimke"), QStringLiteral("DROP TABLE emil"),
            QStringLiteral("CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, Kuldve INTEGER)"),
            QStringLiteral("INSERT INTO emil VALUES ('anna@example.hu', 'Kiss Anna', 1)"),
            QStringLiteral("INSERT INTO emil VALUES ('odon@example.hu', 'Őri Ödön', 0)"),
            QStringLiteral("INSERT INTO emil VALUES ('zita@example.hu', NULL, NULL)") }));
    // The path is written with a trailing slash, and it must still be accepted.
    m_env->writeSettings("[Database]\nPath=" + m_env->dataFolder().toUtf8() + "/\n");
    Tfrm_Upd_Main* w = openWindow();
    auto* bar = w->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    auto* status = w->findChild<QLabel*>(QStringLiteral("Label2"));

    {
        Observer seen(*w);
        click("Button3");
        QCOMPARE(MessageBoxes::texts(), QStringList({ "Verzióváltás kész" }));
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
        QCOMPARE(seen.statuses, QStringList({ "Táblák létrehozása", "Mezők ellenőrzése, létrehozása" }));
        // The bar steps through 2 to 9 and then drops back to 1, and its maximum for this
        // operation is 9.
        QCOMPARE(seen.progress, QList<int>({ 2, 3, 4, 5, 6, 7, 8, 9, 1 }));
        QCOMPARE(bar->maximum(), 9);
    }
    // After the run the status label is cleared and the bar is back at its minimum.
    QCOMPARE(status->text(), QString());
    QCOMPARE(bar->value(), 1);

    MessageBoxes::resetLog();
    MessageBoxes::setAutoAnswer(true);
    {
        Observer seen(*w);
        click("Button1");
        // Until the mailer has added the group column and tables, their indexes cannot be built.
        const QStringList texts = MessageBoxes::texts();
        // Three per-table errors come first, then the completion box, so a failed table does not
        // stop the rebuild.
        QCOMPARE(texts.size(), 4);
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("Ismeretlen hiba: emil\r\n")), qPrintable(texts.at(0)));
        QVERIFY(texts.at(0).contains(QStringLiteral("csoport")));
        QCOMPARE(texts.at(1), QStringLiteral("Ismeretlen hiba: csoport\r\nno such table: csoport"));
        QCOMPARE(texts.at(2), QStringLiteral("Ismeretlen hiba: nevnap\r\nno such table: nevnap"));
        QCOMPARE(texts.at(3), QStringLiteral("Indexek újraépítése kész."));
        // Only the first five statuses are compared, in this order.
        QCOMPARE(seen.statuses.mid(0, 5),
            QStringList({ "Index készítés: emil", "Index készítés: irsz", "Index készítés: cimke",
                "Index készítés: csoport", "Index készítés: nevnap" }));
        // Here the bar steps through 2 to 8 and then returns to 1.
        QCOMPARE(seen.progress, QList<int>({ 2, 3, 4, 5, 6, 7, 8, 1 }));
    }
    QCOMPARE(status->text(), QString());
    QCOMPARE(bar->value(), 1);

    {
        // The mailer opens the result with every recipient as it was; its first start adds the group column.
        Database mailer;
        QVERIFY2(mailer.openForMailer(m_env->dataFolder()), qPrintable(mailer.errorString()));
        // Only idx_nev exists on emil at this point.
        QCOMPARE(mailer.indexNames(QStringLiteral("emil")), QStringList({ "idx_nev" }));
        AddressTable table(mailer);
        QVERIFY2(table.open(), qPrintable(table.errorString()));
        QCOMPARE(table.recordCount(), 3);
        QStringList seen;
        // Positions in the table start at 1.
        for (int position = 1; position <= table.recordCount(); ++position) {
            QVERIFY(table.moveTo(position));
            // Kuldve is compared through its display text, True or False, and NULL values appear
            // as empty fields. honap and nap are expected to be 0 for every row.
            seen << table.value(QStringLiteral("Emil")).toString() + u'|'
                    + table.value(QStringLiteral("Nev")).toString() + u'|'
                    + table.displayText(AddressTable::fieldIndex(QStringLiteral("Kuldve"))) + u'|'
                    + table.value(QStringLiteral("honap")).toString() + u'|'
                    + table.value(QStringLiteral("nap")).toString();
        }
        QCOMPARE(seen,
            QStringList({ "anna@example.hu|Kiss Anna|True|0|0", "odon@example.hu|Őri Ödön|False|0|0",
                "zita@example.hu|||0|0" }));
    }

    // Run once more after the mailer's first start (which also brought the name days): now every index is built.
    MessageBoxes::resetLog();
    MessageBoxes::setAutoAnswer(true);
    click("Button1");
    QCOMPARE(MessageBoxes::texts(), QStringList({ "Indexek újraépítése kész." }));
    Database db;
    QVERIFY(db.openExisting(m_env->dataFolder()));
    QStringList indexes = db.indexNames(QStringLiteral("emil"));
    indexes.sort();
    // Sorted so the comparison does not depend on the order the database lists its indexes in.
    QCOMPARE(indexes, QStringList({ "idx_claim_at", "idx_csoport", "idx_kuldve", "idx_nev" }));
}

void tst_Upd_Main::namesFailedUpgradeStatements()
{
    QString error;
    QVERIFY2(Database::createNew(m_env->dataFolder(), &error), qPrintable(error));
    // An index named irsz on emil makes the upgrade's CREATE TABLE irsz fail on the name.
    QVERIFY(runSql(
        m_env->dataFolder(), { QStringLiteral("DROP TABLE irsz"), QStringLiteral("CREATE INDEX irsz ON emil (Nev)") }));
    m_env->pointSettingsAtData();
    openWindow();
    click("Button3");
    QCOMPARE(MessageBoxes::count(), 1);
    const QString text = MessageBoxes::lastText();
    // There is one box: the completion text and a blank line, then the failed statement and the
    // database's error text.
    QVERIFY2(text.startsWith(QStringLiteral("Verzióváltás kész\r\n\r\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\r\nCREATE TABLE irsz ( id INTEGER PRIMARY KEY AUTOINCREMENT, irsz TEXT, "
                                          "varos TEXT);\r\n  ")),
        qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("already an index named irsz")), qPrintable(text));
}

void tst_Upd_Main::reportsADatabaseInUse()
{
    QString error;
    QVERIFY2(Database::createNew(m_env->dataFolder(), &error), qPrintable(error));
    m_env->writeSettings("[Database]\nPath=" + m_env->dataFolder().toUtf8() + "/\n");
    openWindow();

    Database other;
    QVERIFY(other.openExisting(m_env->dataFolder()));
    // BEGIN IMMEDIATE together with the insert leaves an open write transaction, so maintenance
    // cannot take the file.
    QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(other.exec(QStringLiteral("INSERT INTO irsz (irsz, varos) VALUES ('1011', 'Budapest')")));
    click("Button1");
    // The message is the prefix, CRLF and the native database path, with no count of running
    // programs.
    QCOMPARE(MessageBoxes::texts(),
        QStringList({ InUse + QStringLiteral("\r\n")
            + QDir::toNativeSeparators(m_env->dataFolder() + QStringLiteral("/brenoda.db")) }));
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    // Rolling back releases the lock and discards the inserted row.
    QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
}

void tst_Upd_Main::reportsIdleMailers()
{
    m_env->pointSettingsAtData();
    Database mailer;
    // The mailer has the database open but runs no transaction.
    QVERIFY2(mailer.openForMailer(m_env->dataFolder()), qPrintable(mailer.errorString()));
    openWindow();
    // The mailer only has the database open; both operations refuse and say who holds it.
    for (const char* button : { "Button1", "Button3" }) {
        MessageBoxes::resetLog();
        click(button);
        // Unlike a plain lock, an open mailer adds a line giving how many programs hold the
        // database.
        QCOMPARE(MessageBoxes::texts(),
            QStringList({ InUse + QStringLiteral("\r\n")
                + QDir::toNativeSeparators(m_env->dataFolder() + QStringLiteral("/brenoda.db"))
                + QStringLiteral("\r\nAz adatbázist 1 futó Brenoda program tartja nyitva.") }));
    }
    // Once the mailer has closed, the same rebuild succeeds.
    mailer.close();
    MessageBoxes::resetLog();
    click("Button1");
    QCOMPARE(MessageBoxes::texts(), QStringList({ "Indexek újraépítése kész." }));
}

void tst_Upd_Main::movesTheListToPostgreSql()
{
    QString error;
    QVERIFY2(Database::createNew(m_env->dataFolder(), &error), qPrintable(error));
    // Two recipients and one group row, which later appear as "emil: 2 sor" and "csoport: 1 sor"
    // in the report.
    QVERIFY(runSql(m_env->dataFolder(),
        { QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES "
                         "('anna@example.hu', 'Kiss Anna', 1), ('b@example.hu', 'B', 2)"),
            QStringLiteral("INSERT INTO csoport (csoport, csoport_nev) VALUES (2, 'Ügyfelek')") }));

    // Without a server in the settings: it says what to fill in, and asks nothing.
    m_env->writeSettings("[Database]\nPath=" + m_env->dataFolder().toUtf8() + "\n");
    Tfrm_Upd_Main* w = openWindow();
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("Button4"))->text(), QStringLiteral("Áttöltés PostgreSQL-be"));
    // Without a server in the settings there is one box and no question.
    click("Button4");
    QCOMPARE(MessageBoxes::count(), 1);
    QVERIFY2(MessageBoxes::lastText().startsWith(QStringLiteral("Nincs megadva PostgreSQL adatbázis")),
        qPrintable(MessageBoxes::lastText()));
    // The window is destroyed so the next one reads the settings that follow.
    m_window.reset();

    PgTestCluster cluster;
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    const PgConnectOptions o = cluster.options();
    // Without a keyring here the password reaches libpq through its own environment variable.
    qputenv("PGPASSWORD", o.password.toUtf8());
    // The settings name the host, port, database, user and SSL mode, but no password.
    const QByteArray settings = "[Database]\nPath=" + m_env->dataFolder().toUtf8() + "\nHost=" + o.host.toUtf8()
        + "\nPort=" + QByteArray::number(o.port) + "\nName=" + o.database.toUtf8() + "\nUser=" + o.user.toUtf8()
        + "\nSSLMode=disable\n";
    m_env->writeSettings(settings);
    w = openWindow();
    auto* bar = w->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    {
        Observer seen(*w);
        MessageBoxes::resetLog();
        // The first box is the question, answered yes automatically, and the second is the report.
        click("Button4");
        const QStringList texts = MessageBoxes::texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("Áttölti a(z) ")), qPrintable(texts.at(0)));
        QVERIFY2(
            texts.at(1).startsWith(QStringLiteral("Áttöltés PostgreSQL-be kész: 127.0.0.1:")), qPrintable(texts.at(1)));
        QVERIFY2(
            texts.at(1).contains(QStringLiteral("\r\nemil: 2 sor\r\ncsoport: 1 sor\r\n")), qPrintable(texts.at(1)));
        QVERIFY(texts.at(1).contains(QStringLiteral("válassza a PostgreSQL adatbázist")));
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
        QVERIFY2(
            !seen.statuses.filter(QStringLiteral("Áttöltés: emil")).isEmpty(), qPrintable(seen.statuses.join(u',')));
        // The bar must reach its minimum plus the migration's step count, which is the value of
        // the last step.
        QCOMPARE(seen.progress.contains(bar->minimum() + PgMigration::stepCount()), true);
    }
    QCOMPARE(bar->value(), bar->minimum());
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("Label2"))->text().isEmpty());

    // A second time the target holds the list: refused, and said why.
    MessageBoxes::resetLog();
    click("Button4");
    // After the log is reset there are two boxes, and the last one is the error saying the target
    // is not empty.
    QCOMPARE(MessageBoxes::count(), 2);
    QVERIFY2(MessageBoxes::lastText().contains(QStringLiteral("nem üres")), qPrintable(MessageBoxes::lastText()));
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    // The copy must not write the settings file, and in particular must not add a driver line.
    QCOMPARE(readFile(m_env->settingsFile()), settings);
    m_window.reset();

    // With PostgreSQL chosen, the other two buttons work on the server, whatever the folder box says.
    m_env->writeSettings(QByteArray(settings).replace("Path=" + m_env->dataFolder().toUtf8(), "Path=/nincs/ilyen")
        + "Driver=PostgreSQL\n");
    openWindow();
    MessageBoxes::resetLog();
    click("Button3");
    click("Button1");
    QCOMPARE(MessageBoxes::texts(), QStringList({ "Verzióváltás kész", "Indexek újraépítése kész." }));
    {
        // An engine holding the list stands in for one running mailer, so Button1 is refused and
        // the message names one program.
        PgEngine mailer;
        QVERIFY(mailer.open(o));
        QVERIFY(mailer.takeHold(false));
        MessageBoxes::resetLog();
        click("Button1");
        QCOMPARE(MessageBoxes::count(), 1);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QVERIFY2(MessageBoxes::lastText().contains(QStringLiteral("1 Brenoda program")),
            qPrintable(MessageBoxes::lastText()));
    }
    m_window.reset();
    // Removes the password from this process's environment once the server work is over.
    qunsetenv("PGPASSWORD");
}

void tst_Upd_Main::closes()
{
    m_env->pointSettingsAtData();
    Tfrm_Upd_Main* w = openWindow();
    click("Button2");
    // Button2 hides the window.
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(tst_Upd_Main)
#include "tst_Upd_Main.moc"
