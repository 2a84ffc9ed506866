/*
 * Builds the read-only help window. The constructor puts the text from lines(), joined by
 * newlines, into one fixed-pitch text box that does not wrap and fills the window edge to edge.
 * Each show places the window from the bounds read for the frm_Readme section, passing the
 * designed 552 by 399 size along. done stores the bounds again, and WA_DeleteOnClose frees the
 * window once it closes.
 */
#include "Readme.h"

#include "WindowPositions.h"
#include "settings/Settings.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Readme");
constexpr int DesignedWidth = 552;
constexpr int DesignedHeight = 399;
} // namespace

Tfrm_Readme::Tfrm_Readme(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Readme"));
    setWindowTitle(tr("Fontos információk"));
    // The window deletes itself after closing, so a caller must not use its pointer past that
    // point.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(DesignedWidth, DesignedHeight);

    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    Memo1->setFont(font);
    // lines() is static, so every window shows the same text; each entry becomes one line, and the
    // empty QStrings become blank lines.
    Memo1->setPlainText(lines().join(u'\n'));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

QStringList Tfrm_Readme::lines()
{
    return {
        tr("Brenoda"),
        tr("(Brenoda küldés)"),
        QString(),
        tr("NE HASZNÁLJA SPAM KÜLDÉSRE! A kéretlen levelekkel másokat zavarhat."),
        QString(),
        tr("Brenoda küldő programunk tetszőleges méretű címlistából küldhet E-mail-"),
        tr("eket, megadott időzítés szerint. Megadható a szöveg, benne a "),
        tr("hivatkozásokkal, melyeket a program behelyettesít az adatokkal."),
        tr("Ha már van címlistája, a program képes határolt szövegből beolvasni azt."),
        tr("A program kizárólag egyszerű szöveges levelek küldésére alkalmas, ennek a "),
        tr("korlátozásnak az esetleges vírusgyanús levelek elkerülése az oka."),
    };
}

void Tfrm_Readme::showEvent(QShowEvent* event)
{
    // The window keeps its designed font; only its place and size are remembered.
    QDialog::showEvent(event);
    // Unlike OperationDialog, this runs on every show, not just the first.
    WindowPositions::place(this, WindowPlacement::readBounds(Section, DesignedWidth, DesignedHeight), true);
}

void Tfrm_Readme::done(int result)
{
    // accept, reject and a close all pass through done, so storing here covers every way the
    // window ends.
    WindowPositions::save(this, Section, true);
    QDialog::done(result);
}
