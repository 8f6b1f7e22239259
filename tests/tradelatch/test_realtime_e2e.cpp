// Whole realtime calls against the loopback broker sites, through the broker files
// the installation stages, the page parsing and the store: by the component loaded
// by its ProgID as the main program loads it, and by the class in this process.
#include "BrokerServer.h"
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"
#include "tradelatch/BrowserEngine.h"
#include "tradelatch/Tradelatch.h"
#include "tradelatch/frmLogin.h"
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tltest;
using tradelatch::clsTradelatch;

using testsupport::whenShown;

namespace {
const QString kApp = "Ravenmark";

// Builds a quote around a last price, with the percent rounded to two places. For 49.5 and -0.25:
// 10000 * -0.25 / 49.5 is about -50.505, which rounds to -51 and gives -0.51. Open is last minus
// change, so 49.75; bid and ask are 0.1 either side and the day's high and low 1 either side.
brokersim::Quote quote(double last, double change, const std::string& time = "4:00PM 10/27/2000")
{
    brokersim::Quote q;
    q.last = last;
    q.change = change;
    q.percent = std::round(10000 * change / last) / 100;
    q.volume = 1234500;
    q.bid = last - 0.1;
    q.ask = last + 0.1;
    q.high = last + 1;
    q.low = last - 1;
    q.open = last - change;
    q.time = time;
    return q;
}

// Each test gets broker files that point at its own loopback server, a Watch table of four symbols
// and site quotes for three of them. ZZZ has no quote. A scripted login answers with a session
// cookie.
class Realtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any of these five files missing from the source tree stops the test at setup, before the
        // server is asked anything.
        for (const char* f : {"sch.cfg", "wtr.cfg", "eta.cfg", "eta2.cfg", "frt.cfg"}) {
            QFile in(QString(GLB_SOURCE_DIR "/tradelatch/brokers/") + f);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << f;
            QByteArray text = in.readAll();
            // The staged files name a fixed loopback address; it is replaced with this server's
            // address so every request reaches the test's own broker.
            text.replace("http://127.0.0.1:8765", srv.url().toLatin1());
            QFile out(install.folder() + f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        plat::Settings::write(kApp, "General", "AppPath", install.folder());
        // A "1" here asks a running call to stop, as ACancelEndsTheWholeRun does. A run starts at
        // "0", and the test shows the call sets it back to "0" afterwards.
        plat::Settings::write(kApp, "General", "XferCtrl", "0");
        db = plat::Database::open(install.dbPath());
        // A low of 0 and a high of 999 keep these quotes clear of both alerts. A Current_price of
        // 1 lets a test tell an untouched row from a stored one.
        for (const char* s : {"IBM", "MSFT", "T", "ZZZ"})
            db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_high, Watch_disabled, Current_price) "
                        "VALUES (?, 0, 999, 0, 1)",
                        {s});
        srv.site().setQuote("IBM", quote(49.5, -0.25));
        srv.site().setQuote("MSFT", quote(20.25, 0.5));
        srv.site().setQuote("T", quote(12.5, 0.0));
        login = std::make_shared<ScriptedLogin>();
        // The cookie's site follows the login address: "eta" for any address containing /eta/, and
        // "wtr" for every other address.
        login->answer = [](const tradelatch::LoginRequest& r) {
            tradelatch::LoginAnswer a;
            a.cookies << sessionCookie(r.address.contains("/eta/") ? "eta" : "wtr");
            return a;
        };
        clsTradelatch::setLoginPrompt(login);
        // The sink collects alerts raised by the class in this process. The staged-component test
        // finds its alert among the shown frmNotify windows instead.
        clsTradelatch::setAlertSink([this](const QString& t) { alerts << t; });
    }
    void TearDown() override
    {
        // A login lasts as long as the process: the next test's broker, on the same
        // loopback host, would take this one's session for its own.
        EXPECT_TRUE(clsTradelatch::endSessions());
        // Clearing both hooks keeps a later test from using this test's prompt or a sink that
        // captures this fixture's list.
        clsTradelatch::setLoginPrompt(nullptr);
        clsTradelatch::setAlertSink(nullptr);
    }
    double price(const QString& s)
    {
        return db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = ?", {s}).toDouble();
    }
    int history(const QString& s)
    {
        return db->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = ?", {s}).toInt();
    }
    // The setting is a count followed by items, each ending in a comma.
    void symbols(const QString& list) { plat::Settings::write(kApp, "Config", "RealtimeSymbols", list); }

    // Members are built in this order and destroyed in reverse. Settings and install are built
    // before, and outlive, the server, store and tl that use them, and tl goes first.
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    BrokerServer srv;
    std::shared_ptr<plat::Database> db;
    std::shared_ptr<ScriptedLogin> login;
    QStringList alerts;
    clsTradelatch tl;
};
} // namespace

