#include "ImportExportController.h"

#include "Grid2Html.h"
#include "Hatarolt.h"
#include "Import.h"
#include "Main.h"

#include <QAction>
#include <QTableView>

ImportExportController::ImportExportController(Tfrm_Main* main)
    : QObject(main)
    , m_main(main)
{
    setObjectName(QStringLiteral("ImportExportController"));
    const MainActions& actions = main->mainActions();
    connect(actions.aImport, &QAction::triggered, this, &ImportExportController::importFile);
    connect(actions.aExcelbe, &QAction::triggered, this, &ImportExportController::exportDelimited);
    connect(actions.aHtml, &QAction::triggered, this, &ImportExportController::exportHtml);
}

void ImportExportController::importFile()
{
    if (!m_main->Tbl || !m_main->Tbl->isOpen())
        return;
    Tfrm_Import dialog(*m_main->Tbl, m_main);
    dialog.exec();
}

void ImportExportController::exportDelimited()
{
    if (!m_main->Tbl || !m_main->Tbl->isOpen())
        return;
    HataroltExport(m_main->Tbl, QString(), m_main, m_main->settings().beall.langFile);
}

void ImportExportController::exportHtml()
{
    auto* grid = m_main->findChild<QTableView*>(QStringLiteral("DBGrid1"));
    if (!grid || !m_main->Tbl || !m_main->Tbl->isOpen())
        return;
    const TBeall& beall = m_main->settings().beall;
    Grid2HtmlExport(grid, tr("E-mail címek"), QString(), beall.exportFolder, beall.langFile);
}
