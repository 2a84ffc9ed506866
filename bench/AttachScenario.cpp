/*
 * Measures sending a message with a 100 MB attachment to at most three recipients through the
 * loopback SMTP server named by --smtp. It prepares and opens the list, sets Kuldve to 0 on every
 * row, writes a pseudo-random attachment into a temporary folder, and drives a SendRun over it
 * with driveRun. While sending runs, a 10 ms timer restarts an elapsed timer on each tick, so the
 * largest gap between ticks shows how long sending held the event loop. It reports the step times,
 * failures, that longest gap, and resident memory growth above the level read just before sending.
 */
#include "BenchCommon.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/SendRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 AttachmentMb = 100;
constexpr int MaxMessages = 3;

// A newsletter with one 100 MB attachment to a few recipients: how long the window's thread is held at most
// (a 10 ms heartbeat on the event loop), what a message costs, and how much memory a run needs for it.
int attachScenario(const BenchOptions& options)
{
    QString host;
    int port = 0;
    if (!smtpTarget(options, QStringLiteral("attach"), QStringLiteral(" --max-size 0"), host, port))
        return 2;
    // The message count is clamped to 1..3: the default of 100000 rows gives 3, and 0 or a
    // negative count gives 1.
    const int messages = std::clamp(options.rows, 1, MaxMessages);
    const QString folder = prepareList(options, messages);
    Database db;
    if (folder.isEmpty() || !openList(options, folder, db) || !db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0")))
        return 1;
    AddressTable table(db);
    if (!table.open())
        return 1;

    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("nagy_melleklet.bin"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        // One 1 MiB block, refilled and written 100 times, makes a 100 MiB file; it is left
        // uninitialized because the loop overwrites every byte.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        quint32 seed = 1;
        for (qint64 mb = 0; mb < AttachmentMb; ++mb) {
            for (char& c : block) {
                // Each byte is the high byte of a multiply-add generator with a fixed seed, so the
                // bytes vary but are the same on every run.
                seed = seed * 1103515245u + 12345u;
                c = char(seed >> 24);
            }
            out.write(block);
        }
    }

    SendRun run(table, db);
    const SendContent content { { QStringLiteral("Kedves [knev]!"), QStringLiteral("A melléklet nagy.") },
        QStringLiteral("Nagy melléklet"), { file } };
    run.setContentProvider([&] { return content; });
    run.setSenderProvider([] {
        return SenderInfo { QStringLiteral("hirlevel@example.org"), QStringLiteral("Hírlevél"), QString(), true };
    });

    // The baseline is read after the attachment is written, so the growth reported below covers
    // the sending alone.
    const double baseline = currentRssMb();
    QElapsedTimer beat;
    beat.start();
    qint64 longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, beat.restart()); });
    heartbeat.start(10);
    SmtpConfig config;
    config.host = host;
    config.port = port;
    config.messageTimeoutMs = 600000;
    // Restarted just before sending, so setup time is not counted as the first gap.
    beat.restart();
    const RunSteps done = driveRun(run, QStringLiteral("attach"), config, messages);
    heartbeat.stop();
    const std::vector<double>& steps = done.stepsMs;
    const int failed = done.failed;
    if (steps.empty())
        return 1;
    report(QStringLiteral("attach_messages"), double(steps.size()), QStringLiteral("messages"));
    report(QStringLiteral("attach_failed"), failed, QStringLiteral("messages"));
    // The first step is reported on its own; the median covers only the later steps, and it is
    // skipped for a single message.
    report(QStringLiteral("attach_first_step_ms"), steps.front(), QStringLiteral("ms"));
    if (steps.size() > 1)
        report(QStringLiteral("attach_step_ms"), median(std::vector<double>(steps.begin() + 1, steps.end())),
            QStringLiteral("ms"));
    report(QStringLiteral("attach_ui_longest_wait_ms"), double(longestGap), QStringLiteral("ms"));
    // Clamped at 0; when /proc/self/status cannot be read, both figures are 0.
    report(QStringLiteral("attach_rss_peak_growth_mb"), std::max(0.0, peakRssMb() - baseline), QStringLiteral("MB"));
    return failed == 0 ? 0 : 1;
}

const Registration r(QStringLiteral("attach"), attachScenario);

} // namespace
