#include "Csoport.h"
#include "GuiTestHelpers.h"
#include "ListController.h"
#include "MainFixture.h"
#include "Szerkeszt.h"
#include "addresses/AddressTable.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

class tst_Szerkeszt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newRecordDefaults();
    void newRecordWithoutConfirmation();
    void newRecordOutsideFilterStillReported();
    void editNeverAsksForConfirmation();
    void failedSaveShowsErrorAndStaysOpen();
    void failedEditIsCancelled();
    void emptyNameDayShowsEmpty();
    void editOfARecordDeletedElsewhereCloses();
    void splitFillsAllFour_data();
    void splitFillsAllFour();
    void cancelAfterSplitLeavesRecord();
    void nameDayLookupFromGivenName_data();
    void nameDayLookupFromGivenName();
    void groupChoice();
    void groupChoiceCancelledKeepsGroup();
    void enterMovesAndFocusColour();
    void tabOrder();
    void doubleClickOpensEditor();

private:
    // Returns Nev, Kuldve, csoport, vnev, knev, honap and nap in that order, so tests index them 0
    // to 6. It returns an empty list when no row matches.
    QVariantList dbRow(const QString& emil);
    // Found by type among the main window's children; init() verifies it exists.
    ListController* controller() { return m_f.main->findChild<ListController*>(); }

    MainFixture m_f;
};

void tst_Szerkeszt::init()
{
    QVERIFY(m_f.start());
    // The tests rely on Barátok being group 1 and Ügyfelek group 2.
    QVERIFY(m_f.sql(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Barátok'), ('Ügyfelek')")));
    // Kovács gets group 1 and name day 6/26, which the lookup test expects to stay unchanged when
    // nothing is found.
    QVERIFY(m_f.add(QStringLiteral("kovacs@x.hu"), QStringLiteral("Kovács János"), false, 1, 6, 26));
    QVERIFY(m_f.add(QStringLiteral("nagy@x.hu"), QStringLiteral("Nagy Éva"), true, 2, 12, 24));
    m_f.main->Tbl->refresh();
    m_f.main->Tbl->first();
    QVERIFY(controller());
}

void tst_Szerkeszt::cleanup()
{
    MessageBoxes::setAutoAnswer(false);
    m_f.stop();
}

QVariantList tst_Szerkeszt::dbRow(const QString& emil)
{
    TestQuery q(m_f.db());
    q.prepare(QStringLiteral("SELECT Nev, Kuldve, csoport, vnev, knev, honap, nap FROM emil WHERE Emil = ?"));
    q.addBindValue(emil);
    // A failed query and a missing row both give an empty list, which the tests use to prove a row
    // is absent.
    if (!q.exec() || !q.next())
        return {};
    QVariantList values;
    for (int i = 0; i < 7; ++i)
        values << q.value(i);
    return values;
}

void tst_Szerkeszt::newRecordDefaults()
{
    // The signal carries a bool telling whether confirmation was asked and the saved record as a
    // list indexed by AddressTable columns.
    QSignalSpy saved(controller(), &ListController::newRecordSaved);
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        QCOMPARE(e->windowTitle(), QStringLiteral("Szerkesztés"));
        // A new record starts with CheckBox1 checked, Kuldve unchecked and a name day of 0/0.
        QVERIFY(e->CheckBox1->isChecked());
        QVERIFY(!e->DBCheckBox1->isChecked());
        QCOMPARE(e->DBEdit6->text(), QStringLiteral("0"));
        QCOMPARE(e->DBEdit7->text(), QStringLiteral("0"));
        QTest::keyClicks(e->DBEdit1, "uj@x.hu");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aUj"))->trigger();
    QVERIFY(*ran);
    const QVariantList r = dbRow(QStringLiteral("uj@x.hu"));
    QVERIFY(!r.isEmpty());
    QCOMPARE(r.at(1).toInt(), 0); // Kuldve false
    // Kuldve is stored as 0, not NULL, while the group stays NULL.
    QVERIFY(!r.at(1).isNull());
    QVERIFY(r.at(2).isNull()); // no group
    QCOMPARE(r.at(5).toInt(), 0);
    QCOMPARE(r.at(6).toInt(), 0);
    QCOMPARE(saved.size(), 1);
    // The first argument follows CheckBox1; the second holds the saved record.
    QCOMPARE(saved.first().at(0).toBool(), true);
    QCOMPARE(saved.first().at(1).toList().at(AddressTable::Emil).toString(), QStringLiteral("uj@x.hu"));
    // The new record is the current one, where the confirmation mail will look for it.
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Emil).toString(), QStringLiteral("uj@x.hu"));
    QCOMPARE(m_f.main->Tbl->state(), AddressTable::State::Browse);
}

