/*
 * Drives the main window's address list through its fixture: each test starts a new window on a
 * fresh database holding three groups and five recipients, and acts only through actions, clicks,
 * typed keys and modal-window handlers. Filters, sort order, search, delete and the bulk pass are
 * then checked against the filter text, the record count and position shown in the first status
 * panel, the grid's cells and pixels, and direct SQL on the database. The helpers set up their
 * modal-window handler before triggering the action that opens the window. Two tests hold the
 * database from a second connection to check what the window shows while it waits.
 */
#include "AddressGridDelegate.h"
#include "AddressModel.h"
#include "Csoport.h"
#include "Csoport_Szerkeszt.h"
#include "Datumbe.h"
#include "GuiTestHelpers.h"
#include "ListController.h"
#include "MainFixture.h"
#include "addresses/AddressTable.h"
#include "addresses/GroupTable.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

class tst_AddressList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void counterAndTrayHint();
    void groupAndNameDayFilters();
    void februaryFilterThenGroupOff();
    void cancelledChoicesLeaveFilters();
    void sortByTitleClick();
    void searchAsYouType_data();
    void searchAsYouType();
    void searchWhileOrderedBySentFlag();
    void nameDayColumnText();
    void cellPainting();
    void deleteAsks();
    void deleteOnEmptyListReportsError();
    void searchActionFocusesSearchBox();
    void groupNamesFollowGroupsWindow();
    void deletedGroupLeavesIdWithoutName();
    void bulkPassFromTheMenu();
    void bulkPassStoppedFromItsProgressWindow();
    void showsWhatItWaitsFor();
    void waitWhileTheGridPaints();

private:
    // Found by type and not by name, so there must be exactly one ListController under the window
    // for the tests to reach it.
    ListController* controller() { return m_f.main->findChild<ListController*>(); }
    QAction* action(const char* name) { return m_f.main->action(QString::fromLatin1(name)); }
    void pickGroupWith(int id, bool accept = true);
    void askDateWith(QDate date, bool accept = true);
    void clickTitle(int section);
    void typeSearch(const QString& text);
    // The address of the record the table stands on; most checks use it to tell which record a
    // filter, search or delete left current.
    QString current() { return m_f.main->Tbl->value(AddressTable::Emil).toString(); }

    MainFixture m_f;
};

void tst_AddressList::init()
{
    QVERIFY(m_f.start());
    QVERIFY(m_f.sql(QStringLiteral("INSERT INTO csoport (csoport, csoport_nev) VALUES (1, 'Barátok'), (3, 'Újság'), "
                                   "(7, 'Ügyfelek')")));
    // The arguments after the name are the sent flag, group, month and day. Ordered by address,
    // the list is abel, kovacs, ordog, szucs, zoli, and the counts and positions below are worked
    // from that order.
    QVERIFY(m_f.add(QStringLiteral("kovacs@x.hu"), QStringLiteral("Kovács János"), false, 3, 3, 14));
    QVERIFY(m_f.add(QStringLiteral("ordog@x.hu"), QStringLiteral("Ördög Éva"), true, 3, 2, 29));
    // An invalid QVariant stores the sent flag as NULL, so szucs is neither sent nor unsent.
    QVERIFY(m_f.add(QStringLiteral("szucs@x.hu"), QStringLiteral("Szűcs Ödön"), QVariant(), 7, 2, 29));
    QVERIFY(m_f.add(QStringLiteral("abel@x.hu"), QStringLiteral("Ábel Anna"), true, 7, 3, 14));
    QVERIFY(m_f.add(QStringLiteral("zoli@x.hu"), QStringLiteral("Zsigmond Zoltán"), false, 3, 0, 0));
    // The rows were inserted behind the table's back, so it is refreshed and put on its first
    // record before any test reads it.
    m_f.main->Tbl->refresh();
    m_f.main->Tbl->first();
    QVERIFY(controller());
    // Every filter, order, delete and bulk pass below also checks the address model against the item-model rules.
    new QAbstractItemModelTester(
        m_f.main->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_f.main->DBGrid1);
}

void tst_AddressList::cleanup()
{
    // Turned off here as well as set by tests, so a test that leaves automatic answers on cannot
    // answer the next test's message boxes.
    MessageBoxes::setAutoAnswer(false);
    m_f.stop();
}

