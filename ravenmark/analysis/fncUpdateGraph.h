#pragma once
// The historical chart of one ticker: its end-of-day closes from Detail, the row
// labels, the hand-scaled value axis, or the message to show when there is too
// little history. Plain functions over the database; the chart window draws what
// they return, shows the message and starts the online viewer when asked to.
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace plat { class Database; }

namespace rk {

// The range of a chart asked from the cycle-analysis results window: the days from
// `from` to `to`, both included (given either way round).
struct ChartDateRange {
    QDate from, to;
};

// The value axis, scaled by hand: minimum and maximum, each with two decimals.
struct ChartAxis {
    double min = 0, max = 0;
};

// What to tell the user instead of drawing.
enum class ChartMessage {
    None,                 // enough rows: draw
    TooFewRows,           // OK, exclamation icon
    TooFewRowsOfferOnline // Yes and No, question icon; Yes starts the online viewer
};

inline constexpr const char* kChartMessageTitle = "Chart";
inline constexpr const char* kTooFewRowsText = "Must have at least 2 history records on file to chart.";
inline constexpr const char* kTooFewRowsOnlineText =
        "Must have at least 2 history records on file to chart. Do you want to switch to online charts?";

struct HistoricalChartData {
    QString title;                 // the ticker as asked for
    // One entry per Detail row, oldest first; a NULL close is plotted as 0.
    std::vector<QDate> dates;
    std::vector<double> closes;
    // Set only when there are at least two rows (message None):
    int labelInterval = 0;         // every labelInterval-th row from the first is labelled
    std::vector<QString> labels;   // per row: "mm/dd/yyyy", or empty
    ChartAxis axis;
    ChartMessage message = ChartMessage::None;
    QString messageText;           // empty with ChartMessage::None
};

// The label interval for n rows: the whole part of n / 10, and 1 below 10 rows.
int HistoricalLabelInterval(int n);

// The value axis for these closes: the lowest close other than 0 (never above 1000)
// less 10 %, the highest close (never below 0) plus 10 %, each rounded outwards by
// the quarter table, values under 0.1 to whole hundredths; the minimum is at least
// 0.01 and the maximum above the minimum. A flat series keeps its line on the chart
// (KeepFlatSeriesInside): all closes 0, for one, get an axis around 0.
ChartAxis HistoricalChartAxis(const std::vector<double>& closes);

// The axis of a flat series, every value `value`: the nearest whole hundredths on
// either side of it (0 gives -0.01 to 0.01, 0.005 gives 0 to 0.01), so that the line
// stands inside the chart and not on or beyond its edge.
ChartAxis FlatSeriesAxis(double value);
// `axis` as it is, unless every one of `values` is the same value and `axis` does not
// hold it strictly inside (the hand scaling left such a line outside or on an edge of
// the chart, or collapsed the axis): then FlatSeriesAxis of that value.
ChartAxis KeepFlatSeriesInside(const std::vector<double>& values, const ChartAxis& axis);

// The chart of `ticker` (matched without regard to case; the title keeps it as
// given). With `range`, only the rows whose day lies in it. With fewer than two rows
// the message says so; the online viewer is offered unless the main window shows the
// London or the Australasian market. Throws plat::DbError when the rows cannot be read.
HistoricalChartData ReadHistoricalChart(plat::Database& db, const QString& ticker,
                                        const std::optional<ChartDateRange>& range, bool londonMarked,
                                        bool australasiaMarked);

} // namespace rk
