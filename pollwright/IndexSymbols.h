#pragma once
// The headline indices in one table: what the quote service is asked for, the
// symbol its reply line carries, the Market or Index row that keeps the latest
// value, and the pseudo-symbol under which every polled value goes into the
// intraday history (WatchHistory.Ticker_symbol). The quote component writes the
// history under historySymbol and the intraday chart reads it under the same
// name, so both include this header and nothing else spells these names.
//
// Plain C++ (no Qt) so that tools such as the demo quote service can use it too.
#include <string_view>

namespace pollwright {

enum class IndexRegion { NorthAmerican, European, Australasian };

struct IndexSymbol {
    std::string_view historySymbol;  // WatchHistory.Ticker_symbol of the index's rows
    std::string_view table;          // "Market" or "Index"
    std::string_view rowCode;        // Market_symbol or Index_symbol of the row it updates
    std::string_view requestSymbol;  // asked of the quote service; empty when never asked for
    std::string_view lineSymbol;     // first field of the service's reply line; empty for the page
    std::string_view pageMarker;     // marker on the Australasian page; empty for reply lines
    IndexRegion region;
    std::string_view caption;        // for people
};

inline constexpr IndexSymbol kIndexSymbols[] = {
    {"^DJI", "Market", "NYSE", "^DJI", "^DJI", "", IndexRegion::NorthAmerican, "Dow Jones Industrials"},
    {"^IXIC", "Market", "NASDAQ", "^IXIC", "^IXIC", "", IndexRegion::NorthAmerican, "NASDAQ Composite"},
    {"^SPX", "Index", "SP500", "^SPX", "^SPX", "", IndexRegion::NorthAmerican, "S&P 500"},
    {"^TSE", "Market", "TORONTO", "^TSE", "^TSE", "", IndexRegion::NorthAmerican, "Toronto Composite"},
    // Montreal and Vancouver are not asked for, but stored when a reply carries them.
    {"^XXM", "Market", "MONTREAL", "", "^XXM", "", IndexRegion::NorthAmerican, "Montreal Portfolio"},
    {"^VSEI", "Market", "VANCOUVER", "", "^VSEI", "", IndexRegion::NorthAmerican, "Vancouver Composite"},
    {"UKX.L", "Market", "LONDON", "UKX.L", "UKX.L", "", IndexRegion::European, "FTSE 100"},
    {"CAC 40", "Market", "PARIS", "CAC.PA", "CAC 40", "", IndexRegion::European, "CAC 40"},
    {"846900.FX", "Market", "FRANKFURT", "DAX.FX", "846900.FX", "", IndexRegion::European, "DAX"},
    {"AORDS", "Market", "ASX", "", "", "^AORD", IndexRegion::Australasian, "All Ordinaries"},
    {"NEWZEALAND", "Market", "NEWZEALAND", "", "", "NZ Top 40", IndexRegion::Australasian, "NZSE Top 40"},
    {"HANGSENG", "Market", "HANGSENG", "", "", "Hang Seng", IndexRegion::Australasian, "Hang Seng"},
};

// The entry whose reply line carries `s` (exact, case-sensitive), or nullptr.
constexpr const IndexSymbol* indexByLineSymbol(std::string_view s)
{
    for (const auto& i : kIndexSymbols)
        if (!i.lineSymbol.empty() && i.lineSymbol == s) return &i;
    return nullptr;
}

// The entry asked for as `s` (exact), or nullptr.
constexpr const IndexSymbol* indexByRequestSymbol(std::string_view s)
{
    for (const auto& i : kIndexSymbols)
        if (!i.requestSymbol.empty() && i.requestSymbol == s) return &i;
    return nullptr;
}

// The entry of a Market or Index row code (exact), or nullptr.
constexpr const IndexSymbol* indexByRowCode(std::string_view code)
{
    for (const auto& i : kIndexSymbols)
        if (i.rowCode == code) return &i;
    return nullptr;
}

// The entry stored under a history pseudo-symbol (exact), or nullptr.
constexpr const IndexSymbol* indexByHistorySymbol(std::string_view s)
{
    for (const auto& i : kIndexSymbols)
        if (i.historySymbol == s) return &i;
    return nullptr;
}

} // namespace pollwright
