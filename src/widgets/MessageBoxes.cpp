#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace MessageBoxes {

namespace {

std::optional<bool> nextAnswer;
bool autoAnswer = false;
bool autoYes = true;
QString lastCaptionText;
QString lastMessage;
QStringList allMessages;
int boxCount = 0;

// Shows one box (or answers it for a test) and says whether Yes/OK was chosen.
bool show(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text, bool question,
          bool restoreActive, bool defaultNo = false)
{
    lastCaptionText = caption;
    lastMessage = text;
    allMessages << text;
    ++boxCount;
    if (nextAnswer) {
        const bool yes = *nextAnswer;
        nextAnswer.reset();
        return yes;
    }
    if (autoAnswer)
        return autoYes;

    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* yes = nullptr;
    if (question) {
        yes = box.addButton(QObject::tr("Igen"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QObject::tr("Nem"), QMessageBox::NoRole);
        box.setDefaultButton(defaultNo ? no : yes);
        box.setEscapeButton(no);
    } else {
        yes = box.addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(yes);
    }
    box.exec();
    if (restoreActive && active)
        active->activateWindow();
    return box.clickedButton() == yes;
}

} // namespace

bool ask(QWidget* owner, const QString& text, const QString& caption)
{
    return show(owner, QMessageBox::Question, caption, text, true, true);
}

bool askDefaultNo(QWidget* owner, const QString& text, const QString& caption)
{
    return show(owner, QMessageBox::Question, caption, text, true, true, true);
}

void error(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Critical, QObject::tr("Hiba"), text, false, true);
}

void warning(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Warning, QObject::tr("Figyelmeztetés"), text, false, false);
}

void info(QWidget* owner, const QString& text)
{
    show(owner, QMessageBox::Information, QObject::tr("Üzenet"), text, false, false);
}

void setNextAnswer(bool yes) { nextAnswer = yes; }

void setAutoAnswer(bool on, bool yes)
{
    autoAnswer = on;
    autoYes = yes;
}

QString lastCaption() { return lastCaptionText; }
QString lastText() { return lastMessage; }
QStringList texts() { return allMessages; }
int count() { return boxCount; }

void resetLog()
{
    boxCount = 0;
    lastCaptionText.clear();
    lastMessage.clear();
    allMessages.clear();
    nextAnswer.reset();
}

} // namespace MessageBoxes
