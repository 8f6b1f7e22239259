#include "ravenmark/watch/fncAdjustGrid.h"
#include "ravenmark/watch/frmRK.h"
#include <algorithm>

namespace rk {

WatchLayout ComputeWatchLayout(const WatchLayoutState& s)
{
    WatchLayout l;
    // The standard layout.
    l.grid = {0, 140, 11895, 4795};
    l.frmMarket = {90, 5040, 2295, 1815};
    l.fraMarket = {2450, 5040, 6135, 1815};
    l.fraPolling = {8640, 5040, 3135, 1380};
    l.cmdClose = {9000, 6550, 1215, 320};
    l.cmdPrint = {10440, 6550, 1215, 320};
    l.chkStocks = {120, 240, 855, 255};
    l.chkCanada = {1200, 240, 900, 255};
    l.lblPortfolio = {120, 360, 1815, 255};
    l.chkASX = {120, 600, 1140, 255};
    l.chkLondon = {1440, 600, 615, 255};
    l.cmbPortfolio = {80, 720, 2160, 315};
    l.chkMutualFunds = {120, 960, 975, 255};
    l.chkPortfolio = {1200, 960, 975, 270};
    l.chkMarket = {120, 1200, 975, 270};
    l.Line1 = {120, 1320, 1920, 15};
    l.chkRealtimeOnly = {120, 1440, 1335, 255};

    if (!s.largeScreen) {
        // The compact layout: the view frame is one row under a shorter grid, the index
        // panel and the polling frame side by side below it.
        l.grid.width = 9500;
        l.grid.height = 2400;
        l.frmMarket = {90, 2540, 9400, 700};
        l.chkStocks.left = 200; l.chkStocks.top = 300;
        l.chkMutualFunds.left = 1000; l.chkMutualFunds.top = 300;
        l.chkASX.left = 2000; l.chkASX.top = 300;
        l.chkCanada.left = 3500; l.chkCanada.top = 300;
        l.chkMarket.left = 4000; l.chkMarket.top = 300;
        l.chkLondon.left = 5000; l.chkLondon.top = 300;
        l.chkRealtimeOnly.left = 6500; l.chkRealtimeOnly.top = 300;
        l.chkPortfolio.left = 8000; l.chkPortfolio.top = 300;
        l.cmbPortfolio.left = 1300; l.cmbPortfolio.top = 300;
        l.lblPortfolio.top = 300;
        l.fraMarket = {120, 3240, 6295, 1815};
        l.fraPolling = {6500, 3240, 3035, 1380};
        l.cmdClose.left = 6500; l.cmdClose.top = 4700;
        l.cmdPrint.left = 8200; l.cmdPrint.top = 4700;
        // The line under the region row has no room in a frame one row high.
        l.Line1 = {};

        // A window narrower than the design: what reaches past its right edge moves
        // left (the polling frame and the buttons) or gets narrower (the grid, the
        // view frame and the index panel, whose own controls end well before it).
        if (s.clientWidth > 0) {
            constexpr int kMargin = 30;
            const int right = s.clientWidth - kMargin;
            l.grid.width = std::min(l.grid.width, s.clientWidth - l.grid.left);
            l.frmMarket.width = std::min(l.frmMarket.width, right - l.frmMarket.left);
            l.fraPolling.left = std::min(l.fraPolling.left, right - l.fraPolling.width);
            l.fraMarket.width = std::min(l.fraMarket.width, l.fraPolling.left - 60 - l.fraMarket.left);
            l.cmdPrint.left = std::min(l.cmdPrint.left, right - l.cmdPrint.width);
            l.cmdClose.left = std::min(l.cmdClose.left, l.fraPolling.left);
        }
    }

    // The watch window fills the main window's client area: a hidden bar makes it
    // taller by the bar's height, and the band of frames moves down with its bottom.
    int dy = 0;
    if (!s.toolbarShown) dy += s.toolbarHeight;
    if (!s.statusbarShown) dy += s.statusbarHeight;
    l.grid.height += dy;
    for (Place* p : {&l.frmMarket, &l.fraMarket, &l.fraPolling, &l.cmdClose, &l.cmdPrint}) p->top += dy;

    if (s.fullScreen) {
        l.grid.height += l.frmMarket.height;
        if (!s.largeScreen) l.grid.height += l.fraMarket.height;
    }
    return l;
}

void AdjustGrid(const QString& part, bool flag)
{
    frmRK* f = frmRK::instance();
    if (!f) return;   // a window opened later lays itself out from the settings
    WatchLayoutState s = f->layoutState();
    if (part == "sbar") {
        s.statusbarShown = !flag;
    } else if (part == "tbar") {
        s.toolbarShown = !flag;
    } else if (part == "ctrl") {
        s.fullScreen = !flag;
    } else {
        return;
    }
    f->applyLayout(s);
}

} // namespace rk
