#include "Datumbe.h"

#include "FocusTint.h"
#include "WindowPositions.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Datumbe");
}

Tfrm_Datumbe::Tfrm_Datumbe(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(Section);
    setWindowTitle(tr("Dátum megadása"));
    setFixedSize(217, 97);

    eAlso = new QDateEdit(this);
    eAlso->setObjectName(QStringLiteral("eAlso"));
    eAlso->setCalendarPopup(false);
    eAlso->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    eAlso->setDisplayFormat(QStringLiteral("yyyy.MM.dd."));
    FocusTint::install(eAlso);

    Button1 = new QPushButton(tr("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(tr("Mégsem"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(eAlso);
    layout->addStretch();
    layout->addLayout(buttons);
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
