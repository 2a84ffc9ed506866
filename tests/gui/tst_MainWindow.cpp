/*
 * Drives the main window Tfrm_Main through Qt Test. init gives each slot a fresh TestEnvironment
 * and window, and cleanup tears them down in reverse order after clearing any DocumentOpener
 * handler. The data-driven slots check the action list, the entry order of each named menu, the
 * font-size steps and the grid column split row by row. The other slots cover page-dependent
 * enabling, status hints, the tray round trip, desktop opening of help and links, focus colouring
 * and the static layout. Actions are found by object name through action() and menus by findChild,
 * so the data tags are those object names.
 */
#include "DocumentOpener.h"
#include "FlatMenuStyle.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "logo.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void actionList_data();
    void actionList();
    void menus_data();
    void menus();
    void pageChangeEnabling();
    void fontSizeBounds_data();
    void fontSizeBounds();
    void columnWidths_data();
    void columnWidths();
    void gridColumnsFollowResize();
    void hintGoesToStatusPanel();
    void trayRoundTrip();
    void withoutTrayTheWindowIsMinimised();
    void trayHintFollowsTheRecordCounter();
    void helpAndLinksOpenThroughTheDesktop();
    void missingDocumentOpensNothingSilently();
    void settingsPageColoursTheFocusedControl();
    void layoutHasPagesPanelsAndTexts();

private:
    // Created in init before the window, because the window is built from its paths; reset after
    // the window in cleanup.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Tfrm_Main> m_window;
};

void tst_MainWindow::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->pointSettingsAtData();
    // Clears the message-box log so that MessageBoxes::count() in a test sees only the boxes of
    // that test.
    MessageBoxes::resetLog();
    m_window = std::make_unique<Tfrm_Main>(m_env->paths());
}

void tst_MainWindow::cleanup()
{
    // Drops any recording handler a test installed, so the next test starts with no handler set.
    DocumentOpener::setHandler({});
    // The window is destroyed before the environment it was built from.
    m_window.reset();
    m_env.reset();
}

void tst_MainWindow::actionList_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<int>("tag");
    // An empty hint means the expected hint is the caption. For aTesztKuld both the tooltip and
    // the status tip must be "Teszt küldés", while aUdvozlo expects its own "Névnap szűrés".
    auto row = [](const char* name, const char* category, const char* caption, const char* hint, int image,
                   const char* shortcut, int tag) {
        QTest::newRow(name) << QString::fromUtf8(category) << QString::fromUtf8(caption)
                            << QString::fromUtf8(*hint ? hint : caption) << image << QString::fromLatin1(shortcut)
                            << tag;
    };
    // Each row tag is the action's object name, which actionList passes to action(); an empty
    // shortcut string gives an empty QKeySequence.
    row("aTesztKuld", "Küldés", "Teszt küldés", "", 6, "Ctrl+F3", 0);
    row("aInicializal", "Küldés", "Inicializálás", "", 10, "F5", 0);
    row("aKuld", "Küldés", "Küldés indítása", "", 8, "F3", 0);
    row("aUdvozlo", "Küldés", "Névnap szűr", "Névnap szűrés", 32, "Ctrl+F6", 0);
    row("aSzunet", "Küldés", "Szünet", "", 9, "F4", 0);
    row("aBeallit", "Rendszer", "Beállítások", "", 11, "Alt+Return", 0);
    row("aUj", "Rekordok", "Új rekord", "", 0, "Ins", 2);
    row("aSzerkeszt", "Rekordok", "Szerkesztés", "", 1, "F2", 2);
    row("aSugo", "Súgó", "Súgó", "", 13, "F1", 0);
    row("aTorol", "Rekordok", "Töröl", "", 2, "Ctrl+Del", 2);
    row("aKeres", "Rekordok", "Keresés", "", 3, "Ctrl+F", 2);
    row("aTalcara", "Rekordok", "Tálcára vele", "", 4, "Esc", 0);
    row("aBezar", "Rekordok", "Bezár", "", 5, "", 0);
    row("aFontos", "Súgó", "Fontos információk", "", 15, "", 0);
    row("aVelmira", "Súgó", "Velmira honlapja", "", 14, "", 0);
    row("aLevelkuld", "Súgó", "Levélküldés Velmiranak", "", 7, "", 0);
    row("aUjdonsag", "Súgó", "Újdonságok az Interneten", "", 36, "", 0);
    row("aNevjegy", "Súgó", "Névjegy", "", -1, "", 0);
    row("aElozo", "Rekordok", "Brenoda megnyitás", "", 23, "", 0);
    row("aUjFile", "Brenoda", "Új file", "", 24, "Ctrl+N", 1);
    row("aMegnyit", "Brenoda", "Megnyitás", "Megnyit", 25, "Ctrl+O", 1);
    row("aElment", "Brenoda", "Elment", "", 26, "Ctrl+S", 1);
    row("aMentMaskent", "Brenoda", "Mentés másként", "", 27, "Ctrl+Shift+S", 0);
    row("aHibaTorol", "Küldés", "Hibák törlése", "Hibalista törlése", 28, "F7", 0);
    row("aUgrik", "Küldés", "Ugrás", "", 29, "", 0);
    row("aImport", "Rekordok", "Import", "", 30, "F9", 0);
    row("aSzur", "Rekordok", "Csop.szűr", "Csoport szűrés", 31, "F6", 0);
    row("aBont", "Rekordok", "Név adatok bontása (összes)", "", 33, "", 0);
    row("aBetuNovel", "Nézet", "Betűméret növelése", "", 34, "Ctrl+F10", 0);
    row("aBetuCsokkent", "Nézet", "Betűméret csökkentése", "", 35, "Shift+F10", 0);
    row("aCsoportSzerkeszt", "Brenoda", "Csoportok", "", -1, "", 0);
    row("aExcelbe", "Rekordok", "Határolt szöveg export", "", 38, "Ctrl+E", 0);
    row("aHtml", "Rekordok", "Html export", "", 39, "Ctrl+H", 0);
    row("aElonezet", "Küldés", "Előnézet", "A levél előnézete az aktuális címzettnek", 3, "F8", 0);
}

