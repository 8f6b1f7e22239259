#include "platform/WaitingOpen.h"
#include "platform/Events.h"
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>

namespace plat {

namespace {
std::atomic<int> gOpenWaitMs{-1};
}

int openWaitMs()
{
    const int ms = gOpenWaitMs.load(std::memory_order_relaxed);
    return ms < 0 ? Database::kBusyTimeoutMs : ms;
}

void setOpenWaitMsForTesting(int ms) { gOpenWaitMs.store(ms, std::memory_order_relaxed); }

std::shared_ptr<Database> openWaiting(const QString& path, const std::function<bool()>& keepWaiting, int busyMs)
{
    if (busyMs < 0) busyMs = openWaitMs();
    QElapsedTimer waited;
    waited.start();
    std::exception_ptr refusal;   // the last try's
    for (;;) {
        QElapsedTimer turn;
        turn.start();
        const qint64 left = busyMs - waited.elapsed();
        try {
            // One turn at most inside the engine's busy wait, so the window's events
            // come at least once a turn.
            auto db = Database::open(path, false, int(std::clamp<qint64>(left, 0, Database::kTurnRetryMs)));
            db->setBusyTimeout(busyMs);
            return db;
        } catch (const std::exception& e) {
            if (!isBusy(e) || waited.elapsed() >= busyMs) throw;
            refusal = std::current_exception();
        }
        // A hold by another copy is refused without a wait: the rest of the turn
        // passes here, so the tries stay a turn apart.
        const qint64 rest = std::min<qint64>(Database::kTurnRetryMs - turn.elapsed(), busyMs - waited.elapsed());
        if (rest > 0) QThread::msleep(ulong(rest));
        doEvents();
        if (keepWaiting && !keepWaiting()) std::rethrow_exception(refusal);
    }
}

} // namespace plat
