/*
 * Exercises MessageBuilder, which turns a MailMessage into a complete mail, together with
 * AttachmentCache, UnsubscribeLink and NewsletterDocument. Most tests start from sample() and read
 * the result back: header() gets headers, bodyOf() gets the body, and decodeQp() undoes
 * quoted-printable before decoded text is compared. They cover the charset choice (ISO-8859-2, or
 * UTF-8 when a character does not fit), refusal of values that would change the header or the SMTP
 * envelope, uuencoded and MIME attachments, filename parameters, List-Unsubscribe headers and
 * encoded-word length. A message built into MessagePieces only names its attachments;
 * AttachmentCache::resolve reads them later and shares one encoding between messages.
 */
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "io/TextCodec.h"
#include "mail/MessageBuilder.h"
#include "mail/NewsletterDocument.h"
#include "mail/UnsubscribeLink.h"

#include <QFile>
#include <QTimeZone>
#include <QtTest>

class tst_MessageBuilder : public QObject
{
    Q_OBJECT

private slots:
    void headersAndLatin2Body();
    void utf8WhenACharacterDoesNotFit_data();
    void utf8WhenACharacterDoesNotFit();
    void refusesControlCharacters_data();
    void refusesControlCharacters();
    void attachmentsUuencodedMissingSkipped();
    void mimeLayoutSinglePartWithoutAttachments();
    void attachmentsEncodedOnceAndShared();
    void fileNameParameter_data();
    void fileNameParameter();
    void listUnsubscribeHeaders_data();
    void listUnsubscribeHeaders();
    void unsubscribeLinkMergesEncodedValues_data();
    void unsubscribeLinkMergesEncodedValues();
    void longHeaderWordsStayShort();
    void documentKeepsEncodingAndLineBreaks_data();
    void documentKeepsEncodingAndLineBreaks();
    void documentErrorsChangeNothing();
};

namespace {

// Accented sender name, organization, subject and body force header and body encoding. The two
// trailing empty lines check that empty body lines are kept.
MailMessage sample()
{
    MailMessage m;
    m.to = QStringLiteral("anna@example.org");
    m.from = QStringLiteral("hirlevel@example.org");
    m.fromName = QStringLiteral("Hírlevél Kft.");
    m.organization = QStringLiteral("Példa Bt.");
    // The builder does not merge placeholders, so "[Nev]" comes back unchanged in the decoded
    // subject.
    m.subject = QStringLiteral("Őszi ajánlat [Nev]");
    m.bodyLines = QStringList { QStringLiteral("Kedves Anna!"), QStringLiteral("Árvíztűrő tükörfúrógép = őű"),
        QString(), QString() };
    return m;
}

QByteArray header(const QByteArray& message, const QByteArray& name)
{
    // Only the head is searched, up to the first blank line. Lines are split on LF, so each one
    // keeps its CR; trimmed() removes it. For a folded header only the first physical line is
    // returned.
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    // An empty result means the header is absent; tests rely on this to check that a header was
    // left out.
    return QByteArray();
}

QByteArray bodyOf(const QByteArray& message)
{
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

// A small quoted-printable decoder. "=" followed by CR is a soft line break: i moves past the CR
// and the loop's ++i skips the LF. Otherwise the two hex digits become one byte, for example "=C1"
// gives 0xC1.
QByteArray decodeQp(const QByteArray& in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An "=" among the last two bytes cannot start a full escape, so it is copied as it is.
        if (in.at(i) == '=' && i + 2 < in.size()) {
            if (in.at(i + 1) == '\r') {
                i += 2;
                continue;
            }
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in.at(i);
        }
    }
    return out;
}

} // namespace

