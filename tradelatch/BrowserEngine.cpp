/*
 * Decides whether the login browser may start: a plain rule over root status and sandbox settings,
 * and a process check that a test can swap for a stored function.
 */
#include "tradelatch/BrowserEngine.h"
#include <QStringList>
#include <unistd.h>

namespace tradelatch {

namespace {
// Empty until a test sets one; an empty function sends the check back to the real rule.
std::function<QString()>& injected()
{
    static std::function<QString()> check;
    return check;
}
} // namespace

QString BrowserEngineRefusalFor(bool runAsRoot, bool sandboxDisabledSet, const QString& chromiumFlags)
{
    if (!runAsRoot || sandboxDisabledSet) return {};
    // "--no-sandbox" counts only as a whole blank-parted word: "--x  --no-sandbox" passes,
    // "--no-sandboxed" does not.
    if (chromiumFlags.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String("--no-sandbox"))) return {};
    return QStringLiteral("The broker's login page cannot be shown: the browser does not start when the program runs "
                          "as root, unless QTWEBENGINE_DISABLE_SANDBOX=1 is set before the program starts.");
}

QString BrowserEngineRefusal()
{
    if (const auto& check = injected()) return check();
    return BrowserEngineRefusalFor(geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                                   qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"));
}

void SetBrowserEngineCheck(std::function<QString()> check) { injected() = std::move(check); }

} // namespace tradelatch
