// The History tab of Symbol Properties and the history row editor: the grid's days,
// texts and order, the chosen day, moved columns, windows of rows, and adding and
// changing a day with what the editor refuses.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/symbols/HistoryGrid.h"
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include "ravenmark/symbols/frmAddEditHistory.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/Format.h"
#include "platform/Twips.h"
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <functional>

using rk::frmAddEditHistory;
using rk::frmWatchProperties;
using rk::HistoryGrid;
using testsupport::ScriptedPrompter;

namespace rktest {
namespace {

// ---- Texts and checks, without windows ------------------------------------------------------

TEST(HistoryTexts, PricesVolumesAndDatesAsTheGridShowsThem)
{
    struct Price { double v; const char* text; };
    const Price prices[] = {{12.5, "12.5"},   {1.5e-05, ".000015"}, {100, "100"},       {0, "0"},
                            {-0.25, "-0.25"}, {123.456789, "123.456789"}, {rk::kNoValue, ""}};
    for (const Price& p : prices) EXPECT_EQ(rk::HistoryPriceText(p.v), p.text) << p.v;

    struct Volume { double v; const char* text; };
    const Volume volumes[] = {{850, "850"}, {0, ""}, {1234567, "1234567"}, {rk::kNoValue, ""}};
    for (const Volume& v : volumes) EXPECT_EQ(rk::HistoryVolumeText(v.v), v.text) << v.v;

    struct Day { const char* iso; const char* text; };
    const Day days[] = {{"2000-01-05", "05 Jan 2000"}, {"2000-01-05 00:00:00", "05 Jan 2000"},
                        {"2026-12-31", "31 Dec 2026"}};
    for (const Day& d : days) EXPECT_EQ(rk::HistoryDateText(d.iso), d.text) << d.iso;

    // What an edit box shows reads back as the very same number, in plain form.
    for (double v : {12.5, 1.5e-05, 0.1 + 0.2, 1234567.0, 1e-12, 1000000.0, 2.5e20}) {
        const QString box = rk::StoredNumberText(v);
        EXPECT_FALSE(box.contains('e', Qt::CaseInsensitive)) << box.toStdString();
        EXPECT_EQ(plat::toNumber(box).value_or(-1), v) << box.toStdString();
    }
}

TEST(HistoryRowChecks, RefusalsNameTheBoxAndGoodInputGivesTheValues)
{
    const QDate today(2026, 12, 10);
    struct Case {
        rk::HistoryRowInput in;
        const char* message;   // empty: accepted
        const char* control;
        const char* iso;
    };
    const Case cases[] = {
        {{"1/6/00", "1", "2", "0.5", "1.5", "100"}, "", "", "2000-01-06"},
        {{"t", "1", "2", "0.5", "1.5", "100"}, "", "", "2026-12-10"},
        {{"06 Jan 2000", "1,234.5", "2", "0", "1.5", "0"}, "", "", "2000-01-06"},
        {{"", "1", "2", "0.5", "1.5", "100"}, "Must be a valid date.", "txtDate", ""},
        {{"13/45/00", "1", "2", "0.5", "1.5", "100"}, "Must be a valid date.", "txtDate", ""},
        // A time names no day.
        {{"5:00", "1", "2", "0.5", "1.5", "100"}, "Must be a valid date.", "txtDate", ""},
        {{"4 PM", "1", "2", "0.5", "1.5", "100"}, "Must be a valid date.", "txtDate", ""},
        {{"1/6/00 16:01", "1", "2", "0.5", "1.5", "100"}, "", "", "2000-01-06"},
        {{"1/6/00", "abc", "2", "0.5", "1.5", "100"}, "Must be numeric.", "txtOpen", ""},
        {{"1/6/00", "1", "", "0.5", "1.5", "100"}, "Must be numeric.", "txtHigh", ""},
        {{"1/6/00", "1", "2", "12abc", "1.5", "100"}, "Must be numeric.", "txtLow", ""},
        {{"1/6/00", "1", "2", "0.5", "N/A", "100"}, "Must be numeric.", "txtClose", ""},
        {{"1/6/00", "1", "2", "0.5", "1.5", "lots"}, "Must be numeric.", "txtVolume", ""},
        {{"1/6/00", "1", "2", "0.5", "0", "100"}, "Closing price can not be zero", "txtClose", ""},
        {{"1/6/00", "1", "2", "0.5", "0.00", "100"}, "Closing price can not be zero", "txtClose", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.date.toStdString() + " / " + c.in.close.toStdString());
        const rk::HistoryRowCheck r = rk::CheckHistoryRow(c.in, today);
        EXPECT_EQ(r.ok, QString(c.message).isEmpty());
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.control, c.control);
        if (r.ok) EXPECT_EQ(r.isoDate, c.iso);
    }
    const rk::HistoryRowCheck r = rk::CheckHistoryRow({"1/6/00", "1,234.5", "2", "0.5", "1.5", "100"}, today);
    EXPECT_EQ(r.open, 1234.5);
    EXPECT_EQ(r.high, 2);
    EXPECT_EQ(r.low, 0.5);
    EXPECT_EQ(r.close, 1.5);
    EXPECT_EQ(r.volume, 100);
}

// ---- The window -----------------------------------------------------------------------------

class HistoryTab : public WatchProgram {
protected:
    // Three days of IBM, stored out of order, and one of MSFT.
    void seedDays()
    {
        auto& db = *rk::gDB;
        // Ticker, date, High, Low, Open, Close, Volume.
        db.execute("INSERT INTO Detail VALUES ('IBM', '2000-01-04', 13.5, 12.5, 12.5, 13.25, 1234567)");
        db.execute("INSERT INTO Detail VALUES ('IBM', '2000-01-03', 13, 12, 12.25, 12.5, 850)");
        db.execute("INSERT INTO Detail VALUES ('IBM', '2000-01-05', 14, 12.75, 13, 1.5e-05, 0)");
        db.execute("INSERT INTO Detail VALUES ('MSFT', '2000-01-05', 1, 1, 1, 1, 1)");
    }
    frmWatchProperties* open(const QString& ticker)
    {
        rk::WatchPropertiesContext c;
        c.ticker = ticker;
        c.tab = rk::TabHistory;
        auto* w = rk::ShowWatchProperties(c);
        EXPECT_NE(w, nullptr);
        if (w) {
            w->activateWindow();
            EXPECT_TRUE(testsupport::waitForActive(w));
        }
        return w;
    }
    static QStringList rowTexts(HistoryGrid* g, int r)
    {
        QStringList s;
        for (int c = 0; c < g->cols(); ++c) s << g->textMatrix(r, c);
        return s;
    }
    static QPoint cellPoint(HistoryGrid* g, int r, int place)
    {
        return g->visualRect(g->historyModel()->index(r - 1, g->columnAt(place))).center();
    }
    static QPoint headerPoint(HistoryGrid* g, int place)
    {
        QHeaderView* h = g->horizontalHeader();
        const int c = g->columnAt(place);
        return {h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2};
    }
    static void clickCell(HistoryGrid* g, int r, int place)
    {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, r, place));
    }
    // Runs `act` on the history row editor once `open` has shown it modally. False when
    // no editor was shown; an editor that `act` leaves open is cancelled (and fails).
    bool withEditor(const std::function<void()>& openIt, const std::function<void(frmAddEditHistory*)>& act)
    {
        bool ran = false;
        QPointer<QTimer> t = new QTimer(qApp);
        t->setInterval(5);
        QObject::connect(t, &QTimer::timeout, t, [&ran, &act, t] {
            auto* e = plat::Forms::findAs<frmAddEditHistory>("frmAddEditHistory");
            if (!e || !e->isVisible()) return;
            t->stop();
            t->deleteLater();
            ran = true;
            QPointer<frmAddEditHistory> ed(e);
            act(e);
            if (ed && ed->isVisible()) {
                ADD_FAILURE() << "the editor was left open";
                ed->cmdCancel_Click();
            }
        });
        t->start();
        openIt();
        if (t) {
            t->stop();
            t->deleteLater();
        }
        return ran;
    }
    static void type(frmAddEditHistory* e, const QStringList& values)
    {
        QLineEdit* boxes[] = {e->txtDate, e->txtOpen, e->txtHigh, e->txtLow, e->txtClose, e->txtVolume};
        for (int i = 0; i < values.size(); ++i) boxes[i]->setText(values[i]);
    }
    QString detail(const QString& ticker)
    {
        QString out;
        auto rs = rk::gDB->openRecordset("SELECT Transaction_date, typeof(High), High, Low, Open, Close, Volume FROM "
                                         "Detail WHERE Ticker_symbol = ? ORDER BY Transaction_date",
                                         plat::RecordsetType::Snapshot, {ticker});
        for (; !rs->eof(); rs->moveNext()) {
            QStringList f;
            for (int c = 0; c < rs->fieldCount(); ++c) f << rs->field(c).toString();
            out += f.join('|') + "\n";
        }
        return out;
    }
};

