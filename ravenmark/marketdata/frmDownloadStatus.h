#pragma once
// The download status window: shown modally by the download window, it starts the
// end-of-day download once per showing (after a short delay, so the window is up
// first), shows its progress, and offers Cancel.
#include "platform/Forms.h"
#include <functional>

class QProgressBar;
class QPushButton;
class QTimer;

namespace rk {

class frmDownloadStatus : public plat::Form {
    Q_OBJECT
public:
    frmDownloadStatus();

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    // Starts the job once per showing; a tick while it runs does nothing. The window
    // hides itself (ending its modal showing) when the job returns.
    void Timer1_Timer();
    // Asks, then requests the cancel, stops the transfer through onCancel and hides.
    void cmdCancel_Click();

    // What the first tick runs (the download), and how Cancel stops its transfer.
    std::function<void()> job;
    std::function<void()> onCancel;
    void setProgress(int value, int max);

    QProgressBar* prgStatus = nullptr;
    QPushButton* cmdCancel = nullptr;
    QTimer* Timer1 = nullptr;

private:
    bool running_ = false;
};

// Panel 2 of the main window's status bar (nothing when the main window is not open).
void SetBusyPanel(const QString& text);
QString BusyPanel();

} // namespace rk
