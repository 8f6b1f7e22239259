// Pricepeek: the quick quote of one symbol.
#include "pricepeek/frmPricepeek.h"
#include "platform/Application.h"
#include "platform/Components.h"
#include "platform/Forms.h"
#include "platform/Install.h"
#include "platform/Instance.h"
#include "platform/Runtime.h"
#include "platform/Settings.h"
#include "platform/TwipsFace.h"
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gEndFd[2] = {-1, -1};

void onEndSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gEndFd[1], &c, 1);
}

// SIGTERM and SIGINT (the desktop session ending) close the window as its Close
// button does: a running quote is stopped first.
void InstallEndSignals(QWidget* w)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gEndFd) != 0) return;
    auto* n = new QSocketNotifier(gEndFd[0], QSocketNotifier::Read, w);
    QObject::connect(n, &QSocketNotifier::activated, w, [w] {
        char buf[16];
        while (::read(gEndFd[0], buf, sizeof buf) > 0) {
        }
        w->close();
    });
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    plat::useRuntimeFolder();
    // The realtime component's login window holds a web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    plat::Application app(argc, argv);
    QApplication::setApplicationName("Pricepeek");
    plat::applyTwipsFace(app);
    plat::setApplicationTitle("Pricepeek");

    pricepeek::PricepeekSetup setup;
    setup.commandLine = QApplication::arguments().mid(1).join(' ');
    setup.appName = plat::Settings::chooseAppName();
    setup.appPath = plat::Settings::read(setup.appName, "General", "AppPath");
    if (setup.appPath.isEmpty()) setup.appPath = plat::programFolder();

    // Another live copy: it takes the symbol from theTicker; this one writes nothing.
    plat::SingleInstance instance(pricepeek::InstanceTitle());
    if (instance.anotherCopyRuns()) {
        instance.activatePrevious();
        return 0;
    }
    instance.listen();

    setup.quoter = plat::createObject("Tradelatch.clsTradelatch");
    const QPointer<QObject> quoter = setup.quoter.object();
    auto* w = new pricepeek::frmPricepeek(std::move(setup));
    QObject::connect(&instance, &plat::SingleInstance::activationRequested, w, [w] { w->Activate(); });
    plat::Forms::adopt(w);
    InstallEndSignals(w);
    w->show();
    const int rc = app.exec();
    delete quoter.data();   // the realtime component lives as long as the program
    return rc;
}