TEST_F(HistoryTab, ShowsTheTickersDaysNewestFirstUnderTheHeader)
{
    start();
    seedDays();
    rk::AnalysisSince = rk::AnalysisThrough = QDateTime(QDate(1990, 1, 1), QTime());
    auto* w = open("ibm");
    HistoryGrid* g = w->MSFlexGrid1;
    EXPECT_EQ(w->SSTab1->currentIndex(), rk::TabHistory);
    EXPECT_EQ(w->Label1->text(), "Double click a history row to edit it");
    ASSERT_EQ(g->rows(), 5);
    EXPECT_EQ(rowTexts(g, 0), QStringList({"Date", "Open", "High", "Low", "Close", "Volume"}));
    EXPECT_EQ(rowTexts(g, 1), QStringList({"", "", "", "", "", ""}));
    EXPECT_EQ(rowTexts(g, 2), QStringList({"05 Jan 2000", "13", "14", "12.75", ".000015", ""}));
    EXPECT_EQ(rowTexts(g, 3), QStringList({"04 Jan 2000", "12.5", "13.5", "12.5", "13.25", "1234567"}));
    EXPECT_EQ(rowTexts(g, 4), QStringList({"03 Jan 2000", "12.25", "13", "12", "12.5", "850"}));
    EXPECT_EQ(rk::AnalysisSince.date(), QDate(2000, 1, 5));
    EXPECT_EQ(rk::AnalysisThrough.date(), QDate(2000, 1, 3));
    // The header is bold and centred.
    EXPECT_TRUE(g->horizontalHeader()->font().bold());
    EXPECT_EQ(g->historyModel()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter,
              int(Qt::AlignHCenter));
    EXPECT_EQ(g->row(), 0);

    // A ticker without days: only the header and the empty row; the range stays.
    w = open("AAA");
    EXPECT_EQ(w->MSFlexGrid1->rows(), 2);
    EXPECT_EQ(rk::AnalysisSince.date(), QDate(2000, 1, 5));
    EXPECT_EQ(rk::AnalysisThrough.date(), QDate(2000, 1, 3));
    // A new symbol shows no days.
    w = open("");
    EXPECT_EQ(w->MSFlexGrid1->rows(), 2);
}

