/*
 * Renders single menu items through FlatMenuStyle into white images and checks chosen pixels,
 * sizes and dark areas against the style's colour constants. entry builds a 200 by 24 item with
 * black text and a 16 pixel red icon, draw paints it with no widget, and hasDarkPixel looks for
 * text strokes inside a rectangle, so each case only varies text, state or item type. The last two
 * cases use real menus to check which entries get the flat look and which widgets setUp restyles.
 */
#include "FlatMenuStyle.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QtTest>

class tst_FlatMenuStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void measureAddsRoom();
    void highlightedEntryHasFrameAndShiftedIcon();
    void normalAndCheckedBackgrounds();
    void disabledEntryGreyTextNormalIcon();
    void ampersandsAreRemoved();
    void noShortcutNoRightText();
    void separatorLine();
    void barEntry();
    void runTimeEntriesKeepStandardLook();
    void setUpReachesEveryMenuOfAWindow();

private:
    QImage draw(const QStyleOptionMenuItem& item, QStyle::ControlElement element = QStyle::CE_MenuItem) const;
    QStyleOptionMenuItem entry(const QString& text, QStyle::State state) const;
    static bool hasDarkPixel(const QImage& image, const QRect& area, int below);

    // Created once in initTestCase and shared by every case.
    FlatMenuStyle* m_style = nullptr;
    QIcon m_redIcon;
};

void tst_FlatMenuStyle::initTestCase()
{
    m_style = new FlatMenuStyle;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    m_redIcon = QIcon(red);
}

QStyleOptionMenuItem tst_FlatMenuStyle::entry(const QString& text, QStyle::State state) const
{
    QStyleOptionMenuItem item;
    item.rect = QRect(0, 0, 200, 24);
    item.text = text;
    item.state = state;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NotCheckable;
    item.palette = QApplication::palette();
    // Black text in both states keeps text strokes dark enough for the hasDarkPixel thresholds
    // whatever the desktop palette is.
    item.palette.setColor(QPalette::WindowText, Qt::black);
    item.palette.setColor(QPalette::HighlightedText, Qt::black);
    item.font = QApplication::font();
    item.fontMetrics = QFontMetrics(item.font);
    item.icon = m_redIcon;
    return item;
}

