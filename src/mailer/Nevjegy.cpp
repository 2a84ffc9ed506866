/*
 * Builds the about dialog in code and keeps its screen position between showings. The constructor
 * lays out a sunken panel inside the dialog: an icon beside the product name, version and a greyed
 * description, two tinted heading bands each followed by text, and the contact lines, with a
 * centred OK button below. showEvent restores the stored position before the window appears, and
 * done stores it on every way out. Both calls use the same settings section, so the two must stay
 * the same.
 */
#include "Nevjegy.h"

#include "ImageList.h"
#include "MakerContact.h"
#include "WindowPositions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Nevjegy");

// Creates a centred, bold label on a pale filled background for a section heading; whoever adds it
// to a layout takes ownership.
QLabel* headingBand(const QString& name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // Without autofill the background colour of the style sheet would not be painted behind the
    // text.
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("background: rgb(255, 251, 240); font-family: Arial; font-weight: bold;"
                                        " font-size: 15px; padding: 4px;"));
    return label;
}
} // namespace

Tfrm_Nevjegy::Tfrm_Nevjegy(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Nevjegy"));
    setWindowTitle(tr("Névjegy"));
    // The dialog deletes itself once closed, so a caller must not keep or reuse the pointer after
    // it is shown.
    setAttribute(Qt::WA_DeleteOnClose);
    // The size is fixed, so the user cannot resize the window and only its position is worth
    // storing.
    setFixedSize(453, 448);

    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* panelLayout = new QVBoxLayout(panel);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    // A 32-pixel pixmap is centred in a 44-pixel framed box, which leaves a margin around the
    // icon.
    icon->setPixmap(ImageList::programIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    icon->setFrameShape(QFrame::Box);
    icon->setStyleSheet(QStringLiteral("QLabel { background: rgb(255, 208, 174); border: 1px solid gray; }"));
    top->addWidget(icon, 0, Qt::AlignTop);

    auto* nameColumn = new QVBoxLayout;
    // BRENODA_VERSION must be a string-literal macro given at build time, because QStringLiteral
    // accepts only a literal; it fills the second line after "V".
    ProductName = new QLabel(QStringLiteral("Brenoda\nV%1").arg(QStringLiteral(BRENODA_VERSION)));
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProductName->setStyleSheet(QStringLiteral("background: rgb(192, 220, 192); font-family: Arial; font-weight: bold;"
                                              " font-size: 15px; padding: 4px;"));
    nameColumn->addWidget(ProductName);
    auto* description = new QLabel(tr("Hírlevél küldő program egyszerű szöveges levelekhez"));
    description->setObjectName(QStringLiteral("Description"));
    description->setAlignment(Qt::AlignRight);
    // Disabled so that the description is drawn greyed, as secondary text.
    description->setEnabled(false);
    nameColumn->addWidget(description);
    top->addLayout(nameColumn, 1);
    panelLayout->addLayout(top);
    panelLayout->addSpacing(12);

    Label3 = headingBand(QStringLiteral("Label3"), tr("Brenoda küldés"));
    panelLayout->addWidget(Label3);
    auto* about = new QLabel(tr("Címlista kezelés, névnapok, csoportok, időzített levélküldés\n"
                                "a megadott SMTP kiszolgálón keresztül."));
    about->setObjectName(QStringLiteral("Label4"));
    about->setAlignment(Qt::AlignCenter);
    about->setWordWrap(true);
    panelLayout->addWidget(about);
    panelLayout->addSpacing(12);

    Label2 = headingBand(QStringLiteral("Label2"), tr("Elérhetőség"));
    panelLayout->addWidget(Label2);
    Label1
        = new QLabel(tr("Velmira\nHonlap: %1\nE-Mail: %2").arg(MakerContact::homePage(), MakerContact::mailAddress()));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    // The contact text can be selected with the mouse, so the address and page can be copied but
    // not edited.
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panelLayout->addWidget(Label1);
    panelLayout->addStretch(1);

    OKButton = new QPushButton(tr("OK"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK also answers Enter; accept() reaches the overridden done(), which
    // stores the position.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void Tfrm_Nevjegy::showEvent(QShowEvent* event)
{
    // The position is restored before the base class shows the window, so the dialog opens where
    // it was last left.
    WindowPositions::restore(this, Section, false);
    QDialog::showEvent(event);
}

void Tfrm_Nevjegy::done(int result)
{
    // Saved before QDialog::done hides the window, while the geometry is still that of the visible
    // dialog; accept, reject and Escape all end here.
    WindowPositions::save(this, Section, false);
    QDialog::done(result);
}
