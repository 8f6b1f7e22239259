/*
 * Shows a progress bar and Cancel while the end-of-day download runs, and sets or reads the busy
 * text in panel 2 of the main window's status bar. Form_Load clears gDownloadStarted and starts
 * Timer1. Its first tick sets that flag, runs job to the end and hides the window. running_ keeps
 * later ticks and unloads out while the job runs. A confirmed Cancel sets gCancelRequested to -1,
 * clears the busy text, calls onCancel and hides.
 */
#include "ravenmark/marketdata/frmDownloadStatus.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/Prompter.h"
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace rk {

void SetBusyPanel(const QString& text)
{
    if (auto* w = frmGlimmerbay::instance()) w->setPanelText(2, text);
}

QString BusyPanel()
{
    auto* w = frmGlimmerbay::instance();
    return w ? w->panelText(2) : QString();
}

frmDownloadStatus::frmDownloadStatus() : plat::Form("frmDownloadStatus")
{
    // Fixed border, no control box: the window closes through Cancel or by itself.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Download Status");
    prgStatus = new QProgressBar(this);
    prgStatus->setObjectName("prgStatus");
    prgStatus->setTextVisible(false);
    // A range of 0 to 1 at value 0 keeps the bar empty until the first progress report.
    prgStatus->setRange(0, 1);
    prgStatus->setValue(0);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    placeTw(prgStatus, 240, 120, 4095, 255);
    placeTw(cmdCancel, 4800, 120, 1215, 330);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    setCancelButton(cmdCancel);   // asks before it stops the download
}

void frmDownloadStatus::Form_Load()
{
    // Cleared so that each new showing starts its job on the first tick.
    gDownloadStarted = 0;
    Timer1->start(downloadTiming().startDelayMs);
    SetBusyPanel("Downloading from internet");
    const QSize scr = screenTwips();
    const int w = 6150, h = 555 + 120;
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
}

void frmDownloadStatus::Form_Unload(bool& cancel)
{
    // Not under a running download; Cancel is the way to stop it.
    if (running_) cancel = true;
}

void frmDownloadStatus::Timer1_Timer()
{
    // A tick that comes after the job started, or while it runs, does nothing, so the job runs
    // once per showing.
    if (gDownloadStarted || running_) return;
    Timer1->stop();
    gDownloadStarted = -1;
    running_ = true;
    if (job) job();
    running_ = false;
    hide();
}

void frmDownloadStatus::cmdCancel_Click()
{
    if (plat::msgBox("Are you sure you want to cancel the download?", plat::vbQuestion | plat::vbYesNo, "Download")
        != plat::vbYes)
        return;
    gDownloadStarted = 0;
    gCancelRequested = -1;
    Timer1->stop();
    SetBusyPanel({});
    if (onCancel) onCancel();
    hide();
}

void frmDownloadStatus::setProgress(int value, int max)
{
    // The maximum is at least 1 and the value at most the maximum. setProgress(3, 0) gives a range
    // of 0 to 1 at value 1, a full bar; setProgress(7, 4) gives 4 of 4.
    prgStatus->setRange(0, std::max(1, max));
    prgStatus->setValue(std::min(value, prgStatus->maximum()));
}

} // namespace rk