QImage tst_FlatMenuStyle::draw(const QStyleOptionMenuItem& item, QStyle::ControlElement element) const
{
    // Starts from white so any pixel the style leaves untouched reads as white.
    QImage image(item.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    m_style->drawControl(element, &item, &painter, nullptr);
    // Ends painting before the image is returned, so every stroke is in it.
    painter.end();
    return image;
}

bool tst_FlatMenuStyle::hasDarkPixel(const QImage& image, const QRect& area, int below)
{
    // Bounds are inclusive on all sides; qGray gives 0 for black and 255 for white, so below sets
    // how dark a pixel must be to count.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < below)
                return true;
    return false;
}

void tst_FlatMenuStyle::measureAddsRoom()
{
    QStyleOptionMenuItem item = entry(QStringLiteral("Új rekord"), QStyle::State_Enabled);
    std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    const QSize content(80, 16);
    // The style must answer exactly 50 pixels wider and 4 taller than Fusion for the same item and
    // content size.
    QCOMPARE(m_style->sizeFromContents(QStyle::CT_MenuItem, &item, content, nullptr),
        base->sizeFromContents(QStyle::CT_MenuItem, &item, content, nullptr) + QSize(50, 4));
}

void tst_FlatMenuStyle::highlightedEntryHasFrameAndShiftedIcon()
{
    const QImage plain = draw(entry(QStringLiteral("Új rekord\tIns"), QStyle::State_Enabled));
    const QImage lit = draw(entry(QStringLiteral("Új rekord\tIns"), QStyle::State_Enabled | QStyle::State_Selected));
    // The highlight frame covers the corner pixels of the 200 by 24 rectangle, with the highlight
    // fill just inside it.
    QCOMPARE(lit.pixelColor(0, 0), FlatMenuStyle::Frame);
    QCOMPARE(lit.pixelColor(199, 23), FlatMenuStyle::Frame);
    QCOMPARE(lit.pixelColor(100, 1), FlatMenuStyle::Highlight);
    // Icon at (2, 2) normally, one pixel up and left when highlighted.
    QCOMPARE(plain.pixelColor(1, 1), FlatMenuStyle::Background);
    // The 16 pixel icon spans (2,2) to (17,17) normally and (1,1) to (16,16) when highlighted.
    QCOMPARE(plain.pixelColor(2, 2), QColor(Qt::red));
    QCOMPARE(plain.pixelColor(17, 17), QColor(Qt::red));
    QCOMPARE(plain.pixelColor(18, 18), FlatMenuStyle::Background);
    QCOMPARE(lit.pixelColor(1, 1), QColor(Qt::red));
    QCOMPARE(lit.pixelColor(16, 16), QColor(Qt::red));
    QCOMPARE(lit.pixelColor(17, 17), FlatMenuStyle::Highlight);
}

void tst_FlatMenuStyle::normalAndCheckedBackgrounds()
{
    QStyleOptionMenuItem item = entry(QStringLiteral("Névnap szűr"), QStyle::State_Enabled);
    // The top right pixel, clear of icon and text, shows the entry's background.
    QCOMPARE(draw(item).pixelColor(199, 0), FlatMenuStyle::Background);
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    item.checked = true;
    QCOMPARE(draw(item).pixelColor(199, 0), FlatMenuStyle::CheckedBackground);
}

void tst_FlatMenuStyle::disabledEntryGreyTextNormalIcon()
{
    const QRect text(22, 4, 100, 18);
    const QImage enabled = draw(entry(QStringLiteral("Töröl"), QStyle::State_Enabled));
    const QImage disabled = draw(entry(QStringLiteral("Töröl"), QStyle::State_None));
    // Enabled text has strokes darker than 100; disabled text has none below 128 yet some below
    // 150, a grey between the two.
    QVERIFY(hasDarkPixel(enabled, text, 100));
    QVERIFY(!hasDarkPixel(disabled, text, 128));
    QVERIFY(hasDarkPixel(disabled, text, 150));
    // The icon keeps its red even when the entry is disabled.
    QCOMPARE(disabled.pixelColor(8, 8), QColor(Qt::red));
}

void tst_FlatMenuStyle::ampersandsAreRemoved()
{
    // Both renderings must match pixel for pixel, so the ampersand is neither drawn nor shown as
    // an underline.
    QCOMPARE(draw(entry(QStringLiteral("&Súgó"), QStyle::State_Enabled)),
        draw(entry(QStringLiteral("Súgó"), QStyle::State_Enabled)));
}

void tst_FlatMenuStyle::noShortcutNoRightText()
{
    const QRect right(150, 0, 50, 24);
    // Text after the tab is drawn in the right 50 pixels; without one that strip stays lighter
    // than 200 everywhere.
    QVERIFY(hasDarkPixel(draw(entry(QStringLiteral("Keresés\tCtrl+F"), QStyle::State_Enabled)), right, 100));
    QVERIFY(!hasDarkPixel(draw(entry(QStringLiteral("Keresés"), QStyle::State_Enabled)), right, 200));
}

void tst_FlatMenuStyle::separatorLine()
{
    QStyleOptionMenuItem item = entry(QString(), QStyle::State_Enabled);
    item.menuItemType = QStyleOptionMenuItem::Separator;
    // A 9 pixel high separator: a one pixel line on row 4 from x 2 to 197, with background on
    // every side of it.
    item.rect = QRect(0, 0, 200, 9);
    item.icon = QIcon();
    const QImage image = draw(item);
    QCOMPARE(image.pixelColor(100, 4), FlatMenuStyle::Separator);
    QCOMPARE(image.pixelColor(2, 4), FlatMenuStyle::Separator);
    QCOMPARE(image.pixelColor(197, 4), FlatMenuStyle::Separator);
    QCOMPARE(image.pixelColor(1, 4), FlatMenuStyle::Background);
    QCOMPARE(image.pixelColor(198, 4), FlatMenuStyle::Background);
    QCOMPARE(image.pixelColor(100, 3), FlatMenuStyle::Background);
    QCOMPARE(image.pixelColor(100, 5), FlatMenuStyle::Background);
}

void tst_FlatMenuStyle::barEntry()
{
    QStyleOptionMenuItem item = entry(QStringLiteral("&Rekordok"), QStyle::State_Enabled);
    item.rect = QRect(0, 0, 80, 22);
    item.icon = QIcon();
    const QImage plain = draw(item, QStyle::CE_MenuBarItem);
    // Unselected, the bar entry takes the palette's Button colour and its text starts no nearer
    // than 7 pixels from the left edge.
    QCOMPARE(plain.pixelColor(0, 0), item.palette.color(QPalette::Button));
    QVERIFY(hasDarkPixel(plain, QRect(7, 3, 60, 17), 100));
    QVERIFY(!hasDarkPixel(plain, QRect(0, 0, 7, 22), 150));

    item.state |= QStyle::State_Selected;
    const QImage lit = draw(item, QStyle::CE_MenuBarItem);
    // Selected, a white border is left at (1,1), the frame runs from (2,2) to (77,19), and the
    // highlight fills from (3,3).
    QCOMPARE(lit.pixelColor(1, 1), QColor(Qt::white));
    QCOMPARE(lit.pixelColor(2, 2), FlatMenuStyle::Frame);
    QCOMPARE(lit.pixelColor(77, 19), FlatMenuStyle::Frame);
    QCOMPARE(lit.pixelColor(3, 3), FlatMenuStyle::Highlight);
}

void tst_FlatMenuStyle::runTimeEntriesKeepStandardLook()
{
    QWidget owner;
    // One action is owned by another widget and added to the menu; the other is created by the
    // menu itself through addAction with a text.
    auto* designed = new QAction(QStringLiteral("Kuldes"), &owner);
    QMenu menu;
    menu.setStyle(m_style);
    menu.addAction(designed);
    QAction* runTime = menu.addAction(QStringLiteral("Nev mezo beszurasa"));
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    // Makes the action active, grabs the menu and samples near the right end of its row, clear of
    // the text.
    auto centreColour = [&menu](QAction* a) {
        menu.setActiveAction(a);
        const QImage shot = menu.grab().toImage();
        const QRect r = menu.actionGeometry(a);
        return shot.pixelColor(r.right() - 3, r.top() + 2);
    };
    // Only the action the menu did not create gets the flat highlight; the menu's own entry keeps
    // the standard look.
    QCOMPARE(centreColour(designed), FlatMenuStyle::Highlight);
    QVERIFY(centreColour(runTime) != FlatMenuStyle::Highlight);
    menu.hide();
}

void tst_FlatMenuStyle::setUpReachesEveryMenuOfAWindow()
{
    QWidget plain;
    auto* edit = new QWidget(&plain);
    QStyle* before = edit->style();
    // For a window with no menus setUp changes no style, neither the child's nor the window's.
    FlatMenuStyle::setUp(&plain);
    QCOMPARE(edit->style(), before);
    QVERIFY(!qobject_cast<FlatMenuStyle*>(plain.style()));

    QWidget window;
    auto* bar = new QMenuBar(&window);
    auto* menu = new QMenu(QStringLiteral("Rekordok"), &window);
    bar->addMenu(menu);
    auto* popup = new QMenu(&window);
    // Every menu bar and menu under the window, including one not placed in the bar, takes the
    // style, while the window keeps its own.
    FlatMenuStyle::setUp(&window);
    QVERIFY(qobject_cast<FlatMenuStyle*>(bar->style()));
    QVERIFY(qobject_cast<FlatMenuStyle*>(menu->style()));
    QVERIFY(qobject_cast<FlatMenuStyle*>(popup->style()));
    QVERIFY(!qobject_cast<FlatMenuStyle*>(window.style()));
}

QTEST_MAIN(tst_FlatMenuStyle)
#include "tst_FlatMenuStyle.moc"
