#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace quotesim {

namespace {

// A stable pseudo-random number in [0, 1) for a symbol, a day and a field.
double unit(const std::string& symbol, int dayNumber, int field)
{
    const size_t h = std::hash<std::string>{}(symbol + "#" + std::to_string(dayNumber) + "#" + std::to_string(field));
    return double(h % 1000003) / 1000003.0;
}

std::string money(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, v < 1 ? "%.4f" : "%.2f", v);
    return b;
}

bool isIndex(const std::string& s) { return s == "^DJI" || s == "^AORD" || s == "UKX.L" || (!s.empty() && s[0] == '^'); }

} // namespace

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
        if (pair == "f=sl1d1t1c1ohgv") endOfDayFields = true;
        if (pair.rfind("s=", 0) == 0) list = pair.substr(2);
        start = amp + 1;
    }
    if (!endOfDayFields) return false;
    if (!list.empty() && list.back() == '+') return false;
    const std::vector<std::string> symbols = requestedSymbols(list);
    static const std::vector<std::vector<std::string>> passIndexTails = {
        {"^DJI", "^IXIC", "^SPX"}, {"^TSE"}, {"UKX.L", "CAC.PA", "DAX.FX"}};
    for (const auto& tail : passIndexTails)
        if (symbols.size() >= tail.size() && std::equal(tail.begin(), tail.end(), symbols.end() - long(tail.size())))
            return false;
    return true;
}

std::tm tradingDay(const std::tm& now)
{
    std::tm d = now;
    d.tm_hour = 12;
    d.tm_isdst = -1;
    std::mktime(&d);
    while (d.tm_wday == 0 || d.tm_wday == 6) {
        --d.tm_mday;
        std::mktime(&d);
    }
    return d;
}

std::string endOfDayAnswer(const std::vector<std::string>& symbols, bool london, const std::tm& day)
{
    const int dayNumber = (day.tm_year + 1900) * 400 + day.tm_yday;
    char date[16];
    if (london) std::snprintf(date, sizeof date, "%d/%d/%d", day.tm_mday, day.tm_mon + 1, day.tm_year + 1900);
    else std::snprintf(date, sizeof date, "%d/%d/%d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
    const char* eol = london ? "\n" : "\r\n";
    std::string out;
    if (london) out += "\"SYMBOL\",\"LAST\",\"DATE\",\"TIME\",\"CHANGE\",\"OPEN\",\"HIGH\",\"LOW\",\"VOLUME\"\n";
    for (const auto& s : symbols) {
        const bool index = isIndex(s);
        const size_t h = std::hash<std::string>{}(s);
        const double base = index ? 1000.0 + double(h % 30000) : 2.0 + double(h % 25000) / 100.0;
        const double previous = base * (1 + (unit(s, dayNumber - 1, 0) - 0.5) * 0.04);
        const double open = previous * (1 + (unit(s, dayNumber, 1) - 0.5) * 0.01);
        const double close = open * (1 + (unit(s, dayNumber, 2) - 0.5) * 0.03);
        const double high = std::max(open, close) * (1 + unit(s, dayNumber, 3) * 0.01);
        const double low = std::min(open, close) * (1 - unit(s, dayNumber, 4) * 0.01);
        const long long volume = index ? 0 : 10000 + (long long)(unit(s, dayNumber, 5) * 2000000);
        char change[32];
        std::snprintf(change, sizeof change, "%+.2f", close - previous);
        out += "\"" + s + "\"," + money(close) + ",\"" + date + "\",\"4:00PM\"," + change + "," + money(open) + ","
               + money(high) + "," + money(low) + "," + std::to_string(volume) + eol;
    }
    return out;
}

} // namespace quotesim
