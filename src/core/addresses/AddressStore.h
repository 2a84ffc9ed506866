#pragma once

#include <QCache>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class AddressReader;
class BulkTransaction;
class Database;
class SqlStatement;

/**
 * The statements on the recipients (table `emil`): the row ids of a view, the records, the order keys, the
 * searches, and the writes (insert, the changed columns of an edit, delete, the names a reset fills in, the bulk
 * name pass); the send claims and the sent flags they set are SendClaims' own. Statements used per row are
 * prepared once per open store, so a post or a look-up costs microseconds; the bulk mode groups many writes into
 * few commits.
 */
class AddressStore
{
public:
    /** Which records a view holds. */
    struct Filter
    {
        bool groupOn = false;
        int group = 0;
        bool nameDayOn = false;
        int month = 0;
        int day = 0;
        bool noNameDayOn = false; // only records whose month is 0 (the bulk name pass)
        bool operator==(const Filter&) const = default;
        /** The filter as text, "(csoport=3) and (honap=3) and (nap=14)"; empty when filtering is off. */
        QString text() const;
        /** True when @p values (a record's eleven values) belong to the view. */
        bool matches(const QVariantList& values) const;
    };
    /** The stored columns of `emil` in the order insert() and update() take their values. */
    static constexpr int ColumnCount = 8;
    /** The field (AddressFields::Index) of stored column @p column. */
    static int fieldOfColumn(int column);

    /**
     * The columns to write for @p record (eleven values): every one when @p original is empty (an insert), else
     * those whose stored value differs. Returns a bit per column and appends the values to @p values.
     */
    static int columnsToWrite(const QVariantList& record, const QVariantList& original, QVariantList& values);

    enum class SentFlag { Unsent, Sent, Gone, Unreadable };

    explicit AddressStore(Database& db);
    ~AddressStore();
    AddressStore(const AddressStore&) = delete;
    AddressStore& operator=(const AddressStore&) = delete;

    Database& database() const { return m_db; }
    /** Checks that `emil` has every column the program needs and prepares the row look-up. */
    bool open();
    void close();
    QString errorString() const { return m_error; }

    // Reading. @p order is a stored field's name; the views order by it, then by row id.
    /** The row ids of the view in its order. */
    bool ids(const QString& order, const Filter& filter, std::vector<qint64>& out);
    /** True when an index serves the order by @p field. */
    bool canOrderBy(const QString& field) const;
    /**
     * The eleven values of row @p rowid, kept for the next read (a grid shows the same rows again and again);
     * false when it is gone or on an error (then readFailed()).
     */
    bool readRow(qint64 rowid, QVariantList& values);
    /**
     * Before the row at @p index of @p ids is read: when the view is walked (the row before was the last one
     * read) and the row is not kept, reads it and the rows that follow it in @p ids with one statement and keeps
     * them, so that walking a view (a page of the grid, a pass over the list) costs one round trip to a server per
     * ReadAhead rows instead of one per row.
     */
    void readAhead(const std::vector<qint64>& ids, size_t index);
    static constexpr int ReadAhead = 64;
    /** Drops what is kept of row @p rowid (it was written) or of every row (others may have written them). */
    void forgetRow(qint64 rowid) { m_rowCache.remove(rowid); }
    void forgetRows() { m_rowCache.clear(); }
    /** Keeps @p values as what row @p rowid holds now (it was just written so). */
    void rememberRow(qint64 rowid, const QVariantList& values) { m_rowCache.insert(rowid, new QVariantList(values)); }
    bool readFailed() const;
    /** The value of the order field @p order of row @p rowid (invalid when the row is gone). */
    QVariant orderKey(const QString& order, qint64 rowid);
    /**
     * The values of the order field @p order of @p rowids (at most KeysPerRead of them), in their order, read
     * with one statement; invalid for a row that is gone.
     */
    std::vector<QVariant> orderKeys(const QString& order, const std::vector<qint64>& rowids);
    /**
     * How many keys a search should read with one statement: many on a server, where every statement is a round
     * trip; one from a file, where a read costs microseconds and the fewer keys a search reads the faster it is.
     */
    int keysPerRead() const;
    static constexpr int KeysPerRead = 64;
    /**
     * Gives @p take, in view order, the ids of the records whose field @p field (AddressFields::Index of a stored
     * field) begins with, or with @p partial false equals, @p text without regard to case (AddressFields::matches),
     * until it returns true. False on an error.
     */
    bool find(const QString& order, const Filter& filter, int field, const QString& text, bool partial,
        const std::function<bool(qint64 rowid)>& take);
    /** Streams the records of the view in its order to @p visit, which returns false to stop; false on an error. */
    bool scan(const QString& order, const Filter& filter, const std::function<bool(const QVariantList& values)>& visit);
    /** A forward reader over the records of the view in its order. */
    std::unique_ptr<AddressReader> reader(const QString& order, const Filter& filter);
    /** The group's name and reply subject (NULL when there is no such group). */
    bool groupNames(const QVariant& group, QVariant& name, QVariant& subject);
    /** The confirmation text of @p group; empty when the group has none. */
    bool confirmationText(int group, QString& text);
    /** How many recipients the list holds; -1 on an error. */
    qint64 count();
    /** The stored sent flag of @p rowid, read again from the database. */
    SentFlag sentFlag(qint64 rowid, QString& error);

