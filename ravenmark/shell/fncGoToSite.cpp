#include "ravenmark/shell/fncGoToSite.h"
#include "platform/Shell.h"
#include <QWidget>

namespace rk {

void GoToSite(QWidget* frm, const QString& url)
{
    if (frm) frm->setCursor(Qt::WaitCursor);
    plat::openUrl(url);
    if (frm) frm->unsetCursor();
}

} // namespace rk
