// Ravenmark: the main program.
#include "ravenmark/Registry.h"
#include "ravenmark/frmGlimmerbay.h"
#include "ravenmark/subMain.h"
#include "platform/Instance.h"
#include "platform/Runtime.h"
#include "platform/Settings.h"
#include "platform/TwipsFace.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalFd[2] = {-1, -1};

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalFd[0], &c, 1);
}

// SIGTERM and SIGINT (the desktop session ending) leave through the normal shutdown.
void installSignalHandlers(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFd) != 0) return;
    auto* n = new QSocketNotifier(gSignalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
        n->setEnabled(false);
        char c;
        [[maybe_unused]] auto r = ::read(gSignalFd[1], &c, 1);
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        else QCoreApplication::exit(0);
        n->setEnabled(true);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    plat::useRuntimeFolder();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ravenmark");
    plat::applyTwipsFace(app);
    QApplication::setQuitOnLastWindowClosed(false);
    installSignalHandlers(app);
    rk::RegisterWindows();

    // One copy per settings store: two copies would share one set of flags and one database.
    QString key = QString::fromLatin1(
        QCryptographicHash::hash(plat::Settings::folder().toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    plat::SingleInstance instance("Ravenmark-" + key);
    QObject::connect(&instance, &plat::SingleInstance::activationRequested, [] {
        if (auto* w = rk::frmGlimmerbay::instance()) plat::bringToFront(w);
    });

    QStringList args = QApplication::arguments().mid(1);
    if (rk::Main(args.join(' '), &instance) == rk::StartOutcome::Ended) return rk::MainExitCode();
    return app.exec();
}
