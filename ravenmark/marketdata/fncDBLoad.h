#pragma once
// Loading the day's end-of-day quote file, written by the download, into Detail.
//
// The work is a plain function over a database and a file path (LoadQuoteFileInto),
// which tests and the benchmark call directly; LoadQuoteFile wires it to the
// program: the file named by gDataPath and gQuoteFileStem, gDB, panel 2 of the main
// window's status bar, the cancel request of the download window and the watch grid.
#include <QString>
#include <functional>

class QIODevice;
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
    // Time between paced yields (0: at every 64th line and every piece of a line too
    // long). Every line read counts, empty and too long ones too, and every piece of a
    // line too long (read a chunk at a time), so a run of them or one line of any
    // length still lets the window events and the cancel check in.
    int paceMs = 100;
};

struct QuoteLoadResult {
    bool found = false;       // the file could be read
    bool cancelled = false;   // stopped on a confirmed cancel: the file stays, nothing more is stored
    int lines = 0;            // quote lines read (empty lines not counted)
    int stored = 0;           // rows the database holds from this load (committed)
    int refused = 0;          // lines not stored: those in rejectPath and the too long ones
    int tooLong = 0;          // lines longer than the reader's limit, stepped over (not in rejectPath)
    int controlSymbols = 0;   // lines in rejectPath whose symbol holds a control character
    int formatSymbols = 0;    // lines in rejectPath whose symbol holds an invisible format character
                              // (and no control character)
    int symbolsAdded = 0;     // Symbol rows added (committed) for symbols Symbol did not hold
    bool deleted = false;     // the file was deleted (every line stored)
    QString rejectPath;       // <stem>.rej beside the file, when lines were refused
    // The load stopped before the end of the file: the read failed (readFailed) or the
    // database could not be had again. The rows stored so far stay, the file stays,
    // and `failure` says why, naming the file and what was stored.
    bool readFailed = false;
    bool stopped = false;
    QString failure;
};

// Loads the quote file at `path` into Detail of `db`. Each line is normalised, its
// date stored as ISO text with a four-digit year and its numbers as numbers; a
// ticker and day Detail already holds takes the line's values; a symbol missing from
// Symbol is added (company empty, market by MarketOfQuoteSymbol) and the line stored.
// A symbol holding a control character (NUL, tab, CR ...) or an invisible format
// character (a byte-order mark within the file, a zero-width space, a soft hyphen, a
// direction mark, a tag character) is refused with its line, counted by which
// (SymbolFlawOf).
// The file is 8-bit text, unless it begins with a UTF-8 byte-order mark: the mark is
// passed over, the file read as UTF-8 and a symbol that is not UTF-8 refused with its line.
// Rows go in through one prepared statement in transactions of up to 50,000 rows,
// each batch sorted by ticker, so that a day's file across all symbols walks the
// (ticker, day) key once from front to back instead of jumping about it. A line that
// cannot be taken apart or whose row the database refuses is not stored: when the
// load reaches the end, such lines are written to <stem>.rej beside the file (which
// then stays); when every line was stored the file is deleted. A cancel confirmed
// at a new symbol commits what was loaded so far and leaves the file as it was.
// "Loaded N quotes" shows at every 100th new symbol (the count stops at 32767).
// The file is read line by line in a buffer of fixed size (CR LF, LF and a lone CR
// end a line; a line over 64 KB is stepped over and keeps the file). A read that
// fails part-way keeps the rows of the whole lines before it, stores nothing of the
// line it cut and leaves the file. When the database cannot be had again after
// another program's turn, the load waits while `hooks` run (a cancel confirmed
// stops it) or, without a cancel hook, stops after the busy time-out; either way
// the rows committed stay counted and the file stays. Only committed rows count as
// stored; a row whose transaction was rolled back goes to the .rej file.
QuoteLoadResult LoadQuoteFileInto(plat::Database& db, const QString& path, bool london,
                                  const QuoteLoadHooks& hooks = {});
// The same, reading `in` (open for reading); `path` names the file for its .rej
// file and its deletion at the end.
QuoteLoadResult LoadQuoteFileInto(plat::Database& db, QIODevice& in, const QString& path, bool london,
                                  const QuoteLoadHooks& hooks = {});

} // namespace rk
