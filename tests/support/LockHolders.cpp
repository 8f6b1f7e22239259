/*
 * Forks a child that exits at once and leaves it unreaped, so its id names an ended process, and
 * reads /proc to see that it is a zombie. Also writes lock files in QLockFile's three-line layout.
 */
#include "tests/support/LockHolders.h"
#include "tests/support/TestSupport.h"
#include <QFile>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

EndedChild::EndedChild()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);   // only this: the parent may run threads
    pid_ = child;
    EXPECT_GT(child, 0) << "fork";
    // Events keep running while the wait checks /proc, until the child's state reads Z.
    EXPECT_TRUE(waitFor([this] { return isZombie(); })) << "the child did not end";
}

EndedChild::~EndedChild()
{
    // pid_ stays at -1, or is negative, when fork failed, so there is nothing to reap.
    if (pid_ <= 0) return;
    int status = 0;
    ::waitpid(pid_t(pid_), &status, 0);
}

bool EndedChild::isZombie() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
    if (pid_ <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The state field follows the last ')', because the command name in parentheses may itself
    // hold spaces or ')'. In "42 (a b) Z 1 ...", close+2 lands on 'Z'.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

void writeLockFile(const QString& path, qint64 pid, const QString& program)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(program, QSysInfo::machineHostName()).toUtf8());
}

} // namespace testsupport
