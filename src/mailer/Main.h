#pragma once

#include "AddressTable.h"
#include "Database.h"
#include "Settings.h"

#include <QMainWindow>

class AddressModel;
class NewsletterEditor;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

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

    /** The action named @p name ("aKuld"); every action of the action list exists from construction on. */
    QAction* action(const QString& name) const;

    /** Reads the settings into the record and the settings page (start-up step 2). */
    void readSettings();
    /** Writes every setting back (closing). */
    bool writeSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildActions();
    void createControllers();
    void FormShow();

    Settings m_settings;
    Database m_db{QStringLiteral("Brenoda")};
    AddressModel* m_model = nullptr;
    bool m_closed = false;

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
    QLabel* StatusPanel[3] = {};
};
