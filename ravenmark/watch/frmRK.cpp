/*
 * Builds and runs the watch window. It holds a grid of watched symbols, a View frame, an index
 * panel with three quote slots and their chart buttons, and a Polling frame. The constructor
 * creates the controls at twips positions, and applyLayout places the frames from
 * ComputeWatchLayout; Form_Resize and the bar adjustments send new WatchLayoutState values back
 * through it. Form_Load copies the stored settings into the controls and into the main window's
 * menu checks, then fills and sorts the grid. Most handlers write their setting back, mirror it on
 * a menu item and refill the grid with UpdateGrid. One file-level pointer holds the open window:
 * instance, open and SelectedGridSymbol read it, and the destructor and Form_Unload clear it.
 */
#include "ravenmark/watch/frmRK.h"
#include "ravenmark/watch/FlexGrid.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/shell/fncFlags.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/fncRemoveWatch.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/PlainText.h"
#include "ravenmark/shell/MenuChecks.h"
#include "platform/TwipsFace.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Print.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <limits>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>

namespace rk {
namespace {

// The one open watch window. The constructor sets it, and the destructor or Form_Unload clears it
// while it still points at that window, so open reuses a live window instead of loading a second
// one.
frmRK* gWatchWindow = nullptr;

// Every caller checks the result for null before touching a menu item or bar, so the window also
// works without a main window.
frmGlimmerbay* M() { return frmGlimmerbay::instance(); }

void enableItem(QAction* a, bool on)
{
    // A null action is skipped, so callers can pass menu items of the main window without checking
    // each one.
    if (a) a->setEnabled(on);
}

// The ten View items that follow the watch window's life.
QList<QAction*> viewMenus()
{
    frmGlimmerbay* m = M();
    // With no main window the list is empty, and the enabling loops in Form_Load and Form_Unload
    // do nothing.
    if (!m) return {};
    return {m->mnuUSStocks, m->mnuMutualFunds, m->mnuASX, m->mnuCanada, m->mnuLondon,
            m->mnuRowColor, m->mnuPrt, m->mnuMkt, m->mnuRealtimeOnly, m->mnufullscreen};
}

void place(QWidget* w, const Place& p)
{
    // Each twips value is converted to pixels on its own; a null widget is ignored.
    if (w) w->setGeometry(plat::twipsToPx(p.left), plat::twipsToPx(p.top), plat::twipsToPx(p.width),
                          plat::twipsToPx(p.height));
}
void place(QWidget* w, int left, int top, int width, int height) { place(w, Place{left, top, width, height}); }

// Moves a frame's controls down, all by the same distance, when the topmost of them
// would reach into the frame's caption and border (their height follows the face).
void keepBelowCaption(QGroupBox* frame)
{
    // Only direct children are moved; widgets nested inside them move along with their parent.
    const auto kids = frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    int top = std::numeric_limits<int>::max();
    for (QWidget* w : kids)
        if (!w->geometry().isEmpty()) top = std::min(top, w->y());
    // Example: if the contents start at y 18 and the topmost child sits at y 12, drop is 6 and
    // every child moves down 6 pixels, keeping their gaps.
    const int drop = frame->contentsRect().top() - top;
    // With no placed child, top is still the int maximum and nothing moves; a drop of zero or less
    // means the controls already clear the caption.
    if (top == std::numeric_limits<int>::max() || drop <= 0) return;
    for (QWidget* w : kids) w->move(w->x(), w->y() + drop);
}

QLabel* label(QWidget* parent, const QString& text, int left, int top, int width, int height,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new plat::Label(text, parent);
    l->setAlignment(align);
    place(l, left, top, width, height);
    return l;
}

// Read-only and centred at a fixed 855 by 285 twips; showIndexPanel writes the values and sets the
// tooltips.
QLineEdit* valueBox(QWidget* parent, const QString& name, int left, int top)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignCenter);
    e->setReadOnly(true);
    place(e, left, top, 855, 285);
    return e;
}

// Small pictures for the chart buttons: bars for history, a line for one day.
QIcon panelChartIcon(bool intraday)
{
    // A 14-pixel square with a transparent background, so only the strokes show on the button.
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Intraday draws a blue polyline; historical draws three green bars of rising height, from
    // left to right.
    if (intraday) {
        p.setPen(QPen(QColor(0, 0, 160), 1.5));
        QPainterPath path(QPointF(1, 11));
        path.lineTo(4, 7);
        path.lineTo(7, 9);
        path.lineTo(10, 3);
        path.lineTo(13, 5);
        p.drawPath(path);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 110, 0));
        p.drawRect(1, 8, 3, 5);
        p.drawRect(5, 4, 3, 9);
        p.drawRect(9, 1, 3, 12);
    }
    return QIcon(pm);
}

QToolButton* chartButton(QWidget* parent, const QString& name, bool intraday, int left, int top)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(panelChartIcon(intraday));
    b->setToolTip(intraday ? "Intraday Chart" : "Historical Chart");
    // StrongFocus lets the button take the focus, which intradayChart sets on purpose while the
    // chart opens.
    b->setFocusPolicy(Qt::StrongFocus);
    place(b, left, top, 255, 275);
    return b;
}

