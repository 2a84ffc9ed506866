#include "WheelToArrowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

WheelToArrowKeys::WheelToArrowKeys(QObject* parent)
    : QObject(parent)
{
}

WheelToArrowKeys* WheelToArrowKeys::install()
{
    auto* filter = new WheelToArrowKeys(qApp);
    qApp->installEventFilter(filter);
    return filter;
}

bool WheelToArrowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    // A sideways wheel or a touchpad's horizontal swipe is left alone.
    if (delta == 0)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;

    // An open pop-up menu or list has the keyboard; otherwise the focused control does.
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        target = widget->window()->focusWidget();
    if (!target)
        target = widget;

    const int key = delta > 0 ? Qt::Key_Up : Qt::Key_Down;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    // The wheel event itself is used up, so a parent does not scroll as well.
    wheel->accept();
    return true;
}
