// The watch grid's fill: which symbols each view lists, the text of every quote
// column, and the decoration (realtime bold, shading, a negative change red and bold).
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/Format.h"
#include "tests/support/TestSupport.h"
#include "tests/support/YearFields.h"
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace rk;

namespace {

// Headers for the twelve grid columns; the empty first one heads the symbol column. The fill shows
// this row all bold.
const QStringList kHeader = {"", "Current", "Change", "Chg %", "Volume", "Bid", "Ask",
                             "High", "Low", "Date/Time", "Open", "Prv Cls"};

// Each test gets a fresh temporary database seeded with the watch list. It starts from the U.S.
// view "M", the default column positions, stocks shown, and a realtime list written as a count
// followed by comma-terminated names.
class GridFill : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        rktest::SeedWatchList(*db);
        us.view = "M";
        us.columnPositions = DefaultColumnPositions();
        us.realtimeSymbols = "2,MSFT,IBM,";
        us.stocks = true;
    }
    QStringList symbols(const WatchGridView& v)
    {
        QStringList s;
        // ReadWatchRows returns only data rows, without header or blank row, so column 0 gives the
        // symbols in view order.
        for (const QStringList& r : ReadWatchRows(*db, v)) s << r[0];
        return s;
    }
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    WatchGridView us;
};

struct ExpectedRow {
    QStringList texts;
    QList<int> bold;   // columns shown bold
    QList<int> red;    // columns shown red
};

