#pragma once
// Finding tickers in the Symbol table by company name or by symbol, for the
// find-symbol dialog.
#include <QString>
#include <QStringList>

namespace plat { class Database; }

namespace rk {

// The most entries the dialog's result list holds.
inline constexpr int kFindSymbolMaxEntries = 2001;

struct FindSymbolResult {
    QStringList listed;   // what the result list shows, in the order the rows came
    QStringList paired;   // at the same index, the other column of the row
    bool cut = false;     // more rows matched than the list holds
};

// The rows of Symbol whose company (bySymbol false) or ticker (bySymbol true) begins
// with `typed` (contains false) or holds it anywhere (contains true). The text is
// bound and matched literally ("%", "_", "\" and "'" are plain characters), letter
// case ignored for every alphabet (accented letters included). By company the list
// shows tickers paired with their company names; by symbol it shows company names
// paired with their tickers, and rows without a company name are left out. At most
// kFindSymbolMaxEntries entries; `cut` says that further rows were left out.
FindSymbolResult FindSymbols(plat::Database& db, const QString& typed, bool bySymbol, bool contains);

// The message of a search that listed nothing.
QString FindSymbolNotFound(const QString& typed, bool bySymbol, bool contains);

// The message after a search that filled the whole list.
QString FindSymbolCutMessage();

// The text as the search compares it: composed, then case-folded.
QString FoldForFind(const QString& text);

} // namespace rk
