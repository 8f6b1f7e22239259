// The chart window in the running program: what it offers, what it draws for each
// request, what it says when there is too little to draw, the online viewer offered
// instead, printing, and every command that opens it.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/Print.h"
#include "platform/Prompter.h"
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QValueAxis>
#include <QWindow>

using namespace rktest;
using rk::ChartMode;
using rk::ChartOrigin;
using rk::ChartRequest;
using rk::frmGraph;

namespace {

// Fixture that seeds the program's database through rk::gDB (Symbol, Detail, WatchHistory and
// Watch rows), opens the chart window through rk::OpenChartWindow, and checks it through its
// widgets, its prompts and the pixels it paints.
class ChartWindow : public WatchProgram {
protected:
    // The program with the local database as the historical chart source.
    void startLocal()
    {
        set("Config", "ChartSource", "LO");
        // The chart source is written before start() so the program already holds it when it
        // starts.
        start();
    }
    // PrintsTheWindowOnTheDefaultPrinter points printing at a file in a temporary folder and turns
    // the printer off. Both are reset here so later tests neither print into a folder that is gone
    // nor find no printer. The base class tears down last.
    void TearDown() override
    {
        plat::setPrintFile({});
        plat::setNoPrinter(false);
        WatchProgram::TearDown();
    }
    // n daily closes of a ticker from `first` on, rising by 1 from `close`.
    void history(const QString& ticker, int n, QDate first = QDate(2026, 11, 2), double close = 10)
    {
        // OR IGNORE skips a Symbol row that would break a constraint, so a ticker can get history
        // twice or already be on file.
        rk::gDB->execute("INSERT OR IGNORE INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {ticker});
        // history("IBM", 3) gives 2026-11-02, -03 and -04 with closes 10, 11 and 12.
        for (int i = 0; i < n; ++i)
            rk::gDB->execute("INSERT INTO Detail VALUES (?, ?, 2, 1, 1, ?, 100)",
                             {ticker, first.addDays(i).toString(Qt::ISODate), close + i});
    }
    // `when` is passed as "yyyy-MM-dd hh:mm:ss" text, the form every test here uses.
    void poll(const QString& symbol, const QString& when, double price = 10)
    {
        rk::gDB->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES (?, ?, ?)",
                         {symbol, price, when});
    }
    void watch(const QString& symbol) { rk::gDB->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {symbol}); }

    // Only mode, origin and symbol are set, and the other fields keep their defaults. An empty
    // symbol asks for no chart.
    static ChartRequest request(ChartMode mode, ChartOrigin origin, const QString& symbol = {})
    {
        ChartRequest r;
        r.mode = mode;
        r.origin = origin;
        r.symbol = symbol;
        return r;
    }
    // Null means the window did not stay open, or what came back was not a frmGraph. The tests
    // read null as "nothing kept on show".
    static frmGraph* open(const ChartRequest& r) { return qobject_cast<frmGraph*>(rk::OpenChartWindow(r)); }
    // Looks the window up by form name and gives null when none is open.
    static frmGraph* graph() { return plat::Forms::findAs<frmGraph>("frmGraph"); }

    static QStringList items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    // Sets the edit text and then presses Return on the box, as a user types and confirms.
    static void enter(frmGraph* g, const QString& typed)
    {
        g->cmbSymbols->setEditText(typed);
        QTest::keyClick(g->cmbSymbols, Qt::Key_Return);
    }
    // setCurrentIndex alone does not emit activated, which the window acts on, so the signal is
    // emitted here. A failed ASSERT returns from this helper only, and the calling test goes on.
    static void chooseDay(frmGraph* g, const QString& text)
    {
        const int i = g->cmbIntraday->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        g->cmbIntraday->setCurrentIndex(i);
        emit g->cmbIntraday->activated(i);
    }

