#include "Main.h"

#include "AddressModel.h"
#include "Beallit.h"
#include "ColumnTint.h"
#include "DocumentOpener.h"
#include "FlatMenuStyle.h"
#include "ImageList.h"
#include "ImportExportController.h"
#include "ListController.h"
#include "MainActions.h"
#include "MakerContact.h"
#include "MessageBoxes.h"
#include "Nevjegy.h"
#include "NewsletterController.h"
#include "NewsletterEditor.h"
#include "Readme.h"
#include "SendingController.h"
#include "WindowPositions.h"
#include "db/PgConnection.h"
#include "logo.h"

#include <QAction>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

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
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    buildActions();
    buildLayout();
    connectOwnActions();
    createControllers();
}

void Tfrm_Main::createControllers()
{
    // Each page's behaviour lives in its own controller, handed the actions and controls it works with.
    auto* list
        = new ListController(m_actions, Tbl, m_db, ListControls { this, DBGrid1, Edit2, StatusPanel[0], PageControl1 });
    m_newsletter = new NewsletterController(m_actions, m_settings.beall,
        NewsletterControls { this, SynEdit1, Edit1, ListBox2, BitBtn1, BitBtn2, PopupMenu3, StatusPanel[2], Visszavon2,
            Kivg2, Msol2, Beilleszt2, Mindetkijell2 });
    auto* sending = new SendingController(m_actions, Tbl, m_db, m_settings,
        SendingControls { this, ListBox1, StatusBar1, FHost, FPort, FUser, FPwd, FFromEmil, FNev, FCeg, FCAFile,
            FCAFileBrowse, FVerifyCert, FAttachMode, FUnsubscribeMail, FUnsubscribeUrl, FMaxPerHour, ComboBox1 },
        [newsletter = m_newsletter] { return newsletter->currentContent(); });
    m_sending = sending;
    new ImportExportController(m_actions, Tbl, DBGrid1, m_settings.beall, this);
    // A new recipient saved with "visszaigazolás?" ticked gets its group's confirmation mail.
    connect(list, &ListController::newRecordSaved, sending, [sending](bool confirm, const QVariantList& record) {
        if (confirm)
            sending->sendConfirmation(record);
    });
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
        a->setIcon(ImageList::icon(def.image));
        addAction(a);
        m_actions.*def.slot = a;
    }
}

