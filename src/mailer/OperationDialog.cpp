/*
 * Base for dialogs that run one long operation. On the first show only, showEvent applies the
 * language file if one was set and then restores the stored position. closeEvent and reject refuse
 * to close while the subclass's isRunning reports true, and pass the attempt to closeWhileRunning
 * instead. An ordinary reject stores the position before closing. chooseSavePath writes the picked
 * file back into a line edit.
 */
#include "OperationDialog.h"

#include "LangLoad.h"
#include "WindowPositions.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

OperationDialog::OperationDialog(const QString& section, QWidget* parent)
    : QDialog(parent)
    , m_section(section)
{
}

void OperationDialog::setLanguageFile(const QString& languageFile)
{
    m_languageFile = languageFile;
    // The flag, not the string, decides whether the first show calls LangLoad::apply, so an empty
    // file name still leads to that call.
    m_usesLanguageFile = true;
}

void OperationDialog::chooseSavePath(QLineEdit* pathBox, const QStringList& nameFilters, const QString& defaultSuffix)
{
    QFileDialog dialog(this, tr("Mentés"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(nameFilters);
    dialog.setDefaultSuffix(defaultSuffix);
    // A non-empty path makes the box open with that file preselected.
    if (!pathBox->text().isEmpty())
        dialog.selectFile(pathBox->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        pathBox->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void OperationDialog::savePosition()
{
    WindowPositions::save(this, m_section, false);
}

void OperationDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show restores texts and position; later shows keep wherever the window was
    // moved.
    if (m_shown)
        return;
    m_shown = true;
    // A dump that cannot be written ends the show handling, as the dump's error box says.
    if (m_usesLanguageFile && !LangLoad::apply(this, m_languageFile))
        return;
    WindowPositions::restore(this, m_section, false);
}

void OperationDialog::closeEvent(QCloseEvent* event)
{
    if (isRunning()) {
        closeWhileRunning();
        // Ignoring the event keeps the window open, and skipping the base handler means reject is
        // never reached.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // reject() stores the position
}

void OperationDialog::reject()
{
    if (isRunning()) {
        closeWhileRunning();
        return;
    }
    // Both Esc and a window close end up here, so this one call stores the position for either way
    // out.
    savePosition();
    QDialog::reject();
}