    // A stand-in for the online viewer in the installation folder: it writes each of
    // its arguments on a line of charts-args.txt.
    QString argsFile() const { return install.folder() + "charts-args.txt"; }
    // Writes a shell script named charts into the installation folder. It writes its arguments to
    // a .part file and then renames it. The args file therefore appears whole at once, and
    // viewerArguments, which waits only for the file to exist, never reads half of it.
    void installChartsStandIn()
    {
        QFile f(install.folder() + "charts");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/charts-args.txt.part\"\n"
                "mv \"$(dirname \"$0\")/charts-args.txt.part\" \"$(dirname \"$0\")/charts-args.txt\"\n");
        f.close();
        // Without the execute bits the program could not start the script.
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
    QStringList viewerArguments()
    {
        // "(not started)" never equals an expected argument list, so a viewer that never ran fails
        // the comparison with a readable value.
        if (!testsupport::waitFor([this] { return QFile::exists(argsFile()); })) return {"(not started)"};
        QFile f(argsFile());
        f.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The script ends each argument with a newline, so "XYZ\n" splits into {"XYZ", ""}. The
        // empty last entry is dropped.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    void expectOnlineSource(bool online)
    {
        // "BC" stands for the online source and "LO" for the local one. The setting and the two
        // menu check marks must agree.
        EXPECT_EQ(get("Config", "ChartSource"), online ? "BC" : "LO");
        EXPECT_EQ(m->mnuQOnline->isChecked(), online);
        EXPECT_EQ(m->mnuQLocal->isChecked(), !online);
    }
    void activateWatchWindow()
    {
        m->activateWindow();
        // Inside the MDI area the watch window's parent is a subwindow, which is made active too.
        // The wait then lets the menu commands that follow run with frmRK as the active form.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(rkw->parentWidget())) m->mdiArea->setActiveSubWindow(sub);
        ASSERT_TRUE(testsupport::waitFor([] {
            return plat::Forms::activeForm() && plat::Forms::activeForm()->name() == "frmRK";
        }));
    }
    void selectRow(const QString& symbol)
    {
        const int r = gridRowOf(symbol);
        // A row under 2 fails the test before the grid is touched.
        ASSERT_GE(r, 2) << symbol.toStdString();
        rkw->MSFlexGrid1->setCurrentCell(r, 0);
    }
    // The rows of the chart as painted that hold pixels of the series' line (its blue),
    // with how many such pixels each holds.
    static QMap<int, int> lineRows(frmGraph* g)
    {
        QApplication::processEvents();   // the chart lays itself out on an event
        const QImage shot = g->graph1->viewport()->grab().toImage();
        QMap<int, int> rows;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Counts a pixel only when its blue is well above both its red and its green,
                // which selects the series' line.
                if (c.blue() - c.red() > 60 && c.blue() - c.green() > 30) ++rows[y];
            }
        return rows;
    }
    // The series' line is painted inside the plot area, across most of its width.
    static void expectLineInside(frmGraph* g)
    {
        const QMap<int, int> rows = lineRows(g);
        ASSERT_FALSE(rows.isEmpty()) << "no line on the chart";
        const QRectF plot = g->chart()->plotArea();
        int most = 0;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            // Keeping every line row more than a pixel inside the plot area means a flat series
            // drawn on an axis edge fails.
            EXPECT_GT(it.key(), plot.top() + 1) << "line pixels above the plot area";
            EXPECT_LT(it.key(), plot.bottom() - 1) << "line pixels below the plot area";
            most = std::max(most, it.value());
        }
        // On a plot 400 pixels wide, some row must hold over 200 line pixels. A missing or stubby
        // line fails.
        EXPECT_GT(most, plot.width() / 2) << "the line does not run across the chart";
    }
};

// Tests build polls on this day so that intraday charts find a day to choose.
const QString kToday = "2026-12-10";   // the fixture's today

} // namespace

// With one Detail row there is too little to chart. London and ASX get a plain warning with OK.
// Canada and US Stocks get a yes/no offer of the online viewer, answered No here.
TEST_F(ChartWindow, TooLittleHistoryOffersTheOnlineViewerOnlyOutsideLondonAndAustralasia)
{
    startLocal();
    installChartsStandIn();
    history("XYZ", 1);
    struct Case {
        // Pointer to the main window's menu action that selects the market.
        QAction* rk::frmGlimmerbay::*market;
        int answer;
        bool offered;
    };
    const Case cases[] = {
        {&rk::frmGlimmerbay::mnuLondon, plat::vbOK, false},
        {&rk::frmGlimmerbay::mnuASX, plat::vbOK, false},
        {&rk::frmGlimmerbay::mnuCanada, plat::vbNo, true},
        {&rk::frmGlimmerbay::mnuUSStocks, plat::vbNo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((m->*c.market)->objectName().toStdString());
        (m->*c.market)->trigger();
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Must have at least 2 history records on file to chart.", c.answer);
        // Nothing to keep on show: the window does not stay.
        EXPECT_EQ(open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "XYZ")), nullptr);
        EXPECT_EQ(graph(), nullptr);
        ASSERT_EQ(prompter.shown.size(), 1);
        // Each shown prompt is recorded as "title|text".
        EXPECT_EQ(prompter.shown[0], QString("Chart|") + (c.offered ? rk::kTooFewRowsOnlineText : rk::kTooFewRowsText));
        EXPECT_EQ(prompter.styles[0], c.offered ? plat::vbYesNo | plat::vbQuestion : plat::vbExclamation);
    }
    // Every answer above was OK or No, so the viewer never ran and the source stays local.
    EXPECT_FALSE(QFile::exists(argsFile()));
    expectOnlineSource(false);

    // Yes: the viewer gets the ticker as its one argument, the source turns online
    // with the menu's marks, and the window stays open with nothing drawn.
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Do you want to switch to online charts?", plat::vbYes);
        // US Stocks was the last market chosen, so the offer is made again.
        frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "XYZ"));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->chartTitle(), "");
        EXPECT_EQ(g->series()->count(), 0);
    }
    EXPECT_EQ(viewerArguments(), QStringList({"XYZ"}));
    expectOnlineSource(true);
}

