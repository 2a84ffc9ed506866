/*
 * Drives the newsletter page of the main window. The constructor copies the window's controls,
 * builds the field menu, wires the edit entries and actions, and owns a SendRun whose content and
 * sender lambdas read the page again on each call. The current file is settled lazily and once by
 * ensureCurrentFile from the lastFile setting, and every file command calls it first.
 * keepOrSaveChanges guards each command that would drop unsaved text. Sending commands check the
 * SMTP fields through connectConfig before handing them to the run, whose signals come back as
 * message boxes, error-list lines and a status-bar panel.
 */
#include "SendController.h"

#include "Elonezet.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "NewsletterEditor.h"
#include "addresses/AddressTable.h"
#include "mail/MailMerge.h"
#include "mail/PreSendCheck.h"
#include "util/Helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

namespace {

// A function-local static, so one hook is shared by every SendController and exists from first
// use; askFile tries it before opening a real box.
SendController::FileDialogHook& dialogHook()
{
    static SendController::FileDialogHook hook;
    return hook;
}

// "*.*" hides files without an extension where names need no dot.
QString allFiles()
{
#ifdef Q_OS_WIN
    return QObject::tr("Minden file (*.*)");
#else
    return QObject::tr("Minden file (*)");
#endif
}

// File-wide values read by connectConfig for each config it builds (30 s to connect, 120 s per
// message); setTimeouts changes them for all controllers at once.
int g_connectTimeoutMs = 30000;
int g_messageTimeoutMs = 120000;
// Upper bound in milliseconds handed to SendRun::shutdown when the window closes.
constexpr int CloseWaitMs = 15000;

} // namespace

void SendController::setFileDialogHook(FileDialogHook hook)
{
    // An empty hook makes askFile fall back to real dialogs.
    dialogHook() = std::move(hook);
}

void SendController::setTimeouts(int connectMs, int messageMs)
{
    g_connectTimeoutMs = connectMs;
    g_messageTimeoutMs = messageMs;
}

SendController::SendController(Tfrm_Main* main)
    : QObject(main)
    , m_main(main)
    , m_actions(main->mainActions())
{
    setObjectName(QStringLiteral("SendController"));
    // The run is parented to the controller and is destroyed with it; it works on the window's
    // address table and database.
    m_run = new SendRun(*main->Tbl, main->database(), this);
    m_run->setObjectName(QStringLiteral("SendRun"));
    // The lambda takes no snapshot here; currentContent reads the editor, subject and attachment
    // list each time the run calls it.
    m_run->setContentProvider([this] { return currentContent(); });
    m_run->setSenderProvider([this] {
        SenderInfo s { m_main->FFromEmil->text(), m_main->FNev->text(), m_main->FCeg->text(),
            m_main->settings().beall.counter };
        // Every attachment mode other than the one whose data is "UUE" gives MIME, including a
        // combo with no current data.
        s.layout = m_main->FAttachMode->currentData().toString() == QLatin1String("UUE") ? AttachmentLayout::Uue
                                                                                         : AttachmentLayout::Mime;
        s.unsubscribeMail = m_main->FUnsubscribeMail->text();
        s.unsubscribeUrl = m_main->FUnsubscribeUrl->text();
        return s;
    });

    // The order matters: buildFieldMenu uses PopupMenu3 and wireActions uses BitBtn1 and BitBtn2,
    // and takeControls copies all of them from the window first.
    takeControls();
    buildFieldMenu();
    connectEditCommands();
    wireActions();

    connect(m_run, &SendRun::modeChanged, this, &SendController::updateActions);
    // Each subject the run uses is written back to the settings, just as the focus-out filter does
    // for typed subjects.
    connect(m_run, &SendRun::subjectUsed, this, [this](const QString& s) { m_main->settings().beall.subject = s; });
    connect(m_run, &SendRun::connectFailed, this,
        [this](const QString& error) { MessageBoxes::error(m_main, tr("Hiba a kapcsolódás közben: ") + error); });
    connect(m_run, &SendRun::recipientFailed, this, &SendController::addErrorLine);
    connect(m_run, &SendRun::finished, this, [this](const QString& text) { MessageBoxes::info(m_main, text); });
    connect(m_run, &SendRun::stopped, this, [this](const QString& text) { MessageBoxes::error(m_main, text); });
    // found is false when the test address was not found, which gets an error box instead of
    // "Kész".
    connect(m_run, &SendRun::testFinished, this, [this](bool found) {
        if (found)
            MessageBoxes::info(m_main, tr("Kész"));
        else
            MessageBoxes::error(m_main, tr("Teszt cím nem található."));
    });
    connect(m_run, &SendRun::capWaiting, this, &SendController::showCapWait);
    connect(m_run, &SendRun::resetFinished, this, [this](bool ok, const QString& error) {
        if (!ok)
            MessageBoxes::error(m_main, error);
    });

    QFont subjectFont(QStringLiteral("Courier New"));
    subjectFont.setStyleHint(QFont::TypeWriter);
    subjectFont.setPixelSize(12);
    m_main->Edit1->setFont(subjectFont);

    // The window filter catches its first Show to load the last file; the subject filter saves the
    // subject when focus leaves it.
    m_main->installEventFilter(this);
    m_main->Edit1->installEventFilter(this);
    // The status panel shows the no-name file until ensureCurrentFile sets the real name.
    m_main->StatusPanel[2]->setText(Settings::NonameFile);
    // Sets aKuld's state before any run signal arrives.
    updateActions();
}

