#pragma once
// Locale-independent number masks, date texts and number reading used by the programs.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace plat {

// Number masks: "###.########", "##,###,###.00", "Percent", "0.00" ...
// '#' optional digit, '0' required digit, ',' thousands grouping, '.' decimal point.
QString formatNumber(double v, const QString& mask);

// Date masks: "dd mmm yyyy", "dd mmm yyyy hh:mm", "mm/dd/yy", "dd/mmm/yyyy hh:mm",
// "mmmm dd, yyyy", "mmm dd yyyy", "yyyymmdd", "hh:mm:ss AMPM"  (English month names).
QString formatDate(const QDateTime& dt, const QString& mask);
QString formatDate(const QDate& d, const QString& mask);

// Leading-number reading: leading blanks skipped, then digits up to the first
// character that is not part of a number; nothing readable gives 0.
double val(const QString& text);

// A whole text as a number ("12", " 5", "-3.25", "1,234.5"); nullopt when it is not one.
std::optional<double> toNumber(const QString& text);

// A text as a date: ISO, "mm/dd/yy[yy] [hh:mm[:ss] [AM|PM]]", "dd/mmm/yyyy hh:mm",
// "dd mmm yyyy [hh:mm]", "mmm dd yyyy". nullopt when it is not a date. A time alone
// ("16:01", "5 PM") is that time on the zero date, 30 Dec 1899, as the classic
// conversion gives it.
std::optional<QDateTime> toDateTime(const QString& text);
// The day a text names, as a date box takes it: the forms of toDateTime that give a
// day (a time after it is allowed and dropped). A time alone names no day: nullopt.
std::optional<QDate> toDay(const QString& text);

// The year that a date's year field names. A field of one or two digits is a
// two-digit year, placed by a window that slides with the clock: the year with
// those last two digits from 80 years before the current year (plat::currentYear)
// to 19 years after it. In 2026 00-45 are 2000-2045 and 46-99 1946-1999; in 2031
// 00-50 are 2000-2050 and 51-99 1951-1999. A longer field is the year as written.
// Every reader of two-digit years (the end-of-day download, the load of its file,
// the import of end-of-day files, toDateTime and toDay, the quote components)
// takes its years from here.
int fullYear(int year, int fieldDigits);
// The same window about a given current year, for a two-digit year 0-99 (any other
// value is returned as it is).
int yearInWindow(int twoDigitYear, int currentYear);

// ISO texts as stored in the database.
QString isoDate(const QDate& d);             // YYYY-MM-DD
QString isoDateTime(const QDateTime& dt);     // YYYY-MM-DD HH:MM:SS

// Round half to even, as the programs round numbers to whole numbers. Values beyond
// the range of long long give its largest or smallest value; NaN gives 0.
long long roundHalfEven(double v);

} // namespace plat
