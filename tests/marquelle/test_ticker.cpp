// The ticker strip on a real database, offscreen: its text, the scroll, the
// start-up's previous-copy check, the menu, the poll ticks and Exit.
#include "marquelle/Marquelle.h"
#include "marquelle/TickerText.h"
#include "marquelle/frmTicker.h"
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Instance.h"
#include "platform/Settings.h"
#include "platform/WaitingOpen.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/HeldFile.h"
#include "tests/support/LockHolders.h"
#include "tests/support/TestSupport.h"
#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTemporaryDir>
#include <QFile>
#include "platform/Shell.h"
#include <gtest/gtest.h>
#include <csignal>

using testsupport::FakeQuoteServer;

namespace {

// Each test gets its own settings store and install folder, and a database connection of its own
// beside the ticker's. The ticker's program end is routed to a handler here, so tests read `ended`
// and `endCode` after the end happens.
class TickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mq::RegisterWindows();
        // Set before any form loads, so the tests drive the strip and the poll by calling
        // Timer1_Timer and timer2_timer themselves, one tick per call.
        mq::SetManualTicksForTesting(true);
        // Cleared before the handler goes in, so an end recorded by an earlier test does not carry
        // over into this one.
        mq::ResetProgramEnd();
        mq::SetProgramEndHandler([this](int code) {
            ended = true;
            endCode = code;
        });
        // Points at the staged components, which include Pollwright. The "no Pollwright" case
        // later swaps in an empty folder.
        plat::setComponentsFolder(GLB_STAGE_DIR "/components");
        set("General", "AppPath", install.folder());
        // A second connection to the ticker's file. Its writes reach the ticker as another
        // connection's changes, and tests that need the file unheld reset it first.
        db = plat::Database::open(install.dbPath());
    }
    // Unloads every form still open, so the next test starts with none. Then it takes back the end
    // handler that captures this fixture, and the manual ticks.
    void TearDown() override
    {
        plat::Forms::unloadAll();
        mq::SetProgramEndHandler(nullptr);
        mq::SetManualTicksForTesting(false);
    }
    // Every setting the ticker shares with the main program sits under "Ravenmark", in sections
    // such as General and Config.
    QString get(const QString& section, const QString& key) { return plat::Settings::read("Ravenmark", section, key); }
    void set(const QString& section, const QString& key, const QString& v)
    {
        plat::Settings::write("Ravenmark", section, key, v);
    }
    // Loading runs the ticker's start, which may end the program. Tests that expect an end either
    // ignore the result or check it for null before using it.
    mq::frmTicker* load() { return plat::Forms::loadAs<mq::frmTicker>("frmTicker"); }
    // The symbol row gives the market, which decides whether the symbol shows: the "MUTUAL" market
    // never does. The Watch row carries the price and change the strip prints. Its other columns
    // get fixed values, with Watch_disabled set to 0.
    void watch(const QString& sym, const QString& market, QVariant price, QVariant change)
    {
        db->execute("INSERT INTO Symbol (Ticker_symbol, Market_symbol) VALUES (?, ?)", {sym, market});
        db->execute("INSERT INTO Watch (Ticker_symbol, Current_price, Price_change, Watch_low, Watch_disabled, "
                    "Watch_high, Watch_volume) VALUES (?, ?, ?, 0, 0, 999999, 999999999)",
                    {sym, price, change});
    }
    // Sets the three figures that kIndices expects. NYSE prints as "DOW" and SP500 as "S&P500".
    void indices()
    {
        db->execute("UPDATE Market SET Market_value = 10500.5, Market_change = 0 WHERE Market_symbol = 'NYSE'");
        db->execute("UPDATE Market SET Market_value = 2000.25, Market_change = 12 WHERE Market_symbol = 'NASDAQ'");
        db->execute("UPDATE \"Index\" SET Index_value = 1400, Index_change = -0.25 WHERE Index_symbol = 'SP500'");
    }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    bool ended = false;
    int endCode = -1;
};

// The index part closes every strip. An index change of 0 prints bare ("0"), while a watched
// symbol's change of 0 prints "+0". Positive changes get a "+", as with "+12".
const QString kIndices = " . . . DOW 10500.5  0   NASDAQ 2000.25  +12   S&P500 1400  -0.25 . . . ";

