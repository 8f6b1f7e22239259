#pragma once
// The fill of the watch grid: which watched symbols the current view lists, the
// text of each quote column, and the decoration of every row (realtime symbols
// bold, alternate shading, a negative change red and bold).
//
// The computation is plain functions over the database and the view's choices;
// UpdateGrid() reads those choices from the watch window and applies the result.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <vector>

namespace plat { class Database; }

namespace rk {

// Colours as the grid stores them (&HBBGGRR, or a system-colour reference).
constexpr quint32 kShadeLight = 0xE0E0E0;      // alternate rows
constexpr quint32 kShadeSystem = 0x80000000;   // system colour 0 (the scroll-bar colour)
constexpr quint32 kColorRed = 0x0000FF;
constexpr quint32 kColorBlack = 0x000000;

constexpr int kGridCols = 12;

// The eleven quote columns, in the default order.
const QStringList& ColumnVocabulary();
QString DefaultColumnPositions();
QString DefaultColumnWidths();

// The eleven names of a ColumnPositions text: the text up to each comma in turn;
// once no comma is left the rest is repeated, so a short list repeats its last name.
QStringList ColumnNames(const QString& positions);

struct GridCell {
    QString text;
    bool bold = false;
    quint32 fore = kColorBlack;
    quint32 back = kShadeSystem;
    bool operator==(const GridCell&) const = default;
};
using GridRow = std::array<GridCell, kGridCols>;

// The choices that decide what the grid lists, as the watch window holds them.
struct WatchGridView {
    QString view;              // Config\View: "M" market view, anything else the portfolio view
    QString columnPositions;   // Config\ColumnPositions
    QString realtimeSymbols;   // Config\RealtimeSymbols
    QString portfolio;         // the portfolio box's text
    bool stocks = false, asx = false, canada = false, london = false;
    bool mutuals = false, realtimeOnly = false;
    bool varyRowColor = true;  // the Alternate Row Color menu item
};

// One Watch row: its 17 columns by ordinal (an invalid QVariant for NULL).
using WatchQuote = std::array<QVariant, 17>;

// One Watch row as the grid needs it: plain values read once by the fill. The
// cell texts are made from these only when a cell is shown.
struct QuoteRow {
    QString symbol;                  // Ticker_symbol
    double cur = 0, chg = 0;         // Current_price, Price_change (NULL reads as 0)
    double open = 0, high = 0, low = 0, volume = 0, bid = 0, ask = 0;
    QString dateTime;                // Date_time as stored (empty for NULL)
    QString changePercent;           // Change_percent as stored
    bool changePercentNull = true;   // Change_percent has no value
};
QuoteRow QuoteRowFrom(const WatchQuote& q);

// The quote columns by their header names; None for a name outside the vocabulary.
enum class QuoteColumn { None, Current, Change, ChgPct, Volume, Bid, Ask, High, Low, DateTime, Open, PrvCls };
QuoteColumn QuoteColumnOf(const QString& name);
std::vector<QuoteColumn> QuoteColumnsOf(const QStringList& names);

// The display masks of the grid, formatted as plat::formatNumber formats them
// (fifteen significant digits, halves rounded away from zero), without reading
// the mask text on every call: the grid formats some ten thousand numbers per fill.
// A value wider than its mask shows all its digits, as the mask formatter shows it
// (1e308 is a 309-digit number); no value a double can hold is cut or overflows.
enum class GridMask { Price8, Price5, Change5, Change8, Whole, Percent };
QString GridMaskText(GridMask m);   // "###.########", "#####.#####", "###.0####", ...
QString GridNumber(double v, GridMask m);

// Number texts as the grid shows them.
QString PlainNumberText(double v);                 // ordinary decimal text, "E" for exponent form
QString QuoteTimeText(const QString& stored);      // "dd mmm yyyy hh:mm"; unreadable text shown as stored
QString PreviousCloseText(const WatchQuote& q);
// Text of one quote column (by its header name); empty for a name outside the vocabulary.
QString WatchCellText(const QString& column, const WatchQuote& q);
// The eleven cells of a data row after the symbol, in the order of the names.
QStringList WatchRowCells(const QStringList& names, const WatchQuote& q);
// The same from a row's plain values, by column.
void QuoteRowCells(const QuoteRow& q, const std::vector<QuoteColumn>& columns, QString* out);

// "," & symbol & "," occurs in the realtime list (case-sensitive).
bool IsRealtimeSymbol(const QString& symbol, const QString& realtimeSymbols);

struct GridQuery {
    QString sql;
    QVariantList params;
};
// The query of the view (market view: the region and mutual funds; portfolio view:
// the selected portfolio's symbols, the name bound as a parameter).
GridQuery BuildGridQuery(const WatchGridView& v);

// The Watch rows the view lists, in ascending symbol order: system rows ("S.") left
// out, one row per symbol, "Realtime only" applied. Read straight from the engine's
// statement, every value once.
std::vector<QuoteRow> ReadQuoteRows(plat::Database& db, const WatchGridView& v);

// The data rows (symbol and eleven cells) of the view, as ReadQuoteRows lists them.
std::vector<QStringList> ReadWatchRows(plat::Database& db, const WatchGridView& v);

// What the decoration of every row shares: the column names of the view, the
// realtime list and the shading choice.
struct GridDecoration {
    explicit GridDecoration(const WatchGridView& v);
    QStringList names;
    int changePlace = 0;   // 1..11, 0 when no column is named "Change"
    QString realtimeSymbols;
    bool varyRowColor = true;
};
// Decorates grid row r (0 the header, 1 the blank row, data from 2) whose texts are set:
// the header row starts bold, every other row not bold.
void DecorateRow(GridRow& g, int r, const GridDecoration& d);

// The whole grid, decorated: rows[0] is the header, rows[1] the blank row, data follows.
// The header row starts bold; every other row starts not bold.
std::vector<GridRow> DecorateGrid(const std::vector<QStringList>& rows, const WatchGridView& v);

// Header row, blank row and the data rows of the view, decorated.
std::vector<GridRow> ComputeWatchGrid(plat::Database& db, const WatchGridView& v, const QStringList& header);

// Refills the watch window's grid (opening the window first when it is not open).
void UpdateGrid();

} // namespace rk
