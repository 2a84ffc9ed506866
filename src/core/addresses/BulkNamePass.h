#pragma once

#include "addresses/AddressTable.h"
#include "addresses/NameDays.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class Database;

/**
 * Fills in family name, given name and name day of every recipient whose name-day month is 0, from the full
 * name. Empty months and days become 0 first. The walk covers the whole table whatever filter the list has,
 * visits each such record once (posting takes a record out of the filtered view, so the view's membership is
 * kept fixed in bulk mode), and puts the list's filter back afterwards with the cursor on the first record.
 *
 * start() works in slices from a zero-timer so the window keeps responding; runToEnd() does the same work at
 * once. Rows done are committed, also when the pass fails or is stopped.
 */
class BulkNamePass : public QObject
{
    Q_OBJECT

public:
    BulkNamePass(Database& db, AddressTable& table, QObject* parent = nullptr);
    ~BulkNamePass() override;

    /** Begins the pass; finished() follows, also when it fails at once. */
    void start();
    /** The whole pass without returning to the event loop; false on failure (see errorString()). */
    bool runToEnd();
    /** Ends the pass after the current record; finished() follows with ok false and stopped() true. */
    void stop() { m_stopRequested = true; }

    bool isRunning() const { return m_running; }
    bool stopped() const { return m_stopped; }
    int total() const { return m_total; }
    int done() const { return m_done; }
    QString errorString() const { return m_error; }

signals:
    void progressed(int done, int total);
    void finished(bool ok);

private:
    bool begin();
    /** Processes records for about @p budgetMs; false when the pass has ended (finished or failed). */
    bool slice(int budgetMs);
    bool processCurrent();
    void end(bool ok);
    void runSlice();

    Database& m_db;
    AddressTable& m_table;
    NameDays m_days;
    AddressTable::Filter m_savedFilter;
    QTimer m_timer;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_stopped = false;
    bool m_filterReplaced = false;
    int m_total = 0;
    int m_done = 0;
    QString m_error;
};
