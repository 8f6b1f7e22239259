#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

FtpServer::FtpServer(const QString& root, const QStringList& stall, const QStringList& drip)
{
    QStringList args = {QStringLiteral(GLB_SOURCE_DIR "/tests/support/ftp_server.py"), "--root", root};
    for (const QString& s : stall) args << "--stall" << s;
    for (const QString& d : drip) args << "--drip" << d;
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    // The system's Python: the one on PATH may lack pyftpdlib.
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    QByteArray out;
    const bool up = waitFor(
        [&] {
            out += proc_.readAllStandardOutput();
            const qsizetype at = out.indexOf("PORT ");
            const qsizetype eol = out.indexOf('\n', at);
            if (at >= 0 && eol > at) port_ = out.mid(at + 5, eol - at - 5).trimmed().toInt();
            return port_ > 0 || proc_.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    if (!up || port_ <= 0) {
        ADD_FAILURE() << "the loopback FTP server did not start: " << proc_.readAllStandardError().toStdString();
        port_ = 0;
    }
}

FtpServer::~FtpServer()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

QString FtpServer::url() const { return QStringLiteral("ftp://127.0.0.1:%1/").arg(port_); }

namespace {
// A socket bound to a free port of 127.0.0.1, listening when asked; its port, or 0
// (with a test failure) when that cannot be had.
int bindLoopback(int& fd, bool listening)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "cannot bind a port on 127.0.0.1";
        return 0;
    }
    return ntohs(a.sin_port);
}
} // namespace

SilentServer::SilentServer()
{
    // Connections wait in the queue, accepted by the system and never answered.
    port_ = bindLoopback(fd_, true);
}

SilentServer::~SilentServer()
{
    if (fd_ >= 0) ::close(fd_);
}

QString SilentServer::url() const { return QStringLiteral("ftp://127.0.0.1:%1/").arg(port_); }

RefusingPort::RefusingPort()
{
    // Bound and never listening: the system answers every connection with a reset.
    port_ = bindLoopback(fd_, false);
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0) ::close(fd_);
}

QString RefusingPort::url() const { return QStringLiteral("ftp://127.0.0.1:%1/").arg(port_); }

} // namespace testsupport
