#include "mail/UnsubscribeLink.h"

#include "addresses/AddressTable.h"
#include "mail/MailMerge.h"

#include <QUrl>

#include <algorithm>

namespace UnsubscribeLink {

QString merge(const QString& link, const QVariantList& values)
{
    QString out;
    qsizetype pos = 0;
    // One left-to-right pass: a value is never searched for placeholders again.
    while (pos < link.size()) {
        const qsizetype open = link.indexOf(u'[', pos);
        const qsizetype close = open < 0 ? -1 : link.indexOf(u']', open + 1);
        if (open < 0 || close < 0) {
            out += QStringView(link).mid(pos);
            break;
        }
        out += QStringView(link).mid(pos, open - pos);
        const int field = AddressTable::fieldIndex(link.mid(open + 1, close - open - 1));
        if (field < 0) {
            out += u'[';
            pos = open + 1;
            continue;
        }
        const QString value = MailMerge::fieldText(field, values.value(field));
        out += QString::fromLatin1(QUrl::toPercentEncoding(value));
        pos = close + 1;
    }
    out = out.trimmed();
    // Accented letters typed into the link itself (a host or a path) go out in their encoded form.
    if (std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c.unicode() > 127; }))
        out = QString::fromLatin1(QUrl(out, QUrl::TolerantMode).toEncoded());
    return out;
}

} // namespace UnsubscribeLink
