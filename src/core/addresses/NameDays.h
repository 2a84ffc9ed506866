#pragma once

#include <QHash>
#include <QString>
#include <QVector>

class Database;

/**
 * The name-day table held in memory for fast look-ups: every distinct given name (compared without regard to
 * case, in Hungarian order) with its earliest day of the calendar year. A few thousand names, loaded in a few
 * milliseconds; a look-up is a binary search plus a cache of names already asked for.
 */
class NameDays
{
public:
    struct Day
    {
        int month = 0;
        int day = 0;
    };

    NameDays() = default;

    /** Reads table `nevnap`; false with the database's message in errorString(). */
    bool load(Database& db);
    /** Builds the look-up from rows already in memory (month, day, name), any order. */
    void setRows(const QVector<std::pair<Day, QString>>& rows);

    /** The earliest name day of @p givenName (whole name, case-insensitive); false when it has none. */
    bool find(const QString& givenName, Day& result) const;

    /**
     * One look-up straight in table `nevnap`, for a single name: the first row in the table's order
     * (month, day, name) whose name equals @p givenName without regard to case. False when there is none.
     */
    static bool lookup(Database& db, const QString& givenName, Day& result);

    int size() const { return int(m_names.size()); }
    QString errorString() const { return m_error; }

private:
    struct Entry
    {
        QString name;
        Day day;
    };
    QVector<Entry> m_names; // sorted by HungarianCollation, one entry per distinct name
    mutable QHash<QString, Day> m_cache;
    mutable QHash<QString, bool> m_missing;
    QString m_error;
};
