#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QVector>

class AddressTable;

/**
 * The address grid's view of the shared AddressTable: five columns, rows read on demand, so a million
 * recipients cost no more than the rows on screen. Column header Qt::UserRole data is the field name.
 */
class AddressModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColEmil, ColNev, ColNevnap, ColCsoport, ColKuldve, ColumnCount };

    explicit AddressModel(AddressTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

    /** The field of column @p column ("Emil", "Nev", "nevnap", "csoport_nev", "Kuldve"). */
    static QString fieldName(int column);
    /** The background a column has before row colours: the sort tint or nothing. */
    QColor columnTint(int column) const;
    /** The sent flag of the row: true, false, or invalid when empty. */
    QVariant sentFlag(int row) const;

    AddressTable& table() const { return m_table; }

private:
    QVariantList rowValues(int row) const;

    AddressTable& m_table;
    QVector<QColor> m_tints;
};
