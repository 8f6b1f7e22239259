#pragma once
// A real FTP server on 127.0.0.1 for the tests (pyftpdlib, run by the system's
// Python): anonymous read access to one folder, on a free port. The server ends
// with this object, and by itself when the test process is gone.
//
// SilentServer: a port on 127.0.0.1 that takes connections and never says a word
// (a server that hangs before its greeting).
//
// RefusingPort: a port on 127.0.0.1 that refuses every connection (held for the
// object's life, so no other test takes it meanwhile).
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class FtpServer {
public:
    // stall: names of files whose RETR the server never answers; drip: names of
    // files it sends at about 4 bytes a second.
    explicit FtpServer(const QString& root, const QStringList& stall = {}, const QStringList& drip = {});
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    // "ftp://127.0.0.1:<port>/"
    QString url() const;

private:
    QProcess proc_;
    int port_ = 0;
};

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }
    QString url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    QString url() const;   // "ftp://127.0.0.1:<port>/"

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace testsupport
