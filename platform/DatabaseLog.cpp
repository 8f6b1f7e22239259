// The write-ahead log's checkpoints (Database.h says when a connection copies).
#include "platform/DatabaseInternal.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

// ---- The write-ahead log's checkpoints --------------------------------------------------
// The engine's own automatic checkpoint runs in the commit that takes the log past
// its size, whoever wrote the log: while a long writer fills it, nearly every small
// write of another connection would copy the long writer's pages into the file and
// wait for the disk. Every connection runs onCommit instead (Database.h says when it
// copies). A long writer marks its run with a shared lock on byte 1 of
// "<file>.waiting", taken on the open file description (the connections that wait
// for the file hold flock() locks on the same file; the two kinds of lock are
// apart). Any other connection asks for that byte's lock only when its log is due.
//
// A log is written from its start again only by a writer that begins while the whole
// log is in the file and no reader is inside it. A passive checkpoint copies what was
// committed when it began; beside a long writer, the other connections commit while
// it copies (the long writer lets them write between its batches), so it never
// leaves the whole log copied. So a long log is copied in steps: passive
// checkpoints, the others writing meanwhile, each copying what the one before left,
// for as long as each gets further; then a truncating one that empties the log.
// A backlog is copied by the passive steps, without the write lock.
// The truncating step holds the write lock while its busy wait lets the readers
// inside the log end: no frame is added meanwhile, so a read that begins then finds
// the log wholly copied and reads the database file. Without that wait, readers that
// come and go, and other programs' writes between them, would always leave a read
// inside the log. The readers it waits for: those whose snapshot is older than the
// log's end (at most one read's length), then those that began while it waited for
// them, before it had copied the rest: up to two reads' lengths in all, and a
// margin for a loaded machine. A reader that began before the copy and holds the
// passive steps back is waited for first, without the lock.
// A long writer's copies run on its copier (a thread with a connection of its own)
// while the long writer waits with its events, so the window that runs the long
// write answers through a copy however long it takes.

namespace {
std::atomic<int> gCheckpointPages{Database::kCheckpointPages};
std::atomic<int> gLongWriterCheckpointPages{Database::kLongWriterCheckpointPages};
std::atomic<int> gLogCapPages{Database::kLogCapPages};
std::atomic<int> gRewindPauseMs{Database::kRewindPauseMs};
std::atomic<int> gRewindRetryMs{Database::kRewindRetryMs};
std::function<void(Database::LogStep)>& logCopyHook()
{
    static std::function<void(Database::LogStep)> hook;
    return hook;
}
} // namespace

void Database::setLogCopyHookForTesting(std::function<void(LogStep)> hook) { logCopyHook() = std::move(hook); }

void Database::setLogPagesForTesting(int checkpoint, int longWriter, int cap)
{
    gCheckpointPages = checkpoint < 0 ? kCheckpointPages : checkpoint;
    gLongWriterCheckpointPages = longWriter < 0 ? kLongWriterCheckpointPages : longWriter;
    gLogCapPages = cap < 0 ? kLogCapPages : cap;
}

void Database::setRewindPauseForTesting(int forMs, int everyMs)
{
    gRewindPauseMs = forMs < 0 ? kRewindPauseMs : forMs;
    gRewindRetryMs = everyMs < 0 ? kRewindRetryMs : everyMs;
}

