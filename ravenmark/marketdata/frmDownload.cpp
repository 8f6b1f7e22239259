/*
 * Builds the download window from a table of check boxes placed in twips, and saves the market
 * choice to Config\Download as boxes are clicked. Each Run starts one job: the end-of-day download
 * followed by the quote-file load, the symbol update followed by the symbol setup window, or a
 * visit to the update site. The end-of-day download goes through the status window, or runs
 * directly when unattended. Run, Close and unload share jobRunning_ and the global
 * gCancelRequested: while a job runs, Close and unload only set gCancelRequested to -1, and the
 * end of the job always clears both. RunUnattendedDownload puts in a prompter that answers every
 * box itself, then loads the window hidden, so Form_Load runs the whole job before returning.
 */
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/shell/fncGoToSite.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/marketdata/frmDownloadStatus.h"
#include "platform/Database.h"
#include "platform/Install.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

namespace rk {

namespace {

// The loader that runEndOfDay calls after a complete download; it stays empty until a test sets
// one, and while it is empty LoadQuoteFile is used.
QuoteFileLoader& loaderOverride()
{
    static QuoteFileLoader l;
    return l;
}

// Where the unattended prompter sends each message text; while it is empty, tell writes to
// standard error.
std::function<void(const QString&)>& unattendedSink()
{
    static std::function<void(const QString&)> s;
    return s;
}

// Answers every box of the unattended run with its default button and passes its
// text on, so that nothing ever waits for a person.
class UnattendedPrompter : public plat::Prompter {
public:
    // The low three bits of style pick the button set, and vbDefaultButton2 picks that set's
    // second button as the answer: vbYesNo | vbDefaultButton2 gives vbNo, and vbOKCancel alone
    // gives vbOK. A style whose low bits match none of the cases gets vbOK.
    int msgBox(const QString& text, int style, const QString& title) override
    {
        tell((title.isEmpty() ? QString() : title + ": ") + text);
        const bool second = (style & plat::vbDefaultButton2) != 0;
        switch (style & 7) {
        case plat::vbOKCancel: return second ? plat::vbCancel : plat::vbOK;
        case plat::vbAbortRetryIgnore: return second ? plat::vbRetry : plat::vbAbort;
        case plat::vbYesNoCancel:
        case plat::vbYesNo: return second ? plat::vbNo : plat::vbYes;
        case plat::vbRetryCancel: return second ? plat::vbCancel : plat::vbRetry;
        default: return plat::vbOK;
        }
    }
    // The prompt is passed on and the default text is returned as if typed, so nothing waits for
    // input.
    QString inputBox(const QString& prompt, const QString&, const QString& def) override
    {
        tell(prompt);
        return def;
    }
    // No file is ever chosen: both dialogs answer with an empty name.
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }

private:
    // Each message goes either to the sink or to standard error, never to both. Standard error is
    // flushed after every line.
    static void tell(const QString& text)
    {
        if (unattendedSink()) {
            unattendedSink()(text);
            return;
        }
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
};

// One market check box: its index in chk, its object name, its caption with accelerator, and its
// left, top and width in twips. The height is always 255.
struct BoxSpec {
    MarketBox box;
    const char* name;
    const char* caption;
    int left, top, width;
};

} // namespace

void SetQuoteFileLoaderForTesting(QuoteFileLoader loader) { loaderOverride() = std::move(loader); }
void SetUnattendedMessageSinkForTesting(std::function<void(const QString&)> sink) { unattendedSink() = std::move(sink); }

frmDownload::frmDownload() : plat::Form("frmDownload")
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Download");

    auto frame = [this](const char* name, const char* caption, int left, int top, int width, int height) {
        auto* g = new QGroupBox(caption, this);
        g->setObjectName(name);
        placeTw(g, left, top, width, height);
        return g;
    };
    fraMarketOrIndex = frame("fraMarketOrIndex", "U.S.", 120, 240, 3135, 1575);
    frmCanada = frame("frmCanada", "Canada", 3480, 240, 1455, 1575);
    frmASX = frame("frmASX", "Australasia", 5160, 240, 1095, 1575);
    Frame1 = frame("Frame1", "Europe", 6480, 240, 1335, 1575);
    fraType = frame("fraType", "Download Type", 120, 1920, 7695, 855);