void Tfrm_Main::connectOwnActions()
{
    connect(m_actions.aBezar, &QAction::triggered, this, &QWidget::close);
    connect(m_actions.aTalcara, &QAction::triggered, this, &Tfrm_Main::aTalcaraExecute);
    connect(m_actions.aElozo, &QAction::triggered, this, &Tfrm_Main::aElozoExecute);
    // The actions keep the size within 8 to 10; a larger size from the settings file stays until decreased.
    connect(m_actions.aBetuNovel, &QAction::triggered, this, [this] {
        const int size = m_settings.beall.fontSize;
        setFontSizeSetting(size < 10 ? size + 1 : size);
    });
    connect(m_actions.aBetuCsokkent, &QAction::triggered, this, [this] {
        const int size = m_settings.beall.fontSize;
        setFontSizeSetting(size > 8 ? size - 1 : size);
    });
    connect(m_actions.aSugo, &QAction::triggered, this,
        [this] { DocumentOpener::open(programFile(QStringLiteral("Help/index.htm"))); });
    connect(m_actions.aUjdonsag, &QAction::triggered, this,
        [this] { DocumentOpener::open(programFile(QStringLiteral("Ujdonsag.exe"))); });
    connect(m_actions.aVelmira, &QAction::triggered, this, [] { DocumentOpener::open(MakerContact::homePage()); });
    connect(m_actions.aLevelkuld, &QAction::triggered, this,
        [] { DocumentOpener::open(QStringLiteral("mailto:") + MakerContact::mailAddress()); });
    connect(m_actions.aBeallit, &QAction::triggered, this, [this] {
        Tfrm_Beallit dialog(m_settings.beall, this);
        dialog.exec();
    });
    connect(m_actions.aFontos, &QAction::triggered, this, [this] { (new Tfrm_Readme(this))->exec(); });
    connect(m_actions.aNevjegy, &QAction::triggered, this, [this] { (new Tfrm_Nevjegy(this))->exec(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, &Tfrm_Main::PageControl1Change);

    connect(Tbl, &AddressTable::afterScroll, this, [this] {
        StatusPanel[0]->setText(QStringLiteral("%1 / %2").arg(Tbl->recordCount()).arg(Tbl->position()));
        Tray->setToolTip(QStringLiteral("Brenoda: ") + StatusPanel[0]->text());
        if (Tbl->position() > 0)
            DBGrid1->selectRow(Tbl->position() - 1);
    });
}

Tfrm_Main::~Tfrm_Main()
{
    if (!m_closed && Tbl)
        Tbl->close();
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
    FCAFile->setText(smtp.caFile);
    FVerifyCert->setChecked(smtp.verifyCert);
    FAttachMode->setCurrentIndex(smtp.uueAttachments() ? 1 : 0);
    FUnsubscribeMail->setText(smtp.unsubscribeMail);
    FUnsubscribeUrl->setText(smtp.unsubscribeUrl);
    FMaxPerHour->setValue(m_settings.maxPerHour);
    WindowPositions::setFontSize(m_settings.beall.fontSize);
    if (m_settings.pathWasReset())
        MessageBoxes::error(this, tr("Nem létező adatbázis mappa, alapértelmezés visszaállítva."));
    if (!m_settings.errorString().isEmpty())
        MessageBoxes::error(this, m_settings.errorString());
    // Bounds that would leave the window where it cannot be reached (off every screen, wider than all of them)
    // give the designed ones.
    const QRect designed(Settings::DefaultLeft, Settings::DefaultTop, Settings::DefaultWidth, Settings::DefaultHeight);
    setGeometry(WindowPositions::isReachable(m_settings.mainBounds) ? m_settings.mainBounds : designed);
    ComboBox1->setCurrentIndex(m_settings.delay >= 0 && m_settings.delay < ComboBox1->count() ? m_settings.delay : -1);
    setWindowTitle(Caption);
}

void Tfrm_Main::tellPasswordNotRemembered()
{
    if (!m_settings.passwordNotRemembered() || m_passwordNoticeShown)
        return;
    m_passwordNoticeShown = true;
    MessageBoxes::info(this,
        tr("A rendszer jelszótára nem érhető el, ezért a jelszó csak a program bezárásáig "
           "marad meg; a beállítások fájljába nem kerül."));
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
    smtp.caFile = FCAFile->text();
    smtp.verifyCert = FVerifyCert->isChecked();
    smtp.attachments = FAttachMode->currentData().toString();
    smtp.unsubscribeMail = FUnsubscribeMail->text();
    smtp.unsubscribeUrl = FUnsubscribeUrl->text();
    m_settings.maxPerHour = FMaxPerHour->value();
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
    QString folderError;
    if (!m_settings.prepareFolder(&folderError))
        MessageBoxes::error(this, folderError);
    readSettings();
    Edit1->setText(m_settings.beall.subject);
    if (!m_settings.smtp.password.isEmpty())
        tellPasswordNotRemembered();
    connect(FPwd, &QLineEdit::editingFinished, this, [this] {
        if (!FPwd->text().isEmpty())
            tellPasswordNotRemembered();
    });

    m_db.setBusyObserver([this](Database::BusyState state, int waitedMs) { databaseBusy(state, waitedMs); });
    // A server that cannot be reached ends the start like a damaged file: the list never falls back to the local
    // file unnoticed when a shared server was chosen.
    const bool opened = m_settings.beall.database.isPostgreSql()
        ? m_db.openServerForMailer(PgConnectOptions::fromSettings(m_settings.beall.database),
            [this](const QString& location) {
                return MessageBoxes::askDefaultNo(this,
                    tr("A(z) %1 adatbázis üres. Létrehozza benne a címlista tábláit és a névnapokat?").arg(location),
                    tr("Megerősítés"));
            })
        : m_db.openForMailer(m_settings.beall.path);
    if (!opened) {
        MessageBoxes::error(this, tr("Adatbázis megnyitása sikertelen") + u'\n' + m_db.errorString());
        return false;
    }
    if (!Tbl->open()) {
        MessageBoxes::error(this, tr("Adatbázis megnyitása sikertelen") + u'\n' + Tbl->errorString());
        return false;
    }

    // Hints go to the status bar (event()); the hint window is light orange.
    QPalette hintColours = QToolTip::palette();
    hintColours.setColor(QPalette::ToolTipBase, QColor(255, 218, 181));
    hintColours.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(hintColours);

    if (m_settings.beall.lastFile.isEmpty())
        m_settings.beall.lastFile = Settings::NonameFile;
    // The newsletter page loads the current file, learning its encoding and line breaks for saving.
    m_newsletter->loadLastFile();
    return true;
}

void Tfrm_Main::databaseBusy(Database::BusyState state, int waitedMs)
{
    QLabel* panel = StatusPanel[1];
    switch (state) {
    case Database::BusyState::Waiting:
        // A commit of another computer takes milliseconds; only a longer wait is worth a word.
        if (waitedMs < 300)
            return;
        panel->setText(tr("Várakozás az adatbázisra: egy másik program használja (%1 mp)").arg(waitedMs / 1000 + 1));
        break;
    case Database::BusyState::Blocked:
        panel->setText(tr("Az adatbázist egy másik program foglalja, várakozás a felszabadulására..."));
        break;
    case Database::BusyState::Free:
        panel->clear();
        // Rows read while the database was held stayed empty: read them again.
        if (Tbl->isOpen())
            Tbl->refreshRows();
        return;
    }
    // Called from inside the waiting statement: paint the panel now, without running the event loop (which could
    // start another statement on the same connection). A wait met while any part of the window paints (the grid
    // reads its rows while it paints) shows when that painting ends: painting the panel inside another painting
    // breaks the window's backing store.
    // A widget painted through the window's backing store paints into the store's own device, so that device,
    // not the widget, tells that a painting is under way.
    QBackingStore* store = backingStore();
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    const bool painting = paintingActive() || (store && store->paintDevice() && store->paintDevice()->paintingActive())
        || std::any_of(widgets.cbegin(), widgets.cend(), [](const QWidget* w) { return w->paintingActive(); });
    if (!painting)
        panel->repaint();
}

void Tfrm_Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The system's own show events (a window restored from the task bar) do not count as showing the window.
    if (!event->spontaneous())
        FormShow();
}

void Tfrm_Main::FormShow()
{
    // The tint marks the column the list is ordered by, which need not be the first one after a return from the
    // tray.
    ColumnTint::apply(DBGrid1, Tbl->orderField());
    WindowPositions::setFontSize(m_settings.beall.fontSize);
    WindowPositions::applyFontSize(this);
    FlatMenuStyle::setUp(this);
    (new Tfrm_Logo(this))->show();
    DBGrid1->setFocus();
}

void Tfrm_Main::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        // The newsletter may still need saving; then the run must end before the address table closes.
        if (!m_newsletter->readyToClose()) {
            event->ignore();
            return;
        }
        m_sending->shutdown();
        m_closed = true;
        Tbl->close();
        writeSettings();
        Tray->hide();
        emit closed();
    }
    event->accept();
}

