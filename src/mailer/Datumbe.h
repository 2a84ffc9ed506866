#pragma once

#include "ui_Datumbe.h"

#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;

/** The small date entry dialog: an up-down date picker with OK and Mégsem. */
class Tfrm_Datumbe : public QDialog, public Ui::Tfrm_Datumbe
{
    Q_OBJECT

public:
    explicit Tfrm_Datumbe(QWidget* parent = nullptr);
    ~Tfrm_Datumbe() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
};

/**
 * Asks for a date. @p date is the starting value and, on OK, receives the chosen one; a non-empty @p caption
 * replaces the window caption. True when the user pressed OK.
 */
bool AskDate(QDate& date, const QString& caption = QString(), QWidget* parent = nullptr);