void tst_Szerkeszt::newRecordWithoutConfirmation()
{
    QSignalSpy saved(controller(), &ListController::newRecordSaved);
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        QTest::keyClicks(e->DBEdit1, "csendes@x.hu");
        // Unchecking CheckBox1 still reports the save, but with false.
        e->CheckBox1->setChecked(false);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aUj"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(0).toBool(), false);

    // Cancelling a new record leaves no row and emits nothing.
    auto cancelled = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        QTest::keyClicks(e->DBEdit1, "elmarad@x.hu");
        QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aUj"))->trigger();
    QVERIFY(*cancelled);
    QVERIFY(dbRow(QStringLiteral("elmarad@x.hu")).isEmpty());
    QCOMPARE(saved.size(), 1);
    QCOMPARE(m_f.main->Tbl->recordCount(), 3);
}

void tst_Szerkeszt::newRecordOutsideFilterStillReported()
{
    // Only group 1 is listed from now on.
    AddressTable::Filter group;
    group.groupOn = true;
    group.group = 1;
    m_f.main->Tbl->setFilter(group);
    QSignalSpy saved(controller(), &ListController::newRecordSaved);
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        QTest::keyClicks(e->DBEdit1, "kivul@x.hu");
        auto picked = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
            // Row 1 of the group grid is Ügyfelek, group 2, which the filter hides.
            w->DBGrid1->selectRow(1);
            w->aElfogad->trigger();
        });
        // BitBtn1 opens the group chooser, so the nested whenModal is armed before the click.
        QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        QVERIFY(*picked);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aUj"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(saved.size(), 1);
    const QVariantList record = saved.first().at(1).toList();
    QCOMPARE(record.at(AddressTable::Emil).toString(), QStringLiteral("kivul@x.hu"));
    // The signal gives the group id and name of the record, even though the filtered table cannot
    // show it.
    QCOMPARE(record.at(AddressTable::Csoport).toInt(), 2);
    QCOMPARE(record.at(AddressTable::CsoportNev).toString(), QStringLiteral("Ügyfelek"));
    // Group 2 is outside the filter: the cursor is on another record, which the signal does not rely on.
    QVERIFY(m_f.main->Tbl->value(AddressTable::Emil).toString() != QStringLiteral("kivul@x.hu"));
}

void tst_Szerkeszt::editNeverAsksForConfirmation()
{
    QSignalSpy saved(controller(), &ListController::newRecordSaved);
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        // When editing, CheckBox1 starts unchecked, and checking it still emits nothing. DBEdit3
        // shows the group's name.
        QVERIFY(!e->CheckBox1->isChecked());
        QCOMPARE(e->DBEdit1->text(), QStringLiteral("kovacs@x.hu"));
        QCOMPARE(e->DBEdit3->text(), QStringLiteral("Barátok"));
        e->CheckBox1->setChecked(true);
        e->DBEdit2->selectAll();
        QTest::keyClicks(e->DBEdit2, "Kovacs Janos Bela");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(dbRow(QStringLiteral("kovacs@x.hu")).at(0).toString(), QStringLiteral("Kovacs Janos Bela"));
    QCOMPARE(saved.size(), 0);
}

void tst_Szerkeszt::failedSaveShowsErrorAndStaysOpen()
{
    MessageBoxes::setAutoAnswer(true);
    bool open = false;
    QString shown;
    QString error;
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        // The first save fails on a duplicate address. The box is answered automatically, and the
        // dialog stays open with the typed values.
        QTest::keyClicks(e->DBEdit1, "nagy@x.hu"); // already taken
        QTest::keyClicks(e->DBEdit2, "Uj Ember");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        open = e->isVisible();
        shown = e->DBEdit2->text();
        error = MessageBoxes::lastText();
        // Correcting the address saves the new record; the recipient that was in the way is not touched.
        e->DBEdit1->selectAll();
        QTest::keyClicks(e->DBEdit1, "uj.ember@x.hu");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    QSignalSpy saved(controller(), &ListController::newRecordSaved);
    m_f.main->action(QStringLiteral("aUj"))->trigger();
    QVERIFY(*ran);
    QVERIFY(open);
    QCOMPARE(error, QStringLiteral("Hiba a mentés során:\nEz a(z) Emil már szerepel a táblában."));
    QCOMPARE(shown, QStringLiteral("Uj Ember")); // the refused entry is still there to correct
    // Two records from init() plus the corrected one; the refused attempt left no extra row.
    QCOMPARE(m_f.main->Tbl->recordCount(), 3);
    QCOMPARE(dbRow(QStringLiteral("uj.ember@x.hu")).at(0).toString(), QStringLiteral("Uj Ember"));
    QCOMPARE(dbRow(QStringLiteral("nagy@x.hu")).at(0).toString(), QStringLiteral("Nagy Éva"));
    QCOMPARE(saved.size(), 1);
}

