#pragma once

#include <QString>
#include <QStringList>

class QWidget;

/**
 * The program's four message boxes with their Hungarian captions. Tests answer the next box with
 * setNextAnswer() instead of showing it; the texts shown are kept for them in lastText().
 */
namespace MessageBoxes {

/** Yes/No question; the window that was active is made active again afterwards. */
bool ask(QWidget* owner, const QString& text, const QString& caption);
/** Yes/No question with "Nem" as the default button, for a step that is better not taken by a stray Enter. */
bool askDefaultNo(QWidget* owner, const QString& text, const QString& caption);
/** "Hiba"; the window that was active is made active again afterwards. */
void error(QWidget* owner, const QString& text);
/** "Figyelmeztetés". */
void warning(QWidget* owner, const QString& text);
/** "Üzenet". */
void info(QWidget* owner, const QString& text);

/** Tests: the next box is not shown but answered (true = Yes/OK). */
void setNextAnswer(bool yes);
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
