/*
 * Paints each address grid cell by hand. It fills the background from the model's colours or the
 * highlight, draws the sent-flag column as an image, and hands every other cell to the style to
 * draw only its text. The images start as pixmaps drawn here and can be replaced. The sent column
 * is found by the header's UserRole field name.
 */
#include "AddressGridDelegate.h"

#include "AddressModel.h"
#include "ColumnTint.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

AddressGridDelegate::AddressGridDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cross(drawnCross())
    , m_tick(drawnTick())
{
}

void AddressGridDelegate::setImages(const QPixmap& cross, const QPixmap& tick)
{
    // A null pixmap keeps the current image, so a caller can replace just one of the two.
    if (!cross.isNull())
        m_cross = cross;
    if (!tick.isNull())
        m_tick = tick;
}

QPixmap AddressGridDelegate::drawnCross()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(204, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return pixmap;
}

QPixmap AddressGridDelegate::drawnTick()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 150, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path(QPointF(3, 8.5));
    path.lineTo(6.5, 12);
    path.lineTo(13, 4);
    p.drawPath(path);
    return pixmap;
}

bool AddressGridDelegate::isSentColumn(const QModelIndex& index)
{
    const QString field = index.model()->headerData(index.column(), Qt::Horizontal, Qt::UserRole).toString();
    // The match ignores case, so "kuldve" also matches. A model without UserRole header data gives
    // an empty string and no match.
    return field.compare(QLatin1String("Kuldve"), Qt::CaseInsensitive) == 0;
}

QColor AddressGridDelegate::cellColor(const QModelIndex& index, bool selected, const QPalette& palette)
{
    if (selected)
        return palette.color(QPalette::Active, QPalette::Highlight);
    // The model gives the column's tint first and the sent-row colour only to untinted cells of a sent row.
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QColor>() && background.value<QColor>().isValid())
        return background.value<QColor>();
    return palette.color(QPalette::Active, QPalette::Base);
}

void AddressGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->fillRect(opt.rect, cellColor(index, selected, opt.palette));

    if (isSentColumn(index)) {
        QVariant sent;
        // AddressModel answers no EditRole, so its raw flag is read through sentFlag. Any other
        // model is asked for EditRole.
        if (const auto* model = qobject_cast<const AddressModel*>(index.model()))
            sent = model->sentFlag(index.row());
        else
            sent = index.data(Qt::EditRole);
        // Only a flag that is false shows the cross; an empty flag counts as sent for the picture.
        const bool isFalse = sent.isValid() && !sent.isNull() && !sent.toBool();
        // The image is drawn at its own size, 20 pixels in from the left and at the cell's top
        // with no vertical centring. Returning here means no text is painted.
        painter->drawPixmap(opt.rect.left() + 20, opt.rect.top(), isFalse ? m_cross : m_tick);
        return;
    }

    // The background is already filled. Clearing the brush, and the Selected state of a selected
    // cell, stops the style from painting over it. The highlighted text colour is then set by
    // hand.
    opt.backgroundBrush = Qt::NoBrush;
    opt.state &= ~QStyle::State_HasFocus; // the whole row is the selection; no focus frame on one cell
    if (selected) {
        opt.state &= ~QStyle::State_Selected;
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
