/*
 * The quick-quote window. It builds its widgets from twip positions and fills the source list from
 * the broker files on load. On Get Quote it either runs its own delayed request through Inet1 or
 * calls the broker component through quoter. Both paths read the eleven value labels into a
 * QuotePanel, let a parser overwrite what the answer reaches, and show the panel again. The window
 * talks to the component and to other copies through settings: General\XferCtrl ("0" run, "1"
 * stop), General\Hold (the broker's answer), General\theTicker (a handed-over symbol) and
 * Config\QuoteType. The flags inQuote_, busy_, stopped_ and closePending_ keep Stop and Close
 * sound while a quote pumps events.
 */
#include "pricepeek/frmPricepeek.h"
#include "platform/PlainText.h"
#include "platform/Events.h"
#include "platform/Instance.h"
#include "platform/Install.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include "platform/Twips.h"
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace pricepeek {

namespace {

const QString kTitle = QStringLiteral("Get Quote");
const QString kGetQuote = QStringLiteral("&Get Quote");
const QString kStop = QStringLiteral("S&top");

// Builds a widget with the given constructor arguments and the parent last, then names it;
// named<QPushButton>(this, "x", text) makes new QPushButton(text, this) named "x".
template <class W, class... Args>
W* named(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Positions and sizes given in twips are converted to pixels here, so the layout below reads in
// twips.
void placeTw(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(plat::twipsToPx(left), plat::twipsToPx(top), plat::twipsToPx(width), plat::twipsToPx(height));
}

// Only WindowText is set: red for a falling change, black otherwise; panel() reads this colour
// back.
void colour(QLabel* l, bool red)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, red ? QColor(Qt::red) : QColor(Qt::black));
    l->setPalette(p);
}

} // namespace

// The title is "Pricepeek-" and the first 12 hex digits of the SHA-1 of the settings folder's
// UTF-8 path, so it depends only on that folder.
QString InstanceTitle()
{
    const QByteArray hash = QCryptographicHash::hash(plat::Settings::folder().toUtf8(), QCryptographicHash::Sha1);
    return "Pricepeek-" + QString::fromLatin1(hash.toHex().left(12));
}