void tst_AddressList::pickGroupWith(int id, bool accept)
{
    // The handler is registered before the trigger because the trigger does not return until the
    // modal group window closes; the handler picks the group by id and then accepts or closes it.
    auto ran = whenModal<Tfrm_Csoport>([id, accept](Tfrm_Csoport* w) {
        w->table().locateId(id);
        (accept ? w->aElfogad : w->aBezar)->trigger();
    });
    action("aSzur")->trigger();
    // The returned flag proves the handler actually ran, so a window that never opened fails here
    // instead of passing silently.
    QVERIFY(*ran);
}

void tst_AddressList::askDateWith(QDate date, bool accept)
{
    // Besides entering the date, it checks what the date window opens with: its title, today's
    // date and no calendar popup.
    auto ran = whenModal<Tfrm_Datumbe>([date, accept](Tfrm_Datumbe* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Dátum megadása"));
        QCOMPARE(d->eAlso->date(), QDate::currentDate());
        QVERIFY(!d->eAlso->calendarPopup());
        d->eAlso->setDate(date);
        QTest::mouseClick(accept ? d->Button1 : d->Button2, Qt::LeftButton);
    });
    action("aUdvozlo")->trigger();
    QVERIFY(*ran);
}

// Clicks the middle of a header section in viewport coordinates; a section scrolled out of view
// would be missed.
void tst_AddressList::clickTitle(int section)
{
    QHeaderView* header = m_f.main->DBGrid1->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void tst_AddressList::typeSearch(const QString& text)
{
    QLineEdit* edit = m_f.main->Edit2;
    // Cleared first so each call searches from an empty box. Each character is sent as key text
    // with Key_unknown, so accented letters such as ű arrive exactly as typed.
    edit->clear();
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void tst_AddressList::counterAndTrayHint()
{
    // Started before the move so that only the hint emitted by that move is counted.
    QSignalSpy hints(controller(), &ListController::trayHintChanged);
    // The panel reads record count / position, both from 1: five records, standing on the first.
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("5 / 1"));
    m_f.main->Tbl->moveTo(3);
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("5 / 3"));
    QCOMPARE(hints.size(), 1);
    QCOMPARE(hints.last().at(0).toString(), QStringLiteral("Brenoda: 5 / 3"));
    QCOMPARE(m_f.main->property("trayHint").toString(), QStringLiteral("Brenoda: 5 / 3"));
    // Position 3 is counted from 1, while grid rows are counted from 0, so the grid's current row
    // is 2.
    QCOMPARE(m_f.main->DBGrid1->currentIndex().row(), 2);
}

void tst_AddressList::groupAndNameDayFilters()
{
    // Group 3 holds kovacs, ordog and zoli, hence 3 records.
    pickGroupWith(3);
    QVERIFY(action("aSzur")->isChecked());
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(csoport=3)"));
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("3 / 1"));

    // Within group 3 only kovacs has month 3 and day 14, so a single record remains.
    askDateWith(QDate(2023, 3, 14));
    QVERIFY(action("aUdvozlo")->isChecked());
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(csoport=3) and (honap=3) and (nap=14)"));
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("1 / 1"));
    QCOMPARE(current(), QStringLiteral("kovacs@x.hu"));

    action("aSzur")->trigger(); // off: the name-day filter stays
    QVERIFY(!action("aSzur")->isChecked());
    // Without the group, kovacs and abel both have 3/14, so 2 records.
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(honap=3) and (nap=14)"));
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("2 / 1"));

    action("aUdvozlo")->trigger();
    QCOMPARE(m_f.main->Tbl->filterText(), QString());
    QVERIFY(!m_f.main->Tbl->filtered());
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("5 / 1"));
    // Switching a filter off keeps the chosen group and date, so switching it on again can reuse
    // them.
    QCOMPARE(controller()->filterGroup(), 3); // remembered values survive switching off
    QCOMPARE(controller()->filterMonth(), 3);
    QCOMPARE(controller()->filterDay(), 14);
}

void tst_AddressList::februaryFilterThenGroupOff()
{
    // Group 7 and 29 February match only szucs; dropping the group adds ordog, which also has
    // 2/29, making 2 records, with the table placed on the first.
    pickGroupWith(7);
    askDateWith(QDate(2024, 2, 29));
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(csoport=7) and (honap=2) and (nap=29)"));
    QCOMPARE(m_f.main->Tbl->recordCount(), 1);
    action("aSzur")->trigger();
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(honap=2) and (nap=29)"));
    QCOMPARE(m_f.main->Tbl->recordCount(), 2);
    QCOMPARE(m_f.main->Tbl->position(), 1);
}

