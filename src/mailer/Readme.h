#pragma once

#include <QDialog>

class QPlainTextEdit;

/** "Fontos információk": a fixed read-only text about the program's use, in a window that keeps its size. */
class Tfrm_Readme : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Readme(QWidget* parent = nullptr);

    /** The lines of the text, in order. */
    static QStringList lines();

    QPlainTextEdit* Memo1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};
