#pragma once
// Removing a symbol from the watch list, as the watch grid's Delete key and the
// grid popup's "Remo&ve from Ravenmark" do it.
#include <QString>

namespace rk {

enum class RemoveQuestion {
    Plain,             // "Are you sure you want to remove SYM from Ravenmark?"
    NamePortfolios,    // the same, or the portfolio question when the symbol has purchases
};

// Asks, deletes the symbol's Watch row and refills the grid. The realtime list loses
// the symbol only once its row is really gone: a delete the database refuses because
// of purchases (3200) is explained and leaves the list as it was; any other failure
// is reported. An empty symbol gets "Select a symbol to remove from Ravenmark.".
// True when the row was deleted.
bool RemoveWatch(const QString& sym, RemoveQuestion question);

} // namespace rk
