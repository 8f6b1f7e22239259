/*
 * Builds and runs the symbol setup window. The constructor lays out the groups, headings, ten list
 * check boxes (kept in `listBox_`), buttons and a read-only progress line in twips, and
 * `Form_Load` sizes and centres it and picks its mode from `gInitialSetup`. Run walks the ticked
 * lists through `LoadSymbolListFile`, with hooks that show progress, run the window's events and
 * poll `gCancelRequested`. Because events run while the loop is on the stack, Cancel, Close and
 * the title-bar close only set `gCancelRequested` or `closeAfterRun_`; the loop unloads the window
 * once it returns.
 */
#include "ravenmark/marketdata/frmSymbolSetup.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/PlainText.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <exception>

namespace rk {

namespace {

// A function-local static, so the test setter and the Run handler share one value; -1 means no
// override, and Run then leaves `hooks.yieldMs` at its own default.
int& yieldMsOverride()
{
    static int ms = -1;
    return ms;
}

// The window's fixed client size in twips, which `Form_Load` uses both to size and to centre it.
constexpr int kWidth = 4725, kHeight = 5700;

} // namespace

void SetSymbolLoadYieldMsForTesting(int ms) { yieldMsOverride() = ms; }

frmSymbolSetup::frmSymbolSetup() : plat::Form("frmSymbolSetup")
{
    // A fixed single border without minimise, maximise or control box; the close
    // box of the title bar acts as the Close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle("Symbol Setup");

    auto frame = [this](const char* name, const char* caption, int left, int top, int width, int height) {
        auto* g = named<QGroupBox>(this, name, caption);
        placeTw(g, left, top, width, height);
        return g;
    };
    grpUS = frame("grpUS", "Load symbols for?", 120, 120, 4455, 3495);
    grpIndices = frame("grpIndices", "Track these indices", 120, 3720, 2535, 1815);

    auto heading = [this](const char* name, const char* caption, int left, int top, int width) {
        auto* l = named<plat::Label>(grpUS, name, caption);
        placeTw(l, left, top, width, 255);
        // A heading shows whole in this face, growing to the right where it must.
        l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
        return l;
    };
    Label1 = heading("Label1", "U.S. Exchanges", 240, 360, 1335);
    Label2 = heading("Label2", "Australasia", 240, 2280, 855);
    Label3 = heading("Label3", "Canadian Exchanges", 2280, 360, 1575);
    Label4 = heading("Label4", "European Exchanges", 2280, 2280, 1575);

    // Placed with `setGeometry` rather than `placeTw`: a check box is a `QAbstractButton`, and
    // `placeTw` would grow it to the left, out of line with its column.
    auto box = [](QWidget* in, const char* name, const QString& caption, int left, int top, int width, int height) {
        auto* c = named<QCheckBox>(in, name, caption);
        // A box whose caption needs more room keeps its left edge, in line with the
        // boxes above and below it, and grows to the right.
        c->setGeometry(plat::twipsToPx(left), plat::twipsToPx(top),
                       std::max(plat::twipsToPx(width), c->sizeHint().width()), plat::twipsToPx(height));
        return c;
    };
    chkNYSE = box(grpUS, "chkNYSE", "&NYSE", 360, 720, 975, 255);
    chkNASDAQ = box(grpUS, "chkNASDAQ", "NASDA&Q", 360, 1080, 975, 255);
    chkAMEX = box(grpUS, "chkAMEX", "AME&X", 360, 1440, 975, 255);
    chkOTC = box(grpUS, "chkOTC", "&OTCBB", 360, 1800, 975, 255);
    chkASX = box(grpUS, "chkASX", "&Australia (ASX)", 360, 2640, 1455, 255);
    chkNZ = box(grpUS, "chkNZ", "&New Zealand", 360, 3000, 1335, 255);
    chkToronto = box(grpUS, "chkToronto", "&Toronto", 2520, 720, 975, 255);
    // Two lines, as its box is drawn: the caption wraps after "Venture".
    chkCDNX = box(grpUS, "chkCDNX", "&Canadian Venture\nExchange (CDNX)", 2520, 1080, 1695, 375);
    chkCDNX->setAccessibleName("Canadian Venture Exchange (CDNX)");
    chkLondon = box(grpUS, "chkLondon", "&London", 2520, 2640, 975, 255);
    // "&&" shows one literal ampersand, and "&5" makes 5 the access key.
    chkLoadSP500Symbols = box(grpIndices, "chkLoadSP500Symbols", "S&&P &500 (SP500)", 360, 600, 1695, 255);
    // Must follow the order of `SymbolLists()`: Run loads list i only when `listBox_[i]` is
    // ticked.
    listBox_ = {chkNYSE,    chkNASDAQ, chkAMEX,   chkOTC,    chkASX,
                chkNZ,      chkToronto, chkCDNX,  chkLondon, chkLoadSP500Symbols};

    cmdGetUpdate = named<QPushButton>(this, "cmdGetUpdate", "&Download Update");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Continue");
    cmdOK = named<QPushButton>(this, "cmdOK", "&Run");
    placeTw(cmdGetUpdate, 2880, 3720, 1695, 330);
    placeTw(cmdCancel, 3120, 4200, 1215, 330);
    placeTw(cmdOK, 3120, 4680, 1215, 330);
    txtResults = named<QLineEdit>(this, "txtResults");
    txtResults->setAccessibleName("Progress");
    txtResults->setReadOnly(true);
    // The read-only progress line takes the button colour as its background.
    QPalette pal = txtResults->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    txtResults->setPalette(pal);
    placeTw(txtResults, 2880, 5160, 1695, 375);

    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    setCancelButton(cmdCancel);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdGetUpdate, &QPushButton::clicked, this, [this] { cmdGetUpdate_Click(); });
}

