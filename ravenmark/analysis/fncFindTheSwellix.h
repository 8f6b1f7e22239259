#pragma once
// The swing-cycle analysis ("Find the Swellix") without a window.
//
// A run reads the end-of-day closes of the chosen markets over a date range into a
// cache held by the caller's job state, walks the chosen symbols in ticker order and
// lists each symbol whose up legs and down legs both reach the cycle count. Legs run
// between reversals of the closes; a leg counts when its size, as a fraction of the
// close it started from, lies inside its band.
//
// How the two windows use it:
//  - The parameters window (frmFindTheSwellix) keeps one SwellixJob for the program's
//    run, reads its boxes once into SwellixParams when Analyze is pressed (numbers in
//    the C locale), and calls AnalyzeMarkets with gDB, plat::today() and callbacks
//    that write panel 3 of the main window's status bar, call plat::doEvents(), say
//    whether the user confirmed a stop, show a message box and set the hourglass.
//    Boxes and Analyze stay disabled while job.phase is not Idle. Close and the title
//    bar's close ask "Stop loading?" while the phase is Reading or Loading and "Stop
//    analyzing?" while it is Walking (panel 3 shows the texts below meanwhile).
//    After every run it writes the outcome's range to AnalysisSince and
//    AnalysisThrough, and sets gCancelRequested from cancelRequestLeftSet(). When the
//    run returns Completed, it opens the results window afresh with the result text
//    and the range of the outcome.
//  - The results window (frmOutput) lists SwellixResultRows(result text), takes a
//    row's ticker with SwellixRowTicker, keeps its own copy of the range for charts,
//    and its Rerun sets job.rerun (and panel 3 to kSwellixStatusRerun).
//  - Ticking or unticking a market box, or changing a date box, clears job.rerun.
//
// Nothing here touches a window, a setting or a shared variable of the program.
#include "ravenmark/analysis/fncUpdateGraph.h"   // ChartDateRange
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat { class Database; }

