// What becomes of one quote record: the quote time, the percent rule, the Watch and
// WatchHistory rows, the alerts, and the hand-back through General\Hold.
#include "platform/Database.h"
#include "platform/Settings.h"
#include "pollwright/frmNotify.h"
#include "tests/support/TestSupport.h"
#include "tests/support/YearFields.h"
#include "tradelatch/RealtimeStore.h"
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <sqlite3.h>
#include <algorithm>
#include <gtest/gtest.h>

using tradelatch::StoreContext;

namespace {
const QDate kToday(2026, 12, 10);

std::string iso(const QDateTime& t) { return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss").toStdString() : ""; }
} // namespace

TEST(QuoteTime, BrokersWaysOfWritingTheTime)
{
    struct Case {
        const char* file;
        const char* text;
        const char* when;   // as read
        const char* hold;   // as handed back
    };
    const Case cases[] = {
        // Time then date: the halves are swapped before the date is read.
        {"sch.cfg", "4:00PM 10/27/2000", "2000-10-27 16:00:00", "27/Oct/2000 04:00:00 PM"},
        {"wtr.cfg", "10-27-2000 10:30", "2000-10-27 10:30:00", "27/Oct/2000 10:30:00 AM"},
        {"wtr.cfg", "10/27/00 4:05PM", "2000-10-27 16:05:00", "27/Oct/2000 04:05:00 PM"},
        // Two-digit years by the window about the clock's year: 80 back, 19 ahead.
        {"wtr.cfg", "1/2/45 9:30", "2045-01-02 09:30:00", "02/Jan/2045 09:30:00 AM"},
        {"wtr.cfg", "1/2/46 9:30", "1946-01-02 09:30:00", "02/Jan/1946 09:30:00 AM"},
        // The "et" files are not rewritten; the zone word goes.
        {"eta.cfg", "10/27/2000 10:30:15 EDT", "2000-10-27 10:30:15", "27/Oct/2000 10:30:15 AM"},
        // A time alone is dated today.
        {"eta.cfg", "10:30 EST", "2026-12-10 10:30:00", "10/Dec/2026 10:30:00 AM"},
        {"eta.cfg", "AS OF 15:59 WEDNESDAY", "2026-12-10 15:59:00", "10/Dec/2026 03:59:00 PM"},
        {"com.cfg", "12:05 SYDNEY TIME.", "2026-12-10 12:05:00", "10/Dec/2026 12:05:00 PM"},
        // Under a rewriting file a time with a blank and no date separator cannot be read.
        {"wtr.cfg", "10:30 EST", "2026-12-10 16:00:00", "10/Dec/2026 04:00:00 PM"},
        {"sch.cfg", "AT CLOSE 10/27/2000", "2000-10-27 00:00:00", "27/Oct/2000 12:00:00 AM"},
        // Neither a date nor a time.
        {"eta.cfg", "MARKET CLOSED", "2026-12-10 16:00:00", "10/Dec/2026 04:00:00 PM"},
        {"eta.cfg", "", "2026-12-10 16:00:00", "10/Dec/2026 04:00:00 PM"},
        {"wtr.cfg", "13/31/2000 10:00", "2026-12-10 16:00:00", "10/Dec/2026 04:00:00 PM"},
        {"wtr.cfg", "2/30/2000 10:00", "2026-12-10 16:00:00", "10/Dec/2026 04:00:00 PM"},
        // A date part that no date can have: the time is unreadable (and the number
        // is never made a whole number).
        {"wtr.cfg", "1e30/1/1 4:00PM", "", ""},
        {"sch.cfg", "4:00PM 1/1e30/1", "", ""},
        {"wtr.cfg", "1/2/1e400 9:30", "", ""},
        {"wtr.cfg", "1/2/-1e30 9:30", "", ""},
        {"wtr.cfg", "13/45/2000 10:00", "", ""},
        {"wtr.cfg", "1/2/10000 10:00", "", ""},
        {"wtr.cfg", "1.5/2/2000 10:00", "", ""},
    };
    const testsupport::ScopedClock clock(QDateTime(kToday, QTime(16, 0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.text);
        const QDateTime t = tradelatch::NormaliseQuoteTime(c.file, c.text, kToday);
        EXPECT_EQ(iso(t), c.when);
        EXPECT_EQ(tradelatch::HoldTimeText(t).toStdString(), c.hold);
    }
}

TEST(QuoteTime, PercentChangeFollowsTheSignOfTheChange)
{
    struct Case {
        const char* change;
        const char* percent;
        const char* stored;
    };
    const Case cases[] = {
        {"-0.25", "1.2", "-1.2"},  {"-0.25", "-1.2", "-1.2"}, {"0.25", "1.2", "1.2"},  {"0.25", "+1.2", "1.2"},
        {"0.25", "-1.2", "-1.2"},  {"0.25", "N/A", "0"},      {"-0.25", "", "0"},      {"N/A", "-1.2", "-1.2"},
        {"-0.25", "--1.2", "0"},   {"0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " " + c.percent);
        EXPECT_EQ(tradelatch::PercentForStore(c.change, c.percent).toStdString(), c.stored);
    }
}

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        ctx.cfgFile = "sch.cfg";
        ctx.appName = "Ravenmark";
        ctx.appPath = install.folder();
        ctx.today = kToday;
        ctx.alertSink = [this](const QString& t) { alerts << t; };
    }
    void watch(const QString& symbol, QVariant low, QVariant high, int disabled = 0)
    {
        db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_high, Watch_disabled, Current_price, Bid_price) "
                    "VALUES (?, ?, ?, ?, 1, 7)",
                    {symbol, low, high, disabled});
    }
    QVariant col(const QString& table, const QString& column, const QString& symbol)
    {
        return db->scalar(QString("SELECT %1 FROM %2 WHERE Ticker_symbol = ? ORDER BY rowid DESC LIMIT 1")
                              .arg(column, table),
                          {symbol});
    }
    int historyRows(const QString& symbol)
    {
        return db->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = ?", {symbol}).toInt();
    }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    StoreContext ctx;
    QStringList alerts;
};

