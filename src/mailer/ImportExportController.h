#pragma once

#include <QObject>

class AddressTable;
class QTableView;
class QWidget;
struct MainActions;
struct TBeall;

/** The main window's import and export actions: "Import", "Határolt szöveg export" and "Html export". */
class ImportExportController : public QObject
{
    Q_OBJECT

public:
    /**
     * Connects the three actions of @p actions. @p table is the shared address table, @p grid the address grid
     * the HTML export copies, @p beall the settings that name the export folder and language file; @p window
     * is the parent of the dialogs and of this controller.
     */
    ImportExportController(
        const MainActions& actions, AddressTable* table, QTableView* grid, const TBeall& beall, QWidget* window);

    void importFile();
    void exportDelimited();
    void exportHtml();

private:
    AddressTable* m_table;
    QTableView* m_grid;
    const TBeall& m_beall;
    QWidget* m_window;
};