// The realtime list is a count followed by comma-ended symbols, as in "2,BBB,DDD,". It matters
// only when realtimeOnly is set. Symbols appear in the order AAA to DDD, and the mutual fund FND
// never appears.
TEST_F(TickerTest, TextOfPricesChangesAndIndices)
{
    indices();
    watch("AAA", "NYSE", 105.25, -0.25);
    watch("BBB", "NASDAQ", 12, 0);
    watch("CCC", "AMEX", 0.5, 0.5);
    watch("DDD", "NYSE", 0, 12);
    watch("FND", "MUTUAL", 9.5, 1);
    // Each quote is "SYM price  change" followed by three blanks. For example, 105.25 and -0.25
    // print as "105.25  -.25", and 12 prints as "12.".
    const QString all = "AAA 105.25  -.25   BBB 12.  +0   CCC .5  +.5   DDD 0  +12.   " + kIndices;
    // With no watched symbol to show, the strip repeats "No watch data . . . " three times before
    // the indices. A realtime-only strip with no match shows the indices alone instead, as the
    // last two cases expect.
    const QString noWatch = "No watch data . . . No watch data . . . No watch data . . . " + kIndices;
    struct Case {
        const char* what;
        bool realtimeOnly;
        QString realtime;
        QString expected;
    } cases[] = {
        {"every watched symbol but the mutual fund", false, "2,BBB,DDD,", all},
        {"realtime only", true, "3,BBB,ddd,DDD,", "BBB 12.  +0   DDD 0  +12.   " + kIndices},
        {"realtime only, case-sensitive, none", true, "1,bbb,", kIndices},
        {"realtime only, empty list", true, "0,", kIndices},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mq::BuildTickerText(*db, c.realtimeOnly, c.realtime).toStdString(), c.expected.toStdString())
            << c.what;
    // With an empty realtime list, the text begins with the index part's leading " . . . ".
    EXPECT_TRUE(mq::BuildTickerText(*db, true, "0,").startsWith(" . . . DOW "));

    // A watch table holding only a mutual fund reads the same as an empty one.
    db->execute("DELETE FROM Watch WHERE Ticker_symbol <> 'FND'");
    EXPECT_EQ(mq::BuildTickerText(*db, false, "").toStdString(), noWatch.toStdString()) << "only a mutual fund";
    db->execute("DELETE FROM Watch");
    EXPECT_EQ(mq::BuildTickerText(*db, false, "").toStdString(), noWatch.toStdString()) << "empty";
}

