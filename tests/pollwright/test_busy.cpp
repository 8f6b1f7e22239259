// A pass whose writes find the database file held by another program's long write
// (an import, a load): it keeps the answer, yields and tries again until the file
// is free, and stores every quote then; a Stop while it waits ends the pass. The
// other program is a second connection holding the write lock (BEGIN IMMEDIATE),
// let go when the pass has found it busy a given number of times.
#include "PassFixture.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "pollwright/Pollwright.h"
#include "platform/WaitingOpen.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/HeldFile.h"
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using testsupport::FakeQuoteServer;
using namespace pollwright;

namespace {

class Busy : public pollwright::testing::PassFixture {
protected:
    std::shared_ptr<plat::Database> holder;   // the other program

    void SetUp() override
    {
        PassFixture::SetUp();
        holder = plat::Database::open(install.dbPath());
    }
    void TearDown() override
    {
        if (holder && holder->inTransaction()) holder->rollback();
        PassFixture::TearDown();
    }
    // The pass waits no time at all for the file at each try; onBusy runs at each.
    void onBusy(std::function<void(int)> f)
    {
        PollTiming t = pw.timing();
        t.storeBusyMs = 0;
        t.storeBusy = [this, f = std::move(f), n = 0]() mutable { f(++n); };
        pw.setTiming(t);
    }
    QString value(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = db->scalar(sql, params);
        return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("NULL");
    }
    int count(const QString& sql) { return db->scalar(sql).toInt(); }
    static QString line(const QString& s, const QString& last)
    {
        return FakeQuoteServer::quoteLine(s, last, "3/7/2024", "4:01PM", "+1", "9", "11", "8", "500");
    }
};

} // namespace

TEST_F(Busy, AnAnswerThatFindsTheFileHeldIsKeptAndEveryQuoteStoredOnceItIsFree)
{
    struct Case {
        const char* name;
        const char* exchange;
        // When the other program takes the file: before the pass, or when the
        // pass's first alert shows (its quote lines committed, its index lines not).
        bool holdAtFirstAlert;
    };
    const Case cases[] = {
        {"quote lines", "U.S.", false},
        // A rest longer than the last slice takes: the index lines go on their own.
        {"index lines after a long rest", "U.S.", true},
        {"the Australasian page", "Australia", false},
    };
    for (const char* s : {"MSFT", "IBM", "A.BHP"}) watch(s, 0, 15);
    srv.setLine("MSFT", line("MSFT", "10"));
    srv.setLine("IBM", line("IBM", "20"));   // over its high watch price: an alert
    srv.setLine("BHP.AX", line("BHP.AX", "30"));
    srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10500", "3/7/2024", "4:01PM", "+1", "0", "0", "0", "0"));
    srv.setLine("^IXIC", "");
    srv.setLine("^SPX", "");
    srv.setHomePage(FakeQuoteServer::australianPage("5 Jan 4:15pm AEST", "3000", "+1", "2000", "-2", "17000", "+3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("UPDATE Watch SET Current_price = NULL");
        db->execute("DELETE FROM WatchHistory");
        db->execute("UPDATE Market SET Market_value = NULL");
        if (QByteArray(c.name) == "index lines after a long rest") {
            // 5,000 characters of lines for no watched symbol between the quotes and the indices.
            QString reply = line("MSFT", "10") + "\r\n" + line("IBM", "20") + "\r\n";
            for (int i = 0; i < 100; ++i) reply += line(QString("NOTWATCHED%1").arg(i), "1") + "\r\n";
            srv.setRawQuoteReply((reply + "\"^DJI\",10500,\"3/7/2024\",\"4:01PM\",+1,0,0,0,0\r\n").toLatin1());
        } else {
            srv.clearRawQuoteReply();
        }
        if (!c.holdAtFirstAlert) holder->begin();
        pw.setAlertSink([&](const QString&) {
            if (c.holdAtFirstAlert && !holder->inTransaction()) holder->begin();
        });
        int busy = 0;
        // Let go at the third time the pass finds it busy: past the pass's busy timeout twice.
        onBusy([&](int n) {
            busy = n;
            if (n == 3) holder->commit();
        });
        ASSERT_EQ(pw.Pollwright(c.exchange), Pwright::kDone);
        EXPECT_EQ(busy, 3);
        EXPECT_EQ(pw.lastCounts().busyWaits, 3);
        EXPECT_FALSE(holder->inTransaction());
        if (QByteArray(c.exchange) == "U.S.") {
            EXPECT_EQ(value("SELECT group_concat(Ticker_symbol || '=' || Current_price, ' ') FROM (SELECT * FROM Watch "
                            "WHERE Current_price IS NOT NULL ORDER BY rowid)"),
                      "MSFT=10.0 IBM=20.0");
            EXPECT_EQ(value("SELECT group_concat(Ticker_symbol, ' ') FROM (SELECT Ticker_symbol FROM WatchHistory "
                            "ORDER BY rowid)"),
                      "MSFT IBM ^DJI");
            EXPECT_EQ(value("SELECT Market_value FROM Market WHERE Market_symbol = 'NYSE'"), "10500");
        } else {
            EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'A.BHP'"), "30");
            EXPECT_EQ(value("SELECT group_concat(Market_symbol || '=' || Market_value, ' ') FROM (SELECT * FROM Market "
                            "WHERE Market_value IS NOT NULL ORDER BY rowid)"),
                      "ASX=3000.0 NEWZEALAND=2000.0 HANGSENG=17000.0");
            EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 4);
        }
    }
}

