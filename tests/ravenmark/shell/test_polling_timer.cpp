// The polling timer, the refresh sequence and its run state, and the Polling menu.
// The components are reached by late-bound calls; here a small object with the same
// two methods records the calls in order.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/marketdata/frmImportExport.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/fncFlags.h"
#include "tests/support/FakeQuoteServer.h"
#include <QAction>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QFile>

using namespace rktest;

using testsupport::once;

namespace {

// Stands in for both the quote refresher and the realtime quoter. Its methods are Q_INVOKABLE so
// that calls made by name reach them. Each call is appended to `calls` as "Method argument", so a
// whole run can be compared with one list in the order the calls happened.
class RecordingComponent : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Pollwright(QString exchange)
    {
        // The call is recorded before `onPoll` runs, so a hook that checks `polls()` already
        // counts the current call.
        calls << "Pollwright " + exchange;
        // `onPoll` runs inside the call while the run is still in progress. This lets a test tick
        // the timer, click or stop in the middle of a run.
        if (onPoll) onPoll(exchange);
        return 1;
    }
    // Stands in for a broker quote call. The brokerage argument is the provider's .cfg file name.
    Q_INVOKABLE int pricepeek(QString brokerage)
    {
        calls << "pricepeek " + brokerage;
        return 0;
    }
    // Counts only the "Pollwright U.S." entries. Every run begins with U.S., so this is the number
    // of runs started.
    int polls() const { return int(calls.filter("Pollwright U.S.").size()); }
    QStringList calls;
    // Empty by default, so by default polls only record.
    std::function<void(const QString&)> onPoll;
};

// A second MDI child, named frmPortfolio, so that a window other than the watch window can be the
// active form.
class OtherWindow : public plat::Form {
public:
    OtherWindow() : plat::Form("frmPortfolio") { setMdiChild(true); }
};

// One complete run: the four exchanges in the order the refresh sequence calls them.
const QStringList kFourPolls = {"Pollwright U.S.", "Pollwright Canada", "Pollwright London", "Pollwright Australia"};

} // namespace

class Polling : public WatchProgram {
protected:
    // Installs the recorder as both components after start, so poll calls and broker calls land in
    // one list. Passing false leaves the watch window (frmRK) unloaded.
    void startWith(bool watchWindow = true)
    {
        start(watchWindow);
        rk::QuoteRefresher = plat::ComObject(&component);
        rk::RealtimeQuoter = plat::ComObject(&component);
    }
    // Checks exactly the given provider items and unchecks the rest of the four, so no check
    // carries over between cases.
    void checkProviders(std::initializer_list<QAction*> on)
    {
        for (QAction* a : {m->mnuSchwab, m->mnuWaterhouse, m->mnuETrade, m->mnuComSec})
            a->setChecked(std::find(on.begin(), on.end(), a) != on.end());
    }
    RecordingComponent component;
};

TEST_F(Polling, TimerTicks)
{
    struct Case {
        const char* watchActive;
        bool active;
    };
    startWith();
    // Only "0", "2" and " 0" (leading space) leave polling off. "1", "abc", the empty string and
    // "1.0" all turn it on.
    for (const Case& c : std::vector<Case>{{"1", true}, {"0", false}, {"2", false}, {" 0", false},
                                           {"abc", true}, {"", true}, {"1.0", true}}) {
        SCOPED_TRACE(c.watchActive);
        set("General", "WatchActive", c.watchActive);
        rk::PollFrequency = 15;
        rk::PollTicks = 15;   // as start-up leaves it: the first tick polls
        component.calls.clear();
        m->Timer1_Timer();
        // PollingActive is -1 when on and 0 when off.
        EXPECT_EQ(rk::PollingActive, c.active ? -1 : 0);
        // An active tick that polls resets the count to 0. An inactive tick leaves it at 15.
        EXPECT_EQ(rk::PollTicks, c.active ? 0 : 15);
        EXPECT_EQ(component.polls(), c.active ? 1 : 0);
    }

    // The next run starts 15 ticks after the start of the previous one.
    set("General", "WatchActive", "1");
    // The last case ("1.0") left PollTicks at 0. Ticks 1 to 14 only count, and tick 15 reaches
    // PollFrequency and polls.
    component.calls.clear();
    for (int tick = 1; tick <= 15; ++tick) {
        m->Timer1_Timer();
        EXPECT_EQ(component.polls(), tick == 15 ? 1 : 0) << tick;
    }
    // A frequency below 1 polls at every tick.
    rk::PollFrequency = 0.5f;
    // With a frequency of 0.5, the first tick already passes the frequency, so two ticks give two
    // polls.
    component.calls.clear();
    m->Timer1_Timer();
    m->Timer1_Timer();
    EXPECT_EQ(component.polls(), 2);
}

