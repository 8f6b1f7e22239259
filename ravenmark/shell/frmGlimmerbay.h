#pragma once
// The main window: menu bar, toolbar with the symbol box, status bar, the MDI area
// that holds every other window, and the one-minute polling timer.
#include "platform/Forms.h"
#include <QString>
#include <array>

class QAction;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;

namespace rk {

class frmGlimmerbay : public plat::Form {
    Q_OBJECT
public:
    frmGlimmerbay();
    ~frmGlimmerbay() override;

    // The one main window of the run, or nullptr.
    static frmGlimmerbay* instance();

    void MDIForm_Load();
    void MDIForm_Terminate();
    void Form_Unload(bool& cancel) override;

    // Toolbar: buttons 1..17 (1, 3, 6, 11, 13, 15 are separators).
    void Toolbar1_ButtonClick(int index);
    bool toolbarButtonEnabled(int index) const;
    void setToolbarButtonEnabled(int index, bool enabled);
    QString toolbarButtonText(int index) const;
    QWidget* Toolbar1 = nullptr;

    // Symbol box.
    void cmdOK_Click();
    void txtSymbol_GotFocus();
    void txtSymbol_LostFocus();
    // Returns true when the key was handled.
    bool txtSymbol_KeyDown(int keyCode, int shift);
    QLabel* lblSymbol = nullptr;
    QLineEdit* txtSymbol = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* Text1 = nullptr;

    QProgressBar* ProgressBar2 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QString panelText(int panel) const;           // panels 1..3
    void setPanelText(int panel, const QString& text);

    QTimer* Timer1 = nullptr;
    QMdiArea* mdiArea = nullptr;

    // Quick quote and ticker.
    void QuickQuote(const QString& symbol);
    void mnuOptionsPricepeek_Click();
    void mnuPricepeek_Click();
    void mnuOptionsRavenmarkTicker_Click();

    // View commands.
    void mnuPrt_Click();
    void mnuMkt_Click();
    void mnuUSStocks_Click();
    void mnuASX_Click();
    void mnuCanada_Click();
    void mnuLondon_Click();
    void mnuMutualFunds_Click();
    void mnuRealtimeOnly_Click();
    void mnufullscreen_Click();
    void mnuToolbar_Click();
    void mnuStatusbar_Click();
    void mnuRowColor_Click();

    // Polling timer, refresh sequence, polling and provider items.
    void Timer1_Timer();
    // manual: started by F5, the popup Refresh or toolbar button 17.
    void RefreshAllQuotes(bool manual = false);
    void StopPolling();
    void mnuRefresh_Click();
    void mnuRefreshMouse_Click();
    void mnuPollingActive_Click();
    void mnuDisableRealtime_Click();
    void mnuSchwab_Click();
    void mnuComSec_Click();
    void mnuETrade_Click();
    void mnuWaterhouse_Click();
    // Checks the provider item named by General\RTProvider.
    void ShowProviderCheck();
    bool refreshRunning() const;

    // Other menu commands.
    void mnuFileExit_Click();
    void mnuQuickStart_Click();
    void mnuPrint_Click();
    void mnuFileRepairDatabase_Click();
    void mnuFileCompactDatabase_Click();
    // Compacts the open database in place, with its status text (both commands).
    void CompactDatabaseFile();
    void mnuImportExport_Click();
    void mnuSymbolMaintenance_Click();
    void mnuEditPortfolio_Click();
    void mnuOptionQuotes_Click();
    void mnuOptionsRavenmark_Click();
    void mnuIntradayCharts_Click();
    void mnuHistoricalCharts_Click();
    void mnuQOnline_Click();
    void mnuQLocal_Click();
    // The historical chart source: online ("BC") or the local database ("LO"), with the
    // two source items' check marks in step. What both items do, and what the chart
    // window does when the user takes the online viewer instead.
    void SwitchChartSource(bool online);
    void mnuOptionsFindSymbol_Click();
    void mnuCfgUpd_Click();
    void mnuOptionsSymbolUpdate_Click();
    void mnuOptionsDownload_Click();
    void mnuPurgeHistory_Click();
    void mnuProcessFindTheSwellix_Click();
    void mnuPollingFrequency_Click();
    void mnuContents_Click();
    void mnuHelpAbout_Click();
    // Grid popup.
    void mnuPopupOptions_Click();
    void mnuNews_Click();
    void mnuResearch_Click();
    void mnuMessages_Click();
    void mnuSymbol_Click();
    void mnuAlerts_Click();
    void mnuHistory_Click();
    void mnuPositions_Click();
    void mnuGraph_Click();
    void mnuIntraday_Click();
    void mnuAdd_Click();
    void mnuDelete_Click();
    void mnuEnableRT_Click();