    // Each row places one check box inside its group box. Boxes are stored in chk by their
    // MarketBox value, not by row order.
    const struct { BoxSpec spec; QGroupBox* in; } boxes[] = {
        {{boxNYSE, "chkNYSE", "&NYSE", 360, 360, 975}, fraMarketOrIndex},
        {{boxNASDAQ, "chkNASDAQ", "NASDA&Q", 360, 720, 975}, fraMarketOrIndex},
        {{boxAmex, "chkAmex", "AME&X", 360, 1080, 975}, fraMarketOrIndex},
        {{boxOTC, "chkOTC", "&OTCBB", 1680, 360, 1335}, fraMarketOrIndex},
        {{boxMutualFunds, "chkMutualFunds", "Mutual &Funds", 1680, 720, 1335}, fraMarketOrIndex},
        {{boxSP500, "chkSP500", "S&&P &500", 1680, 1080, 1335}, fraMarketOrIndex},
        {{boxToronto, "chkToronto", "&Toronto", 240, 360, 975}, frmCanada},
        {{boxCDNX, "chkCDNX", "&CDNX", 240, 720, 975}, frmCanada},
        {{boxASX, "chkASX", "&ASX", 240, 360, 735}, frmASX},
        {{boxNZ, "chkNZ", "&NZ", 240, 720, 735}, frmASX},
        {{boxLondon, "chkLondon", "&London", 240, 360, 975}, Frame1},
    };
    for (const auto& b : boxes) {
        auto* c = new QCheckBox(b.spec.caption, b.in);
        c->setObjectName(b.spec.name);
        placeTw(c, b.spec.left, b.spec.top, b.spec.width, 255);
        chk[b.spec.box] = c;
        // The index is copied to an int so the lambda captures it by value.
        const int box = b.spec.box;
        // A user's change (mouse or space bar); changes made by the rule itself are set directly.
        connect(c, &QCheckBox::clicked, this, [this, box] { chkMarket_Click(box); });
    }
    // Named aliases of the same boxes; the rule and the saved setting read chk.
    chkNYSE = chk[boxNYSE]; chkNASDAQ = chk[boxNASDAQ]; chkAmex = chk[boxAmex]; chkSP500 = chk[boxSP500];
    chkOTC = chk[boxOTC]; chkMutualFunds = chk[boxMutualFunds]; chkASX = chk[boxASX]; chkCDNX = chk[boxCDNX];
    chkToronto = chk[boxToronto]; chkLondon = chk[boxLondon]; chkNZ = chk[boxNZ];

    optDaily = new QRadioButton("&End of day quotes", fraType);
    optDaily->setObjectName("optDaily");
    optSymbolUpdate = new QRadioButton("Symbol &update", fraType);
    optSymbolUpdate->setObjectName("optSymbolUpdate");
    optSoftwareUpdate = new QRadioButton("Soft&ware update", fraType);
    optSoftwareUpdate->setObjectName("optSoftwareUpdate");
    placeTw(optDaily, 600, 360, 1695, 255);
    placeTw(optSymbolUpdate, 3240, 360, 1455, 255);
    placeTw(optSoftwareUpdate, 5760, 360, 1695, 255);
    optDaily->setChecked(true);
    // optDaily has no click handler: the boxes are turned back on only by a mouse release over it,
    // which eventFilter catches.
    optDaily->installEventFilter(this);
    // Only the choice being turned on disables the boxes; the toggled(false) of the choice being
    // left is ignored.
    connect(optSymbolUpdate, &QRadioButton::toggled, this, [this](bool on) { if (on) optSymbolUpdate_Click(); });
    connect(optSoftwareUpdate, &QRadioButton::toggled, this, [this](bool on) { if (on) optSoftwareUpdate_Click(); });

