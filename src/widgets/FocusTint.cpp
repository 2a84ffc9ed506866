/*
 * Colours an entry field's Base while it has the focus, using a filter made for each widget by
 * install(); the filter is parented to that widget and so deleted with it.
 */
#include "FocusTint.h"

#include "ColumnTint.h"

#include <QEvent>
#include <QObject>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace {

class FocusFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            auto* w = static_cast<QWidget*>(watched);
            QPalette p = w->palette();
            // On focus-out Base returns to the standard palette colour of the widget's style, or
            // to white when the widget has no style.
            p.setColor(QPalette::Base,
                event->type() == QEvent::FocusIn ? GridColors::Focus
                    : w->style()                 ? w->style()->standardPalette().color(QPalette::Base)
                                                 : QColor(Qt::white));
            w->setPalette(p);
        }
        return false;
    }
};

} // namespace

namespace FocusTint {

void install(QWidget* widget)
{
    widget->setAutoFillBackground(false);
    widget->installEventFilter(new FocusFilter(widget));
}

} // namespace FocusTint
