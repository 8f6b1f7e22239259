#pragma once
// A screen reader switched on for a test (and for a benchmark), as a desktop's
// accessibility bridge switches it on when a reader runs: Qt's platform accessibility
// made active, so that QAccessible::isActive() holds and the item views tell the
// accessibility layer of every change to their models (a view that lets go of its
// model then has the interfaces of its cells deleted). QAccessible::setActive alone
// only tells Qt's observers; the offscreen platform has no bridge to do it.
namespace testsupport {

class ScreenReaderOn {
public:
    ScreenReaderOn();    // on (QAccessible::isActive() holds)
    ~ScreenReaderOn();   // off again
    ScreenReaderOn(const ScreenReaderOn&) = delete;
    ScreenReaderOn& operator=(const ScreenReaderOn&) = delete;
};

} // namespace testsupport
