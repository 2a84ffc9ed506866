/*
 * Drives the newsletter page of the main window: file actions, the attachment buttons and the
 * field menu are connected to handlers, which work on the shared editor, subject line and
 * attachment list. The current file name is kept in three places at once, the member, the lastFile
 * setting and the status label, and setCurrentFile is the one place that changes them together.
 * The file is loaded lazily and only once, guarded by m_fileLoaded. Whichever comes first triggers
 * the load: the window's first Show event, loadLastFile, or a file action. The subject text is
 * written back to the settings when the subject line loses focus, and edit commands go to
 * whichever editor has the focus.
 */
#include "NewsletterController.h"

#include "FileDialogs.h"
#include "MainActions.h"
#include "MessageBoxes.h"
#include "NewsletterEditor.h"
#include "addresses/AddressTable.h"
#include "mail/MailMerge.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

// The window is the parent, so the controller lives and dies with it.
NewsletterController::NewsletterController(
    const MainActions& actions, TBeall& beall, const NewsletterControls& controls)
    : QObject(controls.window)
    , m_beall(beall)
    , m_controls(controls)
{
    setObjectName(QStringLiteral("NewsletterController"));
    buildFieldMenu();
    connectEditCommands();

    connect(actions.aUjFile, &QAction::triggered, this, &NewsletterController::aUjFileExecute);
    connect(actions.aMegnyit, &QAction::triggered, this, &NewsletterController::aMegnyitExecute);
    connect(actions.aElment, &QAction::triggered, this, &NewsletterController::saveNewsletter);
    connect(actions.aMentMaskent, &QAction::triggered, this, &NewsletterController::aMentMaskentExecute);
    connect(m_controls.addAttachment, &QAbstractButton::clicked, this, &NewsletterController::BitBtn1Click);
    connect(m_controls.removeAttachment, &QAbstractButton::clicked, this, &NewsletterController::BitBtn2Click);

    // A 12-pixel monospaced font for the subject line; the TypeWriter hint picks some fixed-width
    // font when Courier New is missing.
    QFont subjectFont(QStringLiteral("Courier New"));
    subjectFont.setStyleHint(QFont::TypeWriter);
    subjectFont.setPixelSize(12);
    m_controls.subject->setFont(subjectFont);

    // The window's Show event triggers the first load, and the subject's FocusOut event stores the
    // subject; see eventFilter.
    m_controls.window->installEventFilter(this);
    m_controls.subject->installEventFilter(this);
    // Until a file is loaded, the status label shows the no-file name.
    m_controls.fileName->setText(Settings::NonameFile);
}

SendContent NewsletterController::currentContent() const
{
    SendContent c;
    // Built from the editor's text(), which keeps non-breaking spaces, so the lines sent are the
    // lines saved.
    c.bodyLines = MailMerge::splitLines(m_controls.editor->text());
    c.subject = m_controls.subject->text();
    for (int i = 0; i < m_controls.attachments->count(); ++i)
        c.attachments << m_controls.attachments->item(i)->text();
    return c;
}

void NewsletterController::buildFieldMenu()
{
    QMenu* menu = m_controls.fieldMenu;
    // An already filled menu is left as it is, so a second call adds no duplicate entries.
    if (!menu->actions().isEmpty())
        return;
    const auto& fields = AddressTable::fields();
    for (int i = 0; i < fields.size(); ++i) {
        const AddressField& f = fields.at(i);
        // A field without a label is listed under its name.
        const QString label = f.label.isEmpty() ? f.name : f.label;
        auto* entry = menu->addAction(label + tr(" mező beszúrása"));
        entry->setObjectName(QStringLiteral("Mezo%1").arg(i));
        // The status tip holds the field's name, which InsertFieldPlaceholder reads back to build
        // the placeholder.
        entry->setStatusTip(f.name);
        entry->setToolTip(f.name);
        entry->setProperty("tag", i);
        connect(entry, &QAction::triggered, this, [this, entry] { InsertFieldPlaceholder(entry); });
    }
}

