/*
 * An analysis window with market check boxes, four percentage bands, a cycle count and a date
 * range, plus Analyze and Close buttons. Form_Load fills the boxes from Config settings, saving
 * defaults that are missing, and ticks the markets stored under "Find". A box that loses focus is
 * validated and saved, and ticking a market or changing a date ends any rerun. cmdOK_Click reads
 * and checks every input, disables the inputs and runs AnalyzeMarkets in place. Its callbacks pump
 * events, write status to the main window's panel 3 and poll gCancelRequested for a stop. A Close
 * during the run asks whether to stop and puts the unload off until the run returns.
 */
#include "ravenmark/analysis/frmFindTheSwellix.h"
#include "ravenmark/analysis/frmOutput.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/PlainText.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace rk {

namespace {

int& yieldIntervalOverride()
{
    // -1 means no override: the run keeps the yield interval that SwellixCallbacks starts with.
    static int ms = -1;
    return ms;
}

// The number boxes, in the order the load fills them: box name, key, default.
struct NumberBox {
    const char* name;
    const char* key;
    const char* def;
    // The edit kind (EditNumber or EditInteger) passed to ValidateEdit and CheckEditText for this
    // box.
    int kind;
};
// ReadParams pairs these rows by position with up, max up, down, max down and cycles, so the two
// orders must stay the same.
constexpr NumberBox kNumberBoxes[] = {
    {"txtUpPercent", "UpPercent", "5", EditNumber},
    {"txtMaxUpPercent", "MaxUpPercent", "8", EditNumber},
    {"txtDownPercent", "DownPercent", "2", EditNumber},
    {"txtMaxDownPercent", "MaxDownPercent", "4", EditNumber},
    {"txtCycles", "AnalyzeCycles", "4", EditInteger},
};

// Matched by object name. A null object or any other widget gives null, which is how the event
// filter tells number boxes apart from others.
const NumberBox* numberBoxOf(const QObject* box)
{
    for (const NumberBox& b : kNumberBoxes)
        if (box && box->objectName() == QLatin1String(b.name)) return &b;
    return nullptr;
}

constexpr const char* kDateMask = "dd mmm yyyy";

} // namespace

void SetSwellixYieldIntervalForTesting(int ms) { yieldIntervalOverride() = ms; }

// Panel 3 of the main window. Without a main window, setting does nothing and reading gives empty
// text.
void SetAnalysisPanel(const QString& text)
{
    if (auto* m = frmGlimmerbay::instance()) m->setPanelText(3, text);
}

QString AnalysisPanel()
{
    auto* m = frmGlimmerbay::instance();
    return m ? m->panelText(3) : QString();
}

