#pragma once

#include "mail/NewsletterDocument.h"
#include "mail/SendRun.h"

#include <QObject>

class NewsletterEditor;
class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QWidget;
struct MainActions;
struct TBeall;

/** The main window's controls the newsletter page works with. */
struct NewsletterControls
{
    QWidget* window = nullptr; // parent of the dialogs; showing it loads the current file
    NewsletterEditor* editor = nullptr; // SynEdit1
    QLineEdit* subject = nullptr; // Edit1
    QListWidget* attachments = nullptr; // ListBox2
    QAbstractButton* addAttachment = nullptr; // BitBtn1
    QAbstractButton* removeAttachment = nullptr; // BitBtn2
    QMenu* fieldMenu = nullptr; // PopupMenu3, filled here
    QLabel* fileName = nullptr; // status panel 2
    // The plain editing entries of PopupMenu2 (the window builds the menu and opens it).
    QAction* undo = nullptr; // Visszavon2
    QAction* cut = nullptr; // Kivg2
    QAction* copy = nullptr; // Msol2
    QAction* paste = nullptr; // Beilleszt2
    QAction* selectAll = nullptr; // Mindetkijell2
};

/**
 * The newsletter page: the newsletter file (new, open, save, save as) with the question to save a changed
 * text, the subject line, the attachment list, the field menu and the editing commands. It is handed the
 * window's actions and the controls it needs.
 */
class NewsletterController : public QObject
{
    Q_OBJECT

public:
    NewsletterController(const MainActions& actions, TBeall& beall, const NewsletterControls& controls);

    /** Takes the file named by the `LastFile` setting as the current file and loads it (start-up). */
    void loadLastFile();
    /**
     * Asks to save a changed text (Yes, No, Cancel) before the window closes; false when the window must stay
     * open: the user chose Cancel, or wanted the text saved and that did not happen.
     */
    bool readyToClose() { return keepOrSaveChanges(); }

    QString currentFile() const { return m_currentFile; }
    void setCurrentFile(const QString& name);
    const NewsletterDocument& document() const { return m_document; }
    /** The newsletter page as it stands: text lines, subject line, attachment list. */
    SendContent currentContent() const;

    void InsertFieldPlaceholder(QAction* entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureCurrentFile(bool loadText);
    void buildFieldMenu();
    void connectEditCommands();
    bool writeTo(const QString& path);
    /** Saves the text as "Elment" does; false when it was not written (cancelled or failed). */
    bool saveNewsletter();
    bool keepOrSaveChanges();

    void aUjFileExecute();
    void aMegnyitExecute();
    void aMentMaskentExecute();
    void BitBtn1Click();
    void BitBtn2Click();

    TBeall& m_beall;
    NewsletterControls m_controls;
    NewsletterDocument m_document;
    QString m_currentFile;
    bool m_fileLoaded = false;
};
