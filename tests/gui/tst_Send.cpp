/*
 * Drives the main window's newsletter page and sending commands end to end, through its actions
 * and widgets and a local SmtpTestServer, then checks message boxes, files on disk, database flags
 * and the messages the server received. Each slot gets a fresh TestEnvironment and Tfrm_Main from
 * init, with message boxes answered automatically and file dialogs replaced by a hook that logs
 * every request and returns m_nextPath; cleanup closes the window and resets both static settings.
 * The helpers add address rows through the window's AddressTable, fill the connection fields for a
 * server, and read the Kuldve column straight from the database. Runs finish asynchronously, so
 * most results are awaited with QTRY macros on the last message box text.
 */
#include "Elonezet.h"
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
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimeZone>
#include <QToolButton>
#include <QtTest>

#include <memory>

/** The newsletter page and the sending commands, driven through the main window's controls. */
class tst_Send : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every private slot, so each test starts from its
    // own environment and window.
    void init();
    void cleanup();
    void newsletterFileCommands();
    void subjectAttachmentsAndEditing();
    void fieldMenuInsertsPlaceholders();
    void runFromTheWindow();
    void connectErrors();
    void closingWaitsForTheMessageInFlight();
    void unsavedFlagStopsTheRunWithABox();
    void confirmationHook();
    void changedTextIsOfferedForSaving();
    void newSettingsRoundTrip();
    void checkBeforeTheRun();
    void previewShowsTheMergedMessage();
    void hourlyLimitShownInTheStatusBar();
    void interruptedRunIsAskedAbout();

private:
    // group defaults to 0; only confirmationHook passes another group, one that matches a csoport
    // row it inserts.
    void addRecipient(const QString& address, const QString& name, int group = 0);
    void pointAt(const SmtpTestServer& server);
    QVariant flagOf(const QString& address);

    // The window is built from m_env's paths, so cleanup destroys m_main before m_env.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Tfrm_Main> m_main;
    // Non-owning pointers to children found inside m_main; they are valid only while m_main lives
    // and are set again by each init.
    NewsletterController* m_news = nullptr;
    SendingController* m_ctl = nullptr;
    // m_dialogs collects one "kind:preset" string per file dialog the hook intercepts; m_nextPath
    // is what the hook hands back, and an empty path is the cancelled case the tests rely on.
    QStringList m_dialogs;
    QString m_nextPath;
};

void tst_Send::init()
{
    // A new environment per test keeps files, settings and the database from leaking between
    // slots.
    m_env = std::make_unique<TestEnvironment>();
    m_env->pointSettingsAtData();
    m_main = std::make_unique<Tfrm_Main>(m_env->paths());
    // startUp has to succeed before the controllers can be looked up by object name.
    QVERIFY(m_main->startUp());
    m_news = m_main->findChild<NewsletterController*>(QStringLiteral("NewsletterController"));
    QVERIFY(m_news);
    m_ctl = m_main->findChild<SendingController*>(QStringLiteral("SendingController"));
    QVERIFY(m_ctl);
    // The MessageBoxes settings are static, so they are set here for every test; slots that want a
    // real answer switch auto answering off and choose the reply with setNextAnswer.
    MessageBoxes::setAutoAnswer(true, true);
    MessageBoxes::resetLog();
    m_dialogs.clear();
    // The hook records the dialog kind as an int plus its preset, which is why checks compare
    // against strings such as "0:Noname.txt" or "1:".
    FileDialogs::setHook([this](FileDialogs::Kind d, const QString& preset) {
        m_dialogs << QStringLiteral("%1:%2").arg(int(d)).arg(preset);
        return m_nextPath;
    });
    // Static setting of the sending controller, applied again for every test.
    SendingController::setTimeouts(2000, 2000);
}

void tst_Send::cleanup()
{
    // Closing first lets the window's close handling run while the environment it was built on
    // still exists.
    if (m_main)
        m_main->close();
    m_main.reset();
    m_env.reset();
    // Static state is reset so that nothing set here reaches code running after this test.
    MessageBoxes::setAutoAnswer(false);
    FileDialogs::setHook({});
}

void tst_Send::addRecipient(const QString& address, const QString& name, int group)
{
    // insert starts a new row and post stores it; a failed step fails the calling test through
    // QVERIFY.
    AddressTable* t = m_main->Tbl;
    QVERIFY(t->insert());
    t->setValue(AddressTable::Emil, address);
    t->setValue(AddressTable::Nev, name);
    // Knev is the last space-separated word of the name, so "Kiss Anna" gives "Anna" and a single
    // word such as "Anna" stays as it is.
    t->setValue(AddressTable::Knev, name.section(u' ', -1));
    t->setValue(AddressTable::Csoport, group);
    QVERIFY(t->post());
}

void tst_Send::pointAt(const SmtpTestServer& server)
{
    // Fills the connection and sender fields from the running test server, so sends reach it.
    m_main->FHost->setText(server.host());
    m_main->FPort->setText(QString::number(server.port()));
    m_main->FFromEmil->setText(QStringLiteral("hirlevel@example.org"));
    m_main->FNev->setText(QStringLiteral("Hírlevél"));
    m_main->FCeg->setText(QStringLiteral("Példa Cég"));
    m_main->ComboBox1->setCurrentIndex(0);
}

