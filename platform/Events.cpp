#include "platform/Events.h"
#include <QApplication>
#include <QCursor>

namespace plat {

void doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

} // namespace plat
