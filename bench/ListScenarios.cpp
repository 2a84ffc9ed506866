/*
 * Times the address list's everyday work as named benchmark scenarios: opening it, jumping to the
 * end, sorting, type-ahead search, filtering, and paging while another connection holds the
 * database. Each scenario gets a ready list from the common bench helpers and starts a
 * QElapsedTimer. It then does the action and reads up to VisibleRows rows through valuesAt, so the
 * measured time includes fetching what a window would show. Results go out through report as name,
 * value and unit, and most scenarios end with peak resident memory. A scenario returns 0 on
 * success and 1 when setup or an action fails, and the Registration objects at the end tie each
 * one to the name it is run under.
 */
#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"

#include <QElapsedTimer>

#include <vector>

namespace {

// The number of rows a window shows at once. Each scenario reads this many rows after an action,
// and the pages in lockedScenario are this many rows apart.
constexpr int VisibleRows = 30;

// The work of showing a list: open the database, open the view, read the rows on screen.
int openScenario(const BenchOptions& options)
{
    // An empty folder means the list could not be prepared. The timer starts only afterwards, so
    // generating the data is not counted in open_ms.
    const QString folder = prepareList(options, options.rows);
    if (folder.isEmpty())
        return 1;
    QElapsedTimer t;
    t.start();
    Database db;
    if (!openList(options, folder, db))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;
    // Reads the first screen, with rows numbered from 1. The second bound stops early on short
    // lists: with 12 records, only rows 1 to 12 are read.
    for (int r = 1; r <= VisibleRows && r <= table.recordCount(); ++r)
        table.valuesAt(r);
    report(QStringLiteral("open_ms"), double(t.nsecsElapsed()) / 1e6, QStringLiteral("ms"));

    // Restarted so that jump_last_ms covers only moving to the end and reading the last screen,
    // not the opening above.
    t.restart();
    table.last();
    table.valuesAt(table.recordCount());
    // Reads from recordCount - VisibleRows through recordCount inclusive. With 1000 records, that
    // is rows 970 to 1000.
    for (int r = table.recordCount() - VisibleRows; r <= table.recordCount(); ++r)
        table.valuesAt(r);
    report(QStringLiteral("jump_last_ms"), double(t.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    report(QStringLiteral("open_rows"), table.recordCount(), QStringLiteral("rows"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

int sortScenario(const BenchOptions& options)
{
    BenchTable bench;
    if (!openBenchTable(options, bench))
        return 1;
    AddressTable& table = *bench.table;
    // Each field is timed on its own: switching the order plus reading the first screen under it.
    // The result is reported under the lower-cased name, for example sort_nev_ms.
    for (const QString& field :
        { QStringLiteral("Nev"), QStringLiteral("csoport"), QStringLiteral("Kuldve"), QStringLiteral("Emil") }) {
        QElapsedTimer t;
        t.start();
        // A sort that does not return Ok ends the scenario with 1 instead of timing a partial
        // result.
        if (table.setOrderField(field) != AddressTable::SortResult::Ok)
            return 1;
        for (int r = 1; r <= VisibleRows && r <= table.recordCount(); ++r)
            table.valuesAt(r);
        report(QStringLiteral("sort_%1_ms").arg(field.toLower()), double(t.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    }
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

int searchScenario(const BenchOptions& options)
{
    BenchTable bench;
    // The name searches need the list ordered on Nev first. A failed open or a failed sort ends
    // the scenario.
    if (!openBenchTable(options, bench)
        || bench.table->setOrderField(QStringLiteral("Nev")) != AddressTable::SortResult::Ok)
        return 1;
    AddressTable& table = *bench.table;
    // Keystrokes as a user types them into the search box, one locate per keystroke.
    const QStringList words = { QStringLiteral("Kovács Já"), QStringLiteral("Szűcs Ö"), QStringLiteral("ördög é"),
        QStringLiteral("nagy zs"), QStringLiteral("Zsigmond") };
    std::vector<double> times;
    for (const QString& word : words) {
        // Every prefix of each word is one locate. The 9-character "Kovács Já" gives 9 timings,
        // from "K" up to the whole word.
        for (int n = 1; n <= word.size(); ++n) {
            QElapsedTimer t;
            t.start();
            table.locate(QStringLiteral("Nev"), word.left(n), true);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    // Address prefixes are searched under the Emil order, and their timings join the same vector
    // as the name searches.
    table.setOrderField(QStringLiteral("Emil"));
    for (const QString& word : { QStringLiteral("janos.kovacs"), QStringLiteral("Eva.N") }) {
        for (int n = 1; n <= word.size(); ++n) {
            QElapsedTimer t;
            t.start();
            table.locate(QStringLiteral("Emil"), word.left(n), true);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    // The median of all keystroke timings is reported as the typical search, and the largest one
    // as the slowest keystroke.
    report(QStringLiteral("search_ms"), median(times), QStringLiteral("ms"));
    report(QStringLiteral("search_max_ms"), *std::max_element(times.begin(), times.end()), QStringLiteral("ms"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

int filterScenario(const BenchOptions& options)
{
    BenchTable bench;
    if (!openBenchTable(options, bench))
        return 1;
    AddressTable& table = *bench.table;
    // Times setting the filter together with reading the first screen of its result. The filtered
    // recordCount bounds that read.
    auto timed = [&](const QString& name, const AddressTable::Filter& filter) {
        QElapsedTimer t;
        t.start();
        table.setFilter(filter);
        for (int r = 1; r <= VisibleRows && r <= table.recordCount(); ++r)
            table.valuesAt(r);
        report(name, double(t.nsecsElapsed()) / 1e6, QStringLiteral("ms"));
    };
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 3;
    timed(QStringLiteral("filter_group_ms"), group);
    AddressTable::Filter day;
    day.nameDayOn = true;
    day.month = 3;
    day.day = 19;
    timed(QStringLiteral("filter_nameday_ms"), day);
    // Copies the group filter, so both conditions apply at once: group 3 and month 3, day 19.
    AddressTable::Filter both = group;
    both.nameDayOn = true;
    both.month = 3;
    both.day = 19;
    timed(QStringLiteral("filter_both_ms"), both);
    // A default Filter is timed last; it measures the return to the unfiltered list.
    timed(QStringLiteral("filter_off_ms"), AddressTable::Filter());
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    return 0;
}

// Paging through the list while another program holds the database: the window's first page change waits for
// it once, the following ones show at once (their rows empty until the database is free). On PostgreSQL the other
// program holds the list against every write, and readers do not wait for it at all.
int lockedScenario(const BenchOptions& options)
{
    BenchTable bench;
    if (!openBenchTable(options, bench))
        return 1;
    // Set by the busy observer when the bench connection reports Blocked. On SQLite, the scenario
    // returns 1 unless this became true.
    bool blocked = false;
    bench.db.setBusyObserver([&](Database::BusyState state, int) {
        if (state == Database::BusyState::Blocked)
            blocked = true;
    });
    Database other;
    // The second connection takes the lock. On PostgreSQL it is an exclusive table lock inside an
    // open transaction. On SQLite it is an exclusive transaction on the database in the bench's
    // folder.
    if (options.isPostgreSql()) {
        const std::optional<PgConnectOptions> target = pgTarget(options);
        if (!target || !other.openServer(*target) || !other.begin()
            || !other.exec(QStringLiteral("LOCK TABLE emil IN EXCLUSIVE MODE")))
            return 1;
    } else if (!other.openExisting(bench.folder) || !other.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        return 1;
    }
    AddressTable& table = *bench.table;
    auto pageChange = [&](int top) {
        QElapsedTimer t;
        t.start();
        // The guard is destroyed when the lambda returns, so it covers exactly one timed page
        // change.
        const Database::FailFast browsing(bench.db);
        table.moveTo(top);
        for (int r = top; r < top + VisibleRows && r <= table.recordCount(); ++r)
            table.valuesAt(r);
        return double(t.nsecsElapsed()) / 1e6;
    };
    // The first page starts at row 300 (VisibleRows times 10). This is the page change expected to
    // wait for the other connection.
    report(QStringLiteral("locked_first_page_ms"), pageChange(VisibleRows * 10), QStringLiteral("ms"));
    std::vector<double> times;
    // Twenty further pages, with tops from 330 to 900, give the median for page changes after the
    // first one.
    for (int page = 11; page <= 30; ++page)
        times.push_back(pageChange(VisibleRows * page));
    report(QStringLiteral("locked_next_page_ms"), median(times), QStringLiteral("ms"));
    // Ends the other connection's transaction, which releases its lock before the scenario
    // returns.
    other.rollback();
    return blocked || options.isPostgreSql() ? 0 : 1;
}

// Each Registration ties a scenario function to the name it is selected by.
const Registration open(QStringLiteral("open"), openScenario);
const Registration locked(QStringLiteral("locked"), lockedScenario);
const Registration sort(QStringLiteral("sort"), sortScenario);
const Registration search(QStringLiteral("search"), searchScenario);
const Registration filter(QStringLiteral("filter"), filterScenario);

} // namespace
