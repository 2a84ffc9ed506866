/*
 * Shows the program's message boxes through show(), which every public call uses, and keeps
 * file-wide state that tests steer and read: a one-shot answer, a standing automatic answer, and a
 * log of captions, texts and a count. The log is written before any box is shown or answered, so
 * answered boxes are counted too. resetLog() clears the log and the one-shot answer but leaves the
 * automatic answer as it is.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace MessageBoxes {

namespace {

std::optional<Answer> nextAnswer;
bool autoAnswer = false;
bool autoYes = true;
QString lastCaptionText;
QString lastMessage;
QStringList allMessages;
int boxCount = 0;

enum class Buttons { Ok, YesNo, YesNoDefaultNo, YesNoCancel };

// Shows one box (or answers it for a test) and says which button was chosen; OK counts as Yes.
Answer show(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text, Buttons buttons,
    bool restoreActive)
{
    lastCaptionText = caption;
    lastMessage = text;
    allMessages << text;
    ++boxCount;
    // A one-shot answer wins over the automatic one and is used up. Cancel becomes No for a box
    // without a Cancel button, and an OK box always answers Yes.
    if (nextAnswer) {
        Answer answer = *nextAnswer;
        nextAnswer.reset();
        if (answer == Answer::Cancel && buttons != Buttons::YesNoCancel)
            answer = Answer::No;
        return buttons == Buttons::Ok ? Answer::Yes : answer;
    }
    if (autoAnswer)
        return autoYes || buttons == Buttons::Ok ? Answer::Yes : Answer::No;

    // QPointer becomes null if the window is destroyed while the box is open, so a window is
    // reactivated only when it still exists.
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    if (buttons == Buttons::Ok) {
        yes = box.addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(yes);
        // OK is also the escape button, so dismissing an OK box with Esc still answers Yes.
        box.setEscapeButton(yes);
    } else {
        yes = box.addButton(QObject::tr("Igen"), QMessageBox::YesRole);
        no = box.addButton(QObject::tr("Nem"), QMessageBox::NoRole);
        box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? no : yes);
        box.setEscapeButton(no);
        if (buttons == Buttons::YesNoCancel) {
            // Esc and the window's close button both take the way back, never the answer "Nem".
            QPushButton* cancel = box.addButton(QObject::tr("Mégsem"), QMessageBox::RejectRole);
            box.setEscapeButton(cancel);
        }
    }
    box.exec();
    if (restoreActive && active)
        active->activateWindow();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
        return Answer::No;
    // A box closed without clicking Yes or No answers Cancel when it has three buttons, and No
    // otherwise.
    return buttons == Buttons::YesNoCancel ? Answer::Cancel : Answer::No;
}

} // namespace

bool ask(QWidget* owner, const QString& text, const QString& caption)
{
    return show(owner, QMessageBox::Question, caption, text, Buttons::YesNo, true) == Answer::Yes;
}

bool askDefaultNo(QWidget* owner, const QString& text, const QString& caption)
{
    return show(owner, QMessageBox::Question, caption, text, Buttons::YesNoDefaultNo, true) == Answer::Yes;
}

Answer askYesNoCancel(QWidget* owner, const QString& text, const QString& caption)
{
    return show(owner, QMessageBox::Question, caption, text, Buttons::YesNoCancel, true);
}

void error(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Critical, QObject::tr("Hiba"), text, Buttons::Ok, true);
}

void warning(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Warning, QObject::tr("Figyelmeztetés"), text, Buttons::Ok, false);
}

void info(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Information, QObject::tr("Üzenet"), text, Buttons::Ok, false);
}

void setNextAnswer(bool yes)
{
    // setNextAnswer can give only Yes or No; setNextChoice also allows Cancel.
    nextAnswer = yes ? Answer::Yes : Answer::No;
}

void setNextChoice(Answer answer)
{
    nextAnswer = answer;
}

void setAutoAnswer(bool on, bool yes)
{
    autoAnswer = on;
    autoYes = yes;
}

QString lastCaption()
{
    return lastCaptionText;
}
QString lastText()
{
    return lastMessage;
}
QStringList texts()
{
    return allMessages;
}
int count()
{
    return boxCount;
}

void resetLog()
{
    boxCount = 0;
    lastCaptionText.clear();
    lastMessage.clear();
    allMessages.clear();
    nextAnswer.reset();
}

} // namespace MessageBoxes