void tst_AddressList::cancelledChoicesLeaveFilters()
{
    pickGroupWith(3);
    m_f.main->Tbl->moveTo(2);
    // Cancelling the date window must neither check the action nor move the table off record 2.
    askDateWith(QDate(2023, 3, 14), false);
    QVERIFY(!action("aUdvozlo")->isChecked());
    QVERIFY(action("aSzur")->isChecked());
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(csoport=3)"));
    QCOMPARE(m_f.main->Tbl->position(), 2); // the list was not touched

    action("aSzur")->trigger(); // off
    askDateWith(QDate(2023, 3, 14));
    // Cancelling the group window leaves the name-day filter alone and keeps the remembered group
    // 3.
    pickGroupWith(7, false);
    QVERIFY(!action("aSzur")->isChecked());
    QVERIFY(action("aUdvozlo")->isChecked());
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(honap=3) and (nap=14)"));
    QCOMPARE(controller()->filterGroup(), 3);
}

void tst_AddressList::sortByTitleClick()
{
    m_f.main->show();
    QAbstractItemModel* model = m_f.main->DBGrid1->model();
    // The header's background role carries the tint that marks the sort column; an invalid colour
    // means the section is not tinted.
    auto tint = [model](int c) { return model->headerData(c, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(); };
    QCOMPARE(tint(0), QColor(255, 255, 185));

    // Each refused click raises an error box, which automatic answers close so the test can go on.
    MessageBoxes::setAutoAnswer(true);
    // Neither the name-day column nor the group column can be sorted on; each click must leave
    // Emil as the order and its tint in place.
    for (int section : { int(AddressModel::ColNevnap), int(AddressModel::ColCsoport) }) {
        MessageBoxes::resetLog();
        clickTitle(section);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Erre a mezőre nem lehet sorbarendezni."));
        QCOMPARE(m_f.main->Tbl->orderField(), QStringLiteral("Emil"));
        QCOMPARE(tint(0), QColor(255, 255, 185));
        QVERIFY(!tint(section).isValid());
    }

    clickTitle(AddressModel::ColNev);
    QCOMPARE(m_f.main->Tbl->orderField(), QStringLiteral("Nev"));
    QVERIFY(!tint(0).isValid());
    QCOMPARE(tint(1), QColor(255, 255, 185));
    m_f.main->Tbl->first();
    // Sorted by name, Ábel comes first, so accented capitals sort with their base letters.
    QCOMPARE(current(), QStringLiteral("abel@x.hu")); // Á sorts with A, before K

    // With its index dropped, the sent-flag column is refused as a sort column and the name order
    // and its tint stay.
    QVERIFY(m_f.sql(QStringLiteral("DROP INDEX idx_kuldve")));
    MessageBoxes::resetLog();
    clickTitle(AddressModel::ColKuldve);
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Erre a mezőre nem lehet sorbarendezni"));
    QCOMPARE(m_f.main->Tbl->orderField(), QStringLiteral("Nev"));
    QCOMPARE(tint(1), QColor(255, 255, 185));
    QVERIFY(!tint(AddressModel::ColKuldve).isValid());
}

void tst_AddressList::searchAsYouType_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name prefix") << "Nev"
                                 << "kov"
                                 << "kovacs@x.hu";
    QTest::newRow("upper-case Ö") << "Nev"
                                  << "ÖR"
                                  << "ordog@x.hu";
    QTest::newRow("ű in the prefix") << "Nev"
                                     << "szű"
                                     << "szucs@x.hu";
    QTest::newRow("lower-case Á") << "Nev"
                                  << "ábel"
                                  << "abel@x.hu";
    // Without the accent the text does not match Ábel, so the table stays on zoli, where the
    // search began.
    QTest::newRow("accent counts") << "Nev"
                                   << "abel"
                                   << "zoli@x.hu";
    QTest::newRow("nothing found stays") << "Nev"
                                         << "xyz"
                                         << "zoli@x.hu";
    QTest::newRow("empty stays") << "Nev"
                                 << ""
                                 << "zoli@x.hu";
    // Ordered by address, the search ignores case: ORD finds ordog.
    QTest::newRow("address any case") << "Emil"
                                      << "ORD"
                                      << "ordog@x.hu";
}

