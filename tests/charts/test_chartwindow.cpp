// The chart viewer's window against a loopback quick-chart service (quote-sim's pages
// and images unless a test sets its own).
#include "charts/frmChart.h"
#include "charts/fncQuickChart.h"
#include "platform/Database.h"
#include "platform/Print.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "tests/charts/ChartSite.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

using charts::frmChart;
using testsupport::ScriptedPrompter;
using testsupport::waitFor;

namespace {

class ChartWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install.setService("QuickChart", site.url());
        QFile::copy(QStringLiteral(GLB_SOURCE_DIR) + "/ravenmark/pages/pleasewait.html", install.folder() + "pleasewait.html");
        plat::Settings::write("Ravenmark", "General", "AppPath", install.folder());
        site.setDatabase(install.dbPath());
        auto db = plat::Database::open(install.dbPath());
        for (const char* s : {"S.NONE", "A.BHP", "VOD.L", "BHP.NZ", "RY.TO", "IBM"})
            db->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {QString(s)});
    }
    void TearDown() override
    {
        if (w) plat::Forms::unload(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        plat::setPrintFile({});
        plat::setNoPrinter(false);
    }

    // The window loaded and shown; its start-up tick comes at the next event-loop pass
    // unless the delay is given.
    frmChart* open(const QString& commandLine, int delayMs = 0)
    {
        frmChart::Options o;
        o.commandLine = commandLine;
        o.installFolder = install.folder();
        o.startDelayMs = delayMs;
        w = new frmChart(o);
        plat::Forms::adopt(w);
        w->show();
        return w;
    }
    bool idle() const
    {
        return !w->fetching() && !w->cmdStop->isEnabled() && w->cmdPrint->isEnabled() && w->cmdClose->isEnabled();
    }
    bool chartShown() const { return w->WebBrowser1->isVisible() && w->WebBrowser1->currentWidget() == w->imgChart; }
    QStringList imageRequests() const { return site.targets().filter("/quickchart/chart.asp"); }
    QStringList pageRequests() const { return site.targets().filter("/quickchart/quickchart.asp"); }
    QString host() const { return "127.0.0.1:" + QString::number(site.port()); }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    ChartSite site;
    QPointer<frmChart> w;
};

// The controls in the order the Tab key visits them.
QStringList tabOrder(frmChart* w, QWidget* first)
{
    const QList<QWidget*> controls = {w->cmbSymbol, w->cmbIndex,  w->cmbPeriod, w->cmdChart,
                                      w->chkPrinterFriendly, w->cmdPrint, w->cmdStop, w->cmdClose};
    auto controlOf = [&](QWidget* x) -> QWidget* {
        for (; x; x = x->parentWidget())
            if (controls.contains(x)) return x;
        return nullptr;
    };
    QStringList names;
    QWidget* x = first;
    for (int i = 0; i < 200 && names.size() < controls.size(); ++i, x = x->nextInFocusChain()) {
        QWidget* c = controlOf(x);
        if (c && (x->focusPolicy() & Qt::TabFocus) && (names.isEmpty() || names.last() != c->objectName())
            && !names.contains(c->objectName()))
            names << c->objectName();
    }
    return names;
}

} // namespace

