#pragma once
// "Now" for the programs; tests set it so that nothing depends on the wall clock.
#include <QDate>
#include <QDateTime>

namespace plat {
QDateTime now();
QDate today();
// An invalid value returns to the real clock.
void setNowForTesting(const QDateTime& dt);
} // namespace plat
