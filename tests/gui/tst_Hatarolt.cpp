/*
 * Drives the delimited export dialog Tfrm_Hatarolt through its list, radio groups and buttons,
 * against a main window whose address table holds three known rows. Each test builds its own World
 * with openWorld, so the database and settings come fresh from a TestEnvironment. init makes every
 * message box answer itself and log its caption and text, and the tests read that log instead of
 * clicking boxes. Exports are checked by the exportFinished signal, by the button states during
 * and after a run, and by the exact bytes of the written file.
 */
#include "DialogControls.h"
#include "Hatarolt.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

/** The delimited export dialog, driven by its controls. */
class tst_Hatarolt : public QObject
{
    Q_OBJECT

private:
    // Keeps the environment and the main window together. env is declared first, so it is
    // destroyed last and outlives the window that uses its paths.
    struct World
    {
        TestEnvironment env;
        std::unique_ptr<Tfrm_Main> main;
    };

    std::unique_ptr<World> openWorld()
    {
        auto world = std::make_unique<World>();
        world->env.pointSettingsAtData();
        world->main = std::make_unique<Tfrm_Main>(world->env.paths());
        // qFatal aborts the whole test run, since no later step can work without a started main
        // window.
        if (!world->main->startUp())
            qFatal("start-up failed");
        // Three rows in a known order: the second name holds double quotes, to exercise quote
        // doubling in the output, and only the first row has Kuldve set.
        world->main->database().exec(QStringLiteral(
            "INSERT INTO emil (Emil, Nev, Kuldve, csoport) VALUES ('anna@pelda.hu', 'Kiss Anna', 1, NULL), "
            "('bela@pelda.hu', 'Nagy \"Béla\"', 0, NULL), ('cili@pelda.hu', 'Tóth Cili', 0, NULL)"));
        // Refreshed so the rows written straight to the database are visible to dialogs built on
        // Tbl.
        world->main->Tbl->refresh();
        return world;
    }

private slots:
    void init()
    {
        // Every message box answers itself and the log starts empty, so lastCaption and lastText
        // show only what the current test raised.
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
    }
    void cleanup() { MessageBoxes::setAutoAnswer(false); }

