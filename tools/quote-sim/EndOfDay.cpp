/*
 * Splits a quote request's symbol list, tells the end-of-day download apart from a polling pass,
 * and writes the download's comma-separated answer. isEndOfDayRequest runs requestedSymbols on the
 * query's s= value and compares the list's end with each exchange's index tail. endOfDayAnswer
 * asks the market for each symbol at one moment and writes one line per symbol in request order.
 */
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteText.h"
#include <algorithm>

namespace quotesim {

// Walks from one "+" to the next, with the end of the text counting as one: "A+%5EDJI++" gives "A"
// and "^DJI", and its two empty pieces are dropped, so an empty list gives no symbols.
std::vector<std::string> requestedSymbols(const std::string& rawList)
{
    std::vector<std::string> out;
    size_t s = 0;
    while (s <= rawList.size()) {
        const size_t plus = std::min(rawList.find('+', s), rawList.size());
        if (plus > s) out.push_back(loopback::percentDecoded(rawList.substr(s, plus - s)));
        s = plus + 1;
    }
    return out;
}

bool isEndOfDayRequest(const std::string& query)
{
    bool endOfDayFields = false;
    std::string list;
    size_t start = 0;
    while (start <= query.size()) {
        const size_t amp = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, amp - start);
        // The fields must be exactly this text; if s= appears more than once, the last one wins.
        if (pair == "f=sl1d1t1c1ohgv") endOfDayFields = true;
        if (pair.rfind("s=", 0) == 0) list = pair.substr(2);
        start = amp + 1;
    }
    if (!endOfDayFields) return false;
    // A trailing "+" is checked on the raw text, because requestedSymbols drops the empty last
    // piece.
    if (!list.empty() && list.back() == '+') return false;
    const std::vector<std::string> symbols = requestedSymbols(list);
    static const std::vector<std::vector<std::string>> passIndexTails = {
        {"^DJI", "^IXIC", "^SPX"}, {"^TSE"}, {"UKX.L", "CAC.PA", "DAX.FX"}};
    // The comparison runs after decoding, so "%5EDJI" counts as "^DJI". A probe "s=^DJI" alone is
    // shorter than the U.S. tail and is not "^TSE", so it counts as a download.
    for (const auto& tail : passIndexTails)
        if (symbols.size() >= tail.size() && std::equal(tail.begin(), tail.end(), symbols.end() - long(tail.size())))
            return false;
    return true;
}

std::string endOfDayAnswer(const DemoMarket& market, const std::vector<std::string>& symbols, bool london,
                           const std::tm& at)
{
    const char* eol = london ? "\n" : "\r\n";
    std::string out;
    if (london) out += "\"SYMBOL\",\"LAST\",\"DATE\",\"TIME\",\"CHANGE\",\"OPEN\",\"HIGH\",\"LOW\",\"VOLUME\"\n";
    for (const auto& s : symbols) {
        const std::optional<MarketQuote> q = market.quote(s, at);
        if (!q) {
            // The line echoes the symbol as asked, not its market key.
            out += "\"" + s + "\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A" + eol;
            continue;
        }
        out += "\"" + s + "\"," + text::money(q->last) + ",\""
               + (london ? text::dayFirst(q->day) : text::monthFirst(q->day)) + "\",\""
               + text::time12(q->hour, q->minute) + "\"," + text::signedChange(q->change(), q->last) + ","
               + text::money(q->open) + "," + text::money(q->high) + "," + text::money(q->low) + ","
               + std::to_string(q->volume) + eol;
    }
    return out;
}

} // namespace quotesim
