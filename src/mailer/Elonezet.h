#pragma once

#include <QDialog>

class AddressTable;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class SendRun;

/**
 * The preview "Előnézet": the message one recipient of the list would get, headers, merged body and attachments,
 * built the way the sending run builds it. "Előző" and "Következő" step through the list's order and filter
 * without moving the list's cursor; nothing is sent and no flag changes.
 */
class Tfrm_Elonezet : public QDialog
{
    Q_OBJECT

public:
    Tfrm_Elonezet(AddressTable& table, const SendRun& run, QWidget* parent = nullptr);

    /** The position in the list being shown (from 1); 0 when the list is empty. */
    int position() const { return m_position; }
    void showPosition(int position);

    QLabel* LabelHelyzet = nullptr; // "3 / 120"
    QPlainTextEdit* MemoFejlec = nullptr; // From, To, Subject, List-Unsubscribe
    QPlainTextEdit* MemoSzoveg = nullptr; // the merged body as it goes out
    QListWidget* ListCsatolt = nullptr; // attachments by name and size
    QPushButton* BtnElozo = nullptr;
    QPushButton* BtnKovetkezo = nullptr;
    QPushButton* BtnBezar = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    AddressTable& m_table;
    const SendRun& m_run;
    int m_position = 0;
};
