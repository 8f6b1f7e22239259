// A poll with a realtime provider checked, end to end: the refresh sequence calls
// the staged realtime component, which quotes the realtime symbols from the loopback
// broker through the staged broker file; the watch grid shows them, bold.
#include "tests/ravenmark/test_watch_fixture.h"
#include "platform/Components.h"
#include "tests/tradelatch/BrokerServer.h"
#include <QFile>

using namespace rktest;

// Owns the realtime component created by its ProgID for the length of one test.
class RealtimePollEndToEnd : public WatchProgram {
protected:
    // The program's RealtimeQuoter refers to this object, so the object is destroyed only after
    // the base teardown has run.
    void TearDown() override
    {
        WatchProgram::TearDown();
        realtime.reset();
    }
    std::unique_ptr<QObject> realtime;
};

TEST_F(RealtimePollEndToEnd, SchwabCheckedQuotesTheRealtimeSymbolsIntoTheGrid)
{
    tltest::BrokerServer srv;
    brokersim::Quote ibm;
    ibm.last = 13.75;
    ibm.change = 1.25;
    ibm.percent = 10;
    ibm.volume = 5000;
    ibm.high = 14;
    ibm.low = 12.5;
    ibm.open = 12.5;
    ibm.time = "10:15AM 12/10/2026";
    srv.site().setQuote("IBM", ibm);
    QFile in(GLB_SOURCE_DIR "/tradelatch/brokers/sch.cfg");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    // Copies the broker file with its loopback address replaced by the fake server's URL, then
    // stages it in the install folder.
    text.replace("http://127.0.0.1:8765", srv.url().toLatin1());

    start();
    QFile out(install.folder() + "sch.cfg");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    // The realtime component is created by its ProgID from the staged components folder.
    realtime.reset(plat::createObject("Tradelatch.clsTradelatch").object());
    ASSERT_NE(realtime, nullptr) << "the realtime component is not staged";
    rk::RealtimeQuoter = plat::ComObject(realtime.get());
    set("Config", "RealtimeSymbols", "2,IBM,A.BHP,");
    set("Config", "DisableRT", "0");
    m->mnuSchwab_Click();
    ASSERT_TRUE(m->mnuSchwab->isChecked());

    m->Toolbar1_ButtonClick(17);
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
    const auto q = srv.quoteRequests();
    // Exactly one broker quote request, and it asks only for IBM.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].target, "/broker/sch/quote?s=IBM");

    auto db = plat::Database::open(install.dbPath());
    EXPECT_EQ(db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 13.75);
    // The broker's "10:15AM 12/10/2026" is stored in the database as "2026-12-10 10:15:00".
    EXPECT_EQ(db->scalar("SELECT Date_time FROM Watch WHERE Ticker_symbol = 'IBM'").toString(), "2026-12-10 10:15:00");
    const int r = gridRowOf("IBM");
    ASSERT_GT(r, 0);
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(r, 1), "13.75");
    // A realtime quote shows in the grid with its symbol cell in bold.
    EXPECT_TRUE(rkw->MSFlexGrid1->cell(r, 0).bold);
}
