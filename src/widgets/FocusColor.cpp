/*
 * Gives widgets a focus colour through one event filter that every widget passed to attach()
 * shares. On focus-in it sets the widget's Base and Button colours to GridColors::Focus; on
 * focus-out it sets both back to the application palette's colours for that widget.
 */
#include "FocusColor.h"

#include "ColumnTint.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace {

class FocusColorFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QPalette palette = widget->palette();
        const QColor colour = event->type() == QEvent::FocusIn ? GridColors::Focus
                                                               : QApplication::palette(widget).color(QPalette::Base);
        palette.setColor(QPalette::Base, colour);
        // A drop-down list paints its closed box with the button colour.
        palette.setColor(QPalette::Button,
            event->type() == QEvent::FocusIn ? GridColors::Focus
                                             : QApplication::palette(widget).color(QPalette::Button));
        widget->setPalette(palette);
        // The event is never consumed, so the widget still handles its own focus change.
        return false;
    }
};

} // namespace

namespace FocusColor {

void attach(QWidget* widget)
{
    static FocusColorFilter* filter = new FocusColorFilter(qApp);
    widget->installEventFilter(filter);
}

} // namespace FocusColor
