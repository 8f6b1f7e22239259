#pragma once
// The year fields that every reader of outside dates must take alike: two-digit
// years on both sides of the turn of the window that slides with the clock (80
// years back, 19 ahead of the current year), and four-digit years as written, for
// a clock in 2026 and one in 2031.
#include "platform/Clock.h"
#include <span>

namespace testsupport {

struct YearField {
    const char* field;   // as the date text holds it
    int year;            // the year it names
};

inline constexpr YearField kYearFields2026[] = {
    {"00", 2000}, {"29", 2029}, {"30", 2030}, {"45", 2045}, {"46", 1946}, {"99", 1999},
    {"1929", 1929}, {"1999", 1999}, {"2000", 2000}, {"2030", 2030},
};
inline constexpr YearField kYearFields2031[] = {
    {"00", 2000}, {"30", 2030}, {"46", 2046}, {"50", 2050}, {"51", 1951}, {"99", 1999},
    {"1930", 1930}, {"2051", 2051},
};

struct YearTable {
    int clockYear;                      // the year the clock is set to
    std::span<const YearField> fields;
};
inline constexpr YearTable kYearTables[] = {{2026, kYearFields2026}, {2031, kYearFields2031}};

// Sets the clock for a scope (to 1 January of `year`, or to a given moment) and
// puts back what it was.
class ScopedClock {
public:
    explicit ScopedClock(int year) : ScopedClock(QDateTime(QDate(year, 1, 1), QTime(9, 30))) {}
    explicit ScopedClock(const QDateTime& now) : before_(plat::nowForTesting()) { plat::setNowForTesting(now); }
    ~ScopedClock() { plat::setNowForTesting(before_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    QDateTime before_;
};

} // namespace testsupport
