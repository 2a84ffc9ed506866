#pragma once

#include "mail/NewsletterDocument.h"
#include "mail/SendRun.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
struct MainActions;
class QLabel;
class QListWidget;
class QMenu;
class QAbstractButton;
class Tfrm_Main;

/**
 * The newsletter page and the sending commands of the main window: the newsletter file (new, open, save, save
 * as), the subject line, the attachment list, the field menu, the editing commands, and the sending run with
 * its start, pause, test send, reset and error list. It finds the window's actions and controls by name.
 */
class SendController : public QObject
{
    Q_OBJECT

public:
    enum class FileDialog { OpenNewsletter, SaveNewsletter, OpenAttachment, OpenCaFile };
    /** Replaces the file dialogs (tests): returns the chosen path, empty for cancel. */
    using FileDialogHook = std::function<QString(FileDialog dialog, const QString& preset)>;

    explicit SendController(Tfrm_Main* main);
    ~SendController() override;

    /**
     * Sends the current record of the address table its group's confirmation text (the record editor calls it
     * after a new record was saved with its confirmation box ticked).
     */
    void sendConfirmation(const QVariantList& record = {});
    /**
     * Asked by the window before it closes: offers to save a changed text, then ends the run. False when the
     * window must stay open (the user chose Mégsem, or the text could not be saved).
     */
    bool readyToClose();
    /** Waits (bounded) for the message in flight and closes the connection; called when the window closes. */
    void shutdown();
    /** Takes the file named by the `LastFile` setting as the current file and loads it (start-up). */
    void loadLastFile();

    SendRun* run() const { return m_run; }
    QString currentFile() const { return m_currentFile; }
    void setCurrentFile(const QString& name);
    const NewsletterDocument& document() const { return m_document; }

    /**
     * The SMTP values of the settings page; an error box (and nothing) when the port is not a number or when
     * certificate checking is off together with a user name.
     */
    std::optional<SmtpConfig> connectConfig(QString* error = nullptr) const;
    void InsertFieldPlaceholder(QAction* entry);

    static void setFileDialogHook(FileDialogHook hook);
    /** Timeouts for the SMTP connection (tests shorten them). */
    static void setTimeouts(int connectMs, int messageMs);

    /** The item data role of an error-list line that holds the failed recipient's address. */
    static constexpr int ErrorAddressRole = Qt::UserRole + 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureCurrentFile(bool loadText);
    void takeControls();
    void buildFieldMenu();
    void connectEditCommands();
    void wireActions();
    void updateActions();
    QString askFile(FileDialog dialog, const QString& preset) const;
    bool writeTo(const QString& path);
    /** Saves the text as "Elment" does; false when it was not written (cancelled or failed). */
    bool saveNewsletter();
    /**
     * Asks to save a changed text (Yes, No, Cancel); false when the command must not go on: the user chose
     * Cancel, or wanted the text saved and that did not happen.
     */
    bool keepOrSaveChanges();
    /** The newsletter page as it stands: text lines, subject line, attachment list. */
    SendContent currentContent() const;

    void aUjFileExecute();
    void aMegnyitExecute();
    void aElmentExecute();
    void aMentMaskentExecute();
    void aKuldExecute();
    void aSzunetExecute();
    void aTesztKuldExecute();
    void aInicializalExecute();
    void aHibaTorolExecute();
    /** Adds a failed recipient to the error list: the line shows both, the item keeps the address. */
    void addErrorLine(const QString& error, const QString& address);
    void aUgrikExecute();
    void aElonezetExecute();
    void showCapWait(const QDateTime& until);
    void BitBtn1Click();
    void BitBtn2Click();
    void editCommand(const QString& which);

    Tfrm_Main* m_main;
    const MainActions& m_actions;
    SendRun* m_run = nullptr;
    NewsletterDocument m_document;
    QString m_currentFile;
    bool m_fileLoaded = false;
    bool m_shutDown = false;

public:
    // The window's own controls of the newsletter page.
    QListWidget* ListBox2 = nullptr;
    QAbstractButton* BitBtn1 = nullptr;
    QAbstractButton* BitBtn2 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QMenu* PopupMenu4 = nullptr;
    QLabel* StatusCap = nullptr; // "Óránkénti korlát: folytatás 14:05-kor" while the hourly limit holds a run
};
