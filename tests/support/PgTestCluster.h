#pragma once

#include "db/PgConnection.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

/**
 * A throwaway PostgreSQL cluster for one test program (tests/support/pg_cluster.sh): initdb into a temporary
 * folder, a free port on 127.0.0.1, the role and database "brenoda_test" with a random password. It is stopped and
 * deleted by stop() or the destructor, and by a watcher when the test program dies without either.
 */
class PgTestCluster
{
public:
    PgTestCluster();
    ~PgTestCluster();

    bool start();
    void stop();
    bool isRunning() const { return m_port != 0; }

    /** Connection values of the test role and database. */
    PgConnectOptions options() const;
    int port() const { return m_port; }
    QString errorString() const { return m_error; }

    /** Runs psql as the cluster's administrator with @p arguments; false (psql's output in errorString()) on failure.
     */
    bool adminPsql(const QStringList& arguments, QString* output = nullptr);

    /** The script, for programs that start a cluster of their own (the benchmark). */
    static QString scriptPath();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_clusterDir;
    QString m_password;
    int m_port = 0;
    QString m_error;
};
