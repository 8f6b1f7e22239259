// Leaving the program while a poll runs: the poll is cancelled and finishes first,
// then the windows unload, then the database closes, then the flags are written.
#include "tests/ravenmark/test_watch_fixture.h"
#include "tests/support/FakeQuoteServer.h"
#include <QTimer>

using namespace rktest;
using testsupport::FakeQuoteServer;

class ShutdownDuringPoll : public WatchProgram {};

TEST_F(ShutdownDuringPoll, PollEndsBeforeTheDatabaseCloses)
{
    FakeQuoteServer fake;
    start();
    useRealQuoteComponent(fake);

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
}
