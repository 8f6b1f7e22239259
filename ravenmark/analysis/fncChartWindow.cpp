/*
 * Works out, without a window, where the chart window sits, the grid step of its value axis, the
 * symbols its box offers and which symbol a drawing charts, and handles a historical chart with
 * too few rows. ChartSymbols applies the same "S." rule as IsSystemTicker. In the code shown,
 * ReportTooFewRows alone shows message boxes, starts a program or changes the chart source.
 */
#include "ravenmark/analysis/fncChartWindow.h"
#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/symbols/fncPropsLinks.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include <algorithm>
#include <cmath>

namespace rk {

QPoint ChartWindowCorner(QSize screenPx)
{
    // Converts to twips so the designed size can be subtracted directly, then converts the corner
    // back to pixels. A screen narrower than 9090 twips gives a negative left.
    const int screenW = plat::pxToTwips(screenPx.width()), screenH = plat::pxToTwips(screenPx.height());
    const int left = (screenW - kChartDesignedWidthTw) / 2;
    const int top = (screenH - kChartDesignedHeightTw) / 2 - 170;
    return {plat::twipsToPx(left), plat::twipsToPx(top)};
}

double ChartTickStep(double range)
{
    // Catches zero, negative and NaN ranges, whose logarithm would fail, and uses 1 as the step
    // for them.
    if (!(range > 0)) return 1;
    const double rough = range / 6;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Example: range 37 gives rough 6.17, power 1 and unit 6.17, so the step is 5 (about seven
    // lines). Range 0.03 gives 0.005, which is raised to 0.01.
    const double unit = rough / power;   // 1 to 10
    // The labels show two decimals: no two lines closer than a hundredth.
    return std::max(0.01, power * (unit < 1.5 ? 1 : unit < 3.5 ? 2 : unit < 7.5 ? 5 : 10));
}

bool IsSystemTicker(const QString& ticker) { return ticker.startsWith(QLatin1String("S."), Qt::CaseSensitive); }

QStringList ChartSymbols(plat::Database& db)
{
    QStringList out;
    plat::RawStatement s(db, "SELECT Ticker_symbol FROM Watch");
    while (s.step()) {
        const QString t = s.text(0);
        if (!IsSystemTicker(t)) out << t;
    }
    return out;
}

QString ChartSymbolOf(const ChartRequest& request, const QString& symbolBoxText)
{
    switch (request.origin) {
    case ChartOrigin::ChartWindow: return symbolBoxText;
    case ChartOrigin::Other: return {};
    case ChartOrigin::IndexButton:
        if (request.mode == ChartMode::Intraday)
            return IntradayIndexSymbol(request.region, request.mutuals, request.indexSlot);
        return request.symbol;
    default: return request.symbol;
    }
}

bool ChartWritesSymbolBox(const ChartRequest& request)
{
    switch (request.origin) {
    case ChartOrigin::WatchGrid:
    case ChartOrigin::IndexButton:
    case ChartOrigin::SymbolProperties: return true;
    default: return false;
    }
}

// Declined covers OK in the plain box as well as No. The source is switched only after the program
// has started. Without a main window the source is saved straight to the "ChartSource" setting as
// "BC".
OnlineViewerAnswer ReportTooFewRows(const QString& messageText, bool offerOnline, const QString& ticker)
{
    const QString title = QString::fromLatin1(kChartMessageTitle);
    if (!offerOnline) {
        plat::msgBox(messageText, plat::vbOKOnly | plat::vbExclamation, title);
        return OnlineViewerAnswer::Declined;
    }
    if (plat::msgBox(messageText, plat::vbYesNo | plat::vbQuestion, title) != plat::vbYes)
        return OnlineViewerAnswer::Declined;
    const QString program = gAppPath + "charts";
    if (!plat::startProgram(program, {ticker})) {
        plat::msgBox(ProgramNotStartedText(program), plat::vbOKOnly | plat::vbExclamation, title);
        return OnlineViewerAnswer::NotStarted;
    }
    if (frmGlimmerbay* m = frmGlimmerbay::instance()) m->SwitchChartSource(true);
    else SaveSetting("Config", "ChartSource", "BC");
    return OnlineViewerAnswer::Started;
}

} // namespace rk
