#include "AutoSend.h"

#include "Main.h"
#include "MessageBoxes.h"
#include "SendingController.h"
#include "io/DelimitedImport.h"

#include <QAction>
#include <QListWidget>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void writeLine(const char* tag, const QString& text)
{
    // One line per entry: a line break inside a text would split it.
    QString flat = text;
    flat.replace(u'\n', u' ');
    std::fprintf(stdout, "%s %s\n", tag, flat.toUtf8().constData());
    std::fflush(stdout);
}

/** The pace of the run the environment asks for; nothing when no run is asked for. */
std::optional<int> askedPace()
{
    bool ok = false;
    const int pace = qEnvironmentVariableIntValue("BRENODA_AUTOSEND_MS", &ok);
    if (!ok || pace < 0)
        return std::nullopt;
    return pace;
}

QString askedImport()
{
    return qEnvironmentVariable("BRENODA_AUTOIMPORT");
}

/** Writes the texts of the boxes shown since the last call. */
void writeBoxes()
{
    for (const QString& text : MessageBoxes::texts())
        writeLine("BOX", text);
    MessageBoxes::resetLog();
}

/** Imports @p path into the window's list; false when the file could not be read or the database failed. */
bool importFile(Tfrm_Main& window, const QString& path)
{
    DelimitedImport import(*window.Tbl, DelimitedImport::Options());
    const bool ok = import.load(path) && import.run();
    writeLine("IMPORTED",
        ok ? QStringLiteral("%1 %2").arg(import.insertedCount()).arg(import.refusedCount())
           : QStringLiteral("failed: ") + import.errorString());
    return ok;
}

} // namespace

namespace AutoSend {

void prepare()
{
    if (!askedPace() && askedImport().isEmpty())
        return;
    MessageBoxes::setAutoAnswer(true, qEnvironmentVariable("BRENODA_AUTOANSWER") != QLatin1String("no"));
    MessageBoxes::resetLog();
}

void install(Tfrm_Main& window)
{
    const std::optional<int> pace = askedPace();
    const QString import = askedImport();
    if (!pace && import.isEmpty())
        return;
    auto* sending = window.findChild<SendingController*>(QStringLiteral("SendingController"));
    if (!sending)
        return;
    if (pace)
        SendingController::setPace(*pace);
    QTimer::singleShot(0, &window, [&window, sending, import, send = pace.has_value()] {
        if (!import.isEmpty() && (!importFile(window, import) || !send)) {
            writeBoxes();
            window.close();
            return;
        }
        window.mainActions().aKuld->trigger();
        writeBoxes();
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
