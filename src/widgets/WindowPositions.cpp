#include "WindowPositions.h"

#include "MessageBoxes.h"
#include "Settings.h"

#include <QWidget>

namespace WindowPositions {

namespace {
int programFontSize = 8;
}

void setFontSize(int points) { programFontSize = points; }

int fontSize() { return programFontSize; }

void applyFontSize(QWidget* window)
{
    QFont font = window->font();
    font.setPointSize(programFontSize > 0 ? programFontSize : 8);
    window->setFont(font);
}

void restore(QWidget* window, const QString& section, bool keepSize)
{
    applyFontSize(window);
    if (keepSize) {
        const QRect bounds = WindowPlacement::readBounds(section, window->width(), window->height());
        window->move(bounds.topLeft());
        window->resize(bounds.size());
    } else {
        window->move(WindowPlacement::readPosition(section));
    }
}

void save(QWidget* window, const QString& section, bool keepSize)
{
    QString error;
    const QRect frame(window->pos(), window->size());
    const bool ok = keepSize ? WindowPlacement::writeBounds(section, frame, &error)
                             : WindowPlacement::writePosition(section, frame.topLeft(), &error);
    if (!ok)
        MessageBoxes::error(window, error);
}

} // namespace WindowPositions
