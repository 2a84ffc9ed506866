#pragma once

#include <QDialog>

#include <functional>

struct TBeall;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

/**
 * The settings dialog "Beállítások": default subject, database folder, test address, the name used when a
 * recipient has none, and the sequence line. "OK" copies the values into the settings record (they reach the
 * file when the main window closes) and warns that a restart is advised; "Mégsem" copies nothing.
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
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button1Click();
    void SpeedButton1Click();

    TBeall& m_beall;
};
