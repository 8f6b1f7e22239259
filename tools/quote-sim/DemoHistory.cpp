/*
 * Builds the history by asking the market's dailyQuotes for the days after the same date `years`
 * earlier.
 */
#include "tools/quote-sim/DemoHistory.h"
#include <algorithm>

namespace quotesim {

std::vector<DailyQuote> demoHistory(const std::string& symbol, const CivilDay& lastDay, int years)
{
    // The day is capped at 28, which exists in every month: from 2024-02-29, one year back gives
    // 2023-02-28.
    const CivilDay before{lastDay.year - years, lastDay.month, std::min(lastDay.day, 28)};
    return dailyQuotes(symbol, addDays(before, 1), lastDay);
}

} // namespace quotesim