frmSymbolSetup::~frmSymbolSetup() = default;

void frmSymbolSetup::Form_Load()
{
    // Integer centring in twips, e.g. a screen 19200 twips wide gives a left edge of (19200 -
    // 4725) / 2 = 7237 twips.
    const QSize scr = screenTwips();
    setFixedSize(plat::twipsToPx(kWidth), plat::twipsToPx(kHeight));
    move(plat::twipsToPx((scr.width() - kWidth) / 2), plat::twipsToPx((scr.height() - kHeight) / 2));
    // On the first run the button reads Continue and Download Update is off.
    const bool initial = gInitialSetup != 0;
    setWindowTitle(initial ? "Initial Symbol Load" : "Symbol Update");
    grpUS->setTitle(initial ? "Load symbols for?" : "Update symbols for?");
    cmdCancel->setText(initial ? "&Continue" : "&Close");
    cmdGetUpdate->setEnabled(!initial);
}

void frmSymbolSetup::Form_Unload(bool& cancel)
{
    // Outside a run the unload goes ahead.
    if (!runActive_) return;
    // The run's loop is still on the stack: the window stays until it has returned.
    cancel = true;
    // At program end nobody is asked: the load stops at its next check, and the window goes when
    // the loop returns.
    if (ProgramEnding()) {
        gCancelRequested = -1;
        closeAfterRun_ = true;
    } else if (cmdCancel->text() == QLatin1String("&Cancel")) {
        cmdCancel_Click();
    } else {
        closeAfterRun_ = true;
    }
}

void frmSymbolSetup::EnableMarketChoices(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{grpUS, grpIndices, Label1, Label2, Label3, Label4})
        w->setEnabled(enabled);
    for (QCheckBox* c : listBox_) c->setEnabled(enabled);
}

void frmSymbolSetup::setRunning(bool on)
{
    // Leaving a run always shows Close, even in first-run mode where the caption was Continue.
    cmdCancel->setText(on ? "&Cancel" : "&Close");
    cmdOK->setEnabled(!on);
    cmdGetUpdate->setEnabled(!on);
    EnableMarketChoices(!on);
    if (on) setCursor(Qt::BusyCursor);
    else unsetCursor();
}

void frmSymbolSetup::toIdle() { setRunning(false); }

