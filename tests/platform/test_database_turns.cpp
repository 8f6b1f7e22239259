// Writers taking turns on the shared file: a connection's busy timeout, the busy
// error it ends in, and a long writer (yieldToWriters) that lets a writer waiting
// for the file have its write before it goes on.
#include "platform/Database.h"
#include "tests/support/RefusedTransactions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

using plat::Database;
using plat::DbError;

namespace {

class WriterTurns : public ::testing::Test {
protected:
    testsupport::TempInstall install;
    std::shared_ptr<Database> longWriter, other;
    std::vector<bool> turns;   // per turn: whether writers waited

    void SetUp() override
    {
        longWriter = Database::open(install.dbPath());
        other = Database::open(install.dbPath());
        // No turn is due by the clock, and a turn waits for its waiters as long as
        // they take: each test says when it wants one.
        Database::setTurnTimesForTesting(24 * 3600 * 1000, 60000);
        Database::setTurnHookForTesting([this](Database&, bool waited) { turns.push_back(waited); });
    }
    void TearDown() override
    {
        Database::setTurnHookForTesting({});
        Database::setBusyWaitHookForTesting({});
        Database::setTurnTimesForTesting(-1, -1);
    }
    static void insert(Database& db, const QString& symbol)
    {
        db.execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES (?, 1, '2024-03-07')",
                   {symbol});
    }
    static int rowsOf(Database& db, const QString& symbol)
    {
        return db.scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = ?", {symbol}).toInt();
    }
};

} // namespace

TEST_F(WriterTurns, AWriterThatWaitsForTheFileHasItsWriteBeforeTheLongWriterGoesOn)
{
    longWriter->begin();
    insert(*longWriter, "LONG");
    EXPECT_FALSE(longWriter->writersWaiting());

    // The other program's small write, waiting for the file on a thread of its own.
    other->setBusyTimeout(60000);
    std::atomic<bool> written{false};
    std::thread t([&] {
        plat::Transaction tx(*other);
        insert(*other, "OTHER");
        tx.commit();
        written = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return longWriter->writersWaiting(); }));

    // A turn not yet due leaves the transaction as it is.
    EXPECT_FALSE(longWriter->yieldToWriters());
    EXPECT_TRUE(longWriter->inTransaction());
    EXPECT_TRUE(turns.empty());

    // Due: the long writer commits, waits for the other's write, and begins again.
    Database::setTurnTimesForTesting(0, 60000);
    EXPECT_TRUE(longWriter->yieldToWriters());
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_TRUE(turns[0]);
    EXPECT_TRUE(longWriter->inTransaction());
    EXPECT_EQ(rowsOf(*longWriter, "OTHER"), 1);   // there before the long writer went on
    t.join();
    EXPECT_TRUE(written);
    EXPECT_FALSE(longWriter->writersWaiting());

    // What the long writer wrote before its turn is committed; after it, its own again.
    insert(*longWriter, "LONG");
    auto third = Database::open(install.dbPath());
    EXPECT_EQ(rowsOf(*third, "LONG"), 1);
    longWriter->commit();
    EXPECT_EQ(rowsOf(*third, "LONG"), 2);

    // Outside a transaction a turn with nobody waiting goes on at once.
    EXPECT_TRUE(longWriter->yieldToWriters());
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_FALSE(turns[1]);
    EXPECT_FALSE(longWriter->inTransaction());
}

TEST_F(WriterTurns, AWriterThatGivesUpFailsAsBusyAndNoLongerWaits)
{
    EXPECT_EQ(other->busyTimeout(), Database::kBusyTimeoutMs);
    longWriter->begin();
    other->setBusyTimeout(0);
    bool busy = false;
    try {
        other->begin();
    } catch (const DbError& e) {
        busy = plat::isBusy(e);
    }
    EXPECT_TRUE(busy);
    EXPECT_FALSE(other->inTransaction());
    EXPECT_FALSE(longWriter->writersWaiting());
    // Another error is not a busy one.
    try {
        other->execute("INSERT INTO NoSuchTable VALUES (1)");
    } catch (const DbError& e) {
        EXPECT_FALSE(plat::isBusy(e));
    }
    longWriter->commit();
    other->begin();
    other->commit();
}

