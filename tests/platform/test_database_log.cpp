// The write-ahead log's checkpoints, one policy on every connection: a commit copies
// a long log into the file while no long writer runs; while one runs, the other
// connections leave its log to it (up to a cap), its own commits copy it once it is
// long, and its end copies the rest; a long log is copied whole and emptied. Whether
// a commit copied shows in the database file, which only a checkpoint writes; the
// log's length in its frames.
#include "platform/Database.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using plat::Database;

namespace {

class CheckpointPolicy : public ::testing::Test {
protected:
    testsupport::TempInstall install;
    std::shared_ptr<Database> a, b;

    void SetUp() override
    {
        a = Database::open(install.dbPath());
        b = Database::open(install.dbPath());
        a->execute("CREATE TABLE Pad (x)");
        // A commit is copied from 20 pages of log on; a long writer's from 100; the
        // others' while a long writer runs from 200.
        Database::setLogPagesForTesting(20, 100, 200);
    }
    void TearDown() override
    {
        Database::setLogPagesForTesting(-1, -1, -1);
        Database::setLogCopyHookForTesting({});
        Database::setFreeTurnForTesting(-1, -1);
        Database::setRewindPauseForTesting(-1, -1);
    }

    // One commit of about a dozen pages.
    static void pad(Database& db) { db.execute("INSERT INTO Pad VALUES (zeroblob(40000))"); }
    // A long writer's batch of one such commit, and its next batch's start (where a
    // copy of its log that the commit left due runs).
    static void batch(Database& db)
    {
        pad(db);
        db.yieldToWriters();
    }
    // Commits on `db` until `done` holds, at most 100 times; true when it held.
    static bool padUntil(Database& db, const std::function<bool()>& done)
    {
        for (int i = 0; i < 100 && !done(); ++i) pad(db);
        return done();
    }
    qint64 fileSize() const { return QFileInfo(install.dbPath()).size(); }
    // The frames in the log (of 4096-byte pages, behind the log's 32-byte header).
    qint64 logBytes() const { return QFileInfo(install.dbPath() + "-wal").size(); }
    qint64 logFrames() const { return std::max<qint64>(0, QFileInfo(install.dbPath() + "-wal").size() - 32) / (24 + 4096); }
    // The frames of the log in use: from its start, those written since it was last
    // written from its start again (their salts are the header's), whatever the
    // file's size (another program's connection may leave the file at its size).
    // The frames of the log not yet copied into the file, as the wal-index (the
    // "-shm" file) holds them: the log's last frame (byte 16) and the frames copied
    // (byte 96). A log wholly copied is empty: the next commit writes it from its
    // start, whatever its file still holds (a long writer's copies leave the file at
    // its length while its long write runs).
    qint64 logFramesUncopied() const
    {
        QFile f(install.dbPath() + "-shm");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QByteArray index = f.read(100);
        if (index.size() < 100) return 0;
        quint32 last = 0, copied = 0;
        memcpy(&last, index.constData() + 16, 4);
        memcpy(&copied, index.constData() + 96, 4);
        return copied >= last ? 0 : qint64(last);
    }
    QByteArray logSalts() const
    {
        QFile f(install.dbPath() + "-wal");
        return f.open(QIODevice::ReadOnly) ? f.read(32).mid(16, 8) : QByteArray();
    }
    qint64 logFramesInUse() const
    {
        QFile f(install.dbPath() + "-wal");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QByteArray header = f.read(32);
        if (header.size() < 32) return 0;
        const QByteArray salts = header.mid(16, 8);
        qint64 n = 0;
        for (;;) {
            const QByteArray frame = f.read(24);
            if (frame.size() < 24 || frame.mid(8, 8) != salts) return n;
            ++n;
            if (!f.seek(f.pos() + 4096)) return n;
        }
    }
};

} // namespace

// Every program opens its connections here: each has the same pragmas, the engine's
// own automatic checkpoint replaced by the policy, shared or exclusive.
TEST_F(CheckpointPolicy, EveryConnectionOpensWithTheSamePragmas)
{
    std::shared_ptr<Database> exclusive;
    for (bool isExclusive : {false, true}) {
        SCOPED_TRACE(isExclusive ? "exclusive" : "shared");
        if (isExclusive) {
            a.reset();
            b.reset();
            exclusive = Database::open(install.dbPath(), true);
        }
        for (Database* db : isExclusive ? std::vector<Database*>{exclusive.get()} : std::vector<Database*>{a.get(), b.get()}) {
            EXPECT_EQ(db->scalar("PRAGMA journal_mode").toString(), "wal");
            EXPECT_EQ(db->scalar("PRAGMA synchronous").toInt(), 1);   // NORMAL
            EXPECT_EQ(db->scalar("PRAGMA foreign_keys").toInt(), 1);
            EXPECT_EQ(db->scalar("PRAGMA wal_autocheckpoint").toInt(), 0);
            EXPECT_EQ(db->scalar("PRAGMA journal_size_limit").toLongLong(), Database::kLogSizeLimitBytes);
            EXPECT_FALSE(db->otherLongWriter());
        }
    }
}

TEST_F(CheckpointPolicy, WithNoLongWriterACommitCopiesTheLogOnceItIsLong)
{
    const qint64 before = fileSize();
    for (int i = 0; i < 40; ++i) pad(*b);   // some 450 pages
    EXPECT_GT(fileSize(), before);
    EXPECT_LT(logFrames(), 20 + 20);
}