TEST_F(HistoryTab, ClickChoosesTheDayAndTheHeaderOrEmptyRowChoosesNone)
{
    start();
    seedDays();
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    clickCell(g, 3, 4);   // a price cell of 04 Jan 2000
    EXPECT_EQ(rk::gHistoryDate, "04 JAN 2000");
    EXPECT_EQ(g->row(), 3);
    EXPECT_EQ(g->col(), 0);
    EXPECT_EQ(g->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(g->selectionModel()->selectedIndexes().size(), 6);

    QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, 2));
    EXPECT_EQ(rk::gHistoryDate, "");
    EXPECT_EQ(g->row(), 0);

    clickCell(g, 2, 0);
    EXPECT_EQ(rk::gHistoryDate, "05 JAN 2000");
    clickCell(g, 1, 3);
    EXPECT_EQ(rk::gHistoryDate, "");

    // Delete on the tab takes the chosen day, and the grid loses it.
    clickCell(g, 3, 1);
    {
        ScriptedPrompter p;
        p.expect("Are you sure you want to delete 04 Jan 2000 history for International Business Machines?",
                 plat::vbYes);
        w->cmdDelete->click();
    }
    EXPECT_EQ(detail("IBM").count('\n'), 2);
    ASSERT_EQ(g->rows(), 4);
    EXPECT_EQ(g->textMatrix(2, 0), "05 Jan 2000");
    EXPECT_EQ(g->textMatrix(3, 0), "03 Jan 2000");

    // Leaving the tab puts the current cell back on the header.
    w->setTab(rk::TabCompany);
    EXPECT_EQ(g->row(), 0);
    EXPECT_TRUE(g->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(HistoryTab, MovedColumnKeepsItsValuesUnderItsHeaderThroughRefills)
{
    start();
    seedDays();
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    // Dragging the Date header, or dropping on the Date column, changes nothing.
    struct Drop { int from, to; bool moves; };
    const Drop refused[] = {{0, 3, false}, {3, 0, false}, {2, 2, false}};
    for (const Drop& d : refused) {
        EXPECT_EQ(g->moveColumn(d.from, d.to), d.moves);
        EXPECT_EQ(rowTexts(g, 0), QStringList({"Date", "Open", "High", "Low", "Close", "Volume"}));
    }
    // Volume dropped on Open goes to place 1; the others shift right by one.
    ASSERT_TRUE(g->moveColumn(5, 1));
    const QStringList moved{"Date", "Volume", "Open", "High", "Low", "Close"};
    EXPECT_EQ(rowTexts(g, 0), moved);
    EXPECT_EQ(rowTexts(g, 4), QStringList({"03 Jan 2000", "850", "12.25", "13", "12", "12.5"}));

    // A real drag of a header onto the Date column is refused as well.
    QHeaderView* h = g->horizontalHeader();
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, headerPoint(g, 3));
    QTest::mouseMove(h->viewport(), headerPoint(g, 3) + QPoint(-8, 0));
    QTest::mouseMove(h->viewport(), headerPoint(g, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, headerPoint(g, 0));
    EXPECT_EQ(rowTexts(g, 0), moved);

    // A new day and a refill: every value still under its own header.
    rk::HistoryRowCheck row = rk::CheckHistoryRow({"1/6/00", "20", "21", "19", "20.5", "777"}, QDate());
    ASSERT_EQ(rk::StoreHistoryRow(*rk::gDB, "IBM", row).result, rk::HistoryStore::Added);
    rk::UpdateHistoryGrid();
    EXPECT_EQ(rowTexts(g, 0), moved);
    EXPECT_EQ(rowTexts(g, 2), QStringList({"06 Jan 2000", "777", "20", "21", "19", "20.5"}));
    EXPECT_EQ(rowTexts(g, 5), QStringList({"03 Jan 2000", "850", "12.25", "13", "12", "12.5"}));
    // What the view shows at each place on the screen: the header and the value under it.
    g->horizontalScrollBar()->setValue(0);
    const int y = g->visualRect(g->historyModel()->index(4, 0)).center().y();   // grid row 5
    const QStringList shown5{"03 Jan 2000", "850", "12.25", "13", "12"};
    for (int place = 0; place < 5; ++place) {
        const int c = g->columnAt(place);
        const int x = g->horizontalHeader()->sectionViewportPosition(c) + g->columnWidth(c) / 2;
        EXPECT_EQ(rk::HistoryHeader(g->horizontalHeader()->logicalIndexAt(x)), moved[place]) << place;
        EXPECT_EQ(g->indexAt(QPoint(x, y)).data().toString(), shown5[place]) << place;
    }
    // The click still reads the date from the Date column.
    clickCell(g, 3, 2);
    EXPECT_EQ(rk::gHistoryDate, "05 JAN 2000");
}

TEST_F(HistoryTab, LongHistoryIsReadByWindowsAsTheGridScrolls)
{
    start();
    const int days = rk::HistoryModel::kWindow + 900;
    {
        plat::Transaction t(*rk::gDB);
        QDate d(1990, 1, 1);
        for (int i = 0; i < days; ++i, d = d.addDays(1))
            rk::gDB->execute("INSERT INTO Detail VALUES ('MSFT', ?, ?, 1, 1, 2, ?)", {d, 2.0 + i, double(i)});
        t.commit();
    }
    const QDate newest = QDate(1990, 1, 1).addDays(days - 1);
    auto* w = open("MSFT");
    HistoryGrid* g = w->MSFlexGrid1;
    EXPECT_EQ(g->rows(), 2 + rk::HistoryModel::kWindow);
    EXPECT_TRUE(g->historyModel()->canFetchMore({}));
    // The range covers every day, not only those read so far.
    EXPECT_EQ(rk::AnalysisSince.date(), newest);
    EXPECT_EQ(rk::AnalysisThrough.date(), QDate(1990, 1, 1));
    g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum());
    ASSERT_TRUE(testsupport::waitFor([&] { return g->rows() == 2 + days; }));
    EXPECT_FALSE(g->historyModel()->canFetchMore({}));
    // The windows meet without a gap or a repeat.
    for (int r : {2, 2 + rk::HistoryModel::kWindow - 1, 2 + rk::HistoryModel::kWindow, 1 + days})
        EXPECT_EQ(g->textMatrix(r, 0), rk::HistoryDateText(plat::isoDate(newest.addDays(-(r - 2))))) << r;
    EXPECT_EQ(g->textMatrix(1 + days, 5), "");   // volume 0 of the oldest day
}

