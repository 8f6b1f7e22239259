// The staged component, loaded from components/ by its ProgID, runs a pass.
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using testsupport::FakeQuoteServer;

TEST(PollwrightComponent, CreatedByProgIdRunsAPass)
{
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    FakeQuoteServer srv;
    plat::Settings::write("Ravenmark", "General", "AppPath", install.folder());
    install.setService("QuoteUS", srv.url());
    auto db = plat::Database::open(install.dbPath());
    db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Watch_volume) "
                "VALUES ('MSFT', 0, 0, 999, 999999999)");
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.25", "100.25", "102",
                                                   "99.5", "1234567"));
    srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10500.5", "1/5/2000", "4:01PM", "-25.5", "10520", "0",
                                                   "0", "0"));

    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    plat::ComObject first = plat::createObject("Pollwright.Pwright");
    ASSERT_FALSE(first.isNothing()) << "the plugin is not staged in " GLB_STAGE_DIR "/components";
    plat::ComObject second = plat::createObject("Pollwright.Pwright");
    ASSERT_FALSE(second.isNothing());
    EXPECT_NE(first.object(), second.object());

    EXPECT_EQ(first.callInt("Pollwright", {"U.S."}), 1);
    EXPECT_EQ(db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'").toDouble(), 101.5);
    EXPECT_EQ(db->scalar("SELECT Market_value FROM Market WHERE Market_symbol = 'NYSE'").toDouble(), 10500.5);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM WatchHistory").toInt(), 2);
    EXPECT_EQ(second.callInt("Pollwright", {"Australia"}), 0);   // no Australasian symbol

    delete first.object();
    delete second.object();
}
