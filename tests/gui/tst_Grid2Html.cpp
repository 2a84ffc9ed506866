/*
 * Drives the HTML export dialog Tfrm_Grid2Html as the main window's aHtml action opens it, over a
 * database seeded with one group and three addresses whose names need escaping. openWorld builds
 * the main window on that data, withDialog queues steps to run once the modal dialog is up and
 * closes it with Button2 if they leave it open, and clickAndWait presses a button until the page
 * is written. File URLs go to UrlCatcher and mail goes to an xdg-email script found through PATH,
 * so the tests check what would be opened or sent without starting either.
 */
#include "Grid2Html.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "io/HtmlExport.h"
#include "io/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

/** Catches what the dialog opens, so no browser starts during the tests. */
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Registered as the handler for the file scheme in initTestCase, so QDesktopServices::openUrl
    // calls this with each file URL.
    void open(const QUrl& url) { opened << url; }
};

/** The HTML export dialog, driven by its controls from the main window's action. */
class tst_Grid2Html : public QObject
{
    Q_OBJECT

private:
    UrlCatcher m_catcher;

    struct World
    {
        // Declared before main, so it is destroyed after the window built on it.
        TestEnvironment env;
        std::unique_ptr<Tfrm_Main> main;
    };

    std::unique_ptr<World> openWorld()
    {
        auto world = std::make_unique<World>();
        world->env.pointSettingsAtData();
        world->main = std::make_unique<Tfrm_Main>(world->env.paths());
        if (!world->main->startUp())
            qFatal("start-up failed");
        // The & in the group name and the <> in one address name test HTML escaping; the three
        // rows also differ in Kuldve, csoport, honap and nap, NULLs included.
        world->main->database().exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Barátok & co')"));
        world->main->database().exec(QStringLiteral(
            "INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) VALUES "
            "('anna@pelda.hu', 'Kiss <Anna>', 1, 1, 7, 26), ('bela@pelda.hu', 'Nagy Béla', 0, 1, NULL, NULL), "
            "('cili@pelda.hu', 'Tóth Cili', 0, NULL, 3, 1)"));
        // Refresh makes the table show the rows inserted behind its back.
        world->main->Tbl->refresh();
        // A fixed size gives the grid a known width for the column percentages.
        world->main->resize(800, 600);
        world->main->show();
        if (!QTest::qWaitForWindowExposed(world->main.get()))
            qWarning("main window not exposed");
        return world;
    }

