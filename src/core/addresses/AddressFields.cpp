/*
 * Describes the eleven address fields once and converts their values for showing, matching,
 * writing and reading back. list() builds the table on first use and takes the text lengths from
 * Schema::maxLength on the `emil` and `csoport` columns. Every other method looks a field's kind
 * and size up there by AddressFields::Index, so the table's order must follow that enum. The name
 * day is never stored: it is made from `honap` and `nap` wherever a record is read.
 */
#include "addresses/AddressFields.h"

#include "db/HungarianCollation.h"
#include "db/Schema.h"
#include "mail/MessageBuilder.h"

namespace {

// A length of 0 or less keeps the whole text.
QString cut(const QVariant& v, int length)
{
    QString text = v.toString();
    if (length > 0 && text.size() > length)
        text.truncate(length);
    return text;
}

} // namespace

const QList<AddressField>& AddressFields::list()
{
    // The lambdas only run inside the static initializer, so the schema is asked once.
    const auto address
        = [](const char* column) { return Schema::maxLength(QStringLiteral("emil"), QString::fromLatin1(column)); };
    const auto group
        = [](const char* column) { return Schema::maxLength(QStringLiteral("csoport"), QString::fromLatin1(column)); };
    // Entries must stay in AddressFields::Index order; the name day's size 5 is the length of
    // "MM.DD".
    static const QList<AddressField> list = {
        { QStringLiteral("Emil"), QStringLiteral("E-Mail cím"), AddressField::Text, address("Emil") },
        { QStringLiteral("Nev"), QStringLiteral("Név"), AddressField::Text, address("Nev") },
        { QStringLiteral("Kuldve"), QStringLiteral("Küldve"), AddressField::Boolean, 0 },
        { QStringLiteral("csoport"), QStringLiteral("Csoport azonosító"), AddressField::Integer, 0 },
        { QStringLiteral("csoport_nev"), QStringLiteral("Csoport neve"), AddressField::Lookup, group("csoport_nev") },
        { QStringLiteral("visszaigsubj"), QStringLiteral("visszaigsubj"), AddressField::Lookup, group("visszaigsubj") },
        { QStringLiteral("vnev"), QStringLiteral("vnev"), AddressField::Text, address("vnev") },
        { QStringLiteral("knev"), QStringLiteral("knev"), AddressField::Text, address("knev") },
        { QStringLiteral("honap"), QStringLiteral("honap"), AddressField::Integer, 0 },
        { QStringLiteral("nap"), QStringLiteral("nap"), AddressField::Integer, 0 },
        { QStringLiteral("nevnap"), QStringLiteral("nevnap"), AddressField::Calculated, 5 },
    };
    return list;
}

int AddressFields::indexOf(const QString& name)
{
    const auto& fields = list();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString AddressFields::nameDayText(const QVariant& month, const QVariant& day)
{
    // A NULL month or day counts as 0, so two NULLs give "00.00".
    const int m = month.isNull() ? 0 : month.toInt();
    const int d = day.isNull() ? 0 : day.toInt();
    // For month 3, day 14 the array holds '0','3','.','1','4', giving "03.14". Other values go to
    // arg(), which pads each to at least two digits.
    if (m >= 0 && m < 100 && d >= 0 && d < 100) {
        // The common case without QString::arg: the exports build this text for every row.
        const char16_t text[5] = { char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'.', char16_t(u'0' + d / 10),
            char16_t(u'0' + d % 10) };
        return QString(reinterpret_cast<const QChar*>(text), 5);
    }
    return QStringLiteral("%1.%2").arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0'));
}

QString AddressFields::displayText(int field, const QVariant& value)
{
    // A missing name day reads as "00.00", the same text nameDayText gives for two NULLs.
    if (value.isNull() || !value.isValid())
        return field == Nevnap ? QStringLiteral("00.00") : QString();
    if (field == Kuldve)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

bool AddressFields::matches(int field, const QVariant& value, const QString& text, bool partial)
{
    if (value.isNull())
        return false;
    // Every kind but Text, the look-ups and the name day included, is compared as a 64-bit whole
    // number.
    if (list().at(field).kind != AddressField::Text)
        return value.toLongLong() == QVariant(text).toLongLong();
    const QString s = value.toString();
    // Only the name uses the Hungarian rules; the other text fields compare case-blind by Qt's
    // rules.
    if (partial)
        return field == Nev ? HungarianCollation::startsWith(s, text) : s.startsWith(text, Qt::CaseInsensitive);
    return field == Nev ? HungarianCollation::equal(s, text) : s.compare(text, Qt::CaseInsensitive) == 0;
}

QString AddressFields::addressError(const QVariantList& record, const QVariantList& original)
{
    const QString address = record[Emil].toString();
    // A NULL address and an empty one are refused alike.
    if (record[Emil].isNull() || address.isEmpty())
        return QStringLiteral("Az E-Mail cím mező kitöltése kötelező.");
    // A new or changed address must be one plain address: a blank, a comma or angle brackets would make the
    // SMTP envelope carry a second address or command parameters. Stored addresses are left as they are.
    const bool changed = original.isEmpty() || original[Emil].toString() != address;
    if (changed && MessageBuilder::hasAddressDelimiter(address))
        return MessageBuilder::AddressDelimiterText;
    return QString();
}

QVariant AddressFields::toStored(int field, const QVariant& value)
{
    const AddressField::Kind kind = list().at(field).kind;
    // A NULL text stays a NULL typed as a string; other text is cut to the column's length.
    if (kind == AddressField::Text)
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(cut(value, list().at(field).size));
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::Int));
    // The flag is written as 1 or 0, any other kind as an int.
    return kind == AddressField::Boolean ? QVariant(value.toBool() ? 1 : 0) : QVariant(value.toInt());
}

QVariant AddressFields::asRead(int field, const QVariant& value)
{
    // Gives the types AddressReader gives on a read (a bool flag, not the 0/1 that toStored
    // writes), so a record rebuilt after a write compares equal to one read from the database.
    switch (list().at(field).kind) {
    case AddressField::Text:
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(cut(value, list().at(field).size));
    case AddressField::Boolean:
        return value.isNull() ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(value.toBool());
    case AddressField::Integer:
        return value.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(value.toInt());
    default:
        // Look-up and calculated values pass through as given.
        return value;
    }
}

QVariantList AddressFields::asRead(const QVariantList& written)
{
    // A field missing from @p written reads as an invalid value, so a stored field becomes a typed
    // NULL.
    QVariantList fresh(FieldCount);
    for (int f = 0; f < FieldCount; ++f)
        fresh[f] = asRead(f, written.value(f));
    // The name day is remade from month and day rather than taken from @p written.
    fresh[Nevnap] = nameDayText(fresh[Honap], fresh[Nap]);
    return fresh;
}
