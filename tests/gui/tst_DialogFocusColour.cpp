#include "Datumbe.h"
#include "Import.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

/**
 * The focus colour of entry fields follows one rule in every window: sky blue with the focus, and back to the
 * window colour of the desktop's palette (not the style's stock one) without it.
 */
class tst_DialogFocusColour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { QApplication::setPalette(m_original); }
    void fieldsTakeTheDesktopsWindowColourBack();

private:
    QPalette m_original;
};

void tst_DialogFocusColour::initTestCase()
{
    m_original = QApplication::palette();
    // A desktop theme whose window colour differs from the style's stock palette.
    QPalette themed = m_original;
    themed.setColor(QPalette::Base, QColor(250, 244, 228));
    QApplication::setPalette(themed);
}

void tst_DialogFocusColour::fieldsTakeTheDesktopsWindowColourBack()
{
    const QColor sky(166, 202, 240);
    const QColor window(250, 244, 228);
    TestEnvironment env;
    env.pointSettingsAtData();
    Tfrm_Main main(env.paths());
    QVERIFY(main.startUp());
    main.PageControl1->setCurrentIndex(2); // the settings page

    Tfrm_Import import(*main.Tbl, &main);
    Tfrm_Datumbe date(&main);
    struct Case
    {
        QWidget* window;
        QWidget* field;
    };
    const QList<Case> cases { { &import, import.Edit1 }, { &date, date.eAlso }, { &main, main.FHost } };
    for (const Case& c : cases) {
        QVERIFY(c.field);
        c.window->show();
        QVERIFY(QTest::qWaitForWindowActive(c.window));
        auto* other = new QLineEdit(c.field->parentWidget());
        other->show();
        c.field->setFocus();
        QTRY_VERIFY2(c.field->hasFocus(), qPrintable(c.field->objectName()));
        QCOMPARE(c.field->palette().color(QPalette::Base), sky);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QVERIFY2(c.field->palette().color(QPalette::Base) == window,
            qPrintable(c.field->objectName() + u' ' + c.field->palette().color(QPalette::Base).name()));
        delete other;
        c.window->hide();
    }
}

QTEST_MAIN(tst_DialogFocusColour)
#include "tst_DialogFocusColour.moc"
