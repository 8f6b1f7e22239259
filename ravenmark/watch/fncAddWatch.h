#pragma once
// Adding watched symbols: the new Watch row that every adder writes, and AddWatch,
// the analysis results' "&Add Watch".
#include <QDate>
#include <QString>

namespace plat { class Database; }

namespace rk {

// Inserts the Watch row of a newly watched symbol: the symbol in upper case, prices
// and the day's figures 0, alerts off (Watch_disabled 3), Date_time the given day
// without a time, Watch_volume 999999999 (no volume alert); Bid_price, Ask_price,
// Tick_indicator, Change_percent and Email are left empty. Throws plat::DbError
// (3022 when the symbol is watched already).
// An invalid day stands for today.
void InsertNewWatchRow(plat::Database& db, const QString& symbol, const QDate& day = {});

// The symbol in a results item: the text before the first tab, without outer blanks.
QString SymbolOfResultsItem(const QString& item);
// The symbol in a chart title: without outer blanks, and before the first " - ".
QString SymbolOfChartTitle(const QString& title);

// Watches `symbol` with its alerts off: "A watch already exists for ..." when it is
// watched in any letter case; otherwise the row is inserted, and only then the user
// is told how to set the watch up. A refused insert is reported. Refills the grid
// when the watch window is open. All boxes are titled "Chart". True when a row was
// added.
bool AddWatchFor(const QString& symbol);

// Takes the symbol from the active window, the chart window "frmGraph" (the title
// of its chart "graph1", read from its "title" property) or
// the results window "frmOutput" (the selected item of its list "lstResults"),
// and runs AddWatchFor.
void AddWatch();

} // namespace rk
