// The one-minute polling timer, the refresh sequence, Stop polling and the items of
// the Polling menu.
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/MenuChecks.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncFlags.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/fncUpdateMarket.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Events.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QVariant>

namespace rk {
namespace {

// A refresh run is in progress; it stays set while a stopped run finishes its steps,
// so that no entry point starts a second run inside the first.
bool gRefreshRunning = false;
// The run about to start came from View > Refresh or the grid popup.
bool gRefreshFromMenu = false;
// Stop polling was pressed during the running run: its remaining calls are not made.
bool gStopRequested = false;

// What the quote component's pass returns when the reply was over its size limit.
constexpr int kReplyTooLarge = 2;
// What the realtime component's call returns when a broker file, request or symbol failed.
constexpr int kRealtimeFailed = 2;
// The status-bar texts of a run.
const char* const kGettingQuotes = "Getting quotes . . . ";
const char* const kNotAnswering = "Quote service not answering, retrying . . . ";

struct Provider {
    QAction* frmGlimmerbay::*item;
    const char* stored;    // General\RTProvider
    const char* shown;     // text of the watch window's provider box
    const char* config;    // broker configuration file
};
// In the order the refresh asks the brokers.
const Provider kProviders[] = {
    {&frmGlimmerbay::mnuSchwab, "Schwab", "Schwab", "sch.cfg"},
    {&frmGlimmerbay::mnuWaterhouse, "Waterhouse", "Waterhouse", "wtr.cfg"},
    {&frmGlimmerbay::mnuETrade, "E*Trade", "E*Trade (acct)", "eta.cfg"},
    {&frmGlimmerbay::mnuComSec, "ComSec", "ComSec", "com.cfg"},
};


template <class F> void skipOnError(F&& step)
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace

bool frmGlimmerbay::refreshRunning() const { return gRefreshRunning; }

namespace {
// No poll starts inside a running one, nor while a download or its load runs (their
// question, status window and transfers stay alone on screen and on the line), nor
// once the program is ending.
bool pollMustWait() { return gRefreshRunning || IsJobRunning(JobKind::Download) || ProgramEnding(); }
} // namespace

void frmGlimmerbay::Timer1_Timer()
{
    bool active = true;
    skipOnError([&] { active = IsWatchActive(); });
    PollingActive = active ? -1 : 0;
    if (!active) return;
    PollTicks += 1;
    // The minutes of a wait count toward the next poll, which the first tick after
    // the wait starts when it is due.
    if (toolbarButtonEnabled(16) || pollMustWait()) return;
    if (PollFrequency > float(PollTicks)) return;
    PollTicks = 0;
    RefreshAllQuotes(false);
}

namespace {
void showRunState(frmGlimmerbay* m, bool busy)
{
    if (m->mnuRefreshMouse) m->mnuRefreshMouse->setEnabled(!busy);
    m->setToolbarButtonEnabled(16, busy);
    m->setToolbarButtonEnabled(17, !busy);
    m->setPanelText(1, busy ? QString::fromLatin1(kGettingQuotes) : gAppName + " " + gVersion);
}

// While a pass waits for a quote service that does not answer, the component says
// so through its "notAnswering" property; the status bar shows it in place of the
// usual text until the answer comes.
class SilenceWatch {
public:
    explicit SilenceWatch(frmGlimmerbay* m)
    {
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, [m] {
            if (gStopRequested) return;
            QObject* c = QuoteRefresher.object();
            if (!c) return;
            const bool silent = c->property("notAnswering").toBool();
            const QString want = QString::fromLatin1(silent ? kNotAnswering : kGettingQuotes);
            if (m->panelText(1) != want) m->setPanelText(1, want);
        });
        timer_.start();
    }

private:
    QTimer timer_;
};
} // namespace

void frmGlimmerbay::RefreshAllQuotes(bool manual)
{
    const bool fromMenu = gRefreshFromMenu;
    gRefreshFromMenu = false;
    if (pollMustWait()) return;   // one run at a time, whoever asks
    gRefreshRunning = true;
    struct Done {
        ~Done() { gRefreshRunning = false; }
    } done;

    // A cancel request left over from a stop that came after the last call of an
    // earlier run does not cancel this one.
    gStopRequested = false;
    SaveSetting("General", "XferCtrl", "0");
    // The shutdown stops the run as Stop polling does: the call in progress is
    // cancelled and the calls after it are not made.
    RunningJob job(JobKind::Poll, [] {
        SaveSetting("General", "XferCtrl", "1");
        gStopRequested = true;
    });
    showRunState(this, true);

    // Stop polling ends the run: the calls after the one it cancelled are not made.
    QStringList tooLarge;
    {
        SilenceWatch silence(this);
        for (const char* exchange : {"U.S.", "Canada", "London", "Australia"}) {
            if (gStopRequested) break;
            const QString name = QString::fromLatin1(exchange);
            skipOnError([&] {
                if (QuoteRefresher.callInt("Pollwright", {name}) == kReplyTooLarge) tooLarge << name;
            });
        }
    }

    if (manual && fromMenu) plat::doEvents();

    // A broker file, request or symbol that failed is named in the status bar once
    // the run is over; the run itself shows no message box.
    QString realtimeProblem;
    skipOnError([&] {
        if (gStopRequested || IsRealtimeDisabled()) return;
        for (const Provider& p : kProviders) {
            QAction* item = this->*(p.item);
            if (item && item->isChecked() && !gStopRequested)
                skipOnError([&] {
                    if (RealtimeQuoter.callInt("pricepeek", {QString::fromLatin1(p.config)}) == kRealtimeFailed)
                        if (QObject* c = RealtimeQuoter.object())
                            realtimeProblem = c->property("lastError").toString();
                });
        }
    });

    if (plat::Forms::find("frmRK")) {
        skipOnError([] { UpdateGrid(); });
        skipOnError([] { UpdateMarket(); });
    }

    showRunState(this, false);
    // A reply over the size limit was not stored; its exchange is asked again at
    // the next poll, not before.
    if (!tooLarge.isEmpty())
        setPanelText(1, QStringLiteral("Quote reply too large (%1): not stored").arg(tooLarge.join(QStringLiteral(", "))));
    else if (!realtimeProblem.isEmpty())
        setPanelText(1, QStringLiteral("Realtime quotes: %1").arg(realtimeProblem));
    gStopRequested = false;

    // A run started by hand turns realtime polling back on, unless the watch window,
    // where the user switched it off, is the active window.
    if (manual) {
        skipOnError([&] {
            if (!IsRealtimeDisabled()) return;
            frmRK* w = frmRK::instance();
            if (w && plat::Forms::find("frmRK")) {
                w->chkDisableRT->setChecked(plat::Forms::activeForm() == w);
            } else {
                SaveSetting("Config", "DisableRT", "0");
                setCheck(mnuDisableRealtime, false);
            }
        });
    }
}

void frmGlimmerbay::StopPolling()
{
    frmRK* w = frmRK::instance();
    if (w && plat::Forms::activeForm() == w) {
        plat::doEvents();
        w->unsetCursor();
    }
    SaveSetting("General", "XferCtrl", "1");
    if (gRefreshRunning) gStopRequested = true;
    unsetCursor();
    showRunState(this, false);
}

void frmGlimmerbay::mnuRefresh_Click()
{
    gRefreshFromMenu = true;
    RefreshAllQuotes(true);
    gRefreshFromMenu = false;
}

void frmGlimmerbay::mnuRefreshMouse_Click() { mnuRefresh_Click(); }

void frmGlimmerbay::mnuPollingActive_Click()
{
    const bool on = switchedCheck(sender(), mnuPollingActive);
    setCheck(mnuPollingActive, on);
    SaveSetting("General", "WatchActive", on ? "1" : "0");
    if (plat::Forms::find("frmRK"))
        if (frmRK* w = frmRK::instance()) w->chkActive->setChecked(on);
}

void frmGlimmerbay::mnuDisableRealtime_Click()
{
    const bool on = switchedCheck(sender(), mnuDisableRealtime);
    setCheck(mnuDisableRealtime, on);
    SaveSetting("Config", "DisableRT", on ? "1" : "0");
    if (plat::Forms::find("frmRK"))
        if (frmRK* w = frmRK::instance()) w->chkDisableRT->setChecked(on);
}

namespace {
void chooseProvider(frmGlimmerbay* m, const QObject* sender, int index)
{
    const Provider& p = kProviders[index];
    QAction* item = m->*(p.item);
    frmRK* w = plat::Forms::find("frmRK") ? frmRK::instance() : nullptr;
    const bool wasChecked = item && !switchedCheck(sender, item);
    if (wasChecked) {
        setCheck(item, false);
        SaveSetting("General", "RTProvider", "");
        if (w) w->cmbRTProvider->setEditText("None");
        return;
    }
    for (const Provider& other : kProviders) setCheck(m->*(other.item), &other == &p);
    SaveSetting("General", "RTProvider", QString::fromLatin1(p.stored));
    if (w) w->cmbRTProvider->setEditText(QString::fromLatin1(p.shown));
}
} // namespace

void frmGlimmerbay::mnuSchwab_Click() { chooseProvider(this, sender(), 0); }
void frmGlimmerbay::mnuWaterhouse_Click() { chooseProvider(this, sender(), 1); }
void frmGlimmerbay::mnuETrade_Click() { chooseProvider(this, sender(), 2); }
void frmGlimmerbay::mnuComSec_Click() { chooseProvider(this, sender(), 3); }

void frmGlimmerbay::ShowProviderCheck()
{
    QString v = GetSetting("General", "RTProvider");
    if (v == "E*Trade (acct)") v = "E*Trade";
    for (const Provider& p : kProviders) setCheck(this->*(p.item), v == QLatin1String(p.stored));
}

} // namespace rk
