#pragma once
// What the history purge window keeps and checks: its four settings as the window
// shows them, the day numbers it accepts, and the cut-off days of its purges.
#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace rk {

// The end-of-day options' numbers of days, in the order of the options.
inline constexpr std::array<int, 5> kPurgeOptionDays{30, 60, 90, 180, 360};
// The largest number of days a day box takes.
inline constexpr int kPurgeMaxDays = 32767;

// The four settings (section "Config") as stored texts.
struct PurgeSettings {
    QString purgeDays;          // PurgeDays
    QString autoEndOfDay;       // AutoEndOfDayPurge
    QString intradayDays;       // IntradayPurges
    QString autoIntraday;       // AutoIntradayPurge
};

// What the window shows.
struct PurgeView {
    int option = -1;            // the ticked end-of-day option, or -1
    QString dayBox;             // the end-of-day day box
    bool autoEndOfDay = false;
    QString intradayBox;        // the intraday day box
    bool autoIntraday = false;
};

PurgeSettings ReadPurgeSettings();
void WritePurgeSettings(const PurgeSettings& s);

// The option whose number of days the text gives (compared as numbers), or -1.
int PurgeOptionFor(const QString& text);

// The window at load: PurgeDays (360 when empty) in the day box with its option
// ticked when it names one; each check box ticked when its setting is exactly "1".
PurgeView PurgeViewFromSettings(const PurgeSettings& s);

// What Apply stores: the ticked option's number of days, else the day box's text;
// the intraday box's text as it stands; "1" or "0" for the check boxes.
PurgeSettings PurgeSettingsFromView(const PurgeView& v);

// A day box's text as a number of days: a whole number from 1 to 32767 (a point
// followed only by zeros allowed), else nullopt. Fewer than one day would purge
// everything.
std::optional<int> PurgeDayNumber(const QString& text);

// The message that refuses a day box.
QString PurgeDaysRefusal();

// The end-of-day number of days of the view: the ticked option's, else the day box's.
std::optional<int> EndOfDayDays(const PurgeView& v);

// Whether the view may be stored: both boxes hold day numbers (the intraday box may
// be empty).
bool PurgeViewStorable(const PurgeView& v);

// The end-of-day purge deletes the rows dated before this day.
QDate EndOfDayPurgeCutoff(const QDate& today, int days);

} // namespace rk
