#pragma once
// quote-sim's end-of-day answers: the day's closing quote of any number of symbols
// in the nine fields symbol, last, date, time, change, open, high, low, volume
// (f=sl1d1t1c1ohgv). A symbol's day is the same in every request of that day, so
// a download split into many requests reads one consistent day.
#include <ctime>
#include <string>
#include <vector>

namespace quotesim {

// True when the query asks for the end-of-day fields.
bool isEndOfDayQuery(const std::string& query);

// The last weekday up to `now` (the trading day the answers carry).
std::tm tradingDay(const std::tm& now);

// One line per symbol in request order. The U.S. and Australian services: symbol and
// date in double quotes, the date month first, lines ended by CR LF. The U.K. service
// (london): a header line naming the fields, day-first dates, lines ended by LF.
std::string endOfDayAnswer(const std::vector<std::string>& symbols, bool london, const std::tm& day);

} // namespace quotesim
