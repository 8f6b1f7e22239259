// Polling timer, refresh sequence and the Polling menu (placeholder until the watch window lands).
#include "ravenmark/frmGlimmerbay.h"

namespace rk {
void frmGlimmerbay::Timer1_Timer() {}
void frmGlimmerbay::RefreshAllQuotes(bool) {}
void frmGlimmerbay::StopPolling() {}
void frmGlimmerbay::mnuRefresh_Click() {}
void frmGlimmerbay::mnuRefreshMouse_Click() {}
void frmGlimmerbay::mnuPollingActive_Click() {}
void frmGlimmerbay::mnuDisableRealtime_Click() {}
void frmGlimmerbay::mnuSchwab_Click() {}
void frmGlimmerbay::mnuComSec_Click() {}
void frmGlimmerbay::mnuETrade_Click() {}
void frmGlimmerbay::mnuWaterhouse_Click() {}
void frmGlimmerbay::ShowProviderCheck() {}
bool frmGlimmerbay::refreshRunning() const { return toolbarButtonEnabled(16); }
} // namespace rk
