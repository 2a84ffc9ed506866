#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

/** Hungarian alphabetical order without regard to case (á = Á, accents still count). */
namespace HungarianCollation {

/** Same order as the database's HUNGARIAN_CI collation. */
int compare(QStringView a, QStringView b);
inline bool equal(QStringView a, QStringView b)
{
    return compare(a, b) == 0;
}
/** True when @p text begins with @p prefix under the same rules. */
bool startsWith(QStringView text, QStringView prefix);

/** Registers HUNGARIAN_CI on an SQLite connection; false when SQLite refuses. */
bool registerOn(sqlite3* handle);

} // namespace HungarianCollation