    // Runs @p steps on the dialog that aHtml opens.
    static void withDialog(World& world, const std::function<void(Tfrm_Grid2Html&)>& steps)
    {
        bool ran = false;
        // A zero delay runs this inside the modal loop that trigger starts, when the dialog is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Tfrm_Grid2Html*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ran = true;
            steps(*dialog);
            // Closing with Button2 lets the trigger call return when the steps left the dialog
            // open.
            if (dialog->isVisible())
                QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        });
        world.main->action(QStringLiteral("aHtml"))->trigger();
        // Fails the case if no Tfrm_Grid2Html became modal.
        QVERIFY(ran);
    }

    static void clickAndWait(Tfrm_Grid2Html& dialog, QPushButton* button)
    {
        // The spy is set up before the click, since the page may be written before mouseClick
        // returns; the wait only runs if it was not.
        QSignalSpy written(&dialog, &Tfrm_Grid2Html::pageWritten);
        QTest::mouseClick(button, Qt::LeftButton);
        if (written.isEmpty())
            written.wait(10000);
    }

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
        m_catcher.opened.clear();
    }
    void cleanup() { MessageBoxes::setAutoAnswer(false); }

    void proposesAPathFromTheTitle()
    {
#ifdef Q_OS_WIN
        // The export folder of the settings as it stands, joined to the name by a backslash.
        QCOMPARE(Tfrm_Grid2Html::defaultPath(QStringLiteral("c:\\ki"), QStringLiteral("E-mail címek")),
            QStringLiteral("c:\\ki\\e-mail-c_mek.htm"));
#else
        // The expected names show the title lower cased, the space turned to a hyphen and í to an
        // underscore; an empty folder falls back to the home folder.
        QCOMPARE(Tfrm_Grid2Html::defaultPath(QStringLiteral("/srv/ki"), QStringLiteral("E-mail címek")),
            QStringLiteral("/srv/ki/e-mail-c_mek.htm"));
        QCOMPARE(Tfrm_Grid2Html::defaultPath(QString(), QStringLiteral("E-mail címek")),
            QDir::homePath() + QStringLiteral("/e-mail-c_mek.htm"));
#endif
        auto world = openWorld();
        QString shown;
        withDialog(*world, [&](Tfrm_Grid2Html& dialog) {
            shown = dialog.Edit1->text();
            QCOMPARE(dialog.windowTitle(), QStringLiteral("HTML export"));
            QVERIFY(dialog.CheckBox1->isChecked());
            QCOMPARE(dialog.CheckBox1->text(), QStringLiteral("Mentés után megnyitás"));
            QCOMPARE(dialog.Button1->text(), QStringLiteral("OK"));
            QCOMPARE(dialog.Button2->text(), QStringLiteral("Mégsem"));
            QCOMPARE(dialog.Button3->text(), QStringLiteral("E-Mail"));
        });
#ifndef Q_OS_WIN
        QCOMPARE(shown, QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/e-mail-c_mek.htm")));
#else
        QVERIFY(shown.endsWith(QStringLiteral("\\e-mail-c_mek.htm")));
#endif
    }

    void okWritesOpensAndCloses()
    {
        auto world = openWorld();
        const QString path = world->env.root() + QStringLiteral("/uj/mappa/lista.htm");
        // Moving to row 2 first checks that the export leaves the table's position where it was.
        world->main->Tbl->moveTo(2);
        auto* grid = world->main->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        bool closed = false;
        withDialog(*world, [&](Tfrm_Grid2Html& dialog) {
            dialog.Edit1->setText(path);
            clickAndWait(dialog, dialog.Button1);
            closed = !dialog.isVisible();
        });
        QVERIFY(closed);
        QCOMPARE(world->main->Tbl->position(), 2);
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl::fromLocalFile(path) });
        // The page is stored as Windows-1250 and decoded as such to compare the accented text.
        const QString page = TextCodec::fromWindows1250(readFile(path));
        QVERIFY(page.contains(QStringLiteral("Összesen 3 sor.")));
        QVERIFY(page.contains(QStringLiteral("Kiss &lt;Anna&gt;")));
        QVERIFY(page.contains(QStringLiteral("Barátok &amp; co")));
        // The header cell width is column 0's share of the grid width, as HtmlExport computes it.
        const int width = HtmlExport::widthPercent(grid->columnWidth(0), grid->width());
        QVERIFY(page.contains(QStringLiteral("    <td width=\"%1%\" bgcolor=\"#C0C0C0\"><font face=\"Verdana\" "
                                             "size=\"1\"><strong>e-mail</strong></font></td>\r\n")
                                  .arg(width)));
        QCOMPARE(page.count(QStringLiteral("bgcolor")), 5);
        QVERIFY(page.contains(QStringLiteral(">True</font></td>")));
        // Kuldve 1 is written as True, and honap 7 with nap 26 as 07.26.
        QVERIFY(page.contains(QStringLiteral(">07.26</font></td>")));
    }

    void emailUnticksWritesAndHandsOver()
    {
#ifdef Q_OS_WIN
        QSKIP("On Windows the page goes to the mail program through Simple MAPI, not xdg-email");
#endif
        auto world = openWorld();
        const QString bin = world->env.root() + QStringLiteral("/bin");
        const QString argsFile = world->env.root() + QStringLiteral("/args.txt");
        // A script named xdg-email that writes each argument it gets on its own line to argsFile.
        writeFile(bin + QStringLiteral("/xdg-email"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile.toUtf8() + "'\n");
        QFile::setPermissions(
            bin + QStringLiteral("/xdg-email"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Puts the script's folder first on PATH so the dialog runs it; the old PATH is put back
        // after the dialog closes.
        qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
        const QString path = world->env.root() + QStringLiteral("/lista.htm");
        bool stayedOpen = false;
        bool unticked = false;
        bool secondWritten = false;
        withDialog(*world, [&](Tfrm_Grid2Html& dialog) {
            dialog.Edit1->setText(path);
            // Button3 writes the page and hands it to the mail program, keeping the dialog open
            // and unticking CheckBox1.
            clickAndWait(dialog, dialog.Button3);
            stayedOpen = dialog.isVisible();
            unticked = !dialog.CheckBox1->isChecked();
            // Deleting the page shows that the second click, on Button1, writes it again.
            QFile::remove(path);
            clickAndWait(dialog, dialog.Button1);
            secondWritten = QFile::exists(path);
        });
        qputenv("PATH", oldPath);
        QVERIFY(stayedOpen);
        QVERIFY(unticked);
        QVERIFY(secondWritten);
        QVERIFY(m_catcher.opened.isEmpty()); // neither the mailed page nor the second one was opened
        // The script received subject, body and attach options, with the page path last.
        QCOMPARE(QString::fromUtf8(readFile(argsFile)),
            QStringLiteral("--subject\nHtml küldés\n--body\nHtml küldés\n--attach\n") + path + u'\n');
    }

    void noMailProgramShowsNothing()
    {
        auto world = openWorld();
        const QByteArray oldPath = qgetenv("PATH");
        // A PATH holding only the environment root finds no xdg-email.
        qputenv("PATH", world->env.root().toUtf8());
        const QString path = world->env.root() + QStringLiteral("/lista.htm");
        withDialog(*world, [&](Tfrm_Grid2Html& dialog) {
            dialog.Edit1->setText(path);
            clickAndWait(dialog, dialog.Button3);
        });
        qputenv("PATH", oldPath);
        QVERIFY(QFile::exists(path));
        // The page is still written, and the missing mail program raises no message box.
        QCOMPARE(MessageBoxes::count(), 0);
    }
};

QTEST_MAIN(tst_Grid2Html)
#include "tst_Grid2Html.moc"