// A chart of IBM is already open when a ticker with one row is typed into its symbol box. The IBM
// chart must survive every answer.
TEST_F(ChartWindow, TooLittleHistoryKeepsTheChartOnShowWhateverTheAnswer)
{
    startLocal();
    history("IBM", 20);
    history("XYZ", 1);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->series()->count(), 20);

    // The viewer cannot be started (none installed): said so; the source stays local.
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Do you want to switch to online charts?", plat::vbYes);
        // On Yes the program tries gAppPath + "charts". No viewer is installed yet, so a second
        // prompt follows.
        prompter.expect("Could not start the program " + rk::gAppPath + "charts.");
        enter(g, "xyz");
        EXPECT_EQ(prompter.titles, QStringList({"Chart", "Chart"}));
    }
    expectOnlineSource(false);
    EXPECT_EQ(g->chartTitle(), "IBM");
    EXPECT_EQ(g->chart()->title(), "IBM");
    EXPECT_EQ(g->series()->count(), 20);
    EXPECT_EQ(g->cmbSymbols->currentText(), "IBM");

    // A ticker with a blank reaches the viewer as one argument.
    installChartsStandIn();
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Do you want to switch to online charts?", plat::vbYes);
        // Typed in lower case with a blank inside. It reaches the viewer in capitals as a single
        // argument.
        enter(g, "brk b");
    }
    EXPECT_EQ(viewerArguments(), QStringList({"BRK B"}));
    expectOnlineSource(true);
    EXPECT_EQ(graph(), g);
    EXPECT_EQ(g->chartTitle(), "IBM");
    EXPECT_EQ(g->series()->count(), 20);
    EXPECT_EQ(g->cmbSymbols->currentText(), "IBM");

    // A database that cannot be read is reported; the window stays usable.
    rk::gDB->execute("ALTER TABLE Detail RENAME TO DetailAway");
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("The chart could not be read");
        enter(g, "MSFT");
        EXPECT_EQ(prompter.titles, QStringList({"Chart"}));
    }
    rk::gDB->execute("ALTER TABLE DetailAway RENAME TO Detail");
    EXPECT_EQ(g->chartTitle(), "IBM");
    enter(g, "IBM");
    EXPECT_EQ(g->series()->count(), 20);
}

TEST_F(ChartWindow, AResultsRequestDrawsOnlyItsRangeAndLeavesTheSymbolBox)
{
    startLocal();
    // 30 closes from 1 Nov: 10 on 1 Nov up to 39 on 30 Nov.
    history("IBM", 30, QDate(2026, 11, 1));
    ChartRequest r = request(ChartMode::Historical, ChartOrigin::Results, "IBM");
    // The range is given end first. From 11 to 20 Nov it covers rows 10 to 19, closes 20 to 29,
    // ten points.
    r.range = rk::ChartDateRange{QDate(2026, 11, 20), QDate(2026, 11, 11)};   // either way round
    frmGraph* g = open(r);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->chartTitle(), "IBM");
    ASSERT_EQ(g->series()->count(), 10);
    EXPECT_EQ(g->series()->at(0).y(), 20);   // 11 Nov, the eleventh close
    EXPECT_EQ(g->series()->at(9).y(), 29);
    // A Results request charts its symbol but does not write it into the symbol box.
    EXPECT_EQ(g->cmbSymbols->currentText(), "");
    // Ten rows: every one labelled, each at its own row.
    EXPECT_EQ(g->labelAxis()->categoriesLabels().size(), 10);
    EXPECT_EQ(g->labelAxis()->categoriesLabels().first(), "11/11/2026");
    // endValue gives the category's position. The tenth label ends at 9, so each row has its own
    // slot.
    EXPECT_EQ(g->labelAxis()->endValue("11/20/2026"), 9);
    // The value axis is whatever HistoricalChartAxis makes of the lowest and highest close drawn,
    // 20 and 29.
    EXPECT_EQ(g->valueAxis()->min(), rk::HistoricalChartAxis({20, 29}).min);
    EXPECT_EQ(g->valueAxis()->max(), rk::HistoricalChartAxis({20, 29}).max);
    // Another symbol from the window itself: all its rows.
    enter(g, "ibm");
    EXPECT_EQ(g->series()->count(), 30);
}

