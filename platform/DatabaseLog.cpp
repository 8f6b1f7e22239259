// The write-ahead log's checkpoints (Database.h says when a connection copies).
#include "platform/DatabaseInternal.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

// ---- The write-ahead log's checkpoints --------------------------------------------------
// The engine's own automatic checkpoint runs in the commit that takes the log past
// its size, whoever wrote the log: while a long writer fills it, nearly every small
// write of another connection would copy the long writer's pages into the file and
// wait for the disk. Every connection runs onLog instead (Database.h says when it
// copies). A long writer marks its run with a shared lock on byte 1 of
// "<file>.waiting", taken on the open file description (the connections that wait
// for the file hold flock() locks on the same file; the two kinds of lock are
// apart). Any other connection asks for that byte's lock only when its log is due.
//
// A log is written from its start again only by a writer that begins while the whole
// log is in the file and no reader is inside it. A passive checkpoint copies what was
// committed when it began; beside a long writer, the other connections commit while
// it copies (the long writer lets them write between its batches), so it never
// leaves the whole log copied, and the log would grow for as long as the long
// writer runs. So a long log is copied in steps (copyLongLog): passive checkpoints,
// the others writing meanwhile, each copying what the one before left, for as long
// as each gets further; then a truncating one that empties the log. A passive
// checkpoint that gets no further stops at a reader's snapshot: the rest is left for
// the next due commit, and no truncating step runs. The truncating step runs only
// when the passive ones have left a few frames at most, and with no busy wait: it
// has the write lock only when that is free at once, copies those few frames, and
// when a reader is still inside the log it fails at once instead of waiting for it
// while it holds the lock (the next due commit tries again). A backlog that a reader
// held back is copied, once the reader has let go, by passive steps again, without
// the write lock: writers go on meanwhile.
// A reader that began before the log was wholly copied holds the truncating step
// off until it ends, and readers that come and go would always leave one such:
// a long writer's next batch written meanwhile would go on from the log's end. So a
// long writer whose commit left its long log not emptied tries the copy again in a
// pause before its next batch (rewind), and its end likewise.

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
} // namespace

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

// Copies the whole log into the file and empties it, as far as the readers let
// it (see above). True when the log was emptied.
bool Database::Log::copyLongLog(sqlite3* h, const char* name)
{
    const auto& hook = logCopyHook();
    auto step = [&](LogStep s) {
        if (hook) hook(s);
    };
    int logged = 0, copied = 0;
    step(LogStep::Copying);
    int rc = sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    step(LogStep::Copied);
    // Busy: another connection copies the log at this moment.
    if (rc != SQLITE_OK) return false;
    for (int steps = 1; copied < logged && steps < kPassiveSteps; ++steps) {
        const int before = copied;
        rc = sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (rc != SQLITE_OK) return false;
        if (copied == before && copied < logged) {
            step(LogStep::Held);
            return false;
        }
    }
    if (logged - copied > kLogTruncateFrames) return false;
    struct Restore {
        Database& db;
        int ms;
        ~Restore() { db.setBusyTimeout(ms); }
    } restore{db, db.busyTimeout()};
    db.setBusyTimeout(0);
    step(LogStep::Truncating);
    if (sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) return false;
    step(LogStep::Emptied);
    return true;
}

// The pause before a long writer's next batch (or at its end) while the log it
// leaves behind is not emptied: the copy and its truncating step are tried again
// every kRewindRetryMs, with no lock held between the tries and `keepWaiting`
// (the window's events) running there, until the log is emptied, kRewindPauseMs
// have passed or `keepWaiting` returns false. The readers that began before the
// log was wholly copied end meanwhile; those that begin after it read the
// database file and are no hindrance. True when the log was emptied.
bool Database::Log::rewind(sqlite3* h, const std::function<bool()>& keepWaiting)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(gRewindPauseMs.load(std::memory_order_relaxed));
    const auto every = std::chrono::milliseconds(gRewindRetryMs.load(std::memory_order_relaxed));
    const auto& hook = logCopyHook();
    for (;;) {
        if (hook) hook(LogStep::Rewinding);
        if (copyLongLog(h, nullptr)) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        if (keepWaiting && !keepWaiting()) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(every, until - Clock::now()));
    }
}

// Before a long writer's next batch: the pause when it is due. A pause that ends
// with the log not emptied (a read held through it) lets the writer go on until
// the log has grown by another bound.
void Database::Log::rewindIfDue(sqlite3* h, const std::function<bool()>& keepWaiting)
{
    if (!rewindDue) return;
    rewindDue = false;
    heldAt = rewind(h, keepWaiting) ? 0 : std::max(pages, 1);
}

int Database::Log::onCommit(sqlite3* h, const char* name, int logPages)
{
    // A log written from its start again: what a long read held is gone.
    if (logPages < heldAt) heldAt = 0;
    pages = logPages;
    const bool longWriter = longWrites > 0;
    const int bound = longWriter ? gLongWriterCheckpointPages.load(std::memory_order_relaxed)
                                 : gLogCapPages.load(std::memory_order_relaxed);
    if (logPages >= bound) {
        if (copyLongLog(h, name)) {
            heldAt = 0;
            rewindDue = false;
        } else if (longWriter && qint64(logPages) >= qint64(heldAt) + bound) {
            rewindDue = true;
        }
    } else if (!longWriter && logPages >= gCheckpointPages.load(std::memory_order_relaxed) && !othersWriting()) {
        sqlite3_wal_checkpoint_v2(h, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

void Database::beginLongWrite()
{
    if (!log_) return;
    if (log_->longWrites++ == 0) log_->mark();
}

void Database::endLongWrite(const std::function<bool()>& keepWaiting)
{
    if (!log_ || log_->longWrites == 0) return;
    if (--log_->longWrites > 0) return;
    log_->unmark();
    log_->rewindDue = false;
    log_->heldAt = 0;
    // What the long writer left in the log is copied by it, at its end, and the log
    // emptied: at once, or in the pause when a reader or another program's write is
    // in the way at that moment (a writer that waited for the file gets it as the
    // long writer lets go).
    if (db_ && !log_->copyLongLog(db_->getHandle(), nullptr)) log_->rewind(db_->getHandle(), keepWaiting);
}

void LongWrite::end(const std::function<bool()>& keepWaiting)
{
    if (ended_) return;
    ended_ = true;
    db_.endLongWrite(keepWaiting);
}

bool Database::otherLongWriter() { return log_ && log_->othersWriting(); }

} // namespace plat