void tst_AddressList::searchAsYouType()
{
    QFETCH(QString, order);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(m_f.main->Tbl->setOrderField(order), AddressTable::SortResult::Ok);
    // Every row starts from zoli, so the rows whose search finds nothing expect zoli to stay
    // current.
    QVERIFY(m_f.main->Tbl->locate(QStringLiteral("Emil"), QStringLiteral("zoli@x.hu"), false));
    typeSearch(typed);
    QCOMPARE(current(), expected);
    // The counter must follow the record the search landed on.
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("5 / %1").arg(m_f.main->Tbl->position()));
}

void tst_AddressList::searchWhileOrderedBySentFlag()
{
    QCOMPARE(m_f.main->Tbl->setOrderField(QStringLiteral("Kuldve")), AddressTable::SortResult::Ok);
    m_f.main->Tbl->last();
    const QString before = current();
    // Text that matches no flag value, accented letters included, leaves the last record current.
    typeSearch(QStringLiteral("xyzá"));
    QCOMPARE(current(), before);
    // Typed text is read as a flag value: igen lands on a sent record and 0 on an unsent one.
    typeSearch(QStringLiteral("igen"));
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Kuldve).toBool(), true);
    typeSearch(QStringLiteral("0"));
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Kuldve).toBool(), false);
}

void tst_AddressList::nameDayColumnText()
{
    QAbstractItemModel* model = m_f.main->DBGrid1->model();
    QCOMPARE(model->headerData(AddressModel::ColNevnap, Qt::Horizontal).toString(), QStringLiteral("névnap"));
    // In address order: abel, kovacs, ordog, szucs, zoli.
    QCOMPARE(model->index(1, AddressModel::ColNevnap).data().toString(), QStringLiteral("03.14"));
    // Month and day are written with two digits each; zoli's zero month and day show as 00.00.
    QCOMPARE(model->index(4, AddressModel::ColNevnap).data().toString(), QStringLiteral("00.00"));
    // Row 0 is abel, in group 7, so the column shows that group's name and not its id.
    QCOMPARE(model->index(0, AddressModel::ColCsoport).data().toString(), QStringLiteral("Ügyfelek"));
}

void tst_AddressList::cellPainting()
{
    Tfrm_Main& main = *m_f.main;
    main.resize(900, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTableView* grid = main.DBGrid1;
    // Position 2 is kovacs, grid row 1, which is then drawn selected.
    main.Tbl->moveTo(2); // kovacs, selected
    QApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    auto background = [&](int row, int column) {
        const QRect r = grid->visualRect(grid->model()->index(row, column));
        // Sampled three pixels inside the cell's right edge so that no text colours the pixel.
        return image.pixelColor(r.right() - 3, r.center().y()); // right of any text
    };
    const QColor tint(255, 255, 185);
    const QColor mint(217, 255, 236);
    const QColor base = grid->palette().color(QPalette::Active, QPalette::Base);
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);

    // Sorting by address tints the address column, and that tint wins over the sent row's mint
    // colour.
    QCOMPARE(background(0, AddressModel::ColEmil), tint); // sent row keeps the sort tint
    QCOMPARE(background(0, AddressModel::ColNev), mint); // and is mint elsewhere
    QCOMPARE(background(0, AddressModel::ColKuldve), mint);
    QCOMPARE(background(1, AddressModel::ColNev), highlight); // selected row
    QCOMPARE(background(1, AddressModel::ColEmil), highlight);
    QCOMPARE(background(2, AddressModel::ColNev), mint); // ordog, sent
    // A NULL flag does not get the mint background of sent rows.
    QCOMPARE(background(3, AddressModel::ColNev), base); // szucs, empty flag: no mint
    QCOMPARE(background(4, AddressModel::ColNev), base); // zoli, not sent

    // The icon: red cross for false, green tick for true and for an empty flag, 20 pixels in.
    auto icon = [&](int row) {
        // Counts clearly red and clearly green pixels in a 16 by 16 box starting 20 pixels into
        // the cell; more than five red pixels decide cross before green is looked at.
        const QRect r = grid->visualRect(grid->model()->index(row, AddressModel::ColKuldve));
        int red = 0;
        int green = 0;
        for (int y = r.top(); y < r.top() + 16 && y <= r.bottom(); ++y) {
            for (int x = r.left() + 20; x < r.left() + 36; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++red;
                if (c.green() > 100 && c.red() < 90 && c.blue() < 90)
                    ++green;
            }
        }
        return red > 5 ? QStringLiteral("cross") : green > 5 ? QStringLiteral("tick") : QStringLiteral("none");
    };
    // Row 1 is skipped because it is selected and the highlight would spoil the colour counts.
    QCOMPARE(icon(0), QStringLiteral("tick"));
    QCOMPARE(icon(2), QStringLiteral("tick"));
    // szucs has a NULL flag and still shows a tick.
    QCOMPARE(icon(3), QStringLiteral("tick"));
    QCOMPARE(icon(4), QStringLiteral("cross"));
    // Nothing is drawn left of the icon: no text in the sent-flag column.
    const QRect sentCell = grid->visualRect(grid->model()->index(4, AddressModel::ColKuldve));
    // Pixels from 1 to 17 across the middle line of zoli's flag cell must all be the plain base
    // colour.
    for (int x = sentCell.left() + 1; x < sentCell.left() + 18; ++x)
        QCOMPARE(image.pixelColor(x, sentCell.center().y()), base);
}