TEST_F(ChartWindowTest, LoadWithEmptyCommandLine)
{
    open({}, 1000);
    EXPECT_EQ(w->windowTitle(), "Historical Chart");
    EXPECT_EQ(QCoreApplication::applicationName(), "Charts");
    EXPECT_EQ(w->lblSymbol->text(), "  &Symbol or");
    EXPECT_EQ(w->lblIndex->text(), "&Index");
    EXPECT_EQ(w->lblPeriod->text(), "&Period");
    EXPECT_EQ(w->lblSymbol->buddy(), w->cmbSymbol);
    EXPECT_EQ(w->cmdChart->text(), "&Get Chart");
    EXPECT_TRUE(w->cmdChart->isDefault());
    EXPECT_EQ(w->chkPrinterFriendly->text(), "Light background");
    EXPECT_FALSE(w->chkPrinterFriendly->isChecked());
    EXPECT_EQ(w->cmdPrint->text(), "&Print");
    EXPECT_EQ(w->cmdClose->text(), "&Close");
    // Stop: a picture, named for a screen reader, disabled at start.
    EXPECT_TRUE(w->cmdStop->text().isEmpty());
    EXPECT_FALSE(w->cmdStop->icon().isNull());
    EXPECT_EQ(w->cmdStop->accessibleName(), "Stop");
    EXPECT_FALSE(w->cmdStop->isEnabled());

    // The watched symbols without system rows, ASX and London symbols; the indices;
    // the periods with their codes, one year chosen.
    QStringList symbols;
    for (int i = 0; i < w->cmbSymbol->count(); ++i) symbols << w->cmbSymbol->itemText(i);
    EXPECT_EQ(symbols, QStringList({"BHP.NZ", "IBM", "RY.TO"}));
    ASSERT_EQ(w->cmbIndex->count(), 20);
    EXPECT_EQ(w->cmbIndex->itemText(6), "S&P 500 (SP500)");
    ASSERT_EQ(w->cmbPeriod->count(), 15);
    EXPECT_EQ(w->cmbPeriod->currentText(), "1 year");
    EXPECT_EQ(w->cmbPeriod->itemData(3).toInt(), 18);
    EXPECT_TRUE(w->cmbSymbol->currentText().isEmpty());
    EXPECT_TRUE(w->cmbIndex->currentText().isEmpty());

    EXPECT_EQ(tabOrder(w, w->cmbSymbol), QStringList({"cmbSymbol", "cmbIndex", "cmbPeriod", "cmdChart",
                                                      "chkPrinterFriendly", "cmdPrint", "cmdStop", "cmdClose"}));
    // The start-up tick is due in a second; with nothing to chart it fetches nothing.
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 1000);
    EXPECT_FALSE(w->WebBrowser1->isVisible());
    w->Timer1->setInterval(0);
    w->Timer1->start();
    ASSERT_TRUE(waitFor([&] { return !w->Timer1->isActive(); }));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->WebBrowser1->isVisible());
    EXPECT_TRUE(site.targets().isEmpty());
    // Get Chart with both boxes empty does nothing either.
    w->cmdChart->click();
    EXPECT_TRUE(site.targets().isEmpty());
}

TEST_F(ChartWindowTest, IndexCaptionOnTheCommandLineIsChartedAtStartUp)
{
    open("S&P 500 (SP500)");
    EXPECT_EQ(w->cmbIndex->currentText(), "S&P 500 (SP500)");
    EXPECT_TRUE(w->cmbSymbol->currentText().isEmpty());
    // Index box first; the fetch is on its way.
    EXPECT_EQ(tabOrder(w, w->cmbIndex), QStringList({"cmbIndex", "cmbSymbol", "cmbPeriod", "cmdChart",
                                                     "chkPrinterFriendly", "cmdPrint", "cmdStop", "cmdClose"}));
    EXPECT_TRUE(w->cmdStop->isEnabled());
    EXPECT_FALSE(w->cmdPrint->isEnabled());
    EXPECT_FALSE(w->cmdClose->isEnabled());
    ASSERT_TRUE(waitFor([&] { return idle() && chartShown(); }));
    EXPECT_EQ(pageRequests(), QStringList({"/quickchart/quickchart.asp?symb=SP500&sid=0&o_symb=&freq=1&time=8"}));
    // The image quote-sim's page names, in the dark style.
    ASSERT_EQ(imageRequests().size(), 1);
    EXPECT_TRUE(imageRequests()[0].contains("code=SP500")) << imageRequests()[0].toStdString();
    EXPECT_TRUE(imageRequests()[0].contains("style=380"));
    EXPECT_EQ(w->chart().size(), QSize(600, 360));
    EXPECT_LT(qGray(w->chart().pixel(2, 2)), 64);
    EXPECT_FALSE(w->imgChart->pixmap().isNull());
}