TEST_F(Polling, ARunLongerThanTheFrequencyIsFollowedAtTheNextTick)
{
    startWith();
    set("General", "WatchActive", "1");
    rk::PollFrequency = 15;
    rk::PollTicks = 15;
    // Twenty minutes pass during the "U.S." call; no tick starts a run meanwhile.
    component.onPoll = [this](const QString& ex) {
        // Only the first run's U.S. call ticks. If a nested tick had started a run, polls() would
        // exceed 1 and the hook would stop ticking.
        if (ex != "U.S." || component.polls() > 1) return;
        // These twenty ticks, made while the run is in progress, raise PollTicks from 0 to 20 but
        // start no run.
        for (int i = 0; i < 20; ++i) m->Timer1_Timer();
    };
    m->Timer1_Timer();
    EXPECT_EQ(component.polls(), 1);
    // 20 is already past 15, so the next tick polls at once and restarts the count at 0.
    EXPECT_EQ(rk::PollTicks, 20);
    m->Timer1_Timer();
    EXPECT_EQ(component.polls(), 2);
    EXPECT_EQ(rk::PollTicks, 0);
}

TEST_F(Polling, RunOrderAndBrokerCalls)
{
    startWith();
    struct Case {
        const char* name;
        QString disableRT;
        // Menu items are named by pointer to member of frmGlimmerbay and applied to `m` inside the
        // loop.
        std::vector<QAction* rk::frmGlimmerbay::*> providers;
        QStringList brokerCalls;
    };
    const std::vector<Case> cases = {
        {"Schwab", "0", {&rk::frmGlimmerbay::mnuSchwab}, {"pricepeek sch.cfg"}},
        {"no provider", "0", {}, {}},
        {"realtime disabled", "1", {&rk::frmGlimmerbay::mnuSchwab}, {}},
        {"missing DisableRT", "", {&rk::frmGlimmerbay::mnuETrade}, {"pricepeek eta.cfg"}},
        {"every provider, in order",
         "0",
         {&rk::frmGlimmerbay::mnuComSec, &rk::frmGlimmerbay::mnuETrade, &rk::frmGlimmerbay::mnuWaterhouse,
          &rk::frmGlimmerbay::mnuSchwab},
         {"pricepeek sch.cfg", "pricepeek wtr.cfg", "pricepeek eta.cfg", "pricepeek com.cfg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("Config", "DisableRT", c.disableRT);
        // Clears the previous case's providers before checking this case's ones.
        checkProviders({});
        for (auto item : c.providers) (m->*item)->setChecked(true);
        component.calls.clear();
        m->RefreshAllQuotes(false);
        // Broker calls come after all four polls, in the fixed order Schwab, Waterhouse, E*Trade,
        // ComSec, whatever order the items were checked in. DisableRT "1" suppresses them, and an
        // empty DisableRT acts like "0".
        EXPECT_EQ(component.calls, kFourPolls + c.brokerCalls);
    }
}

TEST_F(Polling, BusyWhileRunningAndIdleAfter)
{
    startWith();
    set("Config", "DisableRT", "0");
    QStringList seen;
    // Records the controls' state at each call, so the busy state is seen while the run is in
    // progress.
    component.onPoll = [&](const QString& ex) {
        seen << QString("%1 16=%2 17=%3 popup=%4 panel=%5")
                    .arg(ex)
                    .arg(m->toolbarButtonEnabled(16))
                    .arg(m->toolbarButtonEnabled(17))
                    .arg(m->mnuRefreshMouse->isEnabled())
                    .arg(m->panelText(1));
        // A quote arrives while the run goes on.
        if (ex == "London") rk::gDB->execute("UPDATE Watch SET Current_price = 99 WHERE Ticker_symbol = 'IBM'");
    };
    m->Toolbar1_ButtonClick(17);
    // Index 0 is the U.S. call and index 3 is the Australia call. During the run Stop (16) is
    // enabled, while refresh (17) and the popup item are disabled.
    EXPECT_EQ(seen.value(0), "U.S. 16=1 17=0 popup=0 panel=Getting quotes . . . ");
    EXPECT_EQ(seen.value(3), "Australia 16=1 17=0 popup=0 panel=Getting quotes . . . ");
    // After the run these states are reversed and the panel shows the title again.
    EXPECT_FALSE(m->toolbarButtonEnabled(16));
    EXPECT_TRUE(m->toolbarButtonEnabled(17));
    EXPECT_TRUE(m->mnuRefreshMouse->isEnabled());
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
    // The watch window was refilled.
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(gridRowOf("IBM"), 1), "99");
}

// Covers a run without the watch window, and a refresh with no components at all.
TEST_F(Polling, WithTheWatchWindowClosedOrNoComponent)
{
    startWith(false);
    ASSERT_EQ(plat::Forms::find("frmRK"), nullptr);
    m->RefreshAllQuotes(false);
    EXPECT_EQ(component.calls, kFourPolls);
    // The run finishes without opening the watch window to refill it.
    EXPECT_EQ(plat::Forms::find("frmRK"), nullptr);   // no refill opens it
    EXPECT_TRUE(m->toolbarButtonEnabled(17));
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");

    // With both components cleared, a refresh still leaves the controls idle: Stop disabled,
    // refresh enabled.
    rk::QuoteRefresher = plat::ComObject();
    rk::RealtimeQuoter = plat::ComObject();
    m->mnuRefresh_Click();
    EXPECT_FALSE(m->toolbarButtonEnabled(16));
    EXPECT_TRUE(m->toolbarButtonEnabled(17));
}

TEST_F(Polling, AManualRunTurnsRealtimeBackOnUnlessTheWatchWindowIsActive)
{
    startWith();
    plat::Forms::registerFactory("frmPortfolio", [] { return new OtherWindow(); });
    struct Case {
        const char* name;
        std::function<void()> run;
        bool watchActive;
        QString disableAfter;
    };
    const std::vector<Case> cases = {
        {"F5, watch window active", [this] { m->mnuRefresh_Click(); }, true, "1"},
        {"F5, another window active", [this] { m->mnuRefresh_Click(); }, false, "0"},
        {"popup, another window active", [this] { m->mnuRefreshMouse_Click(); }, false, "0"},
        {"button 17, another window active", [this] { m->Toolbar1_ButtonClick(17); }, false, "0"},
        {"timer, another window active",
         [this] {
             // Puts the count well past the frequency, so this tick is due to poll.
             rk::PollTicks = 100;
             m->Timer1_Timer();
         },
         false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with realtime disabled through the watch window's checkbox, which
        // stores "1".
        rkw->chkDisableRT->setChecked(true);
        ASSERT_EQ(get("Config", "DisableRT"), "1");
        set("General", "WatchActive", "1");
        if (c.watchActive) {
            // Unloads the other window and activates the watch window's frame, so frmRK is the
            // active form.
            plat::Forms::unload("frmPortfolio");
            rkw->frame()->setFocus();
            m->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(rkw->frame()));
        } else {
            // Shows the other window and makes it the active subwindow.
            plat::Forms::load("frmPortfolio")->show();
            m->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(plat::Forms::find("frmPortfolio")->frame()));
        }
        ASSERT_EQ(plat::Forms::activeForm()->name(), c.watchActive ? "frmRK" : "frmPortfolio");
        c.run();
        // F5, the popup and button 17 turn realtime back on only while another window is active.
        // The timer never turns it back on. The menu item and the checkbox both follow the stored
        // value.
        EXPECT_EQ(get("Config", "DisableRT"), c.disableAfter);
        EXPECT_EQ(m->mnuDisableRealtime->isChecked(), c.disableAfter == "1");
        EXPECT_EQ(rkw->chkDisableRT->isChecked(), c.disableAfter == "1");
    }
}

