#include "io/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace TextCodec {

namespace {

bool encodeWith(const char* name, const QString& text, QByteArray& out)
{
    QStringEncoder encoder(name);
    if (!encoder.isValid())
        return false;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return false;
    out = bytes;
    return true;
}

bool fits(const char* name, const QString& text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return true;
    QByteArray ignored;
    return encodeWith(name, text, ignored);
}

} // namespace

Decoded decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.mid(3)), Encoding::Utf8Bom};
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return {d.decode(bytes.mid(2)), Encoding::Utf16LE};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return {d.decode(bytes.mid(2)), Encoding::Utf16BE};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return {text, Encoding::Utf8};
    QStringDecoder cp1250("windows-1250");
    return {cp1250.decode(bytes), Encoding::Windows1250};
}

bool encode(const QString& text, Encoding encoding, QByteArray& out)
{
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
    return false;
}

bool fitsWindows1250(const QString& text) { return fits("windows-1250", text); }

bool fitsLatin2(const QString& text) { return fits("ISO-8859-2", text); }

QByteArray toLatin2(const QString& text)
{
    QByteArray out;
    encodeWith("ISO-8859-2", text, out);
    return out;
}

int windows1250Byte(QChar c)
{
    if (c.unicode() < 128)
        return c.unicode();
    QByteArray out;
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
