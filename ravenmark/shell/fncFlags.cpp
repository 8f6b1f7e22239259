/*
 * Turns setting texts into flags and the polling frequency. Each "FromText" function holds the
 * rule, and the "Is" function beside it reads the setting and applies that rule. The rules differ
 * on blanks and empty values, so the functions are not interchangeable.
 */
#include "ravenmark/shell/fncFlags.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "platform/Format.h"
#include <cmath>

namespace rk {

bool WatchActiveFromText(const QString& v)
{
    // Empty or non-numeric text counts as active; "1" and "1.0" are active, "0" and "2" are not.
    const std::optional<double> n = plat::toNumber(v.trimmed());
    if (!n) return true;
    return *n == 1.0;
}

bool IsWatchActive() { return WatchActiveFromText(GetSetting("General", "WatchActive")); }

bool BarShownFromText(const QString& v)
{
    const QString t = v.trimmed();
    // A missing (empty) setting shows the bar; only "1" otherwise does.
    return t.isEmpty() || t == "1";
}

bool IsToolbarShown() { return BarShownFromText(GetSetting("Config", "ShowToolBar")); }
bool IsStatusbarShown() { return BarShownFromText(GetSetting("Config", "ShowStatusBar")); }

bool FullScreenFromText(const QString& v) { return v.trimmed() == "1"; }
bool IsFullScreen() { return FullScreenFromText(GetSetting("Config", "FullScreen")); }

// Untrimmed: " 1" does not disable realtime.
bool DisableRTFromText(const QString& v) { return v == "1"; }
bool IsRealtimeDisabled() { return DisableRTFromText(GetSetting("Config", "DisableRT")); }

std::optional<int> FrequencyFromText(const QString& v)
{
    QString t = v.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Only digits and points pass, so signs and blanks inside the text are refused.
    for (QChar c : t) {
        if (!c.isDigit() && c != '.') return std::nullopt;
    }
    const int point = t.indexOf('.');
    if (point >= 0) {
        const QString frac = t.mid(point + 1);
        // A fraction of anything but zeros is refused: "60.00" gives 60, "60.5" and "1.2.0"
        // nothing, ".0" nothing, as no digits precede the point.
        for (QChar c : frac)
            if (c != '0') return std::nullopt;
        t = t.left(point);
        if (t.isEmpty()) return std::nullopt;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n < kMinFrequency || n > kMaxFrequency) return std::nullopt;
    return n;
}

QString FrequencyRefusal(const QString& v)
{
    const EditCheck check = CheckEditText(v, EditInteger);
    if (!check.message.isEmpty()) return check.message;
    // The integer check's message comes first; text that passes it but is out of range gets this
    // one.
    if (!FrequencyFromText(v)) return QStringLiteral("Must be a whole number of minutes from 1 to 1440.");
    return {};
}

} // namespace rk
