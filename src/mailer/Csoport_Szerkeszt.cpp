/*
 * Edits the current row of a GroupTable in place: the three fields are filled from the row, and
 * each user edit puts the table into edit mode and writes that field straight back. OK posts the
 * pending change and closes only when the post succeeds, while Mégsem rejects without posting. An
 * unmodified Enter moves focus between the fields (or clicks a focused button), except in the
 * memo. The window position is restored on show and saved whenever the dialog finishes.
 */
#include "Csoport_Szerkeszt.h"

#include "FocusColor.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"
#include "addresses/GroupTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const QString Section = QStringLiteral("frm_Csoport_Szerkeszt");
}

Tfrm_Csoport_Szerkeszt::Tfrm_Csoport_Szerkeszt(GroupTable& table, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
{
    setupUi(this);
    setFixedSize(474, 364);

    // Each of the three edit fields gets the focus colouring and this dialog's key filter; the two
    // buttons get the filter as well so Enter clicks them.
    for (QWidget* w :
        { static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit2), static_cast<QWidget*>(DBMemo1) }) {
        FocusColor::attach(w);
        w->installEventFilter(this);
    }
    btnOK->installEventFilter(this);
    btnMegsem->installEventFilter(this);

    // The memo's textChanged fires for setPlainText too, unlike textEdited on the line edits, so
    // any call of loadFromTable relies on m_loading to avoid marking the row as edited.
    loadFromTable();
    connect(DBEdit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_table.edit();
        m_table.setValue(GroupTable::Name, text);
    });
    connect(DBEdit2, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_table.edit();
        m_table.setValue(GroupTable::Subject, text);
    });
    connect(DBMemo1, &QPlainTextEdit::textChanged, this, [this] {
        // Set only while loadFromTable fills the fields, so loading the row never counts as a user
        // edit.
        if (m_loading)
            return;
        m_table.edit();
        m_table.setValue(GroupTable::Text, DBMemo1->toPlainText());
    });
    connect(btnOK, &QPushButton::clicked, this, &Tfrm_Csoport_Szerkeszt::btnOKClick);
    connect(btnMegsem, &QPushButton::clicked, this, &QDialog::reject);
}

Tfrm_Csoport_Szerkeszt::~Tfrm_Csoport_Szerkeszt() { }

void Tfrm_Csoport_Szerkeszt::loadFromTable()
{
    m_loading = true;
    const GroupRecord r = m_table.current();
    DBEdit1->setText(r.name);
    DBEdit2->setText(r.subject);
    DBMemo1->setPlainText(r.text);
    m_loading = false;
}

void Tfrm_Csoport_Szerkeszt::btnOKClick()
{
    if (!m_table.post()) {
        // The change stays pending so the user can correct it or leave with Mégsem.
        MessageBoxes::error(this, tr("Hiányos, vagy hibás adatmegadás") + u'\n' + m_table.errorString());
        return;
    }
    // Reached only after post() succeeded, so a caller that sees Accepted knows the row was
    // stored.
    accept();
}

bool Tfrm_Csoport_Szerkeszt::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Only a bare Enter is handled here; with Shift, Ctrl or another modifier the key goes on
        // to the normal handling.
        if (enter && key->modifiers() == Qt::NoModifier && watched != DBMemo1) {
            // In the memo Enter starts a new line; on a button it presses the button.
            if (auto* button = qobject_cast<QPushButton*>(watched))
                button->click();
            else
                focusNextChild();
            // Returning true stops the key here, so the watched widget does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_Csoport_Szerkeszt::showEvent(QShowEvent* event)
{
    WindowPositions::restore(this, Section, false);
    // The subject line keeps its own font, whatever the program-wide size.
    QFont subjectFont(QStringLiteral("Tahoma"));
    subjectFont.setPixelSize(11);
    DBEdit2->setFont(subjectFont);
    QDialog::showEvent(event);
    DBEdit1->setFocus();
}

void Tfrm_Csoport_Szerkeszt::done(int result)
{
    // accept() and reject() both end in done(), so the position is saved on every way out.
    WindowPositions::save(this, Section, false);
    QDialog::done(result);
}
