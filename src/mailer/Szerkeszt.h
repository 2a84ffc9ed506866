#pragma once

#include "ui_Szerkeszt.h"

#include <QDialog>
#include <QVariantList>

class AddressTable;
class Database;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

/**
 * The record editor: edits the current record of the shared address table in place. The caller puts the
 * table into insert or edit state; OK posts; the caller cancels whatever is still pending afterwards.
 */
class Tfrm_Szerkeszt : public QDialog, public Ui::Tfrm_Szerkeszt
{
    Q_OBJECT

public:
    Tfrm_Szerkeszt(AddressTable& table, Database& db, QWidget* parent = nullptr);
    ~Tfrm_Szerkeszt() override;

    /** True when OK posted a new record (not an edit, not an insert that failed and was dropped). */
    bool insertedNew() const { return m_insertedNew; }
    /** True when the groups were edited in the groups window opened from this dialog. */
    bool groupsChanged() const { return m_groupsChanged; }
    /** The eleven values of the record as OK saved it (empty before a successful OK). */
    QVariantList savedValues() const { return m_savedValues; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button1Click();
    void BitBtn1Click();
    void Button3Click();
    void Button4Click();
    /** Puts the table back into edit state when the user types after a failed save (as data-aware controls do). */
    bool ensureEditing();
    void loadFromTable();
    void bindText(QLineEdit* edit, int field);
    void bindNumber(QLineEdit* edit, int field);
    AddressTable& m_table;
    Database& m_db;
    bool m_loading = false;
    bool m_insertedNew = false;
    bool m_groupsChanged = false;
    QVariantList m_savedValues;
};