void NewsletterController::connectEditCommands()
{
    // The commands work on the editor or on whichever line edit has the focus (the subject line); undo only
    // on the editor.
    enum class Command { Undo, Cut, Copy, Paste, SelectAll };
    auto run = [this](Command command) {
        // When the focus is on neither the editor nor a line edit, the command does nothing.
        QWidget* focus = QApplication::focusWidget();
        if (focus == m_controls.editor) {
            NewsletterEditor* e = m_controls.editor;
            switch (command) {
            case Command::Undo:
                e->undo();
                break;
            case Command::Cut:
                e->cut();
                break;
            case Command::Copy:
                e->copy();
                break;
            case Command::Paste:
                e->paste();
                break;
            case Command::SelectAll:
                e->selectAll();
                break;
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
            switch (command) {
            case Command::Undo:
                break;
            case Command::Cut:
                edit->cut();
                break;
            case Command::Copy:
                edit->copy();
                break;
            case Command::Paste:
                edit->paste();
                break;
            case Command::SelectAll:
                edit->selectAll();
                break;
            }
        }
    };
    const std::pair<QAction*, Command> entries[] = {
        { m_controls.undo, Command::Undo },
        { m_controls.cut, Command::Cut },
        { m_controls.copy, Command::Copy },
        { m_controls.paste, Command::Paste },
        { m_controls.selectAll, Command::SelectAll },
    };
    for (const auto& [entry, command] : entries)
        connect(entry, &QAction::triggered, this, [run, command = command] { run(command); });
}

bool NewsletterController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_controls.subject && event->type() == QEvent::FocusOut) {
        m_beall.subject = m_controls.subject->text();
    } else if (watched == m_controls.window && event->type() == QEvent::Show && !m_fileLoaded) {
        ensureCurrentFile(true);
    }
    // The base result is always returned, so no event is swallowed and both watched widgets still
    // get their events.
    return QObject::eventFilter(watched, event);
}

void NewsletterController::setCurrentFile(const QString& name)
{
    m_currentFile = name;
    m_beall.lastFile = name;
    m_controls.fileName->setText(name);
}

void NewsletterController::loadLastFile()
{
    // Clearing the flag forces ensureCurrentFile to run again, even when the file was already
    // loaded.
    m_fileLoaded = false;
    ensureCurrentFile(true);
}

void NewsletterController::ensureCurrentFile(bool loadText)
{
    if (m_fileLoaded)
        return;
    // Set before loading, so a failed or skipped load is not retried on the next call.
    m_fileLoaded = true;
    QString name = m_beall.lastFile;
    // A missing or unset last file falls back to the no-file name; that name is still loaded if
    // such a file exists.
    if (name.isEmpty() || !QFileInfo::exists(name))
        name = Settings::NonameFile;
    // The document learns the file's encoding and line breaks, which saving keeps.
    if (QFileInfo(name).isFile() && m_document.load(name) && loadText) {
        m_controls.editor->setPlainText(m_document.text());
        m_controls.editor->document()->setModified(false);
    }
    setCurrentFile(name);
}

bool NewsletterController::writeTo(const QString& path)
{
    // On failure the modified flag stays set, so keepOrSaveChanges reports false and the text is
    // not dropped.
    if (!m_document.save(path, m_controls.editor->text())) {
        MessageBoxes::error(m_controls.window, tr("Hiba a mentés során:") + u'\n' + m_document.errorString());
        return false;
    }
    m_controls.editor->document()->setModified(false);
    return true;
}

bool NewsletterController::keepOrSaveChanges()
{
    // The text would be lost without a word: offer to save it first, or to go back to it.
    if (!m_controls.editor->document()->isModified())
        return true;
    switch (MessageBoxes::askYesNoCancel(
        m_controls.window, tr("A hírlevél szövege megváltozott. Menti a változásokat?"), tr("Megerősítés"))) {
    case MessageBoxes::Answer::Yes:
        // The answer depends on the save: if the user cancels the save dialog or the write fails,
        // this returns false and the current action stops.
        return saveNewsletter();
    case MessageBoxes::Answer::No:
        return true;
    case MessageBoxes::Answer::Cancel:
        break;
    }
    return false;
}

