// The historical chart's data: the rows of one ticker in date order, the row labels,
// the hand-scaled value axis, and the message for too little history by market.
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "platform/Database.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace {

class HistoricalChart : public ::testing::Test {
protected:
    void SetUp() override { db = plat::Database::open(install.dbPath()); }
    void addSymbol(const QString& ticker)
    {
        db->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'SP500')", {ticker});
    }
    void addRow(const QString& ticker, const QString& date, const QVariant& close)
    {
        db->execute("INSERT INTO Detail VALUES (?, ?, 2, 1, 1, ?, 100)", {ticker, date, close});
    }
    // `n` consecutive days from 3 Jan 2000, closes 1, 2, 3 ...
    void addDays(const QString& ticker, int n)
    {
        plat::Transaction t(*db);
        addSymbol(ticker);
        for (int d = 0; d < n; ++d) addRow(ticker, QDate(2000, 1, 3).addDays(d).toString(Qt::ISODate), d + 1);
        t.commit();
    }
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
};

TEST(HistoricalChartAxis, RoundsOutwardsByTheQuarterTableAndKeepsEveryCloseInside)
{
    struct Case {
        std::vector<double> closes;
        double min, max;
    };
    const Case cases[] = {
        {{8.00, 9.30}, 7, 10.25},
        {{20.50, 25.00, 31.25}, 18.25, 34.50},
        {{12.50, 15.00}, 11, 16.75},
        {{0, 5.00, 7.00}, 4.25, 7.75},      // a close of 0 is left out of the low
        {{1.60, 1.60}, 1.25, 2},
        {{1500, 1700}, 900, 1870},          // the low starts from 1000
        {{0.05, 0.08}, 0.04, 0.09},         // under 0.1: whole hundredths, outwards
        {{0.06, 0.07}, 0.05, 0.08},
        {{0.031, 0.031}, 0.02, 0.04},       // 0.0341 would round down below the close
        {{0.50, 0.90}, 0.45, 0.99},         // from 0.1 to 1: only two decimals
        {{7, 7, 7}, 6.25, 7.75},            // flat: the quarter table already holds it
        // Flat series the quarter table leaves outside the axis (the least axis 0.01
        // to 0.02, or 900 to 900.01 with every close 0) get the hundredths around them.
        {{0.005, 0.005}, 0, 0.01},
        {{0, 0, 0}, -0.01, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.closes));
        const rk::ChartAxis a = rk::HistoricalChartAxis(c.closes);
        EXPECT_DOUBLE_EQ(a.min, c.min);
        EXPECT_DOUBLE_EQ(a.max, c.max);
        EXPECT_LT(a.min, a.max);
        const bool flat = std::equal(c.closes.begin() + 1, c.closes.end(), c.closes.begin());
        for (double close : c.closes) {
            if (close == 0 && !flat) continue;   // plotted below the axis beside other closes
            EXPECT_LE(a.min, close);
            EXPECT_GE(a.max, close);
        }
    }
}

// A flat series stands strictly inside its axis, so that its line is drawn: the
// hundredths around its value where the hand scaling leaves it outside or on an edge.
TEST(FlatSeriesAxis, TheHundredthsAroundTheValueWhereTheScaleLeavesItOut)
{
    struct Case {
        std::vector<double> values;
        double axisMin, axisMax;   // the hand-scaled axis
        double min, max;           // what is kept
    };
    const Case cases[] = {
        {{0, 0}, 0, -0.0, -0.01, 0.01},         // collapsed
        {{0, 0}, 900, 900.01, -0.01, 0.01},     // the line below the axis
        {{0.1, 0.1}, 0, 0.1, 0.09, 0.11},       // on the top edge
        {{0.1, 0.1}, 0.1, 0.2, 0.09, 0.11},     // on the bottom edge
        {{0.005, 0.005}, 0.01, 0.02, 0, 0.01},  // between hundredths
        {{5, 5}, 4.95, 5.05, 4.95, 5.05},       // inside: kept
        {{5, 6}, 5, 6, 5, 6},                   // not flat: kept, edges and all
        {{}, 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values) + " " + testing::PrintToString(c.axisMin));
        const rk::ChartAxis a = rk::KeepFlatSeriesInside(c.values, {c.axisMin, c.axisMax});
        EXPECT_DOUBLE_EQ(a.min, c.min);
        EXPECT_DOUBLE_EQ(a.max, c.max);
        EXPECT_FALSE(std::signbit(a.min) && a.min == 0) << "no negative zero";
        EXPECT_FALSE(std::signbit(a.max) && a.max == 0) << "no negative zero";
    }
}

TEST_F(HistoricalChart, LabelsTheFirstRowAndEveryIntervalAfterIt)
{
    struct Case {
        int n, interval;
    };
    for (const Case c : {Case{9, 1}, Case{10, 1}, Case{20, 2}, Case{25, 2}, Case{31, 3}}) {
        SCOPED_TRACE(c.n);
        const QString ticker = QStringLiteral("T%1").arg(c.n);
        addDays(ticker, c.n);
        const rk::HistoricalChartData d = rk::ReadHistoricalChart(*db, ticker, std::nullopt, false, false);
        EXPECT_EQ(rk::HistoricalLabelInterval(c.n), c.interval);
        ASSERT_EQ(d.message, rk::ChartMessage::None);
        EXPECT_EQ(d.labelInterval, c.interval);
        ASSERT_EQ(int(d.labels.size()), c.n);
        for (int r = 0; r < c.n; ++r) {
            const QString expected = r % c.interval == 0 ? QDate(2000, 1, 3).addDays(r).toString("MM/dd/yyyy") : "";
            EXPECT_EQ(d.labels[size_t(r)], expected) << "row " << r + 1;
        }
    }
    // 31 rows: rows 1, 4, ..., 31 carry a label, the last one among them.
    const rk::HistoricalChartData d = rk::ReadHistoricalChart(*db, "T31", std::nullopt, false, false);
    EXPECT_EQ(d.labels.back(), "02/02/2000");
}

