/*
 * Keeps a view of the recipient list as a vector of row ids (m_ids) in the order m_order sets and
 * within m_filter, with a cursor index m_pos and the cursor's record in m_current, all read
 * through m_store. The moves callers ask for pass through leaveEditing() first, so a pending edit
 * or insert is posted before the cursor leaves it. Edits collect in m_buffer beside m_original.
 * post() writes only the changed columns, then placeWritten() moves the row id to where its new
 * values put it in the view. viewReset and afterScroll stay silent while updates are suspended,
 * and bulk mode keeps m_ids fixed until endBulk() reloads them.
 */
#include "addresses/AddressTable.h"

#include "addresses/AddressReader.h"
#include "db/Database.h"

#include <algorithm>

AddressTable::AddressTable(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_store(db)
    , m_order(m_store)
{
}

// An open bulk is ended through endBulk(), which also reloads the view.
AddressTable::~AddressTable()
{
    if (m_store.inBulk())
        endBulk();
}

bool AddressTable::open()
{
    // Closing first ends any bulk and empties the view, so a reopen starts from nothing.
    close();
    if (!m_store.open()) {
        m_error = m_store.errorString();
        return false;
    }
    m_order.setField(QStringLiteral("Emil"));
    m_filter = Filter();
    m_state = State::Browse;
    // When the ids cannot be read, the state falls back to Inactive, so insert() refuses until a
    // later open succeeds.
    if (!reload()) {
        m_state = State::Inactive;
        return false;
    }
    setCursor(0);
    notifyReset();
    notifyScroll();
    return true;
}

void AddressTable::close()
{
    if (m_store.inBulk())
        endBulk();
    m_state = State::Inactive;
    m_ids.clear();
    m_pos = -1;
    m_current.clear();
    m_buffer.clear();
    m_original.clear();
    m_store.close();
}

bool AddressTable::reload()
{
    // Kept rows are dropped first, because a reload may follow writes by others that the cache
    // would hide.
    m_store.forgetRows();
    if (!m_store.ids(m_order.field(), m_filter, m_ids)) {
        m_error = m_store.errorString();
        return false;
    }
    return true;
}

bool AddressTable::readCurrent()
{
    m_current.clear();
    if (m_pos < 0 || m_pos >= int(m_ids.size()))
        return false;
    // Called before readRow() so that walking the view row by row reads up to ReadAhead rows with
    // one statement instead of one per row.
    m_store.readAhead(m_ids, size_t(m_pos));
    return m_store.readRow(m_ids[size_t(m_pos)], m_current);
}

int AddressTable::indexOf(qint64 rowid) const
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), rowid);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

void AddressTable::setCursor(int index)
{
    if (m_ids.empty()) {
        m_pos = -1;
        m_current.clear();
        return;
    }
    // Out-of-range indexes land on the nearest row: with 5 ids, 10 becomes 4 and -1 (an id not
    // found) becomes 0.
    m_pos = std::clamp(index, 0, int(m_ids.size()) - 1);
    readCurrent();
}

void AddressTable::moved(int index, bool viewChanged)
{
    setCursor(index);
    // The cursor now stands on a real row, so neither end flag holds.
    m_eof = m_bof = false;
    if (viewChanged)
        notifyReset();
    notifyScroll();
}

void AddressTable::notifyScroll()
{
    if (!m_suspended)
        emit afterScroll();
}

void AddressTable::notifyReset()
{
    if (!m_suspended)
        emit viewReset();
}

void AddressTable::setUpdatesSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    // Nothing was announced while suspended, so resuming announces both a reset and a scroll.
    if (!suspended) {
        emit viewReset();
        emit afterScroll();
    }
}

AddressTable::SortResult AddressTable::setOrderField(const QString& field)
{
    // The order is checked before any pending edit is posted, so a refused sort writes nothing.
    const int index = fieldIndex(field);
    if (index < 0 || !fields().at(index).stored())
        return SortResult::NotStored;
    const QString name = fields().at(index).name;
    if (!m_store.canOrderBy(name))
        return SortResult::NoIndex;
    if (!leaveEditing())
        return SortResult::PostFailed;
    const qint64 current = currentRowId();
    const QString previous = m_order.field();
    m_order.setField(name);
    // When the new order cannot be read, the previous field is restored and reloaded, and the
    // caller gets NoIndex.
    if (!reload()) {
        m_order.setField(previous);
        reload();
        return SortResult::NoIndex;
    }
    // The cursor follows the record it stood on; when that record is no longer in the view it goes
    // to the first row.
    moved(std::max(indexOf(current), 0), true);
    return SortResult::Ok;
}

