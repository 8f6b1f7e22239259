/*
 * Turns a chart mode into its ViewMode text, and opens the chart window for a request, always
 * loading a fresh one.
 */
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/shell/Global.h"
#include "platform/Forms.h"

namespace rk {

QString ChartViewMode(ChartMode mode)
{
    return mode == ChartMode::Intraday ? QStringLiteral("Intraday") : QStringLiteral("Graph");
}

plat::Form* OpenChartWindow(const ChartRequest& request)
{
    if (!plat::Forms::canCreate("frmGraph")) return nullptr;   // the request stays as it was
    ViewMode = ChartViewMode(request.mode);
    if (plat::Forms::find("frmGraph")) plat::Forms::unload("frmGraph");
    plat::Form* f = plat::Forms::load("frmGraph");
    if (!f) return nullptr;
    if (auto* graph = qobject_cast<frmGraph*>(f)) {
        // LoadChart can delete the window itself. The guard tells that case apart from a window
        // that asked to be closed, which is unloaded here.
        QPointer<frmGraph> alive(graph);
        const bool stays = graph->LoadChart(request);
        if (!alive) return nullptr;
        if (!stays) {
            plat::Forms::unload(graph);
            return nullptr;
        }
    }
    // A minimised window is restored before it is raised and given focus.
    if (f->isMinimized()) f->showNormal();
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

} // namespace rk
