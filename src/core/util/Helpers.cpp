/*
 * Implements the stateless conversions declared in the header: picking a field from a delimited
 * line, reading a loose number, turning a title into a file name, joining lines with a separator,
 * reading possibly null QVariant values with a default, and repeatedly removing a character. Each
 * function builds a new string or number from its arguments and keeps nothing between calls.
 */
#include "util/Helpers.h"

#include "io/TextCodec.h"

namespace Helpers {

QString pickField(QChar delimiter, const QString& line, int field)
{
    QString result;
    // The counter starts at 1, so the text before the first delimiter is field 1 and each
    // delimiter moves to the next field; pickField(';', "a;bc;d", 2) gives "bc", and field 0 never
    // matches so it gives "".
    int counter = 1;
    for (QChar c : line) {
        if (c == delimiter)
            ++counter;
        else if (counter == field)
            result += c;
    }
    return result;
}

int lenientNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    // Commas and dots are kept with the digits, so toInt fails on them and the result is 0. For
    // example "12 db" keeps "12" and gives 12, while "12.5" keeps "12.5" and gives 0. A value past
    // the 32-bit range or text with no digits also gives 0.
    QString digits;
    for (QChar c : trimmed) {
        if ((c >= u'0' && c <= u'9') || c == u',' || c == u'.')
            digits += c;
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? value : 0;
}

QString cleanFileName(const QString& text)
{
    // Traced example: "Hír: új!" becomes "H_r--_j-" and then "h_r--_j-". Here í and ú go to "_",
    // and ":", the space and "!" go to "-".
    static const QString toDash = QStringLiteral(" !\"#%&'*+/:?@\\");
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (toDash.contains(c)) {
            result += u'-';
            continue;
        }
        if (c.unicode() < 128) {
            result += c;
            continue;
        }
        // The rule works on the Central European code page: byte 128 (the euro sign) stays, 129-255 become "_".
        // A character that the code page cannot hold at all is treated like an accented one.
        const int code = TextCodec::windows1250Byte(c);
        result += code == 128 ? c : QChar(u'_');
    }
    return result.toLower();
}

QString joinLines(const QString& text, const QString& separator)
{
    if (text.isEmpty())
        return QString();
    QString normalised = text;
    // CRLF is replaced before lone CR, so a Windows break becomes one newline rather than two.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = normalised.split(u'\n');
    // Splitting text that ends in a break leaves an empty last element. Dropping it makes "a\nb\n"
    // with "|" give "a|b|" rather than "a|b||".
    if (normalised.endsWith(u'\n'))
        lines.removeLast();
    QString result;
    for (const QString& line : lines)
        result += line + separator;
    return result;
}

QString fieldAsText(const QVariant& value, const QString& defaultText)
{
    if (value.isNull())
        return defaultText;
    return value.toString();
}

int fieldAsInt(const QVariant& value, int defaultValue)
{
    if (value.isNull())
        return defaultValue;
    // A non-null value that does not convert to a number, such as the text "abc", also falls back
    // to the default.
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : defaultValue;
}

QString fieldAsTextReplaced(const QVariant& value, QChar from, QChar to)
{
    if (value.isNull())
        return QString();
    QString text = value.toString();
    text.replace(from, to);
    return text;
}

QString removeChar(const QString& pattern, const QString& text)
{
    // An empty pattern is found at position 0 of any text, so without this return the loop below
    // would never end.
    if (pattern.isEmpty())
        return text;
    QString result = text;
    int at;
    // Only the first character of each match is removed, and then the search starts again. For
    // example "aab" with pattern "ab" gives "ab" and then "b".
    while ((at = result.indexOf(pattern)) >= 0)
        result.remove(at, 1);
    return result;
}

} // namespace Helpers
