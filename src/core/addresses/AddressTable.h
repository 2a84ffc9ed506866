#pragma once

#include "addresses/AddressFields.h"
#include "addresses/AddressOrder.h"
#include "addresses/AddressStore.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class AddressReader;
class Database;

/**
 * The one shared view of the recipients that the list, the record editor, the bulk pass, the sending run and
 * the import walk: an order by one indexed field, an optional group and name-day filter, a cursor, and an edit
 * buffer with edit/insert/post/cancel/delete. It keeps only the ordered row ids of the view (a few MB for a
 * million recipients) and reads rows on demand through its AddressStore, which holds every statement.
 */
class AddressTable : public QObject
{
    Q_OBJECT

public:
    using FieldIndex = AddressFields::Index;
    using enum AddressFields::Index;
    enum class State { Inactive, Browse, Edit, Insert };
    enum class SortResult { Ok, NotStored, NoIndex, PostFailed };
    using Filter = AddressStore::Filter;

    explicit AddressTable(Database& db, QObject* parent = nullptr);
    ~AddressTable() override;

    /** The database the view reads, for callers that set how its statements wait (Database::FailFast). */
    Database& database() const { return m_db; }
    /** The statements on the recipients, for the writes that are no edit of the view (sent flags, resets). */
    AddressStore& store() { return m_store; }

    static const QList<AddressField>& fields() { return AddressFields::list(); }
    /** Index of the field named @p name (any case), -1 when there is none. */
    static int fieldIndex(const QString& name) { return AddressFields::indexOf(name); }

    /** Opens the view ordered by `Emil`, unfiltered, on its first record. Fails naming a missing column. */
    bool open();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    QString errorString() const { return m_error; }

    // Order
    QString orderField() const { return m_order.field(); }
    SortResult setOrderField(const QString& field);

    // Filter
    Filter filter() const { return m_filter; }
    /** Sets the filter and stands on the first record of the new view. */
    bool setFilter(const Filter& filter);
    /** The filter as text, "(csoport=3) and (honap=3) and (nap=14)"; empty when filtering is off. */
    QString filterText() const { return m_filter.text(); }
    bool filtered() const { return m_filter.groupOn || m_filter.nameDayOn || m_filter.noNameDayOn; }

    // Cursor. Every move (and setOrderField, setFilter, locate, insert) first posts a pending edit or insert;
    // when that post is refused the move fails, the cursor and the buffer stay, and errorString() says why.
    int recordCount() const { return int(m_ids.size()); }
    bool isEmpty() const { return m_ids.empty(); }
    /** Position of the current record from 1; 0 when the view is empty. */
    int position() const { return m_ids.empty() ? 0 : m_pos + 1; }
    bool eof() const { return m_eof || m_ids.empty(); }
    bool bof() const { return m_bof || m_ids.empty(); }
    bool first();
    bool last();
    /** Moves on; at the last record it stays and eof() becomes true. */
    bool next();
    bool prior();
    /** Moves to position @p position (from 1). */
    bool moveTo(int position);
    /** View position (from 1) of the row @p rowid, 0 when it is not in the view. */
    int positionOf(qint64 rowid) const;
    /** Re-reads the view from the database (after SQL that changed many rows), keeping the position. */
    bool refresh();
    /** Re-reads the values of the rows (after group names changed), keeping the view and the position. */
    void refreshRows();

    /**
     * Finds the first record of the view, in the current order, whose @p field begins with (or with
     * @p partial false, equals) @p text without regard to case; moves there and returns true. Leaves the cursor
     * where it was when nothing matches.
     */
    bool locate(const QString& field, const QString& text, bool partial);

    // Current record
    qint64 currentRowId() const;
    QVariant value(int field) const;
    QVariant value(const QString& name) const;
    /** The text a grid or an export shows: "True"/"False", numbers, the name day "03.14". */
    QString displayText(int field) const;
    static QString displayText(int field, const QVariant& value) { return AddressFields::displayText(field, value); }
    /** All eleven values of the current record (of the edit buffer while editing). */
    QVariantList currentValues() const;
    /** All eleven values of the record at view position @p position (from 1), cached for the grid. */
    QVariantList valuesAt(int position) const;

    // Editing
    bool edit();
    bool insert();
    /** Sets a stored field of the edit buffer (edit or insert state). */
    void setValue(int field, const QVariant& value);
    void setValue(const QString& name, const QVariant& value);
    /** Writes the buffer as one committed transaction; on failure the state stays and errorString() says why. */
    bool post();
    void cancel();
    /** Deletes the current record; the cursor stands on the record that followed it. */
    bool remove();

    /**
     * Bulk mode: many posts share one transaction (a savepoint per row, a commit at least once a second) and the
     * view's order and membership are kept as they were until endBulk() re-reads them.
     */
    bool beginBulk();
    bool endBulk();
    bool inBulk() const { return m_store.inBulk(); }

    /** While suspended no display signals are sent; resuming sends one viewReset() and one afterScroll(). */
    void setUpdatesSuspended(bool suspended);
    bool updatesSuspended() const { return m_suspended; }

    /**
     * Streams every record of the view, in order, without moving the cursor. @p visit gets the eleven values
     * and returns false to stop. Returns false on a database error.
     */
    bool scan(const std::function<bool(const QVariantList& values)>& visit);
    /** A forward reader over the records of the view in its current order and filter; the cursor does not move. */
    std::unique_ptr<AddressReader> openReader() const;

    /** The name-day text of a month and a day: "03.14"; empty values count as 0. */
    static QString nameDayText(const QVariant& month, const QVariant& day)
    {
        return AddressFields::nameDayText(month, day);
    }

signals:
    /** After every move of the cursor (open, scroll, locate, filter, delete, post). */
    void afterScroll();
    /** After every successful post. */
    void afterPost();
    /** The rows of the view changed (order, filter, insert, delete): views re-read their row count. */
    void viewReset();
    /** The record at @p position (from 1) changed in place. */
    void rowChanged(int position);

private:
    bool reload();
    bool readCurrent();
    /** Index of row @p rowid in the view, -1 when it is not there. */
    int indexOf(qint64 rowid) const;
    void setCursor(int index);
    /** first() and last(): the move, then bof() or eof() set. */
    bool jump(int index, bool toFirst);
    /** next() and prior(). */
    bool stepBy(int delta);
    /** Stands on @p index after a move that succeeded and tells the views (that the rows changed too). */
    void moved(int index, bool viewChanged = false);
    /** Posts a pending edit or insert; false (the reason in errorString()) when the post is refused. */
    bool leaveEditing();
    /** Puts the row just written at its place in the view (or out of it). */
    bool placeWritten(qint64 rowid, bool inserting, const QVariant& oldKey);
    void endEditing();
    void notifyScroll();
    void notifyReset();

    Database& m_db;
    mutable AddressStore m_store;
    State m_state = State::Inactive;
    QString m_error;
    AddressOrder m_order;
    Filter m_filter;
    std::vector<qint64> m_ids;
    int m_pos = -1;
    bool m_eof = false;
    bool m_bof = false;
    QVariantList m_current;
    QVariantList m_buffer;
    QVariantList m_original; // the edited record as it was when editing began: a post writes what differs
    qint64 m_editRowId = -1;
    bool m_suspended = false;
};
