#pragma once

#include <QString>
#include <QStringList>

class QWidget;

/**
 * The program's four message boxes with their Hungarian captions. Tests answer the next box with
 * setNextAnswer() instead of showing it; the texts shown are kept for them in lastText().
 */
namespace MessageBoxes {

enum class Answer { Yes, No, Cancel };

/** Yes/No question; the window that was active is made active again afterwards. */
bool ask(QWidget* owner, const QString& text, const QString& caption);
/** Yes/No question for a step that cannot be undone: Enter and Esc answer No. */
bool askDefaultNo(QWidget* owner, const QString& text, const QString& caption);
/** Yes/No/Cancel ("Igen", "Nem", "Mégsem"); Esc and closing the box answer Cancel. */
Answer askYesNoCancel(QWidget* owner, const QString& text, const QString& caption);
/** "Hiba"; the window that was active is made active again afterwards. */
void error(QWidget* owner, const QString& text);
/** "Figyelmeztetés". */
void warning(QWidget* owner, const QString& text);
/** "Üzenet". */
void info(QWidget* owner, const QString& text);

/** Tests: the next box is not shown but answered (true = Yes/OK). */
void setNextAnswer(bool yes);
/** Tests: the next box is not shown but answered with @p answer (Cancel only for a box that offers it). */
void setNextChoice(Answer answer);
/** Tests: every following box is answered without being shown, until switched off. */
void setAutoAnswer(bool on, bool yes = true);
/** Tests: caption and text of the last box, shown or answered. */
QString lastCaption();
QString lastText();
/** Tests: the texts of every box since the last reset, in order. */
QStringList texts();
/** Tests: how many boxes were raised since the last reset. */
int count();
void resetLog();

} // namespace MessageBoxes
