#pragma once

#include "io/TextCodec.h"

#include <QString>

/**
 * A newsletter text file: read in whatever encoding it has (byte-order mark, UTF-8 or Windows-1250) with any
 * line breaks, written back in the encoding and line-break style of the file last loaded.
 */
class NewsletterDocument
{
public:
    enum class LineBreak { CrLf, Lf, Cr };

    /** Reads @p path. On failure nothing changes and errorString() says why. */
    bool load(const QString& path);
    /**
     * Writes @p text to @p path as a whole, replacing the file only when everything was written. A text that
     * does not fit the loaded file's code page is written as UTF-8 rather than losing a character.
     */
    bool save(const QString& path, const QString& text);

    /** The text with "\n" line breaks, as an editor shows it. */
    QString text() const { return m_text; }
    TextCodec::Encoding encoding() const { return m_encoding; }
    LineBreak lineBreak() const { return m_lineBreak; }
    QString errorString() const { return m_error; }

    /** A new, empty document: the platform's encoding and CR LF. */
    void clear();

    static LineBreak detectLineBreak(const QString& text);

private:
    QString m_text;
    TextCodec::Encoding m_encoding = TextCodec::platformDefault();
    LineBreak m_lineBreak = LineBreak::CrLf;
    QString m_error;
};
