#include "ravenmark/shell/frmHelpAbout.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "platform/PlainText.h"
#include "platform/Format.h"
#include "platform/TwipsFace.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>

namespace rk {

namespace {
// The About picture: the product's name over a price line, on a light ground that
// leaves the top of the panel free for the printed lines.
QPixmap AboutPicture(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
    ground.setColorAt(1, QColor(0xb8, 0xc8, 0xdc));
    p.fillRect(pm.rect(), ground);

    // A price line across the lower half, with its area shaded.
    const int w = size.width(), h = size.height();
    const double ys[] = {0.80, 0.74, 0.77, 0.66, 0.70, 0.58, 0.62, 0.52, 0.56, 0.45, 0.50, 0.40};
    QPainterPath line;
    for (int i = 0; i < 12; ++i) {
        QPointF pt(w * i / 11.0, h * ys[i]);
        if (i == 0) line.moveTo(pt); else line.lineTo(pt);
    }
    QPainterPath area = line;
    area.lineTo(w, h);
    area.lineTo(0, h);
    area.closeSubpath();
    p.fillPath(area, QColor(0x40, 0x70, 0xa8, 60));
    p.setPen(QPen(QColor(0x20, 0x50, 0x90), 2));
    p.drawPath(line);

    // The name and what it is, in the middle of the panel.
    QFont title = plat::twipsFont(24, true);
    p.setFont(title);
    p.setPen(QColor(0x10, 0x28, 0x48));
    const QRect middle(0, h * 30 / 100, w, h * 16 / 100);
    p.drawText(middle, Qt::AlignCenter, QStringLiteral("Ravenmark"));
    p.setFont(plat::twipsFont(10));
    p.drawText(middle.translated(0, middle.height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Stock and mutual fund watch"));
    p.setPen(QColor(0x60, 0x70, 0x80));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}
} // namespace

frmHelpAbout::frmHelpAbout() : plat::Form("frmHelpAbout")
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    Picture1 = new plat::Label(this);
    Picture1->setObjectName("Picture1");
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setAutoFillBackground(true);
    placeTw(Picture1, 0, 0, 6855, 5415);
    QPalette pal = Picture1->palette();
    pal.setBrush(QPalette::Window, QBrush(AboutPicture(Picture1->size())));
    pal.setColor(QPalette::WindowText, Qt::black);
    Picture1->setPalette(pal);
    cmdOK = new QPushButton("&OK", Picture1);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setStyleSheet("background-color: #FFE0C0;");   // &H00C0E0FF& is BGR
    placeTw(cmdOK, 5280, 4800, 1335, 330);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    cmdOK->setDefault(true);
    setCancelButton(cmdOK);
}

QString frmHelpAbout::AboutText(const QString& version, const QString& versionDate)
{
    // Major and minor version from the version text ("4.41").
    QString major = version.section('.', 0, 0), minor = version.section('.', 1, 1);
    QString date;
    if (auto d = plat::toDateTime(versionDate)) date = plat::formatDate(d->date(), "mmmm dd, yyyy");
    return "\n   Ravenmark " + major + "." + minor + " - " + date + "\n"
           "   Stock and mutual fund watch for one user. All quotes are delayed.\n"
           "   Published by the Ravenmark developers.";
}

void frmHelpAbout::Form_Load()
{
    QSize scr = screenTwips();
    placeWindowTw(this, 6870, 5430, (scr.height() - 5430) / 2);
    // The lines are printed in the layouts' face, large enough to read on the picture.
    Picture1->setFont(plat::twipsFont(8.25, false));
    Picture1->setText(AboutText(kProgramVersion, gVersionDate));
}

void frmHelpAbout::cmdOK_Click()
{
    plat::Forms::unload(this);
}

} // namespace rk
