/*
 * Builds a complete plain-text mail message as bytes ready for SMTP and records the envelope
 * sender and recipient. build() rejects control characters in header values and empty, delimited
 * or non-ASCII addresses, then reads the attachments. It picks ISO-8859-2 when all text fits it
 * and UTF-8 otherwise, encodes body lines and uuencoded attachments in that charset, and chooses
 * 7bit or quoted-printable. Non-ASCII header text becomes RFC 2047 encoded words, and long header
 * lines are folded. Failures leave their reason in m_error; a valid m_date replaces the current
 * time.
 */
#include "MessageBuilder.h"

#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>
#include <QUuid>

#include <algorithm>

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

QByteArray encodeIn(const QString& text, const QByteArray& charset)
{
    if (charset == "UTF-8")
        return text.toUtf8();
    // Any charset other than "UTF-8" is encoded as Latin-2.
    return TextCodec::toLatin2(text);
}

QString rfc5322Date(const QDateTime& when)
{
    // The offset goes from seconds to minutes: +7200 s gives 120, written as +0200.
    const int offset = when.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? u'-' : u'+';
    const int abs = offset < 0 ? -offset : offset;
    // The C locale keeps day and month names in English.
    return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + sign
        + QStringLiteral("%1%2").arg(abs / 60, 2, 10, QChar(u'0')).arg(abs % 60, 2, 10, QChar(u'0'));
}

// Folds a header line of ASCII words at spaces so that lines stay near 78 characters (RFC 5322 2.1.1).
QByteArray fold(const QByteArray& line)
{
    // A line that already contains CR LF is already folded (joined encoded words) and is left as
    // it is.
    if (line.size() <= 78 || line.contains(Crlf))
        return line;
    QByteArray out;
    qsizetype start = 0;
    while (line.size() - start > 78) {
        const qsizetype cut = line.lastIndexOf(' ', start + 78);
        // When no space lies after start within 78 characters, the rest is left unfolded.
        if (cut <= start)
            break;
        out += line.mid(start, cut - start) + Crlf;
        start = cut; // the space starts the continuation line
    }
    return out + line.mid(start);
}

QByteArray quotedName(const QString& name)
{
    QByteArray q = name.toLatin1();
    // Backslash and double quote are escaped, so A"B becomes "A\"B".
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

} // namespace

bool MessageBuilder::hasControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        // Rejects C0 controls, DEL, C1 controls and the Unicode line and paragraph separators, any
        // of which could break a header line.
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

bool MessageBuilder::hasAddressDelimiter(const QString& address)
{
    return std::any_of(
        address.cbegin(), address.cend(), [](QChar c) { return c == u'<' || c == u'>' || c == u',' || c.isSpace(); });
}

QString MessageBuilder::bareAddress(const QString& text)
{
    const qsizetype open = text.lastIndexOf(u'<');
    const qsizetype close = text.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        return text.mid(open + 1, close - open - 1).trimmed();
    return text.trimmed();
}

