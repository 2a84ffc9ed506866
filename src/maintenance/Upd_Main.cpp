#include "Upd_Main.h"

#include "Settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

Tfrm_Upd_Main::Tfrm_Upd_Main(const AppPaths& paths, QWidget* parent)
    : QDialog(parent)
    , m_paths(paths)
{
    setObjectName(QStringLiteral("frm_Upd_Main"));
    setWindowTitle(QStringLiteral("Brenoda adatbázis karbantartás V%1").arg(QStringLiteral(BRENODA_VERSION)));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Adatbázis mappa:"));
    label->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(Settings::readDatabaseFolder(m_paths));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    layout->addWidget(label);
    layout->addWidget(Edit1);
}
