/*
 * An about box: the constructor builds a frameless dialog whose gradient label holds the OK
 * button. Form_Load, which needs that label to exist, sizes the window, sets a small font and
 * fills the label with text built from the program version and version date. OK unloads the form.
 */
#include "ravenmark/frmHelpAbout.h"
#include "ravenmark/FormUtil.h"
#include "ravenmark/Global.h"
#include "platform/Format.h"
#include <QLabel>
#include <QPushButton>

namespace rk {

frmHelpAbout::frmHelpAbout() : plat::Form("frmHelpAbout")
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    Picture1 = new QLabel(this);
    Picture1->setObjectName("Picture1");
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setAutoFillBackground(true);
    Picture1->setStyleSheet("QLabel#Picture1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                            "stop:0 #e8eef6, stop:1 #b8c8dc); color: black; }");
    placeTw(Picture1, 0, 0, 6855, 5415);
    cmdOK = new QPushButton("&OK", Picture1);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setStyleSheet("background-color: #FFE0C0;");   // &H00C0E0FF& is BGR
    placeTw(cmdOK, 5280, 4800, 1335, 330);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

QString frmHelpAbout::AboutText(const QString& version, const QString& versionDate)
{
    // Major and minor version from the version text ("4.41").
    QString major = version.section('.', 0, 0), minor = version.section('.', 1, 1);
    QString date;
    // When versionDate does not convert, date stays empty and the first line ends right after the
    // dash.
    if (auto d = plat::toDateTime(versionDate)) date = plat::formatDate(d->date(), "mmmm dd, yyyy");
    return "\n   Ravenmark " + major + "." + minor + " - " + date + "\n"
           "   Stock and mutual fund watch for one user. All quotes are delayed.\n"
           "   Published by the Ravenmark developers.";
}

void frmHelpAbout::Form_Load()
{
    QSize scr = screenTwips();
    // The third value is half the spare screen height: for example, a 11520-twip screen gives
    // (11520 - 5430) / 2 = 3045.
    placeWindowTw(this, 6870, 5430, (scr.height() - 5430) / 2);
    QFont f = Picture1->font();
    f.setPointSize(6);
    f.setBold(false);
    Picture1->setFont(f);
    Picture1->setText(AboutText(kProgramVersion, gVersionDate));
}

void frmHelpAbout::cmdOK_Click()
{
    plat::Forms::unload(this);
}

} // namespace rk
