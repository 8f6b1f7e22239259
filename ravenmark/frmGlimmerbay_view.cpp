// View commands that drive the watch window (placeholder until the watch window lands).
#include "ravenmark/frmGlimmerbay.h"

namespace rk {
void frmGlimmerbay::mnuPrt_Click() {}
void frmGlimmerbay::mnuMkt_Click() {}
void frmGlimmerbay::mnuUSStocks_Click() {}
void frmGlimmerbay::mnuASX_Click() {}
void frmGlimmerbay::mnuCanada_Click() {}
void frmGlimmerbay::mnuLondon_Click() {}
void frmGlimmerbay::mnuMutualFunds_Click() {}
void frmGlimmerbay::mnuRealtimeOnly_Click() {}
void frmGlimmerbay::mnufullscreen_Click() {}
void frmGlimmerbay::mnuToolbar_Click() {}
void frmGlimmerbay::mnuStatusbar_Click() {}
void frmGlimmerbay::mnuRowColor_Click() {}
} // namespace rk