TEST_F(CheckpointPolicy, WhileALongWriterRunsTheOthersLeaveItsLogToItUpToTheCap)
{
    plat::LongWrite longWrite(*a);
    EXPECT_TRUE(b->otherLongWriter());
    EXPECT_FALSE(a->otherLongWriter());
    const qint64 before = fileSize();
    ASSERT_TRUE(padUntil(*b, [&] { return logFrames() >= 150 || fileSize() != before; }));
    EXPECT_EQ(fileSize(), before);
    // Past the cap the log is copied whoever commits.
    ASSERT_TRUE(padUntil(*b, [&] { return logFrames() >= 200 + 20 || fileSize() != before; }));
    EXPECT_GT(fileSize(), before);
    EXPECT_LT(logFrames(), 200 + 20);
}

TEST_F(CheckpointPolicy, ALongWritersCommitsCopyItsLongLogAndItsEndCopiesTheRest)
{
    std::optional<plat::LongWrite> longWrite(std::in_place, *a);
    qint64 before = fileSize();
    // The commit that takes the log past its size copies nothing; its next batch's
    // start copies it.
    ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= 100 || fileSize() != before; }));
    EXPECT_EQ(fileSize(), before);
    a->yieldToWriters();
    EXPECT_GT(fileSize(), before);
    // Copied whole and emptied, the log's file left at its length while the long
    // write runs: its next batch writes the log from its start over the same bytes.
    EXPECT_EQ(logFramesUncopied(), 0);
    const qint64 logSize = logBytes();
    EXPECT_GE(logFrames(), 100);
    batch(*a);
    EXPECT_LT(logFramesInUse(), 20);
    EXPECT_EQ(logBytes(), logSize);
    // Its next batches and the others' commits short of its size copy nothing.
    batch(*a);
    pad(*b);
    batch(*a);
    before = fileSize();
    pad(*b);
    EXPECT_EQ(fileSize(), before);
    longWrite.reset();
    EXPECT_GT(fileSize(), before);
    EXPECT_FALSE(b->otherLongWriter());
    // With nobody reading, the end leaves the log empty, and the next commit writes
    // it from its start without copying anything.
    EXPECT_EQ(logBytes(), 0);
    before = fileSize();
    pad(*b);
    EXPECT_EQ(fileSize(), before);
    EXPECT_GT(logFrames(), 0);
    EXPECT_LT(logFrames(), 20);
}

// A long writer's log past the size every connection cuts a log to
// (kLogSizeLimitBytes) is written from its start again over the same bytes while the
// long write runs, not cut and grown again; the long write's end empties the file
// and its connection cuts the log to that size again.
TEST_F(CheckpointPolicy, ALongWritersLogFileKeepsItsLengthUntilItsEnd)
{
    const int size = int(Database::kLogSizeLimitBytes / 4096) + 100;
    Database::setLogPagesForTesting(20, size, 2 * size);
    EXPECT_EQ(a->scalar("PRAGMA journal_size_limit").toLongLong(), Database::kLogSizeLimitBytes);
    std::optional<plat::LongWrite> longWrite(std::in_place, *a);
    const qint64 before = fileSize();
    ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= size; }));
    a->yieldToWriters();
    ASSERT_NE(fileSize(), before);   // copied
    EXPECT_EQ(logFramesUncopied(), 0);
    const qint64 logSize = logBytes();
    EXPECT_GT(logSize, Database::kLogSizeLimitBytes);
    for (int i = 0; i < 3; ++i) {
        pad(*a);
        EXPECT_EQ(logBytes(), logSize) << i;
        EXPECT_LT(logFramesInUse(), 20 * (i + 1)) << i;
    }
    longWrite.reset();
    EXPECT_EQ(logBytes(), 0);
    EXPECT_EQ(a->scalar("PRAGMA journal_size_limit").toLongLong(), Database::kLogSizeLimitBytes);
}

