/*
 * Runs the Symbol Properties window, which edits one ticker across four tabs: company data, alerts
 * and watch, daily history, and portfolio purchases. ShowWatchProperties puts a context in
 * g_pending only while the form loads. Form_Load reads that context, or builds one from the active
 * window, then calls LoadSymbol, which fills the company fields, the watch controls, the history
 * grid and the purchases. While the user types, eventFilter checks each box as it loses focus.
 * Apply copies the widgets into an ApplyInput, checks it with CheckApply and stores it with
 * SaveApply. purchases_ and current_ hold the shown purchase, and gEditFailed, gPosDate and
 * ViewMode are globals shared with other windows.
 */
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/symbols/HistoryGrid.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/symbols/fncPropsLinks.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/PlainText.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace rk {

namespace {
// Holds the context passed from ShowWatchProperties to Form_Load; it is set only during that load
// call, so any other load finds it empty and Form_Load falls back to ContextFromActiveWindow.
std::optional<WatchPropertiesContext> g_pending;

// Creates a line edit owned by parent; the object name is what focusControl later looks up, using
// the control name CheckApply reports.
QLineEdit* lineEdit(QWidget* parent, const char* name, bool enabled = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEnabled(enabled);
    return e;
}
// Bold copies the label's current font and changes only its weight, so family and size stay as
// plat::Label set them.
QLabel* label(QWidget* parent, const char* name, const QString& text, bool bold = false)
{
    auto* l = new plat::Label(text, parent);
    l->setObjectName(name);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}
// Matching ignores case (MatchFixedString), and empty text clears the selection to index -1. For
// example, "nyse" selects a listed "NYSE", while an unlisted "XYZ" is appended and selected.
void selectText(QComboBox* c, const QString& text)
{
    if (text.isEmpty()) { c->setCurrentIndex(-1); return; }
    int i = c->findText(text, Qt::MatchFixedString);
    if (i < 0) { c->addItem(text); i = c->count() - 1; }   // a code the list does not offer is kept
    c->setCurrentIndex(i);
}
// The pictures of the two chart buttons: a line over days, or bars over one day.
QIcon chartIcon(bool intraday)
{
    // The 24x24 size matches the icon size the two chart buttons set in build.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Draws the two axes, a vertical one at x 3 and a base line at y 21.
    p.drawLine(3, 2, 3, 21);
    p.drawLine(3, 21, 22, 21);
    if (intraday) {
        // The five bar heights; bar i is 2 px wide at x 6+3i and ends at y 19, so the first bar
        // (height 6) covers rows 14 to 19.
        const int h[] = {6, 10, 8, 13, 11};
        for (int i = 0; i < 5; ++i) p.fillRect(6 + i * 3, 20 - h[i], 2, h[i], QColor(0, 0, 160));
    } else {
        p.setPen(QPen(QColor(0, 128, 0), 2));
        const QPoint pts[] = {{5, 17}, {9, 12}, {13, 14}, {17, 7}, {21, 9}};
        p.drawPolyline(pts, 5);
    }
    return QIcon(pm);
}
// A stored purchase date as the date box shows it; empty when it names no day.
QString showDate(const QString& iso)
{
    // An empty or unreadable stored date yields an empty string, which ShowPurchase then treats as
    // an undated purchase.
    const auto day = plat::toDay(iso);
    return day ? plat::formatDate(*day, "dd mmm yyyy") : QString();
}
} // namespace

frmWatchProperties* ShowWatchProperties(const WatchPropertiesContext& ctx)
{
    // Any open instance is unloaded first, so Form_Load runs again and reads this ctx.
    plat::Forms::unload("frmWatchProperties");
    plat::Form* f = nullptr;
    {
        g_pending = ctx;
        // Scope guard: g_pending is cleared when this block ends, so the context is visible only
        // inside the load call.
        struct Clear {
            ~Clear() { g_pending.reset(); }   // also when the window's load fails
        } clear;
        f = plat::Forms::load("frmWatchProperties");
    }
    if (f) {
        f->show();
        f->raise();
        f->activateWindow();
    }
    // Returns null when the load produced no form or a form of another type.
    return qobject_cast<frmWatchProperties*>(f);
}

// Chooses the starting ticker and tab from whichever window the user is in, plus the global
// ViewMode.
WatchPropertiesContext ContextFromActiveWindow()
{
    WatchPropertiesContext ctx;
    plat::Form* active = plat::Forms::activeForm();
    // With no active form the name stays empty, so no ticker is set and only ViewMode can pick a
    // tab.
    QString name = active ? active->name() : QString();
    QString mainBox;
    if (plat::Form* m = plat::Forms::find("frmGlimmerbay")) {
        if (auto* box = m->findChild<QLineEdit*>("txtSymbol")) {
            mainBox = box->text();
            // The window the user is in holds the keyboard: while the main window's own
            // symbol box has it, that is the main window, not the watch window inside it.
            if (QApplication::focusWidget() == box) {
                active = m;
                name = m->name();
            }
        }
    }
    // Reads the text of the current cell in the form's grid named "MSFlexGrid1"; the result is
    // empty when the form or grid is missing.
    auto gridCell = [](plat::Form* f) -> QString {
        auto* g = f ? f->findChild<QAbstractItemView*>("MSFlexGrid1") : nullptr;
        return g ? g->currentIndex().data().toString() : QString();
    };
    // In frmRK the grid cell is used only while the main window's symbol box is empty.
    if (name == "frmRK") {
        const QString cell = gridCell(active);
        if (!cell.isEmpty() && mainBox.isEmpty()) ctx.ticker = cell;
    } else if (name == "frmGlimmerbay") {
        ctx.ticker = mainBox;
        // The main box may hold a ticker that is not in the database; LoadSymbol then keeps it as
        // a new symbol instead of blanking it.
        ctx.keepUnknownTicker = true;
    } else if (name == "frmPortfolio") {
        ctx.ticker = gridCell(active);
        // "Symbol" is the grid's header text, so a header cell yields no ticker, and ViewMode is
        // cleared so the window opens on the company tab.
        if (ctx.ticker.isEmpty() || ctx.ticker == "Symbol") {
            ctx.ticker.clear();
            ViewMode.clear();
        }
    }
    // ViewMode picks the tab. Any value other than these three, such as "Graph", leaves ctx.tab as
    // it is and ViewMode untouched.
    if (ViewMode == "Alerts") ctx.tab = TabAlerts;
    else if (ViewMode == "History") ctx.tab = TabHistory;
    else if (ViewMode == "Positions") ctx.tab = TabPositions;
    // A ViewMode value that chose a tab is used once, so the next opening without it starts on the
    // company tab.
    if (ctx.tab != TabCompany) ViewMode.clear();
    return ctx;
}

// All widgets are created here in build, so Form_Load only fills them.
frmWatchProperties::frmWatchProperties() : plat::Form("frmWatchProperties")
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle("Symbol Properties");
    build();
}

