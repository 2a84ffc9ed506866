/*
 * Edits the current record of an AddressTable in place: each line edit and the check box write
 * straight into the table as the user changes them, once ensureEditing has put the table into edit
 * or insert state. loadFromTable copies the record back into the widgets, and it runs again after
 * every change made in code: the name split, the name-day look-up and a failed save. OK posts the
 * record; a failed post keeps what was typed for another try, and a successful one keeps the
 * insert flag and the saved values for the caller. Enter moves between fields, and the window
 * position is restored on show and saved on close.
 */
#include "Szerkeszt.h"

#include "Csoport.h"
#include "FocusColor.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"
#include "addresses/AddressTable.h"
#include "addresses/NameDays.h"
#include "addresses/NameSplitter.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {
// The key under which WindowPositions keeps this dialog's place.
const QString Section = QStringLiteral("frm_Szerkeszt");
}

Tfrm_Szerkeszt::Tfrm_Szerkeszt(AddressTable& table, Database& db, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
    , m_db(db)
{
    setupUi(this);
    setFixedSize(352, 385);

    // The group name box has the dialog's face colour; it only follows the group choice.
    QPalette face = DBEdit3->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    DBEdit3->setPalette(face);
    // An optional minus and at most nine digits: 999999999 still fits an int, so toInt cannot
    // overflow. Empty text and a lone "-" are accepted too, and both store null.
    auto* wholeNumber = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,9}")), this);
    DBEdit6->setValidator(wholeNumber);
    DBEdit7->setValidator(wholeNumber);

    // Each of these gets the Enter handling of eventFilter.
    const QList<QWidget*> order = { DBEdit1, DBEdit2, Button3, DBEdit4, DBEdit5, DBEdit6, DBEdit7, BitBtn1, DBCheckBox1,
        CheckBox1, Button1, Button2, DBEdit3, Button4 };
    for (QWidget* w : order)
        w->installEventFilter(this);
    for (QLineEdit* e : { DBEdit1, DBEdit2, DBEdit4, DBEdit5, DBEdit6, DBEdit7 })
        FocusColor::attach(e);

    // textEdited fires only for typing, not for setText, and m_loading is also checked, so filling
    // the boxes never writes back into the table.
    bindText(DBEdit1, AddressTable::Emil);
    bindText(DBEdit2, AddressTable::Nev);
    bindText(DBEdit4, AddressTable::Vnev);
    bindText(DBEdit5, AddressTable::Knev);
    bindNumber(DBEdit6, AddressTable::Honap);
    bindNumber(DBEdit7, AddressTable::Nap);
    connect(DBCheckBox1, &QCheckBox::clicked, this, [this](bool checked) {
        if (!m_loading && ensureEditing())
            m_table.setValue(AddressTable::Kuldve, checked);
    });
    connect(Button1, &QPushButton::clicked, this, &Tfrm_Szerkeszt::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_Szerkeszt::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_Szerkeszt::Button4Click);
    connect(BitBtn1, &QToolButton::clicked, this, &Tfrm_Szerkeszt::BitBtn1Click);
    // Shows the record the caller left current, in whatever state the caller put the table.
    loadFromTable();
}

Tfrm_Szerkeszt::~Tfrm_Szerkeszt() { }

void Tfrm_Szerkeszt::bindText(QLineEdit* edit, int field)
{
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        if (!m_loading && ensureEditing())
            m_table.setValue(field, text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
    });
}

void Tfrm_Szerkeszt::bindNumber(QLineEdit* edit, int field)
{
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        if (m_loading || !ensureEditing())
            return;
        bool ok = false;
        const int n = text.toInt(&ok);
        // Text that is not a number (empty or "-") is stored as a null int.
        m_table.setValue(field, ok ? QVariant(n) : QVariant(QMetaType(QMetaType::Int)));
    });
}

// Already editing or inserting is enough; otherwise it tries edit() and then insert(). When both
// fail it shows the table's error and returns false, and the caller drops the change.
bool Tfrm_Szerkeszt::ensureEditing()
{
    if (m_table.state() == AddressTable::State::Edit || m_table.state() == AddressTable::State::Insert)
        return true;
    if (m_table.edit() || m_table.insert())
        return true;
    MessageBoxes::error(this, m_table.errorString());
    return false;
}

void Tfrm_Szerkeszt::loadFromTable()
{
    m_loading = true;
    // An empty value shows empty: a null number would otherwise read as "0".
    auto text = [this](int field) {
        const QVariant value = m_table.value(field);
        // Null values show as empty text.
        return value.isNull() ? QString() : value.toString();
    };
    DBEdit1->setText(text(AddressTable::Emil));
    DBEdit2->setText(text(AddressTable::Nev));
    DBEdit4->setText(text(AddressTable::Vnev));
    DBEdit5->setText(text(AddressTable::Knev));
    DBEdit6->setText(text(AddressTable::Honap));
    DBEdit7->setText(text(AddressTable::Nap));
    DBEdit3->setText(text(AddressTable::CsoportNev));
    const QVariant sent = m_table.value(AddressTable::Kuldve);
    // A null flag shows unticked.
    DBCheckBox1->setChecked(!sent.isNull() && sent.toBool());
    m_loading = false;
}

