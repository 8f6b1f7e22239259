#pragma once
// quote-sim's delayed quote services: "/d/quotes.csv" for the U.S., U.K. and
// Australian endpoints, and the Australasian index page on "/".
//
// Every answer is the demo market's quote (DemoMarket.h) of each symbol at the
// moment of the request: price, change against the previous close, open, high,
// low, the day's volume, and the date and time of the last trade. A polling pass and
// an end-of-day download ask for the same fields (f=sl1d1t1c1ohgv) and only the
// shape of the symbol list tells them apart (isEndOfDayRequest, EndOfDay.h); both
// get the same quotes, a download in the end-of-day answer's layout. A symbol that
// the market does not know gets its line with every value "N/A".
//
// A request with m=l is the U.K. endpoint (lines end in LF; a pass gets the short
// London line with a bare time), any other the U.S. or Australian one (lines end in
// CR LF).
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <ctime>
#include <string>

namespace quotesim {

class QuoteService {
public:
    explicit QuoteService(const DemoMarket& market);

    // Answers GET "/d/quotes.csv" and GET "/" and returns true; false for any other
    // request (left untouched).
    bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res) const;

    // The quote line of a polling pass for one requested symbol at `at`, without its
    // line end.
    std::string passLine(const std::string& requested, bool london, const std::tm& at) const;
    // The Australian regional service's home page with the three Australasian indices.
    std::string australianPage(const std::tm& at) const;

private:
    const DemoMarket& market_;
};

} // namespace quotesim
