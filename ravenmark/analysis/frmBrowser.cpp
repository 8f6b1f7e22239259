/*
 * A browser window with a toolbar holding the navigation buttons, a symbol box and three page-kind
 * options; an address panel; and either a web view on the shared in-memory profile or a label that
 * gives the engine's refusal. Form_Load centres the window, fills the symbol box from ChartSymbols
 * and takes the start symbol from Symbol Properties or else the watch grid. It then uses up
 * ViewMode to tick a page kind and open that page. NavigateToSymbolPage turns the symbol text and
 * the ticked kind into an address and records it in the address box, while cboAddress_Click opens
 * typed addresses that AddressOfTyped accepts. The event filter sends Enter in either box to these
 * handlers, and closing_, set at unload, stops both of them.
 */
#include "ravenmark/analysis/frmBrowser.h"
#include "ravenmark/analysis/fncChartWindow.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/PlainText.h"
#include "platform/Install.h"
#include "platform/Prompter.h"
#include "platform/Twips.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace rk {

namespace {

// The window as designed, and its margins.
constexpr int kWidthTw = 9480;
constexpr int kHeightTw = 5130;
// The gap, in twips, kept between the window's edges and the address box and the web view (or its
// refusal label).
constexpr int kMarginTw = 50;

// The lambda captures nothing, so gAppPath is read on each lookup and not when the lookup is made.
// The symbol, Home and Search addresses all resolve their service keys through it.
ServiceLookup installedServices()
{
    return [](const QString& key) { return plat::serviceUrl(gAppPath, key); };
}

// Only key presses count, so the release of the same key cannot fire a handler a second time. Both
// the main Return key and the keypad Enter qualify.
bool isEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress) return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

// An editable box whose Enter the window handles itself, and whose list is only ever
// added to by the window.
QComboBox* editableBox(QWidget* parent, const QString& name)
{
    // NoInsert stops Enter from adding the typed text to the list on its own, and the null
    // completer stops typing from being completed from the list. The window alone calls addItem,
    // and the list is capped at a million entries.
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->setMaxCount(1000000);
    return c;
}

// Makes the item showing the box's text (if any) its current one, so that leaving the
// box does not take the text for a choice from the list.
void settleOnText(QComboBox* c)
{
    // The match must be exact and case-sensitive. With items "IBM" and "MSFT", the text "MSFT"
    // makes item 1 current and the text stays "MSFT", while "msft" matches nothing and changes
    // nothing. setCurrentIndex does not emit activated, so settling never navigates.
    const int i = c->findText(c->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0 && i != c->currentIndex()) {
        const QString text = c->currentText();
        c->setCurrentIndex(i);
        c->setEditText(text);
    }
}

} // namespace

QWebEngineProfile* frmBrowser::profile()
{
    // Created on the first call and parented to the application object, so one profile serves
    // every browser window until the application ends.
    static QWebEngineProfile* p = nullptr;
    if (!p) {
        // No storage name: off the record. Cookies and the cache live in memory for
        // the life of the process.
        p = new QWebEngineProfile(qApp);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    }
    return p;
}

