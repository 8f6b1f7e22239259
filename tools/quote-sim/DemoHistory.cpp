#include "tools/quote-sim/DemoHistory.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace quotesim {

namespace {

// Days since 1970-01-01 of a civil day, and back (proleptic Gregorian).
long daysFromCivil(const CivilDay& c)
{
    const int y = c.year - (c.month <= 2);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (c.month + (c.month > 2 ? -3 : 9)) + 2) / 5 + c.day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

CivilDay civilFromDays(long z)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe) + int(era) * 400 + (m <= 2), m, d};
}

int weekday(long days) { return int((days % 7 + 7 + 3) % 7) + 1; }   // 1970-01-01 was a Thursday

// A fixed generator (xorshift64*) seeded from the symbol's FNV-1a hash, and normal
// numbers from it by Box-Muller: the same quotes on every machine and run.
class Walk {
public:
    explicit Walk(const std::string& symbol)
    {
        for (unsigned char c : symbol) s_ = (s_ ^ c) * 0x100000001b3ull;
        if (s_ == 0) s_ = 1;
    }
    double unit()   // (0, 1)
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return (double((s_ * 0x2545f4914f6cdd1dull) >> 11) + 0.5) / double(1ull << 53);
    }
    double normal()
    {
        const double u = unit(), v = unit();
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint64_t s_ = 0xcbf29ce484222325ull;
};

double price(double v) { return v < 1 ? std::round(v * 10000) / 10000 : std::round(v * 100) / 100; }

} // namespace

double startingClose(const std::string& symbol, bool index)
{
    const size_t h = std::hash<std::string>{}(symbol);
    return index ? 1000.0 + double(h % 30000) : 2.0 + double(h % 25000) / 100.0;
}

int dayOfWeek(const CivilDay& d) { return weekday(daysFromCivil(d)); }

std::vector<DailyQuote> demoHistory(const std::string& symbol, const CivilDay& lastDay, int years)
{
    long last = daysFromCivil(lastDay);
    while (weekday(last) > 5) --last;
    const long first = daysFromCivil({lastDay.year - years, lastDay.month, std::min(lastDay.day, 28)});
    std::vector<long> days;
    for (long d = last; d > first; --d)
        if (weekday(d) <= 5) days.push_back(d);
    std::reverse(days.begin(), days.end());

    // The closes, walked back from the last one: about 1.6 % a day, a slight rise
    // over the years, a floor at a fifth of the last close.
    Walk walk(symbol);
    const double end = startingClose(symbol, false);
    std::vector<double> closes(days.size());
    double c = end;
    for (size_t i = days.size(); i-- > 0;) {
        closes[i] = price(c);
        c = std::max(end / 5, c / std::exp(0.0003 + 0.016 * walk.normal()));
    }
    const size_t h = std::hash<std::string>{}(symbol);
    const double volume = 10000 + double(h % 200000);
    std::vector<DailyQuote> out;
    out.reserve(days.size());
    double previous = closes.empty() ? end : closes.front() / std::exp(0.016 * walk.normal());
    for (size_t i = 0; i < days.size(); ++i) {
        DailyQuote q;
        q.day = civilFromDays(days[i]);
        q.close = closes[i];
        q.open = price(previous * std::exp(0.004 * walk.normal()));
        q.high = price(std::max(q.open, q.close) * (1 + 0.006 * std::fabs(walk.normal())));
        q.low = price(std::min(q.open, q.close) * (1 - 0.006 * std::fabs(walk.normal())));
        q.low = std::max(q.low, q.low < 1 ? 0.0001 : 0.01);
        q.low = std::min({q.low, q.open, q.close});
        q.high = std::max({q.high, q.open, q.close});
        q.volume = std::max(100LL, (long long)std::llround(volume * std::exp(0.35 * walk.normal()) / 100) * 100);
        out.push_back(q);
        previous = q.close;
    }
    return out;
}

} // namespace quotesim
