#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;

/**
 * A dialog that runs one long operation (an import or an export): while the operation runs it cannot be closed
 * or rejected; it takes its remembered position when first shown and keeps it when rejected. A dialog given a
 * language file also takes its texts from it on the first show (or writes them out when the program was asked
 * to).
 */
class OperationDialog : public QDialog
{
    Q_OBJECT

public:
    /** True while the dialog's operation runs. */
    virtual bool isRunning() const = 0;

public slots:
    void reject() override;

protected:
    /** @p section is the settings section that holds the dialog's position. */
    OperationDialog(const QString& section, QWidget* parent);

    /** The first show applies the texts of @p languageFile (empty: only the text dump, when asked for). */
    void setLanguageFile(const QString& languageFile);
    /** Closing or Esc during the run: nothing by default, the dialog just stays open. */
    virtual void closeWhileRunning() { }
    /**
     * Asks for the file to write in a save box titled "Mentés" that starts at the path in @p pathBox, and puts
     * the chosen file there (native separators); a cancelled box leaves the path as it was.
     */
    void chooseSavePath(QLineEdit* pathBox, const QStringList& nameFilters, const QString& defaultSuffix);
    /** Stores the dialog's position, as a close does. */
    void savePosition();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_section;
    QString m_languageFile;
    bool m_usesLanguageFile = false;
    bool m_shown = false;
};
