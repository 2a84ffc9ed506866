#pragma once

#include <QList>
#include <QString>
#include <QVariant>

/** One field of the address view, in the order every user of the view meets them. */
struct AddressField
{
    enum Kind { Text, Boolean, Integer, Lookup, Calculated };
    QString name;
    QString label; // display label
    Kind kind;
    int size; // characters, 0 for numbers
    bool stored() const { return kind == Text || kind == Boolean || kind == Integer; }
};

/**
 * The eleven fields of an address record (the stored columns of `emil`, the two group look-ups and the name day)
 * and how their values are shown, written and read back.
 */
class AddressFields
{
public:
    enum Index { Emil, Nev, Kuldve, Csoport, CsoportNev, VisszaigSubj, Vnev, Knev, Honap, Nap, Nevnap, FieldCount };

    static const QList<AddressField>& list();
    /** Index of the field named @p name (any case), -1 when there is none. */
    static int indexOf(const QString& name);

    /** The name-day text of a month and a day: "03.14"; empty values count as 0. */
    static QString nameDayText(const QVariant& month, const QVariant& day);
    /** The text a grid or an export shows: "True"/"False", numbers, the name day "03.14". */
    static QString displayText(int field, const QVariant& value);

    /**
     * True when @p value of @p field begins with (or with @p partial false, equals) @p text without regard to
     * case, the name by the Hungarian rules; numbers must equal the number @p text names.
     */
    static bool matches(int field, const QVariant& value, const QString& text, bool partial);
    /**
     * Why @p record cannot be written, empty when it can: the address is required, and a new or changed one
     * (@p original empty for a new record) must be one plain address.
     */
    static QString addressError(const QVariantList& record, const QVariantList& original);
    /** The value a stored field is written with: text cut to its length, whole numbers, the flag as 0/1, or NULL. */
    static QVariant toStored(int field, const QVariant& value);
    /** The value of @p field as a read of the record gives it back after @p value was written (typed NULLs). */
    static QVariant asRead(int field, const QVariant& value);
    /** A record as it reads after @p written was posted, the name day made from month and day. */
    static QVariantList asRead(const QVariantList& written);
};