void tst_AddressList::deleteAsks()
{
    m_f.main->Tbl->moveTo(2);
    // The first answer is no, so the question is asked and the record count stays at 5.
    MessageBoxes::setNextAnswer(false);
    action("aTorol")->trigger();
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Valóban töröljem a sort?"));
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Megerősítés"));
    QCOMPARE(m_f.main->Tbl->recordCount(), 5);
    MessageBoxes::setNextAnswer(true);
    action("aTorol")->trigger();
    QCOMPARE(m_f.main->Tbl->recordCount(), 4);
    // After kovacs at position 2 is deleted, ordog moves up into position 2 and becomes current:
    // "4 / 2".
    QCOMPARE(current(), QStringLiteral("ordog@x.hu"));
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("4 / 2"));
    // Checked with SQL as well, so the row is gone from the database and not just hidden from the
    // model.
    TestQuery q(m_f.db());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM emil WHERE Emil = 'kovacs@x.hu'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void tst_AddressList::deleteOnEmptyListReportsError()
{
    AddressTable::Filter none;
    none.groupOn = true;
    none.group = 42;
    // No record is in group 42, so the list is empty and the counter shows "0 / 0".
    m_f.main->Tbl->setFilter(none);
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("0 / 0"));
    MessageBoxes::setAutoAnswer(true);
    MessageBoxes::resetLog();
    action("aTorol")->trigger();
    // With automatic yes, the delete question is answered and the failing delete then reports an
    // error, two boxes in all.
    QCOMPARE(MessageBoxes::count(), 2); // the question, then the error
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QVERIFY(!MessageBoxes::lastText().isEmpty());
}

void tst_AddressList::searchActionFocusesSearchBox()
{
    m_f.main->show();
    QApplication::setActiveWindow(m_f.main.get());
    QVERIFY(QTest::qWaitForWindowActive(m_f.main.get()));
    m_f.main->PageControl1->setCurrentIndex(1);
    m_f.main->DBGrid1->setFocus();
    // On the second tab the search action must not take the focus.
    action("aKeres")->trigger();
    QVERIFY(!m_f.main->Edit2->hasFocus());
    m_f.main->PageControl1->setCurrentIndex(0);
    action("aKeres")->trigger();
    // Polled, because the focus may only move once the event loop has run.
    QTRY_VERIFY(m_f.main->Edit2->hasFocus());
}

void tst_AddressList::groupNamesFollowGroupsWindow()
{
    QCOMPARE(m_f.main->Tbl->value(AddressTable::CsoportNev).toString(), QStringLiteral("Ügyfelek")); // abel
    // Opens the groups window, and from it the edit window for group 7, which renames it; the
    // handlers are nested because each window is modal.
    auto ran = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
        w->table().locateId(7);
        auto edited = whenModal<Tfrm_Csoport_Szerkeszt>([](Tfrm_Csoport_Szerkeszt* e) {
            e->DBEdit1->selectAll();
            QTest::keyClicks(e->DBEdit1, "Partnerek");
            QTest::mouseClick(e->btnOK, Qt::LeftButton);
        });
        w->aSzerkeszt->trigger();
        QVERIFY(*edited);
        w->aBezar->trigger();
    });
    action("aCsoportSzerkeszt")->trigger();
    QVERIFY(*ran);
    // abel is in group 7, so both the table and the grid cell must show the new name after the
    // groups window closes.
    QCOMPARE(m_f.main->Tbl->value(AddressTable::CsoportNev).toString(), QStringLiteral("Partnerek"));
    QCOMPARE(
        m_f.main->DBGrid1->model()->index(0, AddressModel::ColCsoport).data().toString(), QStringLiteral("Partnerek"));
}

