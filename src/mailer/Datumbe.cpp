/*
 * Asks for a single date in a small fixed-size dialog. AskDate seeds the picker with the caller's
 * date, runs it modally and copies the picked date back only on OK. The window position is
 * restored when shown and saved whenever it closes.
 */
#include "Datumbe.h"

#include "FocusColor.h"
#include "WindowPositions.h"

#include <QDateEdit>
#include <QPushButton>

namespace {
const QString Section = QStringLiteral("frm_Datumbe");
}

Tfrm_Datumbe::Tfrm_Datumbe(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    setFixedSize(217, 97);
    FocusColor::attach(eAlso);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

Tfrm_Datumbe::~Tfrm_Datumbe() { }

void Tfrm_Datumbe::showEvent(QShowEvent* event)
{
    WindowPositions::restore(this, Section, false);
    QDialog::showEvent(event);
    eAlso->setFocus();
}

void Tfrm_Datumbe::done(int result)
{
    WindowPositions::save(this, Section, false);
    QDialog::done(result);
}

bool AskDate(QDate& date, const QString& caption, QWidget* parent)
{
    Tfrm_Datumbe dialog(parent);
    if (!caption.isEmpty())
        dialog.setWindowTitle(caption);
    dialog.eAlso->setDate(date);
    // On Mégsem or closing the window, the caller's date is left unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    date = dialog.eAlso->date();
    return true;
}