namespace {
struct flock logMarkByte(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1;
    fl.l_len = 1;
    return fl;
}

// The passive steps of one copy at most: each after the first copies what
// others committed during the one before.
constexpr int kPassiveSteps = 4;
// A long writer waiting for its copy runs its `keepWaiting` once the copy has taken
// kEventsAfter (a short copy runs none), then every kEventsEvery.
constexpr auto kEventsAfter = std::chrono::milliseconds(100);
constexpr auto kEventsEvery = std::chrono::milliseconds(5);

void logStep(Database::LogStep s)
{
    if (const auto& hook = logCopyHook()) hook(s);
}

// What the passive steps of a copy return when they did not copy the log up to
// kLogTruncateFrames or fewer frames (otherwise the frames they left in it).
enum PassiveStop : int {
    kStopped = -1,       // the copy was stopped, or an error
    kHeld = -2,          // a reader's snapshot held the rest back
    kOthersCopying = -3  // another connection copies at this moment (the engine
                         // lets one copy run at a time and waits for none)
};

// The passive steps of a copy: the frames they left in the log, or a PassiveStop.
// `copiedOut`: the frames copied in all; `loggedOut`: the log's end as the first
// step began (-1 when it failed).
int passiveSteps(sqlite3* h, const char* name, int* copiedOut = nullptr, int* loggedOut = nullptr)
{
    const auto failed = [](int rc) { return (rc & 0xff) == SQLITE_BUSY ? kOthersCopying : kStopped; };
    int logged = 0, copied = 0;
    struct Out {
        int* out;
        int& copied;
        ~Out()
        {
            if (out) *out = copied;
        }
    } out{copiedOut, copied};
    logStep(Database::LogStep::Copying);
    int rc = sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    logStep(Database::LogStep::Copied);
    if (loggedOut) *loggedOut = rc == SQLITE_OK ? logged : -1;
    if (rc != SQLITE_OK) return failed(rc);
    for (int steps = 1; copied < logged && steps < kPassiveSteps; ++steps) {
        const int before = copied;
        rc = sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (rc != SQLITE_OK) return failed(rc);
        if (copied == before && copied < logged) {
            logStep(Database::LogStep::Held);
            return kHeld;
        }
    }
    return logged - copied;
}

// A copy on the committing connection itself (another connection's commit past the
// cap, a long writer that has not come to its next batch by the cap): its truncating
// step takes the write lock only when it is free at once and waits for no reader.
// True when the log was emptied. `mode`: SQLITE_CHECKPOINT_TRUNCATE, or
// SQLITE_CHECKPOINT_RESTART for a long writer's copy while it runs (the file keeps
// its length; the next batch writes the log from its start over the same bytes).
bool copyInline(Database& db, sqlite3* h, const char* name, int mode)
{
    const int left = passiveSteps(h, name);
    if (left < 0 || left > Database::kLogTruncateFrames) return false;
    struct Restore {
        Database& db;
        int ms;
        ~Restore() { db.setBusyTimeout(ms); }
    } restore{db, db.busyTimeout()};
    db.setBusyTimeout(0);
    logStep(Database::LogStep::Truncating);
    if (sqlite3_wal_checkpoint_v2(h, name, mode, nullptr, nullptr) != SQLITE_OK) return false;
    logStep(Database::LogStep::Emptied);
    return true;
}
} // namespace

// The long writer's copier: a thread with a connection of its own to the file, from
// the long writer's first copy to its end. One copy at a time, asked for and waited
// for by the long writer (runCopy), which runs its events meanwhile.
struct Database::Log::Copier {
    QByteArray path;
    std::mutex m;
    std::condition_variable cv;
    sqlite3* h = nullptr;   // the copier's connection while it is open (under m)
    bool asked = false, quit = false;
    // The copy asked for: how long its truncating step may wait for readers, and
    // whether it is a pause (its tries are LogStep::Rewinding).
    int waitMs = 0;
    bool pause = false;
    // A copy while the long write runs: the log is emptied without cutting its file
    // (SQLITE_CHECKPOINT_RESTART); the long write's end cuts it (TRUNCATE).
    bool keepFile = false;
    // What it did.
    bool emptied = false;
    Held held;
    // Set by the long writer when its events said stop: the copy's busy wait ends,
    // its passive steps are interrupted, no further try begins.
    std::atomic<bool> stopped{false};
    // What is left of the busy wait of the copier's connection (its thread only):
    // the time it sleeps waiting for others counts, not the copy's own writing and
    // syncing between its looks (a slow disk leaves the readers' allowance whole).
    std::chrono::steady_clock::duration waitLeft{};
    std::thread thread;

