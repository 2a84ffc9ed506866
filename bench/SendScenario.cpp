/*
 * Benchmarks sending a newsletter through SendRun to an SMTP target, one message per step with no
 * pause between steps, then reports counts, median and 90th-percentile step time, and
 * resident-memory growth. It prepares an address list, sets Kuldve to 0 on every row of emil,
 * opens the address table and gives the run a fixed content and sender. Memory is sampled from the
 * driveRun step callback: a baseline at the end of warm-up, then a running maximum. The static
 * Registration makes the scenario available under the name "send".
 */
#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/SendRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int Messages = 10000;
constexpr int WarmUp = 200;

// About 5 KB of newsletter with placeholders spread through it, the way a real issue uses them.
QStringList newsletter()
{
    QStringList lines { QStringLiteral("Kedves [vnev] [knev]!"), QString() };
    const QString paragraph = QStringLiteral(
        "Őszi ajánlatunk a [csoport_nev] csoport tagjainak szól: árvíztűrő tükörfúrógépek, raktárról, gyors "
        "szállítással. Névnapja ([nevnap]) alkalmából kedvezményt adunk.");
    // Each paragraph counts its own length plus two. The loop stops at the first total of 5000 or
    // more, so the text runs a little past 5000 characters.
    int size = 0;
    while (size < 5000) {
        lines << paragraph << QString();
        size += int(paragraph.size()) + 2;
    }
    lines << QStringLiteral("Üdvözlettel: a szerkesztőség, [datumido]");
    return lines;
}

// One message per step, no pause between steps: what a step costs beyond the pace, and whether memory stays
// flat over a long run.
int sendScenario(const BenchOptions& options)
{
    QString host;
    int port = 0;
    if (!smtpTarget(options, QStringLiteral("send"), QString(), host, port))
        return 2;
    // The run never sends more than Messages, even when more rows are prepared.
    const int messages = qMin(options.rows, Messages);
    const QString folder = prepareList(options, options.rows);
    Database db;
    if (folder.isEmpty() || !openList(options, folder, db) || !db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0")))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;

    SendRun run(table, db);
    const SendContent content { newsletter(), QStringLiteral("Őszi hírlevél"), {} };
    // The lambda captures content by reference, which is valid because content lives until
    // driveRun has returned.
    run.setContentProvider([&] { return content; });
    run.setSenderProvider([] {
        return SenderInfo { QStringLiteral("hirlevel@example.org"), QStringLiteral("Hírlevél"),
            QStringLiteral("Példa Kft."), true };
    });

    double baseline = 0;
    double highest = 0;
    SmtpConfig config;
    config.host = host;
    config.port = port;
    const RunSteps done
        = driveRun(run, QStringLiteral("send"), config, messages, [&](const std::vector<double>& steps) {
              // At step 200 both values are set, and then every 250th step raises highest. With
              // fewer than 200 steps baseline stays 0, so the reported growth is the whole
              // resident size.
              if (int(steps.size()) == WarmUp)
                  baseline = highest = currentRssMb();
              else if (steps.size() % 250 == 0)
                  highest = qMax(highest, currentRssMb());
          });
    const std::vector<double>& steps = done.stepsMs;
    const int failed = done.failed;
    if (steps.empty())
        return 1;
    report(QStringLiteral("send_messages"), done.sent, QStringLiteral("messages"));
    report(QStringLiteral("send_failed"), failed, QStringLiteral("messages"));
    report(QStringLiteral("send_step_ms"), median(steps), QStringLiteral("ms"));
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    // The 90th percentile is an index into the sorted copy: 1000 steps give sorted[900].
    report(QStringLiteral("send_step_p90_ms"), sorted[sorted.size() * 9 / 10], QStringLiteral("ms"));
    highest = qMax(highest, currentRssMb());
    report(QStringLiteral("send_rss_growth_mb"), qMax(0.0, highest - baseline), QStringLiteral("MB"));
    // Any failed message makes the exit code 1.
    return failed == 0 ? 0 : 1;
}

const Registration r(QStringLiteral("send"), sendScenario);

} // namespace
