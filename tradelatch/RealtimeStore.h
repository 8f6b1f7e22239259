#pragma once
// What becomes of one symbol's quote record: the quote time brought into one form,
// then either handed back to the quick-quote program through General\Hold (single
// mode) or written into the symbol's Watch row and a new WatchHistory row, with the
// low and high watch-price alerts (list mode).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace tradelatch {

// The quote time of a record as the broker wrote it (slot 0, in capitals), read by
// the rules of the broker file `cfgFile`. A time without a date is dated `today`;
// a text that is no date or time reads as 16:00 of `today`. A date part that no
// date can have (a month or day outside 0 to 31, a year outside 0 to 9999, a
// fraction, a number too large to read) makes the time unreadable: invalid.
QDateTime NormaliseQuoteTime(const QString& cfgFile, const QString& time, const QDate& today);

// The form General\Hold carries: "27/Oct/2000 04:00:00 PM" (t valid).
QString HoldTimeText(const QDateTime& t);

struct StoreContext {
    QString cfgFile;        // the broker file in use (a switched layout included)
    QString quoteSymbol;    // single mode: the symbol asked for; empty in list mode
    QString appName;        // settings application name
    QString appPath;        // installation folder, ending in "/"
    QDate today;
    // Where alert texts go instead of alert windows (tests, benchmarks). Empty: windows.
    std::function<void(const QString&)> alertSink;
    // How long one attempt to write waits for another program's write to end (an
    // import, a load, another copy). A quote that could not be written in that time
    // is kept and tried again after the windows had their turn, until it is written
    // or this process asks to cancel (General\XferCtrl "1"). A file that another
    // copy holds exclusively (its compact or repair) is waited for the same way.
    int busyMs = 50;
    // Called each time an attempt found the file busy or held exclusively, before
    // the windows get their turn. Empty: nothing. Tests let the other writer go here.
    std::function<void()> onBusy;
};

// What became of a list-mode quote.
enum class StoreResult {
    Stored,      // handed back (single mode), or in the Watch and WatchHistory rows
    NotStored,   // the database could not be opened (missing, not a database) or refused the quote
    Cancelled,   // a cancel request came while the file was held: nothing written
};

// Takes the record "SYMBOL|time|last|change|percent|volume|bid|ask|high|low|open|tick".
// Failures of single steps are passed over: the step has no effect. An unreadable
// quote time leaves the Watch row's time as it was and the history row's empty
// (single mode hands back 16:00 of today). Alerts open only for a quote that was
// written.
StoreResult StoreRealtimeQuote(const StoreContext& ctx, const QString& record);

// The stored percent change: the percent's number with its own sign, made negative
// when the change is below 0; "0" when the percent is no number.
QString PercentForStore(const QString& change, const QString& percent);

} // namespace tradelatch
