// Number masks, date masks and the reading of numbers and dates.
#include "platform/Format.h"
#include "tests/support/YearFields.h"
#include <gtest/gtest.h>
#include <QLocale>
#include <cmath>

using namespace plat;

namespace {

struct NumberCase { double value; const char* mask; const char* expected; };

// Each row pairs a value with a mask and the exact text expected. '#' places print no zeros of
// their own, so 0 with "#########" gives "" and 0.25 with "###.########" gives ".25". '0' places
// always print a digit. Integer digits beyond the mask's places are still written, as 123456789012
// shows. Rounding takes halves away from zero.
TEST(FormatNumber, MasksAsTheProgramsUseThem)
{
    // "Percent" scales by 100 and writes two decimals, so 0.0525 gives "5.25%". A trailing '%' in
    // a mask also scales: 0.05 with "##.##%" becomes 5, which prints as "5.%" because the '#'
    // decimals stay empty.
    const NumberCase cases[] = {
        {12.5, "###.########", "12.5"},
        {0.25, "###.########", ".25"},
        {12, "###.########", "12."},
        {0, "###.########", "."},
        {-1.25, "###.########", "-1.25"},
        {1.0 / 3, "###.########", ".33333333"},
        {0.00001, "#####.#####", ".00001"},
        {0.000004, "#####.#####", "."},
        {3, "###.0####", "3.0"},
        {0.00002, "###.0####", ".00002"},
        {-0.5, "###.0#######", "-.5"},
        {0, "###.0#######", ".0"},
        {750, "#########", "750"},
        {749.6, "#########", "750"},
        {749.5, "#########", "750"},   // halves away from zero
        {-749.5, "#########", "-750"},
        {0, "#########", ""},
        {1234567.891, "##,###,###.00", "1,234,567.89"},
        {0.5, "##,###,###.00", ".50"},
        {0, "##,###,###.00", ".00"},
        {1234.5, "##,###,###.00", "1,234.50"},
        {123456789012.0, "##,###,###.00", "123,456,789,012.00"},   // more digits than places
        {2.675, "##,###,###.00", "2.68"},                          // the decimal value rounds, not its binary image
        {999.995, "###,###.##", "1,000."},
        {12.5, "0.00", "12.50"},
        {0, "0.00", "0.00"},
        {-0.126, "0.00", "-0.13"},
        {5, "00", "05"},
        {105.25, ".######", "105.25"},
        {12, ".######", "12."},
        {-0.25, ".######", "-.25"},
        {0, ".######", "."},
        {0.1234, "Percent", "12.34%"},
        {0.0525, "Percent", "5.25%"},
        {0, "Percent", "0.00%"},
        {-0.015, "Percent", "-1.50%"},
        {12.3456, "Percent", "1234.56%"},
        {0.05, "##.##%", "5.%"},
        {0, "##.##%", ".%"},
        {0.12345, "##.##%", "12.35%"},
        {1e20, "#########", "100000000000000000000"},
        {1.5e-7, "###.########", ".00000015"},
    };
    // The streamed value and mask name the failing row, since every row runs in one test.
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.mask).toStdString(), c.expected) << c.value << " with " << c.mask;
}

// German formatting would swap the grouping and decimal marks and name months in German. The
// English results under a German default show that formatting and reading ignore the default
// locale.
TEST(FormatNumber, DoesNotFollowTheLocale)
{
    // The default is saved here and restored at the end. A failing EXPECT does not stop the test,
    // so the restore still runs and later tests see the old locale.
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatNumber(1234.5, "##,###,###.00"), "1,234.50");
    EXPECT_EQ(formatDate(QDate(2025, 12, 3), "dd mmm yyyy"), "03 Dec 2025");
    EXPECT_EQ(toNumber("1,234.5"), 1234.5);
    QLocale::setDefault(old);
}

// One row: a date-time, a mask and the exact text expected.
struct DateCase { QDateTime value; const char* mask; const char* expected; };

