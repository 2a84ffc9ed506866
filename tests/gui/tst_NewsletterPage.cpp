/*
 * Exercises the newsletter page of Tfrm_Main against real QMessageBox dialogs and a local SMTP
 * test server. init starts the window with its data, finds the NewsletterController, loads its
 * last file and routes every file dialog to m_nextPath. cleanup closes the window with auto
 * answers on. answerBox and whenModal queue a handler before the action that raises a box, and the
 * test then inspects what the handler saw. Recipients are written straight into the emil table,
 * and flags() reads their Kuldve values back in address order.
 */
#include "FileDialogs.h"
#include "GuiTestHelpers.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "NewsletterController.h"
#include "NewsletterEditor.h"
#include "SendingController.h"
#include "SmtpTestServer.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

/**
 * The newsletter page's questions answered on the real message boxes, the text kept exactly as typed, and each
 * mouse gesture of the page doing its work once.
 */
class tst_NewsletterPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void resetAsksBeforeClearingTheFlags();
    void saveQuestionOffersAWayBack();
    void savingAnUnchangedFileGivesItsBytesBack_data();
    void savingAnUnchangedFileGivesItsBytesBack();
    void messageCarriesTheTextAsTyped();
    void gesturesRunOnce();
    void errorLineJumpsToItsOwnAddress();

private:
    void addRecipient(const QString& address, int sent);
    QList<int> flags();
    /** Answers the next real message box by @p key after checking its text; returns its button texts. */
    std::shared_ptr<QStringList> answerBox(const QString& expectedText, Qt::Key key);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Tfrm_Main> m_main;
    // A child of m_main, so it is valid only while m_main exists.
    NewsletterController* m_ctl = nullptr;
    // Every file dialog returns this path through the hook set in init, so a test sets it before
    // any action that asks for a file.
    QString m_nextPath;
};

void tst_NewsletterPage::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->pointSettingsAtData();
    m_main = std::make_unique<Tfrm_Main>(m_env->paths());
    QVERIFY(m_main->startUp());
    m_ctl = m_main->findChild<NewsletterController*>(QStringLiteral("NewsletterController"));
    QVERIFY(m_ctl);
    m_ctl->loadLastFile();
    MessageBoxes::resetLog();
    FileDialogs::setHook([this](FileDialogs::Kind, const QString&) { return m_nextPath; });
}

void tst_NewsletterPage::cleanup()
{
    // Auto answers stay on during close, so a pending save question cannot hold up the teardown.
    MessageBoxes::setAutoAnswer(true, false);
    if (m_main)
        m_main->close();
    MessageBoxes::setAutoAnswer(false);
    m_main.reset();
    m_env.reset();
    // Clears the hook, whose lambda captures this test object.
    FileDialogs::setHook({});
}

