#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "addresses/BulkNamePass.h"
#include "db/Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The bulk name pass over the generated list with no name day yet: on SQLite a copy of it, on PostgreSQL the
// server's list, emptied afterwards so that the next run moves it anew.
int bulkScenario(const BenchOptions& options)
{
    const QString folder = prepareList(options, options.rows);
    if (folder.isEmpty())
        return 1;
    QTemporaryDir work;
    if (!options.isPostgreSql() && !QFile::copy(Database::fileIn(folder), Database::fileIn(work.path())))
        return 1;
    Database db;
    if (!openList(options, options.isPostgreSql() ? folder : work.path(), db))
        return 1;
    if (!db.exec(QStringLiteral("UPDATE emil SET honap = 0, nap = 0, vnev = NULL, knev = NULL")))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;
    BulkNamePass pass(db, table);
    QElapsedTimer t;
    t.start();
    if (!pass.runToEnd()) {
        fprintf(stderr, "%s\n", qPrintable(pass.errorString()));
        return 1;
    }
    report(QStringLiteral("bulk_s"), double(t.nsecsElapsed()) / 1e9, QStringLiteral("s"));
    report(QStringLiteral("bulk_rows"), pass.total(), QStringLiteral("rows"));
    report(QStringLiteral("peak_rss_mb"), peakRssMb(), QStringLiteral("MB"));
    forgetList(options, db);
    return 0;
}

const Registration bulk(QStringLiteral("bulk"), bulkScenario);

} // namespace