SendController::~SendController() = default;

SendContent SendController::currentContent() const
{
    SendContent c;
    // The body is the editor text split by MailMerge::splitLines; attachments are the list's item
    // texts in display order.
    c.bodyLines = MailMerge::splitLines(m_main->SynEdit1->text());
    c.subject = m_main->Edit1->text();
    for (int i = 0; i < ListBox2->count(); ++i)
        c.attachments << ListBox2->item(i)->text();
    return c;
}

void SendController::takeControls()
{
    ListBox2 = m_main->ListBox2;
    BitBtn1 = m_main->BitBtn1;
    BitBtn2 = m_main->BitBtn2;
    PopupMenu2 = m_main->PopupMenu2;
    PopupMenu3 = m_main->PopupMenu3;
    PopupMenu4 = m_main->PopupMenu4;
}

void SendController::buildFieldMenu()
{
    // A menu that already has entries is left as it is, so a second call adds no duplicates.
    if (!PopupMenu3->actions().isEmpty())
        return;
    const auto& fields = AddressTable::fields();
    for (int i = 0; i < fields.size(); ++i) {
        const AddressField& f = fields.at(i);
        // A field with no label shows its name. The name also goes into the status tip, and
        // InsertFieldPlaceholder reads it back from there; field index 3, for example, gets object
        // name Mezo3 and tag 3.
        const QString label = f.label.isEmpty() ? f.name : f.label;
        auto* entry = PopupMenu3->addAction(label + tr(" mező beszúrása"));
        entry->setObjectName(QStringLiteral("Mezo%1").arg(i));
        entry->setStatusTip(f.name);
        entry->setToolTip(f.name);
        entry->setProperty("tag", i);
        connect(entry, &QAction::triggered, this, [this, entry] { InsertFieldPlaceholder(entry); });
    }
}

void SendController::connectEditCommands()
{
    // The window builds the entries of PopupMenu2 and opens the menu on a right click; here they get their work.
    const std::pair<QAction*, QString> entries[] = {
        { m_main->Visszavon2, QStringLiteral("Visszavon2") },
        { m_main->Kivg2, QStringLiteral("Kivg2") },
        { m_main->Msol2, QStringLiteral("Msol2") },
        { m_main->Beilleszt2, QStringLiteral("Beilleszt2") },
        { m_main->Mindetkijell2, QStringLiteral("Mindetkijell2") },
    };
    // Each lambda captures the entry's name, and editCommand dispatches on that name.
    for (const auto& [entry, name] : entries)
        connect(entry, &QAction::triggered, this, [this, name] { editCommand(name); });
}

