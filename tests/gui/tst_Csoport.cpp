/*
 * Drives the group list window Tfrm_Csoport and its editor Tfrm_Csoport_Szerkeszt against a
 * database opened fresh for each case, checking both the widgets and the csoport rows behind them.
 * init opens the database in a new TestEnvironment and clears the message box log, and cleanup
 * closes them again, so no rows or logged boxes carry over between cases. Most cases seed three
 * groups with addGroups, open the window, and use whenModal to run steps inside the editor or
 * picker while the triggering call blocks. groupNames then reads the table back in id order to
 * compare with what the widgets did.
 */
#include "Csoport.h"
#include "Csoport_Szerkeszt.h"
#include "GuiTestHelpers.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/GroupTable.h"
#include "db/Database.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Checks the group model's answers and signals against the item-model rules for as long as the grid lives.
void checkModel(QTableView* grid)
{
    new QAbstractItemModelTester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, grid);
}

} // namespace

class tst_Csoport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void columnWidths_data();
    void columnWidths();
    void resizeSetsWidths();
    void pickGroup_data();
    void pickGroup();
    void pickGroupOnEmptyTable();
    void newGroupSaved();
    void cancelledNewGroupLeavesNoRow();
    void cancelledEditLeavesGroupUnchanged();
    void failedSaveKeepsTypedValues();
    void enterMovesToNextControlExceptInMemo();
    void deleteAsksFirst();

private:
    void addGroups();
    QStringList groupNames();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Database> m_db;
};

void tst_Csoport::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The data folder must exist before the database can be opened in it; a failed open stops the
    // case with the database's own error text.
    QDir().mkpath(m_env->dataFolder());
    m_db = std::make_unique<Database>();
    QVERIFY2(m_db->openForMailer(m_env->dataFolder()), qPrintable(m_db->errorString()));
    // Each case counts and reads message boxes from an empty log.
    MessageBoxes::resetLog();
}

void tst_Csoport::cleanup()
{
    // Auto answering is turned off so a case that enabled it cannot answer boxes in the next one.
    MessageBoxes::setAutoAnswer(false);
    // The database is released before the environment it was opened in.
    m_db.reset();
    m_env.reset();
}