// Between the long writer's commits the others write, also while its checkpoint
// copies; what they commit then is copied with the rest and the log is emptied, so
// it never grows past the long writer's size and one of its commits. Past the cap,
// another connection's commit does the same.
TEST_F(CheckpointPolicy, ALongLogIsCopiedWholeAndEmptiedThoughOthersCommitWhileItIsCopied)
{
    struct Case {
        const char* name;
        bool longWriter;   // a long writer runs on `a`; else `a` is one of the others past the cap
        int size;          // the log's length at which a's commit copies it
    };
    for (const Case& c : {Case{"the long writer's copy", true, 100}, Case{"past the cap", false, 200}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Database> other;
        std::optional<plat::LongWrite> longWrite, elsewhere;
        if (c.longWriter) {
            longWrite.emplace(*a);
        } else {
            // A long writer that copies nothing in this test: its connection writes no more.
            other = Database::open(install.dbPath());
            elsewhere.emplace(*other);
        }
        // b begins a write as the copy starts and commits it once the passive
        // checkpoint has copied (b's commit may copy a log past the cap in turn).
        int copies = 0;
        bool inCopy = false;
        Database::setLogCopyHookForTesting([&](Database::LogStep step) {
            if (inCopy || (step != Database::LogStep::Copying && step != Database::LogStep::Copied)) return;
            inCopy = true;
            if (step == Database::LogStep::Copying) {
                b->begin();
            } else if (b->inTransaction()) {
                ++copies;
                pad(*b);
                b->commit();
            }
            inCopy = false;
        });
        qint64 most = 0;
        for (int i = 0; i < 60; ++i) {
            pad(*a);
            most = std::max(most, logFramesInUse());
            if (c.longWriter) a->yieldToWriters();
        }
        Database::setLogCopyHookForTesting({});
        EXPECT_GE(copies, 3);
        EXPECT_LT(most, c.size + 20);
    }
}

// Another program keeps a read open through a long write (a snapshot that no
// checkpoint may copy past), and a third one writes now and then, waiting for the
// file only the engine's way (sqlite3_busy_timeout alone: no mark of its wait, looks
// at last every 100 ms). Each of its writes arrives while the long writer holds the
// file, whose batches follow each other at once. While the read is held no copy of
// the log takes the write lock for its truncating step (the reader holds the log
// back, so the copies stop at its snapshot); every write of the third program is
// stored; and once the reader has let go and the long write has ended, the log
// that grew meanwhile is empty.
TEST_F(CheckpointPolicy, AReaderThroughALongWriteHoldsNoWriterBehindIt)
{
    // The file is left free for the engine's own wait every 300 ms of the long
    // writer's time here (kFreeTurnEveryMs otherwise), to keep the test short.
    Database::setFreeTurnForTesting(300, -1);
    // The pause before a batch while the log is not emptied is a single try here:
    // the read is held through it (a long read).
    Database::setRewindPauseForTesting(0, 0);
    const QByteArray path = QFile::encodeName(install.dbPath());
    sqlite3 *reader = nullptr, *plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(plain, 5000);

    std::mutex m;
    std::condition_variable cv;
    int batches = 0;   // batches of the long writer that hold the file now or did
    bool stop = false;
    std::atomic<int> tried{0}, stored{0};
    std::string failure;
    std::thread third([&] {
        for (int seen = 0;;) {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return stop || batches > seen; });
                if (stop) return;
                seen = batches;
            }
            char* err = nullptr;
            if (sqlite3_exec(plain, "INSERT INTO Pad VALUES ('third')", nullptr, nullptr, &err) == SQLITE_OK)
                ++stored;
            else if (failure.empty())
                failure = err ? err : "?";
            sqlite3_free(err);
            ++tried;
        }
    });

    bool reading = false;
    int truncatingWhileRead = 0, heldWhileRead = 0, emptiedAfter = 0;
    Database::setLogCopyHookForTesting([&](Database::LogStep step) {
        if (reading && step == Database::LogStep::Truncating) ++truncatingWhileRead;
        if (reading && step == Database::LogStep::Held) ++heldWhileRead;
        if (!reading && step == Database::LogStep::Emptied) ++emptiedAfter;
    });
    const char* rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                       "INSERT INTO Pad SELECT i FROM n";
    std::optional<plat::LongWrite> longWrite(std::in_place, *a);
    // Batches (of some 40 pages each), the third program's next write arriving in
    // the middle of one, until it has tried `writes` in all and `least` batches have
    // run (or a minute has passed).
    auto writeUntil = [&](int writes, int least) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int n = 0; (tried < writes || n < least) && std::chrono::steady_clock::now() < deadline; ++n) {
            a->beginWaiting();
            a->execute(rows);
            {
                std::lock_guard<std::mutex> lock(m);
                ++batches;
            }
            cv.notify_one();
            a->execute(rows);
            a->commit();
            a->yieldToWriters();
        }
        return tried >= writes;
    };
    ASSERT_TRUE(writeUntil(1, 1));
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Pad", nullptr, nullptr, nullptr), SQLITE_OK);
    reading = true;
    const int before = tried;
    const bool whileRead = writeUntil(before + 3, 10);
    const qint64 heldLog = logFrames();
    reading = false;
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const bool after = writeUntil(before + 6, 1);
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_one();
    third.join();
    longWrite.reset();
    Database::setLogCopyHookForTesting({});

    EXPECT_TRUE(whileRead);
    EXPECT_TRUE(after);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(stored.load(), tried.load());
    EXPECT_EQ(a->scalar("SELECT count(*) FROM Pad WHERE x = 'third'").toInt(), tried.load());
    EXPECT_EQ(truncatingWhileRead, 0);
    EXPECT_GT(heldWhileRead, 0);
    EXPECT_GT(heldLog, 100 + 20);   // the reader did hold the log back
    EXPECT_GT(emptiedAfter, 0);
    EXPECT_EQ(logBytes(), 0);
    sqlite3_close(reader);
    sqlite3_close(plain);
}

namespace {

// Another program's connection that reads back to back in short transactions
// (BEGIN; SELECT count(*) FROM Pad; COMMIT; again at once), with the engine's busy
// time-out only, on a thread of its own. A `gated` one can be asked to stay inside
// its next read until it is let go (hold / letGo), so that the log's copy meets a
// reader that began before the log was wholly copied, as it often does beside
// readers of a large table; unasked it reads on at once.
class BackToBackReader {
public:
    BackToBackReader(const QString& path, bool gated) : gated_(gated)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &h_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(h_, 5000);
        thread_ = std::thread([this] { run(); });
    }
    ~BackToBackReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
            want_ = false;
        }
        cv_.notify_all();
        thread_.join();
        sqlite3_close(h_);
    }
    // Asks for a read that stays open: true once the reader is inside one that began
    // after the ask (at most a minute).
    bool hold()
    {
        std::unique_lock<std::mutex> lock(m_);
        want_ = true;
        const int after = reads_;
        return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return holding_ && heldRead_ > after; });
    }
    // Lets a held read end (the reader goes on reading).
    void letGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            want_ = false;
        }
        cv_.notify_all();
    }
    bool holding()
    {
        std::lock_guard<std::mutex> lock(m_);
        return holding_;
    }
    int reads()
    {
        std::lock_guard<std::mutex> lock(m_);
        return reads_;
    }
    std::string failure()
    {
        std::lock_guard<std::mutex> lock(m_);
        return failure_;
    }

