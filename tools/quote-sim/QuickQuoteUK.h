#pragma once
// quote-sim's London quick-quote page: GET "/quote.csv?s=SYM&d=s" answers a heading
// line, then "Quote:" and eight quoted fields: symbol, last, date (m/d/yyyy), change,
// low, high, bid, volume. The prices are the demo market's at the moment of the
// request, in pounds: the market prices London in pence, and the reader shows the
// page's prices a hundredfold. A symbol the market does not know has "N/A" in every
// field after its symbol.
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <ctime>
#include <string>

namespace quotesim {

// The "Quote:" line of a symbol at `at`, with its CR LF.
std::string ukQuickQuoteLine(const DemoMarket& market, const std::string& symbol, const std::tm& at);

// Answers GET "/quote.csv" and returns true; false for any other request.
bool ukQuickQuote(const DemoMarket& market, const loopback::HttpRequest& req, loopback::HttpResponse& res);

} // namespace quotesim