    explicit Copier(const QByteArray& p) : path(p) { thread = std::thread([this] { run(); }); }
    ~Copier()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            quit = true;
        }
        cv.notify_all();
        thread.join();
    }

    // The connection's busy wait: it looks every half millisecond until it has
    // slept what was left of its wait, or until stopped.
    static int onBusy(void* user, int)
    {
        using Clock = std::chrono::steady_clock;
        auto* c = static_cast<Copier*>(user);
        if (c->stopped.load(std::memory_order_relaxed)) return 0;
        if (c->waitLeft <= Clock::duration::zero()) return 0;
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(c->waitLeft, std::chrono::microseconds(500)));
        c->waitLeft -= Clock::now() - from;
        return 1;
    }

    void run()
    {
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(path.constData(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(conn);
            conn = nullptr;
        } else {
            sqlite3_busy_handler(conn, &Copier::onBusy, this);
            waitLeft = std::chrono::milliseconds(Database::kBusyTimeoutMs);
            sqlite3_exec(conn, "PRAGMA synchronous = NORMAL; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                         nullptr);
        }
        {
            std::lock_guard<std::mutex> lock(m);
            h = conn;
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return asked || quit; });
                if (quit) break;
            }
            bool e = false;
            Held hd;
            if (conn) {
                // A statement clears what an earlier stop left of the engine's interrupt.
                sqlite3_exec(conn, "SELECT 1", nullptr, nullptr, nullptr);
                copy(conn, e, hd);
            }
            {
                std::lock_guard<std::mutex> lock(m);
                emptied = e;
                held = hd;
                asked = false;
            }
            cv.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(m);
            h = nullptr;
        }
        sqlite3_close(conn);
    }

    // One copy: passive steps, as long as each gets further, then, once they have
    // left at most kLogTruncateFrames, the truncating step, whose busy wait lets
    // the readers still inside the log end (up to waitMs of waiting, its own
    // copying apart) while it holds the write lock: no frame is added meanwhile,
    // and a read that begins now reads the database file. A reader's snapshot that
    // holds the passive steps back short of the log's end as the copy began: that
    // reader began before the copy (behind it are the long writer's last batches)
    // and is waited for without the lock, up to half of waitMs from the copy's
    // start (the longest read; past it, a long read: the copy gives up). A reader
    // that holds them back at or past that end, or further than the first one held
    // them: it began later, during the copy or after the first one's snapshot;
    // behind it are only what other programs wrote meanwhile, or what the first
    // reader's end has let go, which the truncating step copies under the lock
    // (however long the passive steps took to write the rest).
    // The copy's steps are tried again every kRewindRetryMs while another
    // connection copies at that moment (another program's own automatic
    // checkpoint, copying the long writer's log on a slow disk for seconds): that
    // time does not count in the copy's length, up to ten of its waits.
    void copy(sqlite3* conn, bool& e, Held& hd)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto heldUntil = start + std::chrono::milliseconds(waitMs / 2);
        auto until = start + std::chrono::milliseconds(waitMs + waitMs / 2);
        const Clock::duration othersMost = std::chrono::milliseconds(10 * waitMs);
        Clock::duration othersTook{};
        const auto every = std::chrono::milliseconds(std::max(1, gRewindRetryMs.load(std::memory_order_relaxed)));
        int firstHeld = -1, startEnd = -1;
        for (;;) {
            const auto tryFrom = Clock::now();
            if (pause) logStep(LogStep::Rewinding);
            if (stopped) return;
            int copied = 0, logged = -1;
            const int left = passiveSteps(conn, nullptr, &copied, &logged);
            bool othersCopy = left == kOthersCopying;
            if (startEnd < 0) startEnd = logged;
            bool truncate = left >= 0 && left <= kLogTruncateFrames;
            if (left == kHeld) {
                if (firstHeld < 0) firstHeld = copied;
                truncate = (startEnd >= 0 && copied >= startEnd) || copied > firstHeld;
                if (!truncate && Clock::now() >= heldUntil) return;   // a long read
            }
            if (truncate && !stopped) {
                const auto from = Clock::now();
                waitLeft = std::chrono::milliseconds(waitMs);
                if (!hd.held) hd.from = from;
                hd.held = true;
                logStep(LogStep::Truncating);
                const int mode = keepFile ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_TRUNCATE;
                const int rc = sqlite3_wal_checkpoint_v2(conn, nullptr, mode, nullptr, nullptr);
                hd.to = Clock::now();
                if (rc == SQLITE_OK) {
                    logStep(LogStep::Emptied);
                    e = true;
                    return;
                }
                if (waitLeft <= Clock::duration::zero()) return;   // its wait ran out
                // Refused before any wait: another connection began to copy.
                const bool waited = waitLeft < std::chrono::milliseconds(waitMs);
                othersCopy = othersCopy || ((rc & 0xff) == SQLITE_BUSY && !waited);
            }
            if (stopped) return;
            const bool waitOthers = othersCopy && othersTook < othersMost;
            if (!waitOthers && Clock::now() >= until) return;
            std::this_thread::sleep_for(waitOthers ? every : std::min<Clock::duration>(every, until - Clock::now()));
            if (waitOthers) {
                const auto took = Clock::now() - tryFrom;
                othersTook += took;
                until += took;
            }
        }
    }
};

