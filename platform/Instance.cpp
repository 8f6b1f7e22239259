#include "platform/Instance.h"
#include "platform/Settings.h"
#include <QCryptographicHash>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <limits>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <unistd.h>

namespace plat {
namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";

// "<title>-<uid>", with characters that do not belong in file names replaced.
QString baseName(const QString& title)
{
    QString safe;
    for (const QChar c : title)
        safe += (c.isLetterOrNumber() || c == '-' || c == '_' || c == '.') ? c : QChar('_');
    if (safe.isEmpty()) safe = "program";
    return safe + '-' + QString::number(::getuid());
}

QString lockFolder()
{
    // The runtime folder when the session has one; otherwise the temporary folder
    // (asking QStandardPaths without XDG_RUNTIME_DIR only produces a warning).
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!dir.isEmpty() && QFileInfo(dir).isWritable()) return dir;
    }
    return QDir::tempPath();
}

} // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent)
    : QObject(parent), title_(title)
{
    lock_ = std::make_unique<QLockFile>(lockFolder() + '/' + baseName(title) + ".lock");
    // A running copy may hold the lock for days: only a dead holder makes it stale.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    if (locked_) lock_->unlock();
}

bool SingleInstance::ownsLock() const { return locked_; }

bool SingleInstance::anotherCopyRuns(Probe probe)
{
    if (locked_) return false;
    if (probe == Probe::ReadHolder) {
        // The holder's process id as the lock file names it; the lock is a live
        // copy's while that process exists (a lock of another host counts as live:
        // its process cannot be asked).
        qint64 pid = 0;
        QString host;
        QString app;
        if (!lock_->getLockInfo(&pid, &host, &app) || pid <= 0) return false;
        if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
        if (pid > std::numeric_limits<pid_t>::max()) return false;
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    }
    // tryLock removes a lock left behind by a process that no longer exists.
    if (lock_->tryLock(0)) {
        locked_ = true;
        return false;
    }
    return lock_->error() == QLockFile::LockFailedError;
}

bool SingleInstance::listen()
{
    if (!locked_ && !lock_->tryLock(0)) return false;
    locked_ = true;
    if (server_ && server_->isListening()) return true;

    const QString name = baseName(title_);
    // We hold the lock, so a socket of that name is left from a copy that died.
    QLocalServer::removeServer(name);
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_->nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QLocalSocket::readyRead, this, [this, s] {
                    if (!s->canReadLine()) return;
                    if (!s->readLine().startsWith("activate")) {
                        s->disconnectFromServer();
                        return;
                    }
                    s->write(kAnswer);
                    s->flush();
                    emit activationRequested();
                });
            }
        });
    }
    return server_->listen(name);
}

bool SingleInstance::activatePrevious(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(baseName(title_));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply.startsWith("ok");
}

QString instanceTitleFor(const QString& program)
{
    const QByteArray hash = QCryptographicHash::hash(Settings::folder().toUtf8(), QCryptographicHash::Sha1);
    return program + '-' + QString::fromLatin1(hash.toHex().left(12));
}

void bringToFront(QWidget* w)
{
    if (!w) return;
    // Take away only the minimised state, so a window minimised from maximised (or
    // full screen) comes back maximised (or full screen); showNormal() would not.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    if (!w->isVisible()) w->show();
    w->raise();
    w->activateWindow();
}

} // namespace plat
