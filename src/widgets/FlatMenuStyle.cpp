/*
 * Paints menus and menu bars flat on top of a base style. drawControl, drawPrimitive and
 * sizeFromContents catch the menu elements and hand every other element on to QProxyStyle.
 * Drop-down entries go to drawDropDownEntry unless keepsStandardLook says their action keeps the
 * base look, and bar entries go to drawBarEntry. Both drawing methods split Qt's
 * caption-and-shortcut text with splitText and use the class's colour constants. install() makes
 * the style the application's, while setUp() puts one shared instance on the menus of a single
 * window.
 */
#include "FlatMenuStyle.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

/** Caption and shortcut text of an entry: Qt passes them as one text separated by a tab. */
std::pair<QString, QString> splitText(const QString& text)
{
    const qsizetype tab = text.indexOf(u'\t');
    // Without a tab the whole text is the caption and the shortcut is empty. For example
    // "&Open\tCtrl+O" gives "&Open", which loses every ampersand below and becomes "Open", and the
    // shortcut "Ctrl+O" unchanged.
    QString caption = tab < 0 ? text : text.left(tab);
    caption.remove(u'&');
    return { caption, tab < 0 ? QString() : text.mid(tab + 1) };
}

/** True when the entry at @p rect of @p widget keeps the base style's look. */
bool keepsStandardLook(const QRect& rect, const QWidget* widget)
{
    // Only entries of a QMenu can keep the base look. For any other widget, or when no action's
    // geometry equals the rectangle, the entry is drawn flat.
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu)
        return false;
    const QList<QAction*> actions = menu->actions();
    for (QAction* a : actions) {
        if (menu->actionGeometry(a) != rect)
            continue;
        if (a->property("standardMenuDraw").toBool())
            return true;
        // The first action found at this rectangle decides. A separator without the property is
        // always drawn flat, and any other action keeps the base look only when the menu itself is
        // its QObject parent.
        return !a->isSeparator() && a->parent() == menu;
    }
    return false;
}

void drawFrame(QPainter* painter, const QRect& rect)
{
    painter->setPen(FlatMenuStyle::Frame);
    painter->setBrush(Qt::NoBrush);
    // A one-pixel pen outlines one pixel past the rectangle's right and bottom edges, so the
    // rectangle is shrunk by one to keep the frame inside it.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
}

} // namespace

// QProxyStyle takes ownership of its base style, so the Fusion style made here is deleted with
// this style.
FlatMenuStyle::FlatMenuStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void FlatMenuStyle::install()
{
    QApplication::setStyle(new FlatMenuStyle);
}

void FlatMenuStyle::setUp(QWidget* window)
{
    if (qobject_cast<FlatMenuStyle*>(QApplication::style()))
        return;
    // One instance is made on the first call and parented to the application, so it is deleted
    // with it; the menus of every window share it.
    static FlatMenuStyle* shared = [] {
        auto* style = new FlatMenuStyle;
        style->setParent(qApp);
        return style;
    }();
    for (QMenu* menu : window->findChildren<QMenu*>())
        menu->setStyle(shared);
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        bar->setStyle(shared);
}

void FlatMenuStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    switch (element) {
    case CE_MenuItem:
        if (item && !keepsStandardLook(item->rect, widget)) {
            drawDropDownEntry(item, painter);
            return;
        }
        break;
    case CE_MenuEmptyArea:
        painter->fillRect(option->rect, Background);
        return;
    case CE_MenuBarItem:
        if (item) {
            drawBarEntry(item, painter);
            return;
        }
        break;
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, option->palette.color(QPalette::Button));
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FlatMenuStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_PanelMenu) {
        painter->fillRect(option->rect, Background);
        drawFrame(painter, option->rect);
        return;
    }
    if (element == PE_PanelMenuBar) {
        painter->fillRect(option->rect, option->palette.color(QPalette::Button));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize FlatMenuStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type == CT_MenuItem)
        return result + QSize(ExtraWidth, ExtraHeight);
    if (type == CT_MenuBarItem && item) {
        // The caption starts 7 pixels in; keep as much room on the right.
        const int textWidth = item->fontMetrics.horizontalAdvance(splitText(item->text).first);
        // For example, a caption 40 pixels wide needs at least 54. The height is the font height
        // plus 6, which covers the 3-pixel top offset drawBarEntry uses and leaves room below.
        result.setWidth(qMax(result.width(), textWidth + 14));
        result.setHeight(qMax(result.height(), item->fontMetrics.height() + 6));
    }
    return result;
}

