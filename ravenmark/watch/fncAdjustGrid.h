#pragma once
// The places of the watch window's controls, computed from the state of the main
// window (toolbar and status bar shown or hidden, full-screen mode) and the screen
// size. Hiding and showing bars in any order always gives the same places for the
// same state.
#include <QString>

namespace rk {

struct Place {
    int left = 0, top = 0, width = 0, height = 0;   // twips
    bool operator==(const Place&) const = default;
};

struct WatchLayoutState {
    bool largeScreen = true;      // false: the compact layout of a 640x480 screen
    bool toolbarShown = true;
    bool statusbarShown = true;
    bool fullScreen = false;      // frames and buttons hidden, the grid grows into their band
    int toolbarHeight = 660;      // twips
    int statusbarHeight = 315;
    // The window's inside width in twips, 0 when not known. The compact layout keeps
    // its right-hand controls inside it (a maximised window on a 640x480 screen can
    // be narrower than the layout was drawn for); the standard layout ignores it.
    int clientWidth = 0;
    bool operator==(const WatchLayoutState&) const = default;
};

struct WatchLayout {
    Place grid, frmMarket, fraMarket, fraPolling, cmdClose, cmdPrint;
    // Controls of the view frame (places inside the frame).
    Place chkStocks, chkCanada, lblPortfolio, chkASX, chkLondon, cmbPortfolio, chkMutualFunds, chkPortfolio,
        chkMarket, chkRealtimeOnly, Line1;
    bool operator==(const WatchLayout&) const = default;
};

WatchLayout ComputeWatchLayout(const WatchLayoutState& s);

// Re-lays the open watch window after the main window hid or showed a bar ("tbar",
// "sbar"; flag true = just hidden) or switched full-screen mode ("ctrl"; flag true =
// the controls were just shown again). Any other part, or a closed watch window,
// changes nothing.
void AdjustGrid(const QString& part, bool flag);

} // namespace rk
