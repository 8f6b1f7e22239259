// The programs' open of the database while another program holds the file: tried
// once a turn with the window's events between the tries, up to its busy time, a
// stop from the caller ending the wait.
#include "platform/WaitingOpen.h"
#include "tests/support/HeldFile.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using testsupport::HeldFile;

TEST(WaitingOpen, AHeldFileIsWaitedForWithTheWindowsEventsUpToTheBusyTime)
{
    testsupport::TempInstall install;
    struct Case {
        const char* name;
        HeldFile::Kind kind;
        int letGoAt;    // the events' turn that lets go; 0: never
        int stopAt;     // the caller's turn that stops the wait; 0: never
        int busyMs;
        bool opens;
    };
    const Case cases[] = {
        {"locking mode, let go at the third turn", HeldFile::LockingMode, 3, 0, plat::Database::kBusyTimeoutMs, true},
        {"locking mode, held past the busy time", HeldFile::LockingMode, 0, 0, 150, false},
        {"locking mode, stopped at the second turn", HeldFile::LockingMode, 0, 2, plat::Database::kBusyTimeoutMs, false},
        {"another copy, let go at the third turn", HeldFile::AnotherCopy, 3, 0, plat::Database::kBusyTimeoutMs, true},
        {"another copy, held past the busy time", HeldFile::AnotherCopy, 0, 0, 150, false},
        {"another copy, stopped at the second turn", HeldFile::AnotherCopy, 0, 2, plat::Database::kBusyTimeoutMs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldFile hold(install.dbPath(), c.letGoAt, c.kind);
        ASSERT_TRUE(hold.holding()) << hold.error().toStdString();
        int turns = 0;
        auto keepWaiting = [&] { return ++turns != c.stopAt; };
        std::shared_ptr<plat::Database> db;
        QString refusal;
        bool busy = false;
        try {
            db = plat::openWaiting(install.dbPath(), keepWaiting, c.busyMs);
        } catch (const plat::DbError& e) {
            refusal = e.description;
            busy = plat::isBusy(e);
        }
        EXPECT_GE(hold.eventsWhileWaiting(), c.letGoAt > 0 ? c.letGoAt : 1);
        // A try waits a turn at most inside the engine: a look every half millisecond.
        if (c.kind == HeldFile::LockingMode) EXPECT_LE(hold.looks(), (turns + 1) * (2 * plat::Database::kTurnRetryMs + 1));
        if (c.opens) {
            ASSERT_TRUE(db);
            EXPECT_EQ(db->busyTimeout(), c.busyMs);
            EXPECT_EQ(db->scalar("PRAGMA journal_mode").toString(), "wal");
        } else {
            EXPECT_FALSE(db);
            EXPECT_TRUE(busy);
            EXPECT_EQ(refusal, QString("Could not use '%1'; file already in use.").arg(install.dbPath()));
            if (c.stopAt) EXPECT_EQ(turns, c.stopAt);
        }
    }
}
