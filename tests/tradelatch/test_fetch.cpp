// One quote request against the loopback broker sites: what is sent, the wait and
// its cancel, failed answers, the login round and basic authentication, the cut.
#include "BrokerServer.h"
#include "platform/Settings.h"
#include "platform/Transfer.h"
#include "tests/support/TestSupport.h"
#include "tradelatch/BrokerFetch.h"
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tltest;
using tradelatch::BrokerFetcher;
using tradelatch::FetchOutcome;

namespace {
// Application name under which every settings read and write in these tests is stored, including
// the XferCtrl cancel flag and the Prompts section.
const QString kApp = "Ravenmark";

class Fetch : public ::testing::Test {
protected:
    // Runs before each test: XferCtrl goes back to "0" so no cancel from an earlier test stops the
    // first fetch, and the held user id and password, kept on the class rather than on one
    // fetcher, are cleared so credentials typed in one test never answer a challenge in the next.
    void SetUp() override
    {
        plat::Settings::write(kApp, "General", "XferCtrl", "0");
        BrokerFetcher::heldUserId().clear();
        BrokerFetcher::heldPassword().clear();
    }
    // Points the fetcher at one broker file whose addresses lead to the loopback server, and
    // routes every login prompt to the scripted login so its rounds can be counted; call it before
    // the first fetch of each file.
    void use(const QString& file)
    {
        f.appName = kApp;
        f.cfgFile = file;
        f.cfg = brokerConfig(file, srv.url());
        f.prompt = &login;
        f.requestTimeoutMs = 20000;
    }
    std::string lastTarget() const { return srv.quoteRequests().back().target; }

    testsupport::TempSettings settings;
    BrokerServer srv;
    ScriptedLogin login;
    BrokerFetcher f;
};
} // namespace

TEST_F(Fetch, GetAddressAndPostBodyAreExact)
{
    struct Case {
        QString file;
        QStringList symbols;
        QString suffix;      // line 13
        QString separator;   // line 20
        std::string method, target, body;
    };
    const Case cases[] = {
        // The address, the request text and line 13 joined without anything between.
        {"sch.cfg", {"IBM", "MSFT"}, "&f=x", ",", "GET", "/broker/sch/quote?s=IBM,MSFT&f=x", ""},
        // Symbols percent-encoded; the separator as written.
        {"sch.cfg", {"BRK^B", "A&B", "T"}, "", "%2C", "GET", "/broker/sch/quote?s=BRK%5EB%2CA%26B%2CT", ""},
        // POST: the data is line 15 followed by the request text; line 13 is not used.
        {"wtr.cfg", {"IBM"}, "&ignored=1", ",", "POST", "/broker/wtr/quote", "symbol=IBM"},
        {"wtr.cfg", {"A&B"}, "", ",", "POST", "/broker/wtr/quote", "symbol=A%26B"},
    };
    // The wtr session cookie is set before any request, so the POST cases reach the quote page
    // directly and the login count stays at zero.
    f.transfer().addCookies({sessionCookie("wtr")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        use(c.file);
        f.cfg.value[13] = c.suffix;
        f.cfg.value[20] = c.separator;
        f.fetch(c.symbols);
        const auto last = srv.quoteRequests().back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.target, c.target);
        EXPECT_EQ(last.body, c.body);
    }
    EXPECT_EQ(login.logins, 0);
}

