#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

/** The about window "Névjegy": program name and version, a short description and the maker's contacts. */
class Tfrm_Nevjegy : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Nevjegy(QWidget* parent = nullptr);

    QLabel* ProductName = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* OKButton = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};
