// The index panel: the three slots of each region, their texts, colours and the
// historical-chart buttons.
#include "ravenmark/watch/fncUpdateMarket.h"
#include "platform/Database.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using namespace rk;

namespace {

// Each test opens the install's database and sets the quote rows the slots read. It then reads the
// Market and Index tables into the two row lists that ComputeIndexPanel takes. The tests pass
// these lists in, so later changes to the tables don't reach them.
class IndexPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        // Sets the value, change, open and time of one Market row, chosen by its symbol. A null
        // QVariant time leaves the row with no time, and the slot then shows an empty date.
        auto m = [this](const char* code, QVariant value, QVariant change, QVariant open, QVariant time) {
            db->execute("UPDATE Market SET Market_value = ?, Market_change = ?, Market_open = ?, Market_time = ? "
                        "WHERE Market_symbol = ?",
                        {value, change, open, time, code});
        };
        m("NYSE", 10500.25, -25.5, 10525.75, "2026-12-10 16:05:00");
        // The open here is not value minus change, so the expected 1.25% (12.5 / 1000) shows the
        // percent is taken against the open. Against the value it would be 0.5%.
        m("NASDAQ", 2500.0, 12.5, 1000.0, "2026-12-10 16:06:00");
        // All zeros and no time: the first Australasia slot shows "0" for value, change and
        // percent, with no % sign and no date.
        m("ASX", 0.0, 0.0, 0.0, QVariant());
        // With open 0 the percent can't come from the open; the expected slot still shows -0.50%
        // for a change of -10 on a value of 2000.
        m("NEWZEALAND", 2000.0, -10.0, 0.0, "2026-12-10 17:00:00");
        m("HANGSENG", 15000.0, 150.0, 14850.0, "2026-12-10 04:00:00");
        m("TORONTO", 7000.5, 30.0, 6970.5, "2026-12-10 16:10:00");
        m("LONDON", 6000.0, 0.5, 5999.5, "2026-12-10 16:35:00");
        m("FRANKFURT", 5000.0, -1.0, 5001.0, "2026-12-10 17:30:00");
        // With this row gone, London's second slot is not filled and keeps what it showed.
        db->execute("DELETE FROM Market WHERE Market_symbol = 'PARIS'");
        // The U.S. third slot reads this Index row: value 1400 with change 0 and open 0 gives
        // "0.00%", unlike the all-zero Market row's bare "0".
        db->execute("UPDATE \"Index\" SET Index_value = 1400, Index_change = 0, Index_open = 0, "
                    "Index_time = '2026-12-10 16:07:00' WHERE Index_symbol = 'SP500'");
        // A Market row named like the Index row never fills the U.S. third slot.
        market = ReadIndexRows(*db, "Market");
        market.push_back({"SP500", 1.0, 1.0, 1.0, QVariant()});
        index = ReadIndexRows(*db, "Index");
    }
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    std::vector<IndexRow> market, index;
};

// Builds a filled slot; the leading true marks it as filled, which a default IndexSlot is not.
IndexSlot slot(QString value, QString change, QString pct, bool negative, QString date)
{
    return IndexSlot{true, value, change, pct, negative, date};
}

TEST_F(IndexPanelTest, SlotsPerRegion)
{
    const IndexSlot keep{};   // not filled: the slot keeps what it showed
    struct Case {
        Region region;
        std::array<IndexSlot, 3> expect;
        std::array<bool, 3> charts;
    };
    // -0.24% is -25.5 / 10525.75 = -0.242% rounded to two places. The negative change sets the
    // negative flag.
    const IndexSlot dow = slot("10500.25", "-25.5", "-0.24%", true, "10 Dec 2026 16:05");
    const IndexSlot nasdaq = slot("2500", "12.5", "1.25%", false, "10 Dec 2026 16:06");
    // Canada reuses the U.S. first two slots as its second and third and charts only those.
    // Australasia and London chart no slot.
    const std::vector<Case> cases = {
        {Region::US, {dow, nasdaq, slot("1400", "0", "0.00%", false, "10 Dec 2026 16:07")}, {true, true, true}},
        {Region::Australasia,
         {slot("0", "0", "0", false, ""), slot("2000", "-10", "-0.50%", true, "10 Dec 2026 17:00"),
          slot("15000", "150", "1.01%", false, "10 Dec 2026 04:00")},
         {false, false, false}},
        {Region::Canada, {slot("7000.5", "30", "0.43%", false, "10 Dec 2026 16:10"), dow, nasdaq}, {false, true, true}},
        {Region::London,
         {slot("6000", "0.5", "0.01%", false, "10 Dec 2026 16:35"), keep,
          slot("5000", "-1", "-0.02%", true, "10 Dec 2026 17:30")},
         {false, false, false}},
        {Region::None, {keep, keep, keep}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const IndexPanel p = ComputeIndexPanel(c.region, market, index);
        for (int i = 0; i < 3; ++i) {
            // Names the region's number and the 1-based slot in any failure message.
            SCOPED_TRACE(QString("region %1 slot %2").arg(int(c.region)).arg(i + 1).toStdString());
            EXPECT_EQ(p.slot[size_t(i)], c.expect[size_t(i)]);
            EXPECT_EQ(p.chartEnabled[size_t(i)], c.charts[size_t(i)]);
        }
    }
}

TEST(IndexPanelCaptions, PerRegion)
{
    // The comparison is exact, so the leading spaces in the captions must match as they stand.
    EXPECT_EQ(SlotCaptions(Region::US), (std::array<QString, 3>{" DOW30", "NASDAQ", "S&P500"}));
    EXPECT_EQ(SlotCaptions(Region::Australasia), (std::array<QString, 3>{"  AORD", "  NZ40", "   HKG"}));
    EXPECT_EQ(SlotCaptions(Region::Canada), (std::array<QString, 3>{"TSE300", "DOW30", "NASDQ"}));
    EXPECT_EQ(SlotCaptions(Region::London), (std::array<QString, 3>{"FTSE100", " CAC40", " DAX30"}));
    // The historical charts name the index each slot shows.
    EXPECT_EQ(HistoricalChartCaption(Region::US, 1), "Dow Jones Industrial Average (DJIA)");
    EXPECT_EQ(HistoricalChartCaption(Region::US, 2), "NASDAQ Composite (NASDAQ)");
    EXPECT_EQ(HistoricalChartCaption(Region::US, 3), "S&P 500 (SP500)");
    // A slot with no historical chart gives an empty caption.
    EXPECT_EQ(HistoricalChartCaption(Region::Canada, 1), "");
    EXPECT_EQ(HistoricalChartCaption(Region::Canada, 2), "Dow Jones Industrial Average (DJIA)");
    EXPECT_EQ(HistoricalChartCaption(Region::Canada, 3), "NASDAQ Composite (NASDAQ)");
    EXPECT_EQ(HistoricalChartCaption(Region::London, 1), "");
}

TEST(IndexPanelSlot, EmptyValuesDoNotFail)
{
    // Every quote field is null; filling must read them as zero and give the same slot as an
    // all-zero row.
    const IndexSlot s = FillIndexSlot({"NYSE", QVariant(), QVariant(), QVariant(), QVariant()});
    EXPECT_EQ(s, slot("0", "0", "0", false, ""));
}

} // namespace

