#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class AddressGridDelegate;
class BulkNamePass;
class QAction;
struct MainActions;
class QProgressDialog;
class AddressTable;
class Database;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QWidget;

/** The main window's controls the address list page works with. */
struct ListControls
{
    QWidget* window = nullptr; // parent of the dialogs and message boxes, holds the "trayHint" property
    QTableView* grid = nullptr; // DBGrid1
    QLineEdit* search = nullptr; // Edit2, search as you type
    QLabel* counter = nullptr; // status panel 0, "250 / 5"
    QTabWidget* pages = nullptr; // PageControl1
};

/**
 * The behaviour of the address list page: record counter and tray hint, grid painting, search as you type,
 * sorting by a title click, the group and name-day filters, delete, the record editor, the groups window and
 * the bulk name pass. It is handed the window's actions and the controls it needs.
 */
class ListController : public QObject
{
    Q_OBJECT

public:
    ListController(const MainActions& actions, AddressTable* table, Database& db, const ListControls& controls);

    /**
     * Builds the filter of the shared table from the two filter actions' states and the remembered values,
     * and stands on the first record of the new view.
     */
    void ApplyListFilter(int groupId, int month, int day);
    /** Orders the list by @p field, or reports why it cannot. */
    void SortByField(const QString& field);

    int filterGroup() const { return m_group; }
    int filterMonth() const { return m_month; }
    int filterDay() const { return m_day; }
    /** "250 / 5": records in the view, position of the current one. */
    QString counterText() const;
    AddressGridDelegate* delegate() const { return m_delegate; }
    bool bulkRunning() const;

signals:
    /**
     * A new recipient was saved through the record editor. @p confirm is the state of the editor's
     * "visszaigazolás?" box: when true the group's confirmation mail is due. @p record holds the eleven values
     * of the saved record (AddressTable::FieldIndex order); use it rather than the table's cursor, which stands
     * elsewhere when the new record falls outside the list's filter.
     */
    void newRecordSaved(bool confirm, const QVariantList& record);
    /** The tray icon's hint: "Brenoda: " and the record counter, after every move. */
    void trayHintChanged(const QString& hint);
    /** The bulk name pass has ended (also when it failed or was stopped). */
    void bulkPassFinished(bool ok);

private:
    void afterScroll();
    void Edit2Change(const QString& text);
    void aKeresExecute();
    void aSzurExecute();
    void aUdvozloExecute();
    void aTorolExecute();
    void aUjExecute();
    void aSzerkesztExecute();
    void aBontExecute();
    void aCsoportSzerkesztExecute();
    void gridRowChanged(int row);
    void bulkFinished(bool ok);

    const MainActions& m_actions;
    AddressTable* m_table;
    Database& m_db;
    ListControls m_controls;
    AddressGridDelegate* m_delegate = nullptr;
    BulkNamePass* m_bulk = nullptr;
    QPointer<QProgressDialog> m_progress;
    int m_group = 0;
    int m_month = 0;
    int m_day = 0;
};