private:
    void run()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_);
                if (stop_) return;
            }
            char* err = nullptr;
            int rc = sqlite3_exec(h_, "BEGIN; SELECT count(*) FROM Pad", nullptr, nullptr, &err);
            if (rc == SQLITE_OK && gated_) {
                std::unique_lock<std::mutex> lock(m_);
                if (want_) {
                    holding_ = true;
                    heldRead_ = reads_ + 1;
                    cv_.notify_all();
                    cv_.wait(lock, [&] { return !want_; });
                    holding_ = false;
                }
            }
            if (rc == SQLITE_OK) rc = sqlite3_exec(h_, "COMMIT", nullptr, nullptr, &err);
            std::lock_guard<std::mutex> lock(m_);
            if (rc != SQLITE_OK) {
                if (failure_.empty()) failure_ = err ? err : sqlite3_errstr(rc);
                sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_free(err);
            ++reads_;
            cv_.notify_all();
        }
    }

    sqlite3* h_ = nullptr;
    const bool gated_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false, want_ = false, holding_ = false;
    int reads_ = 0, heldRead_ = 0;
    std::string failure_;
};

} // namespace

// Two other programs read back to back through a long write, each read short; one of
// them is inside a read that began before the log was wholly copied whenever a
// commit of the long writer copies it, so that commit cannot empty the log. The
// long writer's next batch waits (the caller's events running) until the log is
// emptied: the log stays within the long writer's size and one batch, every read
// succeeds and every batch is stored.
TEST_F(CheckpointPolicy, ReadersThatComeAndGoKeepNoLongWritersLogPastItsSize)
{
    // The pause ends when the log is emptied, never by the clock here.
    Database::setRewindPauseForTesting(600000, 1);
    BackToBackReader held(install.dbPath(), true), free(install.dbPath(), false);
    bool copying = false, holdFailed = false;
    int pauses = 0, tries = 0, letGo = 0;
    Database::setLogCopyHookForTesting([&](Database::LogStep step) {
        if (step == Database::LogStep::Rewinding) ++tries;
        if (!copying || step != Database::LogStep::Copying) return;
        copying = false;
        // A read that began after the commit, before its copy, stays open through it.
        if (!held.hold()) holdFailed = true;
    });
    // The caller's events: the held read ends there (one asked for and not begun
    // yet is left to begin).
    auto events = [&] {
        if (held.holding()) {
            ++letGo;
            held.letGo();
        }
        return true;
    };
    const int batches = 60;
    qint64 most = 0, batch = 0;
    {
        plat::LongWrite longWrite(*a);
        for (int i = 0; i < batches; ++i) {
            a->beginWaiting(events);
            const qint64 before = logFramesUncopied();
            pad(*a);
            pad(*a);
            const int triesBefore = tries;
            a->commit();
            // The batch's frames: at the log's end, or from its start again.
            const qint64 after = logFramesInUse();
            batch = std::max(batch, after - before);
            most = std::max(most, after);
            copying = true;
            a->yieldToWriters(events);
            copying = false;
            if (tries > triesBefore) ++pauses;
        }
        held.letGo();
        longWrite.end(events);
    }
    Database::setLogCopyHookForTesting({});
    EXPECT_FALSE(holdFailed);
    EXPECT_GT(pauses, 2);          // the log did reach its size again and again
    EXPECT_GT(letGo, 2);           // a read held the copy back each time
    EXPECT_GT(batch, 0);
    EXPECT_LE(most, 100 + batch);  // the long writer's size and the batch that passed it
    EXPECT_EQ(held.failure(), "");
    EXPECT_EQ(free.failure(), "");
    EXPECT_GT(held.reads(), pauses);
    EXPECT_GT(free.reads(), 0);
    EXPECT_EQ(a->scalar("SELECT count(*) FROM Pad").toInt(), 2 * batches);
    EXPECT_EQ(logBytes(), 0);
}

