#pragma once

#include <QString>

#include <functional>

/**
 * Opens a document, web page or "mailto:" address the way the desktop opens it, without waiting and without
 * reporting a failure to the user. Programs (a file that is executable) are started with the program folder
 * as working folder; everything else goes to the desktop's handler for the file type or address scheme.
 */
namespace DocumentOpener {

/** True when something was handed over; a missing file or an unhandled address gives false, silently. */
bool open(const QString& target);

/** Tests: every target goes to @p handler instead of the desktop; an empty function restores the desktop. */
void setHandler(std::function<bool(const QString&)> handler);

} // namespace DocumentOpener
