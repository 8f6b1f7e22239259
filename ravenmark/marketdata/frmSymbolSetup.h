#pragma once
// "Symbol Update" ("Initial Symbol Load" on the first run): the user ticks the
// market symbol lists and Run loads them into Symbol (fncSymbolLists), in their
// fixed order with the S&P 500 last; the Cancel button stops a run, Download Update
// leads to the download window's symbol update.
#include "platform/Forms.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include <QList>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rk {

class frmSymbolSetup : public plat::Form {
    Q_OBJECT
public:
    frmSymbolSetup();
    ~frmSymbolSetup() override;

    // Centres the window and sets its mode by the first-run flag.
    void Form_Load() override;
    // The title-bar close acts as the Close button (as Cancel during a run).
    void Form_Unload(bool& cancel) override;

    void cmdOK_Click();          // Run
    void cmdCancel_Click();      // Continue, Close, or Cancel during a run
    void cmdGetUpdate_Click();   // Download Update
    void EnableMarketChoices(bool enabled);

    // True from Run until its loop has returned.
    bool running() const { return runActive_; }
    // The tag of the list being loaded (the last one a run reached).
    QString currentList() const { return listTag_; }
    // What the last run did, list by list.
    const QList<SymbolListResult>& lastRun() const { return lastRun_; }

    QGroupBox *grpUS = nullptr, *grpIndices = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QCheckBox *chkNYSE = nullptr, *chkNASDAQ = nullptr, *chkAMEX = nullptr, *chkOTC = nullptr, *chkASX = nullptr,
              *chkNZ = nullptr, *chkToronto = nullptr, *chkCDNX = nullptr, *chkLondon = nullptr,
              *chkLoadSP500Symbols = nullptr;
    QPushButton *cmdGetUpdate = nullptr, *cmdCancel = nullptr, *cmdOK = nullptr;
    QLineEdit* txtResults = nullptr;

private:
    // The check box of each list, in the order of SymbolLists().
    std::array<QCheckBox*, 10> listBox_{};
    void setRunning(bool on);
    void toIdle();
    QString listTag_;
    bool runActive_ = false;         // Run's loop is on the stack
    bool closeAfterRun_ = false;     // Close pressed while the loop was still unwinding
    QList<SymbolListResult> lastRun_;
};

// The load's time between two yields, for tests (0: after every row); a negative
// value restores the default.
void SetSymbolLoadYieldMsForTesting(int ms);

} // namespace rk
