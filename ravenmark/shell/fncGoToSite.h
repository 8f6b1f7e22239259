#pragma once
#include <QString>

class QWidget;

namespace rk {
// Opens a web address with the desktop's default handler; the calling window
// shows the busy cursor during the request. When no browser could be started, a
// message titled with the program's name gives the address on a line of its own.
void GoToSite(QWidget* frm, const QString& url);
}
