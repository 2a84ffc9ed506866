#pragma once

#include <QGroupBox>
#include <QStringList>

class QRadioButton;

/**
 * A captioned group of radio buttons, one item chosen: the radio group of the dialogs. The items are the radio
 * buttons placed in it, in their order, whether a form file or code put them there.
 */
class RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit RadioGroup(QWidget* parent = nullptr);
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    /** The chosen item (from 0), -1 when none is. */
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    int count() const;

private:
    QList<QRadioButton*> items() const;
};