frmFindTheSwellix::frmFindTheSwellix() : plat::Form("frmFindTheSwellix")
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kSwellixTitle));
    setHelpContextId(23000);

    fraMarket = named<QGroupBox>(this, "fraMarket", "Market or Index to Analyze");
    placeTw(fraMarket, 120, 120, 7335, 1575);
    const struct {
        SwellixMarket market;
        const char* name;
        const char* caption;
        int left, top, width;
    } boxes[] = {
        {SwellixMarket::NYSE, "chkNYSE", "&NYSE", 480, 360, 855},
        {SwellixMarket::NASDAQ, "chkNASDAQ", "NASDA&Q", 480, 720, 1095},
        {SwellixMarket::AMEX, "chkAMEX", "&AMEX", 480, 1080, 855},
        {SwellixMarket::OTC, "chkOTC", "&OTC", 1680, 360, 735},
        {SwellixMarket::SP500, "chkSP500", "S&&&P 500", 1680, 720, 1095},
        {SwellixMarket::ASX, "chkASX", "Au&stralia", 3120, 360, 1095},
        {SwellixMarket::NZ, "chkNZ", "New Zealand", 3120, 720, 1335},
        {SwellixMarket::Toronto, "chkToronto", "&Toronto", 4800, 360, 975},
        {SwellixMarket::CDNX, "chkCDNX", "&CDNX", 4800, 720, 975},
        {SwellixMarket::London, "chkLondon", "&London", 6240, 360, 975},
    };
    for (const auto& b : boxes) {
        auto* c = named<QCheckBox>(fraMarket, b.name, QString::fromLatin1(b.caption));
        placeTw(c, b.left, b.top, b.width, 255);
        // chk is indexed by the SwellixMarket value, not by this table's order. markets() and
        // Form_Load dereference every index below kSwellixMarketCount, so each market needs a box
        // here.
        chk[size_t(b.market)] = c;
        // A click by the user (mouse or space bar); the load sets the boxes directly.
        connect(c, &QCheckBox::clicked, this, [this] { SaveFindChoices(); });
    }
    chkAMEX = chk[size_t(SwellixMarket::AMEX)];
    chkOTC = chk[size_t(SwellixMarket::OTC)];
    chkNASDAQ = chk[size_t(SwellixMarket::NASDAQ)];
    chkNYSE = chk[size_t(SwellixMarket::NYSE)];
    chkSP500 = chk[size_t(SwellixMarket::SP500)];
    chkASX = chk[size_t(SwellixMarket::ASX)];
    chkNZ = chk[size_t(SwellixMarket::NZ)];
    chkCDNX = chk[size_t(SwellixMarket::CDNX)];
    chkToronto = chk[size_t(SwellixMarket::Toronto)];
    chkLondon = chk[size_t(SwellixMarket::London)];

    fraAnalysisData = named<QGroupBox>(this, "fraAnalysisData", "Analysis Data");
    placeTw(fraAnalysisData, 120, 1920, 7335, 2175);
    auto label = [this](const char* name, const char* caption, int left, int top, int width) {
        auto* l = named<plat::Label>(fraAnalysisData, name, QString::fromLatin1(caption));
        placeTw(l, left, top, width, 255);
        return l;
    };
    auto box = [this](const char* name, int left, int top, int width) {
        auto* t = named<QLineEdit>(fraAnalysisData, name);
        placeTw(t, left, top, width, 285);
        t->installEventFilter(this);
        return t;
    };
    QLabel* lblUpPercent = label("lblUpPercent", "Minimum % on an up cycle", 600, 480, 1935);
    txtUpPercent = box("txtUpPercent", 2640, 480, 375);
    QLabel* label1 = label("Label1", "Maximum % on an up cycle", 600, 960, 1935);
    txtMaxUpPercent = box("txtMaxUpPercent", 2640, 960, 375);
    QLabel* lblDownPercent = label("lblDownPercent", "Minimum % on an down cycle", 3600, 480, 2175);
    txtDownPercent = box("txtDownPercent", 5880, 480, 375);
    QLabel* label2 = label("Label2", "Maximum % on an down cycle", 3600, 960, 2175);
    txtMaxDownPercent = box("txtMaxDownPercent", 5880, 960, 375);
    QLabel* lblCycle = label("lblCycle", "Cycles in analysis period", 600, 1560, 1815);
    txtCycles = box("txtCycles", 2520, 1560, 375);
    QPalette white = txtCycles->palette();
    white.setColor(QPalette::Base, Qt::white);
    // Only the cycle box gets an explicitly white background.
    txtCycles->setPalette(white);
    QLabel* lblOverride = label("lblOverride", "Analyze from", 3120, 1560, 975);
    txtAnalyzeSince = box("txtAnalyzeSince", 4200, 1560, 975);
    QLabel* lblThrough = label("lblAnalyzeDataThrough", "through", 5400, 1560, 615);
    txtAnalyzeThrough = box("txtAnalyzeThrough", 6120, 1560, 975);
    // Each box is named by the label before it, for a screen reader as for the eye.
    const std::pair<QLabel*, QLineEdit*> pairs[] = {
        {lblUpPercent, txtUpPercent}, {label1, txtMaxUpPercent},   {lblDownPercent, txtDownPercent},
        {label2, txtMaxDownPercent},  {lblCycle, txtCycles},       {lblOverride, txtAnalyzeSince},
        {lblThrough, txtAnalyzeThrough},
    };
    for (const auto& [l, t] : pairs) {
        l->setBuddy(t);
        t->setAccessibleName(l->text());
        // A caption wider than its place in this font keeps its whole text: it grows
        // towards the box, and past the gap before the box it moves left.
        const int need = l->sizeHint().width();
        // Example in pixels: a label at x 40, width 129, needs 150, and its box starts at x 176.
        // Then right = max(169, 172) = 172 and the label moves to x 22 with width 150, ending 4
        // pixels before the box.
        if (need > l->width()) {
            const int right = std::max(l->x() + l->width(), t->x() - 4);
            l->setGeometry(std::min(l->x(), right - need), l->y(), need, l->height());
        }
    }
    // A date box shows a whole "dd mmm yyyy" day in this font: it grows to the right
    // where its place is narrower (the widest month's day).
    for (QLineEdit* t : {txtAnalyzeSince, txtAnalyzeThrough}) {
        int text = 0;
        for (int month = 1; month <= 12; ++month) {
            // The 28th exists in every month, so each month name is measured once in this font,
            // and the widest decides the box.
            const QString day = plat::formatDate(QDate(2000, month, 28), kDateMask);
            text = std::max(text, t->fontMetrics().horizontalAdvance(day));
        }
        // The text width plus a frame on each side and 6 pixels of room.
        const int need = text + 2 * t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, t) + 6;
        if (need > t->width()) t->resize(need, t->height());
    }
    // textChanged also fires for setText in Form_Load and after validation, so those end a rerun
    // too.
    connect(txtAnalyzeSince, &QLineEdit::textChanged, this, [this] { txtAnalyzeDate_Change(); });
    connect(txtAnalyzeThrough, &QLineEdit::textChanged, this, [this] { txtAnalyzeDate_Change(); });

    cmdOK = named<QPushButton>(this, "cmdOK", "Analy&ze");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    placeTw(cmdOK, 4920, 4200, 1215, 330);
    placeTw(cmdCancel, 6240, 4200, 1215, 330);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmFindTheSwellix::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 7650, h = 4665;
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    // Centred in screen twips and then converted, so the window and the screen use the same unit.
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    setCancelButton(cmdCancel);

    QString days = GetSetting("Config", "AnalyzeDays");
    if (days.isEmpty()) {
        days = QStringLiteral("60");
        SaveSetting("Config", "AnalyzeDays", days);
    }
    const QDate today = plat::today();
    txtAnalyzeThrough->setText(plat::formatDate(today, kDateMask));
    // AnalyzeDays, 60 when unset and then saved, sets the start date: through is today, and since
    // is that many days earlier.
    txtAnalyzeSince->setText(plat::formatDate(today.addDays(-qint64(plat::val(days))), kDateMask));

    for (const NumberBox& b : kNumberBoxes) {
        auto* t = findChild<QLineEdit*>(QLatin1String(b.name));
        t->clear();
        QString v = GetSetting("Config", b.key);
        // A missing setting takes the table's default and saves it, so later loads find it.
        if (v.isEmpty()) {
            v = QString::fromLatin1(b.def);
            SaveSetting("Config", b.key, v);
        }
        t->setText(v);
    }

    // The stored choice; written back (in its own order) when a box was ticked by it.
    const SwellixMarkets stored = SwellixMarketsFromFind(GetSetting("Config", "Find"));
    // setChecked does not emit clicked, so loading the boxes does not call SaveFindChoices.
    for (int i = 0; i < kSwellixMarketCount; ++i) chk[size_t(i)]->setChecked(stored[size_t(i)]);
    if (AnyMarket(stored)) SaveSetting("Config", "Find", SwellixFindText(markets()));
    job.rerun = false;
}