frmPricepeek::frmPricepeek(PricepeekSetup setup) : plat::Form("frmPricepeek"), setup_(std::move(setup))
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kTitle);

    lblSymbol = named<plat::Label>(this, "lblSymbol", "&Symbol");
    txtTicker = named<QLineEdit>(this, "txtTicker");
    lblSymbol->setBuddy(txtTicker);
    cmdPricepeek = named<QPushButton>(this, "cmdPricepeek", kGetQuote);
    Frame2 = named<QGroupBox>(this, "Frame2", "Quote Source");
    cmbSource = named<QComboBox>(Frame2, "cmbSource");
    // Editable, so a source can be typed, and NoInsert, so typed text never joins the list;
    // BrokerQuote matches the typed text against the names.
    cmbSource->setEditable(true);
    cmbSource->setInsertPolicy(QComboBox::NoInsert);
    cmbSource->setAccessibleName(QStringLiteral("Quote Source"));
    fraQuote = named<QGroupBox>(this, "fraQuote", "Quote ");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");

    placeTw(lblSymbol, 240, 120, 615, 255);
    placeTw(txtTicker, 1080, 120, 1575, 285);
    placeTw(cmdPricepeek, 3360, 120, 1215, 330);
    placeTw(Frame2, 120, 600, 5175, 1215);
    placeTw(cmbSource, 120, 480, 4935, 315);
    placeTw(fraQuote, 120, 2040, 5175, 2655);
    placeTw(cmdCancel, 4080, 4800, 1215, 330);

    // One value label and its right-aligned caption: left, top and width place the value, capLeft
    // and capWidth place the caption on the same top; all in twips.
    struct Row {
        QLabel** value;
        const char* name;
        const char* caption;
        int left, top, width;
        int capLeft, capWidth;
    };
    const Row rows[] = {
        {&lblTime, "lblTime", "Time", 1200, 360, 1335, 480, 495},
        {&lblQuote, "lblQuote", "Last", 1200, 720, 975, 480, 495},
        {&lblChange, "lblChange", "Change", 1200, 1080, 975, 240, 735},
        {&lblChangePercent, "lblChangePercent", "% Change", 1200, 1440, 975, 240, 735},
        {&lblOpen, "lblOpen", "Open", 1200, 1800, 975, 240, 735},
        {&lblBid, "lblBid", "Bid", 3600, 360, 975, 2640, 735},
        {&lblAsk, "lblAsk", "Ask", 3600, 720, 975, 2640, 735},
        {&lblVolume, "lblVolume", "Volume", 3600, 1080, 975, 2640, 735},
        {&lblHigh, "lblHigh", "High", 3600, 1440, 975, 2640, 735},
        {&lblLow, "lblLow", "Low", 3600, 1800, 975, 2640, 735},
        {&lblTicks, "lblTicks", "Last Tick(s)", 3600, 2160, 975, 2520, 855},
    };
    for (const Row& r : rows) {
        auto* cap = new plat::Label(QString::fromLatin1(r.caption), fraQuote);
        cap->setObjectName(QLatin1String(r.name) + QLatin1String("Caption"));
        cap->setAlignment(Qt::AlignRight | Qt::AlignTop);
        placeTw(cap, r.capLeft, r.top, r.capWidth, 255);
        // A caption wider than its place in this face grows to the left.
        const int need = cap->fontMetrics().horizontalAdvance(cap->text()) + 2;
        // The right edge stays put and the left moves out, never past x = 2: with the right edge
        // at 80 px and a need of 100 px, the caption becomes x 2, width 78.
        if (need > cap->width()) {
            const int right = cap->geometry().right() + 1;
            const int left = std::max(2, right - need);
            cap->setGeometry(left, cap->y(), right - left, cap->height());
        }
        // The value shows to a screen reader as the label's own text.
        *r.value = named<plat::Label>(fraQuote, r.name);
        (*r.value)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        placeTw(*r.value, r.left, r.top, r.width, 255);
    }

    // Focus runs symbol, button, source, Close; the value labels take no focus.
    setTabOrder(txtTicker, cmdPricepeek);
    setTabOrder(cmdPricepeek, cmbSource);
    setTabOrder(cmbSource, cmdCancel);

    connect(cmdPricepeek, &QPushButton::clicked, this, [this] { cmdPricepeek_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmbSource, &QComboBox::activated, this, [this](int i) { cmbSource_Click(i); });
    connect(txtTicker, &QLineEdit::textChanged, this, [this] { txtTicker_Change(); });
    txtTicker->installEventFilter(this);

    // Interval 0 until Form_Load sets the hand-off interval; the timer is not started here.
    Timer1.setInterval(0);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    Timer2.setInterval(0);   // the quote's limit is the request's own time-out
}

frmPricepeek::~frmPricepeek()
{
    // Restores the busy cursor if a quote left it set, so the application's override cursor is not
    // left behind.
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

QString frmPricepeek::setting(const QString& section, const QString& key) const
{
    return plat::Settings::read(setup_.appName, section, key);
}

void frmPricepeek::save(const QString& section, const QString& key, const QString& value) const
{
    plat::Settings::write(setup_.appName, section, key, value);
}

void frmPricepeek::Form_Load()
{
    // The command-line symbol waits for the first Timer1 tick instead of being quoted here.
    mPendingSymbol = setup_.commandLine;
    // Clears theTicker, so only a symbol written after this load is taken by the hand-off.
    save("General", "theTicker", QString());

    const SourceList list = BuildSourceList(setup_.appPath, setting("Config", "QuoteType"));
    // A default found from an "SRVD" file is written back, so later loads find it in
    // Config\QuoteType.
    if (list.defaultFound) save("Config", "QuoteType", list.quoteType);
    mSourceName = list.names;
    mSourceFile = list.files;
    cmbSource->addItems(mSourceName);
    cmbSource->setEditText(SourceTextOf(setup_.appPath, list.quoteType));
    if (!list.skipped.isEmpty())
        plat::msgBox(QStringLiteral("These quote source files cannot be read or have fewer than 25 lines, and are "
                                    "left out of the list: %1.")
                         .arg(list.skipped.join(QStringLiteral(", "))),
                     plat::vbExclamation | plat::vbOKOnly, kTitle);

    cmdPricepeek->setDefault(true);
    // The source list shows its longest name whole: the list, its frame, the quote
    // panel and the window grow to the right as far as it needs.
    int extra = 0;
    {
        const QFontMetrics fm = cmbSource->fontMetrics();
        int text = 0;
        for (const QString& n : mSourceName) text = std::max(text, fm.horizontalAdvance(n));
        text = std::max(text, fm.horizontalAdvance(cmbSource->currentText()));
        QStyleOptionComboBox opt;
        opt.initFrom(cmbSource);
        opt.editable = true;
        // The style's size for an editable combo holding the widest text plus 8 px. With a need of
        // 400 px and a combo of 330 px, extra is 70: the combo, both frames and the window widen
        // by 70 and Close moves 70 right.
        const int need =
            style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text + 8, fm.height()), cmbSource).width();
        extra = std::max(0, need - cmbSource->width());
    }
    for (QWidget* c : {static_cast<QWidget*>(cmbSource), static_cast<QWidget*>(Frame2), static_cast<QWidget*>(fraQuote)})
        c->resize(c->width() + extra, c->height());
    cmdCancel->move(cmdCancel->x() + extra, cmdCancel->y());
    // Shows the start of a long source text rather than its end.
    cmbSource->lineEdit()->setCursorPosition(0);
    setFixedSize(plat::twipsToPx(5400) + extra, plat::twipsToPx(5235));
    // Centres the fixed-size window on the primary screen's available area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
    // The hand-off timer starts only after the source list is filled, so a pending symbol is
    // quoted with the list in place; an interval of 0 leaves it stopped.
    if (setup_.handOffIntervalMs > 0) {
        Timer1.setInterval(setup_.handOffIntervalMs);
        Timer1.start();
    }
}

