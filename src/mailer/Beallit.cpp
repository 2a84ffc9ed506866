/*
 * Builds the settings dialog in code, with a group of defaults and a database group, both filled
 * from the TBeall record it holds by reference. OK copies every field back into that record and
 * accepts; Mégsem rejects and leaves the record as it was. The driver combo switches which fields
 * can be edited: the server's fields for PostgreSQL, or the folder and its browse button for the
 * file. The position is restored when the dialog shows and saved in done() under the frm_Beallit
 * section. The folder dialog can be replaced through a static hook.
 */
#include "Beallit.h"

#include "FlatMenuStyle.h"
#include "FocusColor.h"
#include "MessageBoxes.h"
#include "WindowPositions.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Beallit");

// A function-local static, so a browser set through setFolderBrowser is shared by every dialog and
// outlives them. While it is empty, the standard folder dialog is used.
std::function<QString(QWidget*, const QString&)>& folderBrowser()
{
    static std::function<QString(QWidget*, const QString&)> browser;
    return browser;
}

QString browseForFolder(QWidget* owner, const QString& start)
{
    // Whatever the hook returns is used as the choice; SpeedButton1Click treats "" as a cancel.
    if (folderBrowser())
        return folderBrowser()(owner, start);
    return QFileDialog::getExistingDirectory(
        owner, Tfrm_Beallit::tr("Adatbázis mappa"), start, QFileDialog::ShowDirsOnly);
}
} // namespace

