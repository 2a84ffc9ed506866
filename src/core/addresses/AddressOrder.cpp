#include "addresses/AddressOrder.h"

#include "addresses/AddressFields.h"
#include "addresses/AddressStore.h"
#include "db/HungarianCollation.h"

#include <QStringList>

#include <algorithm>
#include <functional>

QVariant AddressOrder::keyOf(qint64 rowid) const
{
    return m_store.orderKey(m_field, rowid);
}

int AddressOrder::compare(const QVariant& a, const QVariant& b) const
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (m_field == QLatin1String("Nev"))
        return HungarianCollation::compare(a.toString(), b.toString());
    if (m_field == QLatin1String("Emil")) {
        const int c = a.toString().compare(b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

int AddressOrder::lowerBound(const std::vector<qint64>& ids, const QVariant& key, int from) const
{
    // Every key read may be a round trip to a server, so the searches read as few as they can.
    int lo = from;
    int hi = int(ids.size());
    if (from > 0) {
        for (int step = 1; lo < hi; step *= 2) {
            const int probe = std::min(from + step - 1, hi - 1);
            if (compare(keyOf(ids[size_t(probe)]), key) >= 0) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    }
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compare(keyOf(ids[size_t(mid)]), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int AddressOrder::insertPosition(const std::vector<qint64>& ids, const QVariant& key, qint64 rowid) const
{
    int lo = 0;
    int hi = int(ids.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const qint64 id = ids[size_t(mid)];
        const int c = compare(keyOf(id), key);
        if (c < 0 || (c == 0 && id < rowid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int AddressOrder::firstSpelling(const std::vector<qint64>& ids, const QString& text, bool partial) const
{
    // `Emil` is ordered binary, so the addresses that begin with the text without regard to case lie in one range
    // per spelling of it ("ab", "aB", "Ab", "AB"), and those ranges follow each other in the binary order of the
    // spellings. Walking the spellings in that order, depth first, and dropping every branch that no address
    // begins with, the first spelling reached in full gives the first match: a few binary searches per letter.
    QList<QStringList> spellings;
    for (const QChar c : text) {
        QStringList options;
        for (const QChar v : { c, c.toLower(), c.toUpper(), c.toTitleCase(), c.toCaseFolded() }) {
            if (!options.contains(QString(v)))
                options << QString(v);
        }
        std::sort(options.begin(), options.end());
        spellings << options;
    }
    const int size = int(ids.size());
    // A longer prefix sorts after its shorter one: each level's search starts where the level above found its range.
    std::function<int(const QString&, int, int)> search = [&](const QString& prefix, int depth, int from) -> int {
        const int at = prefix.isEmpty() ? from : lowerBound(ids, prefix, from);
        if (at >= size)
            return -1;
        const QString key = keyOf(ids[size_t(at)]).toString();
        if (!key.startsWith(prefix, Qt::CaseSensitive))
            return -1;
        if (depth == spellings.size())
            return partial || key == prefix ? at : -1;
        for (const QString& option : spellings.at(depth)) {
            const int hit = search(prefix + option, depth + 1, at);
            if (hit >= 0)
                return hit;
        }
        return -1;
    };
    return search(QString(), 0, 0);
}

int AddressOrder::find(const std::vector<qint64>& ids, int field, const QString& text, bool partial) const
{
    const AddressField::Kind kind = AddressFields::list().at(field).kind;
    if (field == AddressFields::Emil)
        return firstSpelling(ids, text, partial);
    if (kind == AddressField::Text) {
        const int at = lowerBound(ids, text);
        const QVariant key = at < int(ids.size()) ? keyOf(ids[size_t(at)]) : QVariant();
        if (key.isNull())
            return -1;
        const QString s = key.toString();
        const bool match = partial ? HungarianCollation::startsWith(s, text) : HungarianCollation::equal(s, text);
        return match ? at : -1;
    }
    // A number or a sent flag: the typed text must name a value ("1", "0", "true", "igen", ...).
    QVariant key;
    const QString t = text.trimmed().toLower();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        key = n;
    else if (kind == AddressField::Boolean
        && (QStringLiteral("true").startsWith(t) || QStringLiteral("igen").startsWith(t)))
        key = 1;
    else if (kind == AddressField::Boolean
        && (QStringLiteral("false").startsWith(t) || QStringLiteral("nem").startsWith(t)))
        key = 0;
    if (!key.isValid())
        return -1;
    const int at = lowerBound(ids, key);
    return at < int(ids.size()) && compare(keyOf(ids[size_t(at)]), key) == 0 ? at : -1;
}