// Another program takes the file in the moment of the turn and keeps it: the long
// writer's next transaction cannot begin. With a wait it tries again between the
// caller's events until the file is free or the caller stops; without one it stops
// once the busy timeout has passed. Either way the rows before the turn are stored
// and no transaction is left open by a stop.
TEST_F(WriterTurns, ATurnThatCannotTakeTheFileBackWaitsOrStops)
{
    Database::setTurnTimesForTesting(0, 0);
    auto holder = Database::open(install.dbPath());
    // The hook runs with the file let go: the holder takes it there.
    Database::setTurnHookForTesting([&](Database&, bool) { holder->begin(); });

    longWriter->begin();
    insert(*longWriter, "LONG");
    int waits = 0;
    EXPECT_TRUE(longWriter->yieldToWriters([&] {
        // The file comes free after a few tries.
        if (++waits == 3) holder->commit();
        return true;
    }));
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(longWriter->inTransaction());
    insert(*longWriter, "LONG");
    longWriter->commit();
    EXPECT_EQ(rowsOf(*other, "LONG"), 2);

    // Stopped by the caller: what came before the turn stays, nothing is open.
    longWriter->begin();
    insert(*longWriter, "LONG");
    waits = 0;
    int number = 0;
    try {
        longWriter->yieldToWriters([&] { return ++waits < 2; });
    } catch (const DbError& e) {
        number = e.number;
    }
    EXPECT_EQ(number, plat::dbErrTurnStopped);
    EXPECT_EQ(waits, 2);
    EXPECT_FALSE(longWriter->inTransaction());
    holder->commit();
    EXPECT_EQ(rowsOf(*other, "LONG"), 3);

    // Without a wait: one busy timeout, then the stop.
    longWriter->setBusyTimeout(0);
    longWriter->begin();
    insert(*longWriter, "LONG");
    number = 0;
    try {
        longWriter->yieldToWriters();
    } catch (const DbError& e) {
        number = e.number;
    }
    EXPECT_EQ(number, plat::dbErrTurnStopped);
    EXPECT_FALSE(longWriter->inTransaction());
    holder->commit();
    EXPECT_EQ(rowsOf(*other, "LONG"), 4);
}

// The next transaction fails to begin for another reason than a busy file (here the
// engine refuses it) once the turn's commit has gone through: the long writer is told
// that the work stopped at the turn, with the failure's own description and engine
// code, so that it counts the committed rows. A begin on its own reports the failure
// as it is.
TEST_F(WriterTurns, ABeginThatFailsAfterTheTurnsCommitStopsTheWorkWithItsCause)
{
    Database::setTurnTimesForTesting(0, 0);
    std::optional<testsupport::RefusedTransactions> refused;
    Database::setTurnHookForTesting([&](Database& db, bool) { refused.emplace(db); });
    int rows = 0;
    for (const bool withWait : {false, true}) {
        SCOPED_TRACE(withWait ? "with a wait" : "without a wait");
        longWriter->begin();
        insert(*longWriter, "LONG");
        ++rows;
        int waits = 0;
        std::optional<DbError> stop;
        try {
            longWriter->yieldToWriters(withWait ? std::function<bool()>([&] { return ++waits < 3; }) : nullptr);
        } catch (const DbError& e) {
            stop = e;
        }
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->number, plat::dbErrTurnStopped);
        EXPECT_FALSE(plat::isBusy(*stop));
        EXPECT_EQ(waits, 0);
        EXPECT_FALSE(longWriter->inTransaction());
        EXPECT_EQ(rowsOf(*other, "LONG"), rows);
        // The same failure met by a begin on its own.
        std::optional<DbError> plain;
        try {
            longWriter->beginWaiting();
        } catch (const DbError& e) {
            plain = e;
        }
        ASSERT_TRUE(plain.has_value());
        EXPECT_NE(plain->number, plat::dbErrTurnStopped);
        EXPECT_EQ(stop->description, plain->description);
        EXPECT_EQ(stop->engineCode, plain->engineCode);
        refused.reset();
    }
}