TEST_F(ChartWindowTest, SymbolLightBackgroundPeriodAndPrintF)
{
    open("RY.TO");
    EXPECT_EQ(w->cmbSymbol->currentText(), "RY.TO");
    ASSERT_TRUE(waitFor([&] { return idle() && chartShown(); }));
    EXPECT_EQ(pageRequests().value(0), "/quickchart/quickchart.asp?symb=CA:RY&sid=0&o_symb=RY.TO&freq=1&time=8");

    // Light background: written on every click, used from the next fetch.
    w->chkPrinterFriendly->click();
    EXPECT_EQ(plat::Settings::read("Ravenmark", "Config", "PrintF"), "1");
    EXPECT_EQ(imageRequests().size(), 1);
    w->chkPrinterFriendly->click();
    EXPECT_EQ(plat::Settings::read("Ravenmark", "Config", "PrintF"), "0");
    w->chkPrinterFriendly->click();
    EXPECT_EQ(plat::Settings::read("Ravenmark", "Config", "PrintF"), "1");

    w->cmbPeriod->setCurrentIndex(8);   // YTD
    w->cmdChart->click();
    ASSERT_TRUE(idle() && chartShown());
    EXPECT_EQ(pageRequests().value(1), "/quickchart/quickchart.asp?symb=CA:RY&sid=0&o_symb=RY.TO&freq=1&time=19");
    EXPECT_TRUE(imageRequests().value(1).contains("style=320"));
    EXPECT_GT(qGray(w->chart().pixel(2, 2)), 200);

    // A typed period that names no entry asks for one year.
    w->cmbPeriod->setEditText("7 weeks");
    w->cmdChart->click();
    EXPECT_TRUE(pageRequests().value(2).endsWith("&time=8"));

    // A new window reads the setting back.
    plat::Forms::unload(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open({}, 1000);
    EXPECT_TRUE(w->chkPrinterFriendly->isChecked());
}

TEST_F(ChartWindowTest, EnterGetsTheChartAndTypingEmptiesTheIndexBox)
{
    open({}, 1000);
    w->Timer1->stop();   // the test drives the boxes itself
    w->activateWindow();
    w->cmbIndex->setEditText("(DJ");
    w->cmbSymbol->setFocus();
    // Any key typed in the symbol box empties the index box. The keys go to the box,
    // as a keyboard's do (the box hands them on to its text).
    QTest::keyClicks(w->cmbSymbol, "MS");
    EXPECT_TRUE(w->cmbIndex->currentText().isEmpty());
    QTest::keyClicks(w->cmbSymbol, "FT");
    EXPECT_EQ(w->cmbSymbol->currentText(), "MSFT");
    QTest::keyClick(w->cmbSymbol, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return idle() && chartShown(); }));
    EXPECT_EQ(pageRequests(), QStringList({"/quickchart/quickchart.asp?symb=MSFT&sid=0&o_symb=MSFT&freq=1&time=8"}));
    // Enter never adds the typed text to the list.
    EXPECT_EQ(w->cmbSymbol->count(), 3);
}

TEST_F(ChartWindowTest, ChoosingFromOneListEmptiesTheOther)
{
    open({}, 1000);
    w->Timer1->stop();
    w->cmbIndex->setEditText("Footsie");
    w->cmbSymbol->setCurrentIndex(1);
    emit w->cmbSymbol->activated(1);
    EXPECT_EQ(w->cmbSymbol->currentText(), "IBM");
    EXPECT_TRUE(w->cmbIndex->currentText().isEmpty());
    EXPECT_EQ(w->cmbIndex->currentIndex(), -1);

    w->cmbIndex->setCurrentIndex(4);
    emit w->cmbIndex->activated(4);
    EXPECT_EQ(w->cmbIndex->currentText(), "NASDAQ Composite (NASDAQ)");
    EXPECT_TRUE(w->cmbSymbol->currentText().isEmpty());
    EXPECT_EQ(w->cmbSymbol->currentIndex(), -1);
}

