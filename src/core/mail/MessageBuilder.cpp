/*
 * Turns a MailMessage into the pieces of an RFC 5322 message. The piece-building build first runs
 * check, which vets the header values and the envelope addresses and stores the bare addresses. It
 * then chooses the charset and transfer encoding from the whole text, writes the headers and emits
 * MessagePiece entries whose file parts AttachmentCache encodes later. The byte-array build
 * resolves those pieces at once and concatenates them. The static helpers do the header,
 * quoted-printable, RFC 2231 and List-Unsubscribe encoding that both attachment layouts share.
 */
#include "mail/MessageBuilder.h"

#include "io/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringEncoder>
#include <QUuid>

#include <algorithm>

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");

bool isAscii(const QString& text)
{
    // Each UTF-16 unit is checked, so any surrogate pair fails; empty text counts as ASCII.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

QByteArray encodeIn(const QString& text, const QByteArray& charset)
{
    // Only the exact name "UTF-8" selects UTF-8; any other charset goes through
    // TextCodec::toLatin2.
    if (charset == "UTF-8")
        return text.toUtf8();
    return TextCodec::toLatin2(text);
}

QString rfc5322Date(const QDateTime& when)
{
    // The UTC offset in minutes, written as a sign and HHMM: 3600 s gives "+0100", -5400 s gives
    // -90 and "-0130", UTC gives "+0000". The C locale keeps day and month names in English
    // whatever the user's locale.
    const int offset = when.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? u'-' : u'+';
    const int abs = offset < 0 ? -offset : offset;
    return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + sign
        + QStringLiteral("%1%2").arg(abs / 60, 2, 10, QChar(u'0')).arg(abs % 60, 2, 10, QChar(u'0'));
}

// Folds a header line of ASCII words at spaces so that lines stay near 78 characters (RFC 5322 2.1.1).
QByteArray fold(const QByteArray& line)
{
    // A line that already holds CR LF counts as folded (encodeHeaderText joins its words that way)
    // and is left alone.
    if (line.size() <= 78 || line.contains(Crlf))
        return line;
    QByteArray out;
    qsizetype start = 0;
    while (line.size() - start > 78) {
        // Searches backward from position start + 78 for a space past start; when there is none,
        // the rest stays one long line rather than being cut inside a word.
        const qsizetype cut = line.lastIndexOf(' ', start + 78);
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
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // before each quote would be doubled too.
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

} // namespace

bool MessageBuilder::hasControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        // Refuses C0 controls (tab included), DEL, the C1 controls and the Unicode line and
        // paragraph separators.
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

bool MessageBuilder::hasAddressDelimiter(const QString& address)
{
    // isSpace also catches tabs and other Unicode blanks, not only the ASCII space.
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
    // ASCII text holding "=?" is encoded as well, since a reader would otherwise take it for the
    // start of an encoded word; empty text returns empty.
    if (isAscii(text) && !text.contains(QLatin1String("=?")))
        return text.toLatin1();
    const QByteArray prefix = "=?" + charset + "?B?";
    // The base64 room inside one 75-character word after the prefix and the closing "?=", rounded
    // down to whole 3-byte groups: "=?UTF-8?B?" is 10 long, giving room 63, 45 bytes, 60 base64
    // characters and a 72-character word; "=?ISO-8859-2?B?" gives 42 bytes and a 73-character
    // word.
    const int room = 75 - int(prefix.size()) - 2;
    const int maxBytes = room / 4 * 3;
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Never split a surrogate pair or a UTF-8 sequence across two encoded words (RFC 2047 5.3).
        qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = encodeIn(text.mid(i, len), charset);
        i += len - 1;
        // A character whose bytes would overflow the chunk starts a new word, so each word decodes
        // on its own.
        if (chunk.size() + bytes.size() > maxBytes) {
            words << prefix + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << prefix + chunk.toBase64() + "?=";
    // Adjacent encoded words on continuation lines decode as one text, because the white space
    // between them is ignored (RFC 2047 6.2).
    return words.join(Crlf + ' ');
}

QByteArray MessageBuilder::quotedPrintable(const QByteArray& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3 / 2);
    // Splitting on LF and dropping a trailing CR makes CR LF and bare LF both come out as CR LF; a
    // text ending in a line break leaves a final empty piece, so the output ends with CR LF too.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line.at(i));
            // Inside a line a piece must leave one column for the "=" of a soft break, hence 75;
            // the last piece may reach column 76 because no break follows it.
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // Space and tab pass unchanged except at line end, where they become "=20" or "=09"
            // because transport may strip trailing blanks; "=" itself always becomes "=3D".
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
        // No CR LF follows the last piece, so a text without a closing line break gets none.
        if (n < lines.size() - 1)
            out += Crlf;
    }
    return out;
}

QByteArray MessageBuilder::uuencode(const QByteArray& data, const QByteArray& name)
{
    // The "`" line is the zero-length line that ends uuencoded data, before "end".
    return "begin 644 " + name + Crlf + AttachmentCache::uuencodeLines(data) + "`" + Crlf + "end" + Crlf;
}

QByteArray MessageBuilder::listUnsubscribe(const QString& mail, const QString& url)
{
    QList<QByteArray> entries;
    // Both values are trimmed; within build, check has already refused non-ASCII values, so
    // toLatin1 loses nothing there.
    if (!mail.trimmed().isEmpty())
        entries << "<mailto:" + mail.trimmed().toLatin1() + '>';
    if (!url.trimmed().isEmpty())
        entries << '<' + url.trimmed().toLatin1() + '>';
    if (entries.isEmpty())
        return QByteArray();
    // One address a line when both do not fit on one (RFC 5322 2.2.3: folding at the white space after a comma).
    const QByteArray joined = entries.join(", ");
    // The header name's length is added so the whole header line is measured against 78.
    if (joined.size() + qsizetype(sizeof("List-Unsubscribe: ")) <= 78)
        return joined;
    return entries.join("," + Crlf + ' ');
}

QByteArray MessageBuilder::fileNameParameter(const QByteArray& param, const QString& name)
{
    if (isAscii(name)) {
        QByteArray q = name.toLatin1();
        q.replace('\\', "\\\\").replace('"', "\\\"");
        return param + "=\"" + q + '"';
    }
    // RFC 2231: charset, empty language, and percent-encoding of everything but attribute characters, cut
    // into numbered pieces so no line grows long; a piece never splits a "%XX".
    static const QByteArray Keep = "!#$&+-.^_`|~";
    // toPercentEncoding keeps ASCII letters, digits and "-._~" anyway; Keep adds the other
    // attribute characters, and every other byte becomes "%XX".
    const QByteArray encoded = name.toUtf8().toPercentEncoding(Keep);
    QList<QByteArray> pieces;
    qsizetype start = 0;
    while (start < encoded.size()) {
        qsizetype end = std::min<qsizetype>(start + 60, encoded.size());
        if (end < encoded.size()) {
            // When a 60-character cut would land inside a "%XX", the piece ends before its '%':
            // with '%' at end - 2 the cut moves back 2, so the whole "%C3" starts the next piece.
            if (encoded.at(end - 1) == '%')
                end -= 1;
            else if (end >= 2 && encoded.at(end - 2) == '%')
                end -= 2;
        }
        pieces << encoded.mid(start, end - start);
        start = end;
    }
    // A single piece takes the plain form name*=UTF-8''...; several become name*0*=UTF-8''...,
    // name*1*=..., and only the first names the charset.
    if (pieces.size() == 1)
        return param + "*=UTF-8''" + pieces.constFirst();
    QByteArray out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += ';' + Crlf + ' ';
        out += param + '*' + QByteArray::number(i) + '*' + '=' + (i == 0 ? "UTF-8''" : "") + pieces.at(i);
    }
    return out;
}

