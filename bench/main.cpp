/*
 * Entry point of the benchmark program: it parses the command line into BenchOptions, prints usage
 * and the registered scenario names when no scenario is given, and otherwise returns the chosen
 * scenario's result as the exit code.
 */
#include "BenchCommon.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments());
    if (options.scenario.isEmpty()) {
        QTextStream(stderr) << "usage: brenoda_bench SCENARIO [--rows N] [--dir DIR] [--smtp HOST:PORT] [--file F] "
                               "[--store sqlite|postgresql]\n"
                            << "       [--pg-host H --pg-port P --pg-db D --pg-user U --pg-sslmode M]"
                            << " (password in PGPASSWORD;\n       without --pg-host a throwaway cluster is started)\n"
                            << "scenarios: " << scenarioNames().join(u' ') << '\n';
        // Exit code 2 marks a usage error.
        return 2;
    }
    return runScenario(options);
}