// ---- The history row editor --------------------------------------------------------------

TEST_F(HistoryTab, AddStoresNewDaysAndRefusesWhatCannotBeStoredKeepingTheInput)
{
    start();
    seedDays();
    auto* w = open("IBM");
    const QString before = detail("IBM");
    const bool shown = withEditor([&] { w->cmdAdd->click(); }, [&](frmAddEditHistory* e) {
        EXPECT_TRUE(e->addMode());
        EXPECT_EQ(e->windowTitle(), "History - IBM - International Business Machines");
        EXPECT_TRUE(e->txtDate->isVisible());
        EXPECT_FALSE(e->txtSymbol->isVisible());
        EXPECT_EQ(e->txtDate->text(), "");
        for (QLineEdit* b : {e->txtOpen, e->txtHigh, e->txtLow, e->txtClose, e->txtVolume}) EXPECT_EQ(b->text(), "0");

        // Each refusal: its message, nothing stored, the typed values kept, the editor open.
        struct Refusal { QStringList typed; const char* message; const char* title; };
        const Refusal refusals[] = {
            {{"01/05/2000", "1", "2", "1", "1.5", "10"},
             "The history of IBM already has a row for 05 Jan 2000.", "History"},
            {{"1/7/00", "1", "two", "1", "1.5", "10"}, "Must be numeric.", "Edit"},
            {{"1/7/00", "1", "2", "1", "", "10"}, "Must be numeric.", "Edit"},
            {{"1/7/00", "1", "2", "1", "0", "10"}, "Closing price can not be zero", "History"},
            {{"1/32/00", "1", "2", "1", "1.5", "10"}, "Must be a valid date.", "Edit"},
            {{"5:00", "1", "2", "1", "1.5", "10"}, "Must be a valid date.", "Edit"},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.message);
            type(e, r.typed);
            ScriptedPrompter p;
            p.expect(r.message);
            e->cmdOK->click();
            EXPECT_EQ(p.titles.value(0), r.title);
            EXPECT_TRUE(e->isVisible());
            EXPECT_EQ(detail("IBM"), before);
            EXPECT_EQ(e->txtDate->text(), r.typed[0]);
            EXPECT_EQ(e->txtHigh->text(), r.typed[2]);
            EXPECT_EQ(e->txtClose->text(), r.typed[4]);
        }
        // Apply stores the day, refills the grid and empties the boxes for the next one.
        type(e, {"1/7/00", "10.5", "11", "10", "10.75", "5000"});
        e->cmdApply->click();
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(w->MSFlexGrid1->textMatrix(2, 0), "07 Jan 2000");
        EXPECT_EQ(w->MSFlexGrid1->textMatrix(2, 4), "10.75");
        EXPECT_EQ(e->txtDate->text(), "");
        EXPECT_EQ(e->txtClose->text(), "0");
        // "t" is today; OK stores it and closes.
        type(e, {"t", "1", "1", "1", "1", "1"});
        e->cmdOK->click();
        EXPECT_FALSE(e->isVisible());
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(plat::Forms::find("frmAddEditHistory"), nullptr);
    EXPECT_EQ(detail("IBM"), "2000-01-03|real|13|12|12.25|12.5|850\n"
                             "2000-01-04|real|13.5|12.5|12.5|13.25|1234567\n"
                             "2000-01-05|real|14|12.75|13|1.5e-05|0\n"
                             "2000-01-07|real|11|10|10.5|10.75|5000\n"
                             "2026-12-10|real|1|1|1|1|1\n");
    EXPECT_EQ(w->MSFlexGrid1->textMatrix(2, 0), "10 Dec 2026");
    EXPECT_EQ(rk::gReselectHistoryRow, -1);
}

TEST_F(HistoryTab, EditChangesTheChosenDayAndTheGridReselectsIt)
{
    start();
    seedDays();
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    const bool shown = withEditor([&] { QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, 2, 3)); },
                                  [&](frmAddEditHistory* e) {
        EXPECT_FALSE(e->addMode());
        EXPECT_EQ(e->windowTitle(), "History - IBM - International Business Machines - 05 Jan 2000");
        EXPECT_FALSE(e->txtDate->isVisible());
        // The caption may be cut by the title bar: the day shows in the window too.
        EXPECT_TRUE(e->lblDate->isVisible());
        EXPECT_TRUE(e->lblEditDay->isVisible());
        EXPECT_EQ(e->lblEditDay->text(), "05 Jan 2000");
        // The stored values as plain text: the tiny close reads back exactly.
        EXPECT_EQ(e->txtOpen->text(), "13");
        EXPECT_EQ(e->txtHigh->text(), "14");
        EXPECT_EQ(e->txtLow->text(), "12.75");
        EXPECT_EQ(plat::toNumber(e->txtClose->text()).value_or(0), 1.5e-05);
        EXPECT_EQ(e->txtVolume->text(), "0");
        e->txtHigh->setText("15");
        e->cmdApply->click();
        // Applied: the boxes are reset, so a second Apply is refused by the date check.
        EXPECT_EQ(e->txtClose->text(), "0");
        {
            ScriptedPrompter p;
            p.expect("Must be a valid date.");
            e->txtClose->setText("3");
            e->cmdApply->click();
        }
        e->cmdCancel->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(detail("IBM"), "2000-01-03|real|13|12|12.25|12.5|850\n"
                             "2000-01-04|real|13.5|12.5|12.5|13.25|1234567\n"
                             "2000-01-05|real|15|12.75|13|1.5e-05|0\n");
    EXPECT_EQ(g->textMatrix(2, 2), "15");
    // The edited day stays chosen, and the next press on the grid reselects it first.
    EXPECT_EQ(g->row(), 2);
    EXPECT_EQ(rk::gHistoryDate, "05 JAN 2000");
    EXPECT_EQ(rk::gReselectHistoryRow, -1);
    g->setCurrentCell(4, 3);
    rk::gHistoryDate = "stale";
    const QPoint below(5, g->viewport()->height() - 3);   // under the last row
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(rk::gReselectHistoryRow, 0);
    EXPECT_EQ(rk::gHistoryDate, "03 JAN 2000");
    EXPECT_EQ(g->col(), 0);
}

TEST_F(HistoryTab, AddedDayKeepsTheChosenDayChosenAfterTheRefill)
{
    start();
    seedDays();
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    clickCell(g, 3, 0);   // 04 Jan 2000
    ASSERT_TRUE(withEditor([&] { w->cmdAdd->click(); }, [&](frmAddEditHistory* e) {
        type(e, {"1/10/00", "1", "1", "1", "1", "1"});
        // Enter in a box is OK.
        QTest::keyClick(e->txtVolume, Qt::Key_Return);
    }));
    EXPECT_EQ(g->rows(), 6);
    EXPECT_EQ(g->row(), 4);
    EXPECT_EQ(g->textMatrix(g->row(), 0), "04 Jan 2000");
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, QPoint(5, g->viewport()->height() - 3));
    EXPECT_EQ(rk::gHistoryDate, "04 JAN 2000");
}

