#pragma once

#include <QString>

class NameDays;

/**
 * Splits a full name into family and given name and looks up the name day of the given name. Words are cut at
 * the space character only: two spaces leave an empty word between them, a tab belongs to its word. The
 * family name is word 1; the given name is word 3, else word 2, else word 1.
 */
namespace NameSplitter {

struct Result
{
    QString givenName;
    QString familyName;
    int month = 0;
    int day = 0;
    bool operator==(const Result&) const = default;
};

/** Removes leading and trailing blanks and control characters (everything up to the space character). */
QString trimName(const QString& text);

/** Family and given name of @p fullName as it stands, without the name-day look-up. */
Result splitWords(const QString& fullName);

/** Splits @p fullName as it stands (callers trim it first); month and day stay 0 for an unknown given name. */
Result split(const QString& fullName, const NameDays& days);

} // namespace NameSplitter
