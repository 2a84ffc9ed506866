/*
 * Drives the address list page, keeping the grid and the shared AddressTable on the same record.
 * The search box, header clicks and the two filter actions change the table's view. The editing
 * actions wrap the record editor in the table's insert or edit and a closing cancel. Table moves
 * come back through afterScroll, which updates the counter and tray hint and selects the matching
 * grid row; grid row changes go the other way through gridRowChanged. The bulk name pass runs
 * behind a window-modal progress dialog that exists only while the pass runs. The group, month and
 * day are remembered so either filter action can rebuild both filters.
 */
#include "ListController.h"

#include "AddressGridDelegate.h"
#include "AddressModel.h"
#include "ColumnTint.h"
#include "Csoport.h"
#include "Datumbe.h"
#include "MainActions.h"
#include "MessageBoxes.h"
#include "Szerkeszt.h"
#include "addresses/AddressTable.h"
#include "addresses/BulkNamePass.h"
#include "db/Database.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {
// Starting widths in pixels, one per model column in column order.
const int DesignedWidths[AddressModel::ColumnCount] = { 208, 208, 41, 124, 51 };
}

ListController::ListController(
    const MainActions& actions, AddressTable* table, Database& db, const ListControls& controls)
    : QObject(controls.window)
    , m_actions(actions)
    , m_table(table)
    , m_db(db)
    , m_controls(controls)
{
    setObjectName(QStringLiteral("ListController"));
    QTableView* grid = m_controls.grid;

    m_delegate = new AddressGridDelegate(grid);
    grid->setItemDelegate(m_delegate);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view never reorders rows itself. A header click goes to SortByField, which asks the
    // table to change its order field.
    grid->setSortingEnabled(false);
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < AddressModel::ColumnCount; ++c)
        grid->setColumnWidth(c, DesignedWidths[c]);

    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int section) { SortByField(AddressModel::fieldName(section)); });
    // The double click goes through the action, so when the action is disabled the double click
    // edits nothing either.
    connect(grid, &QTableView::doubleClicked, this, [this] { m_actions.aSzerkeszt->trigger(); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { gridRowChanged(current.row()); });
    connect(table, &AddressTable::afterScroll, this, &ListController::afterScroll);
    connect(m_controls.search, &QLineEdit::textChanged, this, &ListController::Edit2Change);

    QAction* group = m_actions.aSzur;
    QAction* nameDay = m_actions.aUdvozlo;
    group->setCheckable(true);
    nameDay->setCheckable(true);
    connect(group, &QAction::triggered, this, &ListController::aSzurExecute);
    connect(nameDay, &QAction::triggered, this, &ListController::aUdvozloExecute);
    connect(m_actions.aKeres, &QAction::triggered, this, &ListController::aKeresExecute);
    connect(m_actions.aTorol, &QAction::triggered, this, &ListController::aTorolExecute);
    connect(m_actions.aUj, &QAction::triggered, this, &ListController::aUjExecute);
    connect(m_actions.aSzerkeszt, &QAction::triggered, this, &ListController::aSzerkesztExecute);
    connect(m_actions.aBont, &QAction::triggered, this, &ListController::aBontExecute);
    connect(m_actions.aCsoportSzerkeszt, &QAction::triggered, this, &ListController::aCsoportSzerkesztExecute);

    m_bulk = new BulkNamePass(m_db, *table, this);
    connect(m_bulk, &BulkNamePass::finished, this, &ListController::bulkFinished);
    // The counter shows the total first and the done count second, as in "250 / 40". The maximum
    // is at least 1 so that a total of 0 does not give a 0 to 0 range, which would turn the bar
    // into a busy indicator.
    connect(m_bulk, &BulkNamePass::progressed, this, [this](int done, int total) {
        m_controls.counter->setText(QStringLiteral("%1 / %2").arg(total).arg(done));
        if (m_progress) {
            m_progress->setMaximum(std::max(total, 1));
            m_progress->setValue(done);
        }
    });
}

QString ListController::counterText() const
{
    return QStringLiteral("%1 / %2").arg(m_table->recordCount()).arg(m_table->position());
}

bool ListController::bulkRunning() const
{
    return m_bulk->isRunning();
}

