#include "Main.h"

#include "AddressModel.h"
#include "ColumnTint.h"
#include "ListController.h"
#include "MainActions.h"
#include "MessageBoxes.h"
#include "NewsletterEditor.h"
#include "TextCodec.h"
#include "WindowPositions.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const QString Caption = QStringLiteral("Brenoda V%1").arg(QStringLiteral(BRENODA_VERSION));
}

Tfrm_Main::Tfrm_Main(const AppPaths& paths, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(paths)
{
    setObjectName(QStringLiteral("frm_Main"));
    setGeometry(Settings::DefaultLeft, Settings::DefaultTop, Settings::DefaultWidth, Settings::DefaultHeight);
    Tbl = new AddressTable(m_db, this);
    Tbl->setObjectName(QStringLiteral("Tbl"));
    buildActions();
    buildLayout();
    createControllers();
}

void Tfrm_Main::createControllers()
{
    // Each page's behaviour lives in its own controller, which finds its actions and controls by name.
    new ListController(this);
}

void Tfrm_Main::buildActions()
{
    for (const ActionDef& def : mainActionDefs()) {
        auto* a = new QAction(tr(def.caption), this);
        a->setObjectName(QString::fromLatin1(def.name));
        const QString hint = *def.hint ? tr(def.hint) : tr(def.caption);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
        a->setProperty("tag", def.tag);
        a->setProperty("category", tr(def.category));
        a->setProperty("imageIndex", def.image);
        addAction(a);
    }
    connect(action(QStringLiteral("aBezar")), &QAction::triggered, this, &QWidget::close);
}

QAction* Tfrm_Main::action(const QString& name) const { return findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }

Tfrm_Main::~Tfrm_Main()
{
    if (!m_closed && Tbl)
        Tbl->close();
}

void Tfrm_Main::buildLayout()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);

    auto* listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("TabSheet1"));
    auto* listLayout = new QVBoxLayout(listPage);
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    listLayout->addWidget(Edit2);
    auto* splitter = new QSplitter(Qt::Vertical);
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_model = new AddressModel(*Tbl, this);
    DBGrid1->setModel(m_model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    splitter->addWidget(DBGrid1);
    splitter->addWidget(ListBox1);
    listLayout->addWidget(splitter);
    PageControl1->addTab(listPage, tr("Címlista"));

    auto* letterPage = new QWidget;
    letterPage->setObjectName(QStringLiteral("TabSheet2"));
    auto* letterLayout = new QVBoxLayout(letterPage);
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    SynEdit1 = new NewsletterEditor;
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    letterLayout->addWidget(Edit1);
    letterLayout->addWidget(SynEdit1);
    PageControl1->addTab(letterPage, tr("Brenoda"));

    auto* settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("TabSheet3"));
    auto* form = new QFormLayout(settingsPage);
    auto addEdit = [&](QLineEdit*& edit, const char* name, const QString& label) {
        edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(label, edit);
    };
    addEdit(FHost, "FHost", tr("Kiszolgáló (kötelező)"));
    addEdit(FFromEmil, "FFromEmil", tr("Küldő E-Mail cím (kötelező)"));
    addEdit(FUser, "FUser", tr("Felhasználó név"));
    addEdit(FPwd, "FPwd", tr("Jelszó"));
    FPwd->setEchoMode(QLineEdit::Password);
    addEdit(FPort, "FPort", tr("Port"));
    addEdit(FCeg, "FCeg", tr("Cég neve"));
    addEdit(FNev, "FNev", tr("Küldő neve"));
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItem(tr("0,5 sec"));
    for (int i = 1; i <= 9; ++i)
        ComboBox1->addItem(tr("%1 sec").arg(i));
    form->addRow(tr("Időzítés"), ComboBox1);
    PageControl1->addTab(settingsPage, tr("Beállítások"));

    static const int widths[3] = {75, 150, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel;
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanel[i], i == 1 ? 1 : 0);
    }

    connect(Tbl, &AddressTable::afterScroll, this, [this] {
        StatusPanel[0]->setText(QStringLiteral("%1 / %2").arg(Tbl->recordCount()).arg(Tbl->position()));
        if (Tbl->position() > 0)
            DBGrid1->selectRow(Tbl->position() - 1);
    });
}

void Tfrm_Main::readSettings()
{
    m_settings.read();
    const SmtpSettings& smtp = m_settings.smtp;
    FNev->setText(smtp.fromName);
    FCeg->setText(smtp.fromOrganization);
    FHost->setText(smtp.host);
    FPwd->setText(smtp.password);
    FPort->setText(smtp.port);
    FUser->setText(smtp.userName);
    FFromEmil->setText(smtp.from);
    WindowPositions::setFontSize(m_settings.beall.fontSize);
    if (m_settings.pathWasReset())
        MessageBoxes::error(this, tr("Nem létező adatbázis mappa, alapértelmezés visszaállítva."));
    if (!m_settings.errorString().isEmpty())
        MessageBoxes::error(this, m_settings.errorString());
    setGeometry(m_settings.mainBounds);
    ComboBox1->setCurrentIndex(m_settings.delay >= 0 && m_settings.delay < ComboBox1->count() ? m_settings.delay : -1);
    setWindowTitle(Caption);
}

bool Tfrm_Main::writeSettings()
{
    SmtpSettings& smtp = m_settings.smtp;
    smtp.fromName = FNev->text();
    smtp.fromOrganization = FCeg->text();
    smtp.host = FHost->text();
    smtp.password = FPwd->text();
    smtp.port = FPort->text();
    smtp.userName = FUser->text();
    smtp.from = FFromEmil->text();
    const QRect frame(geometry());
    m_settings.mainBounds = frame;
    m_settings.delay = ComboBox1->currentIndex();
    if (!m_settings.write()) {
        MessageBoxes::error(this, m_settings.errorString());
        return false;
    }
    return true;
}

bool Tfrm_Main::startUp()
{
    if (!m_settings.paths().ensureSettingsFolder())
        MessageBoxes::error(this, tr("A beállítások mappája nem hozható létre: %1")
                                      .arg(QDir::toNativeSeparators(m_settings.paths().settingsFolder)));
    readSettings();
    Edit1->setText(m_settings.beall.subject);

    if (!m_db.openForMailer(m_settings.beall.path)) {
        MessageBoxes::error(this, tr("Adatbázis megnyitása sikertelen") + u'\n' + m_db.errorString());
        return false;
    }
    if (!Tbl->open()) {
        MessageBoxes::error(this, tr("Adatbázis megnyitása sikertelen") + u'\n' + Tbl->errorString());
        return false;
    }

    if (m_settings.beall.lastFile.isEmpty())
        m_settings.beall.lastFile = Settings::NonameFile;
    QFile letter(m_settings.beall.lastFile);
    if (letter.exists() && letter.open(QIODevice::ReadOnly))
        SynEdit1->setPlainText(TextCodec::decode(letter.readAll()).text);
    return true;
}

void Tfrm_Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void Tfrm_Main::FormShow()
{
    ColumnTint::apply(DBGrid1, AddressModel::fieldName(0));
    WindowPositions::applyFontSize(this);
    DBGrid1->setFocus();
}

void Tfrm_Main::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        Tbl->close();
        writeSettings();
    }
    event->accept();
}