void tst_MessageBuilder::headersAndLatin2Body()
{
    MessageBuilder builder;
    // A fixed date with a +01:00 offset (3600 seconds), so the Date header can be compared
    // exactly.
    builder.setDate(QDateTime(QDate(2026, 3, 15), QTime(14, 5, 9), QTimeZone(3600)));
    QByteArray out;
    QVERIFY2(builder.build(sample(), out), qPrintable(builder.errorString()));
    QCOMPARE(builder.charset(), QStringLiteral("ISO-8859-2"));
    QCOMPARE(builder.envelopeTo(), QStringLiteral("anna@example.org"));
    QCOMPARE(header(out, "Date"), QByteArray("Sun, 15 Mar 2026 14:05:09 +0100"));
    QCOMPARE(header(out, "To"), QByteArray("anna@example.org"));
    QVERIFY(header(out, "Message-ID").endsWith("@example.org>"));
    QVERIFY(header(out, "From").startsWith("=?ISO-8859-2?B?"));
    QVERIFY(header(out, "From").endsWith(" <hirlevel@example.org>"));
    QCOMPARE(header(out, "MIME-Version"), QByteArray("1.0"));
    QCOMPARE(header(out, "Content-Type"), QByteArray("text/plain; charset=ISO-8859-2"));
    QCOMPARE(header(out, "Content-Transfer-Encoding"), QByteArray("quoted-printable"));
    const QByteArray subject = header(out, "Subject");
    QVERIFY(subject.startsWith("=?ISO-8859-2?B?"));
    // mid(15) skips "=?ISO-8859-2?B?", which is 2 + 10 + 3 = 15 characters, and chopped(2) drops
    // the closing "?=".
    QCOMPARE(TextCodec::fromLatin2(QByteArray::fromBase64(subject.mid(15).chopped(2))),
        QStringLiteral("Őszi ajánlat [Nev]"));
    const QByteArray body = bodyOf(out);
    for (const QByteArray& line : body.split('\n'))
        QVERIFY(line.size() <= 77);
    QCOMPARE(TextCodec::fromLatin2(decodeQp(body)),
        QStringLiteral("Kedves Anna!\r\nÁrvíztűrő tükörfúrógép = őű\r\n\r\n\r\n"));

    // Plain ASCII goes as 7bit, and a sender without a name is the bare address.
    MailMessage plain = sample();
    // Without a sender name the From header is the bare address. An empty organization leaves out
    // the Organization header entirely.
    plain.fromName.clear();
    plain.organization.clear();
    plain.subject = QStringLiteral("Hello");
    plain.bodyLines = QStringList { QStringLiteral("Hello [x]") };
    QVERIFY(builder.build(plain, out));
    QCOMPARE(header(out, "Content-Transfer-Encoding"), QByteArray("7bit"));
    QCOMPARE(header(out, "From"), QByteArray("hirlevel@example.org"));
    QCOMPARE(header(out, "Subject"), QByteArray("Hello"));
    QVERIFY(header(out, "Organization").isEmpty());
    // An all-ASCII body goes out as 7bit text. The unknown "[x]" is not touched and each line ends
    // in CRLF.
    QCOMPARE(bodyOf(out), QByteArray("Hello [x]\r\n"));
}

void tst_MessageBuilder::utf8WhenACharacterDoesNotFit_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("line");
    QTest::newRow("euro in body") << "Ajánlat"
                                  << "Ára 5 €";
    QTest::newRow("quotes in subject") << "„Őszi” ajánlat"
                                       << "szöveg";
}

void tst_MessageBuilder::utf8WhenACharacterDoesNotFit()
{
    QFETCH(QString, subject);
    QFETCH(QString, line);
    MailMessage m = sample();
    m.subject = subject;
    m.bodyLines = QStringList { line };
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    QCOMPARE(builder.charset(), QStringLiteral("UTF-8"));
    QCOMPARE(header(out, "Content-Type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(QString::fromUtf8(decodeQp(bodyOf(out))), line + QStringLiteral("\r\n"));
    const QByteArray s = header(out, "Subject");
    // mid(10) skips "=?UTF-8?B?", which is 2 + 5 + 3 = 10 characters.
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(s.mid(10).chopped(2))), subject);
}

void tst_MessageBuilder::refusesControlCharacters_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("value");
    QTest::newRow("LF in address") << 0 << "a@b.hu\nRCPT TO:<x@y.hu>";
    QTest::newRow("CR LF in sender") << 1 << "a@b.hu\r\nBcc: x@y.hu";
    QTest::newRow("CR in subject") << 4 << "Hi\rBcc: x@y.hu";
    QTest::newRow("tab in sender name") << 2 << "A\tB";
    QTest::newRow("NUL in organization") << 3 << QString(QChar(0));
    // An empty recipient is refused like the control-character cases.
    QTest::newRow("empty address") << 0 << "";
    // Blanks, commas and angle brackets would turn the SMTP envelope into a list or add command parameters.
    QTest::newRow("parameters after the recipient") << 0 << "x@y.test> NOTIFY=SUCCESS ORCPT=rfc822;x@y.test";
    QTest::newRow("parameters after the sender") << 1 << "f@x.test> BODY=8BITMIME";
    QTest::newRow("two recipients") << 0 << "a@b.hu,c@d.hu";
    QTest::newRow("blank in the brackets") << 0 << "Anna <a@b.hu x@y.hu>";
}

