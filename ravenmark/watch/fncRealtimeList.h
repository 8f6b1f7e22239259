#pragma once
// The realtime list, Config\RealtimeSymbols: the number of realtime tickers, a comma,
// then each ticker followed by a comma ("2,IBM,MSFT,"; "0," when empty). Every
// writer of the list goes through these functions, so the count and the elements
// stay in step. Symbols compare exactly (case-sensitive), always as a whole element:
// "MS" is not found in "1,MSFT,".
#include <QString>
#include <QStringList>

namespace rk {

struct RealtimeList {
    int count = 0;          // the count as written before the first comma
    QStringList symbols;    // the elements, in order

    // Reads a stored list. Empty text or text without a comma reads as "0,";
    // a count that is not a number reads as 0; empty elements are skipped.
    static RealtimeList parse(const QString& text);
    // "count,sym1,sym2,"
    QString text() const;

    bool contains(const QString& sym) const { return symbols.contains(sym); }
    // Appends sym (upper case) unless it is there already; true when the list changed.
    bool add(const QString& sym);
    // Drops every element equal to sym, lowering the count once for each; true when
    // the list changed.
    bool drop(const QString& sym);
};

// The list as stored now (Config\RealtimeSymbols).
RealtimeList ReadRealtimeList();
void WriteRealtimeList(const RealtimeList& list);
// Read, add or drop, and write back when it changed. True when it changed.
bool AddToRealtimeList(const QString& sym);
bool DropFromRealtimeList(const QString& sym);
// True when the stored list holds sym as a whole element (exact case).
bool IsRealtimeSymbol(const QString& sym);

} // namespace rk