void tst_NewsletterPage::addRecipient(const QString& address, int sent)
{
    // Nev is fixed and Kuldve takes the sent flag; a failed insert fails the running test.
    QVERIFY(m_main->database().exec(
        QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve) VALUES (?, 'Név', ?)"), { address, sent }));
}

QList<int> tst_NewsletterPage::flags()
{
    TestQuery q(m_main->database());
    QList<int> result;
    // Ordered by Emil, so for addresses a, b and c the list follows that order. A failed query
    // yields an empty list.
    if (q.exec(QStringLiteral("SELECT Kuldve FROM emil ORDER BY Emil"))) {
        while (q.next())
            result << q.value(0).toInt();
    }
    return result;
}

std::shared_ptr<QStringList> tst_NewsletterPage::answerBox(const QString& expectedText, Qt::Key key)
{
    // Shared because the handler runs later, when the box opens after answerBox has returned, and
    // the caller reads the same list afterwards.
    auto buttons = std::make_shared<QStringList>();
    whenModal<QMessageBox>([=](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            *buttons << b->text();
        // Sorted so the comparison does not depend on the platform's button order. The default
        // entry is appended after sorting, so it always comes last.
        buttons->sort();
        if (box->defaultButton())
            *buttons << QStringLiteral("default:") + box->defaultButton()->text();
        // A wrong text appears as an extra "text:" entry and so fails the caller's comparison.
        if (box->text() != expectedText)
            *buttons << QStringLiteral("text:") + box->text();
        if (key == Qt::Key_unknown)
            box->close(); // the box's own close button
        else
            QTest::keyClick(box, key);
    });
    return buttons;
}

void tst_NewsletterPage::resetAsksBeforeClearingTheFlags()
{
    addRecipient(QStringLiteral("a@example.org"), 1);
    addRecipient(QStringLiteral("b@example.org"), 1);
    addRecipient(QStringLiteral("c@example.org"), 0);
    m_main->Tbl->refresh();
    // The count in the question is 3, the number of all rows, sent or not.
    const QString question = QStringLiteral("Minden címzett küldve jelzése törlődik (3 címzett). Folytatja?");
    QAction* reset = m_main->action(QStringLiteral("aInicializal"));

    // Enter takes the default, which is "Nem": nothing is cleared.
    auto seen = answerBox(question, Qt::Key_Return);
    reset->trigger();
    QCOMPARE(*seen, (QStringList { QStringLiteral("Igen"), QStringLiteral("Nem"), QStringLiteral("default:Nem") }));
    QCOMPARE(flags(), (QList<int> { 1, 1, 0 }));

    // Esc is "Nem" as well.
    seen = answerBox(question, Qt::Key_Escape);
    reset->trigger();
    // Only checks that a box appeared; the unchanged flags show the answer declined.
    QVERIFY(!seen->isEmpty());
    QCOMPARE(flags(), (QList<int> { 1, 1, 0 }));

    // "Igen" clears every flag.
    whenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Igen"))
                b->click();
        }
    });
    reset->trigger();
    QCOMPARE(flags(), (QList<int> { 0, 0, 0 }));
}

void tst_NewsletterPage::saveQuestionOffersAWayBack()
{
    const QString question = QStringLiteral("A hírlevél szövege megváltozott. Menti a változásokat?");
    const QString file = m_env->root() + QStringLiteral("/level.txt");
    QVERIFY(writeFile(file, "régi\n"));
    m_nextPath = file;
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    // New text plus the modified mark makes the next file command ask about saving.
    m_main->SynEdit1->setPlainText(QStringLiteral("új, még nem mentett szöveg"));
    m_main->SynEdit1->document()->setModified(true);

    // Esc on "Új file": the command does not go on and the text stays.
    auto seen = answerBox(question, Qt::Key_Escape);
    m_main->action(QStringLiteral("aUjFile"))->trigger();
    // The sorted button texts, followed by the default, Igen.
    QCOMPARE(*seen,
        (QStringList {
            QStringLiteral("Igen"), QStringLiteral("Mégsem"), QStringLiteral("Nem"), QStringLiteral("default:Igen") }));
    QCOMPARE(m_main->SynEdit1->text(), QStringLiteral("új, még nem mentett szöveg"));
    QCOMPARE(m_ctl->currentFile(), file);
    // The file on disk keeps its old bytes, so nothing was saved.
    QCOMPARE(readFile(file), QByteArray("régi\n"));

    // "Mégsem" on "Megnyitás": no file dialog, nothing loaded.
    m_nextPath = m_env->root() + QStringLiteral("/masik.txt");
    // A second file exists at the dialog path, so a load would show up in the editor and in
    // currentFile.
    QVERIFY(writeFile(m_nextPath, "másik"));
    whenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Mégsem"))
                b->click();
        }
    });
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    QCOMPARE(m_main->SynEdit1->text(), QStringLiteral("új, még nem mentett szöveg"));
    QCOMPARE(m_ctl->currentFile(), file);

    // Closing the program: Esc, or the box's own close button, keeps the window open with the text.
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    seen = answerBox(question, Qt::Key_Escape);
    // close returns false when the question is cancelled, and the window stays up.
    QVERIFY(!m_main->close());
    QVERIFY(!seen->isEmpty());
    QVERIFY(m_main->isVisible());
    // Key_unknown makes answerBox close the box instead of pressing a key.
    seen = answerBox(question, Qt::Key_unknown);
    QVERIFY(!m_main->close());
    QVERIFY(!seen->isEmpty());
    QVERIFY(m_main->isVisible());
    QCOMPARE(m_main->SynEdit1->text(), QStringLiteral("új, még nem mentett szöveg"));
    QCOMPARE(readFile(file), QByteArray("régi\n"));

    // "Nem" lets it close without saving.
    whenModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Nem"))
                b->click();
        }
    });
    QVERIFY(m_main->close());
    // Answering Nem closes the window and leaves the file's old bytes in place.
    QCOMPARE(readFile(file), QByteArray("régi\n"));
}