void tst_MessageBuilder::refusesControlCharacters()
{
    QFETCH(int, which);
    QFETCH(QString, value);
    MailMessage m = sample();
    // which indexes this array: 0 is the recipient, 1 the sender, 2 the sender name, 3 the
    // organization and 4 the subject.
    QString* fields[] = { &m.to, &m.from, &m.fromName, &m.organization, &m.subject };
    *fields[which] = value;
    MessageBuilder builder;
    // out starts non-empty, so the empty check below proves that a refused build clears it.
    QByteArray out = "x";
    QVERIFY(!builder.build(m, out));
    QVERIFY(out.isEmpty());
    QVERIFY(!builder.errorString().isEmpty());
}

void tst_MessageBuilder::attachmentsUuencodedMissingSkipped()
{
    QTemporaryDir dir;
    const QString cat = dir.filePath(QStringLiteral("cat.txt"));
    QVERIFY(writeFile(cat, "Cat"));
    // 100 bytes need more than one 45-byte uuencode line, so the first data line must start with
    // "M" (32 + 45).
    QByteArray big(100, 'x');
    const QString bigFile = dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(bigFile, big));

    MailMessage m = sample();
    // The missing file and the empty path are left out without failing the build, and the
    // remaining files keep their order.
    m.attachments = QStringList { cat, dir.filePath(QStringLiteral("deleted.pdf")), QString(), bigFile };
    m.attachmentLayout = AttachmentLayout::Uue;
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    const QString body = TextCodec::fromLatin2(decodeQp(bodyOf(out)));
    // "Cat" is 3 bytes, so the length character is "#" (32 + 3). Each file ends with the
    // zero-length "`" line and "end", and a blank line separates it from the text before.
    QVERIFY(body.contains(QStringLiteral("\r\n\r\nbegin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n")));
    QVERIFY(!body.contains(QStringLiteral("deleted.pdf")));
    QVERIFY(body.contains(QStringLiteral("begin 644 big.bin\r\nM")));
    QVERIFY(body.indexOf(QStringLiteral("cat.txt")) < body.indexOf(QStringLiteral("big.bin")));
    QVERIFY(body.startsWith(QStringLiteral("Kedves Anna!")));

    QCOMPARE(MessageBuilder::uuencode(QByteArray(45, '\0'), "z").split('\n').at(1),
        QByteArray("M") + QByteArray(60, '`') + "\r");
}

void tst_MessageBuilder::mimeLayoutSinglePartWithoutAttachments()
{
    // No attachment (or only missing ones): one text part, as before; a non-breaking space typed into the text
    // arrives as one (ISO-8859-2 has it at A0).
    MailMessage m = sample();
    m.bodyLines = QStringList { QStringLiteral("Ár:\u00A05\u00A0Ft, őű") };
    // An attachment that does not exist counts as no attachment, so the message stays one
    // text/plain part.
    m.attachments = QStringList { QStringLiteral("/nincs/ilyen.pdf") };
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    QCOMPARE(header(out, "Content-Type"), QByteArray("text/plain; charset=ISO-8859-2"));
    QVERIFY(!out.contains("multipart"));
    QCOMPARE(TextCodec::fromLatin2(decodeQp(bodyOf(out))), QStringLiteral("Ár:\u00A05\u00A0Ft, őű\r\n"));

    // With attachments the same text is the first part of a multipart/mixed message.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.bin"));
    // Three bytes make one base64 group, which the test expects as "AAH/".
    QVERIFY(writeFile(file, QByteArray("\x00\x01\xff", 3)));
    m.attachments = QStringList { file };
    QVERIFY(builder.build(m, out));
    QVERIFY(header(out, "Content-Type").startsWith("multipart/mixed; boundary=\"=_"));
    // Inside the multipart message the text part keeps the same charset and quoted-printable
    // encoding, including the "=A0" for each non-breaking space.
    QVERIFY(out.contains("Content-Type: text/plain; charset=ISO-8859-2\r\nContent-Transfer-Encoding: "
                         "quoted-printable\r\n\r\n=C1r:=A05=A0Ft, =F5=FB\r\n\r\n--=_"));
    QVERIFY(out.contains("Content-Transfer-Encoding: base64\r\n"));
    QVERIFY(out.contains("\r\n\r\nAAH/\r\n\r\n--=_"));
    // The message ends with the closing boundary, which ends in "--".
    QVERIFY(out.endsWith("--\r\n"));
}

