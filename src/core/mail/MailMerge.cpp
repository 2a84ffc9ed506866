/*
 * Builds bracketed placeholders from the address view's field list and puts each recipient's
 * values into a newsletter's lines. mergeFields joins the lines with CR LF. It replaces each field
 * placeholder in field order through replaceAll and fieldText, then the two clock placeholders. It
 * then splits the result back with splitLines, so a value that holds line breaks adds lines.
 */
#include "mail/MailMerge.h"

#include "addresses/AddressFields.h"

namespace MailMerge {

QStringList placeholders()
{
    QStringList list;
    for (const AddressField& field : AddressFields::list())
        list << QLatin1Char('[') + field.name + QLatin1Char(']');
    return list;
}

QString replaceAll(const QString& text, const QString& pattern, const QString& value)
{
    // An empty pattern returns the text unchanged; without this guard indexOf would match at the
    // same position again and again and the loop below would never end.
    if (pattern.isEmpty())
        return text;
    qsizetype at = text.indexOf(pattern, 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString result;
    result.reserve(text.size() + value.size());
    qsizetype from = 0;
    // Matching ignores case and resumes just after each match, so matches never overlap: "[x][X]"
    // with pattern "[x]" and value "1" gives "11".
    while (at >= 0) {
        result += QStringView(text).mid(from, at - from);
        result += value;
        from = at + pattern.size();
        at = text.indexOf(pattern, from, Qt::CaseInsensitive);
    }
    result += QStringView(text).mid(from);
    return result;
}

QString fieldText(int field, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    return AddressFields::displayText(field, value);
}

QStringList splitLines(const QString& text)
{
    // The way a text list takes a text: CR LF, LF and CR all end a line, and a final line break does not
    // start another line.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            // CR followed by LF counts as one break: "a\r\nb\r" gives ["a","b"], while "a\n\nb"
            // gives ["a","","b"].
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

void mergeFields(QStringList& lines, const QVariantList& values, const Clock& clock)
{
    static const QString LineBreak = QStringLiteral("\r\n");
    QString text;
    // Every line, the last included, gets a trailing CR LF; because splitLines adds no line after
    // a final break, an untouched text splits back into the same lines.
    for (const QString& line : std::as_const(lines))
        text += line + LineBreak;

    const auto& fields = AddressFields::list();
    for (int i = 0; i < fields.size(); ++i) {
        const QString pattern = QLatin1Char('[') + fields.at(i).name + QLatin1Char(']');
        // When values is shorter than the field list, the missing fields merge as empty text
        // through the invalid QVariant.
        if (text.contains(pattern, Qt::CaseInsensitive))
            text = replaceAll(text, pattern, fieldText(i, i < values.size() ? values.at(i) : QVariant()));
    }
    if (text.contains(QLatin1String("[ido]"), Qt::CaseInsensitive))
        text = replaceAll(text, QStringLiteral("[ido]"), clock().toString(QStringLiteral("HH:mm:ss")));
    if (text.contains(QLatin1String("[datumido]"), Qt::CaseInsensitive))
        text = replaceAll(text, QStringLiteral("[datumido]"), clock().toString(QStringLiteral("yyyy.MM.dd HH:mm")));

    lines = splitLines(text);
}

} // namespace MailMerge
