#include "MessageBuilder.h"
#include "NewsletterDocument.h"
#include "TestSupport.h"
#include "TextCodec.h"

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
    void longHeaderWordsStayShort();
    void documentKeepsEncodingAndLineBreaks_data();
    void documentKeepsEncodingAndLineBreaks();
    void documentErrorsChangeNothing();
};

namespace {

MailMessage sample()
{
    MailMessage m;
    m.to = QStringLiteral("anna@example.org");
    m.from = QStringLiteral("hirlevel@example.org");
    m.fromName = QStringLiteral("Hírlevél Kft.");
    m.organization = QStringLiteral("Példa Bt.");
    m.subject = QStringLiteral("Őszi ajánlat [Nev]");
    m.bodyLines = QStringList { QStringLiteral("Kedves Anna!"), QStringLiteral("Árvíztűrő tükörfúrógép = őű"),
        QString(), QString() };
    return m;
}

QByteArray header(const QByteArray& message, const QByteArray& name)
{
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return QByteArray();
}

QByteArray bodyOf(const QByteArray& message)
{
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

QByteArray decodeQp(const QByteArray& in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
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
    QCOMPARE(TextCodec::fromLatin2(QByteArray::fromBase64(subject.mid(15).chopped(2))),
        QStringLiteral("Őszi ajánlat [Nev]"));
    const QByteArray body = bodyOf(out);
    for (const QByteArray& line : body.split('\n'))
        QVERIFY(line.size() <= 77);
    QCOMPARE(TextCodec::fromLatin2(decodeQp(body)),
        QStringLiteral("Kedves Anna!\r\nÁrvíztűrő tükörfúrógép = őű\r\n\r\n\r\n"));

    // Plain ASCII goes as 7bit, and a sender without a name is the bare address.
    MailMessage plain = sample();
    plain.fromName.clear();
    plain.organization.clear();
    plain.subject = QStringLiteral("Hello");
    plain.bodyLines = QStringList { QStringLiteral("Hello [x]") };
    QVERIFY(builder.build(plain, out));
    QCOMPARE(header(out, "Content-Transfer-Encoding"), QByteArray("7bit"));
    QCOMPARE(header(out, "From"), QByteArray("hirlevel@example.org"));
    QCOMPARE(header(out, "Subject"), QByteArray("Hello"));
    QVERIFY(header(out, "Organization").isEmpty());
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
    QTest::newRow("empty address") << 0 << "";
}

void tst_MessageBuilder::refusesControlCharacters()
{
    QFETCH(int, which);
    QFETCH(QString, value);
    MailMessage m = sample();
    QString* fields[] = { &m.to, &m.from, &m.fromName, &m.organization, &m.subject };
    *fields[which] = value;
    MessageBuilder builder;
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
    QByteArray big(100, 'x');
    const QString bigFile = dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(bigFile, big));

    MailMessage m = sample();
    m.attachments = QStringList { cat, dir.filePath(QStringLiteral("deleted.pdf")), QString(), bigFile };
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    const QString body = TextCodec::fromLatin2(decodeQp(bodyOf(out)));
    QVERIFY(body.contains(QStringLiteral("\r\n\r\nbegin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n")));
    QVERIFY(!body.contains(QStringLiteral("deleted.pdf")));
    QVERIFY(body.contains(QStringLiteral("begin 644 big.bin\r\nM")));
    QVERIFY(body.indexOf(QStringLiteral("cat.txt")) < body.indexOf(QStringLiteral("big.bin")));
    QVERIFY(body.startsWith(QStringLiteral("Kedves Anna!")));

    QCOMPARE(MessageBuilder::uuencode(QByteArray(45, '\0'), "z").split('\n').at(1),
        QByteArray("M") + QByteArray(60, '`') + "\r");
}

void tst_MessageBuilder::longHeaderWordsStayShort()
{
    MailMessage m = sample();
    m.subject = QString(60, QChar(u'ő')) + QStringLiteral("€");
    MessageBuilder builder;
    QByteArray out;
    QVERIFY(builder.build(m, out));
    const QByteArray head = out.left(out.indexOf("\r\n\r\n"));
    QString decoded;
    bool inSubject = false;
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (raw.startsWith("Subject: "))
            inSubject = true;
        else if (!raw.startsWith(' '))
            inSubject = false;
        if (!inSubject)
            continue;
        const QByteArray word = line.mid(line.indexOf("=?"));
        QVERIFY(word.size() <= 75);
        decoded += QString::fromUtf8(QByteArray::fromBase64(word.mid(10).chopped(2)));
    }
    QCOMPARE(decoded, m.subject);
}

void tst_MessageBuilder::documentKeepsEncodingAndLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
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
    QVERIFY(!doc.load(dir.filePath(QStringLiteral("nincs.txt"))));
    QVERIFY(!doc.errorString().isEmpty());
    QCOMPARE(doc.text(), QStringLiteral("eredeti"));
    QVERIFY(!doc.save(dir.filePath(QStringLiteral("nincs/mappa/b.txt")), QStringLiteral("x")));
    QVERIFY(!doc.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_MessageBuilder)
#include "tst_MessageBuilder.moc"