    // Menu items (check marks and enabled states are shared with the watch window).
    QMenuBar* menuBar = nullptr;
    QAction *mnuQuickStart{}, *mnuPrint{}, *mnuFileRepairDatabase{}, *mnuFileCompactDatabase{},
        *mnuImportExport{}, *mnuFileExit{};
    QAction *mnuSymbolMaintenance{}, *mnuEditPortfolio{};
    QAction *mnuPrt{}, *mnuMkt{}, *mnuUSStocks{}, *mnuASX{}, *mnuCanada{}, *mnuLondon{}, *mnuMutualFunds{},
        *mnuRealtimeOnly{}, *mnufullscreen{}, *mnuToolbar{}, *mnuStatusbar{}, *mnuRowColor{}, *mnuRefresh{};
    QAction *mnuOptionsPricepeek{}, *mnuOptionQuotes{}, *mnuOptionsRavenmark{}, *mnuOptionsRavenmarkTicker{};
    QAction *mnuIntradayCharts{}, *mnuHistoricalCharts{}, *mnuQOnline{}, *mnuQLocal{};
    QAction *mnuOptionsFindSymbol{}, *mnuCfgUpd{}, *mnuOptionsSymbolUpdate{}, *mnuOptionsDownload{},
        *mnuPurgeHistory{}, *mnuProcessFindTheSwellix{};
    QAction *mnuPollingActive{}, *mnuPollingFrequency{}, *mnuDisableRealtime{}, *mnuSchwab{}, *mnuComSec{},
        *mnuETrade{}, *mnuWaterhouse{};
    QAction *mnuContents{}, *mnuHelpAbout{};
    QMenu* mnuGridOptions = nullptr;     // the watch grid's popup, never in the menu bar
    QAction *mnuPricepeek{}, *mnuPopupOptions{}, *mnuNews{}, *mnuResearch{}, *mnuMessages{}, *mnuSymbol{},
        *mnuAlerts{}, *mnuHistory{}, *mnuPositions{}, *mnuGraph{}, *mnuIntraday{}, *mnuAdd{}, *mnuDelete{},
        *mnuEnableRT{}, *mnuRefreshMouse{};
    // The View items that only work while the watch window is loaded.
    QList<QAction*> watchViewItems() const;

    // The shutdown of the program: windows unloaded, database closed, flags written.
    // Every running job (fncJobs) is first asked to stop and ends before anything
    // is closed. Runs once; later calls do nothing.
    void Shutdown();
    bool shuttingDown() const { return shuttingDown_; }
    // True while an exit waits for running jobs to end.
    bool exitPending() const { return exitPending_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(class QCloseEvent* e) override;

private:
    void buildMenus();
    void buildToolbar();
    void layoutSymbolBox(bool smallScreen);
    void showWindow(const QString& name, bool modal, bool afresh = false);
    void openWatchProperties(const QString& viewMode);
    // Sets the request and opens the window afresh; nothing at all when it cannot be built.
    void openAfresh(const QString& name, const QString& viewMode);
    void waitForJobsThenShutdown();
    std::array<QToolButton*, 18> buttons_{};
    std::array<QLabel*, 4> panels_{};
    bool shuttingDown_ = false;
    bool exitPending_ = false;
};

// "&Online (host)": the host of the quick-chart service in the installation's services.ini.
QString OnlineChartCaption(const QString& installFolder);

// The screen of 640 x 480 pixels (9600 x 7200 twips) gets the short layouts.
bool IsSmallScreen();

} // namespace rk