void tst_MessageBuilder::attachmentsEncodedOnceAndShared()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.bin"));
    // 100000 varied bytes; the char cast keeps only the low 8 bits of (i * 7919) >> 3.
    QByteArray data(100000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) >> 3);
    QVERIFY(writeFile(file, data));

    // Building a message names the file; its bytes are read only when the pieces are resolved.
    MailMessage m = sample();
    m.attachments = QStringList { file };
    MessageBuilder builder;
    MessagePieces pieces;
    QVERIFY(builder.build(m, pieces));
    qsizetype literal = 0;
    for (const MessagePiece& p : std::as_const(pieces))
        literal += p.text.size();
    // The file is 100000 bytes, so under 2000 bytes of literal text shows the pieces only refer to
    // it.
    QVERIFY(literal < 2000);

    // Two messages of a run share one encoding; lines of 76 characters that decode to the file.
    AttachmentCache cache;
    QList<QByteArray> first, second;
    QString error;
    QVERIFY(cache.resolve(pieces, first, &error));
    QVERIFY(cache.resolve(pieces, second, &error));
    // Both resolves used one cache entry for the single file.
    QCOMPARE(cache.entryCount(), 1);
    // Three parts: the text before the attachment, the attachment's base64 lines, and the text
    // after.
    QCOMPARE(first.size(), 3);
    // The second message holds the same buffer as the first, not a second encoding.
    QVERIFY(first.at(1).isSharedWith(second.at(1)));
    for (const QByteArray& line : first.at(1).split('\n').mid(0, 5))
        QCOMPARE(line.size(), 77); // 76 characters and the CR
    // With the CRLFs removed, the base64 decodes back to exactly the bytes written.
    QCOMPARE(QByteArray::fromBase64(QByteArray(first.at(1)).replace("\r\n", "")), data);

    // A file changed since is read again; one that is gone fails the message with its reason.
    QVERIFY(writeFile(file, "uj"));
    QVERIFY(cache.resolve(pieces, second, &error));
    // The changed content is encoded afresh: "uj" gives "dWo=" and a CRLF.
    QCOMPARE(second.at(1), QByteArray("dWo=\r\n"));
    QVERIFY(QFile::remove(file));
    QVERIFY(!cache.resolve(pieces, second, &error));
    // The error starts with this fixed text, followed by the reason.
    QVERIFY2(error.startsWith(QStringLiteral("A csatolt állomány nem olvasható: ")), qPrintable(error));

    // The old layout in a quoted-printable body: the uuencoded lines are quoted-printable too and decode back.
    QVERIFY(writeFile(file, data));
    m.attachmentLayout = AttachmentLayout::Uue;
    QByteArray whole;
    QVERIFY(builder.build(m, whole));
    const QByteArray body = decodeQp(bodyOf(whole));
    // 17 is the length of "begin 644 a.bin" plus CRLF. The span compared ends before the "`"
    // terminator line.
    const qsizetype begin = body.indexOf("begin 644 a.bin\r\n") + 17;
    QCOMPARE(body.mid(begin, body.indexOf("`\r\nend\r\n") - begin), AttachmentCache::uuencodeLines(data));
}

void tst_MessageBuilder::fileNameParameter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    // Plain ASCII names are quoted, and a quote or backslash inside is escaped with a backslash.
    QTest::newRow("ascii") << QStringLiteral("arlista.pdf") << QByteArray("filename=\"arlista.pdf\"");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c.txt") << QByteArray("filename=\"a\\\"b\\\\c.txt\"");
    // A non-ASCII name uses the charset-tagged form with percent-encoded UTF-8 bytes; blanks and
    // semicolons are encoded there too.
    QTest::newRow("hungarian") << QStringLiteral("árlista_őszi.pdf")
                               << QByteArray("filename*=UTF-8''%C3%A1rlista_%C5%91szi.pdf");
    QTest::newRow("space and semicolon") << QStringLiteral("ő x;y.pdf")
                                         << QByteArray("filename*=UTF-8''%C5%91%20x%3By.pdf");
    // Long names are cut into numbered pieces; a piece never splits a %XX.
    QTest::newRow("continuation") << QString(25, QChar(u'ő'))
                                  << QByteArray("filename*0*=UTF-8''") + QByteArray("%C5%91").repeated(10)
            + ";\r\n filename*1*=" + QByteArray("%C5%91").repeated(10)
            + ";\r\n filename*2*=" + QByteArray("%C5%91").repeated(5);
}

