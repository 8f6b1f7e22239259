/*
 * Builds the portfolio window and drives it: a combo box names a portfolio, whose positions are
 * read from the global database into PortfolioGridModel for the grid, while two group boxes show
 * the selected position's figures and the whole portfolio's summary with its cash. Recalculate is
 * the central path: Initialize reloads positions and cash and reselects a grid row, then
 * ShowPortfolioSummary totals them. It runs on choosing a portfolio, on Apply, after Maintain
 * Positions, after a delete and on each Timer1 tick. cashEdited_ keeps a typed but unsaved cash
 * amount through reloads until it is stored. refilling_ and prevRow_ keep model resets from
 * showing a position twice.
 */
#include "ravenmark/symbols/frmPortfolio.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/symbols/fncSymbolProps.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/PlainText.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include "platform/TwipsFace.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace rk {

namespace {
// Headings and default widths in twips, indexed by column 0 to 6; text() indexes PositionCellTexts
// by the same column numbers.
const char* const kHeaders[7] = {"Symbol", "Date", "Shares", "Buy", "Comm", "Current", "Value"};
const int kWidths[7] = {750, 1000, 700, 800, 700, 800, 1100};

// A read-only amount: a disabled, right-aligned box whose text stays readable.
QLineEdit* amountBox(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit("0", parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setEnabled(false);
    QPalette p = e->palette();
    // The disabled text colour is set to the active one, so the amount is not greyed out.
    p.setColor(QPalette::Disabled, QPalette::Text, p.color(QPalette::Active, QPalette::Text));
    e->setPalette(p);
    return e;
}
// Places a widget in pixels, for the parts of the layout given directly in pixels rather than
// twips.
void placePx(QWidget* w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); }
} // namespace

// ---- Grid model ------------------------------------------------------------------------

int PortfolioGridModel::rowCount(const QModelIndex& parent) const
{
    // One table row more than there are positions: the extra first table row is the empty grid row
    // 1, so with 3 positions there are 4 table rows and gridRows() is 5.
    return parent.isValid() ? 0 : int(rows_.size()) + 1;
}

int PortfolioGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant PortfolioGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    // Table row r is grid row r + 1, because grid row 0 is the header the view draws separately.
    return text(index.row() + 1, index.column());
}

QVariant PortfolioGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 7) return {};
    switch (role) {
    case Qt::DisplayRole: return QString(kHeaders[section]);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignBottom));
    case Qt::FontRole: {
        QFont f = QApplication::font();
        f.setBold(true);
        return f;
    }
    default: return {};
    }
}

Qt::ItemFlags PortfolioGridModel::flags(const QModelIndex& index) const
{
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void PortfolioGridModel::setPositions(std::vector<PortfolioPosition> positions)
{
    // A full reset drops the view's current row; callers set refilling_ around it so the resulting
    // row change is ignored, and reselect a row afterwards.
    beginResetModel();
    rows_ = std::move(positions);
    endResetModel();
}

const PortfolioPosition* PortfolioGridModel::positionAt(int gridRow) const
{
    // Grid row 2 is the first position: with three positions, rows 2, 3 and 4 give indices 0, 1
    // and 2, while rows 0, 1 and 5 give nullptr.
    const int i = gridRow - 2;
    return i >= 0 && i < int(rows_.size()) ? &rows_[size_t(i)] : nullptr;
}

QString PortfolioGridModel::text(int gridRow, int col) const
{
    if (col < 0 || col >= 7) return {};
    // Row 0 gives the heading; row 1 and rows past the end give an empty string.
    if (gridRow == 0) return kHeaders[col];
    const PortfolioPosition* p = positionAt(gridRow);
    return p ? PositionCellTexts(*p)[size_t(col)] : QString();
}

// ---- Window ----------------------------------------------------------------------------

frmPortfolio::frmPortfolio() : plat::Form("frmPortfolio")
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Portfolio");
    setHelpContextId(13000);
    build();
}