namespace rk {

// ------------------------------------------------------------------ texts

// Title of every message box of the analysis and of the parameters window's caption.
inline constexpr const char* kSwellixTitle = "Find the Swellix";
// Analyze with no market box ticked (exclamation icon).
inline constexpr const char* kSwellixNoMarketText = "Must select at least 1 market or index to analysize.";
// No row for the markets and range (exclamation icon): this text, the since box's
// text, and "." (SwellixNoDataMessage builds it).
inline constexpr const char* kSwellixNoDataText =
        "There is no data on file for the specified time period for the chosen market(s) / index on or after ";
// More rows than the cap (exclamation icon). Two blanks after each full stop.
inline constexpr const char* kSwellixTooManyText =
        "The Market(s) and / or Index selected for the time frame indicated is more than 500,000 quotes.  "
        "Find the Swellix can not process more than 500,000 quotes in one analysis session.  "
        "Either choose fewer Markets / Index or narrow the time frame.";
// The parameters window's stop questions (question icon, Yes and No).
inline constexpr const char* kSwellixStopLoadingText = "Stop loading?";
inline constexpr const char* kSwellixStopAnalyzingText = "Stop analyzing?";

// Panel 3 of the main window's status bar, as a run writes it, in this order:
//   a run that reads:  kSwellixStatusPreparing, kSwellixStatusReading, then "" once
//                      the rows are counted, SwellixLoadingStatus(n, count) before
//                      storing rows 0, 100, 200 ..., "" when the read is complete;
//   every walk:        SwellixSymbolStatus(ticker) before each symbol, "" at the end.
// No data: "" after the message. A rerun on the cache writes only the walk's texts.
// The results window's Rerun writes kSwellixStatusRerun.
inline constexpr const char* kSwellixStatusPreparing = "Preparing data for analysis";
inline constexpr const char* kSwellixStatusReading = "Reading data";
inline constexpr const char* kSwellixStatusRerun = "Rerun";
QString SwellixLoadingStatus(int n, int count);      // "Loading " n " of " count
QString SwellixSymbolStatus(const QString& ticker);   // "Symbol: " ticker

// ------------------------------------------------------------------ parameters

// The ten market boxes, in the order in which the filter is built.
enum class SwellixMarket { AMEX, OTC, NASDAQ, NYSE, SP500, ASX, NZ, CDNX, Toronto, London };
inline constexpr int kSwellixMarketCount = 10;
using SwellixMarkets = std::array<bool, kSwellixMarketCount>;   // indexed by SwellixMarket

inline bool& marketFlag(SwellixMarkets& m, SwellixMarket k) { return m[size_t(k)]; }
inline bool marketFlag(const SwellixMarkets& m, SwellixMarket k) { return m[size_t(k)]; }
bool AnyMarket(const SwellixMarkets& m);

// The `Find` setting (section "Config"): ten characters, "1" for a ticked box and
// "0" otherwise, in the order SP500, NYSE, NASDAQ, AMEX, OTC, ASX, CDNX, Toronto,
// London, NZ. Reading it, a box is ticked exactly when its character is "1"; a short
// or missing text leaves the remaining boxes unticked.
QString SwellixFindText(const SwellixMarkets& m);
SwellixMarkets SwellixMarketsFromFind(const QString& find);

// The leg bands in per cent, as the four boxes hold them. An up leg counts when its
// size lies from upPercent × 0.01 to maxUpPercent × 0.01, a down leg when it lies
// from downPercent × -0.01 down to maxDownPercent × -0.01; both ends included, with
// an absolute 1e-9 allowed on the size, so a leg exactly at a limit counts. A maximum
// below its minimum leaves its band empty.
struct SwellixBands {
    double upPercent = 5, maxUpPercent = 8, downPercent = 2, maxDownPercent = 4;
};

// Everything a run reads, taken once when Analyze is pressed.
struct SwellixParams {
    SwellixMarkets markets{};
    QDate since, through;    // the range, both days included
    QString sinceText;       // the since box's text, for the no-data message
                             // (empty: since written "dd mmm yyyy")
    SwellixBands bands;
    double cycles = 4;       // least number of up legs and of down legs to be listed
};

// ------------------------------------------------------------------ job state

enum class SwellixPhase {
    Idle,      // no run
    Reading,   // preparing and counting the rows (panel 3: "Preparing ...", "Reading data", "")
    Loading,   // storing the rows ("Loading n of count")
    Walking,   // counting the legs symbol by symbol ("Symbol: " ticker)
};

// The closes a read left: per ticker (grouped without regard to ASCII case, as the
// database compares tickers), each ticker's closes in day order, a NULL close as 0.
struct SwellixCache {
    struct Group {
        uint32_t begin = 0, end = 0;   // the ticker's closes: closes[begin, end)
    };
    std::vector<double> closes;
    std::vector<Group> groups;
    std::unordered_map<std::string, uint32_t> byTicker;   // ticker folded to lower case -> group
    // What the cache was read for, and whether the read ended.
    SwellixMarkets markets{};
    QDate since, through;   // through: the earlier of the asked through date and that day's today
    bool complete = false;