TEST_F(ChartWindow, LowerCaseTypedAndEnterChartsTheTickerInCapitals)
{
    startLocal();
    history("IBM", 25);
    // MSFT gets 12 closes from 50, so its chart cannot be mistaken for IBM's.
    history("MSFT", 12, QDate(2026, 11, 2), 50);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "MSFT"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), "Historical Chart");
    EXPECT_EQ(g->series()->count(), 12);
    g->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(g));
    g->cmbSymbols->setFocus();
    enter(g, "ibm");
    EXPECT_EQ(g->cmbSymbols->currentText(), "IBM");
    EXPECT_EQ(g->chartTitle(), "IBM");
    EXPECT_EQ(g->series()->count(), 25);
    // Focus stays in the box or its line edit after the chart is redrawn.
    EXPECT_TRUE(g->cmbSymbols->hasFocus() || g->cmbSymbols->lineEdit()->hasFocus());
    // 25 rows: rows 1, 3, 5, ... labelled.
    EXPECT_EQ(g->labelAxis()->categoriesLabels().size(), 13);
    // 4 Nov is the third row (2, 3, 4 Nov), so it sits at position 2.
    EXPECT_EQ(g->labelAxis()->endValue("11/04/2026"), 2);
    // An item chosen from the list draws it.
    const int msft = g->cmbSymbols->findText("MSFT");
    ASSERT_GE(msft, 0);
    g->cmbSymbols->setCurrentIndex(msft);
    emit g->cmbSymbols->activated(msft);
    EXPECT_EQ(g->chartTitle(), "MSFT");
    EXPECT_EQ(g->series()->count(), 12);
}

// A typed symbol is the chart's title as typed: the chart reads its title as markup,
// so the title is given to it as text.
TEST_F(ChartWindow, ATitleThatLooksLikeMarkupShowsAsTyped)
{
    startLocal();
    // Tags and an ampersand that the chart would treat as markup if given as rich text.
    const QString symbol = "<B>X</B>&<I>";
    history(symbol, 12);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, symbol));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->chartTitle(), symbol);
    EXPECT_EQ(g->series()->count(), 12);
    QStringList texts;
    // Collects the plain text of every text item in the scene. The title shows as typed only if
    // one item holds the symbol literally.
    for (QGraphicsItem* item : g->graph1->scene()->items())
        if (auto* t = qgraphicsitem_cast<QGraphicsTextItem*>(item)) texts << t->toPlainText();
    EXPECT_TRUE(texts.contains(symbol)) << texts.join(" | ").toStdString();
}

TEST_F(ChartWindow, TheSymbolBoxOffersTheWatchedSymbolsButNotTheSystemRows)
{
    startLocal();
    // Three watched entries: one is a system row, one is in lower case and one is ordinary.
    for (const char* s : {"S.NONE", "s.x", "SPY"}) watch(s);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::Other));
    ASSERT_NE(g, nullptr);   // nothing asked, nothing drawn, nothing said
    const QStringList offered = items(g->cmbSymbols);
    // Lower-case "s.x" is offered as it was stored. IBM and VOD.L are not watched here and are
    // offered as well.
    for (const char* s : {"s.x", "SPY", "IBM", "VOD.L"}) EXPECT_TRUE(offered.contains(s)) << s;
    for (const char* s : {"S.NONE", "S.SYS"}) EXPECT_FALSE(offered.contains(s)) << s;
    // An Other request with no symbol leaves both the box and the title empty.
    EXPECT_EQ(g->cmbSymbols->currentText(), "");
    EXPECT_EQ(g->chartTitle(), "");
}

TEST_F(ChartWindow, TheDayBoxListsEachPolledDayOnceNewestFirst)
{
    startLocal();
    // Three polls on two days, two of them on 9 Jun for different symbols, must give 9 Jun once.
    poll("IBM", "2000-06-09 09:30:00");
    poll("MSFT", "2000-06-09 16:00:00");
    poll("IBM", "2000-06-10 10:00:00");
    frmGraph* g = open(request(ChartMode::Intraday, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), "Intraday Chart");
    EXPECT_FALSE(g->cmbIntraday->isHidden());
    // Days read "dd MMM yyyy", newest first.
    EXPECT_EQ(items(g->cmbIntraday), QStringList({"10 Jun 2000", "09 Jun 2000"}));
    EXPECT_FALSE(g->chosenDay().isValid());   // both are long before today
}

