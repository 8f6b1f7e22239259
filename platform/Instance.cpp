#include "platform/Instance.h"
#include "platform/Settings.h"
#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <limits>
#include <optional>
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

// The state letter of /proc/<pid>/stat (after the parenthesised name, which may
// hold blanks and parentheses itself); 0 when it cannot be read.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return 0;
    return text.at(close + 2);
}

// The file name of the process's program, without the " (deleted)" of a program
// file replaced since it started; empty when it cannot be read.
QString programFileName(qint64 pid)
{
    QByteArray target(4096, '\0');
    const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLocal8Bit();
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size()) return {};
    target.truncate(n);
    static const QByteArray deleted = " (deleted)";
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return QFileInfo(QString::fromLocal8Bit(target)).fileName();
}

// The kernel's short name of the process (at most 15 characters); empty when it
// cannot be read.
QString processComm(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace

bool lockHolderRuns(qint64 pid, const QString& programName)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    if (!QFileInfo::exists(QStringLiteral("/proc/self/stat"))) return true;   // no process table to read
    const char state = processState(pid);
    if (state == 'Z' || state == 'X') return false;
    const QString wanted = QFileInfo(programName).fileName();
    if (wanted.isEmpty()) return true;
    const QString program = programFileName(pid);
    if (!program.isEmpty()) return program == wanted;
    const QString comm = processComm(pid);
    if (!comm.isEmpty()) return comm == wanted.left(15);
    return true;
}

SingleInstance::SingleInstance(const QString& title, QObject* parent)
    : QObject(parent), title_(title)
{
    lock_ = std::make_unique<QLockFile>(lockFilePath());
    // A running copy may hold the lock for days: only a dead holder makes it stale.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    if (locked_) lock_->unlock();
}

bool SingleInstance::ownsLock() const { return locked_; }

QString SingleInstance::lockFilePath() const { return lockFolder() + '/' + baseName(title_) + ".lock"; }

bool SingleInstance::anotherCopyRuns(Probe probe)
{
    if (locked_) return false;
    // The holder as the lock file names it: a live copy while its process runs as
    // the program it recorded (a lock of another host counts as live: its process
    // cannot be asked).
    const auto holderLive = [this]() -> std::optional<bool> {
        qint64 pid = 0;
        QString host;
        QString app;
        if (!lock_->getLockInfo(&pid, &host, &app) || pid <= 0) return std::nullopt;
        if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
        return lockHolderRuns(pid, app);
    };
    if (probe == Probe::ReadHolder) return holderLive().value_or(false);
    // tryLock removes a lock left behind by a process that no longer exists; a lock
    // whose holder has ended but is not yet reaped, or whose process id another
    // program has taken since, goes here when tryLock kept it.
    if (lock_->tryLock(0)) {
        locked_ = true;
        return false;
    }
    if (lock_->error() != QLockFile::LockFailedError) return false;
    if (holderLive() == false && lock_->removeStaleLockFile() && lock_->tryLock(0)) {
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