TEST_F(ChartWindowTest, Failures)
{
    testsupport::RefusingPort dead;
    const QString deadUrl = "http://127.0.0.1:" + QString::number(dead.port());
    const QString deadHost = "127.0.0.1:" + QString::number(dead.port());
    struct Case {
        const char* what;
        QString symbol, index;
        std::function<void()> arrange;
        QString quickChart;   // services.ini's address; the site's when empty
        QStringList messages;
    };
    const QString symbolMsg = charts::SymbolFailureMessage("IBM", host());
    const QString indexMsg = charts::IndexFailureMessage("S&P 500 (SP500)", host());
    const Case cases[] = {
        {"a page without the chart", "IBM", "", [&] { site.setPage("<html>No chart for IBM</html>"); }, {}, {symbolMsg}},
        {"an index page without the chart", "", "S&P 500 (SP500)", [&] { site.setPage("<html>none</html>"); }, {},
         {indexMsg}},
        {"both boxes: both messages", "IBM", "S&P 500 (SP500)", [&] { site.setPage("<html>none</html>"); }, {},
         {symbolMsg, indexMsg}},
        {"a dead port", "IBM", "", [] {}, deadUrl, {charts::SymbolFailureMessage("IBM", deadHost)}},
        {"a broken image", "IBM", "", [&] { site.setImage("this is no picture"); }, {}, {symbolMsg}},
        {"an image answered with an error status", "IBM", "",
         [&] { site.setImage(site.quickCharts().chartPng("IBM", "IBM", 8, false), 404); }, {}, {symbolMsg}},
        {"an image address that is no web address", "IBM", "",
         [&] { site.setPage("<img src=/quickchart/chart.asp?symb=IBM&style=380 >"); }, {}, {symbolMsg}},
        {"an image over 5 MB", "IBM", "",
         [&] {
             // A picture that decodes, with more bytes behind it than are taken.
             std::string png = site.quickCharts().chartPng("IBM", "IBM", 8, false);
             png.resize(size_t(frmChart::kMaxImageBytes) + 1, '\0');
             site.setImage(png);
         },
         {}, {symbolMsg}},
    };
    // A message comes up over the fetch as it runs: the placeholder in place of the
    // chart, Stop on, Print and Close off, however soon the failure came.
    struct RunningStatePrompter : ScriptedPrompter {
        frmChart* w = nullptr;
        QList<bool> running;
        int msgBox(const QString& text, int style, const QString& title) override
        {
            running << (w->WebBrowser1->isVisible() && w->WebBrowser1->currentWidget() == w->pageWait
                        && w->cmdStop->isEnabled() && !w->cmdPrint->isEnabled() && !w->cmdClose->isEnabled());
            return ScriptedPrompter::msgBox(text, style, title);
        }
    };
    open({}, 1000);
    w->Timer1->stop();
    // From a chart on show.
    w->cmbSymbol->setEditText("IBM");
    w->cmdChart->click();
    ASSERT_TRUE(idle() && chartShown());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site.reset();
        c.arrange();
        install.setService("QuickChart", c.quickChart.isEmpty() ? site.url() : c.quickChart);
        w->cmbSymbol->setEditText(c.symbol);
        w->cmbIndex->setEditText(c.index);
        RunningStatePrompter p;
        p.w = w;
        for (const QString& m : c.messages) p.expect(m);
        w->cmdChart->click();
        EXPECT_EQ(p.titles, QStringList(QList<QString>(c.messages.size(), "Ravenmark")));
        EXPECT_EQ(p.running, QList<bool>(c.messages.size(), true));
        EXPECT_FALSE(w->WebBrowser1->isVisible());
        EXPECT_TRUE(idle());
        EXPECT_FALSE(w->ChartStopped);
    }
    // And when all is well, the chart.
    site.reset();
    install.setService("QuickChart", site.url());
    w->cmbIndex->setEditText({});
    w->cmdChart->click();
    EXPECT_TRUE(idle() && chartShown());
}

TEST_F(ChartWindowTest, MissingServiceAddress)
{
    QFile::remove(install.folder() + "services.ini");
    open({}, 1000);
    w->Timer1->stop();
    w->cmbSymbol->setEditText("IBM");
    ScriptedPrompter p;
    p.expect("No address is set for QuickChart in services.ini.");
    w->cmdChart->click();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->WebBrowser1->isVisible());
}

TEST_F(ChartWindowTest, StopThenAFailingFetchShowsItsMessage)
{
    testsupport::SilentServer silent;
    install.setService("QuickChart", "http://127.0.0.1:" + QString::number(silent.port()));
    open({}, 1000);
    w->Timer1->stop();
    w->cmbSymbol->setEditText("IBM");
    int secondTries = 0;
    testsupport::once([&] { return w->fetching(); },
                      [&] {
                          EXPECT_TRUE(w->WebBrowser1->isVisible());
                          EXPECT_EQ(w->WebBrowser1->currentWidget(), w->pageWait);
                          EXPECT_TRUE(w->pageWait->toPlainText().contains("Please wait"));
                          // Get Chart and Enter do nothing meanwhile.
                          w->cmdChart_Click();
                          QTest::keyClick(w->cmbSymbol->lineEdit(), Qt::Key_Return);
                          EXPECT_TRUE(w->fetching());
                          EXPECT_TRUE(w->cmdStop->isEnabled());
                          EXPECT_FALSE(w->cmdClose->isEnabled());
                          EXPECT_FALSE(w->cmdPrint->isEnabled());
                          ++secondTries;
                          w->cmdStop->click();
                      });
    {
        ScriptedPrompter none;   // no message for a stopped fetch
        w->cmdChart->click();
    }
    EXPECT_EQ(secondTries, 1);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->ChartStopped);
    EXPECT_FALSE(w->WebBrowser1->isVisible());

    site.setPage("<html>none</html>");
    install.setService("QuickChart", site.url());
    ScriptedPrompter p;
    p.expect(charts::SymbolFailureMessage("IBM", host()));
    w->cmdChart->click();
    EXPECT_TRUE(idle());
}