// WA_DeleteOnClose is off, so closing the window does not destroy this object. The size comes from
// the designed twips.
frmBrowser::frmBrowser() : plat::Form("frmBrowser")
{
    setWindowFlags(Qt::Window);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(plat::twipsToPx(kWidthTw), plat::twipsToPx(kHeightTw));

    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName("tbToolBar");
    tbToolBar->setMovable(false);
    tbToolBar->setFloatable(false);
    // Each action's object name is "tb" plus its key, and triggering it passes the same key to
    // tbToolBar_ButtonClick, so these strings must match the ones compared there.
    auto button = [this](const QString& key, QStyle::StandardPixmap icon) {
        QAction* a = tbToolBar->addAction(style()->standardIcon(icon), key);
        a->setObjectName("tb" + key);
        a->setToolTip(key);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
        return a;
    };
    actBack = button("Back", QStyle::SP_ArrowBack);
    actForward = button("Forward", QStyle::SP_ArrowForward);
    actStop = button("Stop", QStyle::SP_BrowserStop);
    actRefresh = button("Refresh", QStyle::SP_BrowserReload);
    actHome = button("Home", QStyle::SP_DirHomeIcon);
    actSearch = button("Search", QStyle::SP_FileDialogContentsView);
    tbToolBar->addSeparator();

    cmbRK = editableBox(tbToolBar, "cmbRK");
    cmbRK->setMinimumContentsLength(10);
    cmbRK->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbRK->setAccessibleName("Symbol");
    cmbRK->setToolTip("Symbol");
    tbToolBar->addWidget(cmbRK);
    optNews = new QRadioButton("News", tbToolBar);
    optNews->setObjectName("optNews");
    optResearch = new QRadioButton("Research", tbToolBar);
    optResearch->setObjectName("optResearch");
    optMessageBoard = new QRadioButton("Message Board", tbToolBar);
    optMessageBoard->setObjectName("optMessageBoard");
    for (QRadioButton* o : {optNews, optResearch, optMessageBoard}) {
        tbToolBar->addWidget(o);
        // clicked is emitted only for the user's action, not for setChecked, so setPage in
        // Form_Load does not open a page on its own.
        connect(o, &QRadioButton::clicked, this, [this] { NavigateToSymbolPage(); });
    }
    connect(cmbRK, &QComboBox::activated, this, [this] { NavigateToSymbolPage(); });
    cmbRK->lineEdit()->installEventFilter(this);
    cmbRK->installEventFilter(this);

    picAddress = new QWidget(this);
    picAddress->setObjectName("picAddress");
    lblAddress = new plat::Label("&Address:", picAddress);
    lblAddress->setObjectName("lblAddress");
    cboAddress = editableBox(picAddress, "cboAddress");
    cboAddress->setAccessibleName("Address");
    lblAddress->setBuddy(cboAddress);
    connect(cboAddress, &QComboBox::activated, this, [this] { cboAddress_Click(); });
    // The keyboard's Enter reaches the box itself, which hands it on to its line edit
    // directly: the window watches both.
    cboAddress->lineEdit()->installEventFilter(this);
    cboAddress->installEventFilter(this);

    // An empty refusal means the engine can start. Otherwise the label takes the view's place, and
    // every method that navigates returns early because brwWebBrowser is null.
    refusal_ = BrowserEngineRefusal();
    if (refusal_.isEmpty()) {
        brwWebBrowser = new QWebEngineView(this);
        brwWebBrowser->setObjectName("brwWebBrowser");
        brwWebBrowser->setPage(new QWebEnginePage(profile(), brwWebBrowser));
        // loading_ stays set from the start of a load until its end or Stop, so a title change
        // during the load does not replace "Working...".
        connect(brwWebBrowser, &QWebEngineView::loadStarted, this, [this] {
            loading_ = true;
            setWindowTitle("Working...");
        });
        connect(brwWebBrowser, &QWebEngineView::loadFinished, this, [this] {
            loading_ = false;
            showTitle();
        });
        connect(brwWebBrowser, &QWebEngineView::titleChanged, this, [this] {
            if (!loading_) showTitle();
        });
    } else {
        lblNoBrowser = new plat::Label(refusal_, this);
        lblNoBrowser->setObjectName("lblNoBrowser");
        lblNoBrowser->setWordWrap(true);
        lblNoBrowser->setAlignment(Qt::AlignCenter);
    }
}

frmBrowser::~frmBrowser()
{
    // The page goes before the profile it belongs to.
    if (brwWebBrowser) delete brwWebBrowser->page();
}

