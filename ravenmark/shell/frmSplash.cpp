/*
 * Builds the two start-up windows: a frameless splash that paints a blue gradient with the
 * program's name and tagline, and a titled busy window whose only content is a frameless,
 * read-only text line. On Form_Load each sizes itself in twips and passes a value taken from the
 * screen's height.
 */
#include "ravenmark/shell/frmSplash.h"
#include "ravenmark/shell/FormUtil.h"
#include "platform/TwipsFace.h"
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>

namespace rk {

frmSplash::frmSplash() : plat::Form("frmSplash")
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool);
}

void frmSplash::Form_Load()
{
    const int w = 6270, h = 4725;
    QSize scr = screenTwips();
    // Half the spare height: a screen 11520 twips tall gives (11520 - 4725) / 2 = 3397.
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
}

void frmSplash::paintEvent(QPaintEvent*)
{
    // The product picture.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 40, 72));
    g.setColorAt(1, QColor(40, 96, 140));
    p.fillRect(rect(), g);
    p.setPen(QColor(235, 240, 248));
    p.setFont(plat::twipsFont(28, true));
    // The box loses its bottom fifth, so the centred name sits above the tagline drawn below.
    p.drawText(rect().adjusted(0, 0, 0, -height() / 5), Qt::AlignCenter, "Ravenmark");
    p.setFont(plat::twipsFont(10));
    p.drawText(rect().adjusted(0, height() / 3, 0, 0), Qt::AlignCenter, "Stock and mutual fund watch");
}

frmPleaseWait::frmPleaseWait() : plat::Form("frmPleaseWait")
{
    setWindowTitle("Working . . .");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Text1 = new QLineEdit(this);
    Text1->setObjectName("Text1");
    Text1->setFrame(false);
    Text1->setReadOnly(true);
    // The window's own colour makes the read-only field read as a label.
    Text1->setStyleSheet("QLineEdit { background: palette(window); }");
    placeTw(Text1, 120, 120, 4335, 255);
}

void frmPleaseWait::Form_Load()
{
    const int w = 4635, h = 585;
    QSize scr = screenTwips();
    // A third of the spare height, not the splash's half.
    placeWindowTw(this, w, h, (scr.height() - h) / 3);
}

} // namespace rk
