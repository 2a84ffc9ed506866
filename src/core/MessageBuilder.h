#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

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
};

/**
 * Turns a MailMessage into RFC 5322 text: headers, a plain-text body in ISO-8859-2 when every character fits
 * (UTF-8 otherwise), quoted-printable when the body is not plain ASCII, attachments uuencoded after the body.
 * Addresses and header values holding a control character (CR and LF above all) are refused, so nothing
 * typed or imported can add a header or an SMTP command.
 */
class MessageBuilder
{
public:
    /** Builds the message into @p out; false with the reason in errorString() when a value is unusable. */
    bool build(const MailMessage& message, QByteArray& out);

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

private:
    QString m_error;
    QString m_envelopeFrom;
    QString m_envelopeTo;
    QString m_charset;
    QDateTime m_date;
};
