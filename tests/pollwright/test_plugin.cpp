// The staged component, loaded from components/ by its ProgID, runs a pass.
#include "platform/Clock.h"
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <QApplication>
#include <QLabel>
#include <dlfcn.h>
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

// The staged component uses the host's platform library, not a copy of its own: the
// "today" the host fixed stamps its London quotes, its alert windows open among the
// host's windows, and the platform functions it calls are the host's own.
TEST(PollwrightComponent, SharesTheHostsPlatform)
{
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    FakeQuoteServer srv;
    plat::Settings::write("Ravenmark", "General", "AppPath", install.folder());
    install.setService("QuoteUK", srv.url());
    auto db = plat::Database::open(install.dbPath());
    db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Watch_volume) "
                "VALUES ('VOD.L', 0, 0, 200, 999999999)");
    srv.setLine("VOD.L", FakeQuoteServer::londonLine("VOD.L", "231.5", "16:35", "-1.5", "233", "234", "230", "5000"));

    // Far from the wall clock's date, so that a second clock could not pass for this one.
    plat::setNowForTesting(QDateTime(QDate(2011, 2, 3), QTime(9, 30)));
    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    plat::ComObject pw = plat::createObject("Pollwright.Pwright");
    ASSERT_FALSE(pw.isNothing()) << "the plugin is not staged in " GLB_STAGE_DIR "/components";

    EXPECT_EQ(pw.callInt("Pollwright", {"London"}), 1);
    EXPECT_EQ(db->scalar("SELECT Date_time FROM Watch WHERE Ticker_symbol = 'VOD.L'").toString().toStdString(),
              "2011-02-03 16:35:00");

    QList<QWidget*> alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmNotify" && w->isVisible()) alerts << w;
    ASSERT_EQ(alerts.size(), 1);
    auto* text = alerts.front()->findChild<QLabel*>("lblNotify");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), "VOD.L is at 231.5 with a high watch price of 200");

    // Every platform function the component reaches is the one the host calls, in the
    // one platform library.
    void* plugin = dlopen(GLB_STAGE_DIR "/components/pollwright.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    // plat::today(), plat::prompter(), plat::Forms::find(const QString&)
    for (const char* symbol : {"_ZN4plat5todayEv", "_ZN4plat8prompterEv", "_ZN4plat5Forms4findERK7QString"}) {
        void* fromPlugin = dlsym(plugin, symbol);
        void* fromHost = dlsym(RTLD_DEFAULT, symbol);
        ASSERT_NE(fromPlugin, nullptr) << symbol;
        EXPECT_EQ(fromPlugin, fromHost) << symbol;
        Dl_info info{};
        ASSERT_NE(dladdr(fromPlugin, &info), 0) << symbol;
        EXPECT_TRUE(QString(info.dli_fname).endsWith("/libglbplatform.so")) << symbol << " in " << info.dli_fname;
    }
    dlclose(plugin);

    qDeleteAll(alerts);
    delete pw.object();
    plat::setNowForTesting({});
}