void frmPricepeek::Form_Unload(bool& cancel)
{
    // Closing is refused while cmdPricepeek_Click is still on the stack; it closes the window
    // itself once the quote returns, through closePending_.
    if (inQuote_) {
        // The close box while busy: stop, and close once the call has returned.
        if (busy_) Stop();
        closePending_ = true;
        cancel = true;
        return;
    }
    // A normal close leaves XferCtrl at "0" for the next run.
    save("General", "XferCtrl", QStringLiteral("0"));
    Timer1.stop();
}

bool frmPricepeek::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == txtTicker) {
        // The select-all runs after the focus event has been handled, so the click that gave focus
        // does not undo it; on leaving, the symbol is made upper case.
        if (e->type() == QEvent::FocusIn) QTimer::singleShot(0, txtTicker, [this] { txtTicker->selectAll(); });
        else if (e->type() == QEvent::FocusOut) txtTicker->setText(txtTicker->text().toUpper());
    }
    return plat::Form::eventFilter(watched, e);
}

void frmPricepeek::txtTicker_Change()
{
    // Any change of the symbol empties the panel, so old values never stand beside a new symbol.
    for (QLabel* l : {lblTime, lblQuote, lblChange, lblChangePercent, lblOpen, lblBid, lblAsk, lblVolume, lblHigh,
                      lblLow, lblTicks})
        l->clear();
}

QuotePanel frmPricepeek::panel() const
{
    // The current label texts are the starting panel, so a parser that does not reach a field
    // leaves its shown text as it is.
    QuotePanel p;
    p.time = lblTime->text();
    p.last = lblQuote->text();
    p.change = lblChange->text();
    p.changePercent = lblChangePercent->text();
    p.open = lblOpen->text();
    p.bid = lblBid->text();
    p.ask = lblAsk->text();
    p.volume = lblVolume->text();
    p.high = lblHigh->text();
    p.low = lblLow->text();
    p.ticks = lblTicks->text();
    // The red flags are read back from the labels' palettes as colour() set them.
    p.changeRed = lblChange->palette().color(QPalette::WindowText) == QColor(Qt::red);
    p.percentRed = lblChangePercent->palette().color(QPalette::WindowText) == QColor(Qt::red);
    return p;
}

void frmPricepeek::showPanel(const QuotePanel& p)
{
    lblTime->setText(p.time);
    lblQuote->setText(p.last);
    lblChange->setText(p.change);
    lblChangePercent->setText(p.changePercent);
    lblOpen->setText(p.open);
    lblBid->setText(p.bid);
    lblAsk->setText(p.ask);
    lblVolume->setText(p.volume);
    lblHigh->setText(p.high);
    lblLow->setText(p.low);
    lblTicks->setText(p.ticks);
    colour(lblChange, p.changeRed);
    colour(lblChangePercent, p.percentRed);
}