QVariant tst_Send::flagOf(const QString& address)
{
    // Reads the flag from the window's own database; a missing row yields the string "missing", so
    // an isNull check cannot pass for a recipient that was never stored.
    TestQuery q(m_main->database());
    q.prepare(QStringLiteral("SELECT Kuldve FROM emil WHERE Emil = ?"));
    q.addBindValue(address);
    return q.exec() && q.next() ? q.value(0) : QVariant(QStringLiteral("missing"));
}

void tst_Send::newsletterFileCommands()
{
    // A fresh environment has no last file, so the controller falls back to "Noname.txt".
    m_news->loadLastFile();
    QCOMPARE(m_news->currentFile(), QStringLiteral("Noname.txt"));
    QCOMPARE(m_main->StatusPanel[2]->text(), QStringLiteral("Noname.txt"));

    const QString lf = m_env->root() + QStringLiteral("/level.txt");
    QVERIFY(writeFile(lf, "Kedves [Nev]!\nSzia\n"));
    m_nextPath = lf;
    // The open dialog is preset with the current name, as the logged "0:Noname.txt" shows, and the
    // hook returns the file just written.
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    QCOMPARE(m_dialogs.last(), QStringLiteral("0:Noname.txt"));
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("Kedves [Nev]!\nSzia\n"));
    QCOMPARE(m_main->StatusPanel[2]->text(), lf);
    // Opening a file also records it as lastFile in the settings.
    QCOMPARE(m_main->settings().beall.lastFile, lf);

    // Saving an opened file writes it without asking and keeps its LF line breaks.
    m_main->SynEdit1->setPlainText(QStringLiteral("Új szöveg\nmásodik sor"));
    // The dialog count is kept so the save can be shown to open no dialog.
    const int asked = m_dialogs.size();
    m_main->action(QStringLiteral("aElment"))->trigger();
    QCOMPARE(m_dialogs.size(), asked);
    QCOMPARE(readFile(lf), QStringLiteral("Új szöveg\nmásodik sor").toUtf8());

    // A file that cannot be read changes nothing.
    m_nextPath = m_env->root() + QStringLiteral("/nincs.txt");
    // nincs.txt was never written, so opening it shows a box captioned "Hiba" and keeps the editor
    // text and current file.
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("Új szöveg\nmásodik sor"));
    QCOMPARE(m_news->currentFile(), lf);

    // New, then save: the save dialog is asked (not preset); cancelling leaves "Noname.txt".
    m_main->action(QStringLiteral("aUjFile"))->trigger();
    QVERIFY(m_main->SynEdit1->toPlainText().isEmpty());
    QCOMPARE(m_main->StatusPanel[2]->text(), QStringLiteral("Noname.txt"));
    m_main->SynEdit1->setPlainText(QStringLiteral("a\nb"));
    // An empty path from the hook stands for a cancelled save dialog, which leaves the name as it
    // was.
    m_nextPath.clear();
    m_main->action(QStringLiteral("aElment"))->trigger();
    // "1:" is a save dialog with no preset, because the file has no real path yet.
    QCOMPARE(m_dialogs.last(), QStringLiteral("1:"));
    QCOMPARE(m_news->currentFile(), QStringLiteral("Noname.txt"));
    const QString saved = m_env->root() + QStringLiteral("/uj.txt");
    m_nextPath = saved;
    m_main->action(QStringLiteral("aElment"))->trigger();
    QCOMPARE(m_news->currentFile(), saved);
    QCOMPARE(readFile(saved), QByteArray("a\nb")); // the line breaks of the file last loaded

    // Save as is preset with the current name; a folder in front of "Noname.txt" is a real file.
    const QString named = m_env->root() + QStringLiteral("/Noname.txt");
    // After save as, the current file is a real path that happens to end in "Noname.txt", so the
    // next plain save asks nothing.
    m_nextPath = named;
    m_main->action(QStringLiteral("aMentMaskent"))->trigger();
    // Save as is preset with the path saved to just before.
    QCOMPARE(m_dialogs.last(), QStringLiteral("1:") + saved);
    const int before = m_dialogs.size();
    m_main->action(QStringLiteral("aElment"))->trigger();
    QCOMPARE(m_dialogs.size(), before);
    QVERIFY(QFileInfo::exists(named));
}