// Which day the intraday box selects on opening, for an index button and for the watch grid. Each
// case starts from an empty WatchHistory.
TEST_F(ChartWindow, TheDayChosenOnOpening)
{
    startLocal();
    struct Case {
        const char* name;
        ChartOrigin origin;
        QString label;                 // the index slot's date label
        std::vector<const char*> days;
        const char* chosen;            // "" = none
    };
    const Case cases[] = {
        {"label day present", ChartOrigin::IndexButton, "09 Jun 2000 10:15", {"2000-06-10", "2000-06-09"}, "09 Jun 2000"},
        {"label day absent", ChartOrigin::IndexButton, "08 Jun 2000 10:15", {"2000-06-10", "2000-06-09"}, ""},
        {"today", ChartOrigin::WatchGrid, {}, {"2026-12-10", "2026-12-09"}, "10 Dec 2026"},
        {"yesterday", ChartOrigin::WatchGrid, {}, {"2026-12-09"}, "09 Dec 2026"},
        {"three days, the newest four days back", ChartOrigin::WatchGrid, {}, {"2026-12-06", "2026-12-05", "2026-12-04"},
         ""},
        {"four days, the newest four days back", ChartOrigin::WatchGrid, {},
         {"2026-12-06", "2026-12-05", "2026-12-04", "2026-12-03"}, "06 Dec 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rk::gDB->execute("DELETE FROM WatchHistory");
        // An index button charts the slot's index: ^DJI for US slot 1. The request's symbol stays
        // "IBM" in every case.
        const QString symbol = c.origin == ChartOrigin::IndexButton ? "^DJI" : "IBM";
        for (const char* d : c.days) {
            poll(symbol, QString(d) + " 10:00:00", 10);
            // Two polls a day, so a chosen day draws two points.
            poll(symbol, QString(d) + " 11:00:00", 11);
        }
        ChartRequest r = request(ChartMode::Intraday, c.origin, "IBM");
        r.indexSlot = 1;
        r.region = rk::Region::US;
        r.indexDateLabel = c.label;
        frmGraph* g = open(r);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->cmbIntraday->currentText(), c.chosen);
        // A chosen day is drawn at once.
        EXPECT_EQ(g->series()->count(), QString(c.chosen).isEmpty() ? 0 : 2);
        EXPECT_EQ(g->cmbSymbols->currentText(), QString(c.chosen).isEmpty() ? "" : symbol);
    }
}

