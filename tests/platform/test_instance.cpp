// One running copy per title and user, seen from a second process.
#include "platform/Instance.h"
#include "tests/support/LockHolders.h"
#include "tests/support/TestSupport.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>

using namespace plat;

namespace {

// A title no other test (or parallel run) uses.
QString uniqueTitle()
{
    static std::atomic<int> n{0};
    return QString("GlbTest%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// Reads the holder's output until a line equal to `line` or the deadline.
bool waitForLine(QProcess& p, const QByteArray& line, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (p.canReadLine())
            if (p.readLine().trimmed() == line) return true;
        if (p.state() == QProcess::NotRunning) return false;
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

TEST(SingleInstance, FirstCopyTakesTheLockAndLeavesItFree)
{
    const QString title = uniqueTitle();
    {
        SingleInstance first(title);
        EXPECT_FALSE(first.anotherCopyRuns());
        EXPECT_TRUE(first.ownsLock());
        EXPECT_TRUE(first.listen());
        EXPECT_FALSE(first.anotherCopyRuns());   // its own lock is not another copy
    }
    SingleInstance next(title);
    EXPECT_FALSE(next.anotherCopyRuns());
    EXPECT_FALSE(next.activatePrevious(500));    // nobody listens
}

TEST(SingleInstance, LiveCopyIsFoundAndActivatedAndItsStaleLockIsNot)
{
    const QString title = uniqueTitle();
    QProcess holder;
    holder.start(GLB_INSTANCE_HOLDER, {title});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitForLine(holder, "ready")) << holder.readAllStandardError().toStdString();

    SingleInstance second(title);
    EXPECT_TRUE(second.anotherCopyRuns());
    EXPECT_FALSE(second.ownsLock());
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.activatePrevious(5000));
    EXPECT_TRUE(waitForLine(holder, "activated"));

    // The running copy dies without cleaning up: its lock file and socket stay behind.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_FALSE(second.activatePrevious(500));
    EXPECT_FALSE(second.anotherCopyRuns());
    EXPECT_TRUE(second.ownsLock());
    EXPECT_TRUE(second.listen());   // takes over the name of the dead copy's server

    SingleInstance third(title);
    EXPECT_TRUE(third.anotherCopyRuns());
}

// Another program asks whether a copy runs by reading the lock's holder: a live
// holder is found, a dead one is not, and the asker never takes the lock, so the
// program's own start after it still gets it.
TEST(SingleInstance, ReadingTheHolderNeverTakesTheLock)
{
    const QString title = uniqueTitle();
    SingleInstance asker(title);
    EXPECT_FALSE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    EXPECT_FALSE(asker.ownsLock());

    QProcess holder;
    holder.start(GLB_INSTANCE_HOLDER, {title});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitForLine(holder, "ready")) << holder.readAllStandardError().toStdString();
    EXPECT_TRUE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));

    // Dead, it leaves its lock file behind: no copy runs, and the file is left as it is.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_FALSE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    EXPECT_FALSE(asker.ownsLock());

    SingleInstance program(title);
    EXPECT_FALSE(program.anotherCopyRuns());
    EXPECT_TRUE(program.ownsLock());
    EXPECT_TRUE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
}

// A lock's holder is a live copy only while its process runs as the program the
// lock names: a copy that crashed and whose process id another program took since,
// or one that has ended but that its parent has not reaped yet, is none, neither
// for a program that asks nor for the program's own next start.
TEST(SingleInstance, AHolderThatEndedOrWhoseIdAnotherProgramHasIsNoLiveCopy)
{
    const QString title = uniqueTitle();
    SingleInstance asker(title);
    const QString lock = asker.lockFilePath();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qint64 ownPid = QCoreApplication::applicationPid();

    // This process as it is: a live holder. Its id under another program's name:
    // that program no longer runs.
    testsupport::writeLockFile(lock, ownPid, self);
    EXPECT_TRUE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    testsupport::writeLockFile(lock, ownPid, "ravenmark");
    EXPECT_FALSE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));

    // A process of another program that took the id.
    QProcess other;
    other.start("sleep", {"60"});
    ASSERT_TRUE(other.waitForStarted());
    testsupport::writeLockFile(lock, other.processId(), "ravenmark");
    EXPECT_FALSE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    EXPECT_FALSE(lockHolderRuns(other.processId(), "ravenmark"));
    EXPECT_TRUE(lockHolderRuns(other.processId(), "sleep"));
    testsupport::writeLockFile(lock, other.processId(), "sleep");
    EXPECT_TRUE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    // The program's own start takes the lock the other program seems to hold.
    testsupport::writeLockFile(lock, other.processId(), "ravenmark");
    {
        SingleInstance program(title);
        EXPECT_FALSE(program.anotherCopyRuns());
        EXPECT_TRUE(program.ownsLock());
        EXPECT_TRUE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
    }
    other.kill();
    other.waitForFinished();

    // A holder that has ended and waits for its parent to reap it: a zombie, still
    // in the process table under its old id.
    testsupport::EndedChild ended;
    ASSERT_TRUE(ended.isZombie());
    for (const QString& program : {self, QString("ravenmark")}) {
        SCOPED_TRACE(program.toStdString());
        testsupport::writeLockFile(lock, ended.pid(), program);
        EXPECT_FALSE(asker.anotherCopyRuns(SingleInstance::Probe::ReadHolder));
        EXPECT_FALSE(lockHolderRuns(ended.pid(), program));
    }
    SingleInstance program(title);
    EXPECT_FALSE(program.anotherCopyRuns());
    EXPECT_TRUE(program.ownsLock());
}

TEST(SingleInstance, BringToFrontRestoresAMinimisedWindowToItsFormerState)
{
    for (bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        QWidget w;
        if (maximised) w.showMaximized();
        else w.show();
        w.showMinimized();
        ASSERT_TRUE(w.isMinimized());
        bringToFront(&w);
        EXPECT_FALSE(w.isMinimized());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.isMaximized(), maximised);
    }
}

TEST(SingleInstance, ACopyThatDoesNotAnswerStillHoldsTheLock)
{
    const QString title = uniqueTitle();
    QProcess holder;
    holder.start(GLB_INSTANCE_HOLDER, {title, "--deaf"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitForLine(holder, "ready")) << holder.readAllStandardError().toStdString();

    SingleInstance second(title);
    EXPECT_TRUE(second.anotherCopyRuns());
    EXPECT_FALSE(second.activatePrevious(300));   // busy: no answer
    EXPECT_TRUE(second.anotherCopyRuns());         // still another copy
    EXPECT_FALSE(second.listen());
    holder.write("go\n");
    EXPECT_TRUE(waitForLine(holder, "released"));
    holder.kill();
    holder.waitForFinished();
    // The killed copy's socket stays behind; a copy that takes the name over removes
    // it when it ends, so the test leaves nothing in the temporary folder.
    SingleInstance after(title);
    EXPECT_TRUE(after.listen());
}

} // namespace