TEST_F(Polling, NoSecondRunWhileOneRunsOrFinishesAfterStop)
{
    startWith();
    set("General", "WatchActive", "1");
    component.onPoll = [this](const QString& ex) {
        // Only the first run acts. A second run, if one started, would just record.
        if (component.polls() > 1) return;
        if (ex == "U.S.") {
            // Three attempts to start a run while one is already running; each is ignored.
            m->mnuRefresh_Click();
            m->Toolbar1_ButtonClick(17);
            m->mnuRefreshMouse_Click();
        }
        if (ex == "Canada") {
            m->Toolbar1_ButtonClick(16);   // Stop polling
            // XferCtrl "1" is the pending cancel request. The controls already show idle, although
            // the run is still finishing.
            EXPECT_EQ(get("General", "XferCtrl"), "1");
            EXPECT_FALSE(m->toolbarButtonEnabled(16));
            EXPECT_TRUE(m->toolbarButtonEnabled(17));
            EXPECT_EQ(m->panelText(1), "Ravenmark 4.41");
            // Still finishing: neither the open entry points nor the timer start a run.
            m->mnuRefresh_Click();
            m->Toolbar1_ButtonClick(17);
            // Makes the tick due, so that only the finishing run holds it back.
            rk::PollTicks = 100;
            m->Timer1_Timer();
        }
    };
    m->mnuRefresh_Click();
    // The stopped run made no call after the one it stopped.
    EXPECT_EQ(component.calls, QStringList({"Pollwright U.S.", "Pollwright Canada"}));
    // Exactly one run took place. Neither the nested clicks nor the tick started another.
    EXPECT_EQ(component.polls(), 1);
    EXPECT_FALSE(m->refreshRunning());
    // Afterwards a run starts again.
    component.onPoll = nullptr;
    // With the hook removed and the first run over, F5 starts a second run.
    m->mnuRefresh_Click();
    EXPECT_EQ(component.polls(), 2);
}

