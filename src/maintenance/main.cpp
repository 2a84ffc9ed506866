#include "Upd_Main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZB3 - adatbázis karbantartás"));
    Tfrm_Upd_Main window;
    window.show();
    return QApplication::exec();
}
