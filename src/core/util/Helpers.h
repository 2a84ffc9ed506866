#pragma once

#include <QDate>
#include <QRect>
#include <QString>
#include <QVariant>

/** Small conversions that every window of both programs uses. None of them keeps state. */
namespace Helpers {

/** Field @p field (from 1) of @p line split at @p delimiter; no quoting, field 0 or past the end gives "". */
QString pickField(QChar delimiter, const QString& line, int field);

/** Reads a whole number from loose text ("12 db" gives 12); anything not a plain 32-bit number gives 0. */
int lenientNumber(const QString& text);

/** Turns a title into something safe for a file name: punctuation to "-", accented letters to "_", lower case. */
QString cleanFileName(const QString& text);

/** Every line of @p text followed by @p separator ("a\nb", "|" gives "a|b|"). */
QString joinLines(const QString& text, const QString& separator);

QString fieldAsText(const QVariant& value, const QString& defaultText = QString());
int fieldAsInt(const QVariant& value, int defaultValue = 0);
QString fieldAsTextReplaced(const QVariant& value, QChar from, QChar to);

/** Deletes, while @p pattern occurs in @p text, the character where it first occurs. */
QString removeChar(const QString& pattern, const QString& text);

inline int monthOf(QDate date)
{
    return date.month();
}
inline int dayOf(QDate date)
{
    return date.day();
}

/** Each side one pixel inwards. */
inline QRect insetRect(const QRect& r)
{
    return r.adjusted(1, 1, -1, -1);
}

} // namespace Helpers