namespace {
// The user at the download's question: `meanwhile` runs before the answer.
class AtTheQuestion : public testsupport::ScriptedPrompter {
public:
    // Runs while the question is open, before its answer is returned.
    std::function<void()> meanwhile;
    int msgBox(const QString& text, int style, const QString& title) override
    {
        // Only the download's confirmation triggers `meanwhile`. Other message boxes are answered
        // straight away.
        if (text.startsWith("You are about to download") && meanwhile) meanwhile();
        return ScriptedPrompter::msgBox(text, style, title);
    }
};

} // namespace

// While the end-of-day download asks its question, waits for its transfers and
// loads its file, neither a timer tick nor F5 starts a poll; the minutes count, and
// the first tick after the Run starts the poll that came due, as after a long poll.
TEST_F(Polling, NoPollWhileADownloadOrItsLoadRunsAndTheDuePollFollows)
{
    using testsupport::FakeQuoteServer;
    FakeQuoteServer service;
    auto line = [](const QString& sym) {
        return FakeQuoteServer::quoteLine(sym, "10.5", "6/9/2000", "4:01PM", "+0.5", "10", "11", "9", "1000");
    };
    // The fake serves all three symbols with the same quote values.
    for (const char* sym : {"^DJI", "IBM", "S.SYS"}) service.setLine(sym, line(sym));
    startWith();
    // Points the U.S. quote service at the loopback fake.
    install.setService("QuoteUS", service.url());
    set("Config", "Download", "10000000000");   // NYSE: IBM and S.SYS
    set("General", "WatchActive", "1");
    rk::gCommandLine.clear();                   // an ordinary start: the download asks first
    // No start delay and a single attempt, so the download neither waits nor retries.
    rk::DownloadTiming timing;
    timing.startDelayMs = 0;
    timing.attempts = 1;
    rk::SetDownloadTimingForTesting(timing);
    // Restores the default timing on any exit, including a failed ASSERT.
    struct Restore {
        ~Restore() { rk::SetDownloadTimingForTesting({}); }
    } restore;
    rk::PollFrequency = 15;
    rk::PollTicks = 15;   // a poll is due

    QStringList stages;
    // Each stage gets one timer tick and one F5, and records its name so the test can show the
    // stage was reached.
    auto aMinuteAndF5 = [&](const char* stage) {
        stages << stage;
        m->Timer1_Timer();
        m->mnuRefresh_Click();
    };
    AtTheQuestion p;
    p.meanwhile = [&] {
        aMinuteAndF5("question");
        // Holds the next request, so the transfer stage can be caught while it is outstanding.
        service.setFault(FakeQuoteServer::Fault::Hold);   // the symbols' request waits
    };
    p.expect("You are about to download quotes for 09 Jun 2000.  Continue?", plat::vbYes);
    // When the symbols' request is held, ticks and presses F5, then turns the fault off and
    // releases the request.
    once([&] { return service.heldCount() > 0; },
         [&] {
             aMinuteAndF5("transfer");
             service.setFault(FakeQuoteServer::Fault::None);
             service.releaseHeld();
         });
    // The load stage is recognised by the text of the second status panel.
    once([&] { return m->panelText(2) == "Preparing for database load"; }, [&] { aMinuteAndF5("load"); });

    auto* d = plat::Forms::loadAs<rk::frmDownload>("frmDownload");
    ASSERT_NE(d, nullptr);
    d->show();
    d->cmdOK->click();

    EXPECT_EQ(stages, QStringList({"question", "transfer", "load"}));
    EXPECT_TRUE(d->lastRunSucceeded());
    // Two Detail rows for the day: IBM and S.SYS.
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = '2000-06-09'").toInt(), 2);
    EXPECT_EQ(component.polls(), 0);
    // The three stages each added a tick without polling: 15 + 3 = 18.
    EXPECT_EQ(rk::PollTicks, 18);
    EXPECT_TRUE(m->toolbarButtonEnabled(17));

    // 18 is past 15, so the first tick after the download runs a whole poll and resets the count.
    m->Timer1_Timer();
    EXPECT_EQ(component.calls, kFourPolls);
    EXPECT_EQ(rk::PollTicks, 0);
}

