/*
 * Checks that, once WheelToArrowKeys::install() has run, a vertical wheel turn over a widget's
 * viewport reaches the focused widget as one arrow key: up for a positive delta and down for a
 * negative one. It does this for a list and for a plain text editor in a dialog, and checks that a
 * horizontal turn changes nothing. Each test builds its own window, fills it, gives it focus and
 * then sends synthetic wheel events through turn().
 */
#include "WheelToArrowKeys.h"

#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>

class tst_WheelToArrowKeys : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole run, before any test window exists.
    void initTestCase() { WheelToArrowKeys::install(); }
    void listMovesOneRowPerNotch_data();
    void listMovesOneRowPerNotch();
    void editorInAnotherWindowGetsArrowKeys();
    void sidewaysWheelIsLeftAlone();

private:
    static void turn(QWidget* over, int delta, Qt::Orientation orientation = Qt::Vertical);
};

// Builds a wheel event that carries only an angle delta, with an empty pixel delta, no buttons or
// modifiers, no scroll phase and no inversion. It is sent with sendEvent, so the effect can be
// checked as soon as the call returns.
void tst_WheelToArrowKeys::turn(QWidget* over, int delta, Qt::Orientation orientation)
{
    // The position is the widget's centre in its own coordinates, and mapToGlobal gives the
    // matching screen point.
    const QPoint at = over->rect().center();
    const QPoint angle = orientation == Qt::Vertical ? QPoint(0, delta) : QPoint(delta, 0);
    QWheelEvent wheel(
        at, over->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

void tst_WheelToArrowKeys::listMovesOneRowPerNotch_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expectedRow");
    // The list starts at row 10, so one notch away from the user gives row 9.
    QTest::newRow("away: up") << 120 << 9;
    QTest::newRow("towards: down") << -120 << 11;
    // A delta of 15, an eighth of a notch, is still expected to move a whole row.
    QTest::newRow("small positive: up") << 15 << 9;
}

void tst_WheelToArrowKeys::listMovesOneRowPerNotch()
{
    QFETCH(int, delta);
    QFETCH(int, expectedRow);
    QWidget window;
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 50; ++i)
        list->addItem(QStringLiteral("sor %1").arg(i));
    list->setCurrentRow(10);
    window.show();
    list->setFocus();
    const int scroll = list->verticalScrollBar()->value();
    // The wheel is over the viewport; the focused list receives the arrow key.
    turn(list->viewport(), delta);
    QCOMPARE(list->currentRow(), expectedRow);
    // Only for upward turns must the scroll bar stay where it was. For downward turns this check
    // is skipped.
    if (delta > 0)
        QCOMPARE(list->verticalScrollBar()->value(), scroll);
}

void tst_WheelToArrowKeys::editorInAnotherWindowGetsArrowKeys()
{
    QDialog dialog;
    auto* editor = new QPlainTextEdit(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(editor);
    editor->setPlainText(QStringLiteral("első\nmásodik\nharmadik"));
    dialog.show();
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::Start);
    editor->setTextCursor(cursor);
    turn(editor->viewport(), -120);
    turn(editor->viewport(), -120);
    // Two downward notches from the start move the cursor from block 0 to block 2.
    QCOMPARE(editor->textCursor().blockNumber(), 2);
    // A single event worth two notches is expected to move only one block, from 2 to 1.
    turn(editor->viewport(), 240);
    QCOMPARE(editor->textCursor().blockNumber(), 1);
}

void tst_WheelToArrowKeys::sidewaysWheelIsLeftAlone()
{
    QWidget window;
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 5; ++i)
        list->addItem(QStringLiteral("sor %1").arg(i));
    list->setCurrentRow(2);
    window.show();
    list->setFocus();
    turn(list->viewport(), 120, Qt::Horizontal);
    QCOMPARE(list->currentRow(), 2);
}

QTEST_MAIN(tst_WheelToArrowKeys)
#include "tst_WheelToArrowKeys.moc"