void NewsletterController::aUjFileExecute()
{
    // This marks the file as loaded, so a later first Show cannot load the last file over the new,
    // empty text.
    ensureCurrentFile(false);
    if (!keepOrSaveChanges())
        return;
    m_controls.editor->clear();
    m_controls.editor->document()->setModified(false);
    // The document forgets the previous file too, not only the editor.
    m_document.clear();
    setCurrentFile(Settings::NonameFile);
}

void NewsletterController::aMegnyitExecute()
{
    ensureCurrentFile(false);
    if (!keepOrSaveChanges())
        return;
    const QString path = FileDialogs::ask(m_controls.window, FileDialogs::Kind::OpenNewsletter, m_currentFile);
    if (path.isEmpty())
        return;
    // The file is loaded into a copy, so a failed open leaves both the document and the editor
    // text unchanged.
    NewsletterDocument doc = m_document;
    if (!doc.load(path)) {
        MessageBoxes::error(m_controls.window, tr("Hiba a megnyitás során:") + u'\n' + doc.errorString());
        return;
    }
    m_document = doc;
    m_controls.editor->setPlainText(m_document.text());
    m_controls.editor->document()->setModified(false);
    setCurrentFile(path);
}

bool NewsletterController::saveNewsletter()
{
    ensureCurrentFile(false);
    // An empty name counts as "no file yet".
    if (m_currentFile.isEmpty())
        m_currentFile = Settings::NonameFile;
    // Only the very text "Noname.txt" means the text has no file yet.
    if (m_currentFile != Settings::NonameFile)
        return writeTo(m_currentFile);
    const QString path = FileDialogs::ask(m_controls.window, FileDialogs::Kind::SaveNewsletter, QString());
    // The name becomes current only after a successful write; if the user cancels the dialog, the
    // text keeps its no-file name.
    if (path.isEmpty() || !writeTo(path))
        return false;
    setCurrentFile(path);
    return true;
}

void NewsletterController::aMentMaskentExecute()
{
    ensureCurrentFile(false);
    // Save As does not ask about unsaved changes, since it saves them. The dialog starts at the
    // current file, and a cancelled or failed write leaves the current name as it was.
    const QString path = FileDialogs::ask(m_controls.window, FileDialogs::Kind::SaveNewsletter, m_currentFile);
    if (!path.isEmpty() && writeTo(path))
        setCurrentFile(path);
}

void NewsletterController::BitBtn1Click()
{
    const QString path = FileDialogs::ask(m_controls.window, FileDialogs::Kind::OpenAttachment, QString());
    if (path.isEmpty())
        return;
    QListWidget* list = m_controls.attachments;
    // The same path may be added more than once; the new row is selected so that it can be removed
    // at once.
    list->addItem(path);
    list->setCurrentRow(list->count() - 1);
}

void NewsletterController::BitBtn2Click()
{
    QListWidget* list = m_controls.attachments;
    const int row = list->currentRow();
    // Nothing is removed unless the current row is also selected, so a current but deselected item
    // stays.
    if (row < 0 || !list->currentItem() || !list->currentItem()->isSelected())
        return;
    // takeItem hands the item back to the caller, so it must be deleted here.
    delete list->takeItem(row);
}

void NewsletterController::InsertFieldPlaceholder(QAction* entry)
{
    QString text = entry->statusTip();
    // Ampersands are dropped from the name: a field "A&B" becomes "[AB]".
    text.remove(u'&');
    // The user's clipboard content is replaced by the placeholder.
    QApplication::clipboard()->setText(u'[' + text + u']');
    // An ordinary paste into the editor, undoable like typing, whichever control has the focus.
    m_controls.editor->paste();
}