TEST_F(HistoryTab, LeavingABoxChecksItButLeavingForOkOrApplyLeavesTheCheckToThem)
{
    start();
    seedDays();
    auto* w = open("IBM");
    ASSERT_TRUE(withEditor([&] { w->cmdAdd->click(); }, [&](frmAddEditHistory* e) {
        ASSERT_TRUE(testsupport::waitForActive(e));
        // "t" becomes today's date when the box is left.
        // The editor holds the keyboard focus once the window system has activated it.
        ASSERT_TRUE(testsupport::waitFor([&] {
            e->txtDate->setFocus();
            return QApplication::focusWidget() == e->txtDate;
        }));
        e->txtDate->setText("t");
        e->txtOpen->setFocus();
        EXPECT_EQ(e->txtDate->text(), "12/10/2026");
        {
            ScriptedPrompter p;
            p.expect("Must be numeric.");
            e->txtOpen->setText("abc");
            e->txtHigh->setFocus();
            EXPECT_EQ(p.titles.value(0), "Edit");
        }
        EXPECT_EQ(QApplication::focusWidget(), e->txtOpen);
        // Leaving for Apply: only Apply's own check speaks, once.
        ScriptedPrompter p;
        p.expect("Must be numeric.");
        e->cmdApply->setFocus();
        e->cmdApply->click();
        EXPECT_EQ(p.shown.size(), 1);
        EXPECT_EQ(QApplication::focusWidget(), e->txtOpen);
        e->cmdCancel->click();
    }));
    EXPECT_EQ(detail("IBM").count('\n'), 3);
}

