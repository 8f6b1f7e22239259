#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/shell/Global.h"
#include "platform/Forms.h"

namespace rk {

QString ChartViewMode(ChartMode mode)
{
    return mode == ChartMode::Intraday ? QStringLiteral("Intraday") : QStringLiteral("Graph");
}

plat::Form* OpenChartWindow(const ChartRequest& request)
{
    ViewMode = ChartViewMode(request.mode);
    if (plat::Forms::find("frmGraph")) plat::Forms::unload("frmGraph");
    return nullptr;   // the chart window is not part of this build yet
}

} // namespace rk
