/*
 * Dialog that edits one end-of-day row of the ticker shown in the Symbol Properties window. The
 * constructor builds the boxes and buttons in twips, and Form_Load asks that window whether an add
 * is in progress: in add mode the date box shows, in edit mode the grid's current day is looked up
 * and its values fill the boxes. Apply checks the texts with CheckHistoryRow, stores them with
 * StoreHistoryRow, refills the grid and clears the boxes. The focus-out filter and Apply share the
 * globals gEditFailed and gEditError with the program's field checks.
 */
#include "ravenmark/symbols/frmAddEditHistory.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/HistoryGrid.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/symbols/fncSymbolProps.h"
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/PlainText.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace rk {

namespace {
// The size is in twips and becomes pixels in Form_Load.
constexpr int kFormWidth = 3420, kFormHeight = 3420;
}

frmAddEditHistory::frmAddEditHistory() : plat::Form("frmAddEditHistory")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    struct Row { QLineEdit** box; QLabel** label; const char* name; const char* caption; int top; };
    QLabel* unused = nullptr;
    // Symbol and Date share the top 240 because the symbol box is never shown; the labels of the
    // five price boxes all go into unused, so only lblSymbol and lblDate are kept as members.
    const Row rows[] = {
        {&txtSymbol, &lblSymbol, "txtSymbol", "Symbol", 240},
        {&txtDate, &lblDate, "txtDate", "Date", 240},
        {&txtOpen, &unused, "txtOpen", "Open", 660},
        {&txtHigh, &unused, "txtHigh", "High", 1080},
        {&txtLow, &unused, "txtLow", "Low", 1500},
        {&txtClose, &unused, "txtClose", "Close", 1920},
        {&txtVolume, &unused, "txtVolume", "Volume", 2340},
    };
    for (const Row& r : rows) {
        auto* l = new plat::Label(r.caption, this);
        // Each label is named "lbl" plus its caption, e.g. "lblOpen".
        l->setObjectName(QString("lbl") + r.caption);
        *r.label = l;
        auto* e = new QLineEdit(this);
        e->setObjectName(r.name);
        *r.box = e;
        placeTw(l, 240, r.top + 45, 900, 255);
        placeTw(e, 1200, r.top, 1980, 315);
        l->setBuddy(e);
    }
    txtSymbol->setVisible(false);
    lblSymbol->setVisible(false);
    // In edit mode the day being edited stands where the date box is in add mode.
    lblEditDay = named<plat::Label>(this, "lblEditDay");
    placeTw(lblEditDay, 1200, 285, 1980, 255);
    lblEditDay->setVisible(false);
    cmdOK = named<QPushButton>(this, "cmdOK", "&OK");
    cmdOK->setDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");
    placeTw(cmdOK, 240, 2880, 900, 375);
    placeTw(cmdCancel, 1260, 2880, 900, 375);
    placeTw(cmdApply, 2280, 2880, 900, 375);
    setTabOrder(txtDate, txtOpen);
    setTabOrder(txtOpen, txtHigh);
    setTabOrder(txtHigh, txtLow);
    setTabOrder(txtLow, txtClose);
    setTabOrder(txtClose, txtVolume);
    setTabOrder(txtVolume, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, cmdApply);
    // The boxes start with an empty date and "0" in each price box.
    resetBoxes();

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    // Enter in any box presses OK, the default button; Escape presses Cancel.
    for (QLineEdit* e : {txtDate, txtOpen, txtHigh, txtLow, txtClose, txtVolume}) e->installEventFilter(this);
    setCancelButton(cmdCancel);
}

void frmAddEditHistory::resetBoxes()
{
    txtSymbol->clear();
    txtDate->clear();
    // Clearing editIso_ means a later Apply in edit mode stores a new day unless Form_Load loads
    // one again.
    for (QLineEdit* e : {txtHigh, txtLow, txtOpen, txtClose, txtVolume}) e->setText("0");
    editIso_.clear();
}