TEST_F(HistoryTab, DoubleClickOnTheHeaderOrTheEmptyRowOpensNothing)
{
    start();
    seedDays();
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    EXPECT_FALSE(withEditor([&] { QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, 1, 2)); },
                            [](frmAddEditHistory*) {}));
    EXPECT_FALSE(withEditor(
        [&] { QTest::mouseDClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, 2)); },
        [](frmAddEditHistory*) {}));
    EXPECT_EQ(plat::Forms::find("frmAddEditHistory"), nullptr);
}

TEST_F(HistoryTab, StoreRefusesADayThatExistsWithAnotherTimeAndAnUnknownTicker)
{
    start();
    seedDays();
    rk::gDB->execute("INSERT INTO Detail VALUES ('MSFT', '2000-01-07 00:00:00', 1, 1, 1, 1, 1)");
    const rk::HistoryRowCheck row = rk::CheckHistoryRow({"1/7/00", "1", "1", "1", "2", "1"}, QDate());
    auto out = rk::StoreHistoryRow(*rk::gDB, "msft", row);
    EXPECT_EQ(out.result, rk::HistoryStore::Refused);
    EXPECT_EQ(out.message, rk::DuplicateDayMessage("MSFT", "2000-01-07"));
    out = rk::StoreHistoryRow(*rk::gDB, "NOSUCH", row);
    EXPECT_EQ(out.result, rk::HistoryStore::Refused);
    EXPECT_TRUE(out.message.contains("NOSUCH")) << out.message.toStdString();
    EXPECT_EQ(detail("NOSUCH"), "");
    // Changing a day that was deleted meanwhile adds it again.
    out = rk::StoreHistoryRow(*rk::gDB, "IBM", row, "1999-12-31");
    EXPECT_EQ(out.result, rk::HistoryStore::Added);
}

