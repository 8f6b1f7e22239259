#include "tests/support/ScreenReader.h"
#include <QAccessible>

// Qt's own functions that switch its platform accessibility (declared in Qt's private
// headers, which the build does not use), called by their exported names: the
// application's platform integration, its accessibility (the platforms without a
// bridge of their own keep the one of the base class), and its setActive, which is
// what a bridge calls when a screen reader comes.
class QPlatformIntegration;
class QPlatformAccessibility;
extern QPlatformIntegration* gRkPlatformIntegration __asm__("_ZN22QGuiApplicationPrivate20platform_integrationE");
QPlatformAccessibility* rkPlatformAccessibility(const QPlatformIntegration* integration) __asm__(
    "_ZNK20QPlatformIntegration13accessibilityEv");
void rkSetPlatformAccessibilityActive(QPlatformAccessibility* accessibility, bool active) __asm__(
    "_ZN22QPlatformAccessibility9setActiveEb");

namespace testsupport {

namespace {

void setActive(bool on)
{
    if (!gRkPlatformIntegration) return;
    if (QPlatformAccessibility* a = rkPlatformAccessibility(gRkPlatformIntegration))
        rkSetPlatformAccessibilityActive(a, on);
}

} // namespace

ScreenReaderOn::ScreenReaderOn() { setActive(true); }
ScreenReaderOn::~ScreenReaderOn() { setActive(false); }

} // namespace testsupport
