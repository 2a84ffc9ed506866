#pragma once

#include "MainActions.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "settings/Settings.h"

#include <QMainWindow>

class AddressModel;
class NewsletterEditor;
class QAction;
class NewsletterController;
class SendingController;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

/** The mailer's main window: it owns the database connection, the shared address table and every action. */
class Tfrm_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrm_Main(const AppPaths& paths = AppPaths::current(), QWidget* parent = nullptr);
    ~Tfrm_Main() override;

    /**
     * The start-up sequence: settings, database with its schema steps, the address table, the newsletter.
     * False when the database cannot be opened; the error box has been shown and the program must end.
     */
    bool startUp();

    Settings& settings() { return m_settings; }
    Database& database() { return m_db; }
    AddressTable* Tbl = nullptr;

    /** Every action of the window; all exist from construction on. */
    const MainActions& mainActions() const { return m_actions; }
    /** The action named @p name ("aKuld"), nullptr for an unknown name; tests reach actions this way. */
    QAction* action(const QString& name) const { return m_actions.byName(name); }

    /** Reads the settings into the record and the settings page (start-up step 2). */
    void readSettings();
    /** Writes every setting back (closing). */
    bool writeSettings();

    /** Widths of the five address-grid columns for a grid @p gridWidth pixels wide: Trunc((W - 33) x f). */
    static QList<int> gridColumnWidths(int gridWidth);

    /**
     * Whether "Tálcára vele" hides the window into the tray; without a system tray the window is minimised
     * instead, so it can never become unreachable. Decided at construction from the desktop; tests may set it.
     */
    bool trayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

signals:
    /** The window has closed and written its settings: the program ends. */
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildToolBars();
    void buildListPage();
    void buildLetterPage();
    void buildSettingsPage();
    void buildStatusBar();
    void buildMenus();
    void buildTray();
    void buildActions();
    void connectOwnActions();
    void createControllers();
    /** Tells the user, once a run, that a typed password cannot go to a keyring. */
    void tellPasswordNotRemembered();
    void FormShow();
    void FormResize();
    /** Says in the hint panel what the window waits for while another program holds the database. */
    void databaseBusy(Database::BusyState state, int waitedMs);
    void PageControl1Change(int index);
    void aTalcaraExecute();
    void aElozoExecute();
    void setFontSizeSetting(int points);
    QString programFile(const QString& name) const;

    MainActions m_actions;
    Settings m_settings;
    Database m_db { QStringLiteral("Brenoda") };
    AddressModel* m_model = nullptr;
    NewsletterController* m_newsletter = nullptr;
    SendingController* m_sending = nullptr;
    bool m_closed = false;
    bool m_passwordNoticeShown = false;
    bool m_trayAvailable = false;

public:
    // Controls, named as the designer named them, so tests and the forms find them.
    QTabWidget* PageControl1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    NewsletterEditor* SynEdit1 = nullptr;
    QLineEdit* FHost = nullptr;
    QLineEdit* FFromEmil = nullptr;
    QLineEdit* FUser = nullptr;
    QLineEdit* FPwd = nullptr;
    QLineEdit* FPort = nullptr;
    QLineEdit* FCeg = nullptr;
    QLineEdit* FNev = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* FCAFile = nullptr; // "Tanúsítvány (CA) file"
    QToolButton* FCAFileBrowse = nullptr;
    QCheckBox* FVerifyCert = nullptr; // "Tanúsítvány ellenőrzése"
    QComboBox* FAttachMode = nullptr; // "Csatolás módja": MIME or UUE
    QLineEdit* FUnsubscribeMail = nullptr; // "Leiratkozás e-mail cím"
    QLineEdit* FUnsubscribeUrl = nullptr; // "Leiratkozás link"
    QSpinBox* FMaxPerHour = nullptr; // "Legfeljebb óránként", 0 = no limit
    QGroupBox* GroupBox3 = nullptr; // "Hírlevél"
    QLabel* StatusPanel[3] = {};

    // The window's bars, menus and the rest of its controls.
    QToolBar* ToolBar1 = nullptr; // small icons: settings, font size, exports, help, links, close
    QToolBar* ToolBar2 = nullptr; // captioned: tray, test send, reset, send, pause
    QToolBar* ToolBar3 = nullptr; // address list page
    QToolBar* ToolBar4 = nullptr; // newsletter page
    QToolButton* tbMezok = nullptr; // "Mezők": drops down PopupMenu3
    QWidget* Panel1 = nullptr; // title panel of the address list, holds Edit2
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel2 = nullptr; // subject and attachments
    QListWidget* ListBox2 = nullptr;
    QToolButton* BitBtn1 = nullptr; // add an attachment
    QToolButton* BitBtn2 = nullptr; // remove the selected attachment
    QGroupBox* GroupBox1 = nullptr; // "Levélküldés"
    QGroupBox* GroupBox2 = nullptr; // "Időzítés"
    QStatusBar* StatusBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* PopupMenu1 = nullptr; // address grid
    QMenu* PopupMenu2 = nullptr; // editor and subject line
    QMenu* PopupMenu3 = nullptr; // field insertion, filled at start-up
    QMenu* PopupMenu4 = nullptr; // error list
    QMenu* PopupMenu5 = nullptr; // drop-down of aSzur
    QMenu* PopupMenu6 = nullptr; // drop-down of aElment
    QMenu* PopupMenu8 = nullptr; // drop-down of aUj
    QMenu* pmTray = nullptr;
    QSystemTrayIcon* Tray = nullptr;
    // The plain editing entries of PopupMenu2.
    QAction* Visszavon2 = nullptr;
    QAction* Kivg2 = nullptr;
    QAction* Msol2 = nullptr;
    QAction* Beilleszt2 = nullptr;
    QAction* Mindetkijell2 = nullptr;
};