TEST_F(Fetch, PageIsCutAtTheStartMarkerAndTellsANegativeChange)
{
    brokersim::Quote down;
    down.last = 49.5;
    down.change = -0.25;
    down.percent = -0.5;
    brokersim::Quote up = down;
    up.change = 0.25;
    srv.site().setQuote("DN", down);
    srv.site().setQuote("UP", up);

    use("sch.cfg");
    // Under sch.cfg the cut looks for this marker followed by the request's first symbol, so the
    // page must begin at "<A NAME=IBM>".
    f.cfg.value[22] = "<A NAME=";
    ASSERT_EQ(f.fetch({"IBM", "MSFT"}), FetchOutcome::Page);
    EXPECT_TRUE(f.pageText.startsWith("<A NAME=IBM>")) << f.pageText.left(40).toStdString();
    // The cut looks for the request's first symbol as asked for, not in capitals: the
    // page, which writes it in capitals, then lacks the marker and stays uncut.
    ASSERT_EQ(f.fetch({"msft", "IBM"}), FetchOutcome::CutError);
    EXPECT_TRUE(f.pageText.startsWith("<HTML>"));
    EXPECT_TRUE(f.pageText.contains("<A NAME=MSFT>"));

    // Under com.cfg the cut is made at "<TABLE>" itself, and its login window is preloaded before
    // the fetch.
    f.cfgFile = "com.cfg";
    f.cfg.value[22] = "<TABLE>";
    ASSERT_EQ(f.fetch({"IBM", "MSFT"}), FetchOutcome::Page);
    EXPECT_TRUE(f.pageText.startsWith("<TABLE>\r\n<TR><TD><A NAME=IBM>"));
    EXPECT_EQ(login.preloads, 1) << "com.cfg loads the login window before each fetch";

    use("wtr.cfg");
    f.transfer().addCookies({sessionCookie("wtr")});
    // negativePrefix is set again on every fetch: "-" when the page shows a negative change, empty
    // otherwise.
    ASSERT_EQ(f.fetch({"DN"}), FetchOutcome::Page);
    EXPECT_EQ(f.negativePrefix, "-");
    ASSERT_EQ(f.fetch({"UP"}), FetchOutcome::Page);
    EXPECT_EQ(f.negativePrefix, "");
}

TEST_F(Fetch, CancelDuringTheWaitKeepsThePageAndAnswersZero)
{
    use("sch.cfg");
    ASSERT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
    const QString before = f.pageText;
    f.negativePrefix = "-";

    // Hold keeps the request open. The timer polls every 2 ms and writes "1" only once a request
    // is held, so the cancel arrives during the wait and not before the request is sent.
    srv.setFault(BrokerServer::Fault::Hold);
    QTimer stop;
    stop.setInterval(2);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (srv.heldCount() > 0) {
            plat::Settings::write(kApp, "General", "XferCtrl", "1");
            stop.stop();
        }
    });
    stop.start();
    EXPECT_EQ(f.fetch({"MSFT"}), FetchOutcome::Cancelled);
    srv.releaseHeld();
    // After a cancel the earlier page and prefix stay, and XferCtrl is reset to "0" both in the
    // stored settings and in this process's own view.
    EXPECT_EQ(f.pageText, before);
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
    EXPECT_EQ(plat::Settings::processXferCtrl(kApp), "0");

    // A "1" written while nothing runs cancels the next transfer.
    plat::Settings::write(kApp, "General", "XferCtrl", "1");
    // The "1" waits for the next transfer, cancels it and is then cleared, so the following fetch
    // runs normally.
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Cancelled);
    EXPECT_EQ(plat::Settings::processXferCtrl(kApp), "0");
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
}

// Another program of the suite writes "1" into the shared settings (its Stop or its
// exit): that is no cancel for this process.
TEST_F(Fetch, AnotherProgramsCancelRequestIsNotOurs)
{
    use("sch.cfg");
    // The settings file is edited as bytes instead of through Settings::write, so the stored value
    // changes while this process's own view of XferCtrl does not, as if another program had
    // written it.
    const QString file = plat::Settings::fileFor(kApp);
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    ASSERT_TRUE(text.contains("XferCtrl=0"));
    text.replace("XferCtrl=0", "XferCtrl=1");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();
    ASSERT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "1");

    // Held requests are released as soon as they appear, so the fetch can finish and show that the
    // stored "1" did not cancel it.
    srv.setFault(BrokerServer::Fault::Hold);
    QTimer release;
    release.setInterval(2);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (srv.heldCount() > 0) srv.releaseHeld();
    });
    release.start();
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
    EXPECT_TRUE(f.pageText.contains("<A NAME=IBM>"));
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "1") << "the other program's value is left alone";
}