void ListController::afterScroll()
{
    const QString counter = counterText();
    m_controls.counter->setText(counter);
    // The hint is both stored on the window as a property and emitted, so the window can read it
    // later and listeners get it at once.
    const QString hint = QStringLiteral("Brenoda: ") + counter;
    m_controls.window->setProperty("trayHint", hint);
    emit trayHintChanged(hint);

    QTableView* grid = m_controls.grid;
    // The table's position is 1-based and 0 means no current record, so a row of -1 leaves the
    // selection alone. The grid moves only when it stands on another row, which keeps this method
    // and gridRowChanged from calling each other.
    const int row = m_table->position() - 1;
    if (row >= 0 && grid->currentIndex().row() != row) {
        // The current column is kept; with no current index (column -1) the first column is used.
        const QModelIndex index = grid->model()->index(row, std::max(grid->currentIndex().column(), 0));
        grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid->scrollTo(index);
    }
}

void ListController::gridRowChanged(int row)
{
    AddressTable* table = m_table;
    // The table moves only while browsing and only when the row is not already its position. For
    // example, grid row 4 is position 5.
    if (row >= 0 && row + 1 != table->position() && table->state() == AddressTable::State::Browse) {
        const Database::FailFast browsing(table->database());
        table->moveTo(row + 1);
    }
}

void ListController::Edit2Change(const QString& text)
{
    // Clearing the box leaves the table where it stands.
    if (text.isEmpty())
        return;
    // A text that names no value of the order field (a sent flag, a number) simply finds nothing.
    const Database::FailFast browsing(m_db);
    m_table->locate(m_table->orderField(), text, true);
}

void ListController::SortByField(const QString& field)
{
    // Only a successful sort tints the new order column; every other result leaves the old tint
    // and shows a message.
    switch (m_table->setOrderField(field)) {
    case AddressTable::SortResult::NotStored:
        MessageBoxes::error(m_controls.window, tr("Erre a mezőre nem lehet sorbarendezni."));
        break;
    case AddressTable::SortResult::NoIndex:
        MessageBoxes::error(m_controls.window, tr("Erre a mezőre nem lehet sorbarendezni"));
        break;
    case AddressTable::SortResult::PostFailed:
        MessageBoxes::error(m_controls.window, tr("Hiba a mentés során:") + u'\n' + m_table->errorString());
        break;
    case AddressTable::SortResult::Ok:
        ColumnTint::apply(m_controls.grid, field);
        break;
    }
}

void ListController::ApplyListFilter(int groupId, int month, int day)
{
    AddressTable::Filter filter;
    filter.groupOn = m_actions.aSzur->isChecked();
    filter.group = groupId;
    filter.nameDayOn = m_actions.aUdvozlo->isChecked();
    filter.month = month;
    filter.day = day;
    // A refused filter leaves the actions checked as they are and only reports the table's error.
    if (!m_table->setFilter(filter))
        MessageBoxes::error(m_controls.window, m_table->errorString());
}

void ListController::aKeresExecute()
{
    QWidget* page = m_controls.pages->currentWidget();
    // The search box gets focus only when it sits on the current page; on other pages the action
    // does nothing.
    if (page && page->isAncestorOf(m_controls.search))
        m_controls.search->setFocus();
}

void ListController::aSzurExecute()
{
    QAction* group = m_actions.aSzur;
    // A checkable action has already flipped its state when this runs: unchecked now means "was on".
    if (group->isChecked()) {
        bool changed = false;
        // Rows are re-read when the groups window changed groups, even when the user then chose no
        // group.
        const int chosen = PickGroup(m_db, -1, m_controls.window, &changed);
        if (changed)
            m_table->refreshRows();
        // Choosing no group unchecks the action again and leaves the current filter untouched.
        if (chosen == -1) {
            group->setChecked(false);
            return;
        }
        // When the action is unchecked the remembered group is kept and the filter is rebuilt with
        // the group filter off.
        m_group = chosen;
    }
    ApplyListFilter(m_group, m_month, m_day);
}

void ListController::aUdvozloExecute()
{
    QAction* nameDay = m_actions.aUdvozlo;
    // The date prompt starts from today. Cancelling it unchecks the action and keeps the filter,
    // just as in aSzurExecute.
    if (nameDay->isChecked()) {
        QDate date = QDate::currentDate();
        if (!AskDate(date, QString(), m_controls.window)) {
            nameDay->setChecked(false);
            return;
        }
        m_month = date.month();
        m_day = date.day();
    }
    ApplyListFilter(m_group, m_month, m_day);
}

