#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

/** A captioned group of radio buttons, one item chosen: the radio group of the dialogs. */
class RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    /** The chosen item (from 0), -1 when none is. */
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    int count() const;

private:
    QButtonGroup* m_group;
};

/** The entry-field focus colour: sky blue while the field has the focus, the window colour otherwise. */
namespace FocusTint {
void install(QWidget* field);
} // namespace FocusTint
