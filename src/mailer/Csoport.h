#pragma once

#include "ui_Csoport.h"

#include <QDialog>

class Database;
class GroupTable;
class QAction;
class QStatusBar;
class QTableView;
class QToolBar;

/** The groups window: manages the groups and chooses one (see PickGroup). */
class Tfrm_Csoport : public QDialog, public Ui::Tfrm_Csoport
{
    Q_OBJECT

public:
    explicit Tfrm_Csoport(Database& db, QWidget* parent = nullptr);
    ~Tfrm_Csoport() override;

    GroupTable& table() { return *Tbl; }
    /** True when a group was added, changed or deleted while the window was open. */
    bool changed() const { return m_changed; }

    /** Widths of the "#" and name columns for a grid @p gridWidth pixels wide; never below 0. */
    static std::pair<int, int> columnWidths(int gridWidth);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aUjExecute();
    void aSzerkesztExecute();
    void aTorolExecute();
    void openEditor();
    void syncGridToTable();
    void FormResize();
    GroupTable* Tbl = nullptr;
    bool m_changed = false;
};

/**
 * Shows the groups window modally, standing on the group @p initialId (or the first group). Returns the id
 * of the group under the cursor when the user accepted (0 when there are no groups) and -1 when the window
 * was closed without accepting. @p changed, when given, tells whether the groups were edited meanwhile.
 */
int PickGroup(Database& db, int initialId, QWidget* parent = nullptr, bool* changed = nullptr);
