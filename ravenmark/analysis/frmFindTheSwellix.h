#pragma once
// The Find the Swellix window: the markets, the leg bands, the cycle count and the
// date range of the swing-cycle analysis, every choice kept in section "Config" as it
// is made; Analyze runs the analysis with its progress in panel 3 of the main
// window's status bar, and Close (or the title bar) asks to stop a run. A top-level
// window, shown modeless.
#include "ravenmark/analysis/fncFindTheSwellix.h"
#include "platform/Forms.h"
#include <QString>
#include <array>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rk {

class frmFindTheSwellix : public plat::Form {
    Q_OBJECT
public:
    frmFindTheSwellix();

    // Centres the window, writes the defaults of empty keys, sets the range to the
    // stored number of days ending today and the market boxes from Config\Find.
    void Form_Load() override;
    // While a run goes on the window stays: the title bar's close asks as Close does
    // and, on Yes, closes the window once the run has stopped.
    void Form_Unload(bool& cancel) override;

    // A market box clicked: Config\Find is rewritten and a pending rerun ends.
    void SaveFindChoices();
    // Analyze: the boxes are read once and the analysis runs; the results window
    // opens when it completes.
    void cmdOK_Click();
    // Close: closes the window when no run goes on, else asks to stop the run.
    void cmdCancel_Click();

    // The window's choices as one run takes them; nullopt (focus in the box, the
    // check's message shown) when a box does not hold a date or a number.
    std::optional<SwellixParams> ReadParams();
    SwellixMarkets markets() const;

    // The analysis state of this window, kept across runs for the rerun's cache.
    SwellixJob job;
    // What the last Analyze ran into (outcome, result text, range).
    const SwellixRunResult& lastRun() const { return lastRun_; }

    // The ten market boxes, indexed by SwellixMarket.
    std::array<QCheckBox*, kSwellixMarketCount> chk{};
    QCheckBox *chkAMEX = nullptr, *chkOTC = nullptr, *chkNASDAQ = nullptr, *chkNYSE = nullptr, *chkSP500 = nullptr,
              *chkASX = nullptr, *chkNZ = nullptr, *chkCDNX = nullptr, *chkToronto = nullptr, *chkLondon = nullptr;
    QGroupBox *fraMarket = nullptr, *fraAnalysisData = nullptr;
    QLineEdit *txtUpPercent = nullptr, *txtMaxUpPercent = nullptr, *txtDownPercent = nullptr,
              *txtMaxDownPercent = nullptr, *txtCycles = nullptr, *txtAnalyzeSince = nullptr,
              *txtAnalyzeThrough = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void txtAnalyzeDate_Change();
    void txtAnalyzeDate_LostFocus(QLineEdit* box);
    void txtNumber_LostFocus(QLineEdit* box);
    // Asks to stop the run that goes on; true when the user said Yes.
    bool askStop();
    void setInputsEnabled(bool on);
    void endRerun();
    SwellixRunResult lastRun_;
    bool closeAfterRun_ = false;
};

// Writes panel 3 of the main window's status bar, where the analysis shows its phase.
void SetAnalysisPanel(const QString& text);
QString AnalysisPanel();

// How often a run lets window events in (milliseconds; 0: at every chance). Tests
// set 0 so that a stop can be asked at a known phase; a negative value restores the
// usual interval.
void SetSwellixYieldIntervalForTesting(int ms);

} // namespace rk
