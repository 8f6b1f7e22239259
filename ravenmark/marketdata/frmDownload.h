#pragma once
// The download window: the markets of the end-of-day download (eleven boxes in
// three region groups, kept in Config\Download), the kind of download (end-of-day
// quotes, symbol update, software update), Run and Close.
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "ravenmark/marketdata/fncSymbolUpdate.h"
#include "platform/Forms.h"
#include "platform/Transfer.h"
#include <QString>
#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace rk {

class frmDownload : public plat::Form {
    Q_OBJECT
public:
    frmDownload();

    // Restores the boxes from Config\Download; with the command line "-d" the window
    // stays hidden and runs the end-of-day download before the load returns.
    void Form_Load() override;
    // Kept open while a job runs (a cancel is requested instead).
    void Form_Unload(bool& cancel) override;

    // A box changed by the user: the region rule, then the choice is saved.
    void chkMarket_Click(int box);
    void SaveMarketChoices();
    void optDaily_MouseUp();
    void optSymbolUpdate_Click();
    void optSoftwareUpdate_Click();
    // Run. Does nothing while a job of an earlier Run is still going.
    void cmdOK_Click();
    // Close: while a job runs it requests the job's cancel and keeps the window.
    void cmdCancel_Click();

    MarketBoxes boxes() const;
    bool jobRunning() const { return jobRunning_; }
    // Whether the last Run's download and load both worked (the "-d" exit status).
    bool lastRunSucceeded() const { return lastRunOk_; }
    DownloadResult lastDownload() const { return lastDownload_; }
    SymbolUpdateResult lastSymbolUpdate() const { return lastSymbolUpdate_; }

    std::array<QCheckBox*, kMarketBoxCount> chk{};
    QCheckBox *chkNYSE = nullptr, *chkNASDAQ = nullptr, *chkAmex = nullptr, *chkSP500 = nullptr, *chkOTC = nullptr,
              *chkMutualFunds = nullptr, *chkASX = nullptr, *chkCDNX = nullptr, *chkToronto = nullptr,
              *chkLondon = nullptr, *chkNZ = nullptr;
    QGroupBox *fraMarketOrIndex = nullptr, *frmCanada = nullptr, *frmASX = nullptr, *Frame1 = nullptr, *fraType = nullptr;
    QRadioButton *optDaily = nullptr, *optSymbolUpdate = nullptr, *optSoftwareUpdate = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;
    plat::Transfer Inet1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void setBoxes(const MarketBoxes& b);
    void setBoxesEnabled(bool on);
    void runEndOfDay();
    void runSymbolUpdate();
    bool jobRunning_ = false;
    bool lastRunOk_ = false;
    DownloadResult lastDownload_;
    SymbolUpdateResult lastSymbolUpdate_;
};

// The load that follows a complete download (the quote-file load unless replaced).
using QuoteFileLoader = std::function<bool(bool london)>;
void SetQuoteFileLoaderForTesting(QuoteFileLoader loader);   // empty restores the real load

// The unattended run answers every message box itself: each text goes to the sink
// (standard error unless replaced) and the box takes its default button.
void SetUnattendedMessageSinkForTesting(std::function<void(const QString&)> sink);   // empty: standard error

// The "-d" run: opens the download window hidden, which downloads and loads the day
// for the stored markets. True when both the download and the load worked.
bool RunUnattendedDownload();

} // namespace rk
