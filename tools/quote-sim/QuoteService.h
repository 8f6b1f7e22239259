#pragma once
// quote-sim's delayed quote services: "/d/quotes.csv" for the U.S., U.K. and
// Australian endpoints, and the Australasian index page on "/".
//
// A quote request is either a polling pass or an end-of-day download; both ask for
// the same fields (f=sl1d1t1c1ohgv) and only the shape of the symbol list tells them
// apart (isEndOfDayRequest, EndOfDay.h). A pass gets quotes that walk at random from
// request to request (price, change against the previous close, open, high, low,
// volume, today's date and the time now), its index symbols index lines; a download
// gets the day's closing quotes, the same in every request of the day.
//
// A request with m=l is the U.K. endpoint (lines end in LF; a pass gets the short
// London line with a bare time), any other the U.S. or Australian one (lines end in
// CR LF).
#include "tools/quote-sim/LoopbackHttp.h"
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace quotesim {

class QuoteService {
public:
    explicit QuoteService(unsigned seed);
    ~QuoteService();
    QuoteService(const QuoteService&) = delete;
    QuoteService& operator=(const QuoteService&) = delete;

    // Answers GET "/d/quotes.csv" and GET "/" and returns true; false for any other
    // request (left untouched).
    bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res);

    // The clock the answers carry (tests fix it); the system's local time by default.
    void setClock(std::function<std::tm()> now);

private:
    struct Market;
    std::unique_ptr<Market> market_;
    std::function<std::tm()> now_;
};

} // namespace quotesim