// Tab pages are added in the order company, alerts, history, positions. onTabChanged indexes its
// help ids by this order, and setTab compares it with the Tab values.
void frmWatchProperties::build()
{
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName("SSTab1");
    // The tab widget spans 120 to 7725 across the 7845-wide window that Form_Load sets, leaving
    // 120 on each side.
    placeTw(SSTab1, 120, 120, 7605, 5115);
    QWidget* t0 = new QWidget;
    QWidget* t1 = new QWidget;
    QWidget* t2 = new QWidget;
    QWidget* t3 = new QWidget;
    SSTab1->addTab(t0, "&Company Information");
    SSTab1->addTab(t1, "Alerts && Watches");
    SSTab1->addTab(t2, "History");
    SSTab1->addTab(t3, "Positions");

    // Company information.
    lblSymbol = label(t0, "lblSymbol", "Ticker", true);
    txtSymbol = lineEdit(t0, "txtSymbol");
    lblCoName = label(t0, "lblCoName", "Company Name", true);
    lblCoName->setToolTip("The Company name will automatically be filled in during ");
    txtCompanyName = lineEdit(t0, "txtCompanyName");
    lblMarket = label(t0, "lblMarket", "Market", true);
    cmbMarket = new QComboBox(t0);
    cmbMarket->setObjectName("cmbMarket");
    lblIndex = label(t0, "lblIndex", "Index", true);
    cmbIndex = new QComboBox(t0);
    cmbIndex->setObjectName("cmbIndex");
    cmdNews = named<QPushButton>(t0, "cmdNews", "News");
    cmdMessageBoard = named<QPushButton>(t0, "cmdMessageBoard", "Message Board");
    cmdResearch = named<QPushButton>(t0, "cmdResearch", "Research");
    cmdNews->setToolTip("News");
    cmdMessageBoard->setToolTip("Message Board");
    cmdResearch->setToolTip("Research");
    placeTw(lblSymbol, 360, 480, 1800, 255);
    placeTw(txtSymbol, 2280, 420, 1575, 315);
    placeTw(lblCoName, 360, 1020, 1800, 255);
    placeTw(txtCompanyName, 2280, 960, 4575, 315);
    placeTw(lblMarket, 360, 1560, 1800, 255);
    placeTw(cmbMarket, 2280, 1500, 2055, 315);
    placeTw(lblIndex, 360, 2100, 1800, 255);
    placeTw(cmbIndex, 2280, 2040, 2055, 315);
    placeTw(cmdNews, 2280, 2880, 1335, 420);
    placeTw(cmdMessageBoard, 3735, 2880, 1575, 420);
    placeTw(cmdResearch, 5430, 2880, 1335, 420);

    // Alerts and watches.
    cmdWatch = named<QPushButton>(t1, "cmdWatch", "");
    lblInfo2 = label(t1, "lblInfo2",
                     "A symbol may be setup in Ravenmark and may or may not have Alerts of Realtime Quotes setup.");
    lblInfo2->setWordWrap(true);
    lblAlertStatus = label(t1, "lblAlertStatus", "", true);
    lblAlertStatus->setFrameShape(QFrame::Box);
    lblAlertStatus->setAlignment(Qt::AlignCenter);
    lblAlertStatus->setWordWrap(true);
    fraRealtime = named<QGroupBox>(t1, "fraRealtime", "Realtime quotes");
    chkRealtime = named<QCheckBox>(fraRealtime, "chkRealtime", "Enabled");
    lblRealtime = label(fraRealtime, "lblRealtime",
                        "You must also select a Realtime Quote Provider from the Polling Menu.\n"
                        "Symbols with realtime quotes enabled appear bold on the Ravenmark screen.\n"
                        "Only U.S. and Australia currently have realtime quote support.");
    lblRealtime->setWordWrap(true);
    fraAlerts = named<QGroupBox>(t1, "fraAlerts", "Alerts");
    // Checked means alerts are on: LoadSymbol sets it from !alertsOff, and gatherInput sends it as
    // alertsOn.
    chkDisabled = named<QCheckBox>(fraAlerts, "chkDisabled", "Enabled");
    // The "at or above" caption sits beside txtWatchPriceHigh and "OR at or below" beside
    // txtWatchPriceLow, as the placements below show.
    lblWatchPriceLow = label(fraAlerts, "lblWatchPriceLow", "Alert me if price is at or above");
    txtWatchPriceHigh = lineEdit(fraAlerts, "txtWatchPriceHigh");
    lblWatchPriceHigh = label(fraAlerts, "lblWatchPriceHigh", "OR at or below");
    txtWatchPriceLow = lineEdit(fraAlerts, "txtWatchPriceLow");
    lblVolume = label(fraAlerts, "lblVolume", "OR if volume is greater than");
    txtVolume = lineEdit(fraAlerts, "txtVolume");
    chkEmail = named<QCheckBox>(fraAlerts, "chkEmail", "Email alerts");
    txtEmail = lineEdit(fraAlerts, "txtEmail");
    lblEmail = label(fraAlerts, "lblEmail", "Email Address");
    // The e-mail controls stay hidden, but gatherInput still reads them and chkDisabled_Click
    // still enables them.
    chkEmail->setVisible(false);
    txtEmail->setVisible(false);
    lblEmail->setVisible(false);
    placeTw(cmdWatch, 2400, 360, 2775, 375);
    placeTw(lblInfo2, 240, 840, 7095, 435);
    placeTw(lblAlertStatus, 240, 1320, 7095, 555);
    placeTw(fraAlerts, 240, 1980, 3855, 2595);
    placeTw(chkDisabled, 120, 300, 1455, 255);
    placeTw(lblWatchPriceLow, 120, 720, 2500, 255);
    placeTw(txtWatchPriceHigh, 2640, 660, 1095, 315);
    placeTw(lblWatchPriceHigh, 120, 1200, 2500, 255);
    placeTw(txtWatchPriceLow, 2640, 1140, 1095, 315);
    placeTw(lblVolume, 120, 1680, 2500, 255);
    placeTw(txtVolume, 2640, 1620, 1095, 315);
    placeTw(fraRealtime, 4200, 1980, 3135, 2595);
    placeTw(chkRealtime, 120, 300, 1455, 255);
    placeTw(lblRealtime, 120, 660, 2895, 1815);

    // History.
    Label1 = label(t2, "Label1", "Double click a history row to edit it");
    // HistoryGrid's mouseDown, click and dblClick signals are connected at the end of build.
    MSFlexGrid1 = new HistoryGrid(t2);
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    cmdHistoricalGraph = named<QPushButton>(t2, "cmdHistoricalGraph", "");
    cmdHistoricalGraph->setToolTip("Historical chart");
    cmdHistoricalGraph->setIcon(chartIcon(false));
    cmdHistoricalGraph->setIconSize(QSize(24, 24));
    lblHistoricalGraph = label(t2, "lblHistoricalGraph", "Historical chart");
    cmdIntradayGraph = named<QPushButton>(t2, "cmdIntradayGraph", "");
    cmdIntradayGraph->setToolTip("Intraday chart");
    cmdIntradayGraph->setIcon(chartIcon(true));
    cmdIntradayGraph->setIconSize(QSize(24, 24));
    lblIntradayGraph = label(t2, "lblIntradayGraph", "Intraday Chart");
    placeTw(Label1, 240, 240, 4000, 255);
    placeTw(MSFlexGrid1, 240, 540, 5655, 4095);
    placeTw(cmdHistoricalGraph, 6120, 720, 495, 495);
    placeTw(lblHistoricalGraph, 5980, 1260, 1455, 255);
    placeTw(cmdIntradayGraph, 6120, 1800, 495, 495);
    placeTw(lblIntradayGraph, 5980, 2340, 1455, 255);

    // Positions.
    Label3 = label(t3, "Label3", "Portfolio", true);
    cmbPortfolio = new QComboBox(t3);
    cmbPortfolio->setObjectName("cmbPortfolio");
    cmbPortfolio->setEditable(true);
    cmdNew = named<QPushButton>(t3, "cmdNew", "&New Portfolio");
    fraPurchaseInfo = named<QGroupBox>(t3, "fraPurchaseInfo", "Purchase information");
    fraCurrentPriceInfo = named<QGroupBox>(t3, "fraCurrentPriceInfo", "Current price information");
    fraSummary = named<QGroupBox>(t3, "fraSummary", "Summary for ");
    fraWhatIf = named<QGroupBox>(t3, "fraWhatIf", "What if");
    // For each row: where to store the created box, the box's object name, the caption, whether
    // the caption is bold, and whether the box is editable.
    struct Row { QLineEdit** box; const char* name; const char* caption; bool bold; bool enabled; };
    // Stacks rows from y 300 in steps of 360, with the label 30 lower than its box and the box
    // right after the label width. For example, the third purchase row has its box at y 1020 and x
    // 1250, and its label at y 1050.
    auto column = [](QGroupBox* frame, std::initializer_list<Row> rows, int labelW, int boxW) {
        int y = 300;
        for (const Row& r : rows) {
            // Only the boxes get object names, so focusControl can find boxes but not these
            // labels.
            QLabel* l = label(frame, "", r.caption, r.bold);
            *r.box = lineEdit(frame, r.name, r.enabled);
            placeTw(l, 100, y + 30, labelW, 255);
            placeTw(*r.box, 100 + labelW, y, boxW, 300);
            y += 360;
        }
    };
    column(fraPurchaseInfo,
           {{&txtDateOfPurchase, "txtDateOfPurchase", "Date", false, false},
            {&txtNumberOfShares, "txtNumberOfShares", "Shares", true, true},
            {&txtBuyPrice, "txtBuyPrice", "Buy price", true, true},
            {&txtCommission, "txtCommission", "Commission", true, true},
            {&txtValue, "txtValue", "Cost", false, false}},
           1150, 1250);   // room for the bold "Commission" before its box
    column(fraCurrentPriceInfo,
           {{&txtCurrentPrice, "txtCurrentPrice", "Price", false, false},
            {&txtPriceChange, "txtPriceChange", "Change", false, false},
            {&txtCurrentValue, "txtCurrentValue", "Value", false, false},
            {&txtPercentPriceChange, "txtPercentPriceChange", "% Change", false, false},
            {&txtProfitLoss, "txtProfitLoss", "Profit / loss", false, false}},
           1000, 1300);
    column(fraSummary,
           {{&txtShares, "txtShares", "Shares", false, false},
            {&txtAvgPrice, "txtAvgPrice", "Avg Prc", false, false},
            {&txtCostofAll, "txtCostofAll", "Cost", false, false},
            {&txtValueofAll, "txtValueofAll", "Value", false, false},
            {&txtPercentChange, "txtPercentChange", "% Chg", false, false},
            {&txtProfitLossAll, "txtProfitLossAll", "P/L", false, false}},
           700, 1300);
    lblWhatIf = label(fraWhatIf, "lblWhatIf", "current price were");
    cmdUp = named<QPushButton>(fraWhatIf, "cmdUp", "+");
    cmdDown = named<QPushButton>(fraWhatIf, "cmdDown", "-");
    // Six step sizes laid out in two rows of three. For example, i = 4 lands in column 1 of row 1,
    // at x 880 and y 1000.
    const char* optNames[] = {"opt1", "opt12", "opt14", "opt18", "opt116", "opt132"};
    const char* optText[] = {"1", "1/2", "1/4", "1/8", "1/16", "1/32"};
    for (int i = 0; i < 6; ++i) {
        optStep[i] = new QRadioButton(optText[i], fraWhatIf);
        optStep[i]->setObjectName(optNames[i]);
        placeTw(optStep[i], 120 + (i % 3) * 760, 700 + (i / 3) * 300, 740, 255);
    }
    // "1/4" starts checked; whatIf also uses this index when no button is checked.
    optStep[2]->setChecked(true);
    cmdRecalc = named<QPushButton>(fraWhatIf, "cmdRecalc", "Reset");
    placeTw(lblWhatIf, 120, 300, 1320, 255);
    // Small square buttons: placed as given, not widened to their caption's hint.
    cmdUp->setGeometry(plat::twipsToPx(1440), plat::twipsToPx(260), plat::twipsToPx(450), plat::twipsToPx(315));
    cmdDown->setGeometry(plat::twipsToPx(1950), plat::twipsToPx(260), plat::twipsToPx(450), plat::twipsToPx(315));
    placeTw(cmdRecalc, 1650, 1320, 700, 315);
    lblPurchaseNumber = label(t3, "lblPurchaseNumber", "No positions");
    cmdPrevious = named<QPushButton>(t3, "cmdPrevious", "< Prev");
    cmdNext = named<QPushButton>(t3, "cmdNext", "Next >");
    cmdPrevious->setEnabled(false);
    cmdNext->setEnabled(false);
    cmdPortfolio = named<QPushButton>(t3, "cmdPortfolio", "&Portfolio");
    placeTw(Label3, 120, 150, 900, 255);
    placeTw(cmbPortfolio, 1000, 100, 2400, 315);
    placeTw(cmdNew, 3500, 90, 1500, 340);
    placeTw(fraPurchaseInfo, 120, 500, 2520, 2200);
    placeTw(fraCurrentPriceInfo, 2700, 500, 2520, 2200);
    placeTw(fraSummary, 5280, 500, 2160, 2560);
    placeTw(fraWhatIf, 120, 2760, 2520, 1700);
    placeTw(lblPurchaseNumber, 2760, 2900, 2400, 255);
    placeTw(cmdPrevious, 2760, 3300, 1000, 340);
    placeTw(cmdNext, 3860, 3300, 1000, 340);
    placeTw(cmdPortfolio, 5280, 3300, 1300, 340);

    // Buttons below the tabs.
    cmdDelete = named<QPushButton>(this, "cmdDelete", "&Delete");
    cmdAdd = named<QPushButton>(this, "cmdAdd", "&Add");
    cmdOK = named<QPushButton>(this, "cmdOK", "&OK");
    // Enter presses OK, which applies and closes only if Apply succeeds.
    cmdOK->setDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");
    placeTw(cmdDelete, 120, 5400, 1095, 375);
    placeTw(cmdAdd, 1320, 5400, 1095, 375);
    placeTw(cmdOK, 4200, 5400, 1095, 375);
    placeTw(cmdCancel, 5400, 5400, 1095, 375);
    placeTw(cmdApply, 6600, 5400, 1095, 375);

    // Every tab change goes through onTabChanged, which also blocks leaving the company tab
    // without a ticker and market.
    connect(SSTab1, &QTabWidget::currentChanged, this, [this](int t) { onTabChanged(t); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdWatch, &QPushButton::clicked, this, [this] { cmdWatch_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(cmdUp, &QPushButton::clicked, this, [this] { cmdUp_Click(); });
    connect(cmdDown, &QPushButton::clicked, this, [this] { cmdDown_Click(); });
    connect(cmdRecalc, &QPushButton::clicked, this, [this] { cmdRecalc_Click(); });
    // toggled also fires on programmatic setChecked, so code that sets these boxes uses
    // blockSignals, QSignalBlocker or suppressStatus_ where it needs to.
    connect(chkDisabled, &QCheckBox::toggled, this, [this] { chkDisabled_Click(); });
    connect(chkRealtime, &QCheckBox::toggled, this, [this] { chkRealtime_Click(); });
    connect(MSFlexGrid1, &HistoryGrid::mouseDown, this, [this] { MSFlexGrid1_MouseDown(); });
    connect(MSFlexGrid1, &HistoryGrid::click, this, [this] { MSFlexGrid1_Click(); });
    connect(MSFlexGrid1, &HistoryGrid::dblClick, this, [this] { MSFlexGrid1_DblClick(); });
    connect(cmdNews, &QPushButton::clicked, this, [this] { cmdNews_Click(); });
    connect(cmdResearch, &QPushButton::clicked, this, [this] { cmdResearch_click(); });
    connect(cmdMessageBoard, &QPushButton::clicked, this, [this] { cmdMessageBoard_Click(); });
    connect(cmdHistoricalGraph, &QPushButton::clicked, this, [this] { cmdHistoricalGraph_Click(); });
    connect(cmdIntradayGraph, &QPushButton::clicked, this, [this] { cmdIntradayGraph_Click(); });
    connect(cmdPortfolio, &QPushButton::clicked, this, [this] { cmdPortfolio_Click(); });
    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    // eventFilter selects a box's text when it gains focus and checks its value when it loses
    // focus.
    for (QLineEdit* e : {txtSymbol, txtVolume, txtDateOfPurchase, txtNumberOfShares, txtBuyPrice, txtCommission})
        e->installEventFilter(this);
    // Recompute the cost and valuation as the purchase boxes change.
    for (QLineEdit* e : {txtNumberOfShares, txtBuyPrice, txtCommission})
        connect(e, &QLineEdit::textEdited, this, [this] {
            // Cost is shown only when both shares and price parse as numbers; an unreadable
            // commission counts as 0.
            auto sh = plat::toNumber(txtNumberOfShares->text()), pr = plat::toNumber(txtBuyPrice->text());
            double cm = plat::toNumber(txtCommission->text()).value_or(0);
            if (sh && pr) txtValue->setText(CostText(*sh, *pr, cm));
        });
}

// ---- Load ----------------------------------------------------------------------------

void frmWatchProperties::Form_Load()
{
    // While loading_ is set, onTabChanged only records the tab, so filling the widgets triggers no
    // market or ticker checks.
    loading_ = true;
    const QSize size(plat::twipsToPx(7845), plat::twipsToPx(5955));
    setFixedSize(size);
    const QSize scr = screenTwips();
    // Centres the window. For example, on a screen 19200 wide the left edge is (19200 - 7845) / 2
    // = 5677, using integer division.
    move(plat::twipsToPx((scr.width() - 7845) / 2), plat::twipsToPx((scr.height() - 5955) / 2));
    gReselectHistoryRow = 0;

    // The explicit context from ShowWatchProperties wins; otherwise one is derived from the window
    // the user is in.
    const WatchPropertiesContext ctx = g_pending ? *g_pending : ContextFromActiveWindow();
    if (gDB) {
        cmbMarket->addItems(OfferedMarkets(*gDB));
        cmbIndex->addItems(OfferedIndexes(*gDB));
        cmbPortfolio->addItems(PortfolioNames(*gDB));
    }
    // No market or portfolio is preselected; LoadSymbol and ShowPurchase select one when the data
    // names it.
    cmbMarket->setCurrentIndex(-1);
    cmbPortfolio->setCurrentIndex(-1);
    gPosDate.clear();
    LoadSymbol(ctx.ticker, ctx.keepUnknownTicker);
    // LoadSymbol has already loaded the purchases showing the first one; this reload shows the
    // requested purchase instead.
    if (ctx.purchaseRowId > 0) LoadPositions(ctx.purchaseRowId);
    // Runs after LoadSymbol so it checks the ticker the box finally holds.
    LoadWatchData();
    // The bare title means no purchases were loaded; the summary frame is still titled with the
    // ticker, without mnemonic characters.
    if (fraSummary->title() == "Summary for ")
        fraSummary->setTitle("Summary for " + plat::withoutMnemonics(txtSymbol->text()));
    // System rows and mutual funds have no realtime quotes.
    if (gDB)
        if (auto row = FindSymbol(*gDB, txtSymbol->text()))
            if (!RealtimeAllowedForRow(row->ticker, row->market)) chkRealtime->setEnabled(false);
    // loading_ is cleared before setTab, so the switch to the requested tab runs the full
    // onTabChanged.
    loading_ = false;
    cmdAdd->setText("Add/Edit");
    if (ctx.tab != TabCompany) setTab(ctx.tab);
}

// Does nothing and leaves cancel untouched, so an unload always proceeds.
void frmWatchProperties::Form_Unload(bool& cancel)
{
    (void)cancel;
}

// A database row makes this an existing symbol, with the ticker box locked and help id 8000. No
// row makes it a new record with the ticker box editable and help id 7000.
void frmWatchProperties::LoadSymbol(const QString& source, bool keepUnknown)
{
    std::optional<SymbolRow> row;
    if (gDB && !source.isEmpty()) row = FindSymbol(*gDB, source);
    if (row) {
        helpId_ = 8000;
        txtSymbol->setEnabled(false);
        lblSymbol->setText("Symbol");
        bNewRecord = false;
        txtSymbol->setText(row->ticker);
        // A null company name leaves the box with whatever it held.
        if (!row->companyNull) txtCompanyName->setText(row->company);
        selectText(cmbMarket, row->market);
        // An empty index is shown as "NONE".
        selectText(cmbIndex, row->index.isEmpty() ? QString("NONE") : row->index);
    } else {
        helpId_ = 7000;
        txtSymbol->setEnabled(true);
        lblSymbol->setText("Enter symbol");
        bNewRecord = true;
        // Without keepUnknown the ticker box keeps its previous text, and the watch lookup below
        // uses that text.
        if (keepUnknown) txtSymbol->setText(source.toUpper());
        selectText(cmbIndex, "NONE");
    }
    // The watch of the ticker the window shows.
    std::optional<WatchRow> w;
    // The watch is looked up by the ticker box's text, so a ticker not yet in the symbol table can
    // still show its watch.
    if (gDB && !txtSymbol->text().isEmpty()) w = FindWatch(*gDB, txtSymbol->text());
    if (!w) {
        setWatchState(false);
        chkEmail->setChecked(false);
        savedEmail_ = false;
    } else {
        txtEmail->setText(GetSetting("General", "EmailAddr"));
        setWatchState(true);
        // Signals are blocked so setChecked does not run chkDisabled_Click through toggled; it is
        // called once explicitly right after.
        chkDisabled->blockSignals(true);
        chkDisabled->setChecked(!w->alertsOff);
        chkDisabled->blockSignals(false);
        chkDisabled_Click();
        chkEmail->setChecked(w->email);
        savedEmail_ = w->email;
        txtEmail->setEnabled(w->email);
        lblEmail->setEnabled(w->email);
        txtWatchPriceHigh->setText(w->high);
        txtWatchPriceLow->setText(w->low);
        txtVolume->setText(w->volume);
    }
    // The intraday chart is offered only for a ticker with a watch.
    cmdIntradayGraph->setVisible(w.has_value());
    lblIntradayGraph->setVisible(w.has_value());

    // The history grid: the ticker's days, unless it is a new symbol.
    SetupHistoryGrid();
    // A new symbol has no stored days, so its grid is emptied instead of filled.
    if (!bNewRecord) UpdateHistoryGrid();
    else MSFlexGrid1->clearDays();
    MSFlexGrid1->setCurrentCell(0, 0);

    // Reloads the purchases for whatever ticker the box now shows.
    LoadPositions();
    setWindowTitle(plat::windowTitleOf("Symbol Properties - " + txtSymbol->text()));
}

void frmWatchProperties::setWatchState(bool watched)
{
    const QString t = txtSymbol->text();
    // Without a watch the limits reset to 999 and 0, and all alert controls are disabled.
    if (!watched) {
        cmdWatch->setText("Add to Ravenmark");
        lblAlertStatus->setText(AlertStatusText(t, false, false));
        chkDisabled->setEnabled(false);
        txtWatchPriceHigh->setText("999");
        txtWatchPriceLow->setText("0");
        for (QWidget* w : std::initializer_list<QWidget*>{txtWatchPriceHigh, txtWatchPriceLow, txtVolume,
                                                          lblWatchPriceHigh, lblWatchPriceLow, fraAlerts})
            w->setEnabled(false);
        return;
    }
    cmdWatch->setText("Remove from Ravenmark");
    for (QWidget* w : std::initializer_list<QWidget*>{fraAlerts, chkDisabled, lblWatchPriceHigh, lblWatchPriceLow})
        w->setEnabled(true);
    // With a watch, the limit boxes and the e-mail box follow the alerts check box, and the status
    // text is built from both.
    const bool on = chkDisabled->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtWatchPriceHigh, txtWatchPriceLow, txtVolume, chkEmail})
        w->setEnabled(on);
    lblAlertStatus->setText(AlertStatusText(t, true, on));
}

void frmWatchProperties::chkDisabled_Click()
{
    const bool on = chkDisabled->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtWatchPriceHigh, txtWatchPriceLow, txtVolume, chkEmail})
        w->setEnabled(on);
    // The address box is enabled only when alerts are on and e-mail alerts are checked.
    txtEmail->setEnabled(on && chkEmail->isChecked());
    lblEmail->setEnabled(on && chkEmail->isChecked());
    // suppressStatus_ lets ClearForNewSymbol and cmdWatch_Click uncheck the box without rewriting
    // the status text.
    if (!suppressStatus_) lblAlertStatus->setText(AlertStatusText(txtSymbol->text(), true, on));
}

