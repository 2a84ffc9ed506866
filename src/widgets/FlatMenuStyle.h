#pragma once

#include <QColor>
#include <QProxyStyle>

/**
 * The program's flat menu look, for both programs and every window: light-grey drop-down menus with a tan
 * highlight framed in grey, icons at the left (shifted one pixel up and left while highlighted, always in their
 * normal look), shortcut texts right-aligned, thin grey separator lines, and menu-bar entries that light up as
 * tan boxes. Entries whose action belongs to its menu (created at run time with QMenu::addAction(text), as the
 * field-insertion entries are) or that carry the property "standardMenuDraw" keep the base style's drawing.
 */
class FlatMenuStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static inline const QColor Highlight { 222, 170, 141 };
    static inline const QColor Frame { 128, 128, 128 };
    static inline const QColor Background { 222, 222, 222 };
    static inline const QColor CheckedBackground { 255, 251, 240 };
    static inline const QColor Separator { 162, 162, 162 };
    static inline const QColor DisabledText { 128, 128, 128 };

    /** Extra room around what the base style measures for a drop-down entry. */
    static constexpr int ExtraWidth = 50;
    static constexpr int ExtraHeight = 4;

    /** Over @p base, or over the Fusion style when none is given; the style takes ownership of @p base. */
    explicit FlatMenuStyle(QStyle* base = nullptr);

    /** Makes the flat menu style the application's style (call once, after the QApplication exists). */
    static void install();
    /**
     * Gives every menu and menu bar of @p window the flat look; called when a window is shown. Nothing to do when
     * the style is the application's; a window without menus is left as it is.
     */
    static void setUp(QWidget* window);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override;

private:
    void drawDropDownEntry(const class QStyleOptionMenuItem* item, QPainter* painter) const;
    void drawBarEntry(const class QStyleOptionMenuItem* item, QPainter* painter) const;
};