// Numbers are rounded to six decimals. A leading "0" before the point is dropped, and trailing
// zeros go, but the point stays when only zeros followed it. So 12 gives "12.", and 0.1+0.2 rounds
// to ".3". A value that rounds to zero, of either sign, prints as "0" without a minus.
TEST(TickerNumber, MaskWithSixDecimals)
{
    const std::pair<double, const char*> cases[] = {
        {105.25, "105.25"}, {12, "12."}, {0.5, ".5"}, {-0.25, "-.25"}, {0, "0"}, {1.23456789, "1.234568"},
        {-12, "-12."}, {0.1 + 0.2, ".3"}, {1e-7, "0"}, {-1e-7, "0"}, {-123456.000001, "-123456.000001"},
        {5e13, "50000000000000."},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(mq::TickerNumber(v).toStdString(), text) << v;
}

// The text is a 200-character run of a to z repeated. Positions are counted from 1.
TEST(TickerScroll, WindowOfTheText)
{
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QChar('a' + i % 26);
    // The text from the start, then its first 171 characters, cut to 98.
    EXPECT_EQ(mq::ShownPart(longText, 1), longText.left(98));
    // Start 150 shows mid(149), the last 51 characters, then the first 47 characters, filling the
    // 98 shown.
    EXPECT_EQ(mq::ShownPart(longText, 150), longText.mid(149) + longText.left(47));
    // Start 201 is one past the 200-character end, so the window begins again at the start.
    EXPECT_EQ(mq::ShownPart(longText, 201), longText.left(98));
    // Under 98 characters: its rotation, then its start once more as far as it reaches.
    EXPECT_EQ(mq::ShownPart("abcde", 2).toStdString(), "bcdeabcde");
    // One past the end of "abcde" shows the text once, with nothing after it.
    EXPECT_EQ(mq::ShownPart("abcde", 6).toStdString(), "abcde");
    EXPECT_EQ(mq::ShownPart("", 1).toStdString(), "");

    // A step shows from the next character; one beyond the end shows the start and wraps.
    EXPECT_EQ(mq::StepScroll(1, 5).shownFrom, 2);
    EXPECT_EQ(mq::StepScroll(1, 5).next, 2);
    EXPECT_EQ(mq::StepScroll(5, 5).shownFrom, 6);
    // At the end (5 of 5), the step shows from 6, one past the end, which is the text's start;
    // next goes back to 1.
    EXPECT_EQ(mq::StepScroll(5, 5).next, 1);
    // Positions past 32,767 characters.
    EXPECT_EQ(mq::StepScroll(40000, 50000).next, 40001);
}

// Timer1_Timer both scrolls the strip and rebuilds the text when its sources have changed.
// textBuilds counts the rebuilds.
TEST_F(TickerTest, ScrollTicksRotateTheStripAndRebuildOnlyOnChange)
{
    indices();
    watch("AAA", "NYSE", 105.25, -0.25);
    set("General", "RTOnlyTicker", "0");
    auto* w = load();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(ended);
    EXPECT_EQ(w->windowTitle(), "Ravenmark Ticker");
    // The defaults are a 300 ms scroll interval (Slow) and a 60000 ms poll interval.
    EXPECT_EQ(w->scrollInterval(), 300);
    EXPECT_TRUE(w->item("mnuSlow")->isChecked());
    EXPECT_FALSE(w->item("mnuModerate")->isChecked());
    EXPECT_EQ(w->pollInterval(), 60000);

    const QString text = "AAA 105.25  -.25   " + kIndices;
    // The first tick builds the text. Scrolling starts at 1, so the step shows the text from
    // position 2.
    w->Timer1_Timer();
    EXPECT_EQ(w->tickerText(), text);
    EXPECT_EQ(w->label()->text(), mq::ShownPart(text, 2));
    // The single "&" of "S&P500" reaches the label as is, not doubled and not eaten as a shortcut
    // marker.
    EXPECT_EQ(w->label()->text().count('&'), 1);
    // After the first tick the scroll start is 2. The remaining size-2 ticks each add 1, ending at
    // text.size().
    for (int i = 2; i < text.size(); ++i) w->Timer1_Timer();
    EXPECT_EQ(w->scrollStart(), text.size());
    w->Timer1_Timer();   // shows from one past the end: the text's start, then wraps
    EXPECT_EQ(w->label()->text(), text.left(mq::kShownChars));
    EXPECT_EQ(w->scrollStart(), 1);
    // All of these ticks reused the text built on the first tick.
    EXPECT_EQ(w->textBuilds(), 1);

    // Another connection's write moves data_version: the next tick rebuilds.
    db->execute("UPDATE Watch SET Current_price = 106 WHERE Ticker_symbol = 'AAA'");
    w->Timer1_Timer();
    EXPECT_EQ(w->textBuilds(), 2);
    EXPECT_TRUE(w->tickerText().startsWith("AAA 106.  -.25"));
    // The realtime list counts only for a realtime-only text.
    set("Config", "RealtimeSymbols", "1,AAA,");
    // With realtime-only off, a change to the realtime list alone does not rebuild the text.
    w->Timer1_Timer();
    EXPECT_EQ(w->textBuilds(), 2);
    // The menu item flips realtime-only and writes the new value, "1", to RTOnlyTicker.
    w->mnurealtimeonly_click();
    EXPECT_EQ(get("General", "RTOnlyTicker"), "1");
    w->Timer1_Timer();
    EXPECT_EQ(w->textBuilds(), 3);
    set("Config", "RealtimeSymbols", "0,");
    // With realtime-only on, the list's change to empty rebuilds the text down to the indices
    // alone.
    w->Timer1_Timer();
    EXPECT_EQ(w->textBuilds(), 4);
    EXPECT_TRUE(w->tickerText().startsWith(" . . . DOW "));
    w->Timer1_Timer();
    EXPECT_EQ(w->textBuilds(), 4);

    // A failed read keeps the last text.
    const QString before = w->tickerText();
    // Renaming the table makes the next read fail. The tick then keeps the text it already had.
    db->execute("ALTER TABLE Watch RENAME TO WatchGone");
    w->Timer1_Timer();
    EXPECT_EQ(w->tickerText(), before);
}

// Each case stores a WatchFrequency value and checks which item loading checks and what value it
// writes back. 5 and " 10" are kept as stored. 20 shows as mnuX with " 20 Minutes" and is written
// as "20". A missing or non-numeric value becomes " 0 Minutes" and "0".
TEST_F(TickerTest, MenuHasItsSixteenItemsAndFollowsTheFrequency)
{
    struct Case {
        const char* stored;   // nullptr: missing
        const char* checked;
        QString xCaption;
        const char* written;
    } cases[] = {
        {"5", "mnu5", "", "5"},
        {" 10", "mnu10", "", " 10"},
        {"20", "mnuX", " 20 Minutes", "20"},
        {nullptr, "mnuX", " 0 Minutes", "0"},
        {"abc", "mnuX", " 0 Minutes", "0"},
    };
    for (const Case& c : cases) {
        if (c.stored) set("General", "WatchFrequency", c.stored);
        else plat::Settings::remove("Ravenmark", "General", "WatchFrequency");
        set("General", "RKTActive", "0");
        auto* w = load();
        ASSERT_NE(w, nullptr);
        const bool other = QString(c.checked) == "mnuX";
        for (const char* name : {"mnu5", "mnu10", "mnu15", "mnuX"})
            EXPECT_EQ(w->item(name)->isChecked(), QString(name) == c.checked) << c.checked << " " << name;
        // mnuX and its separator appear only for a frequency other than 5, 10 or 15.
        EXPECT_EQ(w->item("mnuX")->isVisible(), other);
        EXPECT_EQ(w->item("sep0")->isVisible(), other);
        if (other) EXPECT_EQ(w->item("mnuX")->text(), c.xCaption);
        EXPECT_EQ(get("General", "WatchFrequency").toStdString(), c.written);
        plat::Forms::unload(w);
        // Flushes deferred deletions, so any form whose unload scheduled one is gone before the
        // next case loads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    auto* w = load();
    ASSERT_NE(w, nullptr);
    // The popup's items in order, with the submenus' items.
    QStringList names;
    // Walks the popup's top items and, for each one with a submenu, that submenu's items one level
    // down.
    for (QAction* a : w->menu()->actions()) {
        names << a->objectName();
        if (a->menu())
            for (QAction* s : a->menu()->actions()) names << s->objectName();
    }
    EXPECT_EQ(names.join(' ').toStdString(),
              "mnuRealtimeOnly mnuWatchActive mnuWatchFrequency mnuX sep0 mnu5 mnu10 mnu15 mnuScrollSpeed mnuSlow "
              "mnuModerate mnuFast sep1 mnuGLB sep2 mnuExit");
    EXPECT_EQ(w->menu()->title(), "Ravenmark Ticker Options");
    EXPECT_EQ(w->item("mnu5")->text(), "  5 Minutes");
    // WatchActive is unset here, so the item is unchecked and the frequency submenu is disabled.
    EXPECT_FALSE(w->item("mnuWatchActive")->isChecked());
    EXPECT_FALSE(w->item("mnuWatchFrequency")->isEnabled());
    EXPECT_EQ(w->trayIcon()->toolTip(), "Ravenmark Ticker");

    // Any click on the tray icon, and a right click on the strip, pop the menu up.
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        emit w->trayIcon()->activated(reason);
        EXPECT_TRUE(w->menu()->isVisible()) << reason;
        w->menu()->hide();
    }
    w->show();
    // A left click on the strip does nothing; only the right click below opens the menu.
    QTest::mouseClick(w->label(), Qt::LeftButton);
    EXPECT_FALSE(w->menu()->isVisible());
    QTest::mouseClick(w->label(), Qt::RightButton);
    EXPECT_TRUE(w->menu()->isVisible());
    w->menu()->hide();

    // The frequency items write the number with a leading blank.
    w->mnu15_Click();
    EXPECT_EQ(get("General", "WatchFrequency"), " 15");
    EXPECT_TRUE(w->item("mnu15")->isChecked());
    EXPECT_FALSE(w->item("mnuX")->isChecked());
    EXPECT_FALSE(w->item("mnuX")->isVisible());
    w->mnuFast_Click();
    // Fast sets a 75 ms scroll interval and moves the check from Slow to Fast.
    EXPECT_EQ(w->scrollInterval(), 75);
    EXPECT_TRUE(w->item("mnuFast")->isChecked());
    EXPECT_FALSE(w->item("mnuSlow")->isChecked());

    // What the main program writes reaches the menu within 15 ticks.
    set("General", "WatchFrequency", "20");
    set("General", "WatchActive", "1");
    // Fourteen ticks leave the menu as it was. The fifteenth re-reads WatchFrequency and
    // WatchActive from the settings.
    for (int i = 0; i < 14; ++i) w->Timer1_Timer();
    EXPECT_TRUE(w->item("mnu15")->isChecked());
    w->Timer1_Timer();
    EXPECT_TRUE(w->item("mnuX")->isChecked());
    EXPECT_TRUE(w->item("mnuX")->isVisible());
    EXPECT_EQ(w->item("mnuX")->text(), " 20 Minutes");
    EXPECT_FALSE(w->item("mnu15")->isChecked());
    EXPECT_TRUE(w->item("mnuWatchActive")->isChecked());
    EXPECT_TRUE(w->item("mnuWatchFrequency")->isEnabled());
}

// Each case pairs whether another copy holds the ticker's lock with the stored RKTActive flag.
// Flag "1" with another copy means AlreadyRunning. Flag "1" without one is stale: the check writes
// "0" and then "1". Flag "0" with another copy means an AbnormalEnd, and without one it just
// writes "1". An empty flag behaves like "1" without a copy and like "0" with one, where it writes
// "0". Flag "2" writes nothing and ends nothing.
TEST(PreviousCopy, TableOfTheRunningFlag)
{
    using PC = mq::PreviousCopy;
    struct Case {
        bool otherCopy;
        const char* flag;
        const char* writes;
        PC::End end;
    } cases[] = {
        {true, "1", "", PC::AlreadyRunning},
        {false, "1", "0 1", PC::None},
        {true, "0", "", PC::AbnormalEnd},
        {false, "0", "1", PC::None},
        {false, "", "0 1", PC::None},
        {true, "", "0", PC::AbnormalEnd},
        {false, "2", "", PC::None},
        {true, "2", "", PC::None},
    };
    for (const Case& c : cases) {
        const PC r = mq::PreviousCopyFor(c.otherCopy, c.flag);
        EXPECT_EQ(r.writes.join(' ').toStdString(), c.writes) << c.otherCopy << " '" << c.flag << "'";
        EXPECT_EQ(r.end, c.end) << c.otherCopy << " '" << c.flag << "'";
    }
}

// A separate process holds the ticker's single-instance lock. The test waits for its "ready" line,
// which it prints only after listening.
TEST_F(TickerTest, PreviousCopyHeldByAnotherProcess)
{
    QProcess first;
    first.start(GLB_INSTANCE_HOLDER, {plat::instanceTitleFor("Marquelle")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testsupport::waitFor([&] { return first.canReadLine(); }, std::chrono::seconds(20)));
    ASSERT_EQ(first.readLine().trimmed(), "ready");

    struct Case {
        const char* flag;
        const char* message;
    } cases[] = {{"1", mq::kAlreadyRunning}, {"0", mq::kAbnormalEnd}};
    for (const Case& c : cases) {
        set("General", "RKTActive", c.flag);
        ended = false;
        mq::ResetProgramEnd();
        testsupport::ScriptedPrompter prompter;
        prompter.expect(c.message);
        load();
        EXPECT_TRUE(ended);
        ASSERT_EQ(prompter.titles.size(), 1);
        EXPECT_EQ(prompter.titles.front(), "Ravenmark Ticker");
        // When the start ends for a previous copy, the stored flag is left as it was.
        EXPECT_EQ(get("General", "RKTActive").toStdString(), c.flag);
        plat::Forms::unloadAll();
    }
    first.kill();
    first.waitForFinished();

    // The holder gone, a flag left at "1" is cleared and set again.
    set("General", "RKTActive", "1");
    ended = false;
    mq::ResetProgramEnd();
    auto* w = load();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(get("General", "RKTActive"), "1");
    EXPECT_EQ(get("General", "XferCtrl"), "0");
}

// Without AppPath the message is titled "Marquelle", not "Ravenmark Ticker". The flag ends at "0".
TEST_F(TickerTest, WithoutAppPathItSaysSoAndEnds)
{
    plat::Settings::remove("Ravenmark", "General", "AppPath");
    testsupport::ScriptedPrompter prompter;
    prompter.expect(mq::kNoAppPath);
    load();
    EXPECT_TRUE(ended);
    EXPECT_EQ(prompter.titles.value(0), "Marquelle");
    EXPECT_EQ(get("General", "RKTActive"), "0");
}

// SIGTERM takes the same path as Exit: RKTActive becomes "0", XferCtrl becomes "1", and the form
// is unloaded.
TEST_F(TickerTest, EndSignalTakesExitsPath)
{
    auto* w = load();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(get("General", "RKTActive"), "1");
    mq::InstallTickerEndSignals();
    ::raise(SIGTERM);
    // The end may come after raise returns, so the test polls until the handler has run.
    EXPECT_TRUE(testsupport::waitFor([&] { return ended; }));
    EXPECT_EQ(get("General", "RKTActive"), "0");
    EXPECT_EQ(get("General", "XferCtrl"), "1");
    EXPECT_EQ(plat::Forms::find("frmTicker"), nullptr);
}

// In both cases the message names what is missing (Pollwright, or the database path), the end code
// is 1, and RKTActive is "0".
TEST_F(TickerTest, WithoutItsDatabaseOrPollwrightItSaysWhichAndEnds)
{
    QTemporaryDir emptyComponents;
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        QString message;
    } cases[] = {
        {"no Pollwright", [&] { plat::setComponentsFolder(emptyComponents.path()); }, "Pollwright"},
        {"no database",
         [&] {
             // The previous case left an empty components folder, so it is restored first; that
             // way only the database is missing in this case.
             plat::setComponentsFolder(GLB_STAGE_DIR "/components");
             // Drops this test's connection to the file before the file is removed.
             db.reset();
             QFile::remove(install.dbPath());
         },
         install.dbPath()},
    };
    for (const Case& c : cases) {
        c.breakIt();
        ended = false;
        mq::ResetProgramEnd();
        testsupport::ScriptedPrompter prompter;
        prompter.expect(c.message);
        load();
        EXPECT_TRUE(ended) << c.what;
        EXPECT_EQ(endCode, 1) << c.what;
        EXPECT_EQ(get("General", "RKTActive"), "0") << c.what;
        plat::Forms::unloadAll();
    }
}

// Another program holds the file in the engine's exclusive locking mode as the
// ticker starts: the start waits for it with the window's events running, and goes
// on once the file is let go within the busy time; held past it, the ticker says
// the database cannot be opened and ends.
TEST_F(TickerTest, ItsStartWaitsForAHeldFileWithTheWindowsEventsRunning)
{
    db.reset();   // the hold is taken while no other connection has the file open
    struct Case {
        const char* name;
        int letGoAt;   // the events' turn that lets go; 0: never
        int waitMs;
        bool starts;
    };
    const Case cases[] = {
        {"let go at the third turn", 3, plat::Database::kBusyTimeoutMs, true},
        {"held past the busy time", 0, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case waits as long as the database's busy timeout. The second waits only 150
        // ms, so the hold outlasts it.
        plat::setOpenWaitMsForTesting(c.waitMs);
        testsupport::HeldFile hold(install.dbPath(), c.letGoAt);
        ASSERT_TRUE(hold.holding()) << hold.error().toStdString();
        ended = false;
        mq::ResetProgramEnd();
        testsupport::ScriptedPrompter prompter;
        if (!c.starts)
            prompter.expect(QString("The database %1 cannot be opened: Could not use '%1'; file already in use.")
                                .arg(install.dbPath()));
        auto* f = load();
        // The start runs the window's events at least once even when the file is never let go:
        // max(0, 1) gives 1. When the file is let go at the third turn, at least 3 turns run.
        EXPECT_GE(hold.eventsWhileWaiting(), std::max(c.letGoAt, 1));
        EXPECT_EQ(ended, !c.starts);
        EXPECT_EQ(f && f->running(), c.starts);
        plat::Forms::unloadAll();
    }
    // Passes -1 once the cases are done, taking the test wait time back off for later tests.
    plat::setOpenWaitMsForTesting(-1);
}

// An end signal while the start waits for a held file ends the wait at once: the
// ticker ends quietly, its running flag cleared, with no message about the database.
TEST_F(TickerTest, AnEndSignalEndsItsStartsWaitForAHeldFile)
{
    db.reset();
    // A 60-second wait means only the signal can end this start in time.
    plat::setOpenWaitMsForTesting(60000);
    testsupport::HeldFile hold(install.dbPath());
    ASSERT_TRUE(hold.holding()) << hold.error().toStdString();
    mq::InstallTickerEndSignals();
    ended = false;
    mq::ResetProgramEnd();
    testsupport::ScriptedPrompter prompter;   // fails on any message
    // Raises SIGTERM once two event turns have run during the wait.
    testsupport::once([&] { return hold.eventsWhileWaiting() >= 2; }, [] { ::raise(SIGTERM); });
    auto* f = load();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(f && f->running());
    // Fewer than 100 turns shows that the wait stopped soon after the signal, not at its timeout.
    EXPECT_LT(hold.eventsWhileWaiting(), 100);
    EXPECT_EQ(get("General", "RKTActive"), "0");
    plat::Forms::unloadAll();
    plat::setOpenWaitMsForTesting(-1);
}

// Stands in for the shell. It records each program it is asked to start and returns `result`, and
// it opens no URL.
struct RecordingShell : plat::ShellHook {
    bool result = true;
    QStringList started;
    bool startProgram(const QString& program, const QStringList&) override
    {
        started << program;
        return result;
    }
    bool openUrl(const QString&) override { return false; }
};

TEST_F(TickerTest, RavenmarkItemStartsTheMainProgramAndTheTickerGoesOn)
{
    RecordingShell shell;
    plat::setShellHook(&shell);
    auto* w = load();
    ASSERT_NE(w, nullptr);
    w->mnuGLB_Click();
    // The main program is started from the install folder given as AppPath.
    EXPECT_EQ(shell.started, QStringList{install.folder() + "ravenmark"});
    // A failed start shows a message, but the ticker neither ends nor stops running.
    shell.result = false;
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Ravenmark cannot be started");
        w->mnuGLB_Click();
    }
    EXPECT_FALSE(ended);
    EXPECT_TRUE(w->running());
    plat::setShellHook(nullptr);
}

// All three quote services point at the fake server. MSFT is watched at 100 while the server
// quotes 101.5 +1.5, watching is on, and the frequency is 2 minutes.
class TickerPollTest : public TickerTest {
protected:
    void SetUp() override
    {
        TickerTest::SetUp();
        for (const char* key : {"QuoteUS", "QuoteUK", "QuoteAU"}) install.setService(key, srv.url());
        watch("MSFT", "NASDAQ", 100, 0);
        srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.5", "100.25",
                                                       "102", "99.5", "1234567"));
        set("General", "WatchActive", "1");
        set("General", "WatchFrequency", "2");
    }
    // Counts the requests whose symbol list includes the given symbol. This shows which exchanges
    // a poll reached.
    int exchangeRequests(const QString& symbol)
    {
        int n = 0;
        for (const auto& r : srv.requests())
            if (r.symbols.contains(symbol)) ++n;
        return n;
    }
    FakeQuoteServer srv;
};

