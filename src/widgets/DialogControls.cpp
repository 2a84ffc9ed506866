/*
 * Provides a group box of radio buttons whose items are its direct radio-button children. They are
 * looked up again on each call rather than stored.
 */
#include "DialogControls.h"

#include <QRadioButton>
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
    // Buttons inside a nested child widget are not counted as items.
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
    // value() gives null for an out-of-range index, so setItemIndex(-1) or a too-large index
    // changes nothing.
    return items().value(index);
}

int RadioGroup::count() const
{
    return int(items().size());
}