void frmWatchProperties::chkRealtime_Click()
{
    // Realtime cannot be turned on for an unwatched ticker. The reset re-enters this slot through
    // toggled, but the box is unchecked by then, so no second message appears.
    if (chkRealtime->isChecked() && cmdWatch->text() == "Add to Ravenmark") {
        chkRealtime->setChecked(false);
        plat::msgBox("You must press the Add to Ravenmark button above before enabling Realtime quotes.",
                     plat::vbExclamation, gAppName);
    }
}

void frmWatchProperties::LoadWatchData()
{
    // The realtime tickers are kept as one text setting; an empty setting is replaced by an empty
    // written list, and the check box is left unchanged.
    const QString stored = GetSetting("Config", "RealtimeSymbols");
    if (stored.isEmpty()) {
        WriteRealtimeList(RealtimeList::parse(""));
        return;
    }
    // The value "0," is neither parsed nor rewritten, and the check box stays as it is.
    if (stored == "0,") return;
    // Checked only when the list holds the ticker exactly as the box shows it.
    chkRealtime->setChecked(RealtimeList::parse(stored).contains(txtSymbol->text()));
}

// Resets the window to a blank new symbol without touching the database.
void frmWatchProperties::ClearForNewSymbol()
{
    txtSymbol->clear();
    txtSymbol->setEnabled(true);
    helpId_ = 7000;
    lblSymbol->setText("Enter symbol");
    bNewRecord = true;
    txtCompanyName->clear();
    cmbMarket->setCurrentIndex(-1);
    selectText(cmbIndex, "NONE");
    MSFlexGrid1->clearDays();
    // Unchecking runs chkDisabled_Click through toggled; suppressStatus_ keeps it from writing a
    // status that the next lines clear anyway.
    suppressStatus_ = true;
    chkDisabled->setChecked(false);
    suppressStatus_ = false;
    chkDisabled->setEnabled(false);
    chkRealtime->setChecked(false);
    txtWatchPriceHigh->setText("999");
    txtWatchPriceLow->setText("0");
    lblAlertStatus->clear();
    cmdWatch->setText("Add to Ravenmark");
    // The new ticker never takes over the purchase shown before.
    purchases_.clear();
    current_ = -1;
    purchaseInEdit_ = false;
    newPurchase_ = false;
    ClearPurchaseFields();
    txtDateOfPurchase->setEnabled(false);
    lblPurchaseNumber->setText("No positions");
    cmdPrevious->setEnabled(false);
    cmdNext->setEnabled(false);
    setWindowTitle("Symbol Properties");
    // setTab runs onTabChanged even when the company tab is already current, so the button
    // captions and help id are reset too.
    setTab(TabCompany);
    txtSymbol->setFocus();
}