void frmSymbolSetup::cmdOK_Click()
{
    // Guards against a second Run while events are processed inside the loop.
    if (runActive_) return;
    runActive_ = true;
    closeAfterRun_ = false;
    lastRun_.clear();
    // Clears any earlier request, so the new run does not stop at its first check.
    gCancelRequested = 0;
    setRunning(true);
    // The program's shutdown stops the load at its next line, asking nobody.
    RunningJob job(JobKind::Download, [] { gCancelRequested = -1; });

    SymbolLoadHooks hooks;
    hooks.progress = [this](const QString& text) { txtResults->setText(text); };
    hooks.yield = [] { plat::doEvents(); };
    hooks.cancelRequested = [] { return gCancelRequested != 0; };
    if (yieldMsOverride() >= 0) hooks.yieldMs = yieldMsOverride();

    enum class End { Done, Cancelled, Missing, Failed } end = End::Done;
    QString failure;
    const std::vector<SymbolListInfo>& lists = SymbolLists();
    // The loop stops at the first list that is missing, fails or is cancelled; the lists already
    // loaded stay in `lastRun_`.
    for (size_t i = 0; i < lists.size(); ++i) {
        if (!listBox_[i]->isChecked()) continue;
        const SymbolListInfo& list = lists[i];
        listTag_ = QString::fromLatin1(list.tag);
        // Checked only when a ticked list is reached, so with no box ticked there is no failure
        // message.
        if (!gDB) {
            failure = "The database is not open.";
            end = End::Failed;
            break;
        }
        const QString path = FindSymbolListFile(gSymbolsPath, QString::fromLatin1(list.file));
        // An empty path means the file was not found; that case has its own message, and no
        // critical box follows.
        if (path.isEmpty()) {
            plat::msgBox("Symbol file for " + listTag_
                             + " not found.  Run Symbol Update from Download to get all of the latest symbols",
                         plat::vbOKOnly, "Ravenmark");
            end = End::Missing;
            break;
        }
        SymbolListResult r;
        try {
            r = LoadSymbolListFile(*gDB, list, path, hooks);
        } catch (const std::exception& e) {
            // Whatever went wrong, the window does not stay in the running state.
            r.tag = listTag_;
            r.failure = QStringLiteral("The symbol list %1 could not be loaded: %2")
                            .arg(listTag_, QString::fromLocal8Bit(e.what()));
        }
        lastRun_.append(r);
        if (!r.failure.isEmpty()) {
            failure = r.failure;
            end = End::Failed;
            break;
        }
        // `gCancelRequested` is read as well, because Cancel may be pressed during a yield after
        // which the load still ends without a cancelled flag.
        if (r.cancelled || gCancelRequested != 0) {
            // The Cancel handler has brought the window back to idle already.
            end = End::Cancelled;
            break;
        }
    }

    // Only a complete run clears the progress line; a failed or missing list leaves the last
    // progress text, and Cancel has cleared it already.
    if (end == End::Done) txtResults->clear();
    toIdle();
    // Resets the request, including the -1 set at program end, so that the next run starts clear.
    gCancelRequested = 0;
    if (end == End::Failed && !ProgramEnding())
        plat::msgBox(failure, plat::vbCritical | plat::vbOKOnly, gAppName);
    // The report covers whatever `lastRun_` holds, so a failed or cancelled run still reports its
    // loaded lists.
    const QString report = SymbolLoadReport(lastRun_);
    if (!report.isEmpty() && !ProgramEnding()) plat::msgBox(report, plat::vbExclamation | plat::vbOKOnly, gAppName);
    // Cleared before the unload, so that `Form_Unload` does not cancel it again.
    runActive_ = false;
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        plat::Forms::unload(this);
    }
}

void frmSymbolSetup::cmdCancel_Click()
{
    // Any caption but "&Cancel" (Continue or Close) means no run is waiting to be cancelled.
    if (cmdCancel->text() != QLatin1String("&Cancel")) {
        if (runActive_) closeAfterRun_ = true;   // the loop is unwinding; the window goes then
        else plat::Forms::unload(this);
        return;
    }
    // Answering No lets the run go on.
    if (plat::msgBox("Cancel symbol load?", plat::vbYesNo | plat::vbQuestion, gAppName) != plat::vbYes) return;
    gCancelRequested = -1;
    txtResults->clear();
    // Returns the caption to Close at once, so a second press closes the window, after the loop
    // has unwound.
    toIdle();
}

void frmSymbolSetup::cmdGetUpdate_Click()
{
    // Not allowed while Run's loop is on the stack.
    if (runActive_) return;
    if (plat::msgBox("You will be taken to the Download window.  Select the 'Symbol Update' button and press Run.  "
                     "When the download is finished, you'll be returned to this window.",
                     plat::vbOKCancel | plat::vbInformation, gAppName)
        != plat::vbOK)
        return;
    plat::Forms::unload(this);
    // Opened from the download window's symbol update, that window is still there
    // beneath: the user is back in it. Otherwise it opens, with no owner.
    if (plat::Forms::find("frmDownload") || !plat::Forms::canCreate("frmDownload")) return;
    if (plat::Form* d = plat::Forms::load("frmDownload")) d->showModal(nullptr);
}

} // namespace rk
