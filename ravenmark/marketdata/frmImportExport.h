#pragma once
// The Imports & Exports window: the five kinds of transfer, the field lists with
// their move buttons, date format, delimiter, markets or symbol, date range, Run and
// Close/Cancel. It gathers the choices, checks them at Run and hands a snapshot of
// them to the transfers of fncImportExport, whose progress it shows; its controls
// stay locked while a transfer runs.
#include "ravenmark/marketdata/fncImportExport.h"
#include "platform/Forms.h"
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace rk {

class frmImportExport : public plat::Form {
    Q_OBJECT
public:
    frmImportExport();

    void Form_Load() override;
    // The title bar's close acts as Close: during a transfer it asks to cancel it.
    void Form_Unload(bool& cancel) override;

    void optImport_Click() { setMode(TransferMode::Import); }
    void optExport_Click() { setMode(TransferMode::Export); }
    void optMetaImport_Click() { setMode(TransferMode::MetaImport); }
    void optMetaExport_Click() { setMode(TransferMode::MetaExport); }
    void optIntradayExport_Click() { setMode(TransferMode::IntradayExport); }
    void cmdRight_Click();
    void cmdLeft_Click();
    void cmdAllRight_Click();
    void cmdAllLeft_Click();
    void chkMarket_Click();
    void cmbSymbol_Change();
    void cmdRun_Click();
    void cmdCancel_Click();

    TransferMode mode() const { return mode_; }
    // The window's choices as a transfer takes them.
    TransferChoices choices() const;
    bool runActive() const { return RunActive; }
    // Time between a transfer's yields to the window system (tests set 0: every 64th line).
    int paceMs = 100;
    // The last transfer's outcome.
    const TransferResult& lastResult() const { return last_; }

    QTabWidget* TabStrip1 = nullptr;
    QGroupBox *Frame1 = nullptr, *fraWhat = nullptr, *fraMarket = nullptr, *fraSymbol = nullptr, *Frame3 = nullptr,
              *Frame4 = nullptr, *Frame5 = nullptr, *fraDateRange = nullptr;
    QRadioButton *optImport = nullptr, *optExport = nullptr, *optMetaImport = nullptr, *optMetaExport = nullptr,
                 *optIntradayExport = nullptr;
    std::array<QCheckBox*, kExportMarketCount> chk{};
    QComboBox *cmbSymbol = nullptr, *cmbDateFormat = nullptr;
    QListWidget *lstFields = nullptr, *lstOrder = nullptr;
    QPushButton *cmdRight = nullptr, *cmdLeft = nullptr, *cmdAllRight = nullptr, *cmdAllLeft = nullptr, *cmdRun = nullptr,
                *cmdCancel = nullptr;
    QLineEdit *txtSeparator = nullptr, *txtFrom = nullptr, *txtTo = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label4 = nullptr, *Label6 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
           *lblImpExp = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void setMode(TransferMode m);
    void applyEnabled();
    void dateBox_LostFocus(QLineEdit* box);
    bool anyMarket() const;
    bool orderHas(std::initializer_list<const char*> names) const;
    // A Run check's message, with the focus sent to `focus` when it is enabled.
    void refuse(const QString& text, QWidget* focus = nullptr);
    void runTransfer();
    void enterRunning();
    void backToIdle();

    TransferMode mode_ = TransferMode::Import;
    bool coupling_ = false;   // a market box and the symbol box are emptying each other
    bool RunActive = false;
    bool CancelPending = false;
    bool running_ = false;    // inside a transfer call
    TransferResult last_;
};

} // namespace rk
