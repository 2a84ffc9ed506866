/*
 * Provides Hungarian, case-insensitive string comparison for C++ code and for SQLite. compare()
 * and startsWith() use a collator built lazily once per thread, so no QCollator is shared between
 * threads. registerOn() gives each SQLite connection its own heap collator, which SQLite hands to
 * destroyCollator when the collation is dropped.
 */
#include "HungarianCollation.h"

#include "Schema.h"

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

int sqliteCompare(void* arg, int lengthA, const void* a, int lengthB, const void* b)
{
    auto* collator = static_cast<QCollator*>(arg);
    // SQLite passes byte lengths of aligned UTF-16 text, so halving them gives QChar counts.
    const int result = collator->compare(QStringView(static_cast<const QChar*>(a), lengthA / 2),
                                         QStringView(static_cast<const QChar*>(b), lengthB / 2));
    // The result is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void destroyCollator(void* arg) { delete static_cast<QCollator*>(arg); }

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
    // Only the prefix's length of text is compared, so "Ödön" starts with "ödö" under
    // case-insensitive collation.
    return compare(text.left(prefix.size()), prefix) == 0;
}

bool registerOn(sqlite3* handle)
{
    auto* collator = new QCollator(makeCollator());
    const QByteArray name = Schema::Collation.toLatin1();
    const int rc = sqlite3_create_collation_v2(handle, name.constData(), SQLITE_UTF16_ALIGNED, collator,
                                               sqliteCompare, destroyCollator);
    if (rc != SQLITE_OK) {
        delete collator;
        return false;
    }
    return true;
}

} // namespace HungarianCollation
