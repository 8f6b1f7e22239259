// The intraday chart's data: which index an intraday button charts in each view, the
// days that hold polls, the day chosen on opening, and one day's chart (its bounds,
// title, labels and axis) or the report that takes its place.
#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include "platform/Database.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace {

using rk::IntradayChart;
using Outcome = rk::IntradayChart::Outcome;

class IntradayChartData : public ::testing::Test {
protected:
    void SetUp() override { db = plat::Database::open(install.dbPath()); }
    void watch(const QString& symbol) { db->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {symbol}); }
    void poll(const QString& symbol, const QString& when, double price = 10)
    {
        db->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES (?, ?, ?)",
                    {symbol, price, when});
    }
    static std::vector<double> prices(const IntradayChart& c)
    {
        std::vector<double> p;
        for (const auto& pt : c.points) p.push_back(pt.price);
        return p;
    }
    static std::vector<rk::IntradayPoint> pointsOf(const std::vector<double>& prices)
    {
        std::vector<rk::IntradayPoint> p;
        for (double v : prices) p.push_back({"2000-06-09 10:00:00", v});
        return p;
    }
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    const QDate day{2000, 6, 9};
};

TEST(IntradayIndexButtons, EachButtonChartsTheIndexOfTheLastViewThatIsOn)
{
    using rk::Region;
    struct Case {
        Region region;
        bool mutuals;
        const char* slot[3];
    };
    const Case cases[] = {
        {Region::US, false, {"^DJI", "^IXIC", "^SPX"}},
        {Region::US, true, {"^DJI", "^IXIC", "^SPX"}},
        {Region::None, true, {"^DJI", "^IXIC", "^SPX"}},
        {Region::Australasia, false, {"AORDS", "NEWZEALAND", "HANGSENG"}},
        {Region::Australasia, true, {"AORDS", "NEWZEALAND", "HANGSENG"}},
        {Region::Canada, false, {"^TSE", "^DJI", "^IXIC"}},
        {Region::Canada, true, {"^TSE", "^DJI", "^IXIC"}},
        // The London indices under the codes the polls store them with.
        {Region::London, false, {"UKX.L", "CAC 40", "846900.FX"}},
        {Region::London, true, {"UKX.L", "CAC 40", "846900.FX"}},
        {Region::None, false, {"", "", ""}},
    };
    for (const Case& c : cases) {
        for (int slot = 1; slot <= 3; ++slot)
            EXPECT_EQ(rk::IntradayIndexSymbol(c.region, c.mutuals, slot), QString(c.slot[slot - 1]))
                << int(c.region) << " mutuals " << c.mutuals << " slot " << slot;
        EXPECT_EQ(rk::IntradayIndexSymbol(c.region, c.mutuals, 0), QString());
        EXPECT_EQ(rk::IntradayIndexSymbol(c.region, c.mutuals, 4), QString());
    }
}

