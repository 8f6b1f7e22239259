// The demo's made-up daily history (tools/quote-sim): years of weekdays whose quotes
// hold together and end at the close from which the demo quote service's polls start;
// and the demo market's day, minute by minute, which runs from that close to the
// day's own.
#include "tools/quote-sim/DemoHistory.h"
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteService.h"
#include <gtest/gtest.h>
#include <cmath>
#include <sstream>

namespace {

using quotesim::CivilDay;
using quotesim::DailyQuote;

bool onCents(double v) { return std::fabs(v * 100 - std::round(v * 100)) < 1e-6; }

TEST(DemoHistory, YearsOfWeekdaysWithQuotesThatHoldTogether)
{
    const CivilDay friday{2026, 6, 12};
    const std::vector<DailyQuote> h = quotesim::demoHistory("IBM", friday, 3);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back().day, friday);
    // Three years back, not including the day three years before.
    EXPECT_EQ(h.front().day, (CivilDay{2023, 6, 13}));
    EXPECT_EQ(h.size(), 784u);   // 156 weeks and Tuesday to Friday
    double lowest = h.front().close, highest = lowest;
    for (size_t i = 0; i < h.size(); ++i) {
        const DailyQuote& q = h[i];
        SCOPED_TRACE(testing::Message() << q.day.year << "-" << q.day.month << "-" << q.day.day);
        EXPECT_LE(quotesim::dayOfWeek(q.day), 5);
        if (i > 0) {
            // The next weekday (with the count above: no day left out).
            const int before = quotesim::dayOfWeek(h[i - 1].day);
            EXPECT_EQ(quotesim::dayOfWeek(q.day), before == 5 ? 1 : before + 1);
            EXPECT_LT(std::fabs(std::log(q.close / h[i - 1].close)), 0.15);   // no jumps beyond a bad day
        }
        EXPECT_LE(q.low, std::min(q.open, q.close));
        EXPECT_GE(q.high, std::max(q.open, q.close));
        EXPECT_GT(q.low, 0);
        EXPECT_GT(q.volume, 0);
        EXPECT_TRUE(onCents(q.open) && onCents(q.high) && onCents(q.low) && onCents(q.close)) << q.close;
        lowest = std::min(lowest, q.close);
        highest = std::max(highest, q.close);
    }
    EXPECT_GT(highest / lowest, 1.2);   // a chart of years, not a flat line

    // The same days for the same symbol, another walk for another symbol.
    const std::vector<DailyQuote> again = quotesim::demoHistory("IBM", friday, 3);
    ASSERT_EQ(again.size(), h.size());
    for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(again[i].close, h[i].close) << i;
    const std::vector<DailyQuote> other = quotesim::demoHistory("MSFT", friday, 3);
    ASSERT_EQ(other.size(), h.size());
    EXPECT_NE(other[h.size() / 2].close, h[h.size() / 2].close);

    // Ending on a weekend: the Friday before is the last day.
    EXPECT_EQ(quotesim::demoHistory("IBM", {2026, 6, 14}, 1).back().day, friday);
    EXPECT_EQ(quotesim::demoHistory("IBM", {2026, 6, 13}, 1).back().day, friday);
}

TEST(DemoHistory, EndsAtTheCloseTheDemoPollsStartFrom)
{
    quotesim::DemoMarket market;
    market.setClock([] {
        std::tm t{};
        t.tm_year = 126, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 11, t.tm_wday = 1;
        return t;
    });
    const quotesim::QuoteService service(market);
    for (const char* symbol : {"IBM", "VOD.L", "BHP.AX"}) {
        loopback::HttpRequest q;
        q.method = "GET";
        q.path = "/d/quotes.csv";
        q.query = std::string("s=") + symbol + "+&f=sl1d1t1c1ohgv";
        loopback::HttpResponse r;
        ASSERT_TRUE(service.handle(q, r));
        // "IBM",price,"date","time",change,...: the close before the poll is price - change.
        std::stringstream line(r.body);
        std::string name, price, date, time, change;
        std::getline(line, name, ',');
        std::getline(line, price, ',');
        std::getline(line, date, ',');
        std::getline(line, time, ',');
        std::getline(line, change, ',');
        const double previous = std::stod(price) - std::stod(change);
        const double last = quotesim::demoHistory(symbol, {2026, 6, 12}, 3).back().close;
        EXPECT_NEAR(previous, last, 0.006) << symbol << ": " << r.body;
    }
    // The history of a symbol as the database holds it is the one of its quoted form.
    const auto asx = quotesim::demoHistory("A.BHP", {2026, 6, 12}, 1), quoted = quotesim::demoHistory("BHP.AX", {2026, 6, 12}, 1);
    ASSERT_EQ(asx.size(), quoted.size());
    EXPECT_EQ(asx.back().close, quoted.back().close);
}

// A weekday of the market minute by minute: from the open near the close before it
// to the close that the history keeps for the day, its high and low those of the
// history, every price inside them, and a move in nearly every minute.
TEST(DemoMarket, TheDayRunsFromTheCloseBeforeItToItsOwn)
{
    const quotesim::CivilDay tuesday{2026, 12, 15};
    for (const char* symbol : {"IBM", "VOD.L", "XYZ.OB", "^DJI", "DM007"}) {
        SCOPED_TRACE(symbol);
        const std::vector<DailyQuote> days = quotesim::dailyQuotes(symbol, {2026, 12, 14}, tuesday);
        ASSERT_EQ(days.size(), 2u);
        const DailyQuote& day = days[1];
        std::tm at{};
        at.tm_year = 126, at.tm_mon = 11, at.tm_mday = 15;
        const quotesim::MarketQuote first = quotesim::quoteAt(symbol, at);
        EXPECT_EQ(first.previousClose, days[0].close);
        EXPECT_EQ(first.open, day.open);
        EXPECT_EQ(first.last, day.open);
        at.tm_hour = 23, at.tm_min = 59;
        const quotesim::MarketQuote last = quotesim::quoteAt(symbol, at);
        EXPECT_EQ(last.last, day.close);
        EXPECT_EQ(last.high, day.high);
        EXPECT_EQ(last.low, day.low);
        EXPECT_EQ(last.volume, day.volume);

        const std::vector<double> minutes = quotesim::intradayPrices(symbol, tuesday, 1439);
        ASSERT_EQ(minutes.size(), 1440u);
        int still = 0, atBounds = 0;
        long long volume = 0;
        const double tick = day.low < 1 ? 0.0001 : 0.01;
        for (size_t m = 0; m < minutes.size(); ++m) {
            EXPECT_GE(minutes[m], day.low) << m;
            EXPECT_LE(minutes[m], day.high) << m;
            if (m > 0 && minutes[m] == minutes[m - 1]) ++still;
            if (minutes[m] <= day.low + tick + 1e-9 || minutes[m] >= day.high - tick - 1e-9) ++atBounds;
            if (m % 97 == 0) {
                at.tm_hour = int(m / 60), at.tm_min = int(m % 60);
                const quotesim::MarketQuote q = quotesim::quoteAt(symbol, at);
                EXPECT_EQ(q.last, minutes[m]) << m;
                EXPECT_GE(q.volume, volume) << m;
                volume = q.volume;
            }
        }
        EXPECT_LE(still, 3);   // only where the path is pinned: at its high, its low and its close
        // The price wanders between the low and the high; it does not cling to either.
        EXPECT_LT(atBounds, 72) << day.low << " " << day.high;   // 5 % of the day
    }
}

} // namespace
