// Marquelle: the ticker strip.
#include "marquelle/Marquelle.h"
#include "marquelle/frmTicker.h"
#include "platform/Application.h"
#include "platform/Forms.h"
#include "platform/Runtime.h"
#include "platform/TwipsFace.h"

int main(int argc, char** argv)
{
    plat::useRuntimeFolder();
    // The desktop bar speaks to the X window manager: on X when a display is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Its event dispatch shows an error no handler caught, and the program goes on.
    plat::Application app(argc, argv);
    QApplication::setApplicationName("Marquelle");
    plat::applyTwipsFace(app);
    QApplication::setQuitOnLastWindowClosed(false);
    mq::RegisterWindows();
    mq::InstallTickerEndSignals();

    auto* ticker = plat::Forms::loadAs<mq::frmTicker>("frmTicker");
    if (mq::ProgramEnded() || !ticker) {
        plat::Forms::unloadAll();
        return mq::ExitCode();
    }
    ticker->show();
    return app.exec();
}