// A read held through the whole pause (one snapshot kept open) is a long read: no
// checkpoint may copy past it, so the long writer goes on, and pauses again only
// once its log has grown by another of its sizes. Once the read has ended, the next
// commit that copies the log empties it.
TEST_F(CheckpointPolicy, ALongReadThroughThePauseLetsTheLongWriterGoOnAndPauseOncePerSize)
{
    // A pause is a single try here: it ends with the read still open.
    Database::setRewindPauseForTesting(0, 0);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(install.dbPath()).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    pad(*a);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Pad", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<qint64> pausedAt;
    int emptied = 0;
    Database::setLogCopyHookForTesting([&](Database::LogStep step) {
        if (step == Database::LogStep::Rewinding) pausedAt.push_back(logFrames());
        if (step == Database::LogStep::Emptied) ++emptied;
    });
    plat::LongWrite longWrite(*a);
    auto batch = [&] {
        a->beginWaiting([] { return true; });
        pad(*a);
        a->commit();
        a->yieldToWriters([] { return true; });
    };
    for (int i = 0; i < 40; ++i) batch();
    EXPECT_EQ(a->scalar("SELECT count(*) FROM Pad").toInt(), 41);
    EXPECT_GT(logFrames(), 400);   // held: nothing could be copied past the read
    ASSERT_GE(pausedAt.size(), 2u);
    EXPECT_GE(pausedAt[0], 100);
    for (size_t i = 1; i < pausedAt.size(); ++i) EXPECT_GE(pausedAt[i], pausedAt[i - 1] + 100) << i;
    EXPECT_LE(qint64(pausedAt.size()), logFrames() / 100);
    EXPECT_EQ(emptied, 0);
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    batch();
    EXPECT_EQ(emptied, 1);
    // Emptied, its file left at its length: the next batch writes the log from its
    // start over the same bytes.
    EXPECT_EQ(logFramesUncopied(), 0);
    const qint64 logSize = logBytes();
    batch();
    EXPECT_LT(logFramesInUse(), 20);
    EXPECT_EQ(logBytes(), logSize);
    Database::setLogCopyHookForTesting({});
    sqlite3_close(reader);
}

// At the long write's end another program is in the way of emptying the log: a
// writer that waited with the engine's busy time-out alone and got the file as the
// long writer let go, or a reader that began before the log was wholly copied. The
// end tries again in its pause, the caller's events running (there the other
// program's write or read ends), and leaves the log empty, the other's write in it.
TEST_F(CheckpointPolicy, ALongWritesEndEmptiesTheLogThoughAnotherProgramWritesOrReadsAsItEnds)
{
    Database::setRewindPauseForTesting(600000, 1);
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "another program's write" : "another program's read");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(install.dbPath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        std::optional<plat::LongWrite> longWrite(std::in_place, *a);
        for (int i = 0; i < 4; ++i) pad(*a);   // short of the long writer's size: nothing copied yet
        ASSERT_GT(logBytes(), 0);
        bool inside = false;
        int events = 0;
        Database::setLogCopyHookForTesting([&](Database::LogStep step) {
            if (step != Database::LogStep::Copying || inside) return;
            inside = true;
            const char* sql = writes ? "BEGIN IMMEDIATE; INSERT INTO Pad VALUES ('other')" : "BEGIN; SELECT count(*) FROM Pad";
            EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        });
        longWrite->end([&] {
            ++events;
            if (inside && !sqlite3_get_autocommit(other))
                EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            return true;
        });
        longWrite.reset();
        Database::setLogCopyHookForTesting({});
        EXPECT_TRUE(inside);
        EXPECT_GT(events, 0);
        EXPECT_TRUE(sqlite3_get_autocommit(other));
        EXPECT_EQ(logBytes(), 0);
        EXPECT_EQ(a->scalar("SELECT count(*) FROM Pad WHERE x = 'other'").toInt(), writes ? 1 : 0);
        sqlite3_close(other);
        a->execute("DELETE FROM Pad");
    }
}

namespace {

// Another program's connection on a thread of its own, with the engine's busy
// time-out only, that either reads back to back (BEGIN; SELECT count(*) FROM Pad;
// the read held `holdMs`; COMMIT; again at once) or writes (an INSERT, then again
// after `holdMs`), until it is stopped. It counts its refusals, and keeps when each
// read that lasted longer than `longMs` began and ended (a machine that stalled it).
class OtherProgram {
public:
    using Clock = std::chrono::steady_clock;
    struct Span {
        Clock::time_point from, to;
    };
    OtherProgram(const QString& path, bool writes, int holdMs, int timeoutMs, int longMs = 0)
        : writes_(writes), holdMs_(holdMs), longMs_(longMs)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &h_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(h_, timeoutMs);
        thread_ = std::thread([this] { run(); });
    }
    ~OtherProgram()
    {
        stop();
        sqlite3_close(h_);
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int done() const { return done_; }
    int refused() const { return refused_; }
    int longReads()
    {
        std::lock_guard<std::mutex> lock(m_);
        return int(long_.size());
    }
    // Whether a read longer than `longMs` overlapped [from, to].
    bool readLongWithin(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_);
        return std::any_of(long_.begin(), long_.end(), [&](const Span& r) { return r.from <= to && r.to >= from; });
    }

private:
    void run()
    {
        while (!stop_) {
            const char* sql = writes_ ? "INSERT INTO Pad VALUES ('other')" : "BEGIN; SELECT count(*) FROM Pad";
            const auto from = Clock::now();
            int rc = sqlite3_exec(h_, sql, nullptr, nullptr, nullptr);
            if (!writes_ || rc != SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
            if (!writes_ && rc == SQLITE_OK) {
                rc = sqlite3_exec(h_, "COMMIT", nullptr, nullptr, nullptr);
                const auto to = Clock::now();
                if (longMs_ > 0 && to - from > std::chrono::milliseconds(longMs_)) {
                    std::lock_guard<std::mutex> lock(m_);
                    long_.push_back({from, to});
                }
            }
            if (rc == SQLITE_OK) ++done_;
            else ++refused_;
            if (!sqlite3_get_autocommit(h_)) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (writes_ && rc == SQLITE_OK) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
        }
    }
    sqlite3* h_ = nullptr;
    const bool writes_;
    const int holdMs_, longMs_;
    std::mutex m_;
    std::vector<Span> long_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0}, refused_{0};
};

} // namespace