void tst_MainWindow::actionList()
{
    QFETCH(QString, category);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(int, image);
    QFETCH(QString, shortcut);
    QFETCH(int, tag);
    // The current data tag doubles as the action's object name.
    QAction* a = m_window->action(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(a);
    QCOMPARE(a->property("category").toString(), category);
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->toolTip(), hint);
    QCOMPARE(a->statusTip(), hint);
    QCOMPARE(a->property("imageIndex").toInt(), image);
    // Ties the icon to the image index: a negative index must leave the icon null, and any other
    // index must set one.
    QCOMPARE(a->icon().isNull(), image < 0);
    QCOMPARE(a->shortcut(), QKeySequence(shortcut));
    QCOMPARE(a->property("tag").toInt(), tag);
    // Every listed action starts enabled right after construction.
    QVERIFY(a->isEnabled());
}

namespace {
// Lists a menu's entries in order as object names, with "-" for each separator, so a whole menu
// can be compared as one space-joined string.
QStringList entryNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* a : menu->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}
} // namespace

// Each tag is a QMenu object name, and each expected string uses the same space-joined form that
// entryNames produces.
void tst_MainWindow::menus_data()
{
    QTest::addColumn<QString>("entries");
    QTest::newRow("mnRekordok") << "aUj aSzerkeszt aTorol - aExcelbe aHtml - aCsoportSzerkeszt - aKeres aSzur - "
                                   "aBont aImport - aTalcara aBezar";
    QTest::newRow("mnKuldes") << "aElonezet - aTesztKuld aInicializal - aKuld aSzunet";
    QTest::newRow("mnRendszer") << "aBeallit";
    QTest::newRow("mnSugo") << "aSugo - aUjdonsag - aFontos aVelmira aLevelkuld - aNevjegy";
    QTest::newRow("PopupMenu1") << "aUj aSzerkeszt aTorol - aKeres aSzur - aKuld aSzunet";
    QTest::newRow("pmTray") << "aElozo - aKuld aSzunet - aBezar";
    QTest::newRow("PopupMenu2")
        << "Visszavon2 - aUjFile aMegnyit aElment aMentMaskent - Kivg2 Msol2 Beilleszt2 - Mindetkijell2";
    QTest::newRow("PopupMenu4") << "aHibaTorol aUgrik";
    QTest::newRow("PopupMenu5") << "aSzur aUdvozlo";
    QTest::newRow("PopupMenu6") << "aElment aMentMaskent";
    QTest::newRow("PopupMenu8") << "aUj aImport";
}

void tst_MainWindow::menus()
{
    QFETCH(QString, entries);
    const auto* menu = m_window->findChild<QMenu*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(menu);
    QCOMPARE(entryNames(menu).join(u' '), entries);
}

