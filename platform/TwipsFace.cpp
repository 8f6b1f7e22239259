#include "platform/TwipsFace.h"
#include <QApplication>
#include <cmath>

namespace plat {

QFont twipsFont(double points, bool bold)
{
    QFont f;
    // Liberation Sans is installed with the suite and measures as the face the
    // layouts were drawn for; the others stand in on machines without it.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                   QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    f.setBold(bold);
    return f;
}

QFont twipsFont() { return twipsFont(8.25); }

void applyTwipsFace(QApplication& app)
{
    (void)app;
    QApplication::setFont(twipsFont());
}

} // namespace plat