void tst_NewsletterPage::savingAnUnchangedFileGivesItsBytesBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row's bytes are written, opened and saved back unchanged, then compared byte for byte.
    QTest::newRow("UTF-8, non-breaking spaces") << QByteArray("\xC3\x81r: 5\xC2\xA0"
                                                              "Ft\r\n\xC2\xA0\xC2\xA0"
                                                              "beh\xC3\xBAzva\r\n");
    QTest::newRow("Windows-1250, non-breaking space") << QByteArray("\xC1r: 5\xA0"
                                                                    "Ft\n\xF5sz\n");
    QTest::newRow("UTF-8, line separator and invisible characters")
        << QByteArray("egy\xE2\x80\xA8kett\xC5\x91\nh\xC3\xA1rom\xE2\x80\x8B\xEF\xBB\xBFn\xC3\xA9gy\n");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBFSzia\xC2\xA0!\r\n");
}

void tst_NewsletterPage::savingAnUnchangedFileGivesItsBytesBack()
{
    QFETCH(QByteArray, bytes);
    const QString file = m_env->root() + QStringLiteral("/level.txt");
    QVERIFY(writeFile(file, bytes));
    m_nextPath = file;
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    QCOMPARE(m_ctl->currentFile(), file);
    // Removing the file after opening means aElment must write every byte from what was loaded, so
    // a matching file proves the round trip.
    QVERIFY(QFile::remove(file));
    m_main->action(QStringLiteral("aElment"))->trigger();
    QCOMPARE(readFile(file), bytes);
}

void tst_NewsletterPage::messageCarriesTheTextAsTyped()
{
    SmtpTestServer server;
    QVERIFY(server.start());
    m_main->FHost->setText(server.host());
    m_main->FPort->setText(QString::number(server.port()));
    m_main->FFromEmil->setText(QStringLiteral("hirlevel@example.org"));
    m_main->ComboBox1->setCurrentIndex(0);
    addRecipient(QStringLiteral("anna@example.org"), 0);
    m_main->Tbl->refresh();
    // Puts the table on the single recipient before sending.
    m_main->Tbl->first();

    // Typed on the keyboard: a non-breaking space, and Shift+Enter as a plain line break.
    m_main->show();
    // Key events need an active window with the editor focused.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    m_main->PageControl1->setCurrentIndex(1);
    NewsletterEditor* editor = m_main->SynEdit1;
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    // Key_unknown with a text argument delivers the characters as typed, including the
    // non-breaking space.
    for (const QString& piece : { QStringLiteral("Ár: 5"), QStringLiteral("\u00A0"), QStringLiteral("Ft") })
        QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, piece, Qt::NoModifier);
    // Shift+Return must come out as "\n" in text(), as the comparison below expects.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, QStringLiteral("Üdv"), Qt::NoModifier);
    QCOMPARE(editor->text(), QStringLiteral("Ár: 5\u00A0Ft\nÜdv"));

    // Auto answers cover every box the sending raises, including its final report, whose text
    // lastText() returns.
    MessageBoxes::setAutoAnswer(true, true);
    m_main->action(QStringLiteral("aKuld"))->trigger();
    // The wait ends when the completion message is logged, for at most 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(MessageBoxes::lastText().startsWith(QStringLiteral("Brenoda küldés kész.")), 15000);
    QCOMPARE(server.messages().size(), 1);
    // The body must start with the typed text plus a line end, and on failure the body is printed.
    QVERIFY2(server.messages().at(0).body.startsWith(QStringLiteral("Ár: 5\u00A0Ft\nÜdv\n")),
        qPrintable(server.messages().at(0).body));
}