namespace {
// The user at the import's file chooser and its message boxes: `meanwhile` runs
// while each is open, before the answer.
class AtTheImport : public testsupport::ScriptedPrompter {
public:
    // Receives a stage label: "file chooser", or the first line of the message box's text.
    std::function<void(const QString&)> meanwhile;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override
    {
        if (meanwhile) meanwhile("file chooser");
        return ScriptedPrompter::openFileName(title, dir, filter);
    }
    int msgBox(const QString& text, int style, const QString& title) override
    {
        // Only the first line is passed, which keeps the labels short, e.g. "The imported record
        // contains this data: ".
        if (meanwhile) meanwhile(text.section('\n', 0, 0));
        return ScriptedPrompter::msgBox(text, style, title);
    }
};

} // namespace

// The Imports & Exports window's Run holds the polls back only while its rows are
// read and written: a tick while its file chooser, its preview question or its end
// message is open polls.
TEST_F(Polling, APollTickWhileTheImportAsksForItsFilePolls)
{
    startWith();
    set("General", "WatchActive", "1");
    // Every tick polls unless something holds polls back, so each stage shows "polled" or
    // "waited".
    rk::PollFrequency = 0.5f;   // every tick polls
    QTemporaryDir dir;
    const QString path = dir.filePath("prices.txt");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 5000 rows, one day apart from 1 Jan 1990, so the row phase lasts long enough for a tick
        // to land in it.
        for (int i = 0; i < 5000; ++i)
            out.write("IBM," + QDate(1990, 1, 1).addDays(i).toString("MM/dd/yyyy").toLatin1() + "," + QByteArray::number(i) + "\r\n");
    }
    auto* f = plat::Forms::loadAs<rk::frmImportExport>("frmImportExport");
    ASSERT_NE(f, nullptr);
    f->show();
    f->paceMs = 0;
    // The column order matches the file's fields.
    f->lstOrder->addItems({"Symbol", "Date", "Close"});
    QStringList ticks;
    // Ticks once and records whether that tick polled.
    auto tick = [&](const QString& stage) {
        const int before = component.polls();
        m->Timer1_Timer();
        ticks << stage + (component.polls() > before ? ": polled" : ": waited");
    };
    AtTheImport p;
    p.meanwhile = tick;
    p.expectFile(path).expect("Continue?", plat::vbYes).expect("Import complete");
    // Ticks once while rows are being read and written. This is the only stage expected to wait.
    once([&] { return f->runActive(); }, [&] { tick("rows"); });
    f->cmdRun->click();
    EXPECT_EQ(ticks, QStringList({"file chooser: polled", "The imported record contains this data: : polled", "rows: waited",
                                  "Import complete: polled"}));
    EXPECT_EQ(f->lastResult().written, 5000);
    // After the import, no job is left that would hold polls back.
    EXPECT_FALSE(rk::AnyJobRunning());
}