void frmPricepeek::setBusy(bool on)
{
    busy_ = on;
    // While busy the Get Quote button reads Stop and Close is disabled; cmdPricepeek_Click sends
    // the press to Stop.
    cmdPricepeek->setText(on ? kStop : kGetQuote);
    cmdCancel->setEnabled(!on);
    Timer2.setInterval(on ? setup_.requestTimeoutMs : 0);
    // cursorSet_ keeps the override cursor set at most once, so one restore always undoes it.
    if (on && !cursorSet_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        cursorSet_ = true;
    } else if (!on && cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

void frmPricepeek::Stop()
{
    setBusy(false);
    // stopped_ ends the wait loop in DelayedQuote and tells BrokerQuote to show nothing.
    save("General", "XferCtrl", QStringLiteral("1"));
    stopped_ = true;
    // This window's own request ends at once; a broker call sees the "1".
    Inet1.Cancel();
}

void frmPricepeek::cmdPricepeek_Click()
{
    if (busy_) {
        Stop();
        return;
    }
    // A stopped quote that has not returned yet: the press waits for nothing.
    if (inQuote_) return;
    // XferCtrl is reset to "0" before each quote, so a stop from an earlier quote does not end
    // this one.
    save("General", "XferCtrl", QStringLiteral("0"));
    if (txtTicker->text().isEmpty()) {
        plat::msgBox(QStringLiteral("Symbol can not be blank"), plat::vbExclamation | plat::vbOKOnly, kTitle);
        txtTicker->setFocus();
        return;
    }
    txtTicker->setText(txtTicker->text().toUpper());
    const QString symbol = txtTicker->text();

    // The flags are set before doEvents, which paints the Stop caption and cursor and lets a Stop
    // or close pressed in between be seen through stopped_ and inQuote_.
    inQuote_ = true;
    stopped_ = false;
    setBusy(true);
    plat::doEvents();
    if (!stopped_) {
        if (cmbSource->currentText().contains(QLatin1String("Yahoo"))) DelayedQuote(symbol);
        else BrokerQuote(symbol);
    }
    // Runs after either path, including every early return inside them, so the button, cursor and
    // flags always come back.
    setBusy(false);
    inQuote_ = false;
    txtTicker->selectAll();
    // The close is deferred to the event loop, after this handler has returned.
    if (closePending_) QTimer::singleShot(0, this, [this] { close(); });
}

void frmPricepeek::noQuote(const QString& message)
{
    plat::msgBox(message, plat::vbExclamation | plat::vbOKOnly, kTitle);
}

void frmPricepeek::DelayedQuote(const QString& symbol)
{
    const QString text = cmbSource->currentText();
    const Region region = RegionOf(text);
    if (region == Region::None) {
        plat::msgBox(QStringLiteral("The quote source %1 names no region (U.S., Canada or U.K.).").arg(text),
                     plat::vbExclamation | plat::vbOKOnly, kTitle);
        return;
    }
    // The base address comes from the region's services.ini key; HostOf(base) names it in the
    // failure message.
    const QString base = plat::serviceUrl(setup_.appPath, ServiceKey(region));
    const QString url = QuoteAddress(region, base, symbol);
    const QString failed = QStringLiteral("No quote for %1 came from %2. The service may be down or your "
                                          "connection may be off.")
                               .arg(symbol, HostOf(base));
    Inet1.setUrl(url);
    mQuoteReply.clear();
    Inet1.setConnectTimeout(setup_.connectTimeoutMs);
    Inet1.setRequestTimeout(setup_.requestTimeoutMs);
    // The answer is one short line: a longer one is no quote (and would hold the
    // window while it is cut up and shown).
    Inet1.setMaxBodySize(kMaxQuoteAnswer);
    // A request that cannot start gets the no-quote message unless Stop caused it.
    if (!Inet1.Execute(url, QStringLiteral("GET"))) {
        if (!stopped_) noQuote(failed);
        return;
    }
    // Pumps events until the request ends; a Stop pressed meanwhile breaks the loop and cancels
    // the request.
    while (Inet1.StillExecuting()) {
        plat::doEvents();
        if (stopped_) break;
    }
    if (stopped_) {
        Inet1.Cancel();
        return;
    }
    QByteArray body;
    // Reads 1024-byte chunks until an empty one; the body limit set above bounds the total.
    for (QByteArray c = Inet1.GetChunk(1024); !c.isEmpty(); c = Inet1.GetChunk(1024)) body += c;
    // A transfer error, any status but 200 or an empty body all give the same no-quote message.
    if (Inet1.errorNumber() != 0 || Inet1.ResponseCode() != 200 || body.isEmpty()) {
        noQuote(failed);
        return;
    }
    // The answer is kept as text in mQuoteReply; U.K. answers go to ParseUkAnswer, all others to
    // ParseUsAnswer.
    mQuoteReply = FromCp1252(body);
    QuotePanel p = panel();
    if (region == Region::UK) ParseUkAnswer(p, mQuoteReply);
    else ParseUsAnswer(p, mQuoteReply);
    showPanel(p);
    // The connection is released once the answer has been read.
    Inet1.Cancel();
}

void frmPricepeek::BrokerQuote(const QString& symbol)
{
    const QString text = cmbSource->currentText();
    if (setup_.quoter.isNothing()) {
        plat::msgBox(QStringLiteral("The broker quote component could not be loaded."),
                     plat::vbExclamation | plat::vbOKOnly, kTitle);
        return;
    }
    // The source is found by exact name, then by trimmed name, since names are stored untrimmed.
    // With no match the last broker source is reused, and before any broker quote the first name
    // without "Yahoo" is taken. An empty text finds none.
    int index = -1;
    if (!text.isEmpty()) {
        index = int(mSourceName.indexOf(text));
        if (index < 0)
            for (int i = 0; i < mSourceName.size(); ++i)
                if (mSourceName[i].trimmed() == text) {
                    index = i;
                    break;
                }
        if (index >= 0) mSourceIndex = index;
        else if (mSourceIndex >= 0) index = mSourceIndex;
        else
            for (int i = 0; i < mSourceName.size(); ++i)
                if (!mSourceName[i].contains(QLatin1String("Yahoo"))) {
                    index = i;
                    break;
                }
    }
    if (index < 0) {
        plat::msgBox(QStringLiteral("Choose a quote source from the list."), plat::vbExclamation | plat::vbOKOnly,
                     kTitle);
        return;
    }

    // Hold is reset to "0" before the call, so an answer left by an earlier quote is not shown as
    // this one.
    save("General", "Hold", QStringLiteral("0"));
    setup_.quoter.callInt("pricepeek", {mSourceFile[index], symbol}, -1);
    const QString hold = setting("General", "Hold");
    // "Getout" from the component, or a Stop, ends the quote with nothing shown.
    if (stopped_ || hold == QLatin1String("Getout")) return;
    if (hold == QLatin1String("SymbolNF")) {
        // The button and cursor are restored before the message box, which waits for the user.
        setBusy(false);
        plat::msgBox(QStringLiteral("Symbol not found."), plat::vbExclamation | plat::vbOKOnly, setup_.appName);
        return;
    }
    // The call is synchronous: no answer after it means none will come.
    if (hold.isEmpty() || hold == QLatin1String("0")) {
        noQuote(QStringLiteral("No quote for %1 came from %2.").arg(symbol, mSourceName[index].trimmed()));
        return;
    }
    // The record is kept and its fields are spread over the current panel by ShowHeldQuote.
    mHeldQuote = hold;
    QuotePanel p = panel();
    ShowHeldQuote(p, mHeldQuote);
    showPanel(p);
}

void frmPricepeek::cmbSource_Click(int index)
{
    // Stores the file name, not the display name, as Config\QuoteType; Form_Load shows it again
    // through SourceTextOf.
    if (index >= 0 && index < mSourceFile.size()) save("Config", "QuoteType", mSourceFile[index]);
}

void frmPricepeek::cmdCancel_Click() { close(); }

void frmPricepeek::Timer1_Timer()
{
    // Paused while a quote runs: a symbol written meanwhile is taken afterwards.
    if (inQuote_ || busy_) return;
    // A symbol in theTicker wins over the pending command-line symbol; the other one waits for a
    // later tick.
    const QString ticker = setting("General", "theTicker");
    if (ticker.isEmpty() && mPendingSymbol.isEmpty()) return;
    const QString symbol = ticker.isEmpty() ? mPendingSymbol : ticker;
    // Cleared before the quote starts, so the hand-off never stops its own quote.
    mPendingSymbol.clear();
    // theTicker is emptied as soon as it is read, so each handed-over symbol is quoted once.
    if (!ticker.isEmpty()) save("General", "theTicker", QString());
    txtTicker->setText(symbol);
    // The source switches only when HandOffSource names one; otherwise the chosen source stays.
    const QString source = HandOffSource(symbol);
    if (!source.isEmpty()) {
        cmbSource->setEditText(source);
        cmbSource->lineEdit()->setCursorPosition(0);
    }
    // The quote runs to its end inside this tick; the window is brought forward afterwards.
    cmdPricepeek_Click();
    plat::bringToFront(this);
    repaint();
}

void frmPricepeek::Activate()
{
    plat::bringToFront(this);
    // From the event loop, not from inside the request's own handler: the quote
    // yields to the window system, and the request's connection goes meanwhile.
    QTimer::singleShot(0, this, [this] { Timer1_Timer(); });
}

} // namespace pricepeek
