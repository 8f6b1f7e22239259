/*
 * Builds and runs the main window. Its vertical layout holds a menu bar, a toolbar frame with
 * buttons and a symbol box, a thin progress bar, the workspace that hosts child windows, and a
 * three-panel status bar; a one-minute timer runs alongside. Menu items and toolbar buttons go to
 * handlers that mostly open other windows by name through plat::Forms, many of them afresh, with
 * ViewMode set first. A global pointer makes the window reachable through instance(), which
 * ProgramEnding reads. The close box, Exit, unload and terminate all end in Shutdown, which waits
 * for running jobs before it unloads the other windows, closes the database and ends the program.
 */
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/watch/FlexGrid.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmInsertSymbolRK.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/subMain.h"
#include "ravenmark/watch/fncRemoveWatch.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/PlainText.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Install.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace rk {

namespace {
// Set by the constructor and cleared by the destructor and by Shutdown, so instance() is null
// before the window exists and during its last unload.
frmGlimmerbay* gMainWindow = nullptr;

// Button texts by index; empty = separator.
const char* const kButtonText[18] = {
    nullptr, "", "Exit", "", "Symbol Properties", "Portfolio", "", "Get Quote", "Find Symbol", "Ravenmark",
    "Download", "", "Ravenmark Ticker", "", "Help", "", "Stop polling", "Get Ravenmark Data"};

// Index 0 is unused, as it is in the text table, so both tables are read with toolbar indices 1 to
// 17. SP_CustomBase fills the separator slots, which get no button and no icon.
const QStyle::StandardPixmap kButtonIcon[18] = {
    QStyle::SP_CustomBase, QStyle::SP_CustomBase, QStyle::SP_DialogCloseButton, QStyle::SP_CustomBase,
    QStyle::SP_FileDialogDetailedView, QStyle::SP_DirHomeIcon, QStyle::SP_CustomBase,
    QStyle::SP_FileDialogInfoView, QStyle::SP_FileDialogContentsView, QStyle::SP_ComputerIcon,
    QStyle::SP_ArrowDown, QStyle::SP_CustomBase, QStyle::SP_MediaSeekForward, QStyle::SP_CustomBase,
    QStyle::SP_DialogHelpButton, QStyle::SP_CustomBase, QStyle::SP_BrowserStop, QStyle::SP_BrowserReload};

// The symbol box's button keeps the size it is given even though it has no caption
// (a button's own minimum would slide it under the label).
void placeButtonTw(QPushButton* b, int left, int top, int width, int height)
{
    b->setMinimumSize(0, 0);
    b->setGeometry(plat::twipsToPx(left), plat::twipsToPx(top), plat::twipsToPx(width), plat::twipsToPx(height));
}

} // namespace

QString OnlineChartCaption(const QString& installFolder)
{
    // The installation's configured QuickChart service comes first; if none is configured, the
    // built-in host is used.
    QString url = plat::serviceUrl(installFolder, "QuickChart");
    if (url.isEmpty()) url = GLB_QUICK_CHART_HOST;
    QString host = QUrl(url).host();
    if (host.isEmpty()) host = url;   // a bare host name without a scheme
    return "&Online (" + host + ")";
}

bool IsSmallScreen()
{
    QSize s = screenTwips();
    // Only this one exact size counts as small; every other size, smaller ones included, keeps the
    // wide symbol-box layout.
    return s.width() == 9600 && s.height() == 7200;
}

frmGlimmerbay* frmGlimmerbay::instance() { return gMainWindow; }

