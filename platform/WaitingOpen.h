#pragma once
// Opening the database from a window's thread while another program may hold the
// file: the wait runs the window's events, so its paints, timers and a Stop go on.
#include "platform/Database.h"
#include <QString>
#include <functional>
#include <memory>

namespace plat {

// Database::open (shared) for a program's window thread. While another program
// holds the file (another copy's compact or repair holds it exclusively, or a
// program holds it in the engine's exclusive locking mode), the open is tried again
// once a turn (Database::kTurnRetryMs, each try waiting that long at most), the
// window's events running between the tries (doEvents) and then `keepWaiting`, if
// given. Once `busyMs` have passed, or when `keepWaiting` returns false, the busy
// refusal of the last try is thrown (isBusy: 3045). Any other failure of the open is
// thrown at once. The connection's busy timeout is then `busyMs`.
// `busyMs` negative: openWaitMs().
std::shared_ptr<Database> openWaiting(const QString& path, const std::function<bool()>& keepWaiting = {},
                                      int busyMs = -1);

// How long the programs' opens wait for a file another program holds:
// Database::kBusyTimeoutMs unless a test set another time.
int openWaitMs();
// Tests: the wait of openWaiting when it is given none (negative: kBusyTimeoutMs).
void setOpenWaitMsForTesting(int ms);

} // namespace plat