TEST_F(Realtime, TheStagedComponentQuotesTheListIntoWatchAndHistory)
{
    // A.BHP is not kept under sch.cfg, so only IBM, MSFT and T are asked for, all in one request.
    symbols("4,IBM,MSFT,A.BHP,T,");
    // IBM's quote of 49.5 falls below this low of 50, so exactly one low alert is expected.
    db->execute("UPDATE Watch SET Watch_low = 50 WHERE Ticker_symbol = 'IBM'");
    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    plat::ComObject c = plat::createObject("Tradelatch.clsTradelatch");
    ASSERT_FALSE(c.isNothing()) << "the component is not staged";
    // The staged component answers 0 on success. Its lastError property carries the reason when it
    // does not.
    EXPECT_EQ(c.callInt("pricepeek", {"sch.cfg"}, -1), 0) << c.object()->property("lastError").toString().toStdString();

    const auto q = srv.quoteRequests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].target, "/broker/sch/quote?s=IBM,MSFT,T");
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(price("MSFT"), 20.25);
    EXPECT_EQ(price("T"), 12.5);
    const auto row = db->openRecordset("SELECT Date_time, Price_change, Change_percent, Day_volume, Day_high, "
                                       "Tick_indicator FROM Watch WHERE Ticker_symbol = 'IBM'");
    // "4:00PM 10/27/2000" is read with its time and date halves swapped into a date and time.
    // Day_high 50.5 is 49.5 plus 1, and the tick "-" follows the negative change.
    EXPECT_EQ(row->field(0).toString(), "2000-10-27 16:00:00");
    EXPECT_EQ(row->field(1).toDouble(), -0.25);
    EXPECT_EQ(row->field(2).toString(), "-0.51");
    EXPECT_EQ(row->field(3).toDouble(), 1234500);
    EXPECT_EQ(row->field(4).toDouble(), 50.5);
    EXPECT_EQ(row->field(5).toString(), "-");
    EXPECT_EQ(history("IBM"), 1);
    // The alert window is found by its object name, and each one is closed so none outlives the
    // test.
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmNotify" && w->isVisible()) {
            shown << w->findChild<QLabel*>("lblNotify")->text();
            w->close();
        }
    EXPECT_EQ(shown, QStringList{"IBM is at 49.5 with a low watch price of 50"});
    // The component object is not owned by the test's scope, so it is deleted here.
    delete c.object();
}

