#pragma once

#include <QString>

class QWidget;

/**
 * How every dialog remembers where it was: on show it takes the program's font size and its saved position
 * (or bounds), on close it writes them to a section named after its form.
 */
namespace WindowPositions {

/** Font size, then position (keepSize false) or bounds (keepSize true) from section @p section. */
void restore(QWidget* window, const QString& section, bool keepSize);
/** Writes the position (or bounds); a file that cannot be written shows "Unable to write to …". */
void save(QWidget* window, const QString& section, bool keepSize);

/** The program-wide font size, set by the main window from its settings. */
void setFontSize(int points);
int fontSize();
/** Applies the font size to @p window. */
void applyFontSize(QWidget* window);

} // namespace WindowPositions
