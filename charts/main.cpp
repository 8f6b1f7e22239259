// Charts: the online chart viewer. Its arguments, joined by blanks, name a symbol
// or (with a "(" in them) an index caption to chart at start-up.
#include "charts/frmChart.h"
#include "platform/Application.h"
#include "platform/Forms.h"
#include "platform/Runtime.h"
#include "platform/TwipsFace.h"

int main(int argc, char** argv)
{
    plat::useRuntimeFolder();
    // Its event dispatch shows an error no handler caught, and the program goes on.
    plat::Application app(argc, argv);
    QApplication::setApplicationName("Charts");
    plat::applyTwipsFace(app);
    QApplication::setQuitOnLastWindowClosed(false);

    charts::frmChart::Options options;
    options.commandLine = QApplication::arguments().mid(1).join(' ');
    auto* w = new charts::frmChart(options);
    // The program ends with its window.
    QObject::connect(w, &QObject::destroyed, &app, &QCoreApplication::quit);
    plat::Forms::adopt(w);
    w->show();
    return app.exec();
}