TEST_F(Realtime, OneLoginServesTheWholeListAndTheNegativeMarkerSignsTheChange)
{
    symbols("3,IBM,MSFT,T,");
    // The page gives a time alone.
    srv.site().setQuote("IBM", quote(49.5, -0.25, ""));
    srv.site().setQuote("MSFT", quote(20.25, 0.5, ""));
    srv.site().setQuote("T", quote(12.5, 0.0, ""));
    EXPECT_EQ(tl.pricepeek("wtr.cfg"), clsTradelatch::kOk) << tl.lastError().toStdString();
    // All three symbols are quoted under a single login.
    EXPECT_EQ(login->logins, 1);
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(price("MSFT"), 20.25);
    EXPECT_EQ(price("T"), 12.5);
    // The change keeps its sign: IBM's is negative and MSFT's positive.
    EXPECT_EQ(db->scalar("SELECT Price_change FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), -0.25);
    EXPECT_EQ(db->scalar("SELECT Price_change FROM Watch WHERE Ticker_symbol = 'MSFT'").toDouble(), 0.5);
    // A time alone is today's.
    EXPECT_EQ(db->scalar("SELECT Date_time FROM Watch WHERE Ticker_symbol = 'IBM'").toString().left(10),
              QDate::currentDate().toString("yyyy-MM-dd"));
}

// A login serves every object of the process, a cookie login and a user id and
// password alike, until the sessions are ended; a call that runs keeps its own.
TEST_F(Realtime, ALoginServesEveryObjectOfTheProcessUntilTheSessionsEnd)
{
    // frt.cfg is answered through basic authentication with this user id and password. wtr.cfg is
    // answered with a cookie.
    srv.site().setBasicCredentials("ann", "s3cret");
    login->answer = [](const tradelatch::LoginRequest& r) {
        tradelatch::LoginAnswer a;
        if (r.basicAuth) {
            a.userId = "ann";
            a.password = "s3cret";
        } else {
            a.cookies << sessionCookie("wtr");
        }
        return a;
    };
    symbols("2,IBM,MSFT,");
    for (const char* file : {"wtr.cfg", "frt.cfg"}) {
        SCOPED_TRACE(file);
        // The count restarts for each broker file, so each pass checks its own login.
        login->logins = 0;
        EXPECT_EQ(tl.pricepeek(file), clsTradelatch::kOk) << tl.lastError().toStdString();
        EXPECT_EQ(login->logins, 1);
        {
            // A second object within this scope reuses the session that tl's call opened, so the
            // count stays at 1.
            clsTradelatch other;
            EXPECT_EQ(other.pricepeek(file), clsTradelatch::kOk) << other.lastError().toStdString();
        }
        EXPECT_EQ(login->logins, 1) << "another object uses the same session";
        EXPECT_TRUE(clsTradelatch::endSessions());
        // After the sessions end, the same object is prompted again: a second login.
        EXPECT_EQ(tl.pricepeek(file), clsTradelatch::kOk) << tl.lastError().toStdString();
        EXPECT_EQ(login->logins, 2) << "an ended session asks for the login again";
    }

    // MSFT's answer is held by the server. The callback then tries to end the sessions during the
    // running call before releasing it.
    srv.holdSymbol("MSFT");
    bool ended = true;
    testsupport::once([&] { return srv.heldCount() > 0; },
                      [&] {
                          ended = clsTradelatch::endSessions();
                          srv.releaseHeld();
                      });
    EXPECT_EQ(tl.pricepeek("frt.cfg"), clsTradelatch::kOk) << tl.lastError().toStdString();
    // While a call runs, endSessions answers false and the session survives. The final call
    // therefore needs no third login and still sends basic authorization.
    EXPECT_FALSE(ended) << "not while a call runs";
    EXPECT_EQ(login->logins, 2);
    EXPECT_EQ(srv.quoteRequests().back().authorization, "Basic YW5uOnMzY3JldA==");
}

TEST_F(Realtime, ACancelEndsTheWholeRun)
{
    symbols("3,IBM,MSFT,T,");
    // This first call leaves the process logged in, so the timed call below does not stop at a
    // login.
    tl.pricepeek("wtr.cfg");   // logged in from here on
    const size_t before = srv.quoteRequests().size();
    db->execute("UPDATE Watch SET Current_price = 1");

    // While MSFT's answer is held, the timer makes a second call, which must answer kBusy, and
    // then sets XferCtrl to ask for a cancel.
    srv.holdSymbol("MSFT");
    QTimer stop;
    stop.setInterval(2);
    bool busyAnswer = false;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (srv.heldCount() > 0) {
            // A second call meanwhile is refused at once.
            busyAnswer = tl.pricepeek("wtr.cfg") == clsTradelatch::kBusy;
            plat::Settings::write(kApp, "General", "XferCtrl", "1");
            stop.stop();
        }
    });
    stop.start();
    EXPECT_EQ(tl.pricepeek("wtr.cfg"), clsTradelatch::kOk);
    // The call has already returned with MSFT's answer still held, so releasing it here only frees
    // the server.
    srv.releaseHeld();
    EXPECT_TRUE(busyAnswer);
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
    // Under wtr.cfg, IBM and MSFT each took a request. T was never asked for, and neither MSFT nor
    // T was stored.
    EXPECT_EQ(srv.quoteRequests().size(), before + 2) << "the third symbol is not asked for";
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(price("MSFT"), 1);
    EXPECT_EQ(price("T"), 1);
}