void SendController::wireActions()
{
    connect(m_actions.aUjFile, &QAction::triggered, this, &SendController::aUjFileExecute);
    connect(m_actions.aMegnyit, &QAction::triggered, this, &SendController::aMegnyitExecute);
    connect(m_actions.aElment, &QAction::triggered, this, &SendController::aElmentExecute);
    connect(m_actions.aMentMaskent, &QAction::triggered, this, &SendController::aMentMaskentExecute);
    connect(m_actions.aKuld, &QAction::triggered, this, &SendController::aKuldExecute);
    connect(m_actions.aSzunet, &QAction::triggered, this, &SendController::aSzunetExecute);
    connect(m_actions.aTesztKuld, &QAction::triggered, this, &SendController::aTesztKuldExecute);
    connect(m_actions.aInicializal, &QAction::triggered, this, &SendController::aInicializalExecute);
    connect(m_actions.aHibaTorol, &QAction::triggered, this, &SendController::aHibaTorolExecute);
    connect(m_actions.aUgrik, &QAction::triggered, this, &SendController::aUgrikExecute);
    connect(m_actions.aElonezet, &QAction::triggered, this, &SendController::aElonezetExecute);
    // A cancelled box returns an empty path and leaves the field unchanged; a chosen path is shown
    // with native separators.
    connect(m_main->FCAFileBrowse, &QToolButton::clicked, this, [this] {
        const QString path = askFile(FileDialog::OpenCaFile, m_main->FCAFile->text());
        if (!path.isEmpty())
            m_main->FCAFile->setText(QDir::toNativeSeparators(path));
    });
    // A double click on the error list runs aUgrik: the window connects it to the action.
    connect(BitBtn1, &QAbstractButton::clicked, this, &SendController::BitBtn1Click);
    connect(BitBtn2, &QAbstractButton::clicked, this, &SendController::BitBtn2Click);
}

void SendController::updateActions()
{
    // Only aKuld follows the run state: it is disabled while a run is active, and aKuldExecute
    // checks running() again.
    m_actions.aKuld->setEnabled(!m_run->running());
}

bool SendController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_main->Edit1 && event->type() == QEvent::FocusOut) {
        // Saving on focus loss keeps the setting current even when the subject is never sent.
        m_main->settings().beall.subject = m_main->Edit1->text();
    } else if (watched == m_main && event->type() == QEvent::Show && !m_fileLoaded) {
        ensureCurrentFile(true);
    }
    // The filter only watches: returning the base result lets every event through.
    return QObject::eventFilter(watched, event);
}

bool SendController::readyToClose()
{
    // After a shutdown, closing needs no further question.
    if (m_shutDown)
        return true;
    if (!keepOrSaveChanges())
        return false; // the text could not be saved: the window stays open
    // The run is ended only once the text is settled, so Cancel leaves a running send untouched.
    shutdown();
    return true;
}

void SendController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_run->shutdown(CloseWaitMs);
}

void SendController::setCurrentFile(const QString& name)
{
    // The field, the lastFile setting and the status panel are updated together, so the next start
    // opens the same file.
    m_currentFile = name;
    m_main->settings().beall.lastFile = name;
    m_main->StatusPanel[2]->setText(name);
}

void SendController::loadLastFile()
{
    // Clearing the flag forces ensureCurrentFile to run again, even if a Show already did it.
    m_fileLoaded = false;
    ensureCurrentFile(true);
}

void SendController::ensureCurrentFile(bool loadText)
{
    // The body runs once per load; later calls from the file commands return here.
    if (m_fileLoaded)
        return;
    m_fileLoaded = true;
    QString name = m_main->settings().beall.lastFile;
    // An empty or missing setting falls back to Settings::NonameFile. If that is not an existing
    // file either, nothing is loaded, but it still becomes the current name.
    if (name.isEmpty() || !QFileInfo::exists(name))
        name = Settings::NonameFile;
    // The document learns the file's encoding and line breaks, which saving keeps.
    if (QFileInfo(name).isFile() && m_document.load(name) && loadText) {
        m_main->SynEdit1->setPlainText(m_document.text());
        m_main->SynEdit1->document()->setModified(false);
    }
    setCurrentFile(name);
}

