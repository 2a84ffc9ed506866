#pragma once

#include <QString>

/**
 * Hands a message to the user's own mail program, which opens its compose window with the subject, the text
 * and the attachment filled in; the user chooses the recipients (when none is given) and sends. On Windows
 * through Simple MAPI, elsewhere through xdg-email. Shows nothing itself.
 *
 * Result: -1 when the mail interface cannot be reached (no MAPI library, no xdg-email); 1 when the MAPI library
 * has no MAPISendMail (the same value as the user's cancel); otherwise the interface's own result, 0 on success.
 * Empty texts count as not given.
 */
int SendViaMapi(const QString& subject, const QString& body, const QString& attachment, const QString& senderName,
    const QString& senderAddress, const QString& recipientName, const QString& recipientAddress);