// The steps run in order: size and centre, empty the address box, list the symbols, choose the
// start symbol, then pick the page kind and open it.
void frmBrowser::Form_Load()
{
    // Every step on its own: a failing one is skipped.
    try {
        Form_Resize();
        // The window's own screen is used when it has one, else the primary screen. With neither,
        // the window keeps its position.
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
        }
    } catch (const std::exception&) {
    }
    cboAddress->setEditText({});
    try {
        cmbRK->clear();
        // Without a database the symbol list stays empty, and empty symbols are never listed.
        if (gDB)
            for (const QString& t : ChartSymbols(*gDB))
                if (!t.isEmpty()) cmbRK->addItem(t);
    } catch (const std::exception&) {
    }
    // The symbol: Symbol Properties' ticker when that window is loaded, else the watch
    // grid's. With neither there is none, and no page is opened.
    if (auto* props = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties"); props && props->txtSymbol)
        mStartSymbol = props->txtSymbol->text();
    else if (frmRK::instance())
        mStartSymbol = SelectedGridSymbol();
    // No item is current until settleOnText finds one that exactly equals the start symbol.
    cmbRK->setCurrentIndex(-1);
    cmbRK->setEditText(mStartSymbol);
    settleOnText(cmbRK);
    // The page kind of the request, which is used up.
    const BrowserPage kind = BrowserPageOf(ViewMode);
    // ViewMode is cleared only when it names a page kind. A value that names none is left as it
    // was, no option gets ticked and no page opens.
    if (kind != BrowserPage::None) ViewMode.clear();
    setPage(kind);
    if (kind != BrowserPage::None) NavigateToSymbolPage();
}

void frmBrowser::setPage(BrowserPage kind)
{
    optNews->setChecked(kind == BrowserPage::News);
    optResearch->setChecked(kind == BrowserPage::Research);
    optMessageBoard->setChecked(kind == BrowserPage::Messages);
}

// The options are read in order News, Research, Message Board, and the first ticked one wins. None
// is returned when none is ticked.
BrowserPage frmBrowser::page() const
{
    if (optNews->isChecked()) return BrowserPage::News;
    if (optResearch->isChecked()) return BrowserPage::Research;
    if (optMessageBoard->isChecked()) return BrowserPage::Messages;
    return BrowserPage::None;
}

// Top to bottom: the toolbar at its natural height, then the address panel (label, 15 twips, box,
// 30 twips), then the view filling the rest less the margins. qMax keeps the widths and heights at
// 0 or more in a very small window.
void frmBrowser::Form_Resize()
{
    using plat::twipsToPx;
    const int margin = twipsToPx(kMarginTw);
    const int w = width();
    tbToolBar->setGeometry(0, 0, w, tbToolBar->sizeHint().height());
    const int labelH = lblAddress->sizeHint().height();
    const int boxH = cboAddress->sizeHint().height();
    const int panelH = labelH + twipsToPx(15) + boxH + twipsToPx(30);
    picAddress->setGeometry(0, tbToolBar->height(), w, panelH);
    lblAddress->setGeometry(margin, 0, lblAddress->sizeHint().width(), labelH);
    cboAddress->setGeometry(margin, labelH + twipsToPx(15), qMax(0, w - 2 * margin), boxH);
    const int top = picAddress->y() + picAddress->height();
    const QRect view(margin, top, qMax(0, w - 2 * margin), qMax(0, height() - top - 2 * margin));
    if (brwWebBrowser) brwWebBrowser->setGeometry(view);
    if (lblNoBrowser) lblNoBrowser->setGeometry(view);
}

void frmBrowser::Form_Unload(bool& cancel)
{
    (void)cancel;
    // Leaving the boxes as the window goes is no choice of the user's.
    closing_ = true;
}

// mMarket and mSymbol are updated before the address is worked out, so they hold the new symbol
// even when no page opens. The address itself is made from the box's own text.
void frmBrowser::NavigateToSymbolPage()
{
    if (closing_) return;
    settleOnText(cmbRK);
    const QString text = cmbRK->currentText();
    if (text.isEmpty()) return;
    const BrowserSymbol bs = BrowserSymbolOf(text);
    mMarket = bs.market;
    mSymbol = bs.symbol;
    const BrowserAddress a = SymbolPageAddress(page(), text, installedServices());
    if (!a.failure.isEmpty()) {
        // The report is titled by the window title, or by the application's name while that title
        // is empty.
        plat::msgBox(a.failure, plat::vbExclamation, windowTitle().isEmpty() ? gAppName : windowTitle());
        return;
    }
    if (a.url.isEmpty()) return;
    navigate(a.url);
    cboAddress->setEditText(a.url.toLower());
    // The lower-cased address is added each time a page opens, even when the list already holds
    // it.
    if (!cboAddress->currentText().isEmpty()) cboAddress->addItem(a.url.toLower());
    settleOnText(cboAddress);
    // The symbol box then shows the symbol as the sites know it, not the typed text.
    cmbRK->setEditText(mSymbol);
    settleOnText(cmbRK);
    cmbRK->setFocus();
}

