#include "DialogControls.h"

#include "ColumnTint.h"

#include <QEvent>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

RadioGroup::RadioGroup(QWidget* parent)
    : QGroupBox(parent)
{
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
{
    auto* layout = new QVBoxLayout(this);
    for (const QString& text : items)
        layout->addWidget(new QRadioButton(text, this));
}

QList<QRadioButton*> RadioGroup::items() const
{
    return findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

int RadioGroup::itemIndex() const
{
    const QList<QRadioButton*> list = items();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->isChecked())
            return i;
    }
    return -1;
}

void RadioGroup::setItemIndex(int index)
{
    if (QRadioButton* button = item(index))
        button->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const
{
    return items().value(index);
}

int RadioGroup::count() const
{
    return int(items().size());
}

namespace FocusTint {

namespace {
class Filter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            auto* field = static_cast<QWidget*>(watched);
            QPalette palette = field->palette();
            palette.setColor(QPalette::Base,
                event->type() == QEvent::FocusIn ? GridColors::Focus
                                                 : field->style()->standardPalette().color(QPalette::Base));
            field->setPalette(palette);
        }
        return false;
    }
};
} // namespace

void install(QWidget* field)
{
    field->installEventFilter(new Filter(field));
}

} // namespace FocusTint
