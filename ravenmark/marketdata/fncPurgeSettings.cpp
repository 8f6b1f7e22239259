/*
 * Converts the history purge window's four settings between their stored "Config" texts and what
 * the window shows, and checks the day numbers it accepts. Load goes ReadPurgeSettings, then
 * PurgeViewFromSettings; Apply checks PurgeViewStorable, then PurgeSettingsFromView and
 * WritePurgeSettings.
 */
#include "ravenmark/marketdata/fncPurgeSettings.h"
#include "ravenmark/shell/Global.h"
#include "platform/Format.h"

namespace rk {

PurgeSettings ReadPurgeSettings()
{
    // The order follows PurgeSettings' fields: purgeDays, autoEndOfDay, intradayDays,
    // autoIntraday.
    return {GetSetting("Config", "PurgeDays"), GetSetting("Config", "AutoEndOfDayPurge"),
            GetSetting("Config", "IntradayPurges"), GetSetting("Config", "AutoIntradayPurge")};
}

void WritePurgeSettings(const PurgeSettings& s)
{
    SaveSetting("Config", "PurgeDays", s.purgeDays);
    SaveSetting("Config", "AutoEndOfDayPurge", s.autoEndOfDay);
    SaveSetting("Config", "IntradayPurges", s.intradayDays);
    SaveSetting("Config", "AutoIntradayPurge", s.autoIntraday);
}

int PurgeOptionFor(const QString& text)
{
    const auto n = plat::toNumber(text);
    if (!n) return -1;
    // Compared as numbers, so any text whose number is 90 ticks option 2.
    for (size_t i = 0; i < kPurgeOptionDays.size(); ++i)
        if (*n == kPurgeOptionDays[i]) return int(i);
    return -1;
}

PurgeView PurgeViewFromSettings(const PurgeSettings& s)
{
    PurgeView v;
    v.dayBox = s.purgeDays.isEmpty() ? QStringLiteral("360") : s.purgeDays;
    v.option = PurgeOptionFor(v.dayBox);
    // The box then shows the option's own digits, not the stored text.
    if (v.option >= 0) v.dayBox = QString::number(kPurgeOptionDays[size_t(v.option)]);
    v.autoEndOfDay = s.autoEndOfDay == QLatin1String("1");
    v.intradayBox = s.intradayDays;
    v.autoIntraday = s.autoIntraday == QLatin1String("1");
    return v;
}

PurgeSettings PurgeSettingsFromView(const PurgeView& v)
{
    PurgeSettings s;
    // A ticked option wins over whatever the day box holds.
    s.purgeDays = v.option >= 0 ? QString::number(kPurgeOptionDays[size_t(v.option)]) : v.dayBox;
    s.autoEndOfDay = v.autoEndOfDay ? QStringLiteral("1") : QStringLiteral("0");
    s.intradayDays = v.intradayBox;
    s.autoIntraday = v.autoIntraday ? QStringLiteral("1") : QStringLiteral("0");
    return s;
}

std::optional<int> PurgeDayNumber(const QString& text)
{
    const QString t = text.trimmed();
    // Digits, then at most a point and zeros: no sign, no exponent, no separators.
    int i = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i;
    // No leading digit, as in "" or ".5", is refused.
    if (i == 0) return std::nullopt;
    if (i < t.size()) {
        // "30.00" passes as 30; "30.5" or "30 days" is refused.
        if (t[i] != QLatin1Char('.')) return std::nullopt;
        for (int j = i + 1; j < t.size(); ++j)
            if (t[j] != QLatin1Char('0')) return std::nullopt;
    }
    bool ok = false;
    const qlonglong n = t.left(i).toLongLong(&ok);
    // A digit run too long for qlonglong fails toLongLong; "0" fails the lower bound.
    if (!ok || n < 1 || n > kPurgeMaxDays) return std::nullopt;
    return int(n);
}

QString PurgeDaysRefusal()
{
    return QStringLiteral("The number of days must be a whole number from 1 to 32767.");
}

std::optional<int> EndOfDayDays(const PurgeView& v)
{
    if (v.option >= 0) return kPurgeOptionDays[size_t(v.option)];
    return PurgeDayNumber(v.dayBox);
}

bool PurgeViewStorable(const PurgeView& v)
{
    // An empty intraday box is storable; the end-of-day days never may be missing.
    return EndOfDayDays(v) && (v.intradayBox.isEmpty() || PurgeDayNumber(v.intradayBox));
}

QDate EndOfDayPurgeCutoff(const QDate& today, int days)
{
    // With 30 days, rows dated on the day 30 days back are kept.
    return today.addDays(-days);
}

} // namespace rk
