// Broker quotes through the staged realtime component, loaded by its ProgID as the
// program loads it, against the loopback broker sites.
#include "PricepeekFixture.h"
#include "platform/Components.h"
#include "tests/tradelatch/BrokerServer.h"
#include "tradelatch/BrokerFetch.h"
#include <QApplication>

using namespace pricepeek;
using namespace pricepeek::testing;
using testsupport::ScriptedPrompter;

namespace {
const QString kDirect = QStringLiteral("Loopback Direct (several symbols a page)");

brokersim::Quote xyz()
{
    brokersim::Quote q;
    q.last = 12.5;
    q.change = -0.25;
    q.percent = 1.96;
    q.volume = 1000;
    q.bid = 12.45;
    q.ask = 12.55;
    q.high = 12.9;
    q.low = 12.4;
    q.open = 12.75;
    q.time = "3:45PM 06/09/2000";
    return q;
}
} // namespace

class BrokerQuote : public PricepeekFixture {
protected:
    tltest::BrokerServer broker;
    plat::ComObject component;

    void SetUp() override
    {
        PricepeekFixture::SetUp();
        for (const char* f : {"sch.cfg", "com.cfg"})
            copySource(QString(GLB_SOURCE_DIR "/tradelatch/brokers/") + f, install.folder(), broker.url());
        plat::setComponentsFolder(GLB_STAGE_DIR "/components");
        component = plat::createObject("Tradelatch.clsTradelatch");
        ASSERT_FALSE(component.isNothing()) << "the component is not staged";
        broker.site().setQuote("XYZ", xyz());
        broker.site().setQuote("BHP", xyz());
    }
    void TearDown() override
    {
        PricepeekFixture::TearDown();
        // The program's loop ends here: whatever the component keeps for the rest of
        // the run (its login window) goes now, not from a static destructor at exit.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        qApp->exec();
        delete component.object();
    }
    // Stop pressed while the broker holds XYZ's page: the quote ends at once, shows
    // nothing and says nothing.
    void stopWhileTheBrokerHoldsXyz()
    {
        broker.holdSymbol("XYZ");
        testsupport::once([&] { return broker.heldCount() == 1; },
                          [&] {
                              w->cmdPricepeek->click();   // Stop
                              broker.releaseHeld();
                          });
        ScriptedPrompter none;
        quote("XYZ", kDirect);
        EXPECT_TRUE(idle());
        EXPECT_EQ(get("General", "Hold"), "Getout");
        EXPECT_TRUE(panelEmpty());
    }
};

TEST_F(BrokerQuote, TheRecordOfTheChosenBrokerIsShown)
{
    open({}, component);
    EXPECT_TRUE(w->sourceNames().contains(kSourceComSec));
    quote("xyz", kDirect);
    const auto q = broker.quoteRequests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].target, "/broker/sch/quote?s=XYZ");
    EXPECT_EQ(w->lblTime->text(), "15:45:00");
    EXPECT_EQ(w->lblQuote->text(), "12.50");
    EXPECT_EQ(w->lblChange->text(), "-0.25");
    EXPECT_TRUE(red(w->lblChange));
    EXPECT_EQ(w->lblChangePercent->text(), "-1.96");
    EXPECT_TRUE(red(w->lblChangePercent));
    EXPECT_EQ(w->lblVolume->text(), "1000");
    EXPECT_EQ(w->lblOpen->text(), "12.75");
    EXPECT_EQ(w->lblTicks->text(), "-");
    EXPECT_TRUE(idle());

    // The ASX broker gets the symbol without its "A.".
    set("General", "theTicker", "A.BHP");
    w->Timer1_Timer();
    EXPECT_EQ(w->cmbSource->currentText(), kSourceComSec);
    ASSERT_EQ(broker.quoteRequests().size(), 2u);
    EXPECT_EQ(broker.quoteRequests()[1].target, "/broker/sch/quote?s=BHP");
    EXPECT_EQ(w->lblQuote->text(), "12.50");
}

TEST_F(BrokerQuote, AnUnknownSymbolIsSaidAndAStopEndsSilently)
{
    open({}, component);
    {
        ScriptedPrompter p;
        p.expect("Symbol not found.");
        quote("ZZTOP", kDirect);
        ASSERT_EQ(p.titles.size(), 1);
        EXPECT_EQ(p.titles[0], kApp);
    }
    EXPECT_TRUE(idle());

    stopWhileTheBrokerHoldsXyz();
}

TEST_F(BrokerQuote, NoAnswerNoSourceOrNoComponentIsSaid)
{
    open({}, component);
    // The source's file went away after the list was made: the call answers nothing.
    QFile::remove(install.folder() + "sch.cfg");
    {
        ScriptedPrompter p;
        p.expect("No quote for IBM came from " + kDirect + ".");
        quote("IBM", kDirect);
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(get("General", "Hold"), "0");
    {
        ScriptedPrompter p;
        p.expect("Choose a quote source from the list.");
        quote("IBM", "");
    }
    plat::Forms::unload(w);

    open();
    {
        ScriptedPrompter p;
        p.expect("The broker quote component could not be loaded.");
        quote("IBM", kDirect);
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(broker.quoteRequests().size(), 0u);
}

// A broker page over the limit is no quote; Stop still ends such a quote at once.
TEST_F(BrokerQuote, APageOverTheLimitIsNoQuote)
{
    open({}, component);
    broker.padPagesTo(size_t(tradelatch::kMaxBrokerPage) + 1);
    {
        ScriptedPrompter p;
        p.expect("No quote for XYZ came from " + kDirect + ".");
        quote("XYZ", kDirect);
    }
    EXPECT_TRUE(idle());
    EXPECT_TRUE(panelEmpty());
    EXPECT_EQ(broker.quoteRequests().size(), 1u);

    stopWhileTheBrokerHoldsXyz();
}

TEST_F(BrokerQuote, ATypedNameMatchingNoEntryUsesThePreviousBrokerElseTheFirst)
{
    // The ASX broker's requests told apart by a key of their own.
    QFile f(install.folder() + "com.cfg");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    text.replace("/broker/sch/quote?s=", "/broker/sch/quote?src=com&s=");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    open({}, component);
    quote("XYZ", "Some broker I typed");   // the first broker entry, never a delayed source
    quote("XYZ", kDirect);
    quote("XYZ", "Another typed name");    // the previous broker
    const auto q = broker.quoteRequests();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].target, "/broker/sch/quote?src=com&s=XYZ");
    EXPECT_EQ(q[1].target, "/broker/sch/quote?s=XYZ");
    EXPECT_EQ(q[2].target, "/broker/sch/quote?s=XYZ");
    EXPECT_EQ(us.requestCount() + ca.requestCount() + uk.requestCount(), 0);
}