frmGlimmerbay::frmGlimmerbay() : plat::Form("frmGlimmerbay")
{
    gMainWindow = this;
    setWindowTitle("Ravenmark");
    // Qt would close this window and count it toward quitting, but closeEvent ignores every close
    // and runs Shutdown instead.
    setAttribute(Qt::WA_QuitOnClose, true);
    QPalette pal = palette();
    // The window's background takes the palette's button colour, the same colour the workspace
    // gets below.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    menuBar = new QMenuBar(this);
    // setMenuBar puts the menus above every widget the layout holds.
    lay->setMenuBar(menuBar);
    buildMenus();
    buildToolbar();
    lay->addWidget(Toolbar1);

    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName("ProgressBar2");
    ProgressBar2->setFixedHeight(plat::twipsToPx(30));
    ProgressBar2->setTextVisible(false);
    ProgressBar2->setValue(0);
    lay->addWidget(ProgressBar2);

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName("mdiArea");
    // The workspace behind the windows has the button-face colour, as the window itself.
    mdiArea->setBackground(pal.color(QPalette::Button));
    // Stretch factor 1: the workspace takes all the height the fixed-height bars leave.
    lay->addWidget(mdiArea, 1);
    // From here on, windows loaded through plat::Forms open inside this workspace. The destructor
    // resets this only while it still points here.
    plat::Forms::setMdiArea(mdiArea);
    // The windows the program opens as frames of their own stay above this one and
    // go with it when it is minimised.
    plat::Forms::setFrameOwner(this);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(plat::twipsToPx(315));
    StatusBar1->setSizeGripEnabled(true);
    // panels_[1] to panels_[3] are filled and index 0 is not used. Each panel has a minimum width,
    // and only the third stretches, taking whatever width the first two leave.
    for (int i = 1; i <= 3; ++i) {
        panels_[i] = new plat::Label(StatusBar1);
        panels_[i]->setObjectName(QString("Panel%1").arg(i));
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        panels_[i]->setMinimumWidth(plat::twipsToPx(2400));
        StatusBar1->addWidget(panels_[i], i == 3 ? 1 : 0);
    }
    lay->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Nothing fires until MDIForm_Load starts the timer, and Shutdown stops it before any window
    // unloads.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

frmGlimmerbay::~frmGlimmerbay()
{
    // Each global is reset only while it still refers to this window or its workspace; Shutdown
    // may already have cleared the pointer.
    if (gMainWindow == this) gMainWindow = nullptr;
    if (plat::Forms::mdiArea() == mdiArea) plat::Forms::setMdiArea(nullptr);
    if (plat::Forms::frameOwner() == this) plat::Forms::setFrameOwner(nullptr);
}

void frmGlimmerbay::buildMenus()
{
    // Adds one action. Its object name lets other code find it. Its shortcut works while this
    // window is active. A non-null slot is called through the member pointer when the action
    // triggers.
    auto item = [this](QMenu* m, const QString& caption, const char* name, void (frmGlimmerbay::*slot)(),
                       QKeySequence key = {}) {
        auto* a = m->addAction(caption);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (slot) connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        return a;
    };
    auto checkable = [](QAction* a) { a->setCheckable(true); return a; };

    QMenu* file = menuBar->addMenu("&File");
    mnuQuickStart = item(file, "&Quick start", "mnuQuickStart", &frmGlimmerbay::mnuQuickStart_Click);
    file->addSeparator();
    mnuPrint = item(file, "&Print", "mnuPrint", &frmGlimmerbay::mnuPrint_Click);
    file->addSeparator();
    mnuFileRepairDatabase = item(file, "Re&pair database", "mnuFileRepairDatabase",
                                 &frmGlimmerbay::mnuFileRepairDatabase_Click);
    mnuFileCompactDatabase = item(file, "&Compact database", "mnuFileCompactDatabase",
                                  &frmGlimmerbay::mnuFileCompactDatabase_Click);
    file->addSeparator();
    // A doubled ampersand shows one literal "&" in the caption instead of marking a mnemonic.
    mnuImportExport = item(file, "&Imports && Exports", "mnuImportExport", &frmGlimmerbay::mnuImportExport_Click);
    file->addSeparator();
    mnuFileExit = item(file, "E&xit", "mnuFileExit", &frmGlimmerbay::mnuFileExit_Click);

    QMenu* edit = menuBar->addMenu("&Edit");
    mnuSymbolMaintenance = item(edit, "&Symbols", "mnuSymbolMaintenance", &frmGlimmerbay::mnuSymbolMaintenance_Click);
    mnuEditPortfolio = item(edit, "&Portfolio", "mnuEditPortfolio", &frmGlimmerbay::mnuEditPortfolio_Click);

    QMenu* view = menuBar->addMenu("&View");
    // For checkable items Qt toggles the check before triggered fires, and handlers such as
    // mnuQOnline_Click read the new state.
    mnuPrt = checkable(item(view, "&Portfolio", "mnuPrt", &frmGlimmerbay::mnuPrt_Click));
    mnuMkt = checkable(item(view, "Mar&ket", "mnuMkt", &frmGlimmerbay::mnuMkt_Click));
    view->addSeparator();
    mnuUSStocks = checkable(item(view, "&U.S. (NYSE, NASDAQ, AMEX, OTCBB)", "mnuUSStocks",
                                 &frmGlimmerbay::mnuUSStocks_Click));
    mnuASX = checkable(item(view, "&Australasia (ASX and NZSE)", "mnuASX", &frmGlimmerbay::mnuASX_Click));
    mnuCanada = checkable(item(view, "&Canada (Montreal, CDNX)", "mnuCanada", &frmGlimmerbay::mnuCanada_Click));
    mnuLondon = checkable(item(view, "&London Stock Exchange", "mnuLondon", &frmGlimmerbay::mnuLondon_Click));
    view->addSeparator();
    mnuMutualFunds = checkable(item(view, "Include &Mutual funds", "mnuMutualFunds",
                                    &frmGlimmerbay::mnuMutualFunds_Click));
    mnuRealtimeOnly = checkable(item(view, "Show Realtime &only", "mnuRealtimeOnly",
                                     &frmGlimmerbay::mnuRealtimeOnly_Click));
    view->addSeparator();
    mnufullscreen = checkable(item(view, "&Full screen", "mnufullscreen", &frmGlimmerbay::mnufullscreen_Click));
    mnuToolbar = checkable(item(view, "&Toolbar", "mnuToolbar", &frmGlimmerbay::mnuToolbar_Click));
    mnuStatusbar = checkable(item(view, "&Statusbar", "mnuStatusbar", &frmGlimmerbay::mnuStatusbar_Click));
    view->addSeparator();
    mnuRowColor = checkable(item(view, "Alter&nate Row Color", "mnuRowColor", &frmGlimmerbay::mnuRowColor_Click));
    view->addSeparator();
    mnuRefresh = item(view, "&Refresh", "mnuRefresh", &frmGlimmerbay::mnuRefresh_Click, QKeySequence(Qt::Key_F5));
    // Until the watch window loads, the items that drive it do nothing.
    for (QAction* a : watchViewItems()) a->setEnabled(false);

    QMenu* quotes = menuBar->addMenu("&Quotes");
    mnuOptionsPricepeek = item(quotes, "&Get quote", "mnuOptionsPricepeek", &frmGlimmerbay::mnuOptionsPricepeek_Click,
                               QKeySequence(Qt::Key_F8));
    quotes->addSeparator();
    mnuOptionQuotes = item(quotes, "&Options Chain", "mnuOptionQuotes", &frmGlimmerbay::mnuOptionQuotes_Click);
    quotes->addSeparator();
    mnuOptionsRavenmark = item(quotes, "Raven&mark", "mnuOptionsRavenmark", &frmGlimmerbay::mnuOptionsRavenmark_Click,
                               QKeySequence(Qt::Key_F12));
    mnuOptionsRavenmarkTicker = item(quotes, "Ravenmark &ticker", "mnuOptionsRavenmarkTicker",
                                     &frmGlimmerbay::mnuOptionsRavenmarkTicker_Click);

    QMenu* charts = menuBar->addMenu("&Charts");
    mnuIntradayCharts = item(charts, "&Intraday charts", "mnuIntradayCharts", &frmGlimmerbay::mnuIntradayCharts_Click);
    mnuHistoricalCharts = item(charts, "&Historical charts", "mnuHistoricalCharts",
                               &frmGlimmerbay::mnuHistoricalCharts_Click);
    charts->addSeparator();
    QMenu* source = charts->addMenu("Historical chart &source");
    // Online is checked as the default. MDIForm_Load later sets both the caption and the checks of
    // Online and Local from the settings.
    mnuQOnline = checkable(item(source, OnlineChartCaption(gAppPath), "mnuQOnline", &frmGlimmerbay::mnuQOnline_Click));
    mnuQOnline->setChecked(true);
    mnuQLocal = checkable(item(source, "&Local database (from daily downloads)", "mnuQLocal",
                               &frmGlimmerbay::mnuQLocal_Click));

    QMenu* tools = menuBar->addMenu("&Tools");
    mnuOptionsFindSymbol = item(tools, "&Find symbol", "mnuOptionsFindSymbol",
                                &frmGlimmerbay::mnuOptionsFindSymbol_Click, QKeySequence(Qt::Key_F3));
    mnuCfgUpd = item(tools, "&Configuration update", "mnuCfgUpd", &frmGlimmerbay::mnuCfgUpd_Click);
    mnuOptionsSymbolUpdate = item(tools, "Symbol &update", "mnuOptionsSymbolUpdate",
                                  &frmGlimmerbay::mnuOptionsSymbolUpdate_Click);
    tools->addSeparator();
    mnuOptionsDownload = item(tools, "&Downloads", "mnuOptionsDownload", &frmGlimmerbay::mnuOptionsDownload_Click,
                              QKeySequence(Qt::Key_F4));
    mnuPurgeHistory = item(tools, "&Purge history", "mnuPurgeHistory", &frmGlimmerbay::mnuPurgeHistory_Click);
    mnuProcessFindTheSwellix = item(tools, "Find the &Swellix", "mnuProcessFindTheSwellix",
                                    &frmGlimmerbay::mnuProcessFindTheSwellix_Click);

    QMenu* polling = menuBar->addMenu("&Polling");
    mnuPollingActive = checkable(item(polling, "Polling &active", "mnuPollingActive",
                                      &frmGlimmerbay::mnuPollingActive_Click));
    mnuPollingFrequency = item(polling, "Polling &frequency", "mnuPollingFrequency",
                               &frmGlimmerbay::mnuPollingFrequency_Click);
    mnuDisableRealtime = checkable(item(polling, "&Disable realtime polling", "mnuDisableRealtime",
                                        &frmGlimmerbay::mnuDisableRealtime_Click));
    polling->addSeparator();
    QMenu* provider = polling->addMenu("&Realtime quote provider");
    mnuSchwab = checkable(item(provider, "&Schwab", "mnuSchwab", &frmGlimmerbay::mnuSchwab_Click));
    mnuComSec = checkable(item(provider, "&ComSec", "mnuComSec", &frmGlimmerbay::mnuComSec_Click));
    mnuETrade = checkable(item(provider, "&E*Trade (acct)", "mnuETrade", &frmGlimmerbay::mnuETrade_Click));
    mnuWaterhouse = checkable(item(provider, "&Waterhouse", "mnuWaterhouse", &frmGlimmerbay::mnuWaterhouse_Click));
    // The item keeps its handler but is never shown in the menu.
    mnuWaterhouse->setVisible(false);

    QMenu* help = menuBar->addMenu("&Help");
    mnuContents = item(help, "&Search for Help", "mnuContents", &frmGlimmerbay::mnuContents_Click,
                       QKeySequence(Qt::Key_F1));
    mnuHelpAbout = item(help, "&About", "mnuHelpAbout", &frmGlimmerbay::mnuHelpAbout_Click);

    // The watch grid's popup: never shown in the menu bar.
    mnuGridOptions = new QMenu("GridOptions", this);
    mnuGridOptions->setObjectName("mnuGridOptions");
    QMenu* g = mnuGridOptions;
    mnuPricepeek = item(g, "Get &Quote", "mnuPricepeek", &frmGlimmerbay::mnuPricepeek_Click);
    g->addSeparator();
    mnuPopupOptions = item(g, "&Options Chain", "mnuPopupOptions", &frmGlimmerbay::mnuPopupOptions_Click);
    g->addSeparator();
    mnuNews = item(g, "&News", "mnuNews", &frmGlimmerbay::mnuNews_Click);
    mnuResearch = item(g, "Re&search", "mnuResearch", &frmGlimmerbay::mnuResearch_Click);
    mnuMessages = item(g, "&Message board", "mnuMessages", &frmGlimmerbay::mnuMessages_Click);
    g->addSeparator();
    mnuSymbol = item(g, "&Company information", "mnuSymbol", &frmGlimmerbay::mnuSymbol_Click);
    mnuAlerts = item(g, "Alerts && &Watches", "mnuAlerts", &frmGlimmerbay::mnuAlerts_Click);
    mnuHistory = item(g, "&History", "mnuHistory", &frmGlimmerbay::mnuHistory_Click);
    mnuPositions = item(g, "&Positions", "mnuPositions", &frmGlimmerbay::mnuPositions_Click);
    g->addSeparator();
    mnuGraph = item(g, "Historical cha&rt", "mnuGraph", &frmGlimmerbay::mnuGraph_Click);
    mnuIntraday = item(g, "&Intraday chart", "mnuIntraday", &frmGlimmerbay::mnuIntraday_Click);
    g->addSeparator();
    mnuAdd = item(g, "&Add to Ravenmark", "mnuAdd", &frmGlimmerbay::mnuAdd_Click);
    mnuDelete = item(g, "Remo&ve from Ravenmark", "mnuDelete", &frmGlimmerbay::mnuDelete_Click);
    g->addSeparator();
    mnuEnableRT = checkable(item(g, "&Enable realtime quotes", "mnuEnableRT", &frmGlimmerbay::mnuEnableRT_Click));
    g->addSeparator();
    mnuRefreshMouse = item(g, "Re&fresh", "mnuRefreshMouse", &frmGlimmerbay::mnuRefreshMouse_Click);
}

QList<QAction*> frmGlimmerbay::watchViewItems() const
{
    // The ten View items that act on the watch window; buildMenus disables them until that window
    // loads. Toolbar, Statusbar and Refresh are not among them.
    return {mnuPrt, mnuMkt, mnuUSStocks, mnuASX, mnuCanada, mnuLondon, mnuMutualFunds, mnuRealtimeOnly,
            mnufullscreen, mnuRowColor};
}

void frmGlimmerbay::buildToolbar()
{
    Toolbar1 = new QFrame(this);
    Toolbar1->setObjectName("Toolbar1");
    Toolbar1->setFixedHeight(plat::twipsToPx(660));
    // x advances in pixels across the frame: each button takes its size plus 2 and each separator
    // takes 8, so the slots sit left to right in table order.
    int x = 2;
    const int size = plat::twipsToPx(540);
    for (int i = 1; i <= 17; ++i) {
        QString text = kButtonText[i];
        // An empty text becomes a sunken vertical line. No button is stored for that index, which
        // is why the button accessors test the pointer.
        if (text.isEmpty()) {
            auto* sep = new QFrame(Toolbar1);
            sep->setFrameShape(QFrame::VLine);
            sep->setFrameShadow(QFrame::Sunken);
            sep->setGeometry(x + 2, 4, 4, size);
            x += 8;
            continue;
        }
        auto* b = new QToolButton(Toolbar1);
        b->setObjectName(QString("Button%1").arg(i));
        b->setToolTip(text);
        b->setAccessibleName(text);
        // Icons come from the current style's standard set, so their look depends on the style in
        // use.
        b->setIcon(style()->standardIcon(kButtonIcon[i]));
        b->setAutoRaise(true);
        b->setGeometry(x, 4, size, size);
        // Each button passes its own table index, which Toolbar1_ButtonClick switches on.
        connect(b, &QToolButton::clicked, this, [this, i] { Toolbar1_ButtonClick(i); });
        buttons_[i] = b;
        x += size + 2;
    }
    // The Stop polling button starts disabled.
    buttons_[16]->setEnabled(false);

    lblSymbol = new plat::Label(Toolbar1);
    lblSymbol->setObjectName("lblSymbol");
    // A text on the button-face colour: its lines start at the top, and it covers
    // the part of the button that the symbol box leaves free.
    lblSymbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblSymbol->setAutoFillBackground(true);
    txtSymbol = new QLineEdit(Toolbar1);
    txtSymbol->setObjectName("txtSymbol");
    // The filter sends the box's focus events and its F3, F8 and F11 keys through eventFilter.
    txtSymbol->installEventFilter(this);
    cmdOK = new QPushButton(Toolbar1);
    cmdOK->setObjectName("cmdOK");
    // NoFocus stops a click on the button from taking the focus away from the symbol box.
    cmdOK->setFocusPolicy(Qt::NoFocus);
    cmdOK->setDefault(true);   // Enter in the symbol box presses it
    Text1 = new plat::Label("(F9)", Toolbar1);
    Text1->setObjectName("Text1");
    // Text1 here is a label showing the fixed "(F9)" hint beside the symbol box, in the same place
    // in both layouts.
    placeTw(Text1, 10800, 120, 495, 375);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    // The wide layout first; MDIForm_Load switches to the narrow one on the small screen.
    layoutSymbolBox(false);
}

void frmGlimmerbay::layoutSymbolBox(bool smallScreen)
{
    if (smallScreen) {
        // On the small screen the caption shrinks to two short lines and the label narrows, so the
        // box and its button move left.
        lblSymbol->setText("Enter\r\nsymbol");
        placeTw(lblSymbol, 7400, 75, 700, 495);
        placeTw(txtSymbol, 8100, 120, 1095, 285);
        placeButtonTw(cmdOK, 8150, 120, 135, 195);
    } else {
        lblSymbol->setText("To View, Add or Edit, enter \r\nSymbol and press enter\r\n");
        placeTw(lblSymbol, 7440, 75, 2055, 495);
        placeTw(txtSymbol, 9480, 120, 1095, 285);
        placeButtonTw(cmdOK, 9360, 120, 135, 195);
    }
    // The box almost covers its button.
    cmdOK->lower();
    // The button goes below and the box above it, so the box stays on top where the two overlap.
    txtSymbol->raise();
}

// ---- Load and shutdown ---------------------------------------------------------

void frmGlimmerbay::MDIForm_Load()
{
    setPanelText(1, gAppName + " " + gVersion);
    // 60000 ms: Timer1_Timer runs once a minute.
    Timer1->start(60000);
    // The narrow layout replaces the wide one only on the exact small-screen size.
    if (IsSmallScreen()) layoutSymbolBox(true);
    // The chart service of this installation, now that its folder is known.
    mnuQOnline->setText(OnlineChartCaption(gAppPath));

    // Each missing setting is written with its default before it is used, so later readers find a
    // value: ChartSource "BC", VaryRowColor "1", View "M".
    QString src = GetSetting("Config", "ChartSource");
    if (src.isEmpty()) {
        SaveSetting("Config", "ChartSource", "BC");
        src = "BC";
    }
    // Anything other than "LO" counts as online, so an unexpected stored value checks Online and
    // leaves Local unchecked.
    mnuQOnline->setChecked(src != "LO");
    mnuQLocal->setChecked(src == "LO");

    if (GetSetting("Config", "VaryRowColor").isEmpty()) SaveSetting("Config", "VaryRowColor", "1");
    mnuRowColor->setChecked(GetSetting("Config", "VaryRowColor") == "1");

    QString view = GetSetting("Config", "View");
    if (view.isEmpty()) {
        SaveSetting("Config", "View", "M");
        view = "M";
    }
    // Only "P" selects the portfolio view; any other stored value selects market.
    mnuPrt->setChecked(view == "P");
    mnuMkt->setChecked(view != "P");

    ShowProviderCheck();

    // The watch window, once it exists.
    if (plat::Forms::canCreate("frmRK")) {
        if (auto* w = plat::Forms::load("frmRK")) w->show();
    } else {
        // When there is no watch window to show, the splash window is unloaded here.
        plat::Forms::unload("frmSplash");
    }
}

// An unload asked for before the shutdown has begun is refused, and Shutdown is queued on the
// event loop instead of running inside this unload. Once shuttingDown_ is set, Shutdown's own
// unload of this window goes through.
void frmGlimmerbay::Form_Unload(bool& cancel)
{
    // Closing the main window ends the program through the shutdown path.
    if (!shuttingDown_) {
        cancel = true;
        QTimer::singleShot(0, this, [this] { Shutdown(); });
    }
}

void frmGlimmerbay::closeEvent(QCloseEvent* e)
{
    // Ignored in every case, so Qt never closes the window by itself; Shutdown hides and unloads
    // it.
    e->ignore();
    if (!shuttingDown_) Shutdown();
}

void frmGlimmerbay::mnuFileExit_Click() { Shutdown(); }

void frmGlimmerbay::MDIForm_Terminate() { Shutdown(); }

void frmGlimmerbay::Shutdown()
{
    // Guards against re-entry. Exit, the close box, unload and terminate can all arrive here, and
    // Shutdown's own unload of this window calls Form_Unload.
    if (shuttingDown_) return;
    // Nothing is closed under a running job (a poll, a download or its load, a
    // symbol or configuration update, compact or repair): each is asked to stop and
    // ends first, and the shutdown goes on from the event loop once none runs.
    if (AnyJobRunning()) {
        // exitPending_ is set only once, and ProgramEnding reads it, so a job started during the
        // wait is stopped at once. A second Exit while waiting just returns.
        if (!exitPending_) {
            exitPending_ = true;
            StopRunningJobs();
            // The wait runs on the event loop, so jobs that yield to it can reach their next check
            // and end.
            QTimer::singleShot(0, this, [this] { waitForJobsThenShutdown(); });
        }
        return;
    }
    // Set before any unload, so Form_Unload lets this window go and any re-entry returns at once.
    shuttingDown_ = true;
    Timer1->stop();
    // Windows first, so their unload handling still has the database.
    for (plat::Form* f : plat::Forms::openForms()) {
        // This window is skipped here and unloaded last, after the database is closed.
        if (f != this) plat::Forms::unload(f);
    }
    if (gDB) gDB->close();
    gDB.reset();
    SaveSetting("General", "GLBActive", "0");
    SaveSetting("General", "XferCtrl", "1");
    hide();
    // Cleared before the final unload, so instance() is null while this window unloads and
    // ProgramEnding reads false from then on.
    gMainWindow = nullptr;
    plat::Forms::unload(this);
    EndProgram(0);
}

void frmGlimmerbay::waitForJobsThenShutdown()
{
    // The stop is asked again until the jobs have ended: a job may take a request
    // back as it honours it (the components reset XferCtrl when they cancel a
    // transfer; a download or load clears its cancel request as it starts).
    if (AnyJobRunning()) {
        StopRunningJobs();
        // Checks again every 50 ms, repeating the stop request each time; Shutdown runs only once
        // the job list is empty.
        QTimer::singleShot(50, this, [this] { waitForJobsThenShutdown(); });
        return;
    }
    Shutdown();
}

// ---- Toolbar ---------------------------------------------------------------------

bool frmGlimmerbay::toolbarButtonEnabled(int index) const
{
    // True only for an index from 1 to 17 that holds a button, not a separator, and that button is
    // enabled.
    return index >= 1 && index <= 17 && buttons_[index] && buttons_[index]->isEnabled();
}

void frmGlimmerbay::setToolbarButtonEnabled(int index, bool enabled)
{
    if (index >= 1 && index <= 17 && buttons_[index]) buttons_[index]->setEnabled(enabled);
}

QString frmGlimmerbay::toolbarButtonText(int index) const
{
    // A separator index gives an empty string, and an index outside 1 to 17 gives a null one.
    return index >= 1 && index <= 17 ? QString(kButtonText[index]) : QString();
}

void frmGlimmerbay::Toolbar1_ButtonClick(int index)
{
    // Indices without a case, the separators and any out-of-range value, do nothing.
    try {
        switch (index) {
        case 2: mnuFileExit_Click(); break;
        case 4:
            // Symbol Properties opened from the toolbar starts empty: the symbol box and gPosDate
            // are cleared before the window opens afresh.
            txtSymbol->clear();
            gPosDate.clear();
            mnuSymbolMaintenance_Click();
            break;
        case 5: mnuEditPortfolio_Click(); break;
        case 7: mnuOptionsPricepeek_Click(); break;
        case 8: mnuOptionsFindSymbol_Click(); break;
        case 9: mnuOptionsRavenmark_Click(); break;
        case 10: mnuOptionsDownload_Click(); break;
        case 12: mnuOptionsRavenmarkTicker_Click(); break;
        case 14: mnuContents_Click(); break;
        case 16: StopPolling(); break;
        case 17: RefreshAllQuotes(true); break;
        default: break;
        }
    } catch (const std::exception&) {
        // A failing command ends its click silently.
    }
}

QString frmGlimmerbay::panelText(int panel) const
{
    // Only panels 1 to 3 are used; any other index reads as empty and writes nothing.
    return panel >= 1 && panel <= 3 ? panels_[panel]->text() : QString();
}

void frmGlimmerbay::setPanelText(int panel, const QString& text)
{
    if (panel >= 1 && panel <= 3) panels_[panel]->setText(text);
}

// ---- Symbol box --------------------------------------------------------------------

void frmGlimmerbay::cmdOK_Click()
{
    const QString text = txtSymbol->text();
    // Nothing happens for an empty box, for text that contains a single quote, or when no database
    // is open.
    if (text.isEmpty() || text.contains('\'')) return;
    if (!gDB) return;
    // The typed text is bound as a parameter of the lookup.
    auto rs = gDB->openRecordset("SELECT * FROM Symbol WHERE Ticker_symbol = ?", plat::RecordsetType::Dynaset,
                                 {text});
    if (!rs->eof()) {
        txtSymbol->selectAll();
        txtSymbol->setFocus();
        // SelectedSymbol is stored in upper case, while the properties window below still opens on
        // the text as typed.
        SelectedSymbol = text.toUpper();
        // Field 1 is taken as the company name; a null field leaves SelectedCompany at its earlier
        // value.
        if (!rs->isNull(1)) SelectedCompany = rs->field(1).toString();
        rs->close();
    } else {
        // When the user answers No the method returns here, with the text selected so it can be
        // retyped.
        int answer = plat::msgBox("Symbol not found.  Would you like to add it?", plat::vbQuestion | plat::vbYesNo,
                                  gAppName);
        txtSymbol->selectAll();
        txtSymbol->setFocus();
        rs->close();
        if (answer != plat::vbYes) return;
    }
    // The window opens on the ticker typed: an unknown one in new-symbol mode.
    WatchPropertiesContext ctx;
    ctx.ticker = text;
    ctx.keepUnknownTicker = true;
    ShowWatchProperties(ctx);
}

void frmGlimmerbay::txtSymbol_GotFocus()
{
    if (!txtSymbol->text().isEmpty()) txtSymbol->selectAll();
}

void frmGlimmerbay::txtSymbol_LostFocus()
{
    // The text is upper-cased whenever the box loses the focus.
    txtSymbol->setText(txtSymbol->text().toUpper());
}

// Takes the codes that eventFilter maps from F3, F8 and F11, and returns true when it used the key
// so the event stops there. F11 opens frmSQL modally, F3 opens Find Symbol, and F8 gets a quick
// quote for the typed text.
bool frmGlimmerbay::txtSymbol_KeyDown(int keyCode, int /*shift*/)
{
    switch (keyCode) {
    case 122:   // F11
        if (auto* f = plat::Forms::load("frmSQL")) f->showModal(this);
        return true;
    case 114:   // F3
        showWindow("frmFindSymbol", true);
        return true;
    case 119:   // F8
        QuickQuote(txtSymbol->text());
        return true;
    default:
        return false;
    }
}

bool frmGlimmerbay::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == txtSymbol) {
        switch (e->type()) {
        case QEvent::FocusIn:
            // After the focus event has selected by itself.
            QTimer::singleShot(0, this, [this] { txtSymbol_GotFocus(); });
            break;
        case QEvent::FocusOut: txtSymbol_LostFocus(); break;
        // ShortcutOverride arrives before the key press. Accepting it keeps the menu bar's F3 and
        // F8 shortcuts from firing, so the KeyPress reaches the case below.
        case QEvent::ShortcutOverride: {
            // F3, F8 and F11 belong to the box while it has the focus.
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_F3 || k->key() == Qt::Key_F8 || k->key() == Qt::Key_F11) {
                e->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            int code = 0;
            if (k->key() == Qt::Key_F3) code = 114;
            else if (k->key() == Qt::Key_F8) code = 119;
            else if (k->key() == Qt::Key_F11) code = 122;
            // A key that is not mapped, or that txtSymbol_KeyDown does not take, goes on to the
            // form's normal filtering.
            if (code && txtSymbol_KeyDown(code, 0)) return true;
            break;
        }
        default: break;
        }
    }
    // Events of every other watched object are left to the form.
    return plat::Form::eventFilter(watched, e);
}