// beginWaiting: short tries while another connection holds the file, the caller's
// wait between them, until the file comes free, the caller stops, or the caller's wait
// throws; the connection's busy timeout is as it was after each.
TEST_F(WriterTurns, BeginWaitingTriesUntilTheFileIsFreeOrTheCallerStops)
{
    auto holder = Database::open(install.dbPath());
    struct Case {
        const char* name;
        int freeAt;    // the wait that lets the file go (0: never)
        int stopAt;    // the wait that returns false (0: never)
        int throwAt;   // the wait that throws (0: never)
    };
    for (const Case c : {Case{"free at the third wait", 3, 0, 0}, Case{"stopped at the second wait", 0, 2, 0},
                         Case{"the wait throws", 0, 0, 2}}) {
        SCOPED_TRACE(c.name);
        longWriter->setBusyTimeout(4321);
        holder->begin();
        int waits = 0, number = 0;
        bool thrown = false;
        try {
            longWriter->beginWaiting([&] {
                ++waits;
                if (waits == c.freeAt) holder->commit();
                if (waits == c.throwAt) throw std::runtime_error("the window went");
                return waits != c.stopAt;
            });
        } catch (const DbError& e) {
            number = e.number;
            EXPECT_TRUE(plat::isBusy(e));
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(longWriter->busyTimeout(), 4321);
        EXPECT_EQ(waits, std::max({c.freeAt, c.stopAt, c.throwAt}));
        EXPECT_EQ(longWriter->inTransaction(), c.freeAt != 0);
        EXPECT_EQ(number, c.stopAt ? plat::dbErrTurnStopped : 0);
        EXPECT_EQ(thrown, c.throwAt != 0);
        if (longWriter->inTransaction()) longWriter->commit();
        if (holder->inTransaction()) holder->commit();
    }
}

// The caller's wait between the tries runs with the connection's own busy timeout:
// a write that it makes on the same connection while another program still holds
// the file waits as any write does, past the short wait of a try, and goes through
// once the file is free. The other program lets go only after the write has looked
// for the file more often than a try's short wait allows.
TEST_F(WriterTurns, AWriteFromTheWaitBetweenTriesWaitsTheConnectionsOwnTimeout)
{
    auto holder = Database::open(install.dbPath());
    holder->begin();
    longWriter->setBusyTimeout(60000);
    // A try waits kTurnRetryMs and looks every half millisecond: fewer looks than these.
    const int looksPastATry = 4 * Database::kTurnRetryMs * 2;
    bool writing = false;
    int looks = 0, waits = 0;
    Database::setBusyWaitHookForTesting([&](int n) {
        if (!writing) return;
        looks = n;
        if (n == looksPastATry) holder->commit();
    });
    EXPECT_NO_THROW(longWriter->beginWaiting([&] {
        ++waits;
        EXPECT_EQ(longWriter->busyTimeout(), 60000);
        if (waits == 1) {
            writing = true;
            insert(*longWriter, "DURING");
            writing = false;
        }
        return true;
    }));
    Database::setBusyWaitHookForTesting({});
    EXPECT_EQ(looks, looksPastATry);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(longWriter->inTransaction());
    EXPECT_EQ(longWriter->busyTimeout(), 60000);
    longWriter->commit();
    EXPECT_EQ(rowsOf(*other, "DURING"), 1);
    EXPECT_FALSE(holder->inTransaction());
}

// The pause a long writer leaves the file free in runs the caller's events until it
// has lasted its time, and ends at once when the caller stops.
TEST_F(WriterTurns, TheFilesFreePauseRunsTheCallersEventsAndEndsWhenItStops)
{
    Database::setFreeTurnForTesting(0, 60);
    struct Restore {
        ~Restore() { Database::setFreeTurnForTesting(-1, -1); }
    } restore;
    for (const bool keepGoing : {true, false}) {
        SCOPED_TRACE(keepGoing ? "events run through the pause" : "the caller stops");
        longWriter->begin();
        insert(*longWriter, keepGoing ? "AAA" : "BBB");
        longWriter->commit();
        int calls = 0;
        QElapsedTimer clock;
        clock.start();
        longWriter->yieldToWriters([&] {
            ++calls;
            return keepGoing;
        });
        if (keepGoing) {
            EXPECT_GE(clock.elapsed(), 50);
            EXPECT_GE(calls, 2);
        } else {
            EXPECT_EQ(calls, 1);
        }
    }
}

// Another program writes in the pause (it waited with the engine's own busy wait and
// got the file): the pause lasts its time again from then, so that another that
// waited and looked while that write held the file looks again inside it; while
// writes go on in it, kFreeTurnMoreTimes more at most. A write still under way as
// the pause ends (a commit that syncs a long log) keeps it going until that write
// has ended and the pause's time has passed again.
TEST_F(WriterTurns, TheFilesFreePauseLastsLongerWhileAnotherProgramWritesInIt)
{
    {
        SCOPED_TRACE("a write under way as the pause ends");
        const int pauseMs = 60;
        Database::setFreeTurnForTesting(0, pauseMs);
        longWriter->begin();
        insert(*longWriter, "AAA");
        longWriter->commit();
        QElapsedTimer clock;
        clock.start();
        qint64 committedAt = -1;
        longWriter->yieldToWriters([&] {
            if (!other->inTransaction() && committedAt < 0) {
                other->begin();
                insert(*other, "OTHER");
            } else if (committedAt < 0 && clock.elapsed() >= 2 * pauseMs) {
                other->commit();
                committedAt = clock.elapsed();
            }
            return true;
        });
        const qint64 ended = clock.elapsed();
        if (other->inTransaction()) other->commit();
        ASSERT_GE(committedAt, 0);   // the pause went on while the write held the file
        EXPECT_GE(ended, committedAt + pauseMs - 5);
        other->execute("DELETE FROM WatchHistory WHERE Ticker_symbol = 'OTHER'");
    }

    const int pauseMs = 60;
    Database::setFreeTurnForTesting(0, pauseMs);
    struct Restore {
        ~Restore() { Database::setFreeTurnForTesting(-1, -1); }
    } restore;
    struct Case {
        const char* name;
        bool everyCall;   // a write at every call of the events, else at the first only
        int pauses;       // the pause's times that it lasts at least
    };
    for (const Case& c : {Case{"one write", false, 2}, Case{"writes all along", true, 1 + Database::kFreeTurnMoreTimes}}) {
        SCOPED_TRACE(c.name);
        longWriter->begin();
        insert(*longWriter, "AAA");
        longWriter->commit();
        int calls = 0, writes = 0;
        QElapsedTimer clock;
        clock.start();
        longWriter->yieldToWriters([&] {
            if (calls++ == 0 || c.everyCall) {
                insert(*other, "OTHER");
                ++writes;
            }
            return true;
        });
        EXPECT_GE(clock.elapsed(), c.pauses * pauseMs - 5);
        EXPECT_EQ(rowsOf(*other, "OTHER") > 0, true);
        other->execute("DELETE FROM WatchHistory WHERE Ticker_symbol = 'OTHER'");
    }
}
