/*
 * Collects warnings to show before a send run starts and turns them into a question. findings
 * looks in the body and subject for bracketed names that are neither address fields nor the two
 * clock placeholders. It also reports an empty subject and missing attachment files, and says when
 * no unsent record lies between the current one and the end. question lists the findings under a
 * fixed header.
 */
#include "mail/PreSendCheck.h"

#include "addresses/AddressTable.h"
#include "mail/SendRun.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace PreSendCheck {

QStringList unknownPlaceholders(const QString& text)
{
    // A name in brackets that starts with a letter: "[Nevv]" is a typing error, "[1]" or "[ ]" is just text.
    static const QRegularExpression Placeholder(QStringLiteral("\\[(\\p{L}[\\p{L}\\p{N}_]*)\\]"));
    QStringList unknown;
    // Each unknown placeholder is reported once, brackets included, in the order first seen:
    // "[Nevv] [Nevv]" gives one entry.
    for (auto it = Placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        // ido and datumido are accepted in any letter case, matching the case-insensitive
        // replacement in MailMerge.
        if (AddressTable::fieldIndex(name) >= 0 || name.compare(QLatin1String("ido"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("datumido"), Qt::CaseInsensitive) == 0)
            continue;
        if (!unknown.contains(m.captured(0)))
            unknown << m.captured(0);
    }
    return unknown;
}

QStringList findings(const SendContent& content, AddressTable& table)
{
    QStringList out;
    const QStringList inText = unknownPlaceholders(content.bodyLines.join(u'\n'));
    if (!inText.isEmpty())
        out << QStringLiteral("ismeretlen mező a szövegben: %1").arg(inText.join(QStringLiteral(", ")));
    const QStringList inSubject = unknownPlaceholders(content.subject);
    if (!inSubject.isEmpty())
        out << QStringLiteral("ismeretlen mező a tárgyban: %1").arg(inSubject.join(QStringLiteral(", ")));
    if (content.subject.trimmed().isEmpty())
        out << QStringLiteral("a tárgy üres");
    for (const QString& path : content.attachments) {
        // Empty paths are ignored, as MessageBuilder ignores them; any other path must name a
        // regular file.
        if (!path.isEmpty() && !QFileInfo(path).isFile())
            out << QStringLiteral("a csatolt file nem található: %1").arg(path);
    }
    // The run goes from the current record to the end of the view and skips those already sent.
    const int from = std::max(table.position(), 1);
    int index = 0;
    bool unsent = false;
    table.scan([&](const QVariantList& values) {
        // index counts records from 1, and a position below 1 counts as the first record; records
        // before from are skipped.
        if (++index < from)
            return true;
        const QVariant sent = values.value(AddressTable::Kuldve);
        // A missing, null or false value counts as unsent; the lambda returns false at the first
        // such record and true otherwise, so unsent holds the state of the last record visited.
        unsent = !sent.isValid() || sent.isNull() || !sent.toBool();
        return !unsent;
    });
    if (!unsent)
        out << QStringLiteral("a listában (az aktuális címzettől a végéig) nincs elküldetlen címzett");
    return out;
}

QString question(const QStringList& findings)
{
    QString text = QStringLiteral("A küldés előtt:\n");
    // Each finding becomes a bullet line between the fixed header and the closing question.
    for (const QString& f : findings)
        text += QStringLiteral("• ") + f + u'\n';
    return text + QStringLiteral("\nElindítja mégis?");
}

} // namespace PreSendCheck
