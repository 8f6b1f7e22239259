/*
 * Keeps the program's end state in file-level globals and turns SIGTERM and SIGINT into calls from
 * the event loop. The signal handler only writes a byte to a socket pair. A QSocketNotifier on the
 * other end drains that byte and runs the end callback inside the loop.
 */
#include "marquelle/Marquelle.h"
#include "marquelle/frmTicker.h"
#include "platform/Forms.h"
#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace mq {
namespace {

// Set by EndProgram even when no loop runs, and cleared only by ResetProgramEnd.
bool gEnded = false;
int gExitCode = 0;
bool gManualTicks = false;
int gSignalFd[2] = {-1, -1};

std::function<void(int)>& endHandler()
{
    static std::function<void(int)> h;
    return h;
}

void onEndSignal(int)
{
    // This runs in signal context, so only write() is called, and errno is saved and restored so
    // the interrupted code sees its own value. The socket is nonblocking, so a full buffer drops
    // the byte instead of blocking.
    const int saved = errno;
    if (gSignalFd[0] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(gSignalFd[0], &c, 1);
    }
    errno = saved;
}

} // namespace

void RegisterWindows()
{
    plat::Forms::registerFactory("frmTicker", [] { return new frmTicker(); });
}

void SetProgramEndHandler(std::function<void(int)> handler) { endHandler() = std::move(handler); }

void EndProgram(int code)
{
    gEnded = true;
    gExitCode = code;
    if (endHandler()) endHandler()(code);
    else QCoreApplication::exit(code);
}

bool ProgramEnded() { return gEnded; }
int ExitCode() { return gExitCode; }
void ResetProgramEnd()
{
    gEnded = false;
    gExitCode = 0;
}

void InstallEndSignals(std::function<void()> onEnd)
{
    // The pair is made once. If that fails, both ends stay -1; the handler then writes nothing and
    // no notifier is made.
    if (gSignalFd[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFd) != 0)
        gSignalFd[0] = gSignalFd[1] = -1;
    if (gSignalFd[1] >= 0 && QCoreApplication::instance()) {
        auto* n = new QSocketNotifier(gSignalFd[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(n, &QSocketNotifier::activated, n, [onEnd] {
            char buf[16];
            // Reads until the socket is empty, so several signals that arrive before the loop
            // wakes run onEnd only once.
            while (::read(gSignalFd[1], buf, sizeof buf) > 0) {}
            if (onEnd) onEnd();
        });
    }
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes interrupted system calls restart instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void InstallTickerEndSignals()
{
    InstallEndSignals([] {
        auto* w = plat::Forms::findAs<frmTicker>("frmTicker");
        if (w && w->running()) w->mnuExit_Click();
        else if (QWidget* m = QApplication::activeModalWidget()) m->hide();
        // During the start (its wait for a held database among it): the start ends
        // as soon as it looks, and the program with it.
        else EndProgram(0);
    });
}

void SetManualTicksForTesting(bool manual) { gManualTicks = manual; }
bool ManualTicks() { return gManualTicks; }

} // namespace mq
