#pragma once
// How quote-sim's answers write a market quote's numbers, dates and times.
#include "tools/quote-sim/DemoMarket.h"
#include <cmath>
#include <cstdio>
#include <string>

namespace quotesim::text {

// A price: to the cent, below 1 to four decimals.
inline std::string money(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, std::fabs(v) < 1 && v != 0 ? "%.4f" : "%.2f", v);
    return b;
}

// Always to the cent, as broker and options pages write their prices.
inline std::string twoPlaces(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// A change with its sign, to the cent (to four decimals for a price below 1).
inline std::string signedChange(double change, double price)
{
    char b[32];
    std::snprintf(b, sizeof b, price < 1 ? "%+.4f" : "%+.2f", change);
    return b;
}

// 12/15/2026 and 15/12/2026.
inline std::string monthFirst(const CivilDay& d)
{
    char b[16];
    std::snprintf(b, sizeof b, "%d/%d/%d", d.month, d.day, d.year);
    return b;
}
inline std::string dayFirst(const CivilDay& d)
{
    char b[16];
    std::snprintf(b, sizeof b, "%d/%d/%d", d.day, d.month, d.year);
    return b;
}

// 4:01PM and 16:01.
inline std::string time12(int hour, int minute)
{
    char b[16];
    std::snprintf(b, sizeof b, "%d:%02d%s", (hour + 11) % 12 + 1, minute, hour < 12 ? "AM" : "PM");
    return b;
}
inline std::string time24(int hour, int minute)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", hour, minute);
    return b;
}

} // namespace quotesim::text
