#pragma once
// The year fields that every reader of outside dates must take alike: two-digit
// years on both sides of the turn at 30, and four-digit years as written.
namespace testsupport {

struct YearField {
    const char* field;   // as the date text holds it
    int year;            // the year it names
};

inline constexpr YearField kYearFields[] = {
    {"00", 2000}, {"29", 2029}, {"30", 1930}, {"99", 1999},
    {"1929", 1929}, {"1999", 1999}, {"2000", 2000}, {"2030", 2030},
};

} // namespace testsupport