void FlatMenuStyle::drawDropDownEntry(const QStyleOptionMenuItem* item, QPainter* painter) const
{
    const QRect r = item->rect;
    const int left = r.x();
    const int top = r.y();
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();

    painter->save();
    const bool highlighted = item->state & State_Selected;
    int iconOffset = 0;
    if (highlighted) {
        painter->fillRect(r, Highlight);
        drawFrame(painter, r);
        iconOffset = -1;
    } else {
        const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
        painter->fillRect(r, checked ? CheckedBackground : Background);
    }

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // A one-pixel line at the vertical middle, 2 pixels in from each side. For an entry at (0,
        // 0) sized 100 by 9, it runs from x 2 to x 97 at y 4.
        painter->fillRect(QRect(left + 2, top + (bottom - top) / 2, right - 2 - (left + 2), 1), Separator);
        painter->restore();
        return;
    }

    const auto [caption, shortcut] = splitText(item->text);
    QColor textColour = item->palette.color(highlighted ? QPalette::HighlightedText : QPalette::WindowText);
    if (!(item->state & State_Enabled))
        textColour = DisabledText;
    painter->setPen(textColour);
    painter->setFont(item->font);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The caption starts 22 pixels in, leaving the 16-pixel icon column free. The sizes are
    // clamped at zero for entries smaller than the offsets.
    painter->drawText(QRect(left + 22, top + 4, qMax(0, right - left - 22), qMax(0, bottom - top - 4)), flags, caption);
    if (!shortcut.isEmpty()) {
        const int width = item->fontMetrics.horizontalAdvance(shortcut);
        painter->drawText(QRect(right - width - 4, top + 4, width + 1, qMax(0, bottom - top - 4)), flags, shortcut);
    }
    if (!item->icon.isNull()) {
        const QPixmap pixmap = item->icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
        painter->drawPixmap(QRect(left + 2 + iconOffset, top + 2 + iconOffset, 16, 16), pixmap);
    }
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow(*item);
        // An 8-by-8 arrow sits 14 pixels from the right edge, centred vertically; in a
        // 20-pixel-high entry its top is 6 pixels down. The copied option hands the entry's text
        // colour over as ButtonText.
        arrow.rect = QRect(right - 14, top + (bottom - top - 8) / 2, 8, 8);
        arrow.palette.setColor(QPalette::ButtonText, textColour);
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter);
    }
    painter->restore();
}

void FlatMenuStyle::drawBarEntry(const QStyleOptionMenuItem* item, QPainter* painter) const
{
    painter->save();
    const QRect r = item->rect;
    if (item->state & (State_Selected | State_Sunken)) {
        const QRect inner = r.adjusted(2, 2, -2, -2);
        painter->fillRect(inner, Highlight);
        drawFrame(painter, inner);
    } else {
        painter->fillRect(r, item->palette.color(QPalette::Button));
    }
    painter->setPen(item->state & State_Enabled ? item->palette.color(QPalette::ButtonText) : DisabledText);
    painter->setFont(item->font);
    // The caption, without its shortcut part, starts 7 pixels right and 3 pixels down from the
    // entry's corner, which matches the room reserved in sizeFromContents.
    painter->drawText(QRect(r.x() + 7, r.y() + 3, qMax(0, r.width() - 7), qMax(0, r.height() - 3)),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, splitText(item->text).first);
    painter->restore();
}