bool MessageBuilder::check(const MailMessage& message)
{
    // Resetting first means that a success never reports the reason of an earlier failure.
    m_error.clear();
    // The table holds references to the message's fields and lives only within this call; the
    // first value with a control character names itself in the error.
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
        { message.unsubscribeMail, "A leiratkozás e-mail címe" },
        { message.unsubscribeUrl, "A leiratkozás linkje" },
    };
    for (const auto& check : checks) {
        if (hasControlCharacter(check.value)) {
            m_error = QString::fromUtf8(check.what)
                + QStringLiteral(" vezérlőkaraktert (például sortörést) "
                                 "tartalmaz, a levél nem ment el.");
            return false;
        }
    }
    // Inside "<...>" of List-Unsubscribe only plain ASCII without spaces or angle brackets can stand.
    for (const QString& value : { message.unsubscribeMail.trimmed(), message.unsubscribeUrl.trimmed() }) {
        if (!isAscii(value) || value.contains(u' ') || value.contains(u'<') || value.contains(u'>')) {
            m_error = QStringLiteral("A leiratkozás címe vagy linkje szóközt, ékezetes betűt vagy <> jelet "
                                     "tartalmaz, a levél nem ment el.");
            return false;
        }
    }
    // The envelope addresses are stored before they are validated, so after a failed check they
    // may hold the refused message's values.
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
    // Delimiters are tested on the bare address, so blanks in a display name around "<...>" are
    // allowed.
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
    return true;
}

