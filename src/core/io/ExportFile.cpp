/*
 * Writes text to a temporary file next to the target, as Windows-1250 until a character does not
 * fit, then rewrites everything already written as UTF-8 (with an optional byte-order mark and
 * fix-up) and goes on in UTF-8. Text collects in a buffer that is written out once it reaches
 * FlushSize. open() must come first; commit() flushes, closes the temporary file and renames it
 * over the target, while discard() or the destructor drop it.
 */
#include "io/ExportFile.h"

#include "TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <array>
#include <filesystem>
#include <system_error>

namespace {

// 1 << 20 is 1,048,576 bytes.
constexpr qsizetype FlushSize = 1 << 20;

// Unicode code unit -> Windows-1250 byte; 0 where the code page has no such character (U+0000 aside).
const std::array<unsigned char, 65536>& windows1250Table()
{
    // Built once on first use: each ASCII character maps to itself, and each byte 128 to 255 that
    // decodes to a single character maps back from that character.
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> t {};
        for (int c = 1; c < 128; ++c)
            t[size_t(c)] = static_cast<unsigned char>(c);
        for (int b = 128; b < 256; ++b) {
            const QString decoded = TextCodec::fromWindows1250(QByteArray(1, static_cast<char>(b)));
            if (decoded.size() == 1 && decoded.at(0) != QChar::ReplacementCharacter && decoded.at(0).unicode() >= 128)
                t[decoded.at(0).unicode()] = static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

} // namespace

ExportFile::ExportFile(Utf8Mark mark)
    : m_mark(mark)
{
}

ExportFile::~ExportFile()
{
    discard();
}

bool ExportFile::appendWindows1250(QStringView text, QByteArray& out)
{
    const auto& table = windows1250Table();
    const qsizetype start = out.size();
    // Room for one byte per code unit is made up front; a misfit truncates back to the old size,
    // so the buffer is left as it was.
    out.resize(start + text.size());
    char* p = out.data() + start;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 128) {
            *p++ = char(u);
            continue;
        }
        const unsigned char b = table[u];
        if (b == 0) {
            out.truncate(start);
            return false;
        }
        *p++ = char(b);
    }
    return true;
}

bool ExportFile::open(const QString& path)
{
    // A temporary file left from an earlier open() is dropped first.
    discard();
    m_target = QFileInfo(path).absoluteFilePath();
    m_utf8 = false;
    m_buffer.clear();
    m_error.clear();
    const QFileInfo target(m_target);
    if (!target.dir().exists()) {
        m_error = QStringLiteral("A mappa nem létezik: %1").arg(QDir::toNativeSeparators(target.absolutePath()));
        return false;
    }
    if (target.isDir()) {
        m_error = QStringLiteral("Ez egy mappa: %1").arg(QDir::toNativeSeparators(m_target));
        return false;
    }
    // An existing read-only target is refused before any file is made.
    if (target.exists() && !target.isWritable()) {
        m_error = QStringLiteral("A file nem írható: %1").arg(QDir::toNativeSeparators(m_target));
        return false;
    }
    // The temporary name is the target's name with a random suffix, in the same folder, so
    // commit() renames within that folder.
    m_file = std::make_unique<QTemporaryFile>(m_target + QStringLiteral(".XXXXXX"));
    if (!m_file->open()) {
        m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_target), m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool ExportFile::write(const QString& text)
{
    if (!m_file)
        return false;
    if (m_utf8)
        m_buffer += text.toUtf8();
    else if (!appendWindows1250(text, m_buffer) && !switchToUtf8(text))
        return false;
    return m_buffer.size() < FlushSize || flush();
}

bool ExportFile::flush()
{
    if (m_buffer.isEmpty())
        return true;
    // A short write fails and keeps the buffer.
    if (m_file->write(m_buffer) != m_buffer.size()) {
        m_error = m_file->errorString();
        return false;
    }
    m_buffer.clear();
    return true;
}

bool ExportFile::switchToUtf8(const QString& pending)
{
    // Everything so far fitted Windows-1250, so it decodes back to the same text and re-encodes without loss.
    if (!flush() || !m_file->seek(0))
        return false;
    const QByteArray written = m_file->readAll();
    QString text = TextCodec::fromWindows1250(written) + pending;
    if (m_fixup)
        m_fixup(text);
    QByteArray bytes = m_mark == Utf8Mark::Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();
    // The file is emptied and rewritten from the start, leaving the position at its end, so later
    // writes append.
    if (!m_file->seek(0) || !m_file->resize(0) || m_file->write(bytes) != bytes.size()) {
        m_error = m_file->errorString();
        return false;
    }
    m_utf8 = true;
    return true;
}

bool ExportFile::commit()
{
    if (!m_file)
        return false;
    if (!flush() || !m_file->flush()) {
        m_error = m_file->errorString();
        return false;
    }
    // A temporary file's handle stays open after close() until the object goes, and Windows renames no open
    // file: the object goes first, and a failed rename removes the temporary file here.
    const QString temporary = m_file->fileName();
    // Auto-removal is turned off so that destroying the object closes the file but keeps it for
    // the rename.
    m_file->setAutoRemove(false);
    m_file.reset();
    std::error_code ec;
    std::filesystem::rename(
        std::filesystem::path(temporary.toStdU16String()), std::filesystem::path(m_target.toStdU16String()), ec);
    if (ec) {
        QFile::remove(temporary);
        m_error
            = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_target), QString::fromStdString(ec.message()));
        return false;
    }
    // After the rename the owner may read and write, the group and others may only read.
    QFile::setPermissions(m_target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

void ExportFile::discard()
{
    // After commit() there is no temporary file left here; otherwise destroying it removes it.
    m_file.reset();
    m_buffer.clear();
}