    cmdOK = named<QPushButton>(this, "cmdOK", "&Run");
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    placeTw(cmdOK, 5280, 3000, 1215, 330);
    placeTw(cmdCancel, 6600, 3000, 1215, 330);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmDownload::Form_Load()
{
    // The command line "-d" marks the unattended run: the window stays hidden, and Run is pressed
    // at the end of this load.
    const bool unattended = gCommandLine == "-d";
    if (unattended) hide();
    const QSize scr = screenTwips();
    // A window of 7980 by 3510 twips, centred in twips on the screen and then converted to pixels.
    const int w = 7980, h = 3510;
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
    cmdOK->setDefault(true);
    // Choices are kept as they are clicked, so Escape (Close) loses nothing; during a
    // run it asks the run to stop, as Close does.
    setCancelButton(cmdCancel);
    cmdOK->setAutoDefault(true);

    // The stored choice, replayed box by box under the region rule; it is written
    // back only when a box turned on.
    const MarketBoxes restored = MarketChoiceFromText(GetSetting("Config", "Download"));
    // setChecked emits no clicked signal, so restoring the boxes neither runs chkMarket_Click nor
    // saves box by box.
    setBoxes(restored);
    // When no market is on, the stored setting is left as it was.
    if (AnyMarket(restored)) SaveMarketChoices();

    // The whole job runs before Form_Load returns; RunUnattendedDownload reads its result
    // afterwards.
    if (unattended) cmdOK_Click();
}

void frmDownload::Form_Unload(bool& cancel)
{
    // While a job runs, closing the window becomes a cancel request (gCancelRequested set to -1)
    // and the unload is refused; the end of the job clears the flag.
    if (jobRunning_) {
        gCancelRequested = -1;
        cancel = true;
    }
}

MarketBoxes frmDownload::boxes() const
{
    MarketBoxes b{};
    // Read from the check boxes on every call, so the result follows what is shown.
    for (int i = 0; i < kMarketBoxCount; ++i) b[size_t(i)] = chk[size_t(i)]->isChecked();
    return b;
}

void frmDownload::setBoxes(const MarketBoxes& b)
{
    for (int i = 0; i < kMarketBoxCount; ++i) chk[size_t(i)]->setChecked(b[size_t(i)]);
}

void frmDownload::setBoxesEnabled(bool on)
{
    for (QCheckBox* c : chk) c->setEnabled(on);
}

// The clicked box already shows its new state, so b[box] is that state. SetMarketBox applies the
// region rule to b for it, and the whole set is then written back to the boxes and saved.
void frmDownload::chkMarket_Click(int box)
{
    MarketBoxes b = boxes();
    SetMarketBox(b, box, b[size_t(box)]);
    setBoxes(b);
    SaveMarketChoices();
}

void frmDownload::SaveMarketChoices() { SaveSetting("Config", "Download", MarketChoiceText(boxes())); }

void frmDownload::optDaily_MouseUp()
{
    setBoxesEnabled(true);
}

void frmDownload::optSymbolUpdate_Click() { setBoxesEnabled(false); }
void frmDownload::optSoftwareUpdate_Click() { setBoxesEnabled(false); }

// A release outside the button, such as a press dragged off it, is ignored. The event is passed on
// in every case, so the radio button still handles it.
bool frmDownload::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == optDaily && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (optDaily->rect().contains(m->position().toPoint())) optDaily_MouseUp();
    }
    return plat::Form::eventFilter(watched, e);
}

void frmDownload::cmdOK_Click()
{
    if (jobRunning_) return;   // one job at a time
    // Cleared first, so every early return below leaves the run counted as failed.
    lastRunOk_ = false;
    // This box only informs; the symbol update goes on after it.
    if (optSymbolUpdate->isChecked())
        plat::msgBox("About to download symbol updates.  This takes approximately 1 minute.",
                     plat::vbInformation | plat::vbOKOnly, "Download");
    // Only an end-of-day run needs a market; the other kinds ignore the boxes.
    if (optDaily->isChecked() && !AnyMarket(boxes())) {
        plat::msgBox("Must select at least one Market / Index.", plat::vbExclamation | plat::vbOKOnly, "Download");
        return;
    }
    jobRunning_ = true;
    // Cleared so that a cancel left over from before cannot stop this run.
    gCancelRequested = 0;
    // Whatever happens inside, the window is free again and no cancel is left over.
    struct JobEnd {
        bool& running;
        // As a destructor, the reset also happens when the job throws out of cmdOK_Click.
        ~JobEnd()
        {
            gCancelRequested = 0;
            running = false;
        }
    } jobEnd{jobRunning_};
    // The program's shutdown stops the job as Close does, without asking: a
    // download ends at its next check, a load commits what it read so far.
    RunningJob job(JobKind::Download, [] { gCancelRequested = -1; });
    if (optDaily->isChecked()) runEndOfDay();
    else if (optSymbolUpdate->isChecked()) runSymbolUpdate();
    else {
        // A software update only opens the site, and that counts as a successful run.
        GoToSite(this, gUpdateSiteUrl);
        lastRunOk_ = true;
    }
}