void ListController::aTorolExecute()
{
    if (!MessageBoxes::ask(m_controls.window, tr("Valóban töröljem a sort?"), tr("Megerősítés")))
        return;
    if (!m_table->remove())
        MessageBoxes::error(m_controls.window, m_table->errorString());
}

void ListController::aUjExecute()
{
    AddressTable* table = m_table;
    if (!table->insert()) {
        MessageBoxes::error(m_controls.window, table->errorString());
        return;
    }
    // A new record starts as not sent, with month and day 0.
    table->setValue(AddressTable::Kuldve, false);
    table->setValue(AddressTable::Honap, 0);
    table->setValue(AddressTable::Nap, 0);
    bool saved = false;
    bool confirm = false;
    bool groupsChanged = false;
    QVariantList record;
    {
        Tfrm_Szerkeszt editor(*table, m_db, m_controls.window);
        editor.CheckBox1->setChecked(true);
        // The record counts as saved only when the editor was accepted and reports that it
        // inserted a new record.
        saved = editor.exec() == QDialog::Accepted && editor.insertedNew();
        confirm = editor.CheckBox1->isChecked();
        record = editor.savedValues();
        groupsChanged = editor.groupsChanged();
    }
    // cancel runs whether or not the editor saved, matching the insert above on every path.
    table->cancel();
    if (groupsChanged)
        table->refreshRows();
    m_controls.grid->setFocus();
    if (saved)
        emit newRecordSaved(confirm, record);
}

void ListController::aSzerkesztExecute()
{
    AddressTable* table = m_table;
    bool groupsChanged = false;
    // An empty list turns editing into a new, empty record.
    if (!table->edit() && !table->insert()) {
        MessageBoxes::error(m_controls.window, table->errorString());
        return;
    }
    {
        Tfrm_Szerkeszt editor(*table, m_db, m_controls.window);
        // In edit mode the confirmation box starts unticked, and its state is not read after the
        // editor closes.
        editor.CheckBox1->setChecked(false);
        editor.exec();
        groupsChanged = editor.groupsChanged();
    }
    table->cancel();
    if (groupsChanged)
        table->refreshRows();
    m_controls.grid->setFocus();
}

void ListController::aCsoportSzerkesztExecute()
{
    bool changed = false;
    // The chosen group is ignored here; only a change to the groups triggers a re-read.
    PickGroup(m_db, -1, m_controls.window, &changed);
    if (changed)
        m_table->refreshRows();
}

void ListController::aBontExecute()
{
    // m_progress is non-null exactly while a pass dialog exists, so a second start is refused
    // until bulkFinished clears it.
    if (m_bulk->isRunning() || m_progress)
        return;
    // The range starts at 0 to 1 and gets the real total from the first progress report.
    m_progress = new QProgressDialog(tr("Név adatok bontása..."), tr("Mégsem"), 0, 1, m_controls.window);
    m_progress->setObjectName(QStringLiteral("BulkProgress"));
    m_progress->setWindowTitle(tr("Név adatok bontása (összes)"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
    // dialog; only bulkFinished removes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, m_bulk, &BulkNamePass::stop);
    // Shown at once: while it is open the list takes no clicks or keys that would move the walked view. The
    // pass starts from the event loop, so the dialog is painted before the first statements run.
    m_progress->show();
    QTimer::singleShot(0, m_bulk, &BulkNamePass::start);
}

void ListController::bulkFinished(bool ok)
{
    if (m_progress) {
        // The dialog is cut off from the pass before its deferred deletion. m_progress is cleared
        // so that aBontExecute accepts the next start.
        m_progress->disconnect(m_bulk);
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // A pass that did not succeed is reported as stopped when the user cancelled it, and otherwise
    // with the pass's error text.
    if (ok)
        MessageBoxes::info(m_controls.window, tr("Névnapok frissítése kész."));
    else if (m_bulk->stopped())
        MessageBoxes::info(m_controls.window, tr("A névnapok frissítése megszakítva."));
    else
        MessageBoxes::error(m_controls.window, m_bulk->errorString());
    // Emitted after the closing message, also for failed and stopped passes.
    emit bulkPassFinished(ok);
}