TEST_F(Store, ListModeWritesWatchAndHistoryAndRaisesOneLowAlert)
{
    watch("IBM", 50, 999);
    tradelatch::StoreRealtimeQuote(ctx, "ibm|4:00PM 10/27/2000|49.5|-0.25|1.2%|1,234,500|49.4|49.6|50.5|49|50|+");
    struct Expect {
        const char* column;
        QVariant value;
    };
    const Expect expect[] = {
        {"Date_time", "2000-10-27 16:00:00"}, {"Current_price", 49.5}, {"Price_change", -0.25},
        {"Change_percent", "-1.2"},           {"Day_volume", 1234500.0}, {"Bid_price", 49.4},
        {"Ask_price", 49.6},                  {"Day_high", 50.5},      {"Day_low", 49.0},
        {"Day_open", 50.0},                   {"Tick_indicator", "+"},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.column);
        EXPECT_EQ(col("Watch", e.column, "IBM").toString(), e.value.toString());
        EXPECT_EQ(col("WatchHistory", e.column, "IBM").toString(), e.value.toString());
    }
    EXPECT_EQ(historyRows("IBM"), 1);
    EXPECT_EQ(alerts, QStringList{"IBM is at 49.5 with a low watch price of 50"});
}

TEST_F(Store, AlertsFollowTheWatchPricesAndTheDisabledFlag)
{
    struct Case {
        const char* name;
        QVariant low, high;
        int disabled;
        const char* price;
        QStringList alerts;
    };
    const Case cases[] = {
        {"low crossed, disabled", 50, 999, 1, "49.5", {}},
        {"no high set (0): every quote", 0, 0, 0, "12.25", {"T is at 12.25 with a high watch price of 0"}},
        {"both", 60, 40, 0, "50", {"T is at 50 with a low watch price of 60", "T is at 50 with a high watch price of 40"}},
        {"equal counts", 50, 999, 0, "50", {"T is at 50 with a low watch price of 50"}},
        {"missing price", 50, 0, 0, "N/A", {}},
        {"zero price", 50, 0, 0, "0", {}},
        {"empty price", 50, 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Watch");
        watch("T", c.low, c.high, c.disabled);
        alerts.clear();
        tradelatch::StoreRealtimeQuote(ctx, QString("T|10:00|%1|0.1|1|100|1|2|3|4|5|+").arg(c.price));
        EXPECT_EQ(alerts, c.alerts);
    }
}

TEST_F(Store, AValueAColumnRefusesLeavesTheOldValue)
{
    watch("IBM", 0, 999);
    tradelatch::StoreRealtimeQuote(ctx, "IBM|10:00|N/A|0.5|N/A|N/A||2|3|4|5|");
    EXPECT_EQ(col("Watch", "Current_price", "IBM"), 1.0) << "kept";
    EXPECT_EQ(col("Watch", "Bid_price", "IBM"), 7.0) << "kept";
    EXPECT_FALSE(col("WatchHistory", "Current_price", "IBM").isValid()) << "left empty in the history";
    EXPECT_EQ(col("Watch", "Price_change", "IBM"), 0.5);
    EXPECT_EQ(col("Watch", "Change_percent", "IBM"), "0");
    EXPECT_EQ(col("Watch", "Ask_price", "IBM"), 2.0);
    EXPECT_TRUE(alerts.isEmpty());
}

// A time whose date part is out of every date's range is unreadable: the Watch row
// keeps its time, the history row has none, the quote's values are stored; single
// mode hands back 16:00 of today.
TEST_F(Store, AnUnreadableQuoteTimeLeavesTheOldTime)
{
    watch("IBM", 0, 999);
    db->execute("UPDATE Watch SET Date_time = '2026-12-09 15:59:00' WHERE Ticker_symbol = 'IBM'");
    ctx.cfgFile = "wtr.cfg";
    tradelatch::StoreRealtimeQuote(ctx, "IBM|1e30/1/1 4:00PM|49.5|-0.25|1.2|100|1|2|3|4|5|+");
    EXPECT_EQ(col("Watch", "Date_time", "IBM"), "2026-12-09 15:59:00");
    EXPECT_EQ(col("Watch", "Current_price", "IBM"), 49.5);
    EXPECT_EQ(historyRows("IBM"), 1);
    EXPECT_FALSE(col("WatchHistory", "Date_time", "IBM").isValid());
    EXPECT_EQ(col("WatchHistory", "Current_price", "IBM"), 49.5);

    ctx.quoteSymbol = "IBM";
    tradelatch::StoreRealtimeQuote(ctx, "IBM|1e30/1/1 4:00PM|49.5|-0.25|1.2|100|1|2|3|4|5|+");
    EXPECT_EQ(plat::Settings::read("Ravenmark", "General", "Hold").section('|', 0, 2), "IBM|10/Dec/2026 04:00:00 PM|49.5");
}

TEST_F(Store, ComSecSymbolsAreStoredWithTheirPrefixAndUnwatchedOnesOnlyInTheHistory)
{
    watch("A.BHP", 0, 999);
    ctx.cfgFile = "com.cfg";
    tradelatch::StoreRealtimeQuote(ctx, "BHP|10:00|21.5|0.1|0.5|100|1|2|3|4|5|+");
    EXPECT_EQ(col("Watch", "Current_price", "A.BHP"), 21.5);
    EXPECT_EQ(historyRows("A.BHP"), 1);
    EXPECT_EQ(historyRows("BHP"), 0);

    ctx.cfgFile = "sch.cfg";
    tradelatch::StoreRealtimeQuote(ctx, "NOWATCH|10:00|21.5|0.1|0.5|100|1|2|3|4|5|+");
    EXPECT_EQ(historyRows("NOWATCH"), 1);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch WHERE Ticker_symbol = 'NOWATCH'").toInt(), 0);
}

TEST_F(Store, SingleModeHandsTwelveFieldsBackAndLeavesTheTablesAlone)
{
    watch("IBM", 50, 0);
    ctx.quoteSymbol = "IBM";
    ctx.cfgFile = "eta.cfg";
    tradelatch::StoreRealtimeQuote(ctx, "ibm|10/27/2000 10:30:15 EDT|49.5|-0.25|-1.2|1234500|49.4|49.6|50.5|n/a|50|up");
    const QString hold = plat::Settings::read("Ravenmark", "General", "Hold");
    EXPECT_EQ(hold, "IBM|27/Oct/2000 10:30:15 AM|49.5|-0.25|-1.2|1234500|49.4|49.6|50.5|N/A|50|UP");
    EXPECT_EQ(hold.split('|').size(), 12);
    EXPECT_EQ(col("Watch", "Current_price", "IBM"), 1.0);
    EXPECT_EQ(historyRows("IBM"), 0);
    EXPECT_TRUE(alerts.isEmpty());
}

// The alert is the delayed quotes' own alert window, and its box switches the watch off.
TEST_F(Store, TheAlertOpensTheAlertWindowOfTheDelayedQuotes)
{
    plat::Settings::write("Ravenmark", "General", "AppPath", install.folder());
    watch("IBM", 50, 999);
    ctx.alertSink = nullptr;
    const int before = int(pollwright::frmNotify::openWindows().size());
    tradelatch::StoreRealtimeQuote(ctx, "IBM|10:00|49.5|-0.25|1.2|100|1|2|3|4|5|+");
    const auto windows = pollwright::frmNotify::openWindows();
    ASSERT_EQ(int(windows.size()), before + 1);
    pollwright::frmNotify* w = windows.back();
    EXPECT_EQ(w->windowTitle(), "Alert");
    EXPECT_EQ(w->lblNotify->text(), "IBM is at 49.5 with a low watch price of 50");
    EXPECT_EQ(w->chkDisable->text(), "Disable watch for IBM");
    w->chkDisable->click();
    EXPECT_EQ(col("Watch", "Watch_disabled", "IBM").toInt(), 1);
    w->chkDisable->click();
    EXPECT_EQ(col("Watch", "Watch_disabled", "IBM").toInt(), 0);
    w->close();
}

// Another program (an import, another copy) holds the file for writing past the
// store's busy time-out, another copy holds it exclusively as its compact and repair
// do (the file cannot even be opened), or another program holds it in the engine's
// exclusive locking mode (the open's own statements find it busy): the quote is kept
// and written, with its history row and its alert, once the file is free; a cancel
// while it waits writes nothing. Every wait, the open's included, lasts the store's
// busy time at most, and the windows' events run between the waits: a zero-time
// timer fires between any two of them, and no more looks of the engine's busy wait
// come between two firings than the busy time allows (one each half millisecond).
TEST_F(Store, AQuoteThatFindsTheFileHeldIsStoredOnceItIsFree)
{
    watch("IBM", 50, 999);
    enum class Hold { Writing, Exclusive, LockingMode };
    struct Case {
        const char* name;
        Hold hold;
        int cancelAt;     // the busy attempt at which this process asks to cancel; 0: none
        tradelatch::StoreResult result;
    };
    const Case cases[] = {
        {"written, freed at the third attempt", Hold::Writing, 0, tradelatch::StoreResult::Stored},
        {"written, cancelled at the second attempt", Hold::Writing, 2, tradelatch::StoreResult::Cancelled},
        {"exclusive, freed at the third attempt", Hold::Exclusive, 0, tradelatch::StoreResult::Stored},
        {"exclusive, cancelled at the second attempt", Hold::Exclusive, 2, tradelatch::StoreResult::Cancelled},
        {"locking mode, freed at the third attempt", Hold::LockingMode, 0, tradelatch::StoreResult::Stored},
        {"locking mode, cancelled at the second attempt", Hold::LockingMode, 2, tradelatch::StoreResult::Cancelled},
    };
    constexpr int kBusyMs = 10;
    int firings = 0, looks = 0, mostLooks = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++firings;
        looks = 0;
    });
    plat::Database::setBusyWaitHookForTesting([&](int) { mostLooks = std::max(mostLooks, ++looks); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM WatchHistory");
        db->execute("UPDATE Watch SET Current_price = 1");
        plat::Settings::write(ctx.appName, "General", "XferCtrl", "0");
        alerts.clear();
        // An exclusive hold is taken while no other connection has the file open.
        if (c.hold != Hold::Writing) db->close();
        std::shared_ptr<plat::Database> holder;
        sqlite3* outsider = nullptr;
        if (c.hold == Hold::LockingMode) {
            ASSERT_EQ(sqlite3_open_v2(install.dbPath().toUtf8().constData(), &outsider, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(outsider, "PRAGMA locking_mode = EXCLUSIVE; BEGIN IMMEDIATE; "
                                             "UPDATE Watch SET Bid_price = Bid_price; COMMIT",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        } else {
            holder = plat::Database::open(install.dbPath(), c.hold == Hold::Exclusive);
            if (c.hold == Hold::Writing) holder->begin();
        }
        auto letGo = [&] {
            if (outsider) sqlite3_close(outsider);
            outsider = nullptr;
            if (c.hold == Hold::Exclusive) holder->close();
            else if (holder && holder->inTransaction()) holder->rollback();
        };
        int busy = 0;
        firings = 0;
        mostLooks = looks = 0;
        ctx.busyMs = kBusyMs;
        ctx.onBusy = [&] {
            ++busy;
            tick.start();
            if (busy == c.cancelAt) plat::Settings::write(ctx.appName, "General", "XferCtrl", "1");
            if (!c.cancelAt && busy == 3) letGo();
        };
        EXPECT_EQ(tradelatch::StoreRealtimeQuote(ctx, "IBM|10:00|49.5|-0.25|1.2|100|1|2|3|4|5|+"), c.result);
        tick.stop();
        letGo();
        EXPECT_GE(firings, busy - 1);
        EXPECT_LE(mostLooks, 2 * kBusyMs + 1);
        if (c.hold != Hold::Writing) db = plat::Database::open(install.dbPath());
        if (c.result == tradelatch::StoreResult::Stored) {
            EXPECT_EQ(busy, 3);
            EXPECT_EQ(col("Watch", "Current_price", "IBM"), 49.5);
            EXPECT_EQ(historyRows("IBM"), 1);
            EXPECT_EQ(alerts, QStringList{"IBM is at 49.5 with a low watch price of 50"});
        } else {
            EXPECT_EQ(busy, 2);
            EXPECT_EQ(col("Watch", "Current_price", "IBM"), 1.0);
            EXPECT_EQ(historyRows("IBM"), 0);
            EXPECT_TRUE(alerts.isEmpty());
        }
    }
    plat::Database::setBusyWaitHookForTesting({});
}