TEST_F(Realtime, AFailedRequestIsSkippedAndNamedAndTheRunGoesOn)
{
    symbols("3,IBM,MSFT,T,");
    srv.failSymbol("MSFT");
    // One failed symbol makes the whole call answer kFailed, while the other symbols are still
    // stored.
    EXPECT_EQ(tl.pricepeek("wtr.cfg"), clsTradelatch::kFailed);
    EXPECT_TRUE(tl.lastError().contains("MSFT")) << tl.lastError().toStdString();
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(history("MSFT"), 0) << "the page before is never taken for MSFT's";
    EXPECT_EQ(price("T"), 12.5);
    EXPECT_EQ(login->logins, 1) << "a failed answer starts no login";
}

// A login browser that cannot start in this process (run as root with its sandbox
// on, the engine would end the process the moment it is made): the login window
// says why instead, its Quit ends the realtime run with that reason, and the
// program goes on.
TEST_F(Realtime, ALoginBrowserThatCannotStartEndsTheRunWithItsReason)
{
    const QString why = "The browser cannot start in this process.";
    // The engine check returns a reason, and the login window shows that reason instead of making
    // a browser.
    tradelatch::SetBrowserEngineCheck([why] { return why; });
    // The destructor clears the check when the test ends, even after a failed ASSERT.
    struct Restore {
        ~Restore() { tradelatch::SetBrowserEngineCheck({}); }
    } restore;
    clsTradelatch::setLoginPrompt(std::make_shared<tradelatch::WindowLoginPrompt>());
    symbols("3,IBM,MSFT,T,");
    struct Seen {
        QString text;
        bool loginEnabled = true, browser = true;
    };
    // Whenever frmLogin is shown, its text, the state of its Login button and whether it made a
    // browser are recorded, and then Quit is clicked.
    auto quitWhenShown = [](Seen& seen) {
        whenShown("frmLogin", [&seen](QWidget* w) {
            auto* f = static_cast<tradelatch::frmLogin*>(w);
            seen = {f->lblInstructions->text(), f->cmdLogin->isEnabled(), f->WebBrowser1 != nullptr};
            f->cmdQuit->click();
        });
    };

    Seen seen;
    quitWhenShown(seen);
    EXPECT_EQ(tl.pricepeek("wtr.cfg"), clsTradelatch::kFailed);
    EXPECT_EQ(seen.text, why);
    EXPECT_FALSE(seen.loginEnabled) << "only Quit closes it";
    EXPECT_FALSE(seen.browser) << "no part of the engine is made";
    // The reason is handed back prefixed with the broker file's name.
    EXPECT_EQ(tl.lastError(), "wtr.cfg: " + why);
    // The first request's answer needs a login, the Quit ends the run there, and no quote is
    // stored.
    EXPECT_EQ(srv.quoteRequests().size(), 1u) << "the run ends at its first login";
    EXPECT_EQ(history("IBM") + history("MSFT") + history("T"), 0);

    // Single mode answers as for a Quit.
    Seen single;
    quitWhenShown(single);
    plat::Settings::write(kApp, "General", "Hold", "0");
    EXPECT_EQ(tl.pricepeek("wtr.cfg", "IBM"), clsTradelatch::kFailed);
    EXPECT_EQ(single.text, why);
    // Under single mode a Quit is handed back as "Getout" in General\Hold, not as quote fields.
    EXPECT_EQ(plat::Settings::read(kApp, "General", "Hold"), "Getout");

    // The program goes on: with a login, the next run quotes the list.
    clsTradelatch::setLoginPrompt(login);
    EXPECT_EQ(tl.pricepeek("wtr.cfg"), clsTradelatch::kOk) << tl.lastError().toStdString();
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(price("T"), 12.5);
}

