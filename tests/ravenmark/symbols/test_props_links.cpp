// Where Symbol Properties leads: the browser pages, the chart window or the chart
// program, the portfolio window and the new-portfolio dialog, each told what to show
// through ViewMode and the window's ticker box.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/symbols/fncPropsLinks.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using rk::frmWatchProperties;

namespace rktest {
namespace {

// What a window that another part of the program builds saw while it loaded.
struct Seen {
    int loads = 0;
    QString viewMode, ticker;
};

// Stands in for a window reached from Symbol Properties: it records what it reads on
// load and, as the browser window does, can take ViewMode's request.
class TargetWindow : public plat::Form {
public:
    TargetWindow(const QString& name, Seen& seen, bool consumesViewMode)
        : plat::Form(name), seen_(seen), consumes_(consumesViewMode)
    {
    }
    void Form_Load() override
    {
        ++seen_.loads;
        seen_.viewMode = rk::ViewMode;
        if (auto* p = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties"))
            seen_.ticker = p->txtSymbol->text();
        if (consumes_) rk::ViewMode.clear();
    }
private:
    Seen& seen_;
    bool consumes_;
};

class PropsLinks : public WatchProgram {
protected:
    void registerTarget(const QString& name, Seen& seen, bool consumes = false)
    {
        plat::Forms::registerFactory(name, [name, &seen, consumes] { return new TargetWindow(name, seen, consumes); });
    }
    frmWatchProperties* open(const QString& ticker, int tab)
    {
        rk::WatchPropertiesContext c;
        c.ticker = ticker;
        c.tab = tab;
        return rk::ShowWatchProperties(c);
    }
    // A chart program in the installation folder that writes its argument count and
    // arguments, one a line, to a file beside it.
    QString installFakeCharts() { return install.installRecordingProgram("charts"); }
    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static QStringList items(QComboBox* c)
    {
        QStringList s;
        for (int i = 0; i < c->count(); ++i) s << c->itemText(i);
        return s;
    }
};

TEST_F(PropsLinks, BrowserButtonsOpenAFreshBrowserOnTheirPage)
{
    start();
    Seen seen;
    registerTarget("frmBrowser", seen, true);
    auto* w = open("IBM", rk::TabCompany);
    ASSERT_NE(w, nullptr);
    struct Case { QPushButton* button; const char* tip; const char* page; };
    const Case cases[] = {{w->cmdNews, "News", "News"},
                          {w->cmdResearch, "Research", "Research"},
                          {w->cmdMessageBoard, "Message Board", "Messages"}};
    int loads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(c.button->toolTip(), c.tip);
        // A second press replaces the open browser with a freshly loaded one.
        for (int press = 0; press < 2; ++press) {
            plat::Form* before = plat::Forms::find("frmBrowser");
            c.button->click();
            EXPECT_EQ(seen.loads, ++loads);
            EXPECT_EQ(seen.viewMode, c.page);
            EXPECT_EQ(seen.ticker, "IBM");
            EXPECT_EQ(rk::ViewMode, "");
            plat::Form* now = plat::Forms::find("frmBrowser");
            ASSERT_NE(now, nullptr);
            EXPECT_NE(now, before);
            EXPECT_TRUE(now->isVisible());
        }
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(plat::Forms::find("frmWatchProperties"), w);
}

TEST_F(PropsLinks, ChartButtonsFollowTheChartSource)
{
    start();
    Seen graph;
    registerTarget("frmGraph", graph);
    const QString args = installFakeCharts();
    auto* w = open("IBM", rk::TabHistory);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cmdHistoricalGraph->toolTip(), "Historical chart");
    EXPECT_EQ(w->cmdIntradayGraph->toolTip(), "Intraday chart");
    EXPECT_TRUE(w->cmdIntradayGraph->isVisible());   // IBM has a watch

    // Local charts: the chart window opens for the daily history of the ticker.
    set("Config", "ChartSource", "LO");
    w->cmdHistoricalGraph->click();
    EXPECT_EQ(graph.loads, 1);
    EXPECT_EQ(graph.viewMode, "Graph");
    EXPECT_EQ(graph.ticker, "IBM");
    w->cmdIntradayGraph->click();
    EXPECT_EQ(graph.loads, 2);
    EXPECT_EQ(graph.viewMode, "Intraday");
    EXPECT_EQ(rk::ViewMode, "Intraday");   // the chart window leaves it

    // The chart program: started with the ticker as its one argument; the open chart window goes.
    set("Config", "ChartSource", "BC");
    w->cmdHistoricalGraph->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(args); }));
    EXPECT_EQ(readAll(args), "1\nIBM\n");
    EXPECT_EQ(rk::ViewMode, "Graph");
    EXPECT_EQ(plat::Forms::find("frmGraph"), nullptr);
    EXPECT_EQ(graph.loads, 2);

    // Any other source opens nothing.
    w->cmdIntradayGraph->click();
    ASSERT_EQ(graph.loads, 3);
    set("Config", "ChartSource", "XX");
    w->cmdHistoricalGraph->click();
    EXPECT_EQ(graph.loads, 3);
    EXPECT_EQ(plat::Forms::find("frmGraph"), nullptr);
    EXPECT_EQ(rk::ViewMode, "Graph");
    EXPECT_EQ(m->StatusBar1->currentMessage(), "");
}

