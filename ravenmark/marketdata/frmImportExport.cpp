/*
 * Runs the Imports & Exports window: it gathers transfer choices, checks them at Run and hands a
 * snapshot to ImportEndOfDay, ExportEndOfDay or ExportIntraday. The constructor builds its
 * controls from small tables and places them in pixels through at(); Form_Load centres the window
 * and fills the symbol combo from Watch. The mode buttons call setMode, which reloads the field
 * lists and, through applyEnabled, turns groups on or off. The market boxes and the symbol box
 * empty each other, guarded by coupling_. During a transfer, running_, RunActive and CancelPending
 * are shared by runTransfer's hooks, cmdCancel_Click and Form_Unload, since the transfer runs
 * inside this window's event handling.
 */
#include "ravenmark/marketdata/frmImportExport.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncConfigUpdate.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/PlainText.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <optional>

namespace rk {

namespace {

// Places a control by pixels (the layout is drawn at 15 twips a pixel).
void at(QWidget* w, int x, int y, int width, int height) { placeTw(w, x * 15, y * 15, width * 15, height * 15); }

// Built once on first call and returned by reference.
const QStringList& endOfDayFields()
{
    static const QStringList f{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    return f;
}

const QStringList& intradayFields()
{
    static const QStringList f{"Symbol", "Date", "Time", "Current", "Open", "High", "Low", "Volume"};
    return f;
}

// A placeholder that can stand in the order any number of times; it never leaves the field list.
const QString kSkipField = QStringLiteral("SkipField");

// Texts in row order.
QStringList itemsOf(const QListWidget* l)
{
    QStringList items;
    for (int i = 0; i < l->count(); ++i) items << l->item(i)->text();
    return items;
}

void setItems(QListWidget* l, const QStringList& items)
{
    l->clear();
    l->addItems(items);
}

// A date box's text as a day ("t" is today); invalid when empty or not a day.
QDate typedDay(const QString& text)
{
    const QString t = text.trimmed();
    // "t" in any case means today; text that does not parse gives an invalid QDate.
    if (t.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0) return plat::today();
    return plat::toDay(t).value_or(QDate());
}

} // namespace

frmImportExport::frmImportExport() : plat::Form("frmImportExport")
{
    // A plain window, not a dialog, with only a title bar and a close box.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle("Imports & Exports");

    TabStrip1 = named<QTabWidget>(this, "TabStrip1");
    auto* page = new QWidget;
    page->setObjectName("TabPage1");
    // "&&" shows a literal ampersand instead of making a mnemonic.
    TabStrip1->addTab(page, "Imports && Exports");
    at(TabStrip1, 6, 6, 608, 412);

    auto group = [](QWidget* parent, const char* name, const char* caption) {
        auto* g = new QGroupBox(caption, parent);
        g->setObjectName(name);
        return g;
    };
    auto label = [](QWidget* parent, const char* name, const QString& text, QWidget* buddy = nullptr) {
        auto* l = new plat::Label(text, parent);
        l->setObjectName(name);
        if (buddy) l->setBuddy(buddy);
        return l;
    };

    // Type
    Frame1 = group(page, "Frame1", "Type");
    at(Frame1, 8, 8, 290, 150);
    // Each row is the member to fill, its object name, caption and click handler; the buttons are
    // stacked 24 pixels apart starting at y = 24.
    const struct { QRadioButton** opt; const char* name; const char* caption; void (frmImportExport::*click)(); } modes[] = {
        {&optImport, "optImport", "Import end-of-day quotes", &frmImportExport::optImport_Click},
        {&optExport, "optExport", "Export end-of-day quotes", &frmImportExport::optExport_Click},
        {&optMetaImport, "optMetaImport", "Import end-of-day quotes from MetaStock", &frmImportExport::optMetaImport_Click},
        {&optMetaExport, "optMetaExport", "Export end-of-day quotes to MetaStock", &frmImportExport::optMetaExport_Click},
        {&optIntradayExport, "optIntradayExport", "Export intraday quotes", &frmImportExport::optIntradayExport_Click},
    };
    int y = 24;
    for (const auto& m : modes) {
        *m.opt = named<QRadioButton>(Frame1, m.name, m.caption);
        at(*m.opt, 12, y, 270, 20);
        y += 24;
        // The handler is copied so that each button's lambda calls its own one.
        auto click = m.click;
        connect(*m.opt, &QRadioButton::clicked, this, [this, click] { (this->*click)(); });
    }
    // Matches the Import mode that mode_ starts in.
    optImport->setChecked(true);

    // What to export
    fraWhat = group(page, "fraWhat", "What to Export");
    at(fraWhat, 306, 8, 290, 212);
    fraMarket = group(fraWhat, "fraMarket", "Market");
    at(fraMarket, 8, 18, 274, 112);
    // One row per market box, indexed as chk; "&&" is a literal ampersand, while "&M" makes a
    // mnemonic.
    const struct { const char* name; const char* caption; } boxes[kExportMarketCount] = {
        {"chkNYSE", "NYSE"}, {"chkNASDAQ", "NASDAQ"}, {"chkAMEX", "AMEX"}, {"chkOTC", "OTC"},
        {"chkSP500", "S&&P 500"}, {"chkMutualFunds", "&Mutual Funds"}, {"chkToronto", "Toronto"}, {"chkCDNX", "CDNX"},
        {"chkASX", "ASX"}, {"chkNZ", "NZSE"},
    };
    for (int i = 0; i < kExportMarketCount; ++i) {
        chk[size_t(i)] = named<QCheckBox>(fraMarket, boxes[i].name, boxes[i].caption);
        // Boxes fill columns of four: i / 4 picks the column and i % 4 the row. For example i = 6
        // lands in column 1, row 2, at x = 96, y = 20 + 2 * 22 = 64, width 102.
        static const int left[3] = {10, 96, 200}, width[3] = {84, 102, 66};
        at(chk[size_t(i)], left[i / 4], 20 + (i % 4) * 22, width[i / 4], 20);
        // Any market click empties the symbol box.
        connect(chk[size_t(i)], &QCheckBox::clicked, this, [this] { chkMarket_Click(); });
    }
    Label10 = label(fraWhat, "Label10", "OR");
    Label10->setAlignment(Qt::AlignCenter);
    at(Label10, 125, 132, 40, 16);
    fraSymbol = group(fraWhat, "fraSymbol", "Symbol");
    at(fraSymbol, 8, 150, 274, 54);
    cmbSymbol = named<QComboBox>(fraSymbol, "cmbSymbol");
    cmbSymbol->setEditable(true);
    // Typed text is not added to the list as a new entry.
    cmbSymbol->setInsertPolicy(QComboBox::NoInsert);
    cmbSymbol->setAccessibleName("Symbol");
    at(cmbSymbol, 10, 20, 254, 24);
    connect(cmbSymbol, &QComboBox::editTextChanged, this, [this] { cmbSymbol_Change(); });
    connect(cmbSymbol, &QComboBox::activated, this, [this] { cmbSymbol_Change(); });
    // The combo and its line edit are both watched because focus-out can arrive on either.
    cmbSymbol->installEventFilter(this);
    cmbSymbol->lineEdit()->installEventFilter(this);

    // Data fields
    Frame3 = group(page, "Frame3", "Data Fields");
    at(Frame3, 8, 166, 290, 212);
    lstFields = named<QListWidget>(Frame3, "lstFields");
    lstOrder = named<QListWidget>(Frame3, "lstOrder");
    Label1 = label(Frame3, "Label1", "Select field(s)", lstFields);
    Label2 = label(Frame3, "Label2", "Import in this Order", lstOrder);
    at(Label1, 10, 20, 104, 16);
    at(lstFields, 10, 38, 100, 164);
    at(Label2, 166, 20, 118, 16);
    at(lstOrder, 166, 38, 114, 164);
    lstFields->setAccessibleName("Select field(s)");
    // The starting list for Import also offers SkipField.
    setItems(lstFields, {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume", kSkipField});
    const struct { QPushButton** b; const char* name; const char* caption; void (frmImportExport::*click)(); } moves[] = {
        {&cmdRight, "cmdRight", ">", &frmImportExport::cmdRight_Click},
        {&cmdLeft, "cmdLeft", "<", &frmImportExport::cmdLeft_Click},
        {&cmdAllRight, "cmdAllRight", ">>", &frmImportExport::cmdAllRight_Click},
        {&cmdAllLeft, "cmdAllLeft", "<<", &frmImportExport::cmdAllLeft_Click},
    };
    // The move buttons are stacked 36 pixels apart.
    y = 52;
    for (const auto& m : moves) {
        *m.b = named<QPushButton>(Frame3, m.name, m.caption);
        at(*m.b, 118, y, 40, 28);
        y += 36;
        auto click = m.click;
        connect(*m.b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
    }

    // Date format and delimiter
    Frame4 = group(page, "Frame4", "Date format");
    at(Frame4, 306, 226, 140, 56);
    cmbDateFormat = named<QComboBox>(Frame4, "cmbDateFormat");
    cmbDateFormat->setEditable(true);
    cmbDateFormat->setInsertPolicy(QComboBox::NoInsert);
    cmbDateFormat->setAccessibleName("Date format");
    // The formats offered; the box is editable, so other text can be typed.
    cmbDateFormat->addItems({"mm/dd/yy", "mm/dd/yyyy", "mmddyy", "mmddyyyy", "yymmdd", "yyyymmdd", "dd/mm/yy", "dd/mm/yyyy",
                             "yyddmm", "yyyyddmm"});
    cmbDateFormat->setCurrentIndex(0);
    at(cmbDateFormat, 10, 22, 120, 24);
    Frame5 = group(page, "Frame5", "Delimiter");
    at(Frame5, 454, 226, 142, 56);
    // A comma is the starting delimiter.
    txtSeparator = named<QLineEdit>(Frame5, "txtSeparator", ",");
    txtSeparator->setAccessibleName("Delimiter");
    at(txtSeparator, 10, 22, 60, 24);
    // Watched so that entering the box selects its text.
    txtSeparator->installEventFilter(this);

    // Date range
    fraDateRange = group(page, "fraDateRange", "Date Range");
    at(fraDateRange, 306, 288, 290, 90);
    txtFrom = named<QLineEdit>(fraDateRange, "txtFrom");
    txtTo = named<QLineEdit>(fraDateRange, "txtTo");
    Label6 = label(fraDateRange, "Label6", "From", txtFrom);
    Label9 = label(fraDateRange, "Label9", "To", txtTo);
    at(Label6, 12, 26, 40, 20);
    at(txtFrom, 56, 24, 110, 24);
    at(Label9, 12, 56, 40, 20);
    at(txtTo, 56, 54, 110, 24);
    txtFrom->setAccessibleName("From");
    txtTo->setAccessibleName("To");
    // Watched so that each date box is checked when left.
    txtFrom->installEventFilter(this);
    txtTo->installEventFilter(this);

    // Progress, Run and Close
    lblImpExp = label(this, "lblImpExp", QString());
    lblImpExp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    at(lblImpExp, 6, 430, 180, 22);
    Label4 = label(this, "Label4", QString());
    at(Label4, 192, 430, 200, 22);
    cmdRun = named<QPushButton>(this, "cmdRun", "&Run");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    at(cmdRun, 424, 426, 90, 30);
    at(cmdCancel, 524, 426, 90, 30);
    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmImportExport::Form_Load()
{
    const QSize scr = screenTwips();
    // 620 by 466 pixels, kept in twips at 15 a pixel.
    const int w = 620 * 15, h = 466 * 15;
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    // Centred on the screen, worked out in twips and then turned into pixels.
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
    cmdRun->setDefault(true);
    setCancelButton(cmdCancel);

    // Set while the combo is refilled so that its text-change signals do not untick the market
    // boxes.
    coupling_ = true;
    cmbSymbol->clear();
    // The all-of entry is always first, ahead of the Watch symbols.
    cmbSymbol->addItem(kAllOfRavenmark);
    if (gDB) {
        auto rs = gDB->openRecordset("SELECT Ticker_symbol FROM Watch ORDER BY Ticker_symbol", plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            const QString t = rs->field(0).toString();
            // Tickers that start with "S." are left out.
            if (!t.startsWith(QLatin1String("S."))) cmbSymbol->addItem(t);
        }
        rs->close();
    }
    // Nothing is chosen and the text is empty, so by default no symbol is set.
    cmbSymbol->setCurrentIndex(-1);
    cmbSymbol->setEditText(QString());
    coupling_ = false;
    // mode_ is set directly, not through setMode, so the field lists keep what they hold.
    mode_ = TransferMode::Import;
    applyEnabled();
}

void frmImportExport::Form_Unload(bool& cancel)
{
    // Outside a transfer the window closes normally.
    if (!running_) return;
    // The transfer runs inside this window's events: it is asked to stop instead.
    cancel = true;
    // At program end the stop is flagged without a question; otherwise Close acts as Cancel and
    // asks first.
    if (ProgramEnding()) CancelPending = true;
    else if (RunActive && !CancelPending) cmdCancel_Click();
}

void frmImportExport::setMode(TransferMode m)
{
    // Set first, since applyEnabled below reads it.
    mode_ = m;
    switch (m) {
    case TransferMode::Import:
        setItems(lstFields, endOfDayFields());
        lstOrder->clear();
        Label2->setText("Import in this order");
        // An import is not limited by market, so every market box is unticked.
        for (QCheckBox* c : chk) c->setChecked(false);
        break;
    case TransferMode::Export:
        setItems(lstFields, endOfDayFields());
        lstOrder->clear();
        Label2->setText("Export in this order");
        break;
    case TransferMode::MetaImport:
        setItems(lstFields, endOfDayFields());
        // MetaStock import uses a fixed order, shown in the list while the field groups are off.
        setItems(lstOrder, MetaStockOrder());
        break;
    case TransferMode::MetaExport:
        setItems(lstFields, endOfDayFields());
        lstOrder->clear();
        break;
    case TransferMode::IntradayExport:
        setItems(lstFields, intradayFields());
        lstOrder->clear();
        Label2->setText("Export in this order");
        break;
    }
    applyEnabled();
}

// The enabled state of the groups: by the mode, and all locked while a transfer runs.
void frmImportExport::applyEnabled()
{
    const bool idle = !running_;
    // Markets, symbol and date range apply only to the three exports, and the field, date format
    // and delimiter groups only to non-MetaStock modes. For example MetaExport gives what = true,
    // fields = false.
    const bool what = mode_ == TransferMode::Export || mode_ == TransferMode::MetaExport || mode_ == TransferMode::IntradayExport;
    const bool fields = mode_ != TransferMode::MetaImport && mode_ != TransferMode::MetaExport;
    // While a transfer runs every group is off, whatever the mode.
    Frame1->setEnabled(idle);
    fraWhat->setEnabled(idle && what);
    fraDateRange->setEnabled(idle && what);
    Frame3->setEnabled(idle && fields);
    Frame4->setEnabled(idle && fields);
    Frame5->setEnabled(idle && fields);
}

void frmImportExport::cmdRight_Click()
{
    QListWidgetItem* item = lstFields->currentItem();
    // An item must be both current and selected.
    if (!item || !item->isSelected()) return;
    const QString text = item->text();
    lstOrder->addItem(text);
    // SkipField is copied, not moved, so it can be added to the order again.
    if (text != kSkipField) delete lstFields->takeItem(lstFields->row(item));
}

void frmImportExport::cmdLeft_Click()
{
    QListWidgetItem* item = lstOrder->currentItem();
    if (!item || !item->isSelected()) return;
    const QString text = item->text();
    delete lstOrder->takeItem(lstOrder->row(item));
    // A removed SkipField is not added back; the field list already has it.
    if (text != kSkipField) lstFields->addItem(text);
}

void frmImportExport::cmdAllRight_Click()
{
    // Every field but SkipField is appended in list order. For example fields {Date, Close,
    // SkipField} with order {Symbol} give order {Symbol, Date, Close} and fields {SkipField}.
    for (const QString& f : itemsOf(lstFields))
        if (f != kSkipField) lstOrder->addItem(f);
    setItems(lstFields, {kSkipField});
}

void frmImportExport::cmdAllLeft_Click()
{
    // SkipField entries in the order are dropped, not returned.
    for (const QString& f : itemsOf(lstOrder))
        if (f != kSkipField) lstFields->addItem(f);
    lstOrder->clear();
}

void frmImportExport::chkMarket_Click()
{
    // Emptying the symbol text fires cmbSymbol_Change; the flag keeps it from acting.
    if (coupling_) return;
    coupling_ = true;
    cmbSymbol->setEditText(QString());
    coupling_ = false;
}

void frmImportExport::cmbSymbol_Change()
{
    // Empty text leaves the market boxes as they are; any text unticks them all.
    if (coupling_ || cmbSymbol->currentText().isEmpty()) return;
    coupling_ = true;
    for (QCheckBox* c : chk) c->setChecked(false);
    coupling_ = false;
}

bool frmImportExport::eventFilter(QObject* watched, QEvent* e)
{
    // Date boxes and the symbol box are tidied on leave; the delimiter box is handled on entry.
    if (e->type() == QEvent::FocusOut) {
        if (watched == txtFrom || watched == txtTo) {
            dateBox_LostFocus(static_cast<QLineEdit*>(watched));
        } else if (watched == cmbSymbol || watched == cmbSymbol->lineEdit()) {
            const QString t = cmbSymbol->currentText();
            // Symbols are shown in capitals, except the all-of entry; the text is set only when it
            // differs.
            if (t != kAllOfRavenmark && t != t.toUpper()) cmbSymbol->setEditText(t.toUpper());
        }
    } else if (e->type() == QEvent::FocusIn && watched == txtSeparator) {
        txtSeparator->selectAll();
    }
    return plat::Form::eventFilter(watched, e);
}

void frmImportExport::dateBox_LostFocus(QLineEdit* box)
{
    // A non-empty box gets back whatever ValidateEdit returns for it as a date.
    if (!box->text().isEmpty()) box->setText(ValidateEdit(box, EditDate, QString()));
    // A box still holding "t" is replaced by today's date written out.
    if (box->text().toUpper() == QLatin1String("T")) box->setText(plat::formatDate(plat::today(), "mm/dd/yyyy"));
}

bool frmImportExport::anyMarket() const
{
    for (const QCheckBox* c : chk)
        if (c->isChecked()) return true;
    return false;
}

bool frmImportExport::orderHas(std::initializer_list<const char*> names) const
{
    // Each name must be in the order; position and repeats do not matter.
    const QStringList items = itemsOf(lstOrder);
    for (const char* n : names)
        if (!items.contains(QLatin1String(n))) return false;
    return true;
}

TransferChoices frmImportExport::choices() const
{
    // A snapshot of the controls, so the transfer reads no widgets; an empty or unreadable date
    // box gives an invalid date.
    TransferChoices c;
    c.mode = mode_;
    c.order = itemsOf(lstOrder);
    c.delimiter = txtSeparator->text();
    c.dateFormat = cmbDateFormat->currentText();
    c.symbol = cmbSymbol->currentText();
    for (int i = 0; i < kExportMarketCount; ++i) c.markets[size_t(i)] = chk[size_t(i)]->isChecked();
    c.from = typedDay(txtFrom->text());
    c.to = typedDay(txtTo->text());
    c.title = gAppName;
    c.supportEmail = SupportEmail(gAppPath);
    return c;
}

void frmImportExport::refuse(const QString& text, QWidget* focus)
{
    // The message comes first; the focus moves only to an enabled control.
    plat::msgBox(text, plat::vbExclamation | plat::vbOKOnly, gAppName);
    if (!focus || !focus->isEnabled()) return;
    focus->setFocus();
    if (auto* l = qobject_cast<QLineEdit*>(focus)) l->selectAll();
    // For an editable combo the text in its line edit is selected.
    if (auto* c = qobject_cast<QComboBox*>(focus); c && c->lineEdit()) c->lineEdit()->selectAll();
}

void frmImportExport::cmdRun_Click()
{
    // Run is ignored during a transfer or with no open database.
    if (running_ || !gDB) return;
    const QString symbol = cmbSymbol->currentText();
    // A named symbol, other than the all-of entry, must have a row in Symbol; an invalid result
    // means none was found.
    if (!symbol.isEmpty() && symbol != kAllOfRavenmark
        && !gDB->scalar("SELECT 1 FROM Symbol WHERE Ticker_symbol = ?", {symbol}).isValid())
        return refuse("Symbol not found.", cmbSymbol);
    if (txtSeparator->text().isEmpty()) return refuse("Must specify a delimiter.", txtSeparator);
    const QString marketsOrSymbol = "You must select one or more Markets or a Symbol to export.";
    // MetaStock import takes no field checks; its order is fixed.
    switch (mode_) {
    case TransferMode::IntradayExport:
        if (!anyMarket() && symbol.isEmpty()) return refuse(marketsOrSymbol);
        if (!orderHas({"Symbol", "Time", "Current"}))
            return refuse("You must at least select the Symbol, Time and Current price fields for import.");
        break;
    case TransferMode::Import:
        if (lstOrder->count() == 0) return refuse("The Symbol, Date and Close fields are required for importing history.");
        if (!orderHas({"Symbol", "Date", "Close"}))
            return refuse("You must at least select the Symbol, Date and Close fields for import.");
        break;
    case TransferMode::MetaImport:
        break;
    case TransferMode::Export:
    case TransferMode::MetaExport:
        if (!anyMarket() && symbol.isEmpty()) return refuse(marketsOrSymbol);
        // Only plain end-of-day export needs fields chosen here.
        if (lstOrder->count() == 0 && mode_ == TransferMode::Export) return refuse("You must select one or more fields to export.");
        break;
    }
    // A date box that still holds no date (its check was skipped) is not taken as an open end.
    for (QLineEdit* box : {txtFrom, txtTo}) {
        // Only when the range group is on; an empty box is allowed, but any other text must read
        // as a day.
        if (fraDateRange->isEnabled() && !box->text().trimmed().isEmpty() && !typedDay(box->text()).isValid()) {
            plat::msgBox("Must be a valid date.", plat::vbExclamation | plat::vbOKOnly, "Edit");
            box->setFocus();
            box->selectAll();
            return;
        }
    }
    runTransfer();
}

void frmImportExport::runTransfer()
{
    // Taken before the controls are locked and before any file is chosen.
    const TransferChoices c = choices();
    TransferHooks hooks;
    hooks.progress = [this](const QString& what, const QString& symbol) {
        lblImpExp->setText(what);
        Label4->setText(symbol);
    };
    // Each yield runs the event loop, which is how Cancel and the close box are seen during the
    // run.
    hooks.yield = [] { plat::doEvents(); };
    hooks.paceMs = paceMs;
    // Stops on a Cancel confirmed during the active run, or at program end.
    hooks.cancelRequested = [this] { return (RunActive && CancelPending) || ProgramEnding(); };
    // The window may be destroyed while events run inside the transfer, so later code checks this
    // pointer first.
    QPointer<frmImportExport> self(this);
    auto stop = [self] {
        if (self) self->CancelPending = true;
    };
    // The whole run is a job, so that the program's end waits for it; the polls wait
    // only while rows are read or written (from the preview's Yes to the end
    // message), not while a file is being chosen or a question is open.
    RunningJob job(JobKind::Transfer, stop);
    // Holds the rows-moving job only while rows are read or written.
    std::optional<RunningJob> rowsMoving;
    // Called once rows start moving: Cancel becomes live and the second job begins.
    hooks.started = [this, &rowsMoving, stop] {
        enterRunning();
        rowsMoving.emplace(JobKind::Download, stop, JobKind::Transfer);
    };
    // Once the rows are written the import only empties the log before its end
    // message: its Cancel (or the Close a cancel left) and Run are off, and the title
    // bar's close asks nothing.
    hooks.rowsDone = [this, &rowsMoving] {
        // Ends the rows-moving job before the final message.
        rowsMoving.reset();
        RunActive = false;
        cmdCancel->setEnabled(false);
        cmdRun->setEnabled(false);
    };
    // Locks the controls before the file dialog, so nothing can start a second run.
    running_ = true;
    applyEnabled();
    if (c.mode == TransferMode::Import || c.mode == TransferMode::MetaImport) {
        // An empty path means the file dialog was cancelled and no import runs.
        const QString path = plat::prompter().openFileName("Import from File", QString(), "Text files (*.txt);;All Files (*)");
        // The program may have begun to end while the file was being chosen.
        if (!path.isEmpty() && self && !ProgramEnding()) last_ = ImportEndOfDay(*gDB, path, c, hooks);
    } else {
        // Exports show a wait cursor until rows start, so this started hook also restores the
        // cursor.
        setCursor(Qt::WaitCursor);
        hooks.started = [this, &rowsMoving, stop] {
            unsetCursor();
            enterRunning();
            rowsMoving.emplace(JobKind::Download, stop, JobKind::Transfer);
        };
        last_ = c.mode == TransferMode::IntradayExport ? ExportIntraday(*gDB, c, hooks) : ExportEndOfDay(*gDB, c, hooks);
    }
    // Also ends the job when a transfer stopped before rowsDone.
    rowsMoving.reset();
    // If the window is gone, nothing more of it may be touched.
    if (!self) return;
    unsetCursor();
    backToIdle();
}

void frmImportExport::enterRunning()
{
    // This caption is what cmdCancel_Click checks to tell Cancel from Close.
    cmdCancel->setText("Cancel");
    cmdRun->setEnabled(false);
    RunActive = true;
    // A new run starts with no stop pending.
    CancelPending = false;
}

void frmImportExport::backToIdle()
{
    lblImpExp->clear();
    Label4->clear();
    cmdCancel->setText("&Close");
    cmdCancel->setEnabled(true);
    cmdRun->setEnabled(true);
    RunActive = false;
    CancelPending = false;
    // running_ is cleared last, just before the groups are turned back on.
    running_ = false;
    applyEnabled();
}

void frmImportExport::cmdCancel_Click()
{
    // Only a button reading Cancel during an active run asks to stop.
    if (cmdCancel->text() == QLatin1String("Cancel") && RunActive) {
        if (plat::msgBox("Cancel the import/export?", plat::vbYesNo | plat::vbQuestion, gAppName) != plat::vbYes) return;
        // The stop is only flagged; the transfer sees it at its next poll through cancelRequested.
        cmdCancel->setText("&Close");
        // Run is back on, but cmdRun_Click still returns while running_ is set.
        cmdRun->setEnabled(true);
        CancelPending = true;
        return;
    }
    if (running_) return;   // the transfer ends at its next line; Close works once it has
    plat::Forms::unload(this);
}

} // namespace rk
