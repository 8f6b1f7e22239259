/*
 * Paints the program's icon in code. One routine draws the same design on a 32-unit grid at any
 * pixel size, and ProgramIcon gathers six such sizes into one icon.
 */
#include "ravenmark/shell/ProgramIcon.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace rk {

namespace {

QPixmap drawn(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // At 16 pixels s is 0.5, and at 128 it is 4, so the grid always fills the pixmap exactly.
    const double s = size / 32.0;   // drawn on a 32 x 32 grid
    p.scale(s, s);

    // The square.
    QLinearGradient face(0, 0, 0, 32);
    face.setColorAt(0, QColor(0x2c, 0x4f, 0x86));
    face.setColorAt(1, QColor(0x12, 0x24, 0x44));
    p.setPen(QPen(QColor(0x0a, 0x16, 0x2c), 1));
    p.setBrush(face);
    // The half-unit inset keeps the 1-unit border inside the pixmap; a square at 0,0 would lose
    // half its outline at the edges.
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);

    // The axes of a chart.
    p.setPen(QPen(QColor(0xc8, 0xd4, 0xe8), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(6, 26));
    p.drawLine(QPointF(6, 26), QPointF(27, 26));

    // The prices: up and down, and up at the end, with an arrow head.
    QPainterPath line;
    line.moveTo(8, 22);
    line.lineTo(12, 16);
    line.lineTo(16, 19);
    line.lineTo(20, 11);
    line.lineTo(25, 7);
    p.setPen(QPen(QColor(0xf5, 0xc2, 0x42), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    QPainterPath head;
    head.moveTo(27.5, 5);
    head.lineTo(21.5, 6.2);
    head.lineTo(25.8, 10.5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf5, 0xc2, 0x42));
    p.drawPath(head);
    return pm;
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // QIcon uses the closest of these pixmaps for each size it is asked for.
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawn(size));
    return icon;
}

} // namespace rk