TEST_F(ChartWindow, OnePollIsNotEnoughTwoAreAChart)
{
    startLocal();
    // A single poll today is one point, too few to draw.
    poll("IBM", kToday + " 10:00:00", 100.5);
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Not enough data to show intraday chart.");
    frmGraph* g = open(request(ChartMode::Intraday, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);   // the day box stays to choose another day
    EXPECT_EQ(prompter.shown, QStringList({"Chart|" + rk::IntradayNotEnoughDataMessage()}));
    EXPECT_EQ(prompter.styles, QList<int>({plat::vbExclamation}));
    EXPECT_EQ(g->series()->count(), 0);
    // The box keeps the requested symbol because no chart is on show to take its symbol back from.
    EXPECT_EQ(g->cmbSymbols->currentText(), "IBM");   // no chart whose symbol to restore

    poll("IBM", kToday + " 14:35:00", 99);
    chooseDay(g, "10 Dec 2026");
    ASSERT_EQ(g->series()->count(), 2);
    EXPECT_EQ(g->chartTitle(), "IBM - Dec 10 2026");
    EXPECT_EQ(g->labelAxis()->categoriesLabels(), QStringList({"10:00:00", "14:35:00"}));
    // The expected bounds are the lowest poll, 99, less 1% (98.01) and the highest, 100.5, plus 1%
    // (101.505, shown as 101.51).
    EXPECT_EQ(g->valueAxis()->min(), 98.01);
    EXPECT_EQ(g->valueAxis()->max(), 101.51);
    // Choosing the day with two polls brings no further prompt.
    EXPECT_EQ(prompter.shown.size(), 1);
}

// A flat series is drawn: a day whose polls are all 0 and a history whose closes are
// all 0 get an axis around 0 (not 0 to 0, nor 900 to 900.01) and their line shows
// inside the chart; a flat day at an ordinary price keeps its axis.
TEST_F(ChartWindow, AFlatDayOrHistoryIsDrawnInsideItsAxis)
{
    startLocal();
    watch("FLAT");
    // FLAT is added to Symbol directly because history() is not used for it.
    rk::gDB->execute("INSERT INTO Symbol VALUES ('FLAT', 'Company', 'NYSE', 'NONE')");
    for (const char* t : {" 10:00:00", " 11:00:00", " 12:00:00", " 13:00:00"}) {
        poll("FLAT", kToday + t, 0);
        poll("IBM", kToday + t, 25);
    }
    // Five Detail rows of zeros give a flat historical series at 0.
    for (int d = 0; d < 5; ++d)
        rk::gDB->execute("INSERT INTO Detail VALUES ('FLAT', ?, 0, 0, 0, 0, 0)",
                         {QDate(2026, 11, 2).addDays(d).toString(Qt::ISODate)});

    frmGraph* g = open(request(ChartMode::Intraday, ChartOrigin::WatchGrid, "FLAT"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->series()->count(), 4);
    // A zero series gets the bounds -0.01 and 0.01 rather than an empty range.
    EXPECT_EQ(g->valueAxis()->min(), -0.01);
    EXPECT_EQ(g->valueAxis()->max(), 0.01);
    expectLineInside(g);

    enter(g, "IBM");   // 25 all day
    ASSERT_EQ(g->chartTitle(), "IBM - Dec 10 2026");
    // 25 all day gives 25 less and plus 1%: 24.75 and 25.25.
    EXPECT_EQ(g->valueAxis()->min(), 24.75);
    EXPECT_EQ(g->valueAxis()->max(), 25.25);
    expectLineInside(g);

    // g now points at the window this request opens, and the earlier pointer is not used again.
    g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "FLAT"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->series()->count(), 5);
    EXPECT_EQ(g->valueAxis()->min(), -0.01);
    EXPECT_EQ(g->valueAxis()->max(), 0.01);
    expectLineInside(g);
}

TEST_F(ChartWindow, AnUnwatchedTypedSymbolIsReportedAndTheChartOnShowStays)
{
    startLocal();
    for (const char* s : {"IBM", "ZZZ", "^DJI"}) {
        poll(s, kToday + " 10:00:00", 10);
        // Both rows are kept and each gets its own category, so two labels show.
        poll(s, kToday + " 10:00:00", 11);   // two polls in the same second, each its own row
    }
    frmGraph* g = open(request(ChartMode::Intraday, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->chartTitle(), "IBM - Dec 10 2026");
    EXPECT_EQ(g->labelAxis()->categoriesLabels().size(), 2);
    {
        testsupport::ScriptedPrompter prompter;
        // ZZZ has polls but is not watched, so the window refuses it and keeps the IBM chart.
        prompter.expect("is not setup in Ravenmark");
        enter(g, "zzz");
        EXPECT_EQ(prompter.shown,
                  QStringList({"Chart|The symbol ZZZ is not setup in Ravenmark and therefore has no intraday quotes."}));
    }
    EXPECT_EQ(g->cmbSymbols->currentText(), "IBM");
    EXPECT_EQ(g->chartTitle(), "IBM - Dec 10 2026");
    // An index code passes, whoever opened the window.
    enter(g, "^DJI");
    EXPECT_EQ(g->chartTitle(), "^DJI - Dec 10 2026");
}

// Each intraday button on the watch window charts the index that its slot holds for the market
// view chosen, on the day in the slot's date label.
TEST_F(ChartWindow, TheIntradayButtonsChartTheIndexOfTheirSlotInTheView)
{
    startLocal();
    for (const char* s : {"^TSE", "^DJI", "UKX.L", "^IXIC"}) {
        poll(s, kToday + " 10:00:00", 10);
        poll(s, kToday + " 10:15:00", 11);
    }
    struct Case {
        const char* name;
        std::function<void()> view;
        QToolButton* rk::frmRK::*button;
        QLabel* rk::frmRK::*label;
        const char* symbol;
    };
    const Case cases[] = {
        {"Canada, slot 1", [this] { rkw->chkCanada->setChecked(true); }, &rk::frmRK::intraDOW, &rk::frmRK::lblDOWDate,
         "^TSE"},
        {"Canada, slot 2", [this] { rkw->chkCanada->setChecked(true); }, &rk::frmRK::intraNASDAQ,
         &rk::frmRK::lblNASDAQDate, "^DJI"},
        {"U.S. and Mutuals, slot 1",
         [this] {
             rkw->chkStocks->setChecked(true);
             rkw->chkMutualFunds->setChecked(true);
         },
         &rk::frmRK::intraDOW, &rk::frmRK::lblDOWDate, "^DJI"},
        {"London, slot 1", [this] { rkw->chkLondon->setChecked(true); }, &rk::frmRK::intraDOW, &rk::frmRK::lblDOWDate,
         "UKX.L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activateWatchWindow();
        c.view();
        (rkw->*c.label)->setText("10 Dec 2026 10:15");
        // Cleared so the check below proves the button set it.
        rk::ViewMode = "";
        (rkw->*c.button)->click();
        EXPECT_EQ(rk::ViewMode, "Intraday");
        frmGraph* g = graph();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->cmbSymbols->currentText(), c.symbol);
        EXPECT_EQ(g->chartTitle(), QString(c.symbol) + " - Dec 10 2026");
        EXPECT_EQ(g->series()->count(), 2);
        // Clicking the button leaves focus on it in the watch window, not in the chart.
        EXPECT_EQ(QApplication::focusWidget(), rkw->*c.button);   // kept in the watch window
    }
}

// Opening a chart sets ViewMode to "Graph" or "Intraday". Typing a symbol or choosing a day inside
// the window must leave whatever value ViewMode holds untouched.
TEST_F(ChartWindow, TheWindowNeitherReadsNorChangesViewMode)
{
    startLocal();
    history("IBM", 20);
    history("MSFT", 20);
    for (const char* s : {"IBM", "MSFT"}) {
        poll(s, kToday + " 10:00:00", 10);
        poll(s, kToday + " 11:00:00", 11);
    }
    for (const QString mode : {"", "Graph", "Intraday"}) {
        SCOPED_TRACE(mode.toStdString());
        frmGraph* h = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "IBM"));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(rk::ViewMode, "Graph");
        // Each pass sets a different value to be kept, including empty and the other mode's.
        rk::ViewMode = mode;
        enter(h, "MSFT");
        EXPECT_EQ(h->chartTitle(), "MSFT");
        EXPECT_EQ(h->windowTitle(), "Historical Chart");
        EXPECT_TRUE(h->cmbIntraday->isHidden());
        EXPECT_TRUE(h->lblIntraday->isHidden());
        EXPECT_EQ(rk::ViewMode, mode);

        frmGraph* d = open(request(ChartMode::Intraday, ChartOrigin::WatchGrid, "IBM"));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(rk::ViewMode, "Intraday");
        rk::ViewMode = mode;
        enter(d, "MSFT");
        chooseDay(d, "10 Dec 2026");
        EXPECT_EQ(d->chartTitle(), "MSFT - Dec 10 2026");
        EXPECT_EQ(d->windowTitle(), "Intraday Chart");
        EXPECT_EQ(rk::ViewMode, mode);
    }
}

