// Portfolio valuation and bookkeeping without a window: the grid's cell texts, the
// selected position's figures, the summary, the recalculation interval, the cash,
// and the creation and deletion of portfolios in a real database.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/symbols/fncPortfolio.h"
#include "platform/Database.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace rktest {
namespace {

using rk::PortfolioPosition;

// Builds a purchase for the pure functions. Leaving out the current price also sets hasWatch
// false, the case of a ticker with no Watch row. Every position gets the same quote time, so
// captions can be compared.
PortfolioPosition position(const QString& ticker, double shares, double buy, double commission,
                           std::optional<double> current, const QString& date = "2026-01-05")
{
    PortfolioPosition p;
    p.ticker = ticker;
    p.isoDate = date;
    p.shares = shares;
    p.price = buy;
    p.commission = commission;
    p.hasWatch = current.has_value();
    p.current = current;
    p.quoteTime = "2026-12-10 16:01:00";
    return p;
}

TEST(PortfolioValues, GridCellsFollowTheirMasksAndTheTwoDecimalRule)
{
    struct Case {
        const char* name;
        PortfolioPosition p;
        std::array<const char*, 7> cells;
    };
    // In "thousands in Buy" the value is 2.5 × 1234.56789 = 3,086.419725, shown as "3,086.42",
    // while Current keeps all five decimals. "four decimals in Buy" rounds the buy to four places
    // and commission 0.125 to ".13". Amounts under one lose the leading zero, and a missing Watch
    // row shows Current as "0".
    const Case cases[] = {
        {"whole amounts", position("IBM", 10, 100, 5, 12.5),
         {"IBM", "05 Jan 2026", "10", "100.00", "5.00", "12.50", "125.00"}},
        {"zero and one half", position("XYZ", 1, 0.5, 0, 0.0), {"XYZ", "05 Jan 2026", "1", ".50", ".00", ".00", ".00"}},
        {"thousands in Buy", position("AAA", 2.5, 1234.5, 9.999, 1234.56789),
         {"AAA", "05 Jan 2026", "2.5", "1,234.50", "10.00", "1,234.56789", "3,086.42"}},
        {"four decimals in Buy", position("MSFT", 100, 12.34567, 0.125, 12.3),
         {"MSFT", "05 Jan 2026", "100", "12.3457", ".13", "12.30", "1,230.00"}},
        {"no Watch row", position("FUNDX", 10, 10, 1, std::nullopt), {"FUNDX", "05 Jan 2026", "10", "10.00", "1.00", "0", ".00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven texts in column order: ticker, date as dd Mon yyyy, shares, buy, commission,
        // current and value.
        const auto cells = rk::PositionCellTexts(c.p);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(cells[size_t(i)], c.cells[size_t(i)]) << "column " << i;
    }
}

TEST(PortfolioValues, MissingPurchaseFieldsShowEmptyCellsAndCountAsZero)
{
    // The date is empty and shares, price and commission are reset. The cells go blank, but value
    // still reads ".00" and the summary counts them as zero.
    PortfolioPosition p = position("IBM", 10, 100, 5, 12.5, "");
    p.shares.reset();
    p.price.reset();
    p.commission.reset();
    const auto cells = rk::PositionCellTexts(p);
    EXPECT_EQ(cells[1], "");
    EXPECT_EQ(cells[2], "");
    EXPECT_EQ(cells[3], "");
    EXPECT_EQ(cells[4], "");
    EXPECT_EQ(cells[6], ".00");
    const auto f = rk::PositionInformation(p);
    EXPECT_EQ(f.value, ".00");
    EXPECT_EQ(f.percent, "");   // a buy of nothing has no ratio
    // Cash is 0, so the total is the value alone.
    const auto s = rk::PortfolioSummary({p}, 0);
    EXPECT_EQ(s.cost, ".00");
    EXPECT_EQ(s.total, ".00");
}

TEST(PortfolioValues, SelectedPositionFigures)
{
    struct Case {
        const char* name;
        double buy, current;
        const char *price, *change, *percent, *value, *profitLoss;
    };
    // 10 shares, commission 5.
    const Case cases[] = {
        {"five percent up", 100, 105, "105", "5.00", "5%", "1,050.00", "45.00"},
        {"5.12 percent up", 100, 105.12, "105.12", "5.12", "5.12%", "1,051.20", "46.20"},
        {"five percent down", 100, 95, "95", "-5.00", "-5%", "950.00", "-55.00"},
        {"no change", 100, 100, "100", "0.00", "%", "1,000.00", "-5.00"},
        {"change of -2", 100, 98, "98", "-2.00", "-2%", "980.00", "-25.00"},
        {"change of 2.375", 97.625, 100, "100", "2.375", "2.43%", "1,000.00", "18.75"},
        {"fractional price", 1, 0.5, "0.5", "-0.50", "-50%", "5.00", "-10.00"},
        {"bought at nothing", 0, 7, "7", "7.00", "", "70.00", "65.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For 10 shares and a commission of 5: change is current − buy, percent is change / buy,
        // value is 10 × current, and profit/loss is value − 10 × buy − 5. For example, 97.625 →
        // 100 keeps the change 2.375 unpadded; 2.375 / 97.625 = 2.433% shows as "2.43%"; and 1,000
        // − 976.25 − 5 = 18.75. Price drops trailing zeros, a zero percent shows only "%", and a
        // zero buy leaves the percent empty.
        const auto f = rk::PositionInformation(position("IBM", 10, c.buy, 5, c.current));
        EXPECT_FALSE(f.noPrice);
        EXPECT_EQ(f.caption, "IBM at 2026-12-10 16:01:00");
        EXPECT_EQ(f.price, c.price);
        EXPECT_EQ(f.change, c.change);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_EQ(f.value, c.value);
        EXPECT_EQ(f.profitLoss, c.profitLoss);
    }
    // Without a Watch row only the price is shown, as 0, under a red caption.
    const auto f = rk::PositionInformation(position("FUNDX", 10, 10, 1, std::nullopt));
    EXPECT_TRUE(f.noPrice);
    EXPECT_EQ(f.caption, "No current price info");
    EXPECT_EQ(f.price, "0");
    // Joining the four texts checks in one expectation that each is empty.
    EXPECT_EQ(f.change + f.percent + f.value + f.profitLoss, "");
}

TEST(PortfolioValues, SummaryOfCostValueChangeAndTotal)
{
    struct Case {
        const char* name;
        std::vector<PortfolioPosition> rows;
        double cash;
        const char *cost, *value, *change, *percent, *total;
    };
    // In the three-row case, cost is 1,005 + 555 + 205 = 1,765 with each commission added. Value
    // is 125 + 62.5 + 200 = 387.5, and the change of −1,377.5 is −78.05% of cost. Total adds the
    // 1,000 cash to the value only. In these cases the percent is empty wherever cost or value
    // shows ".00".
    const Case cases[] = {
        {"no positions", {}, 250, ".00", ".00", ".00", "", "250.00"},
        {"a gain", {position("IBM", 10, 10, 0, 12.5)}, 0, "100.00", "125.00", "25.00", "25.00%", "125.00"},
        {"commission in the cost; cash in the total",
         {position("IBM", 10, 100, 5, 12.5), position("IBM", 5, 110, 5, 12.5), position("MSFT", 10, 20, 5, 20.0)},
         1000, "1,765.00", "387.50", "-1,377.50", "-78.05%", "1,387.50"},
        {"a system row counts", {position("S.SYS", 1, 1, 0, 1.0)}, 0, "1.00", "1.00", ".00", "0.00%", "1.00"},
        {"no Watch row: cost only", {position("FUNDX", 10, 10, 1, std::nullopt)}, 0, "101.00", ".00", "-101.00", "",
         ".00"},
        {"zero cost with a value", {position("GIFT", 10, 0, 0, 5.0)}, 0, ".00", "50.00", "50.00", "", "50.00"},
        {"value below a cent", {position("PENNY", 1, 1, 0, 0.001)}, 0, "1.00", ".00", "-1.00", "", ".00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = rk::PortfolioSummary(c.rows, c.cash);
        EXPECT_EQ(f.cost, c.cost);
        EXPECT_EQ(f.value, c.value);
        EXPECT_EQ(f.change, c.change);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_EQ(f.total, c.total);
    }
    // S.SYS is valued in the summary above but not listed, while "SYS" is listed.
    EXPECT_FALSE(rk::IsListedPosition(position("S.SYS", 1, 1, 0, 1.0)));
    EXPECT_TRUE(rk::IsListedPosition(position("SYS", 1, 1, 0, 1.0)));
}

TEST(PortfolioValues, AutoRecalcIntervalIsHalfThePollingPeriodWithinTheTimersRange)
{
    // Each minute of WatchFrequency gives 30,000 ms, half of 60,000, so "1.5" gives 45,000. "3"
    // would give 90,000 and is held at 65,535. A leading number followed by text, as in "2 min",
    // still counts. Zero, negative, empty or non-numeric text gives 0.
    const std::pair<const char*, int> cases[] = {
        {"1", 30000}, {"2", 60000}, {"3", 65535}, {"15", 65535}, {"1.5", 45000}, {"0", 0},
        {"", 0},      {"-1", 0},    {"abc", 0},   {"2 min", 60000},
    };
    for (const auto& [frequency, interval] : cases)
        EXPECT_EQ(rk::AutoRecalcInterval(frequency), interval) << "WatchFrequency \"" << frequency << "\"";
}

TEST(PortfolioValues, CashTextsReadAndShown)
{
    // Blank text reads as 0 and thousands separators are accepted. Trailing letters make the whole
    // text unreadable (nullopt) rather than leaving its leading number.
    EXPECT_EQ(rk::ReadCash(""), 0.0);
    EXPECT_EQ(rk::ReadCash("  "), 0.0);
    EXPECT_EQ(rk::ReadCash("1,234.5"), 1234.5);
    EXPECT_EQ(rk::ReadCash(".00"), 0.0);
    EXPECT_EQ(rk::ReadCash("12abc"), std::nullopt);
    EXPECT_EQ(rk::ReadCash("abc"), std::nullopt);
    // Amounts under one print without a leading zero, as in the grid.
    EXPECT_EQ(rk::CashText(0), ".00");
    EXPECT_EQ(rk::CashText(1000), "1,000.00");
    EXPECT_EQ(rk::CashText(0.5), ".50");
    // PadTwoDecimals only extends a number to two decimals and does not cut extra ones.
    EXPECT_EQ(rk::PadTwoDecimals("-2."), "-2.00");
    EXPECT_EQ(rk::PadTwoDecimals("2.375"), "2.375");
}

// ---- In the database -------------------------------------------------------------------

class PortfolioStore : public ::testing::Test {
protected:
    // Each test gets the database of a fresh temporary install, seeded by SeedWatchList. The tests
    // below expect two portfolios, Growth and Income, with Growth holding purchases of IBM, MSFT
    // and S.SYS.
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        SeedWatchList(*db);
    }
    // Runs a query returning one value, such as a COUNT, and gives it back as an integer.
    long long count(const QString& sql, const QVariantList& params = {})
    {
        return db->scalar(sql, params).toLongLong();
    }
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
};

TEST_F(PortfolioStore, PositionsAreTheNamedPortfoliosPurchasesInTickerAndDateOrder)
{
    // The name is stored as lower-case 'growth' yet loads under "Growth", so the name is matched
    // without regard to case; its earlier date sorts it first among the IBM purchases.
    db->execute("INSERT INTO Portfolio VALUES ('IBM', '2025-06-01', 2, 90, 1, 'growth')");
    // A purchase whose ticker has no Symbol row is not a position.
    db->execute("INSERT INTO Watch (Ticker_symbol, Current_price) VALUES ('NOSYM', 4)");
    // NOSYM gets a Watch row but no Symbol row, so its purchase must be left out of the positions.
    db->execute("INSERT INTO Portfolio VALUES ('NOSYM', '2026-01-01', 1, 1, 0, 'Growth')");
    const auto rows = rk::LoadPortfolioPositions(*db, "Growth");
    QStringList seen;
    for (const auto& p : rows) seen << p.ticker + " " + p.isoDate;
    EXPECT_EQ(seen, QStringList({"IBM 2025-06-01", "IBM 2026-01-05", "IBM 2026-02-05", "MSFT 2026-03-05",
                                 "S.SYS 2026-03-05"}));
    // rows[1] is the seeded IBM purchase of 2026-01-05, and its rowid must equal the one the table
    // gives that purchase.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[1].hasWatch);
    EXPECT_EQ(rows[1].current, 12.5);
    EXPECT_EQ(rows[1].quoteTime, "2026-12-10 16:01:00");
    EXPECT_EQ(rows[1].rowid, count("SELECT rowid FROM Portfolio WHERE Purchase_date = '2026-01-05'"));
    // A name that is no portfolio, and one made of quotes, both match nothing.
    EXPECT_TRUE(rk::LoadPortfolioPositions(*db, "Nobody").empty());
    // A name with an apostrophe is a value like any other.
    EXPECT_TRUE(rk::LoadPortfolioPositions(*db, "x' OR '1'='1").empty());
}

TEST_F(PortfolioStore, CashIsStoredOnlyForAnExistingPortfolio)
{
    // Saving under "growth" and loading under "Growth" reach the same row.
    EXPECT_TRUE(rk::SavePortfolioCash(*db, "growth", 2500.25));
    EXPECT_EQ(rk::LoadPortfolioCash(*db, "Growth"), 2500.25);
    // Unknown and empty names are refused and add no Portf row; the count stays at the seeded two.
    EXPECT_FALSE(rk::SavePortfolioCash(*db, "Nobody", 1));
    EXPECT_FALSE(rk::SavePortfolioCash(*db, "", 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf"), 2);
    EXPECT_EQ(rk::LoadPortfolioCash(*db, "Nobody"), std::nullopt);
}

TEST_F(PortfolioStore, DeleteRemovesPositionsAndPortfolioTogetherOrNothing)
{
    QString why;
    // On failure the reason is written to why and printed with the assertion.
    ASSERT_TRUE(rk::DeletePortfolio(*db, "Growth", &why)) << why.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Growth'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = 'Growth'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Income'"), 1);

    // The portfolio row refuses to go after its positions went: both stay.
    db->execute("CREATE TRIGGER keep_income BEFORE DELETE ON Portf BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The trigger aborts the Portf delete, which comes after the positions' delete. The Income
    // positions must still be there too, so the two deletes stand or fall together.
    EXPECT_FALSE(rk::DeletePortfolio(*db, "Income", &why));
    EXPECT_TRUE(why.contains("Income")) << why.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Income'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = 'Income'"), 1);
    // Dropped so the Portf delete works again for the rest of the test.
    db->execute("DROP TRIGGER keep_income");

    // A name that is no portfolio deletes nothing, not even stray positions.
    db->execute("INSERT INTO Portfolio VALUES ('AAA', '2026-04-01', 1, 1, 0, 'Ghost')");
    // Ghost has a purchase but no Portf row, so the call fails and the stray purchase stays.
    EXPECT_FALSE(rk::DeletePortfolio(*db, "Ghost", &why));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Ghost'"), 1);
    // The question uses CRLF line breaks and has a blank before the question mark.
    EXPECT_EQ(rk::DeletePortfolioQuestion("Growth"),
              "Are you sure you want to delete Growth ?\r\n\r\nIf you do, all Positions held for this portfolio "
              "will also be deleted.");
}

TEST_F(PortfolioStore, NewPortfolioChecksAndLimits)
{
    using R = rk::NewPortfolioResult;
    struct Case {
        const char* name;
        QString portfolio, description;
        R result;
        const char* message;
        QString storedName, storedDescription;   // for Created
    };
    // thirty holds 30 characters and sixty holds 60, more than the 25 and 50 that the columns
    // keep.
    const QString thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    const QString sixty = QString("0123456789").repeated(6);
    // The cases run in order against one database. The "cut to the columns" row, the first 25
    // characters of thirty, must exist before the last case, whose 27 characters cut to the same
    // 25 and so clash. "GROWTH" clashes with the seeded Growth despite the case.
    const Case cases[] = {
        {"blank", "   ", "d", R::Blank, "Portfolio name can't be blank.", {}, {}},
        {"empty", "", "d", R::Blank, "Portfolio name can't be blank.", {}, {}},
        {"apostrophe", "Bob's", "d", R::Apostrophe, "Portfolio name can not contain an apostrophe", {}, {}},
        {"existing, other case", "GROWTH", "d", R::Exists, "Portfolio already exists.", {}, {}},
        {"leading blank kept", " Retire", "Later", R::Created, "", " Retire", "Later"},
        {"cut to the columns", thirty, sixty, R::Created, "", thirty.left(25), sixty.left(50)},
        {"first 25 characters exist", thirty.left(25) + "zz", "d", R::Exists, "Portfolio already exists.", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before each call shows that a refused name writes nothing.
        const long long before = count("SELECT COUNT(*) FROM Portf");
        const auto out = rk::CreatePortfolio(*db, c.portfolio, c.description);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.message, c.message);
        if (c.result == R::Created) {
            // A created portfolio has no cash yet (NULL), and the leading blank of " Retire" is
            // kept rather than trimmed.
            EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = ? AND PortfolioDescription = ? "
                            "AND PortfolioCash IS NULL",
                            {c.storedName, c.storedDescription}),
                      1);
        } else {
            EXPECT_EQ(count("SELECT COUNT(*) FROM Portf"), before);
        }
    }
}

} // namespace
} // namespace rktest
