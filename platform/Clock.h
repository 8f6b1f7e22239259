#pragma once
// "Now" for the programs; tests set it so that nothing depends on the wall clock.
#include <QDate>
#include <QDateTime>

namespace plat {
QDateTime now();
QDate today();
// The year of today(), cheap enough to ask once per date read: the wall clock's
// year is looked up again at most once a second.
int currentYear();
// An invalid value returns to the real clock.
void setNowForTesting(const QDateTime& dt);
// The value set for tests; invalid while the real clock runs.
QDateTime nowForTesting();
} // namespace plat