TEST_F(Busy, AStopWhileThePassWaitsForTheFileEndsIt)
{
    watch("MSFT");
    srv.setLine("MSFT", line("MSFT", "10"));
    holder->begin();
    int busy = 0;
    onBusy([&](int n) {
        busy = n;
        if (n == 2) plat::Settings::write(kApp, "General", "XferCtrl", "1");
    });
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
    // The other program still writes; nothing of the answer was stored.
    EXPECT_TRUE(holder->inTransaction());
    holder->commit();
    EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'"), "NULL");
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 0);

    // The next pass stores the quote at once.
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'"), "10");
}

// Another program holds the file in the engine's exclusive locking mode as a pass
// starts: the pass's open waits for it with the windows' events running. Let go
// within the busy time, the pass stores its quote; held past it, the pass asks
// nothing; a Stop while it waits ends the pass there.
TEST_F(Busy, APassStartWaitsForAFileHeldInExclusiveLockingModeWithTheWindowsEventsRunning)
{
    watch("MSFT");
    srv.setLine("MSFT", line("MSFT", "10"));
    holder.reset();
    db.reset();   // the hold is taken while no other connection has the file open
    struct Case {
        const char* name;
        int letGoAt;   // the events' turn that lets go; 0: never
        int stopAt;    // the events' turn at which Stop is pressed; 0: never
        int waitMs;
        short result;
        const char* price;
    };
    const Case cases[] = {
        {"held past the busy time", 0, 0, 150, Pwright::kNothingAsked, "NULL"},
        {"stopped at the second turn", 0, 2, plat::Database::kBusyTimeoutMs, Pwright::kDone, "NULL"},
        {"let go at the third turn", 3, 0, plat::Database::kBusyTimeoutMs, Pwright::kDone, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::setOpenWaitMsForTesting(c.waitMs);
        std::optional<testsupport::HeldFile> hold(std::in_place, install.dbPath(), c.letGoAt);
        ASSERT_TRUE(hold->holding()) << hold->error().toStdString();
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, [&] {
            if (hold->eventsWhileWaiting() < c.stopAt) return;
            plat::Settings::write(kApp, "General", "XferCtrl", "1");
            stop.stop();
        });
        if (c.stopAt) stop.start(0);
        EXPECT_EQ(pw.Pollwright("U.S."), c.result);
        EXPECT_GE(hold->eventsWhileWaiting(), std::max({c.letGoAt, c.stopAt, 1}));
        if (c.stopAt) EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
        hold.reset();
        db = plat::Database::open(install.dbPath());
        EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'"), c.price);
        db.reset();
        pw.CloseDatabase();
    }
    plat::setOpenWaitMsForTesting(-1);
    holder = plat::Database::open(install.dbPath());
}