// ---------------------------------------------------------------- the panel in the window

#include "tests/ravenmark/test_watch_fixture.h"
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace {

class IndexPanelWindow : public rktest::WatchProgram {};

// For each region, every caption must fit its label, its right-aligned text must start at least
// two pixels right of the chart button, and the label must end before the value box.
TEST_F(IndexPanelWindow, CaptionsShowWholeAndClearOfTheChartButtons)
{
    start();
    QStringList seen;
    for (QRadioButton* region : {rkw->chkStocks, rkw->chkASX, rkw->chkCanada, rkw->chkLondon}) {
        region->setChecked(true);
        const struct { QLabel* caption; QToolButton* chart; QLineEdit* box; } slots3[] = {
            {rkw->lblIDX1, rkw->cmdDowChart, rkw->txtDJIA},
            {rkw->lblIDX2, rkw->cmdNASDAQChart, rkw->txtNASDAQ},
            {rkw->lblIDX3, rkw->cmdSP500Chart, rkw->txtSP500},
        };
        for (const auto& s : slots3) {
            seen << s.caption->text();
            SCOPED_TRACE(s.caption->text().toStdString());
            const QRect r = s.caption->geometry();
            const int textWidth = QFontMetrics(s.caption->font()).horizontalAdvance(s.caption->text());
            EXPECT_LE(textWidth, s.caption->contentsRect().width());   // the whole caption shows
            // Right-aligned: the text starts this far from the label's right edge.
            const int textLeft = r.right() + 1 - textWidth;
            EXPECT_GE(textLeft, s.chart->geometry().right() + 3);      // a gap before it, not touching
            EXPECT_FALSE(r.intersects(s.chart->geometry()));
            EXPECT_LT(r.right(), s.box->geometry().left());
        }
    }
    // These confirm that the U.S. and London captions were among those measured.
    EXPECT_TRUE(seen.contains("S&P500"));
    EXPECT_TRUE(seen.contains("FTSE100"));
}

// What a tooltip shows: it is given as markup that shows its text as it stands.
QString tipShown(const QString& tip)
{
    QTextDocument d;
    d.setHtml(tip);
    // Rich text is compared by the plain text it renders to, so escaped characters count as the
    // characters they stand for; other text is compared as it is.
    return Qt::mightBeRichText(tip) ? d.toPlainText() : tip;
}

// An index value too wide for its box shows from its start, the whole text in the
// box's tooltip.
TEST_F(IndexPanelWindow, HugeValuesShowFromTheirStart)
{
    start();
    rkw->chkStocks->setChecked(true);
    // A change of -1e308 over an open of 1e60 gives a percent near -1e250. That is far wider than
    // the box, and its fixed-notation text begins "-1000".
    rk::gDB->execute("UPDATE Market SET Market_value = 1e308, Market_change = -1e308, Market_open = 1e60 "
                     "WHERE Market_symbol = 'NYSE'");
    rk::UpdateMarket();
    for (QLineEdit* e : {rkw->txtDJIA, rkw->txtChangeDJIA, rkw->txtPct1}) {
        SCOPED_TRACE(e->objectName().toStdString());
        // A cursor at 0 keeps the start of the number in view.
        EXPECT_EQ(e->cursorPosition(), 0);
        // Only a value wider than its box has to carry its whole text in the tooltip.
        if (e->fontMetrics().horizontalAdvance(e->text()) > e->contentsRect().width())
            EXPECT_EQ(tipShown(e->toolTip()), e->text());
    }
    EXPECT_TRUE(rkw->txtPct1->text().startsWith("-1000"));
    EXPECT_EQ(tipShown(rkw->txtPct1->toolTip()), rkw->txtPct1->text());
}

} // namespace
