#pragma once
// Processes as a lock file may name them: a child that has ended and is not yet
// reaped, and a lock file written as a given program leaves it.
#include <QString>

namespace testsupport {

// A child process that has ended and that this process has not reaped yet (a
// zombie, still in the process table under its id) until the object goes.
class EndedChild {
public:
    EndedChild();    // forks, and waits until the child is a zombie
    ~EndedChild();   // reaps it
    EndedChild(const EndedChild&) = delete;
    EndedChild& operator=(const EndedChild&) = delete;
    qint64 pid() const { return pid_; }
    bool isZombie() const;
private:
    qint64 pid_ = -1;
};

// Writes a lock file as a copy of `program` (its program file's name) with the
// process id `pid` on this host leaves it (QLockFile's layout).
void writeLockFile(const QString& path, qint64 pid, const QString& program);

} // namespace testsupport