void Tfrm_Szerkeszt::Button1Click()
{
    // Taken before post, which changes the state and may move the cursor.
    const bool inserting = m_table.state() == AddressTable::State::Insert;
    const QVariantList values = m_table.currentValues();
    if (!m_table.post()) {
        MessageBoxes::error(this, tr("Hiba a mentés során:") + u'\n' + m_table.errorString());
        // An edit that fails and leaves the table browsing means the record is gone.
        if (!inserting && m_table.state() == AddressTable::State::Browse) {
            // The record was deleted meanwhile and has left the list: there is nothing more to edit here, and
            // the cursor now stands on another recipient.
            reject();
            return;
        }
        m_table.cancel();
        // Only eight fields are copied back from the values taken before the post; the other
        // values of the row are left to the table.
        if (inserting && m_table.insert()) {
            // The refused entry stays a new record, so what the user types next corrects it instead of
            // changing the recipient the cursor went back to.
            for (int field : { AddressTable::Emil, AddressTable::Nev, AddressTable::Kuldve, AddressTable::Csoport,
                     AddressTable::Vnev, AddressTable::Knev, AddressTable::Honap, AddressTable::Nap })
                m_table.setValue(field, values.at(field));
        }
        loadFromTable();
        return;
    }
    // Once an insert has been posted the flag stays set.
    m_insertedNew = m_insertedNew || inserting;
    // These are the values as they stood before the post, not values read back afterwards.
    m_savedValues = values;
    accept();
}

void Tfrm_Szerkeszt::BitBtn1Click()
{
    const QVariant current = m_table.value(AddressTable::Csoport);
    // A record with no group passes 0 as the current id.
    const int id = current.isNull() ? 0 : current.toInt();
    bool changed = false;
    // PickGroup may edit the groups even when nothing is chosen, so changed is collected in either
    // case.
    const int chosen = PickGroup(m_db, id, this, &changed);
    m_groupsChanged = m_groupsChanged || changed;
    // -1 means nothing was chosen and the record is left alone. The group name is read back from
    // the table after the id is set.
    if (chosen != -1 && ensureEditing()) {
        m_table.setValue(AddressTable::Csoport, chosen);
        DBEdit3->setText(m_table.value(AddressTable::CsoportNev).toString());
    }
    // Focus moves to the check box whether or not a group was chosen.
    DBCheckBox1->setFocus();
}

void Tfrm_Szerkeszt::Button3Click()
{
    if (!ensureEditing())
        return;
    const QString name = NameSplitter::trimName(m_table.value(AddressTable::Nev).toString());
    // One name: a single look-up in the table rather than loading it whole.
    NameSplitter::Result r = NameSplitter::splitWords(name);
    NameDays::Day day;
    // The look-up runs only when splitWords found a given name.
    if (!r.givenName.isEmpty() && NameDays::lookup(m_db, r.givenName, day)) {
        r.month = day.month;
        r.day = day.day;
    }
    m_table.setValue(AddressTable::Knev, r.givenName);
    m_table.setValue(AddressTable::Vnev, r.familyName);
    m_table.setValue(AddressTable::Honap, r.month);
    m_table.setValue(AddressTable::Nap, r.day);
    // setValue does not update the boxes, so they are refilled from the table.
    loadFromTable();
}

void Tfrm_Szerkeszt::Button4Click()
{
    const QString given = m_table.value(AddressTable::Knev).toString();
    if (given.isEmpty())
        return;
    NameDays::Day day;
    // ensureEditing runs only after a successful look-up, so an unknown name leaves the table's
    // state as it was.
    if (!NameDays::lookup(m_db, given, day) || !ensureEditing())
        return;
    m_table.setValue(AddressTable::Honap, day.month);
    m_table.setValue(AddressTable::Nap, day.day);
    loadFromTable();
}

bool Tfrm_Szerkeszt::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both the main Enter key and the keypad one count.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter moves on like Tab; on a push button it presses the button, as users expect.
        if (enter && key->modifiers() == Qt::NoModifier) {
            if (auto* button = qobject_cast<QPushButton*>(watched))
                button->click();
            else if (auto* tool = qobject_cast<QToolButton*>(watched))
                tool->click();
            else
                focusNextChild();
            // The key is consumed, so the dialog's default button does not also fire; Enter with a
            // modifier falls through to QDialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_Szerkeszt::showEvent(QShowEvent* event)
{
    // The place is restored before the base show, and the focus is set after it.
    WindowPositions::restore(this, Section, false);
    QDialog::showEvent(event);
    DBEdit1->setFocus();
}

void Tfrm_Szerkeszt::done(int result)
{
    // Every close goes through done (OK, Cancel, Escape), so the position is saved on each.
    WindowPositions::save(this, Section, false);
    QDialog::done(result);
}
