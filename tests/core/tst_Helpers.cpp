/*
 * Table-driven tests of the Helpers functions and the TextCodec code-page routines. They cover
 * splitting a field out of a semicolon line, lenient number parsing, turning text into a file
 * name, joining lines, and reading QVariant field values with defaults. Byte sequences are decoded
 * and encoded again, checking that the detected encoding gives back the same bytes, and single
 * characters are checked for whether they fit Windows-1250 and ISO-8859-2.
 */
#include "io/TextCodec.h"
#include "util/Helpers.h"

#include <QtTest>

class tst_Helpers : public QObject
{
    Q_OBJECT

private slots:
    void pickField_data();
    void pickField();
    void lenientNumber_data();
    void lenientNumber();
    void cleanFileName_data();
    void cleanFileName();
    void joinLines_data();
    void joinLines();
    void fieldValues();
    void removeChar();
    void decodeText_data();
    void decodeText();
    void codePages_data();
    void codePages();
};

void tst_Helpers::pickField_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("expected");
    // Field numbers start at 1. Two delimiters in a row give an empty field, and field 0 or a
    // number past the end gives an empty string.
    QTest::newRow("first") << "a;;b" << 1 << "a";
    QTest::newRow("empty middle") << "a;;b" << 2 << "";
    QTest::newRow("third") << "a;;b" << 3 << "b";
    QTest::newRow("past the end") << "a;;b" << 4 << "";
    QTest::newRow("field zero") << "a;;b" << 0 << "";
    // Quotes are ordinary characters here: the semicolon inside them still splits, so field 2 is y
    // followed by the closing quote.
    QTest::newRow("quotes do not protect") << "\"x;y\";z" << 2 << "y\"";
    QTest::newRow("accented") << "kiss.anna@pelda.hu;Kiss Árpádné;3" << 2 << "Kiss Árpádné";
}

void tst_Helpers::pickField()
{
    QFETCH(QString, line);
    QFETCH(int, field);
    QFETCH(QString, expected);
    QCOMPARE(Helpers::pickField(u';', line, field), expected);
}

void tst_Helpers::lenientNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Only the leading digits after trimming are read, so a unit after them is ignored.
    QTest::newRow("unit after") << " 12 db" << 12;
    // The minus sign is not read as a sign, so -5 gives 5.
    QTest::newRow("sign dropped") << "-5" << 5;
    // Any separator inside the number makes the whole text 0, not its first part.
    QTest::newRow("decimal point") << "1.5" << 0;
    QTest::newRow("thousands comma") << "1,234" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blank") << "   " << 0;
    QTest::newRow("letters only") << "abc" << 0;
    // A value beyond int range gives 0, while 2147483647, the largest int, is still read.
    QTest::newRow("too large") << "99999999999" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("control chars trimmed") << "\t7\r" << 7;
}

void tst_Helpers::lenientNumber()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(Helpers::lenientNumber(text), expected);
}

void tst_Helpers::cleanFileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The text is lowered, accented letters become underscores, and the colon, space and slash
    // each become a dash: Hírek: 24/1 gives h_rek--24-1.
    QTest::newRow("accents and punctuation") << "Hírek: 24/1"
                                             << "h_rek--24-1";
    // The euro sign is neither a plain letter nor a dash character, and it is kept as it is.
    QTest::newRow("euro sign stays") << QString(QChar(0x20AC)) << QString(QChar(0x20AC));
    QTest::newRow("every dash character") << " !\"#%&'*+/:?@\\"
                                          << "--------------";
    QTest::newRow("plain kept, lowered") << "E-Mail_Cimek.htm"
                                         << "e-mail_cimek.htm";
    // The long-accented Ő, ő and Ű become underscores and the space becomes a dash, giving
    // _rz_-_r.
    QTest::newRow("long accents") << "Őrző Űr"
                                  << "_rz_-_r";
}

void tst_Helpers::cleanFileName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Helpers::cleanFileName(text), expected);
}

void tst_Helpers::joinLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Every line, the last one too, is followed by the separator. CR LF counts as one break, a
    // lone CR or LF as one each, and a trailing break adds no extra empty line.
    QTest::newRow("two lines") << "a\r\nb"
                               << "a|b|";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("mixed breaks") << "a\rb\nc"
                                  << "a|b|c|";
    QTest::newRow("trailing break") << "a\n"
                                    << "a|";
    QTest::newRow("empty line inside") << "a\n\nb"
                                       << "a||b|";
}

void tst_Helpers::joinLines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Helpers::joinLines(text, QStringLiteral("|")), expected);
}