void tst_Szerkeszt::failedEditIsCancelled()
{
    MessageBoxes::setAutoAnswer(true);
    QString shown;
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        e->DBEdit1->selectAll();
        QTest::keyClicks(e->DBEdit1, "nagy@x.hu");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        shown = e->DBEdit1->text();
        QVERIFY(e->isVisible());
        QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QVERIFY(MessageBoxes::lastText().startsWith(QStringLiteral("Hiba a mentés során:\n")));
    QCOMPARE(shown, QStringLiteral("kovacs@x.hu")); // the change was cancelled
    QCOMPARE(dbRow(QStringLiteral("kovacs@x.hu")).at(0).toString(), QStringLiteral("Kovács János"));
    // Button2 closes the dialog and the table is back in Browse.
    QCOMPARE(m_f.main->Tbl->state(), AddressTable::State::Browse);
}

void tst_Szerkeszt::emptyNameDayShowsEmpty()
{
    // One record has no name day at all, the other has a month but no day.
    QVERIFY(m_f.sql(QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, honap, nap) VALUES ('ures@x.hu', 'Üres', 0, "
                                   "NULL, NULL), ('fel@x.hu', 'Fél', 0, 5, NULL)")));
    m_f.main->Tbl->refresh();
    for (const QString& address : { QStringLiteral("ures@x.hu"), QStringLiteral("fel@x.hu") }) {
        QVERIFY(m_f.main->Tbl->locate(QStringLiteral("Emil"), address, false));
        QStringList shown;
        auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
            shown << e->DBEdit6->text() << e->DBEdit7->text();
            QTest::mouseClick(e->Button1, Qt::LeftButton);
        });
        m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
        QVERIFY(*ran);
        // NULL shows as empty text, unlike the "0" a new record starts with.
        QCOMPARE(shown, address == QLatin1String("ures@x.hu") ? QStringList({ "", "" }) : QStringList({ "5", "" }));
    }
    // Saving without a change keeps the empty values empty.
    QVERIFY(dbRow(QStringLiteral("ures@x.hu")).at(5).isNull());
    QVERIFY(dbRow(QStringLiteral("ures@x.hu")).at(6).isNull());
    QVERIFY(dbRow(QStringLiteral("fel@x.hu")).at(6).isNull());
}

void tst_Szerkeszt::editOfARecordDeletedElsewhereCloses()
{
    MessageBoxes::setAutoAnswer(true);
    bool closed = false;
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        QVERIFY(m_f.sql(QStringLiteral("DELETE FROM emil WHERE Emil = 'kovacs@x.hu'"))); // another computer
        e->DBEdit2->selectAll();
        QTest::keyClicks(e->DBEdit2, "Kovacs Janos");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        closed = !e->isVisible();
        // Clicking Button2 if the dialog stayed open ends the modal loop, so the test fails on the
        // flag instead of waiting.
        if (!closed)
            QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Hiba a mentés során:\nA rekordot közben törölték."));
    QVERIFY(closed);
    QVERIFY(dbRow(QStringLiteral("kovacs@x.hu")).isEmpty());
    QCOMPARE(m_f.main->Tbl->recordCount(), 1);
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Emil).toString(), QStringLiteral("nagy@x.hu"));
    QCOMPARE(dbRow(QStringLiteral("nagy@x.hu")).at(0).toString(), QStringLiteral("Nagy Éva"));
}

