#pragma once

#include "db/Schema.h"
#include "maintenance/MaintenanceLock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Database;

/**
 * Brings the database of a folder written by an older version up to the current layout: the upgrade steps of
 * the schema add the tables and address columns that are missing and leave everything present alone, so it can
 * run any number of times. Tables and columns are found by name without regard to case.
 *
 * Each step either happens whole or not at all: a failed statement undoes its step (a column is never left
 * added but unset) and is reported in failures(); the other steps go on. The database is held exclusively for
 * the whole upgrade, as for the index rebuild. run() works on the calling thread over its own connection.
 */
class VersionUpgrader : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Done, // every step was tested; failures() lists the statements that did not succeed
        NoFolder, // the path is not an existing folder
        OpenFailed, // no database in the folder, it cannot be read, or it has no address table: errorString()
        InUse, // another connection holds the database: nothing changed
        Failed, // the changes could not be committed: nothing changed, errorString() says why
    };
    enum class Phase { Tables, Columns };
    Q_ENUM(Phase)

    struct StatementFailure
    {
        QString statement;
        QString message; // the database's own text
    };

    /** Progress steps reported through stepReached(), 1 to this. */
    static int stepCount();

    /**
     * The upgrade of the database of a folder, or of a PostgreSQL database: there with the steps as PostgreSQL runs
     * them, in one transaction, under the program's hold taken alone (InUse while any mailer has the database open).
     */
    explicit VersionUpgrader(const MaintenanceTarget& target, QObject* parent = nullptr);

    Result run();

    QString databaseFile() const;
    QString errorString() const { return m_error; }
    /** Statements that ran and succeeded, in order. */
    QStringList executed() const { return m_executed; }
    QList<StatementFailure> failures() const { return m_failures; }

signals:
    void phaseStarted(VersionUpgrader::Phase phase);
    void stepReached(int step);

private:
    bool runStep(Database& db, const Schema::Step& step);
    Result runOnServer();
    bool runServerStep(class PgEngine& engine, const Schema::Step& step);

    MaintenanceTarget m_target;
    QString m_error;
    QStringList m_executed;
    QList<StatementFailure> m_failures;
};
