// The hand-off between two real Pricepeek processes: the staged program started as
// the main program starts it, with the symbol in General\theTicker. And the cancel of
// its Stop stays in its own process: a poll in another process goes on.
#include "PricepeekFixture.h"
#include "pollwright/Pollwright.h"
#include "platform/Database.h"
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

using namespace pricepeek;
using namespace pricepeek::testing;
using testsupport::FakeQuoteServer;
using testsupport::waitFor;

namespace {

bool asked(const FakeQuoteServer& s, const QString& symbol)
{
    for (const auto& r : s.requests())
        if (r.symbols.contains(symbol)) return true;
    return false;
}

} // namespace

class HandOff : public PricepeekFixture {
protected:
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CONFIG_HOME", settings.path());
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }
    void start(QProcess& p, const QStringList& args)
    {
        p.setProcessEnvironment(env());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(GLB_STAGE_DIR "/pricepeek", args);
        ASSERT_TRUE(p.waitForStarted());
    }
};

TEST_F(HandOff, ASecondCopyHandsTheTickerToTheFirstAndEnds)
{
    set("Config", "QuoteType", "hoo.cfg");
    QProcess first;
    start(first, {"BT.L"});
    // The command line at the first tick, on the source its suffix calls for.
    ASSERT_TRUE(waitFor([&] { return asked(uk, "BT.L"); }, std::chrono::seconds(30)));
    EXPECT_EQ(uk.requests()[0].target, "/quote.csv?s=BT.L&d=s");

    // The main program writes theTicker, then starts a copy with the symbol; a copy
    // started by hand passes its own symbol, which is not used.
    for (const char* symbol : {"SHOP.TO", "RY.TO"}) {
        set("General", "theTicker", symbol);
        QProcess second;
        start(second, {symbol == QString("RY.TO") ? "IBM" : symbol});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(waitFor([&] { return asked(ca, symbol); }, std::chrono::seconds(30))) << symbol;
        EXPECT_TRUE(waitFor([&] { return get("General", "theTicker").isEmpty(); })) << symbol;
    }
    EXPECT_FALSE(asked(us, "IBM"));
    EXPECT_FALSE(asked(uk, "IBM"));
    EXPECT_FALSE(asked(ca, "IBM"));
    EXPECT_EQ(first.state(), QProcess::Running);

    // The end of the session closes the window as Close does.
    set("General", "XferCtrl", "1");
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(get("General", "XferCtrl"), "0");
}

// The child half of TheStopOfAQuoteCancelsNoPollElsewhere: one poll of the U.S.
// exchange. Runs only when started by that test (CTest does not list it).
TEST(PollElsewhereChild, PollsOnce)
{
    const QByteArray dir = qgetenv("GLB_POLL_CHILD_SETTINGS");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child process of TheStopOfAQuoteCancelsNoPollElsewhere";
    qputenv("XDG_CONFIG_HOME", dir);
    ASSERT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "1");
    pollwright::Pwright pw;
    pollwright::PollTiming t;
    t.connectTimeoutMs = 5000;
    t.requestTimeoutMs = 10000;
    t.wait = [](int, const std::function<bool()>& cancelled) { cancelled(); };
    pw.setTiming(t);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
}

TEST_F(HandOff, TheStopOfAQuoteCancelsNoPollElsewhere)
{
    us.setFault(FakeQuoteServer::Fault::Hold, 1);
    open();
    testsupport::once([&] { return us.heldCount() == 1; }, [&] { w->cmdPricepeek->click(); });
    quote("IBM", kUS);
    ASSERT_TRUE(idle());
    ASSERT_EQ(get("General", "XferCtrl"), "1");
    us.releaseHeld();

    auto db = plat::Database::open(install.dbPath());
    db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_high, Watch_disabled) VALUES ('MSFT', 0, 999, 1)");
    us.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "0", "1", "1", "1", "5000"));
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("GLB_POLL_CHILD_SETTINGS", settings.path());
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PollElsewhereChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.constData();
    ASSERT_TRUE(output.contains("[       OK ] PollElsewhereChild.PollsOnce")) << output.constData();
    EXPECT_TRUE(asked(us, "MSFT"));
    EXPECT_EQ(db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'").toDouble(), 101.5);
}