TEST_F(HistoryTab, EveryColumnShowsWholeInTheTabWithLongValues)
{
    start();
    auto& db = *rk::gDB;
    // Long but real values: four-digit prices with four decimals, nine-digit volumes
    // (all the volume mask holds), and enough days for the vertical scroll bar.
    db.execute("INSERT INTO Detail VALUES ('IBM', '2000-09-28', 4567.8901, 1234.5678, 2345.6789, 3456.7891, "
               "123456789)");
    for (int i = 1; i <= 40; ++i)
        db.execute("INSERT INTO Detail VALUES ('IBM', ?, 9999.9999, 8888.8888, 7777.7777, 9999.9999, 999999999)",
                   {QDate(2000, 5, 1).addDays(i)});
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    QApplication::processEvents();
    ASSERT_EQ(g->rows(), 43);
    // The grid lies in the tab, and its columns side by side in the grid's viewport.
    QWidget* tab = w->SSTab1->currentWidget();
    EXPECT_TRUE(tab->rect().contains(g->geometry()));
    EXPECT_EQ(g->horizontalScrollBar()->maximum(), 0);
    const QHeaderView* h = g->horizontalHeader();
    int right = 0;
    for (int place = 0; place < g->cols(); ++place) right += g->columnWidth(g->columnAt(place));
    EXPECT_LE(right, g->viewport()->width());
    // Each value, and each header in its bold face, fits its column (a margin at either
    // side and the grid line).
    QFont bold = h->font();
    const QFontMetrics cell(g->font()), head(bold);
    for (int r : {2, 3}) {
        for (int place = 0; place < g->cols(); ++place) {
            const QString text = g->textMatrix(r, place);
            const int width = g->columnWidth(g->columnAt(place));
            EXPECT_LE(cell.horizontalAdvance(text) + 5, width) << text.toStdString();
            EXPECT_LE(head.horizontalAdvance(g->textMatrix(0, place)) + 5, width) << place;
        }
    }
    EXPECT_EQ(g->textMatrix(2, 5), "123456789");
    EXPECT_EQ(g->textMatrix(3, 4), "9999.9999");
}