void tst_Csoport::addGroups()
{
    // Later cases rely on these getting ids 1 to 3 in this order; id 2 is Ügyfelek in the edit and
    // delete cases.
    for (const char* name : { "Barátok", "Ügyfelek", "Újság" })
        QVERIFY(
            m_db->exec(QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES (?)"), { QString::fromUtf8(name) }));
}

QStringList tst_Csoport::groupNames()
{
    QStringList names;
    TestQuery q(*m_db);
    // Ordering by the id column keeps the names in insertion order, so a newly saved group appears
    // last.
    q.exec(QStringLiteral("SELECT csoport_nev FROM csoport ORDER BY csoport"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

void tst_Csoport::columnWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("name");
    // The expected widths fit width minus 40, split one fifth to the id column and four fifths to
    // the name, with fractions dropped: 440 leaves 400, giving 80 and 320; 52 leaves 12, giving
    // 2.4 and 9.6, so 2 and 9; below 40 both are 0.
    QTest::newRow("440") << 440 << 80 << 320;
    QTest::newRow("45") << 45 << 1 << 4;
    QTest::newRow("narrower than 40") << 30 << 0 << 0;
    QTest::newRow("fractions dropped") << 52 << 2 << 9;
}

void tst_Csoport::columnWidths()
{
    QFETCH(int, width);
    QFETCH(int, id);
    QFETCH(int, name);
    // columnWidths is static, so the split is checked without building a window.
    const auto [a, b] = Tfrm_Csoport::columnWidths(width);
    QCOMPARE(a, id);
    QCOMPARE(b, name);
}

void tst_Csoport::resizeSetsWidths()
{
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    window.show();
    window.resize(500, 400);
    // QTRY waits for the resize to reach the grid; the expected values come from the grid's own
    // width, which need not equal the window's 500.
    QTRY_COMPARE(window.DBGrid1->columnWidth(0), Tfrm_Csoport::columnWidths(window.DBGrid1->width()).first);
    QCOMPARE(window.DBGrid1->columnWidth(1), Tfrm_Csoport::columnWidths(window.DBGrid1->width()).second);
    // The "#" column carries the sort tint, as the table is ordered by the group id.
    QCOMPARE(window.DBGrid1->model()->headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
        QColor(255, 255, 185));
    // Only the sort column is tinted; the name column has no background colour set.
    QVERIFY(!window.DBGrid1->model()->headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QColor>().isValid());
}

void tst_Csoport::pickGroup_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    // initial is the group id to preselect, how the way the picker is closed, and expected what
    // PickGroup returns: an id not in the table (99) or none (-1) leaves the first group chosen,
    // while closing or Esc gives -1.
    QTest::newRow("preselected, Elfogad") << 2 << "accept" << 2;
    QTest::newRow("preselected, Enter") << 3 << "enter" << 3;
    QTest::newRow("preselected, double click") << 2 << "doubleclick" << 2;
    QTest::newRow("missing id: first group") << 99 << "accept" << 1;
    QTest::newRow("no preselection") << -1 << "enter" << 1;
    QTest::newRow("Bezár") << 2 << "close" << -1;
    QTest::newRow("Esc") << 2 << "escape" << -1;
}

void tst_Csoport::pickGroup()
{
    QFETCH(int, initial);
    QFETCH(QString, how);
    QFETCH(int, expected);
    addGroups();
    // The steps run on the modal picker that PickGroup opens below; the returned flag is checked
    // afterwards to show they did run.
    auto ran = whenModal<Tfrm_Csoport>([how](Tfrm_Csoport* w) {
        checkModel(w->DBGrid1);
        // The double click case emits the grid's signal on its current index, the row the
        // preselection chose.
        if (how == QLatin1String("accept"))
            w->aElfogad->trigger();
        else if (how == QLatin1String("enter"))
            QTest::keyClick(w->DBGrid1, Qt::Key_Return);
        else if (how == QLatin1String("doubleclick"))
            emit w->DBGrid1->doubleClicked(w->DBGrid1->currentIndex());
        else if (how == QLatin1String("close"))
            w->aBezar->trigger();
        else
            QTest::keyClick(w->DBGrid1, Qt::Key_Escape);
    });
    QCOMPARE(PickGroup(*m_db, initial), expected);
    QVERIFY(*ran);
}

void tst_Csoport::pickGroupOnEmptyTable()
{
    auto ran = whenModal<Tfrm_Csoport>([](Tfrm_Csoport* w) {
        checkModel(w->DBGrid1);
        w->aElfogad->trigger();
    });
    // With no groups at all, accepting yields 0 rather than the -1 of a closed picker.
    QCOMPARE(PickGroup(*m_db, -1), 0);
    QVERIFY(*ran);
}

void tst_Csoport::newGroupSaved()
{
    addGroups();
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    // The table is opened by hand because the window is used here without PickGroup.
    QVERIFY(window.table().open());
    window.show();
    auto ran = whenModal<Tfrm_Csoport_Szerkeszt>([](Tfrm_Csoport_Szerkeszt* e) {
        QVERIFY(e->DBEdit1->text().isEmpty());
        e->DBEdit1->setFocus();
        QTest::keyClicks(e->DBEdit1, "Szomszedok");
        e->DBEdit2->setFocus();
        QTest::keyClicks(e->DBEdit2, "Udvozlet");
        e->DBMemo1->setFocus();
        QTest::keyClicks(e->DBMemo1, "Kedves [nev]!");
        QTest::mouseClick(e->btnOK, Qt::LeftButton);
    });
    // aUj opens the editor on a new row; the call returns once btnOK has closed it.
    window.aUj->trigger();
    QVERIFY(*ran);
    QCOMPARE(groupNames(), QStringList({ "Barátok", "Ügyfelek", "Újság", "Szomszedok" }));
    TestQuery q(*m_db);
    // The new group gets id 4 after the three seeded ones, and its other two fields hold what was
    // typed into DBEdit2 and DBMemo1.
    QVERIFY(q.exec(QStringLiteral("SELECT visszaigsubj, visszaig FROM csoport WHERE csoport = 4")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Udvozlet"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("Kedves [nev]!"));
    // The grid stands on the new group, so accepting chooses it.
    QCOMPARE(window.table().row(window.table().currentIndex()).id, 4);
    // A saved group sets changed; the cancel case below expects it to stay false.
    QVERIFY(window.changed());
}

void tst_Csoport::cancelledNewGroupLeavesNoRow()
{
    addGroups();
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    QVERIFY(window.table().open());
    window.show();
    auto ran = whenModal<Tfrm_Csoport_Szerkeszt>([](Tfrm_Csoport_Szerkeszt* e) {
        QTest::keyClicks(e->DBEdit1, "Elveszik");
        QTest::mouseClick(e->btnMegsem, Qt::LeftButton);
    });
    window.aUj->trigger();
    QVERIFY(*ran);
    QCOMPARE(groupNames().size(), 3);
    // Cancelling drops the pending insert and returns the table to Browse, with no fourth row
    // stored.
    QCOMPARE(window.table().state(), GroupTable::State::Browse);
    QVERIFY(!window.changed());
}

void tst_Csoport::cancelledEditLeavesGroupUnchanged()
{
    addGroups();
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    QVERIFY(window.table().open());
    // locateId moves the table onto Ügyfelek, so aSzerkeszt edits that row.
    window.table().locateId(2);
    window.show();
    auto ran = whenModal<Tfrm_Csoport_Szerkeszt>([](Tfrm_Csoport_Szerkeszt* e) {
        QCOMPARE(e->DBEdit1->text(), QStringLiteral("Ügyfelek"));
        e->DBEdit1->selectAll();
        QTest::keyClicks(e->DBEdit1, "Mas");
        // Esc sent to the dialog itself cancels it, discarding the typed name.
        QTest::keyClick(e, Qt::Key_Escape);
    });
    window.aSzerkeszt->trigger();
    QVERIFY(*ran);
    QCOMPARE(groupNames(), QStringList({ "Barátok", "Ügyfelek", "Újság" }));
    // The table's current row also keeps the old name, not only the stored row.
    QCOMPARE(window.table().current().name, QStringLiteral("Ügyfelek"));
}

void tst_Csoport::failedSaveKeepsTypedValues()
{
    // The trigger aborts any insert named rossz with its own message, giving a save failure the
    // editor must report.
    QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER no_empty BEFORE INSERT ON csoport WHEN NEW.csoport_nev = 'rossz' "
                                      "BEGIN SELECT RAISE(ABORT, 'hibás csoportnév'); END")));
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    QVERIFY(window.table().open());
    window.show();
    // Answers the error box automatically so it does not block inside the editor.
    MessageBoxes::setAutoAnswer(true);
    bool stillOpen = false;
    QString kept;
    auto ran = whenModal<Tfrm_Csoport_Szerkeszt>([&](Tfrm_Csoport_Szerkeszt* e) {
        QTest::keyClicks(e->DBEdit1, "rossz");
        QTest::mouseClick(e->btnOK, Qt::LeftButton);
        // Read right after the failed OK: the editor must still be open and still hold the
        // rejected text.
        stillOpen = e->isVisible();
        kept = e->DBEdit1->text();
        // Corrected and saved again.
        e->DBEdit1->selectAll();
        QTest::keyClicks(e->DBEdit1, "jo");
        QTest::mouseClick(e->btnOK, Qt::LeftButton);
    });
    window.aUj->trigger();
    QVERIFY(*ran);
    QVERIFY(stillOpen);
    QCOMPARE(kept, QStringLiteral("rossz"));
    // Exactly one error box appeared; its text starts with the editor's heading and carries the
    // database's message.
    QCOMPARE(MessageBoxes::count(), 1);
    QVERIFY(MessageBoxes::lastText().startsWith(QStringLiteral("Hiányos, vagy hibás adatmegadás\n")));
    QVERIFY(MessageBoxes::lastText().contains(QStringLiteral("hibás csoportnév")));
    // Only the corrected name reached the table, as no groups were seeded in this case.
    QCOMPARE(groupNames(), QStringList({ "jo" }));
}

void tst_Csoport::enterMovesToNextControlExceptInMemo()
{
    GroupTable table(*m_db);
    QVERIFY(table.open());
    // The editor is built straight on a table in insert state, without the list window.
    QVERIFY(table.insert());
    Tfrm_Csoport_Szerkeszt editor(table);
    editor.show();
    // Focus changes only reach an active window, so the editor is activated and waited for first.
    QApplication::setActiveWindow(&editor);
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.DBEdit1->setFocus();
    // Return in a line edit moves focus on to the next control; QTRY waits for the focus change to
    // land.
    QTest::keyClick(editor.DBEdit1, Qt::Key_Return);
    QTRY_VERIFY(editor.DBEdit2->hasFocus());
    QTest::keyClick(editor.DBEdit2, Qt::Key_Return);
    QTRY_VERIFY(editor.DBMemo1->hasFocus());
    QTest::keyClicks(editor.DBMemo1, "egy");
    // In the memo Return inserts a line break instead, and the text goes into the table's current
    // row at once, before any save.
    QTest::keyClick(editor.DBMemo1, Qt::Key_Return);
    QTest::keyClicks(editor.DBMemo1, "ketto");
    QVERIFY(editor.DBMemo1->hasFocus());
    QCOMPARE(editor.DBMemo1->toPlainText(), QStringLiteral("egy\nketto"));
    QCOMPARE(table.current().text, QStringLiteral("egy\nketto"));
    QVERIFY(editor.isVisible()); // Enter never closed the dialog
    // The focused entry field is sky blue.
    QCOMPARE(editor.DBMemo1->palette().color(QPalette::Base), QColor(166, 202, 240));
    // Only the focused field is tinted; DBEdit1 lost its colour when focus moved on.
    QVERIFY(editor.DBEdit1->palette().color(QPalette::Base) != QColor(166, 202, 240));
}

void tst_Csoport::deleteAsksFirst()
{
    addGroups();
    Tfrm_Csoport window(*m_db);
    checkModel(window.DBGrid1);
    QVERIFY(window.table().open());
    window.table().locateId(2);
    // The first confirmation is declined, so nothing may be deleted.
    MessageBoxes::setNextAnswer(false);
    window.aTorol->trigger();
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Valóban töröljem a sort?"));
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Megerősítés"));
    QCOMPARE(groupNames().size(), 3);
    MessageBoxes::setNextAnswer(true);
    window.aTorol->trigger();
    // Answered yes, the row with id 2 is deleted, and the grid's model drops to two rows as well.
    QCOMPARE(groupNames(), QStringList({ "Barátok", "Újság" }));
    QCOMPARE(window.DBGrid1->model()->rowCount(), 2);
}

QTEST_MAIN(tst_Csoport)
#include "tst_Csoport.moc"
