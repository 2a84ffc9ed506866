// The main window's layout: tool bars, the three pages, the status bar, the main menu, the pop-up menus and the
// tray icon. Behaviour lives in Main.cpp.
#include "Main.h"

#include "AddressModel.h"
#include "FocusColor.h"
#include "ImageList.h"
#include "NewsletterEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Each bar is created without a parent and is owned by whatever layout or window it is later added
// to. It is fixed to 16×16 icons and cannot float free of the window.
QToolBar* makeToolBar(const char* name, const QString& title)
{
    auto* bar = new QToolBar(title);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    bar->setFloatable(false);
    return bar;
}

/** Adds @p actions to @p target in order; a null entry adds a separator. */
void addActionList(QWidget* target, std::initializer_list<QAction*> actions)
{
    // The list must hold already-built actions: an action still null at this point would quietly
    // turn into a separator instead of an entry.
    for (QAction* action : actions) {
        if (!action) {
            // Separators are added only for menus and tool bars; on any other widget type a null
            // entry is skipped.
            if (auto* menu = qobject_cast<QMenu*>(target))
                menu->addSeparator();
            else if (auto* bar = qobject_cast<QToolBar*>(target))
                bar->addSeparator();
            continue;
        }
        target->addAction(action);
    }
}

// The menu is parented to the window, so it lives as long as the window does. Pop-up menus pass no
// title, which leaves the title empty.
QMenu* makeMenu(QWidget* parent, const char* name, const QString& title = QString())
{
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

/** Gives every tool button of @p bar the designed size, with captions under the icons. */
void sizeButtons(QToolBar* bar, const QSize& size)
{
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Only buttons that exist when this runs get the size, so anything added to the bar later must
    // be sized by hand, as the newsletter page does for its field and preview buttons.
    for (QAction* a : bar->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            button->setMinimumSize(size);
    }
}

void attachDropDown(QToolBar* bar, QAction* action, QMenu* menu)
{
    // The action must already be on @p bar; otherwise there is no button to cast and the following
    // calls have nothing to act on.
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    button->setMenu(menu);
    // With this mode a click on the button's main part still triggers the action, and only its
    // arrow opens @p menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
}

} // namespace

// The order matters: the menus come first because the pages and the tray attach PopupMenu3, 5, 6,
// 8 and pmTray to their buttons and icon, and the pages need the tab widget before they can add
// themselves to it.
void Tfrm_Main::buildLayout()
{
    setWindowIcon(ImageList::programIcon());
    // Set on the window, this font is inherited by every child widget that does not set its own,
    // such as the list title that sets Arial.
    QFont font(QStringLiteral("Tahoma"), 8);
    setFont(font);

    buildMenus();
    buildToolBars();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setIconSize(QSize(16, 16));
    setCentralWidget(PageControl1);
    buildListPage();
    buildLetterPage();
    buildSettingsPage();
    // The window opens on the address list, the first of the three tabs added above.
    PageControl1->setCurrentIndex(0);

    buildStatusBar();
    buildTray();
}

