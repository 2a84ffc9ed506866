#include "addresses/AddressReader.h"

#include "addresses/AddressTable.h"
#include "db/Database.h"

#include <sqlite3.h>

namespace {

QVariant textAt(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return QVariant(QMetaType(QMetaType::QString));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
}

QVariant intAt(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return QVariant(QMetaType(QMetaType::Int));
    return QVariant(sqlite3_column_int(stmt, column));
}

QVariant boolAt(sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return QVariant(QMetaType(QMetaType::Bool));
    return QVariant(sqlite3_column_int64(stmt, column) != 0);
}

} // namespace

AddressReader::AddressReader(sqlite3* handle, const QString& sql, const QVariantList& binds)
    : m_handle(handle)
    , m_values(AddressTable::FieldCount)
{
    m_stmt = Database::prepareStatement(m_handle, sql, &m_error);
    if (!m_stmt)
        return;
    if (!Database::bindValues(m_stmt, binds))
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
}

AddressReader::~AddressReader()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool AddressReader::restart(const QVariantList& binds)
{
    if (!m_stmt)
        return false;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_done = false;
    m_error.clear();
    if (!Database::bindValues(m_stmt, binds)) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return false;
    }
    return true;
}

void AddressReader::finish()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_done = true;
}

bool AddressReader::next()
{
    if (!m_stmt || m_done || failed())
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_done = true;
        return false;
    }
    if (rc != SQLITE_ROW) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return false;
    }
    m_values[AddressTable::Emil] = textAt(m_stmt, 0);
    m_values[AddressTable::Nev] = textAt(m_stmt, 1);
    m_values[AddressTable::Kuldve] = boolAt(m_stmt, 2);
    m_values[AddressTable::Csoport] = intAt(m_stmt, 3);
    m_values[AddressTable::CsoportNev] = textAt(m_stmt, 4);
    m_values[AddressTable::VisszaigSubj] = textAt(m_stmt, 5);
    m_values[AddressTable::Vnev] = textAt(m_stmt, 6);
    m_values[AddressTable::Knev] = textAt(m_stmt, 7);
    m_values[AddressTable::Honap] = intAt(m_stmt, 8);
    m_values[AddressTable::Nap] = intAt(m_stmt, 9);
    m_values[AddressTable::Nevnap]
        = AddressTable::nameDayText(m_values[AddressTable::Honap], m_values[AddressTable::Nap]);
    return true;
}
