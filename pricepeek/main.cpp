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
    auto* w = new pricepeek::frmPricepeek(std::move(setup));
    QObject::connect(&instance, &plat::SingleInstance::activationRequested, w, [w] { w->Activate(); });
    plat::Forms::adopt(w);
    w->show();
    return app.exec();
}