void Tfrm_Main::buildMenus()
{
    // menuBar() creates the window's bar on its first call; the name is then set on that bar.
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Each top-level menu's own action is named after the menu plus "Item" and carries the
    // property tag 1.
    auto topEntry = [this](const char* name, const QString& title, std::initializer_list<QAction*> entries) {
        QMenu* menu = makeMenu(this, name, title);
        addActionList(menu, entries);
        menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        menu->menuAction()->setProperty("tag", 1);
        MainMenu1->addMenu(menu);
    };
    topEntry("mnRekordok", tr("Rekordok"),
        { m_actions.aUj, m_actions.aSzerkeszt, m_actions.aTorol, nullptr, m_actions.aExcelbe, m_actions.aHtml, nullptr,
            m_actions.aCsoportSzerkeszt, nullptr, m_actions.aKeres, m_actions.aSzur, nullptr, m_actions.aBont,
            m_actions.aImport, nullptr, m_actions.aTalcara, m_actions.aBezar });
    topEntry("mnKuldes", tr("Küldés"),
        { m_actions.aElonezet, nullptr, m_actions.aTesztKuld, m_actions.aInicializal, nullptr, m_actions.aKuld,
            m_actions.aSzunet });
    topEntry("mnRendszer", tr("Rendszer"), { m_actions.aBeallit });
    topEntry("mnSugo", tr("Súgó"),
        { m_actions.aSugo, nullptr, m_actions.aUjdonsag, nullptr, m_actions.aFontos, m_actions.aVelmira,
            m_actions.aLevelkuld, nullptr, m_actions.aNevjegy });

    // PopupMenu1 opens from the address grid's context-menu handler set up in the list page.
    PopupMenu1 = makeMenu(this, "PopupMenu1");
    addActionList(PopupMenu1,
        { m_actions.aUj, m_actions.aSzerkeszt, m_actions.aTorol, nullptr, m_actions.aKeres, m_actions.aSzur, nullptr,
            m_actions.aKuld, m_actions.aSzunet });
    // pmTray becomes the tray icon's context menu in buildTray, so it has to exist before that
    // runs.
    pmTray = makeMenu(this, "pmTray");
    addActionList(pmTray, { m_actions.aElozo, nullptr, m_actions.aKuld, m_actions.aSzunet, nullptr, m_actions.aBezar });

    // These editing entries are the window's own actions, not MainActions members.
    // WidgetWithChildrenShortcut confines their keys to the widget holding the action and its
    // children, so Ctrl+Z, Ctrl+C and the others do not become window-wide shortcuts.
    auto editEntry = [this](QAction*& entry, const char* name, const QString& caption, const char* keys, int image) {
        entry = new QAction(caption, this);
        entry->setObjectName(QString::fromLatin1(name));
        entry->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        entry->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        entry->setIcon(ImageList::icon(image));
    };
    editEntry(Visszavon2, "Visszavon2", tr("Visszavon"), "Ctrl+Z", 22);
    editEntry(Kivg2, "Kivg2", tr("Kivág"), "Ctrl+X", 19);
    editEntry(Msol2, "Msol2", tr("Másol"), "Ctrl+C", 20);
    editEntry(Beilleszt2, "Beilleszt2", tr("Beilleszt"), "Ctrl+V", 21);
    editEntry(Mindetkijell2, "Mindetkijell2", tr("Mindet kijelöl"), "Ctrl+A", -1);
    // The editing entries and the file actions are mixed in one menu, which both the subject line
    // and the editor open.
    PopupMenu2 = makeMenu(this, "PopupMenu2");
    PopupMenu2->addAction(Visszavon2);
    PopupMenu2->addSeparator();
    addActionList(PopupMenu2, { m_actions.aUjFile, m_actions.aMegnyit, m_actions.aElment, m_actions.aMentMaskent });
    PopupMenu2->addSeparator();
    PopupMenu2->addActions({ Kivg2, Msol2, Beilleszt2 });
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(Mindetkijell2);

    // Field-insertion entries are added at start-up; they belong to the menu and keep the standard look.
    PopupMenu3 = makeMenu(this, "PopupMenu3");
    // PopupMenu4 opens from the error list's context-menu handler in the list page.
    PopupMenu4 = makeMenu(this, "PopupMenu4");
    addActionList(PopupMenu4, { m_actions.aHibaTorol, m_actions.aUgrik });
    // PopupMenu5, PopupMenu6 and PopupMenu8 are the drop-downs attached to the aSzur, aElment and
    // aUj tool buttons.
    PopupMenu5 = makeMenu(this, "PopupMenu5");
    addActionList(PopupMenu5, { m_actions.aSzur, m_actions.aUdvozlo });
    PopupMenu6 = makeMenu(this, "PopupMenu6");
    addActionList(PopupMenu6, { m_actions.aElment, m_actions.aMentMaskent });
    PopupMenu8 = makeMenu(this, "PopupMenu8");
    addActionList(PopupMenu8, { m_actions.aUj, m_actions.aImport });
}