void tst_Send::subjectAttachmentsAndEditing()
{
    // The window has to be shown and exposed for focus changes to reach its widgets.
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_main->PageControl1->setCurrentIndex(1);
    // The subject reaches the settings once focus leaves Edit1; QTRY_COMPARE waits because focus
    // changes arrive through the event loop.
    m_main->Edit1->setFocus();
    m_main->Edit1->setText(QStringLiteral("Őszi hírlevél"));
    m_main->SynEdit1->setFocus();
    QTRY_COMPARE(m_main->settings().beall.subject, QStringLiteral("Őszi hírlevél"));

    auto* list = m_main->findChild<QListWidget*>(QStringLiteral("ListBox2"));
    auto* add = m_main->findChild<QAbstractButton*>(QStringLiteral("BitBtn1"));
    auto* remove = m_main->findChild<QAbstractButton*>(QStringLiteral("BitBtn2"));
    QVERIFY(list && add && remove);
    remove->click(); // nothing selected, nothing happens
    m_nextPath = QStringLiteral("/tmp/a.pdf");
    add->click();
    m_nextPath = QStringLiteral("/tmp/b.pdf");
    add->click();
    // Both adds open a dialog of kind 2 with no preset, and each returned path becomes a list
    // item.
    QCOMPARE(m_dialogs.last(), QStringLiteral("2:"));
    QCOMPARE(list->count(), 2);
    // The item just added is current, so the remove click takes out "/tmp/b.pdf" and keeps
    // "/tmp/a.pdf".
    QCOMPARE(list->currentRow(), 1);
    remove->click();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("/tmp/a.pdf"));

    // Editing commands act on the control with the focus; "Visszavon" only on the editor.
    m_main->Edit1->setFocus();
    QTRY_VERIFY(m_main->Edit1->hasFocus());
    // Selects the first four characters, "Őszi", for the copy command.
    m_main->Edit1->setSelection(0, 4);
    m_main->findChild<QAction*>(QStringLiteral("Msol2"))->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Őszi"));
    // Triggered while Edit1 has focus, Visszavon2 leaves the line edit's text whole.
    m_main->findChild<QAction*>(QStringLiteral("Visszavon2"))->trigger();
    QCOMPARE(m_main->Edit1->text(), QStringLiteral("Őszi hírlevél"));
    m_main->findChild<QAction*>(QStringLiteral("Mindetkijell2"))->trigger();
    QCOMPARE(m_main->Edit1->selectedText(), QStringLiteral("Őszi hírlevél"));

    m_main->SynEdit1->setFocus();
    QTRY_VERIFY(m_main->SynEdit1->hasFocus());
    m_main->SynEdit1->setPlainText(QStringLiteral("egy"));
    m_main->SynEdit1->moveCursor(QTextCursor::End);
    // Paste puts the clipboard's "Őszi" from the earlier copy at the end of "egy", giving
    // "egyŐszi".
    m_main->findChild<QAction*>(QStringLiteral("Beilleszt2"))->trigger();
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("egyŐszi"));
    m_main->findChild<QAction*>(QStringLiteral("Visszavon2"))->trigger();
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("egy"));

    auto* menu = m_main->findChild<QMenu*>(QStringLiteral("PopupMenu2"));
    QStringList captions;
    // Separators are recorded as "-" so the whole menu layout can be compared as one list.
    for (QAction* a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions,
        (QStringList { "Visszavon", "-", "Új file", "Megnyitás", "Elment", "Mentés másként", "-", "Kivág", "Másol",
            "Beilleszt", "-", "Mindet kijelöl" }));
}

void tst_Send::fieldMenuInsertsPlaceholders()
{
    auto* menu = m_main->findChild<QMenu*>(QStringLiteral("PopupMenu3"));
    QVERIFY(menu);
    const QList<QAction*> entries = menu->actions();
    // Each field entry carries its column name in statusTip and its index in a "tag" property, as
    // entries 0 and 7 show.
    QCOMPARE(entries.size(), 11);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("E-Mail cím mező beszúrása"));
    QCOMPARE(entries.at(0)->statusTip(), QStringLiteral("Emil"));
    QCOMPARE(entries.at(7)->text(), QStringLiteral("knev mező beszúrása"));
    QCOMPARE(entries.at(7)->property("tag").toInt(), 7);

    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves !"));
    QTextCursor c = m_main->SynEdit1->textCursor();
    // Position 7 is just after "Kedves " and before "!", so the placeholder goes between them.
    c.setPosition(7);
    m_main->SynEdit1->setTextCursor(c);
    m_main->Edit1->setFocus(); // the target is the editor all the same
    // The field entry writes "[Nev]" into the editor and also leaves it on the clipboard.
    entries.at(1)->trigger();
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("Kedves [Nev]!"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("[Nev]"));
    m_main->SynEdit1->paste(); // the clipboard still holds it
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("Kedves [Nev][Nev]!"));
    // Two undos take back first the paste and then the inserted placeholder.
    m_main->SynEdit1->undo();
    m_main->SynEdit1->undo();
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("Kedves !"));

    // The editor itself: gutter, wrap and the current-line colour.
    NewsletterEditor* e = m_main->SynEdit1;
    // The editor wraps at the widget width and keeps a non-zero gutter for line numbers.
    QCOMPARE(e->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(e->gutterWidth() > 0);
    e->setPlainText(QStringLiteral("egy\nkettő\nhárom"));
    e->resize(300, 200);
    QVERIFY(!e->grab().isNull()); // paints the gutter with its line numbers
    // The current line is the only extra selection, coloured RGB 255, 255, 193.
    QCOMPARE(e->extraSelections().size(), 1);
    QCOMPARE(e->extraSelections().at(0).format.background().color(), QColor(255, 255, 193));
}