// While idle the window closes at once. Otherwise the close is refused, and closeAfterRun_ makes
// cmdOK_Click unload the window once AnalyzeMarkets has returned.
void frmFindTheSwellix::Form_Unload(bool& cancel)
{
    if (job.phase == SwellixPhase::Idle) return;
    // The run reads this window's job: the window goes only once the run has ended.
    cancel = true;
    if (ProgramEnding() || askStop()) closeAfterRun_ = true;
}

SwellixMarkets frmFindTheSwellix::markets() const
{
    SwellixMarkets m{};
    for (int i = 0; i < kSwellixMarketCount; ++i) m[size_t(i)] = chk[size_t(i)]->isChecked();
    return m;
}

// Clears the flag and the status panel together.
void frmFindTheSwellix::endRerun()
{
    job.rerun = false;
    SetAnalysisPanel(QString());
}

void frmFindTheSwellix::SaveFindChoices()
{
    SaveSetting("Config", "Find", SwellixFindText(markets()));
    // The cache was read for the markets ticked before: a rerun would walk others.
    endRerun();
}

void frmFindTheSwellix::txtAnalyzeDate_Change() { endRerun(); }

void frmFindTheSwellix::txtAnalyzeDate_LostFocus(QLineEdit* box)
{
    const QString text = ValidateEdit(box, EditDate);
    box->setText(text);
    const auto since = plat::toDay(txtAnalyzeSince->text());
    const auto through = plat::toDay(txtAnalyzeThrough->text());
    // The day count is saved only when both dates parse: from 01 Jan 2000 through 02 Mar 2000
    // saves 61, which the next load uses as the start date's distance from today.
    if (since && through) SaveSetting("Config", "AnalyzeDays", QString::number(since->daysTo(*through)));
}