// "mm" is the month, except after "hh:", where it is the minute. "mmm" and "mmmm" give the short
// and full English month names. Single letters print without padding, and "AMPM" switches hours to
// a 12-hour clock.
TEST(FormatDate, MasksAsTheProgramsUseThem)
{
    // The single-digit day, month and minute show the padding, and the hour 16 shows the 12-hour
    // form: 16:01:07 becomes "04:01:07 PM".
    const QDateTime pm(QDate(2000, 1, 5), QTime(16, 1, 7));
    // At 00:05 the hour 0 must print as "12" with "AM".
    const QDateTime am(QDate(2025, 12, 24), QTime(0, 5, 0));
    const DateCase cases[] = {
        {pm, "dd mmm yyyy", "05 Jan 2000"},
        {pm, "dd mmm yyyy hh:mm", "05 Jan 2000 16:01"},
        {pm, "mm/dd/yy", "01/05/00"},
        {pm, "mm/dd/yyyy", "01/05/2000"},
        {pm, "dd/mmm/yyyy hh:mm", "05/Jan/2000 16:01"},
        {pm, "mmmm dd, yyyy", "January 05, 2000"},
        {pm, "mmm dd yyyy", "Jan 05 2000"},
        {pm, "yyyymmdd", "20000105"},
        {pm, "hh:mm", "16:01"},
        {pm, "hh:mm:ss AMPM", "04:01:07 PM"},
        {pm, "mm/dd/yy hh:mm:ss AMPM", "01/05/00 04:01:07 PM"},
        {pm, "dd/mmm/yyyy hh:mm:ss AMPM", "05/Jan/2000 04:01:07 PM"},
        {am, "hh:mm:ss AMPM", "12:05:00 AM"},
        {am, "dd mmm yyyy", "24 Dec 2025"},
        {am, "dd-mmm-yyyy", "24-Dec-2025"},
        {am, "yymmdd", "251224"},
        {am, "m/d/yyyy", "12/24/2025"},
        {QDateTime(QDate(2026, 9, 1), QTime(12, 30)), "mmmm d, yyyy h:mm AMPM", "September 1, 2026 12:30 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDate(c.value, c.mask).toStdString(), c.expected) << c.mask;
    // A QDate alone is accepted as well as a QDateTime.
    EXPECT_EQ(formatDate(QDate(2025, 2, 3), "mm/dd/yyyy"), "02/03/2025");
    // Both an invalid QDateTime and an invalid QDate give empty text, not an error.
    EXPECT_EQ(formatDate(QDateTime(), "dd mmm yyyy"), "");
    EXPECT_EQ(formatDate(QDate(), "dd mmm yyyy"), "");
}

// val reads a leading number and ignores spaces and tabs between its characters: "1 2" gives 12,
// and "\t 4 5 .5" gives 45.5. It stops at the first other character, so "1,234" gives 1. An
// exponent with no digits is dropped, so "1e" gives 1, and text with no number gives 0.
TEST(Val, ReadsTheLeadingNumber)
{
    const std::pair<const char*, double> cases[] = {
        {"abc", 0},   {"12abc", 12},   {" 5", 5},      {".5", 0.5},   {"1 2", 12},   {"-3.25", -3.25},
        {"+7", 7},    {"1.2.3", 1.2},  {"", 0},        {"-", 0},      {"1e3", 1000}, {"2E-2x", 0.02},
        {"1e", 1},    {"1,234", 1},    {"\t 4 5 .5", 45.5},           {"- 5", -5},   {"0012", 12},
    };
    // EXPECT_DOUBLE_EQ allows a few units of last-place difference, which matters for parsed
    // values such as 0.02.
    for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(val(text), expected) << '"' << text << '"';
}

// Unlike val, the whole text must be a number, apart from surrounding spaces. Commas may group
// digits inside a number but not start one (",5"). A lone "." or a dangling "e" gives no value.
TEST(ToNumber, WholeTextOnly)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12", 12},        {" 5 ", 5},      {"-3.25", -3.25},  {"1,234.5", 1234.5}, {"12.", 12},
        {".5", 0.5},       {"+4", 4},       {"1e3", 1000},     {"", std::nullopt},  {"   ", std::nullopt},
        {".", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt}, {"1.2.3", std::nullopt},
        {"-", std::nullopt}, {"1e", std::nullopt}, {",5", std::nullopt}, {"N/A", std::nullopt},
    };
    // Comparing optionals checks both that a value exists and that it is equal.
    for (const auto& [text, expected] : cases) EXPECT_EQ(toNumber(text), expected) << '"' << text << '"';
}

