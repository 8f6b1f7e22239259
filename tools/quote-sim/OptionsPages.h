#pragma once
// quote-sim's stand-in for the options-chain service: its options page
//   GET /QuoteTable.asp?TICKER=<symbol>&ALL=0
// The page holds the options table between "<!--Start Options Table-->" and
// "<!--End Options Table-->": three strikes of calls and puts around the demo
// market's price of the moment (DemoMarket.h), each call's symbol a link to the
// service's quote page, the strikes in the service's blue (COLOR=#4D4DFF). NOOPT, a
// company of the market without listed options, gets the page that says "No option
// found for the symbol"; a symbol the market does not know (and a request without a
// symbol) the one that says "Symbol not found".
#include "tools/quote-sim/DemoMarket.h"
#include <string>

namespace quotesim {

// Fills body and content type for the options page and returns true; false for any
// other path.
bool optionsPageReply(const DemoMarket& market, const std::string& path, const std::string& query, std::string& body,
                      std::string& contentType);
// The same with the demo's own symbols on the system's clock (no database).
bool optionsPageReply(const std::string& path, const std::string& query, std::string& body, std::string& contentType);

} // namespace quotesim
