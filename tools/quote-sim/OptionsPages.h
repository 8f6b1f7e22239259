#pragma once
// quote-sim's stand-in for the options-chain service: its options page
//   GET /QuoteTable.asp?TICKER=<symbol>&ALL=0
// The page holds the options table between "<!--Start Options Table-->" and
// "<!--End Options Table-->": three strikes of calls and puts around a made-up price
// (the same for a symbol every time), each call's symbol a link to the service's
// quote page, the strikes in the service's blue (COLOR=#4D4DFF). The symbol NOOPT
// gets the page that says "No option found for the symbol", ZZZZ (and a request
// without a symbol) the one that says "Symbol not found".
#include <string>

namespace quotesim {

// Fills body and content type for the options page and returns true; false for any
// other path.
bool optionsPageReply(const std::string& path, const std::string& query, std::string& body, std::string& contentType);

} // namespace quotesim
