#pragma once
// The demo's end-of-day history: a few years of daily quotes for a symbol, weekdays
// only, read from the demo market (DemoMarket.h), so that the demo's historical
// charts show years and end at the close from which the market's next day starts.
#include "tools/quote-sim/DemoMarket.h"
#include <string>
#include <vector>

namespace quotesim {

// The weekdays from `years` years before `lastDay` (exclusive) up to and including
// `lastDay` (or the weekday before it, when it is a Saturday or Sunday), oldest
// first: the market's daily quotes of the symbol (as the polls ask the quote service
// for it, or as the database holds it: BHP.AX and A.BHP are the same). Every quote
// holds low <= open, close <= high, prices to the cent (to four decimals below 1, as
// the service quotes them) and a volume above 0. The same symbol and days give the
// same quotes in every run.
std::vector<DailyQuote> demoHistory(const std::string& symbol, const CivilDay& lastDay, int years);

} // namespace quotesim
