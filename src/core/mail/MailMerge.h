#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

/**
 * Personalises a newsletter: every "[field]" placeholder of the address view (any letter case) becomes the
 * recipient's value, then "[ido]" the time of day and "[datumido]" date and time.
 */
namespace MailMerge {

using Clock = std::function<QDateTime()>;

/** "[" + name + "]" for each field of the address view, in view order. */
QStringList placeholders();

/** Replaces every occurrence of @p pattern in @p text, ignoring case, left to right and without overlap. */
QString replaceAll(const QString& text, const QString& pattern, const QString& value);

/** Lines of @p text: CR LF, LF and CR end a line; a final line break adds no empty line. */
QStringList splitLines(const QString& text);

/** The text a field's placeholder becomes: empty for null, else the field's display text. */
QString fieldText(int field, const QVariant& value);

/**
 * Merges @p values (the eleven values of the address view, in its order) into @p lines in place. Each field is
 * replaced in view order on the result of the previous replacement, so a value holding a later field's
 * placeholder is replaced again and one holding an earlier field's is not. @p clock is read once for "[ido]"
 * and once more for "[datumido]".
 */
void mergeFields(QStringList& lines, const QVariantList& values, const Clock& clock = &QDateTime::currentDateTime);

} // namespace MailMerge
