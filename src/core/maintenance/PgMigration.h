#pragma once

#include "db/PgConnection.h"
#include "db/SqlEngine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

/**
 * Moves the list of a database folder into a PostgreSQL database: every table of the program is copied, row ids
 * included, into the target in one transaction, the identity sequences are set past the copied ids, and the row
 * count of every table is compared before the commit. Either everything arrives or the target is left as it was.
 *
 * The source file is opened read-only and never changed; the folder's hold is taken exclusively, so no mailer
 * sends from it while it is read. The target must hold no list: its tables may exist (a mailer may have made them)
 * but must be empty, except the name days a new database is seeded with, which the source's replace. Its tables
 * are made when missing. run() works on the calling thread over connections of its own, so the caller may run it
 * on a worker thread; the signals then arrive queued.
 */
class PgMigration : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Done, // every table copied and counted: copied() says what
        NoFolder, // the path is not an existing folder
        OpenFailed, // no database in the folder or it cannot be read: errorString()
        SourceInUse, // mailers hold the folder: errorString() says how many, when known
        SourceOutdated, // the source lacks tables or columns of the current layout: errorString() names them
        ConnectFailed, // the PostgreSQL server cannot be reached or refused the login: errorString() has the reason
        TargetInUse, // mailers have the target open: errorString() says how many
        TargetNotEmpty, // the target already holds a list: errorString() names the table
        Failed, // a copy, a count or the commit failed; the target is unchanged: errorString()
    };

    struct TableCopy
    {
        QString table;
        qint64 rows = 0;
    };

    /** The tables in the order they are copied. */
    static QStringList tables();
    /** Steps reported through stepReached(): one per table, then the commit. */
    static int stepCount();

    PgMigration(const QString& folder, const PgConnectOptions& target, QObject* parent = nullptr);

    Result run();

    QString databaseFile() const;
    QString errorString() const { return m_error; }
    /** The tables copied, with their row counts, in order (complete only after Done). */
    QList<TableCopy> copied() const { return m_copied; }
    /** Tables of the source that are not the program's and were left out. */
    QStringList skipped() const { return m_skipped; }

signals:
    /** A table's copy starts; @p number counts from 1. */
    void tableStarted(const QString& table, int number);
    /** Rows of the current table sent so far, of @p total. */
    void rowsCopied(const QString& table, qint64 done, qint64 total);
    /** Every row is there; the indexes are being built. */
    void indexingStarted();
    /** The counts are being compared and the transaction committed. */
    void commitStarted();
    void stepReached(int step);

private:
    struct TargetColumn
    {
        QString name;
        bool identity = false;
    };

    bool checkSource(SqlEngine& source, Result* result);
    bool prepareTarget(PgConnection& pg, Result* result);
    QList<TargetColumn> targetColumns(PgConnection& pg, const QString& table, bool* ok);
    bool copyTable(SqlEngine& source, PgConnection& pg, const QString& table);
    /** Makes the tables of the program that @p present lacks, with their indexes. */
    bool createLayout(PgConnection& pg, const QStringList& present);
    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    QString m_folder;
    PgConnectOptions m_target;
    QString m_error;
    QList<TableCopy> m_copied;
    QStringList m_skipped;
};