bool Tfrm_Main::event(QEvent* event)
{
    // The current hint goes to status panel 1 instead of replacing the whole status bar.
    if (event->type() == QEvent::StatusTip) {
        StatusPanel[1]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool Tfrm_Main::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid1 && event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(watched, event);
}

QList<int> Tfrm_Main::gridColumnWidths(int gridWidth)
{
    static const double factors[] = { 0.33, 0.33, 0.10, 0.16, 0.07 };
    QList<int> widths;
    for (double f : factors)
        widths.append(static_cast<int>((gridWidth - 33) * f));
    return widths;
}

void Tfrm_Main::FormResize()
{
    const QList<int> widths = gridColumnWidths(DBGrid1->width());
    for (int column = 0; column < widths.size() && column < DBGrid1->model()->columnCount(); ++column)
        DBGrid1->setColumnWidth(column, qMax(0, widths[column]));
}

void Tfrm_Main::PageControl1Change(int index)
{
    QWidget* page = PageControl1->widget(index);
    int enabledTag = 0;
    if (page->objectName() == QLatin1String("TabSheet1"))
        enabledTag = 2;
    else if (page->objectName() == QLatin1String("TabSheet2"))
        enabledTag = 1;
    else
        return;
    for (QAction* a : m_actions.all()) {
        const int tag = a->property("tag").toInt();
        if (tag == 1 || tag == 2)
            a->setEnabled(tag == enabledTag);
    }
    if (enabledTag == 2)
        DBGrid1->setFocus();
    else
        SynEdit1->setFocus();
}

void Tfrm_Main::aTalcaraExecute()
{
    if (m_trayAvailable) {
        hide();
        Tray->show();
    } else {
        showMinimized();
    }
}

void Tfrm_Main::aElozoExecute()
{
    Tray->hide();
    if (isHidden()) {
        show();
    } else {
        showNormal();
        FormShow();
    }
    raise();
    activateWindow();
}

void Tfrm_Main::setFontSizeSetting(int points)
{
    m_settings.beall.fontSize = points;
    WindowPositions::setFontSize(points);
    WindowPositions::applyFontSize(this);
}

QString Tfrm_Main::programFile(const QString& name) const
{
    return QDir(m_settings.paths().programFolder).filePath(name);
}
