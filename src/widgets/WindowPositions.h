#pragma once

#include <QRect>
#include <QString>

class QWidget;

/**
 * How every dialog remembers where it was: on show it takes the program's font size and its saved position
 * (or bounds), on close it writes them to a section named after its form. The position is that of the frame's
 * top-left corner, title bar included, both when saved and when restored, so a dialog opens where it was left.
 */
namespace WindowPositions {

/** Font size, then position (keepSize false) or bounds (keepSize true) from section @p section. */
void restore(QWidget* window, const QString& section, bool keepSize);
/** Writes the position (or bounds); a file that cannot be written shows "Unable to write to …". */
void save(QWidget* window, const QString& section, bool keepSize);

/**
 * Puts the frame's top-left corner of @p window at @p bounds' top-left corner, and with @p keepSize its size to
 * @p bounds' size. A place where the title bar would be on no screen gives 10, 10; a size that no screen could
 * show keeps the window's own (designed) size.
 */
void place(QWidget* window, const QRect& bounds, bool keepSize);

/**
 * True when a window whose frame is @p frame shows enough of its title bar on some screen to be grabbed, and is
 * no larger than all screens together.
 */
bool isReachable(const QRect& frame);

/** The program-wide font size, set by the main window from its settings. */
void setFontSize(int points);
int fontSize();
/** Applies the font size to @p window. */
void applyFontSize(QWidget* window);

} // namespace WindowPositions
