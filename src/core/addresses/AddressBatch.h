#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

class PgEngine;

/**
 * New recipients written many at a time, for the import on a PostgreSQL database, where a round trip a row
 * would make a large file slow: rows are checked as the address table checks a new record, queued, and written
 * by flush() in one pass. Every row that is not written comes back with its line and reason, in line order, so
 * the import reports them as it does row by row.
 */
class AddressBatch
{
public:
    explicit AddressBatch(PgEngine& engine);

    /** Queues a new recipient from line @p line of the input (not sent yet). */
    void add(int line, const QString& address, const QString& name, const QVariant& group);
    int size() const { return int(m_rows.size()); }

    struct Refusal
    {
        int line;
        QString address;
        QString error;
    };
    /**
     * Writes the queued rows; the ones refused (an address already in the list or earlier in the batch, an
     * address that is not one plain address) go to @p refused in line order. False, with nothing written, when
     * the database fails (errorString()).
     */
    bool flush(QList<Refusal>& refused);
    QString errorString() const { return m_error; }

private:
    struct Row
    {
        int line;
        QString address;
        QString refusal; // set when the row is refused before it is written
        QVariantList values;
    };

    PgEngine& m_engine;
    QList<Row> m_rows;
    QString m_error;
};