// ---- Quick quote and ticker ------------------------------------------------------------

void frmGlimmerbay::QuickQuote(const QString& symbol)
{
    // The setting first, so a quick quote that already runs takes the symbol over.
    SaveSetting("General", "theTicker", symbol);
    // An empty symbol starts the quote program with no argument.
    QStringList args;
    if (!symbol.isEmpty()) args << symbol;
    plat::startProgram(gAppPath + "pricepeek", args);
}

// The menu item and the popup item both quote the grid's selected symbol, not the symbol box.
void frmGlimmerbay::mnuOptionsPricepeek_Click() { QuickQuote(SelectedGridSymbol()); }
void frmGlimmerbay::mnuPricepeek_Click() { QuickQuote(SelectedGridSymbol()); }
void frmGlimmerbay::mnuOptionsRavenmarkTicker_Click() { plat::startProgram(gAppPath + "marquelle"); }

// ---- Commands that open other windows ---------------------------------------------------

void frmGlimmerbay::showWindow(const QString& name, bool modal, bool afresh)
{
    // With afresh, an open instance is unloaded first so the window loads again with the current
    // ViewMode.
    if (afresh) plat::Forms::unload(name);
    plat::Form* f = plat::Forms::load(name);
    if (!f) return;   // not built yet
    // A minimised window is restored before it is shown or raised.
    if (f->isMinimized()) f->showNormal();
    if (modal) {
        // A modal window gets this window as its owner; a modeless one is shown and brought to the
        // front.
        f->showModal(this);
    } else {
        f->show();
        f->raise();
    }
}

