/*
 * Marks one grid column with the sort tint by setting header background data on every column, then
 * repaints the viewport so the cell backgrounds follow.
 */
#include "ColumnTint.h"

#include <QAbstractItemModel>
#include <QTableView>

namespace ColumnTint {

void apply(QTableView* view, const QString& fieldName)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const bool tinted = model->headerData(c, Qt::Horizontal, Qt::UserRole).toString() == fieldName;
        model->setHeaderData(
            c, Qt::Horizontal, tinted ? QVariant(GridColors::SortTint) : QVariant(), Qt::BackgroundRole);
    }
    view->viewport()->update();
}

} // namespace ColumnTint
