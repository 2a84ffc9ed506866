#pragma once

#include <QColor>
#include <QString>

class QTableView;

/** Grid colours shared by both programs. */
namespace GridColors {
inline const QColor SortTint { 255, 255, 185 };
inline const QColor SentRow { 217, 255, 236 };
inline const QColor Focus { 166, 202, 240 };
} // namespace GridColors

/**
 * Gives the sort tint to the column of @p view whose field name (the model's Qt::UserRole header data) equals
 * @p fieldName exactly, and the window colour to every other column. Models read the tint back through
 * columnTint().
 */
namespace ColumnTint {
void apply(QTableView* view, const QString& fieldName);
} // namespace ColumnTint
