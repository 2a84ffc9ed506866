#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

/** How an attachment's bytes are written into a message. */
enum class AttachmentEncoding {
    Base64, // a MIME part: lines of 76 characters
    Uue, // the lines between "begin" and "end" of a uuencoded block
    UueQuotedPrintable, // the same lines, quoted-printable, for a body that is sent quoted-printable
};

/**
 * One piece of an outgoing message: literal bytes, or the encoded contents of a file that are filled in when the
 * message is sent, so that a large attachment is read and encoded once for a whole run instead of once per
 * recipient, and never on the window's thread.
 */
struct MessagePiece
{
    QByteArray text;
    QString file; // not empty: an attachment in the given encoding
    AttachmentEncoding encoding = AttachmentEncoding::Base64;
};

using MessagePieces = QList<MessagePiece>;

/**
 * Encoded attachments, each read and encoded once and then shared by every message that carries it. A file that
 * changed (size or time of change) since it was encoded is read again. Safe to use from several threads.
 */
class AttachmentCache
{
public:
    /**
     * The bytes of every piece in order, attachments encoded (taken from the cache when they are there); false
     * with the reason in @p error when a file cannot be read.
     */
    bool resolve(const MessagePieces& pieces, QList<QByteArray>& out, QString* error);
    /** Forgets every encoded file (the end of a run). */
    void clear();
    int entryCount() const;

    /** Reads @p path in blocks and encodes it; false with the reason in @p error. */
    static bool encodeFile(const QString& path, AttachmentEncoding encoding, QByteArray& out, QString* error);
    /** The uuencoded lines of @p data (without "begin" and "end"), CR LF after each line. */
    static QByteArray uuencodeLines(const QByteArray& data);
    /** Base64 in lines of 76 characters, CR LF after each line (RFC 2045 6.8). */
    static QByteArray base64Lines(const QByteArray& data);

private:
    struct Entry
    {
        qint64 size;
        QDateTime modified;
        QByteArray bytes;
    };
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