TEST_F(Fetch, AFailedAnswerGivesNoPageAndNoLogin)
{
    struct Case {
        const char* name;
        BrokerServer::Fault fault;
    };
    const Case cases[] = {
        {"404", BrokerServer::Fault::Http404},
        {"500", BrokerServer::Fault::Http500},
        {"empty 200", BrokerServer::Fault::EmptyBody},
    };
    use("sch.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        srv.setFault(BrokerServer::Fault::None);
        // A good page comes first, so the empty pageText checked below shows that a failed answer
        // clears the earlier page.
        ASSERT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
        srv.setFault(c.fault);
        EXPECT_EQ(f.fetch({"MSFT"}), FetchOutcome::Failed);
        EXPECT_TRUE(f.pageText.isEmpty()) << "the previous page is never read again";
        EXPECT_FALSE(f.message.isEmpty());
    }
    // No connection at all.
    srv.setFault(BrokerServer::Fault::None);
    ASSERT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
    srv.stop();
    EXPECT_EQ(f.fetch({"MSFT"}), FetchOutcome::Failed);
    EXPECT_TRUE(f.pageText.isEmpty());
    EXPECT_EQ(login.logins, 0);
    EXPECT_EQ(login.advice, 0);
}

// A page up to the limit is read; a larger one is no page, and a larger login page
// opens no login.
TEST_F(Fetch, APageOverTheLimitIsNoPageAndOpensNoLogin)
{
    // The sizes are exactly the limit, one byte over it, and a login page far over it; the
    // over-limit login page must fail before any login or advice is shown.
    const size_t limit = size_t(tradelatch::kMaxBrokerPage);
    struct Case {
        const char* file;
        size_t size;
        FetchOutcome outcome;
    };
    const Case cases[] = {
        {"sch.cfg", limit, FetchOutcome::Page},
        {"sch.cfg", limit + 1, FetchOutcome::Failed},
        {"wtr.cfg", 30u * 1024 * 1024, FetchOutcome::Failed},   // its login page, asked without a login
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.size));
        use(c.file);
        srv.padPagesTo(c.size);
        EXPECT_EQ(f.fetch({"IBM"}), c.outcome);
        if (c.outcome == FetchOutcome::Page) {
            EXPECT_EQ(size_t(f.pageText.size()), c.size);
        } else {
            EXPECT_TRUE(f.pageText.isEmpty());
            EXPECT_EQ(f.message, "The broker's page is larger than 2 MB");
        }
    }
    EXPECT_EQ(login.logins, 0);
    EXPECT_EQ(login.advice, 0);
}

TEST_F(Fetch, ALoginPageStartsOneLoginRoundAndTheRequestGoesAgainWithItsCookie)
{
    use("wtr.cfg");
    login.answer = [](const tradelatch::LoginRequest& r) {
        tradelatch::LoginAnswer a;
        EXPECT_FALSE(r.basicAuth);
        a.cookies << sessionCookie("wtr");
        return a;
    };
    // One login round, then the request goes again: the first quote request carries no session
    // cookie and the second carries the cookie the login returned.
    ASSERT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
    EXPECT_EQ(login.logins, 1);
    ASSERT_EQ(login.asked.size(), 1u);
    EXPECT_EQ(login.asked[0].address, srv.url() + "/broker/wtr/login");
    EXPECT_TRUE(f.pageText.contains("Waterhouse Quote"));
    const auto q = srv.quoteRequests();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].cookie.find("wtrsession=open"), std::string::npos);
    EXPECT_NE(q[1].cookie.find("wtrsession=open"), std::string::npos);
    EXPECT_EQ(login.advice, 0) << "the advice belongs to etr.cfg only";

    // The login holds: the next request needs none.
    ASSERT_EQ(f.fetch({"MSFT"}), FetchOutcome::Page);
    EXPECT_EQ(login.logins, 1);
}

