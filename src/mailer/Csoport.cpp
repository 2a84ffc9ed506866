/*
 * Shows the groups table in a dialog for picking, adding, editing and deleting a group. GroupModel
 * presents the GroupTable as a read-only two-column grid and resets itself whenever the table
 * signals reset. The grid's current row and the table's current index are kept in step in both
 * directions. Adding and editing call the table's insert() or edit() first, then run the
 * Tfrm_Csoport_Szerkeszt editor, then call cancel(). PickGroup opens the table, moves to the
 * starting id, runs the dialog, returns the chosen id and reports whether anything was changed.
 */
#include "Csoport.h"

#include "ColumnTint.h"
#include "Csoport_Szerkeszt.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"
#include "addresses/GroupTable.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

namespace {

const QString Section = QStringLiteral("frm_Csoport");

/** The groups grid: "#" and "csoport", read-only, with the column tint of ColumnTint. */
class GroupModel : public QAbstractTableModel
{
public:
    explicit GroupModel(GroupTable& table, QObject* parent)
        : QAbstractTableModel(parent)
        , m_table(table)
    {
        // A full model reset is used, so views drop their old indexes whenever the table reloads.
        connect(&m_table, &GroupTable::reset, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The table is flat: a valid parent has no children.
        return parent.isValid() ? 0 : m_table.count();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows beyond the table's current count give an empty value instead of reaching row().
        if (!index.isValid() || index.row() >= m_table.count())
            return QVariant();
        const GroupRecord& r = m_table.row(index.row());
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QVariant(r.id) : QVariant(r.name);
        // m_tints starts as invalid colours, so cells have no background until setHeaderData
        // stores one.
        if (role == Qt::BackgroundRole && m_tints[index.column()].isValid())
            return m_tints[index.column()];
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section > 1)
            return QVariant();
        if (role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("#") : QObject::tr("csoport");
        if (role == Qt::UserRole)
            return section == 0 ? QStringLiteral("csoport") : QStringLiteral("csoport_nev");
        if (role == Qt::BackgroundRole)
            return m_tints[section].isValid() ? QVariant(m_tints[section]) : QVariant();
        return QVariant();
    }

    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override
    {
        if (orientation != Qt::Horizontal || role != Qt::BackgroundRole || section < 0 || section > 1)
            return false;
        // The colour stored for a header is also used by data() for that column's cells, so one
        // call tints the whole column. A value that is not a colour stores an invalid colour,
        // which removes the tint.
        m_tints[section] = value.value<QColor>();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    GroupTable& m_table;
    QColor m_tints[2];
};

} // namespace

Tfrm_Csoport::Tfrm_Csoport(Database& db, QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    // The window's keys work wherever the focus is in it.
    addActions({ aUj, aSzerkeszt, aTorol, aElfogad, aBezar });
    aElfogad->setShortcuts({ QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) });

    // The table is parented to the dialog; the destructor closes it before the dialog and its
    // children are destroyed.
    Tbl = new GroupTable(db, this);
    Tbl->setObjectName(QStringLiteral("Tbl"));
    connect(aUj, &QAction::triggered, this, &Tfrm_Csoport::aUjExecute);
    connect(aSzerkeszt, &QAction::triggered, this, &Tfrm_Csoport::aSzerkesztExecute);
    connect(aTorol, &QAction::triggered, this, &Tfrm_Csoport::aTorolExecute);
    connect(aElfogad, &QAction::triggered, this, &QDialog::accept);
    connect(aBezar, &QAction::triggered, this, &QDialog::reject);

    DBGrid1->setModel(new GroupModel(*Tbl, this));
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    // The filter catches the grid's own resizes, so the column widths follow the grid and not just
    // the dialog.
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { aElfogad->trigger(); });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addActions({ aUj, aSzerkeszt, aTorol });
        menu.addSeparator();
        menu.addActions({ aElfogad, aBezar });
        menu.exec(DBGrid1->viewport()->mapToGlobal(at));
    });
    connect(
        DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
            if (current.isValid())
                Tbl->setCurrentIndex(current.row());
        });
    connect(Tbl, &GroupTable::currentChanged, this, &Tfrm_Csoport::syncGridToTable);
    connect(Tbl, &GroupTable::reset, this, &Tfrm_Csoport::syncGridToTable);
}

