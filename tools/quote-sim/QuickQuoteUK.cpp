/*
 * Writes the London quick-quote CSV. ukQuickQuote reads the symbol from the query, takes the
 * market's current moment, and puts ukQuickQuoteLine's line under a fixed heading. That line turns
 * the market's pence into pounds through pounds.
 */
#include "tools/quote-sim/QuickQuoteUK.h"
#include "tools/quote-sim/QuoteText.h"
#include <algorithm>
#include <cstdio>

namespace quotesim {

namespace {

// A price in pence as pounds, with every digit kept (129.39 is "1.2939", 129.3 "1.293",
// 129 "1.29").
std::string pounds(double pence)
{
    // Prints six decimals, then trims trailing zeros but never past two: 129.3 pence prints
    // "1.293000" and stops at "1.293".
    char b[40];
    std::snprintf(b, sizeof b, "%.6f", pence / 100);
    std::string s = b;
    const size_t dot = s.find('.');
    while (s.size() > dot + 3 && s.back() == '0') s.pop_back();
    return s;
}

} // namespace

std::string ukQuickQuoteLine(const DemoMarket& market, const std::string& symbol, const std::tm& at)
{
    const std::optional<MarketQuote> q = market.quote(symbol, at);
    std::string line = "Quote:\"" + symbol + "\"";
    if (!q) {
        for (int i = 0; i < 7; ++i) line += ",\"N/A\"";
        return line + "\r\n";
    }
    // The bid is one tick under the last (0.0001 below 1, 0.01 otherwise) but never under the
    // day's low: last 129.39 and low 129 give 129.38, written "1.2938".
    const double bid = std::max(q->low, q->last - (q->last < 1 ? 0.0001 : 0.01));
    for (const std::string& f : {pounds(q->last), text::monthFirst(q->day), pounds(q->change()), pounds(q->low),
                                 pounds(q->high), pounds(bid), std::to_string(q->volume)})
        line += ",\"" + f + "\"";
    return line + "\r\n";
}

bool ukQuickQuote(const DemoMarket& market, const loopback::HttpRequest& req, loopback::HttpResponse& res)
{
    if (req.method != "GET" || req.path != "/quote.csv") return false;
    std::string symbol;
    size_t start = 0;
    // The last "s=" piece wins; a query without one leaves the symbol empty.
    while (start <= req.query.size()) {
        const size_t amp = std::min(req.query.find('&', start), req.query.size());
        const std::string pair = req.query.substr(start, amp - start);
        if (pair.rfind("s=", 0) == 0) symbol = loopback::percentDecoded(pair.substr(2), true);
        start = amp + 1;
    }
    res.contentType = "text/csv";
    res.body = "Symbol,Last,Date,Change,Low,High,Bid,Volume\n" + ukQuickQuoteLine(market, symbol, market.now());
    return true;
}

} // namespace quotesim