void tst_Send::runFromTheWindow()
{
    SmtpTestServer server;
    QVERIFY(server.start({ .refuse = { QStringLiteral("rossz@example.org") } }));
    pointAt(server);
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"));
    addRecipient(QStringLiteral("rossz@example.org"), QStringLiteral("Rossz Rudi"));
    addRecipient(QStringLiteral("zoli@example.org"), QStringLiteral("Kovács Zoli"));
    m_main->Tbl->first();
    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves [knev]!\nÜdv"));
    m_main->Edit1->setText(QStringLiteral("Hírek [Nev]"));
    m_main->settings().beall.testMail = QStringLiteral("ZOLI@example.org");

    // Test send first: one message to the test address, its flag untouched, "Kész".
    m_main->action(QStringLiteral("aTesztKuld"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::lastText(), QStringLiteral("Kész"), 10000);
    QCOMPARE(server.messages().size(), 1);
    // The test send leaves the recipient's flag NULL.
    QVERIFY(flagOf(QStringLiteral("zoli@example.org")).isNull());

    m_main->Tbl->first();
    QAction* start = m_main->action(QStringLiteral("aKuld"));
    start->trigger();
    // The start action stays disabled while the run is going and is enabled again once it reports.
    QVERIFY(!start->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(
        MessageBoxes::lastText(), QStringLiteral("Brenoda küldés kész.\nElküldve: 2, hiba: 1"), 15000);
    QVERIFY(start->isEnabled());
    QCOMPARE(m_main->settings().beall.subject, QStringLiteral("Hírek [Nev]"));
    const auto received = server.messages();
    QCOMPARE(received.size(), 3);
    // Message 0 is the earlier test send, so message 1 is anna's; [knev] became "Anna", the Knev
    // that addRecipient stored.
    QCOMPARE(received.at(1).body, QStringLiteral("Kedves Anna!\nÜdv\n\n\n3/1\n\n"));
    // The subject goes out as typed, with "[Nev]" left unreplaced.
    QCOMPARE(received.at(1).subject, QStringLiteral("Hírek [Nev]"));
    // The refused address produced no message, so zoli's comes right after anna's.
    QCOMPARE(received.at(2).rcptTos, QStringList { QStringLiteral("zoli@example.org") });
    QCOMPARE(flagOf(QStringLiteral("anna@example.org")).toInt(), 1);
    // The refused recipient keeps a NULL flag, while each accepted one gets 1.
    QVERIFY(flagOf(QStringLiteral("rossz@example.org")).isNull());

    // The error list: one line, "Ugrás" finds its recipient, "Hibák törlése" empties it.
    QCOMPARE(m_main->ListBox1->count(), 1);
    // Each error line ends with ";" and the address it concerns.
    QVERIFY(m_main->ListBox1->item(0)->text().endsWith(QStringLiteral(";rossz@example.org")));
    m_main->Tbl->first();
    m_main->ListBox1->setCurrentRow(0);
    // aUgrik moves the table from the first record to the recipient named by the selected error
    // line.
    m_main->action(QStringLiteral("aUgrik"))->trigger();
    QCOMPARE(m_main->Tbl->value(AddressTable::Emil).toString(), QStringLiteral("rossz@example.org"));
    m_main->action(QStringLiteral("aHibaTorol"))->trigger();
    QCOMPARE(m_main->ListBox1->count(), 0);

    // Reset: every flag cleared, the nameless named, back on the first record.
    m_main->settings().beall.ifNoName = QStringLiteral("Kedves Olvasó'");
    // A NULL name lets aInicializal show how it fills nameless rows with ifNoName, whose
    // apostrophe must come through unchanged.
    QVERIFY(m_main->database().exec(QStringLiteral("UPDATE emil SET Nev = NULL WHERE Emil = 'zoli@example.org'")));
    // aInicializal sets every flag to 0 and leaves the table on position 1.
    m_main->action(QStringLiteral("aInicializal"))->trigger();
    QCOMPARE(flagOf(QStringLiteral("anna@example.org")).toInt(), 0);
    QCOMPARE(m_main->Tbl->position(), 1);
    TestQuery q(m_main->database());
    QVERIFY(q.exec(QStringLiteral("SELECT Nev FROM emil WHERE Emil = 'zoli@example.org'")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Kedves Olvasó'"));
}

void tst_Send::connectErrors()
{
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    m_main->FHost->setText(QStringLiteral("127.0.0.1"));
    // A port that is not a number is rejected before any connection, and the start action stays
    // enabled.
    m_main->FPort->setText(QStringLiteral("huszonöt"));
    m_main->action(QStringLiteral("aKuld"))->trigger();
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("'huszonöt' nem érvényes portszám."));
    QVERIFY(m_main->action(QStringLiteral("aKuld"))->isEnabled());

    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    // The server is stopped after its address is taken, so the connection attempt fails.
    server.stop();
    m_main->action(QStringLiteral("aKuld"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(MessageBoxes::lastText().startsWith(QStringLiteral("Hiba a kapcsolódás közben: ")), 10000);
    QTRY_VERIFY(m_main->action(QStringLiteral("aKuld"))->isEnabled());

    QVERIFY(server.start());
    pointAt(server);
    // The test address matches no row, so the test send reports it and sends nothing.
    m_main->settings().beall.testMail = QStringLiteral("senki@example.org");
    m_main->action(QStringLiteral("aTesztKuld"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::lastText(), QStringLiteral("Teszt cím nem található."), 10000);
    QCOMPARE(server.messages().size(), 0);
}

void tst_Send::closingWaitsForTheMessageInFlight()
{
    SmtpTestServer server;
    // dataDelay keeps a message on its way long enough for the window to be closed during it.
    QVERIFY(server.start({ .dataDelay = 1 }));
    pointAt(server);
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"));
    m_main->Tbl->first();
    m_main->action(QStringLiteral("aKuld"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_ctl->run()->messageInFlight(), 10000);
    // close returns only after the run has gone idle.
    m_main->close();
    // The message in flight was recorded before the list closed; nothing more went out.
    QCOMPARE(m_ctl->run()->mode(), SendRun::Mode::Idle);
    // The short wait gives any further message time to arrive; the server still holds only one.
    QTest::qWait(200);
    QCOMPARE(server.messages().size(), 1);
    // A separate connection on the data folder shows what was written to disk, not just what the
    // window holds.
    Database check;
    QVERIFY(check.openExisting(m_env->dataFolder()));
    TestQuery q(check);
    QVERIFY(q.exec(QStringLiteral("SELECT Emil FROM emil WHERE Kuldve = 1")));
    QStringList sent;
    while (q.next())
        sent << q.value(0).toString();
    QCOMPARE(sent, QStringList { QStringLiteral("anna@example.org") });
}

void tst_Send::unsavedFlagStopsTheRunWithABox()
{
    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Béla"));
    // The trigger aborts every update of Kuldve, so the flag for a message that did go out cannot
    // be stored.
    QVERIFY(m_main->database().exec(QStringLiteral(
        "CREATE TRIGGER keep_flag BEFORE UPDATE OF Kuldve ON emil BEGIN SELECT RAISE(ABORT, 'csak olvasható'); END")));
    m_main->Tbl->first();
    QAction* start = m_main->action(QStringLiteral("aKuld"));
    start->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::lastCaption(), QStringLiteral("Hiba"), 15000);
    const QString text = MessageBoxes::lastText();
    // The box names the recipient and the database's message, and still counts the message as
    // sent, with no error.
    QVERIFY2(text.contains(QStringLiteral("anna@example.org")) && text.contains(QStringLiteral("csak olvasható"))
            && text.endsWith(QStringLiteral("\nElküldve: 1, hiba: 0")),
        qPrintable(text));
    QVERIFY(start->isEnabled());
    // The recipient whose flag failed is listed as an error line as well.
    QCOMPARE(m_main->ListBox1->count(), 1);
    QVERIFY(m_main->ListBox1->item(0)->text().endsWith(QStringLiteral(";anna@example.org")));
    // The run stopped at the failed flag, so bela never got a message.
    QTest::qWait(300);
    QCOMPARE(server.messages().size(), 1);
}

void tst_Send::confirmationHook()
{
    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    // Group 2 supplies both the confirmation body and its subject.
    QVERIFY(m_main->database().exec(QStringLiteral("INSERT INTO csoport (csoport, csoport_nev, visszaig, "
                                                   "visszaigsubj) VALUES (2, 'Tagok', 'Szia [knev]!', 'Üdv')")));
    m_main->Edit1->setText(QStringLiteral("Hírlevél"));
    m_main->settings().beall.subject = QStringLiteral("Hírlevél");
    addRecipient(QStringLiteral("uj@example.org"), QStringLiteral("Új Ember"), 2);
    // Called directly on the controller rather than through an action; the new member is in group
    // 2.
    m_ctl->sendConfirmation();
    QVERIFY(server.waitForMessages(1));
    QCOMPARE(server.messages().at(0).subject, QStringLiteral("Üdv"));
    // The body merges [knev] with "Ember", the last word of "Új Ember", and the subject comes from
    // the group row.
    QCOMPARE(server.messages().at(0).body, QStringLiteral("Szia Ember!\n\n\n1/1\n\n"));
    // The newsletter subject in the settings is left as it was.
    QCOMPARE(m_main->settings().beall.subject, QStringLiteral("Hírlevél"));
    QCOMPARE(m_main->ListBox1->count(), 0);
}

void tst_Send::changedTextIsOfferedForSaving()
{
    m_news->loadLastFile();
    // With auto answering off, each question takes the answer set by setNextAnswer.
    MessageBoxes::setAutoAnswer(false);

    // "Új file" on a changed text: No discards it without a file dialog.
    m_main->SynEdit1->setPlainText(QStringLiteral("Vázlat"));
    // The question depends on the document's modified flag, so it is set by hand after
    // setPlainText.
    m_main->SynEdit1->document()->setModified(true);
    MessageBoxes::setNextAnswer(false);
    m_main->action(QStringLiteral("aUjFile"))->trigger();
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("A hírlevél szövege megváltozott. Menti a változásokat?"));
    QCOMPARE(m_main->SynEdit1->toPlainText(), QString());
    // Answering No discards the text and opens no file dialog.
    QVERIFY(m_dialogs.isEmpty());

    // "Megnyitás" on a changed text of a named file: Yes writes it there first.
    const QString named = m_env->root() + QStringLiteral("/hirlevel.txt");
    QVERIFY(writeFile(named, "régi\n"));
    m_nextPath = named;
    MessageBoxes::setNextAnswer(false);
    m_main->action(QStringLiteral("aMegnyit"))->trigger(); // nothing changed: no question
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("régi\n"));
    // The log is cleared so count shows only the boxes of the next command.
    MessageBoxes::resetLog();
    m_main->SynEdit1->setPlainText(QStringLiteral("új változat\n"));
    m_main->SynEdit1->document()->setModified(true);
    MessageBoxes::setNextAnswer(true);
    m_main->action(QStringLiteral("aMegnyit"))->trigger();
    // One box, the save question; Yes wrote the changed text to hirlevel.txt before the open went
    // ahead.
    QCOMPARE(MessageBoxes::count(), 1);
    QCOMPARE(readFile(named), QByteArray("új változat\n"));

    // Closing with a changed, never saved text: Yes but the save dialog cancelled keeps the window open.
    m_main->show();
    m_main->action(QStringLiteral("aUjFile"))->trigger();
    m_main->SynEdit1->setPlainText(QStringLiteral("el ne vesszen"));
    m_main->SynEdit1->document()->setModified(true);
    // An empty path cancels the save dialog that Yes brings up.
    m_nextPath.clear();
    MessageBoxes::setNextAnswer(true);
    // With the save cancelled, close is refused and the window and its text stay.
    QVERIFY(!m_main->close());
    QVERIFY(m_main->isVisible());
    QCOMPARE(m_main->SynEdit1->toPlainText(), QStringLiteral("el ne vesszen"));
    // Answering No discards the text, and the window closes.
    MessageBoxes::setNextAnswer(false);
    QVERIFY(m_main->close());
}

void tst_Send::newSettingsRoundTrip()
{
    // Defaults of a new settings file: check certificates, MIME attachments, no unsubscribe address, no limit.
    QVERIFY(m_main->FVerifyCert->isChecked());
    QCOMPARE(m_main->FAttachMode->currentText(), QStringLiteral("MIME (ajánlott)"));
    QCOMPARE(m_main->FMaxPerHour->value(), 0);
    QVERIFY(m_main->FCAFile->text().isEmpty());

    m_nextPath = m_env->root() + QStringLiteral("/iroda-ca.pem");
    // The browse button gets its path from the file dialog hook.
    m_main->FCAFileBrowse->click();
    // The chosen file is shown, stored and read back in the platform's own form (backslashes on Windows).
    const QString chosen = QDir::toNativeSeparators(m_nextPath);
    QCOMPARE(m_main->FCAFile->text(), chosen);
    m_main->FVerifyCert->setChecked(false);
    m_main->FAttachMode->setCurrentIndex(1);
    QCOMPARE(m_main->FAttachMode->currentText(), QStringLiteral("UUE (régi)"));
    m_main->FUnsubscribeMail->setText(QStringLiteral("leiratkozas@example.hu"));
    m_main->FUnsubscribeUrl->setText(QStringLiteral("https://example.hu/leiratkozas?cim=[Emil];x=1"));
    m_main->FMaxPerHour->setValue(5);
    // The settings file is then read raw, so each key is checked as the exact line the file holds.
    QVERIFY(m_main->writeSettings());
    const QByteArray ini = readFile(m_env->settingsFile());
    for (const QByteArray& line : { QByteArray("VerifyCert=0"), QByteArray("Attachments=UUE"),
             QByteArray("UnsubscribeMail=leiratkozas@example.hu"),
             QByteArray("UnsubscribeUrl=https://example.hu/leiratkozas?cim=[Emil];x=1"), QByteArray("MaxPerHour=5"),
             QByteArray("CAFile=") + QFile::encodeName(chosen) })
        QVERIFY2(ini.contains(line), line.constData());

    m_main->close();
    // A new window on the same paths reads the settings file back, showing each value survives the
    // round trip.
    m_main = std::make_unique<Tfrm_Main>(m_env->paths());
    QVERIFY(m_main->startUp());
    QCOMPARE(m_main->FCAFile->text(), chosen);
    QVERIFY(!m_main->FVerifyCert->isChecked());
    QCOMPARE(m_main->FAttachMode->currentIndex(), 1);
    QCOMPARE(m_main->FUnsubscribeUrl->text(), QStringLiteral("https://example.hu/leiratkozas?cim=[Emil];x=1"));
    QCOMPARE(m_main->FMaxPerHour->value(), 5);
}

void tst_Send::checkBeforeTheRun()
{
    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"));
    m_main->Tbl->first();
    // An unknown placeholder, an empty subject and a missing attachment (torolt.pdf is never
    // written) together give three findings.
    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves [Nevv]!"));
    m_main->Edit1->setText(QString());
    m_main->ListBox2->addItem(m_env->root() + QStringLiteral("/torolt.pdf"));

    // Everything found is listed in one question; "Nem" leaves everything as it was.
    MessageBoxes::setAutoAnswer(false);
    MessageBoxes::setNextAnswer(false);
    QAction* start = m_main->action(QStringLiteral("aKuld"));
    start->trigger();
    // All findings come in one box captioned "Megerősítés", and answering No leaves the run
    // unstarted.
    QCOMPARE(MessageBoxes::count(), 1);
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Megerősítés"));
    const QString text = MessageBoxes::lastText();
    QVERIFY2(text.startsWith(QStringLiteral("A küldés előtt:\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("[Nevv]")));
    QVERIFY(text.contains(QStringLiteral("a tárgy üres")));
    QVERIFY(text.contains(QStringLiteral("torolt.pdf")));
    QVERIFY(text.endsWith(QStringLiteral("Elindítja mégis?")));
    QVERIFY(start->isEnabled());
    QVERIFY(!m_ctl->run()->running());

    // Nothing to report: the run starts without a question, as before.
    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves [Nev]!"));
    m_main->Edit1->setText(QStringLiteral("Hírek"));
    m_main->ListBox2->clear();
    MessageBoxes::resetLog();
    // Auto answering is back on, so the only box is the run's closing one.
    MessageBoxes::setAutoAnswer(true, true);
    start->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(
        MessageBoxes::lastText(), QStringLiteral("Brenoda küldés kész.\nElküldve: 1, hiba: 0"), 10000);
    QCOMPARE(MessageBoxes::count(), 1);
    QCOMPARE(server.messages().size(), 1);

    // Certificate checking off together with a user name: the run refuses to start and says why.
    m_main->FVerifyCert->setChecked(false);
    m_main->FUser->setText(QStringLiteral("felhasznalo"));
    MessageBoxes::resetLog();
    // aInicializal clears anna's flag, so there is someone to send to and only the certificate
    // check can stop the run.
    m_main->action(QStringLiteral("aInicializal"))->trigger();
    start->trigger();
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QVERIFY2(MessageBoxes::lastText().startsWith(QStringLiteral("A tanúsítvány ellenőrzése csak felhasználónév "
                                                                "nélkül kapcsolható ki")),
        qPrintable(MessageBoxes::lastText()));
    QVERIFY(!m_ctl->run()->running());
    QTest::qWait(200);
    // No new message arrived, so the refused run sent nothing.
    QCOMPARE(server.messages().size(), 1);
}

void tst_Send::previewShowsTheMergedMessage()
{
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Nagy Béla"));
    addRecipient(QStringLiteral("cili@example.org"), QStringLiteral("Kovács Cili"));
    m_main->FFromEmil->setText(QStringLiteral("hirlevel@example.org"));
    m_main->FNev->setText(QStringLiteral("Hírlevél"));
    m_main->FUnsubscribeUrl->setText(QStringLiteral("https://example.hu/l?c=[Emil]"));
    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves [knev]!\nÜdv"));
    m_main->Edit1->setText(QStringLiteral("Hírek [Nev]"));
    const QString pdf = m_env->root() + QStringLiteral("/árlista.pdf");
    QVERIFY(writeFile(pdf, QByteArray(2048, 'x')));
    m_main->ListBox2->addItem(pdf);
    m_main->ListBox2->addItem(m_env->root() + QStringLiteral("/nincs.pdf"));
    // Position 2 is bela, so the preview opens on "2 / 3".
    QVERIFY(m_main->Tbl->moveTo(2));

    QStringList seen;
    // Triggering aElonezet blocks in the preview's modal loop, so this single shot runs inside it
    // and closes it at the end; trigger returns after that.
    QTimer::singleShot(0, this, [&] {
        auto* preview = qobject_cast<Tfrm_Elonezet*>(QApplication::activeModalWidget());
        // Without an active preview nothing is recorded, and the size check below fails.
        if (!preview)
            return;
        auto record = [&] {
            seen << preview->LabelHelyzet->text() + u'|' + preview->MemoFejlec->toPlainText() + u'|'
                    + preview->MemoSzoveg->toPlainText();
        };
        record();
        QStringList attachments;
        for (int i = 0; i < preview->ListCsatolt->count(); ++i)
            attachments << preview->ListCsatolt->item(i)->text();
        seen << attachments.join(u'|');
        // Next moves to the last recipient, where the next button is disabled, recorded as "0".
        preview->BtnKovetkezo->click();
        record();
        seen << QString::number(preview->BtnKovetkezo->isEnabled());
        // Two steps back from 3 / 3 reach the first recipient.
        preview->BtnElozo->click();
        preview->BtnElozo->click();
        record();
        preview->BtnBezar->click();
    });
    m_main->action(QStringLiteral("aElonezet"))->trigger();
    QCOMPARE(seen.size(), 5);
    QCOMPARE(seen.at(0),
        QStringLiteral("2 / 3|From: Hírlevél <hirlevel@example.org>\nTo: bela@example.org\nSubject: Hírek [Nev]\n"
                       "List-Unsubscribe: <https://example.hu/l?c=bela%40example.org>|Kedves Béla!\nÜdv\n\n\n3/2\n"));
    QVERIFY2(seen.at(1).startsWith(QStringLiteral("árlista.pdf (")), qPrintable(seen.at(1)));
    // A missing attachment stays in the list, marked as not found and not sent.
    QVERIFY(seen.at(1).endsWith(QStringLiteral("|nincs.pdf (nem található, nem megy el)")));
    QVERIFY(seen.at(2).startsWith(QStringLiteral("3 / 3|")));
    QVERIFY(seen.at(2).contains(QStringLiteral("To: cili@example.org")));
    QVERIFY(seen.at(2).endsWith(QStringLiteral("|Kedves Cili!\nÜdv\n\n\n3/3\n")));
    QCOMPARE(seen.at(3), QStringLiteral("0"));
    QVERIFY(seen.at(4).startsWith(QStringLiteral("1 / 3|")));
    QVERIFY(seen.at(4).contains(QStringLiteral("Kedves Anna!")));
    // Nothing moved, nothing was marked.
    QCOMPARE(m_main->Tbl->position(), 2);
    for (const char* address : { "anna@example.org", "bela@example.org", "cili@example.org" })
        QVERIFY(flagOf(QString::fromLatin1(address)).isNull());
}

void tst_Send::hourlyLimitShownInTheStatusBar()
{
    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    // Eight recipients against a limit of five per hour force the run to pause.
    for (int i = 1; i <= 8; ++i)
        addRecipient(QStringLiteral("c%1@example.org").arg(i), QStringLiteral("Címzett %1").arg(i));
    m_main->Tbl->first();
    m_main->SynEdit1->setPlainText(QStringLiteral("Szia [knev]!"));
    m_main->Edit1->setText(QStringLiteral("Hírek"));
    m_main->FMaxPerHour->setValue(5);
    QDateTime now = QDateTime(QDate(2026, 3, 15), QTime(13, 5, 0), QTimeZone::utc());
    // The run reads time from this clock, so the hour of the limit passes only when the test moves
    // now.
    m_ctl->run()->setClock([&now] { return now; });

    m_main->action(QStringLiteral("aKuld"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_ctl->StatusCap && !m_ctl->StatusCap->isHidden(), 15000);
    // The run continues one hour after now, shown in local time as HH:mm.
    const QString expected = QStringLiteral("Óránkénti korlát: folytatás %1-kor")
                                 .arg(now.addSecs(3600).toLocalTime().toString(QStringLiteral("HH:mm")));
    QCOMPARE(m_ctl->StatusCap->text(), expected);
    // Exactly five messages went out before the pause, and the start action stays disabled during
    // it.
    QCOMPARE(server.messages().size(), 5);
    QVERIFY(!m_main->action(QStringLiteral("aKuld"))->isEnabled());

    // Moving the clock past the hour lets the run send the other three and finish.
    now = now.addSecs(3601);
    QTRY_COMPARE_WITH_TIMEOUT(
        MessageBoxes::lastText(), QStringLiteral("Brenoda küldés kész.\nElküldve: 8, hiba: 0"), 15000);
    QCOMPARE(server.messages().size(), 8);
    QVERIFY(m_ctl->StatusCap->isHidden());
}

void tst_Send::interruptedRunIsAskedAbout()
{
    // A run that stopped between the server's answer and the flag left bela claimed long ago: every start asks,
    // on the real box, until the user says to send it again.
    SmtpTestServer server;
    QVERIFY(server.start());
    pointAt(server);
    addRecipient(QStringLiteral("anna@example.org"), QStringLiteral("Kiss Anna"));
    addRecipient(QStringLiteral("bela@example.org"), QStringLiteral("Nagy Béla"));
    // The claim columns are written directly, so bela looks like a recipient claimed by a run that
    // never finished.
    QVERIFY(m_main->database().exec(
        QStringLiteral("UPDATE emil SET claim_by = 'leallt', claim_at = 1 WHERE Emil = 'bela@example.org'")));
    m_main->SynEdit1->setPlainText(QStringLiteral("Kedves [knev]!"));
    m_main->Edit1->setText(QStringLiteral("Hírek"));
    const QString question
        = QStringLiteral("1 címzettnél nem biztos, hogy a levél elment, mert a küldés megszakadt. Újraküldi nekik?");

    // The first pass answers Nem and the second Igen; the question comes up at both starts.
    for (const QString& answer : { QStringLiteral("Nem"), QStringLiteral("Igen") }) {
        // Auto answering is off so the real question box appears and whenModal can catch it.
        MessageBoxes::setAutoAnswer(false);
        QString shown;
        QString defaultButton;
        // The handler records the box's text and default button, turns auto answering back on for
        // the run's closing box, then clicks the button whose text matches this pass's answer.
        const auto ran = whenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            MessageBoxes::setAutoAnswer(true); // the run's closing box
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == answer)
                    b->click();
            }
        });
        // Each start begins from the first record.
        m_main->Tbl->first();
        m_main->action(QStringLiteral("aKuld"))->trigger();
        QVERIFY(*ran);
        QCOMPARE(shown, question);
        // Nem is the default button, so just confirming the box does not send again.
        QCOMPARE(defaultButton, QStringLiteral("Nem"));
        QTRY_VERIFY_WITH_TIMEOUT(MessageBoxes::lastText().startsWith(QStringLiteral("Brenoda küldés kész.")), 15000);
        // The error list names the recipient it asked about.
        QVERIFY(m_main->ListBox1->count() >= 1);
        const QListWidgetItem* line = m_main->ListBox1->item(m_main->ListBox1->count() - 1);
        QCOMPARE(
            line->text(), QStringLiteral("Nem biztos, hogy a levél elment, mert a küldés megszakadt;bela@example.org"));
        QCOMPARE(line->data(SendingController::ErrorAddressRole).toString(), QStringLiteral("bela@example.org"));
    }
    // The Nem pass sends only anna; the Igen pass sends bela, while anna, already flagged, is not
    // sent again, giving exactly two recipients.
    QStringList to;
    for (const auto& m : server.messages())
        to << m.rcptTos;
    QCOMPARE(to, (QStringList { "anna@example.org", "bela@example.org" }));
    // After the Igen pass bela's flag is 1.
    QCOMPARE(flagOf(QStringLiteral("bela@example.org")).toInt(), 1);
}

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because
// tst_Send is a Q_OBJECT declared in this .cpp file.
QTEST_MAIN(tst_Send)
#include "tst_Send.moc"