void tst_Helpers::fieldValues()
{
    // A null QVariant of string type makes fieldAsText return the default given, and
    // fieldAsTextReplaced return an empty string.
    const QVariant null(QMetaType(QMetaType::QString));
    QCOMPARE(Helpers::fieldAsText(null, QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(Helpers::fieldAsText(QVariant(42), QStringLiteral("x")), QStringLiteral("42"));
    QCOMPARE(Helpers::fieldAsInt(QVariant(QMetaType(QMetaType::Int)), 7), 7);
    // A numeric string is converted; the default 7 is only used when the value is null.
    QCOMPARE(Helpers::fieldAsInt(QVariant(QStringLiteral("12")), 7), 12);
    QCOMPARE(Helpers::fieldAsTextReplaced(null, u';', u','), QString());
    QCOMPARE(Helpers::fieldAsTextReplaced(QVariant(QStringLiteral("a;b;c")), u';', u','), QStringLiteral("a,b,c"));
}

void tst_Helpers::removeChar()
{
    // Every occurrence of the substring is removed, so the doubled ampersand disappears too and
    // leaves two spaces.
    QCOMPARE(
        Helpers::removeChar(QStringLiteral("&"), QStringLiteral("&Fájl && &mentés")), QStringLiteral("Fájl  mentés"));
    QCOMPARE(Helpers::removeChar(QStringLiteral("ab"), QStringLiteral("xabyab")), QStringLiteral("xbyb"));
    // insetRect shrinks the rectangle by one pixel on every side.
    QCOMPARE(Helpers::insetRect(QRect(QPoint(0, 0), QPoint(10, 10))), QRect(QPoint(1, 1), QPoint(9, 9)));
    // A leap day checks that monthOf and dayOf take the real date parts.
    QCOMPARE(Helpers::monthOf(QDate(2024, 2, 29)), 2);
    QCOMPARE(Helpers::dayOf(QDate(2024, 2, 29)), 29);
}

void tst_Helpers::decodeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::newRow("utf-8") << QByteArray("\xC5\x91r\xC3\xBC") << QStringLiteral("őrü")
                           << int(TextCodec::Encoding::Utf8);
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFx\xC5\xB1") << QStringLiteral("xű")
                               << int(TextCodec::Encoding::Utf8Bom);
    QTest::newRow("windows-1250") << QByteArray("\xF5r\xFC \xFB") << QStringLiteral("őrü ű")
                                  << int(TextCodec::Encoding::Windows1250);
}

void tst_Helpers::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    // decode detects the encoding from the bytes: a BOM, valid UTF-8, or otherwise Windows-1250.
    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(int(decoded.encoding), encoding);
    QByteArray back;
    // Encoding with the detected encoding must give back the original bytes exactly, including the
    // BOM.
    QVERIFY(TextCodec::encode(decoded.text, decoded.encoding, back));
    QCOMPARE(back, bytes);
    // Encoding to Windows-1250 reports false when a character has no byte there.
    QVERIFY(!TextCodec::encode(QStringLiteral("€ and 中"), TextCodec::Encoding::Windows1250, back));
}

void tst_Helpers::codePages_data()
{
    // The bytes in Windows-1250 and ISO-8859-2; empty where the character has no place there. A look-alike (o for
    // õ) is never written instead.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("windows1250");
    QTest::addColumn<QByteArray>("latin2");
    QTest::newRow("Hungarian") << QStringLiteral("őűŐŰáé") << QByteArray("\xF5\xFB\xD5\xDB\xE1\xE9")
                               << QByteArray("\xF5\xFB\xD5\xDB\xE1\xE9");
    QTest::newRow("only Windows-1250") << QStringLiteral("€„Š") << QByteArray("\x80\x84\x8A") << QByteArray();
    QTest::newRow("tilde o") << QStringLiteral("õ") << QByteArray() << QByteArray();
    QTest::newRow("tilde a, Cyrillic") << QStringLiteral("ãж") << QByteArray() << QByteArray();
}

void tst_Helpers::codePages()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, windows1250);
    QFETCH(QByteArray, latin2);
    QByteArray out("x");
    // fitsWindows1250, encode and windows1250Byte must all agree on the same row; a byte of -1
    // means the first character has no place in the code page.
    QCOMPARE(TextCodec::fitsWindows1250(text), !windows1250.isEmpty());
    QCOMPARE(TextCodec::encode(text, TextCodec::Encoding::Windows1250, out), !windows1250.isEmpty());
    QCOMPARE(TextCodec::windows1250Byte(text.at(0)),
        windows1250.isEmpty() ? -1 : int(static_cast<unsigned char>(windows1250.at(0))));
    QCOMPARE(TextCodec::fitsLatin2(text), !latin2.isEmpty());
    // The byte checks only run where the character exists in that code page, and both directions
    // must give the same result.
    if (!windows1250.isEmpty()) {
        QCOMPARE(out, windows1250);
        QCOMPARE(TextCodec::fromWindows1250(windows1250), text);
    }
    if (!latin2.isEmpty()) {
        QCOMPARE(TextCodec::toLatin2(text), latin2);
        QCOMPARE(TextCodec::fromLatin2(latin2), text);
    }
}

QTEST_GUILESS_MAIN(tst_Helpers)
#include "tst_Helpers.moc"
