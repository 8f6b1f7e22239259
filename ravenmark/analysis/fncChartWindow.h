#pragma once
// What the chart window works out without a window: the symbols it offers, the symbol
// each drawing charts, where the window goes on the screen, and the answer to a
// historical chart with too little history (the online viewer).
#include "ravenmark/analysis/ChartRequest.h"
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace plat { class Database; }

namespace rk {

// The window's layout in twips: the client area the controls are placed in, and the
// designed outer size from which the window's corner is worked out.
inline constexpr int kChartClientWidthTw = 8970;
inline constexpr int kChartClientHeightTw = 6120;   // 6585 outside, less a caption and two borders
inline constexpr int kChartDesignedWidthTw = 9090;
inline constexpr int kChartDesignedHeightTw = 6345;

// The top-left corner of the chart window on a screen of `screenPx` pixels: centred
// with the designed size, and 170 twips higher.
QPoint ChartWindowCorner(QSize screenPx);

// The spacing of the value axis's grid lines for a range of that size: a round step
// (1, 2 or 5 times a power of ten) that gives four to ten lines between the ends, and
// never less than a hundredth (the labels show two decimals).
double ChartTickStep(double range);

// True for the system rows of Watch, which no list offers: tickers that begin with
// "S." (a capital S only).
bool IsSystemTicker(const QString& ticker);

// The symbols the chart window's symbol box offers: Watch's tickers in the order the
// database returns them, without the system rows.
QStringList ChartSymbols(plat::Database& db);

// The symbol a drawing charts: the index code of the pressed intraday button (an
// intraday request from the index panel), the symbol box's text (the window itself),
// nothing for a request from any other window, else the request's symbol.
QString ChartSymbolOf(const ChartRequest& request, const QString& symbolBoxText);

// True when that drawing first writes its symbol into the symbol box: requests from
// the watch grid, an index button and Symbol Properties. A results request leaves the
// box alone, and the window's own drawings read it.
bool ChartWritesSymbolBox(const ChartRequest& request);

// How an offer of the online viewer ended.
enum class OnlineViewerAnswer {
    Declined,       // OK, or No
    Started,        // Yes, and the viewer runs; the chart source is online now
    NotStarted,     // Yes, but the viewer could not be started (the user was told)
};

// Shows the message of a historical chart with fewer than two rows ("Chart"; OK, or
// Yes and No when the online viewer is offered). On Yes starts the viewer, the
// installation's "charts" program, with the ticker as its one argument, and switches
// the historical chart source to online through the main window's source items.
OnlineViewerAnswer ReportTooFewRows(const QString& messageText, bool offerOnline, const QString& ticker);

} // namespace rk