Tfrm_Beallit::Tfrm_Beallit(TBeall& beall, QWidget* parent)
    : QDialog(parent)
    , m_beall(beall)
{
    setObjectName(QStringLiteral("frm_Beallit"));
    setWindowTitle(tr("Beállítások"));
    // Closing never deletes the dialog, so it can live on the stack and its widgets stay readable
    // after exec().
    setAttribute(Qt::WA_DeleteOnClose, false);

    GroupBox1 = new QGroupBox(tr("Alapértékek"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    // Only the caption is placed here, in column 0. Each caller places its edit itself because the
    // column spans differ from row to row.
    auto addEdit = [&](QLineEdit*& edit, const char* name, const QString& label, int row) {
        edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        FocusColor::attach(edit);
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        return caption;
    };
    addEdit(Edit6, "Edit6", tr("Alapért. tárgysor"), 0);
    grid->addWidget(Edit6, 0, 1, 1, 3);
    addEdit(Edit7, "Edit7", tr("Adatbázis elérés"), 1);
    // Edit7 spans two columns so that SpeedButton1 fits in column 3 of the same row.
    grid->addWidget(Edit7, 1, 1, 1, 2);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton1->setToolTip(tr("Adatbázis mappa kiválasztása"));
    grid->addWidget(SpeedButton1, 1, 3);
    addEdit(Edit8, "Edit8", tr("Teszt E-Mail cím"), 2);
    grid->addWidget(Edit8, 2, 1, 1, 3);
    addEdit(Edit9, "Edit9", tr("Ha nincs név"), 3);
    Edit9->setMaximumWidth(120);
    grid->addWidget(Edit9, 3, 1);
    CheckBox1 = new QCheckBox(tr("Sorszám megjelenítése"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    grid->addWidget(CheckBox1, 3, 2, 1, 2);
    grid->setColumnStretch(2, 1);

    Button1 = new QPushButton(tr("OK"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(tr("Mégsem"));
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &Tfrm_Beallit::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_Beallit::SpeedButton1Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    // This must run before GroupBox2 is added to the layout and before the FDb widgets are filled
    // below, because it is what creates them.
    buildDatabaseBox();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addStretch(1);
    layout->addLayout(buttons);

    Edit6->setText(m_beall.subject);
    Edit7->setText(m_beall.path);
    Edit8->setText(m_beall.testMail);
    Edit9->setText(m_beall.ifNoName);
    CheckBox1->setChecked(m_beall.counter);

    const DatabaseSettings& db = m_beall.database;
    // Index 1 is the PostgreSQL item. Any other driver text, such as "mysql", shows as SQLite and
    // is saved back as "SQLite" on OK.
    FDbDriver->setCurrentIndex(db.isPostgreSql() ? 1 : 0);
    FDbHost->setText(db.host);
    FDbPort->setValue(db.port);
    FDbName->setText(db.name);
    FDbUser->setText(db.user);
    FDbPwd->setText(db.password);
    if (FDbSSLMode->findText(db.sslMode) < 0)
        FDbSSLMode->addItem(db.sslMode); // a mode typed into the file is shown as it is, not replaced
    FDbSSLMode->setCurrentText(db.sslMode);
    // This is called directly because a combo already at index 0 emits no currentIndexChanged.
    // Without the call, the SQLite case would leave the server fields enabled.
    updateDatabaseFields();
}

void Tfrm_Beallit::buildDatabaseBox()
{
    GroupBox2 = new QGroupBox(tr("Adatbázis"));
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* grid = new QGridLayout(GroupBox2);
    // The caption goes in the given column and the control in the column after it.
    auto addRow = [&](QWidget* control, const char* name, const QString& label, int row, int column) {
        control->setObjectName(QString::fromLatin1(name));
        auto* caption = new QLabel(label);
        caption->setBuddy(control);
        grid->addWidget(caption, row, column);
        grid->addWidget(control, row, column + 1);
    };
    FDbDriver = new QComboBox;
    FDbDriver->addItem(tr("SQLite fájl (egy gép vagy megosztott mappa)"), DatabaseSettings::SQLite);
    FDbDriver->addItem(tr("PostgreSQL szerver (több gép)"), DatabaseSettings::PostgreSQL);
    addRow(FDbDriver, "FDbDriver", tr("Adatbázis típusa"), 0, 0);
    grid->addWidget(FDbDriver, 0, 1, 1, 3);
    FDbHost = new QLineEdit;
    FocusColor::attach(FDbHost);
    addRow(FDbHost, "FDbHost", tr("Szerver"), 1, 0);
    FDbPort = new QSpinBox;
    // setValue clamps to this range, so a port of 70000 in the record shows as 65535 and is saved
    // that way on OK.
    FDbPort->setRange(1, 65535);
    addRow(FDbPort, "FDbPort", tr("Port"), 1, 2);
    FDbName = new QLineEdit;
    FocusColor::attach(FDbName);
    addRow(FDbName, "FDbName", tr("Adatbázis neve"), 2, 0);
    FDbUser = new QLineEdit;
    FocusColor::attach(FDbUser);
    addRow(FDbUser, "FDbUser", tr("Felhasználó"), 2, 2);
    FDbPwd = new QLineEdit;
    FDbPwd->setEchoMode(QLineEdit::Password);
    FocusColor::attach(FDbPwd);
    addRow(FDbPwd, "FDbPwd", tr("Jelszó"), 3, 0);
    FDbSSLMode = new QComboBox;
    for (const char* mode : { "disable", "allow", "prefer", "require", "verify-ca", "verify-full" })
        FDbSSLMode->addItem(QString::fromLatin1(mode));
    FDbSSLMode->setToolTip(tr("Titkosítás a szerver felé. Irodán kívüli szerverhez a verify-full ajánlott: az a "
                              "szerver tanúsítványát és nevét is ellenőrzi."));
    addRow(FDbSSLMode, "FDbSSLMode", tr("SSL mód"), 3, 2);
    grid->setColumnStretch(1, 1);
    // Switching the driver re-runs the enabling, so the server fields and the folder field swap at
    // once.
    connect(FDbDriver, &QComboBox::currentIndexChanged, this, &Tfrm_Beallit::updateDatabaseFields);
}

void Tfrm_Beallit::updateDatabaseFields()
{
    // The server's fields mean something only for PostgreSQL; the folder only for the file.
    const bool server = FDbDriver->currentData().toString() == DatabaseSettings::PostgreSQL;
    // Only the enabled state changes. Disabled fields keep their text, and Button1Click still
    // copies them into the record.
    for (QWidget* w : std::initializer_list<QWidget*> { FDbHost, FDbPort, FDbName, FDbUser, FDbPwd, FDbSSLMode })
        w->setEnabled(server);
    Edit7->setEnabled(!server);
    SpeedButton1->setEnabled(!server);
}

void Tfrm_Beallit::setFolderBrowser(std::function<QString(QWidget*, const QString&)> browser)
{
    folderBrowser() = std::move(browser);
}

void Tfrm_Beallit::showEvent(QShowEvent* event)
{
    WindowPositions::restore(this, Section, false);
    FlatMenuStyle::setUp(this);
    // A fixed size that still fits the texts at the larger font sizes.
    setFixedSize(sizeHint().expandedTo(QSize(436, 194)));
    QDialog::showEvent(event);
}

void Tfrm_Beallit::SpeedButton1Click()
{
    // The browser starts from whatever folder is typed in Edit7.
    const QString folder = browseForFolder(this, Edit7->text());
    // An empty result means a cancel, so the typed folder stays as it was.
    if (!folder.isEmpty())
        Edit7->setText(QDir::toNativeSeparators(folder));
}

void Tfrm_Beallit::Button1Click()
{
    // Every field is copied whatever the driver is. Host, name and user are trimmed, but the
    // password is not, because spaces may be part of it. The SSL mode is taken as text, so a mode
    // that was added from the file survives.
    m_beall.subject = Edit6->text();
    m_beall.path = Edit7->text();
    m_beall.testMail = Edit8->text();
    m_beall.ifNoName = Edit9->text();
    m_beall.counter = CheckBox1->isChecked();
    DatabaseSettings& db = m_beall.database;
    db.driver = FDbDriver->currentData().toString();
    db.host = FDbHost->text().trimmed();
    db.port = FDbPort->value();
    db.name = FDbName->text().trimmed();
    db.user = FDbUser->text().trimmed();
    db.password = FDbPwd->text();
    db.sslMode = FDbSSLMode->currentText();
    MessageBoxes::warning(this, tr("Program újraindítása ajánlott."));
    accept();
}

void Tfrm_Beallit::done(int result)
{
    // Every way of closing, whether OK, Mégsem, Esc or the window's close button, passes through
    // done(), so the position is saved each time.
    WindowPositions::save(this, Section, false);
    QDialog::done(result);
}
