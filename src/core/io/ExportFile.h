#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryFile;

/**
 * Writes an export file the way every export of the program does: Windows-1250 while every character fits it,
 * otherwise UTF-8 (with a byte-order mark when asked), never a "?" in place of a character. The text goes to a
 * temporary file beside the target, which takes the target's name only on commit(): a run that fails or is
 * dropped leaves no file behind and an existing file untouched.
 */
class ExportFile
{
public:
    enum class Utf8Mark { Bom, None };

    explicit ExportFile(Utf8Mark mark);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    /** Creates the temporary file in the target's folder; false when the folder is missing or not writable. */
    bool open(const QString& path);
    /** Appends @p text; may re-encode what was written so far as UTF-8. */
    bool write(const QString& text);
    /** Moves the file into place (replacing an existing one). */
    bool commit();
    /** Drops the temporary file. */
    void discard();

    /**
     * Called with the text written so far when the file changes to UTF-8, so a format that names its charset
     * can correct it.
     */
    void setUtf8Fixup(std::function<void(QString&)> fixup) { m_fixup = std::move(fixup); }

    bool isUtf8() const { return m_utf8; }
    QString errorString() const { return m_error; }

    /** Appends the Windows-1250 bytes of @p text to @p out; false (out unchanged) when a character does not fit. */
    static bool appendWindows1250(QStringView text, QByteArray& out);

private:
    bool flush();
    /** Re-encodes what was written, followed by @p pending, as UTF-8; later text goes in as UTF-8. */
    bool switchToUtf8(const QString& pending);

    Utf8Mark m_mark;
    QString m_target;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_buffer;
    bool m_utf8 = false;
    QString m_error;
    std::function<void(QString&)> m_fixup;
};