void frmAddEditHistory::Form_Load()
{
    auto* props = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
    SelectedSymbol = props ? props->txtSymbol->text() : QString();
    if (gDB && !SelectedSymbol.isEmpty())
        if (auto row = FindSymbol(*gDB, SelectedSymbol); row && !row->companyNull) SelectedCompany = row->company;
    setFixedSize(plat::twipsToPx(kFormWidth), plat::twipsToPx(kFormHeight));
    move(plat::twipsToPx(3000), plat::twipsToPx(3500));

    // Without the properties window this is edit mode, which then finds no row to load.
    addMode_ = props && props->historyAddInProgress();
    const QString caption = "History - " + SelectedSymbol + " - " + SelectedCompany;
    if (addMode_) {
        setWindowTitle(plat::windowTitleOf(caption));
        txtDate->setVisible(true);
        lblDate->setVisible(true);
        lblEditDay->setVisible(false);
        txtDate->setFocus();
        return;
    }
    auto shown = plat::toDateTime(gHistoryDate);
    const QString day = shown ? plat::formatDate(shown->date(), "dd mmm yyyy") : gHistoryDate;
    setWindowTitle(plat::windowTitleOf(caption + " - " + day));
    for (QWidget* w : std::initializer_list<QWidget*>{txtSymbol, lblSymbol, txtDate}) w->setVisible(false);
    // The caption may be cut by the title bar: the day shows in the window too.
    lblDate->setVisible(true);
    lblEditDay->setText(day);
    lblEditDay->setVisible(true);
    txtOpen->setFocus();
    // The day of the grid's current row.
    const HistoryDay* chosen = props ? props->MSFlexGrid1->historyModel()->dayAtGridRow(props->MSFlexGrid1->row())
                                     : nullptr;
    if (!chosen || !gDB) return;
    std::optional<HistoryDay> d;
    try {
        d = FindHistoryDay(*gDB, SelectedSymbol, chosen->iso());
    } catch (const plat::DbError&) {
    }
    if (!d) return;
    // The exact stored text, time part included, is what StoreHistoryRow's UPDATE matches on.
    editIso_ = d->iso();
    txtSymbol->setText(SelectedSymbol);
    txtDate->setText(HistoryDateText(d->iso()));
    txtHigh->setText(StoredNumberText(d->high));
    txtLow->setText(StoredNumberText(d->low));
    txtOpen->setText(StoredNumberText(d->open));
    txtClose->setText(StoredNumberText(d->close));
    txtVolume->setText(StoredNumberText(d->volume));
}

bool frmAddEditHistory::cmdApply_Click()
{
    // Apply checks every box itself, so what a box reported on leaving it is spent.
    gEditFailed = 0;
    // The box shows the real date after Apply instead of "t"; CheckHistoryRow would also accept
    // "t".
    if (txtDate->text().trimmed().compare("t", Qt::CaseInsensitive) == 0)
        txtDate->setText(plat::formatDate(plat::today(), "mm/dd/yyyy"));
    const HistoryRowCheck c = CheckHistoryRow(
        {txtDate->text(), txtOpen->text(), txtHigh->text(), txtLow->text(), txtClose->text(), txtVolume->text()},
        plat::today());
    if (!c.ok) {
        plat::msgBox(c.message, plat::vbExclamation, c.title);
        // Focus moves only to a visible box; the date box is hidden in edit mode.
        if (auto* box = findChild<QLineEdit*>(c.control); box && box->isVisible()) {
            box->setFocus();
            box->selectAll();
        }
        // Set last: the box that lost the focus just now ran its own check, which clears it.
        gEditError = -1;
        return false;
    }
    gEditError = 0;
    auto* props = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
    // The ticker comes from the properties window when it is open, otherwise from SelectedSymbol
    // as Form_Load set it.
    const QString ticker = props ? props->txtSymbol->text() : SelectedSymbol;
    if (!gDB || ticker.isEmpty()) {
        gEditError = -1;
        return false;
    }
    HistoryStoreOutcome out;
    {
        // The busy cursor lasts only for the store.
        plat::BusyCursor busy;
        out = StoreHistoryRow(*gDB, ticker, c, addMode_ ? QString() : editIso_);
    }
    if (out.result == HistoryStore::Refused) {
        // What was typed stays for the user to correct.
        plat::msgBox(out.message, plat::vbExclamation, "History");
        // The date box is visible only in add mode, so edit mode selects the Open box instead.
        QLineEdit* box = txtDate->isVisible() ? txtDate : txtOpen;
        box->setFocus();
        box->selectAll();
        gEditError = -1;
        return false;
    }
    // The grid is refilled before the boxes are reset, so it shows the stored row.
    UpdateHistoryGrid();
    resetBoxes();
    if (txtDate->isVisible()) txtDate->setFocus();
    gEditError = 0;
    return true;
}

void frmAddEditHistory::cmdOK_Click()
{
    // The editor stays open whenever Apply stopped on a check.
    if (cmdApply_Click()) cmdCancel_Click();
}

void frmAddEditHistory::cmdCancel_Click()
{
    gReselectHistoryRow = -1;
    plat::Forms::unload(this);
}

bool frmAddEditHistory::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusOut && isVisible()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        auto* box = qobject_cast<QLineEdit*>(o);
        // Losing focus to another window or to a popup does not run a box's check; only a move
        // within the dialog does.
        if (box && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Leaving for OK or Apply: those check every box themselves.
            box->setText(ValidateEdit(box, box == txtDate ? EditDate : EditNumber, "cmdOK,cmdApply"));
        }
    }
    return plat::Form::eventFilter(o, e);
}

} // namespace rk
