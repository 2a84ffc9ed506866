/*
 * Queues import rows and writes the accepted ones with one call to the engine's duplicate-skipping
 * insert on `Emil`. add() gives each row either a refusal text or its four values. flush() sends
 * only the unrefused rows, maps the engine's duplicate flags back to their rows through `written`,
 * and reports every refused row in the order the rows were added. The queue is emptied after every
 * flush, whether it succeeds or fails.
 */
#include "addresses/AddressBatch.h"

#include "addresses/AddressTable.h"
#include "db/PgEngine.h"
#include "mail/MessageBuilder.h"

namespace {

// Text as the address table writes it: cut to the column's length.
QVariant cutText(const QString& text, int field)
{
    // A size of 0 (the numeric fields) means no limit, so the text is kept whole.
    const int length = AddressTable::fields().at(field).size;
    return length > 0 && text.size() > length ? text.left(length) : text;
}

} // namespace

AddressBatch::AddressBatch(PgEngine& engine)
    : m_engine(engine)
{
}

void AddressBatch::add(int line, const QString& address, const QString& name, const QVariant& group)
{
    // A refused row keeps empty values and is never sent to the engine.
    Row row { line, address, QString(), {} };
    if (address.isEmpty())
        row.refusal = QStringLiteral("Az E-Mail cím mező kitöltése kötelező.");
    else if (MessageBuilder::hasAddressDelimiter(address))
        row.refusal = MessageBuilder::AddressDelimiterText;
    else
        row.values = { cutText(address, AddressTable::Emil), cutText(name, AddressTable::Nev), 0,
            group.isNull() ? QVariant() : QVariant(group.toInt()) };
    m_rows.append(row);
}

bool AddressBatch::flush(QList<Refusal>& refused)
{
    refused.clear();
    QList<QVariantList> values;
    // duplicate[k] from the engine belongs to values[k], so written[k] is needed to find the row
    // it refers to.
    QList<int> written; // index into m_rows of each entry of values
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).refusal.isEmpty()) {
            values.append(m_rows.at(i).values);
            written.append(i);
        }
    }
    std::vector<bool> duplicate;
    QString duplicateText;
    if (!m_engine.insertSkippingDuplicates(QStringLiteral("emil"),
            { QStringLiteral("Emil"), QStringLiteral("Nev"), QStringLiteral("Kuldve"), QStringLiteral("csoport") },
            QStringLiteral("Emil"), values, duplicate, &duplicateText)) {
        m_error = m_engine.lastError();
        // The queue is dropped on failure too, so a retry must add the rows again.
        m_rows.clear();
        return false;
    }
    for (int k = 0; k < written.size(); ++k) {
        // The reason text comes from the engine, the same for every duplicate.
        if (duplicate[size_t(k)])
            m_rows[written.at(k)].refusal = duplicateText;
    }
    for (const Row& row : std::as_const(m_rows)) {
        if (!row.refusal.isEmpty())
            refused.append({ row.line, row.address, row.refusal });
    }
    m_rows.clear();
    return true;
}
