/*
 * Makes the program's windows creatable by name. RegisterWindows gives plat::Forms one factory for
 * each window class, keyed by that class's own name, and then calls the watch window's own
 * registration. Callers later reach a window through Forms with the same string, as
 * OpenChartWindow does with "frmGraph", so each key must stay spelled like its class.
 */
#include "ravenmark/Registry.h"
#include "ravenmark/symbols/frmAddEditHistory.h"
#include "ravenmark/shell/frmAgreement.h"
#include "ravenmark/shell/frmConfigUpdate.h"
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/marketdata/frmFindSymbol.h"
#include "ravenmark/marketdata/frmPurgeHistory.h"
#include "ravenmark/shell/frmHelpAbout.h"
#include "ravenmark/marketdata/frmImportExport.h"
#include "ravenmark/watch/frmInsertSymbolRK.h"
#include "ravenmark/symbols/frmNewPortfolio.h"
#include "ravenmark/watch/frmPollingFrequency.h"
#include "ravenmark/symbols/frmPortfolio.h"
#include "ravenmark/shell/frmQuickStart.h"
#include "ravenmark/watch/frmRK.h"
#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/analysis/frmOptions.h"
#include "ravenmark/analysis/frmBrowser.h"
#include "ravenmark/shell/frmSQL.h"
#include "ravenmark/shell/frmSplash.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/marketdata/frmSymbolSetup.h"
#include "ravenmark/analysis/frmFindTheSwellix.h"
#include "ravenmark/analysis/frmOutput.h"
#include "platform/Forms.h"

namespace rk {

void RegisterWindows()
{
    using plat::Forms;
    // Each lambda allocates a new window every time it runs and keeps no instance, so two calls of
    // one factory give two separate objects.
    Forms::registerFactory("frmDisclaimer", [] { return new frmDisclaimer(); });
    Forms::registerFactory("frmAureate", [] { return new frmAureate(); });
    Forms::registerFactory("frmSplash", [] { return new frmSplash(); });
    Forms::registerFactory("frmPleaseWait", [] { return new frmPleaseWait(); });
    Forms::registerFactory("frmHelpAbout", [] { return new frmHelpAbout(); });
    Forms::registerFactory("frmQuickStart", [] { return new frmQuickStart(); });
    Forms::registerFactory("frmInsertSymbolRK", [] { return new frmInsertSymbolRK(); });
    Forms::registerFactory("frmPollingFrequency", [] { return new frmPollingFrequency(); });
    Forms::registerFactory("frmSQL", [] { return new frmSQL(); });
    Forms::registerFactory("frmWatchProperties", [] { return new frmWatchProperties(); });
    Forms::registerFactory("frmPortfolio", [] { return new frmPortfolio(); });
    Forms::registerFactory("frmNewPortfolio", [] { return new frmNewPortfolio(); });
    Forms::registerFactory("frmConfigUpdate", [] { return new frmConfigUpdate(); });
    Forms::registerFactory("frmAddEditHistory", [] { return new frmAddEditHistory(); });
    Forms::registerFactory("frmDownload", [] { return new frmDownload(); });
    // This is the key that OpenChartWindow passes to plat::Forms::canCreate, find, unload and
    // load.
    Forms::registerFactory("frmGraph", [] { return new frmGraph(); });
    Forms::registerFactory("frmFindSymbol", [] { return new frmFindSymbol(); });
    Forms::registerFactory("frmPurgeHistory", [] { return new frmPurgeHistory(); });
    Forms::registerFactory("frmSymbolSetup", [] { return new frmSymbolSetup(); });
    Forms::registerFactory("frmFindTheSwellix", [] { return new frmFindTheSwellix(); });
    Forms::registerFactory("frmOutput", [] { return new frmOutput(); });
    Forms::registerFactory("frmOptions", [] { return new frmOptions(); });
    Forms::registerFactory("frmBrowser", [] { return new frmBrowser(); });
    Forms::registerFactory("frmImportExport", [] { return new frmImportExport(); });
    // The watch window is registered by a function of its own, called after every window above.
    RegisterWatchWindow();
}

} // namespace rk