void frmFindTheSwellix::txtNumber_LostFocus(QLineEdit* box)
{
    const NumberBox* b = numberBoxOf(box);
    if (!b) return;
    box->setText(ValidateEdit(box, b->kind));
    // A box that does not hold its kind of number leaves the setting as it was.
    if (CheckEditText(box->text(), b->kind).message.isEmpty()) SaveSetting("Config", b->key, box->text());
}

bool frmFindTheSwellix::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusOut && isVisible()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Focus lost to another window or to a popup does not validate, so switching applications
        // or opening a menu leaves a half-typed box alone.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == txtAnalyzeSince || watched == txtAnalyzeThrough)
                txtAnalyzeDate_LostFocus(static_cast<QLineEdit*>(watched));
            else if (numberBoxOf(watched))
                txtNumber_LostFocus(static_cast<QLineEdit*>(watched));
        }
    }
    return plat::Form::eventFilter(watched, e);
}

// The dates are checked first, then the number boxes in table order. The first failing box shows
// its message titled "Edit", gets the focus with its text selected, and ends the read with
// nullopt.
std::optional<SwellixParams> frmFindTheSwellix::ReadParams()
{
    auto fail = [](QLineEdit* box, const QString& message) {
        plat::msgBox(message, plat::vbExclamation | plat::vbOKOnly, "Edit");
        box->setFocus();
        box->selectAll();
        return std::nullopt;
    };
    SwellixParams p;
    p.markets = markets();
    for (QLineEdit* box : {txtAnalyzeSince, txtAnalyzeThrough}) {
        const auto day = plat::toDay(box->text());
        if (!day) return fail(box, CheckEditText(box->text(), EditDate).message);
        (box == txtAnalyzeSince ? p.since : p.through) = *day;
    }
    p.sinceText = txtAnalyzeSince->text();
    double* const targets[] = {&p.bands.upPercent, &p.bands.maxUpPercent, &p.bands.downPercent,
                               &p.bands.maxDownPercent, &p.cycles};
    for (size_t i = 0; i < std::size(kNumberBoxes); ++i) {
        auto* box = findChild<QLineEdit*>(QLatin1String(kNumberBoxes[i].name));
        const EditCheck c = CheckEditText(box->text(), kNumberBoxes[i].kind);
        if (!c.message.isEmpty()) return fail(box, c.message);
        *targets[i] = plat::toNumber(c.result).value_or(0);   // the C locale's point
    }
    return p;
}

void frmFindTheSwellix::setInputsEnabled(bool on)
{
    fraMarket->setEnabled(on);
    fraAnalysisData->setEnabled(on);
    // Close stays enabled during a run, since it is how the user asks to stop.
    cmdOK->setEnabled(on);
}

