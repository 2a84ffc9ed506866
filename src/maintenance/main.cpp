/*
 * Starts the maintenance program: it sets up the application and its menu style, shows the single
 * maintenance window and runs the event loop until that window closes.
 */
#include "FlatMenuStyle.h"
#include "Upd_Main.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZB3 - adatbázis karbantartás"));

    QTranslator qtTranslator;
    // A missing Qt translation file is ignored, and Qt's standard dialogs then keep their built-in
    // texts.
    if (qtTranslator.load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    FlatMenuStyle::install();
    Tfrm_Upd_Main window;
    window.show();
    return QApplication::exec();
}
