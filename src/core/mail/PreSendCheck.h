#pragma once

#include <QString>
#include <QStringList>

class AddressTable;
struct SendContent;

/**
 * What is worth a word before a run starts: placeholders that match no field, an empty subject, attachment files
 * that are gone, and no unsent recipient from the current record of the view to its end. Each finding is one
 * Hungarian line; none means the run can start without a question.
 */
namespace PreSendCheck {

/** The "[name]" placeholders of @p text that are neither a field of the address view nor "[ido]"/"[datumido]". */
QStringList unknownPlaceholders(const QString& text);

/** Every finding for @p content over @p table's view, in a fixed order. */
QStringList findings(const SendContent& content, AddressTable& table);

/** The question that lists @p findings: "A küldés előtt: … Elindítja mégis?". */
QString question(const QStringList& findings);

} // namespace PreSendCheck