void frmFindTheSwellix::cmdOK_Click()
{
    // A second click while a run is in progress is ignored.
    if (job.phase != SwellixPhase::Idle) return;   // one run at a time
    if (!AnyMarket(markets())) {
        plat::msgBox(QString::fromLatin1(kSwellixNoMarketText), plat::vbExclamation | plat::vbOKOnly,
                     QString::fromLatin1(kSwellixTitle));
        return;
    }
    const std::optional<SwellixParams> params = ReadParams();
    if (!params || !gDB) return;

    QPointer<frmFindTheSwellix> self(this);
    closeAfterRun_ = false;
    // Any stop left from an earlier run is cleared before this run starts.
    gCancelRequested = 0;
    setInputsEnabled(false);
    SwellixCallbacks cb;
    cb.status = [](const QString& s) { SetAnalysisPanel(s); };
    cb.yield = [] { plat::doEvents(); };
    cb.cancelRequested = [] { return gCancelRequested == -1 || ProgramEnding(); };
    cb.message = [](const QString& text) {
        plat::msgBox(text, plat::vbExclamation | plat::vbOKOnly, QString::fromLatin1(kSwellixTitle));
    };
    cb.busy = [this](bool on) {
        if (on) setCursor(Qt::WaitCursor);
        else unsetCursor();
    };
    if (yieldIntervalOverride() >= 0) cb.yieldIntervalMs = yieldIntervalOverride();

    SwellixRunResult result;
    {
        // The program's shutdown stops the run as a confirmed Close does.
        RunningJob running(JobKind::Analysis, [] { gCancelRequested = -1; });
        try {
            result = AnalyzeMarkets(*gDB, *params, job, cb, plat::today());
        } catch (const plat::DbError& e) {
            // A database error ends the run here with a critical message. The inputs are enabled
            // again below as after any run.
            SetAnalysisPanel(QString());
            plat::msgBox(QString("The history could not be read (error %1: %2).").arg(e.number).arg(e.description),
                         plat::vbCritical | plat::vbOKOnly, QString::fromLatin1(kSwellixTitle));
        }
    }
    unsetCursor();
    // The stop request stays set only when the result says it must. Otherwise it is reset, so the
    // next run starts clean.
    gCancelRequested = result.cancelRequestLeftSet() ? -1 : 0;
    if (result.range.from.isValid()) {   // every run that started sets the range
        AnalysisSince = QDateTime(result.range.from, QTime(0, 0));
        AnalysisThrough = QDateTime(result.range.to, QTime(0, 0));
    }
    lastRun_ = result;
    setInputsEnabled(true);
    // A close asked for during the run, or the program ending, unloads the window now and shows no
    // results.
    if (closeAfterRun_ || ProgramEnding()) {
        plat::Forms::unload(this);
        return;
    }
    // Results appear only for a completed run. A stopped or failed run shows nothing more.
    if (result.outcome == SwellixOutcome::Completed) ShowSwellixResults(result.resultText, result.range);
}

bool frmFindTheSwellix::askStop()
{
    // The question names loading while the history is read or loaded, and analysing after that.
    const bool loading = job.phase == SwellixPhase::Reading || job.phase == SwellixPhase::Loading;
    const QString question = QString::fromLatin1(loading ? kSwellixStopLoadingText : kSwellixStopAnalyzingText);
    // No leaves everything as it was and the run goes on.
    if (plat::msgBox(question, plat::vbQuestion | plat::vbYesNo, QString::fromLatin1(kSwellixTitle)) != plat::vbYes)
        return false;
    SetAnalysisPanel(QString());
    gCancelRequested = -1;
    // Only while loading: the busy callback restores the cursor in the other phases.
    if (loading) unsetCursor();
    return true;
}

void frmFindTheSwellix::cmdCancel_Click()
{
    // With no run in progress, Close simply unloads the window.
    if (job.phase == SwellixPhase::Idle) {
        plat::Forms::unload(this);
        return;
    }
    askStop();   // the window stays; the run stops at its next check
}

} // namespace rk