Tfrm_Csoport::~Tfrm_Csoport()
{
    Tbl->close();
}

std::pair<int, int> Tfrm_Csoport::columnWidths(int gridWidth)
{
    // 40 pixels are held back before splitting 20/80 with truncation. A width of 541 gives usable
    // 501 and widths 100 and 400; widths under 40 give 0 and 0.
    const int usable = gridWidth - 40;
    return { std::max(0, int(usable * 0.2)), std::max(0, int(usable * 0.8)) };
}

void Tfrm_Csoport::FormResize()
{
    const auto [id, name] = columnWidths(DBGrid1->width());
    DBGrid1->setColumnWidth(0, id);
    DBGrid1->setColumnWidth(1, name);
}

bool Tfrm_Csoport::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid1 && event->type() == QEvent::Resize)
        FormResize();
    return QDialog::eventFilter(watched, event);
}

void Tfrm_Csoport::showEvent(QShowEvent* event)
{
    ColumnTint::apply(DBGrid1, QStringLiteral("csoport"));
    WindowPositions::restore(this, Section, true);
    QDialog::showEvent(event);
    // The columns are sized after the base class has shown the window, when the grid has its final
    // width.
    FormResize();
    DBGrid1->setFocus();
}

void Tfrm_Csoport::done(int result)
{
    WindowPositions::save(this, Section, true);
    QDialog::done(result);
}

void Tfrm_Csoport::syncGridToTable()
{
    const int row = Tbl->currentIndex();
    // A table with no current row (-1) leaves the grid's selection alone.
    if (row >= 0 && DBGrid1->currentIndex().row() != row)
        DBGrid1->selectRow(row);
}

void Tfrm_Csoport::openEditor()
{
    {
        // The editor is in its own scope, so it is destroyed before cancel() runs.
        Tfrm_Csoport_Szerkeszt editor(*Tbl, this);
        if (editor.exec() == QDialog::Accepted)
            m_changed = true;
    }
    // Whatever is still pending when the editor closed any other way than a successful OK is dropped.
    Tbl->cancel();
    syncGridToTable();
    DBGrid1->setFocus();
}

void Tfrm_Csoport::aUjExecute()
{
    // If the table refuses to start a new row, its error is shown and no editor opens;
    // aSzerkesztExecute follows the same rule.
    if (!Tbl->insert()) {
        MessageBoxes::error(this, Tbl->errorString());
        return;
    }
    openEditor();
}

void Tfrm_Csoport::aSzerkesztExecute()
{
    if (!Tbl->edit()) {
        MessageBoxes::error(this, Tbl->errorString());
        return;
    }
    openEditor();
}

void Tfrm_Csoport::aTorolExecute()
{
    if (!MessageBoxes::ask(this, tr("Valóban töröljem a sort?"), tr("Megerősítés")))
        return;
    if (!Tbl->remove()) {
        MessageBoxes::error(this, Tbl->errorString());
        return;
    }
    // m_changed is set only once the row has really been removed.
    m_changed = true;
}

int PickGroup(Database& db, int initialId, QWidget* parent, bool* changed)
{
    Tfrm_Csoport window(db, parent);
    // The result is -1 when open fails or the dialog is rejected, 0 when it is accepted with no
    // current row, and otherwise the id of the current row.
    int result = -1;
    if (!window.table().open()) {
        MessageBoxes::error(parent, window.table().errorString());
    } else {
        window.table().locateId(initialId);
        if (window.exec() == QDialog::Accepted) {
            const GroupTable& table = window.table();
            result = table.currentIndex() >= 0 ? table.row(table.currentIndex()).id : 0;
        }
    }
    // *changed is filled in every case, including when open failed.
    if (changed)
        *changed = window.changed();
    return result;
}
