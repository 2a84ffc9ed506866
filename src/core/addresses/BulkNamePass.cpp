/*
 * Drives the name-splitting pass over the AddressTable. begin() prepares the table, slice() edits
 * and posts one record at a time, and end() undoes the preparation and emits finished(). start()
 * lets a repeating zero-interval timer call slice() with a 40 ms budget per timeout, while
 * runToEnd() calls it with no budget in a loop until it reports that the pass has ended. Every way
 * out, whether done, failed or stopped, goes through end(), which relies on m_filterReplaced and
 * the table's bulk flag to know how far begin() got.
 */
#include "addresses/BulkNamePass.h"

#include "addresses/NameSplitter.h"
#include "db/Database.h"

BulkNamePass::BulkNamePass(Database& db, AddressTable& table, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_table(table)
{
    // Repeating with interval 0, the timer fires again whenever the event loop is idle, so slices
    // keep coming until end() stops it.
    m_timer.setSingleShot(false);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &BulkNamePass::runSlice);
}

BulkNamePass::~BulkNamePass()
{
    if (m_running)
        end(false);
}

bool BulkNamePass::begin()
{
    // Set before any step can fail, so the end(false) that start() and runToEnd() call after a
    // failed begin() does its clean-up and clears it again.
    m_running = true;
    m_stopped = m_filterReplaced = false; // a stop asked for before the start still holds
    m_total = m_done = 0;
    m_error.clear();
    // A pending edit is dropped, not posted; otherwise the setFilter below would try to post it
    // first and could fail.
    if (m_table.state() == AddressTable::State::Edit || m_table.state() == AddressTable::State::Insert)
        m_table.cancel();
    if (!m_table.store().clearMissingNameDays()) {
        m_error = m_table.store().errorString();
        return false;
    }
    if (!m_days.load(m_db)) {
        m_error = m_days.errorString();
        return false;
    }
    m_savedFilter = m_table.filter();
    // Set before setFilter, so end() puts the saved filter back even when the switch or a later
    // step fails.
    m_filterReplaced = true;
    AddressTable::Filter noNameDay;
    noNameDay.noNameDayOn = true;
    if (!m_table.setFilter(noNameDay)) {
        m_error = m_table.errorString();
        return false;
    }
    // The grid shows the records of the pass once; then moves are not shown one by one.
    m_table.setUpdatesSuspended(true);
    if (!m_table.beginBulk()) {
        m_error = m_table.errorString();
        return false;
    }
    m_total = m_table.recordCount();
    m_table.first();
    emit progressed(0, m_total);
    return true;
}

bool BulkNamePass::processCurrent()
{
    const QVariant month = m_table.value(AddressTable::Honap);
    // A record that already has a name-day month is left unchanged but still counts as done.
    if (!month.isNull() && month.toInt() != 0)
        return true;
    const NameSplitter::Result r
        = NameSplitter::split(NameSplitter::trimName(m_table.value(AddressTable::Nev).toString()), m_days);
    if (!m_table.edit()) {
        m_error = m_table.errorString();
        return false;
    }
    m_table.setValue(AddressTable::Knev, r.givenName);
    m_table.setValue(AddressTable::Vnev, r.familyName);
    m_table.setValue(AddressTable::Honap, r.month);
    m_table.setValue(AddressTable::Nap, r.day);
    if (!m_table.post()) {
        m_error = m_table.errorString();
        // Cancelling leaves the table in Browse, so the moves end() makes do not try to post the
        // refused buffer again.
        m_table.cancel();
        return false;
    }
    return true;
}

bool BulkNamePass::slice(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_done < m_total) {
        // Checked before each record, so a stop takes effect only after the record in hand has
        // been posted.
        if (m_stopRequested) {
            m_stopped = true;
            end(false);
            return false;
        }
        if (!processCurrent()) {
            end(false);
            return false;
        }
        ++m_done;
        // After the last record the cursor is not moved, so it never steps past the end of the
        // view.
        if (m_done < m_total)
            m_table.next();
        // A negative budget, as runToEnd() passes, means no time limit: the loop stops only when
        // the pass ends.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    emit progressed(m_done, m_total);
    if (m_done >= m_total) {
        end(true);
        return false;
    }
    return true;
}

void BulkNamePass::end(bool ok)
{
    m_timer.stop();
    // Ending bulk commits the rows done. Its failure replaces ok only when nothing had failed yet,
    // so an earlier error message is kept.
    if (m_table.inBulk() && !m_table.endBulk() && ok) {
        m_error = m_table.errorString();
        ok = false;
    }
    if (m_filterReplaced) {
        m_table.setFilter(m_savedFilter);
        m_filterReplaced = false;
    } else {
        m_table.refresh();
    }
    m_table.setUpdatesSuspended(false);
    m_table.first();
    m_running = false;
    // A stop asked for during this pass does not carry over into the next one.
    m_stopRequested = false;
    emit finished(ok);
}

void BulkNamePass::start()
{
    if (m_running)
        return;
    if (!begin()) {
        end(false);
        return;
    }
    m_timer.start();
}

void BulkNamePass::runSlice()
{
    if (m_running)
        slice(40);
}

bool BulkNamePass::runToEnd()
{
    if (m_running)
        return false;
    if (!begin()) {
        end(false);
        return false;
    }
    bool ok = true;
    // finished() is emitted from inside slice() during the loop below, so the lambda sets ok while
    // ok is still alive; the single-shot connection is dropped after that one call.
    connect(
        this, &BulkNamePass::finished, this, [&ok](bool result) { ok = result; }, Qt::SingleShotConnection);
    while (slice(-1)) { }
    return ok && !m_stopped;
}
