// The chart viewer's request, image-address reading and symbol list, without its window.
#include "charts/fncQuickChart.h"
#include "platform/Database.h"
#include "platform/WaitingOpen.h"
#include "tests/support/HeldFile.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using namespace charts;

TEST(QuickChartTables, IndexCaptionsAndPeriods)
{
    ASSERT_EQ(IndexCaptions().size(), 20);
    ASSERT_EQ(IndexCodes().size(), 20);
    EXPECT_EQ(IndexCaptions()[0], "Dow Jones Industrial Average (DJIA)");
    EXPECT_EQ(IndexCaptions()[6], "S&P 500 (SP500)");
    EXPECT_EQ(IndexCaptions()[19], "30 Year Treasure Bond (TYX)");
    // Each caption ends with its code in parentheses.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(IndexCaptions()[i].endsWith("(" + IndexCodes()[i] + ")")) << i;

    ASSERT_EQ(PeriodCaptions().size(), 15);
    EXPECT_EQ(PeriodCaptions()[kDefaultPeriod], "1 year");
    const int codes[15] = {1, 2, 3, 18, 4, 5, 6, 7, 19, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(PeriodTimeCode(i), codes[i]) << i;
    EXPECT_EQ(PeriodTimeCodeFor("YTD"), 19);
    EXPECT_EQ(PeriodTimeCodeFor(" 10 DAY "), 18);
    EXPECT_EQ(PeriodTimeCodeFor("All Data"), 13);
    // A typed period that names no entry asks for one year.
    EXPECT_EQ(PeriodTimeCodeFor("7 weeks"), 8);
    EXPECT_EQ(PeriodTimeCodeFor(""), 8);
}

TEST(QuickChartRequest, Table)
{
    const QString base = "http://127.0.0.1:8080/svc";
    struct Case { QString symbol, index; int time; QString query; };
    const Case cases[] = {
        // An index caption: its code, no symbol.
        {"", "S&P 500 (SP500)", 8, "symb=SP500&sid=0&o_symb=&freq=1&time=8"},
        // The same letters without a parenthesis are a symbol, in both keys.
        {"SP500", "", 8, "symb=SP500&sid=0&o_symb=SP500&freq=1&time=8"},
        // The first caption that holds the text.
        {"", "(DJ", 19, "symb=DJIA&sid=0&o_symb=&freq=1&time=19"},
        {"", "Average", 1, "symb=DJIA&sid=0&o_symb=&freq=1&time=1"},
        // Captions are matched with their case.
        {"", "(dj", 8, "symb=&sid=0&o_symb=&freq=1&time=8"},
        // No caption holds it: the code stays the (empty) symbol.
        {"", "Footsie", 8, "symb=&sid=0&o_symb=&freq=1&time=8"},
        {"IBM", "Footsie", 8, "symb=IBM&sid=0&o_symb=IBM&freq=1&time=8"},
        // A point: Canada's code.
        {"RY.TO", "", 13, "symb=CA:RY&sid=0&o_symb=RY.TO&freq=1&time=13"},
        {"BHP.NZ", "", 8, "symb=CA:BHP&sid=0&o_symb=BHP.NZ&freq=1&time=8"},
        // Both boxes: the index's code, the symbol in o_symb.
        {"IBM", "NASDAQ Composite (NASDAQ)", 8, "symb=NASDAQ&sid=0&o_symb=IBM&freq=1&time=8"},
        // A symbol cannot change the address.
        {"A&B/C D", "", 8, "symb=A%26B%2FC%20D&sid=0&o_symb=A%26B%2FC%20D&freq=1&time=8"},
        {"^DJI", "", 8, "symb=^DJI&sid=0&o_symb=^DJI&freq=1&time=8"},
        {"X?Y#Z=1", "", 8, "symb=X%3FY%23Z%3D1&sid=0&o_symb=X%3FY%23Z%3D1&freq=1&time=8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickChartRequest(base, c.symbol, c.index, c.time),
                  base + "/quickchart/quickchart.asp?" + c.query)
            << c.symbol.toStdString() << " | " << c.index.toStdString();
    EXPECT_EQ(EncodeValue("a-b.c_d~e:f^g"), "a-b.c_d~e:f^g");
    EXPECT_EQ(EncodeValue("é+%"), "%C3%A9%2B%25");
}

namespace {
// A page whose chart image stands after `before` characters of other text.
QString pageWith(const QString& before, const QString& image, const QString& after = " width=600>")
{
    return "<html><body>" + before + "<img src=" + image + after + "</body></html>";
}
} // namespace

TEST(QuickChartImageAddress, Fixtures)
{
    const QString img = "http://img.example.test:81/quickchart/chart.asp?symb=IBM&time=8&style=380&freq=1";
    const QString padding(400, 'x');
    const QString other = "<img src=http://x.test/quickchart/chart.asp?symb=DJIA&style=380 width=600>";
    struct Case { const char* what; QString page; QString symbol; bool light; QString address; };
    const Case cases[] = {
        // Another chart first: the look-back finds this symbol's image.
        {"found by the look-back", pageWith(other + padding, img), "IBM", false, img},
        {"found by the look-back within the first 256 characters: the whole page", pageWith("", img), "IBM", false,
         img},
        // RY.TO is sent as CA:RY: the look-back fails and the whole page is read, so the
        // first chart of the page is taken.
        {"the look-back fails", pageWith(other + padding, "http://img.example.test/quickchart/chart.asp?symb=CA:RY"),
         "RY.TO", false, "http://x.test/quickchart/chart.asp?symb=DJIA&style=380"},
        {"the look-back fails, one chart",
         pageWith(padding, "http://img.example.test/quickchart/chart.asp?symb=CA:RY&style=380"), "RY.TO", false,
         "http://img.example.test/quickchart/chart.asp?symb=CA:RY&style=380"},
        {"the last http: before the chart path",
         pageWith("<a href=http://a.test/x>a</a> <a href=http://b.test/y>b</a>", img), "IBM", false, img},
        {"cut at the first blank", pageWith("", img, " alt=chart>"), "IBM", false, img},
        {"no blank after it: to the end of the page",
         "<img src=" + img, "IBM", false, "http://img.example.test:81/quickchart/chart.asp?symb=IBM&time=8&style=380&freq=1"},
        {"light background", pageWith("", img), "IBM", true,
         "http://img.example.test:81/quickchart/chart.asp?symb=IBM&time=8&style=320&freq=1"},
        {"dark from a light address", pageWith("", QString(img).replace("380", "320")), "IBM", false, img},
        {"only the first style=",
         pageWith("", img + "&style=999"), "IBM", true,
         "http://img.example.test:81/quickchart/chart.asp?symb=IBM&time=8&style=320&freq=1&style=999"},
        {"no style: unchanged", pageWith("", "http://i.test/quickchart/chart.asp?symb=IBM"), "IBM", true,
         "http://i.test/quickchart/chart.asp?symb=IBM"},
        {"style= with fewer than three characters after it", "<img src=http://i.test/quickchart/chart.asp?symb=IBM&style=3",
         "IBM", true, "http://i.test/quickchart/chart.asp?symb=IBM&style=320"},
        {"an index (empty symbol)", pageWith(padding + padding, img), "", false, img},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PageHasChart(c.page)) << c.what;
        EXPECT_EQ(ImageAddress(c.page, c.symbol, c.light), c.address) << c.what;
    }
}

TEST(QuickChartImageAddress, NoHttpBeforeThePathLeavesTheWorkingText)
{
    // A relative image address: no "http:" to start from, so what remains up to the
    // first blank is no image address and the fetch fails.
    const QString page = "<html><body><img src=/quickchart/chart.asp?symb=IBM&style=380 width=600></body></html>";
    const QString address = ImageAddress(page, "IBM", false);
    EXPECT_EQ(address, "<html><body><img");
    EXPECT_FALSE(IsImageAddress(address));
    EXPECT_FALSE(PageHasChart("<html>No chart for that symbol</html>"));
}

TEST(QuickChartImageAddress, OnlyAbsoluteWebAddresses)
{
    EXPECT_TRUE(IsImageAddress("http://127.0.0.1:80/quickchart/chart.asp?symb=IBM"));
    EXPECT_TRUE(IsImageAddress("https://img.test/quickchart/chart.asp"));
    EXPECT_FALSE(IsImageAddress("http:/quickchart/chart.asp"));
    EXPECT_FALSE(IsImageAddress("file:///etc/passwd"));
    EXPECT_FALSE(IsImageAddress("ftp://img.test/quickchart/chart.asp"));
    EXPECT_FALSE(IsImageAddress(""));
}

TEST(QuickChartSymbols, WatchedSymbolsOffered)
{
    testsupport::TempInstall install;
    {
        auto db = plat::Database::open(install.dbPath());
        for (const char* s : {"S.NONE", "A.BHP", "VOD.L", "BHP.NZ", "RY.TO", "IBM", "s.lower", "MSFT.l", "a.x"})
            db->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {QString(s)});
    }
    // Ascending; the tests are case-sensitive, so only the exact prefixes and suffix go.
    EXPECT_EQ(ChartSymbols(install.dbPath()), QStringList({"a.x", "BHP.NZ", "IBM", "MSFT.l", "RY.TO", "s.lower"}));
    // A missing database: an empty list.
    EXPECT_TRUE(ChartSymbols(install.folder() + "data/missing.db").isEmpty());
}