// The GLBActive flag alone never stops a poll; only a live Ravenmark lock does. A poll that goes
// ahead writes 101.5 to the table.
TEST_F(TickerPollTest, PollsAfterItsMinutesUnlessRavenmarkHoldsItsLock)
{
    struct Case {
        const char* glbActive;
        bool ravenmarkRuns;
        bool polls;
    } cases[] = {{"0", false, true}, {"1", true, false}, {"1", false, true}};
    for (const Case& c : cases) {
        set("General", "GLBActive", c.glbActive);
        // Puts the price back to 100 so each case starts from the same value.
        db->execute("UPDATE Watch SET Current_price = 100");
        srv.clearLog();
        std::unique_ptr<plat::SingleInstance> ravenmark;
        if (c.ravenmarkRuns) {
            ravenmark = std::make_unique<plat::SingleInstance>(plat::instanceTitleFor("Ravenmark"));
            ASSERT_TRUE(ravenmark->listen());
        }
        auto* w = load();
        ASSERT_NE(w, nullptr);
        // timer2_timer counts minutes. With a frequency of 2, the second call is the first one to
        // poll.
        w->timer2_timer();   // the first minute: no poll yet
        EXPECT_EQ(srv.requestCount(), 0) << c.glbActive;
        w->timer2_timer();
        EXPECT_EQ(srv.requestCount() > 0, c.polls) << c.glbActive << " " << c.ravenmarkRuns;
        EXPECT_EQ(db->scalar("SELECT Current_price FROM Watch").toDouble(), c.polls ? 101.5 : 100.0);
        // The ticker never writes the main program's flag.
        EXPECT_EQ(get("General", "GLBActive"), c.glbActive);
        // The new quote shows at the next tick.
        w->Timer1_Timer();
        EXPECT_EQ(w->tickerText().startsWith("MSFT 101.5  +1.5"), c.polls);
        plat::Forms::unload(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ended = false;
        mq::ResetProgramEnd();
    }
}

// The main program crashed and left its lock (and GLBActive "1") behind: once the
// lock's process has ended (a zombie its parent has not reaped) or its id belongs
// to another program, the main program no longer runs and the ticker polls.
TEST_F(TickerPollTest, PollsWhenRavenmarksLockIsLeftByAnEndedProcessOrAnotherProgram)
{
    set("General", "GLBActive", "1");
    // Only the lock file's path is needed, so this SingleInstance never listens.
    const QString lock = plat::SingleInstance(plat::instanceTitleFor("Ravenmark")).lockFilePath();
    testsupport::EndedChild gone;
    QProcess other;
    other.start("sleep", {"60"});
    ASSERT_TRUE(other.waitForStarted());
    // The lock names "ravenmark" but holds either an ended child's id or the id of a running
    // sleep. Either way the lock is taken as left behind.
    for (const qint64 pid : {gone.pid(), qint64(other.processId())}) {
        testsupport::writeLockFile(lock, pid, "ravenmark");
        srv.clearLog();
        auto* w = load();
        ASSERT_NE(w, nullptr);
        w->timer2_timer();
        w->timer2_timer();
        EXPECT_GT(srv.requestCount(), 0) << "holder " << pid;
        plat::Forms::unload(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ended = false;
        mq::ResetProgramEnd();
    }
    other.kill();
    other.waitForFinished();
    QFile::remove(lock);
}

// The strip's label gives a screen reader the quotes it shows, as it shows them: the
// label's name is its text, after a poll and as the strip scrolls; a symbol that looks
// like markup is its characters. What the strip is, the label's description says.
TEST_F(TickerPollTest, AScreenReaderReadsTheQuotesTheStripShows)
{
    indices();
    set("General", "GLBActive", "0");
    auto* w = load();
    ASSERT_NE(w, nullptr);
    w->timer2_timer();
    w->timer2_timer();
    ASSERT_GT(srv.requestCount(), 0);
    auto readOut = [&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w->label());
        return a ? a->text(QAccessible::Name) : QString("(none)");
    };
    w->Timer1_Timer();
    EXPECT_TRUE(w->tickerText().startsWith("MSFT 101.5  +1.5"));
    EXPECT_TRUE(w->label()->text().contains("101.5  +1.5"));
    EXPECT_EQ(readOut(), w->label()->text());
    w->Timer1_Timer();
    EXPECT_EQ(readOut(), w->label()->text());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->label())->text(QAccessible::Description), "Ravenmark Ticker");
    EXPECT_EQ(w->windowTitle(), "Ravenmark Ticker");

    // A symbol holding markup characters shows them literally, since the label is set to plain
    // text.
    watch("<B>A&B</B>", "NYSE", 12.5, 0);
    w->Timer1_Timer();
    EXPECT_TRUE(w->tickerText().startsWith("<B>A&B</B> 12.5")) << w->tickerText().toStdString();
    EXPECT_TRUE(w->label()->text().contains("</B> 12.5")) << w->label()->text().toStdString();
    EXPECT_EQ(w->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(readOut(), w->label()->text());
}