bool MessageBuilder::build(const MailMessage& message, QByteArray& out)
{
    out.clear();
    MessagePieces pieces;
    if (!build(message, pieces))
        return false;
    // AttachmentCache reads and encodes the file pieces; its failure reason goes straight into
    // m_error.
    AttachmentCache cache;
    QList<QByteArray> parts;
    if (!cache.resolve(pieces, parts, &m_error))
        return false;
    // Summing the sizes first lets out be allocated once.
    qsizetype total = 0;
    for (const QByteArray& part : std::as_const(parts))
        total += part.size();
    out.reserve(total);
    for (const QByteArray& part : std::as_const(parts))
        out += part;
    return true;
}

bool MessageBuilder::build(const MailMessage& message, MessagePieces& out)
{
    out.clear();
    if (!check(message))
        return false;

    struct Attachment
    {
        QString path;
        QString name;
    };
    QList<Attachment> attachments;
    for (const QString& path : message.attachments) {
        const QFileInfo info(path);
        // Empty paths and paths that are not regular files, missing ones included, are dropped
        // silently; an existing file that cannot be read stops the whole build.
        if (path.isEmpty() || !info.isFile())
            continue;
        if (!info.isReadable()) {
            m_error = QStringLiteral("A csatolt állomány nem olvasható: %1").arg(path);
            return false;
        }
        QString name = info.fileName();
        // Each UTF-16 unit of the name is checked alone: surrogate halves lie above the control
        // ranges and stay, while a control character becomes '_' so the name cannot break a header
        // line.
        for (QChar& c : name) {
            if (hasControlCharacter(QString(c)))
                c = u'_';
        }
        attachments.append({ path, name });
    }
    const bool mime = message.attachmentLayout == AttachmentLayout::Mime;

    // A MIME part names its file in UTF-8 of its own: only the uuencoded layout writes names into the body.
    QString allText = message.subject + message.fromName + message.organization;
    for (const QString& line : message.bodyLines)
        allText += line;
    if (!mime) {
        for (const Attachment& a : std::as_const(attachments))
            allText += a.name;
    }
    // ISO-8859-2 only when every character of the subject, sender name, organization, body and
    // (uuencoded layout) file names fits it; a single character outside it makes the whole message
    // UTF-8. The unsubscribe values are ASCII after check and take no part.
    const QByteArray charset
        = TextCodec::fitsLatin2(allText) ? QByteArrayLiteral("ISO-8859-2") : QByteArrayLiteral("UTF-8");
    m_charset = QString::fromLatin1(charset);

    QByteArray text;
    for (const QString& line : message.bodyLines)
        text += encodeIn(line, charset) + Crlf;
    QByteArray uueNames;
    if (!mime) {
        for (const Attachment& a : std::as_const(attachments))
            uueNames += encodeIn(a.name, charset);
    }
    // Uuencoded lines are plain ASCII of 61 characters: only the text and the names decide the encoding.
    const QByteArray decisive = text + uueNames;
    const bool plain = std::all_of(decisive.cbegin(), decisive.cend(), [](char c) { return uchar(c) < 128; });
    bool shortLines = true;
    // Lines are measured up to their LF, CR included; any line longer than 998 bytes forces
    // quoted-printable, whose soft breaks keep lines within the SMTP limit of 1000 bytes with CR
    // LF.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > 998) {
            shortLines = false;
            break;
        }
        start = end + 1;
    }
    const bool sevenBit = plain && shortLines;
    const QByteArray transfer = sevenBit ? "7bit" : "quoted-printable";

    // A valid date set through setDate wins over the clock.
    const QDateTime now = m_date.isValid() ? m_date : QDateTime::currentDateTime();
    QString domain = m_envelopeFrom.contains(u'@') ? m_envelopeFrom.section(u'@', -1) : QString();
    domain.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == u'.' || c == u'-') || c.unicode() > 127; });
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");

    QByteArray from;
    // Empty name: the bare address; an ASCII name without "=?": a quoted string; otherwise encoded
    // words.
    if (message.fromName.isEmpty())
        from = m_envelopeFrom.toLatin1();
    else if (isAscii(message.fromName) && !message.fromName.contains(QLatin1String("=?")))
        from = quotedName(message.fromName) + " <" + m_envelopeFrom.toLatin1() + '>';
    else
        from = encodeHeaderText(message.fromName, charset) + " <" + m_envelopeFrom.toLatin1() + '>';

    QByteArray head;
    head += "Date: " + rfc5322Date(now).toLatin1() + Crlf;
    head += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toLatin1()
        + '>' + Crlf;
    head += "From: " + from + Crlf;
    // The To header carries only the bare envelope address; a display name in message.to is
    // dropped.
    head += "To: " + m_envelopeTo.toLatin1() + Crlf;
    // fold only acts on a plain-ASCII value; an encoded value is already split into lines by
    // encodeHeaderText.
    head += fold("Subject: " + encodeHeaderText(message.subject, charset)) + Crlf;
    if (!message.organization.isEmpty())
        head += fold("Organization: " + encodeHeaderText(message.organization, charset)) + Crlf;
    const QByteArray unsubscribe = listUnsubscribe(message.unsubscribeMail, message.unsubscribeUrl);
    if (!unsubscribe.isEmpty()) {
        head += "List-Unsubscribe: " + unsubscribe + Crlf;
        // One-click unsubscribe is only defined for an https address (RFC 8058 3.1).
        if (message.unsubscribeUrl.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            head += "List-Unsubscribe-Post: List-Unsubscribe=One-Click" + Crlf;
    }
    head += "MIME-Version: 1.0" + Crlf;

    const QByteArray textHeaders
        = "Content-Type: text/plain; charset=" + charset + Crlf + "Content-Transfer-Encoding: " + transfer + Crlf;
    QByteArray body = sevenBit ? text : quotedPrintable(text);
    // A non-empty body ends with CR LF so the following boundary or begin line starts a line of
    // its own.
    if (!body.isEmpty() && !body.endsWith(Crlf))
        body += Crlf;

    if (mime && !attachments.isEmpty()) {
        const QByteArray boundary
            = "=_Brenoda_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1(); // "=_" occurs in no QP or base64
        // The first piece carries the headers, the text part and the first attachment's part
        // headers; each file follows as a piece with only a path, which AttachmentCache encodes
        // later.
        QByteArray first = head;
        first += "Content-Type: multipart/mixed; boundary=\"" + boundary + '"' + Crlf;
        first += Crlf;
        first += "--" + boundary + Crlf + textHeaders + Crlf + body;
        static const QMimeDatabase mimeTypes;
        for (const Attachment& a : std::as_const(attachments)) {
            QString type = mimeTypes.mimeTypeForFile(a.path).name();
            // An unknown, empty-file or non-ASCII MIME type falls back to
            // application/octet-stream.
            if (type.isEmpty() || type == QLatin1String("application/x-zerosize") || !isAscii(type))
                type = QStringLiteral("application/octet-stream");
            // The CR LF before a boundary belongs to the boundary (RFC 2046 5.1.1).
            first += Crlf + "--" + boundary + Crlf;
            first += "Content-Type: " + type.toLatin1() + ';' + Crlf + ' ' + fileNameParameter("name", a.name) + Crlf;
            first += "Content-Transfer-Encoding: base64" + Crlf;
            first += "Content-Disposition: attachment;" + Crlf + ' ' + fileNameParameter("filename", a.name) + Crlf;
            first += Crlf;
            out << MessagePiece { first, QString(), AttachmentEncoding::Base64 };
            out << MessagePiece { QByteArray(), a.path, AttachmentEncoding::Base64 };
            // Cleared so the next attachment's header piece starts with its own boundary.
            first.clear();
        }
        // The closing boundary is a piece of its own after the last file.
        out << MessagePiece { Crlf + "--" + boundary + "--" + Crlf, QString(), AttachmentEncoding::Base64 };
        return true;
    }

    QByteArray first = head + textHeaders + Crlf + body;
    // Without attachments, in either layout, the message is a single text part ending with CR LF.
    if (mime || attachments.isEmpty()) {
        if (!first.endsWith(Crlf))
            first += Crlf;
        out << MessagePiece { first, QString(), AttachmentEncoding::Base64 };
        return true;
    }
    // The old layout: each file uuencoded after the body, quoted-printable too when the body is.
    const AttachmentEncoding lines = sevenBit ? AttachmentEncoding::Uue : AttachmentEncoding::UueQuotedPrintable;
    // In a quoted-printable body the begin and end lines are encoded too, matching the line
    // encoding chosen for the file data.
    auto wrap = [&](const QByteArray& bytes) { return sevenBit ? bytes : quotedPrintable(bytes); };
    for (const Attachment& a : std::as_const(attachments)) {
        // The begin line joins the preceding text in one piece and the file follows as a path
        // piece; its "`" and "end" lines open the next piece, so the last piece holds the final
        // trailer. The name is written in the message charset, which is why names took part in the
        // charset and 7bit choices.
        first += wrap(Crlf + "begin 644 " + encodeIn(a.name, charset) + Crlf);
        out << MessagePiece { first, QString(), AttachmentEncoding::Base64 };
        out << MessagePiece { QByteArray(), a.path, lines };
        first = wrap("`" + Crlf + "end" + Crlf);
    }
    out << MessagePiece { first, QString(), AttachmentEncoding::Base64 };
    return true;
}