void tst_MessageBuilder::fileNameParameter()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(MessageBuilder::fileNameParameter("filename", name), expected);
}

void tst_MessageBuilder::listUnsubscribeHeaders_data()
{
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("unsubscribe"); // empty: no header
    QTest::addColumn<bool>("post");
    QTest::newRow("none") << QString() << QString() << QByteArray() << false;
    // The mail setting is trimmed and gets a "mailto:" prefix inside angle brackets.
    QTest::newRow("mail only") << QStringLiteral(" le@example.hu ") << QString() << QByteArray("<mailto:le@example.hu>")
                               << false;
    QTest::newRow("https only") << QString() << QStringLiteral("https://example.hu/le?c=a%40b")
                                << QByteArray("<https://example.hu/le?c=a%40b>") << true;
    // The one-click Post header is added only when the URL is https.
    QTest::newRow("http gets no one-click")
        << QString() << QStringLiteral("http://example.hu/le") << QByteArray("<http://example.hu/le>") << false;
    // With both set, mailto comes first and the header is folded after the comma, with CRLF and a
    // leading blank.
    QTest::newRow("both, folded") << QStringLiteral("leiratkozas@example.hu")
                                  << QStringLiteral("https://example.hu/leiratkozas?cim=anna%40example.org")
                                  << QByteArray("<mailto:leiratkozas@example.hu>,\r\n "
                                                "<https://example.hu/leiratkozas?cim=anna%40example.org>")
                                  << true;
}

void tst_MessageBuilder::listUnsubscribeHeaders()
{
    QFETCH(QString, mail);
    QFETCH(QString, url);
    QFETCH(QByteArray, unsubscribe);
    QFETCH(bool, post);
    MailMessage m = sample();
    m.unsubscribeMail = mail;
    m.unsubscribeUrl = url;
    MessageBuilder builder;
    QByteArray out;
    QVERIFY2(builder.build(m, out), qPrintable(builder.errorString()));
    // The head keeps the CRLF after its last header, so the search below, which needs a CRLF on
    // both sides, also works for the last header.
    const QByteArray head = out.left(out.indexOf("\r\n\r\n") + 2);
    if (unsubscribe.isEmpty())
        QVERIFY(!head.contains("List-Unsubscribe"));
    else
        QVERIFY2(head.contains("\r\nList-Unsubscribe: " + unsubscribe + "\r\n"), head.constData());
    QCOMPARE(head.contains("\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"), post);

    // A line break or a space smuggled into the setting never reaches the header: the message is refused.
    m.unsubscribeUrl = url + QStringLiteral("\r\nBcc: x@example.org");
    QVERIFY(!builder.build(m, out));
    m.unsubscribeUrl = url;
    // The angle brackets would add a second URI to the header, so the build fails.
    m.unsubscribeMail = QStringLiteral("le@example.hu> <mailto:x@example.org");
    QVERIFY(!builder.build(m, out));
}

void tst_MessageBuilder::unsubscribeLinkMergesEncodedValues_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    // Values are percent-encoded as URL parts, so "+" and "@" become %2B and %40.
    QTest::newRow("address") << QStringLiteral("https://example.hu/leiratkozas?cim=[Emil]")
                             << QStringLiteral("https://example.hu/leiratkozas?cim=anna%2Bhir%40example.org");
    QTest::newRow("any case, several") << QStringLiteral("https://example.hu/l?c=[EMIL]&n=[nev]")
                                       << QStringLiteral("https://example.hu/l?c=anna%2Bhir%40example.org"
                                                         "&n=Kiss%20%C3%81nna%0D%0ABcc%3A%20x%26y%3D1");
    // Unknown names and a placeholder without its closing bracket stay as literal text.
    QTest::newRow("unknown kept") << QStringLiteral("https://example.hu/[x]?c=[Emil")
                                  << QStringLiteral("https://example.hu/[x]?c=[Emil");
    // An accented host is converted to its ASCII form, while the merged query value is still
    // percent-encoded.
    QTest::newRow("accented host") << QStringLiteral("https://példa.hu/le?c=[Emil]")
                                   << QStringLiteral("https://xn--plda-bpa.hu/le?c=anna%2Bhir%40example.org");
}

