#pragma once
// Moving price history between the database and delimited text files: the
// end-of-day import (a free field order or the MetaStock text line), the end-of-day
// export (the same two layouts) and the intraday export.
//
// Everything here is plain functions over a database, a file and a snapshot of the
// Imports & Exports window's choices; the window (frmImportExport) only gathers the
// choices, shows the progress that the hooks report and turns its Cancel button into
// the hooks' cancel request. Their message boxes and the export's save dialog go
// through the prompter.
//
// Files are written as Windows-1252 text, and read as such unless a file's first line
// with text begins with a UTF-8 byte-order mark: then the file is read as UTF-8. Lines are written ending CR LF and read ending CR LF,
// LF, a lone CR or at the end of the file; no CR reaches a field.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace plat { class Database; }

namespace rk {

// The five kinds of transfer the window offers.
enum class TransferMode { Import, Export, MetaImport, MetaExport, IntradayExport };

// The market boxes of the window, in the order it shows them.
enum ExportMarket { mkNYSE, mkNASDAQ, mkAMEX, mkOTC, mkSP500, mkMutualFunds, mkToronto, mkCDNX, mkASX, mkNZ, kExportMarketCount };

// The window's choices, taken when a transfer starts; the transfer reads nothing else.
struct TransferChoices {
    TransferMode mode = TransferMode::Import;
    QStringList order;                       // field names in file order ("SkipField" may repeat)
    QString delimiter = QStringLiteral(",");
    QString dateFormat = QStringLiteral("mm/dd/yy");
    QString symbol;                          // "" = by markets, "All of Ravenmark", or one ticker
    std::array<bool, kExportMarketCount> markets{};
    QDate from, to;                          // invalid = open end
    QString title;                           // title of the message boxes (the application name)
    QString supportEmail;                    // ends the export's error message
};

inline const QString kAllOfRavenmark = QStringLiteral("All of Ravenmark");

// The field order of the MetaStock text line: symbol, period, date, open, high, low,
// close, volume, open interest (period and open interest are not read).
QStringList MetaStockOrder();

// ---- Reading lines -------------------------------------------------------------

// A line taken apart by the field order: entry i takes the text up to the next
// occurrence of the delimiter, which is stepped over whole; the last entry may end at
// the end of the line. A field whose first character other than a blank (space or
// tab) is a double quote is quoted: it runs to its closing quote, delimiters inside
// included, and reads without the blanks before it and its quotes, a doubled quote
// inside as one ( "1,234.50" is the field 1,234.50); text between the closing quote
// and the delimiter is kept after it. A delimiter that holds a double quote quotes
// nothing. nullopt when the line has fewer fields than the order names
// or a quote of a field that the order names does not close. Fields beyond the order
// are ignored; other fields are taken as they stand.
std::optional<std::vector<QByteArray>> SplitImportLine(QByteArrayView line, QByteArrayView delimiter, int entries);

// One date field read by a date format. "mm/dd/yy" and "mm/dd/yyyy" read month/day/
// year with one or two digits to month and day; every other format is read by its
// tokens "yyyy", "yy", "mm" and "dd" at their places in the format (other characters
// of the format stand for any one character), so "yyyymmdd" reads 19990304 and a
// typed "yyyy-mm-dd" reads 2017-04-18. A format without a day, month and year token
// reads nothing. Two-digit years 00-29 are 20xx, 30-99 19xx. nullopt when the text is
// not a date in that format.
std::optional<QDate> ParseImportDate(const QString& text, const QString& format);

// The preview of a file's first data line (the text up to its first CR or LF): one
// line per entry of the order, the entry's name, a tab and its field ("Skipped", a
// tab and the field in parentheses for "SkipField"); the date as the file has it for the two month-first formats, else
// in the short date form. nullopt when the line cannot be imported (too few fields,
// an empty symbol, a date that does not read). A UTF-8 byte-order mark before the
// line (the character, or its three bytes read as Windows-1252) is passed over and
// makes the line UTF-8 text: as bytes read as Windows-1252 they are read again as
// UTF-8, and a line that then is not UTF-8 has no preview.
std::optional<QString> PreviewImportRecord(const QString& line, const TransferChoices& c);

// Whether a first line (the text up to its first CR or LF, a byte-order mark before
// it passed over as by PreviewImportRecord) is a header: every field
// it has for the order (SkipField apart) is a text that is neither a number nor a date.
bool IsImportHeader(const QString& line, const TransferChoices& c);

// ---- Writing lines ---------------------------------------------------------------

// A number in plain form: up to 15 significant digits, no exponent, no trailing
// zeros ("101.5", "800", "0.0001").
QByteArray ExportNumber(double v);

// A day written by a date pattern: "yyyy", "yy", "mm" and "dd" (either case) are
// replaced by the four-digit year, the last two digits of the year, the two-digit
// month and day; every other character stays. 10 June 2000: "mm/dd/yy" 06/10/00,
// "dd/mm/yyyy" 10/06/2000, "yyddmm" 001006.
QString FormatExportDate(const QDate& d, const QString& pattern);

// One row of Detail or WatchHistory as the exports read it; a missing value is null.
struct HistoryRow {
    QString symbol;
    QDateTime stamp;   // the day (end of day) or the quote's date and time (intraday)
    std::optional<double> open, high, low, close, volume;   // intraday: close is the current price
};

// The export line of a row without its CR LF: the MetaStock line
// (symbol,d,MM/DD/YY,open,high,low,close,volume,0) in the MetaStock export mode,
// otherwise the fields of the order joined by the delimiter. End of day: the
// delimited Symbol field drops an "A." prefix while the ASX box is checked.
// Intraday: Time is "HH:MM" on the 24-hour clock and Current the current price.
QString ExportLine(const HistoryRow& r, const TransferChoices& c);

// ---- The transfers ----------------------------------------------------------------

// What a transfer asks of its window; every member may be left empty.
struct TransferHooks {
    std::function<void(const QString& what, const QString& symbol)> progress;   // "" "" clears
    std::function<void()> yield;             // let pending window events run (about every 100 ms)
    std::function<bool()> cancelRequested;   // a confirmed cancel; read after each yield
    std::function<void()> started;           // the transfer starts writing: the running state
    std::function<void()> rowsDone;          // after started: no more rows move, nothing is left to
                                             // cancel; the end message follows (after the log's copy)
    std::function<QString()> chooseSaveFile; // the exports' save dialog; empty = cancelled
    int paceMs = 100;                        // time between yields (0: at every 64th line, every piece of one too long)
};

struct TransferResult {
    bool started = false;     // writing began (preview confirmed, file named)
    bool cancelled = false;   // stopped on a confirmed cancel
    bool failed = false;      // an error stopped it (or, for the import, nothing could be read)
    qint64 written = 0;       // rows written (import: inserted or edited; export: lines)
    qint64 symbolsAdded = 0;  // Symbol rows the import added
    qint64 skipped = 0;       // lines the import did not write
    bool header = false;      // the import skipped a header line
    QString message;          // the closing message shown, empty when none
};

// Imports the file at `path` into Detail: the preview of the first data line with its
// question, then one upsert per line setting all seven columns (a field not in the
// order, or empty, gives 0 for High, Low, Open and Volume; a number that does not
// read leaves its column as it was and is named in the closing message), a Symbol
// row (empty company, "NONE", "NONE") for a symbol Symbol lacks. A day already held
// is edited, also when its row was stored with a time. A quoted field is one field,
// read without its quotes (SplitImportLine). Lines with too few fields, a double quote
// that does not close, an empty symbol, a date that does not read or more than 64 KB of
// text are skipped and reported. A UTF-8 byte-order mark before the first line with text is passed over
// and makes every line UTF-8 text; in such a file a line that is not UTF-8 is skipped
// and reported ("not UTF-8 text"), and refused with the file when it is the header
// or the first data line. Every line read, empty and too long ones included, and
// every piece of a line too long (read a chunk at a time), counts for the pace: at the pace the
// rows so far are committed, other programs get their turn at the file, the window
// its events and a cancel is looked at, so a cancel keeps exactly the lines before
// it. The next batch begins only with the next row written, so lines that write
// nothing (empty, too long, skipped) leave the file free to every other program. When
// another program then holds the file, the batch waits for it, the window's events
// and the cancel still running. A read that fails midway keeps the
// lines read whole and stops; a database that fails midway loses the batch it was
// writing and stops; either way the closing message says so, and the counts are of
// the rows the database holds.
TransferResult ImportEndOfDay(plat::Database& db, const QString& path, const TransferChoices& c,
                              const TransferHooks& hooks = {});
// The same from a device open for reading; `name` names it in the messages.
TransferResult ImportEndOfDay(plat::Database& db, QIODevice& device, const QString& name, const TransferChoices& c,
                              const TransferHooks& hooks = {});

// Exports Detail rows of the chosen symbol, watched symbols or markets and date
// range, ordered by ticker and day: preview of the first line, save dialog, then the
// file (replaced when it exists).
TransferResult ExportEndOfDay(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks = {});

// Exports WatchHistory quotes the same way; the range runs from the start of From up
// to the start of the day after To.
TransferResult ExportIntraday(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks = {});

// The statement of an export's rows (ticker, stamp, high, low, open, close or
// current, volume, by ticker and stamp) and its values in order.
struct ExportSelection {
    QString sql;
    QStringList params;
};
ExportSelection ExportSelectionOf(const TransferChoices& c, bool intraday);

// The page cache the import sets on its connection while it runs (KiB, as the
// negative cache_size asks), restored afterwards; the log is also copied back into
// the file only after 128 MB meanwhile.
constexpr int kImportCacheKiB = 65536;

// For the benchmarks only: with `plain`, the import writes all its rows in one
// transaction (begun with its first row, committed at its end): no batches, no turns
// given, no free pause. The window's events and the cancel still run at the pace.
// With the engine's own checkpoint set on the connection (sqlite3_wal_autocheckpoint,
// which ends the program's policy there), the log is not copied by the program
// either: what the import's turns and log copy cost is measured against that.
void SetPlainImportForTesting(bool plain);

} // namespace rk
