// The delayed quote requests and the reading of their answers, and the broker's
// one-quote record, into the texts and colours of the quote panel.
#include "pricepeek/basPricepeek.h"
#include "tools/quote-sim/QuickQuoteUK.h"
#include <gtest/gtest.h>

using namespace pricepeek;

// A name with "U.K." maps to UK even when it also holds "U.S.".
TEST(QuoteRequest, EachRegionAsksItsServiceWithTheSymbolEncoded)
{
    EXPECT_EQ(RegionOf("Yahoo U.S. (Delayed)"), Region::US);
    EXPECT_EQ(RegionOf("Yahoo Canada"), Region::Canada);
    EXPECT_EQ(RegionOf("Yahoo U.S. and U.K."), Region::UK);
    EXPECT_EQ(RegionOf("Yahoo Europe"), Region::None);
    EXPECT_EQ(ServiceKey(Region::Canada), "QuoteCA");

    EXPECT_EQ(QuoteAddress(Region::US, "http://127.0.0.1:81", "IBM"),
              "http://127.0.0.1:81/d/quotes.csv?s=IBM&f=sl1d1t1c1ohgv&e=.csv");
    // A base ending in a slash does not get a doubled slash before "d/quotes.csv".
    EXPECT_EQ(QuoteAddress(Region::Canada, "http://h/base/", "RY.TO"),
              "http://h/base/d/quotes.csv?s=RY.TO&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(QuoteAddress(Region::UK, "http://h", "BT.L"), "http://h/quote.csv?s=BT.L&d=s");
    EXPECT_EQ(EncodedSymbol("^DJI"), "^DJI");
    EXPECT_EQ(EncodedSymbol("A-B_C~D"), "A-B_C~D");
    // '&', space and '+' become %26, %20 and %2B, while '^', '-', '_' and '~' pass through
    // unchanged.
    EXPECT_EQ(EncodedSymbol("AT&T X+Y"), "AT%26T%20X%2BY");
    // The scheme and any path are dropped, and a port is kept.
    EXPECT_EQ(HostOf("http://127.0.0.1:8080/base"), "127.0.0.1:8080");
    EXPECT_EQ(HostOf("http://quote.example.invalid"), "quote.example.invalid");
}

TEST(DelayedAnswer, TheUsLineFillsThePanel)
{
    QuotePanel p;
    // The U.S. fields are, in order: symbol, last, date, time, change, open, high, low and volume,
    // with their quotes stripped.
    ParseUsAnswer(p, "\"IBM\",112.50,\"6/9/2000\",\"4:01PM\",-1.25,113.00,114.00,112.00,700\r\n");
    EXPECT_EQ(p.last, "112.50");
    EXPECT_EQ(p.time, "4:01PM");
    EXPECT_EQ(p.change, "-1.25");
    EXPECT_EQ(p.open, "113.00");
    EXPECT_EQ(p.high, "114.00");
    EXPECT_EQ(p.low, "112.00");
    EXPECT_EQ(p.volume, "700");
    // The percent is change over open: -1.25 / 113.00 * 100 = -1.106, shown with two decimals as
    // "-1.11%".
    EXPECT_EQ(p.changePercent, "-1.11%");
    EXPECT_TRUE(p.changeRed);
    EXPECT_TRUE(p.percentRed);
    // A U.S. line carries no bid, ask or ticks, so all three read "N/A".
    EXPECT_EQ(p.bid, "N/A");
    EXPECT_EQ(p.ask, "N/A");
    EXPECT_EQ(p.ticks, "N/A");
}

TEST(DelayedAnswer, PercentAndColourFollowOpenAndChange)
{
    struct Case {
        const char* change;
        const char* open;
        const char* percent;   // "" = left as it was (empty)
        bool red;
    } cases[] = {
        {"-1.25", "0", "", true},        // open 0
        {"-1.25", "N/A", "", true},      // open N/A
        {"N/A", "113.00", "", false},    // change N/A
        {"0", "50", "0.00%", false},     // zero change: black
        {"+0.50", "50", "1.00%", false},
    };
    // The cases show that an open of 0 or N/A leaves the percent empty while a negative change
    // still turns both red. A change of N/A stays black, and +0.50 over 50 gives "1.00%" with no
    // plus sign.
    for (const Case& c : cases) {
        QuotePanel p;
        // Only the change and open fields vary; the last, high, low and volume stay fixed.
        ParseUsAnswer(p, QString("\"X\",50,\"6/9/2000\",\"4:01PM\",%1,%2,51,49,900\r\n").arg(c.change, c.open));
        EXPECT_EQ(p.changePercent, c.percent) << c.change << " " << c.open;
        EXPECT_EQ(p.changeRed, c.red) << c.change;
        EXPECT_EQ(p.percentRed, c.red) << c.change;
    }
}

TEST(DelayedAnswer, AnAnswerWithoutCommasShowsInVolume)
{
    QuotePanel p;
    p.last = "kept";
    // With no comma the whole line, minus its CR LF, goes to volume. The other texts keep their
    // values, but bid, ask and ticks are still set to "N/A".
    ParseUsAnswer(p, "Service unavailable\r\n");
    EXPECT_EQ(p.volume, "Service unavailable");
    EXPECT_EQ(p.last, "kept");
    EXPECT_EQ(p.changePercent, "");
    EXPECT_EQ(p.bid, "N/A");
    EXPECT_EQ(p.ticks, "N/A");
}

TEST(DelayedAnswer, TheUkAnswerIsShownInPence)
{
    QuotePanel p;
    p.open = "open kept";
    // The first line is a header and is skipped. The data follows "Quote:" as symbol, last, date,
    // change, low, high, bid and volume.
    ParseUkAnswer(p, "Symbol,Last,Date,Change,Low,High,Bid,Volume\n"
                     "Quote:\"BT.L\",\"3.55\",\"6/9/2000\",\"-0.05\",\"3.50\",\"3.61\",\"3.54\",\"1234567\"\r\n");
    // Pounds are turned into pence: 3.55 becomes 355, -0.05 becomes -5 and 3.50 becomes 350.
    EXPECT_EQ(p.last, "355");
    EXPECT_EQ(p.change, "-5");
    // The base is the previous price, last minus change: -0.05 / 3.60 * 100 = -1.389, shown as
    // "-1.39%".
    EXPECT_EQ(p.changePercent, "-1.39%");
    EXPECT_TRUE(p.changeRed);
    EXPECT_TRUE(p.percentRed);
    // The date is read month first, so 6/9/2000 shows as "09 Jun 2000".
    EXPECT_EQ(p.time, "09 Jun 2000");
    EXPECT_EQ(p.low, "350");
    EXPECT_EQ(p.high, "361");
    EXPECT_EQ(p.volume, "1234567");
    // The U.K. answer has no open field, so open is left as it was.
    EXPECT_EQ(p.open, "open kept");

    // The demo service's page reads the same way.
    std::tm day{};
    // std::tm counts years from 1900 and months from 0, so this is 14 December 2026 at 10:00.
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 14;
    day.tm_hour = 10;
    QuotePanel demo;
    const quotesim::DemoMarket market;
    // A header of any content is accepted, since the first line is only skipped.
    ParseUkAnswer(demo, QString::fromStdString("Symbol,Last\n" + quotesim::ukQuickQuoteLine(market, "VOD.L", day)));
    EXPECT_EQ(demo.time, "14 Dec 2026");
    // The market's price in pence, as the delayed quotes give it.
    EXPECT_EQ(demo.last.toDouble(), market.quote("VOD.L", day)->last);
    EXPECT_TRUE(demo.changePercent.endsWith('%')) << demo.changePercent.toStdString();
    EXPECT_FALSE(demo.volume.contains('"'));
}

TEST(HeldQuote, TheRecordFillsThePanelWithItsSignRules)
{
    QuotePanel p;
    // The record's pipe-separated fields are symbol, time, last, change, percent, volume, bid,
    // ask, high, low, open and ticks.
    ShowHeldQuote(p, "XYZ|09/Jun/2000 03:45:10 PM|12.5|-0.25|1.96|1000|12.45|12.55|12.9|12.4|0|0");
    // The 12-hour time "03:45:10 PM" is shown as "15:45:10".
    EXPECT_EQ(p.time, "15:45:10");
    EXPECT_EQ(p.last, "12.5");
    EXPECT_EQ(p.change, "-0.25");
    // The percent takes the change's sign: "1.96" with a change of -0.25 shows as "-1.96".
    EXPECT_EQ(p.changePercent, "-1.96");
    EXPECT_TRUE(p.changeRed);
    EXPECT_TRUE(p.percentRed);
    EXPECT_EQ(p.volume, "1000");
    EXPECT_EQ(p.bid, "12.45");
    EXPECT_EQ(p.ask, "12.55");
    EXPECT_EQ(p.high, "12.9");
    EXPECT_EQ(p.low, "12.4");
    // An open of "0" shows "N/A" and ticks of "0" show a lowercase "n/a".
    EXPECT_EQ(p.open, "N/A");
    EXPECT_EQ(p.ticks, "n/a");

    struct Case {
        const char* change;
        const char* percent;
        const char* shownChange;
        const char* shownPercent;
        bool red;
    } cases[] = {
        {"++0.25", "2.00", "+0.25", "+2.00", false},
        {"0.25", "+2.00", "0.25", "+2.00", false},
        {"-0.30", "-1.50", "-0.30", "-1.50", true},
        {"N/A", "0", "N/A", "+0", false},
    };
    // "++0.25" collapses to "+0.25", and a percent gets a leading "+" unless the change is
    // negative. A change of "N/A" gives "+0" from "0" and stays black.
    for (const Case& c : cases) {
        QuotePanel q;
        ShowHeldQuote(q, QString("XYZ|09/Jun/2000 03:45:10 PM|12.5|%1|%2|1000|1|2|3|4|5|+").arg(c.change, c.percent));
        EXPECT_EQ(q.change, c.shownChange) << c.change;
        EXPECT_EQ(q.changePercent, c.shownPercent) << c.change;
        EXPECT_EQ(q.changeRed, c.red) << c.change;
        EXPECT_EQ(q.percentRed, c.red) << c.change;
        EXPECT_EQ(q.ticks, "+");
        EXPECT_EQ(q.open, "5");
    }
}

TEST(HeldQuote, AShortRecordLeavesTheLaterLabelsAndGivesItsLastFieldToTicks)
{
    QuotePanel p;
    p.volume = "old volume";
    p.open = "0";
    // With only five fields the percent slot is the final field. That field goes to ticks, so only
    // the sign rule reaches the percent.
    ShowHeldQuote(p, "XYZ|not a time|12.5|0.5|2.0");
    EXPECT_EQ(p.time, "not a time");
    EXPECT_EQ(p.last, "12.5");
    EXPECT_EQ(p.change, "0.5");
    EXPECT_EQ(p.changePercent, "+");   // the percent field is the last: only the sign rule acts
    EXPECT_EQ(p.volume, "old volume");
    // Open shows "N/A" even though the record has no open field.
    EXPECT_EQ(p.open, "N/A");
    EXPECT_EQ(p.ticks, "2.0");
}