// Two other programs read back to back, each read well under the longest read, the
// second a quarter of a read behind the first: at every moment one of them is inside
// a read, and each read began before the log was wholly copied. With a third
// program writing between the long writer's batches (waiting with the engine's busy
// time-out alone, the README's time-out scaled down with the stretch), each write
// would make the next read begin inside the log again. Every copy of the long
// writer empties the log all the same (its truncating step keeps the writes out
// while the reads in the log end); beside the readers alone the log stays within
// the long writer's size and one batch; it is empty after the end, and no write
// is refused. That is promised beside reads under the longest read: a copy during
// which a machine stalled a reader past it (seen by the reader's own clock) is
// not held to it, and the test goes on until four copies are.
TEST_F(CheckpointPolicy, ReadsEndingAsOthersBeginAndWritesBetweenLeaveTheLogEmptiedAtEveryCopy)
{
    // The longest read, and the truncating step's wait for the readers inside the
    // log: twice that (a read that held the passive steps back, then one that
    // began before the truncating step had copied the rest).
    const int longestRead = 1000, wait = 2 * longestRead, stretch = 400, batchMs = 10;
    Database::setLogPagesForTesting(20, 400, 800);
    Database::setRewindPauseForTesting(wait, 1);
    Database::setFreeTurnForTesting(stretch, -1);
    Database::setTurnTimesForTesting(batchMs, -1);
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "beside readers and a writer" : "beside readers");
        a->execute("DELETE FROM Pad");
        // The log's length as each copy begins (after the commit that made it due),
        // and the copies that emptied it.
        std::atomic<int> emptied{0};
        std::atomic<qint64> atCopy{-1};
        // The log's salts as each copy begins: a log written from its start again
        // since the copy before has new ones.
        QByteArray saltsAtCopy, lastSalts;
        bool lastEmptied = false;
        int sameLog = 0;
        std::chrono::steady_clock::time_point copyFrom;
        Database::setLogCopyHookForTesting([&](Database::LogStep step) {
            qint64 none = -1;
            if (step == Database::LogStep::Copying && atCopy.compare_exchange_strong(none, logFramesInUse())) {
                saltsAtCopy = logSalts();
                copyFrom = std::chrono::steady_clock::now();
            }
            if (step == Database::LogStep::Emptied) ++emptied;
        });
        // A writer whose time-out is over the longest hold of the file (a stretch
        // and a batch, or the truncating step's wait) and the engine's last sleep:
        // the rule's time-out, scaled down (and a margin for a loaded machine).
        const int timeout = std::max(stretch + batchMs, wait) + 100 + 500;
        std::optional<OtherProgram> first, second, third;
        // Reads well under the longest, so that a loaded machine (or a sanitizer's
        // build) that stretches them keeps them under it.
        const int read = longestRead * 3 / 10;
        first.emplace(install.dbPath(), false, read, 60000, longestRead);
        std::this_thread::sleep_for(std::chrono::milliseconds(read / 4));
        second.emplace(install.dbPath(), false, read, 60000, longestRead);
        // A copy is held to the promise unless a read longer than the longest
        // overlapped it or the read before it.
        auto stalled = [&](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
            from -= std::chrono::milliseconds(longestRead);
            return first->readLongWithin(from, to) || second->readLongWithin(from, to);
        };
        if (writer) third.emplace(install.dbPath(), true, 5, timeout);
        // Per copy: the log as the batch before it began (at most the long writer's
        // size when every copy before emptied it) and as the copy began.
        qint64 mostBefore = 0, most = 0;
        int copies = 0, notEmptied = 0, stalls = 0;
        bool endStalled = false;
        {
            plat::LongWrite longWrite(*a);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            a->beginWaiting([] { return true; });
            qint64 batchStart = logFramesUncopied();
            while (copies - stalls < 4 && std::chrono::steady_clock::now() < deadline) {
                pad(*a);
                const int before = emptied;
                if (!a->yieldToWriters([] { return true; })) continue;
                const qint64 at = atCopy.exchange(-1);
                if (at >= 0) {
                    ++copies;
                    const bool wasEmptied = emptied - before == 1;
                    if (!wasEmptied && stalled(copyFrom, std::chrono::steady_clock::now())) ++stalls;
                    else if (!wasEmptied) ++notEmptied;
                    // A copy that emptied the log: the next batch wrote it from its start.
                    if (lastEmptied && saltsAtCopy == lastSalts) ++sameLog;
                    lastEmptied = wasEmptied;
                    lastSalts = saltsAtCopy;
                    most = std::max(most, at);
                    mostBefore = std::max(mostBefore, batchStart);
                }
                batchStart = logFramesUncopied();
            }
            a->commit();
            const int before = emptied;
            const auto endFrom = std::chrono::steady_clock::now();
            longWrite.end([] { return true; });
            endStalled = stalled(endFrom, std::chrono::steady_clock::now());
            // The end emptied the log (the third program may write it again at once).
            if (!endStalled) EXPECT_EQ(emptied - before, 1);
        }
        if (third) third->stop();
        if (!third && !endStalled) EXPECT_EQ(logBytes(), 0);
        first->stop();
        second->stop();
        Database::setLogCopyHookForTesting({});
        if (stalls > 0) std::cout << "copies beside a read the machine stalled: " << stalls << " of " << copies << "\n";
        EXPECT_GE(copies - stalls, 4);
        EXPECT_EQ(notEmptied, 0);
        EXPECT_GE(most, 400);
        // Beside readers alone the log holds at most the long writer's size as a
        // batch begins. The writer's rows written in the pauses count in the log too
        // (with the long writer's size scaled down, they can take it past the size).
        if (!writer && stalls == 0) EXPECT_LT(mostBefore, 400);
        EXPECT_EQ(sameLog, 0);
        EXPECT_EQ(first->refused() + second->refused(), 0);
        EXPECT_GT(first->done() + second->done(), 0);
        if (third) {
            // Its turn is promised beside reads under the longest too.
            if (first->longReads() + second->longReads() == 0) EXPECT_EQ(third->refused(), 0);
            EXPECT_GT(third->done(), 0);
        }
    }
    Database::setTurnTimesForTesting(-1, -1);
}

