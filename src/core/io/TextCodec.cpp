/*
 * Converts text to and from bytes for the files and mail the program writes and reads. Every
 * code-page conversion goes through encodeWith() and decodeWith(), which take a code-page name and
 * use the Windows conversion functions there and Qt's named codecs elsewhere; the public functions
 * only pick the name. decode() chooses the encoding from a byte-order mark, then from whether the
 * bytes are valid UTF-8, and falls back to Windows-1250.
 */
#include "io/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace TextCodec {

namespace {

#ifdef Q_OS_WIN
// Qt on Windows converts only the Unicode encodings and the system code page; the named code pages go through
// the system's own conversion functions.
UINT codePage(const char* name)
{
    // Only two names are passed in this file: ISO-8859-2 maps to code page 28592, and any other
    // name to 1250.
    return qstrcmp(name, "ISO-8859-2") == 0 ? 28592 : 1250;
}

bool encodeWith(const char* name, const QString& text, QByteArray& out)
{
    // Handled first because a conversion of zero characters returns 0, which the size check below
    // would treat as failure.
    if (text.isEmpty()) {
        out.clear();
        return true;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    BOOL lost = FALSE;
    // No best-fit mapping: a character without a place in the code page is an error, never a look-alike.
    const int size
        = WideCharToMultiByte(codePage(name), WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &lost);
    // The first call only measures the output; a character with no place in the code page sets
    // lost and fails the whole text.
    if (size <= 0 || lost)
        return false;
    QByteArray bytes(size, Qt::Uninitialized);
    // The second call fills the buffer and must produce exactly the measured size.
    if (WideCharToMultiByte(codePage(name), WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size, nullptr, &lost)
            != size
        || lost)
        return false;
    // out changes only on success, so on failure it keeps whatever it held; callers that need it
    // empty clear it first.
    out = bytes;
    return true;
}

QString decodeWith(const char* name, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int length = int(bytes.size());
    const int size = MultiByteToWideChar(codePage(name), 0, bytes.constData(), length, nullptr, 0);
    // Bytes that cannot be converted give an empty text.
    if (size <= 0)
        return QString();
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(codePage(name), 0, bytes.constData(), length, reinterpret_cast<wchar_t*>(text.data()), size);
    return text;
}
#else
bool encodeWith(const char* name, const QString& text, QByteArray& out)
{
    QStringEncoder encoder(name);
    // Qt may not know the named codec on this system; that counts as the text not fitting.
    if (!encoder.isValid())
        return false;
    QByteArray bytes = encoder.encode(text);
    // hasError is set when a character has no place in the codec, so the bytes are thrown away
    // rather than written with substitutes.
    if (encoder.hasError())
        return false;
    out = bytes;
    return true;
}

QString decodeWith(const char* name, const QByteArray& bytes)
{
    return QStringDecoder(name).decode(bytes);
}
#endif

bool fits(const char* name, const QString& text)
{
    // Both code pages share the ASCII range with Unicode, so a pure ASCII text fits without
    // converting it.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return true;
    QByteArray ignored;
    return encodeWith(name, text, ignored);
}

} // namespace

Decoded decode(const QByteArray& bytes)
{
    // A byte-order mark decides before any content check, and the mark is cut from the decoded
    // text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return { QString::fromUtf8(bytes.mid(3)), Encoding::Utf8Bom };
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return { d.decode(bytes.mid(2)), Encoding::Utf16LE };
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return { d.decode(bytes.mid(2)), Encoding::Utf16BE };
    }
    // Stateless decoding of the whole buffer flags any invalid sequence; for example a lone byte
    // 0xE9 is not valid UTF-8, so the bytes are read as Windows-1250 instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return { text, Encoding::Utf8 };
    return { fromWindows1250(bytes), Encoding::Windows1250 };
}

bool encode(const QString& text, Encoding encoding, QByteArray& out)
{
    // Cleared first because encodeWith() leaves its output unchanged on failure; this is what
    // leaves out empty when a character does not fit.
    out.clear();
    switch (encoding) {
    case Encoding::Utf8:
        out = text.toUtf8();
        return true;
    case Encoding::Utf8Bom:
        out = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        return true;
    case Encoding::Windows1250:
        return encodeWith("windows-1250", text, out);
    case Encoding::Utf16LE: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        out = QByteArray("\xFF\xFE") + QByteArray(e.encode(text));
        return true;
    }
    case Encoding::Utf16BE: {
        QStringEncoder e(QStringEncoder::Utf16BE);
        out = QByteArray("\xFE\xFF") + QByteArray(e.encode(text));
        return true;
    }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

QString fromWindows1250(const QByteArray& bytes)
{
    return decodeWith("windows-1250", bytes);
}

QString fromLatin2(const QByteArray& bytes)
{
    return decodeWith("ISO-8859-2", bytes);
}

bool fitsWindows1250(const QString& text)
{
    return fits("windows-1250", text);
}

bool fitsLatin2(const QString& text)
{
    return fits("ISO-8859-2", text);
}

// A text that does not fit gives an empty result, not a partial one.
QByteArray toLatin2(const QString& text)
{
    QByteArray out;
    encodeWith("ISO-8859-2", text, out);
    return out;
}

int windows1250Byte(QChar c)
{
    // ASCII characters are their own byte and need no conversion.
    if (c.unicode() < 128)
        return c.unicode();
    QByteArray out;
    // Anything that does not convert to exactly one byte, such as a lone surrogate half, yields
    // -1.
    if (!encodeWith("windows-1250", QString(c), out) || out.size() != 1)
        return -1;
    return static_cast<unsigned char>(out.at(0));
}

Encoding platformDefault()
{
#ifdef Q_OS_WIN
    return Encoding::Windows1250;
#else
    return Encoding::Utf8;
#endif
}

} // namespace TextCodec
