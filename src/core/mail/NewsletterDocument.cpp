/*
 * Reads a newsletter text file into text with LF breaks only, remembering its encoding and
 * line-break style, and writes text back in that style and encoding. load sets all three members
 * only when reading succeeds. save normalizes the text, converts it to the stored style and
 * encodes it, falling back to UTF-8. clear empties the text and resets the encoding but keeps the
 * line-break style.
 */
#include "mail/NewsletterDocument.h"

#include <QFile>
#include <QSaveFile>

NewsletterDocument::LineBreak NewsletterDocument::detectLineBreak(const QString& text)
{
    // The first line break decides: "a\r\nb\n" is CrLf, "a\rb" is Cr; a text without any break
    // counts as CrLf.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n')
            return LineBreak::Lf;
        if (text.at(i) == u'\r')
            return i + 1 < text.size() && text.at(i + 1) == u'\n' ? LineBreak::CrLf : LineBreak::Cr;
    }
    return LineBreak::CrLf;
}

bool NewsletterDocument::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns no failure of its own, so the file's error state is checked after it.
    if (file.error() != QFile::NoError) {
        m_error = file.errorString();
        return false;
    }
    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QString text = decoded.text;
    // The style is taken from the decoded text before normalizing, which would leave only LF.
    const LineBreak style = detectLineBreak(text);
    // CR LF must go first; turning lone CR into LF first would make each CR LF two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    m_text = text;
    m_encoding = decoded.encoding;
    m_lineBreak = style;
    m_error.clear();
    return true;
}

bool NewsletterDocument::save(const QString& path, const QString& text)
{
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(u'\r', u'\n');
    QString out = normal;
    if (m_lineBreak == LineBreak::CrLf)
        out.replace(u'\n', QLatin1String("\r\n"));
    else if (m_lineBreak == LineBreak::Cr)
        out.replace(u'\n', u'\r');

    TextCodec::Encoding encoding = m_encoding;
    QByteArray bytes;
    // A text the stored encoding cannot hold is written as UTF-8, and the document then keeps
    // UTF-8 for later saves.
    if (!TextCodec::encode(out, encoding, bytes)) {
        encoding = TextCodec::Encoding::Utf8;
        TextCodec::encode(out, encoding, bytes);
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    // The written bytes sit in a buffer until flush(): a full disk shows only there, and commit() would still
    // put the short temporary file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        m_error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The stored text is the LF-only form, the same form load produces.
    m_text = normal;
    m_encoding = encoding;
    m_error.clear();
    return true;
}

void NewsletterDocument::clear()
{
    // The line-break style stays that of the file last loaded.
    m_text.clear();
    m_encoding = TextCodec::platformDefault();
    m_error.clear();
}
