#pragma once
// Check marks of menu items that commands set from code as well as by a click.
#include <QAction>

namespace rk {

inline void setCheck(QAction* a, bool on)
{
    if (!a) return;
    a->setCheckable(true);
    a->setChecked(on);
}

// The check an item shows after its command: a click on the item has already
// switched it (the menu does so before the command runs); a call from code
// switches it here.
inline bool switchedCheck(const QObject* sender, QAction* a)
{
    if (!a) return false;
    return sender == a ? a->isChecked() : !a->isChecked();
}

} // namespace rk
