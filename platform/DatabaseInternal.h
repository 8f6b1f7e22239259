#pragma once
// What the connection (Database.cpp) and the write-ahead log's copies
// (DatabaseLog.cpp) share; not for the programs.
#include "platform/Database.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <chrono>
#include <functional>
#include <memory>
#include <unistd.h>

struct sqlite3;

namespace plat {

namespace detail {
// The file "<database>.waiting" beside the database, on which the connections of
// every program tell each other that they wait for the file (flock) and that a long
// writer runs (an open-file-description lock on its byte 1). Opened on first use.
struct MarkerFile {
    QByteArray path;
    int fd = -1;

    explicit MarkerFile(const QString& database) : path(QFile::encodeName(database + QStringLiteral(".waiting"))) {}
    ~MarkerFile()
    {
        if (fd >= 0) ::close(fd);
    }
    MarkerFile(const MarkerFile&) = delete;
    MarkerFile& operator=(const MarkerFile&) = delete;

    // False when it cannot be opened (or, without `create`, does not exist yet).
    bool open(bool create)
    {
        if (fd >= 0) return true;
        fd = ::open(path.constData(), create ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0644);
        return fd >= 0;
    }
};
} // namespace detail

// The log's checkpoints of one connection (DatabaseLog.cpp says how).
struct Database::Log {
    detail::MarkerFile marker;
    QByteArray path;
    Database& db;        // its busy timeout, shortened for an inline truncating step
    int longWrites = 0;  // the long writes running on this connection
    // The log's length in pages at this connection's last commit.
    int pages = 0;
    // The long writer's last commit left its log past its bound: its next batch
    // waits for the copy. `pauseDue`: the copy's truncating step may wait for the
    // readers inside the log (the log has grown by a bound since a long read).
    bool copyDue = false, pauseDue = false;
    // The connection holds the file exclusively: no other connection can open it,
    // so its copies run on it, at once (no reader can be in the way).
    bool exclusive = false;
    // The log's length when a copy ended with a reader still inside it (a long
    // read): the next wait for readers comes once the log has grown by another
    // bound. 0: none.
    int heldAt = 0;
    // The write lock held by a copy's truncating step, for the turn's count of the
    // time the file was held.
    struct Held {
        bool held = false;
        std::chrono::steady_clock::time_point from, to;
    };
    // The long writer's copies run on a thread with a connection of their own.
    struct Copier;
    std::unique_ptr<Copier> copier;

    Log(const QString& path, Database& d);
    ~Log();
    void mark();
    void unmark();
    // True while a connection other than this one holds the mark.
    bool othersWriting();
    // Before a long writer's next batch: the copy when it is due, on the copier,
    // `keepWaiting` running meanwhile.
    Held copyIfDue(const std::function<bool()>& keepWaiting);
    // At the long write's end: the copy of what is left, the wait for readers
    // included; then the copier ends.
    void copyAtEnd(const std::function<bool()>& keepWaiting);
    // After every commit of the connection, with the log's length in pages.
    int onCommit(sqlite3* h, const char* name, int pages);
    // How long a copy's truncating step waits for readers (kRewindPauseMs).
    int waitMs() const;
    // Ends the copier (its thread and connection).
    void stop();

private:
    Held runCopy(int waitMs, bool pause, const std::function<bool()>& keepWaiting, bool* emptied);
};

} // namespace plat