QString marketName(Region r)
{
    // These texts are stored as Config/Market and match the strings Form_Load compares to pick the
    // radio button. Region::None gives an empty string.
    switch (r) {
    case Region::US: return "U.S.";
    case Region::Australasia: return "Australia";
    case Region::Canada: return "Canada";
    case Region::London: return "London";
    case Region::None: break;
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------- construction

frmRK::frmRK() : plat::Form("frmRK")
{
    // Registered before the controls are built, so instance() returns this window from here on,
    // even before it is shown.
    gWatchWindow = this;
    setMdiChild(true);
    setWindowTitle("Ravenmark");
    // The places of the controls are given for the program's twips face.
    setFont(plat::twipsFont());
    buildControls();
}

frmRK::~frmRK()
{
    // The pointer is cleared only if it still names this window, because Form_Unload may already
    // have cleared it and a newer window may have taken its place.
    if (gWatchWindow == this) gWatchWindow = nullptr;
}

frmRK* frmRK::instance() { return gWatchWindow; }

frmRK* frmRK::open()
{
    // An existing window is returned as it is, without being shown, raised or maximised again.
    if (gWatchWindow) return gWatchWindow;
    // A null result from loading means nothing is shown, and null is returned to the caller.
    auto* f = plat::Forms::loadAs<frmRK>("frmRK");
    if (f) {
        f->show();
        f->maximizeInArea();
    }
    return f;
}

void RegisterWatchWindow()
{
    // The factory is stored under the same form name that open loads.
    plat::Forms::registerFactory("frmRK", [] { return new frmRK(); });
}

void frmRK::buildControls()
{
    // Column 0 holds the symbol of each row; the handlers below treat columns 1 to 11 as the
    // movable named columns.
    MSFlexGrid1 = new FlexGrid(this);
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    MSFlexGrid1->setCols(kGridCols);
    connect(MSFlexGrid1, &FlexGrid::mouseDown, this,
            [this](int button, int shift, QPoint at) { MSFlexGrid1_MouseDown(button, shift, at); });
    connect(MSFlexGrid1, &FlexGrid::click, this, [this] { MSFlexGrid1_Click(); });
    connect(MSFlexGrid1, &FlexGrid::dblClick, this, [this] { MSFlexGrid1_DblClick(); });
    connect(MSFlexGrid1, &FlexGrid::dragDrop, this, [this] { MSFlexGrid1_DragDrop(); });
    // The filter lets eventFilter see F9, Insert and Delete on the grid before the grid handles
    // them itself.
    MSFlexGrid1->installEventFilter(this);

    // The view frame.
    frmMarket = new QGroupBox("View", this);
    frmMarket->setObjectName("frmMarket");
    chkStocks = new QRadioButton("&U.S.", frmMarket);
    chkStocks->setObjectName("chkStocks");
    chkCanada = new QRadioButton("Ca&nada", frmMarket);
    chkCanada->setObjectName("chkCanada");
    lblPortfolio = new plat::Label("Select Porfolio", frmMarket);
    lblPortfolio->setObjectName("lblPortfolio");
    // The portfolio label and list stay hidden until setViewControlsForMarket switches to
    // portfolio view.
    lblPortfolio->hide();
    chkASX = new QRadioButton("&Australasia", frmMarket);
    chkASX->setObjectName("chkASX");
    chkLondon = new QRadioButton("U.&K.", frmMarket);
    chkLondon->setObjectName("chkLondon");
    cmbPortfolio = new QComboBox(frmMarket);
    cmbPortfolio->setObjectName("cmbPortfolio");
    cmbPortfolio->hide();
    chkMutualFunds = new QCheckBox("Mutuals", frmMarket);
    chkMutualFunds->setObjectName("chkMutualFunds");
    chkPortfolio = new QPushButton("Portfolio", frmMarket);
    chkPortfolio->setObjectName("chkPortfolio");
    chkMarket = new QPushButton("Market", frmMarket);
    chkMarket->setObjectName("chkMarket");
    // Hidden at first; setViewControlsForMarket shows either this button or chkPortfolio, never
    // both.
    chkMarket->hide();
    Line1 = new QFrame(frmMarket);
    Line1->setObjectName("Line1");
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    chkRealtimeOnly = new QCheckBox("&Realtime only", frmMarket);
    chkRealtimeOnly->setObjectName("chkRealtimeOnly");

    // The index panel.
    fraMarket = new QGroupBox("Market Quotes", this);
    fraMarket->setObjectName("fraMarket");
    // The three slots are 2040 twips apart (120, 2160 and 4200), and the value boxes are placed to
    // the right of each slot.
    cmdDowChart = chartButton(fraMarket, "cmdDowChart", false, 120, 240);
    cmdNASDAQChart = chartButton(fraMarket, "cmdNASDAQChart", false, 2160, 240);
    cmdSP500Chart = chartButton(fraMarket, "cmdSP500Chart", false, 4200, 240);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // The left edge and width of these captions are only provisional; placeIndexCaptions resets
    // them from the chart button and value box on either side.
    lblIDX1 = label(fraMarket, "DOW30", 360, 360, 735, 255, right);
    lblIDX1->setObjectName("lblIDX1");
    lblIDX2 = label(fraMarket, "NASDAQ", 2400, 360, 735, 255, right);
    lblIDX2->setObjectName("lblIDX2");
    lblIDX3 = label(fraMarket, "S&P500", 4440, 360, 615, 255, right);
    lblIDX3->setObjectName("lblIDX3");
    txtDJIA = valueBox(fraMarket, "txtDJIA", 1200, 360);
    txtNASDAQ = valueBox(fraMarket, "txtNASDAQ", 3240, 360);
    txtSP500 = valueBox(fraMarket, "txtSP500", 5160, 360);
    intraDOW = chartButton(fraMarket, "intraDOW", true, 120, 600);
    intraNASDAQ = chartButton(fraMarket, "intraNASDAQ", true, 2160, 600);
    intraSP500 = chartButton(fraMarket, "intraSP500", true, 4200, 600);
    // The Chg and % Chg captions keep no pointer and stay where they are created;
    // placeIndexCaptions does not move them.
    label(fraMarket, "Chg", 720, 720, 375, 255, right);
    label(fraMarket, "Chg", 2520, 720, 615, 255, right);
    label(fraMarket, "Chg", 4440, 720, 615, 255, right);
    txtChangeDJIA = valueBox(fraMarket, "txtChangeDJIA", 1200, 720);
    txtChangeNASDAQ = valueBox(fraMarket, "txtChangeNASDAQ", 3240, 720);
    txtChangeSP500 = valueBox(fraMarket, "txtChangeSP500", 5160, 720);
    label(fraMarket, "% Chg", 600, 1080, 495, 255, right);
    label(fraMarket, "% Chg", 2520, 1080, 615, 255, right);
    label(fraMarket, "% Chg", 4440, 1080, 615, 255, right);
    txtPct1 = valueBox(fraMarket, "txtPct1", 1200, 1080);
    txtPct2 = valueBox(fraMarket, "txtPct2", 3240, 1080);
    txtPct3 = valueBox(fraMarket, "txtPct3", 5160, 1080);
    // The date labels start empty; showIndexPanel fills them, and intradayChart reads them for its
    // request.
    lblDOWDate = label(fraMarket, "", 360, 1440, 1695, 255, right);
    lblDOWDate->setObjectName("lblDOWDate");
    lblNASDAQDate = label(fraMarket, "", 2280, 1440, 1815, 255, right);
    lblNASDAQDate->setObjectName("lblNASDAQDate");
    lblSP500Date = label(fraMarket, "", 4320, 1440, 1695, 255, right);
    lblSP500Date->setObjectName("lblSP500Date");
    cmdNext = new QPushButton("Next >", fraMarket);
    cmdNext->setObjectName("cmdNext");
    {
        // The button caption is set in a smaller face (6.75 points) than the rest.
        cmdNext->setFont(plat::twipsFont(6.75));
    }
    // Under the first slot's chart buttons, where the frame has room for it.
    place(cmdNext, 60, 1080, 480, 285);
    // The captions are fitted in pixels before keepBelowCaption runs; because keepBelowCaption
    // moves every child by the same distance, the fitted gaps stay intact.
    placeIndexCaptions();
    keepBelowCaption(fraMarket);

    // The polling frame.
    fraPolling = new QGroupBox("Polling", this);
    fraPolling->setObjectName("fraPolling");
    chkActive = new QCheckBox("Act&ive", fraPolling);
    chkActive->setObjectName("chkActive");
    // Checked by default; Form_Load then sets the stored polling switch.
    chkActive->setChecked(true);
    place(chkActive, 240, 240, 855, 375);
    // The initial text is replaced in Form_Load by the stored WatchFrequency text.
    txtFrequency = new QLineEdit("15", fraPolling);
    txtFrequency->setObjectName("txtFrequency");
    txtFrequency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(txtFrequency, 2520, 240, 495, 285);
    lblFrequency = new plat::Label("Frequenc&y (mins)", fraPolling);
    lblFrequency->setObjectName("lblFrequency");
    // The buddy link lets the label's mnemonic put the focus in the frequency box.
    lblFrequency->setBuddy(txtFrequency);
    place(lblFrequency, 1200, 320, 1335, 255);
    lblrtprov = label(fraPolling, "Realtime provider", 240, 690, 1335, 225);
    lblrtprov->setObjectName("lblrtprov");
    cmbRTProvider = new QComboBox(fraPolling);
    cmbRTProvider->setObjectName("cmbRTProvider");
    // The list is editable so that Form_Load can show a stored provider that is not in the list;
    // NoInsert keeps typed text out of the list.
    cmbRTProvider->setEditable(true);
    cmbRTProvider->setInsertPolicy(QComboBox::NoInsert);
    place(cmbRTProvider, 1560, 650, 1455, 315);
    chkDisableRT = new QCheckBox("&Disable realtime (delayed quotes)", fraPolling);
    chkDisableRT->setObjectName("chkDisableRT");
    place(chkDisableRT, 240, 1050, 2775, 255);
    keepBelowCaption(fraPolling);

    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdPrint = new QPushButton("&Print", this);
    cmdPrint->setObjectName("cmdPrint");

    // This places the frames, the grid, the buttons and the View-frame controls from the current
    // layout state; the index and polling controls keep the places given above.
    applyLayout(layout_);

    // Handlers: a value that changes runs them, from the user or from code.
    connect(chkStocks, &QRadioButton::toggled, this, [this](bool on) { if (on) chkStocks_Click(); });
    connect(chkASX, &QRadioButton::toggled, this, [this](bool on) { if (on) chkASX_Click(); });
    connect(chkCanada, &QRadioButton::toggled, this, [this](bool on) { if (on) chkCanada_Click(); });
    connect(chkLondon, &QRadioButton::toggled, this, [this](bool on) { if (on) chkLondon_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(chkMarket, &QPushButton::clicked, this, [this] { chkMarket_Click(); });
    connect(chkPortfolio, &QPushButton::clicked, this, [this] { chkPortfolio_Click(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so chkPortfolio_Click calls
    // cmbPortfolio_Click itself after selecting.
    connect(cmbPortfolio, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbPortfolio_Click(); });
    // toggled fires when the state changes in code as well, so the setChecked calls in Form_Load
    // also run these handlers and write their settings back.
    connect(chkMutualFunds, &QCheckBox::toggled, this, [this](bool) { chkMutualFunds_Click(); });
    connect(chkRealtimeOnly, &QCheckBox::toggled, this, [this](bool) { chkRealtimeOnly_Click(); });
    connect(chkActive, &QCheckBox::toggled, this, [this](bool) { chkActive_Click(); });
    connect(chkDisableRT, &QCheckBox::toggled, this, [this](bool) { chkDisableRT_Click(); });
    connect(cmbRTProvider, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbRTProvider_click(); });
    // The frequency is taken over when the box applies it (Enter, or the focus leaving
    // the box), never while the user types.
    connect(txtFrequency, &QLineEdit::returnPressed, this, [this] { txtFrequency_Apply(); });
    // The filter makes focus leaving the box reach eventFilter, which applies the frequency there.
    txtFrequency->installEventFilter(this);
    connect(cmdDowChart, &QToolButton::clicked, this, [this] { cmdDowChart_Click(); });
    connect(cmdNASDAQChart, &QToolButton::clicked, this, [this] { cmdNASDAQChart_Click(); });
    connect(cmdSP500Chart, &QToolButton::clicked, this, [this] { cmdSP500Chart_Click(); });
    connect(intraDOW, &QToolButton::clicked, this, [this] { intraDOW_Click(); });
    connect(intraNASDAQ, &QToolButton::clicked, this, [this] { intraNASDAQ_Click(); });
    connect(intraSP500, &QToolButton::clicked, this, [this] { intraSP500_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

// ---------------------------------------------------------------- layout

void frmRK::applyLayout(const WatchLayoutState& s)
{
    // Stored first, so Form_Resize compares new widths against it and setViewControlsForMarket can
    // recompute the Line1 visibility from it.
    layout_ = s;
    // The layout is in twips; place converts each rectangle to pixels.
    const WatchLayout l = ComputeWatchLayout(s);
    place(MSFlexGrid1, l.grid);
    place(frmMarket, l.frmMarket);
    place(fraMarket, l.fraMarket);
    place(fraPolling, l.fraPolling);
    place(cmdClose, l.cmdClose);
    place(cmdPrint, l.cmdPrint);
    place(chkStocks, l.chkStocks);
    place(chkCanada, l.chkCanada);
    place(lblPortfolio, l.lblPortfolio);
    place(chkASX, l.chkASX);
    place(chkLondon, l.chkLondon);
    place(cmbPortfolio, l.cmbPortfolio);
    place(chkMutualFunds, l.chkMutualFunds);
    place(chkPortfolio, l.chkPortfolio);
    place(chkMarket, l.chkMarket);
    place(Line1, l.Line1);
    place(chkRealtimeOnly, l.chkRealtimeOnly);
    // The line shows only in market view and only when the computed layout gives it a width.
    Line1->setVisible(marketView_ && l.Line1.width > 0);
    // Runs after every placement, because applyLayout resets the View-frame children to their
    // computed places each time.
    keepBelowCaption(frmMarket);
}

void frmRK::Form_Resize()
{
    const int width = plat::pxToTwips(this->width());
    // Only a change of width rebuilds the layout; a height-only resize returns here.
    if (width == layout_.clientWidth) return;
    WatchLayoutState s = layout_;
    s.clientWidth = width;
    applyLayout(s);
}

void frmRK::placeIndexCaptions()
{
    // Each caption is right-aligned before its value box and stays clear of the chart
    // button on its left: the label spans the room between the two, and a caption
    // still too wide for it is drawn in a smaller face.
    constexpr int kGap = 3;   // pixels
    // Each slot pairs a caption with the chart button to its left and the value box to its right.
    const struct { QLabel* label; QToolButton* chart; QLineEdit* box; } captionSlots[] = {
        {lblIDX1, cmdDowChart, txtDJIA}, {lblIDX2, cmdNASDAQChart, txtNASDAQ}, {lblIDX3, cmdSP500Chart, txtSP500}};
    for (const auto& s : captionSlots) {
        // geometry().right() is the last pixel of the button, so adding 1 gives the first pixel
        // past it. Example: a button at x 8 with width 17 has right() 24, so the caption starts at
        // 28; a box at x 80 ends it at 77, a width of 49.
        const int left = s.chart->geometry().right() + 1 + kGap;
        const int right = s.box->geometry().left() - kGap;
        // The max keeps the width at zero when the button and box leave no room between them.
        s.label->setGeometry(left, s.label->y(), std::max(0, right - left), s.label->height());
        // Starting from the window's font each time lets a caption that was shrunk for a long text
        // grow back when regionChosen sets a shorter one.
        QFont f = font();
        const int room = s.label->contentsRect().width();
        if (QFontMetrics(f).horizontalAdvance(s.label->text()) > room) {
            // The font shrinks one pixel at a time and stops at 7 pixels, even if the caption is
            // still too wide.
            int px = QFontInfo(f).pixelSize();
            while (px > 7 && QFontMetrics(f).horizontalAdvance(s.label->text()) > room) f.setPixelSize(--px);
        }
        s.label->setFont(f);
    }
}

namespace {
// The normal heights of the main window's bars, whether or not they are shown.
int barHeightTwips(QWidget* bar, int fallback)
{
    if (!bar) return fallback;
    // A fixed-height bar reports that height. Otherwise the larger of its current height and its
    // size hint is used, so a hidden bar still reports its normal height.
    int px = bar->minimumHeight() == bar->maximumHeight() ? bar->maximumHeight()
                                                          : std::max(bar->height(), bar->sizeHint().height());
    // The fallback is used for a zero height or an unbounded one, as well as when there is no bar.
    return px > 0 && px < QWIDGETSIZE_MAX ? plat::pxToTwips(px) : fallback;
}
} // namespace

void frmRK::LayoutForScreen()
{
    // -1 marks a large screen and 0 a small one; the layout flag is true for any nonzero value.
    LargeScreen = IsSmallScreen() ? 0 : -1;
    WatchLayoutState s = layout_;
    s.largeScreen = LargeScreen != 0;
    // Stored before AdjustLayoutForBars, which starts from a copy of layout_; without this the
    // screen flag would be lost.
    layout_ = s;
    AdjustLayoutForBars();
}

void frmRK::AdjustLayoutForBars()
{
    WatchLayoutState s = layout_;
    frmGlimmerbay* m = M();
    // The twips fallbacks apply when there is no main window or no bar to measure.
    s.toolbarHeight = barHeightTwips(m ? m->Toolbar1 : nullptr, 660);
    s.statusbarHeight = barHeightTwips(m ? static_cast<QWidget*>(m->StatusBar1) : nullptr, 315);
    s.toolbarShown = IsToolbarShown();
    s.statusbarShown = IsStatusbarShown();
    s.fullScreen = IsFullScreen();
    applyLayout(s);
}

void frmRK::maximizeInArea()
{
    if (auto* sw = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // A window the user has minimised stays on its bar.
        if (!sw->isMaximized() && !sw->isMinimized()) sw->showMaximized();
    }
}

void frmRK::showEvent(QShowEvent* e)
{
    plat::Form::showEvent(e);
    // At its first showing the window is maximised at once, and again once the
    // showing is over (the frame is still being set up meanwhile). Later showings
    // come from its frame being minimised or restored from its minimised bar: the
    // frame is then still changing its own size, so the window is maximised only
    // once that is done, and only while it is the active window (another window the
    // user brought forward meanwhile stays in front).
    const bool first = !shownOnce_;
    if (first) {
        shownOnce_ = true;
        maximizeInArea();
    }
    // The queued call runs after the current event has been handled, once the subwindow has
    // finished its own showing.
    QMetaObject::invokeMethod(
        this,
        [this, first] {
            auto* sw = qobject_cast<QMdiSubWindow*>(parentWidget());
            // The first showing always maximises again; later showings do so only while this
            // subwindow is active in its area.
            if (first || (sw && sw->mdiArea() && sw->mdiArea()->activeSubWindow() == sw)) maximizeInArea();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- load and unload

void frmRK::Form_Load()
{
    frmGlimmerbay* m = M();

    // 1. Layout for the screen and the bars as the settings stand.
    LayoutForScreen();

    // 2, 3. Toolbar and status bar.
    const bool toolbar = IsToolbarShown();
    if (m && m->Toolbar1) m->Toolbar1->setVisible(toolbar);
    if (m) setCheck(m->mnuToolbar, toolbar);
    // The setting is written only when the bar is shown; a hidden bar leaves the stored value
    // untouched.
    if (toolbar) SaveSetting("Config", "ShowToolBar", "1");
    const bool statusbar = IsStatusbarShown();
    if (m && m->StatusBar1) m->StatusBar1->setVisible(statusbar);
    if (m) setCheck(m->mnuStatusbar, statusbar);
    if (statusbar) SaveSetting("Config", "ShowStatusBar", "1");

    // 4. Full-screen mode.
    const bool full = IsFullScreen();
    if (m) setCheck(m->mnufullscreen, full);
    // Outside full screen "0" is written back; full screen hides the frames and the two buttons
    // and leaves the grid.
    if (!full) {
        SaveSetting("Config", "Fullscreen", "0");
    } else {
        for (QWidget* w : {static_cast<QWidget*>(frmMarket), static_cast<QWidget*>(fraMarket),
                           static_cast<QWidget*>(fraPolling), static_cast<QWidget*>(cmdClose),
                           static_cast<QWidget*>(cmdPrint)})
            w->hide();
    }

    // 5. Polling switch, read as the polling timer reads it.
    const bool active = IsWatchActive();
    if (m) setCheck(m->mnuPollingActive, active);
    // setChecked emits toggled only on a change, and the box starts checked, so the explicit
    // writes below cover the case where chkActive_Click does not run.
    chkActive->setChecked(active);
    // Stored as -1 for active and 0 for inactive.
    PollingActive = active ? -1 : 0;
    // Write the meaning back, so that every program reads the same switch.
    SaveSetting("General", "WatchActive", active ? "1" : "0");

    // 6. Realtime provider.
    cmbRTProvider->clear();
    // A fixed list; the stored text chosen below may still be one that is not in it.
    cmbRTProvider->addItems({"None", "Schwab", "ComSec", "E*Trade (acct)"});
    const QString provider = GetSetting("General", "RTProvider");
    // An empty setting is shown and stored as "None", so later reads find a value.
    if (provider.isEmpty()) {
        cmbRTProvider->setEditText("None");
        SaveSetting("General", "RTProvider", "None");
    } else {
        // A stored "E*Trade" is shown as the list entry "E*Trade (acct)"; any other text is shown
        // exactly as stored.
        cmbRTProvider->setEditText(provider == "E*Trade" ? QString("E*Trade (acct)") : provider);
    }

    // 7. Realtime switch.
    if (GetSetting("Config", "DisableRT").isEmpty()) SaveSetting("Config", "DisableRT", "0");
    const bool disabled = IsRealtimeDisabled();
    // If this changes the box, chkDisableRT_Click writes the same value back and sets the menu
    // check again.
    chkDisableRT->setChecked(disabled);
    if (m) setCheck(m->mnuDisableRealtime, disabled);

    // 8. The View menus work while this window is loaded.
    for (QAction* a : viewMenus()) enableItem(a, true);

    // 9. Quick-quote source.
    if (GetSetting("Config", "QuoteType").isEmpty()) SaveSetting("Config", "QuoteType", "hoo.cfg");

    // 10, 11. Front, top-left; poll controls idle unless a refresh is running.
    raise();
    if (m) {
        // One toolbar button is always enabled here. mnuRefreshMouse and the other button change
        // only when no refresh is running, so a refresh in progress keeps its own states.
        m->setToolbarButtonEnabled(7, true);
        if (!m->refreshRunning()) {
            enableItem(m->mnuRefreshMouse, true);
            m->setToolbarButtonEnabled(16, false);
        }
    }

    // 12 - 14. Columns.
    MSFlexGrid1->setCurrentCell(0, 0);
    // Column 0 gets a fixed width of 1043 twips; loadColumnLayout sets the names and widths of
    // columns 1 to 11.
    MSFlexGrid1->setColWidthTwips(0, 1043);
    loadColumnLayout();
    for (int c = 0; c < kGridCols; ++c) {
        GridCell h = MSFlexGrid1->cell(0, c);
        h.bold = true;
        MSFlexGrid1->setCell(0, c, h);
        // Every header cell is bottom-aligned: column 0 to the left, column 1 centred, and the
        // rest to the right.
        MSFlexGrid1->setHeaderAlignment(c, c == 0   ? (Qt::AlignLeft | Qt::AlignBottom)
                                           : c == 1 ? (Qt::AlignHCenter | Qt::AlignBottom)
                                                    : (Qt::AlignRight | Qt::AlignBottom));
    }

    // 15. Region ("Mutuals" counts as U.S.).
    QString market = GetSetting("Config", "Market");
    // A stored "Mutuals" selects U.S.; an empty or unknown market checks no radio button, so
    // regionChosen does not run and the captions stay as built.
    if (market == "Mutuals") market = "U.S.";
    // Checking a radio button runs regionChosen through toggled, which saves the market, sets the
    // menu checks and refills the grid and index panel.
    if (market == "U.S.") chkStocks->setChecked(true);
    else if (market == "Australia") chkASX->setChecked(true);
    else if (market == "Canada") chkCanada->setChecked(true);
    else if (market == "London") chkLondon->setChecked(true);

    // 16, 17. Realtime only and Mutuals.
    QString rtView = GetSetting("Config", "RealtimeView");
    if (rtView.isEmpty()) { SaveSetting("Config", "RealtimeView", "0"); rtView = "0"; }
    // Any text plat::val reads as nonzero turns the option on; the toggled handler stores it back
    // only if the state changes.
    chkRealtimeOnly->setChecked(plat::val(rtView) != 0);
    QString mutView = GetSetting("Config", "MutualView");
    if (mutView.isEmpty()) { SaveSetting("Config", "MutualView", "0"); mutView = "0"; }
    chkMutualFunds->setChecked(plat::val(mutView) != 0);

    // 18. Market or portfolio view.
    QString view = GetSetting("Config", "View");
    // An empty view is stored as "M"; any text other than "P" selects market view.
    if (view.isEmpty()) { SaveSetting("Config", "View", "M"); view = "M"; }
    if (view != "P") {
        // Called directly rather than through a signal, so it runs even when nothing changes
        // state.
        chkMarket_Click();
        if (m) { setCheck(m->mnuMkt, true); setCheck(m->mnuPrt, false); }
    } else {
        chkPortfolio_Click();
        if (m) { setCheck(m->mnuPrt, true); setCheck(m->mnuMkt, false); }
    }

    // 19. Polling interval: shown, and taken over when it is a valid one.
    const QString frequency = GetSetting("General", "WatchFrequency");
    txtFrequency->setText(frequency);
    // For text that is not a valid interval, the box still shows the stored text, but
    // PollFrequency keeps its previous value.
    if (const auto n = FrequencyFromText(frequency)) PollFrequency = float(*n);

    // 20. Fill.
    UpdateGrid();
    UpdateMarket();

    // 21. First sort: ascending by symbol, the blank row first.
    MSFlexGrid1->setCurrentCell(1, 0);
    // 1 marks ascending, so the first double-click on the header in MSFlexGrid1_DblClick sorts
    // descending.
    GridSortOrder = 1;
    MSFlexGrid1->sortRows(true);

    // 22. The splash window has done its part.
    if (plat::Forms::find("frmSplash")) plat::Forms::unload("frmSplash");
}

void frmRK::loadColumnLayout()
{
    QString p = GetSetting("Config", "ColumnPositions");
    QString w = GetSetting("Config", "ColumnWidths");
    // If either list is missing, both are reset to their defaults and read back, so names and
    // widths always come from the same pair.
    if (p.isEmpty() || w.isEmpty()) {
        SaveSetting("Config", "ColumnPositions", DefaultColumnPositions());
        SaveSetting("Config", "ColumnWidths", DefaultColumnWidths());
        p = GetSetting("Config", "ColumnPositions");
        w = GetSetting("Config", "ColumnWidths");
    }
    const QStringList widths = w.split(',').mid(0, 12);   // at most twelve entries are read
    const QStringList names = ColumnNames(p);
    // The grid's default section size is converted to twips, to match the stored widths.
    const int defaultWidth = plat::pxToTwips(MSFlexGrid1->horizontalHeader()->defaultSectionSize());
    for (int c = 1; c <= 11; ++c) {
        MSFlexGrid1->setTextMatrix(0, c, names[c - 1]);
        std::optional<double> wc;
        // A missing entry or text that is not a number leaves wc empty, and the column gets the
        // default width.
        if (c - 1 < widths.size()) wc = plat::toNumber(widths[c - 1]);
        // A stored width is used only for a column name found in ColumnVocabulary. It is rounded
        // half to even, so "1200.5" becomes 1200 and "1201.5" becomes 1202.
        if (ColumnVocabulary().contains(names[c - 1]) && wc)
            MSFlexGrid1->setColWidthTwips(c, int(plat::roundHalfEven(*wc)));
        else
            MSFlexGrid1->setColWidthTwips(c, defaultWidth);
    }
}

void frmRK::Form_Unload(bool& cancel)
{
    // Unloading is never cancelled.
    cancel = false;
    // From here on the window is going; a new one can be opened at once.
    if (gWatchWindow == this) gWatchWindow = nullptr;
    // Redraw is off only while the header row is read, and it is switched back on before the
    // settings are written.
    MSFlexGrid1->setRedraw(false);
    QStringList names, widths;
    // Names and widths are read in the grid's current order, so columns dragged to a new place
    // reopen where they were left.
    for (int c = 1; c <= 11; ++c) {
        names << MSFlexGrid1->textMatrix(0, c);
        widths << QString::number(MSFlexGrid1->colWidthTwips(c));
    }
    SaveSetting("Config", "ColumnPositions", names.join(','));
    SaveSetting("Config", "ColumnWidths", widths.join(','));
    MSFlexGrid1->setRedraw(true);
    // The View menus are disabled again, mirroring step 8 of Form_Load.
    for (QAction* a : viewMenus()) enableItem(a, false);
}

// ---------------------------------------------------------------- symbol state

void frmRK::ShowSymbolState()
{
    frmGlimmerbay* m = M();
    // The text of the current cell is the lookup key; it is the symbol when the current column is
    // 0.
    const QString symbol = MSFlexGrid1->textMatrix(MSFlexGrid1->row(), MSFlexGrid1->col());
    bool found = false;
    QString market;
    try {
        if (gDB) {
            // The symbol is passed as a bound parameter, not pasted into the SQL text.
            auto rs = gDB->openRecordset("SELECT * FROM Symbol WHERE Ticker_symbol = ?",
                                         plat::RecordsetType::Snapshot, {symbol});
            if (!rs->eof()) {
                found = true;
                rs->moveFirst();
                // Field 1 gives the title suffix when it is not null; field 2 is the market name
                // tested below.
                if (!rs->isNull(1)) setWindowTitle(plat::windowTitleOf("Ravenmark - " + rs->field(1).toString()));
                market = rs->field(2).toString();
            }
            rs->close();
        }
    } catch (...) {
    }
    if (!found) setWindowTitle("Ravenmark");
    // Realtime is offered only for a found symbol outside these markets; intraday charts are
    // offered for any found symbol that is not a mutual fund.
    static const QStringList noRealtime{"MUTUAL", "LONDON", "VANCOUVER", "MONTREAL", "TORONTO", "NEWZEALAND"};
    if (m) {
        enableItem(m->mnuEnableRT, found && !noRealtime.contains(market));
        enableItem(m->mnuIntraday, found && market != "MUTUAL");
    }
}

// ---------------------------------------------------------------- view frame

Region frmRK::selectedRegion() const
{
    // Buttons are tested in a fixed order; with none checked the result is Region::None.
    if (chkStocks->isChecked()) return Region::US;
    if (chkASX->isChecked()) return Region::Australasia;
    if (chkCanada->isChecked()) return Region::Canada;
    if (chkLondon->isChecked()) return Region::London;
    return Region::None;
}

WatchGridView frmRK::gridView() const
{
    WatchGridView v;
    v.view = GetSetting("Config", "View");
    v.columnPositions = GetSetting("Config", "ColumnPositions");
    v.realtimeSymbols = GetSetting("Config", "RealtimeSymbols");
    v.portfolio = cmbPortfolio->currentText();
    v.stocks = chkStocks->isChecked();
    v.asx = chkASX->isChecked();
    v.canada = chkCanada->isChecked();
    v.london = chkLondon->isChecked();
    v.mutuals = chkMutualFunds->isChecked();
    v.realtimeOnly = chkRealtimeOnly->isChecked();
    frmGlimmerbay* m = M();
    // The menu check, when that item exists, wins over the stored setting.
    v.varyRowColor = (m && m->mnuRowColor) ? m->mnuRowColor->isChecked()
                                           : GetSetting("Config", "VaryRowColor") == "1";
    return v;
}

void frmRK::regionChosen(Region r)
{
    frmGlimmerbay* m = M();
    // Region::None stores an empty market, which Form_Load later matches to no radio button.
    SaveSetting("Config", "Market", marketName(r));
    if (m) {
        setCheck(m->mnuUSStocks, r == Region::US);
        setCheck(m->mnuASX, r == Region::Australasia);
        setCheck(m->mnuCanada, r == Region::Canada);
        setCheck(m->mnuLondon, r == Region::London);
        // The mutual funds menu check is cleared on every region change; the chkMutualFunds box
        // itself is left as it is.
        setCheck(m->mnuMutualFunds, false);
    }
    UpdateGrid();
    UpdateMarket();
    // The three captions differ in length between regions, so placeIndexCaptions refits them right
    // after they are set.
    const auto captions = SlotCaptions(r);
    lblIDX1->setText(captions[0]);
    lblIDX2->setText(captions[1]);
    lblIDX3->setText(captions[2]);
    placeIndexCaptions();
    // A button is enabled only when it has a caption, the same test historicalChart uses before
    // starting anything.
    cmdDowChart->setEnabled(!HistoricalChartCaption(r, 1).isEmpty());
    cmdNASDAQChart->setEnabled(!HistoricalChartCaption(r, 2).isEmpty());
    cmdSP500Chart->setEnabled(!HistoricalChartCaption(r, 3).isEmpty());
    // Overrides the state ShowSymbolState set: realtime is offered only for the U.S. and
    // Australasia until the next symbol click.
    if (m) enableItem(m->mnuEnableRT, r == Region::US || r == Region::Australasia);
}

void frmRK::chkStocks_Click() { regionChosen(Region::US); }
void frmRK::chkASX_Click() { regionChosen(Region::Australasia); }
void frmRK::chkCanada_Click() { regionChosen(Region::Canada); }
void frmRK::chkLondon_Click() { regionChosen(Region::London); }

void frmRK::cmdNext_Click()
{
    // The region cycles U.S., Australasia, Canada, London and back to U.S.; each setChecked runs
    // regionChosen through toggled. With no region checked, nothing happens.
    switch (selectedRegion()) {
    case Region::US: chkASX->setChecked(true); break;
    case Region::Australasia: chkCanada->setChecked(true); break;
    case Region::Canada: chkLondon->setChecked(true); break;
    case Region::London: chkStocks->setChecked(true); break;
    case Region::None: break;
    }
}

void frmRK::setViewControlsForMarket(bool market)
{
    for (QWidget* w : {static_cast<QWidget*>(chkStocks), static_cast<QWidget*>(chkASX),
                       static_cast<QWidget*>(chkCanada), static_cast<QWidget*>(chkLondon),
                       static_cast<QWidget*>(chkMutualFunds), static_cast<QWidget*>(chkRealtimeOnly)})
        w->setVisible(market);
    // Stored so that applyLayout applies the same Line1 rule on later layouts.
    marketView_ = market;
    // The layout is recomputed from layout_ only to learn whether Line1 has a width.
    Line1->setVisible(market && ComputeWatchLayout(layout_).Line1.width > 0);
    lblPortfolio->setVisible(!market);
    cmbPortfolio->setVisible(!market);
    chkMarket->setVisible(!market);
    chkPortfolio->setVisible(market);
}

void frmRK::chkMarket_Click()
{
    frmGlimmerbay* m = M();
    if (m) { setCheck(m->mnuPrt, false); setCheck(m->mnuMkt, true); }
    setViewControlsForMarket(true);
    SaveSetting("Config", "View", "M");
    // Refills the grid for market view; the region and options keep their current states.
    UpdateGrid();
}

void frmRK::chkPortfolio_Click()
{
    frmGlimmerbay* m = M();
    if (m) { setCheck(m->mnuPrt, true); setCheck(m->mnuMkt, false); }
    // The list is rebuilt from the first field of every Portf row each time portfolio view is
    // chosen.
    cmbPortfolio->clear();
    if (gDB) {
        auto rs = gDB->openRecordset("SELECT * FROM Portf", plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) cmbPortfolio->addItem(rs->field(0).toString());
        rs->close();
    }
    SaveSetting("Config", "View", "P");
    const QString stored = GetSetting("Config", "PView");
    // The first portfolio is selected and applied before the search. If the stored name is not
    // found, the first one stays, and cmbPortfolio_Click has already stored its name as PView.
    if (!stored.isEmpty() && cmbPortfolio->count() > 0) {
        cmbPortfolio->setCurrentIndex(0);
        cmbPortfolio_Click();
        for (int i = 0; i < cmbPortfolio->count(); ++i) {
            if (cmbPortfolio->itemText(i) == stored) {
                cmbPortfolio->setCurrentIndex(i);
                cmbPortfolio_Click();
                break;
            }
        }
    } else {
        // With no stored name or no portfolios, nothing is selected and the grid is not refilled
        // here.
        cmbPortfolio->setCurrentIndex(-1);
    }
    // The controls are swapped last, after the list is filled and a portfolio is chosen.
    setViewControlsForMarket(false);
}

void frmRK::cmbPortfolio_Click()
{
    // The shown name is stored, so chkPortfolio_Click can find it again.
    SaveSetting("Config", "PView", cmbPortfolio->currentText());
    UpdateGrid();
}

void frmRK::chkMutualFunds_Click()
{
    const bool on = chkMutualFunds->isChecked();
    SaveSetting("Config", "MutualView", on ? "1" : "0");
    if (frmGlimmerbay* m = M()) setCheck(m->mnuMutualFunds, on);
    UpdateGrid();
}

void frmRK::chkRealtimeOnly_Click()
{
    const bool on = chkRealtimeOnly->isChecked();
    SaveSetting("Config", "RealtimeView", on ? "1" : "0");
    if (frmGlimmerbay* m = M()) setCheck(m->mnuRealtimeOnly, on);
    UpdateGrid();
}

// ---------------------------------------------------------------- polling frame

void frmRK::chkActive_Click()
{
    const bool on = chkActive->isChecked();
    SaveSetting("General", "WatchActive", on ? "1" : "0");
    if (frmGlimmerbay* m = M()) setCheck(m->mnuPollingActive, on);
}

void frmRK::chkDisableRT_Click()
{
    const bool on = chkDisableRT->isChecked();
    SaveSetting("Config", "DisableRT", on ? "1" : "0");
    if (frmGlimmerbay* m = M()) setCheck(m->mnuDisableRealtime, on);
}

void frmRK::cmbRTProvider_click()
{
    const QString text = cmbRTProvider->currentText();
    // The text is stored even when it matches no menu item below.
    SaveSetting("General", "RTProvider", text);
    frmGlimmerbay* m = M();
    if (!m) return;
    QAction* chosen = nullptr;
    // "None" unchecks all four provider items.
    if (text == "None") chosen = nullptr;
    else if (text == "Schwab") chosen = m->mnuSchwab;
    else if (text == "Waterhouse") chosen = m->mnuWaterhouse;
    else if (text == "E*Trade (acct)") chosen = m->mnuETrade;
    else if (text == "ComSec") chosen = m->mnuComSec;
    else return;   // any other text leaves the items as they are
    // Checks only the item that matches the text and unchecks the other three.
    for (QAction* a : {m->mnuSchwab, m->mnuWaterhouse, m->mnuETrade, m->mnuComSec}) setCheck(a, a == chosen);
}

void frmRK::txtFrequency_Apply()
{
    // A message box opened from here moves the focus again: one check at a time.
    if (applyingFrequency_) return;
    applyingFrequency_ = true;
    // The guard clears the flag on every return path, including an exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{applyingFrequency_};

    ValidateEdit(txtFrequency, EditInteger);   // a text that is no whole number is reported there
    const QString text = txtFrequency->text();
    // FrequencyFromText gives a value only for an accepted interval; for any other text it gives
    // nothing.
    if (const auto n = FrequencyFromText(text)) {
        // Only a whole number of minutes from 1 to 1440 is taken over and stored.
        if (GetSetting("General", "WatchFrequency") != text) SaveSetting("General", "WatchFrequency", text);
        PollFrequency = float(*n);
        return;
    }
    // Anything else keeps the stored interval. A whole number outside 1 to 1440 passes
    // the integer check: report it here, on the same terms (only while this window is
    // the active one, once per failure), and put the focus back in the box. The check
    // above checks nothing when it only cleared an earlier failure: the refusal then
    // still names what is wrong with this text.
    if (gEditFailed || plat::Forms::activeForm() != this || gWatchWindow != this) return;   // not while closing
    // Marking the failure keeps a second FocusOut from reporting the same text again.
    gEditFailed = -1;
    plat::msgBox(FrequencyRefusal(text), plat::vbExclamation | plat::vbOKOnly, "Edit");
    // The focus goes back with the whole text selected, so typing replaces it.
    txtFrequency->setFocus();
    txtFrequency->selectAll();
}

// ---------------------------------------------------------------- index panel

void frmRK::showIndexPanel(const IndexPanel& panel)
{
    struct SlotBoxes { QLineEdit *value, *change, *pct; QLabel* date; };
    const SlotBoxes boxes[3] = {{txtDJIA, txtChangeDJIA, txtPct1, lblDOWDate},
                                {txtNASDAQ, txtChangeNASDAQ, txtPct2, lblNASDAQDate},
                                {txtSP500, txtChangeSP500, txtPct3, lblSP500Date}};
    for (int i = 0; i < 3; ++i) {
        const IndexSlot& s = panel.slot[size_t(i)];
        // An unfilled slot keeps the texts it showed before.
        if (!s.filled) continue;
        const SlotBoxes& b = boxes[i];
        b.value->setText(s.value);
        b.change->setText(s.change);
        b.pct->setText(s.percent);
        // A text wider than its box shows from its start (the sign and leading digits),
        // with the whole of it a tooltip away.
        for (QLineEdit* e : {b.value, b.change, b.pct}) {
            // Cursor position 0 scrolls the box to the start of its text.
            e->setCursorPosition(0);
            // The tooltip is set only when the text overflows its box, and is cleared otherwise,
            // so an old tooltip cannot linger.
            e->setToolTip(e->fontMetrics().horizontalAdvance(e->text()) > e->contentsRect().width()
                             ? plat::toolTipOf(e->text())
                             : QString());
        }
        for (QLineEdit* e : {b.change, b.pct}) {
            QPalette pal = e->palette();
            // A negative slot shows its change and percentage in bold red; otherwise in plain
            // black. The value box itself is never coloured.
            pal.setColor(QPalette::Text, s.negative ? QColor(255, 0, 0) : QColor(0, 0, 0));
            e->setPalette(pal);
            QFont f = e->font();
            f.setBold(s.negative);
            e->setFont(f);
        }
        b.date->setText(s.date);
    }
    // The chart buttons follow the panel's flags, replacing what regionChosen set.
    cmdDowChart->setEnabled(panel.chartEnabled[0]);
    cmdNASDAQChart->setEnabled(panel.chartEnabled[1]);
    cmdSP500Chart->setEnabled(panel.chartEnabled[2]);
}

void frmRK::historicalChart(int slot)
{
    const QString caption = HistoricalChartCaption(selectedRegion(), slot);
    // A slot with no caption for the current region starts nothing.
    if (caption.isEmpty()) return;
    plat::startProgram(gAppPath + "charts", {caption});   // a missing program is ignored
}

void frmRK::cmdDowChart_Click() { historicalChart(1); }
void frmRK::cmdNASDAQChart_Click() { historicalChart(2); }
void frmRK::cmdSP500Chart_Click() { historicalChart(3); }

void frmRK::intradayChart(QToolButton* button)
{
    // The pressed button keeps the focus here while the chart window loads.
    button->setFocus(Qt::OtherFocusReason);
    ChartRequest r;
    r.mode = ChartMode::Intraday;
    r.origin = ChartOrigin::IndexButton;
    // The slot follows the button pressed: intraDOW is 1, intraNASDAQ is 2, and any other button
    // is 3.
    r.indexSlot = button == intraDOW ? 1 : button == intraNASDAQ ? 2 : 3;
    r.region = selectedRegion();
    r.mutuals = chkMutualFunds->isChecked();
    // The matching date label's text travels with the request.
    const QLabel* dateLabel = r.indexSlot == 1 ? lblDOWDate : r.indexSlot == 2 ? lblNASDAQDate : lblSP500Date;
    r.indexDateLabel = dateLabel->text();
    r.symbol = IntradayIndexSymbol(r.region, r.mutuals, r.indexSlot);
    // ViewMode is set before the chart window opens.
    ViewMode = ChartViewMode(r.mode);
    OpenChartWindow(r);
}

void frmRK::intraDOW_Click() { intradayChart(intraDOW); }
void frmRK::intraNASDAQ_Click() { intradayChart(intraNASDAQ); }
void frmRK::intraSP500_Click() { intradayChart(intraSP500); }

// ---------------------------------------------------------------- print, close, keys

void frmRK::setPrintFile(const QString& pdfPath) { plat::setPrintFile(pdfPath); }

void frmRK::PrintGrid(QPagedPaintDevice& device)
{
    FlexGrid* g = MSFlexGrid1;
    // The whole grid at its natural size: every column and row, the header included.
    int width = 2 * g->frameWidth();
    for (int c = 0; c < g->columnCount(); ++c) width += g->columnWidth(c);
    // A hidden header, with height 0, adds nothing to the height.
    const int headerHeight = g->horizontalHeader()->height() > 0 ? g->horizontalHeader()->sizeHint().height() : 0;
    int height = 2 * g->frameWidth() + headerHeight;
    for (int r = 0; r < g->rowCount(); ++r) height += g->rowHeight(r);

    // Scroll bar policy, scroll positions, selection and geometry are saved here and restored
    // after rendering, so the window on screen is left as it was.
    const QRect oldGeometry = g->geometry();
    const auto hPolicy = g->horizontalScrollBarPolicy();
    const auto vPolicy = g->verticalScrollBarPolicy();
    const int hPos = g->horizontalScrollBar()->value();
    const int vPos = g->verticalScrollBar()->value();
    const QItemSelection selection = g->selectionModel()->selection();
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection is cleared so the highlighted row does not print.
    g->selectionModel()->clearSelection();
    g->resize(width, height);
    g->horizontalScrollBar()->setValue(0);
    g->verticalScrollBar()->setValue(0);
    // Called after the resize and scroll reset so the frozen part matches the new size before
    // rendering.
    g->updateFrozenGeometry();
    QImage image(width, height, QImage::Format_ARGB32);
    // White fill gives a white page background behind the grid.
    image.fill(Qt::white);
    g->render(&image);
    g->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    g->setGeometry(oldGeometry);
    g->setHorizontalScrollBarPolicy(hPolicy);
    g->setVerticalScrollBarPolicy(vPolicy);
    g->horizontalScrollBar()->setValue(hPos);
    g->verticalScrollBar()->setValue(vPos);
    g->updateFrozenGeometry();

    QPainter p(&device);
    // A painter that failed to start on the device draws nothing.
    if (!p.isActive()) return;
    // Scales from screen to device resolution. Example: at 600 dpi on the device and 96 on screen,
    // the scale is 6.25, so a 960-pixel-wide grid draws 6000 device units wide. The max avoids a
    // division by zero.
    const double scale = double(device.logicalDpiX()) / std::max(1, g->logicalDpiX());
    p.drawImage(QRectF(0, 0, width * scale, height * scale), image);
    p.end();
}

void frmRK::cmdPrint_Click()
{
    // On the default printer; with none the user is told so.
    plat::printPages([this](QPagedPaintDevice& device) { PrintGrid(device); }, gAppName);
}

// Unloading runs Form_Unload, which saves the columns and frees the window slot.
void frmRK::cmdClose_Click() { plat::Forms::unload(this); }

// ---------------------------------------------------------------- grid interaction

QString SelectedGridSymbol()
{
    frmRK* w = frmRK::instance();
    if (!w || !w->MSFlexGrid1) return {};
    FlexGrid* g = w->MSFlexGrid1;
    // Row 0 is the header and row 1 the blank row, so neither gives a symbol.
    if (g->row() < 2) return {};
    // The row's symbol, also when the arrow keys have moved the current cell sideways.
    return g->textMatrix(g->row(), 0);
}

void frmRK::MSFlexGrid1_Click()
{
    FlexGrid* g = MSFlexGrid1;
    // gPosDate is cleared on every grid click.
    gPosDate.clear();
    ShowSymbolState();
    g->setRedraw(false);
    // A click outside the rows, where mouseRow is negative, keeps the current row.
    if (g->mouseRow() >= 0) g->setCurrentCell(g->mouseRow(), 0);
    // Columns 0 to 11 are selected, so the whole row shows as chosen.
    g->selectColumns(0, 11);
    g->setRedraw(true);
}

void frmRK::MSFlexGrid1_MouseDown(int button, int shift, QPoint globalPos)
{
    FlexGrid* g = MSFlexGrid1;
    frmGlimmerbay* m = M();
    // Button 2 moves to the clicked row, updates the symbol state and opens the grid options menu
    // at the given point, or at the cursor if the point is null.
    if (button == 2) {
        g->setFocus(Qt::MouseFocusReason);
        if (g->mouseRow() >= 0) g->setCurrentCell(g->mouseRow(), 0);
        g->selectColumns(0, 11);
        if (m && m->txtSymbol) m->txtSymbol->clear();
        if (m) {
            if (m->mnuPositions) m->mnuPositions->setVisible(true);
            if (m->mnuHistory) m->mnuHistory->setVisible(true);
        }
        ShowSymbolState();
        if (m) {
            // The Realtime check reflects whether the current cell's text is a realtime symbol.
            setCheck(m->mnuEnableRT, IsRealtimeSymbol(g->textMatrix(g->row(), g->col())));
            // Modal: returns once the menu has closed and its command has run.
            if (m->mnuGridOptions) m->mnuGridOptions->exec(globalPos.isNull() ? QCursor::pos() : globalPos);
        }
        if (!g || frmRK::instance() != this) return;   // the command closed the window
    }
    // The tag is cleared on every press and set again only for a header press;
    // MSFlexGrid1_DragDrop reads it.
    g->tag.clear();
    const int r = g->mouseRow();
    // A data row, or a point outside the rows (negative), selects that row or keeps the current
    // one.
    if (r != 0) {
        g->setRedraw(false);
        g->setCurrentCell(r > 0 ? r : g->row(), 0);
        g->selectColumns(0, 11);
        // With any modifier held, columns 1 onward of the clicked row are set in bold.
        if (shift != 0 && r > 0) {
            for (int c = 1; c < g->cols(); ++c) {
                GridCell cell = g->cell(r, c);
                cell.bold = true;
                g->setCell(r, c, cell);
            }
        }
        g->setRedraw(true);
        return;
    }
    if (g->mouseCol() > 0) {
        // The tag holds a space and the column number. Example: header column 3 gives " 3", which
        // MSFlexGrid1_DragDrop trims and parses back to 3.
        g->tag = " " + QString::number(g->mouseCol());
        // A one-shot flag: it skips a single drag and is cleared at once.
        if (SuppressHeaderDrag) {
            SuppressHeaderDrag = 0;
            return;
        }
        // Only button 1 starts a column drag.
        if (button == 1) g->beginDrag();
        return;
    }
    // A press on the header above column 0 keeps the row and moves the current cell to column 0.
    g->setCurrentCell(g->row(), 0);
}

void frmRK::MSFlexGrid1_DblClick()
{
    FlexGrid* g = MSFlexGrid1;
    frmGlimmerbay* m = M();
    if (m && m->txtSymbol) m->txtSymbol->clear();
    g->setRedraw(false);
    // A double-click on the header or the blank row flips the sort. Example: GridSortOrder 1 sorts
    // descending and becomes 2, and the next double-click sorts ascending and sets 1 again.
    if (g->row() <= 1) {
        const bool descending = GridSortOrder == 1;
        g->sortRows(!descending);
        GridSortOrder = descending ? 2 : 1;
        // Rows have moved, so their colours are laid out again.
        RecolorRows();
        g->setRedraw(true);
        return;
    }
    g->setCurrentCell(g->row(), 0);
    // Reuses the click handler to update the symbol state and the row selection.
    MSFlexGrid1_Click();
    g->selectColumns(0, 11);
    // The current cell is at column 0 here, so this reads the row's symbol.
    SelectedSymbol = g->textMatrix(g->row(), g->col());
    try {
        if (gDB) {
            auto rs = gDB->openRecordset("SELECT Ticker_company FROM Symbol WHERE Ticker_symbol = ?",
                                         plat::RecordsetType::Snapshot, {SelectedSymbol});
            // SelectedCompany changes only when the query finds a name; otherwise the previous
            // value stays.
            if (!rs->eof() && !rs->isNull(0)) SelectedCompany = rs->field(0).toString();
            rs->close();
        }
    } catch (...) {
    }
    g->setRedraw(true);
    // Symbol Properties, loaded afresh so that it reads the selection.
    plat::Forms::unload("frmWatchProperties");
    if (plat::Form* f = plat::Forms::load("frmWatchProperties")) f->show();
}

void frmRK::RecolorRows()
{
    FlexGrid* g = MSFlexGrid1;
    // Rows are redone with or without varying colours, as the stored setting says, and the current
    // cell then goes back to the header corner.
    g->restoreRowLayout(GetSetting("Config", "VaryRowColor") == "1");
    g->setCurrentCell(0, 0);
}

bool frmRK::MSFlexGrid1_KeyDown(int keyCode, int shift)
{
    switch (keyCode) {
    // F9 is passed on to the form's key handling.
    case 120: return Form_KeyDown(120, shift);
    case 45:
        // Insert opens the insert-symbol form modally over the main window.
        if (plat::Form* f = plat::Forms::load("frmInsertSymbolRK")) f->showModal(M());
        return true;
    case 46:
        // Delete passes the selected symbol, which is empty on the header or blank row.
        RemoveWatch(SelectedGridSymbol(), RemoveQuestion::Plain);
        return true;
    // A false result lets the grid handle the key itself.
    default: return false;
    }
}

void frmRK::MSFlexGrid1_DragDrop()
{
    FlexGrid* g = MSFlexGrid1;
    bool ok = false;
    // An empty tag, or a drag that did not start on a header, fails to parse, and nothing moves.
    const int from = g->tag.trimmed().toInt(&ok);
    const int to = g->mouseCol();
    g->tag.clear();
    // A drop on column 0 or outside the columns is ignored.
    if (!ok || to <= 0) return;
    g->setRedraw(false);
    g->moveColumn(from, to);
    g->setRedraw(true);
    // The new order is stored at once, not only when the window unloads.
    SaveColumnPositions();
}

void frmRK::SaveColumnPositions()
{
    FlexGrid* g = MSFlexGrid1;
    g->setRedraw(false);
    const int col = g->col();
    // The current cell moves to the header row in the same column, and is set there again after
    // the names are read.
    g->setCurrentCell(0, col);
    QStringList names;
    // Only the names are stored; widths are saved in Form_Unload.
    for (int c = 1; c <= 11; ++c) names << g->textMatrix(0, c);
    SaveSetting("Config", "ColumnPositions", names.join(','));
    g->setCurrentCell(0, col);
    g->setRedraw(true);
}

bool frmRK::Form_KeyDown(int keyCode, int shift)
{
    (void)shift;
    if (keyCode != 120) return false;   // F9
    frmGlimmerbay* m = M();
    // F9 counts as handled even when there is no visible toolbar or symbol box to focus.
    if (!m || !m->Toolbar1 || m->Toolbar1->isHidden() || !m->txtSymbol) return true;
    // The text is selected so that typing replaces it.
    m->txtSymbol->selectAll();
    m->txtSymbol->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void frmRK::keyPressEvent(QKeyEvent* e)
{
    // Only F9 is taken here, and only when Form_KeyDown handles it; other keys reach the base
    // form.
    if (e->key() == Qt::Key_F9 && Form_KeyDown(120, 0)) {
        e->accept();
        return;
    }
    plat::Form::keyPressEvent(e);
}

bool frmRK::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == MSFlexGrid1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Only F9, Insert and Delete get codes (120, 45 and 46); any other key gives 0 and is not
        // treated here.
        const int code = k->key() == Qt::Key_F9 ? 120 : k->key() == Qt::Key_Insert ? 45 : k->key() == Qt::Key_Delete ? 46 : 0;
        const Qt::KeyboardModifiers mods = k->modifiers();
        // Modifiers combine as bits: Shift 1, Ctrl 2, Alt 4; Ctrl+Shift gives 3.
        const int shift = (mods & Qt::ShiftModifier ? 1 : 0) | (mods & Qt::ControlModifier ? 2 : 0) |
                          (mods & Qt::AltModifier ? 4 : 0);
        // A handled key is consumed here and never reaches the grid.
        if (code && MSFlexGrid1_KeyDown(code, shift)) return true;
    }
    // Leaving the box applies it; the window losing the activation (another program,
    // a message box) leaves the focus where it is and applies nothing.
    if (watched == txtFrequency && e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Other reasons, such as Tab or a click on another control, apply the frequency.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtFrequency_Apply();
    }
    // Every event is also passed on to the base form, including the FocusOut handled above.
    return plat::Form::eventFilter(watched, e);
}

} // namespace rk
