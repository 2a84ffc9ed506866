#include "DialogControls.h"

#include "ColumnTint.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const
{
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

int RadioGroup::count() const
{
    return int(m_group->buttons().size());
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
