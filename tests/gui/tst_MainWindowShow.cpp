/*
 * Tests the main window as it is shown, through a MainFixture whose stop() runs after every slot.
 * One data-driven slot appends a [Screen] section to a fresh settings file and checks the geometry
 * startUp leaves. The other sorts the grid with a header click and checks that the sort tint
 * survives a trip to the tray and back.
 */
#include "ColumnTint.h"
#include "Main.h"
#include "MainFixture.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>
#include <QtTest>

/** What the main window does when it is shown: the bounds it takes from the settings, the sort column's tint. */
class tst_MainWindowShow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { m_fixture.stop(); }
    void boundsFromTheSettings_data();
    void boundsFromTheSettings();
    void returnFromTheTrayKeepsTheSortTint();

private:
    QList<int> tintedColumns() const;

    MainFixture m_fixture;
};

// Collects the columns whose horizontal header background, read from the grid's model, equals
// GridColors::SortTint.
QList<int> tst_MainWindowShow::tintedColumns() const
{
    QList<int> tinted;
    QAbstractItemModel* model = m_fixture.main->DBGrid1->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal, Qt::BackgroundRole).value<QColor>() == GridColors::SortTint)
            tinted << c;
    }
    return tinted;
}

void tst_MainWindowShow::boundsFromTheSettings_data()
{
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<QRect>("expected");
    // When the saved bounds lie off every screen, are wider than any screen, or have no size, the
    // window keeps this designed rectangle.
    const QRect designed(211, 119, 693, 589);
    QTest::newRow("on the screen") << QByteArray("Left=40\nTop=50\nWidth=600\nHeight=400\n") << QRect(40, 50, 600, 400);
    QTest::newRow("far off the top left") << QByteArray("Left=-1995\nTop=-660\nWidth=32767\nHeight=500\n") << designed;
    QTest::newRow("wider than every screen") << QByteArray("Left=0\nTop=0\nWidth=32767\nHeight=400\n") << designed;
    QTest::newRow("right of every screen") << QByteArray("Left=4000\nTop=50\nWidth=600\nHeight=400\n") << designed;
    QTest::newRow("above the screen") << QByteArray("Left=40\nTop=-300\nWidth=600\nHeight=400\n") << designed;
    QTest::newRow("no size") << QByteArray("Left=40\nTop=50\nWidth=0\nHeight=0\n") << designed;
}

void tst_MainWindowShow::boundsFromTheSettings()
{
    QFETCH(QByteArray, screen);
    QFETCH(QRect, expected);
    m_fixture.env = std::make_unique<TestEnvironment>();
    m_fixture.env->pointSettingsAtData();
    // Appends the section to the existing settings so the other keys stay as the test data has
    // them.
    const QByteArray settings = readFile(m_fixture.env->settingsFile()) + "[Screen]\n" + screen;
    m_fixture.env->writeSettings(settings);
    m_fixture.main = std::make_unique<Tfrm_Main>(m_fixture.env->paths());
    // Any message box raised by startUp is answered automatically, and auto answer is switched off
    // again before the geometry check.
    MessageBoxes::setAutoAnswer(true);
    QVERIFY(m_fixture.main->startUp());
    MessageBoxes::setAutoAnswer(false);
    QCOMPARE(m_fixture.main->geometry(), expected);
}

void tst_MainWindowShow::returnFromTheTrayKeepsTheSortTint()
{
    QVERIFY(m_fixture.start());
    QVERIFY(m_fixture.add(QStringLiteral("b@example.org"), QStringLiteral("Anna")));
    QVERIFY(m_fixture.add(QStringLiteral("a@example.org"), QStringLiteral("Béla")));
    Tfrm_Main* main = m_fixture.main.get();
    main->Tbl->refresh();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // Before any header click, column 0 carries the tint.
    QCOMPARE(tintedColumns(), QList<int> { 0 });

    // Ordered by name: the name column takes the tint.
    emit main->DBGrid1->horizontalHeader()->sectionClicked(1);
    QCOMPARE(main->Tbl->orderField(), QStringLiteral("Nev"));
    QCOMPARE(tintedColumns(), QList<int> { 1 });

    // Into the tray and back: the list is still ordered by name, and so is the tint.
    main->action(QStringLiteral("aTalcara"))->trigger();
    // aElozo brings the window back from the tray, and QTRY_VERIFY waits until it is visible.
    main->action(QStringLiteral("aElozo"))->trigger();
    QTRY_VERIFY(main->isVisible());
    QCOMPARE(main->Tbl->orderField(), QStringLiteral("Nev"));
    QCOMPARE(tintedColumns(), QList<int> { 1 });
}

QTEST_MAIN(tst_MainWindowShow)
#include "tst_MainWindowShow.moc"