void Tfrm_Main::buildToolBars()
{
    // ToolBar1 and ToolBar2 are added to the window itself, so they stay visible whatever tab is
    // open.
    ToolBar1 = makeToolBar("ToolBar1", tr("Rendszer"));
    addActionList(ToolBar1,
        { m_actions.aBeallit, nullptr, m_actions.aBetuNovel, m_actions.aBetuCsokkent, nullptr, m_actions.aExcelbe,
            m_actions.aHtml, nullptr, m_actions.aSugo, m_actions.aVelmira, m_actions.aLevelkuld, m_actions.aUjdonsag,
            nullptr, m_actions.aBezar });
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // The captioned bar does not fit beside the small one at the designed width: it takes its own band.
    addToolBarBreak(Qt::TopToolBarArea);

    ToolBar2 = makeToolBar("ToolBar2", tr("Küldés"));
    addActionList(ToolBar2,
        { m_actions.aTalcara, nullptr, m_actions.aTesztKuld, m_actions.aInicializal, nullptr, m_actions.aKuld,
            m_actions.aSzunet });
    // Sized after its actions are added, because sizeButtons only reaches buttons that already
    // exist.
    sizeButtons(ToolBar2, QSize(78, 36));
    addToolBar(Qt::TopToolBarArea, ToolBar2);
}

void Tfrm_Main::buildListPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ToolBar3 sits inside the tab page rather than in the window's tool bar area, so it shows
    // only while the address list is open.
    ToolBar3 = makeToolBar("ToolBar3", tr("Címlista"));
    addActionList(ToolBar3,
        { m_actions.aUj, m_actions.aSzerkeszt, m_actions.aTorol, nullptr, m_actions.aSzur, nullptr, m_actions.aImport,
            nullptr, m_actions.aHibaTorol });
    sizeButtons(ToolBar3, QSize(69, 36));
    // Both drop-downs depend on buildMenus having already created PopupMenu8 and PopupMenu5.
    attachDropDown(ToolBar3, m_actions.aUj, PopupMenu8);
    attachDropDown(ToolBar3, m_actions.aSzur, PopupMenu5);
    layout->addWidget(ToolBar3);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(28);
    auto* titleLayout = new QHBoxLayout(Panel1);
    titleLayout->setContentsMargins(3, 2, 3, 2);
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFixedWidth(117);
    titleLayout->addWidget(Edit2);
    auto* title = new QLabel(tr("Brenoda küldés adatbázis"));
    title->setObjectName(QStringLiteral("Panel1Caption"));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    title->setFont(titleFont);
    // The title text takes the palette's highlight colour, so it follows the current colour
    // scheme.
    QPalette titleColours = title->palette();
    titleColours.setColor(QPalette::WindowText, titleColours.color(QPalette::Highlight));
    title->setPalette(titleColours);
    title->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(title, 1);
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Tbl is dereferenced here, so the address table must be set before buildLayout runs, and the
    // model is owned by the window.
    m_model = new AddressModel(*Tbl, this);
    DBGrid1->setModel(m_model);
    // Whole single rows are selected, and the grid cannot be edited in place.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A table view reports the request point in viewport coordinates, so the viewport, not the
    // view, maps it to the screen.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(at)); });
    // Every event of the grid also passes through this window's eventFilter.
    DBGrid1->installEventFilter(this);

    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { PopupMenu4->popup(ListBox1->viewport()->mapToGlobal(at)); });
    // A double-click goes through aUgrik, so it acts exactly like the error list's menu entry and
    // follows that action's enabled state.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { m_actions.aUgrik->trigger(); });
    Splitter1->addWidget(DBGrid1);
    Splitter1->addWidget(ListBox1);
    // Extra height goes to the grid while the error list keeps its size. Neither pane can be
    // collapsed, and the pair starts out in a 400 to 91 ratio.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setSizes({ 400, 91 });
    layout->addWidget(Splitter1, 1);

    PageControl1->addTab(page, ImageList::icon(18), tr("Címlista"));
}