QString SendController::askFile(FileDialog dialog, const QString& preset) const
{
    // A set hook answers in place of any box; tests use this to choose paths without a dialog.
    if (dialogHook())
        return dialogHook()(dialog, preset);
    // The box is parented to the main window and lives only for this call.
    QFileDialog box(m_main);
    switch (dialog) {
    case FileDialog::OpenNewsletter:
        box.setObjectName(QStringLiteral("OpenDialog1"));
        box.setWindowTitle(tr("Szöveges állomány megnyitás"));
        box.setNameFilters({ tr("Text állományok (*.txt)"), allFiles() });
        box.setDefaultSuffix(QStringLiteral("txt"));
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialog::SaveNewsletter:
        box.setObjectName(QStringLiteral("SaveDialog1"));
        box.setWindowTitle(tr("Brenoda mentése"));
        box.setNameFilters({ tr("Szöveges állományok (*.txt)") });
        box.setDefaultSuffix(QStringLiteral("txt"));
        box.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileDialog::OpenCaFile:
        box.setObjectName(QStringLiteral("OpenDialog3"));
        box.setWindowTitle(tr("Tanúsítvány (CA) file"));
        box.setNameFilters({ tr("Tanúsítványok (*.pem *.crt *.cer)"), allFiles() });
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialog::OpenAttachment:
        box.setObjectName(QStringLiteral("OpenDialog2"));
        box.setWindowTitle(tr("Csatolt állomány megnyitás"));
        box.setNameFilters({ allFiles() });
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    if (!preset.isEmpty())
        box.selectFile(preset);
    // Cancel and an empty selection both give an empty string, which every caller treats as a
    // cancel.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return QString();
    return box.selectedFiles().constFirst();
}

bool SendController::writeTo(const QString& path)
{
    // On failure the modified flag stays set, so the text still counts as unsaved for the next
    // question.
    if (!m_document.save(path, m_main->SynEdit1->text())) {
        MessageBoxes::error(m_main, tr("Hiba a mentés során:") + u'\n' + m_document.errorString());
        return false;
    }
    m_main->SynEdit1->document()->setModified(false);
    return true;
}

bool SendController::keepOrSaveChanges()
{
    // The text would be lost without a word: offer to save it first, or to go back to it.
    if (!m_main->SynEdit1->document()->isModified())
        return true;
    switch (MessageBoxes::askYesNoCancel(m_main, tr("A hírlevél szövege megváltozott. Menti a változásokat?"),
                                         tr("Megerősítés"))) {
    case MessageBoxes::Answer::Yes:
        // Yes only lets the command go on if the save succeeds; a cancelled save box or a write
        // error stops it.
        return saveNewsletter();
    case MessageBoxes::Answer::No:
        return true;
    case MessageBoxes::Answer::Cancel:
        break;
    }
    // Cancel comes here and stops the command.
    return false;
}

void SendController::aUjFileExecute()
{
    // Settles the current file and marks it loaded before the command runs, so a later first Show
    // does not load it over the new empty text.
    ensureCurrentFile(false);
    if (!keepOrSaveChanges())
        return;
    m_main->SynEdit1->clear();
    m_main->SynEdit1->document()->setModified(false);
    // Clearing the document drops the encoding and line breaks of the old file.
    m_document.clear();
    setCurrentFile(Settings::NonameFile);
}

void SendController::aMegnyitExecute()
{
    ensureCurrentFile(false);
    if (!keepOrSaveChanges())
        return;
    // The open box starts at the current file.
    const QString path = askFile(FileDialog::OpenNewsletter, m_currentFile);
    if (path.isEmpty())
        return;
    // The file is loaded into a copy, so a failed open leaves m_document, the editor and the
    // current file unchanged.
    NewsletterDocument doc = m_document;
    if (!doc.load(path)) {
        MessageBoxes::error(m_main, tr("Hiba a megnyitás során:") + u'\n' + doc.errorString());
        return;
    }
    m_document = doc;
    m_main->SynEdit1->setPlainText(m_document.text());
    m_main->SynEdit1->document()->setModified(false);
    setCurrentFile(path);
}

void SendController::aElmentExecute() { saveNewsletter(); }

bool SendController::saveNewsletter()
{
    ensureCurrentFile(false);
    // An empty name is treated as the no-name file, so the save box appears.
    if (m_currentFile.isEmpty())
        m_currentFile = Settings::NonameFile;
    // Only the very text "Noname.txt" means the text has no file yet.
    if (m_currentFile != Settings::NonameFile)
        return writeTo(m_currentFile);
    const QString path = askFile(FileDialog::SaveNewsletter, QString());
    // A cancelled box or a failed write keeps the no-name file as the current one.
    if (path.isEmpty() || !writeTo(path))
        return false;
    setCurrentFile(path);
    return true;
}

void SendController::aMentMaskentExecute()
{
    ensureCurrentFile(false);
    // Unlike saveNewsletter, this always asks, starting at the current file; a cancel or a failed
    // write keeps the old name.
    const QString path = askFile(FileDialog::SaveNewsletter, m_currentFile);
    if (!path.isEmpty() && writeTo(path))
        setCurrentFile(path);
}

void SendController::BitBtn1Click()
{
    const QString path = askFile(FileDialog::OpenAttachment, QString());
    if (path.isEmpty())
        return;
    // The same path may be added twice; the new row becomes the current one.
    ListBox2->addItem(path);
    ListBox2->setCurrentRow(ListBox2->count() - 1);
}

void SendController::BitBtn2Click()
{
    const int row = ListBox2->currentRow();
    // Nothing is removed unless a row is both current and selected.
    if (row < 0 || !ListBox2->currentItem() || !ListBox2->currentItem()->isSelected())
        return;
    // takeItem gives up ownership of the item, so it is deleted here.
    delete ListBox2->takeItem(row);
}

void SendController::InsertFieldPlaceholder(QAction* entry)
{
    QString text = entry->statusTip();
    // Ampersands are removed from the field name before it is wrapped, so a field named Emil
    // becomes [Emil].
    text.remove(u'&');
    // The placeholder goes through the clipboard, replacing whatever the user had copied there.
    QApplication::clipboard()->setText(u'[' + text + u']');
    // An ordinary paste into the editor, undoable like typing, whichever control has the focus.
    m_main->SynEdit1->paste();
}

void SendController::editCommand(const QString& which)
{
    // Commands act on the focused widget: the editor handles all five, a line edit all but undo,
    // and any other widget none.
    QWidget* focus = QApplication::focusWidget();
    if (focus == m_main->SynEdit1) {
        NewsletterEditor* e = m_main->SynEdit1;
        if (which == QLatin1String("Visszavon2"))
            e->undo();
        else if (which == QLatin1String("Kivg2"))
            e->cut();
        else if (which == QLatin1String("Msol2"))
            e->copy();
        else if (which == QLatin1String("Beilleszt2"))
            e->paste();
        else if (which == QLatin1String("Mindetkijell2"))
            e->selectAll();
    } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        if (which == QLatin1String("Kivg2"))
            edit->cut();
        else if (which == QLatin1String("Msol2"))
            edit->copy();
        else if (which == QLatin1String("Beilleszt2"))
            edit->paste();
        else if (which == QLatin1String("Mindetkijell2"))
            edit->selectAll();
    }
}

