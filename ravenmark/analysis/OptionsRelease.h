#pragma once
// What the options view lets go of when a page goes (another page given, the window
// closed): the page's model with its cells, and the interfaces a screen reader was
// given for its cells. Freeing a page of a quarter of a million cells, or as many
// interfaces, at once holds the window's thread for a good part of a second; so they
// are freed here, at most kMostPerStep at a time, a step at a time on the event loop.
// The release is the application's, not the view's: a view that goes (its window
// closed) leaves what it let go of to be freed in steps all the same.
#include <QAccessible>
#include <QtGlobal>
#include <vector>

namespace rk {

class OptionsPageModel;

namespace OptionsRelease {

// The most cells (or interfaces) freed in one step.
inline constexpr int kMostPerStep = 2000;

// Takes the model (out of every view, no parent), frees its cells in steps, then it.
void addPage(OptionsPageModel* model);
// Deletes the interfaces in steps (the accessibility layer's, registered, of no object).
void addInterfaces(std::vector<QAccessible::Id> ids);

// The cells and interfaces still to free; the most freed in one step so far, and the
// steps taken (for the tests and the benchmark).
qsizetype pending();
int mostInOneStep();
qint64 steps();

} // namespace OptionsRelease

} // namespace rk