void tst_MainWindow::pageChangeEnabling()
{
    // The main menu's four top entries carry the tag 1 of the bar look; they are not actions of the list.
    QStringList bar;
    for (const QAction* a : m_window->MainMenu1->actions()) {
        bar << a->text();
        QCOMPARE(a->property("tag").toInt(), 1);
    }
    QCOMPARE(bar, QStringList({ "Rekordok", "Küldés", "Rendszer", "Súgó" }));

    // Each group is switched as a whole by page changes: aUjFile, aMegnyit and aElment in one
    // group, aUj, aSzerkeszt, aTorol and aKeres in the other.
    const QStringList letter { "aUjFile", "aMegnyit", "aElment" };
    const QStringList list { "aUj", "aSzerkeszt", "aTorol", "aKeres" };
    auto enabled = [this](const QStringList& names) {
        QList<bool> states;
        for (const QString& n : names)
            states << m_window->action(n)->isEnabled();
        return states;
    };
    const QList<bool> allOn { true, true, true }, allOff { false, false, false };
    const QList<bool> listOn { true, true, true, true }, listOff { false, false, false, false };

    // Right after construction, before any page change, both groups are enabled.
    QCOMPARE(enabled(letter), allOn);
    QCOMPARE(enabled(list), listOn);
    // Page 1 turns the list group off and leaves the other on; aMentMaskent is outside both groups
    // and stays enabled.
    m_window->PageControl1->setCurrentIndex(1);
    QCOMPARE(enabled(letter), allOn);
    QCOMPARE(enabled(list), listOff);
    QVERIFY(m_window->action("aMentMaskent")->isEnabled());
    // Page 2 changes nothing: coming from page 1, the states of page 1 remain.
    m_window->PageControl1->setCurrentIndex(2);
    QCOMPARE(enabled(letter), allOn);
    QCOMPARE(enabled(list), listOff);
    // Page 0 reverses page 1: the file group goes off and the list group comes on.
    m_window->PageControl1->setCurrentIndex(0);
    QCOMPARE(enabled(letter), allOff);
    QCOMPARE(enabled(list), listOn);
    // Coming from page 0, page 2 again keeps the previous page's states.
    m_window->PageControl1->setCurrentIndex(2);
    QCOMPARE(enabled(letter), allOff);
    QCOMPARE(enabled(list), listOn);
    // aKuld belongs to neither group and stays enabled throughout.
    QVERIFY(m_window->action("aKuld")->isEnabled());
}

void tst_MainWindow::fontSizeBounds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("expected");
    // Increases stop at 10 and decreases at 8, but aBetuNovel leaves a size above 10 alone while
    // aBetuCsokkent still lowers it. From 14, six presses reach 8 and the last three of the nine
    // keep it there.
    QTest::newRow("up from 8") << 8 << "aBetuNovel" << 1 << 9;
    QTest::newRow("up stops at 10") << 9 << "aBetuNovel" << 3 << 10;
    QTest::newRow("down stops at 8") << 9 << "aBetuCsokkent" << 3 << 8;
    QTest::newRow("14 stays on up") << 14 << "aBetuNovel" << 1 << 14;
    QTest::newRow("14 comes down one step") << 14 << "aBetuCsokkent" << 1 << 13;
    QTest::newRow("14 down to 8") << 14 << "aBetuCsokkent" << 9 << 8;
}

void tst_MainWindow::fontSizeBounds()
{
    QFETCH(int, start);
    QFETCH(QString, actionName);
    QFETCH(int, presses);
    QFETCH(int, expected);
    // Writes the size straight into the settings so that each row starts from its own value.
    m_window->settings().beall.fontSize = start;
    for (int i = 0; i < presses; ++i)
        m_window->action(actionName)->trigger();
    QCOMPARE(m_window->settings().beall.fontSize, expected);
    // The new size must reach the window font and the Edit2 font, not only the settings.
    QCOMPARE(m_window->font().pointSize(), expected);
    QCOMPARE(m_window->Edit2->font().pointSize(), expected);
}

void tst_MainWindow::columnWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("expected");
    // The expected widths match 33, 33, 10, 16 and 7 percent of the width less 33, with fractions
    // dropped. For 677, that leaves 644: 33% is 212.52, so 212, and 10% is 64.4, so 64. For 133,
    // exactly 100 is left, and for 33 nothing is, so every column is 0.
    QTest::newRow("designed") << 677 << QList<int> { 212, 212, 64, 103, 45 };
    QTest::newRow("round hundred") << 133 << QList<int> { 33, 33, 10, 16, 7 };
    QTest::newRow("fractions dropped") << 1000 << QList<int> { 319, 319, 96, 154, 67 };
    QTest::newRow("narrower than the margin") << 33 << QList<int> { 0, 0, 0, 0, 0 };
}