TEST_F(ChartWindow, ItsControlsAndPlace)
{
    startLocal();
    frmGraph* g = open(request(ChartMode::Intraday, ChartOrigin::Other));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->isDialog());
    EXPECT_EQ(g->parentWidget(), nullptr);   // a window of its own, not in the main window
    EXPECT_FALSE(g->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(g->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum sizes make the window fixed in size.
    EXPECT_EQ(g->minimumSize(), g->maximumSize());
    EXPECT_EQ(g->cmdPrint->toolTip(), " Print graph ");
    EXPECT_EQ(g->lblIntraday->text(), "Choose date from available intraday data");
    EXPECT_EQ(g->Label1->text(), "Symbol");
    EXPECT_EQ(g->cmdCancel->text(), "&Close");
    EXPECT_TRUE(g->cmbSymbols->isEditable());
    EXPECT_FALSE(g->cmbIntraday->isEditable());
    EXPECT_EQ(g->chartView()->objectName(), "graph1");
    // Every control inside the window, the print button over the chart and nothing else overlapping.
    const QRect client = g->rect();
    // Pairs among these must not overlap. The chart and the print button are left out because the
    // button sits over the chart.
    QList<QWidget*> below = {g->lblIntraday, g->cmbIntraday, g->cmbSymbols, g->Label1, g->cmdCancel};
    for (QWidget* w : below + QList<QWidget*>{g->graph1, g->cmdPrint})
        EXPECT_TRUE(client.contains(w->geometry())) << w->objectName().toStdString();
    for (QWidget* a : below)
        for (QWidget* b : below)
            if (a != b) EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << a->objectName().toStdString() << " " << b->objectName().toStdString();
    g->cmdCancel->click();
    // The window may close after the click returns, so the test waits for it to go.
    EXPECT_TRUE(testsupport::waitFor([] { return graph() == nullptr; }));
}

TEST_F(ChartWindow, PrintsTheWindowOnTheDefaultPrinter)
{
    startLocal();
    history("IBM", 40);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    // Printing goes into this PDF instead of to a printer.
    plat::setPrintFile(pdf);
    g->cmdPrint->click();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess render;
    // pdftoppm must be on the PATH. It renders the page at 40 dpi into page.png so the print can
    // be checked by its pixels.
    render.start("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    int inked = 0, blue = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Dark pixels count as ink. Bluish ones count as the price line.
            if (c.lightness() < 200) ++inked;
            if (c.blue() > c.red() + 40) ++blue;   // the price line
        }
    EXPECT_GT(inked, 300);   // the frame, the grid, the labels and the buttons
    EXPECT_GT(blue, 20);

    // With no printer the click prompts instead of printing.
    plat::setNoPrinter(true);
    testsupport::ScriptedPrompter prompter;
    prompter.expect("There is no default printer.");
    g->cmdPrint->click();
    EXPECT_EQ(prompter.shown, QStringList({"Chart|There is no default printer."}));
}

TEST_F(ChartWindow, EveryCommandOpensTheWindowAfreshWithItsSymbol)
{
    startLocal();
    history("IBM", 20);
    history("AAA", 20);
    for (const char* s : {"IBM", "AAA"}) {
        poll(s, kToday + " 10:00:00", 10);
        poll(s, kToday + " 11:00:00", 11);
    }
    // QPointer turns null when the window it tracks is deleted. Comparing against it then fails
    // only if the same window came back.
    QPointer<frmGraph> before;
    auto opened = [&](const char* caption, const char* symbol) {
        frmGraph* g = graph();
        ASSERT_NE(g, nullptr);
        EXPECT_NE(g, before.data());   // the one open before was closed
        EXPECT_TRUE(g->isVisible());
        EXPECT_EQ(g->windowTitle(), caption);
        EXPECT_EQ(g->cmbSymbols->currentText(), symbol);
        // 20 history rows or 2 polls, depending on which chart the caption names.
        EXPECT_EQ(g->series()->count(), QString(caption) == "Historical Chart" ? 20 : 2);
        // A frame of its own that the main window owns: it stays above the main window.
        EXPECT_TRUE(g->isWindow());
        ASSERT_NE(g->windowHandle(), nullptr);
        // The window's transient parent is the main window, which keeps it above that window.
        EXPECT_EQ(g->windowHandle()->transientParent(), m->windowHandle());
        before = g;
    };
    // The grid's popup and the Charts menu, over the watch grid.
    struct Case { QAction* rk::frmGlimmerbay::*item; const char* caption; const char* mode; };
    const Case grid[] = {
        {&rk::frmGlimmerbay::mnuGraph, "Historical Chart", "Graph"},
        {&rk::frmGlimmerbay::mnuIntraday, "Intraday Chart", "Intraday"},
        {&rk::frmGlimmerbay::mnuHistoricalCharts, "Historical Chart", "Graph"},
        {&rk::frmGlimmerbay::mnuIntradayCharts, "Intraday Chart", "Intraday"},
    };
    for (const Case& c : grid) {
        SCOPED_TRACE((m->*c.item)->objectName().toStdString());
        activateWatchWindow();
        selectRow("IBM");
        // Cleared so each command is seen to set the mode itself.
        rk::ViewMode = "";
        (m->*c.item)->trigger();
        EXPECT_EQ(rk::ViewMode, c.mode);
        opened(c.caption, "IBM");
    }
    // Symbol Properties' buttons, and the Charts menu while it is the active window.
    activateWatchWindow();
    selectRow("AAA");
    m->mnuSymbol->trigger();
    auto* props = plat::Forms::findAs<rk::frmWatchProperties>("frmWatchProperties");
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(props->txtSymbol->text(), "AAA");
    ASSERT_NE(props->windowHandle(), nullptr);
    EXPECT_EQ(props->windowHandle()->transientParent(), m->windowHandle());
    // The grid now selects IBM, yet the properties buttons chart AAA, the symbol of the properties
    // form.
    selectRow("IBM");
    props->cmdHistoricalGraph->click();
    opened("Historical Chart", "AAA");
    props->cmdIntradayGraph->click();
    opened("Intraday Chart", "AAA");
    props->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(props));
    // With the properties form active, the Charts menu also charts its symbol, AAA.
    m->mnuHistoricalCharts->trigger();
    opened("Historical Chart", "AAA");
}

// F1 in the chart window opens the help page at the charts' topic, wherever the
// focus is in the window.
TEST_F(ChartWindow, F1OpensTheHelpPageAtTheChartsTopic)
{
    startLocal();
    history("IBM", 3);
    frmGraph* g = open(request(ChartMode::Historical, ChartOrigin::WatchGrid, "IBM"));
    ASSERT_NE(g, nullptr);
    g->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(g));
    // Records what the program asks the shell to open instead of opening it.
    RecordingShell shell;
    for (QWidget* w : std::initializer_list<QWidget*>{g->cmbSymbols, g->cmdCancel}) {
        w->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == w; }));
        // One F1 from each focused control, so two openings are expected.
        QTest::keyClick(w, Qt::Key_F1);
    }
    // The help file with the charts' topic as fragment.
    const QString topic = rk::gHelpFile + "#topic12000";
    EXPECT_EQ(shell.opened, QStringList({topic, topic}));
    EXPECT_TRUE(g->isVisible());   // the window stays as it was
}
