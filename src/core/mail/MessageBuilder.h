#pragma once

#include "mail/AttachmentCache.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

/** How attachments travel: as MIME parts, or uuencoded after the body as older mail programs expect. */
enum class AttachmentLayout { Mime, Uue };

/** What one outgoing newsletter message is made of. */
struct MailMessage
{
    QString to; // the recipient's address as stored
    QString from; // sender address
    QString fromName; // sender display name, may be empty
    QString organization; // Organization header, left out when empty
    QString subject; // sent as given, never merged
    QStringList bodyLines; // already merged
    QStringList attachments; // file paths; a path whose file does not exist is left out
    AttachmentLayout attachmentLayout = AttachmentLayout::Mime;
    QString unsubscribeMail; // List-Unsubscribe: a mailto address, left out when empty
    QString unsubscribeUrl; // List-Unsubscribe: an address already merged for this recipient, left out when empty
};

/**
 * Turns a MailMessage into RFC 5322 text: headers, a plain-text body in ISO-8859-2 when every character fits
 * (UTF-8 otherwise), quoted-printable when the body is not plain ASCII. Attachments go as base64 parts of a
 * multipart/mixed message (a message without attachments stays a single text part), or uuencoded after the body
 * in the old layout. Addresses and header values holding a control character (CR and LF above all) are refused,
 * so nothing typed or imported can add a header or an SMTP command.
 */
class MessageBuilder
{
public:
    /** Builds the message into @p out; false with the reason in errorString() when a value is unusable. */
    bool build(const MailMessage& message, QByteArray& out);
    /**
     * Builds the message as pieces whose attachments are encoded only when the message is sent
     * (AttachmentCache::resolve); an attachment file that does not exist now is left out.
     */
    bool build(const MailMessage& message, MessagePieces& out);

    QString errorString() const { return m_error; }
    /** The bare addresses for the SMTP envelope, valid after a successful build(). */
    QString envelopeFrom() const { return m_envelopeFrom; }
    QString envelopeTo() const { return m_envelopeTo; }
    /** "ISO-8859-2" or "UTF-8": what the last message was written in. */
    QString charset() const { return m_charset; }

    /** Fixes the Date header (tests); an invalid value means the clock. */
    void setDate(const QDateTime& date) { m_date = date; }

    static bool hasControlCharacter(const QString& text);
    /**
     * True when @p address holds a blank, a comma or an angle bracket: in the SMTP envelope such an address
     * would become a list or carry command parameters.
     */
    static bool hasAddressDelimiter(const QString& address);
    static inline const QString AddressDelimiterText
        = QStringLiteral("Az E-Mail cím nem tartalmazhat szóközt, vesszőt, < vagy > jelet.");
    /** The address inside "Name <address>", else the trimmed text. */
    static QString bareAddress(const QString& text);
    /** An RFC 2047 header value: plain when ASCII, otherwise base64 encoded words of at most 75 characters. */
    static QByteArray encodeHeaderText(const QString& text, const QByteArray& charset);
    static QByteArray quotedPrintable(const QByteArray& text);
    /** A uuencoded block "begin 644 name" ... "end", CR LF lines. */
    static QByteArray uuencode(const QByteArray& data, const QByteArray& name);
    /** The List-Unsubscribe value (RFC 2369): "<mailto:...>, <https://...>", folded; empty when both are empty. */
    static QByteArray listUnsubscribe(const QString& mail, const QString& url);
    /**
     * The name parameter @p param of a MIME header: a quoted string when ASCII, otherwise UTF-8 with RFC 2231
     * encoding and continuations, each piece on a folded line of its own.
     */
    static QByteArray fileNameParameter(const QByteArray& param, const QString& name);

private:
    bool check(const MailMessage& message);

    QString m_error;
    QString m_envelopeFrom;
    QString m_envelopeTo;
    QString m_charset;
    QDateTime m_date;
};
