#pragma once
// Loading the day's end-of-day quote file, written by the download, into Detail.
//
// The work is a plain function over a database and a file path (LoadQuoteFileInto),
// which tests and the benchmark call directly; LoadQuoteFile wires it to the
// program: the file named by gDataPath and gQuoteFileStem, gDB, panel 2 of the main
// window's status bar, the cancel request of the download window and the watch grid.
#include <QString>
#include <functional>

namespace plat { class Database; }

namespace rk {

// Loads gDataPath + gQuoteFileStem + ".lon" (london) or ".txt" into Detail through
// gDB, reports in the main window's status bar, refreshes the watch grid and deletes
// the file when every line was stored. True when the load stored every line.
bool LoadQuoteFile(bool london);

// The quote file's name without folder, as the last load named it: the stem and
// ".TXT", or ".LON" for a London file (found on disk without regard to case).
inline QString gQuoteFileName;

// One raw quote line (symbol, last price, date, time, change, open, high, low,
// volume; the symbol and date in double quotes; the volume runs to the end of the
// line) rewritten as "date,symbol,open,high,low,close,volume" without quotes.
//  U.S. layout: the date stays month/day/year; "BHP.AX" becomes "A.BHP"; a trailing
//    ".OB" is dropped; an open, high, low or volume of exactly "N/A" becomes 0.
//  London layout: the date, given day first, becomes "mm/dd/yyyy" (a date that does
//    not read stays as it is); symbols and values are not changed.
// Empty when the line does not hold its nine fields.
QString NormalizeQuoteLine(const QString& raw, bool london);

// The market a new Symbol row gets when a quote line names a symbol that Symbol
// does not hold: LONDON for every symbol of a London file, otherwise from the
// symbol as the service sent it (".AX" ASX, ".OB" OTC, ".TO" TORONTO, ".M" MONTREAL,
// ".V" VANCOUVER, ".NZ" NEWZEALAND, ".L" LONDON); empty when the symbol does not tell.
QString MarketOfQuoteSymbol(const QString& serviceSymbol, bool london);

// The quote file of a stem as it stands in the data folder: stem + ".txt" (or ".lon"),
// whatever the case of the name on disk. Empty when no such file exists.
QString FindQuoteFile(const QString& dataPath, const QString& stem, bool london);

// What the load does between lines; every member may be left empty.
struct QuoteLoadHooks {
    std::function<void(const QString&)> status;   // the busy text ("" clears it)
    std::function<void()> yield;                  // let pending window events run
    std::function<bool()> cancelRequested;        // a cancel is asked for (cheap; checked per new symbol)
    std::function<bool()> confirmCancel;          // ask the user; true stops the load
};

struct QuoteLoadResult {
    bool found = false;       // the file could be read
    bool cancelled = false;   // stopped on a confirmed cancel: the file stays, nothing more is stored
    int lines = 0;            // quote lines read (empty lines not counted)
    int stored = 0;           // rows inserted or replaced
    int refused = 0;          // lines not stored, kept in rejectPath
    int symbolsAdded = 0;     // Symbol rows added for symbols Symbol did not hold
    bool deleted = false;     // the file was deleted (every line stored)
    QString rejectPath;       // <stem>.rej beside the file, when lines were refused
};

// Loads the quote file at `path` into Detail of `db`. Each line is normalised, its
// date stored as ISO text with a four-digit year and its numbers as numbers; a
// ticker and day Detail already holds takes the line's values; a symbol missing from
// Symbol is added (company empty, market by MarketOfQuoteSymbol) and the line stored.
// A symbol holding a control character (NUL, tab, CR ...) is refused with its line.
// Rows go in through one prepared statement in transactions of up to 50,000 rows,
// each batch sorted by ticker, so that a day's file across all symbols walks the
// (ticker, day) key once from front to back instead of jumping about it. A line that
// cannot be taken apart or whose row the database refuses is not stored: when the
// load reaches the end, such lines are written to <stem>.rej beside the file (which
// then stays); when every line was stored the file is deleted. A cancel confirmed
// at a new symbol commits what was loaded so far and leaves the file as it was.
// "Loaded N quotes" shows at every 100th new symbol (the count stops at 32767).
QuoteLoadResult LoadQuoteFileInto(plat::Database& db, const QString& path, bool london,
                                  const QuoteLoadHooks& hooks = {});

} // namespace rk
