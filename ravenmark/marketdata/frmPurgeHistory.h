#pragma once
// The history purge window: purges end-of-day and intraday history older than a
// number of days and keeps the purge settings of the start-up.
#include "platform/Forms.h"
#include "ravenmark/marketdata/fncPurgeSettings.h"
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace rk {

class frmPurgeHistory : public plat::Form {
    Q_OBJECT
public:
    frmPurgeHistory();

    void Form_Load() override;
    // While a purge runs the window stays: the purge runs inside its handler.
    void Form_Unload(bool& cancel) override;
    void optPurgeDays_Click(int index);
    void txtPurgeDays_Change();
    void txtPurgeDays_LostFocus();
    // False when the boxes were refused and nothing was stored.
    bool cmdApply_Click();
    void SSTab1_Click(int previousTab);
    void cmdClose_Click();
    void cmdCancel_Click();
    void cmdOK_Click();
    void cmdIRun_Click();

    // What the controls show.
    PurgeView view() const;

    QTabWidget* SSTab1 = nullptr;
    QLabel* Label1 = nullptr;
    std::array<QRadioButton*, 5> optPurgeDays{};
    QLineEdit* txtPurgeDays = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdOK = nullptr;
    QCheckBox* chkAutoPurgeEndOfDay = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtIntraday = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* cmdIRun = nullptr;
    QCheckBox* chkAutoPurgeIntraday = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showView(const PurgeView& v);
    void tickOption(int index);
    // Reports a refused day box (unless its leave check has just done so) and puts
    // the focus back into it.
    void refuse(QLineEdit* box);
    // Runs `purge` with both Purge Now buttons, OK, Cancel, Apply and both day boxes
    // off until it returns (a purge runs the window's events while it waits for the
    // file); a purge asked for meanwhile does not start.
    void runPurge(const std::function<void()>& purge);
    int currentTab_ = 0;
    bool purging_ = false;
    bool unloadAfterPurge_ = false;
};

} // namespace rk
