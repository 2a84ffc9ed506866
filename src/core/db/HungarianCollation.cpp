#include "db/HungarianCollation.h"

#include "db/Schema.h"

#include <QCollator>
#include <QLocale>
#include <QThreadStorage>

#include <sqlite3.h>

namespace HungarianCollation {

namespace {

QCollator makeCollator()
{
    QCollator collator(QLocale(QLocale::Hungarian, QLocale::Hungary));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    return collator;
}

// Thread-local objects with a destructor are kept in Qt's thread storage, which Qt clears as the thread ends, not
// in C++ thread_local storage: MinGW runs thread_local destructors after its runtime has freed that storage, so a
// worker thread that had compared names corrupted the heap as it ended.
QCollator& threadCollator()
{
    // Never destroyed, so that it outlives every thread, the main thread included.
    static auto* const collators = new QThreadStorage<QCollator*>;
    if (!collators->hasLocalData())
        collators->setLocalData(new QCollator(makeCollator()));
    return *collators->localData();
}

/** What a connection's collation works with: SQLite calls it only from the thread that uses the connection. */
struct SqliteCollation
{
    QCollator collator = makeCollator();
    QString bufferA;
    QString bufferB;
};

// Decodes UTF-8 into @p buffer, reusing its memory: an index insert compares a dozen keys, and a conversion that
// allocates would cost more than the comparison.
QStringView decodeInto(QString& buffer, int length, const void* bytes)
{
    if (buffer.size() < length)
        buffer.resize(length);
    const auto* in = static_cast<const unsigned char*>(bytes);
    const unsigned char* const end = in + length;
    char16_t* const start = reinterpret_cast<char16_t*>(buffer.data());
    char16_t* out = start;
    // SQLite hands over the UTF-8 it stored from valid text; a malformed byte becomes U+FFFD.
    while (in < end) {
        const unsigned char c = *in;
        if (c < 0x80) {
            *out++ = c;
            ++in;
        } else if ((c & 0xE0) == 0xC0 && in + 1 < end) {
            *out++ = char16_t(((c & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if ((c & 0xF0) == 0xE0 && in + 2 < end) {
            *out++ = char16_t(((c & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            in += 3;
        } else if ((c & 0xF8) == 0xF0 && in + 3 < end) {
            const char32_t u = ((c & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) | (in[3] & 0x3F);
            *out++ = QChar::highSurrogate(u);
            *out++ = QChar::lowSurrogate(u);
            in += 4;
        } else {
            *out++ = QChar::ReplacementCharacter;
            ++in;
        }
    }
    return QStringView(start, out - start);
}

int sqliteCompare(void* arg, int lengthA, const void* a, int lengthB, const void* b)
{
    auto* c = static_cast<SqliteCollation*>(arg);
    const int result = c->collator.compare(decodeInto(c->bufferA, lengthA, a), decodeInto(c->bufferB, lengthB, b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void destroyCollation(void* arg)
{
    delete static_cast<SqliteCollation*>(arg);
}

} // namespace

int compare(QStringView a, QStringView b)
{
    const int result = threadCollator().compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool startsWith(QStringView text, QStringView prefix)
{
    if (prefix.isEmpty())
        return true;
    if (text.size() < prefix.size())
        return false;
    return compare(text.left(prefix.size()), prefix) == 0;
}

bool registerOn(sqlite3* handle)
{
    auto* collation = new SqliteCollation;
    const QByteArray name = Schema::Collation.toLatin1();
    const int rc = sqlite3_create_collation_v2(
        handle, name.constData(), SQLITE_UTF8, collation, sqliteCompare, destroyCollation);
    if (rc != SQLITE_OK) {
        delete collation;
        return false;
    }
    return true;
}

} // namespace HungarianCollation
