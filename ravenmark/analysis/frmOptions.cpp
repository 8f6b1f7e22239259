#include "ravenmark/analysis/frmOptions.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include "platform/Transfer.h"
#include <QFile>
#include <QPointer>
#include <QTimer>

namespace rk {

namespace {

int gConnectTimeoutMs = 0;
int gRequestTimeoutMs = 0;

// Shown while the page is on its way when the installation has no placeholder page.
const QString kPlaceholderFallback = QStringLiteral(
    "<html><body><br><br><br><br><br><br><center>Please wait while the page is loaded...</center></body></html>");

} // namespace

// ---------------------------------------------------------------- the window

void frmOptions::SetTimeoutsForTesting(int connectMs, int requestMs)
{
    gConnectTimeoutMs = connectMs;
    gRequestTimeoutMs = requestMs;
}

frmOptions::frmOptions() : plat::Form("frmOptions"), Inet1(std::make_unique<plat::Transfer>())
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Options Chain"));
    setEscapeCloses(true);

    WebBrowser1 = named<OptionsView>(this, "WebBrowser1");
    WebBrowser1->setAccessibleName(QStringLiteral("Options chain"));
    Timer1 = named<QTimer>(this, "Timer1");
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    // A page the view refuses or gives up on is answered as no answer is, with the
    // reason, after the call that gave it has returned.
    connect(WebBrowser1, &OptionsView::pageNotShown, this, [this](const QString& why) { notShown(why); },
            Qt::QueuedConnection);
}

void frmOptions::notShown(const QString& why)
{
    const QPointer<frmOptions> self(this);
    plat::msgBox(why, plat::vbExclamation, gAppName);
    if (self && !closing_) plat::Forms::unload(this);
}

frmOptions::~frmOptions() = default;

void frmOptions::Form_Load()
{
    const OptionsLayout l = OptionsLayoutFor(screenTwips());
    const QSize window(plat::twipsToPx(l.window.width()), plat::twipsToPx(l.window.height()));
    const QSize view(plat::twipsToPx(l.browser.width()), plat::twipsToPx(l.browser.height()));
    margin_ = window - view;
    resize(window);
    WebBrowser1->setGeometry(QRect(QPoint(0, 0), view));
    Timer1->setInterval(2);
    Timer1->start();
}

void frmOptions::Form_Resize()
{
    // The view keeps its band to the window's edges when the user sizes the window.
    if (margin_.isValid()) WebBrowser1->resize((size() - margin_).expandedTo(QSize(0, 0)));
}

void frmOptions::Form_Unload(bool& cancel)
{
    (void)cancel;
    Timer1->stop();
    closing_ = true;
    if (fetching_) Inet1->Cancel();
    // The page goes now; the view with the window, a step later.
    WebBrowser1->dropPage();
}

QString frmOptions::placeholderHtml() const
{
    QFile f(gAppPath + QStringLiteral("pleasewait.html"));
    if (!f.open(QIODevice::ReadOnly)) return kPlaceholderFallback;
    return QString::fromUtf8(f.readAll());
}

void frmOptions::showPage(const QString& html)
{
    WebBrowser1->showPage(html);
}

void frmOptions::Timer1_Timer()
{
    // One fetch per opening.
    Timer1->stop();
    Timer1->setInterval(0);
    showPage(placeholderHtml());
    const QSize scr = screenTwips();
    const OptionsLayout l = OptionsLayoutFor(scr);
    move(plat::twipsToPx((scr.width() - l.window.width()) / 2), plat::twipsToPx((scr.height() - l.window.height()) / 2));

    symbol_ = SelectedGridSymbol();
    const OptionsRequest request = OptionsRequestFor(gAppPath, symbol_);
    if (!request.error.isEmpty()) {
        plat::msgBox(request.error, plat::vbExclamation, gAppName);
        plat::Forms::unload(this);
        return;
    }
    url_ = request.url;

    QPointer<frmOptions> self(this);
    Inet1->setConnectTimeout(gConnectTimeoutMs > 0 ? gConnectTimeoutMs : kConnectTimeoutMs);
    Inet1->setRequestTimeout(gRequestTimeoutMs > 0 ? gRequestTimeoutMs : kRequestTimeoutMs);
    Inet1->setMaxBodySize(kMaxAnswerBytes);
    fetching_ = true;
    if (Inet1->Execute(url_, QStringLiteral("GET"))) {
        while (Inet1->StillExecuting()) {
            plat::doEvents();
            // Closed meanwhile: the transfer is cancelled and nothing more is said.
            if (!self || closing_) return;
        }
    }
    fetching_ = false;
    if (closing_ || Inet1->cancelled()) return;

    QByteArray body;
    for (QByteArray chunk = Inet1->GetChunk(1024); !chunk.isEmpty(); chunk = Inet1->GetChunk(1024)) body += chunk;
    // An answer over the limit is none: nothing of it was kept.
    const bool tooLarge = Inet1->errorNumber() == plat::xferErrReplyTooLarge;
    const QString answer = DecodeOptionsAnswer(body, Inet1->GetHeader(QStringLiteral("Content-Type")));
    outcome_ = OptionsAnswerOutcome(answer);
    switch (outcome_) {
    case OptionsOutcome::NoAnswer:
        plat::msgBox(tooLarge ? kTooLargeMessage : kNoAnswerMessage, plat::vbExclamation, gAppName);
        if (self) plat::Forms::unload(this);
        return;
    case OptionsOutcome::Table:
        // The view's reader cuts the table out and reads it.
        WebBrowser1->showAnswer(answer);
        return;
    case OptionsOutcome::NoOptions:
    case OptionsOutcome::SymbolNotFound:
    case OptionsOutcome::Unreadable:
        break;
    }
    WebBrowser1->showPage(OptionsRedPageFor(outcome_));
}

} // namespace rk
