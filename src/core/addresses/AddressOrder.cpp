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

int AddressOrder::search(const std::vector<qint64>& ids, int from,
    const std::function<bool(int, const QVariant&)>& before, QVariant* found) const
{
    // Every key read may be a round trip to a server, so the searches read as few statements as they can. Each
    // round reads the keys at up to perRead positions with one statement and narrows the range to the gap
    // before the first of them that is not before the answer. With one key per read this is a binary search.
    // Started after the first row, the first rounds gallop: their positions lie at from, from + 1, from + 3,
    // from + 7, ..., so that an answer close to the start is found by reading little.
    // Asked each time: the store's database may have been opened on another engine since the last search.
    const int perRead = m_keysPerRead > 0 ? m_keysPerRead : m_store.keysPerRead();
    int lo = from;
    int hi = int(ids.size());
    QVariant hiKey; // the key at hi, once a round has read it
    bool gallop = from > 0;
    qint64 step = 1;
    std::vector<int> probes;
    std::vector<qint64> rowids;
    while (lo < hi) {
        probes.clear();
        if (gallop) {
            while (int(probes.size()) < perRead) {
                const qint64 probe = from + step - 1;
                step *= 2;
                if (probe >= hi - 1) {
                    probes.push_back(hi - 1);
                    gallop = false;
                    break;
                }
                probes.push_back(int(probe));
            }
        } else {
            const qint64 width = hi - lo;
            const int n = int(std::min<qint64>(perRead, width));
            for (int i = 1; i <= n; ++i)
                probes.push_back(n == width ? lo + i - 1 : lo + int(width * i / (n + 1)));
        }
        rowids.clear();
        for (const int probe : probes)
            rowids.push_back(ids[size_t(probe)]);
        const std::vector<QVariant> keys = m_store.orderKeys(m_field, rowids);
        size_t first = 0;
        while (first < probes.size() && before(probes[first], keys[first]))
            ++first;
        if (first < probes.size()) {
            hi = probes[first];
            hiKey = keys[first];
            gallop = false;
        }
        if (first > 0)
            lo = probes[first - 1] + 1;
    }
    if (found)
        *found = lo < int(ids.size()) ? hiKey : QVariant();
    return lo;
}

int AddressOrder::lowerBound(const std::vector<qint64>& ids, const QVariant& key, int from, QVariant* found) const
{
    return search(
        ids, from, [&](int, const QVariant& at) { return compare(at, key) < 0; }, found);
}

int AddressOrder::insertPosition(const std::vector<qint64>& ids, const QVariant& key, qint64 rowid) const
{
    const auto before = [&](int index, const QVariant& at) {
        const int c = compare(at, key);
        return c < 0 || (c == 0 && ids[size_t(index)] < rowid);
    };
    return search(ids, 0, before, nullptr);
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
    // A longer prefix sorts after its shorter one, and the spellings of a letter follow each other: each search
    // starts where the one before it ended. @p reached gets where this level's search ended.
    std::function<int(const QString&, int, int, int&)> walk
        = [&](const QString& prefix, int depth, int from, int& reached) -> int {
        int at = from;
        QString key;
        if (!prefix.isEmpty()) {
            QVariant found;
            at = lowerBound(ids, prefix, from, &found);
            key = found.toString();
            reached = at;
            if (at < size && !key.startsWith(prefix, Qt::CaseSensitive))
                return -1;
        }
        if (at >= size)
            return -1;
        if (depth == spellings.size())
            return partial || key == prefix ? at : -1;
        int next = at;
        for (const QString& option : spellings.at(depth)) {
            const int hit = walk(prefix + option, depth + 1, next, next);
            if (hit >= 0)
                return hit;
        }
        return -1;
    };
    int reached = 0;
    return walk(QString(), 0, 0, reached);
}

int AddressOrder::find(const std::vector<qint64>& ids, int field, const QString& text, bool partial) const
{
    const AddressField::Kind kind = AddressFields::list().at(field).kind;
    if (field == AddressFields::Emil)
        return firstSpelling(ids, text, partial);
    if (kind == AddressField::Text) {
        QVariant key;
        const int at = lowerBound(ids, text, 0, &key);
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
    QVariant found;
    const int at = lowerBound(ids, key, 0, &found);
    return at < int(ids.size()) && compare(found, key) == 0 ? at : -1;
}
