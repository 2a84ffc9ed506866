/*
 * Reads the rows of one SqlStatement and turns each row's first ten columns into the eleven
 * AddressFields values, NULLs typed by field. The constructor runs the first query and restart()
 * runs it again with new binds. next() overwrites m_values in place, so values() holds only the
 * current record. An error from preparing, querying or stepping is kept in m_error; next() then
 * returns false until restart() clears it on a valid statement.
 */
#include "addresses/AddressReader.h"

#include "addresses/AddressFields.h"
#include "db/SqlEngine.h"

namespace {

// A NULL keeps the field's type, as AddressFields::asRead gives it.
QVariant textAt(const SqlStatement& stmt, int column)
{
    if (stmt.isNull(column))
        return QVariant(QMetaType(QMetaType::QString));
    return QVariant(stmt.text(column));
}

QVariant intAt(const SqlStatement& stmt, int column)
{
    if (stmt.isNull(column))
        return QVariant(QMetaType(QMetaType::Int));
    // The 64-bit value is narrowed to int.
    return QVariant(int(stmt.int64(column)));
}

QVariant boolAt(const SqlStatement& stmt, int column)
{
    if (stmt.isNull(column))
        return QVariant(QMetaType(QMetaType::Bool));
    // Any nonzero value counts as sent.
    return QVariant(stmt.int64(column) != 0);
}

} // namespace

AddressReader::AddressReader(std::unique_ptr<SqlStatement> statement, const QVariantList& binds)
    : m_stmt(std::move(statement))
    , m_values(AddressFields::FieldCount)
{
    // No query is run; failed() is already true, so next() returns false.
    if (!m_stmt->isValid()) {
        m_error = m_stmt->errorString();
        return;
    }
    if (!m_stmt->query(binds))
        m_error = m_stmt->errorString();
}

AddressReader::~AddressReader() = default;

bool AddressReader::restart(const QVariantList& binds)
{
    if (!m_stmt->isValid())
        return false;
    // Clears the end mark left by finish() or by a finished reading.
    m_done = false;
    m_error.clear();
    if (!m_stmt->query(binds)) {
        m_error = m_stmt->errorString();
        return false;
    }
    return true;
}

void AddressReader::finish()
{
    m_stmt->finish();
    m_done = true;
}

bool AddressReader::next()
{
    if (m_done || failed())
        return false;
    if (!m_stmt->next()) {
        // A false step is either the end of the rows or a failure; only the end sets m_done.
        if (m_stmt->failed())
            m_error = m_stmt->errorString();
        else
            m_done = true;
        return false;
    }
    const SqlStatement& s = *m_stmt;
    using F = AddressFields;
    // Columns 0 to 9 must follow the SELECT built by AddressStore's selectRow().
    m_values[F::Emil] = textAt(s, 0);
    m_values[F::Nev] = textAt(s, 1);
    m_values[F::Kuldve] = boolAt(s, 2);
    m_values[F::Csoport] = intAt(s, 3);
    m_values[F::CsoportNev] = textAt(s, 4);
    m_values[F::VisszaigSubj] = textAt(s, 5);
    m_values[F::Vnev] = textAt(s, 6);
    m_values[F::Knev] = textAt(s, 7);
    m_values[F::Honap] = intAt(s, 8);
    m_values[F::Nap] = intAt(s, 9);
    // The name day is not selected: it is made from columns 8 and 9.
    m_values[F::Nevnap] = F::nameDayText(m_values[F::Honap], m_values[F::Nap]);
    return true;
}

qint64 AddressReader::int64(int column) const
{
    // Reads columns selected after the ten address columns, such as the row id readAhead() adds.
    return m_stmt->int64(column);
}
