// Ravenmark: the main program.
#include "ravenmark/Registry.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/subMain.h"
#include "platform/Application.h"
#include "platform/Instance.h"
#include "platform/Runtime.h"
#include "platform/TwipsFace.h"

int main(int argc, char** argv)
{
    plat::useRuntimeFolder();
    // The browser window and the realtime component's login window hold web views,
    // which share their rendering contexts with the application's: this must be said
    // before the application exists, and the component is loaded only later.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Its event dispatch shows an error no handler caught, and the program goes on.
    plat::Application app(argc, argv);
    QApplication::setApplicationName("Ravenmark");
    plat::applyTwipsFace(app);
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM and SIGINT (the desktop session ending) leave through the normal
    // shutdown; during the start-up, Main ends at its next step or purge check.
    rk::InstallEndSignals([] {
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        else QCoreApplication::exit(0);
    });
    rk::RegisterWindows();

    plat::SingleInstance instance(rk::InstanceTitle());
    QObject::connect(&instance, &plat::SingleInstance::activationRequested, [] {
        if (auto* w = rk::frmGlimmerbay::instance()) plat::bringToFront(w);
    });

    QStringList args = QApplication::arguments().mid(1);
    if (rk::Main(args.join(' '), &instance) == rk::StartOutcome::Ended) return rk::MainExitCode();
    // A request that came while the last step of the start-up ran.
    if (rk::EndRequested()) {
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        // Shut down at once, or (a poll running) when the poll has ended.
        if (!rk::frmGlimmerbay::instance()) return 0;
    }
    return app.exec();
}
