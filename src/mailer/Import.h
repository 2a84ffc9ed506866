#pragma once

#include "ui_Import.h"

#include "OperationDialog.h"

#include <QStringList>
#include <QTimer>

#include <memory>

class AddressTable;
class DelimitedImport;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class RadioGroup;

/** "Határolt szöveg import": loads recipients from a delimited text file into the shared address view. */
class Tfrm_Import : public OperationDialog, public Ui::Tfrm_Import
{
    Q_OBJECT

public:
    explicit Tfrm_Import(AddressTable& table, QWidget* parent = nullptr);
    ~Tfrm_Import() override;

    bool isRunning() const override;

signals:
    /** A run has ended and its closing message has been shown. */
    void importFinished();

public slots:
    void Button1Click();
    void SpeedButton1Click();

private:
    void closeWhileRunning() override;
    void importDone(bool ok);
    /** Appends the log lines gathered since the last flush, in one go. */
    void flushLog();
    void setRunning(bool running);

    AddressTable& m_table;
    DelimitedImport* m_import = nullptr;
    QStringList m_pendingLog;
    QTimer m_logFlush;
};
