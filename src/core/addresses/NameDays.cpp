/*
 * Maps given names to their name day. load() reads table nevnap into a name-sorted list with one
 * entry per name. find() answers from that list by binary search and remembers each answer and
 * each miss. lookup() asks the database directly and does not use the list.
 */
#include "addresses/NameDays.h"

#include "db/Database.h"
#include "db/HungarianCollation.h"

#include <algorithm>

bool NameDays::load(Database& db)
{
    const std::unique_ptr<SqlStatement> q = db.prepare(QStringLiteral("SELECT Honap, Nap, Nev FROM nevnap"));
    if (!q->query()) {
        m_error = q->errorString();
        return false;
    }
    QVector<std::pair<Day, QString>> rows;
    while (q->next()) {
        // Rows with no name are skipped.
        if (q->isNull(2))
            continue;
        rows.append({ Day { int(q->int64(0)), int(q->int64(1)) }, q->text(2) });
    }
    if (q->failed()) {
        m_error = q->errorString();
        return false;
    }
    setRows(rows);
    return true;
}

void NameDays::setRows(const QVector<std::pair<Day, QString>>& rows)
{
    // The caches are emptied too, since they may hold answers from the old list.
    m_names.clear();
    m_cache.clear();
    m_missing.clear();
    m_names.reserve(rows.size());
    for (const auto& row : rows)
        m_names.append({ row.second, row.first });
    // Sort by name, then by day of the year, so the first of each run of equal names is its earliest day.
    std::sort(m_names.begin(), m_names.end(), [](const Entry& a, const Entry& b) {
        const int c = HungarianCollation::compare(a.name, b.name);
        if (c != 0)
            return c < 0;
        if (a.day.month != b.day.month)
            return a.day.month < b.day.month;
        return a.day.day < b.day.day;
    });
    // std::unique keeps the first entry of each run of equal names, which the sort has made its
    // earliest day: a name listed on month 11 day 2 and month 3 day 14 keeps month 3 day 14.
    auto last = std::unique(m_names.begin(), m_names.end(),
        [](const Entry& a, const Entry& b) { return HungarianCollation::equal(a.name, b.name); });
    m_names.erase(last, m_names.end());
}

bool NameDays::find(const QString& givenName, Day& result) const
{
    if (givenName.isEmpty())
        return false;
    // Both caches are keyed by the exact text given, so two spellings the collation treats as
    // equal are cached separately.
    if (const auto it = m_cache.constFind(givenName); it != m_cache.cend()) {
        result = *it;
        return true;
    }
    if (m_missing.contains(givenName))
        return false;
    // lower_bound finds the first entry not before the name in collation order; it is a match only
    // when the collation calls the two names equal.
    const auto it = std::lower_bound(m_names.cbegin(), m_names.cend(), givenName,
        [](const Entry& e, const QString& n) { return HungarianCollation::compare(e.name, n) < 0; });
    if (it == m_names.cend() || !HungarianCollation::equal(it->name, givenName)) {
        m_missing.insert(givenName, true);
        return false;
    }
    m_cache.insert(givenName, it->day);
    result = it->day;
    return true;
}

bool NameDays::lookup(Database& db, const QString& givenName, Day& result)
{
    if (givenName.isEmpty())
        return false;
    // ORDER BY with LIMIT 1 picks the earliest day, the same day the loaded list keeps.
    const std::unique_ptr<SqlStatement> q = db.prepare(QStringLiteral(
        "SELECT Honap, Nap FROM nevnap WHERE Nev = ? COLLATE HUNGARIAN_CI ORDER BY Honap, Nap, Nev LIMIT 1"));
    // Returns false when the statement fails or finds nothing; result is then unchanged and no
    // error text is set.
    if (!q->exec({ givenName }) || !q->hasRow())
        return false;
    result = Day { int(q->int64(0)), int(q->int64(1)) };
    q->finish();
    return true;
}
