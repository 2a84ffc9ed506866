/*
 * Small Qt Widgets program that sorts five names with a Hungarian collator and shows them in a
 * window under a line of accented text, to check locale collation and accented characters on
 * Windows.
 */
#include <QApplication>
#include <QCollator>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList names = { QStringLiteral("Zsófia"), QStringLiteral("Csaba"), QStringLiteral("Cecília"),
        QStringLiteral("Ödön"), QStringLiteral("Olga") };
    QCollator collator(QLocale(QLocale::Hungarian, QLocale::Hungary));
    // QCollator serves as the comparison function here through its call operator.
    std::sort(names.begin(), names.end(), collator);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Helló, Windows"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Árvíztűrő tükörfúrógép"), &window));
    layout->addWidget(new QLabel(names.join(QStringLiteral(", ")), &window));
    window.resize(360, 120);
    window.show();
    return app.exec();
}
