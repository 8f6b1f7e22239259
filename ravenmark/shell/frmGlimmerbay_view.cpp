// The View commands of the main window; each works through the watch window's controls.
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/MenuChecks.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncAdjustGrid.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmRK.h"
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace rk {
namespace {
} // namespace

void frmGlimmerbay::mnuPrt_Click()
{
    if (frmRK* w = frmRK::open()) w->chkPortfolio_Click();
    for (QAction* a : {mnuUSStocks, mnuASX, mnuCanada, mnuLondon, mnuMutualFunds, mnuRealtimeOnly})
        if (a) a->setEnabled(false);
}

void frmGlimmerbay::mnuMkt_Click()
{
    if (frmRK* w = frmRK::open()) w->chkMarket_Click();
    for (QAction* a : {mnuUSStocks, mnuASX, mnuCanada, mnuLondon, mnuMutualFunds, mnuRealtimeOnly})
        if (a) a->setEnabled(true);
}

namespace {
void chooseRegion(frmGlimmerbay* m, QRadioButton* frmRK::*option, QAction* item, bool realtimeAllowed)
{
    frmRK* w = frmRK::open();
    if (w && !(w->*option)->isChecked()) (w->*option)->setChecked(true);
    for (QAction* a : {m->mnuUSStocks, m->mnuASX, m->mnuCanada, m->mnuLondon}) setCheck(a, a == item);
    setCheck(m->mnuMutualFunds, false);
    if (m->mnuEnableRT) m->mnuEnableRT->setEnabled(realtimeAllowed);
}
} // namespace

void frmGlimmerbay::mnuUSStocks_Click() { chooseRegion(this, &frmRK::chkStocks, mnuUSStocks, true); }
void frmGlimmerbay::mnuASX_Click() { chooseRegion(this, &frmRK::chkASX, mnuASX, true); }
void frmGlimmerbay::mnuCanada_Click() { chooseRegion(this, &frmRK::chkCanada, mnuCanada, false); }
void frmGlimmerbay::mnuLondon_Click() { chooseRegion(this, &frmRK::chkLondon, mnuLondon, false); }

void frmGlimmerbay::mnuMutualFunds_Click()
{
    frmRK* w = frmRK::open();
    if (!w) return;
    w->chkMutualFunds->setChecked(!w->chkMutualFunds->isChecked());
    setCheck(mnuMutualFunds, w->chkMutualFunds->isChecked());
}

void frmGlimmerbay::mnuRealtimeOnly_Click()
{
    frmRK* w = frmRK::open();
    if (!w) return;
    w->chkRealtimeOnly->setChecked(!w->chkRealtimeOnly->isChecked());
}

void frmGlimmerbay::mnufullscreen_Click()
{
    const bool full = switchedCheck(sender(), mnufullscreen);
    setCheck(mnufullscreen, full);
    frmRK* w = frmRK::open();
    if (w) {
        for (QWidget* c : {static_cast<QWidget*>(w->frmMarket), static_cast<QWidget*>(w->fraMarket),
                           static_cast<QWidget*>(w->fraPolling), static_cast<QWidget*>(w->cmdClose),
                           static_cast<QWidget*>(w->cmdPrint)})
            c->setVisible(!full);
    }
    AdjustGrid("ctrl", !full);
    SaveSetting("Config", "FullScreen", full ? "1" : "0");
}

void frmGlimmerbay::mnuToolbar_Click()
{
    const bool show = switchedCheck(sender(), mnuToolbar);
    setCheck(mnuToolbar, show);
    if (Toolbar1) Toolbar1->setVisible(show);
    AdjustGrid("tbar", !show);
    SaveSetting("Config", "ShowToolBar", show ? "1" : "0");
}

void frmGlimmerbay::mnuStatusbar_Click()
{
    const bool show = switchedCheck(sender(), mnuStatusbar);
    setCheck(mnuStatusbar, show);
    if (StatusBar1) StatusBar1->setVisible(show);
    AdjustGrid("sbar", !show);
    SaveSetting("Config", "ShowStatusBar", show ? "1" : "0");
}

void frmGlimmerbay::mnuRowColor_Click()
{
    const bool on = switchedCheck(sender(), mnuRowColor);
    setCheck(mnuRowColor, on);
    SaveSetting("Config", "VaryRowColor", on ? "1" : "0");
    UpdateGrid();
}

} // namespace rk
