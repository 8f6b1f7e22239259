#pragma once
// The one face of the windows laid out in twips. Their places and sizes were drawn
// for an 8-point sans-serif face at 96 dots per inch, 11 pixels high; every program
// installs it once at start and no window picks a face of its own.
#include <QFont>

class QApplication;

namespace plat {

// The layouts' face: 11 pixels, sans serif, not bold.
QFont twipsFont();
// The same face at a point size of the layouts (8.25 for the usual text, 13.5 for a
// heading), turned into pixels at 96 dots per inch so it measures the same on every
// screen; bold when asked.
QFont twipsFont(double points, bool bold = false);
// Makes the layouts' face the application's default font.
void applyTwipsFace(QApplication& app);

} // namespace plat