void frmPortfolio::build()
{
    Label3 = named<plat::Label>(this, "Label3", "&Portfolio");
    cmbPortfolio = new QComboBox(this);
    cmbPortfolio->setObjectName("cmbPortfolio");
    cmbPortfolio->setEditable(true);
    // Typing never adds an item, so the edit text can differ from every entry; cmbPortfolio_Click
    // and cmbPortfolio_LostFocus compare the text with the current item for that reason.
    cmbPortfolio->setInsertPolicy(QComboBox::NoInsert);
    Label3->setBuddy(cmbPortfolio);
    cmdNew = named<QPushButton>(this, "cmdNew", "&New");
    cmdDelete = named<QPushButton>(this, "cmdDelete", "&Delete");
    placeTw(Label3, 120, 150, 700, 255);
    placeTw(cmbPortfolio, 840, 120, 2295, 315);
    // Small buttons keep their places; their captions fit without the usual margins.
    for (QPushButton* b : {cmdNew, cmdDelete}) b->setStyleSheet("padding: 0px 2px;");
    placePx(cmdNew, plat::twipsToPx(840), plat::twipsToPx(500), plat::twipsToPx(495), plat::twipsToPx(250) + 2);
    placePx(cmdDelete, plat::twipsToPx(1440), plat::twipsToPx(500), plat::twipsToPx(615), plat::twipsToPx(250) + 2);

    lblPortfolioName = named<plat::Label>(this, "lblPortfolioName", "POSITIONS");
    lblPortfolioName->setFont(plat::twipsFont(9.75, true));
    lblPortfolioName->setAlignment(Qt::AlignCenter);
    placeTw(lblPortfolioName, 3480, 0, 5775, 375);

    model_ = new PortfolioGridModel(this);
    MSFlexGrid1 = new QTableView(this);
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    MSFlexGrid1->setModel(model_);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->verticalHeader()->hide();
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(plat::twipsToPx(255));
    MSFlexGrid1->horizontalHeader()->setHighlightSections(false);
    MSFlexGrid1->horizontalHeader()->setSectionsClickable(false);
    MSFlexGrid1->setWordWrap(false);
    MSFlexGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    {
        // Each column at least as wide as its header and, for the date, a whole date.
        const QFontMetrics fm(MSFlexGrid1->font());
        QFont bold = MSFlexGrid1->font();
        bold.setBold(true);
        const QFontMetrics bm(bold);
        for (int c = 0; c < 7; ++c) {
            // Each width is the default in twips converted to pixels, raised if needed to the bold
            // heading width plus 10 pixels; the date column is also raised to fit a sample date in
            // the body font.
            int px = std::max(plat::twipsToPx(kWidths[c]), bm.horizontalAdvance(kHeaders[c]) + 10);
            if (c == 1) px = std::max(px, fm.horizontalAdvance("30 May 2026") + 10);
            MSFlexGrid1->setColumnWidth(c, px);
        }
    }
    {
        QPalette p = MSFlexGrid1->palette();
        // The grid's background takes the button colour.
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        MSFlexGrid1->setPalette(p);
        MSFlexGrid1->setStyleSheet("QTableView { gridline-color: #C0C0C0; }");
    }
    // The grid ends where the heading and the Close button end, inside the window.
    placeTw(MSFlexGrid1, 3240, 480, 6015, 4215);

    // Current information of the selected position.
    fraCurrentPriceInfo = named<QGroupBox>(this, "fraCurrentPriceInfo", "Current information");
    placeTw(fraCurrentPriceInfo, 120, 880, 3015, 1575);
    txtCurrentPrice = amountBox(fraCurrentPriceInfo, "txtCurrentPrice");
    txtPriceChange = amountBox(fraCurrentPriceInfo, "txtPriceChange");
    txtPercentPriceChange = amountBox(fraCurrentPriceInfo, "txtPercentPriceChange");
    txtCurrentValue = amountBox(fraCurrentPriceInfo, "txtCurrentValue");
    txtProfitLoss = amountBox(fraCurrentPriceInfo, "txtProfitLoss");
    {
        const char* names[3] = {"lblLast", "lblChg", "lblPct"};
        const char* texts[3] = {"Last", "Chg", "Pct"};
        QLineEdit* boxes[3] = {txtCurrentPrice, txtPriceChange, txtPercentPriceChange};
        for (int i = 0; i < 3; ++i) {
            QLabel* l = named<plat::Label>(fraCurrentPriceInfo, names[i], texts[i]);
            l->setBuddy(boxes[i]);
            // The three label and box pairs stack 26 pixels apart, at y 20, 46 and 72.
            placePx(l, 6, 20 + 26 * i, 26, 20);
            placePx(boxes[i], 32, 20 + 26 * i, 64, 20);
        }
        QLabel* lv = named<plat::Label>(fraCurrentPriceInfo, "lblValue", "Value");
        QLabel* lp = named<plat::Label>(fraCurrentPriceInfo, "lblProfitLoss", "Profit/loss");
        placePx(lv, 104, 16, 90, 14);
        placePx(txtCurrentValue, 104, 31, 90, 20);
        placePx(lp, 104, 54, 90, 14);
        placePx(txtProfitLoss, 104, 69, 90, 20);
    }

    // The summary of the whole portfolio.
    fraSummary = named<QGroupBox>(this, "fraSummary", "Portfolio summary");
    placeTw(fraSummary, 120, 2520, 3015, 2655);
    txtTotalInvestment = amountBox(fraSummary, "txtTotalInvestment");
    txtSummaryChange = amountBox(fraSummary, "txtSummaryChange");
    txtSummaryPercentChange = amountBox(fraSummary, "txtSummaryPercentChange");
    txtSummaryValue = amountBox(fraSummary, "txtSummaryValue");
    // Cash is the only summary box the user can type into, so it is made without amountBox.
    txtCash = new QLineEdit(fraSummary);
    txtCash->setObjectName("txtCash");
    txtCash->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtGrandValue = amountBox(fraSummary, "txtGrandValue");
    {
        struct Line { const char* name; const char* text; QLineEdit* box; };
        const Line lines[6] = {
            {"lblCost", "Cost of securities", txtTotalInvestment},
            {"lblChange", "Change", txtSummaryChange},
            {"lblPercentChange", "% Change", txtSummaryPercentChange},
            {"lblSecurities", "Value of securities", txtSummaryValue},
            {"lblCash", "Ca&sh", txtCash},
            {"lblGrandValue", "Total value\n(cash + securities)", txtGrandValue},
        };
        for (int i = 0; i < 6; ++i) {
            QLabel* l = named<plat::Label>(fraSummary, lines[i].name, lines[i].text);
            l->setBuddy(lines[i].box);
            // Rows sit 24 pixels apart from y 20; row 5, the two-line total label, is 30 pixels
            // high and its box is lowered 5 pixels to sit beside it.
            const int y = 20 + 24 * i;
            if (i == 4) l->setFont(plat::twipsFont(9.75, true));
            if (i == 5) {
                placePx(l, 6, y, 104, 30);
                placePx(lines[i].box, 112, y + 5, 82, 20);
            } else {
                placePx(l, 6, y, 104, 20);
                placePx(lines[i].box, 112, y, 82, 20);
            }
        }
    }

    chkAutoRecalc = named<QCheckBox>(this, "chkAutoRecalc", "Auto Recalc");
    placeTw(chkAutoRecalc, 3240, 4830, 1275, 270);
    cmdAdd = named<QPushButton>(this, "cmdAdd", "&Maintain Positions");
    cmdAdd->setDefault(true);
    cmdAdd->setAutoDefault(true);
    cmdRecalc = named<QPushButton>(this, "cmdRecalc", "Apply / &Recalc");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    for (QPushButton* b : {cmdAdd, cmdRecalc, cmdCancel}) b->setStyleSheet("padding: 0px 4px;");
    placePx(cmdAdd, plat::twipsToPx(4560), plat::twipsToPx(4800), plat::twipsToPx(1575), plat::twipsToPx(330));
    placePx(cmdRecalc, plat::twipsToPx(6480), plat::twipsToPx(4800), plat::twipsToPx(1455), plat::twipsToPx(330));
    placePx(cmdCancel, plat::twipsToPx(8040), plat::twipsToPx(4800), plat::twipsToPx(1215), plat::twipsToPx(330));

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Interval 0 until chkAutoRecalc_Click sets the configured one; the timer is not started here.
    Timer1->setInterval(0);

    mnuOptions = new QMenu("Options", this);
    mnuOptions->setObjectName("mnuOptions");
    mnuPositions = mnuOptions->addAction("&Positions");
    mnuPositions->setObjectName("mnuPositions");

    // activated fires only on a user choice, not on setCurrentIndex, so code that selects an entry
    // calls cmbPortfolio_Click itself, as selectPortfolioEntry does.
    connect(cmbPortfolio, &QComboBox::activated, this, [this] { cmbPortfolio_Click(); });
    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(mnuPositions, &QAction::triggered, this, [this] { cmdAdd_Click(); });
    connect(cmdRecalc, &QPushButton::clicked, this, [this] { cmdRecalc_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(chkAutoRecalc, &QCheckBox::toggled, this, [this] { chkAutoRecalc_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    // textEdited fires only for typing, never for setText, so the window's own updates of the box
    // do not mark the cash as edited.
    connect(txtCash, &QLineEdit::textEdited, this, [this] { cashEdited_ = true; });
    connect(MSFlexGrid1, &QAbstractItemView::clicked, this, [this] { MSFlexGrid1_Click(); });
    // Double-clicking a row or the Positions menu item does the same as Maintain Positions.
    connect(MSFlexGrid1, &QAbstractItemView::doubleClicked, this, [this] { cmdAdd_Click(); });
    connect(MSFlexGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        mnuOptions->popup(MSFlexGrid1->viewport()->mapToGlobal(at));
    });
    connect(MSFlexGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { onCurrentRowChanged(); });
    txtCash->installEventFilter(this);
    cmbPortfolio->installEventFilter(this);
    // The editable combo's line edit holds the focus itself, so its focus-out is filtered too.
    cmbPortfolio->lineEdit()->installEventFilter(this);
}

// ---- Load ------------------------------------------------------------------------------

void frmPortfolio::Form_Load()
{
    setFixedSize(plat::twipsToPx(9375), plat::twipsToPx(5265));
    const QSize scr = screenTwips();
    move(plat::twipsToPx((scr.width() - 9375) / 2), plat::twipsToPx((scr.height() - 5265) / 2));

    // A missing AutoRecalc setting is stored as 1, so automatic recalculation starts on unless it
    // was turned off.
    QString autoRecalc = GetSetting("Config", "AutoRecalc");
    if (autoRecalc.isEmpty()) {
        autoRecalc = "1";
        SaveSetting("Config", "AutoRecalc", autoRecalc);
    }
    // Checking the box emits toggled, which runs chkAutoRecalc_Click and starts Timer1; any value
    // other than 1 leaves the box unchecked and the timer stopped.
    if (plat::val(autoRecalc) == 1) chkAutoRecalc->setChecked(true);

    fillPortfolioList();
    const QString remembered = GetSetting("Config", "Portfolio");
    // The remembered name must match an entry exactly and case-sensitively; otherwise it is only
    // shown as edit text, and Recalculate still runs on that text.
    const int i = cmbPortfolio->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (!remembered.isEmpty() && i >= 0) cmbPortfolio->setCurrentIndex(i);
    else cmbPortfolio->setEditText(remembered);
    if (!remembered.isEmpty()) {
        lblPortfolioName->setText("Positions for " + remembered);
        Recalculate();
    } else {
        lblPortfolioName->setText("Positions");
    }
}

void frmPortfolio::Form_Unload(bool& cancel)
{
    (void)cancel;
    // Stopped first so no tick recalculates during or after unloading.
    Timer1->stop();
    // A cash amount typed and not yet saved is kept when it is a number.
    if (cashEdited_) saveCashIfValid();
}

void frmPortfolio::fillPortfolioList()
{
    QStringList names;
    if (gDB) {
        try {
            // A database error leaves the list empty, which disables Maintain Positions and Apply.
            names = PortfolioNames(*gDB);
        } catch (const plat::DbError&) {
        }
    }
    cmbPortfolio->clear();
    cmbPortfolio->addItems(names);
    // No entry is selected after filling; callers choose one themselves.
    cmbPortfolio->setCurrentIndex(-1);
    setButtonsEnabled(!names.isEmpty());
    // With no portfolios at all, the purchase date kept for Symbol Properties is cleared.
    if (names.isEmpty()) gPosDate.clear();
}

void frmPortfolio::RefillPortfolioList()
{
    // Read before refilling, since clearing the combo box empties its text.
    const QString remembered = cmbPortfolio->currentText();
    fillPortfolioList();
    const int i = cmbPortfolio->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Choosing the entry runs cmbPortfolio_Click, which resets the cash box and recalculates;
    // unmatched text is only put back as edit text.
    if (!remembered.isEmpty() && i >= 0) selectPortfolioEntry(i);
    else cmbPortfolio->setEditText(remembered);
}

void frmPortfolio::selectPortfolioEntry(int index)
{
    if (index < 0 || index >= cmbPortfolio->count()) return;
    cmbPortfolio->setCurrentIndex(index);
    cmbPortfolio_Click();
}

void frmPortfolio::setButtonsEnabled(bool on)
{
    cmdAdd->setEnabled(on);
    cmdRecalc->setEnabled(on);
}

// ---- Choosing a portfolio ----------------------------------------------------------------

void frmPortfolio::cmbPortfolio_Click()
{
    const QString name = cmbPortfolio->currentText();
    // A portfolio of the list is chosen: the buttons act on it.
    const int i = cmbPortfolio->currentIndex();
    // Typed text matching no current entry leaves the buttons as they were.
    if (i >= 0 && cmbPortfolio->itemText(i) == name) setButtonsEnabled(true);
    // The name is remembered even when it was typed and names no entry.
    SaveSetting("Config", "Portfolio", name);
    // Clearing cashEdited_ lets Initialize replace this placeholder with the portfolio's stored
    // cash.
    txtCash->setText("0.00");
    cashEdited_ = false;
    // Points the current row at the first position so Initialize restores that row, not one from
    // the previous portfolio.
    if (model_->gridRows() > 2) setGridRow(2);
    lblPortfolioName->setText(name.isEmpty() ? QString("Positions") : "Positions for " + name);
    Recalculate();
}

void frmPortfolio::cmbPortfolio_LostFocus()
{
    const int i = cmbPortfolio->currentIndex();
    // Leaving the box with text that names no entry disables the buttons until an entry is chosen.
    if (i < 0 || cmbPortfolio->itemText(i) != cmbPortfolio->currentText()) setButtonsEnabled(false);
}

// ---- The grid and the frames -----------------------------------------------------------------

int frmPortfolio::gridRow() const
{
    const QModelIndex i = MSFlexGrid1->currentIndex();
    // With no current index the result is 0, the header row.
    return i.isValid() ? i.row() + 1 : 0;
}

void frmPortfolio::setGridRow(int gridRow)
{
    // Grid rows 1 to gridRows() - 1 are accepted; grid row 1 is the empty table row 0.
    if (gridRow < 1 || gridRow >= model_->gridRows()) return;
    const QModelIndex i = model_->index(gridRow - 1, 0);
    MSFlexGrid1->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    MSFlexGrid1->scrollTo(i);
}

void frmPortfolio::onCurrentRowChanged()
{
    // Row changes caused by a model reset are ignored.
    if (refilling_) return;
    const int r = gridRow();
    // A change that lands on the row already shown does not show it again.
    if (r == prevRow_) return;
    prevRow_ = r;
    ShowSelectedPosition();
}

void frmPortfolio::MSFlexGrid1_Click()
{
    // A click on the empty row, or with no row current, moves to the first position when there is
    // one.
    if (gridRow() <= 1 && model_->gridRows() > 2) setGridRow(2);
    ShowSelectedPosition();
}

void frmPortfolio::emptyInformation()
{
    for (QLineEdit* e : {txtCurrentPrice, txtPriceChange, txtPercentPriceChange, txtCurrentValue, txtProfitLoss})
        e->clear();
}

void frmPortfolio::ClearList()
{
    emptyInformation();
    for (QLineEdit* e : {txtTotalInvestment, txtSummaryValue, txtSummaryChange, txtSummaryPercentChange,
                         txtGrandValue})
        e->clear();
    refilling_ = true;
    model_->clear();
    refilling_ = false;
    // -1 matches no row, so the next current row is always shown.
    prevRow_ = -1;
}

void frmPortfolio::ShowSelectedPosition()
{
    const int r = gridRow();
    const PortfolioPosition* p = model_->positionAt(r);
    // Rows 0 and 1 have no position; the frame is emptied, while the gPos values keep their last
    // purchase.
    if (!p) {
        emptyInformation();
        return;
    }
    // The purchase as the grid shows it, for the Positions tab of Symbol Properties.
    gPosDate = model_->text(r, 1);
    gPosShares = model_->text(r, 2);
    gPosPrice = model_->text(r, 3);
    gPosCommission = model_->text(r, 4);

    const PositionFigures f = PositionInformation(*p);
    fraCurrentPriceInfo->setTitle(plat::withoutMnemonics(f.caption));
    QPalette pal = fraCurrentPriceInfo->palette();
    // The frame title turns red when the position has no price.
    pal.setColor(QPalette::WindowText, f.noPrice ? QColor(Qt::red) : QColor(Qt::black));
    fraCurrentPriceInfo->setPalette(pal);
    txtCurrentPrice->setText(f.price);
    txtCurrentValue->setText(f.value);
    txtPriceChange->setText(f.change);
    txtPercentPriceChange->setText(f.percent);
    txtProfitLoss->setText(f.profitLoss);
}

void frmPortfolio::Initialize()
{
    // The current row is reselected after the reload; with none, grid row 2, the first position,
    // is the target.
    int restore = gridRow();
    if (restore <= 0) restore = 2;
    ClearList();
    const QString name = cmbPortfolio->currentText();
    positions_.clear();
    if (gDB) {
        try {
            positions_ = LoadPortfolioPositions(*gDB, name);
        } catch (const plat::DbError&) {
        }
    }
    std::vector<PortfolioPosition> listed;
    listed.reserve(positions_.size());
    // Only positions IsListedPosition accepts reach the grid, while positions_ keeps all of them
    // for the summary.
    for (const PortfolioPosition& p : positions_)
        if (IsListedPosition(p)) listed.push_back(p);
    refilling_ = true;
    model_->setPositions(std::move(listed));
    refilling_ = false;
    prevRow_ = -1;

    // The portfolio's cash, unless the user is typing one; without a portfolio row the
    // box keeps its text and no row is selected again.
    std::optional<double> cash;
    bool exists = false;
    if (gDB && !name.isEmpty()) {
        try {
            // A database error counts as no Portf row, so no cash is read.
            exists = gDB->scalar("SELECT COUNT(*) FROM Portf WHERE PortfolioName = ?", {name}).toLongLong() > 0;
        } catch (const plat::DbError&) {
        }
        if (exists) cash = LoadPortfolioCash(*gDB, name);
    }
    if (!exists) {
        // The reset left no current row, so this empties the position frame.
        ShowSelectedPosition();
        return;
    }
    // A typed, unsaved amount is kept; otherwise CashText formats the stored cash, or 0 when none
    // was read.
    if (!cashEdited_) txtCash->setText(CashText(cash.value_or(0)));

    const int rows = model_->gridRows();
    // A row past the new end falls back to grid row 2 when a position exists, else 0 selects
    // nothing: with 5 grid rows (3 positions) a restore of 6 becomes 2, and with 2 grid rows it
    // becomes 0.
    if (restore >= rows) restore = rows >= 3 ? 2 : 0;
    if (restore > 0) setGridRow(restore);
    // setGridRow emits currentRowChanged outside refilling_, which already showed the row and set
    // prevRow_; the call below covers the case where no change fired.
    if (gridRow() == prevRow_) return;   // the new row was shown as it became current
    ShowSelectedPosition();
}

void frmPortfolio::ShowPortfolioSummary()
{
    if (txtCash->text().isEmpty()) txtCash->setText("0");
    // A cash text that is no number (typed, not saved) counts as the stored amount.
    std::optional<double> cash = ReadCash(txtCash->text());
    // An unreadable cash text falls back to the stored cash, and to 0 when that too is missing.
    if (!cash && gDB) cash = LoadPortfolioCash(*gDB, cmbPortfolio->currentText());
    const PortfolioFigures f = PortfolioSummary(positions_, cash.value_or(0));
    txtTotalInvestment->setText(f.cost);
    txtSummaryValue->setText(f.value);
    txtSummaryChange->setText(f.change);
    txtSummaryPercentChange->setText(f.percent);
    txtGrandValue->setText(f.total);
}

void frmPortfolio::Recalculate()
{
    Initialize();
    ShowPortfolioSummary();
}

// ---- Commands ----------------------------------------------------------------------------

void frmPortfolio::cmdAdd_Click()
{
    // Symbol Properties opens on the Positions tab with the selected purchase.
    WatchPropertiesContext ctx;
    // With no position row current, the context keeps its defaults.
    if (const PortfolioPosition* p = model_->positionAt(gridRow())) {
        ctx.ticker = p->ticker;
        ctx.tab = TabPositions;
        ctx.purchaseRowId = p->rowid;
    }
    ShowWatchProperties(ctx);
    // Recalculated once ShowWatchProperties returns, to show any positions changed there.
    Recalculate();
}

bool frmPortfolio::saveCashIfValid()
{
    const std::optional<double> cash = ReadCash(txtCash->text());
    // A non-numeric text, no database or a failed save leaves cashEdited_ set, so the amount is
    // tried again on the next leave, Apply or unload.
    if (!cash || !gDB) return false;
    if (!SavePortfolioCash(*gDB, cmbPortfolio->currentText(), *cash)) return false;
    cashEdited_ = false;
    return true;
}

void frmPortfolio::cmdRecalc_Click()
{
    if (!ReadCash(txtCash->text())) {
        // Reported once: leaving the box has already said so.
        if (!gEditFailed) plat::msgBox("Must be numeric.", plat::vbExclamation | plat::vbOKOnly, "Edit");
        refocusCash();
        return;
    }
    if (!saveCashIfValid()) return;   // no such portfolio: nothing changes
    Recalculate();
}

void frmPortfolio::refocusCash()
{
    // After the focus change under way has ended, so the box keeps its selection.
    txtCash->setFocus();
    QMetaObject::invokeMethod(
        txtCash,
        [box = txtCash] {
            box->setFocus();
            box->selectAll();
        },
        Qt::QueuedConnection);
}

void frmPortfolio::txtCash_LostFocus()
{
    // An empty box becomes .00 so ValidateEdit sees a number.
    if (txtCash->text().isEmpty()) txtCash->setText(".00");
    txtCash->setText(ValidateEdit(txtCash, EditNumber));
    // ValidateEdit sets gEditFailed when the text is not accepted; the user is then sent back to
    // the box.
    if (gEditFailed) {
        refocusCash();
        return;
    }
    const std::optional<double> cash = ReadCash(txtCash->text());
    if (!cash) return;   // not checked on the way to Close: kept, never stored
    txtCash->setText(plat::formatNumber(*cash, "##,###,###.##"));
    // Recalculate runs only after a successful save, which cleared cashEdited_, so Initialize
    // rewrites the box with CashText.
    if (gDB && SavePortfolioCash(*gDB, cmbPortfolio->currentText(), *cash)) {
        cashEdited_ = false;
        Recalculate();
    }
    // Padding comes last because Recalculate may have replaced the text.
    txtCash->setText(PadTwoDecimals(txtCash->text()));
}

void frmPortfolio::chkAutoRecalc_Click()
{
    // Stopped first so a new interval starts counting afresh.
    Timer1->stop();
    if (chkAutoRecalc->isChecked()) {
        SaveSetting("Config", "AutoRecalc", "1");
        const int interval = AutoRecalcInterval(GetSetting("General", "WatchFrequency"));
        Timer1->setInterval(interval);
        // An interval of 0 or less leaves the timer stopped even while the box is checked.
        if (interval > 0) Timer1->start();
    } else {
        Timer1->setInterval(0);
        SaveSetting("Config", "AutoRecalc", "0");
    }
}

void frmPortfolio::Timer1_Timer()
{
    Recalculate();
}

void frmPortfolio::cmdNew_Click()
{
    // Any earlier instance is unloaded first, so the dialog opens with empty fields.
    plat::Forms::unload("frmNewPortfolio");
    if (plat::Form* d = plat::Forms::load("frmNewPortfolio")) d->showModal(this);
}

void frmPortfolio::cmdDelete_Click()
{
    const QString name = cmbPortfolio->currentText();
    if (name.isEmpty() || !gDB) return;
    if (plat::msgBox(DeletePortfolioQuestion(name), plat::vbQuestion | plat::vbYesNo, "Portfolio") != plat::vbYes)
        return;
    QString why;
    if (!DeletePortfolio(*gDB, name, &why)) {
        plat::msgBox(why, plat::vbExclamation, gAppName);
        return;
    }
    // Settings naming the deleted portfolio are removed or blanked, so the next load does not
    // reselect it.
    if (GetSetting("Config", "PView") == name) plat::Settings::remove(gAppName, "Config", "PView");
    if (GetSetting("Config", "Portfolio") == name) SaveSetting("Config", "Portfolio", "");
    cashEdited_ = false;
    // Recalculate runs on the deleted name still in the box; RefillPortfolioList then finds no
    // entry for it and only restores it as edit text.
    Recalculate();
    RefillPortfolioList();
}

void frmPortfolio::cmdCancel_Click()
{
    plat::Forms::unload(this);
}

bool frmPortfolio::eventFilter(QObject* o, QEvent* e)
{
    // The focus-out handlers run only when focus really leaves: not for window switches or popups,
    // nor while a popup such as the combo list is open.
    if (e->type() == QEvent::FocusOut && isVisible()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // The box's own list opening is no leaving of the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            !QApplication::activePopupWidget()) {
            if (o == txtCash) txtCash_LostFocus();
            else if (o == cmbPortfolio || o == cmbPortfolio->lineEdit()) cmbPortfolio_LostFocus();
        }
    }
    return plat::Form::eventFilter(o, e);
}

} // namespace rk
