#pragma once
// The market symbol lists and their load into Symbol.
//
// Ten plain-text lists, one per market or index, each in one of five layouts. A
// list is Windows-1252 text, or UTF-8 text when it begins with a UTF-8 byte-order
// mark, whose lines end in CR LF or LF. ParseSymbolLine takes
// one line apart by its layout; LoadSymbolListFile (LoadSymbolList from an open device) reads a list line by line
// (TextLineReader) into Symbol through one prepared UPSERT, committing in batches and
// yielding to the window system between them, at a pace that every line read keeps. The symbol setup window runs the lists in their fixed order
// (SymbolLists(), "SP500" last, so that the index lands on the rows the exchange
// lists added).
#include "ravenmark/marketdata/fncTextLines.h"
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QIODevice;

namespace plat { class Database; }

namespace rk {

enum class ListLayout {
    Exchange,    // name in columns 1-41, symbol from column 42 to the next space, market marker
    SP,          // symbol from column 27 to the next space; no name
    Comma,       // symbol before the first comma, name after it
    TableRow,    // one HTML table row: name in the first cell, code in the second ("A." + code)
    FirstWord,   // symbol before the first space (+ ".NZ"), name after it
};

struct SymbolListInfo {
    const char* tag;      // "NYSE" ... "SP500"
    const char* file;     // "nyse.lst" ...
    ListLayout layout;
    // The market it sets on new and existing rows; nullptr for "CDNX" (by the
    // symbol's ending) and "SP500" (an index list: new rows "NONE", existing kept).
    const char* market;
};

// The ten lists in the order a run loads them ("SP500" last).
const std::vector<SymbolListInfo>& SymbolLists();
// The list of a tag, or nullptr.
const SymbolListInfo* SymbolListOf(const QString& tag);

// What keeps a symbol from being stored, by the characters it holds (one check for
// the import of history files, the symbol lists and the quote file load): a symbol
// that shows as another, or as nothing, could never be shown, typed or matched as it
// reads.
enum class SymbolFlaw {
    None,
    Control,   // a control character: C0 (NUL, tab, CR, ESC ...), DEL or C1
    Format,    // an invisible format character: a byte-order mark within the file, a
               // zero-width space or joiner, a soft hyphen, a direction mark, a tag
               // character
};
// The symbol's flaw, read by code point: a control character anywhere makes it
// Control, else an invisible format character makes it Format.
SymbolFlaw SymbolFlawOf(QStringView symbol);
// The same for a symbol's bytes in the file's text (ASCII without a control is
// passed at once).
SymbolFlaw SymbolFlawOf(QByteArrayView symbol, FileText text);
// The flaw as the end messages name it: "a control character", "an invisible format
// character" ("" for None).
const char* SymbolFlawText(SymbolFlaw flaw);

// A company name is cut to this many characters before it is stored or compared.
constexpr int kSymbolNameMax = 50;
// The longest line of a list that is read (its bytes without the line end); a
// longer line is skipped and named in the end-of-run report.
constexpr qsizetype kSymbolLineMax = 64 * 1024;

struct ParsedSymbolLine {
    enum class Fit {
        Fits,          // symbol (and name) taken
        NoFit,         // a separator the layout needs is missing: the list stops here
        EmptySymbol,   // the layout gives an empty symbol: the line is skipped
        ControlInSymbol,   // the symbol holds a control character: the line is refused
        FormatInSymbol,    // the symbol holds an invisible format character: the line is refused
        NotUtf8,       // a line of UTF-8 text that is not well-formed UTF-8: the line is refused
    } fit = Fit::NoFit;
    QString symbol;
    QString name;   // at most kSymbolNameMax characters; empty for the S&P layout
};

// One symbol line of a list (its bytes without or with its line end; the line's
// content ends at its first CR or LF), taken apart by the layout, in the list's
// text. Windows-1252: columns count in bytes. UTF-8: columns count in characters,
// and a line that is not well-formed UTF-8 is NotUtf8. The exchange layout's market marker ("%" .TO, "@" .M, "!" .L,
// "&" .V) is applied; the table-row layout prefixes "A.", the first-word layout
// appends ".NZ".
ParsedSymbolLine ParseSymbolLine(ListLayout layout, QByteArrayView line, FileText text = FileText::Windows1252);

// The market a new row of the list gets, for a symbol as the list gave it
// ("CDNX": "MONTREAL" for ".M", "VANCOUVER" for ".V", else "NONE").
QString NewRowMarket(const SymbolListInfo& list, const QString& symbol);

// What the load does between batches; every member may be left empty.
struct SymbolLoadHooks {
    std::function<void(const QString&)> progress;   // "NYSE: IBM", the row just stored
    std::function<void()> yield;                    // let pending window events run
    std::function<bool()> cancelRequested;          // checked at every line and after each yield
    // Time between two yields, counted over every line read (empty, skipped and too
    // long ones too) and every piece of a line too long (read a chunk at a time); 0
    // yields at every line and piece.
    int yieldMs = 50;
};

struct SymbolListResult {
    QString tag;
    int added = 0;             // new Symbol rows
    int updated = 0;           // rows that Symbol already held
    int stopLine = 0;          // the line (from 1) that did not fit its layout; 0 when none
    QList<int> skippedLines;   // lines (from 1) that gave an empty symbol
    QList<int> longLines;      // lines (from 1) longer than kSymbolLineMax, skipped
    QList<int> controlLines;   // lines (from 1) whose symbol holds a control character, refused
    QList<int> formatLines;    // lines (from 1) whose symbol holds an invisible format character
                               // (and no control character), refused
    QList<int> notUtf8Lines;   // lines (from 1) of a UTF-8 list that do not read as UTF-8, refused
    int linesRead = 0;         // lines of the file, empty ones included
    bool headerSeen = false;   // a line began with "Item Name"
    bool cancelled = false;    // stopped on a cancel request (rows stored so far stay)
    QString failure;           // the file could not be read or the database refused: the run ends
    // The list ran to its end without one symbol line: nothing was added, updated,
    // skipped or stopped at.
    bool nothingRead() const
    {
        return failure.isEmpty() && !cancelled && added == 0 && updated == 0 && skippedLines.isEmpty()
               && controlLines.isEmpty() && formatLines.isEmpty() && notUtf8Lines.isEmpty() && stopLine == 0;
    }
    bool troubled() const
    {
        return stopLine > 0 || !skippedLines.isEmpty() || !longLines.isEmpty() || !controlLines.isEmpty()
               || !formatLines.isEmpty() || !notUtf8Lines.isEmpty() || nothingRead();
    }
};

// Loads the list file at `path` into Symbol of `db`:
// - lines are counted from 1 (CR LF, LF and a lone CR each end one; a leading UTF-8
//   byte-order mark is passed over and makes the list UTF-8 text, a line of which
//   that is not well-formed UTF-8 is refused (notUtf8Lines); a line longer than kSymbolLineMax is skipped and
//   counted in longLines); a line whose first nine characters are "Item Name"
//   starts the symbol lines (for "SP500", "ASX", "NZ" and "OTC" every line does) and
//   is itself never one; empty lines are passed over;
// - a new symbol is added with the list's market and index; a symbol Symbol holds
//   gets the list's market ("CDNX": by the stored symbol's ending, else unchanged),
//   or for "SP500" the index "SP500" with its market unchanged, and its name only
//   when the stored name is an empty text (NULL stays) and the list's is not;
// - a line that does not fit its layout ends the list (the rows before it stay);
// - a symbol that holds a control character is refused (controlLines), one that
//   holds an invisible format character too (formatLines; SymbolFlawOf);
// - rows go in through one prepared statement in transactions; each commits before
//   a yield (nothing is open while the window's events run) and gives waiting
//   writers their turn, and after each yield a cancel request stops the load;
// - added and updated count the rows of committed transactions only: a transaction
//   the engine rolls back (a full disk) counts none, and every failure text names
//   the rows the table holds;
// - when another program holds the file as a transaction is to begin: with a
//   `yield` or `cancelRequested` hook, tried again every Database::kTurnRetryMs
//   with the hooks between the tries until the file is free or Cancel; without,
//   after the connection's busy wait the load stops with a failure saying so.
SymbolListResult LoadSymbolListFile(plat::Database& db, const SymbolListInfo& list, const QString& path,
                                    const SymbolLoadHooks& hooks = {});
// The same from an open device; `name` stands for it in the messages. A read that
// fails keeps the rows of the lines before it and names the line in `failure`.
SymbolListResult LoadSymbolList(plat::Database& db, const SymbolListInfo& list, QIODevice& in, const QString& name,
                                const SymbolLoadHooks& hooks = {});

// The list file in `folder` by its name, the name's case aside (the exact name
// first). Empty when there is none.
QString FindSymbolListFile(const QString& folder, const QString& fileName);

// The message at the end of a run that names each list that stopped at a line,
// skipped lines (without a symbol, or too long) or gave no symbol line at all, with
// the line numbers and the rows added and updated. Empty when every list loaded
// cleanly.
QString SymbolLoadReport(const QList<SymbolListResult>& results);

} // namespace rk
