/*
 * Checks how the import dialog fills its log on large runs, using files built by lines with one
 * semicolon-separated row per address. One test imports the same 4000 rows twice, so the second
 * pass refuses every row. The number of rowsInserted signals from ListBox1's model then shows that
 * refused lines are added in batches. The other test stops a 60000-row run with Escape and checks
 * the messages and the partially filled table.
 */
#include "Import.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"

#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

/** The import dialog's log on a large run: refused rows arrive in batches, and a stopped run says so. */
class tst_ImportLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
    }
    void cleanup() { MessageBoxes::setAutoAnswer(false); }
    void refusedRowsAreLoggedInBatches();
    void stoppedImportSaysSo();

private:
    // Returns count rows numbered from first, each with its own address, a name and group 1; with
    // first at 0 the addresses start at r0.
    static QByteArray lines(int count, int first = 0)
    {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes += "r" + QByteArray::number(i) + "@pelda.hu;Név " + QByteArray::number(i) + ";1\n";
        return bytes;
    }
};

void tst_ImportLog::refusedRowsAreLoggedInBatches()
{
    TestEnvironment env;
    env.pointSettingsAtData();
    const int rows = 4000;
    const QString file = env.root() + QStringLiteral("/lista.csv");
    QVERIFY(writeFile(file, lines(rows)));
    Tfrm_Main main(env.paths());
    QVERIFY(main.startUp());
    Tfrm_Import dialog(*main.Tbl, &main);
    dialog.show();
    dialog.Edit1->setText(file);

    // First run: every address is new. Second run: every one is known and refused.
    for (int run = 1; run <= 2; ++run) {
        // Both spies are made anew for each run, so their counts cover only the current pass.
        QSignalSpy finished(&dialog, &Tfrm_Import::importFinished);
        QSignalSpy appended(dialog.ListBox1->model(), &QAbstractItemModel::rowsInserted);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Import kész."));
        QCOMPARE(dialog.ListBox1->item(dialog.ListBox1->count() - 1)->text(), QStringLiteral("Betöltés kész."));
        if (run == 1) {
            // A clean run logs only its start and end lines.
            QCOMPARE(dialog.ListBox1->count(), 2);
            continue;
        }
        // Item 0 is the start line and items 1 to 4000 are the refusals, so item 4000 is the last
        // one, for zero-based row 3999.
        QCOMPARE(dialog.ListBox1->count(), rows + 2);
        QVERIFY2(dialog.ListBox1->item(rows)->text().startsWith(
                     QStringLiteral("Hiba a %1 sorban: r%1@pelda.hu: ").arg(rows - 1)),
            qPrintable(dialog.ListBox1->item(rows)->text()));
        // Lines go into the list many at a time, not one layout per refused row.
        QVERIFY2(appended.count() <= rows / 20, qPrintable(QString::number(appended.count())));
    }
    // The second pass added nothing to the table.
    QCOMPARE(main.Tbl->recordCount(), rows);
}

void tst_ImportLog::stoppedImportSaysSo()
{
    TestEnvironment env;
    env.pointSettingsAtData();
    const int rows = 60000;
    const QString file = env.root() + QStringLiteral("/nagy.csv");
    QVERIFY(writeFile(file, lines(rows)));
    Tfrm_Main main(env.paths());
    QVERIFY(main.startUp());
    Tfrm_Import dialog(*main.Tbl, &main);
    dialog.show();
    dialog.Edit1->setText(file);
    QSignalSpy finished(&dialog, &Tfrm_Import::importFinished);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    // Waits until the bar has moved, so the run is under way, then checks that it had not already
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.ProgressBar1->value() > 0 || !finished.isEmpty(), 20000);
    QVERIFY2(finished.isEmpty(), "the run ended before it could be stopped");
    QTest::keyClick(&dialog, Qt::Key_Escape); // stops the run; the dialog stays open
    QVERIFY(finished.wait(30000));
    QVERIFY(dialog.isVisible());

    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Import megszakítva."));
    QCOMPARE(dialog.ListBox1->item(dialog.ListBox1->count() - 1)->text(), QStringLiteral("Betöltés megszakítva."));
    // Rows imported before the stop stay in the table, so the count lies strictly between none and
    // all.
    const int inserted = main.Tbl->recordCount();
    QVERIFY(inserted > 0);
    QVERIFY(inserted < rows);
}

QTEST_MAIN(tst_ImportLog)
#include "tst_ImportLog.moc"
