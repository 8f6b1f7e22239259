#include "platform/Clock.h"

namespace plat {
namespace {
QDateTime& fixedNow()
{
    static QDateTime dt;
    return dt;
}
} // namespace

QDateTime now() { return fixedNow().isValid() ? fixedNow() : QDateTime::currentDateTime(); }
QDate today() { return now().date(); }
void setNowForTesting(const QDateTime& dt) { fixedNow() = dt; }
} // namespace plat