// ---- Tabs and the ticker box -------------------------------------------------------------

void frmWatchProperties::setTab(int tab)
{
    // QTabWidget emits currentChanged only when the index actually changes, so for the current tab
    // the handler is called directly to apply the same side effects.
    if (SSTab1->currentIndex() == tab) onTabChanged(tab);
    else SSTab1->setCurrentIndex(tab);
}

void frmWatchProperties::onTabChanged(int now)
{
    // prevTab_ is updated even while loading, so the first real change knows which tab it left.
    const int prev = prevTab_;
    prevTab_ = now;
    if (loading_) return;
    // Leaving the history tab moves the grid back to its first cell and row.
    if (prev == TabHistory && now != TabHistory) {
        MSFlexGrid1->setCurrentCell(0, 0);
        MSFlexGrid1->selectCurrentRow();
    }
    // Leaving the company tab needs a ticker and a market. On failure prevTab_ is set back first,
    // so the nested onTabChanged from setCurrentIndex sees a move from company to company and runs
    // no checks.
    if (prev == TabCompany && now != TabCompany) {
        if (txtSymbol->text().isEmpty()) {
            prevTab_ = TabCompany;
            SSTab1->setCurrentIndex(TabCompany);
            txtSymbol->setFocus();
            return;
        }
        // A ticker cleared by ClearForNewSymbol has no status text yet, so it is given the
        // unwatched status.
        if (lblAlertStatus->text().isEmpty()) lblAlertStatus->setText(AlertStatusText(txtSymbol->text(), false, false));
        if (cmbMarket->currentIndex() < 0) {
            plat::msgBox("You must choose a Market.", plat::vbExclamation, gAppName);
            prevTab_ = TabCompany;
            SSTab1->setCurrentIndex(TabCompany);
            cmbMarket->setFocus();
            return;
        }
    }
    // On the alerts tab, cmdWatch does the adding and removing, so Add and Delete are hidden.
    cmdAdd->setVisible(now != TabAlerts);
    cmdDelete->setVisible(now != TabAlerts);
    cmdAdd->setText(now == TabCompany ? "Add/Edit" : "Add");
    // Realtime is allowed only when both the market and the ticker-and-market pair permit it.
    if (now == TabAlerts)
        chkRealtime->setEnabled(RealtimeAllowedForMarket(cmbMarket->currentText()) &&
                                RealtimeAllowedForRow(txtSymbol->text(), cmbMarket->currentText()));
    // Help ids indexed by tab; the company tab uses 8000, the same id LoadSymbol gives an existing
    // symbol.
    static const int ids[] = {8000, 9000, 10000, 11000};
    if (now >= 0 && now < 4) helpId_ = ids[now];
}

