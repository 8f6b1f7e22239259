// Leaving the program while a poll runs: the poll is cancelled and finishes first,
// then the windows unload, then the database closes, then the flags are written.
#include "test_watch_fixture.h"
#include "tests/support/FakeQuoteServer.h"
#include <QTimer>

using namespace rktest;
using testsupport::FakeQuoteServer;

class ShutdownDuringPoll : public WatchProgram {};

TEST_F(ShutdownDuringPoll, PollEndsBeforeTheDatabaseCloses)
{
    FakeQuoteServer fake;
    for (const char* key : {"QuoteUS", "QuoteUK", "QuoteAU"}) install.setService(key, fake.url());
    fake.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "13.25", "12/10/2026", "4:01pm", "0.75", "12.5", "13.5",
                                                   "12.4", "1000"));
    start();
    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    std::unique_ptr<QObject> component(plat::createObject("Pollwright.Pwright").object());
    ASSERT_NE(component, nullptr) << "the quote component is not staged";
    rk::QuoteRefresher = plat::ComObject(component.get());

    // The service holds every request and never answers; while the first waits,
    // the user exits. Each later call of the run must be cancelled as well.
    fake.setFault(FakeQuoteServer::Fault::Hold);
    bool exitAsked = false, dbOpenAtExit = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!exitAsked && fake.heldCount() > 0) {
            exitAsked = true;
            m->mnuFileExit->trigger();
            dbOpenAtExit = rk::gDB && rk::gDB->isOpen();
        }
    });
    watcher.start();
    m->Toolbar1_ButtonClick(17);   // returns when the run has ended

    ASSERT_TRUE(exitAsked);
    EXPECT_TRUE(dbOpenAtExit);     // nothing closed under the running poll
    EXPECT_FALSE(ended);
    EXPECT_EQ(get("General", "GLBActive"), "1");
    // The cancelled run has ended; the exit now completes from the event loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
    watcher.stop();
    EXPECT_EQ(rk::gDB, nullptr);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(get("General", "GLBActive"), "0");
    EXPECT_EQ(get("General", "XferCtrl"), "1");
    fake.releaseHeld();
    rk::QuoteRefresher = plat::ComObject();
}
