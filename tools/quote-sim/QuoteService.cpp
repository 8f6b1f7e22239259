/*
 * Answers the delayed-quote CSV and the Australasian index page from the demo market. handle fixes
 * one moment per request, then either renders australianPage or reads the London flag and symbol
 * list from the query. It hands these to the end-of-day writer or to passLine, one line per
 * symbol. Every line of one answer is quoted at that same moment.
 */
#include "tools/quote-sim/QuoteService.h"
#include "pollwright/IndexSymbols.h"
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/QuoteText.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace quotesim {

namespace {

// 3152.4 -> "3,152.40", as the regional page shows index values.
std::string grouped(double v)
{
    std::string s = text::money(v);
    const size_t dot = s.find('.');
    // Commas go in every three digits left of the dot, right to left, so earlier positions stay
    // valid: 1234567.50 gets one at 4, then one at 1, giving "1,234,567.50".
    for (long i = long(dot == std::string::npos ? s.size() : dot) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
    return s;
}

} // namespace

QuoteService::QuoteService(const DemoMarket& market) : market_(market) {}

std::string QuoteService::passLine(const std::string& requested, bool london, const std::tm& at) const
{
    // An index line carries the symbol of the service's reply (CAC 40 for CAC.PA).
    const auto* ix = pollwright::indexByRequestSymbol(requested);
    // The line is labelled with the reply symbol, but the quote is looked up under the requested
    // one.
    const std::string quoted = "\"" + (ix ? std::string(ix->lineSymbol) : requested) + "\"";
    const std::optional<MarketQuote> q = market_.quote(requested, at);
    if (!q) {
        // An unknown symbol keeps the field count and quoting of a known one: eight fields in
        // London with the time quoted, nine elsewhere with date and time quoted.
        if (london) return quoted + ",N/A,\"N/A\",N/A,N/A,N/A,N/A,N/A";
        return quoted + ",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A";
    }
    const std::string rest = "," + text::signedChange(q->change(), q->last) + "," + text::money(q->open) + ","
                             + text::money(q->high) + "," + text::money(q->low) + "," + std::to_string(q->volume);
    if (london) return quoted + "," + text::money(q->last) + ",\"" + text::time24(q->hour, q->minute) + "\"" + rest;
    return quoted + "," + text::money(q->last) + ",\"" + text::monthFirst(q->day) + "\",\""
           + text::time12(q->hour, q->minute) + "\"" + rest;
}

std::string QuoteService::australianPage(const std::tm& at) const
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string rows, stamp;
    // Only indices with a page marker appear, and the stamp comes from the first of them the
    // market quotes; with none quoted the page has an empty stamp and table.
    for (const auto& ix : pollwright::kIndexSymbols) {
        if (ix.pageMarker.empty()) continue;
        const std::optional<MarketQuote> q = market_.quote(std::string(ix.historySymbol), at);
        if (!q) continue;
        if (stamp.empty()) {
            char b[64];
            std::snprintf(b, sizeof b, "%d %s %d:%02d%s AEST", q->day.day, months[q->day.month - 1],
                          (q->hour + 11) % 12 + 1, q->minute, q->hour < 12 ? "am" : "pm");
            stamp = b;
        }
        const double change = q->change();
        char pct[16];
        // The percent change is measured against the previous close.
        std::snprintf(pct, sizeof pct, "%+.2f", 100 * change / q->previousClose);
        // The ^AORD row links to its quote page and adds its caption; the other rows show their
        // marker alone.
        const std::string label = ix.pageMarker == "^AORD"
                                      ? "<a href=\"/q?s=^AORD\">^AORD</a> " + std::string(ix.caption)
                                      : std::string(ix.pageMarker);
        rows += "<tr><td>" + label + "</td><td><b>" + grouped(q->last) + "</b></td><td><small>";
        // Red for a fall, green for a rise or no change.
        rows += std::string("<font color=") + (change < 0 ? "#ff0000" : "#008000") + ">"
                + text::signedChange(change, q->last) + " (" + std::string(pct) + "%)</font></small></td></tr>\n";
    }
    return "<html><head><title>Australia and New Zealand markets</title></head><body>\n"
           "<table><tr><td><b>Markets</b> <small> "
           + stamp + "</small></td></tr></table>\n<table>\n" + rows + "</table>\n</body></html>\n";
}

bool QuoteService::handle(const loopback::HttpRequest& req, loopback::HttpResponse& res) const
{
    if (req.method != "GET") return false;
    // One moment for the whole answer.
    const std::tm at = market_.now();
    if (req.path == "/") {
        res.contentType = "text/html";
        res.body = australianPage(at);
        return true;
    }
    if (req.path != "/d/quotes.csv") return false;
    std::vector<std::string> symbols;
    bool london = false;
    size_t start = 0;
    while (start <= req.query.size()) {
        const size_t amp = std::min(req.query.find('&', start), req.query.size());
        const std::string pair = req.query.substr(start, amp - start);
        // m=l anywhere selects London, and the last "s=" piece wins; with no "s=" a polling pass
        // writes nothing.
        if (pair == "m=l") london = true;
        if (pair.rfind("s=", 0) == 0) symbols = requestedSymbols(pair.substr(2));
        start = amp + 1;
    }
    res.contentType = "text/csv";
    if (isEndOfDayRequest(req.query)) {
        res.body = endOfDayAnswer(market_, symbols, london, at);
    } else {
        // London lines end in LF, the others in CR LF.
        for (const auto& s : symbols) res.body += passLine(s, london, at) + (london ? "\n" : "\r\n");
    }
    return true;
}

} // namespace quotesim