    void showsItsDefaults()
    {
        auto world = openWorld();
        Tfrm_Hatarolt dialog(*world->main->Tbl, QStringLiteral("kezdo.csv"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Határolt szöveg export"));
        // Eleven fields are offered, every one checked, in exactly this order.
        QCOMPARE(dialog.CheckListBox1->count(), 11);
        QStringList names;
        for (int i = 0; i < dialog.CheckListBox1->count(); ++i) {
            names << dialog.CheckListBox1->item(i)->text();
            QCOMPARE(dialog.CheckListBox1->item(i)->checkState(), Qt::Checked);
        }
        QCOMPARE(names,
            (QStringList { "Emil", "Nev", "Kuldve", "csoport", "csoport_nev", "visszaigsubj", "vnev", "knev", "honap",
                "nap", "nevnap" }));
        // RadioGroup2 starts on its first item and RadioGroup1 on its third; the export test below
        // moves both.
        QCOMPARE(dialog.RadioGroup2->itemIndex(), 0);
        QCOMPARE(dialog.RadioGroup2->item(1)->text(), QStringLiteral("Tabulátor"));
        QCOMPARE(dialog.RadioGroup1->itemIndex(), 2);
        QCOMPARE(dialog.RadioGroup1->item(0)->text(), QStringLiteral("Idézőjel (\")"));
        QVERIFY(!dialog.CheckBox1->isChecked());
        QVERIFY(!dialog.CheckBox2->isChecked());
        QCOMPARE(dialog.Edit1->text(), QStringLiteral("kezdo.csv"));
        QVERIFY(!dialog.Button3->isEnabled());
        QVERIFY(dialog.Button1->isDefault());

        // Button5 clears every check and Button4 sets every one; the first, last and a middle item
        // are checked against this.
        QTest::mouseClick(dialog.Button5, Qt::LeftButton);
        QCOMPARE(dialog.CheckListBox1->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(dialog.CheckListBox1->item(10)->checkState(), Qt::Unchecked);
        QTest::mouseClick(dialog.Button4, Qt::LeftButton);
        QCOMPARE(dialog.CheckListBox1->item(5)->checkState(), Qt::Checked);
    }

    void emptyPathIsRefused()
    {
        auto world = openWorld();
        Tfrm_Hatarolt dialog(*world->main->Tbl, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // An empty path is refused before any run starts: the error box is raised and isRunning
        // stays false.
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Nincs filenév megadva."));
        QVERIFY(!dialog.isRunning());
    }

    void exportsThroughTheMainWindowAction()
    {
        auto world = openWorld();
        const QString path = world->env.root() + QStringLiteral("/cimek.csv");
        world->main->show();
        bool runningSeen = false;
        // The test relies on trigger() below showing the dialog modally and returning only after
        // it closes. This zero-delay timer therefore fires inside the dialog's own event loop,
        // where activeModalWidget is the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Tfrm_Hatarolt*>(QApplication::activeModalWidget());
            // With no modal dialog the lambda does nothing, runningSeen stays false and the test
            // fails.
            if (!dialog)
                return;
            QTest::mouseClick(dialog->Button5, Qt::LeftButton);
            dialog->CheckListBox1->item(0)->setCheckState(Qt::Checked);
            dialog->CheckListBox1->item(1)->setCheckState(Qt::Checked);
            dialog->CheckListBox1->item(2)->setCheckState(Qt::Checked);
            // With RadioGroup2 on item 2 and RadioGroup1 on item 0, the expected file below has
            // commas between fields and every value in double quotes.
            dialog->RadioGroup2->setItemIndex(2);
            dialog->RadioGroup1->setItemIndex(0);
            dialog->Edit1->setText(path);
            // The spy is set up before the click, because a short export can finish before control
            // comes back here.
            QSignalSpy finished(dialog, &Tfrm_Hatarolt::exportFinished);
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
            // Read straight after the click: while the run is going, Button3 is on and Button1 and
            // Button2 are off.
            runningSeen
                = dialog->Button3->isEnabled() && !dialog->Button1->isEnabled() && !dialog->Button2->isEnabled();
            // QSignalSpy::wait waits for a new emission, so without the isEmpty check an export
            // that had already finished would cost the full ten seconds.
            if (finished.isEmpty())
                finished.wait(10000);
            // Button2 closes the dialog, which lets trigger() return.
            QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        });
        world->main->action(QStringLiteral("aExcelbe"))->trigger();
        QVERIFY(runningSeen);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
        QCOMPARE(MessageBoxes::lastText(), path + QStringLiteral(" file kész."));
        // A header row of display captions rather than column names, then one row per address.
        // Each value is quoted and followed by the separator, and each line ends in CR LF. The
        // quotes inside the second name are doubled, and Kuldve 1 and 0 come out as True and
        // False.
        QCOMPARE(readFile(path),
            QByteArray("\"E-Mail c\xEDm\",\"N\xE9v\",\"K\xFCldve\",\r\n"
                       "\"anna@pelda.hu\",\"Kiss Anna\",\"True\",\r\n"
                       "\"bela@pelda.hu\",\"Nagy \"\"B\xE9la\"\"\",\"False\",\r\n"
                       "\"cili@pelda.hu\",\"T\xF3th Cili\",\"False\",\r\n"));
    }

    void stopButtonEndsTheRun()
    {
        auto world = openWorld();
        QString values;
        // Builds one VALUES list of 60000 addresses, with a comma before every entry but the
        // first, so the export runs long enough to be stopped.
        for (int i = 0; i < 60000; ++i)
            values += QStringLiteral("%1('t%2@pelda.hu', 'Név')").arg(i ? QStringLiteral(",") : QString()).arg(i);
        world->main->database().exec(QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ") + values);
        world->main->Tbl->refresh();
        const QString path = world->env.root() + QStringLiteral("/megallitott.csv");
        Tfrm_Hatarolt dialog(*world->main->Tbl, path);
        dialog.show();
        QSignalSpy finished(&dialog, &Tfrm_Hatarolt::exportFinished);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // The dialog is not modal here, so the click returns while the run goes on, and Button3
        // can be clicked at once.
        QVERIFY(dialog.Button3->isEnabled());
        QTest::mouseClick(dialog.Button3, Qt::LeftButton);
        // Either the signal arrives within ten seconds, or it had already come before the wait
        // started.
        QVERIFY(finished.wait(10000) || !finished.isEmpty());
        // A stopped run still reports the file as done, with the same text as a full run.
        QCOMPARE(MessageBoxes::lastText(), path + QStringLiteral(" file kész."));
        // A full run would write 60004 lines: one header plus 3 seeded and 60000 added addresses.
        // At least one line and fewer than that shows the run began and was cut short.
        const int lines = int(readFile(path).count("\r\n"));
        QVERIFY2(lines >= 1 && lines < 60004, qPrintable(QString::number(lines)));
        QVERIFY(!dialog.Button3->isEnabled());
        QVERIFY(dialog.Button1->isEnabled());
    }

    void missingFolderIsReported()
    {
        auto world = openWorld();
        const QString path = world->env.root() + QStringLiteral("/nincs/ki.csv");
        Tfrm_Hatarolt dialog(*world->main->Tbl, path);
        // The dialog is never shown, and the failure may be signalled before the click returns,
        // hence the isEmpty check ahead of the wait.
        QSignalSpy finished(&dialog, &Tfrm_Hatarolt::exportFinished);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QVERIFY(!finished.isEmpty() || finished.wait(5000));
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QVERIFY(MessageBoxes::lastText().startsWith(QStringLiteral("Hiba: ")));
        // The failed open leaves no file behind, and the run ends with Button3 off.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!dialog.Button3->isEnabled());
    }
};

QTEST_MAIN(tst_Hatarolt)
#include "tst_Hatarolt.moc"
