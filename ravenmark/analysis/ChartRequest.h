#pragma once
// What the chart window is asked to draw. Every opener (the Charts menu, the watch
// grid's popup, the index panel's intraday buttons, Symbol Properties, the
// cycle-analysis results) fills one request and hands it over; the window reads the
// request, never ViewMode, and never asks which window or control is active.
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "ravenmark/watch/fncUpdateMarket.h"
#include <QString>
#include <optional>

namespace plat { class Form; }

namespace rk {

enum class ChartMode { Historical, Intraday };

enum class ChartOrigin {
    WatchGrid,         // the watch grid (menu command or popup), symbol = the selected row
    IndexButton,       // one of the index panel's three intraday buttons
    SymbolProperties,  // the chart buttons or the Charts menu over Symbol Properties
    Results,           // the cycle-analysis results window, over the analysed range
    ChartWindow,       // the chart window itself (another symbol or day)
    Other,             // a menu command while another window was active: no symbol
};

struct ChartRequest {
    ChartMode mode = ChartMode::Historical;
    ChartOrigin origin = ChartOrigin::WatchGrid;
    QString symbol;                        // the ticker to chart; may be empty
    // IndexButton only: the slot (1-3), the view the watch window showed when the
    // button was pressed, and that slot's index date label ("dd mmm yyyy hh:mm").
    int indexSlot = 0;
    Region region = Region::US;
    bool mutuals = false;
    QString indexDateLabel;
    // Results only: the analysed range (its own copy, so later changes of the shared
    // analysis range cannot alter it).
    std::optional<ChartDateRange> range;
};

// The ViewMode text other windows read for a mode: "Graph" or "Intraday".
QString ChartViewMode(ChartMode mode);

// Opens the chart window for `request`: writes ViewMode, closes a chart window that is
// open, loads it afresh and shows it. Returns the window, or nullptr when the program
// has no chart window (ViewMode is then left as it was) or the window did not stay
// open (a message said why).
plat::Form* OpenChartWindow(const ChartRequest& request);

} // namespace rk
