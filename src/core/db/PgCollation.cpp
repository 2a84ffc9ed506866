#include "db/PgCollation.h"

namespace PgCollation {

namespace {

// Sorts after every letter in ICU's order (its primary weight is the highest of all).
constexpr char16_t AfterEverything = 0xFFFF;

// Hungarian letters written with more than one character, longest first so that "dzs" wins over "dz".
const char* const MultiLetters[] = { "dzs", "cs", "dz", "gy", "ly", "ny", "sz", "ty", "zs" };

// Letters that a following character can turn into a longer letter, and the longest they can become.
QString longestFrom(const QString& letter)
{
    static const char* const grows[][2] = { { "c", "cs" }, { "d", "dzs" }, { "dz", "dzs" }, { "g", "gy" },
        { "l", "ly" }, { "n", "ny" }, { "s", "sz" }, { "t", "ty" }, { "z", "zs" } };
    for (const auto& g : grows)
        if (letter.compare(QLatin1String(g[0]), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(g[1]);
    return letter;
}

// The prefix with its last letter (read left to right, longest letter first, as the collation reads it) replaced
// by the longest letter it may grow into: a text that goes on from there still sorts below that letter + U+FFFF.
QString extendLastLetter(const QString& prefix)
{
    qsizetype at = 0;
    qsizetype lastStart = 0;
    while (at < prefix.size()) {
        lastStart = at;
        qsizetype length = 1;
        for (const char* multi : MultiLetters) {
            const QLatin1String m(multi);
            if (QStringView(prefix).mid(at).startsWith(m, Qt::CaseInsensitive)) {
                length = m.size();
                break;
            }
        }
        at += length;
    }
    return prefix.left(lastStart) + longestFrom(prefix.mid(lastStart));
}

} // namespace

QString createStatement()
{
    return QStringLiteral("CREATE COLLATION IF NOT EXISTS ") + Name
        + QStringLiteral(" (provider = icu, locale = 'hu-u-ks-level2', deterministic = false)");
}

PrefixRange prefixRange(const QString& prefix)
{
    return { prefix, extendLastLetter(prefix) + QChar(AfterEverything) };
}

QString prefixCondition(const QString& column, const QString& prefix, QVariantList& params)
{
    const PrefixRange range = prefixRange(prefix);
    const int first = int(params.size()) + 1;
    params << range.lower << range.upper << qlonglong(prefix.toUcs4().size()) << prefix;
    const QString collate = QStringLiteral(" COLLATE ") + Name;
    return QStringLiteral("(%1 >= $%2::text%6 AND %1 < $%3::text%6 AND left(%1, $%4::int) = $%5::text%6)")
        .arg(column)
        .arg(first)
        .arg(first + 1)
        .arg(first + 2)
        .arg(first + 3)
        .arg(collate);
}

QString prefixTerm(const QString& column, const QString& prefix, QVariantList& params)
{
    const PrefixRange range = prefixRange(prefix);
    params << range.lower << range.upper << qlonglong(prefix.toUcs4().size()) << prefix;
    const QString collate = QStringLiteral(" COLLATE ") + Name;
    return QStringLiteral("(%1 >= ?::text%2 AND %1 < ?::text%2 AND left(%1, ?::int) = ?::text%2)").arg(column, collate);
}

} // namespace PgCollation
