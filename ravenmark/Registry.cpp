#include "ravenmark/Registry.h"
#include "ravenmark/frmAddEditHistory.h"
#include "ravenmark/frmAgreement.h"
#include "ravenmark/frmConfigUpdate.h"
#include "ravenmark/frmDownload.h"
#include "ravenmark/frmHelpAbout.h"
#include "ravenmark/frmInsertSymbolRK.h"
#include "ravenmark/frmNewPortfolio.h"
#include "ravenmark/frmPollingFrequency.h"
#include "ravenmark/frmPortfolio.h"
#include "ravenmark/frmQuickStart.h"
#include "ravenmark/frmRK.h"
#include "ravenmark/frmSQL.h"
#include "ravenmark/frmSplash.h"
#include "ravenmark/frmWatchProperties.h"
#include "platform/Forms.h"

namespace rk {

void RegisterWindows()
{
    using plat::Forms;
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
    RegisterWatchWindow();
}

} // namespace rk