bool AddressTable::setFilter(const Filter& filter)
{
    if (!leaveEditing())
        return false;
    m_filter = filter;
    const bool ok = reload();
    // The cursor goes to the first row of the new view, even when the reload failed.
    moved(0, true);
    return ok;
}

bool AddressTable::refresh()
{
    const qint64 current = currentRowId();
    const int oldPos = m_pos;
    const bool ok = reload();
    const int index = indexOf(current);
    // The cursor stays with its record when it is still in the view, else keeps its old index,
    // clamped by setCursor().
    setCursor(index >= 0 ? index : oldPos);
    notifyReset();
    notifyScroll();
    return ok;
}

void AddressTable::refreshRows()
{
    m_store.forgetRows();
    // The current record is read again only while browsing, so an edit buffer is left as it is.
    if (m_state == State::Browse)
        readCurrent();
    notifyReset();
    notifyScroll();
}

bool AddressTable::leaveEditing()
{
    // A pending change is written before the cursor moves. When the write is refused the move does not happen:
    // the buffer stays with its own record, so a later post cannot mistake another row for what it edits.
    if (m_state != State::Edit && m_state != State::Insert)
        return true;
    return post();
}

bool AddressTable::first()
{
    return jump(0, true);
}

bool AddressTable::last()
{
    return jump(int(m_ids.size()) - 1, false);
}

bool AddressTable::jump(int index, bool toFirst)
{
    if (!leaveEditing())
        return false;
    setCursor(index);
    // After first() bof() holds and after last() eof() holds; false when the view is empty.
    m_bof = toFirst;
    m_eof = !toFirst;
    notifyScroll();
    return !m_ids.empty();
}

bool AddressTable::next()
{
    return stepBy(1);
}

bool AddressTable::prior()
{
    return stepBy(-1);
}

bool AddressTable::stepBy(int delta)
{
    if (!leaveEditing())
        return false;
    (delta > 0 ? m_bof : m_eof) = false;
    // Example: with 5 ids and the cursor at 4, next() targets 5, sets eof and leaves the cursor at
    // 4.
    const int target = m_pos + delta;
    if (m_ids.empty() || target < 0 || target >= int(m_ids.size())) {
        // At either end the cursor stays and eof() or bof() tells it.
        (delta > 0 ? m_eof : m_bof) = true;
        return false;
    }
    moved(target);
    return true;
}

bool AddressTable::moveTo(int position)
{
    // Positions count from 1, so position 1 is index 0; the range is checked before posting, so a
    // refused move writes nothing.
    if (m_ids.empty() || position < 1 || position > int(m_ids.size()))
        return false;
    if (!leaveEditing())
        return false;
    moved(position - 1);
    return true;
}

int AddressTable::positionOf(qint64 rowid) const
{
    if (rowid == currentRowId())
        return position();
    // The result counts from 1, and is 0 when the row is not in the view.
    return indexOf(rowid) + 1;
}

bool AddressTable::locate(const QString& field, const QString& text, bool partial)
{
    if (m_ids.empty() || text.isEmpty())
        return false;
    const int index = fieldIndex(field);
    if (index < 0 || !fields().at(index).stored())
        return false;
    const QString name = fields().at(index).name;
    // The pending change is written first: it may move its row, and the search must see the view as it will be.
    if (!leaveEditing())
        return false;
    int found = -1;
    if (name == m_order.field()) {
        // The order field is searched over the keys of m_ids through m_order.
        found = m_order.find(m_ids, index, text, partial);
    } else {
        // Not the order field: the store finds the matches in view order; the first still in the view wins.
        const auto inView = [&](qint64 id) { return (found = indexOf(id)) >= 0; };
        if (!m_store.find(m_order.field(), m_filter, index, text, partial, inView)) {
            m_error = m_store.errorString();
            return false;
        }
    }
    if (found < 0)
        return false;
    moved(found);
    return true;
}

qint64 AddressTable::currentRowId() const
{
    return m_pos < 0 || m_pos >= int(m_ids.size()) ? -1 : m_ids[size_t(m_pos)];
}

