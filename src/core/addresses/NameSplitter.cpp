/*
 * Cuts a full name at spaces into family and given name, then asks the in-memory name-day table
 * for the given name's day; trimName stands apart, and callers apply it before split().
 */
#include "addresses/NameSplitter.h"

#include "addresses/NameDays.h"
#include "util/Helpers.h"

namespace NameSplitter {

QString trimName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every code unit at or below U+0020 counts as blank, so tabs, newlines and other control
    // characters are cut too.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

Result splitWords(const QString& fullName)
{
    Result result;
    if (fullName.isEmpty())
        return result;
    const QChar space(u' ');
    result.familyName = Helpers::pickField(space, fullName, 1);
    // Word 3 is tried first; with only two words the given name is word 2, with one word it is the
    // family name.
    result.givenName = Helpers::pickField(space, fullName, 3);
    if (result.givenName.isEmpty())
        result.givenName = Helpers::pickField(space, fullName, 2);
    if (result.givenName.isEmpty())
        result.givenName = result.familyName;
    return result;
}

Result split(const QString& fullName, const NameDays& days)
{
    Result result = splitWords(fullName);
    NameDays::Day day;
    if (!result.givenName.isEmpty() && days.find(result.givenName, day)) {
        result.month = day.month;
        result.day = day.day;
    }
    return result;
}

} // namespace NameSplitter