void tst_MessageBuilder::unsubscribeLinkMergesEncodedValues()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    // Only Emil and Nev are set. The Nev value holds CR LF and "&" and "=", to show they are
    // encoded and cannot break the URL.
    QVariantList values(AddressTable::FieldCount);
    values[AddressTable::Emil] = QStringLiteral("anna+hir@example.org");
    values[AddressTable::Nev] = QStringLiteral("Kiss Ánna\r\nBcc: x&y=1");
    QCOMPARE(UnsubscribeLink::merge(link, values), expected);
}

void tst_MessageBuilder::longHeaderWordsStayShort()
{
    MailMessage m = sample();
    // Sixty "ő" and a euro sign force UTF-8 and are too long for one encoded word, so the subject
    // is split over several.
    m.subject = QString(60, QChar(u'ő')) + QStringLiteral("€");
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    const QByteArray head = out.left(out.indexOf("\r\n\r\n"));
    QString decoded;
    bool inSubject = false;
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The raw line is checked, because trimming would remove the leading blank that marks a
        // continuation line.
        if (raw.startsWith("Subject: "))
            inSubject = true;
        else if (!raw.startsWith(' '))
            inSubject = false;
        if (!inSubject)
            continue;
        // Keeps the line only from "=?" on, which drops the "Subject: " label on the first line.
        const QByteArray word = line.mid(line.indexOf("=?"));
        QVERIFY(word.size() <= 75);
        // Each word is decoded on its own. Equality with the subject below therefore proves that
        // no word ends in the middle of a multi-byte character.
        decoded += QString::fromUtf8(QByteArray::fromBase64(word.mid(10).chopped(2)));
    }
    QCOMPARE(decoded, m.subject);
}

void tst_MessageBuilder::documentKeepsEncodingAndLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Each row gives the file bytes and the text expected after loading; in that text every kind
    // of line break becomes "\n".
    QTest::newRow("Windows-1250, CR LF") << QByteArray("\xC1rv\xEDz\r\nt\xFBr\xF5\r\n") << "Árvíz\ntűrő\n";
    QTest::newRow("UTF-8, LF") << QByteArray("\xC3\x81rv\xC3\xAD"
                                             "z\nx")
                               << "Árvíz\nx";
    QTest::newRow("UTF-8 with BOM, CR") << QByteArray("\xEF\xBB\xBF"
                                                      "a\rb\r")
                                        << "a\nb\n";
}

void tst_MessageBuilder::documentKeepsEncodingAndLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("level.txt"));
    QVERIFY(writeFile(path, bytes));
    NewsletterDocument doc;
    QVERIFY(doc.load(path));
    QCOMPARE(doc.text(), text);
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    QVERIFY(doc.save(copy, doc.text()));
    // Saving writes back the detected encoding, line-break style and byte-order mark, so the copy
    // is byte for byte the same as the input.
    QCOMPARE(readFile(copy), bytes);

    // A character the code page lacks is not lost: the file becomes UTF-8.
    if (doc.encoding() == TextCodec::Encoding::Windows1250) {
        QVERIFY(doc.save(copy, QStringLiteral("→ ő")));
        QCOMPARE(readFile(copy), QByteArray("\xE2\x86\x92 \xC5\x91"));
    }
}

void tst_MessageBuilder::documentErrorsChangeNothing()
{
    QTemporaryDir dir;
    NewsletterDocument doc;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "eredeti"));
    QVERIFY(doc.load(path));
    // A failed load sets an error but keeps the text that was loaded before.
    QVERIFY(!doc.load(dir.filePath(QStringLiteral("nincs.txt"))));
    QVERIFY(!doc.errorString().isEmpty());
    QCOMPARE(doc.text(), QStringLiteral("eredeti"));
    // A path inside folders that do not exist makes save fail and set an error.
    QVERIFY(!doc.save(dir.filePath(QStringLiteral("nincs/mappa/b.txt")), QStringLiteral("x")));
    QVERIFY(!doc.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_MessageBuilder)
#include "tst_MessageBuilder.moc"
