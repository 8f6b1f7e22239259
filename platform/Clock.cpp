/*
 * Gives "now" from the value tests set while it is valid, else from the wall clock; currentYear
 * keeps each thread's year and looks up the calendar again only once time() reports another
 * second.
 */
#include "platform/Clock.h"
#include <ctime>

namespace plat {
namespace {
QDateTime& fixedNow()
{
    static QDateTime dt;
    return dt;
}
// The year of fixedNow(), 0 while the real clock runs.
int& fixedYear()
{
    static int y = 0;
    return y;
}
} // namespace

QDateTime now() { return fixedNow().isValid() ? fixedNow() : QDateTime::currentDateTime(); }
QDate today() { return now().date(); }

int currentYear()
{
    if (const int y = fixedYear()) return y;
    thread_local std::time_t checked = -1;
    thread_local int year = 0;
    const std::time_t t = std::time(nullptr);
    // A year of 0 forces the first look even when time() fails and returns -1, the starting value
    // of checked.
    if (t != checked || year == 0) {
        checked = t;
        year = QDate::currentDate().year();
    }
    return year;
}

void setNowForTesting(const QDateTime& dt)
{
    fixedNow() = dt;
    fixedYear() = dt.isValid() ? dt.date().year() : 0;
}

QDateTime nowForTesting() { return fixedNow(); }
} // namespace plat
