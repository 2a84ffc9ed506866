#pragma once

#include <QString>

#include <functional>

class QWidget;

/** The file dialogs of the main window's pages, replaceable as a whole by tests. */
namespace FileDialogs {

enum class Kind { OpenNewsletter, SaveNewsletter, OpenAttachment, OpenCaFile };
/** Replaces the dialogs (tests): returns the chosen path, empty for cancel. */
using Hook = std::function<QString(Kind kind, const QString& preset)>;

void setHook(Hook hook);
/** Shows the dialog of @p kind over @p parent with @p preset selected; the chosen path, empty when cancelled. */
QString ask(QWidget* parent, Kind kind, const QString& preset);

} // namespace FileDialogs
