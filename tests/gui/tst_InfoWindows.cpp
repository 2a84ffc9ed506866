/*
 * Covers three small windows: the Tfrm_Logo splash, the Tfrm_Nevjegy about box and the Tfrm_Readme
 * information window. Each test gets a fresh TestEnvironment from init, dropped again in cleanup,
 * so saved window placement starts out empty. The splash tests call its timer handlers directly to
 * count the fade steps. The placement tests rely on windows that delete themselves when closed,
 * watched through QPointer.
 */
#include "FontChecks.h"
#include "Nevjegy.h"
#include "Readme.h"
#include "TestSupport.h"
#include "logo.h"
#include "settings/Settings.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

class tst_InfoWindows : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void splashFadesInTwentyThreeTicks();
    void splashClosesItselfAfterItsPause();
    void splashPictureIsSeeThroughAroundTheCard();
    void aboutWindowTexts();
    void aboutWindowSavesPositionOnCloseButton();
    void informationLines();
    void informationWindowRemembersItsSize();

private:
    // Recreated by init for every test; the windows read and write their placement through the
    // settings it points to.
    std::unique_ptr<TestEnvironment> m_env;
};

void tst_InfoWindows::splashFadesInTwentyThreeTicks()
{
    QPointer<Tfrm_Logo> logo = new Tfrm_Logo;
    logo->show();
    QCOMPARE(logo->size(), QSize(400, 240));
    QVERIFY(logo->windowFlags() & Qt::WindowStaysOnTopHint);
    // The splash first waits 1500 ms on Timer1 at full alpha, before any fading.
    QVERIFY(logo->Timer1->isActive());
    QCOMPARE(logo->Timer1->interval(), 1500);
    QVERIFY(!logo->Timer2->isActive());
    QCOMPARE(logo->alphaBlendValue(), 255);

    // Calling the handler directly skips the 1500 ms wait: Timer1 stops and Timer2 starts ticking
    // every 21 ms.
    logo->Timer1Timer();
    QVERIFY(!logo->Timer1->isActive());
    QVERIFY(logo->Timer2->isActive());
    QCOMPARE(logo->Timer2->interval(), 21);

    int ticks = 0;
    // The loop ticks until the window hides, capped at 100 in case it never does. Going from 255
    // to 25 in 23 ticks is 230 in all, 10 per tick on average.
    while (logo->isVisible() && ticks < 100) {
        logo->Timer2Timer();
        ++ticks;
    }
    QCOMPARE(ticks, 23);
    QCOMPARE(logo->fadeTicks(), 23);
    QCOMPARE(logo->alphaBlendValue(), 25);
    // Opacity follows alpha on a 0 to 255 scale: 25 / 255 is about 0.098.
    QVERIFY(qAbs(logo->windowOpacity() - 25 / 255.0) < 0.01);
    // QTRY_VERIFY keeps processing events until the hidden splash has deleted itself and the
    // pointer clears.
    QTRY_VERIFY(logo.isNull());
}

void tst_InfoWindows::splashClosesItselfAfterItsPause()
{
    QPointer<Tfrm_Logo> logo = new Tfrm_Logo;
    logo->show();
    // At 1200 ms, before Timer1's 1500 ms, nothing has faded yet. The whole cycle, about 1500 plus
    // 23 times 21 ms, fits well within the 10 s limit.
    QTest::qWait(1200);
    QVERIFY(logo);
    QCOMPARE(logo->alphaBlendValue(), 255);
    QTRY_VERIFY_WITH_TIMEOUT(logo.isNull(), 10000);
}

void tst_InfoWindows::splashPictureIsSeeThroughAroundTheCard()
{
    const QImage picture = Tfrm_Logo::picture();
    QCOMPARE(picture.size(), QSize(400, 240));
    // The corners carry this grey, which the test treats as the see-through area; the centre of
    // the card does not.
    QCOMPARE(picture.pixelColor(0, 0), QColor(128, 128, 128));
    QCOMPARE(picture.pixelColor(399, 239), QColor(128, 128, 128));
    QVERIFY(picture.pixelColor(200, 120) != QColor(128, 128, 128));
}

void tst_InfoWindows::aboutWindowTexts()
{
    auto* about = new Tfrm_Nevjegy;
    QCOMPARE(about->windowTitle(), QStringLiteral("Névjegy"));
    QCOMPARE(about->ProductName->text(), QStringLiteral("Brenoda\nV3.2.0.133"));
    QCOMPARE(about->Label3->text(), QStringLiteral("Brenoda küldés"));
    QCOMPARE(about->Label2->text(), QStringLiteral("Elérhetőség"));
    QVERIFY(!about->Label1->text().isEmpty());
    QCOMPARE(about->size(), QSize(453, 448));
    // Never shown, so it is deleted by hand.
    delete about;
}

void tst_InfoWindows::aboutWindowSavesPositionOnCloseButton()
{
    QPointer<Tfrm_Nevjegy> about = new Tfrm_Nevjegy;
    about->show();
    // With no saved placement the window opens at 10, 10. Closing it stores where it was moved,
    // under its object name.
    QCOMPARE(about->pos(), QPoint(10, 10));
    about->move(120, 130);
    about->close();
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Nevjegy")), QPoint(120, 130));
    QTRY_VERIFY(about.isNull());
}

void tst_InfoWindows::informationLines()
{
    const QStringList expected {
        "Brenoda",
        "(Brenoda küldés)",
        "",
        "NE HASZNÁLJA SPAM KÜLDÉSRE! A kéretlen levelekkel másokat zavarhat.",
        "",
        "Brenoda küldő programunk tetszőleges méretű címlistából küldhet E-mail-",
        "eket, megadott időzítés szerint. Megadható a szöveg, benne a ",
        "hivatkozásokkal, melyeket a program behelyettesít az adatokkal.",
        "Ha már van címlistája, a program képes határolt szövegből beolvasni azt.",
        "A program kizárólag egyszerű szöveges levelek küldésére alkalmas, ennek a ",
        "korlátozásnak az esetleges vírusgyanús levelek elkerülése az oka.",
    };
    auto* info = new Tfrm_Readme;
    QCOMPARE(info->windowTitle(), QStringLiteral("Fontos információk"));
    // The text splits into exactly these lines; the empty strings are blank lines.
    QCOMPARE(info->Memo1->toPlainText().split(u'\n'), expected);
    QVERIFY(info->Memo1->isReadOnly());
    // Every character of the text has the same advance in the memo's font, so the lines stay
    // aligned.
    QVERIFY(sameAdvanceForEveryCharacter(info->Memo1, info->Memo1->toPlainText()));
    QCOMPARE(info->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    delete info;
}

void tst_InfoWindows::informationWindowRemembersItsSize()
{
    QPointer<Tfrm_Readme> info = new Tfrm_Readme;
    info->show();
    QCOMPARE(info->size(), QSize(552, 399));
    info->resize(640, 420);
    info->move(30, 40);
    // reject stores size and position and the window deletes itself. The second instance, in the
    // same environment, opens with both.
    info->reject();
    QTRY_VERIFY(info.isNull());

    info = new Tfrm_Readme;
    info->show();
    QCOMPARE(info->size(), QSize(640, 420));
    QCOMPARE(info->pos(), QPoint(30, 40));
    info->accept();
}

QTEST_MAIN(tst_InfoWindows)
#include "tst_InfoWindows.moc"
