#pragma once
// quote-sim's end-of-day answers: the demo market's quote of any number of symbols
// at the moment of the request (during a weekday the day's latest, at the weekend
// the Friday's close) in the nine fields symbol, last, date, time, change, open,
// high, low, volume (f=sl1d1t1c1ohgv); a symbol the market does not know has "N/A"
// for every value.
#include "tools/quote-sim/DemoMarket.h"
#include <ctime>
#include <string>
#include <vector>

namespace quotesim {

// The symbols of a request's s= value (raw, as sent): split at "+", each one
// percent-decoded, empty ones dropped.
std::vector<std::string> requestedSymbols(const std::string& rawList);

// True when a quote request's query (raw, after "?") is one of the end-of-day
// download: it asks for the end-of-day fields and its symbol list is not one of a
// polling pass. The two ask for the same fields; they differ in the list:
//   - a pass ends its list with "+" (Australia, which asks for no index, and every
//     request but the last of a pass split into several), or with the exchange's
//     index symbols: ^DJI ^IXIC ^SPX (U.S.), ^TSE (Canada), UKX.L CAC.PA DAX.FX
//     (London);
//   - a download asks for its probe alone (^DJI, UKX.L or ^AORD), then for the
//     tickers of the chosen markets joined by "+", with no "+" at the end.
bool isEndOfDayRequest(const std::string& query);

// One line per symbol in request order, the quotes at `at`. The U.S. and Australian
// services: symbol, date and time in double quotes, the date month first, lines
// ended by CR LF. The U.K. service (london): a header line naming the fields, the
// same fields with day-first dates, lines ended by LF.
std::string endOfDayAnswer(const DemoMarket& market, const std::vector<std::string>& symbols, bool london,
                           const std::tm& at);

} // namespace quotesim
