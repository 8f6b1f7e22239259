#include "ravenmark/Registry.h"
#include "ravenmark/frmAgreement.h"
#include "ravenmark/frmHelpAbout.h"
#include "ravenmark/frmInsertSymbolRK.h"
#include "ravenmark/frmPollingFrequency.h"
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
    RegisterWatchWindow();
}

} // namespace rk
