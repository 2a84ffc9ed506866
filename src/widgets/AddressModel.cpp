/*
 * Presents the shared AddressTable as a five-column grid model whose cells read their row from the
 * table when asked. Table positions are one higher than model rows. The table's reset and
 * row-change signals become model resets and row updates. Column tints are set through
 * setHeaderData with BackgroundRole and kept here. They are returned as header colours and as cell
 * backgrounds, and they take precedence over the sent-row colour.
 */
#include "AddressModel.h"

#include "ColumnTint.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"

namespace {

struct ColumnDef
{
    int field;
    const char* title;
};

// This array is indexed by the Column enum, so its order must match ColEmil to ColKuldve. Each
// field is an AddressTable field index.
const ColumnDef Columns[AddressModel::ColumnCount] = {
    { AddressTable::Emil, "e-mail" },
    { AddressTable::Nev, "név" },
    { AddressTable::Nevnap, "névnap" },
    { AddressTable::CsoportNev, "csoport" },
    { AddressTable::Kuldve, "küldve?" },
};

} // namespace

AddressModel::AddressModel(AddressTable& table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
    , m_tints(ColumnCount)
{
    // The begin and end calls have nothing between them because the table has already changed.
    // Views drop every cached row and ask again.
    connect(&m_table, &AddressTable::viewReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The table counts positions from 1, so position 1 is model row 0, and all five columns of
    // that row are refreshed.
    connect(&m_table, &AddressTable::rowChanged, this,
        [this](int position) { emit dataChanged(index(position - 1, 0), index(position - 1, ColumnCount - 1)); });
}

int AddressModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.recordCount();
}

int AddressModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AddressModel::fieldName(int column)
{
    // An out-of-range column gives an empty name, which matches no field in ColumnTint::apply.
    if (column < 0 || column >= ColumnCount)
        return QString();
    return AddressTable::fields().at(Columns[column].field).name;
}

QColor AddressModel::columnTint(int column) const
{
    return m_tints.value(column);
}

QVariantList AddressModel::rowValues(int row) const
{
    // Painting never waits twice for a database another program holds: such rows show empty until it is free.
    const Database::FailFast quick(m_table.database());
    return m_table.valuesAt(row + 1);
}

QVariant AddressModel::sentFlag(int row) const
{
    // Row values are indexed by AddressTable field, so Kuldve picks the flag whatever column shows
    // it.
    return rowValues(row).at(AddressTable::Kuldve);
}

QVariant AddressModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    const int field = Columns[index.column()].field;
    switch (role) {
    case Qt::DisplayRole:
        if (field == AddressTable::Kuldve)
            return QVariant(); // painted as an icon
        return AddressTable::displayText(field, rowValues(index.row()).at(field));
    case Qt::BackgroundRole: {
        const QColor tint = m_tints.value(index.column());
        if (tint.isValid())
            return tint;
        // Each untinted cell reads its row again for the flag, and an empty flag gives no sent
        // colour.
        const QVariant sent = sentFlag(index.row());
        if (!sent.isNull() && sent.toBool())
            return GridColors::SentRow;
        return QVariant();
    }
    case Qt::TextAlignmentRole:
        if (field == AddressTable::Kuldve)
            return int(Qt::AlignCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant AddressModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QVariant();
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return tr(Columns[section].title);
    case Qt::UserRole:
        return fieldName(section);
    case Qt::TextAlignmentRole:
        return section == ColKuldve ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case Qt::BackgroundRole: {
        // An untinted column has no colour of its own: an invalid colour would paint the title black.
        const QColor tint = m_tints.value(section);
        return tint.isValid() ? QVariant(tint) : QVariant();
    }
    default:
        return QVariant();
    }
}

bool AddressModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::BackgroundRole || section < 0 || section >= ColumnCount)
        return false;
    // A value that is not a colour is stored as an invalid QColor, which clears the tint.
    m_tints[section] = value.value<QColor>();
    emit headerDataChanged(orientation, section, section);
    // Cells of the column carry the tint too, so the whole column is repainted. An empty table
    // gets only the header change.
    if (rowCount() > 0)
        emit dataChanged(index(0, section), index(rowCount() - 1, section), { Qt::BackgroundRole });
    return true;
}