QByteArray MessageBuilder::encodeHeaderText(const QString& text, const QByteArray& charset)
{
    // ASCII text that contains "=?" is still encoded so a reader does not take it for an encoded
    // word.
    if (isAscii(text) && !text.contains(QLatin1String("=?")))
        return text.toLatin1();
    const QByteArray prefix = "=?" + charset + "?B?";
    // An encoded word is at most 75 characters. For "=?ISO-8859-2?B?" (15 bytes) room is 58 and
    // maxBytes 42; for UTF-8 (10 bytes) room is 63 and maxBytes 45. A whole number of 3-byte
    // groups keeps the Base64 free of padding except in the last word.
    const int room = 75 - int(prefix.size()) - 2;
    const int maxBytes = room / 4 * 3;
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Never split a surrogate pair or a UTF-8 sequence across two encoded words (RFC 2047 5.3).
        qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = encodeIn(text.mid(i, len), charset);
        i += len - 1;
        // A word is closed before the character that would overflow it, so each character's bytes
        // stay in one word.
        if (chunk.size() + bytes.size() > maxBytes) {
            words << prefix + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << prefix + chunk.toBase64() + "?=";
    // Words are separated by CR LF and a space, so a long header becomes continuation lines.
    return words.join(Crlf + ' ');
}

QByteArray MessageBuilder::quotedPrintable(const QByteArray& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3 / 2);
    // The text is split on LF, any CR is stripped, and the lines are joined again with CR LF. The
    // last piece gets no line end.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line.at(i));
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // Printable characters other than '=' stay literal, as do space and tab unless they
            // end the line: a trailing space becomes =20.
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = QByteArray("=") + Hex[c >> 4] + Hex[c & 15];
            // Soft line break: encoded lines stay within 76 characters (RFC 2045 6.7).
            if (column + piece.size() > (last ? 76 : 75)) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += int(piece.size());
        }
        if (n < lines.size() - 1)
            out += Crlf;
    }
    return out;
}

QByteArray MessageBuilder::uuencode(const QByteArray& data, const QByteArray& name)
{
    // A zero value is written as a backtick instead of a space.
    auto enc = [](int v) { return char(v ? v + 32 : '`'); };
    QByteArray out = "begin 644 " + name + Crlf;
    // Each line holds up to 45 bytes as 60 characters after a length character. A short last group
    // is padded with zero bytes.
    for (qsizetype pos = 0; pos < data.size(); pos += 45) {
        const QByteArray part = data.mid(pos, 45);
        out += enc(int(part.size()));
        for (qsizetype i = 0; i < part.size(); i += 3) {
            const int a = uchar(part.at(i));
            const int b = i + 1 < part.size() ? uchar(part.at(i + 1)) : 0;
            const int c = i + 2 < part.size() ? uchar(part.at(i + 2)) : 0;
            out += enc(a >> 2);
            out += enc(((a << 4) | (b >> 4)) & 63);
            out += enc(((b << 2) | (c >> 6)) & 63);
            out += enc(c & 63);
        }
        out += Crlf;
    }
    // The backtick line is a zero-length line, ending the data before "end".
    return out + "`" + Crlf + "end" + Crlf;
}

