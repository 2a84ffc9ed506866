#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

/**
 * Runs @p handle on the next modal dialog of type T as soon as it is shown (modal dialogs block the test's
 * call that opens them, so the test answers them from a timer). Returns a flag that tells whether it ran.
 */
template <typename T> std::shared_ptr<bool> whenModal(std::function<void(T*)> handle, int timeoutMs = 10000)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, ran, clock, timeoutMs] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                *ran = true;
                handle(dialog);
                return;
            }
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return ran;
}
