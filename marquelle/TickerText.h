#pragma once
// The ticker's logic, apart from its window: the text it scrolls, the part of it
// shown at each step, the start-up's previous-copy check and how it reads its
// whole-number settings.
#include <QString>
#include <QStringList>
#include <optional>

namespace plat { class Database; }

namespace mq {

// Characters the strip shows at once, and how much of the text's start follows its
// end so that the shown part reads on across the wrap.
constexpr int kShownChars = 98;
constexpr int kWrapChars = 171;

// A price or change as the strip writes it: rounded to six decimals, integer digits
// only when the integer part is not 0, always the point, fraction digits without
// trailing zeros (105.25, "12.", ".5", "-.25"); a lone point is written "0".
QString TickerNumber(double v);

// The whole text: each watched symbol that is not a mutual fund, in symbol order,
// as "SYM price  change   " (a change of 0 or more gets "+"), then the DOW and
// NASDAQ values of Market and the S&P500 value of Index (a change above 0 gets
// "+", a zero change none), the last three blanks made " . . . ". With
// realtimeOnly only symbols in the realtime list ("n,SYM1,SYM2,") are taken. No
// watched row at all: "No watch data . . . " three times before the indices.
QString BuildTickerText(plat::Database& db, bool realtimeOnly, const QString& realtimeSymbols);

// The strip's text at a scroll position (1 = the first character): the text from
// `start` to its end followed by the first kWrapChars characters of the text, cut
// to kShownChars.
QString ShownPart(const QString& text, int start);

// One scroll step: the next start (from 2 up to one past the end of the text);
// the start after a step beyond the end wraps to 1.
struct ScrollStep {
    int shownFrom = 1;   // where the shown part begins
    int next = 1;        // mScrollStart after the step
};
ScrollStep StepScroll(int scrollStart, int textLength);

// A whole-number setting: the text as a number rounded down (" 5" reads 5); a text
// that is not a number reads as if empty (nullopt), as does one out of int range.
std::optional<int> WholeNumber(const QString& text);

// The caption of the frequency item for a frequency other than 5, 10 or 15:
// " 20 Minutes" (a blank before a number that is not negative), "-3 Minutes".
QString OtherFrequencyCaption(int minutes);

// Start-up's previous-copy check on RKTActive (as read, "0" written when empty).
struct PreviousCopy {
    QStringList writes;      // values written to RKTActive, in order
    enum End { None, AlreadyRunning, AbnormalEnd } end = None;
};
PreviousCopy PreviousCopyFor(bool anotherCopyRuns, const QString& rktActive);

inline constexpr char kAlreadyRunning[] = "Ravenmark Ticker is already running.";
inline constexpr char kAbnormalEnd[] =
    "Ravenmark Ticker may have abnormally terminated in a prior session.  You can try again in a few "
    "minutes or you may need to restart your computer.";
inline constexpr char kNoAppPath[] = "You must run Ravenmark - Glimmerbay at least once before running Ravenmark Ticker";

} // namespace mq