void frmGlimmerbay::openWatchProperties(const QString& viewMode)
{
    // Symbol Properties takes the grid's symbol only from the watch window; from
    // anywhere else the command opens nothing and leaves the request as it was.
    plat::Form* active = plat::Forms::activeForm();
    if (!active || active->name() != "frmRK") return;
    if (!plat::Forms::canCreate("frmWatchProperties")) return;
    ViewMode = viewMode;
    // Symbol Properties is rebuilt each time, so it opens in the view just set.
    showWindow("frmWatchProperties", false, true);
}

void frmGlimmerbay::openAfresh(const QString& name, const QString& viewMode)
{
    if (!plat::Forms::canCreate(name)) return;   // opens nothing: the request stays as it was
    ViewMode = viewMode;
    showWindow(name, false, true);
}

void frmGlimmerbay::mnuQuickStart_Click() { showWindow("frmQuickStart", true); }
void frmGlimmerbay::mnuPrint_Click()
{
    // With the watch window closed, it is loaded hidden only to print its grid and
    // unloaded again: a window left loaded would keep compact and repair from running.
    plat::Form* rkw = plat::Forms::find("frmRK");
    // Only a window this command loaded is unloaded again; one that was already open stays as it
    // was.
    const bool loadedHere = !rkw;
    if (loadedHere) rkw = plat::Forms::load("frmRK");
    if (!rkw) return;
    // QPointer becomes null if printing itself unloads the window, so an already deleted form is
    // never unloaded.
    QPointer<plat::Form> printing(rkw);
    if (auto* b = rkw->findChild<QPushButton*>("cmdPrint")) b->click();
    // A window that printing has made visible stays loaded.
    if (loadedHere && printing && !printing->isVisible()) plat::Forms::unload(printing.data());
}
void frmGlimmerbay::mnuImportExport_Click() { showWindow("frmImportExport", true); }
void frmGlimmerbay::mnuSymbolMaintenance_Click() { showWindow("frmWatchProperties", false, true); }
void frmGlimmerbay::mnuEditPortfolio_Click() { showWindow("frmPortfolio", false, true); }
void frmGlimmerbay::mnuOptionQuotes_Click()
{
    if (SelectedGridSymbol().isEmpty()) {
        plat::msgBox("Please select a symbol.", plat::vbExclamation, gAppName);
        return;
    }
    if (!plat::Forms::canCreate("frmOptions")) return;
    {
        // The busy cursor lasts only for this block and is gone before the options window opens.
        plat::BusyCursor busy;
        SuppressHeaderDrag = -1;
    }
    showWindow("frmOptions", true);
    // After showWindow returns, the watch grid's current cell goes back to row 0, column 0.
    if (plat::Form* rkw = plat::Forms::find("frmRK")) {
        if (auto* grid = rkw->findChild<FlexGrid*>("MSFlexGrid1")) grid->setCurrentCell(0, 0);
    }
}
void frmGlimmerbay::mnuOptionsRavenmark_Click()
{
    plat::Form* f = plat::Forms::load("frmRK");
    if (!f) return;
    f->show();
    // The parent widget that holds the watch window is maximised, not the form inside it.
    if (QWidget* sub = f->parentWidget()) sub->showMaximized();
    f->raise();
}
void frmGlimmerbay::mnuIntradayCharts_Click() { mnuIntraday_Click(); }
void frmGlimmerbay::mnuHistoricalCharts_Click() { mnuGraph_Click(); }
void frmGlimmerbay::mnuQOnline_Click()
{
    // The item's own check has already toggled: checked now means online.
    SwitchChartSource(mnuQOnline->isChecked());
}
// Local's own check has already toggled, so a checked Local means not online.
void frmGlimmerbay::mnuQLocal_Click() { SwitchChartSource(!mnuQLocal->isChecked()); }
void frmGlimmerbay::SwitchChartSource(bool online)
{
    // Both checks are set from one value, so after each switch the two items show opposite states
    // and the setting matches them.
    mnuQOnline->setChecked(online);
    mnuQLocal->setChecked(!online);
    SaveSetting("Config", "ChartSource", online ? "BC" : "LO");
}
void frmGlimmerbay::mnuOptionsFindSymbol_Click() { showWindow("frmFindSymbol", true); }
void frmGlimmerbay::mnuCfgUpd_Click() { showWindow("frmConfigUpdate", true); }
void frmGlimmerbay::mnuOptionsSymbolUpdate_Click() { showWindow("frmSymbolSetup", true); }
void frmGlimmerbay::mnuOptionsDownload_Click() { showWindow("frmDownload", false); }
void frmGlimmerbay::mnuPurgeHistory_Click() { showWindow("frmPurgeHistory", true); }
void frmGlimmerbay::mnuProcessFindTheSwellix_Click() { showWindow("frmFindTheSwellix", false); }
void frmGlimmerbay::mnuPollingFrequency_Click() { showWindow("frmPollingFrequency", true); }
void frmGlimmerbay::mnuContents_Click()
{
    // The help page opens with the desktop's default handler; without one the user is
    // told where the page is.
    plat::showHelpOrSay(0, gAppName);
}
void frmGlimmerbay::mnuHelpAbout_Click() { showWindow("frmHelpAbout", true); }

