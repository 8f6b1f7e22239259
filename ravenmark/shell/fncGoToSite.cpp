#include "ravenmark/shell/fncGoToSite.h"
#include "ravenmark/shell/Global.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include <QWidget>

namespace rk {

void GoToSite(QWidget* frm, const QString& url)
{
    if (frm) frm->setCursor(Qt::WaitCursor);
    const bool opened = plat::openUrl(url);
    // The pointer is back before a message about a missing browser shows.
    if (frm) frm->unsetCursor();
    if (!opened && !url.trimmed().isEmpty())
        plat::msgBox(plat::noBrowserMessage(url.trimmed()), plat::vbExclamation, QStringLiteral("Ravenmark"));
}

} // namespace rk