void tst_AddressList::deletedGroupLeavesIdWithoutName()
{
    // The delete question in the groups window is answered yes before the action is triggered.
    auto ran = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
        w->table().locateId(7);
        MessageBoxes::setNextAnswer(true);
        w->aTorol->trigger();
        w->aBezar->trigger();
    });
    action("aCsoportSzerkeszt")->trigger();
    QVERIFY(*ran);
    QCOMPARE(current(), QStringLiteral("abel@x.hu"));
    // The recipient keeps group id 7 after the group row is gone; only the name comes back empty.
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Csoport).toInt(), 7);
    QCOMPARE(m_f.main->Tbl->value(AddressTable::CsoportNev).toString(), QString());
    QCOMPARE(m_f.main->DBGrid1->model()->index(0, AddressModel::ColCsoport).data().toString(), QString());
}

void tst_AddressList::bulkPassFromTheMenu()
{
    m_f.main->show();
    pickGroupWith(7);
    // kovacs is outside group 7 and gets its month and day cleared, so the pass has to fill them
    // even though the list is filtered.
    QVERIFY(m_f.sql(QStringLiteral("UPDATE emil SET honap = NULL, nap = NULL WHERE Emil = 'kovacs@x.hu'")));
    QSignalSpy finished(controller(), &ListController::bulkPassFinished);
    MessageBoxes::setAutoAnswer(true);
    action("aBont")->trigger();
    // The signal may already have been emitted before wait starts, in which case wait returns
    // false; the spy's count covers that case.
    QVERIFY(finished.wait(20000) || finished.size() == 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Névnapok frissítése kész."));
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Üzenet"));
    // The group filter is on again, the list stands on its first record.
    QVERIFY(action("aSzur")->isChecked());
    QCOMPARE(m_f.main->Tbl->filterText(), QStringLiteral("(csoport=7)"));
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("2 / 1"));
    // Records outside the filtered group were done too.
    TestQuery q(m_f.db());
    // The pass writes the split surname and given name together with month and day.
    QVERIFY(q.exec(QStringLiteral("SELECT vnev, knev, honap, nap FROM emil WHERE Emil IN ('kovacs@x.hu', 'zoli@x.hu') "
                                  "ORDER BY Emil")));
    QVERIFY(q.next());
    QCOMPARE(
        QStringList({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString() }),
        QStringList({ "Kovács", "János", "6", "26" }));
    QVERIFY(q.next());
    QCOMPARE(
        QStringList({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString() }),
        QStringList({ "Zsigmond", "Zoltán", "3", "8" }));
    // Once the finished signal has come, the controller must no longer report the pass as running.
    QVERIFY(!controller()->bulkRunning());
}

void tst_AddressList::bulkPassStoppedFromItsProgressWindow()
{
    m_f.main->show();
    QSignalSpy finished(controller(), &ListController::bulkPassFinished);
    MessageBoxes::setAutoAnswer(true);
    action("aBont")->trigger();
    // The progress window is found by its object name, so that name must not change.
    auto* progress = m_f.main->findChild<QProgressDialog*>(QStringLiteral("BulkProgress"));
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    auto* stop = progress->findChild<QPushButton*>();
    QVERIFY(stop);
    QCOMPARE(stop->text(), QStringLiteral("Mégsem"));
    // Clicking the progress window's button stops the pass, and the finished signal then carries
    // false.
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(finished.wait(20000) || finished.size() == 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("A névnapok frissítése megszakítva."));
    // Polled, because the progress window is only removed later through the event loop.
    QTRY_VERIFY(!m_f.main->findChild<QProgressDialog*>(QStringLiteral("BulkProgress")));
    // Nothing was written, the list is whole again.
    TestQuery q(m_f.db());
    QVERIFY(q.exec(QStringLiteral("SELECT vnev FROM emil WHERE Emil = 'zoli@x.hu'")) && q.next());
    // A surname still NULL on zoli shows the stopped pass wrote nothing.
    QVERIFY(q.value(0).isNull());
    QCOMPARE(m_f.main->StatusPanel[0]->text(), QStringLiteral("5 / 1"));
}

