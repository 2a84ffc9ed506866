#pragma once

#include <QDialog>

#include <functional>

struct TBeall;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QToolButton;

/**
 * The settings dialog "Beállítások": default subject, database folder, test address, the name used when a
 * recipient has none, the sequence line, and which database holds the list (the file, or a PostgreSQL server). "OK"
 * copies the values into the settings record (they reach the file when the main window closes) and warns that a restart
 * is advised; "Mégsem" copies nothing.
 */
class Tfrm_Beallit : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Beallit(TBeall& beall, QWidget* parent = nullptr);

    /** Tests: the folder browser; returns the chosen folder, or "" when the user cancels. */
    static void setFolderBrowser(std::function<QString(QWidget*, const QString&)> browser);

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    // Where the list is: the SQLite file in the folder above, or a PostgreSQL server.
    QGroupBox* GroupBox2 = nullptr;
    QComboBox* FDbDriver = nullptr;
    QLineEdit* FDbHost = nullptr;
    QSpinBox* FDbPort = nullptr;
    QLineEdit* FDbName = nullptr;
    QLineEdit* FDbUser = nullptr;
    QLineEdit* FDbPwd = nullptr;
    QComboBox* FDbSSLMode = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button1Click();
    void SpeedButton1Click();
    void buildDatabaseBox();
    void updateDatabaseFields();

    TBeall& m_beall;
};