void tst_MainWindow::columnWidths()
{
    QFETCH(int, width);
    QFETCH(QList<int>, expected);
    // gridColumnWidths is static, so the split is checked without a shown window.
    QCOMPARE(Tfrm_Main::gridColumnWidths(width), expected);
}

void tst_MainWindow::gridColumnsFollowResize()
{
    m_window->show();
    // Two widths, so the columns must follow a second resize and not only the first layout.
    for (int width : { 693, 900 }) {
        m_window->resize(width, 589);
        // Waits on column 0 because the grid takes its new width only once the resize is
        // processed. The expected widths come from the grid's own width, not the window's.
        QTRY_COMPARE(m_window->DBGrid1->columnWidth(0), Tfrm_Main::gridColumnWidths(m_window->DBGrid1->width())[0]);
        const QList<int> expected = Tfrm_Main::gridColumnWidths(m_window->DBGrid1->width());
        // Five columns, matching the list gridColumnWidths returns.
        for (int c = 0; c < 5; ++c)
            QCOMPARE(m_window->DBGrid1->columnWidth(c), expected[c]);
    }
}

void tst_MainWindow::hintGoesToStatusPanel()
{
    m_window->show();
    QStatusTipEvent tip(QStringLiteral("Csoport szűrés"));
    // A status-tip event from a child widget must reach StatusPanel[1], while StatusPanel[0] stays
    // visible beside it.
    QApplication::sendEvent(m_window->ToolBar3, &tip);
    QCOMPARE(m_window->StatusPanel[1]->text(), QStringLiteral("Csoport szűrés"));
    QVERIFY(m_window->StatusPanel[0]->isVisible());
    // An empty tip, here sent from the grid, clears the panel.
    QStatusTipEvent none { QString() };
    QApplication::sendEvent(m_window->DBGrid1, &none);
    QCOMPARE(m_window->StatusPanel[1]->text(), QString());

    // Hovering a menu entry shows its hint there too.
    QMenu* menu = m_window->findChild<QMenu*>("mnKuldes");
    // The bar entry is activated before the action inside the menu. The expected text is aKuld's
    // hint, which equals its caption.
    m_window->MainMenu1->setActiveAction(menu->menuAction());
    menu->setActiveAction(m_window->action("aKuld"));
    QCOMPARE(m_window->StatusPanel[1]->text(), QStringLiteral("Küldés indítása"));
    // Hidden so the menu does not stay open after the test.
    menu->hide();
}

void tst_MainWindow::trayRoundTrip()
{
    // Forces the tray path whether or not the test machine has a system tray.
    m_window->setTrayAvailable(true);
    m_window->show();
    // Each show creates one Tfrm_Logo child, and the children are counted again after the return
    // from the tray.
    QCOMPARE(m_window->findChildren<Tfrm_Logo*>().size(), 1);
    QVERIFY(!m_window->Tray->isVisible());
    // Showing set the menus up for the flat look.
    QVERIFY(qobject_cast<FlatMenuStyle*>(m_window->pmTray->style()));
    QVERIFY(qobject_cast<FlatMenuStyle*>(m_window->MainMenu1->style()));

    // aTalcara hides the window and shows the tray icon with pmTray as its context menu.
    m_window->action("aTalcara")->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->Tray->isVisible());
    QCOMPARE(m_window->Tray->contextMenu(), m_window->pmTray);

    // The signal is emitted directly, as the tray icon would emit it on a double click.
    emit m_window->Tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->Tray->isVisible());
    // The show step ran again: a second splash is on its way.
    QCOMPARE(m_window->findChildren<Tfrm_Logo*>().size(), 2);
}

void tst_MainWindow::withoutTrayTheWindowIsMinimised()
{
    // With no tray, aTalcara minimises the window and the tray icon stays hidden; aElozo then
    // brings the window back from minimised.
    m_window->setTrayAvailable(false);
    m_window->show();
    m_window->action("aTalcara")->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMinimized());
    QVERIFY(!m_window->Tray->isVisible());
    m_window->action("aElozo")->trigger();
    QVERIFY(!m_window->isMinimized());
}