TEST_F(HistoryTab, EditorShowsTheDayAndPlainNumbersWithItsButtonsInside)
{
    start();
    rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', '2000-01-05', 25000000, 0.000015, 12.5, 1e-07, 1000000)");
    auto* w = open("IBM");
    HistoryGrid* g = w->MSFlexGrid1;
    // The buttons lie in the window, apart, with their captions whole.
    auto checkButtons = [](frmAddEditHistory* e) {
        QRect before;
        for (QPushButton* b : {e->cmdOK, e->cmdCancel, e->cmdApply}) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(e->rect().contains(b->geometry()));
            EXPECT_GT(b->x(), 0);
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text().remove('&')) + 6, b->width());
            if (!before.isNull()) EXPECT_LT(before.right() + 1, b->x());
            before = b->geometry();
        }
    };
    const bool shown = withEditor([&] { QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, 2, 1)); },
                                  [&](frmAddEditHistory* e) {
        EXPECT_EQ(e->lblEditDay->text(), "05 Jan 2000");
        EXPECT_TRUE(e->rect().contains(e->lblEditDay->geometry()));
        // Numbers in plain form, never with an exponent.
        EXPECT_EQ(e->txtVolume->text(), "1000000");
        EXPECT_EQ(e->txtHigh->text(), "25000000");
        EXPECT_EQ(e->txtLow->text(), "0.000015");
        EXPECT_EQ(e->txtClose->text(), "0.0000001");
        EXPECT_EQ(e->txtOpen->text(), "12.5");
        checkButtons(e);
        e->cmdCancel->click();
    });
    EXPECT_TRUE(shown);
    // Add mode: the date box in place of the day.
    const bool added = withEditor([&] { w->cmdAdd->click(); }, [&](frmAddEditHistory* e) {
        EXPECT_TRUE(e->addMode());
        EXPECT_TRUE(e->txtDate->isVisible());
        EXPECT_FALSE(e->lblEditDay->isVisible());
        checkButtons(e);
        e->cmdCancel->click();
    });
    EXPECT_TRUE(added);
}

} // namespace
} // namespace rktest
