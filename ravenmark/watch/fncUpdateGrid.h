#pragma once
// The fill of the watch grid: which watched symbols the current view lists, the
// text of each quote column, and the decoration of every row (realtime symbols
// bold, alternate shading, a negative change red and bold).
//
// The computation is plain functions over the database and the view's choices;
// UpdateGrid() reads those choices from the watch window and applies the result.
// The rows themselves (cells, quote rows, the view's choices) are in GridRows.h.
#include "ravenmark/watch/GridRows.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <vector>

namespace plat { class Database; }

namespace rk {

// The eleven quote columns, in the default order.
const QStringList& ColumnVocabulary();
QString DefaultColumnPositions();
QString DefaultColumnWidths();

// The eleven names of a ColumnPositions text: the text up to each comma in turn;
// once no comma is left the rest is repeated, so a short list repeats its last name.
QStringList ColumnNames(const QString& positions);

// One Watch row: its 17 columns by ordinal (an invalid QVariant for NULL).
using WatchQuote = std::array<QVariant, 17>;
QuoteRow QuoteRowFrom(const WatchQuote& q);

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

// The whole grid, decorated: rows[0] is the header, rows[1] the blank row, data follows.
// The header row starts bold; every other row starts not bold.
std::vector<GridRow> DecorateGrid(const std::vector<QStringList>& rows, const WatchGridView& v);

// Header row, blank row and the data rows of the view, decorated.
std::vector<GridRow> ComputeWatchGrid(plat::Database& db, const WatchGridView& v, const QStringList& header);

// Refills the watch window's grid (opening the window first when it is not open).
void UpdateGrid();

} // namespace rk
