#pragma once

#include "ui_Hatarolt.h"

#include "OperationDialog.h"

#include <memory>

class AddressTable;
class DelimitedExport;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class RadioGroup;

/** "Határolt szöveg export": writes the rows of the address view into a delimited text file. */
class Tfrm_Hatarolt : public OperationDialog, public Ui::Tfrm_Hatarolt
{
    Q_OBJECT

public:
    Tfrm_Hatarolt(AddressTable& table, const QString& fileName, const QString& languageFile = QString(),
        QWidget* parent = nullptr);
    ~Tfrm_Hatarolt() override;

    bool isRunning() const override;

signals:
    /** A run has ended and its closing message has been shown. */
    void exportFinished();

public slots:
    void Button1Click();
    void Button3Click();
    void SpeedButton1Click();

private:
    void exportDone(bool ok);
    void setRunning(bool running);

    AddressTable& m_table;
    DelimitedExport* m_export = nullptr;
    QString m_path;
};

/** Shows the delimited export dialog for @p table, modally, with @p fileName in its path box. */
void HataroltExport(
    AddressTable* table, const QString& fileName, QWidget* parent = nullptr, const QString& languageFile = QString());
