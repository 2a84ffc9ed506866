#pragma once

#include <QString>
#include <QStringList>

class QWidget;

/**
 * The visible texts of a window written out to an ini file for translation, and read back from one. The
 * section is the window's object name ("frm_Hatarolt"); the keys are "Caption" for the window and the object
 * name of each control followed by ".Caption", ".Hint", ".Item" and the item's number, or, for a grid, its
 * name, "[", the column's number and "].Caption".
 */
namespace LangLoad {

/**
 * Called when a window is shown. With "kiir" as the program's first argument it writes the window's texts to
 * dumpFileName() (an error box with "Unable to write to" and the file name when that fails, and false);
 * otherwise, with a language file named, it takes the window's texts from that file, the current texts being
 * the defaults.
 */
bool apply(QWidget* window, const QString& languageFile);

/** Writes the texts of @p window into @p fileName; "Caption" only when the section is new. */
bool writeTexts(QWidget* window, const QString& fileName, QString* error);
/** Takes the texts of @p window from @p fileName; a missing file or key leaves a text as it is. */
void readTexts(QWidget* window, const QString& fileName);

/** "c:\temp\lang.ini" on Windows, lang.ini in the system's temporary folder elsewhere. */
QString dumpFileName();

/** The program's arguments as apply() sees them (tests set them; empty list = the real ones). */
void setArguments(const QStringList& arguments);

} // namespace LangLoad