Database::Log::Log(const QString& p, Database& d) : marker(p), path(QFile::encodeName(p)), db(d) {}

Database::Log::~Log() { stop(); }

void Database::Log::stop() { copier.reset(); }

void Database::Log::mark()
{
    if (!marker.open(true)) return;
    struct flock fl = logMarkByte(F_RDLCK);
    ::fcntl(marker.fd, F_OFD_SETLK, &fl);
}

void Database::Log::unmark()
{
    if (marker.fd < 0) return;
    struct flock fl = logMarkByte(F_UNLCK);
    ::fcntl(marker.fd, F_OFD_SETLK, &fl);
}

bool Database::Log::othersWriting()
{
    if (!marker.open(false)) return false;   // no long writer has run on this file
    struct flock fl = logMarkByte(F_WRLCK);
    if (::fcntl(marker.fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

int Database::Log::waitMs() const { return gRewindPauseMs.load(std::memory_order_relaxed); }

// Asks the copier for a copy and waits for it, `keepWaiting` (the window's events)
// running every few milliseconds meanwhile once the copy has taken kEventsAfter.
// When it returns false the copy is stopped where it is: the engine's interrupt ends
// its passive steps within the page being copied, its busy wait ends at once and no
// further try begins; the long writer then waits for the copier to come back (the
// page and a sync already under way), its events no longer run.
Database::Log::Held Database::Log::runCopy(int wait, bool pause, const std::function<bool()>& keepWaiting, bool* emptied)
{
    if (exclusive) {
        Held held;
        held.from = std::chrono::steady_clock::now();
        *emptied = db.db_ && copyInline(db, db.db_->getHandle(), nullptr,
                                        longWrites > 0 ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_TRUNCATE);
        held.to = std::chrono::steady_clock::now();
        held.held = true;
        return held;
    }
    // A statement of the long writer's own connection still inside a read holds the
    // log itself: no wait for readers could end while it does.
    if (db.db_) {
        sqlite3* own = db.db_->getHandle();
        for (sqlite3_stmt* st = sqlite3_next_stmt(own, nullptr); st; st = sqlite3_next_stmt(own, st))
            if (sqlite3_stmt_busy(st)) wait = 0;
    }
    if (!copier) copier = std::make_unique<Copier>(path);
    Copier& c = *copier;
    std::unique_lock<std::mutex> lock(c.m);
    c.waitMs = wait;
    c.pause = pause;
    c.keepFile = longWrites > 0;
    c.stopped = false;
    c.asked = true;
    c.cv.notify_all();
    const auto done = [&] { return !c.asked; };
    if (!c.cv.wait_for(lock, kEventsAfter, done)) {
        while (!c.cv.wait_for(lock, kEventsEvery, done)) {
            if (!keepWaiting) continue;
            lock.unlock();
            const bool go = keepWaiting();
            lock.lock();
            if (!go) {
                c.stopped = true;
                if (c.h) sqlite3_interrupt(c.h);
                c.cv.wait(lock, done);
                break;
            }
        }
    }
    *emptied = c.emptied;
    return c.held;
}

Database::Log::Held Database::Log::copyIfDue(const std::function<bool()>& keepWaiting)
{
    if (!copyDue) return {};
    copyDue = false;
    const bool pause = pauseDue;
    pauseDue = false;
    bool emptied = false;
    const Held held = runCopy(pause ? waitMs() : 0, pause, keepWaiting, &emptied);
    if (emptied) heldAt = 0;
    else if (pause) heldAt = std::max(pages, 1);
    return held;
}

void Database::Log::copyAtEnd(const std::function<bool()>& keepWaiting)
{
    copyDue = pauseDue = false;
    heldAt = 0;
    bool emptied = false;
    runCopy(waitMs(), true, keepWaiting, &emptied);
    stop();
}

int Database::Log::onCommit(sqlite3* h, const char* name, int logPages)
{
    // A log written from its start again: what a long read held is gone.
    if (logPages < heldAt) heldAt = 0;
    pages = logPages;
    const int cap = gLogCapPages.load(std::memory_order_relaxed);
    if (longWrites > 0) {
        const int bound = gLongWriterCheckpointPages.load(std::memory_order_relaxed);
        if (logPages < bound) return SQLITE_OK;
        // Due since an earlier commit and still not copied: a long writer that has not
        // come to its next batch (yieldToWriters, beginWaiting) copies here by the cap.
        if (copyDue && logPages >= cap && qint64(logPages) >= qint64(heldAt) + bound) {
            if (copyInline(db, h, name, SQLITE_CHECKPOINT_RESTART)) {
                heldAt = 0;
                copyDue = pauseDue = false;
            } else {
                heldAt = logPages;
            }
            return SQLITE_OK;
        }
        copyDue = true;
        if (qint64(logPages) >= qint64(heldAt) + bound) pauseDue = true;
    } else if (logPages >= cap) {
        if (copyInline(db, h, name, SQLITE_CHECKPOINT_TRUNCATE)) heldAt = 0;
    } else if (logPages >= gCheckpointPages.load(std::memory_order_relaxed) && !othersWriting()) {
        sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

void Database::beginLongWrite()
{
    if (!log_) return;
    if (log_->longWrites++ > 0) return;
    log_->mark();
    // The log written from its start again is not cut meanwhile (the end empties it).
    if (db_) sqlite3_exec(db_->getHandle(), "PRAGMA journal_size_limit = -1", nullptr, nullptr, nullptr);
}

void Database::endLongWrite(const std::function<bool()>& keepWaiting)
{
    if (!log_ || log_->longWrites == 0) return;
    if (--log_->longWrites > 0) return;
    log_->unmark();
    if (db_)
        sqlite3_exec(db_->getHandle(), ("PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimitBytes)).c_str(),
                     nullptr, nullptr, nullptr);
    // What the long writer left in the log is copied by it, at its end, and the log
    // emptied, the truncating step waiting for the readers inside the log and for a
    // writer of another program that got the file as the long writer let go.
    if (db_) log_->copyAtEnd(keepWaiting);
    else log_->stop();
}

void LongWrite::end(const std::function<bool()>& keepWaiting)
{
    if (ended_) return;
    ended_ = true;
    db_.endLongWrite(keepWaiting);
}

bool Database::otherLongWriter() { return log_ && log_->othersWriting(); }

} // namespace plat