TEST_F(IntradayChartData, ADayRunsFromItsFirstSecondToItsLastAndNoFurther)
{
    watch("IBM");
    poll("IBM", "2000-06-08 23:59:59", 1);
    poll("IBM", "2000-06-09", 2);            // a bare date is the day's midnight
    poll("IBM", "2000-06-09 00:00:00", 3);
    poll("IBM", "2000-06-09 12:00:00", 4);
    poll("IBM", "2000-06-09 23:59:59", 5);
    poll("IBM", "2000-06-10", 6);
    poll("IBM", "2000-06-10 00:00:00", 7);
    poll("MSFT", "2000-06-09 12:00:00", 8);  // another symbol's poll of the day
    const IntradayChart c = rk::BuildIntradayChart(*db, "IBM", day);
    ASSERT_EQ(c.outcome, Outcome::Chart);
    EXPECT_EQ(prices(c), (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(c.labels, (std::vector<QString>{"0:00:00", "0:00:00", "12:00:00", "23:59:59"}));
}

TEST_F(IntradayChartData, OnePollIsReportedAndTwoAreCharted)
{
    watch("IBM");
    EXPECT_EQ(rk::BuildIntradayChart(*db, "IBM", day).outcome, Outcome::NotEnoughData);
    poll("IBM", "2000-06-09 09:35:00", 100);
    IntradayChart c = rk::BuildIntradayChart(*db, "IBM", day);
    EXPECT_EQ(c.outcome, Outcome::NotEnoughData);
    EXPECT_EQ(c.message, "Not enough data to show intraday chart.  Make sure Active is checked in the Polling box on "
                         "the Ravenmark window.  Your system must have polled the Internet at least twice for "
                         "current prices.");
    EXPECT_TRUE(c.points.empty());
    EXPECT_TRUE(c.title.isEmpty());

    poll("IBM", "2000-06-09 16:00:00", 101);
    c = rk::BuildIntradayChart(*db, "IBM", day);
    ASSERT_EQ(c.outcome, Outcome::Chart);
    EXPECT_TRUE(c.message.isEmpty());
    EXPECT_EQ(c.title, "IBM - Jun 09 2000");
    EXPECT_EQ(prices(c), (std::vector<double>{100, 101}));
    EXPECT_EQ(c.labels, (std::vector<QString>{"9:35:00", "16:00:00"}));
}

TEST_F(IntradayChartData, OnlyWatchedSymbolsAndIndexCodesPassTheCheck)
{
    watch("IBM");
    // History symbols compare without case, so "ibm" and "^dji" find these polls too.
    for (const char* s : {"IBM", "XYZ", "^DJI", "CAC 40", "UKX.L", "AORDS", "^TSE"})
        for (const char* t : {"2000-06-09 10:00:00", "2000-06-09 11:00:00"}) poll(s, t);
    struct Case {
        const char* symbol;
        Outcome outcome;
    };
    const Case cases[] = {
        {"IBM", Outcome::Chart},
        {"ibm", Outcome::NotWatched},   // capitals and small letters count
        {"XYZ", Outcome::NotWatched},   // polled, but not watched
        {"^DJI", Outcome::Chart},       // typed into the chart window's symbol box
        {"^dji", Outcome::NotWatched},
        {"CAC 40", Outcome::Chart},
        {"UKX.L", Outcome::Chart},
        {"AORDS", Outcome::Chart},
        {"^TSE", Outcome::Chart},
        {"", Outcome::Nothing},
    };
    for (const Case& c : cases) {
        const IntradayChart r = rk::BuildIntradayChart(*db, c.symbol, day);
        EXPECT_EQ(r.outcome, c.outcome) << c.symbol;
        if (c.outcome == Outcome::NotWatched)
            EXPECT_EQ(r.message, QString("The symbol ") + c.symbol +
                                     " is not setup in Ravenmark and therefore has no intraday quotes.");
        if (c.outcome == Outcome::Chart) EXPECT_EQ(r.points.size(), 2u) << c.symbol;
    }
    // An index chart without polls that day is reported as too little data.
    EXPECT_EQ(rk::BuildIntradayChart(*db, "HANGSENG", day).outcome, Outcome::NotEnoughData);
    EXPECT_EQ(rk::BuildIntradayChart(*db, "IBM", QDate()).outcome, Outcome::Nothing);
}

TEST_F(IntradayChartData, TitleAndLabelsByPosition)
{
    watch("^DJI");
    // 13 polls, below 20: every row labelled, the first two stored in one second.
    for (int i = 0; i < 12; ++i)
        poll("^DJI", QString("2000-06-09 %1:%2:00").arg(9 + i / 2, 2, 10, QChar('0')).arg(i % 2 ? 30 : 0, 2, 10,
                                                                                           QChar('0')));
    poll("^DJI", "2000-06-09 09:00:00");
    IntradayChart c = rk::BuildIntradayChart(*db, "^DJI", day);
    ASSERT_EQ(c.outcome, Outcome::Chart);
    EXPECT_EQ(c.title, "^DJI - Jun 09 2000");
    ASSERT_EQ(c.labels.size(), 13u);
    EXPECT_EQ(c.labels[0], "9:00:00");
    EXPECT_EQ(c.labels[1], "9:00:00");
    EXPECT_EQ(c.labels[2], "9:30:00");
    EXPECT_EQ(c.labels[12], "14:30:00");

    // 25 rows: every second row labelled, from the first.
    std::vector<rk::IntradayPoint> pts;
    for (int i = 0; i < 25; ++i) pts.push_back({QString("2000-06-09 10:%1:00").arg(i, 2, 10, QChar('0')), 1});
    const std::vector<QString> labels = rk::IntradayLabels(pts);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(labels[size_t(i)], i % 2 ? QString() : QString("10:%1:00").arg(i, 2, 10, QChar('0'))) << i;
}

TEST_F(IntradayChartData, AxisRange)
{
    struct Case {
        std::vector<double> prices;
        double min, max;
    };
    const Case cases[] = {
        {{100.50, 99.00, 101.00}, 98.01, 102.01},
        {{0.90, 0.95}, 0, 0.96},            // 0.90 x 1.1 is below 1: the axis starts at 0
        {{0.91, 0.95}, 0.90, 0.96},         // 0.91 x 1.1 is not
        {{0.004, 0.004}, 0, 0.01},          // a maximum below 0.1 is ceiled: no empty axis
        {{1.00, 0.0096}, 0, 1.01},          // a minimum below 0.1 is floored: the point stays in
        {{1.00, 0.0549, 0}, 0.05, 1.01},    // a price of 0 does not lower the minimum
        {{5, 5, 5}, 4.95, 5.05},            // a flat day inside its axis
        {{0, 0, 0}, -0.01, 0.01},           // every price 0: around 0, not 0 to 0
        {{0.1, 0.1}, 0.09, 0.11},           // not left on the axis's top edge
    };
    for (const Case& c : cases) {
        double lo = -1, hi = -1;
        rk::IntradayAxis(pointsOf(c.prices), lo, hi);
        EXPECT_DOUBLE_EQ(lo, c.min) << c.prices.front() << " " << c.prices.back();
        EXPECT_DOUBLE_EQ(hi, c.max) << c.prices.front() << " " << c.prices.back();
        EXPECT_LT(lo, hi);
    }
}

TEST_F(IntradayChartData, DaysWithPollsNewestFirst)
{
    EXPECT_TRUE(rk::IntradayDays(*db).empty());
    poll("IBM", "2000-06-09 09:30:00");
    poll("IBM", "2000-06-09 16:00:00");
    poll("IBM", "2000-06-10 10:00:00");
    poll("MSFT", "2000-06-12");
    poll("MSFT", "2000-06-07 23:59:59");
    EXPECT_EQ(rk::IntradayDays(*db, "IBM"), (std::vector<QDate>{{2000, 6, 10}, {2000, 6, 9}}));
    EXPECT_EQ(rk::IntradayDays(*db),
              (std::vector<QDate>{{2000, 6, 12}, {2000, 6, 10}, {2000, 6, 9}, {2000, 6, 7}}));
    EXPECT_TRUE(rk::IntradayDays(*db, "XYZ").empty());
    EXPECT_EQ(rk::IntradayDayText({2000, 6, 9}), "09 Jun 2000");
}

TEST(IntradayPreselect, TheLabelsDayOrTheNearestDayBackFromToday)
{
    const QDate today(2000, 6, 15);
    const std::vector<QDate> three{{2000, 6, 11}, {2000, 6, 10}, {2000, 6, 9}};
    struct Case {
        std::vector<QDate> days;
        bool fromButton;
        const char* label;
        std::optional<QDate> chosen;
    };
    const Case cases[] = {
        {three, true, "09 Jun 2000 10:15", QDate(2000, 6, 9)},
        {three, true, "12 Jun 2000 10:15", std::nullopt},   // not listed: none, not the nearest
        {three, true, "", std::nullopt},
        {{today, {2000, 6, 14}}, false, "", today},
        {{{2000, 6, 14}, {2000, 6, 1}}, false, "", QDate(2000, 6, 14)},   // yesterday
        {three, false, "", std::nullopt},   // newest four days back: today and three days tried
        {{{2000, 6, 12}, {2000, 6, 10}, {2000, 6, 9}}, false, "", QDate(2000, 6, 12)},   // three back
        {{}, false, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::PreselectIntradayDay(c.days, today, c.fromButton, c.label), c.chosen) << c.label;
}

TEST(IntradayTitle, TheSymbolOfTheChartOnShow)
{
    EXPECT_EQ(rk::SymbolOfIntradayTitle("^DJI - Jun 09 2000"), QString("^DJI"));
    EXPECT_EQ(rk::SymbolOfIntradayTitle("CAC 40 - Jun 09 2000"), QString("CAC 40"));
    EXPECT_EQ(rk::SymbolOfIntradayTitle(""), std::nullopt);
    EXPECT_EQ(rk::SymbolOfIntradayTitle("Chart"), std::nullopt);
}

} // namespace
