#include "AutoSend.h"

#include "Main.h"
#include "MessageBoxes.h"
#include "SendingController.h"

#include <QAction>
#include <QListWidget>
#include <QTimer>

#include <cstdio>

namespace {

void writeLine(const char* tag, const QString& text)
{
    // One line per entry: a line break inside a text would split it.
    QString flat = text;
    flat.replace(u'\n', u' ');
    std::fprintf(stdout, "%s %s\n", tag, flat.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

namespace AutoSend {

void install(Tfrm_Main& window)
{
    bool ok = false;
    const int pace = qEnvironmentVariableIntValue("BRENODA_AUTOSEND_MS", &ok);
    if (!ok || pace < 0)
        return;
    MessageBoxes::setAutoAnswer(true, qEnvironmentVariable("BRENODA_AUTOANSWER") != QLatin1String("no"));
    MessageBoxes::resetLog();
    auto* sending = window.findChild<SendingController*>(QStringLiteral("SendingController"));
    if (!sending)
        return;
    SendingController::setPace(pace);
    QTimer::singleShot(0, &window, [&window, sending] {
        window.action(QStringLiteral("aKuld"))->trigger();
        for (const QString& text : MessageBoxes::texts())
            writeLine("BOX", text);
        for (int i = 0; i < window.ListBox1->count(); ++i)
            writeLine("ERROR", window.ListBox1->item(i)->data(SendingController::ErrorAddressRole).toString());
        SendRun* run = sending->run();
        if (!run->running()) {
            writeLine("END", QStringLiteral("not started"));
            window.close();
            return;
        }
        writeLine("STARTED", QString());
        QObject::connect(run, &SendRun::modeChanged, &window, [&window, run] {
            if (run->mode() != SendRun::Mode::Idle)
                return;
            // After the run has told its end (the box that follows the change of mode).
            QTimer::singleShot(0, &window, [&window] {
                const QStringList texts = MessageBoxes::texts();
                writeLine("END", texts.isEmpty() ? QString() : texts.constLast());
                window.close();
            });
        });
    });
}

} // namespace AutoSend
