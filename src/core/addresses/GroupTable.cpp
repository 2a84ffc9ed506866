#include "addresses/GroupTable.h"

#include "db/Database.h"
#include "db/Schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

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
    QSqlQuery q(m_db.connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT csoport, csoport_nev, visszaig, visszaigsubj FROM csoport ORDER BY csoport"))) {
        m_error = q.lastError().text();
        return false;
    }
    m_rows.clear();
    while (q.next()) {
        GroupRecord r;
        r.id = q.value(0).toInt();
        r.nameNull = q.value(1).isNull();
        r.name = q.value(1).toString();
        r.textNull = q.value(2).isNull();
        r.text = q.value(2).toString();
        r.subjectNull = q.value(3).isNull();
        r.subject = q.value(3).toString();
        m_rows.append(r);
    }
    return true;
}

void GroupTable::setCurrentIndex(int index)
{
    if (m_rows.isEmpty() || index < 0 || index >= m_rows.size() || index == m_pos)
        return;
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
    QSqlQuery q(m_db.connection());
    const bool inserting = m_state == State::Insert;
    if (inserting)
        q.prepare(QStringLiteral("INSERT INTO csoport (csoport_nev, visszaig, visszaigsubj) VALUES (?, ?, ?)"));
    else
        q.prepare(
            QStringLiteral("UPDATE csoport SET csoport_nev = ?, visszaig = ?, visszaigsubj = ? WHERE csoport = ?"));
    q.addBindValue(textValue(m_buffer.name, m_buffer.nameNull));
    q.addBindValue(textValue(m_buffer.text, m_buffer.textNull));
    q.addBindValue(textValue(m_buffer.subject, m_buffer.subjectNull));
    if (!inserting)
        q.addBindValue(m_buffer.id);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    const int id = inserting ? q.lastInsertId().toInt() : m_buffer.id;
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
    m_pos = m_rows.isEmpty() ? -1 : std::min(at, int(m_rows.size()) - 1);
    emit reset();
    emit currentChanged();
    return true;
}