TEST_F(HistoricalChart, FewerThanTwoRowsOfferOnlineChartsOnlyOutsideLondonAndAustralasia)
{
    addDays("NONE0", 0);
    addDays("ONE1", 1);
    addDays("TWO2", 2);
    struct Case {
        bool london, asx;
        rk::ChartMessage message;
        const char* text;
    };
    const Case cases[] = {
        {false, false, rk::ChartMessage::TooFewRowsOfferOnline, rk::kTooFewRowsOnlineText},
        {true, false, rk::ChartMessage::TooFewRows, rk::kTooFewRowsText},
        {false, true, rk::ChartMessage::TooFewRows, rk::kTooFewRowsText},
        {true, true, rk::ChartMessage::TooFewRows, rk::kTooFewRowsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "london " << c.london << " asx " << c.asx);
        for (const char* ticker : {"NONE0", "ONE1", "NOSUCH"}) {
            const rk::HistoricalChartData d = rk::ReadHistoricalChart(*db, ticker, std::nullopt, c.london, c.asx);
            EXPECT_EQ(d.message, c.message) << ticker;
            EXPECT_EQ(d.messageText, c.text) << ticker;
            EXPECT_EQ(d.title, ticker);
            EXPECT_TRUE(d.labels.empty());
        }
        const rk::HistoricalChartData two = rk::ReadHistoricalChart(*db, "TWO2", std::nullopt, c.london, c.asx);
        EXPECT_EQ(two.message, rk::ChartMessage::None);
        EXPECT_TRUE(two.messageText.isEmpty());
        EXPECT_EQ(two.closes, (std::vector<double>{1, 2}));
    }
    EXPECT_STREQ(rk::kTooFewRowsOnlineText,
                 "Must have at least 2 history records on file to chart. Do you want to switch to online charts?");
    EXPECT_STREQ(rk::kTooFewRowsText, "Must have at least 2 history records on file to chart.");
}

TEST_F(HistoricalChart, ARangeRequestUsesOnlyTheRowsOfItsDays)
{
    addDays("IBM", 10);                             // 3 to 12 Jan 2000, closes 1 to 10
    addRow("IBM", "2000-01-06 15:30:00", 4.5);      // a row with a time on the range's last day
    const rk::ChartDateRange forwards{QDate(2000, 1, 4), QDate(2000, 1, 6)};
    const rk::ChartDateRange backwards{QDate(2000, 1, 6), QDate(2000, 1, 4)};
    for (const rk::ChartDateRange& r : {forwards, backwards}) {
        const rk::HistoricalChartData d = rk::ReadHistoricalChart(*db, "IBM", r, false, false);
        ASSERT_EQ(d.message, rk::ChartMessage::None);
        EXPECT_EQ(d.closes, (std::vector<double>{2, 3, 4, 4.5}));
        EXPECT_EQ(d.dates, (std::vector<QDate>{QDate(2000, 1, 4), QDate(2000, 1, 5), QDate(2000, 1, 6),
                                               QDate(2000, 1, 6)}));
        EXPECT_DOUBLE_EQ(d.axis.min, 1.75);   // from the range's closes only: 2 - 10 % = 1.8
        EXPECT_DOUBLE_EQ(d.axis.max, 5);      // 4.5 + 10 % = 4.95
    }
    // One row in the range is too few, however many the ticker has.
    const rk::HistoricalChartData one =
            rk::ReadHistoricalChart(*db, "IBM", rk::ChartDateRange{QDate(2000, 1, 12), QDate(2000, 2, 1)}, true, false);
    EXPECT_EQ(one.closes, std::vector<double>{10});
    EXPECT_EQ(one.message, rk::ChartMessage::TooFewRows);
}

TEST_F(HistoricalChart, ReadsTheTickerWithoutRegardToCaseOldestFirst)
{
    {
        plat::Transaction t(*db);
        addSymbol("IBM");
        addSymbol("MSFT");
        addRow("IBM", "2000-03-01", 12.5);
        addRow("IBM", "1999-12-31", 10.25);
        addRow("IBM", "2000-01-15", QVariant());   // no close: plotted as 0
        addRow("MSFT", "2000-01-01", 99);
        t.commit();
    }
    for (const char* ticker : {"ibm", "IBM", "iBm"}) {
        SCOPED_TRACE(ticker);
        const rk::HistoricalChartData d = rk::ReadHistoricalChart(*db, ticker, std::nullopt, false, false);
        EXPECT_EQ(d.title, ticker);
        EXPECT_EQ(d.dates, (std::vector<QDate>{QDate(1999, 12, 31), QDate(2000, 1, 15), QDate(2000, 3, 1)}));
        EXPECT_EQ(d.closes, (std::vector<double>{10.25, 0, 12.5}));
        EXPECT_EQ(d.labels, (std::vector<QString>{"12/31/1999", "01/15/2000", "03/01/2000"}));
        EXPECT_DOUBLE_EQ(d.axis.min, 9.0);      // 10.25 - 10 % = 9.225
        EXPECT_DOUBLE_EQ(d.axis.max, 14.0);     // 12.5 + 10 % = 13.75
    }
    // A ticker with an apostrophe is looked for as typed and finds nothing.
    EXPECT_TRUE(rk::ReadHistoricalChart(*db, "IBM'", std::nullopt, false, false).closes.empty());
}

} // namespace