bool MessageBuilder::build(const MailMessage& message, QByteArray& out)
{
    out.clear();
    m_error.clear();
    const struct
    {
        const QString& value;
        const char* what;
    } checks[] = {
        { message.to, "A címzett címe" },
        { message.from, "A küldő címe" },
        { message.fromName, "A küldő neve" },
        { message.organization, "A cég neve" },
        { message.subject, "A tárgy" },
    };
    for (const auto& check : checks) {
        if (hasControlCharacter(check.value)) {
            m_error = QString::fromUtf8(check.what)
                + QStringLiteral(" vezérlőkaraktert (például sortörést) "
                                 "tartalmaz, a levél nem ment el.");
            return false;
        }
    }
    m_envelopeTo = bareAddress(message.to);
    m_envelopeFrom = bareAddress(message.from);
    if (m_envelopeTo.isEmpty()) {
        m_error = QStringLiteral("Nincs címzett megadva.");
        return false;
    }
    if (m_envelopeFrom.isEmpty()) {
        m_error = QStringLiteral("Nincs küldő E-Mail cím megadva.");
        return false;
    }
    if (hasAddressDelimiter(m_envelopeTo)) {
        m_error = QStringLiteral("Hibás címzett: ") + AddressDelimiterText;
        return false;
    }
    if (hasAddressDelimiter(m_envelopeFrom)) {
        m_error = QStringLiteral("Hibás küldő E-Mail cím: ") + AddressDelimiterText;
        return false;
    }
    if (!isAscii(m_envelopeTo) || !isAscii(m_envelopeFrom)) {
        m_error = QStringLiteral("Az E-Mail cím ékezetes betűt tartalmaz, ezt a kiszolgáló nem fogadja el.");
        return false;
    }

    struct Attachment
    {
        QString name;
        QByteArray data;
    };
    QList<Attachment> attachments;
    for (const QString& path : message.attachments) {
        // Empty or non-file paths are skipped silently; an existing file that cannot be read fails
        // the whole build.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("A csatolt állomány nem olvasható: %1: %2").arg(path, file.errorString());
            return false;
        }
        QString name = QFileInfo(path).fileName();
        for (QChar& c : name) {
            // Control characters in an attachment name become underscores, so the name cannot
            // break the begin line.
            if (hasControlCharacter(QString(c)))
                c = u'_';
        }
        attachments.append({ name, file.readAll() });
    }

    // The charset is chosen over every text that is encoded: subject, names, organization, body
    // lines and attachment names.
    QString allText = message.subject + message.fromName + message.organization;
    for (const QString& line : message.bodyLines)
        allText += line;
    for (const Attachment& a : std::as_const(attachments))
        allText += a.name;
    const QByteArray charset
        = TextCodec::fitsLatin2(allText) ? QByteArrayLiteral("ISO-8859-2") : QByteArrayLiteral("UTF-8");
    m_charset = QString::fromLatin1(charset);

    QByteArray body;
    for (const QString& line : message.bodyLines)
        body += encodeIn(line, charset) + Crlf;
    for (const Attachment& a : std::as_const(attachments))
        body += Crlf + uuencode(a.data, encodeIn(a.name, charset));
    const bool plain = std::all_of(body.cbegin(), body.cend(), [](char c) { return uchar(c) < 128; });
    bool shortLines = true;
    for (qsizetype start = 0; start < body.size();) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        // Lines are measured up to the LF, CR included. Any line over 998 bytes, or any byte of
        // 128 or more, forces quoted-printable.
        if (end - start > 998) {
            shortLines = false;
            break;
        }
        start = end + 1;
    }
    const bool sevenBit = plain && shortLines;

    const QDateTime now = m_date.isValid() ? m_date : QDateTime::currentDateTime();
    QString domain = m_envelopeFrom.contains(u'@') ? m_envelopeFrom.section(u'@', -1) : QString();
    // The Message-ID domain keeps only ASCII letters, digits, dots and hyphens from the sender's
    // domain, and falls back to localhost when nothing is left.
    domain.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == u'.' || c == u'-') || c.unicode() > 127; });
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");

    QByteArray from;
    if (message.fromName.isEmpty())
        from = m_envelopeFrom.toLatin1();
    else if (isAscii(message.fromName) && !message.fromName.contains(QLatin1String("=?")))
        from = quotedName(message.fromName) + " <" + m_envelopeFrom.toLatin1() + '>';
    else
        from = encodeHeaderText(message.fromName, charset) + " <" + m_envelopeFrom.toLatin1() + '>';

    out.reserve(body.size() * 11 / 10 + 1024);
    out += "Date: " + rfc5322Date(now).toLatin1() + Crlf;
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toLatin1()
        + '>' + Crlf;
    out += "From: " + from + Crlf;
    out += "To: " + m_envelopeTo.toLatin1() + Crlf;
    out += fold("Subject: " + encodeHeaderText(message.subject, charset)) + Crlf;
    if (!message.organization.isEmpty())
        out += fold("Organization: " + encodeHeaderText(message.organization, charset)) + Crlf;
    out += "MIME-Version: 1.0" + Crlf;
    out += "Content-Type: text/plain; charset=" + charset + Crlf;
    out += "Content-Transfer-Encoding: " + QByteArray(sevenBit ? "7bit" : "quoted-printable") + Crlf;
    out += Crlf;
    out += sevenBit ? body : quotedPrintable(body);
    // The message always ends with CR LF.
    if (!out.endsWith(Crlf))
        out += Crlf;
    return true;
}