QVariantList AddressTable::currentValues() const
{
    // While editing or inserting, the buffer is shown, with its name-day text worked out again
    // from the month and day in the buffer.
    if (m_state == State::Edit || m_state == State::Insert) {
        QVariantList values = m_buffer;
        values[Nevnap] = nameDayText(values[Honap], values[Nap]);
        return values;
    }
    if (m_current.isEmpty())
        return QVariantList(FieldCount);
    return m_current;
}

QVariant AddressTable::value(int field) const
{
    return field < 0 || field >= FieldCount ? QVariant() : currentValues().at(field);
}

QVariant AddressTable::value(const QString& name) const
{
    return value(fieldIndex(name));
}

QString AddressTable::displayText(int field) const
{
    return displayText(field, value(field));
}

QVariantList AddressTable::valuesAt(int position) const
{
    QVariantList values;
    if (position < 1 || position > int(m_ids.size()))
        return QVariantList(FieldCount);
    // Grid reads go through readAhead() too, so paging a grid fetches rows in batches.
    m_store.readAhead(m_ids, size_t(position - 1));
    if (!m_store.readRow(m_ids[size_t(position - 1)], values))
        return QVariantList(FieldCount);
    return values;
}

bool AddressTable::edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    // Editing needs a browsed record that was actually read, since the buffer and the original are
    // both copied from it.
    if (m_state != State::Browse || m_ids.empty() || m_current.isEmpty()) {
        m_error = QStringLiteral("Üres adathalmazon a művelet nem végezhető el.");
        return false;
    }
    m_buffer = m_current;
    m_original = m_current;
    // The row id is kept so post() writes this row even if m_ids changes meanwhile.
    m_editRowId = currentRowId();
    m_state = State::Edit;
    return true;
}

bool AddressTable::insert()
{
    if (m_state == State::Inactive) {
        m_error = QStringLiteral("Az adattábla nincs megnyitva.");
        return false;
    }
    if (!leaveEditing())
        return false;
    // Every field starts invalid and m_original stays empty, so columnsToWrite() writes all
    // columns.
    m_buffer = QVariantList(FieldCount);
    m_buffer[Nevnap] = nameDayText(QVariant(), QVariant());
    m_original.clear();
    m_editRowId = -1;
    m_state = State::Insert;
    return true;
}

void AddressTable::setValue(int field, const QVariant& value)
{
    if ((m_state != State::Edit && m_state != State::Insert) || field < 0 || field >= FieldCount)
        return;
    // Fields that are not stored are not taken from callers.
    if (!fields().at(field).stored())
        return;
    m_buffer[field] = value;
    // Keep the two group lookups of the buffer current for whoever shows or merges it.
    if (field == Csoport)
        m_store.groupNames(value, m_buffer[CsoportNev], m_buffer[VisszaigSubj]);
}

void AddressTable::setValue(const QString& name, const QVariant& value)
{
    setValue(fieldIndex(name), value);
}

void AddressTable::endEditing()
{
    m_state = State::Browse;
    m_buffer.clear();
    m_original.clear();
    m_editRowId = -1;
}

bool AddressTable::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return true;
    const bool inserting = m_state == State::Insert;
    // An edit is checked against its original record, an insert against none.
    if (const QString invalid = AddressFields::addressError(m_buffer, inserting ? QVariantList() : m_original);
        !invalid.isEmpty()) {
        m_error = invalid;
        return false;
    }
    QVariantList values;
    // An edit writes only the columns that changed, so untouched indexes stay.
    const int changed = AddressStore::columnsToWrite(m_buffer, inserting ? QVariantList() : m_original, values);
    // With no changed column nothing is written, yet the edit ends and afterPost is emitted as
    // after a write.
    if (changed == 0) {
        // Nothing to write: the record stays as it is.
        endEditing();
        emit afterPost();
        notifyScroll();
        return true;
    }
    // In bulk mode the view keeps its rows, so the old order key is not needed.
    const QVariant oldKey = inserting || inBulk() ? QVariant() : m_order.keyOf(m_editRowId);
    qint64 rowid = m_editRowId;
    if (!(inserting ? m_store.insert(values, rowid) : m_store.update(rowid, changed, values))) {
        m_error = m_store.errorString();
        return false;
    }
    // The kept copy of the row is dropped so the next read returns what the database now holds.
    m_store.forgetRow(rowid);
    const QVariantList written = m_buffer;
    endEditing();
    if (inBulk()) {
        // The view keeps its rows until endBulk(). The row now holds what was written, so it is taken from the
        // buffer rather than read back: a bulk pass writes many rows and reads each only once.
        const QVariantList fresh = AddressFields::asRead(written);
        if (rowid == currentRowId())
            m_current = fresh;
        m_store.rememberRow(rowid, fresh);
        emit afterPost();
        return true;
    }
    return placeWritten(rowid, inserting, oldKey);
}

