#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

/**
 * Paints the cells of the address grid: the selected row in the highlight colour, the sorted column in the
 * sort tint, the other cells of a sent row in the sent-row colour, and the sent flag as a red cross (false)
 * or a green tick (true or empty) 20 pixels from the cell's left edge, without text.
 */
class AddressGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit AddressGridDelegate(QObject* parent = nullptr);

    /** The two images of the sent-flag column (16 × 16); drawn ones are used until these are set. */
    void setImages(const QPixmap& cross, const QPixmap& tick);
    QPixmap crossImage() const { return m_cross; }
    QPixmap tickImage() const { return m_tick; }

    /** Background of a cell before the text: highlight, column tint, sent-row colour or the window colour. */
    static QColor cellColor(const QModelIndex& index, bool selected, const QPalette& palette);
    /** True when the cell's column shows the sent flag. */
    static bool isSentColumn(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QPixmap drawnCross();
    static QPixmap drawnTick();

private:
    QPixmap m_cross;
    QPixmap m_tick;
};