void frmGlimmerbay::mnuPopupOptions_Click() { mnuOptionQuotes_Click(); }
// The three popup commands open the browser window afresh, with the kind of page in ViewMode.
void frmGlimmerbay::mnuNews_Click() { openAfresh("frmBrowser", "News"); }
void frmGlimmerbay::mnuResearch_Click() { openAfresh("frmBrowser", "Research"); }
void frmGlimmerbay::mnuMessages_Click() { openAfresh("frmBrowser", "Messages"); }
void frmGlimmerbay::mnuSymbol_Click() { openWatchProperties("Symbol"); }
void frmGlimmerbay::mnuAlerts_Click()
{
    // Alerts, History and Positions first need a selected grid symbol; Company information goes
    // straight to openWatchProperties.
    if (SelectedGridSymbol().isEmpty()) {
        plat::msgBox("Select a symbol to display alerts.", plat::vbExclamation, gAppName);
        return;
    }
    openWatchProperties("Alerts");
}
void frmGlimmerbay::mnuHistory_Click()
{
    if (SelectedGridSymbol().isEmpty()) {
        plat::msgBox("Select a symbol to display history.", plat::vbExclamation, gAppName);
        return;
    }
    openWatchProperties("History");
}
void frmGlimmerbay::mnuPositions_Click()
{
    if (SelectedGridSymbol().isEmpty()) {
        plat::msgBox("Select a symbol to display positions.", plat::vbExclamation, gAppName);
        return;
    }
    openWatchProperties("Positions");
}
namespace {
// A chart command's request: the symbol of the window active when it was chosen, the
// watch grid's selected row or Symbol Properties' ticker; no symbol for another window.
ChartRequest MenuChartRequest(ChartMode mode)
{
    ChartRequest r;
    r.mode = mode;
    // With any other window active, or none, the request has origin Other and an empty symbol.
    r.origin = ChartOrigin::Other;
    plat::Form* active = plat::Forms::activeForm();
    // The watch window is recognised by its name; otherwise a Symbol Properties window, recognised
    // by its type, gives its symbol box text.
    if (active && active->name() == "frmRK") {
        r.origin = ChartOrigin::WatchGrid;
        r.symbol = SelectedGridSymbol();
    } else if (auto* props = qobject_cast<frmWatchProperties*>(active)) {
        r.origin = ChartOrigin::SymbolProperties;
        r.symbol = props->txtSymbol->text();
    }
    return r;
}
} // namespace

