#pragma once
// The intraday chart: the prices that the polls stored during one day for one symbol
// or one market index (table WatchHistory), worked out as plain values that the chart
// window draws or reports.
//
// Days are compared on the stored ISO text: a day runs from "YYYY-MM-DD" (which sorts
// before every time of that day, a value stored as a bare date included) up to, not
// including, the next day's "YYYY-MM-DD".
#include "ravenmark/watch/fncUpdateMarket.h"
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace plat { class Database; }

namespace rk {

// The code under which the polls store the index that an intraday button of the watch
// window's index panel charts: `slot` 1 to 3 (first, second, third index slot), in the
// view the watch window shows. The view controls are taken from left to right and the
// last one that is on decides: U.S., Mutuals, Australasia, Canada, London. Empty text
// when no view is on or the slot is outside 1 to 3.
QString IntradayIndexSymbol(Region region, bool mutuals, int slot);

// True when `symbol` is exactly (capitals and small letters count) one of the codes
// that the intraday buttons chart, in any view.
bool IsIntradayIndexSymbol(const QString& symbol);

// The days on which the polls stored rows, newest first: of `symbol` only, or of every
// symbol when `symbol` is empty. Each day costs one look-up in an index of WatchHistory
// (the newest poll before the start of the day last found), never a pass over every
// row, so a long history with many polls a day lists as fast as its number of days.
std::vector<QDate> IntradayDays(plat::Database& db, const QString& symbol = {});

// A day as the chart window's day box writes it: "dd mmm yyyy" (09 Jun 2000).
QString IntradayDayText(const QDate& day);

// The day the chart window chooses when it opens, or none.
// Opened by an intraday button: the day of that button's index date label
// ("dd mmm yyyy hh:mm"), when `days` holds it. Otherwise, when `days` is not empty:
// today, then yesterday and so on, the first one `days` holds, trying at most
// days.size() + 1 days (today and as many days before it as there are entries).
std::optional<QDate> PreselectIntradayDay(const std::vector<QDate>& days, const QDate& today,
                                          bool fromIndexButton, const QString& indexDateLabel = {});

// The two reports of the intraday chart (title "Chart", exclamation icon, OK button).
QString IntradayNotWatchedMessage(const QString& symbol);
QString IntradayNotEnoughDataMessage();

struct IntradayPoint {
    QString time;    // the stored Date_time text
    double price;    // Current_price; a missing price is 0
};

struct IntradayChart {
    enum class Outcome {
        Nothing,        // empty symbol or no day: nothing drawn, nothing shown
        NotWatched,     // show `message` (the symbol is neither watched nor an index code)
        NotEnoughData,  // show `message` (fewer than two polls that day)
        Chart,          // draw title, points, labels and axis
    };
    Outcome outcome = Outcome::Nothing;
    QString message;                    // the text of the report, for the two reports
    QString title;                      // "^DJI - Jun 09 2000"
    std::vector<IntradayPoint> points;  // in time order, every poll of the day
    std::vector<QString> labels;        // one per point: "H:mm:ss" or empty text
    double axisMin = 0;
    double axisMax = 0;
};

// The chart of `symbol` on `day`. The symbol passes when a row of Watch has exactly this
// Ticker_symbol (capitals and small letters count) or when it is an index code
// (IsIntradayIndexSymbol), so an index chart can be redrawn from the chart window. The
// rows are those of WatchHistory for the symbol from the day's start to the next day's
// start, in time order.
IntradayChart BuildIntradayChart(plat::Database& db, const QString& symbol, const QDate& day);

// The labels of `n` rows: rows 0, L, 2L, ... get the time of day of their Date_time
// (24-hour "H:mm:ss"; a bare date is 0:00:00), every other row empty text; L is the
// whole part of n / 10, and 1 when n is below 10. Placed by position, so polls stored
// in the same second each keep their own row.
std::vector<QString> IntradayLabels(const std::vector<IntradayPoint>& points);

// The value axis: min starts as the first price times 1.1 (0 when that is below 1), max
// as the first price times 0.9; a price that is not 0 and below min becomes min, one
// above max becomes max. The axis runs from min less 1 % to max plus 1 %, each to two
// decimals: rounded, except that a bound below 0.1 is floored (the minimum) or ceiled
// (the maximum) so that small prices stay inside the axis and the axis never collapses
// to nothing. A flat day keeps its line on the chart (KeepFlatSeriesInside): a day of
// prices all 0 gets -0.01 to 0.01. `points` is not empty.
void IntradayAxis(const std::vector<IntradayPoint>& points, double& axisMin, double& axisMax);

// The symbol of a chart title ("CAC 40 - Jun 09 2000" gives "CAC 40"): what the chart
// window puts back into its symbol box after a report. A title without " - " gives
// nullopt: the symbol box keeps its text.
std::optional<QString> SymbolOfIntradayTitle(const QString& title);

} // namespace rk