void tst_Szerkeszt::splitFillsAllFour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected"); // vnev, knev, honap, nap
    // The first word becomes the family name and the last word the given name, with the middle
    // word dropped. Péter then gives month 4 and day 29.
    QTest::newRow("three words") << "Kovács János Péter" << QStringList { "Kovács", "Péter", "4", "29" };
    QTest::newRow("blanks around") << "  Nagy Árpád  " << QStringList { "Nagy", "Árpád", "3", "31" };
    // Unlike Button4's lookup, splitting with an unknown given name sets 0/0 rather than keeping
    // the old name day.
    QTest::newRow("unknown given name") << "Tóth Xyzzy" << QStringList { "Tóth", "Xyzzy", "0", "0" };
    // An empty name clears both names and sets the name day to 0/0.
    QTest::newRow("empty name") << "" << QStringList { "", "", "0", "0" };
}

void tst_Szerkeszt::splitFillsAllFour()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    // Nagy Éva's name day of 12/24 must be overwritten, so the 0/0 rows show a reset and not
    // leftover values.
    m_f.main->Tbl->last(); // Nagy Éva, with a name day set
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        e->DBEdit2->selectAll();
        e->DBEdit2->del();
        for (QChar c : name)
            QTest::sendKeyEvent(QTest::KeyAction::Click, e->DBEdit2, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Button3 splits the name in DBEdit2 into DBEdit4 and DBEdit5 and looks up the name day.
        QTest::mouseClick(e->Button3, Qt::LeftButton);
        QCOMPARE(
            QStringList({ e->DBEdit4->text(), e->DBEdit5->text(), e->DBEdit6->text(), e->DBEdit7->text() }), expected);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    const QVariantList r = dbRow(QStringLiteral("nagy@x.hu"));
    // The saved columns, read back as text, match what the dialog showed before saving.
    QCOMPARE(QStringList({ r.at(3).toString(), r.at(4).toString(), r.at(5).toString(), r.at(6).toString() }), expected);
}

void tst_Szerkeszt::cancelAfterSplitLeavesRecord()
{
    const QVariantList before = dbRow(QStringLiteral("kovacs@x.hu"));
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        e->DBEdit2->selectAll();
        QTest::keyClicks(e->DBEdit2, "Szabo Anna");
        QTest::mouseClick(e->Button3, Qt::LeftButton);
        QCOMPARE(e->DBEdit5->text(), QStringLiteral("Anna"));
        // Escape closes the dialog without saving, so both the row and the table's value stay as
        // they were.
        QTest::keyClick(e, Qt::Key_Escape);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(dbRow(QStringLiteral("kovacs@x.hu")), before);
    QCOMPARE(m_f.main->Tbl->value(AddressTable::Nev).toString(), QStringLiteral("Kovács János"));
}

void tst_Szerkeszt::nameDayLookupFromGivenName_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    // The lookup matches a lower-case accented name and fills 11/16.
    QTest::newRow("known, lower case accents") << "ödön"
                                               << "11"
                                               << "16";
    // An empty, unknown or untrimmed given name leaves the record's 6/26 in place.
    QTest::newRow("empty changes nothing") << ""
                                           << "6"
                                           << "26";
    QTest::newRow("unknown changes nothing") << "Xyzzy"
                                             << "6"
                                             << "26";
    QTest::newRow("not trimmed") << "Ödön "
                                 << "6"
                                 << "26";
}

void tst_Szerkeszt::nameDayLookupFromGivenName()
{
    QFETCH(QString, given);
    QFETCH(QString, month);
    QFETCH(QString, day);
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        e->DBEdit5->selectAll();
        e->DBEdit5->del();
        for (QChar c : given)
            QTest::sendKeyEvent(QTest::KeyAction::Click, e->DBEdit5, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Button4 looks up the name day from DBEdit5 alone.
        QTest::mouseClick(e->Button4, Qt::LeftButton);
        QCOMPARE(e->DBEdit6->text(), month);
        QCOMPARE(e->DBEdit7->text(), day);
        QCOMPARE(e->DBEdit4->text(), QString()); // the family name is not touched
        QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
}

void tst_Szerkeszt::groupChoice()
{
    bool focusOnSent = false;
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        auto picked = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
            // Opens on the record's own group.
            QCOMPARE(w->DBGrid1->currentIndex().row(), 0);
            w->DBGrid1->selectRow(1);
            w->aElfogad->trigger();
        });
        QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        QVERIFY(*picked);
        QCOMPARE(e->DBEdit3->text(), QStringLiteral("Ügyfelek"));
        // Either check is accepted, since the dialog may not be the active window during the test.
        focusOnSent = QApplication::focusWidget() == e->DBCheckBox1 || e->focusWidget() == e->DBCheckBox1;
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QVERIFY(focusOnSent);
    // The table's current row shows the new group's name after the save.
    QCOMPARE(dbRow(QStringLiteral("kovacs@x.hu")).at(2).toInt(), 2);
    QCOMPARE(m_f.main->Tbl->value(AddressTable::CsoportNev).toString(), QStringLiteral("Ügyfelek"));
}

