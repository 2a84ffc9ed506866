#include "ListController.h"

#include "AddressGridDelegate.h"
#include "AddressModel.h"
#include "ColumnTint.h"
#include "Csoport.h"
#include "Datumbe.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "Szerkeszt.h"
#include "addresses/BulkNamePass.h"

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
const int DesignedWidths[AddressModel::ColumnCount] = { 208, 208, 41, 124, 51 };
}

ListController::ListController(Tfrm_Main* main)
    : QObject(main)
    , m_main(main)
{
    setObjectName(QStringLiteral("ListController"));
    AddressTable* table = m_main->Tbl;
    QTableView* grid = m_main->DBGrid1;

    m_delegate = new AddressGridDelegate(grid);
    grid->setItemDelegate(m_delegate);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < AddressModel::ColumnCount; ++c)
        grid->setColumnWidth(c, DesignedWidths[c]);

    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int section) { SortByField(AddressModel::fieldName(section)); });
    connect(grid, &QTableView::doubleClicked, this, [this] { action("aSzerkeszt")->trigger(); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { gridRowChanged(current.row()); });
    connect(table, &AddressTable::afterScroll, this, &ListController::afterScroll);
    connect(m_main->Edit2, &QLineEdit::textChanged, this, &ListController::Edit2Change);

    QAction* group = action("aSzur");
    QAction* nameDay = action("aUdvozlo");
    group->setCheckable(true);
    nameDay->setCheckable(true);
    connect(group, &QAction::triggered, this, &ListController::aSzurExecute);
    connect(nameDay, &QAction::triggered, this, &ListController::aUdvozloExecute);
    connect(action("aKeres"), &QAction::triggered, this, &ListController::aKeresExecute);
    connect(action("aTorol"), &QAction::triggered, this, &ListController::aTorolExecute);
    connect(action("aUj"), &QAction::triggered, this, &ListController::aUjExecute);
    connect(action("aSzerkeszt"), &QAction::triggered, this, &ListController::aSzerkesztExecute);
    connect(action("aBont"), &QAction::triggered, this, &ListController::aBontExecute);
    connect(action("aCsoportSzerkeszt"), &QAction::triggered, this, &ListController::aCsoportSzerkesztExecute);

    m_bulk = new BulkNamePass(m_main->database(), *table, this);
    connect(m_bulk, &BulkNamePass::finished, this, &ListController::bulkFinished);
    connect(m_bulk, &BulkNamePass::progressed, this, [this](int done, int total) {
        m_main->StatusPanel[0]->setText(QStringLiteral("%1 / %2").arg(total).arg(done));
        if (m_progress) {
            m_progress->setMaximum(std::max(total, 1));
            m_progress->setValue(done);
        }
    });
}

QAction* ListController::action(const char* name) const
{
    return m_main->action(QString::fromLatin1(name));
}

QString ListController::counterText() const
{
    return QStringLiteral("%1 / %2").arg(m_main->Tbl->recordCount()).arg(m_main->Tbl->position());
}

bool ListController::bulkRunning() const
{
    return m_bulk->isRunning();
}

void ListController::afterScroll()
{
    const QString counter = counterText();
    m_main->StatusPanel[0]->setText(counter);
    const QString hint = QStringLiteral("Brenoda: ") + counter;
    m_main->setProperty("trayHint", hint);
    emit trayHintChanged(hint);

    QTableView* grid = m_main->DBGrid1;
    const int row = m_main->Tbl->position() - 1;
    if (row >= 0 && grid->currentIndex().row() != row) {
        const QModelIndex index = grid->model()->index(row, std::max(grid->currentIndex().column(), 0));
        grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid->scrollTo(index);
    }
}

void ListController::gridRowChanged(int row)
{
    AddressTable* table = m_main->Tbl;
    if (row >= 0 && row + 1 != table->position() && table->state() == AddressTable::State::Browse) {
        const Database::FailFast browsing(table->database());
        table->moveTo(row + 1);
    }
}

void ListController::Edit2Change(const QString& text)
{
    if (text.isEmpty())
        return;
    // A text that names no value of the order field (a sent flag, a number) simply finds nothing.
    const Database::FailFast browsing(m_main->database());
    m_main->Tbl->locate(m_main->Tbl->orderField(), text, true);
}

void ListController::SortByField(const QString& field)
{
    switch (m_main->Tbl->setOrderField(field)) {
    case AddressTable::SortResult::NotStored:
        MessageBoxes::error(m_main, tr("Erre a mezőre nem lehet sorbarendezni."));
        break;
    case AddressTable::SortResult::NoIndex:
        MessageBoxes::error(m_main, tr("Erre a mezőre nem lehet sorbarendezni"));
        break;
    case AddressTable::SortResult::PostFailed:
        MessageBoxes::error(m_main, tr("Hiba a mentés során:") + u'\n' + m_main->Tbl->errorString());
        break;
    case AddressTable::SortResult::Ok:
        ColumnTint::apply(m_main->DBGrid1, field);
        break;
    }
}

