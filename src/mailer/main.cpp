#include "FlatMenuStyle.h"
#include "Main.h"
#include "WheelToArrowKeys.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brenoda"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brenoda"));

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    FlatMenuStyle::install();
    WheelToArrowKeys::install();
    // The window may sit in the tray with nothing visible; the program ends when the main window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    Tfrm_Main window;
    QObject::connect(&window, &Tfrm_Main::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!window.startUp())
        return 1;
    window.show();
    return QApplication::exec();
}
