#pragma once
// What the connection (Database.cpp) and the write-ahead log's copies
// (DatabaseLog.cpp) share; not for the programs.
#include "platform/Database.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <functional>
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
    Database& db;        // its busy timeout, shortened for the log's restart
    int longWrites = 0;  // the long writes running on this connection
    // The log's length in pages at this connection's last commit.
    int pages = 0;
    // The long writer's log is past its bound and was not emptied: its next batch
    // waits for it (rewind).
    bool rewindDue = false;
    // The log's length when a pause ended with a reader still inside it (a long
    // read): the next pause comes once the log has grown by another bound. 0: none.
    int heldAt = 0;

    Log(const QString& path, Database& d) : marker(path), db(d) {}
    void mark();
    void unmark();
    // True while a connection other than this one holds the mark.
    bool othersWriting();
    bool copyLongLog(sqlite3* h, const char* name);
    bool rewind(sqlite3* h, const std::function<bool()>& keepWaiting);
    void rewindIfDue(sqlite3* h, const std::function<bool()>& keepWaiting);
    // After every commit of the connection, with the log's length in pages.
    int onCommit(sqlite3* h, const char* name, int pages);
};

} // namespace plat