// A copy on a slow disk: its own writing takes time that no reader's length
// accounts for. Its truncating step still waits its whole wait for a reader inside
// the log, however long it wrote before that wait (held here before the step, as
// long as the wait itself); and a reader that began during the copy, found holding
// the passive steps back once they have taken past half the wait, is not a long
// read: the truncating step copies the rest under the lock and waits for it.
TEST_F(CheckpointPolicy, ACopyOnASlowDiskWaitsForTheReadersAsLongAsOnAFastOne)
{
    const int wait = 1000;
    Database::setRewindPauseForTesting(wait, 1);
    const QByteArray path = QFile::encodeName(install.dbPath());
    for (const bool slowPassiveSteps : {false, true}) {
        SCOPED_TRACE(slowPassiveSteps ? "passive steps past half the wait, a reader that began during them"
                                      : "the truncating step's own writing as long as its wait");
        sqlite3 *reader = nullptr, *writer = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(writer, 5000);
        auto exec = [](sqlite3* h, const char* sql) {
            EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(h);
        };
        std::thread ender;
        std::atomic<bool> readEnded{false};
        int steps = 0, emptied = 0;
        Database::setLogCopyHookForTesting([&](Database::LogStep step) {
            if (step == Database::LogStep::Emptied) ++emptied;
            if (step == Database::LogStep::Copying && ++steps == 1 && !slowPassiveSteps) {
                // A read of the long writer's whole log, inside it as the copy begins.
                exec(reader, "BEGIN; SELECT count(*) FROM Pad");
            }
            if (step == Database::LogStep::Copied && steps == 1 && slowPassiveSteps) {
                // The read that began before the long writer's last batch held the
                // first step back and ends. Another program writes, a read begins
                // (its snapshot past the long writer's log), the other writes again:
                // that read holds the second write back. The passive steps then take
                // past half the wait.
                exec(reader, "COMMIT");
                exec(writer, "INSERT INTO Pad VALUES ('other')");
                exec(reader, "BEGIN; SELECT count(*) FROM Pad");
                exec(writer, "INSERT INTO Pad VALUES ('other')");
                std::this_thread::sleep_for(std::chrono::milliseconds(wait * 6 / 10));
            }
            if (step == Database::LogStep::Truncating && !ender.joinable() && !sqlite3_get_autocommit(reader)) {
                // The step's own writing (a slow disk) as long as the wait and more;
                // the read ends a fifth of the wait into the step's wait.
                if (!slowPassiveSteps) std::this_thread::sleep_for(std::chrono::milliseconds(wait * 12 / 10));
                ender = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait / 5));
                    exec(reader, "COMMIT");
                    readEnded = true;
                });
            }
        });
        {
            plat::LongWrite longWrite(*a);
            ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= 80; }));
            if (slowPassiveSteps) exec(reader, "BEGIN; SELECT count(*) FROM Pad");
            ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= 100; }));
            a->yieldToWriters([] { return true; });
            if (ender.joinable()) ender.join();
            Database::setLogCopyHookForTesting({});
            EXPECT_TRUE(readEnded);
            EXPECT_EQ(emptied, 1);
            EXPECT_EQ(logFramesUncopied(), 0);
            longWrite.end([] { return true; });
        }
        if (ender.joinable()) ender.join();
        if (!sqlite3_get_autocommit(reader)) exec(reader, "COMMIT");
        sqlite3_close(reader);
        sqlite3_close(writer);
        EXPECT_EQ(logBytes(), 0);
        a->execute("DELETE FROM Pad");
    }
}