void tst_NewsletterPage::gesturesRunOnce()
{
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));

    // A right click on the editor or the subject line opens the editing menu once.
    QMenu* menu = m_main->PopupMenu2;
    // Counts aboutToShow so that a menu opened twice by one right click is caught.
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    m_main->PageControl1->setCurrentIndex(1);
    for (QWidget* target :
        { static_cast<QWidget*>(m_main->SynEdit1->viewport()), static_cast<QWidget*>(m_main->Edit1) }) {
        shown.clear();
        // A mouse-reason context event at (5, 5) in the target, with the matching global position.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &click);
        QCOMPARE(shown.count(), 1);
        // Hidden before the next target so each count starts from a closed menu.
        menu->hide();
    }

    // A double click on an error line jumps to its recipient once.
    addRecipient(QStringLiteral("a@example.org"), 0);
    addRecipient(QStringLiteral("b@example.org"), 0);
    m_main->Tbl->refresh();
    m_main->Tbl->first();
    m_main->PageControl1->setCurrentIndex(0);
    // An error line holds the server reply, then ';' and the address.
    m_main->ListBox1->addItem(QStringLiteral("550 nincs ilyen;b@example.org"));
    // Each spy must see exactly one event, so the double click moves the table once and triggers
    // aUgrik once.
    QSignalSpy moves(m_main->Tbl, &AddressTable::afterScroll);
    QSignalSpy jumps(m_main->action(QStringLiteral("aUgrik")), &QAction::triggered);
    QListWidget* list = m_main->ListBox1;
    const QPoint at = list->visualItemRect(list->item(0)).center();
    // A single click comes before the double click, as in real use, so the line is selected first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Tbl was on a after first(), so landing on b proves the jump moved the record.
    QCOMPARE(m_main->Tbl->value(AddressTable::Emil).toString(), QStringLiteral("b@example.org"));
    QCOMPARE(jumps.count(), 1);
    QCOMPARE(moves.count(), 1);
}

void tst_NewsletterPage::errorLineJumpsToItsOwnAddress()
{
    // Server replies may hold ';' themselves; the jump must still reach the recipient the line was made for.
    addRecipient(QStringLiteral("a@example.org"), 0);
    addRecipient(QStringLiteral("b@example.org"), 0);
    m_main->Tbl->refresh();
    m_main->Tbl->first();
    auto* sending = m_main->findChild<SendingController*>(QStringLiteral("SendingController"));
    QVERIFY(sending);
    // The run's signal is emitted directly with a reply that itself contains ';'.
    emit sending->run()->recipientFailed(
        QStringLiteral("550 5.1.1; nincs ilyen; postafiók"), QStringLiteral("b@example.org"));
    QListWidget* list = m_main->ListBox1;
    QCOMPARE(list->count(), 1);
    // The list line is the reply, then ';', then the address.
    QCOMPARE(list->item(0)->text(), QStringLiteral("550 5.1.1; nincs ilyen; postafiók;b@example.org"));
    // aUgrik works on the current row, so the row is selected first.
    list->setCurrentRow(0);
    m_main->action(QStringLiteral("aUgrik"))->trigger();
    QCOMPARE(m_main->Tbl->value(AddressTable::Emil).toString(), QStringLiteral("b@example.org"));
}

// Creates the application object and runs every slot. The moc include is needed for the Q_OBJECT
// class declared in this file.
QTEST_MAIN(tst_NewsletterPage)
#include "tst_NewsletterPage.moc"
