/*
 * Builds the Quick Start dialog. Twelve word-wrapped instruction labels are placed in twips, and
 * FitLabels then lets any label that needs more height grow and push the labels beneath it down.
 * The buttons print the window, open the free-data page from FreeDataUrl, or unload the dialog.
 */
#include "ravenmark/shell/frmQuickStart.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncGoToSite.h"
#include "platform/PlainText.h"
#include "platform/Install.h"
#include "platform/Print.h"
#include "platform/TwipsFace.h"
#include <QLabel>
#include <QPushButton>

namespace rk {

frmQuickStart::frmQuickStart() : plat::Form("frmQuickStart")
{
    setWindowTitle("Quick Start");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // One row per label: left, top, width and height in twips, then the label's text.
    struct L { int left, top, w, h; QString text; };
    const L ls[] = {
        {2400, 120, 2535, 375, "Want a Quick Start?"},
        {480, 720, 6375, 615,
         "Get 1 year of end of day quote data for the S&P 500 FREE!  Just press the Get Free Quote Data button "
         "below.  You will be taken to a web site that offers 1 year of S&P 500 quote data free of charge."},
        {480, 1440, 6495, 615,
         "When you arrive at the site, just click the \"Get Full Set\" button. That will start a download of the "
         "free quote data.  When the download is complete, unzip the file to a temporary directory."},
        {480, 1920, 6255, 615,
         "Once unzipped, choose Import/Export on the File menu in Ravenmark. Select the Import option.  The data "
         "should be imported by setting up as follows:"},
        {1320, 2520, 975, 255, "Field order:"},
        {1320, 2880, 975, 1335, "Date\nSymbol\nOpen\nHigh\nLow\nClose\nVolume"},
        {2760, 2520, 975, 255, "Date format:"},
        {2760, 2880, 975, 255, "yyyymmdd"},
        {4320, 2520, 975, 255, "Delimiter:"},
        {4320, 2880, 735, 255, "comma"},
        {4320, 3240, 2055, 1215,
         "NOTE:  The default is the comma (,).  Take the default. Do not enter the word Comma.  The character (,) "
         "should be used."},
        {600, 4440, 6255, 975,
         "Once setup, press the Run button.  You'll be prompted for the location of the file to import. Select the "
         "file from the location you unzipped the file to.  That's it! Your free quote data will be imported and "
         "you'll have immediate access to data for graphing and analysis.\n"
         "NOTE THAT THE IMPORT MAY TAKE UP TO SEVERAL HOURS."},
    };
    // Slot 0 of labels stays null, so labels[1] to labels[12] match the object names Label1 to
    // Label12.
    for (int i = 0; i < 12; ++i) {
        auto* l = new plat::Label(ls[i].text, this);
        l->setObjectName(QString("Label%1").arg(i + 1));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        placeTw(l, ls[i].left, ls[i].top, ls[i].w, ls[i].h);
        labels[i + 1] = l;
    }
    // The first label is the heading, larger and green, and it has to be styled before FitLabels
    // measures it.
    labels[1]->setFont(plat::twipsFont(13.5));
    QPalette green = labels[1]->palette();
    green.setColor(QPalette::WindowText, QColor(0, 0x80, 0));   // &H00008000&
    labels[1]->setPalette(green);

    // FitLabels must run after the fonts are set, because heightForWidth measures the text in the
    // label's current font.
    FitLabels();

    cmdPrint = new QPushButton("&Print these instructions", this);
    cmdPrint->setObjectName("cmdPrint");
    placeTw(cmdPrint, 480, 5520, 1935, 375);
    cmdGetFreeQuoteData = new QPushButton("&Get Free Quote Data", this);
    cmdGetFreeQuoteData->setObjectName("cmdGetFreeQuoteData");
    placeTw(cmdGetFreeQuoteData, 2640, 5520, 1935, 375);
    Command1 = new QPushButton("&Close", this);
    Command1->setObjectName("Command1");
    placeTw(Command1, 4800, 5520, 1935, 375);
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdGetFreeQuoteData, &QPushButton::clicked, this, [this] { cmdGetFreeQuoteData_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    setCancelButton(Command1);
}

void frmQuickStart::FitLabels()
{
    // Each paragraph keeps its place and width. One whose lines need more height
    // than it was given takes it, and a paragraph below it in the same column
    // moves down just enough to start under its last line.
    const int gap = plat::twipsToPx(60);
    // Labels are taken in table order, so a label pushed down by an earlier one is measured later
    // at its new place and can push the labels after it in turn.
    for (int i = 1; i <= 12; ++i) {
        QLabel* l = labels[i];
        const int need = l->heightForWidth(l->width());
        // A label only grows; one that already has spare height keeps it.
        if (need > l->height()) l->resize(l->width(), need);
        for (int j = i + 1; j <= 12; ++j) {
            QLabel* below = labels[j];
            // Two labels share a column when their horizontal spans overlap: "Field order:" at
            // 1320 and its list below it at 1320 do, while "Date format:" at 2760 does not.
            const bool sameColumn = below->x() < l->x() + l->width() && l->x() < below->x() + below->width();
            const int free = l->y() + need + gap;   // where the next text may start
            // With l at y 48, need 60 and gap 4, free is 112: a label below at y 96 moves to 112,
            // and one at 120 stays put. A label is never moved up.
            if (sameColumn && below->y() >= l->y() && below->y() < free) below->move(below->x(), free);
        }
    }
}

void frmQuickStart::Form_Load()
{
    // Replaces the constructor's "&Close" caption with "Close".
    Command1->setText("Close");
    const int w = 7245, h = 6090;
    // The third argument puts the top at screen height minus h minus 750 twips. On a screen 11520
    // twips high that is 11520 − 6090 − 750 = 4680.
    placeWindowTw(this, w, h, screenTwips().height() - h - 750);
}

// When services.ini gives no "FreeData" host for gAppPath, GLB_FREE_DATA_URL is used, and
// "/stocks/" is appended in both cases.
QString frmQuickStart::FreeDataUrl()
{
    QString host = plat::serviceUrl(gAppPath, "FreeData");
    if (host.isEmpty()) host = GLB_FREE_DATA_URL;
    return host + "/stocks/";
}

void frmQuickStart::cmdPrint_Click()
{
    // The window's image on the default printer.
    plat::printWindowImage(this, gAppName);
}

void frmQuickStart::cmdGetFreeQuoteData_Click()
{
    // Opens the page with this dialog as the parent.
    GoToSite(this, FreeDataUrl());
}

void frmQuickStart::Command1_Click()
{
    // Esc reaches this too, because Command1 is the cancel button.
    plat::Forms::unload(this);
}

} // namespace rk