TEST(ToDateTime, FormsTheProgramsStoreAndType)
{
    // The two-digit year cases below are worked out for a clock year of 2026.
    const testsupport::ScopedClock clock(2026);
    // Hour, minute and second default to 0, so date-only rows mean midnight.
    const auto dt = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return std::optional<QDateTime>(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
    };
    // Numeric slash dates are read month first, which is why "13/01/2026" fails. Impossible days,
    // hours above 23 and "13:00 PM" are refused rather than rolled over. A time alone lands on 30
    // Dec 1899.
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2025-12-24", dt(2025, 12, 24)},
        {"2025-12-24 16:01:07", dt(2025, 12, 24, 16, 1, 7)},
        {"2025-12-24T16:01:07", dt(2025, 12, 24, 16, 1, 7)},
        {"12/24/2025", dt(2025, 12, 24)},
        {"1/5/00", dt(2000, 1, 5)},
        // Two-digit years by the window about the clock's year (2026): 00-45, 46-99.
        {"01/05/29", dt(2029, 1, 5)},
        {"01/05/30", dt(2030, 1, 5)},
        {"01/05/45", dt(2045, 1, 5)},
        {"01/05/46", dt(1946, 1, 5)},
        {"01/05/99", dt(1999, 1, 5)},
        {"01/05/00 04:01:00 PM", dt(2000, 1, 5, 16, 1)},
        {"01/05/00 12:15:00 AM", dt(2000, 1, 5, 0, 15)},
        {"12/24/2025 10:30", dt(2025, 12, 24, 10, 30)},
        {"05/Jan/2000 4:01PM", dt(2000, 1, 5, 16, 1)},
        {"05-Jan-2000 16:01", dt(2000, 1, 5, 16, 1)},
        {"05/Jan/2000 16:01", dt(2000, 1, 5, 16, 1)},
        {"05 Jan 2000", dt(2000, 1, 5)},
        {"05 Jan 2000 16:01", dt(2000, 1, 5, 16, 1)},
        {"Jan 05 2000", dt(2000, 1, 5)},
        {"January 05, 2000", dt(2000, 1, 5)},
        {"6/10/2000", dt(2000, 6, 10)},
        {"16:01", dt(1899, 12, 30, 16, 1)},
        {"02/30/2026", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"13/01/2026", std::nullopt},
        {"12/24/2025 25:00", std::nullopt},
        {"12/24/2025 13:00 PM", std::nullopt},
        {"today", std::nullopt},
        {"tt", std::nullopt},
        {"", std::nullopt},
        {"12/24", std::nullopt},
        {"05/Jax/2000", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(toDateTime(text), expected) << '"' << text << '"';
}

// A time with no date gives no day, even though toDateTime accepts it. A year-0000 date also gives
// none.
TEST(ToDay, OnlyATextThatNamesADayIsOne)
{
    const std::pair<const char*, std::optional<QDate>> cases[] = {
        {"12/24/2025", QDate(2025, 12, 24)},
        {"12/24/2025 10:30", QDate(2025, 12, 24)},
        {"2025-12-24 16:01:07", QDate(2025, 12, 24)},
        {"05 Jan 2000", QDate(2000, 1, 5)},
        {"1899-12-30", QDate(1899, 12, 30)},
        // A time alone names no day (toDateTime puts it on 30 Dec 1899).
        {"16:01", std::nullopt},
        {"5:00:00", std::nullopt},
        {"4:01 PM", std::nullopt},
        {"5 PM", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"02/30/2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(toDay(text), expected) << '"' << text << '"';
}

TEST(FullYear, TwoDigitYearsFollowAWindowThatSlidesWithTheClockAndLongerYearsStand)
{
    // Each table fixes the clock year and lists fields with their full years. fullYear, toDay and
    // toDateTime must all agree on each field.
    for (const testsupport::YearTable& t : testsupport::kYearTables) {
        const testsupport::ScopedClock clock(t.clockYear);
        EXPECT_EQ(plat::currentYear(), t.clockYear);
        for (const testsupport::YearField& y : t.fields) {
            SCOPED_TRACE(QString("%1 in %2").arg(y.field).arg(t.clockYear).toStdString());
            const QString field = y.field;
            // The field's length counts, so "05" and "5" can resolve differently.
            EXPECT_EQ(fullYear(field.toInt(), int(field.size())), y.year);
            EXPECT_EQ(toDay("06/09/" + field), QDate(y.year, 6, 9));
            EXPECT_EQ(toDateTime("06/09/" + field + " 4:01 PM"), QDateTime(QDate(y.year, 6, 9), QTime(16, 1)));
        }
        // Under every table's clock year, a one-digit year of 5 gives 2005.
        EXPECT_EQ(fullYear(5, 1), 2005);
    }
    // From 1 January 2030 a "30" is this year, not 1930; the window's ends move
    // with the year, across a century too.
    struct Case { int clockYear, twoDigits, year; };
    // The window runs from 80 years before the clock year to 19 after. With a clock year of 2030,
    // 49 gives 2049 because it is within +19, while 50 would be 2050, past the window, so it gives
    // 1950. The same rule crosses centuries: with 2090, 9 gives 2109.
    const Case cases[] = {
        {2029, 29, 2029}, {2029, 30, 2030}, {2029, 48, 2048}, {2029, 49, 1949},
        {2030, 30, 2030}, {2030, 49, 2049}, {2030, 50, 1950},
        {2090, 9, 2109}, {2090, 10, 2010}, {2081, 0, 2100}, {2080, 0, 2000}, {1999, 18, 2018}, {1999, 19, 1919},
    };
    // Each case checks the pure function with an explicit year and fullYear under the clock at
    // that year.
    for (const Case& c : cases) {
        EXPECT_EQ(yearInWindow(c.twoDigits, c.clockYear), c.year) << c.twoDigits << " in " << c.clockYear;
        const testsupport::ScopedClock clock(c.clockYear);
        EXPECT_EQ(fullYear(c.twoDigits, 2), c.year) << c.twoDigits << " in " << c.clockYear;
    }
    // Values outside 0 to 99 are returned unchanged.
    EXPECT_EQ(yearInWindow(100, 2026), 100);
    EXPECT_EQ(yearInWindow(-1, 2026), -1);
}

TEST(IsoTexts, AsStoredInTheDatabase)
{
    EXPECT_EQ(isoDate(QDate(2025, 1, 5)), "2025-01-05");
    EXPECT_EQ(isoDateTime(QDateTime(QDate(2025, 1, 5), QTime(7, 8, 9))), "2025-01-05 07:08:09");
    // An invalid date gives empty text.
    EXPECT_EQ(isoDate(QDate()), "");
    // What formatDate writes reads back.
    const QDateTime t(QDate(1999, 11, 30), QTime(23, 59));
    EXPECT_EQ(toDateTime(isoDateTime(t)), t);
    // Reading "99" back as 1999 depends on the window around the real clock year, since no clock
    // is fixed in this test.
    EXPECT_EQ(toDateTime(formatDate(t, "mm/dd/yy hh:mm:ss AMPM")), t);
    // This mask drops the seconds, and t has none, so nothing is lost.
    EXPECT_EQ(toDateTime(formatDate(t, "dd/mmm/yyyy hh:mm")), t);
}

// Unlike formatNumber's away-from-zero rounding, halves go to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. Other fractions round to the nearest number, so -2.6 gives -3.
TEST(RoundHalfEven, HalvesGoToTheEvenNumber)
{
    const std::pair<double, long long> cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4, 2}, {2.6, 3}, {-2.6, -3}, {15, 15},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(roundHalfEven(v), expected) << v;
}

} // namespace
