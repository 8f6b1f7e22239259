#pragma once
// The demo's end-of-day history: a few years of made-up daily quotes for a symbol,
// weekdays only, that end at the close the demo quote service starts its polls from,
// so that the demo's historical charts show years and join the day's quotes.
#include <string>
#include <vector>

namespace quotesim {

// The close before the first poll of a symbol in QuoteService (for an index, the
// index level).
double startingClose(const std::string& symbol, bool index);

struct CivilDay {
    int year = 0, month = 0, day = 0;   // month and day from 1
    bool operator==(const CivilDay&) const = default;
};

struct DailyQuote {
    CivilDay day;
    double open = 0, high = 0, low = 0, close = 0;
    long long volume = 0;
};

// The weekdays from `years` years before `lastDay` (exclusive) up to and including
// `lastDay` (or the weekday before it, when it is a Saturday or Sunday), oldest
// first, with a random walk of closes ending at startingClose(symbol, false) (the
// symbol as the polls ask the quote service for it: BHP.AX for A.BHP). Every
// quote holds low <= open, close <= high, prices to the cent (to four decimals below 1, as the service quotes them)
// and a volume above 0. The same symbol and days give the same quotes in every run.
std::vector<DailyQuote> demoHistory(const std::string& symbol, const CivilDay& lastDay, int years);

// 1 (Monday) to 7 (Sunday).
int dayOfWeek(const CivilDay& d);

} // namespace quotesim