void frmGlimmerbay::mnuGraph_Click()
{
    const ChartRequest request = MenuChartRequest(ChartMode::Historical);
    // Any open chart window is unloaded before either source is used.
    plat::Forms::unload("frmGraph");
    const QString src = GetSetting("Config", "ChartSource");
    // London and Australasian charts are drawn from the local data only.
    const bool localMarket = mnuLondon->isChecked() || mnuASX->isChecked();
    // Local data when the setting is "LO" or a London or Australasian view is checked, so "BC"
    // with London checked still draws locally. For "BC" otherwise, the charts program starts with
    // the grid's selected symbol. Any other stored value does nothing.
    if (src == "LO" || localMarket) {
        OpenChartWindow(request);
    } else if (src == "BC") {
        ViewMode = "Graph";
        plat::startProgram(gAppPath + "charts", {SelectedGridSymbol()});   // a failed start is ignored
    }
}
void frmGlimmerbay::mnuIntraday_Click() { OpenChartWindow(MenuChartRequest(ChartMode::Intraday)); }
void frmGlimmerbay::mnuAdd_Click() { showWindow("frmInsertSymbolRK", true); }
void frmGlimmerbay::mnuDelete_Click() { RemoveWatch(SelectedGridSymbol(), RemoveQuestion::NamePortfolios); }
void frmGlimmerbay::mnuEnableRT_Click()
{
    const QString sym = SelectedGridSymbol();
    if (sym.isEmpty()) {
        plat::msgBox("Select a symbol to enable realtime quotes.", plat::vbExclamation, gAppName);
        return;
    }
    // The list itself says whether this adds or drops the symbol, so a check mark
    // that is out of date cannot add a symbol twice or leave one behind.
    bool changed = false;
    if (IsRealtimeSymbol(sym)) {
        changed = DropFromRealtimeList(sym);
    } else if (RealtimeAllowedFor(sym.toUpper())) {
        changed = AddToRealtimeList(sym);
    }
    // The check mark is set from the list after the change, whatever it showed before.
    mnuEnableRT->setChecked(IsRealtimeSymbol(sym));
    if (changed) UpdateGrid();   // realtime tickers are shown bold
}

} // namespace rk
