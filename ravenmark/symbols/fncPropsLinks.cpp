/*
 * Reopens named windows with a fresh ViewMode, maps the chart-source setting to a route, and
 * starts the chart program. A failed start is reported as a timed note in the main window's status
 * bar.
 */
#include "ravenmark/symbols/fncPropsLinks.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include <QStatusBar>

namespace rk {

bool OpenWindowAfresh(const QString& name, const QString* viewMode)
{
    if (!plat::Forms::canCreate(name)) return false;
    // The window is unloaded before ViewMode is set and loaded again, so the fresh load reads the
    // new mode; ViewMode changes only after canCreate succeeds.
    plat::Forms::unload(name);
    if (viewMode) ViewMode = *viewMode;
    plat::Form* f = plat::Forms::load(name);   // its load reads ViewMode now
    if (!f) return false;
    if (f->isMinimized() || f->isMaximized()) f->showNormal();
    f->show();
    f->raise();
    f->activateWindow();
    return true;
}

ChartRoute HistoricalChartRoute(const QString& chartSource)
{
    if (chartSource == "LO") return ChartRoute::ChartWindow;
    if (chartSource == "BC") return ChartRoute::ChartProgram;
    return ChartRoute::Nothing;
}

QString ProgramNotStartedText(const QString& program)
{
    return "Could not start the program " + program + ".";
}

void StatusBarNote(const QString& text)
{
    // The note clears after 15000 ms. Without a main window or status bar nothing is shown.
    if (auto* m = frmGlimmerbay::instance(); m && m->StatusBar1) m->StatusBar1->showMessage(text, 15000);
}

bool StartChartProgram(const QString& appPath, const QString& subject)
{
    // The name is appended directly, so appPath must already end in a path separator.
    const QString program = appPath + "charts";
    if (plat::startProgram(program, {subject})) return true;
    StatusBarNote(ProgramNotStartedText(program));
    return false;
}

} // namespace rk
