#pragma once

#include "maintenance/MaintenanceLock.h"
#include "settings/AppPaths.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>

namespace Ui {
class Tfrm_Upd_Main;
}

/**
 * The maintenance program's only window: the database folder, the index rebuild ("Karbantartás"), the version
 * upgrade ("Verzióváltás") and the instructions. It reads the database folder from the mailer's settings file
 * and writes nothing back. Each operation runs on a worker thread over its own connection while the window
 * keeps painting its status text and progress bar; the window takes no other input until it ends.
 */
class Tfrm_Upd_Main : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_Upd_Main(const AppPaths& paths = AppPaths::current(), QWidget* parent = nullptr);
    ~Tfrm_Upd_Main() override;

    /** The instructions of Memo1, line by line. */
    static QStringList instructions();
    /** True while an operation runs. */
    bool isBusy() const { return m_busy; }

public slots:
    /** "Karbantartás": rebuilds the indexes of every table, then checks and compacts the database. */
    void Button1Click();
    /** "Verzióváltás": adds the tables and columns an older database lacks. */
    void Button3Click();
    /**
     * "Áttöltés PostgreSQL-be": copies the folder's list into the PostgreSQL database of the settings, which must
     * hold no list yet, and tells table by table what arrived.
     */
    void Button4Click();
    /** "Bezárás". */
    void Button2Click();

    /** Closing is refused while an operation runs, so it always ends with the database released. */
    void reject() override;

private:
    bool folderExists(const QString& folder);
    /** The database of an operation: the server of the settings, else the folder (nothing, after saying so, when it is
     * missing). */
    std::optional<MaintenanceTarget> operationTarget();
    static QString inUseText(const QString& databaseFile, const QString& holders);
    /** Tells the user why @p job could not take its database; false when @p result is no such refusal. */
    template <typename Job>
    bool showRefusal(typename Job::Result result, const Job& job, const MaintenanceTarget& target);
    void beginOperation(int steps);
    void endOperation();
    void setStatus(const QString& text);
    void showStep(int step);

    std::unique_ptr<Ui::Tfrm_Upd_Main> ui;
    AppPaths m_paths;
    bool m_busy = false;
};