TEST_F(Fetch, QuitInTheLoginEndsTheFetchWithoutAskingAgain)
{
    use("wtr.cfg");
    // The fetch ends as Quit after one login round and one quote request; the request is not sent
    // again.
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Quit);
    EXPECT_EQ(login.logins, 1);
    EXPECT_EQ(srv.quoteRequests().size(), 1u);
}

TEST_F(Fetch, ANotFoundPageWithoutTheQuoteMarkerOpensNoLogin)
{
    use("wtr.cfg");
    // With a quote-page marker no page holds, the not-found text alone has to keep the fetch from
    // taking the page for a login page.
    f.cfg.value[18] = "Text that no page holds";
    f.transfer().addCookies({sessionCookie("wtr")});
    EXPECT_EQ(f.fetch({"ZZTOP"}), FetchOutcome::Page);
    EXPECT_TRUE(f.pageText.contains("SYMBOL NOT FOUND"));
    EXPECT_EQ(login.logins, 0);
}

TEST_F(Fetch, CookieAdviceComesBeforeTheLoginUntilTheUserDeclinesIt)
{
    use("etr.cfg");
    int round = 0;
    login.answer = [&](const tradelatch::LoginRequest&) {
        tradelatch::LoginAnswer a;
        a.quit = true;
        ++round;
        return a;
    };
    // The first fetch shows the advice and leaves P1 empty. On the second the user ticks "do not
    // show", which writes P1 as "1". The third skips the advice, yet every fetch still opens a
    // login round, so round reaches 3.
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Quit);
    EXPECT_EQ(login.advice, 1);
    EXPECT_EQ(plat::Settings::read(kApp, "Prompts", "P1"), "");
    login.tickNoShow = true;
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Quit);
    EXPECT_EQ(login.advice, 2);
    EXPECT_EQ(plat::Settings::read(kApp, "Prompts", "P1"), "1");
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Quit);
    EXPECT_EQ(login.advice, 2) << "not shown again";
    EXPECT_EQ(round, 3);
}

TEST_F(Fetch, BasicAuthenticationIsSentOnlyAfterTheChallenge)
{
    srv.site().setBasicCredentials("ann", "s3cret");
    use("frt.cfg");
    QStringList typed{"wrong", "s3cret"};
    login.answer = [&](const tradelatch::LoginRequest& r) {
        EXPECT_TRUE(r.basicAuth);
        tradelatch::LoginAnswer a;
        a.userId = "ann";
        a.password = typed.takeFirst();
        return a;
    };
    ASSERT_EQ(f.fetch({"IBM"}), FetchOutcome::Page);
    EXPECT_TRUE(f.pageText.contains("First Quote"));
    // Five requests: the first, unchallenged and without credentials, leads to the first prompt;
    // each try then sends a request without credentials and, once challenged, sends it again with
    // the typed pair. The wrong password is refused, which asks again.
    EXPECT_EQ(login.logins, 2) << "a refused password asks again";
    // Each try: first without credentials, then, challenged, with them.
    const auto q = srv.quoteRequests();
    std::vector<std::string> auth;
    for (const auto& r : q) auth.push_back(r.authorization);
    EXPECT_EQ(auth, (std::vector<std::string>{"", "", "Basic YW5uOndyb25n", "", "Basic YW5uOnMzY3JldA=="}));

    // The held credentials serve the next request, again only when asked for.
    ASSERT_EQ(f.fetch({"MSFT"}), FetchOutcome::Page);
    // The next fetch costs two requests and no login, because the held credentials answer the
    // challenge.
    EXPECT_EQ(login.logins, 2);
    EXPECT_EQ(srv.quoteRequests().size(), q.size() + 2);

    // Under any other broker file they are never sent, even when challenged.
    f.cfgFile = "wtr.cfg";
    EXPECT_EQ(f.fetch({"IBM"}), FetchOutcome::Failed) << "a challenge outside basic mode is a failed answer";
    EXPECT_EQ(srv.quoteRequests().back().authorization, "");
}
