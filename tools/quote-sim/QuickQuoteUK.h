#pragma once
// quote-sim's London quick-quote page: GET "/quote.csv?s=SYM&d=s" answers a heading
// line, then "Quote:" and eight quoted fields: symbol, last, date (m/d/yyyy), change,
// low, high, bid, volume, in pounds (the reader shows them in pence). A symbol's
// quote is steady within a minute and walks from minute to minute.
// Header-only and plain C++, so that quote-sim and the tests share it.
#include "tools/quote-sim/LoopbackHttp.h"
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace quotesim {

inline std::string ukQuickQuoteLine(const std::string& symbol, const std::tm& now)
{
    const size_t h = std::hash<std::string>{}(symbol);
    const double close = 1.0 + double(h % 900) / 100.0;   // 1.00 to 9.99 pounds
    const long minute = long(now.tm_hour) * 60 + now.tm_min;
    const double change = double(long((h >> 8) % 41) - 20 + (minute * 7 + long(h % 13)) % 9 - 4) / 100.0;
    const double last = close + change;
    char b[256];
    std::snprintf(b, sizeof b, "Quote:\"%s\",\"%.2f\",\"%d/%d/%d\",\"%.2f\",\"%.2f\",\"%.2f\",\"%.2f\",\"%ld\"\r\n",
                  symbol.c_str(), last, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, change,
                  std::min(last, close) - 0.03, std::max(last, close) + 0.04, last - 0.01,
                  100000L + long(h % 5000000));
    return b;
}

// Answers GET "/quote.csv" and returns true; false for any other request.
inline bool ukQuickQuote(const loopback::HttpRequest& req, loopback::HttpResponse& res)
{
    if (req.method != "GET" || req.path != "/quote.csv") return false;
    std::string symbol;
    size_t start = 0;
    while (start <= req.query.size()) {
        const size_t amp = std::min(req.query.find('&', start), req.query.size());
        const std::string pair = req.query.substr(start, amp - start);
        if (pair.rfind("s=", 0) == 0) symbol = loopback::percentDecoded(pair.substr(2), true);
        start = amp + 1;
    }
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    res.contentType = "text/csv";
    res.body = "Symbol,Last,Date,Change,Low,High,Bid,Volume\n" + ukQuickQuoteLine(symbol, now);
    return true;
}

} // namespace quotesim
