#include "Import.h"
#include "MailerApplication.h"
#include "Nevjegy.h"
#include "Readme.h"
#include "TestSupport.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstring>

/**
 * Dialog places and titles on a real X server with a real window manager: frames and title bars exist there, so
 * a position saved as the frame's corner and restored as the client's shows as a dialog creeping up, and a
 * suffix added by the platform shows in the title the window manager displays.
 */
class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    // The import dialog works on an address table: its test has a world of its own.
    void dialogOpensWhereItWasClosed();
    void sizedWindowKeepsPlaceAndSize();
    void unreachablePositionGivesTheDefault_data();
    void unreachablePositionGivesTheDefault();
    void titlesAreExactlyTheirTexts();

private:
    xcb_connection_t* connection() const;
    xcb_atom_t atom(const char* name) const;
    QByteArray windowProperty(QWidget* window, const char* name, const char* type) const;
    /** Shows @p window and waits until the window manager has framed and placed it. */
    static bool showFramed(QWidget* window);

    std::unique_ptr<TestEnvironment> m_env;
};

xcb_connection_t* tst_WindowPlacement::connection() const
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t tst_WindowPlacement::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QByteArray tst_WindowPlacement::windowProperty(QWidget* window, const char* name, const char* type) const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(),
        xcb_get_property(connection(), 0, xcb_window_t(window->winId()), atom(name), atom(type), 0, 4096), nullptr);
    if (!reply)
        return {};
    const QByteArray value(
        static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

bool tst_WindowPlacement::showFramed(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // The frame is known once the window manager has reparented the window and told its extents.
    QElapsedTimer clock;
    clock.start();
    while (window->frameGeometry().top() == window->geometry().top() && clock.elapsed() < 5000)
        QTest::qWait(20);
    QTest::qWait(100); // let a late move by the window manager arrive
    return window->frameGeometry().top() < window->geometry().top();
}

void tst_WindowPlacement::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs under with_window_manager.sh only");
    QVERIFY(connection());
    MailerApplication::setUp();
    // The window manager announces itself on the root window once it runs.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(),
                xcb_get_property(connection(), 0, root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
                nullptr);
            const bool running = reply && xcb_get_property_value_length(reply) > 0;
            free(reply);
            return running;
        }(),
        10000);
}

void tst_WindowPlacement::dialogOpensWhereItWasClosed()
{
    AddressWorld world;
    openAddressWorld(world, {});
    world.env.writeSettings("[frm_Import]\nLeft=200\nTop=150\n");
    for (int opening = 1; opening <= 4; ++opening) {
        Tfrm_Import dialog(*world.table);
        QVERIFY(showFramed(&dialog));
        QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(200, 150));
        dialog.reject();
        QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Import")), QPoint(200, 150));
    }

    // Moved by the user: the next opening is at the new place, the title bar at the same height.
    {
        Tfrm_Import dialog(*world.table);
        QVERIFY(showFramed(&dialog));
        dialog.move(320, 260);
        QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(320, 260));
        dialog.reject();
    }
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Import")), QPoint(320, 260));
    Tfrm_Import dialog(*world.table);
    QVERIFY(showFramed(&dialog));
    QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(320, 260));
    dialog.reject();
}

void tst_WindowPlacement::sizedWindowKeepsPlaceAndSize()
{
    m_env->writeSettings("[frm_Readme]\nLeft=150\nTop=100\nWidth=500\nHeight=300\n");
    for (int opening = 1; opening <= 3; ++opening) {
        auto* info = new Tfrm_Readme;
        QVERIFY(showFramed(info));
        QCOMPARE(info->frameGeometry().topLeft(), QPoint(150, 100));
        QCOMPARE(info->size(), QSize(500, 300));
        info->reject();
        QCOMPARE(WindowPlacement::readBounds(QStringLiteral("frm_Readme"), 1, 1), QRect(150, 100, 500, 300));
        delete info;
    }
}

void tst_WindowPlacement::unreachablePositionGivesTheDefault_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("crept above the screen") << QByteArray("[frm_Nevjegy]\nLeft=300\nTop=-210\n");
    QTest::newRow("title bar just above the top") << QByteArray("[frm_Nevjegy]\nLeft=300\nTop=-5\n");
    QTest::newRow("right of the screen") << QByteArray("[frm_Nevjegy]\nLeft=5000\nTop=100\n");
    QTest::newRow("left of the screen") << QByteArray("[frm_Nevjegy]\nLeft=-3000\nTop=100\n");
    QTest::newRow("below the screen") << QByteArray("[frm_Nevjegy]\nLeft=100\nTop=760\n");
}

void tst_WindowPlacement::unreachablePositionGivesTheDefault()
{
    QFETCH(QByteArray, settings);
    m_env->writeSettings(settings);
    auto* about = new Tfrm_Nevjegy;
    QVERIFY(showFramed(about));
    QCOMPARE(about->frameGeometry().topLeft(), QPoint(10, 10));
    about->reject();
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Nevjegy")), QPoint(10, 10));
    delete about;
}

void tst_WindowPlacement::titlesAreExactlyTheirTexts()
{
    auto* about = new Tfrm_Nevjegy;
    QVERIFY(showFramed(about));
    QCOMPARE(QString::fromUtf8(windowProperty(about, "_NET_WM_NAME", "UTF8_STRING")), QStringLiteral("Névjegy"));
    about->reject();
    delete about;

    AddressWorld world;
    openAddressWorld(world, {});
    Tfrm_Import import(*world.table);
    QVERIFY(showFramed(&import));
    QCOMPARE(QString::fromUtf8(windowProperty(&import, "_NET_WM_NAME", "UTF8_STRING")),
        QStringLiteral("Határolt szöveg import"));
    import.reject();
}

QTEST_MAIN(tst_WindowPlacement)
#include "tst_WindowPlacement.moc"
