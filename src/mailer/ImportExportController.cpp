/*
 * Routes the main window's import, delimited export and HTML export actions to their dialogs, each
 * of which runs only while the shared address table exists and is open. The import dialog is built
 * on the stack and run modally here. The two exports go through free functions that are handed the
 * table or grid and the settings' language file and, for HTML, the export folder.
 */
#include "ImportExportController.h"

#include "Grid2Html.h"
#include "Hatarolt.h"
#include "Import.h"
#include "MainActions.h"
#include "addresses/AddressTable.h"
#include "settings/Settings.h"

#include <QAction>
#include <QTableView>

ImportExportController::ImportExportController(
    const MainActions& actions, AddressTable* table, QTableView* grid, const TBeall& beall, QWidget* window)
    : QObject(window)
    , m_table(table)
    , m_grid(grid)
    , m_beall(beall)
    , m_window(window)
{
    setObjectName(QStringLiteral("ImportExportController"));
    connect(actions.aImport, &QAction::triggered, this, &ImportExportController::importFile);
    connect(actions.aExcelbe, &QAction::triggered, this, &ImportExportController::exportDelimited);
    connect(actions.aHtml, &QAction::triggered, this, &ImportExportController::exportHtml);
}

void ImportExportController::importFile()
{
    // A missing or closed table makes the action do nothing, without a message.
    if (!m_table || !m_table->isOpen())
        return;
    Tfrm_Import dialog(*m_table, m_window);
    dialog.exec();
}

void ImportExportController::exportDelimited()
{
    if (!m_table || !m_table->isOpen())
        return;
    HataroltExport(m_table, QString(), m_window, m_beall.langFile);
}

void ImportExportController::exportHtml()
{
    // The HTML export also needs the grid, since it copies the grid rather than the table.
    if (!m_grid || !m_table || !m_table->isOpen())
        return;
    Grid2HtmlExport(m_grid, tr("E-mail címek"), QString(), m_beall.exportFolder, m_beall.langFile);
}