namespace {

// Records the text a label shows each time it is painted.
class PaintedTexts : public QObject
{
public:
    // The filter is installed on the label, so it sees every paint event the label gets.
    explicit PaintedTexts(QLabel* label)
        : m_label(label)
    {
        label->installEventFilter(this);
    }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Also collects texts the label shows only briefly, which a check of the final text would
        // miss.
        if (watched == m_label && event->type() == QEvent::Paint)
            texts << m_label->text();
        // Returning false lets the label paint normally.
        return false;
    }

private:
    QLabel* m_label;
};

} // namespace

void tst_AddressList::showsWhatItWaitsFor()
{
    m_f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_f.main.get()));
    auto* hint = m_f.main->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    QVERIFY(hint);
    PaintedTexts painted(hint);
    // A second connection to the same data folder; its exclusive transaction makes the window's
    // next read wait.
    Database other;
    QVERIFY(other.openExisting(m_f.env->dataFolder()));
    QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    // The window paints what it waits for while it waits, and says so when it gives up.
    QTest::keyClicks(m_f.main->Edit2, "k");
    const QStringList waiting
        = painted.texts.filter(QStringLiteral("Várakozás az adatbázisra: egy másik program használja ("));
    // On failure, prints every painted text joined by a bar.
    QVERIFY2(!waiting.isEmpty(), qPrintable(painted.texts.join(u'|')));
    const QString blocked = QStringLiteral("Az adatbázist egy másik program foglalja, várakozás a felszabadulására...");
    QCOMPARE(painted.texts.last(), blocked);

    // Searching on in the held database does not wait again.
    painted.texts.clear();
    // While the database is still held, a further key must not paint the waiting text again and
    // must keep the blocked text.
    QTest::keyClicks(m_f.main->Edit2, "o");
    QVERIFY2(painted.texts.filter(QStringLiteral("Várakozás")).isEmpty(), qPrintable(painted.texts.join(u'|')));
    QCOMPARE(hint->text(), blocked);

    QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    // After the rollback, the hint must clear within ten seconds once the window gets the database
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(hint->text(), QString(), 10000);
    QTest::keyClicks(m_f.main->Edit2, "v");
    // The three keys make kov, which finds kovacs, and all five records are still there.
    QCOMPARE(current(), QStringLiteral("kovacs@x.hu"));
    QCOMPARE(m_f.main->Tbl->recordCount(), 5);
}

void tst_AddressList::waitWhileTheGridPaints()
{
    m_f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_f.main.get()));
    auto* hint = m_f.main->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    QVERIFY(hint);
    // A list longer than the rows read with the current one.
    QVERIFY(m_f.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                   "INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) "
                                   "SELECT printf('z%03d@x.hu', i), 'Zárt ' || i, 0, 3, 0, 0 FROM n")));
    m_f.main->Tbl->refresh();
    m_f.main->Tbl->first();
    // The grid must read the rows at the end of the list, and it reads them while it paints, when another program
    // holds the database: the wait is told without painting inside the grid's painting (which would break the
    // window).
    m_f.main->Tbl->refreshRows();
    QApplication::processEvents();
    Database other;
    QVERIFY(other.openExisting(m_f.env->dataFolder()));
    QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // Any warning about painting, the backing store or a repaint during painting fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QBackingStore|QPainter|QWidget::repaint")));
    m_f.main->DBGrid1->scrollToBottom();
    // The synchronous repaint makes the grid read the last rows during its paint, while the
    // database is locked.
    m_f.main->DBGrid1->viewport()->repaint();
    QVERIFY2(
        hint->text().startsWith(QStringLiteral("Az adatbázist egy másik program foglalja")), qPrintable(hint->text()));

    QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    QTRY_COMPARE_WITH_TIMEOUT(hint->text(), QString(), 10000);
    m_f.main->DBGrid1->viewport()->repaint();
    // After the lock is gone the grid paints again, and all 305 records are counted.
    QCOMPARE(m_f.main->Tbl->recordCount(), 305);
}

QTEST_MAIN(tst_AddressList)
#include "tst_AddressList.moc"
