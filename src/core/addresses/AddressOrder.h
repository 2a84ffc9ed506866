#pragma once

#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <vector>

class AddressStore;

/**
 * The order of an address view: the field it is ordered by, how two of its keys compare (the name by the
 * Hungarian rules, the address binary, numbers as numbers, NULL first), and the searches of a view's ordered
 * row ids that the order allows: binary searches that read only the keys they look at.
 */
class AddressOrder
{
public:
    explicit AddressOrder(AddressStore& store)
        : m_store(store)
    {
    }

    QString field() const { return m_field; }
    void setField(const QString& field) { m_field = field; }

    /** The order key of row @p rowid (invalid when the row is gone). */
    QVariant keyOf(qint64 rowid) const;
    int compare(const QVariant& a, const QVariant& b) const;
    /**
     * Index into @p ids of the first row whose key is not less than @p key; @p found, when given, gets that row's
     * key (read on the way). With @p from the caller knows that no row before it qualifies: the search then
     * gallops from there, and costs little when the answer is close by.
     */
    int lowerBound(const std::vector<qint64>& ids, const QVariant& key, int from = 0, QVariant* found = nullptr) const;
    /** Where row @p rowid with key @p key belongs among @p ids (equal keys by row id). */
    int insertPosition(const std::vector<qint64>& ids, const QVariant& key, qint64 rowid) const;
    /**
     * Index into @p ids of the first row whose key (the field @p field, AddressFields::Index, which is the order
     * field) begins with, or with @p partial false equals, @p text without regard to case; -1 when none does.
     */
    int find(const std::vector<qint64>& ids, int field, const QString& text, bool partial) const;

    /** How many keys a search reads with one statement (AddressStore::keysPerRead() unless set otherwise). */
    void setKeysPerRead(int keys) { m_keysPerRead = std::max(1, keys); }

private:
    /**
     * Index into @p ids of the first row at or after @p from that @p before (its index and key) does not place
     * before the answer; @p found gets its key.
     */
    int search(const std::vector<qint64>& ids, int from, const std::function<bool(int, const QVariant&)>& before,
        QVariant* found) const;
    int firstSpelling(const std::vector<qint64>& ids, const QString& text, bool partial) const;

    AddressStore& m_store;
    QString m_field = QStringLiteral("Emil");
    int m_keysPerRead = 0; // 0: as many as the store says
};
