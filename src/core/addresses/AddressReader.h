#pragma once

#include <QString>
#include <QVariantList>

#include <memory>

class SqlStatement;

/**
 * Reads address records forward from one prepared statement, in the statement's order: the exports walk a
 * million recipients with it in about a second, and nobody's cursor moves. The address store makes them (a view's
 * walk, the look-up of one row by id); one may be kept across turns of the event loop and read in chunks.
 */
class AddressReader
{
public:
    /** Starts reading @p statement (which selects the address columns in the store's order) with @p binds. */
    AddressReader(std::unique_ptr<SqlStatement> statement, const QVariantList& binds);
    ~AddressReader();
    AddressReader(const AddressReader&) = delete;
    AddressReader& operator=(const AddressReader&) = delete;

    /** Steps to the next record; false at the end and on an error (then errorString() is not empty). */
    bool next();
    /** Starts the same statement again with other values (one prepared look-up used many times). */
    bool restart(const QVariantList& binds);
    /** Ends the current reading, so the statement holds no lock on the database between uses. */
    void finish();
    /** The eleven values of the record, in AddressFields order, as a view gives them. */
    const QVariantList& values() const { return m_values; }
    /** How many columns the address values are read from; a statement may select more after them. */
    static constexpr int ColumnCount = 10;
    /** Column @p column of the record (one selected after the address columns) as a number. */
    qint64 int64(int column) const;
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    std::unique_ptr<SqlStatement> m_stmt;
    QVariantList m_values;
    QString m_error;
    bool m_done = false;
};