void ListController::ApplyListFilter(int groupId, int month, int day)
{
    AddressTable::Filter filter;
    filter.groupOn = action("aSzur")->isChecked();
    filter.group = groupId;
    filter.nameDayOn = action("aUdvozlo")->isChecked();
    filter.month = month;
    filter.day = day;
    if (!m_main->Tbl->setFilter(filter))
        MessageBoxes::error(m_main, m_main->Tbl->errorString());
}

void ListController::aKeresExecute()
{
    QWidget* page = m_main->PageControl1->currentWidget();
    if (page && page->isAncestorOf(m_main->Edit2))
        m_main->Edit2->setFocus();
}

void ListController::aSzurExecute()
{
    QAction* group = action("aSzur");
    // A checkable action has already flipped its state when this runs: unchecked now means "was on".
    if (group->isChecked()) {
        bool changed = false;
        const int chosen = PickGroup(m_main->database(), -1, m_main, &changed);
        if (changed)
            m_main->Tbl->refreshRows();
        if (chosen == -1) {
            group->setChecked(false);
            return;
        }
        m_group = chosen;
    }
    ApplyListFilter(m_group, m_month, m_day);
}

void ListController::aUdvozloExecute()
{
    QAction* nameDay = action("aUdvozlo");
    if (nameDay->isChecked()) {
        QDate date = QDate::currentDate();
        if (!AskDate(date, QString(), m_main)) {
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
    if (!MessageBoxes::ask(m_main, tr("Valóban töröljem a sort?"), tr("Megerősítés")))
        return;
    if (!m_main->Tbl->remove())
        MessageBoxes::error(m_main, m_main->Tbl->errorString());
}

void ListController::aUjExecute()
{
    AddressTable* table = m_main->Tbl;
    if (!table->insert()) {
        MessageBoxes::error(m_main, table->errorString());
        return;
    }
    table->setValue(AddressTable::Kuldve, false);
    table->setValue(AddressTable::Honap, 0);
    table->setValue(AddressTable::Nap, 0);
    bool saved = false;
    bool confirm = false;
    bool groupsChanged = false;
    QVariantList record;
    {
        Tfrm_Szerkeszt editor(*table, m_main->database(), m_main);
        editor.CheckBox1->setChecked(true);
        saved = editor.exec() == QDialog::Accepted && editor.insertedNew();
        confirm = editor.CheckBox1->isChecked();
        record = editor.savedValues();
        groupsChanged = editor.groupsChanged();
    }
    table->cancel();
    if (groupsChanged)
        table->refreshRows();
    m_main->DBGrid1->setFocus();
    if (saved)
        emit newRecordSaved(confirm, record);
}

void ListController::aSzerkesztExecute()
{
    AddressTable* table = m_main->Tbl;
    bool groupsChanged = false;
    // An empty list turns editing into a new, empty record.
    if (!table->edit() && !table->insert()) {
        MessageBoxes::error(m_main, table->errorString());
        return;
    }
    {
        Tfrm_Szerkeszt editor(*table, m_main->database(), m_main);
        editor.CheckBox1->setChecked(false);
        editor.exec();
        groupsChanged = editor.groupsChanged();
    }
    table->cancel();
    if (groupsChanged)
        table->refreshRows();
    m_main->DBGrid1->setFocus();
}

void ListController::aCsoportSzerkesztExecute()
{
    bool changed = false;
    PickGroup(m_main->database(), -1, m_main, &changed);
    if (changed)
        m_main->Tbl->refreshRows();
}

void ListController::aBontExecute()
{
    if (m_bulk->isRunning() || m_progress)
        return;
    m_progress = new QProgressDialog(tr("Név adatok bontása..."), tr("Mégsem"), 0, 1, m_main);
    m_progress->setObjectName(QStringLiteral("BulkProgress"));
    m_progress->setWindowTitle(tr("Név adatok bontása (összes)"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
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
        m_progress->disconnect(m_bulk);
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    if (ok)
        MessageBoxes::info(m_main, tr("Névnapok frissítése kész."));
    else if (m_bulk->stopped())
        MessageBoxes::info(m_main, tr("A névnapok frissítése megszakítva."));
    else
        MessageBoxes::error(m_main, m_bulk->errorString());
    emit bulkPassFinished(ok);
}
