#pragma once

#include <QObject>

class Tfrm_Main;

/** The main window's import and export actions: "Import", "Határolt szöveg export" and "Html export". */
class ImportExportController : public QObject
{
    Q_OBJECT

public:
    explicit ImportExportController(Tfrm_Main* main);

    void importFile();
    void exportDelimited();
    void exportHtml();

private:
    Tfrm_Main* m_main;
};
