#pragma once
// The watch window: the quote grid, the view frame (region, mutual funds, realtime
// only, market or portfolio view), the index panel and the polling frame. An MDI
// child of the main window, always maximised.
#include "platform/Forms.h"
#include "ravenmark/watch/fncAdjustGrid.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/fncUpdateMarket.h"
#include <QPoint>
#include <QString>
#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace rk {

class FlexGrid;

class frmRK : public plat::Form {
    Q_OBJECT
public:
    frmRK();
    ~frmRK() override;

    // The watch window while it exists (also during its load), or nullptr.
    static frmRK* instance();
    // The watch window, created, loaded and shown first when it is not open.
    static frmRK* open();

    void Form_Load() override;
    // Saves the column layout and disables the main window's view menus; never cancels.
    void Form_Unload(bool& cancel) override;
    // Keeps the compact layout inside the window's width.
    void Form_Resize() override;

    void LayoutForScreen();
    void AdjustLayoutForBars();
    // Caption and popup items from the symbol in the grid's current cell.
    void ShowSymbolState();

    // View frame.
    void chkStocks_Click();
    void chkASX_Click();
    void chkCanada_Click();
    void chkLondon_Click();
    void cmdNext_Click();
    void chkMarket_Click();
    void chkPortfolio_Click();
    void cmbPortfolio_Click();
    void chkMutualFunds_Click();
    void chkRealtimeOnly_Click();
    // Polling frame.
    void chkActive_Click();
    void chkDisableRT_Click();
    void cmbRTProvider_click();
    // Enter in the box, or the focus leaving it: a valid interval is stored and used,
    // anything else reported with the focus back in the box.
    void txtFrequency_Apply();
    // Index panel.
    void cmdDowChart_Click();
    void cmdNASDAQChart_Click();
    void cmdSP500Chart_Click();
    void intraDOW_Click();
    void intraNASDAQ_Click();
    void intraSP500_Click();
    // Buttons and keys.
    void cmdPrint_Click();
    void cmdClose_Click();
    // Returns true when the key was handled (F9 only).
    bool Form_KeyDown(int keyCode, int shift);

    // The quote grid. Mouse handlers read the row and column under the mouse from
    // the grid (mouseRow, mouseCol); button 1 left, 2 right; shift 1 Shift, 2 Ctrl, 4 Alt.
    void MSFlexGrid1_MouseDown(int button, int shift, QPoint globalPos = {});
    void MSFlexGrid1_Click();
    void MSFlexGrid1_DblClick();
    // F9, Insert (45) and Delete (46); true when the key was one of them.
    bool MSFlexGrid1_KeyDown(int keyCode, int shift);
    void MSFlexGrid1_DragDrop();
    // After a sort: the blank row back under the header, the shading of a fill.
    void RecolorRows();
    // Config\ColumnPositions from the header row as it stands.
    void SaveColumnPositions();

    // Draws the whole grid, at its natural size, at the top-left corner of a page.
    void PrintGrid(QPagedPaintDevice& device);
    // Where cmdPrint sends its page: empty = the default printer, else a PDF file.
    static void setPrintFile(const QString& pdfPath);

    // The choices the grid fill reads from this window and the settings.
    WatchGridView gridView() const;
    Region selectedRegion() const;
    void showIndexPanel(const IndexPanel& panel);
    WatchLayoutState layoutState() const { return layout_; }
    void applyLayout(const WatchLayoutState& s);

    short GridSortOrder = 1;

    // Controls.
    FlexGrid* MSFlexGrid1 = nullptr;
    QGroupBox* frmMarket = nullptr;
    QRadioButton *chkStocks = nullptr, *chkCanada = nullptr, *chkASX = nullptr, *chkLondon = nullptr;
    QLabel* lblPortfolio = nullptr;
    QComboBox* cmbPortfolio = nullptr;
    QCheckBox* chkMutualFunds = nullptr;
    QPushButton *chkPortfolio = nullptr, *chkMarket = nullptr;
    QFrame* Line1 = nullptr;
    QCheckBox* chkRealtimeOnly = nullptr;

    QGroupBox* fraMarket = nullptr;
    QToolButton *cmdDowChart = nullptr, *cmdNASDAQChart = nullptr, *cmdSP500Chart = nullptr;
    QToolButton *intraDOW = nullptr, *intraNASDAQ = nullptr, *intraSP500 = nullptr;
    QLabel *lblIDX1 = nullptr, *lblIDX2 = nullptr, *lblIDX3 = nullptr;
    QLineEdit *txtDJIA = nullptr, *txtNASDAQ = nullptr, *txtSP500 = nullptr;
    QLineEdit *txtChangeDJIA = nullptr, *txtChangeNASDAQ = nullptr, *txtChangeSP500 = nullptr;
    QLineEdit *txtPct1 = nullptr, *txtPct2 = nullptr, *txtPct3 = nullptr;
    QLabel *lblDOWDate = nullptr, *lblNASDAQDate = nullptr, *lblSP500Date = nullptr;
    QPushButton* cmdNext = nullptr;

    QGroupBox* fraPolling = nullptr;
    QCheckBox* chkActive = nullptr;
    QLabel* lblFrequency = nullptr;
    QLineEdit* txtFrequency = nullptr;
    QLabel* lblrtprov = nullptr;
    QComboBox* cmbRTProvider = nullptr;
    QCheckBox* chkDisableRT = nullptr;

    QPushButton *cmdClose = nullptr, *cmdPrint = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void regionChosen(Region r);
    void historicalChart(int slot);
    void intradayChart(QToolButton* button);
    void setViewControlsForMarket(bool market);
    void loadColumnLayout();
    void maximizeInArea();
    bool shownOnce_ = false;
    void placeIndexCaptions();
    WatchLayoutState layout_;
    bool marketView_ = true;
    bool applyingFrequency_ = false;
};

// The symbol of the watch grid's selected row as the grid shows it (column 0 of the
// current row, where the grid's handlers keep the current cell); empty when the watch
// window is not open or the current row is the header or the blank row. What every command that
// acts on "the selected symbol" reads.
QString SelectedGridSymbol();

// Makes the watch window known to the window registry ("frmRK").
void RegisterWatchWindow();

} // namespace rk
