#pragma once

#include "mail/SendRun.h"

#include <QObject>

#include <functional>
#include <optional>

class AddressTable;
class Database;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStatusBar;
class QToolButton;
class QWidget;
struct MainActions;
class Settings;

/** The main window's controls the sending commands work with: the error list and the settings page. */
struct SendingControls
{
    QWidget* window = nullptr; // parent of the boxes and the preview
    QListWidget* errors = nullptr; // ListBox1
    QStatusBar* statusBar = nullptr; // gets the hourly-limit panel when a run first waits
    QLineEdit* host = nullptr; // FHost
    QLineEdit* port = nullptr; // FPort
    QLineEdit* user = nullptr; // FUser
    QLineEdit* password = nullptr; // FPwd
    QLineEdit* from = nullptr; // FFromEmil
    QLineEdit* fromName = nullptr; // FNev
    QLineEdit* organization = nullptr; // FCeg
    QLineEdit* caFile = nullptr; // FCAFile
    QToolButton* caFileBrowse = nullptr; // FCAFileBrowse
    QCheckBox* verifyCert = nullptr; // FVerifyCert
    QComboBox* attachMode = nullptr; // FAttachMode
    QLineEdit* unsubscribeMail = nullptr; // FUnsubscribeMail
    QLineEdit* unsubscribeUrl = nullptr; // FUnsubscribeUrl
    QSpinBox* maxPerHour = nullptr; // FMaxPerHour
    QComboBox* pace = nullptr; // ComboBox1
};

/**
 * The sending commands of the main window: the run with its start, pause, test send and reset of the flags,
 * the group confirmation mail, the preview and the error list. The newsletter itself comes from a provider
 * (the newsletter page). It is handed the window's actions and the controls it needs.
 */
class SendingController : public QObject
{
    Q_OBJECT

public:
    SendingController(const MainActions& actions, AddressTable* table, Database& db, Settings& settings,
        const SendingControls& controls, std::function<SendContent()> content);
    ~SendingController() override;

    /**
     * Sends @p record (the current record of the address table when empty) its group's confirmation text (the
     * record editor asks for it after a new record was saved with its confirmation box ticked).
     */
    void sendConfirmation(const QVariantList& record = {});
    /** Waits (bounded) for the message in flight and closes the connection; called when the window closes. */
    void shutdown();

    SendRun* run() const { return m_run; }

    /**
     * The SMTP values of the settings page; an error box (and nothing) when the port is not a number or when
     * certificate checking is off together with a user name.
     */
    std::optional<SmtpConfig> connectConfig(QString* error = nullptr) const;

    /** Timeouts for the SMTP connection (tests shorten them). */
    static void setTimeouts(int connectMs, int messageMs);
    /** A pace in milliseconds that replaces the chosen one (tests); negative: the chosen one. */
    static void setPace(int ms);

    /** The item data role of an error-list line that holds the failed recipient's address. */
    static constexpr int ErrorAddressRole = Qt::UserRole + 1;

    /** The panel "Óránkénti korlát: folytatás 14:05-kor" while the hourly limit holds a run; null before. */
    QLabel* StatusCap = nullptr;

private:
    void updateActions();
    void aKuldExecute();
    /**
     * Before a run: names in the error list the recipients a stopped run may have sent their message, and asks
     * whether to send them again. False when the run must not start (the database could not tell).
     */
    bool askAboutInterrupted();
    void aTesztKuldExecute();
    void aInicializalExecute();
    /** Adds a failed recipient to the error list: the line shows both, the item keeps the address. */
    void addErrorLine(const QString& error, const QString& address);
    void aUgrikExecute();
    void aElonezetExecute();
    void showCapWait(const QDateTime& until);

    const MainActions& m_actions;
    AddressTable* m_table;
    Database& m_db;
    Settings& m_settings;
    SendingControls m_controls;
    std::function<SendContent()> m_content;
    SendRun* m_run = nullptr;
    bool m_shutDown = false;
};
