/*
 * Takes a hold on the database file in one of two ways, then lets go from a zero-interval timer
 * that counts how often the event loop runs while an open waits. For LockingMode a raw connection
 * switches SQLite to exclusive locking and writes once, so it keeps the lock after the commit. For
 * AnotherCopy a second plat::Database holds the file. A test hook counts each look of a busy wait,
 * and the timer reads that count.
 */
#include "tests/support/HeldFile.h"
#include "platform/Database.h"
#include <sqlite3.h>

namespace testsupport {

HeldFile::HeldFile(const QString& dbPath, int letGoAt, Kind kind) : kind_(kind), letGoAt_(letGoAt)
{
    if (kind == AnotherCopy) {
        try {
            copy_ = plat::Database::open(dbPath, true);
        } catch (const plat::DbError& e) {
            error_ = e.description;
            return;
        }
    } else {
        // The no-op UPDATE is the write that makes exclusive mode take the file's write lock and
        // keep it until the connection closes.
        const bool held =
            sqlite3_open_v2(dbPath.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_busy_timeout(db_, 2000) == SQLITE_OK
            && sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE; BEGIN IMMEDIATE; UPDATE Watch SET Bid_price = Bid_price; "
                                 "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!held) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
    }
    plat::Database::setBusyWaitHookForTesting([this](int) { ++looks_; });
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
        // In LockingMode a pass counts only once a busy wait has looked at the file at least once;
        // AnotherCopy counts every pass from the hold on.
        if (!holding() || (kind_ == LockingMode && looks_ == 0)) return;
        ++eventsWhileWaiting_;
        // With letGoAt_ 3, the third counted pass calls letGo, which also stops this timer.
        if (letGoAt_ > 0 && eventsWhileWaiting_ >= letGoAt_) letGo();
    });
    tick_.start();
}

HeldFile::~HeldFile()
{
    letGo();
    // Cleared after letGo so the hook no longer increments the looks of this object once it is
    // gone.
    plat::Database::setBusyWaitHookForTesting({});
}

bool HeldFile::holding() const { return db_ || copy_; }

void HeldFile::letGo()
{
    tick_.stop();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    if (copy_) copy_->close();
    copy_.reset();
}

} // namespace testsupport
