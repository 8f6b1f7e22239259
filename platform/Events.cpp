#include "platform/Events.h"
#include <QApplication>
#include <QCursor>
#include <QThreadPool>

namespace plat {

void doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

QThreadPool& backgroundJobs()
{
    static QThreadPool pool;
    return pool;
}

} // namespace plat