// When error is given, problems are written there and no box is shown (sendConfirmation uses
// this); when it is null, an error box appears instead.
std::optional<SmtpConfig> SendController::connectConfig(QString* error) const
{
    bool ok = false;
    const QString portText = m_main->FPort->text().trimmed();
    const int port = portText.toInt(&ok);
    // The accepted range is 1 to 65535 after trimming, so "25 " passes, while "0", "70000" or
    // "abc" fail and the message quotes the untrimmed text.
    if (!ok || port < 1 || port > 65535) {
        const QString text = tr("'%1' nem érvényes portszám.").arg(m_main->FPort->text());
        if (error)
            *error = text;
        else
            MessageBoxes::error(m_main, text);
        return std::nullopt;
    }
    SmtpConfig c;
    c.host = m_main->FHost->text().trimmed();
    c.port = port;
    c.userName = m_main->FUser->text();
    c.password = m_main->FPwd->text();
    c.connectTimeoutMs = g_connectTimeoutMs;
    c.messageTimeoutMs = g_messageTimeoutMs;
    c.caFile = m_main->FCAFile->text().trimmed();
    c.verifyPeer = m_main->FVerifyCert->isChecked();
    QString refused;
    // SmtpSession::checkConfig may refuse the combination of values; its reason goes to the same
    // place as a port error.
    if (!SmtpSession::checkConfig(c, &refused)) {
        if (error)
            *error = refused;
        else
            MessageBoxes::error(m_main, refused);
        return std::nullopt;
    }
    return c;
}

