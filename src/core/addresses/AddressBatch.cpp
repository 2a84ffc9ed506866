#include "addresses/AddressBatch.h"

#include "addresses/AddressFields.h"
#include "db/PgEngine.h"

AddressBatch::AddressBatch(PgEngine& engine)
    : m_engine(engine)
{
}

void AddressBatch::add(int line, const QString& address, const QString& name, const QVariant& group)
{
    using F = AddressFields;
    QVariantList record(F::FieldCount);
    record[F::Emil] = address;
    record[F::Nev] = name;
    record[F::Kuldve] = false;
    record[F::Csoport] = group;
    // The same checks and stored values as a record posted through the address view.
    Row row { line, address, F::addressError(record, {}), {} };
    if (row.refusal.isEmpty())
        row.values = { F::toStored(F::Emil, record[F::Emil]), F::toStored(F::Nev, record[F::Nev]),
            F::toStored(F::Kuldve, record[F::Kuldve]), F::toStored(F::Csoport, record[F::Csoport]) };
    m_rows.append(row);
}

bool AddressBatch::flush(QList<Refusal>& refused)
{
    refused.clear();
    QList<QVariantList> values;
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
        m_rows.clear();
        return false;
    }
    for (int k = 0; k < written.size(); ++k) {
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
