#pragma once
// The portfolio window: one named portfolio's positions valued at the latest polled
// prices, the selected position, the summary with the cash, automatic
// recalculation, and the creation and deletion of portfolios.
#include "platform/Forms.h"
#include "ravenmark/symbols/fncPortfolio.h"
#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace rk {

// The positions grid: grid row 0 is the header, row 1 an empty row that is never
// filled, the positions follow from row 2 (table rows 1..). Holds the positions as
// read; a cell's text is made when the view asks for it.
class PortfolioGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setPositions(std::vector<PortfolioPosition> positions);
    void clear() { setPositions({}); }
    // The position shown in a grid row (2..), or nullptr.
    const PortfolioPosition* positionAt(int gridRow) const;
    QString text(int gridRow, int col) const;
    int gridRows() const { return rowCount() + 1; }

private:
    std::vector<PortfolioPosition> rows_;
};

class frmPortfolio : public plat::Form {
    Q_OBJECT
public:
    frmPortfolio();
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

    // The operations of the window.
    void Initialize();
    void ClearList();
    void ShowSelectedPosition();
    void ShowPortfolioSummary();
    void Recalculate();             // the selected position, the grid and the summary again
    void cmbPortfolio_Click();
    void cmbPortfolio_LostFocus();
    void cmdAdd_Click();            // Maintain Positions
    void cmdRecalc_Click();         // Apply / Recalc: saves a valid cash, then recalculates
    void cmdNew_Click();
    void cmdDelete_Click();
    void cmdCancel_Click();
    void txtCash_LostFocus();
    void chkAutoRecalc_Click();
    void Timer1_Timer();            // recalculates only
    void MSFlexGrid1_Click();

    // Empties and refills the portfolio list from Portf, then chooses the entry equal
    // to the text shown before (which recalculates), when there is one.
    void RefillPortfolioList();
    // Selects a list entry by position and runs the choice of a portfolio.
    void selectPortfolioEntry(int index);

    // The grid's current row (0 the header when nothing is current) and its selection.
    int gridRow() const;
    void setGridRow(int gridRow);
    PortfolioGridModel* gridModel() const { return model_; }
    const std::vector<PortfolioPosition>& positions() const { return positions_; }

    // Controls, by their names.
    QLabel *Label3 = nullptr, *lblPortfolioName = nullptr;
    QComboBox* cmbPortfolio = nullptr;
    QPushButton *cmdNew = nullptr, *cmdDelete = nullptr, *cmdAdd = nullptr, *cmdRecalc = nullptr,
                *cmdCancel = nullptr;
    QTableView* MSFlexGrid1 = nullptr;
    QGroupBox *fraCurrentPriceInfo = nullptr, *fraSummary = nullptr;
    QLineEdit *txtCurrentPrice = nullptr, *txtPriceChange = nullptr, *txtPercentPriceChange = nullptr,
              *txtCurrentValue = nullptr, *txtProfitLoss = nullptr;
    QLineEdit *txtTotalInvestment = nullptr, *txtSummaryChange = nullptr, *txtSummaryPercentChange = nullptr,
              *txtSummaryValue = nullptr, *txtCash = nullptr, *txtGrandValue = nullptr;
    QCheckBox* chkAutoRecalc = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* mnuOptions = nullptr;
    QAction* mnuPositions = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    void setButtonsEnabled(bool on);
    void fillPortfolioList();
    void emptyInformation();
    bool saveCashIfValid();
    void refocusCash();
    void onCurrentRowChanged();

    PortfolioGridModel* model_ = nullptr;
    std::vector<PortfolioPosition> positions_;   // every position, system rows included
    int prevRow_ = -1;
    bool refilling_ = false;
    bool cashEdited_ = false;   // the cash box was typed into since it was last saved or read
};

} // namespace rk