void Tfrm_Main::buildLetterPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar4 = makeToolBar("ToolBar4", tr("Brenoda"));
    // The trailing null adds the separator between the file buttons and the field button.
    addActionList(ToolBar4, { m_actions.aUjFile, m_actions.aMegnyit, m_actions.aElment, nullptr });
    // tbMezok is a plain button rather than an action, and InstantPopup makes any click on it open
    // the field menu.
    tbMezok = new QToolButton;
    tbMezok->setObjectName(QStringLiteral("tbMezok"));
    tbMezok->setText(tr("Mezők"));
    tbMezok->setToolTip(tr("Mező beszúrása"));
    tbMezok->setStatusTip(tr("Mező beszúrása"));
    tbMezok->setIcon(ImageList::icon(18));
    tbMezok->setMenu(PopupMenu3);
    tbMezok->setPopupMode(QToolButton::InstantPopup);
    ToolBar4->addWidget(tbMezok);
    sizeButtons(ToolBar4, QSize(56, 36));
    // A widget added to a tool bar does not take the bar's button style, so the caption-under-icon
    // style and the size are set on it directly.
    tbMezok->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbMezok->setMinimumSize(56, 36);
    ToolBar4->addSeparator();
    // The preview action is added after sizeButtons has run, so its button gets the style and size
    // by hand just below.
    ToolBar4->addAction(m_actions.aElonezet);
    if (auto* preview = qobject_cast<QToolButton*>(ToolBar4->widgetForAction(m_actions.aElonezet))) {
        preview->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        preview->setMinimumSize(56, 36);
    }
    // aElment's button gets a drop-down with both save entries.
    attachDropDown(ToolBar4, m_actions.aElment, PopupMenu6);
    layout->addWidget(ToolBar4);

    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The subject and attachment panel keeps a fixed height, and the editor below takes the rest
    // of the page.
    Panel2->setFixedHeight(116);
    auto* grid = new QGridLayout(Panel2);
    grid->setContentsMargins(6, 4, 6, 4);
    auto* subjectLabel = new QLabel(tr("tárgy"));
    subjectLabel->setObjectName(QStringLiteral("Label5"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The subject line's own context menu is replaced by PopupMenu2 in the loop at the end of this
    // method.
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    subjectLabel->setBuddy(Edit1);
    grid->addWidget(subjectLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    auto* attachLabel = new QLabel(tr("csatolt file"));
    attachLabel->setObjectName(QStringLiteral("Label6"));
    ListBox2 = new QListWidget;
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    attachLabel->setBuddy(ListBox2);
    grid->addWidget(attachLabel, 1, 0, Qt::AlignTop);
    // The attachment list spans rows 1 and 2, so the add button sits beside its top and the remove
    // button below that. Row 2 takes the extra height.
    grid->addWidget(ListBox2, 1, 1, 2, 1);
    BitBtn1 = new QToolButton;
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(ImageList::icon(25));
    BitBtn1->setToolTip(tr("Csatolt file hozzáadása"));
    BitBtn2 = new QToolButton;
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setIcon(ImageList::icon(2));
    BitBtn2->setToolTip(tr("Kijelölt csatolt file törlése"));
    grid->addWidget(BitBtn1, 1, 2, Qt::AlignTop);
    grid->addWidget(BitBtn2, 2, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    layout->addWidget(Panel2);

    SynEdit1 = new NewsletterEditor;
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    SynEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(SynEdit1, 1);
    // The subject line and the editor share PopupMenu2, each mapping the request point from its
    // own coordinates.
    for (QWidget* w : { static_cast<QWidget*>(Edit1), static_cast<QWidget*>(SynEdit1) }) {
        connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& at) { PopupMenu2->popup(w->mapToGlobal(at)); });
    }

    PageControl1->addTab(page, ImageList::icon(7), tr("Brenoda"));
}

void Tfrm_Main::buildSettingsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* layout = new QVBoxLayout(page);

    GroupBox1 = new QGroupBox(tr("Levélküldés"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    int row = 0;
    // row is captured by reference and advanced on each call, so the edits are laid out in call
    // order. For example, FHost lands on row 0 and FCAFile on row 7, which leaves row at 8.
    auto addEdit = [&](QLineEdit*& edit, const char* name, const QString& label) {
        edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(320);
        FocusColor::attach(edit);
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    };
    addEdit(FHost, "FHost", tr("Kiszolgáló (kötelező)"));
    addEdit(FFromEmil, "FFromEmil", tr("Küldő E-Mail cím (kötelező)"));
    addEdit(FUser, "FUser", tr("Felhasználó (általában nem kötelező)"));
    addEdit(FPwd, "FPwd", tr("Jelszó (általában nem kötelező)"));
    FPwd->setEchoMode(QLineEdit::Password);
    FPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    addEdit(FPort, "FPort", tr("Port (kötelező, általában 25 port)"));
    FPort->setMaximumWidth(80);
    addEdit(FCeg, "FCeg", tr("Cég neve"));
    addEdit(FNev, "FNev", tr("Küldő neve"));
    addEdit(FCAFile, "FCAFile", tr("Tanúsítvány (CA) file"));
    FCAFileBrowse = new QToolButton;
    FCAFileBrowse->setObjectName(QStringLiteral("FCAFileBrowse"));
    FCAFileBrowse->setAutoRaise(true);
    FCAFileBrowse->setIcon(ImageList::icon(25));
    FCAFileBrowse->setToolTip(tr("Tanúsítvány (CA) file kiválasztása"));
    // row - 1 is the row addEdit has just used, so the browse button sits beside the CA file edit,
    // for example at row 7, column 2.
    grid->addWidget(FCAFileBrowse, row - 1, 2, Qt::AlignLeft);
    FVerifyCert = new QCheckBox(tr("Tanúsítvány ellenőrzése"));
    FVerifyCert->setObjectName(QStringLiteral("FVerifyCert"));
    FVerifyCert->setChecked(true);
    FVerifyCert->setToolTip(tr("Kikapcsolni csak felhasználónév nélkül lehet"));
    // The check box uses the next free row and then advances it, for example from 8 to 9.
    grid->addWidget(FVerifyCert, row++, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    layout->addWidget(GroupBox1);

    GroupBox3 = new QGroupBox(tr("Hírlevél"));
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* letterGrid = new QGridLayout(GroupBox3);
    FAttachMode = new QComboBox;
    FAttachMode->setObjectName(QStringLiteral("FAttachMode"));
    // The item data keeps a fixed key beside the translated caption, so code can read "MIME" or
    // "UUE" whatever the visible text is.
    FAttachMode->addItem(tr("MIME (ajánlott)"), QStringLiteral("MIME"));
    FAttachMode->addItem(tr("UUE (régi)"), QStringLiteral("UUE"));
    FocusColor::attach(FAttachMode);
    auto* attachLabel = new QLabel(tr("Csatolás módja"));
    attachLabel->setBuddy(FAttachMode);
    letterGrid->addWidget(attachLabel, 0, 0);
    letterGrid->addWidget(FAttachMode, 0, 1, Qt::AlignLeft);
    int letterRow = 1;
    // Each tuple holds the address of a member pointer, so the loop body creates the edit and
    // stores it straight into that member. Row 0 holds the attach mode, so the e-mail edit lands
    // on row 1 and the link edit on row 2.
    for (auto [edit, name, label] :
        { std::tuple { &FUnsubscribeMail, "FUnsubscribeMail", tr("Leiratkozás e-mail cím") },
            std::tuple { &FUnsubscribeUrl, "FUnsubscribeUrl", tr("Leiratkozás link") } }) {
        *edit = new QLineEdit;
        (*edit)->setObjectName(QString::fromLatin1(name));
        (*edit)->setMaximumWidth(320);
        FocusColor::attach(*edit);
        auto* caption = new QLabel(label);
        caption->setBuddy(*edit);
        letterGrid->addWidget(caption, letterRow, 0);
        letterGrid->addWidget(*edit, letterRow++, 1);
    }
    FUnsubscribeUrl->setPlaceholderText(QStringLiteral("https://example.hu/leiratkozas?cim=[Emil]"));
    letterGrid->setColumnStretch(1, 2);
    letterGrid->setColumnStretch(2, 1);
    layout->addWidget(GroupBox3);

    GroupBox2 = new QGroupBox(tr("Időzítés"));
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* pace = new QHBoxLayout(GroupBox2);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The combo's index maps to the pause: index 0 is half a second, and index i from 1 to 9 is i
    // seconds, so index 3 shows "3 sec".
    ComboBox1->addItem(tr("0,5 sec"));
    for (int i = 1; i <= 9; ++i)
        ComboBox1->addItem(tr("%1 sec").arg(i));
    FocusColor::attach(ComboBox1);
    auto* paceLabel = new QLabel(tr("Időzítés"));
    paceLabel->setBuddy(ComboBox1);
    pace->addWidget(paceLabel);
    pace->addWidget(ComboBox1);
    pace->addSpacing(16);
    FMaxPerHour = new QSpinBox;
    FMaxPerHour->setObjectName(QStringLiteral("FMaxPerHour"));
    // At its minimum of 0 the spin box shows the special text instead of the number.
    FMaxPerHour->setRange(0, 100000);
    FMaxPerHour->setSpecialValueText(tr("nincs korlát"));
    FMaxPerHour->setToolTip(tr("Ennyi levél után a küldés vár, amíg az utolsó 60 percben ennél kevesebb ment el"));
    FocusColor::attach(FMaxPerHour);
    auto* capLabel = new QLabel(tr("Legfeljebb óránként"));
    capLabel->setBuddy(FMaxPerHour);
    pace->addWidget(capLabel);
    pace->addWidget(FMaxPerHour);
    pace->addStretch(1);
    layout->addWidget(GroupBox2);
    // The final stretch keeps the three group boxes packed at the top of the page.
    layout->addStretch(1);

    PageControl1->addTab(page, ImageList::icon(11), tr("Beállítások"));
}

void Tfrm_Main::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The first two panels keep a fixed width, while the third has only a minimum and a stretch of
    // 1, so it takes whatever width is left.
    static const int widths[3] = { 75, 150, 50 };
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel;
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setFrameShape(QFrame::Panel);
        StatusPanel[i]->setFrameShadow(QFrame::Sunken);
        if (i < 2)
            StatusPanel[i]->setFixedWidth(widths[i]);
        else
            StatusPanel[i]->setMinimumWidth(widths[i]);
        // The panels are added as normal status-bar widgets, so a temporary status message shown
        // with showMessage covers them while it is displayed.
        StatusBar1->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
}

void Tfrm_Main::buildTray()
{
    // Both the icon and its context menu come from buildMenus and ImageList, so pmTray must
    // already exist.
    Tray = new QSystemTrayIcon(ImageList::programIcon(), this);
    Tray->setObjectName(QStringLiteral("Tray"));
    Tray->setToolTip(QStringLiteral("Brenoda"));
    Tray->setContextMenu(pmTray);
    // Only a double-click acts, restoring through aElozo. Other activation reasons are ignored
    // here, and the right-click menu comes from the context menu set just above.
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            m_actions.aElozo->trigger();
    });
}
