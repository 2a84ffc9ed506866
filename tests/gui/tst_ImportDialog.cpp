/*
 * Exercises the import dialog Tfrm_Import on a started main window's address table: its initial
 * controls, its refusal of a missing file, and full runs that read a delimited file into the
 * table. Runs are observed through the importFinished signal, the lines in ListBox1, ProgressBar1
 * and the enabled state of Button1 and Button2. One test opens the dialog through the main
 * window's aImport action and drives it from a timer inside the modal loop. Message boxes answer
 * themselves and are read back from the MessageBoxes log.
 */
#include "DialogControls.h"
#include "Import.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

/** The import dialog, driven by its controls, on the main window's address table. */
class tst_ImportDialog : public QObject
{
    Q_OBJECT

private:
    // Copies ListBox1's lines into a list so they can still be compared after the dialog has
    // closed.
    static QStringList log(Tfrm_Import& dialog)
    {
        QStringList lines;
        for (int i = 0; i < dialog.ListBox1->count(); ++i)
            lines << dialog.ListBox1->item(i)->text();
        return lines;
    }

private slots:
    void init()
    {
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
    }
    void cleanup() { MessageBoxes::setAutoAnswer(false); }

    void showsItsControls()
    {
        TestEnvironment env;
        env.pointSettingsAtData();
        Tfrm_Main main(env.paths());
        QVERIFY(main.startUp());
        Tfrm_Import dialog(*main.Tbl, &main);
        // Object names are checked as well as texts, because findChild and the language file both
        // find controls by them.
        QCOMPARE(dialog.objectName(), QStringLiteral("frm_Import"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Határolt szöveg import"));
        auto* group = dialog.findChild<RadioGroup*>(QStringLiteral("RadioGroup1"));
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("Határoló"));
        QCOMPARE(group->count(), 3);
        QCOMPARE(group->item(2)->text(), QStringLiteral("Tabulátor (#9)"));
        QCOMPARE(group->itemIndex(), 0);
        QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked(), false);
        QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->text(), QStringLiteral("Van fejléc sor"));
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("Label2"))
                    ->text()
                    .startsWith(QStringLiteral("Csak határolt szöveg tölthető be, az első oszlopban az E-Mail cím")));
        QVERIFY(dialog.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))
                    ->toPlainText()
                    .startsWith(QStringLiteral("email;név;csoport\n")));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("Betöltés"));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->text(), QStringLiteral("Bezár"));
        QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().isEmpty());
    }

    void missingFileIsReported()
    {
        TestEnvironment env;
        env.pointSettingsAtData();
        Tfrm_Main main(env.paths());
        QVERIFY(main.startUp());
        Tfrm_Import dialog(*main.Tbl, &main);
        // A line left from an earlier run shows that a refused start clears the log.
        dialog.ListBox1->addItem(QStringLiteral("előző futás"));
        // An empty path and a path to an absent file take the same route: the same error box, and
        // an emptied log.
        for (const QString& path : { QString(), env.root() + QStringLiteral("/nincs.csv") }) {
            dialog.Edit1->setText(path);
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
            QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
            QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Nem létező file."));
            QCOMPARE(dialog.ListBox1->count(), 0);
        }
        // Neither refused attempt wrote anything, so the table is still empty.
        QCOMPARE(main.Tbl->recordCount(), 0);
    }

    // As a user would: F9 on the main window, a spreadsheet's CSV with accents and a duplicate, "Betöltés".
    void importsThroughTheMainWindowAction()
    {
        TestEnvironment env;
        env.pointSettingsAtData();
        const QString file = env.root() + QStringLiteral("/lista.csv");
        // A header line, a quoted name that contains the separator, and a third row that repeats
        // the first address.
        writeFile(file,
            "\xEF\xBB\xBF"
            "email,név,csoport\r\n"
            "szucs@pelda.hu,\"Szűcs, Árpád\",1\r\n"
            "ori@pelda.hu,Őri Ödön,2\r\n"
            "szucs@pelda.hu,Szűcs Árpád,3\r\n");
        Tfrm_Main main(env.paths());
        QVERIFY(main.startUp());
        main.show();

        QStringList seen;
        int progressAtEnd = -1;
        bool buttonsBack = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Tfrm_Import*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->Edit1->setText(file);
            // RadioGroup1 item 1 reads this comma-separated file, and with CheckBox1 checked the
            // first line is skipped as a header.
            dialog->RadioGroup1->setItemIndex(1);
            dialog->CheckBox1->setChecked(true);
            QSignalSpy finished(dialog, &Tfrm_Import::importFinished);
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
            // Waits only if the signal has not come yet, since wait needs a new emission.
            if (finished.isEmpty())
                finished.wait(10000);
            seen = log(*dialog);
            progressAtEnd = dialog->ProgressBar1->value();
            buttonsBack = dialog->Button1->isEnabled() && dialog->Button2->isEnabled();
            QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        });
        main.action(QStringLiteral("aImport"))->trigger();

        // Three log lines: start, one refusal, end. Rows are counted from 0 after the header, so
        // the repeated address on the third data row is row 2. That row is refused and the first
        // one is kept, with the quoted comma inside its name and group 1.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0), QStringLiteral("Betöltés indul."));
        QVERIFY2(seen.at(1).startsWith(QStringLiteral("Hiba a 2 sorban: szucs@pelda.hu: ")), qPrintable(seen.at(1)));
        QCOMPARE(seen.at(2), QStringLiteral("Betöltés kész."));
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Import kész."));
        // At the end the bar is reset to 0 and both buttons are enabled again.
        QCOMPARE(progressAtEnd, 0);
        QVERIFY(buttonsBack);
        QCOMPARE(main.Tbl->recordCount(), 2);
        QVERIFY(main.Tbl->locate(QStringLiteral("Emil"), QStringLiteral("szucs@pelda.hu"), false));
        QCOMPARE(main.Tbl->value(AddressTable::Nev).toString(), QStringLiteral("Szűcs, Árpád"));
        QCOMPARE(main.Tbl->value(AddressTable::Csoport).toInt(), 1);
    }

    void staysResponsiveWhileRunning()
    {
        TestEnvironment env;
        env.pointSettingsAtData();
        QByteArray bytes;
        // 30000 semicolon-separated lines with no header, read with RadioGroup1 left on its
        // default item.
        for (int i = 0; i < 30000; ++i)
            bytes += "r" + QByteArray::number(i) + "@pelda.hu;Név " + QByteArray::number(i) + ";1\n";
        const QString file = env.root() + QStringLiteral("/nagy.csv");
        writeFile(file, bytes);
        Tfrm_Main main(env.paths());
        QVERIFY(main.startUp());
        Tfrm_Import dialog(*main.Tbl, &main);
        dialog.show();
        dialog.Edit1->setText(file);
        QSignalSpy finished(&dialog, &Tfrm_Import::importFinished);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // Right after the click the run is still going and both buttons are off, so the import
        // proceeds in steps on the event loop rather than inside the click.
        QVERIFY(dialog.isRunning());
        QVERIFY(!dialog.Button1->isEnabled());
        QVERIFY(!dialog.Button2->isEnabled());
        // Events are handled between chunks: the bar moves before the end.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.ProgressBar1->value() > 0 || !finished.isEmpty(), 10000);
        // The wait may start after the signal has already come, hence the second condition.
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
        QCOMPARE(main.Tbl->recordCount(), 30000);
        // The maximum is the last zero-based row index: 29999 for 30000 rows.
        QCOMPARE(dialog.ProgressBar1->maximum(), 29999);
    }
};

QTEST_MAIN(tst_ImportDialog)
#include "tst_ImportDialog.moc"
