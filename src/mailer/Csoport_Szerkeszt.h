#pragma once

#include "ui_Csoport_Szerkeszt.h"

#include <QDialog>

class GroupTable;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

/** The group editor: edits the current (or new) row of the groups window's table in place. */
class Tfrm_Csoport_Szerkeszt : public QDialog, public Ui::Tfrm_Csoport_Szerkeszt
{
    Q_OBJECT

public:
    explicit Tfrm_Csoport_Szerkeszt(GroupTable& table, QWidget* parent = nullptr);
    ~Tfrm_Csoport_Szerkeszt() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnOKClick();
    void loadFromTable();
    GroupTable& m_table;
    bool m_loading = false;
};