TEST_F(Realtime, AnUnknownSymbolSkipsItsWholeRequestOnly)
{
    symbols("4,IBM,ZZZ,MSFT,T,");
    // Here IBM, ZZZ and MSFT share the first request, and ZZZ's failure drops all three. T, in the
    // next request, is still stored.
    EXPECT_EQ(tl.pricepeek("sch.cfg"), clsTradelatch::kOk) << tl.lastError().toStdString();
    EXPECT_EQ(history("IBM"), 0);
    EXPECT_EQ(history("ZZZ"), 0);
    EXPECT_EQ(history("MSFT"), 0);
    EXPECT_EQ(price("T"), 12.5);
}

TEST_F(Realtime, SingleModeAnswersInHold)
{
    struct Case {
        const char* file;
        const char* symbol;
        const char* hold;
    };
    const Case cases[] = {
        {"sch.cfg", "IBM", "IBM|27/Oct/2000 04:00:00 PM|49.50|-0.25|-0.51|1234500|49.40|49.60|50.50|48.50|49.75|-"},
        {"sch.cfg", "ZZTOP", "SymbolNF"},
        {"wtr.cfg", "ZZTOP", "SymbolNF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        plat::Settings::write(kApp, "General", "Hold", "0");
        EXPECT_EQ(tl.pricepeek(c.file, c.symbol), clsTradelatch::kOk);
        EXPECT_EQ(plat::Settings::read(kApp, "General", "Hold"), c.hold);
    }
    EXPECT_EQ(price("IBM"), 1) << "single mode leaves the tables alone";

    // The fixture's prompt is cleared, and a fresh prompt with no answer stands for a Quit.
    // Because the fixture's teardown ended every session, eta.cfg needs a login again.
    login->answer = nullptr;   // Quit
    srv.site().setQuote("X", quote(5, 0));
    plat::Settings::write(kApp, "General", "Hold", "0");
    std::shared_ptr<ScriptedLogin> fresh = std::make_shared<ScriptedLogin>();
    clsTradelatch::setLoginPrompt(fresh);
    EXPECT_EQ(tl.pricepeek("eta.cfg", "X"), clsTradelatch::kOk);
    // The call still answers kOk; the Quit reaches the caller only through Hold.
    EXPECT_EQ(plat::Settings::read(kApp, "General", "Hold"), "Getout");
}

TEST_F(Realtime, TheExchangeOnThePageChoosesTheLayout)
{
    // Both quotes use eta.cfg, and each page's exchange name picks how that page is read.
    brokersim::Quote nyse = quote(49.5, -0.25, "10:30:15 EDT");
    nyse.exchange = "NYSE";
    brokersim::Quote nasdaq = quote(20.25, 0.5, "10:30:15 EDT");
    nasdaq.exchange = "NASDAQ";
    srv.site().setQuote("IBM", nyse);
    srv.site().setQuote("MSFT", nasdaq);
    symbols("2,IBM,MSFT,");
    EXPECT_EQ(tl.pricepeek("eta.cfg"), clsTradelatch::kOk) << tl.lastError().toStdString();
    EXPECT_EQ(price("IBM"), 49.5);
    EXPECT_EQ(price("MSFT"), 20.25);
    EXPECT_EQ(db->scalar("SELECT Day_volume FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 1234500);
}

TEST_F(Realtime, BrokerFileProblemsAreNamed)
{
    symbols("1,IBM,");
    EXPECT_EQ(tl.pricepeek("nosuch.cfg"), clsTradelatch::kFailed);
    EXPECT_TRUE(tl.lastError().contains("nosuch.cfg")) << tl.lastError().toStdString();
    // The NYSE page under eta.cfg calls for eta2.cfg. With that file removed, the call fails, the
    // error names eta2.cfg and IBM keeps its price of 1.
    QFile::remove(install.folder() + "eta2.cfg");
    brokersim::Quote nyse = quote(49.5, -0.25, "10:30:15 EDT");
    nyse.exchange = "NYSE";
    srv.site().setQuote("IBM", nyse);
    EXPECT_EQ(tl.pricepeek("eta.cfg"), clsTradelatch::kFailed);
    EXPECT_TRUE(tl.lastError().contains("eta2.cfg")) << tl.lastError().toStdString();
    EXPECT_EQ(price("IBM"), 1);
}