// Only the first request is held. While it is held, Ravenmark starts listening and the request is
// released, so the poll stops before its next exchange, the one for ^TSE.
TEST_F(TickerPollTest, APollStopsBeforeItsNextExchangeWhenRavenmarkStarts)
{
    set("General", "WatchFrequency", "1");
    auto* w = load();
    ASSERT_NE(w, nullptr);
    srv.setFault(FakeQuoteServer::Fault::Hold, 1);
    plat::SingleInstance ravenmark(plat::instanceTitleFor("Ravenmark"));
    testsupport::once([&] { return srv.heldCount() > 0; }, [&] {
        ravenmark.listen();
        srv.releaseHeld();
    });
    w->timer2_timer();
    EXPECT_EQ(exchangeRequests("MSFT"), 1);
    EXPECT_EQ(exchangeRequests("^TSE"), 0) << "Canada was asked after Ravenmark started";
    EXPECT_FALSE(w->polling());
}

// Exit during a held poll cancels the poll. The program ends, with code 0, only after timer2_timer
// returns.
TEST_F(TickerPollTest, ExitDuringAPollCancelsItAndEndsWhenTheCallReturns)
{
    set("General", "WatchFrequency", "1");
    auto* w = load();
    ASSERT_NE(w, nullptr);
    QPointer<mq::frmTicker> alive(w);
    srv.setFault(FakeQuoteServer::Fault::Hold);
    bool exitedDuringPoll = false;
    testsupport::once([&] { return srv.heldCount() > 0; }, [&] {
        exitedDuringPoll = w->polling();
        w->mnuExit_Click();
        EXPECT_FALSE(ended) << "the program ended inside the running call";
    });
    w->timer2_timer();
    EXPECT_TRUE(exitedDuringPoll);
    EXPECT_TRUE(ended);
    EXPECT_EQ(endCode, 0);
    EXPECT_EQ(get("General", "RKTActive"), "0");
    EXPECT_EQ(get("General", "XferCtrl"), "1");
    EXPECT_EQ(exchangeRequests("^TSE"), 0);
    EXPECT_EQ(plat::Forms::find("frmTicker"), nullptr);
    // Clears the fault and lets the held requests go, so the fake server has none pending when the
    // test ends.
    srv.setFault(FakeQuoteServer::Fault::None);
    srv.releaseHeld();
}

} // namespace
