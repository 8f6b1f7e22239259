// The refresh sequence calls the realtime component, loaded by its ProgID from the
// staged components folder, for the checked provider; what failed there is named in
// the status bar when the run is over.
#include "tests/ravenmark/test_watch_fixture.h"
#include "platform/Components.h"

using namespace rktest;

class RealtimePoll : public WatchProgram {
protected:
    void useRealtimeComponent()
    {
        plat::setComponentsFolder(GLB_STAGE_DIR "/components");
        realtime.reset(plat::createObject("Tradelatch.clsTradelatch").object());
        ASSERT_NE(realtime, nullptr) << "the realtime component is not staged (build the tradelatch target)";
        rk::RealtimeQuoter = plat::ComObject(realtime.get());
    }
    void TearDown() override
    {
        WatchProgram::TearDown();
        realtime.reset();
    }
    std::unique_ptr<QObject> realtime;
};

TEST_F(RealtimePoll, AFailedBrokerCallIsNamedInTheStatusBarAndTheRunEnds)
{
    start();
    useRealtimeComponent();
    set("Config", "RealtimeSymbols", "1,IBM,");
    struct Case {
        const char* name;
        bool schwab;
        const char* disableRT;
        bool named;
    };
    const Case cases[] = {
        {"Schwab checked, its broker file missing", true, "0", true},
        {"realtime polling disabled", true, "1", false},
        {"no provider checked", false, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->mnuSchwab->setChecked(c.schwab);
        set("Config", "DisableRT", c.disableRT);
        m->RefreshAllQuotes(false);
        const QString panel = m->panelText(1);
        if (c.named) {
            EXPECT_TRUE(panel.startsWith("Realtime quotes: ")) << panel.toStdString();
            EXPECT_TRUE(panel.contains("sch.cfg")) << panel.toStdString();
        } else {
            EXPECT_EQ(panel, "Ravenmark 4.41");
        }
        EXPECT_FALSE(m->toolbarButtonEnabled(16));
        EXPECT_TRUE(m->toolbarButtonEnabled(17));
    }
}
