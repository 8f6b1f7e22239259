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
    // While the check or the update runs, the window stops it and closes once it
    // has ended (nothing installed).
    void Form_Unload(bool& cancel) override;
    void chkRemind_Click();
    // While the check or the update runs: stops it, installing nothing, and closes.
    void cmdClose_Click();
    void cmdGetUpdate_Click();
    // True while the check or the update runs (Check Now disabled; the close button,
    // whatever its caption, stops it).
    bool busy() const { return busy_; }

    QLabel* Label1 = nullptr;
    QCheckBox* chkRemind = nullptr;
    QPushButton* cmdGetUpdate = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    void setBusy(bool on);
    void reportError(int number, const QString& folder, const QString& name = {}, qsizetype listed = 0);
    // Ends a command that the user stopped: no box; the window closes.
    void endStopped();

    std::unique_ptr<plat::Transfer> Inet1;
    bool busy_ = false;
    bool busyCursor_ = false;
    bool closeWhenStopped_ = false;
};

} // namespace rk
