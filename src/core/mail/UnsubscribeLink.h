#pragma once

#include <QString>
#include <QVariantList>

/** The unsubscribe address of one recipient: the link setting with its placeholders filled in, URL-encoded. */
namespace UnsubscribeLink {

/**
 * Replaces each "[field]" placeholder of @p link (any letter case) with the recipient's value in @p values
 * (the eleven values of the address view), percent-encoded as UTF-8, so no value can end the address, add a
 * parameter or break the header line. The rest of the link is left as typed.
 */
QString merge(const QString& link, const QVariantList& values);

} // namespace UnsubscribeLink