// Another program copies the log as the long writer's copy begins (its own
// automatic checkpoint, which on a slow disk copies the long writer's whole log for
// seconds; held here by a read it waits for). The engine lets one copy run at a
// time and refuses the others at once: the long writer's copy waits for it past
// its own length, then empties the log.
TEST_F(CheckpointPolicy, AnotherProgramsCopyUnderWayIsWaitedForAndTheLogEmptiedAfterIt)
{
    const int wait = 400;   // a copy's length: one and a half of that
    Database::setRewindPauseForTesting(wait, 1);
    const QByteArray path = QFile::encodeName(install.dbPath());
    sqlite3 *reader = nullptr, *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    // The other's copy waits for the read, which ends once that copy has run for
    // well past the long writer's copy's length.
    struct OthersCopy {
        sqlite3* reader;
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::chrono::steady_clock::time_point> from;
        bool readEnded = false;
    } oc{reader, {}, {}, {}, false};
    sqlite3_busy_handler(
        other,
        [](void* user, int) {
            auto* c = static_cast<OthersCopy*>(user);
            std::unique_lock<std::mutex> lock(c->m);
            if (!c->from) {
                c->from = std::chrono::steady_clock::now();
                c->cv.notify_all();
            }
            if (!c->readEnded && std::chrono::steady_clock::now() - *c->from > std::chrono::milliseconds(wait * 5 / 2)) {
                sqlite3_exec(c->reader, "COMMIT", nullptr, nullptr, nullptr);
                c->readEnded = true;
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        &oc);
    std::thread othersThread;
    int emptied = 0;
    bool began = false;
    Database::setLogCopyHookForTesting([&](Database::LogStep step) {
        if (step == Database::LogStep::Emptied) ++emptied;
        if (step != Database::LogStep::Copying || began) return;
        began = true;
        EXPECT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Pad", nullptr, nullptr, nullptr), SQLITE_OK);
        othersThread = std::thread([&] {
            EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr), SQLITE_OK);
        });
        // The other's copy is under way (it waits for the read) as the long writer's begins.
        std::unique_lock<std::mutex> lock(oc.m);
        EXPECT_TRUE(oc.cv.wait_for(lock, std::chrono::minutes(1), [&] { return oc.from.has_value(); }));
    });
    {
        plat::LongWrite longWrite(*a);
        ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= 100; }));
        a->yieldToWriters([] { return true; });
        if (othersThread.joinable()) othersThread.join();
        Database::setLogCopyHookForTesting({});
        EXPECT_TRUE(began);
        EXPECT_TRUE(oc.readEnded);
        EXPECT_EQ(emptied, 1);
        EXPECT_EQ(logFramesUncopied(), 0);
        longWrite.end([] { return true; });
    }
    if (othersThread.joinable()) othersThread.join();
    sqlite3_close(reader);
    sqlite3_close(other);
    EXPECT_EQ(logBytes(), 0);
}

// A copy that takes long (held at one of its steps until the test lets go): the long
// writer's events go on meanwhile, on the long writer's thread, the copy on another;
// a false from them stops the copy (no truncating step follows) and the long writer
// goes on once the copier has come back.
TEST_F(CheckpointPolicy, TheLongWritersEventsGoOnThroughASlowCopyAndStopIt)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "let go");
        std::mutex m;
        std::condition_variable cv;
        bool inCopy = false, letGo = false, truncated = false;
        std::thread::id copyThread;
        Database::setLogCopyHookForTesting([&](Database::LogStep step) {
            std::unique_lock<std::mutex> lock(m);
            if (step == Database::LogStep::Truncating) truncated = true;
            if (step != Database::LogStep::Copying || inCopy) return;
            inCopy = true;
            copyThread = std::this_thread::get_id();
            cv.notify_all();
            // At most a minute: on the long writer's own thread nothing would let it go.
            cv.wait_for(lock, std::chrono::minutes(1), [&] { return letGo; });
        });
        int calls = 0, duringCopy = 0;
        auto events = [&] {
            std::lock_guard<std::mutex> lock(m);
            ++calls;
            if (inCopy && !letGo) ++duringCopy;
            // A few calls while the copy is held, then the copy goes on.
            if (duringCopy == 3) {
                letGo = true;
                cv.notify_all();
                return !stop;
            }
            return true;
        };
        {
            plat::LongWrite longWrite(*a);
            ASSERT_TRUE(padUntil(*a, [&] { return logFrames() >= 100; }));
            a->yieldToWriters(events);
            EXPECT_TRUE(inCopy);
            EXPECT_EQ(duringCopy, 3);
            EXPECT_NE(copyThread, std::this_thread::get_id());
            EXPECT_EQ(truncated, !stop);
            EXPECT_EQ(logFramesUncopied() == 0, !stop);
            Database::setLogCopyHookForTesting({});
            longWrite.end([] { return true; });
        }
        EXPECT_EQ(logBytes(), 0);
        a->execute("DELETE FROM Pad");
    }
}

// A connection that holds the file exclusively (a compact's, a repair's): no other
// connection can open the file, so its long write copies its log on its own
// connection, at its next batch and at its end, and empties it.
TEST_F(CheckpointPolicy, AnExclusiveLongWriteCopiesItsLogOnItsOwnConnection)
{
    a.reset();
    b.reset();
    auto only = Database::open(install.dbPath(), true);
    int emptied = 0;
    Database::setLogCopyHookForTesting([&](Database::LogStep step) {
        if (step == Database::LogStep::Emptied) ++emptied;
    });
    {
        plat::LongWrite longWrite(*only);
        ASSERT_TRUE(padUntil(*only, [&] { return logFrames() >= 100; }));
        only->yieldToWriters([] { return true; });
        EXPECT_EQ(emptied, 1);
        pad(*only);
        longWrite.end([] { return true; });
    }
    Database::setLogCopyHookForTesting({});
    EXPECT_EQ(emptied, 2);
    EXPECT_EQ(only->scalar("SELECT count(*) FROM Pad").toInt() > 0, true);
}
