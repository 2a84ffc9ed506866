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
    const QString host = options.smtp.section(u':', 0, -2);
    bool ok = false;
    const int port = options.smtp.section(u':', -1).toInt(&ok);
    if (options.smtp.isEmpty() || host.isEmpty() || !ok) {
        QTextStream(stderr) << "attach: give the loopback SMTP server as --smtp HOST:PORT, for example one "
                               "started with /usr/bin/python3 tests/support/smtp_server.py --max-size 0\n";
        return 2;
    }
    const int messages = std::clamp(options.rows, 1, MaxMessages);
    const QString folder = prepareDatabase(options, messages);
    Database db;
    if (folder.isEmpty() || !db.openForMailer(folder) || !db.exec(QStringLiteral("UPDATE emil SET Kuldve = 0")))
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
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        quint32 seed = 1;
        for (qint64 mb = 0; mb < AttachmentMb; ++mb) {
            for (char& c : block) {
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

    std::vector<double> steps;
    int failed = 0;
    const double baseline = currentRssMb();
    QEventLoop loop;
    QElapsedTimer beat;
    beat.start();
    qint64 longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, beat.restart()); });
    heartbeat.start(10);
    QObject::connect(&run, &SendRun::recipientFailed, [&](const QString& line) {
        if (++failed <= 3)
            QTextStream(stderr) << "failed: " << line.left(300) << '\n';
    });
    QObject::connect(&run, &SendRun::stepCompleted, [&](qint64 ns) {
        steps.push_back(double(ns) / 1e6);
        if (int(steps.size()) >= messages) {
            run.pause();
            loop.quit();
        }
    });
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&run, &SendRun::stopped, [&](const QString& message) {
        QTextStream(stderr) << "attach: " << message << '\n';
        ++failed;
        loop.quit();
    });
    QObject::connect(&run, &SendRun::connectFailed, [&](const QString& error) {
        QTextStream(stderr) << "attach: " << error << '\n';
        loop.quit();
    });
    SmtpConfig config;
    config.host = host;
    config.port = port;
    config.messageTimeoutMs = 600000;
    beat.restart();
    run.start(config, 0);
    loop.exec();
    heartbeat.stop();
    run.shutdown();
    if (steps.empty())
        return 1;
    report(QStringLiteral("attach_messages"), double(steps.size()), QStringLiteral("messages"));
    report(QStringLiteral("attach_failed"), failed, QStringLiteral("messages"));
    report(QStringLiteral("attach_first_step_ms"), steps.front(), QStringLiteral("ms"));
    if (steps.size() > 1)
        report(QStringLiteral("attach_step_ms"), median(std::vector<double>(steps.begin() + 1, steps.end())),
            QStringLiteral("ms"));
    report(QStringLiteral("attach_ui_longest_wait_ms"), double(longestGap), QStringLiteral("ms"));
    report(QStringLiteral("attach_rss_peak_growth_mb"), std::max(0.0, peakRssMb() - baseline), QStringLiteral("MB"));
    return failed == 0 ? 0 : 1;
}

const Registration r(QStringLiteral("attach"), attachScenario);

} // namespace
