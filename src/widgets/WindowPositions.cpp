#include "WindowPositions.h"

#include "MessageBoxes.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace WindowPositions {

namespace {

int programFontSize = 8;

const QPoint DefaultPosition(10, 10);
// How much of the title bar must lie on a screen for the window to be moved back by hand.
constexpr int TitleBarHeight = 20;
constexpr int GrabbableWidth = 60;

bool sizeFitsScreens(const QSize& size)
{
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->availableGeometry());
    return size.width() > 0 && size.height() > 0 && size.width() <= all.width() && size.height() <= all.height();
}

bool titleBarOnScreen(const QPoint& topLeft, int width)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (topLeft.y() < area.top() || topLeft.y() + TitleBarHeight > area.bottom() + 1)
            continue;
        const int left = std::max(topLeft.x(), area.left());
        const int right = std::min(topLeft.x() + width - 1, area.right());
        if (right - left + 1 >= std::min(GrabbableWidth, width))
            return true;
    }
    return false;
}

} // namespace

void setFontSize(int points)
{
    programFontSize = points;
}

int fontSize()
{
    return programFontSize;
}

void applyFontSize(QWidget* window)
{
    QFont font = window->font();
    font.setPointSize(programFontSize > 0 ? programFontSize : 8);
    window->setFont(font);
}

bool isReachable(const QRect& frame)
{
    return sizeFitsScreens(frame.size()) && titleBarOnScreen(frame.topLeft(), frame.width());
}

void place(QWidget* window, const QRect& bounds, bool keepSize)
{
    QSize size = window->size();
    if (keepSize && sizeFitsScreens(bounds.size()))
        size = bounds.size();
    QPoint topLeft = bounds.topLeft();
    if (!titleBarOnScreen(topLeft, size.width()))
        topLeft = DefaultPosition;

    if (keepSize)
        window->resize(size);
    // Before the window is first mapped Qt does not know its frame yet, and a plain move() puts the client area
    // where the frame belongs: the window would creep up by a title bar at every opening. Asking for the frame's
    // position as well (same rectangle, so showing the window keeps the request) lets the window manager place
    // the frame's corner there.
    window->move(topLeft);
    if (QWindow* handle = window->windowHandle())
        handle->setFramePosition(topLeft);
}

void restore(QWidget* window, const QString& section, bool keepSize)
{
    applyFontSize(window);
    // The new font may change the size the layout asks for; settle it now, since a resize after placing the
    // window would turn the frame's position back into the client area's.
    if (QLayout* layout = window->layout())
        layout->activate();
    if (keepSize)
        place(window, WindowPlacement::readBounds(section, window->width(), window->height()), true);
    else
        place(window, QRect(WindowPlacement::readPosition(section), window->size()), false);
}

void save(QWidget* window, const QString& section, bool keepSize)
{
    QString error;
    const QRect bounds(window->frameGeometry().topLeft(), window->size());
    const bool ok = keepSize ? WindowPlacement::writeBounds(section, bounds, &error)
                             : WindowPlacement::writePosition(section, bounds.topLeft(), &error);
    if (!ok)
        MessageBoxes::error(window, error);
}

} // namespace WindowPositions
