#pragma once

#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

/**
 * Reads the records of one address view forward, in the view's order, straight from SQLite: the exports walk
 * a million recipients with it in about a second, and nobody's cursor moves. Made by AddressTable::openReader();
 * it may be kept across turns of the event loop and read in chunks. The view's row look-up by id uses the same
 * reader, restarted for each row.
 */
class AddressReader
{
public:
    AddressReader(sqlite3* handle, const QString& sql, const QVariantList& binds);
    ~AddressReader();
    AddressReader(const AddressReader&) = delete;
    AddressReader& operator=(const AddressReader&) = delete;

    /** Steps to the next record; false at the end and on an error (then errorString() is not empty). */
    bool next();
    /** Starts the same statement again with other values (one prepared look-up used many times). */
    bool restart(const QVariantList& binds);
    /** Ends the current reading, so the statement holds no lock on the database between uses. */
    void finish();
    /** The eleven values of the record, as AddressTable::currentValues() gives them. */
    const QVariantList& values() const { return m_values; }
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QVariantList m_values;
    QString m_error;
    bool m_done = false;
};
