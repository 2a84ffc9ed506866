#pragma once

#include <QString>
#include <QVariantList>

/**
 * Hungarian case-insensitive order on PostgreSQL: an ICU collation (Hungarian rules, strength 2: á = Á, accents
 * still count), the counterpart of the SQLite store's HUNGARIAN_CI. It is nondeterministic, and the server refuses
 * LIKE under such a collation, so a prefix search is a range on the collated index plus an exact check of the
 * leading characters.
 */
namespace PgCollation {

/** The collation's name in the database. */
inline const QString Name = QStringLiteral("hungarian_ci");

/** Creates the collation in the current schema when it is missing. */
QString createStatement();

struct PrefixRange
{
    QString lower; // every match is >= lower
    QString upper; // every match is < upper
};

/**
 * Bounds that enclose, in the collation's order, every text whose first characters equal @p prefix under the
 * collation. A letter that may begin a Hungarian double or triple letter (c → cs, d → dz/dzs, g → gy, l → ly,
 * n → ny, s → sz, t → ty, z → zs) widens the upper bound past those letters, which sort after the single one.
 */
PrefixRange prefixRange(const QString& prefix);

/**
 * The condition "@p column starts with the prefix" for a WHERE clause, with its values appended to @p params as
 * $n parameters (numbered after those already there). The range lets the server seek on an index under the
 * collation; the comparison of the leading characters makes the match exact (an accent that differs inside the
 * prefix excludes the row, as it does on the SQLite store). @p column is a column name of the program's own,
 * never user input.
 */
QString prefixCondition(const QString& column, const QString& prefix, QVariantList& params);

/** The same condition with `?` placeholders, for statements that go through the engine boundary. */
QString prefixTerm(const QString& column, const QString& prefix, QVariantList& params);

} // namespace PgCollation
