#pragma once
// The rows of the watch grid: a cell with its decoration, a row of cells, the plain
// values of a quote row, the quote columns and the view's choices that decide how
// a row is shown. The grid widget (FlexGrid) holds and shows these rows; the fill
// (fncUpdateGrid) reads them from the database and makes their cells.
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace rk {

// Colours as the grid stores them (&HBBGGRR, or a system-colour reference).
constexpr quint32 kShadeLight = 0xE0E0E0;      // alternate rows
constexpr quint32 kShadeSystem = 0x80000000;   // system colour 0 (the scroll-bar colour)
constexpr quint32 kColorRed = 0x0000FF;
constexpr quint32 kColorBlack = 0x000000;

constexpr int kGridCols = 12;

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

// The quote columns by their header names; None for a name outside the vocabulary.
enum class QuoteColumn { None, Current, Change, ChgPct, Volume, Bid, Ask, High, Low, DateTime, Open, PrvCls };
QuoteColumn QuoteColumnOf(const QString& name);
std::vector<QuoteColumn> QuoteColumnsOf(const QStringList& names);

// The cells of a quote row after the symbol, by column (`out` holds one per column).
void QuoteRowCells(const QuoteRow& q, const std::vector<QuoteColumn>& columns, QString* out);

// "," & symbol & "," occurs in the realtime list (case-sensitive).
bool IsRealtimeSymbol(const QString& symbol, const QString& realtimeSymbols);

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

} // namespace rk
