/*
 * Returns the shared state declared in Global.h to its starting values, so that Main can run again
 * from empty.
 */
#include "ravenmark/shell/Global.h"

namespace rk {

void ResetGlobals()
{
    gCommandLine.clear(); gAppName.clear(); gAppPath.clear(); gDataPath.clear(); gSymbolsPath.clear();
    gVersion.clear(); gVersionDate.clear(); gUpdateSiteUrl.clear(); gHelpFile.clear();
    gInitialSetup = 0;
    // The connection is closed before the pointer is dropped, so that it ends here even if another
    // holder of the shared pointer keeps the object alive.
    if (gDB) gDB->close();
    gDB.reset();
    QuoteRefresher = plat::ComObject();
    RealtimeQuoter = plat::ComObject();
    PollingActive = 0; PollFrequency = 0; PollTicks = 0;
    ViewMode.clear(); SelectedSymbol.clear(); SelectedCompany.clear(); gHistoryDate.clear();
    gReselectHistoryRow = 0; SuppressHeaderDrag = 0; LargeScreen = 0;
    gPosDate.clear(); gPosShares.clear(); gPosPrice.clear(); gPosCommission.clear();
    gCancelRequested = 0; gEditError = 0; gEditFailed = 0;
    AnalysisSince = {}; AnalysisThrough = {};
}

} // namespace rk