void SendController::aKuldExecute()
{
    // A second start while running does nothing, even if the action was still enabled.
    if (m_run->running())
        return;
    const auto config = connectConfig();
    if (!config)
        return;
    // The pre-send check looks at the same content the run will read; any finding asks a question
    // whose default is No.
    const QStringList findings = PreSendCheck::findings(currentContent(), *m_main->Tbl);
    if (!findings.isEmpty() && !MessageBoxes::askDefaultNo(m_main, PreSendCheck::question(findings), tr("Megerősítés")))
        return;
    // The subject is stored before the run starts.
    m_main->settings().beall.subject = m_main->Edit1->text();
    m_run->setMaxPerHour(m_main->FMaxPerHour->value());
    // The combo index is turned into a pause length by SendRun::intervalForIndex.
    m_run->start(*config, SendRun::intervalForIndex(m_main->ComboBox1->currentIndex()));
    updateActions();
}

void SendController::aSzunetExecute()
{
    m_run->pause();
}

void SendController::aTesztKuldExecute()
{
    const auto config = connectConfig();
    // A test send needs valid settings, but it does not check the running state or ask for
    // confirmation.
    if (config)
        m_run->testSend(*config, m_main->settings().beall.testMail);
}

void SendController::aInicializalExecute()
{
    // The sent flags are the only record of who already has the newsletter: a stray F5 must not wipe them.
    const qint64 count = m_main->Tbl->store().count();
    // A negative count from the store shows as "?" instead of blocking the question.
    const QString number = count >= 0 ? QString::number(count) : QStringLiteral("?");
    if (!MessageBoxes::askDefaultNo(m_main,
                                    tr("Minden címzett küldve jelzése törlődik (%1 címzett). Folytatja?").arg(number),
                                    tr("Megerősítés")))
        return;
    // The result comes back through resetFinished, which shows only failures.
    m_run->reset(m_main->settings().beall.ifNoName);
}

void SendController::aHibaTorolExecute()
{
    m_main->ListBox1->clear();
}

void SendController::addErrorLine(const QString& error, const QString& address)
{
    // The line reads "error;address"; the address rides along so that jumping to it never parses the text.
    auto* item = new QListWidgetItem(error + u';' + address);
    item->setData(ErrorAddressRole, address);
    m_main->ListBox1->addItem(item);
}

void SendController::aUgrikExecute()
{
    QListWidgetItem* item = m_main->ListBox1->currentItem();
    if (!item || !item->isSelected())
        return;
    QString address = item->data(ErrorAddressRole).toString();
    // Only items added without the role take this path.
    if (address.isEmpty()) {
        // A line that came without its address: the part after the first ';'.
        const QString line = item->text();
        const qsizetype first = line.indexOf(u';');
        if (first < 0)
            return;
        const qsizetype second = line.indexOf(u';', first + 1);
        // For "Timeout;x@y;z", first is 7 and second is 11, so mid(8, 3) gives x@y; with no second
        // ';', the rest of the line is taken.
        address = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
    }
    // The table moves to the record whose Emil field matches the address.
    m_main->Tbl->locate(QStringLiteral("Emil"), address, false);
}

void SendController::aElonezetExecute()
{
    // A modal preview on the stack, destroyed when exec returns.
    Tfrm_Elonezet preview(*m_main->Tbl, *m_run, m_main);
    preview.exec();
}

void SendController::showCapWait(const QDateTime& until)
{
    // A panel of its own at the right end: the record counter, the hints and the file name stay in view.
    if (!StatusCap) {
        StatusCap = new QLabel(m_main->StatusBar1);
        StatusCap->setObjectName(QStringLiteral("StatusCap"));
        StatusCap->setFrameShape(QFrame::Panel);
        StatusCap->setFrameShadow(QFrame::Sunken);
        m_main->StatusBar1->addPermanentWidget(StatusCap);
    }
    // An invalid time means the wait is over: the text is cleared and the panel hidden.
    if (until.isValid())
        StatusCap->setText(
            tr("Óránkénti korlát: folytatás %1-kor").arg(until.toLocalTime().toString(QStringLiteral("HH:mm"))));
    else
        StatusCap->clear();
    StatusCap->setVisible(until.isValid());
}

void SendController::sendConfirmation(const QVariantList& record)
{
    QString error;
    const auto config = connectConfig(&error);
    if (!config) {
        // With no record given, the address comes from the table's current record; otherwise it
        // comes from the record's Emil column.
        const QVariant address = record.isEmpty() ? m_main->Tbl->value(AddressTable::Emil) : record.value(AddressTable::Emil);
        // A settings error becomes an error-list line for that recipient instead of a box.
        addErrorLine(error, Helpers::fieldAsText(address));
        return;
    }
    m_run->sendConfirmation(*config, record);
}
