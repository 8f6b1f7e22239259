#pragma once
// One reading of each flag setting, shared by every reader in the main program
// (the polling timer, the watch window, the menus), so that they all agree on
// what a stored value means.
#include <QString>
#include <optional>

namespace rk {

// General\WatchActive: on when the text reads as the number 1 or does not read
// as a number at all (an empty value included); any other number is off.
bool WatchActiveFromText(const QString& v);
bool IsWatchActive();

// Config\ShowToolBar and Config\ShowStatusBar: shown when "1" or empty.
bool BarShownFromText(const QString& v);
bool IsToolbarShown();
bool IsStatusbarShown();

// Config\FullScreen: full-screen mode when the trimmed text is "1".
bool FullScreenFromText(const QString& v);
bool IsFullScreen();

// Config\DisableRT: realtime polling disabled when the text is "1" (the quote
// component reads it the same way).
bool DisableRTFromText(const QString& v);
bool IsRealtimeDisabled();

// The polling interval: a whole number of minutes from 1 to 1440 (leading and
// trailing blanks allowed, a point followed only by zeros accepted).
constexpr int kMinFrequency = 1;
constexpr int kMaxFrequency = 1440;
std::optional<int> FrequencyFromText(const QString& v);
// Why a typed interval is refused, the same for the watch window's frequency box and
// the polling-frequency dialog: first the whole-number check of the text boxes
// ("Must be numeric.", "Must be an integer."), then the range. Empty for a valid interval.
QString FrequencyRefusal(const QString& v);

} // namespace rk
