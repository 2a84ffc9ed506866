/*
 * Keeps every row of table csoport in memory in id order and edits one of them through a buffer.
 * reload() fills m_rows. current() answers from the buffer while editing and from m_rows
 * otherwise. post() writes the buffer with one INSERT or UPDATE, then reloads the rows and moves
 * the cursor to the written id. setCurrentIndex(), remove() and an insert() over an edit discard a
 * pending buffer instead of posting it.
 */
#include "addresses/GroupTable.h"

#include "db/Database.h"
#include "db/Schema.h"

namespace {

// Returns a null QVariant that still carries the QString type, so a field flagged null is handed
// to the statement as a null value rather than as the empty text stored beside it.
QVariant textValue(const QString& text, bool isNull)
{
    return isNull ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

GroupTable::GroupTable(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
}

bool GroupTable::open()
{
    // If the read fails, the table goes back to Inactive.
    m_state = State::Browse;
    if (!reload()) {
        m_state = State::Inactive;
        return false;
    }
    m_pos = m_rows.isEmpty() ? -1 : 0;
    emit reset();
    emit currentChanged();
    return true;
}

void GroupTable::close()
{
    m_state = State::Inactive;
    m_rows.clear();
    m_pos = -1;
}

bool GroupTable::reload()
{
    const std::unique_ptr<SqlStatement> q = m_db.prepare(
        QStringLiteral("SELECT csoport, csoport_nev, visszaig, visszaigsubj FROM csoport ORDER BY csoport"));
    if (!q->query()) {
        m_error = q->errorString();
        return false;
    }
    // Rows are gathered in a local list and replace m_rows only when the whole read succeeded, so
    // a failed reload keeps the old rows.
    QList<GroupRecord> rows;
    while (q->next()) {
        GroupRecord r;
        r.id = int(q->int64(0));
        r.nameNull = q->isNull(1);
        r.name = q->text(1);
        r.textNull = q->isNull(2);
        r.text = q->text(2);
        r.subjectNull = q->isNull(3);
        r.subject = q->text(3);
        rows.append(r);
    }
    if (q->failed()) {
        m_error = q->errorString();
        return false;
    }
    m_rows = rows;
    return true;
}

void GroupTable::setCurrentIndex(int index)
{
    if (m_rows.isEmpty() || index < 0 || index >= m_rows.size() || index == m_pos)
        return;
    // Moving away discards the pending buffer instead of posting it. A call for the current index
    // returns earlier and leaves the buffer alone.
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    m_pos = index;
    emit currentChanged();
}

bool GroupTable::locateId(int id)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

GroupRecord GroupTable::current() const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer;
    return m_pos >= 0 ? m_rows.at(m_pos) : GroupRecord();
}

bool GroupTable::insert()
{
    if (m_state == State::Inactive) {
        m_error = QStringLiteral("Az adattábla nincs megnyitva.");
        return false;
    }
    // A fresh buffer has id 0 and all three texts null.
    m_buffer = GroupRecord();
    m_state = State::Insert;
    emit currentChanged();
    return true;
}

bool GroupTable::edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    if (m_state != State::Browse || m_pos < 0) {
        // An empty table cannot be edited; as in a data-aware form, editing it starts a new row.
        return insert();
    }
    // The buffer starts as a copy of the row, so fields that are not set keep their stored values
    // and null flags.
    m_buffer = m_rows.at(m_pos);
    m_state = State::Edit;
    return true;
}

void GroupTable::setValue(Field field, const QString& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    switch (field) {
    case Name:
        // Name and subject are cut to their column lengths from Schema, while the confirmation
        // text is kept whole. Setting any field, even to an empty string, clears its null flag.
        m_buffer.name = value.left(Schema::maxLength(QStringLiteral("csoport"), QStringLiteral("csoport_nev")));
        m_buffer.nameNull = false;
        break;
    case Text:
        m_buffer.text = value;
        m_buffer.textNull = false;
        break;
    case Subject:
        m_buffer.subject = value.left(Schema::maxLength(QStringLiteral("csoport"), QStringLiteral("visszaigsubj")));
        m_buffer.subjectNull = false;
        break;
    case Id:
        break;
    }
}

bool GroupTable::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return true;
    const bool inserting = m_state == State::Insert;
    const std::unique_ptr<SqlStatement> q = m_db.prepare(inserting
            ? QStringLiteral(
                "INSERT INTO csoport (csoport_nev, visszaig, visszaigsubj) VALUES (?, ?, ?) RETURNING csoport")
            : QStringLiteral("UPDATE csoport SET csoport_nev = ?, visszaig = ?, visszaigsubj = ? WHERE csoport = ?"));
    // The values follow the placeholders; the UPDATE also gets the id for its WHERE.
    QVariantList values = { textValue(m_buffer.name, m_buffer.nameNull), textValue(m_buffer.text, m_buffer.textNull),
        textValue(m_buffer.subject, m_buffer.subjectNull) };
    if (!inserting)
        values << m_buffer.id;
    if (!q->exec(values)) {
        m_error = q->errorString();
        return false;
    }
    // An insert takes the new id from the RETURNING row before finish().
    const int id = inserting ? int(q->int64(0)) : m_buffer.id;
    q->finish();
    // Browse is set before the cursor moves, so setCurrentIndex() does not cancel the written
    // buffer as a pending edit. The cursor is first set to 0 so it is valid for the reloaded rows,
    // and stays there if locateId() does not find the id.
    m_state = State::Browse;
    reload();
    m_pos = m_rows.isEmpty() ? -1 : 0;
    locateId(id);
    emit reset();
    emit currentChanged();
    return true;
}

void GroupTable::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_state = State::Browse;
    m_buffer = GroupRecord();
    emit currentChanged();
}

bool GroupTable::remove()
{
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (m_pos < 0) {
        m_error = QStringLiteral("Üres adathalmazon a művelet nem végezhető el.");
        return false;
    }
    if (!m_db.exec(QStringLiteral("DELETE FROM csoport WHERE csoport = ?"), { m_rows.at(m_pos).id })) {
        m_error = m_db.errorString();
        return false;
    }
    const int at = m_pos;
    reload();
    // The cursor keeps its index, clamped to the shorter list: deleting index 2 of 3 rows leaves
    // it on index 1, and deleting index 0 leaves it on the row that followed.
    m_pos = m_rows.isEmpty() ? -1 : std::min(at, int(m_rows.size()) - 1);
    emit reset();
    emit currentChanged();
    return true;
}
