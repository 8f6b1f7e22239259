#pragma once
// Symbol Properties: one ticker's company data, watch prices and alerts, history
// and purchases on four tabs, saved by Apply or OK.
#include "platform/Forms.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/symbols/fncSymbolProps.h"
#include <QString>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace rk {

class HistoryGrid;

// What an opener hands to the window: the ticker, the tab and the purchase to show.
struct WatchPropertiesContext {
    QString ticker;                 // as typed or shown; looked up without regard to case
    int tab = TabCompany;           // 0 company, 1 alerts, 2 history, 3 positions
    qint64 purchaseRowId = 0;       // a purchase to show on the Positions tab (0: the newest)
    // An unknown ticker keeps its (upper-cased) text in new-symbol mode; otherwise an
    // unknown ticker opens with an empty ticker box.
    bool keepUnknownTicker = false;
};

// Unloads an open Symbol Properties window and shows it afresh on `ctx`.
class frmWatchProperties;
frmWatchProperties* ShowWatchProperties(const WatchPropertiesContext& ctx);

// The context of an opener that names only the window: the ticker of the active
// window (the watch grid's current cell while the main symbol box is empty, the main
// symbol box, the portfolio grid) and the tab of ViewMode, which is consumed.
WatchPropertiesContext ContextFromActiveWindow();

class frmWatchProperties : public plat::Form {
    Q_OBJECT
public:
    frmWatchProperties();
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

    // The operations of the window.
    void LoadSymbol(const QString& source, bool keepUnknown);
    void LoadWatchData();
    void ClearForNewSymbol();
    bool Apply();                   // true when everything was saved
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdWatch_Click();
    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdUp_Click() { whatIf(+1); }
    void cmdDown_Click() { whatIf(-1); }
    void cmdRecalc_Click();
    void txtSymbol_LostFocus();
    void setTab(int tab);

    // History tab.
    void SetupHistoryGrid();
    void MSFlexGrid1_Click();
    void MSFlexGrid1_DblClick();
    void MSFlexGrid1_MouseDown();
    // True while Add on the History tab has the history row editor open for a new day.
    bool historyAddInProgress() const { return addingHistory_; }

    // Links to other windows and programs.
    void cmdNews_Click();
    void cmdResearch_click();
    void cmdMessageBoard_Click();
    void cmdHistoricalGraph_Click();
    void cmdIntradayGraph_Click();
    void cmdPortfolio_Click();
    void cmdNew_Click();
    // The portfolio list again from Portf, keeping the name shown when it is still there.
    void RefillPortfolioList();

    // Positions.
    void LoadPositions(qint64 showRowId = 0);
    void ShowPurchase();
    void ShowCurrentPriceInfo();
    void ShowPositionsSummary();
    void ClearPurchaseFields();
    qint64 currentPurchaseRowId() const;
    bool purchaseInEdit() const { return purchaseInEdit_; }
    bool isNewRecord() const { return bNewRecord; }

    // Controls, by their names.
    QTabWidget* SSTab1 = nullptr;
    QPushButton *cmdDelete = nullptr, *cmdAdd = nullptr, *cmdOK = nullptr, *cmdCancel = nullptr,
                *cmdApply = nullptr;
    // Company
    QLabel *lblSymbol = nullptr, *lblCoName = nullptr, *lblMarket = nullptr, *lblIndex = nullptr;
    QLineEdit *txtSymbol = nullptr, *txtCompanyName = nullptr;
    QComboBox *cmbMarket = nullptr, *cmbIndex = nullptr;
    QPushButton *cmdNews = nullptr, *cmdResearch = nullptr, *cmdMessageBoard = nullptr;
    // Alerts
    QPushButton* cmdWatch = nullptr;
    QLabel *lblInfo2 = nullptr, *lblAlertStatus = nullptr, *lblRealtime = nullptr;
    QGroupBox *fraRealtime = nullptr, *fraAlerts = nullptr;
    QCheckBox *chkRealtime = nullptr, *chkDisabled = nullptr, *chkEmail = nullptr;
    QLineEdit *txtWatchPriceHigh = nullptr, *txtWatchPriceLow = nullptr, *txtVolume = nullptr, *txtEmail = nullptr;
    QLabel *lblWatchPriceLow = nullptr, *lblWatchPriceHigh = nullptr, *lblVolume = nullptr, *lblEmail = nullptr;
    // History
    QLabel* Label1 = nullptr;
    HistoryGrid* MSFlexGrid1 = nullptr;
    QPushButton *cmdHistoricalGraph = nullptr, *cmdIntradayGraph = nullptr;
    QLabel *lblHistoricalGraph = nullptr, *lblIntradayGraph = nullptr;
    // Positions
    QLabel* Label3 = nullptr;
    QComboBox* cmbPortfolio = nullptr;
    QPushButton* cmdNew = nullptr;
    QGroupBox *fraPurchaseInfo = nullptr, *fraCurrentPriceInfo = nullptr, *fraSummary = nullptr, *fraWhatIf = nullptr;
    QLineEdit *txtDateOfPurchase = nullptr, *txtNumberOfShares = nullptr, *txtBuyPrice = nullptr,
              *txtCommission = nullptr, *txtValue = nullptr;
    QLineEdit *txtCurrentPrice = nullptr, *txtPriceChange = nullptr, *txtCurrentValue = nullptr,
              *txtPercentPriceChange = nullptr, *txtProfitLoss = nullptr;
    QLineEdit *txtShares = nullptr, *txtAvgPrice = nullptr, *txtCostofAll = nullptr, *txtValueofAll = nullptr,
              *txtPercentChange = nullptr, *txtProfitLossAll = nullptr;
    QLabel* lblWhatIf = nullptr;
    QPushButton *cmdUp = nullptr, *cmdDown = nullptr, *cmdRecalc = nullptr;
    QRadioButton* optStep[6] = {};
    QLabel* lblPurchaseNumber = nullptr;
    QPushButton *cmdPrevious = nullptr, *cmdNext = nullptr, *cmdPortfolio = nullptr;

    int helpContextId() const { return helpId_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    // The chart window's request for the ticker this window shows.
    ChartRequest chartRequest(ChartMode mode) const;
    void onTabChanged(int now);
    void chkDisabled_Click();
    void chkRealtime_Click();
    void setWatchState(bool watched);
    void whatIf(int dir);
    void showPurchaseNumber();
    ApplyInput gatherInput() const;
    void focusControl(const QString& name);

    void openBrowser(const QString& page);
    bool bNewRecord = false;
    bool addingHistory_ = false;
    bool bWhatIf = false;
    bool loading_ = false;
    bool suppressStatus_ = false;
    int helpId_ = 8000;
    int prevTab_ = 0;
    bool inTabChange_ = false;
    // The ticker's purchases and the one shown (index into purchases_), or a new
    // purchase started by Add (purchaseInEdit_ with no row id).
    std::vector<Purchase> purchases_;
    int current_ = -1;
    bool purchaseInEdit_ = false;
    bool newPurchase_ = false;
    std::optional<double> polledPrice_;
    // Email flag of the watch row as loaded (or last saved).
    bool savedEmail_ = false;
};

} // namespace rk