    int rows() const { return int(closes.size()); }
    void clear();
    // The closes of `ticker` (empty when it has none).
    std::span<const double> closesOf(const QString& ticker) const;
};

// One per parameters window; lives across runs so that a rerun finds the cache.
struct SwellixJob {
    SwellixCache cache;
    // Set by the results window's Rerun: the next run walks the cache instead of
    // reading, when the cache is complete and was read for the same markets and the
    // same range (otherwise that run reads afresh). The run clears it when it ends
    // Completed, TooMany or CancelledDuringWalk, and leaves it as it was after
    // NoData or CancelledDuringLoad.
    bool rerun = false;
    // What runs now; Idle outside AnalyzeMarkets. Windows read it during the yields.
    SwellixPhase phase = SwellixPhase::Idle;
};

// ------------------------------------------------------------------ the run

// What a run does between its steps. Every member may be left empty.
struct SwellixCallbacks {
    std::function<void(const QString&)> status;   // panel 3 of the main window
    // Let pending window events run: called about every yieldIntervalMs of work
    // (never per row), always with no statement in progress on the connection.
    std::function<void()> yield;
    // Checked right after every yield: true ends the run there.
    std::function<bool()> cancelRequested;
    // Shows a message box (exclamation icon, title kSwellixTitle); the run goes on
    // when it returns.
    std::function<void(const QString&)> message;
    std::function<void(bool)> busy;               // hourglass on (true) and off
    int yieldIntervalMs = 50;                     // 0: at every chance (tests)
};

enum class SwellixOutcome {
    Completed,             // the walk ended: show the results window
    NoMarket,              // no market ticked: nothing done (the window says so first)
    NoData,                // no row for the markets and range: message shown, cache empty
    TooMany,               // more rows than the cap: message shown, cache empty
    CancelledDuringLoad,   // stopped while reading: the cache keeps what was stored, incomplete
    CancelledDuringWalk,   // stopped before a symbol was counted: result text so far
    AlreadyRunning,        // the job is in a run: nothing done
};

struct SwellixRunResult {
    SwellixOutcome outcome = SwellixOutcome::NoMarket;
    // One line per listed symbol in walk order: ticker (as stored in Symbol), TAB,
    // "Up: " count, TAB, "Down: " count, "|".
    QString resultText;
    // The analysed range: since, and through capped at today. The chart of a result
    // uses it.
    ChartDateRange range;
    QString message;            // the text of the message shown, if any
    bool walkedCache = false;   // a rerun: the walk used the earlier read's cache
    int rowsCounted = 0;        // rows of the count (stops at rowCap + 1)
    int symbolsCounted = 0;     // symbols whose legs were counted
    // The program-wide cancel request as the run leaves it: set after NoData and
    // CancelledDuringLoad, clear otherwise.
    bool cancelRequestLeftSet() const
    {
        return outcome == SwellixOutcome::NoData || outcome == SwellixOutcome::CancelledDuringLoad;
    }
};

// The cap of rows one run reads; more give the too-many message.
inline constexpr int kSwellixRowCap = 499999;

// One analysis. Unless job.rerun allows the cache: counts the rows of the chosen
// markets from params.since through the earlier of params.through and `today`
// (stopping at rowCap + 1), refuses more than rowCap, then reads ticker and close of
// each row in one ordered pass into job.cache. Then walks the chosen symbols of
// Symbol in ticker order, counts each one's legs over its own closes and lists the
// qualifying ones. The read is cut into slices between yields, each slice a fresh
// execution of the same statement from the ticker where the last one stopped, so no
// statement or transaction stays open while events run. Throws plat::DbError when
// the database cannot be read (the job is Idle again and its cache incomplete).
SwellixRunResult AnalyzeMarkets(plat::Database& db, const SwellixParams& params, SwellixJob& job,
                                const SwellixCallbacks& callbacks, const QDate& today, int rowCap = kSwellixRowCap);

// The read's statement for these markets: ticker and close of the joined rows, ?1
// the first day (ISO text), ?2 the day after the last, ?3 the ticker to start from
// ("" for all), in ticker and day order. Benchmarks step it as their floor.
std::string SwellixLoadStatement(const SwellixMarkets& m);

// ------------------------------------------------------------------ the leg count

struct SwellixCounts {
    int up = 0, down = 0;
};

// The legs of one symbol's closes (in day order, a missing close as 0). A leg runs
// from the close where the previous one ended (or the first close) to the last close
// before the series turns; equal closes extend it. A close of 0 counts as a missing
// next close for the close before it: a leg in progress there ends and the move is
// not changed. At the last close an up leg in progress ends and is judged; a down
// leg in progress is not.
SwellixCounts CountSymbolCycles(std::span<const double> closes, const SwellixBands& bands);

// The size of a leg as a fraction of its start (0.05 is five per cent); 0 when move
// or start is 0. A fraction whose 15-significant-digit text is in exponent notation
// (exponent below -4, or 15 and up) is cut: with exponent -e, the fraction times 10^e
// written with 15 significant digits loses its last e characters and is read back
// and divided by 10^e (9.5367431640625E-08 gives 9.53674E-08; nothing left gives 0);
// with exponent +e the fraction is divided by 10^e.
double CycleRatio(double move, double start);

// Whether `counts` are listed under `cycles`.
inline bool SwellixQualifies(const SwellixCounts& c, double cycles) { return c.up >= cycles && c.down >= cycles; }

// A result line without its "|": ticker, TAB, "Up: " up, TAB, "Down: " down.
QString SwellixResultLine(const QString& ticker, const SwellixCounts& c);

// ------------------------------------------------------------------ results

// The rows of a result text, split at "|" in order; a last piece without "|" is a
// row too; an empty text gives no rows.
QStringList SwellixResultRows(const QString& resultText);
// The ticker of a row: its text before the first TAB, blanks trimmed.
QString SwellixRowTicker(const QString& row);

// The no-data message for the since box's text.
QString SwellixNoDataMessage(const QString& sinceText);

} // namespace rk
