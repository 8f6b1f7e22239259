// The one-minute polling timer, the refresh sequence, Stop polling and the items of
// the Polling menu.
#include "ravenmark/frmGlimmerbay.h"
#include "ravenmark/MenuChecks.h"
#include "ravenmark/Global.h"
#include "ravenmark/fncFlags.h"
#include "ravenmark/fncUpdateGrid.h"
#include "ravenmark/fncUpdateMarket.h"
#include "ravenmark/frmRK.h"
#include "platform/Events.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>

namespace rk {
namespace {

// A refresh run is in progress; it stays set while a stopped run finishes its steps,
// so that no entry point starts a second run inside the first.
bool gRefreshRunning = false;
// The run about to start came from View > Refresh or the grid popup.
bool gRefreshFromMenu = false;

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

void frmGlimmerbay::Timer1_Timer()
{
    bool active = true;
    skipOnError([&] { active = IsWatchActive(); });
    PollingActive = active ? -1 : 0;
    if (!active) return;
    PollTicks += 1;
    if (toolbarButtonEnabled(16) || gRefreshRunning) return;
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
    m->setPanelText(1, busy ? QString("Getting quotes . . . ") : gAppName + " " + gVersion);
}
} // namespace

void frmGlimmerbay::RefreshAllQuotes(bool manual)
{
    const bool fromMenu = gRefreshFromMenu;
    gRefreshFromMenu = false;
    if (gRefreshRunning) return;   // one run at a time, whoever asks
    gRefreshRunning = true;
    struct Done {
        ~Done() { gRefreshRunning = false; }
    } done;

    showRunState(this, true);

    for (const char* exchange : {"U.S.", "Canada", "London", "Australia"})
        skipOnError([&] { QuoteRefresher.callInt("Pollwright", {QString::fromLatin1(exchange)}); });

    if (manual && fromMenu) plat::doEvents();

    skipOnError([&] {
        if (IsRealtimeDisabled()) return;
        for (const Provider& p : kProviders) {
            QAction* item = this->*(p.item);
            if (item && item->isChecked())
                skipOnError([&] { RealtimeQuoter.callInt("pricepeek", {QString::fromLatin1(p.config)}); });
        }
    });

    if (plat::Forms::find("frmRK")) {
        skipOnError([] { UpdateGrid(); });
        skipOnError([] { UpdateMarket(); });
    }

    showRunState(this, false);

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
