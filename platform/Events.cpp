/*
 * Thin wrappers over Qt for handling pending events once and for a wait cursor held for an
 * object's lifetime, plus a process-wide stop flag and a thread pool (built on first call) shared
 * by background jobs.
 */
#include "platform/Events.h"
#include <QApplication>
#include <QCursor>
#include <QThreadPool>
#include <atomic>

namespace plat {

void doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

namespace {
std::atomic<bool> gStopping{false};
}

bool backgroundJobsStopping() { return gStopping.load(std::memory_order_relaxed); }
void setBackgroundJobsStopping(bool stopping) { gStopping.store(stopping, std::memory_order_relaxed); }

QThreadPool& backgroundJobs()
{
    static QThreadPool pool;
    return pool;
}

} // namespace plat