TEST_F(ChartWindowTest, CloseBoxDuringAFetchStopsItThenCloses)
{
    testsupport::SilentServer silent;
    install.setService("QuickChart", "http://127.0.0.1:" + QString::number(silent.port()));
    open("IBM");
    ScriptedPrompter none;   // no message: the fetch was stopped
    bool closeTried = false;
    testsupport::once([&] { return w->fetching(); },
                      [&] {
                          EXPECT_FALSE(w->cmdClose->isEnabled());
                          w->close();
                          closeTried = true;
                      });
    ASSERT_TRUE(waitFor([&] { return w.isNull() || !w->isLoaded(); }));
    EXPECT_TRUE(closeTried);
}

TEST_F(ChartWindowTest, PrintsTheChartToPdf)
{
    open("IBM");
    ASSERT_TRUE(waitFor([&] { return idle() && chartShown(); }));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    plat::setPrintFile(pdf);
    {
        // Cancelled in the dialog: nothing printed.
        ScriptedPrompter p;
        p.expectPrint(false);
        w->cmdPrint->click();
        EXPECT_FALSE(QFile::exists(pdf));
    }
    {
        ScriptedPrompter p;
        p.expectPrint(true);
        w->cmdPrint->click();
    }
    ASSERT_TRUE(QFile::exists(pdf));
    // The page holds the dark chart: rendered, it is far from blank.
    QProcess render;
    render.start("pdftoppm", {"-r", "20", "-gray", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 80;
    // The chart spans the page's width with its shape kept (600 x 360): its dark
    // area is about the page's width by 0.6 of it.
    const int area = page.width() * page.width() * 360 / 600;
    EXPECT_GT(dark, area * 8 / 10);
    EXPECT_LT(dark, area * 11 / 10);

    // No printer: said so.
    plat::setPrintFile({});
    plat::setNoPrinter(true);
    ScriptedPrompter p;
    p.expect(plat::noPrinterMessage());
    w->cmdPrint->click();
}

// The demo service's pages read as the viewer reads them.
TEST(QuoteSimQuickChart, PagesAndImages)
{
    const quotesim::DemoMarket market;   // the demo's own symbols: ABC.TO among them
    const quotesim::QuickChartService sim(market);
    const QString page = QString::fromStdString(sim.chartPage("127.0.0.1:5000", "CA:ABC", "ABC.TO", "19"));
    ASSERT_TRUE(charts::PageHasChart(page));
    EXPECT_EQ(charts::ImageAddress(page, "ABC.TO", true),
              "http://127.0.0.1:5000/quickchart/chart.asp?symb=ABC.TO&code=CA:ABC&time=19&style=320");
    // An index: the code stands for the symbol.
    EXPECT_EQ(charts::ImageAddress(QString::fromStdString(sim.chartPage("h:1", "SP500", "", "8")), "", false),
              "http://h:1/quickchart/chart.asp?symb=SP500&code=SP500&time=8&style=380");
    // No code, or a symbol the market does not know: no chart.
    for (const char* code : {"", "ZZZZ", "RY.TO"})
        EXPECT_FALSE(charts::PageHasChart(QString::fromStdString(sim.chartPage("h:1", code, "", "8")))) << code;
    for (bool light : {false, true}) {
        const std::string png = sim.chartPng("IBM", "IBM", 8, light);
        const QImage img = QImage::fromData(QByteArray(png.data(), qsizetype(png.size())));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(qGray(img.pixel(1, 1)) > 128, light);
    }
}

// F1 in the Charts program opens the installation's help page at the Charts topic.
TEST_F(ChartWindowTest, F1OpensTheHelpPageAtTheChartsTopic)
{
    testsupport::RecordingShell shell;
    plat::setHelpFile(QString());
    open({}, 100000);
    w->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activeWindow() == w; }));
    w->cmbSymbol->setFocus();
    QTest::keyClick(w->cmbSymbol, Qt::Key_F1);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_TRUE(shell.opened.front().endsWith("ravenmark.html#topic12000")) << shell.opened.front().toStdString();
    EXPECT_TRUE(shell.opened.front().startsWith(install.folder())) << shell.opened.front().toStdString();
}