// Another program holds the file in the engine's exclusive locking mode as the list
// is read: the read waits for it with the window's events running, and lists the
// symbols once the file is let go within the busy time; held past it, the list is
// empty.
TEST(QuickChartSymbols, AHeldFileIsWaitedForWithTheWindowsEventsRunning)
{
    testsupport::TempInstall install;
    plat::Database::open(install.dbPath())->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    struct Case {
        const char* name;
        int letGoAt;   // the events' turn that lets go; 0: never
        int waitMs;
        QStringList listed;
    };
    const Case cases[] = {
        {"let go at the third turn", 3, plat::Database::kBusyTimeoutMs, {"IBM"}},
        {"held past the busy time", 0, 150, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::setOpenWaitMsForTesting(c.waitMs);
        testsupport::HeldFile hold(install.dbPath(), c.letGoAt);
        ASSERT_TRUE(hold.holding()) << hold.error().toStdString();
        EXPECT_EQ(ChartSymbols(install.dbPath()), c.listed);
        EXPECT_GE(hold.eventsWhileWaiting(), std::max(c.letGoAt, 1));
    }
    plat::setOpenWaitMsForTesting(-1);
}

TEST(QuickChartMessages, HostAndTexts)
{
    EXPECT_EQ(ServiceHost("http://127.0.0.1:8765/base"), "127.0.0.1:8765");
    EXPECT_EQ(ServiceHost("http://charts.example.org"), "charts.example.org");
    EXPECT_EQ(ServiceHost("charts.example.org"), "charts.example.org");
    EXPECT_EQ(SymbolFailureMessage("IBM", "h:1"),
              "Unable to get chart for IBM. These charts are from h:1 and you must be online to retrieve them. "
              "You may want to check h:1 directly through a web browser to see if the problem is there.\r\n\r\n"
              "To get historical charts from your local database, select Local Database from the 'Historical "
              "charts source' on the Charts menu.");
    EXPECT_EQ(IndexFailureMessage("S&P 500 (SP500)", "h"),
              "Unable to get chart for S&P 500 (SP500). These charts are from h and you must be online to retrieve "
              "them. You may want to check h directly through a web browser to see if the problem is there.");
    EXPECT_EQ(NoAddressMessage("QuickChart"), "No address is set for QuickChart in services.ini.");
}
