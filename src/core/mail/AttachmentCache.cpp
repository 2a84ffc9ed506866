/*
 * Turns a message's pieces into byte blocks: literal pieces pass through, and file pieces are
 * encoded by encodeFile() and kept in a hash keyed by encoding and path, reused while the file's
 * size and modification time are unchanged. encodeFile() reads in blocks that hold a whole number
 * of encoded lines, so encoding block by block gives the same text as encoding the whole file at
 * once. One mutex guards the hash for every member that touches it.
 */
#include "mail/AttachmentCache.h"

#include "mail/MessageBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Whole encoded lines per block: 57 bytes make a 76-character base64 line, 45 bytes a uuencoded line.
constexpr qint64 Base64Block = 57 * 1024;
constexpr qint64 UueBlock = 45 * 1024;

// The encoding is part of the key, so one file sent as base64 and as uuencode gets two separate
// entries; the number holds no "|", so keys cannot collide.
QString keyOf(const QString& path, AttachmentEncoding encoding)
{
    return QString::number(int(encoding)) + u'|' + path;
}

} // namespace

QByteArray AttachmentCache::base64Lines(const QByteArray& data)
{
    QByteArray out;
    // Every full line of 57 bytes becomes 76 characters plus CR LF, 78 bytes in all; rounding up
    // covers a shorter last line.
    out.reserve((data.size() + 56) / 57 * 78);
    for (qsizetype pos = 0; pos < data.size(); pos += 57)
        out += data.mid(pos, 57).toBase64() + "\r\n";
    return out;
}

QByteArray AttachmentCache::uuencodeLines(const QByteArray& data)
{
    // Six-bit values map to the characters 33 to 95 by adding 32, except 0, which is written as a
    // backquote instead of a space.
    auto enc = [](int v) { return char(v ? v + 32 : '`'); };
    QByteArray out;
    // Each line is one length character, 60 encoded characters for 45 bytes and CR LF: 63 bytes.
    out.reserve((data.size() + 44) / 45 * 63);
    for (qsizetype pos = 0; pos < data.size(); pos += 45) {
        const qsizetype n = std::min<qsizetype>(45, data.size() - pos);
        const char* part = data.constData() + pos;
        // The length character counts the real bytes only; for example a last line of 4 bytes
        // starts with "$" (4 + 32) and still encodes two full groups, the second padded with
        // zeros.
        out += enc(int(n));
        for (qsizetype i = 0; i < n; i += 3) {
            const int a = uchar(part[i]);
            const int b = i + 1 < n ? uchar(part[i + 1]) : 0;
            const int c = i + 2 < n ? uchar(part[i + 2]) : 0;
            out += enc(a >> 2);
            out += enc(((a << 4) | (b >> 4)) & 63);
            out += enc(((b << 2) | (c >> 6)) & 63);
            out += enc(c & 63);
        }
        out += "\r\n";
    }
    return out;
}

bool AttachmentCache::encodeFile(const QString& path, AttachmentEncoding encoding, QByteArray& out, QString* error)
{
    out.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("A csatolt állomány nem olvasható: %1: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    const bool base64 = encoding == AttachmentEncoding::Base64;
    // Only an estimate for the reservation: the quoted-printable form is assumed to need up to
    // twice the uuencoded size.
    out.reserve(base64 ? (size + 56) / 57 * 78 : (size + 44) / 45 * 63 * (encoding == AttachmentEncoding::Uue ? 1 : 2));
    // Read block by block: only the encoded text is held, never the file and its encoding side by side.
    const qint64 block = base64 ? Base64Block : UueBlock;
    // Example: a base64 block of 57 * 1024 bytes becomes exactly 1024 lines, so only the file's
    // last block can end in a short line.
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(block);
        // An empty read with an error ends the run with the reason and an empty output.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            if (error)
                *error = QStringLiteral("A csatolt állomány nem olvasható: %1: %2").arg(path, file.errorString());
            out.clear();
            return false;
        }
        // An empty read without an error, such as after the file shrank while being read, ends the
        // loop with what was encoded.
        if (chunk.isEmpty())
            break;
        switch (encoding) {
        case AttachmentEncoding::Base64:
            out += base64Lines(chunk);
            break;
        case AttachmentEncoding::Uue:
            out += uuencodeLines(chunk);
            break;
        case AttachmentEncoding::UueQuotedPrintable:
            out += MessageBuilder::quotedPrintable(uuencodeLines(chunk));
            break;
        }
    }
    // Frees the unused part of the reservation, since the result may stay in the cache for the
    // rest of the run.
    out.squeeze();
    return true;
}

bool AttachmentCache::resolve(const MessagePieces& pieces, QList<QByteArray>& out, QString* error)
{
    out.clear();
    for (const MessagePiece& piece : pieces) {
        if (piece.file.isEmpty()) {
            out << piece.text;
            continue;
        }
        // The file's size and time are read before taking the lock, keeping those file system
        // calls outside it.
        const QFileInfo info(piece.file);
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        const QString key = keyOf(piece.file, piece.encoding);
        // The lock stays held while a missing file is encoded, so two threads never encode the
        // same file at once; other threads wait meanwhile.
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.constFind(key);
        // An entry counts only while both size and time of change match; otherwise the file is
        // encoded again.
        if (it != m_entries.cend() && it->size == size && it->modified == modified) {
            out << it->bytes;
            continue;
        }
        QByteArray bytes;
        // On failure out keeps the pieces resolved before the failed one.
        if (!encodeFile(piece.file, piece.encoding, bytes, error))
            return false;
        // Replaces a stale entry under the same key.
        m_entries.insert(key, Entry { size, modified, bytes });
        out << bytes;
    }
    return true;
}

void AttachmentCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

int AttachmentCache::entryCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}
