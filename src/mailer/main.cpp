/*
 * Sets up the application, quits when the main window emits closed, returns 1 when the window's
 * start-up fails, and installs automatic sending only after the window is shown.
 */
#include "Main.h"
#include "AutoSend.h"
#include "MailerApplication.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MailerApplication::setUp();

    Tfrm_Main window;
    QObject::connect(&window, &Tfrm_Main::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    AutoSend::prepare();
    if (!window.startUp())
        return 1;
    window.show();
    AutoSend::install(window);
    return QApplication::exec();
}
