#pragma once
// Whether the browser engine of the login window can start in this process.
//
// The engine cannot run as root with its sandbox on: it then ends the whole process
// from inside the moment it is made ("Running as root without --no-sandbox is not
// supported"), taking every window with it. Its sandbox is off when
// QTWEBENGINE_DISABLE_SANDBOX is set or QTWEBENGINE_CHROMIUM_FLAGS holds
// "--no-sandbox"; the program never sets either for the user. So the condition is
// checked before any part of the engine is made, and a login that would need it
// says why it cannot be made instead.
#include <QString>
#include <functional>

namespace tradelatch {

// The rule: why the engine cannot start (the text the login window shows), or
// empty when it can.
QString BrowserEngineRefusalFor(bool runAsRoot, bool sandboxDisabledSet, const QString& chromiumFlags);

// The rule for this process (its effective user and environment), or what a test
// put in place of it.
QString BrowserEngineRefusal();

// Replaces the check of this process (tests force "the engine cannot start"); an
// empty function restores the real one.
void SetBrowserEngineCheck(std::function<QString()> check);

} // namespace tradelatch