TEST_F(Polling, PollingMenuItemsMirrorTheWatchWindow)
{
    startWith();
    set("General", "WatchActive", "1");
    ASSERT_TRUE(m->mnuPollingActive->isChecked());
    // Calling the handler and triggering the item both toggle the item. The stored WatchActive
    // value and the watch window's checkbox follow it.
    m->mnuPollingActive_Click();
    EXPECT_FALSE(m->mnuPollingActive->isChecked());
    EXPECT_EQ(get("General", "WatchActive"), "0");
    EXPECT_FALSE(rkw->chkActive->isChecked());
    m->mnuPollingActive->trigger();   // the user's click on the item
    EXPECT_TRUE(m->mnuPollingActive->isChecked());
    EXPECT_EQ(get("General", "WatchActive"), "1");
    EXPECT_TRUE(rkw->chkActive->isChecked());

    // The realtime item mirrors the DisableRT value and chkDisableRT in the same way.
    m->mnuDisableRealtime->trigger();
    EXPECT_TRUE(m->mnuDisableRealtime->isChecked());
    EXPECT_EQ(get("Config", "DisableRT"), "1");
    EXPECT_TRUE(rkw->chkDisableRT->isChecked());
    m->mnuDisableRealtime_Click();
    EXPECT_EQ(get("Config", "DisableRT"), "0");
    EXPECT_FALSE(rkw->chkDisableRT->isChecked());
}

TEST_F(Polling, ProviderItems)
{
    startWith();
    checkProviders({});
    // Choosing a provider stores its short name and sets the watch window's combo box to its
    // display text.
    m->mnuETrade->trigger();
    EXPECT_EQ(get("General", "RTProvider"), "E*Trade");
    EXPECT_EQ(rkw->cmbRTProvider->currentText(), "E*Trade (acct)");
    EXPECT_TRUE(m->mnuETrade->isChecked());
    m->mnuComSec_Click();
    EXPECT_EQ(get("General", "RTProvider"), "ComSec");
    EXPECT_FALSE(m->mnuETrade->isChecked());
    EXPECT_TRUE(m->mnuComSec->isChecked());
    // Choosing the checked item unchecks it.
    m->mnuComSec->trigger();
    // Choosing the checked item again stores an empty provider and sets the combo box to "None".
    EXPECT_FALSE(m->mnuComSec->isChecked());
    EXPECT_EQ(get("General", "RTProvider"), "");
    EXPECT_EQ(rkw->cmbRTProvider->currentText(), "None");

    // What the main window's load checks for each stored provider.
    struct Case {
        QString stored;
        QAction* rk::frmGlimmerbay::*checked;
    };
    // Exact names and "E*Trade (acct)" check their item. "None", the empty string and lowercase
    // "schwab" check nothing.
    for (const Case& c : std::vector<Case>{{"Schwab", &rk::frmGlimmerbay::mnuSchwab},
                                           {"Waterhouse", &rk::frmGlimmerbay::mnuWaterhouse},
                                           {"ComSec", &rk::frmGlimmerbay::mnuComSec},
                                           {"E*Trade", &rk::frmGlimmerbay::mnuETrade},
                                           {"E*Trade (acct)", &rk::frmGlimmerbay::mnuETrade},
                                           {"None", nullptr},
                                           {"", nullptr},
                                           {"schwab", nullptr}}) {
        // Two items start checked, so each case also shows that ShowProviderCheck clears the items
        // it does not match.
        checkProviders({m->mnuSchwab, m->mnuComSec});
        set("General", "RTProvider", c.stored);
        m->ShowProviderCheck();
        for (QAction* a : {m->mnuSchwab, m->mnuWaterhouse, m->mnuETrade, m->mnuComSec})
            EXPECT_EQ(a->isChecked(), c.checked && a == m->*c.checked) << c.stored.toStdString();
    }
}

#include "test_polling_timer.moc"