    // Writing
    /** Inserts a record of ColumnCount values; @p rowid gets its id. */
    bool insert(const QVariantList& values, qint64& rowid);
    /** Writes the columns whose bit is set in @p changed (bit n: column n), @p values in column order. */
    bool update(qint64 rowid, int changed, const QVariantList& values);
    bool remove(qint64 rowid);
    /** Gives the records without a name (NULL or empty) the name @p name. */
    bool fillMissingNames(const QString& name);
    /** Month and day 0 for every record that has none, as the bulk name pass starts. */
    bool clearMissingNameDays();

    // The claims of sending mailers (SendClaims holds the rules); @p instance is the claiming mailer's id.
    enum class ClaimResult { Taken, Held, Failed };
    /** Claims @p rowid while it is unsent and unclaimed, in one statement. */
    ClaimResult claim(qint64 rowid, const QString& instance, qint64 at);
    /** Sets the sent flag of @p rowid and clears its claim, whoever held it, in one statement. */
    bool releaseSent(qint64 rowid);
    /** Clears the claim of @p rowid when @p instance holds it; the recipient stays unsent. */
    bool releaseClaim(qint64 rowid, const QString& instance);
    /** Unsent recipients claimed before @p before or by @p instance, as (row id, address), in address order. */
    bool leftClaims(qint64 before, const QString& instance, QList<QPair<qint64, QString>>& out);
    /** Clears the claims leftClaims() lists. */
    bool clearLeftClaims(qint64 before, const QString& instance);
    /** Clears every sent flag and every claim. */
    bool resetFlagsAndClaims();

    /** Many writes share one transaction (committed at least once a second) until endBulk(). */
    bool beginBulk();
    bool endBulk();
    bool inBulk() const { return bool(m_bulk); }

private:
    QString orderClause(const QString& order, const Filter& filter, const QString& prefix = QString()) const;
    QString whereClause(const Filter& filter, QVariantList& binds, const QString& prefix = QString()) const;
    SqlStatement& statement(std::unique_ptr<SqlStatement>& slot, const std::function<QString()>& sql);
    bool fail(const QString& error);

    Database& m_db;
    QString m_error;
    std::unique_ptr<AddressReader> m_rowReader;
    std::unique_ptr<AddressReader> m_aheadReader;
    size_t m_nextIndex = 0; // the index readAhead() expects next while the view is walked
    std::map<QString, std::unique_ptr<SqlStatement>> m_keyStatements; // by order field
    std::map<QString, std::unique_ptr<SqlStatement>> m_keysStatements; // by order field
    std::unique_ptr<SqlStatement> m_insert;
    std::map<int, std::unique_ptr<SqlStatement>> m_updates; // by the set of changed columns
    std::unique_ptr<SqlStatement> m_delete;
    std::unique_ptr<SqlStatement> m_sentFlag;
    std::unique_ptr<SqlStatement> m_group;
    std::unique_ptr<BulkTransaction> m_bulk;
    QCache<qint64, QVariantList> m_rowCache { 2048 };
};
