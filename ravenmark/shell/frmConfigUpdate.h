#pragma once
// "Ravenmark Configuration Update": checks the publisher's FTP server for new broker
// configuration files and applies them (fncConfigUpdate). Shown modally at start-up
// while Prompts\P2 is "0", and from Tools > Configuration update.
#include "platform/Forms.h"
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plat {
class Transfer;
}

namespace rk {

class frmConfigUpdate : public plat::Form {
    Q_OBJECT
public:
    frmConfigUpdate();
    ~frmConfigUpdate() override;

    void Form_Load() override;
    // The window stays while a transfer runs.
    void Form_Unload(bool& cancel) override;
    void chkRemind_Click();
    void cmdClose_Click();
    void cmdGetUpdate_Click();
    // True while the check or the update runs (buttons disabled).
    bool busy() const { return busy_; }

    QLabel* Label1 = nullptr;
    QCheckBox* chkRemind = nullptr;
    QPushButton* cmdGetUpdate = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    void setBusy(bool on);
    void reportError(int number, const QString& folder);

    std::unique_ptr<plat::Transfer> Inet1;
    bool busy_ = false;
    bool busyCursor_ = false;
};

} // namespace rk