void tst_Szerkeszt::groupChoiceCancelledKeepsGroup()
{
    auto ran = whenModal<Tfrm_Szerkeszt>([&](Tfrm_Szerkeszt* e) {
        auto picked = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
            w->DBGrid1->selectRow(1);
            // aBezar closes the chooser without taking the selected row.
            w->aBezar->trigger();
        });
        QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        QVERIFY(*picked);
        QCOMPARE(e->DBEdit3->text(), QStringLiteral("Barátok"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    m_f.main->action(QStringLiteral("aSzerkeszt"))->trigger();
    QVERIFY(*ran);
    QCOMPARE(dbRow(QStringLiteral("kovacs@x.hu")).at(2).toInt(), 1);
}

void tst_Szerkeszt::enterMovesAndFocusColour()
{
    AddressTable& table = *m_f.main->Tbl;
    // The dialog is built directly over a table in edit state so it can be shown without a modal
    // loop and receive keys. cancel() at the end returns the table to Browse.
    QVERIFY(table.edit());
    Tfrm_Szerkeszt editor(table, m_f.db());
    editor.show();
    QApplication::setActiveWindow(&editor);
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QTRY_VERIFY(editor.DBEdit1->hasFocus());
    // The focused field gets this light blue Base colour; leaving it changes the colour back.
    QCOMPARE(editor.DBEdit1->palette().color(QPalette::Base), QColor(166, 202, 240));
    // Return moves focus to the next field as tabOrder lists it: DBEdit1, DBEdit2, Button3, and
    // later DBEdit6, DBEdit7, BitBtn1.
    QTest::keyClick(editor.DBEdit1, Qt::Key_Return);
    QTRY_VERIFY(editor.DBEdit2->hasFocus());
    QVERIFY(editor.DBEdit1->palette().color(QPalette::Base) != QColor(166, 202, 240));
    QTest::keyClick(editor.DBEdit2, Qt::Key_Return);
    QTRY_VERIFY(editor.Button3->hasFocus());
    editor.DBEdit6->setFocus();
    QTest::keyClick(editor.DBEdit6, Qt::Key_Return);
    QTRY_VERIFY(editor.DBEdit7->hasFocus());
    QTest::keyClick(editor.DBEdit7, Qt::Key_Return);
    QTRY_VERIFY(editor.BitBtn1->hasFocus());
    // Return in the last field moved focus on and did not close the dialog.
    QVERIFY(editor.isVisible());
    // The group name box keeps the dialog's face colour.
    QCOMPARE(editor.DBEdit3->palette().color(QPalette::Base), editor.palette().color(QPalette::Window));
    editor.reject();
    table.cancel();
}

void tst_Szerkeszt::tabOrder()
{
    Tfrm_Szerkeszt editor(*m_f.main->Tbl, m_f.db());
    const QStringList expected = { "DBEdit1", "DBEdit2", "Button3", "DBEdit4", "DBEdit5", "DBEdit6", "DBEdit7",
        "BitBtn1", "DBCheckBox1", "CheckBox1", "Button1", "Button2", "DBEdit3", "Button4" };
    QStringList chain;
    QWidget* w = editor.DBEdit1;
    // Walks the focus chain from DBEdit1 and keeps only the listed names. It stops on returning to
    // DBEdit1 or after 30 collected names.
    do {
        if (expected.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != editor.DBEdit1 && chain.size() < 30);
    QCOMPARE(chain, expected);
}

void tst_Szerkeszt::doubleClickOpensEditor()
{
    m_f.main->show();
    QTableView* grid = m_f.main->DBGrid1;
    auto ran = whenModal<Tfrm_Szerkeszt>([](Tfrm_Szerkeszt* e) {
        QCOMPARE(e->DBEdit1->text(), QStringLiteral("nagy@x.hu"));
        e->reject();
    });
    const QRect cell = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(m_f.main->Tbl->position(), 2);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(*ran);
    // Rejecting the dialog leaves the table in Browse.
    QCOMPARE(m_f.main->Tbl->state(), AddressTable::State::Browse);
}

QTEST_MAIN(tst_Szerkeszt)
#include "tst_Szerkeszt.moc"