// Runs from eventFilter after focus has moved, so focusWidget is the control that now has focus.
void frmWatchProperties::txtSymbol_LostFocus()
{
    QWidget* to = QApplication::focusWidget();
    // Moving to Cancel, or leaving a locked ticker box, loads nothing.
    if (to == cmdCancel || !txtSymbol->isEnabled()) return;
    if (plat::Form* a = plat::Forms::activeForm(); a && a->name() == "frmRK") return;
    if (txtSymbol->text().isEmpty()) {
        // The message appears only if focus stayed in this active window, so switching to another
        // window does not raise it.
        if (to && to->window() == this && isActiveWindow()) {
            plat::msgBox("You must enter a symbol.", plat::vbExclamation, gAppName);
            txtSymbol->selectAll();
            txtSymbol->setFocus();
            setTab(TabCompany);
        }
        return;
    }
    txtSymbol->setText(txtSymbol->text().toUpper());
    // keepUnknown is true, so a typed ticker that is not yet stored stays in the box as a new
    // symbol.
    LoadSymbol(txtSymbol->text(), true);
    LoadWatchData();
}

bool frmWatchProperties::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusIn) {
        // Queued so the select-all runs after the edit's own focus and mouse handling, which would
        // otherwise move the cursor. The ticker box is left out.
        if (auto* le = qobject_cast<QLineEdit*>(o); le && le != txtSymbol)
            QMetaObject::invokeMethod(le, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    // Focus-out checks run only while the window is visible.
    if (e->type() == QEvent::FocusOut && isVisible()) {
        auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Switching windows or opening a popup, such as a combo's list, does not count as leaving
        // the box.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        QWidget* to = QApplication::focusWidget();
        // Moving to Cancel skips the checks, so the user can always leave.
        const bool toCancel = to == cmdCancel;
        if (o == txtSymbol) {
            txtSymbol_LostFocus();
        } else if (o == txtVolume && !toCancel) {
            txtVolume->setText(ValidateEdit(txtVolume, EditInteger));
        } else if (o == txtDateOfPurchase && !toCancel) {
            // A stored purchase without a date may stay so: an empty box is not checked.
            const bool undatedKept = txtDateOfPurchase->text().trimmed().isEmpty() && !newPurchase_ &&
                                     currentPurchaseRowId() > 0;
            // A readable date is rewritten as "dd mmm yyyy" before ValidateEdit checks it.
            if (auto day = plat::toDay(txtDateOfPurchase->text()))
                txtDateOfPurchase->setText(plat::formatDate(*day, "dd mmm yyyy"));
            if (!undatedKept) txtDateOfPurchase->setText(ValidateEdit(txtDateOfPurchase, EditDate));
        } else if (o == txtNumberOfShares && !toCancel) {
            // The count must be positive, read by toNumber or, if that fails, by plat::val.
            // gEditFailed = -1 records that the message was shown, and a failure already recorded
            // shows no second message.
            if (plat::toNumber(txtNumberOfShares->text()).value_or(plat::val(txtNumberOfShares->text())) > 0) {
                txtNumberOfShares->setText(ValidateEdit(txtNumberOfShares, EditNumber));
            } else if (!gEditFailed) {
                plat::msgBox("Number of shares must be greater than zero.", plat::vbExclamation, gAppName);
                txtNumberOfShares->selectAll();
                txtNumberOfShares->setFocus();
                gEditFailed = -1;
            }
        } else if (o == txtBuyPrice && !toCancel) {
            // A set gEditFailed means a failed check elsewhere just pulled focus away through this
            // box, so it is skipped once and the flag is cleared.
            if (gEditFailed) {
                gEditFailed = 0;
            } else {
                txtBuyPrice->setText(ValidateEdit(txtBuyPrice, EditNumber));
                // The positive-price check runs only while gEditFailed is still zero after
                // ValidateEdit.
                if (!gEditFailed && !(plat::toNumber(txtBuyPrice->text()).value_or(0) > 0)) {
                    plat::msgBox("Buy price must be greater than zero.", plat::vbExclamation, gAppName);
                    txtBuyPrice->selectAll();
                    txtBuyPrice->setFocus();
                    gEditFailed = -1;
                }
            }
        }
    }
    // The event is always passed on; this filter never consumes it.
    return plat::Form::eventFilter(o, e);
}

// ---- Apply and OK --------------------------------------------------------------------

ApplyInput frmWatchProperties::gatherInput() const
{
    ApplyInput in;
    in.ticker = txtSymbol->text().trimmed();
    in.company = txtCompanyName->text();
    in.market = cmbMarket->currentIndex() < 0 ? QString() : cmbMarket->currentText();
    in.index = cmbIndex->currentText();
    // The watch state comes from the button caption set by setWatchState.
    in.hasWatch = cmdWatch->text() == "Remove from Ravenmark";
    in.alertsOn = chkDisabled->isChecked();
    in.high = txtWatchPriceHigh->text();
    in.low = txtWatchPriceLow->text();
    in.volume = txtVolume->text();
    in.realtime = chkRealtime->isChecked();
    in.email = txtEmail->text();
    in.emailAlerts = chkEmail->isChecked();
    // An e-mail change counts only for a watched ticker, compared with the value loaded or last
    // saved.
    in.emailAlertsChanged = in.hasWatch && in.emailAlerts != savedEmail_;
    in.purchaseInEdit = purchaseInEdit_;
    // Row id 0 marks a purchase that is not stored yet.
    in.purchaseRowId = newPurchase_ ? 0 : currentPurchaseRowId();
    in.date = txtDateOfPurchase->text();
    in.shares = txtNumberOfShares->text();
    in.price = txtBuyPrice->text();
    in.commission = txtCommission->text();
    in.portfolio = cmbPortfolio->currentText();
    return in;
}

// Focuses the control named by CheckApply and selects its text when it is a line edit.
void frmWatchProperties::focusControl(const QString& name)
{
    if (QWidget* w = findChild<QWidget*>(name)) {
        w->setFocus();
        if (auto* le = qobject_cast<QLineEdit*>(w)) le->selectAll();
    }
}

// The steps run in order: check the input, write the normalised limits back, make sure a purchase
// has a watch, save, then refresh. Any refusal returns false before anything is saved.
bool frmWatchProperties::Apply()
{
    if (!gDB) return false;
    ApplyInput in = gatherInput();
    ApplyCheck chk = CheckApply(in);
    // Clearing gEditFailed keeps a stale flag from making the buy price box skip its next check.
    gEditFailed = 0;
    if (!chk.ok) {
        plat::msgBox(chk.message, plat::vbExclamation, chk.title.isEmpty() ? gAppName : chk.title);
        setTab(chk.tab);
        focusControl(chk.control);
        return false;
    }
    // The limits are shown as CheckApply normalised them.
    if (in.hasWatch) {
        txtWatchPriceHigh->setText(chk.high);
        txtWatchPriceLow->setText(chk.low);
        txtVolume->setText(chk.volume);
    }
    if (in.purchaseInEdit && txtCommission->text().trimmed().isEmpty()) txtCommission->setText("0");
    bool insertWatch = false;
    const QString t = in.ticker.toUpper();
    // A purchase cannot be saved without a watch. Yes adds one in the same save, No shows that
    // nothing was saved, and Cancel returns silently.
    if (in.purchaseInEdit && !FindWatch(*gDB, t)) {
        int a = plat::msgBox(t + " is not in the Ravenmark window and therefore has no Watch.  Would you like to "
                                 "add a watch (recommended)?",
                             plat::vbYesNoCancel | plat::vbQuestion, gAppName);
        if (a == plat::vbCancel) return false;
        if (a != plat::vbYes) {
            plat::msgBox("The purchase of " + t + " cannot be saved without a watch.  Nothing was saved.",
                         plat::vbExclamation, gAppName);
            return false;
        }
        insertWatch = true;
    }
    SaveOutcome out = SaveApply(*gDB, in, chk, insertWatch);
    if (!out.saved) {
        plat::msgBox(out.message, plat::vbExclamation, gAppName);
        return false;
    }
    // The address and the e-mail flag are stored only for a watched ticker.
    if (in.hasWatch) SaveSetting("General", "EmailAddr", in.email);
    if (in.hasWatch) savedEmail_ = in.emailAlerts;
    bNewRecord = false;
    // After a purchase is saved its date is locked, and the positions are reloaded from the
    // database.
    if (in.purchaseInEdit) {
        txtDateOfPurchase->setEnabled(false);
        LoadPositions();
    }
    UpdateGrid();
    return true;
}

void frmWatchProperties::cmdOK_Click()
{
    // The window stays open when Apply refuses or fails.
    if (Apply()) plat::Forms::unload(this);
}

void frmWatchProperties::cmdCancel_Click() { plat::Forms::unload(this); }

// ---- Adds and deletes ----------------------------------------------------------------

void frmWatchProperties::cmdAdd_Click()
{
    // Add means a new symbol on the company tab, a new history day on the history tab, and a new
    // purchase on the positions tab.
    switch (SSTab1->currentIndex()) {
    case TabCompany:
        ClearForNewSymbol();
        gPosDate.clear();
        break;
    case TabHistory:
        if (plat::Forms::canCreate("frmAddEditHistory")) {
            // The editor opens for a new day while this click runs.
            addingHistory_ = true;
            plat::Forms::unload("frmAddEditHistory");
            if (plat::Form* f = plat::Forms::load("frmAddEditHistory")) f->showModal(this);
            addingHistory_ = false;
        }
        break;
    case TabPositions:
        // Starts a new purchase: the fields are emptied, the date becomes editable, and
        // gatherInput will send row id 0.
        gPosDate.clear();
        ClearPurchaseFields();
        purchaseInEdit_ = true;
        newPurchase_ = true;
        txtDateOfPurchase->setEnabled(true);
        txtDateOfPurchase->setFocus();
        break;
    default: break;
    }
}

void frmWatchProperties::cmdDelete_Click()
{
    if (!gDB) return;
    const int tab = SSTab1->currentIndex();
    const QString company = txtCompanyName->text();
    const QString t = txtSymbol->text();
    if (tab == TabCompany) {
        // Deleting the symbol removes its watch, history and purchases; only Yes proceeds.
        if (plat::msgBox("The symbol for " + company +
                             " will be permanently deleted including any Ravenmark, History and Portfolio "
                             "information.  Proceed?",
                         plat::vbYesNo | plat::vbQuestion, gAppName) != plat::vbYes)
            return;
        QString msg;
        // On failure the message is shown and the window keeps the symbol.
        if (!DeleteWholeTicker(*gDB, t, &msg)) {
            plat::msgBox(msg, plat::vbExclamation, gAppName);
            return;
        }
        ClearForNewSymbol();
        UpdateGrid();
    } else if (tab == TabHistory) {
        // The day is the text of the grid's current cell.
        const QString day = MSFlexGrid1->textMatrix(MSFlexGrid1->row(), MSFlexGrid1->col());
        if (day.isEmpty()) {
            plat::msgBox("You have not selected a history row to delete.", plat::vbExclamation, gAppName);
            return;
        }
        if (plat::msgBox("Are you sure you want to delete " + day + " history for " + company + "?",
                         plat::vbYesNo | plat::vbQuestion, gAppName) != plat::vbYes)
            return;
        // A text that is no date (the header cell) deletes nothing.
        if (plat::toDay(day) && !DeleteHistoryDay(*gDB, t, day))
            plat::msgBox("The history of " + day + " could not be deleted.", plat::vbExclamation, gAppName);
        UpdateHistoryGrid();
    } else if (tab == TabPositions) {
        // A new purchase not dated yet is nothing to delete; a stored one goes even
        // without a date.
        if (txtDateOfPurchase->text().isEmpty() && (newPurchase_ || currentPurchaseRowId() == 0)) return;
        if (plat::msgBox("Are you sure you want to delete this purchase of " + company + " from your Portfolio?",
                         plat::vbYesNo | plat::vbQuestion, gAppName) != plat::vbYes)
            return;
        gPosDate.clear();
        // Only a stored purchase is deleted from the database; a new one is just cleared.
        if (!newPurchase_ && current_ >= 0 && !DeletePurchase(*gDB, currentPurchaseRowId()))
            plat::msgBox("The purchase could not be deleted.", plat::vbExclamation, gAppName);
        ClearPurchaseFields();
        LoadPositions();
        // With no purchases left, the date box is locked again.
        if (purchases_.empty()) txtDateOfPurchase->setEnabled(false);
    }
}

void frmWatchProperties::cmdWatch_Click()
{
    if (!gDB) return;
    const QString t = txtSymbol->text().toUpper();
    if (cmdWatch->text() == "Add to Ravenmark") {
        // Add only what Apply could save.
        if (!Apply()) return;
        // The watch row takes the limits currently shown and the alerts check box.
        SaveOutcome out = AddWatchRow(*gDB, t, txtWatchPriceHigh->text(), txtWatchPriceLow->text(),
                                      chkDisabled->isChecked());
        if (!out.saved) {
            plat::msgBox(out.message, plat::vbExclamation, gAppName);
            return;
        }
        // A new watch row sends no e-mail alerts.
        chkEmail->setChecked(false);
        savedEmail_ = false;
        setWatchState(true);
        UpdateGrid();
        return;
    }
    if (plat::msgBox("Are you sure you want to remove " + t + " from Ravenmark?", plat::vbYesNo | plat::vbQuestion,
                     gAppName) != plat::vbYes)
        return;
    // Purchases first: while the ticker has some, nothing changes.
    if (gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = ?", {t}).toLongLong() > 0) {
        plat::msgBox(HasPurchasesMessage(t), plat::vbExclamation, gAppName);
        return;
    }
    // Save the rest of the window first (without the realtime flag); a refused Apply keeps the watch.
    QSignalBlocker block(chkRealtime);
    const bool wasRealtime = chkRealtime->isChecked();
    chkRealtime->setChecked(false);
    // Apply now saves the realtime flag as off. If Apply or the removal fails, the check box gets
    // its old state back.
    if (!Apply()) {
        chkRealtime->setChecked(wasRealtime);
        return;
    }
    QString msg;
    if (RemoveWatchRow(*gDB, t, &msg) != RemoveWatchResult::Removed) {
        chkRealtime->setChecked(wasRealtime);
        plat::msgBox(msg, plat::vbExclamation, gAppName);
        return;
    }
    // Unchecks alerts without writing a status; setWatchState then sets the unwatched status and
    // defaults.
    suppressStatus_ = true;
    chkDisabled->setChecked(false);
    suppressStatus_ = false;
    setWatchState(false);
    cmdIntradayGraph->setVisible(false);
    lblIntradayGraph->setVisible(false);
    UpdateGrid();
}

// ---- Positions -------------------------------------------------------------------------

qint64 frmWatchProperties::currentPurchaseRowId() const
{
    // Returns 0 when no stored purchase is shown, for example when current_ is -1.
    return (current_ >= 0 && current_ < int(purchases_.size())) ? purchases_[current_].rowid : 0;
}

void frmWatchProperties::showPurchaseNumber()
{
    const int n = int(purchases_.size());
    if (n == 0) {
        lblPurchaseNumber->setText("No positions");
        cmdPrevious->setEnabled(false);
        cmdNext->setEnabled(false);
        return;
    }
    // For example, current_ 1 of 3 purchases shows "Purchase # 2 of 3" with both Prev and Next
    // enabled.
    lblPurchaseNumber->setText(QString("Purchase # %1 of %2").arg(current_ + 1).arg(n));
    cmdPrevious->setEnabled(current_ > 0);
    cmdNext->setEnabled(current_ < n - 1);
}

void frmWatchProperties::LoadPositions(qint64 showRowId)
{
    // The purchase state is reset first, so an empty ticker or no purchases leaves nothing
    // selected.
    purchases_.clear();
    current_ = -1;
    purchaseInEdit_ = false;
    newPurchase_ = false;
    polledPrice_.reset();
    const QString t = txtSymbol->text();
    if (gDB && !t.isEmpty()) purchases_ = LoadPurchases(*gDB, t);
    if (purchases_.empty()) {
        showPurchaseNumber();
        return;
    }
    if (fraSummary->title() == "Summary for ") fraSummary->setTitle("Summary for " + plat::withoutMnemonics(t));
    current_ = 0;
    // Shows the purchase with the requested row id when it is found, and the first purchase
    // otherwise.
    for (int i = 0; showRowId > 0 && i < int(purchases_.size()); ++i)
        if (purchases_[i].rowid == showRowId) current_ = i;
    gPosDate.clear();
    // The watch's current price becomes the price ShowCurrentPriceInfo shows.
    if (auto w = FindWatch(*gDB, t)) polledPrice_ = w->currentPrice;
    showPurchaseNumber();
    ShowPurchase();
    ShowCurrentPriceInfo();
    ShowPositionsSummary();
    // Marks the shown purchase as in edit, so Apply saves its boxes.
    purchaseInEdit_ = true;
}

void frmWatchProperties::ShowPurchase()
{
    // Does nothing when no purchase is selected.
    if (current_ < 0 || current_ >= int(purchases_.size())) return;
    const Purchase& p = purchases_[current_];
    txtDateOfPurchase->setText(showDate(p.isoDate));
    // A purchase without a readable date (made in the SQL window or by an import) is
    // dated in its box; the date of any other stored purchase is not changed here.
    txtDateOfPurchase->setEnabled(txtDateOfPurchase->text().isEmpty());
    txtNumberOfShares->setText(PlainNumber(p.shares));
    txtBuyPrice->setText(PlainNumber(p.price));
    txtCommission->setText(PlainNumber(p.commission));
    txtValue->setText(CostText(p.shares, p.price, p.commission));
    // A portfolio missing from the list is added to it.
    selectText(cmbPortfolio, p.portfolio);
}

void frmWatchProperties::ShowCurrentPriceInfo()
{
    // After a what-if step the stepped price is kept once and the flag is used up; otherwise the
    // polled price, if any, replaces the box.
    if (bWhatIf) bWhatIf = false;
    else if (polledPrice_) txtCurrentPrice->setText(plat::formatNumber(*polledPrice_, "##,###,###.00"));
    // All figures are computed from the boxes, with unreadable text counted as 0.
    const double price = plat::toNumber(txtCurrentPrice->text()).value_or(0);
    const double shares = plat::toNumber(txtNumberOfShares->text()).value_or(0);
    const double buy = plat::toNumber(txtBuyPrice->text()).value_or(0);
    PriceFigures f = PriceInfo(price, shares, buy, txtValue->text());
    txtCurrentValue->setText(f.value);
    txtPriceChange->setText(f.change);
    txtPercentPriceChange->setText(f.percent);
    txtProfitLoss->setText(f.profitLoss);
}

void frmWatchProperties::ShowPositionsSummary()
{
    if (purchases_.empty()) return;
    // Summarises every loaded purchase at the price shown, which counts as 0 when empty.
    const double price = plat::toNumber(txtCurrentPrice->text()).value_or(0);
    SummaryFigures f = PositionsSummary(purchases_, price);
    txtShares->setText(f.shares);
    txtAvgPrice->setText(f.avgPrice);
    txtCostofAll->setText(f.cost);
    txtValueofAll->setText(f.value);
    if (txtCurrentPrice->text().isEmpty()) txtCurrentPrice->setText("0");
    txtPercentChange->setText(f.percent);
    txtProfitLossAll->setText(f.profitLoss);
}

void frmWatchProperties::ClearPurchaseFields()
{
    for (QLineEdit* e : {txtDateOfPurchase, txtNumberOfShares, txtBuyPrice, txtCommission, txtValue, txtCurrentPrice,
                         txtPriceChange, txtCurrentValue, txtPercentPriceChange, txtProfitLoss, txtShares,
                         txtAvgPrice, txtCostofAll, txtValueofAll, txtPercentChange, txtProfitLossAll})
        e->clear();
    // The bare title is the marker that Form_Load and LoadPositions test before adding the ticker.
    fraSummary->setTitle("Summary for ");
}

void frmWatchProperties::cmdNext_Click()
{
    // At the last purchase, or with none, the button is disabled and nothing moves.
    if (current_ < 0 || current_ >= int(purchases_.size()) - 1) {
        cmdNext->setEnabled(false);
        return;
    }
    ++current_;
    newPurchase_ = false;
    purchaseInEdit_ = true;
    // The date is locked here; ShowPurchase unlocks it again if this purchase has no date.
    txtDateOfPurchase->setEnabled(false);
    showPurchaseNumber();
    // Drops any what-if price, so the polled price is shown for the next purchase.
    bWhatIf = false;
    ShowPurchase();
    ShowCurrentPriceInfo();
}

void frmWatchProperties::cmdPrevious_Click()
{
    if (current_ <= 0) {
        cmdPrevious->setEnabled(false);
        return;
    }
    --current_;
    newPurchase_ = false;
    purchaseInEdit_ = true;
    txtDateOfPurchase->setEnabled(false);
    showPurchaseNumber();
    bWhatIf = false;
    ShowPurchase();
    ShowCurrentPriceInfo();
}

void frmWatchProperties::whatIf(int dir)
{
    // Without a current price there is nothing to step.
    if (txtCurrentPrice->text().isEmpty()) return;
    int option = 2;
    // The last checked option wins; index 2 applies when none is checked.
    for (int i = 0; i < 6; ++i)
        if (optStep[i]->isChecked()) option = i;
    // Set before ShowCurrentPriceInfo so that call keeps the stepped price rather than the polled
    // one.
    bWhatIf = true;
    // The new price is the shown price plus dir times WhatIfStep of the chosen index.
    const double v = plat::toNumber(txtCurrentPrice->text()).value_or(0) + dir * WhatIfStep(option);
    txtCurrentPrice->setText(PlainNumber(v));
    ShowCurrentPriceInfo();
}

void frmWatchProperties::cmdRecalc_Click()
{
    // Restores the polled price, if any, and recomputes the figures.
    bWhatIf = false;
    ShowCurrentPriceInfo();
}

// ---- History tab ---------------------------------------------------------------------------

void frmWatchProperties::SetupHistoryGrid()
{
    // The header row names the columns wherever the user has moved them.
    MSFlexGrid1->setCurrentCell(0, 0);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid1->fitColumns();
}

void frmWatchProperties::MSFlexGrid1_Click()
{
    // Moves to column 0 of the clicked row, so the date column is read whatever cell was hit.
    MSFlexGrid1->setCurrentCell(MSFlexGrid1->row(), 0);
    // A header text that contains "DATE" yields no history date.
    gHistoryDate = MSFlexGrid1->textMatrix(MSFlexGrid1->row(), 0).toUpper();
    if (gHistoryDate.contains("DATE")) gHistoryDate.clear();
    MSFlexGrid1->selectCurrentRow();
}

void frmWatchProperties::MSFlexGrid1_DblClick()
{
    // Only rows from 2 down open the editor.
    if (MSFlexGrid1->row() >= 2 && plat::Forms::canCreate("frmAddEditHistory")) {
        plat::Forms::unload("frmAddEditHistory");
        if (plat::Form* f = plat::Forms::load("frmAddEditHistory")) {
            // The window may be destroyed while the modal editor runs; the guard stops any further
            // use of it.
            QPointer<frmWatchProperties> self(this);
            f->showModal(this);
            if (!self) return;
        }
        MSFlexGrid1_Click();
    }
    // Redraw is turned back on after every double click that did not destroy the window.
    MSFlexGrid1->setRedraw(true);
}

void frmWatchProperties::MSFlexGrid1_MouseDown()
{
    // A one-shot request, reset in Form_Load, to reselect the clicked row on the next mouse press.
    if (gReselectHistoryRow) {
        gReselectHistoryRow = 0;
        MSFlexGrid1_Click();
    }
}

// ---- Links to other windows -----------------------------------------------------------------

void frmWatchProperties::openBrowser(const QString& page) { OpenWindowAfresh("frmBrowser", &page); }

void frmWatchProperties::cmdNews_Click() { openBrowser("News"); }
void frmWatchProperties::cmdResearch_click() { openBrowser("Research"); }
void frmWatchProperties::cmdMessageBoard_Click() { openBrowser("Messages"); }

void frmWatchProperties::cmdHistoricalGraph_Click()
{
    const QString graph = "Graph";
    // The ChartSource setting decides whether the chart window opens, an external program starts,
    // or only frmGraph is closed.
    switch (HistoricalChartRoute(GetSetting("Config", "ChartSource"))) {
    case ChartRoute::ChartWindow: OpenChartWindow(chartRequest(ChartMode::Historical)); break;
    case ChartRoute::ChartProgram:
        // ViewMode "Graph" picks no tab in ContextFromActiveWindow, so it does not change where
        // this window opens.
        ViewMode = graph;
        plat::Forms::unload("frmGraph");
        StartChartProgram(gAppPath, txtSymbol->text());
        break;
    case ChartRoute::Nothing:
        ViewMode = graph;
        plat::Forms::unload("frmGraph");
        break;
    }
}

void frmWatchProperties::cmdIntradayGraph_Click() { OpenChartWindow(chartRequest(ChartMode::Intraday)); }

ChartRequest frmWatchProperties::chartRequest(ChartMode mode) const
{
    ChartRequest r;
    r.mode = mode;
    r.origin = ChartOrigin::SymbolProperties;
    r.symbol = txtSymbol->text();
    return r;
}

void frmWatchProperties::cmdPortfolio_Click() { OpenWindowAfresh("frmPortfolio"); }

void frmWatchProperties::cmdNew_Click()
{
    if (plat::Forms::canCreate("frmNewPortfolio")) {
        plat::Forms::unload("frmNewPortfolio");
        if (plat::Form* f = plat::Forms::load("frmNewPortfolio")) {
            QPointer<frmWatchProperties> self(this);
            f->showModal(this);
            // Stops here if the window was destroyed during the modal dialog.
            if (!self) return;
        }
    }
    // The list is refreshed even when the dialog could not be created.
    RefillPortfolioList();
}

void frmWatchProperties::RefillPortfolioList()
{
    const QString shown = cmbPortfolio->currentText();
    // Signals stay blocked while the list is emptied and refilled.
    QSignalBlocker block(cmbPortfolio);
    cmbPortfolio->clear();
    if (gDB) cmbPortfolio->addItems(PortfolioNames(*gDB));
    // The name that was shown stays selected if it is still listed; otherwise nothing is selected
    // and the editable text is cleared too.
    const int i = shown.isEmpty() ? -1 : cmbPortfolio->findText(shown, Qt::MatchFixedString);
    cmbPortfolio->setCurrentIndex(i);
    if (i < 0) cmbPortfolio->clearEditText();
}

} // namespace rk
