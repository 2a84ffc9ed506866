#include "db/HungarianCollation.h"

#include "db/Schema.h"

#include <QCollator>
#include <QLocale>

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

QCollator& threadCollator()
{
    thread_local QCollator collator = makeCollator();
    return collator;
}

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
    thread_local QString bufferA;
    thread_local QString bufferB;
    auto* collator = static_cast<QCollator*>(arg);
    const int result = collator->compare(decodeInto(bufferA, lengthA, a), decodeInto(bufferB, lengthB, b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void destroyCollator(void* arg)
{
    delete static_cast<QCollator*>(arg);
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
    auto* collator = new QCollator(makeCollator());
    const QByteArray name = Schema::Collation.toLatin1();
    const int rc
        = sqlite3_create_collation_v2(handle, name.constData(), SQLITE_UTF8, collator, sqliteCompare, destroyCollator);
    if (rc != SQLITE_OK) {
        delete collator;
        return false;
    }
    return true;
}

} // namespace HungarianCollation
