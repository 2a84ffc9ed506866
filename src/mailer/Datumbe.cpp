#include "Datumbe.h"

#include "FocusColor.h"
#include "WindowPositions.h"
#include "ui_Datumbe.h"

#include <QDateEdit>
#include <QPushButton>

namespace {
const QString Section = QStringLiteral("frm_Datumbe");
}

Tfrm_Datumbe::Tfrm_Datumbe(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_Datumbe)
{
    ui->setupUi(this);
    setFixedSize(217, 97);
    eAlso = ui->eAlso;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    FocusColor::attach(eAlso);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

Tfrm_Datumbe::~Tfrm_Datumbe()
{
    delete ui;
}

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
    if (dialog.exec() != QDialog::Accepted)
        return false;
    date = dialog.eAlso->date();
    return true;
}