void frmBrowser::cmbRK_Enter()
{
    cmbRK->setEditText(cmbRK->currentText().toUpper());
    NavigateToSymbolPage();
    cmbRK->setFocus();
}

// a.url is what opens, and a.address is what the box shows. The typed text is replaced only when
// it differs from the address, ignoring surrounding spaces. The address is added to the list even
// without a web view.
void frmBrowser::cboAddress_Click()
{
    if (closing_) return;
    // Only web pages: no local files, scripts or other schemes; a text without a
    // scheme is an http address, and the box shows it so.
    const TypedAddress a = AddressOfTyped(cboAddress->currentText());
    if (!a.refusal.isEmpty()) {
        plat::msgBox(a.refusal, plat::vbExclamation, windowTitle().isEmpty() ? gAppName : windowTitle());
        return;
    }
    if (a.address.isEmpty()) return;
    if (brwWebBrowser) brwWebBrowser->setUrl(a.url);
    if (a.address != cboAddress->currentText().trimmed()) cboAddress->setEditText(a.address);
    cboAddress->addItem(a.address.toLower());
    settleOnText(cboAddress);
}

void frmBrowser::navigate(const QString& address)
{
    if (!brwWebBrowser) return;
    // TolerantMode accepts addresses with small faults in their syntax.
    brwWebBrowser->setUrl(QUrl(address, QUrl::TolerantMode));
}

void frmBrowser::navigateTo(const BrowserAddress& a)
{
    if (!a.failure.isEmpty()) {
        plat::msgBox(a.failure, plat::vbExclamation, windowTitle().isEmpty() ? gAppName : windowTitle());
        return;
    }
    navigate(a.url);
}

void frmBrowser::showTitle()
{
    if (brwWebBrowser) setWindowTitle(plat::windowTitleOf(brwWebBrowser->title()));
}

// Without a web view every button, Home and Search included, does nothing.
void frmBrowser::tbToolBar_ButtonClick(const QString& key)
{
    if (!brwWebBrowser) return;
    if (key == "Back") brwWebBrowser->back();
    else if (key == "Forward") brwWebBrowser->forward();
    else if (key == "Refresh") brwWebBrowser->reload();
    else if (key == "Home") navigateTo(HomePageAddress(installedServices()));
    else if (key == "Search") navigateTo(SearchPageAddress(installedServices()));
    else if (key == "Stop") {
        brwWebBrowser->stop();
        // After Stop no loadFinished may follow, so the flag is cleared here and the page's title
        // shown at once in place of "Working...".
        loading_ = false;
        showTitle();
    }
}

bool frmBrowser::eventFilter(QObject* watched, QEvent* e)
{
    if (cmbRK && (watched == cmbRK->lineEdit() || watched == cmbRK)) {
        if (e->type() == QEvent::FocusIn && watched == cmbRK->lineEdit())
            QMetaObject::invokeMethod(cmbRK->lineEdit(), &QLineEdit::selectAll, Qt::QueuedConnection);
        if (isEnter(e)) {
            cmbRK_Enter();
            // Enter is consumed so that the box does not also act on it after the window has.
            return true;
        }
    }
    if (cboAddress && (watched == cboAddress->lineEdit() || watched == cboAddress) && isEnter(e)) {
        cboAddress_Click();
        return true;
    }
    return plat::Form::eventFilter(watched, e);
}

} // namespace rk