TEST_F(GridFill, USViewCellByCell)
{
    const std::vector<ExpectedRow> expected = {
        {kHeader, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
        {QStringList(12, QString()), {}, {}},
        {{"AAA", "3", ".0", "0.00%", "100", "", "", "3", "3", "05 Jan 2000 16:01", "3.", "3"}, {}, {}},
        {{"IBM", "12.5", "0.25", "2.04%", "750", "", "", "12.75", "", "10 Dec 2026 16:01", "12.", "12.25"}, {0}, {}},
        {{"MSFT", "20", "-.5", "-2.5%", "750", "19.9", "20.1", "21", "19.5", "10 Dec 2026 15:59", "", "20.5"},
         {0, 2, 3},
         {2, 3}},
        {{"XYZ", "0", "0", "0.00%", "0", "", "", "", "", "", "", ""}, {}, {}},
    };
    // The grid is the header row, a blank row, then one row per symbol in sorted order. A realtime
    // symbol is bold. A falling row has its change and percent red and bold. The percent comes
    // from change over previous close when none is stored: 0.25 / (12.5 - 0.25) gives 2.04%. Prv
    // Cls is current minus change, a volume of 749.6 shows as 750, and a zero low shows empty.
    const std::vector<GridRow> grid = ComputeWatchGrid(*db, us, kHeader);
    ASSERT_EQ(grid.size(), expected.size());
    for (size_t r = 0; r < grid.size(); ++r) {
        for (int c = 0; c < kGridCols; ++c) {
            const GridCell& cell = grid[r][size_t(c)];
            SCOPED_TRACE(QString("row %1 col %2").arg(r).arg(c).toStdString());
            EXPECT_EQ(cell.text, expected[r].texts[c]);
            EXPECT_EQ(cell.bold, expected[r].bold.contains(c));
            EXPECT_EQ(cell.fore, expected[r].red.contains(c) ? kColorRed : kColorBlack);
            // Backgrounds alternate from the header: even rows light, odd rows the system colour.
            EXPECT_EQ(cell.back, r % 2 == 0 ? kShadeLight : kShadeSystem);
        }
    }
}

TEST_F(GridFill, CellTextsOfTheOtherRegions)
{
    WatchGridView v = us;
    v.stocks = false;
    v.asx = true;
    v.mutuals = true;
    // The Australasia region takes in both exchanges listed. Percents are computed as before: -0.2
    // / 15.3 gives -1.31%, and 0.1 / 7.9 gives 1.27%.
    const std::vector<QStringList> rows = ReadWatchRows(*db, v);
    const std::vector<QStringList> expected = {
        {"A.BHP", "15.1", "-.2", "-1.31%", "1200", "", "", "15.4", "15", "10 Dec 2026 16:00", "15.3", "15.3"},
        {"FPA.NZ", "8", "0.1", "1.27%", "10", "", "", "8.1", "7.9", "10 Dec 2026 16:00", "7.9", "7.9"},
        // A change in exponent form, a stored percent whose sign follows the change.
        {"FUNDX", "10.25", ".00001", "1.5%", "0", "", "", "", "", "09 Dec 2026 00:00", "", "10.24999"},
    };
    EXPECT_EQ(rows, expected);

    v.asx = false;
    v.mutuals = false;
    v.canada = true;
    // 0.5 / 4.5 gives 11.11% and -0.05 / 0.55 gives -9.09%; the open mask drops a leading zero, as
    // ".55" shows.
    EXPECT_EQ(ReadWatchRows(*db, v),
              (std::vector<QStringList>{
                  {"ABC.TO", "5", "0.5", "11.11%", "300", "", "", "5", "4.5", "10 Dec 2026 16:00", "4.5", "4.5"},
                  {"DEF.V", "0.5", "-.05", "-9.09%", "2000", "", "", "0.55", "0.5", "10 Dec 2026 16:00", ".55",
                   ".55"}}));
    v.canada = false;
    v.london = true;
    // 2 / 148 gives 1.35%. The open shows "148." under the price mask, while Prv Cls shows "148".
    EXPECT_EQ(ReadWatchRows(*db, v),
              (std::vector<QStringList>{{"VOD.L", "150", "2", "1.35%", "5000", "", "", "151", "147",
                                         "10 Dec 2026 16:30", "148.", "148"}}));
}

TEST_F(GridFill, WhichSymbolsEachViewLists)
{
    struct Case {
        const char* name;
        std::function<void(WatchGridView&)> set;
        QStringList symbols;
    };
    // Realtime-only matching is case-sensitive and an empty list shows nothing. Portfolio names
    // match without case, and the portfolio view ignores realtime-only. Turning off stocks with no
    // other region still lists the U.S. symbols. An empty view acts as the portfolio view, and a
    // name containing a quote matches nothing.
    const std::vector<Case> cases = {
        {"U.S.", [](WatchGridView&) {}, {"AAA", "IBM", "MSFT", "XYZ"}},
        {"U.S. and mutuals", [](WatchGridView& v) { v.mutuals = true; }, {"AAA", "FUNDX", "IBM", "MSFT", "XYZ"}},
        {"mutuals alone", [](WatchGridView& v) { v.stocks = false; v.mutuals = true; }, {"FUNDX"}},
        {"no region, no mutuals", [](WatchGridView& v) { v.stocks = false; }, {"AAA", "IBM", "MSFT", "XYZ"}},
        {"Australasia and mutuals",
         [](WatchGridView& v) { v.stocks = false; v.asx = true; v.mutuals = true; },
         {"A.BHP", "FPA.NZ", "FUNDX"}},
        {"realtime only", [](WatchGridView& v) { v.realtimeOnly = true; }, {"IBM", "MSFT"}},
        {"realtime only, empty list",
         [](WatchGridView& v) { v.realtimeOnly = true; v.realtimeSymbols = "0,"; },
         {}},
        {"realtime only is case-sensitive",
         [](WatchGridView& v) { v.realtimeOnly = true; v.realtimeSymbols = "1,ibm,"; },
         {}},
        {"portfolio: each symbol once, no system rows",
         [](WatchGridView& v) { v.view = "P"; v.portfolio = "Growth"; },
         {"IBM", "MSFT"}},
        {"portfolio name compared without case",
         [](WatchGridView& v) { v.view = "P"; v.portfolio = "income"; },
         {"AAA"}},
        {"portfolio ignores realtime only",
         [](WatchGridView& v) { v.view = "P"; v.portfolio = "Growth"; v.realtimeOnly = true; v.realtimeSymbols = "0,"; },
         {"IBM", "MSFT"}},
        {"empty view is the portfolio view", [](WatchGridView& v) { v.view = ""; v.portfolio = ""; }, {}},
        {"portfolio name with a quote",
         [](WatchGridView& v) { v.view = "P"; v.portfolio = "x' OR '1'='1"; },
         {}},
    };
    for (const Case& c : cases) {
        // Each case edits a copy, so no setting carries into the next case.
        WatchGridView v = us;
        c.set(v);
        EXPECT_EQ(symbols(v), c.symbols) << c.name;
    }
}

TEST_F(GridFill, ColumnOrderDecidesTextsAndColours)
{
    // "Chg %" first and "Change" last: both still red and bold on a falling row.
    us.columnPositions = "Chg %,Volume,Current,Bid,Ask,High,Low,Date/Time,Open,Prv Cls,Change";
    us.realtimeSymbols = "0,";
    const std::vector<GridRow> grid = ComputeWatchGrid(*db, us, QStringList(12, QString()));
    // Index 4 is the falling symbol: header, blank, then two symbols sort before it.
    const GridRow& msft = grid[4];
    ASSERT_EQ(msft[0].text, "MSFT");
    EXPECT_EQ(msft[1].text, "-2.5%");
    EXPECT_EQ(msft[11].text, "-.5");
    // Colour and weight follow the column's name, not its position.
    for (int c = 1; c < kGridCols; ++c) {
        const bool marked = c == 1 || c == 11;
        EXPECT_EQ(msft[size_t(c)].fore, marked ? kColorRed : kColorBlack) << c;
        EXPECT_EQ(msft[size_t(c)].bold, marked) << c;
    }
    // The realtime list is empty here, so the symbol cell is not bold.
    EXPECT_FALSE(msft[0].bold);

    // A short list repeats its last name; a name outside the vocabulary keeps its
    // column empty so the other columns stay under their headers.
    us.columnPositions = "Current,Nonsense,Volume";
    const QStringList ibm = ReadWatchRows(*db, us)[1];
    // Current fills column 1, the unknown name leaves column 2 empty, and Volume fills column 3
    // and every column after it.
    EXPECT_EQ(ibm, (QStringList{"IBM", "12.5", "", "750", "750", "750", "750", "750", "750", "750", "750", "750"}));
    // No names at all: the symbol alone.
    us.columnPositions = "";
    EXPECT_EQ(ReadWatchRows(*db, us)[1], (QStringList{"IBM", "", "", "", "", "", "", "", "", "", "", ""}));
}

TEST_F(GridFill, WithoutAlternateRowsEveryRowHasTheSystemColour)
{
    us.varyRowColor = false;
    for (const GridRow& row : ComputeWatchGrid(*db, us, kHeader))
        for (const GridCell& cell : row) EXPECT_EQ(cell.back, kShadeSystem);
}

TEST(GridCellTexts, MasksAndRules)
{
    // Fills a WatchQuote by field index: 2 current, 6 change, 14 stored percent, 7 open and 11
    // bid, with 10 set to zero.
    auto quote = [](double cur, double chg, QVariant pct = "0", double open = 0, double bid = 0) {
        WatchQuote q;
        q[2] = cur;
        q[6] = chg;
        q[14] = pct;
        q[7] = open;
        q[11] = bid;
        q[10] = 0.0;
        return q;
    };
    struct Case {
        const char* column;
        WatchQuote q;
        QString text;
    };
    // A zero change shows ".0" with a price but "0" when the price is zero. The percent takes the
    // change's sign, and a stored "%" is accepted. With no stored percent it is computed: 1 / (10
    // - 1) gives 11.11%. A zero open or bid shows empty, and Prv Cls is current minus change,
    // empty at zero.
    const std::vector<Case> cases = {
        {"Change", quote(5, 0), ".0"},
        {"Chg %", quote(5, 0), "0.00%"},
        {"Change", quote(0, 0), "0"},
        {"Chg %", quote(0, 0), "0.00%"},
        {"Chg %", quote(10, -1, "2.5"), "-2.5%"},
        {"Chg %", quote(10, 1, "-2.5"), "2.5%"},
        {"Chg %", quote(10, 1, "2.5%"), "2.5%"},
        {"Chg %", quote(10, -1, "2.5%"), "-2.5%"},
        {"Chg %", quote(10, 1, QVariant()), "11.11%"},
        {"Open", quote(12, 0, "0", 12), "12."},
        {"Open", quote(12, 0, "0", 0), ""},
        {"Prv Cls", quote(12, 0), "12"},
        {"Prv Cls", quote(0, 0), ""},
        {"Bid", quote(12, 0, "0", 0, 0), ""},
        {"Bid", quote(12, 0, "0", 0, 0.00001), ".00001"},
        {"Current", quote(0.00002, 0), ".00002"},
        {"Change", quote(3, 0.00002), ".00002"},
        {"Change", quote(-1, 0), "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(WatchCellText(c.column, c.q), c.text) << c.column << " " << c.text.toStdString();
}

TEST(GridCellTexts, GridMasksFormatAsTheMaskFormatter)
{
    // The values include cases near rounding boundaries, tiny magnitudes near the last masked
    // decimal, and very large magnitudes.
    std::vector<double> values = {0, 0.5, -0.5, 12, 12.5, 0.25, 749.5, 749.4999, 0.00001, 0.000004, 0.000005,
                                  -0.000005, 1e-9, 123456789.5, 2.675, 1.005, 99.999999995, -1.25, 0.0525,
                                  -0.015, 1e15, 3.0000000049, 0.999999999};
    // Adds 2999 more values spread across roughly -37.5 to 62.5, each nudged by i * 1e-7 so nearly
    // all are distinct.
    for (int i = 1; i < 3000; ++i) values.push_back((i * 7919 % 100003) / 1000.0 - 37.5 + i * 1e-7);
    // ASSERT stops at the first mismatch instead of reporting thousands of failures.
    for (double v : values)
        for (auto m : {GridMask::Price8, GridMask::Price5, GridMask::Change5, GridMask::Change8, GridMask::Whole,
                       GridMask::Percent})
            ASSERT_EQ(GridNumber(v, m), plat::formatNumber(v, GridMaskText(m))) << v << " " << GridMaskText(m).toStdString();
}

TEST(GridCellTexts, QuoteTimes)
{
    EXPECT_EQ(QuoteTimeText("05/Jan/2000 4:01PM"), "05 Jan 2000 16:01");
    EXPECT_EQ(QuoteTimeText("05.Jan.2000 4:01 AM"), "05 Jan 2000 04:01");
    // Seconds are dropped, and a date without a time gets 00:00.
    EXPECT_EQ(QuoteTimeText("2026-12-10 09:05:33"), "10 Dec 2026 09:05");
    EXPECT_EQ(QuoteTimeText("12/10/2026"), "10 Dec 2026 00:00");
    EXPECT_EQ(QuoteTimeText("2026-12-10 09:05"), "10 Dec 2026 09:05");
    EXPECT_EQ(QuoteTimeText("2026-02-30 09:05:00"), "2026-02-30 09:05:00");   // no such day: shown as stored
    EXPECT_EQ(QuoteTimeText(""), "");
    EXPECT_EQ(QuoteTimeText("not a date"), "not a date");
    // Two-digit years by the window about the clock's year.
    for (const testsupport::YearTable& t : testsupport::kYearTables) {
        // Fixing the clock's year makes the two-digit-year window repeatable.
        const testsupport::ScopedClock clock(t.clockYear);
        for (const testsupport::YearField& y : t.fields)
            EXPECT_EQ(QuoteTimeText(QString("6/9/%1 4:01PM").arg(y.field)), QString("09 Jun %1 16:01").arg(y.year))
                << y.field << " in " << t.clockYear;
    }
}

} // namespace

namespace {

// A "1" followed by `zeros` zeros: ones(2) is "100".
QString ones(int zeros) { return "1" + QString(zeros, '0'); }

TEST(GridCellTexts, NumbersAtTheEndsOfTheRangeShowWhole)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double max = std::numeric_limits<double>::max();
    struct Case {
        double v;
        GridMask mask;
        QString text;
    };
    // Huge values are written out in full, keeping each mask's decimal tail. A Percent value times
    // 100 would overflow, so 1e308 shows as ones(310) + ".00%". Infinite and NaN values show
    // empty.
    const std::vector<Case> cases = {
        {1e308, GridMask::Price8, ones(308) + "."},
        {-1e308, GridMask::Price8, "-" + ones(308) + "."},
        {1e60, GridMask::Price5, ones(60) + "."},
        {1e308, GridMask::Change5, ones(308) + ".0"},
        {-1e60, GridMask::Change8, "-" + ones(60) + ".0"},
        {1e308, GridMask::Whole, ones(308)},
        // The hundredfold of a percent overflows: the point moves two places instead.
        {1e308, GridMask::Percent, ones(310) + ".00%"},
        {-1e308, GridMask::Percent, "-" + ones(310) + ".00%"},
        {1e56, GridMask::Percent, ones(58) + ".00%"},
        {inf, GridMask::Price8, ""},
        {-inf, GridMask::Percent, ""},
        {nan, GridMask::Whole, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridNumber(c.v, c.mask), c.text) << c.v << " " << GridMaskText(c.mask).toStdString();
        EXPECT_EQ(plat::formatNumber(c.v, GridMaskText(c.mask)), c.text) << c.v;
    }
    // The largest and smallest doubles in every mask, as the mask formatter gives them.
    for (double v : {max, -max, std::numeric_limits<double>::denorm_min(), 9.99999999999999e307})
        for (auto m : {GridMask::Price8, GridMask::Price5, GridMask::Change5, GridMask::Change8, GridMask::Whole,
                       GridMask::Percent}) {
            const QString t = GridNumber(v, m);
            EXPECT_EQ(t, plat::formatNumber(v, GridMaskText(m))) << v;
            // The bound allows a sign, at most 311 integer digits, a point, eight decimals and a
            // percent sign.
            EXPECT_LE(t.size(), 1 + 311 + 1 + 8 + 1) << v;
        }
    // The largest double has 309 integer digits.
    EXPECT_EQ(GridNumber(max, GridMask::Whole).size(), 309);
}

// A quote service's huge or infinite numbers stored in every price field: the fill
// shows each whole, by its column's rule, and no cell fails.
TEST_F(GridFill, HugeAndInfiniteValuesInEveryPriceField)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Field {
        const char* column;   // the Watch column
        const char* header;   // the grid column showing it
    };
    const Field fields[] = {{"Current_price", "Current"}, {"Price_change", "Change"}, {"Day_open", "Open"},
                            {"Day_high", "High"},         {"Day_low", "Low"},         {"Day_volume", "Volume"},
                            {"Bid_price", "Bid"},         {"Ask_price", "Ask"}};
    // What the field's own column shows, by value: 1e308, -1e308, 1e60, +inf (no value).
    const std::map<QString, std::array<QString, 4>> shown = {
        {"Current", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", "0"}},
        {"Change", {ones(308) + ".0", "-" + ones(308) + ".0", ones(60) + ".0", ".0"}},
        {"Open", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", ""}},
        {"High", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", ""}},
        {"Low", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", ""}},
        {"Volume", {ones(308), "0", ones(60), "0"}},
        {"Bid", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", ""}},
        {"Ask", {ones(308) + ".", "-" + ones(308) + ".", ones(60) + ".", ""}},
    };
    const double values[] = {1e308, -1e308, 1e60, inf};
    const QStringList names = ColumnNames(us.columnPositions);
    for (const Field& f : fields) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(f.column) + " = " + std::to_string(values[i]));
            // Resetting the row before each pass leaves only one field extreme at a time.
            db->execute("UPDATE Watch SET Current_price = 12.5, Price_change = 0.25, Day_open = 12, Day_high = 12.75, "
                        "Day_low = 0, Day_volume = 750, Bid_price = 0, Ask_price = 0 WHERE Ticker_symbol = 'IBM'");
            db->execute(QString("UPDATE Watch SET %1 = ? WHERE Ticker_symbol = 'IBM'").arg(f.column), {values[i]});
            std::vector<GridRow> grid;
            ASSERT_NO_THROW(grid = ComputeWatchGrid(*db, us, kHeader));
            // A header, a blank row, and the four U.S. symbols.
            ASSERT_EQ(grid.size(), 6u);
            const GridRow& ibm = grid[3];
            ASSERT_EQ(ibm[0].text, "IBM");
            // names lists the data columns in order, so adding 1 skips the symbol column.
            const int col = int(names.indexOf(f.header)) + 1;
            EXPECT_EQ(ibm[size_t(col)].text, shown.at(f.header)[size_t(i)]);
            for (const GridCell& cell : ibm) EXPECT_LE(cell.text.size(), 320);
            // With the default positions, column 3 is the percent, and it must still end with "%"
            // whatever field is extreme.
            EXPECT_TRUE(ibm[3].text.endsWith('%'));
        }
    }
}

} // namespace
