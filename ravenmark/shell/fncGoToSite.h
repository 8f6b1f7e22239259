#pragma once
#include <QString>

class QWidget;

namespace rk {
// Opens a web address with the desktop's default handler; the calling window
// shows the busy cursor during the request. Nothing is reported on failure.
void GoToSite(QWidget* frm, const QString& url);
}
