// Stop polling during a run: the real quote component, loaded by its ProgID from the
// staged components folder, polls a loopback fake of the quote service.
#include "tests/ravenmark/test_watch_fixture.h"
#include "tests/support/FakeQuoteServer.h"
#include <QTimer>

using namespace rktest;
using testsupport::FakeQuoteServer;

namespace {
bool anySymbol(const FakeQuoteServer::Request& r, const QString& s) { return r.symbols.contains(s); }
} // namespace

class StopPolling : public WatchProgram {};

TEST_F(StopPolling, DuringTheCanadaCallTheRunEnds)
{
    FakeQuoteServer fake;
    fake.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "13.25", "12/10/2026", "4:01pm", "0.75", "12.5", "13.5",
                                                   "12.4", "1000"));
    start();
    useRealQuoteComponent(fake);

    // Every request waits until the watcher lets it go: the U.S. one at once, the
    // Canada one only after Stop polling was pressed while it was outstanding.
    fake.setFault(FakeQuoteServer::Fault::Hold);
    bool stopped = false;
    QString xferAtStop;
    QStringList controlsAtStop;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (fake.heldCount() == 0) return;
        const FakeQuoteServer::Request last = fake.requests().last();
        if (anySymbol(last, "ABC.TO") && !stopped) {
            stopped = true;
            m->Toolbar1_ButtonClick(16);
            xferAtStop = get("General", "XferCtrl");
            controlsAtStop << QString::number(m->toolbarButtonEnabled(16)) << QString::number(m->toolbarButtonEnabled(17))
                           << QString::number(m->mnuRefreshMouse->isEnabled()) << m->panelText(1);
            fake.setFault(FakeQuoteServer::Fault::None);
        }
        fake.releaseHeld();
    });
    watcher.start();
    m->Toolbar1_ButtonClick(17);
    watcher.stop();

    ASSERT_TRUE(stopped);
    EXPECT_EQ(xferAtStop, "1");
    EXPECT_EQ(controlsAtStop, QStringList({"0", "1", "1", "Ravenmark 4.41"}));
    // No call of the run was made after the stop.
    QStringList order;
    for (const auto& r : fake.requests()) {
        if (anySymbol(r, "IBM")) order << "U.S.";
        else if (anySymbol(r, "ABC.TO")) order << "Canada";
        else if (anySymbol(r, "VOD.L")) order << "London";
        else if (r.path == "/" || anySymbol(r, "BHP.AX")) order << "Australia";
    }
    order.removeDuplicates();
    EXPECT_EQ(order, QStringList({"U.S.", "Canada"}));
    // The run ended idle, refilled the grid with the U.S. quote, and the component
    // took back the cancel request.
    EXPECT_FALSE(m->refreshRunning());
    EXPECT_FALSE(m->toolbarButtonEnabled(16));
    EXPECT_TRUE(m->toolbarButtonEnabled(17));
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(gridRowOf("IBM"), 1), "13.25");
    EXPECT_EQ(get("General", "XferCtrl"), "0");
}

TEST_F(StopPolling, ASilentServiceIsReportedAndStopEndsTheRunSoTheNextRefreshRuns)
{
    FakeQuoteServer fake;
    fake.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "13.25", "12/10/2026", "4:01pm", "0.75", "12.5", "13.5",
                                                   "12.4", "1000"));
    start();
    useRealQuoteComponent(fake);
    // The service never answers. The component reports it silent after its
    // threshold (10 s in use; none here, so that no test waits on the clock).
    component->setProperty("notAnsweringMs", 0);
    fake.setFault(FakeQuoteServer::Fault::Hold);

    bool stopped = false, sawSilence = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (stopped || fake.heldCount() == 0) return;
        if (m->panelText(1) != "Quote service not answering, retrying . . . ") return;
        sawSilence = true;
        stopped = true;
        m->Toolbar1_ButtonClick(16);
    });
    watcher.start();
    m->Toolbar1_ButtonClick(17);   // returns when the run has ended
    watcher.stop();

    ASSERT_TRUE(sawSilence);
    EXPECT_FALSE(m->refreshRunning());
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
    EXPECT_TRUE(m->toolbarButtonEnabled(17));
    // Only the U.S. request was made: the rest of the run was not.
    EXPECT_EQ(fake.requestCount(), 1);
    EXPECT_TRUE(anySymbol(fake.requests().first(), "IBM"));

    // The service is back: F5 at once runs a whole run, which stores the quote.
    fake.setFault(FakeQuoteServer::Fault::None);
    fake.releaseHeld();
    fake.clearLog();
    m->Toolbar1_ButtonClick(17);
    EXPECT_FALSE(m->refreshRunning());
    QStringList asked;
    for (const auto& r : fake.requests()) {
        if (anySymbol(r, "IBM")) asked << "U.S.";
        else if (anySymbol(r, "ABC.TO")) asked << "Canada";
        else if (anySymbol(r, "VOD.L")) asked << "London";
        else if (r.path == "/" || anySymbol(r, "BHP.AX")) asked << "Australia";
    }
    asked.removeDuplicates();
    EXPECT_EQ(asked, QStringList({"U.S.", "Canada", "London", "Australia"}));
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(gridRowOf("IBM"), 1), "13.25");
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
}
