#pragma once

#include <QByteArray>
#include <QString>

/** How text files and mail are encoded: one place for the byte-order-mark / UTF-8 / Windows-1250 rules. */
namespace TextCodec {

enum class Encoding { Utf8, Utf8Bom, Windows1250, Utf16LE, Utf16BE };

struct Decoded
{
    QString text;
    Encoding encoding = Encoding::Utf8;
};

/** A byte-order mark decides; else valid UTF-8 is UTF-8; else Windows-1250. */
Decoded decode(const QByteArray& bytes);

/** Encodes @p text; returns false (and leaves @p out empty) when a character does not fit the encoding. */
bool encode(const QString& text, Encoding encoding, QByteArray& out);

/** @p bytes read as Windows-1250 or as ISO-8859-2. */
QString fromWindows1250(const QByteArray& bytes);
QString fromLatin2(const QByteArray& bytes);

/** True when every character of @p text has a place in Windows-1250. */
bool fitsWindows1250(const QString& text);
/** True when every character of @p text has a place in ISO-8859-2. */
bool fitsLatin2(const QString& text);

QByteArray toLatin2(const QString& text);

/** The Windows-1250 byte of @p c, or -1 when the code page has no such character. */
int windows1250Byte(QChar c);

/** The encoding new files get on this system. */
Encoding platformDefault();

} // namespace TextCodec