TEST_F(PropsLinks, ChartProgramTakesATickerWithBlanksAndQuotesAsOneArgument)
{
    start();
    const QString args = installFakeCharts();
    const QString ticker = "BRK B'\"$X";
    rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Odd ticker', 'NYSE', 'NONE')", {ticker});
    set("Config", "ChartSource", "BC");
    auto* w = open(ticker, rk::TabHistory);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->txtSymbol->text(), ticker);
    EXPECT_FALSE(w->cmdIntradayGraph->isVisible());   // no watch, no intraday chart
    w->cmdHistoricalGraph->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(args); }));
    EXPECT_EQ(readAll(args), "1\n" + ticker + "\n");
}

TEST_F(PropsLinks, MissingChartProgramIsReportedInTheStatusBar)
{
    start();
    set("Config", "ChartSource", "BC");
    auto* w = open("IBM", rk::TabHistory);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(QFile::exists(install.folder() + "charts"));
    w->cmdHistoricalGraph->click();
    EXPECT_EQ(m->StatusBar1->currentMessage(), rk::ProgramNotStartedText(install.folder() + "charts"));
    EXPECT_TRUE(m->StatusBar1->currentMessage().contains("charts"));
    // The panels of running jobs are left alone, and the window stays as it was.
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->txtSymbol->text(), "IBM");
    EXPECT_EQ(w->SSTab1->currentIndex(), rk::TabHistory);
}

TEST_F(PropsLinks, ButtonsOfWindowsNotBuiltDoNothing)
{
    start();
    for (const char* name : {"frmBrowser", "frmGraph", "frmPortfolio", "frmNewPortfolio"})
        plat::Forms::registerFactory(name, {});
    set("Config", "ChartSource", "LO");
    auto* w = open("IBM", rk::TabCompany);
    ASSERT_NE(w, nullptr);
    rk::ViewMode = "Symbol";
    for (QPushButton* b : {w->cmdNews, w->cmdResearch, w->cmdMessageBoard, w->cmdHistoricalGraph,
                           w->cmdIntradayGraph, w->cmdPortfolio}) {
        b->click();
        EXPECT_EQ(rk::ViewMode, "Symbol") << b->objectName().toStdString();
    }
    for (const char* name : {"frmBrowser", "frmGraph", "frmPortfolio", "frmNewPortfolio"})
        EXPECT_EQ(plat::Forms::find(name), nullptr) << name;
    EXPECT_TRUE(w->isVisible());
}

TEST_F(PropsLinks, PortfolioButtonReloadsThePortfolioWindowBesideSymbolProperties)
{
    start();
    Seen seen;
    registerTarget("frmPortfolio", seen);
    auto* w = open("IBM", rk::TabPositions);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cmdPortfolio->text(), "&Portfolio");
    rk::ViewMode = "Positions";
    w->cmdPortfolio->click();
    w->cmdPortfolio->click();
    EXPECT_EQ(seen.loads, 2);
    EXPECT_EQ(seen.viewMode, "Positions");   // left as it was
    EXPECT_EQ(rk::ViewMode, "Positions");
    ASSERT_NE(plat::Forms::find("frmPortfolio"), nullptr);
    EXPECT_TRUE(plat::Forms::find("frmPortfolio")->isVisible());
    EXPECT_EQ(plat::Forms::find("frmWatchProperties"), w);
    EXPECT_TRUE(w->isVisible());
}

// A new-portfolio dialog that creates `name` (when not empty) and closes.
class NewPortfolioStandIn : public plat::Form {
public:
    explicit NewPortfolioStandIn(QString name) : plat::Form("frmNewPortfolio"), name_(std::move(name)) {}
    void Form_Load() override
    {
        QTimer::singleShot(0, this, [this] {
            if (!name_.isEmpty()) rk::gDB->execute("INSERT INTO Portf VALUES (?, 'new', 0)", {name_});
            plat::Forms::unload(this);
        });
    }
private:
    QString name_;
};

TEST_F(PropsLinks, NewPortfolioRefillsTheListKeepingTheChoice)
{
    start();
    auto* w = open("IBM", rk::TabPositions);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cmdNew->text(), "&New Portfolio");
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    struct Case { const char* created; QStringList names; };
    const Case cases[] = {{"Retirement", {"Growth", "Income", "Retirement"}},
                          {"", {"Growth", "Income", "Retirement"}}};   // cancelled
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        const QString created = c.created;
        int shown = 0;
        plat::Forms::registerFactory("frmNewPortfolio", [created, &shown] {
            ++shown;
            return new NewPortfolioStandIn(created);
        });
        w->cmdNew->click();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(items(w->cmbPortfolio), c.names);
        EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    }
    // Without the dialog the list is still read again.
    plat::Forms::registerFactory("frmNewPortfolio", {});
    rk::gDB->execute("INSERT INTO Portf VALUES ('Bonds', 'b', 0)");
    w->cmbPortfolio->setCurrentText("Income");
    w->cmdNew->click();
    EXPECT_EQ(items(w->cmbPortfolio), QStringList({"Growth", "Income", "Retirement", "Bonds"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Income");
    // A name no longer there is not shown.
    rk::gDB->execute("DELETE FROM Portfolio WHERE PortfName = 'Income'");
    rk::gDB->execute("DELETE FROM Portf WHERE PortfolioName = 'Income'");
    w->cmdNew->click();
    EXPECT_EQ(items(w->cmbPortfolio), QStringList({"Growth", "Retirement", "Bonds"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "");
}

} // namespace
} // namespace rktest
