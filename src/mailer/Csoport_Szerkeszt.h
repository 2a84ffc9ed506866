#pragma once

#include <QDialog>

class GroupTable;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class Tfrm_Csoport_Szerkeszt;
}

/** The group editor: edits the current (or new) row of the groups window's table in place. */
class Tfrm_Csoport_Szerkeszt : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Csoport_Szerkeszt(GroupTable& table, QWidget* parent = nullptr);
    ~Tfrm_Csoport_Szerkeszt() override;

    QLineEdit* DBEdit1 = nullptr; // csoport_nev
    QLineEdit* DBEdit2 = nullptr; // visszaigsubj
    QPlainTextEdit* DBMemo1 = nullptr; // visszaig
    QPushButton* btnOK = nullptr;
    QPushButton* btnMegsem = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnOKClick();
    void loadFromTable();

    Ui::Tfrm_Csoport_Szerkeszt* ui;
    GroupTable& m_table;
    bool m_loading = false;
};
