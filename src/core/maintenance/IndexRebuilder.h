#pragma once

#include "db/Schema.h"
#include "maintenance/MaintenanceLock.h"

#include <QList>
#include <QObject>
#include <QString>

class Database;

/**
 * Rebuilds the indexes of every table of a database folder: for each table, in the maintenance order, the
 * indexes that the schema defines are dropped and created again and the table's remaining indexes (its
 * primary key among them) are rebuilt in place. Afterwards the database is checked and compacted.
 *
 * The whole operation holds the database exclusively: when another program keeps it locked beyond the busy
 * timeout, nothing is changed and run() says InUse. run() works on the calling thread over a connection of
 * its own, so the caller may run it on a worker thread; the signals then arrive queued.
 */
class IndexRebuilder : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Done, // every table was attempted (see failures()), the database checked and compacted
        NoFolder, // the path is not an existing folder
        OpenFailed, // no database in the folder or it cannot be read: errorString()
        InUse, // another connection holds the database: databaseFile() names it
        CheckFailed, // indexes rebuilt, but the integrity check found problems: errorString() holds its report
        Failed, // the changes could not be committed or the database not compacted: errorString()
    };

    struct TableFailure
    {
        QString table;
        QString message; // the database's own text
    };

    /** Steps reported through stepReached(): one per table, then the check and the compaction. */
    static int stepCount();

    /**
     * The rebuild of the database of a folder, or on a PostgreSQL database: there the schema's indexes made again
     * and every index of a table rebuilt with REINDEX, then VACUUM (ANALYZE) in place of the file's check and
     * compaction. The program's hold is taken alone for the whole operation, so it is refused (InUse) while any
     * mailer has the database open.
     */
    explicit IndexRebuilder(const MaintenanceTarget& target, QObject* parent = nullptr);

    Result run();

    QString folder() const { return m_target.folder(); }
    /** The database file of the folder, with the folder's trailing separator removed; host:port/name on a server. */
    QString databaseFile() const;
    QString errorString() const { return m_error; }
    QList<TableFailure> failures() const { return m_failures; }

signals:
    /** A table's rebuild starts; @p number counts from 1 in the maintenance order. */
    void tableStarted(const QString& table, int number);
    /** A table could not be indexed; the next table follows. */
    void tableFailed(const QString& table, const QString& message);
    /** The integrity check starts. */
    void checkStarted();
    /** The compaction starts. */
    void compactStarted();
    /** Steps 1 to stepCount(): the tables, then the check, then the compaction. */
    void stepReached(int step);

private:
    bool lock(Database& db);
    bool rebuildTable(Database& db, const Schema::TableIndexes& definition, QString* message);
    bool check(Database& db);
    Result runOnServer();

    MaintenanceTarget m_target;
    QString m_error;
    QList<TableFailure> m_failures;
};