// Puts the written row where it now belongs: kept in place when its order key is unchanged and it
// still matches the filter, moved when the key changed, dropped from the view when the filter no
// longer matches, and removed when it cannot be read because the row is gone.
bool AddressTable::placeWritten(qint64 rowid, bool inserting, const QVariant& oldKey)
{
    const int oldIndex = inserting ? -1 : m_pos;
    QVariantList fresh;
    if (!m_store.readRow(rowid, fresh)) {
        if (m_store.readFailed()) {
            // Written, but not readable now: the row keeps its place and is read again when next shown.
            m_error = m_store.errorString();
            readCurrent();
            notifyScroll();
            return false;
        }
        // Another computer deleted the record meanwhile: the update found no row, so nothing was saved.
        m_error = QStringLiteral("A rekordot közben törölték.");
        // The id is erased only when the entry at the old index is still this row.
        if (oldIndex >= 0 && oldIndex < int(m_ids.size()) && m_ids[size_t(oldIndex)] == rowid)
            m_ids.erase(m_ids.begin() + oldIndex);
        moved(oldIndex >= 0 ? oldIndex : m_pos, true);
        return false;
    }
    const bool inView = m_filter.matches(fresh);
    const QVariant newKey = m_order.keyOf(rowid);
    // Same key and still in the view: the row keeps its index and only rowChanged is emitted, with
    // its 1-based position.
    if (!inserting && inView && oldIndex >= 0 && m_order.compare(oldKey, newKey) == 0) {
        readCurrent();
        emit afterPost();
        if (!m_suspended)
            emit rowChanged(oldIndex + 1);
        notifyScroll();
        return true;
    }
    if (oldIndex >= 0)
        m_ids.erase(m_ids.begin() + oldIndex);
    // A row that left the view leaves the cursor at its old index, on the record that moved up
    // into its place.
    int at = oldIndex >= 0 ? oldIndex : m_pos; // out of the view: the record that took its place
    if (inView) {
        at = m_order.insertPosition(m_ids, newKey, rowid);
        m_ids.insert(m_ids.begin() + at, rowid);
    }
    setCursor(at);
    m_eof = m_bof = false;
    emit afterPost();
    notifyReset();
    notifyScroll();
    return true;
}

void AddressTable::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    endEditing();
    readCurrent();
    notifyScroll();
}

bool AddressTable::remove()
{
    // An unposted insert has no row yet, so removing it only cancels it.
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    // A pending edit is cancelled, not posted, before its row is deleted.
    if (m_state == State::Edit)
        cancel();
    const qint64 rowid = currentRowId();
    if (m_state != State::Browse || rowid < 0) {
        m_error = QStringLiteral("Üres adathalmazon a művelet nem végezhető el.");
        return false;
    }
    if (!m_store.remove(rowid)) {
        m_error = m_store.errorString();
        return false;
    }
    m_store.forgetRow(rowid);
    m_ids.erase(m_ids.begin() + m_pos);
    // The cursor stays at the same index, which is clamped to the new last row when the last row
    // was deleted.
    moved(m_pos, true);
    return true;
}

bool AddressTable::beginBulk()
{
    if (m_store.beginBulk())
        return true;
    m_error = m_store.errorString();
    return false;
}

bool AddressTable::endBulk()
{
    if (!m_store.inBulk())
        return true;
    const bool ok = m_store.endBulk();
    if (!ok)
        m_error = m_store.errorString();
    // The view is reloaded even when ending the bulk failed, because m_ids was held fixed
    // throughout the bulk.
    refresh();
    return ok;
}

bool AddressTable::scan(const std::function<bool(const QVariantList& values)>& visit)
{
    // The records are streamed in the view's current order and within its filter.
    if (m_store.scan(m_order.field(), m_filter, visit))
        return true;
    m_error = m_store.errorString();
    return false;
}

std::unique_ptr<AddressReader> AddressTable::openReader() const
{
    return m_store.reader(m_order.field(), m_filter);
}
