#include "MailerApplication.h"

#include "FlatMenuStyle.h"
#include "WheelToArrowKeys.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace MailerApplication {

void setUp()
{
    // Only the name: a display name would be appended to every window title by the platform.
    QApplication::setApplicationName(QStringLiteral("Brenoda"));

    auto* qtTranslator = new QTranslator(qApp);
    if (qtTranslator->load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTranslator);

    FlatMenuStyle::install();
    WheelToArrowKeys::install();
    // The window may sit in the tray with nothing visible; the program ends when the main window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace MailerApplication
