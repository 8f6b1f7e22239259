#pragma once
// The program's icon: the picture of every window that has none of its own (the
// watch window's caption, the main window, the desktop's task list).
#include <QIcon>

namespace rk {

// A rising line of prices over a dark blue square, drawn for the usual icon sizes.
QIcon ProgramIcon();

} // namespace rk