void tst_MainWindow::trayHintFollowsTheRecordCounter()
{
    // startUp opens the data so that Tbl can take a new record.
    QVERIFY(m_window->startUp());
    QVERIFY(m_window->Tbl->insert());
    m_window->Tbl->setValue(QStringLiteral("Emil"), QStringLiteral("anna@example.org"));
    QVERIFY(m_window->Tbl->post());
    QVERIFY(!m_window->StatusPanel[0]->text().isEmpty());
    // The tray tooltip is the record counter text from StatusPanel[0] prefixed with "Brenoda: ",
    // and it must already reflect the posted record.
    QCOMPARE(m_window->Tray->toolTip(), QStringLiteral("Brenoda: ") + m_window->StatusPanel[0]->text());
}

void tst_MainWindow::helpAndLinksOpenThroughTheDesktop()
{
    QStringList opened;
    // The handler records each target and reports failure, so nothing opens on the desktop. A
    // false result must still not lead to any message box.
    DocumentOpener::setHandler([&opened](const QString& target) {
        opened << target;
        return false;
    });
    const QString folder = m_env->paths().programFolder;
    m_window->action("aSugo")->trigger();
    m_window->action("aUjdonsag")->trigger();
    m_window->action("aVelmira")->trigger();
    m_window->action("aLevelkuld")->trigger();
    // Targets arrive in trigger order: the help index and Ujdonsag.exe under the program folder,
    // then a web link and a mail link.
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened[0], folder + "/Help/index.htm");
    QCOMPARE(opened[1], folder + "/Ujdonsag.exe");
    QVERIFY(opened[2].startsWith("https://"));
    QVERIFY(opened[3].startsWith("mailto:"));
    QCOMPARE(MessageBoxes::count(), 0);
}

void tst_MainWindow::missingDocumentOpensNothingSilently()
{
    // With no handler installed, both a path that does not exist and an empty path return false
    // and show no message box.
    QVERIFY(!DocumentOpener::open(m_env->root() + "/program/Help/index.htm"));
    QVERIFY(!DocumentOpener::open(QString()));
    QCOMPARE(MessageBoxes::count(), 0);
}

void tst_MainWindow::settingsPageColoursTheFocusedControl()
{
    m_window->show();
    // Focus changes need an active window, so the test waits for activation before switching to
    // the settings page.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->PageControl1->setCurrentIndex(2);
    // This is the colour the focused control's Base role takes; a control that loses focus goes
    // back to the application palette.
    const QColor sky(166, 202, 240);
    const QList<QWidget*> controls { m_window->FHost, m_window->FFromEmil, m_window->FUser, m_window->FPwd,
        m_window->FPort, m_window->FCeg, m_window->FNev, m_window->ComboBox1 };
    // Controls are visited in order so that each step also checks the control left behind lost the
    // colour.
    for (int i = 0; i < controls.size(); ++i) {
        controls[i]->setFocus();
        QTRY_VERIFY(controls[i]->hasFocus());
        QCOMPARE(controls[i]->palette().color(QPalette::Base), sky);
        if (i > 0)
            QCOMPARE(controls[i - 1]->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    }
}

void tst_MainWindow::layoutHasPagesPanelsAndTexts()
{
    QStringList tabs;
    for (int i = 0; i < m_window->PageControl1->count(); ++i) {
        tabs << m_window->PageControl1->tabText(i);
        // Every tab must carry an icon.
        QVERIFY(!m_window->PageControl1->tabIcon(i).isNull());
    }
    QCOMPARE(tabs, QStringList({ "Címlista", "Brenoda", "Beállítások" }));
    QCOMPARE(m_window->PageControl1->currentIndex(), 0);
    QCOMPARE(m_window->ComboBox1->count(), 10);
    QCOMPARE(m_window->ComboBox1->itemText(0), QStringLiteral("0,5 sec"));
    QCOMPARE(m_window->ComboBox1->itemText(9), QStringLiteral("9 sec"));
    QCOMPARE(m_window->FPwd->echoMode(), QLineEdit::Password);
    // The two status panels have fixed widths, in pixels.
    QCOMPARE(m_window->StatusPanel[0]->width(), 75);
    QCOMPARE(m_window->StatusPanel[1]->width(), 150);
    QCOMPARE(m_window->tbMezok->text(), QStringLiteral("Mezők"));
    QCOMPARE(m_window->tbMezok->menu(), m_window->PopupMenu3);
    QVERIFY(m_window->Panel1->isAncestorOf(m_window->Edit2));
    QVERIFY(m_window->findChild<QLabel*>("Panel1Caption")->text() == QStringLiteral("Brenoda küldés adatbázis"));
    QCOMPARE(m_window->findChild<QTableView*>("DBGrid1"), m_window->DBGrid1);
}

// Creates the application object and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