void frmDownload::runEndOfDay()
{
    // Polling is held off during the download and put back to its saved value afterwards, whatever
    // the outcome.
    const short wasPolling = PollingActive;
    PollingActive = 0;
    const MarketBoxes chosen = boxes();
    DownloadJob job;
    job.db = gDB.get();
    job.dataPath = gDataPath;
    // The service address depends on the region of the chosen markets. Trailing slashes are cut,
    // so an address ending in "quotes//" ends in "quotes".
    job.serviceUrl = plat::serviceUrl(gAppPath, RegionServiceKey(RegionOf(chosen)));
    while (job.serviceUrl.endsWith('/')) job.serviceUrl.chop(1);
    job.boxes = chosen;
    // Confirmation is asked only when the program was started with no command line.
    job.askConfirmation = gCommandLine.isEmpty();
    job.inet = &Inet1;
    job.busyText = [](const QString& t) { SetBusyPanel(t); };

    DownloadResult result;   // "cancelled" until the download has run
    setCursor(Qt::WaitCursor);
    // With no database nothing is downloaded; result stays not complete, so the load below is
    // skipped.
    if (!gDB) {
        plat::msgBox("The database is not open.", plat::vbCritical | plat::vbOKOnly, gAppName);
    } else if (gCommandLine == "-d") {
        // Nobody watches the unattended run: no status window.
        result = DownloadEndOfDayQuotes(job);
    } else {
        auto* status = new frmDownloadStatus();
        job.progress = [status](int value, int max) { status->setProgress(value, max); };
        // The lambda holds references to result and job, which are locals of this call, so it must
        // run before runEndOfDay returns.
        status->job = [&result, &job] {
            // If the program began ending while the window waited for its first tick, the download
            // is skipped.
            if (!ProgramEnding()) result = DownloadEndOfDayQuotes(job);
        };
        // Cancel in the status window stops the transfer itself as well as setting the flag.
        status->onCancel = [this] { Inet1.Cancel(); };
        // The QPointer becomes null if the status window is deleted while shown, so the window is
        // unloaded only when it still exists and is still loaded.
        QPointer<frmDownloadStatus> shown(status);
        status->showModal(this);
        if (shown && shown->isLoaded()) plat::Forms::unload(shown.data());
    }
    // Any outcome short of complete, a cancel among them, cancels the transfer that may still be
    // open.
    if (result.outcome != DownloadOutcome::Complete) Inet1.Cancel();
    PollingActive = wasPolling;
    unsetCursor();
    lastDownload_ = result;
    // The load runs only after a complete download that was not cancelled, and only while the
    // program is not ending; otherwise lastRunOk_ stays false.
    if (result.outcome != DownloadOutcome::Complete || gCancelRequested == -1 || ProgramEnding()) return;
    // The load has its own cancel (Close asks it while it runs).
    gCancelRequested = 0;
    const bool london = chosen[boxLondon];
    try {
        // A test loader replaces LoadQuoteFile when one is set; whichever runs decides the result
        // of the run.
        lastRunOk_ = loaderOverride() ? loaderOverride()(london) : LoadQuoteFile(london);
    } catch (const plat::DbError& e) {
        plat::msgBox(QString("The day's quotes could not be loaded (error %1: %2).").arg(e.number).arg(e.description),
                     plat::vbCritical | plat::vbOKOnly, gAppName);
    }
}

void frmDownload::runSymbolUpdate()
{
    // Runs with no status window. While the busy text shows, Close becomes a cancel request.
    SetBusyPanel("Downloading Symbol Update");
    setCursor(Qt::WaitCursor);
    QString publisher = plat::serviceUrl(gAppPath, "Publisher");
    lastSymbolUpdate_ = DownloadSymbolUpdate(Inet1, publisher, gSymbolsPath);
    // Cancelled after every outcome, so no transfer is left open.
    Inet1.Cancel();
    unsetCursor();
    SetBusyPanel({});
    if (!lastSymbolUpdate_.message.isEmpty()) {
        // Any status other than Installed shows its message as a warning.
        const bool bad = lastSymbolUpdate_.status != SymbolUpdateResult::Status::Installed;
        plat::msgBox(lastSymbolUpdate_.message, (bad ? plat::vbExclamation : plat::vbInformation) | plat::vbOKOnly,
                     "Download");
    }
    lastRunOk_ = lastSymbolUpdate_.status == SymbolUpdateResult::Status::Installed;
    // The symbol-list load window follows in every case, where it exists (not when
    // the program is ending).
    if (!ProgramEnding() && plat::Forms::canCreate("frmSymbolSetup")) {
        // When load gives null, nothing is shown.
        if (plat::Form* setup = plat::Forms::load("frmSymbolSetup")) setup->showModal(this);
    }
}

void frmDownload::cmdCancel_Click()
{
    // A job in this window, or any busy text in the main window's panel, turns Close into a cancel
    // request instead of closing the window.
    if (jobRunning_ || !BusyPanel().isEmpty()) {
        gCancelRequested = -1;
        return;
    }
    plat::Forms::unload(this);
}

bool RunUnattendedDownload()
{
    // Declared before the prompter is swapped, so it captures the prompter in use and puts it back
    // on every return.
    struct Restore {
        plat::Prompter* previous = &plat::prompter();
        ~Restore() { plat::setPrompter(previous); }
    } restore;
    UnattendedPrompter unattended;
    // From here on, every message box and input box is answered without a person.
    plat::setPrompter(&unattended);
    bool ok = false;
    // When the window cannot be created, the run fails.
    if (plat::Forms::canCreate("frmDownload")) {
        // The window runs the whole download and load inside its load.
        if (auto* d = plat::Forms::loadAs<frmDownload>("frmDownload")) {
            // Form_Load runs the job only when gCommandLine is "-d"; otherwise lastRunOk_ keeps
            // its false and the result is false.
            ok = d->lastRunSucceeded();
            plat::Forms::unload(d);
        }
    }
    return ok;
}

} // namespace rk
