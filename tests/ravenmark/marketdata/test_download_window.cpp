// The download window: stored markets, the region rule on its boxes, the download
// types, Run through the status window with its Cancel, Close while a job runs, the
// unattended "-d" run, and the symbol update's archive check.
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/marketdata/frmDownloadStatus.h"
#include "ravenmark/marketdata/fncSymbolUpdate.h"
#include "tests/ravenmark/RkFixture.h"
#include "platform/Shell.h"
#include "tests/support/FakeQuoteServer.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using testsupport::FakeQuoteServer;

namespace {

using rktest::RecordingShell;

// Builds a zip in memory with libarchive, holding one regular file per (name, data) pair, each
// with mode 0644 and in the order given. The archive has to fit in the fixed 1 MiB buffer, since
// archive_write_open_memory writes into it and cannot grow it.
QByteArray makeZip(const QList<QPair<QString, QByteArray>>& entries)
{
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // libarchive keeps `used` updated with the number of bytes written, so the returned array is
    // as long as the archive and not the whole buffer.
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.toUtf8().constData());
        archive_entry_set_size(e, data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the zip, so `used` is read only after this call; the bytes before
    // it are not yet a complete archive.
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buf.data(), qsizetype(used));
}

// Produces a sha256sum-style line: 64 lowercase hex characters, two spaces, the name
// GLB_Symbols.zip and a newline. Tests pass this as the published digest that InstallSymbolArchive
// checks the archive bytes against.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
           + "  GLB_Symbols.zip\n";
}

QString readAll(const QString& path)
{
    QFile f(path);
    // Returns "<missing>" when the file cannot be opened, so a failed comparison shows that the
    // file was absent rather than matching an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString("<missing>");
}

} // namespace

// Points the app's globals at a seeded install, opens its database and routes every quote service
// to one FakeQuoteServer. It also swaps in test hooks for download timing, quote-file loading and
// unattended messages, and TearDown resets each of these hooks.
class DownloadWindow : public rktest::RkFixture {
protected:
    void SetUp() override
    {
        RkFixture::SetUp();
        seedInstalled();
        rk::gAppName = "Ravenmark";
        rk::gAppPath = install.folder();
        // The data path is built from the install folder and the symbols path from the data path,
        // so this order matters.
        rk::gDataPath = install.folder() + "data/";
        rk::gSymbolsPath = rk::gDataPath + "symbols/";
        // Tests that call Main reopen this handle afterwards, because Main closes it.
        rk::gDB = plat::Database::open(install.dbPath());
        // The US, UK and AU services all point at the same fake server, so any market choice
        // reaches it.
        install.setService("QuoteUS", server.url());
        install.setService("QuoteUK", server.url());
        install.setService("QuoteAU", server.url());
        // Gives ^DJI a quote dated 6/9/2000, the same date as every symbol line that setClose
        // writes.
        server.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10000", "6/9/2000", "4:01PM", "+1", "1", "1", "1", "0"));
        rk::DownloadTiming t;
        // No start delay and two attempts. The pause hook returns true at once instead of waiting,
        // so retries cost no time.
        t.startDelayMs = 0;
        t.attempts = 2;
        t.pause = [](int) { return true; };
        rk::SetDownloadTimingForTesting(t);
        // Records each load as market, whether the quote file (stem plus .lon or .txt) exists at
        // that moment, and the current PollingActive and gCancelRequested. It then calls the real
        // LoadQuoteFile, so Detail still receives rows. An example of a recorded entry is "us file
        // polling=-1 cancel=0".
        rk::SetQuoteFileLoaderForTesting([this](bool london) {
            loads << QString("%1 %2 polling=%3 cancel=%4")
                         .arg(london ? "london" : "us")
                         .arg(QFile::exists(rk::gDataPath + rk::gQuoteFileStem + (london ? ".lon" : ".txt")) ? "file" : "nofile")
                         .arg(rk::PollingActive)
                         .arg(rk::gCancelRequested);
            return rk::LoadQuoteFile(london);
        });
        // Unattended messages are collected here instead of being shown to anyone.
        rk::SetUnattendedMessageSinkForTesting([this](const QString& m) { unattended << m; });
    }
    void TearDown() override
    {
        // Any request the server still holds is answered before the hooks are reset and the base
        // fixture tears down.
        server.releaseHeld();
        rk::SetQuoteFileLoaderForTesting({});
        rk::SetUnattendedMessageSinkForTesting({});
        rk::SetDownloadTimingForTesting({});
        RkFixture::TearDown();
    }
    rk::frmDownload* open()
    {
        // Returns null if the form cannot be loaded; callers such as the first test assert on
        // that.
        auto* d = plat::Forms::loadAs<rk::frmDownload>("frmDownload");
        if (d) d->show();
        return d;
    }
    // Symbols with the day's closing quote on the service; `badClose` names one whose
    // close is "N/A", a line the load refuses.
    void addSymbols(int n, const QString& market = "NYSE", const QString& badClose = {})
    {
        // All n inserts are committed together at the end.
        plat::Transaction tx(*rk::gDB);
        for (int i = 0; i < n; ++i) {
            // Zero-padded to three digits, so i = 1 gives "T001", the name the tests use as
            // badClose.
            const QString sym = QString("T%1").arg(i, 3, 10, QChar('0'));
            rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, 'NONE')", {sym, market});
            // Every symbol gets a close of 10.5 except the one named badClose, which gets "N/A".
            setClose(sym, sym == badClose ? "N/A" : "10.5");
        }
        tx.commit();
    }
    void setClose(const QString& sym, const QString& close)
    {
        // Each line is dated 6/9/2000, which matches the Transaction_date that detailRows counts.
        server.setLine(sym, FakeQuoteServer::quoteLine(sym, close, "6/9/2000", "4:01PM", "+0.5", "10", "11", "9", "1000"));
    }
    int detailRows()
    {
        // Only rows with close 10.5 on 2000-06-09 are counted, so a refused "N/A" line or a
        // skipped load lowers the count.
        return rk::gDB->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = '2000-06-09' AND Close = 10.5").toInt();
    }
    static QString enabledText(rk::frmDownload* d)
    {
        QString s;
        // Builds one character per box in d->chk order: '1' if the box is enabled and '0' if not,
        // giving an 11-character string like the market text.
        for (QCheckBox* c : d->chk) s += c->isEnabled() ? '1' : '0';
        return s;
    }
    // Runs `action` once the service holds a request of the running download.
    void whenHeld(std::function<void()> action)
    {
        // Polls every 2 ms from the event loop, which keeps turning while the cmdOK click's
        // download is under way.
        auto* t = new QTimer(qApp);
        t->setInterval(2);
        QObject::connect(t, &QTimer::timeout, t, [this, t, action] {
            if (server.heldCount() == 0) return;
            // The timer stops and deletes itself before the action runs, so the action runs
            // exactly once.
            t->stop();
            t->deleteLater();
            action();
        });
        t->start();
    }

    FakeQuoteServer server;
    // `loads` is filled by the quote-file loader hook and `unattended` by the unattended message
    // sink.
    QStringList loads, unattended;
};

TEST_F(DownloadWindow, LoadReplaysTheStoredMarketsAndWritesBackOnlyWhatTurnedOn)
{
    // Each case gives the stored setting (null means absent), the boxes shown after opening, and
    // the setting afterwards. For example, "10000010100" shows only "00000000100" and writes that
    // back, and "1" is read as the first box and saved padded to 11 characters.
    struct Case { const char* stored; const char* boxes; const char* after; };
    const Case cases[] = {
        {nullptr, "00000000000", nullptr},
        {"1", "10000000000", "10000000000"},
        {"10000010100", "00000000100", "00000000100"},
        {"11111111111", "00000000001", "00000000001"},
        {"00000000000", "00000000000", "00000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        // The setting is removed first, so each case starts from its own stored value alone.
        plat::Settings::remove("Ravenmark", "Config", "Download");
        if (c.stored) set("Config", "Download", c.stored);
        auto* d = open();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(rk::MarketChoiceText(d->boxes()), c.boxes);
        // A null `after` means opening wrote nothing, so the setting stays absent.
        EXPECT_EQ(get("Config", "Download"), c.after ? QString(c.after) : QString());
        // Whatever was stored, the window opens on the daily type with all 11 boxes enabled and OK
        // as the default button.
        EXPECT_TRUE(d->optDaily->isChecked());
        EXPECT_EQ(enabledText(d), "11111111111");
        EXPECT_TRUE(d->cmdOK->isDefault());
        plat::Forms::unload(d);
    }
}

TEST_F(DownloadWindow, BoxClicksFollowTheRegionRuleAndSaveEveryChange)
{
    set("Config", "Download", "00000000100");   // Toronto
    auto* d = open();
    // Each step names a box through a pointer to member, plus the text expected both on the boxes
    // and in the saved setting after clicking it.
    struct Step { QCheckBox* rk::frmDownload::*box; const char* after; };
    const Step steps[] = {
        {&rk::frmDownload::chkASX, "00000010000"},       // Australasia clears Toronto
        {&rk::frmDownload::chkNZ, "00000010001"},        // same group: ASX stays
        {&rk::frmDownload::chkNYSE, "10000000000"},      // U.S. clears both
        {&rk::frmDownload::chkToronto, "10000000100"},
        {&rk::frmDownload::chkNYSE, "00000000100"},      // off: nothing else changes
        {&rk::frmDownload::chkLondon, "00000000010"},
    };
    for (const Step& s : steps) {
        (d->*(s.box))->click();
        EXPECT_EQ(rk::MarketChoiceText(d->boxes()), s.after);
        EXPECT_EQ(get("Config", "Download"), s.after);
    }
    // Closing and opening again shows the saved markets.
    d->cmdCancel->click();
    EXPECT_EQ(plat::Forms::find("frmDownload"), nullptr);
    EXPECT_EQ(rk::MarketChoiceText(open()->boxes()), "00000000010");
}

TEST_F(DownloadWindow, UpdateTypesDisableTheBoxesAndOnlyAMouseReleaseOnEndOfDayEnablesThem)
{
    set("Config", "Download", "10000000000");
    auto* d = open();
    // The update types disable every box but leave their check state as it was, as the next check
    // shows.
    d->optSymbolUpdate->click();
    EXPECT_EQ(enabledText(d), "00000000000");
    EXPECT_EQ(rk::MarketChoiceText(d->boxes()), "10000000000");
    // Checking Daily through setChecked does not enable the boxes again.
    d->optDaily->setChecked(true);   // as the arrow keys choose it
    EXPECT_EQ(enabledText(d), "00000000000");
    d->optSoftwareUpdate->setChecked(true);
    EXPECT_EQ(enabledText(d), "00000000000");
    const QPointF inside(d->optDaily->rect().center());
    // A bare release at the centre of optDaily, sent directly with no press before it, is enough
    // to enable all 11 boxes.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, d->optDaily->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d->optDaily, &release);
    EXPECT_EQ(enabledText(d), "11111111111");
}

TEST_F(DownloadWindow, RunWithoutAMarketOnlyWarns)
{
    auto* d = open();
    // Set to -1 to detect whether the run touches polling; it must still be -1 afterwards.
    rk::PollingActive = -1;
    testsupport::ScriptedPrompter p;
    p.expect("Must select at least one Market / Index.");
    d->cmdOK->click();
    // The warning uses the exclamation style and the title "Download", and no request or load
    // follows it.
    EXPECT_EQ(p.styles, QList<int>({plat::vbExclamation}));
    EXPECT_EQ(p.titles, QStringList({"Download"}));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(rk::PollingActive, -1);
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_FALSE(d->lastRunSucceeded());
}

TEST_F(DownloadWindow, SoftwareUpdateOpensTheUpdatePageWithoutAskingForAMarket)
{
    rk::gUpdateSiteUrl = "http://127.0.0.1:9/shareware/glb/upd.html";
    auto* d = open();
    d->optSoftwareUpdate->click();
    // Records the URLs the shell is asked to open and the programs it is asked to start, in place
    // of the real shell.
    RecordingShell shell;
    testsupport::ScriptedPrompter p;
    d->cmdOK->click();
    // No prompt is shown and only the update page is opened; the window stays open.
    EXPECT_TRUE(p.shown.isEmpty());
    EXPECT_EQ(shell.opened, QStringList({rk::gUpdateSiteUrl}));
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_NE(plat::Forms::find("frmDownload"), nullptr);
}

TEST_F(DownloadWindow, RunDownloadsThroughTheStatusWindowThenLoads)
{
    addSymbols(3);
    set("Config", "Download", "10000000000");
    auto* d = open();
    // Set to -1 beforehand: it must read 0 while the status window shows and be back to -1 both
    // when the load runs and after Run returns.
    rk::PollingActive = -1;
    short pollingDuringDownload = 1;
    bool statusShown = false;
    testsupport::ScriptedPrompter p;
    p.expect("You are about to download quotes for 09 Jun 2000.  Continue?", plat::vbYes);
    // Polls every 1 ms and notes whether the status window is visible and what PollingActive is at
    // that moment.
    auto* watch = new QTimer(qApp);
    watch->setInterval(1);
    QObject::connect(watch, &QTimer::timeout, watch, [&] {
        if (auto* s = plat::Forms::find("frmDownloadStatus"); s && s->isVisible()) {
            statusShown = true;
            pollingDuringDownload = rk::PollingActive;
        }
    });
    watch->start();

    d->cmdOK->click();
    watch->deleteLater();

    EXPECT_TRUE(statusShown);
    EXPECT_EQ(pollingDuringDownload, 0);
    // Exactly one load ran, for the US market, and the quote file existed when it started.
    EXPECT_EQ(loads, QStringList({"us file polling=-1 cancel=0"}));
    EXPECT_TRUE(d->lastRunSucceeded());
    // Three symbols fit in a single request.
    EXPECT_EQ(d->lastDownload().requests, 1);
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_EQ(rk::PollingActive, -1);
    EXPECT_EQ(plat::Forms::find("frmDownloadStatus"), nullptr);
    EXPECT_NE(plat::Forms::find("frmDownload"), nullptr);   // the window stays open

    // The day's quotes are in Detail and the file is gone.
    EXPECT_EQ(detailRows(), 3);
    // The loaded quote file, named after the date 20000609, is removed after the load.
    EXPECT_FALSE(QFile::exists(rk::gDataPath + "20000609.txt"));

    // A failed load (a line it refuses) is reported as a failed run.
    setClose("T001", "N/A");
    p.expect("You are about to download quotes", plat::vbYes);
    p.expect("1 of 3 quote lines could not be stored", plat::vbOK);
    d->cmdOK->click();
    EXPECT_EQ(loads.size(), 2);
    EXPECT_FALSE(d->lastRunSucceeded());
}

using testsupport::HoldAfterQuestion;

TEST_F(DownloadWindow, CancelOrCloseDuringADownloadStopsItGuardsRunAndSkipsTheLoad)
{
    // 450 symbols make the download span more than one request, so a request of the running job
    // can be held at the server.
    addSymbols(450);
    set("Config", "Download", "10000000000");
    enum class Way { StatusCancel, WindowClose, TitleBarClose };
    for (Way way : {Way::StatusCancel, Way::WindowClose, Way::TitleBarClose}) {
        SCOPED_TRACE(int(way));
        // The fault and request log are reset for each way, so every pass starts from a clean
        // server.
        server.setFault(FakeQuoteServer::Fault::None);
        server.clearLog();
        auto* d = open();
        // HoldAfterQuestion works with the server, and whenHeld waits for a request of this run to
        // be held there.
        HoldAfterQuestion p(server);
        p.expect("You are about to download quotes", plat::vbYes);
        if (way == Way::StatusCancel) p.expect("Are you sure you want to cancel the download?", plat::vbYes);
        int requestsWhenHeld = -1;
        // Each flag starts at the value that would fail the test, so the lambda has to run for the
        // checks to pass.
        bool secondRunStarted = true, windowKept = false;
        whenHeld([&] {
            requestsWhenHeld = server.requestCount();
            // A second Run while the first runs starts nothing.
            d->cmdOK_Click();
            // An unchanged request count shows the guarded second Run sent nothing.
            secondRunStarted = server.requestCount() != requestsWhenHeld;
            switch (way) {
            case Way::StatusCancel:
                plat::Forms::find("frmDownloadStatus")->findChild<QPushButton*>("cmdCancel")->click();
                break;
            case Way::WindowClose: d->cmdCancel->click(); break;
            case Way::TitleBarClose: d->close(); break;
            }
            // Even the title-bar close leaves the window in place while the job is still running.
            windowKept = plat::Forms::find("frmDownload") == d;
        });
        d->cmdOK->click();
        // The held request is answered so the job can finish unwinding.
        server.releaseHeld();

        EXPECT_EQ(requestsWhenHeld, 2);   // the probe and the held first batch
        EXPECT_FALSE(secondRunStarted);
        EXPECT_TRUE(windowKept);
        // All three ways end as Cancelled with no load and the cancel flag cleared, and the status
        // window is gone.
        EXPECT_EQ(d->lastDownload().outcome, rk::DownloadOutcome::Cancelled);
        EXPECT_TRUE(loads.isEmpty());
        EXPECT_EQ(rk::gCancelRequested, 0);
        EXPECT_FALSE(d->jobRunning());
        EXPECT_EQ(plat::Forms::find("frmDownloadStatus"), nullptr);
        plat::Forms::unload(d);
        EXPECT_EQ(plat::Forms::find("frmDownload"), nullptr);   // nothing runs: Close works again
    }
}

TEST_F(DownloadWindow, UnattendedRunAsksNobodyAndItsExitStatusTellsWhetherDownloadAndLoadWorked)
{
    addSymbols(3);
    // Each case gives whether the service answers, whether T001's line can be stored, the expected
    // exit code and unattended message, and how many loads should run.
    struct Case { const char* name; const char* stored; bool serviceUp; bool loadOk; int exit; const char* message; int loadsCalled; };
    const Case cases[] = {
        {"downloaded and loaded", "10000000000", true, true, 0, nullptr, 1},
        {"load failed", "10000000000", true, false, 1, "1 of 3 quote lines could not be stored", 1},
        {"service down", "10000000000", false, true, 1, rk::kNoServerMessage, 0},
        {"no market", "00000000000", true, true, 1, "Must select at least one Market / Index.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loads.clear();
        unattended.clear();
        // T001 is reset in every case, because the previous case may have left it at "N/A".
        setClose("T001", c.loadOk ? "10.5" : "N/A");
        // Detail is emptied so each case counts only its own rows.
        rk::gDB->execute("DELETE FROM Detail");
        server.setFault(c.serviceUp ? FakeQuoteServer::Fault::None : FakeQuoteServer::Fault::Http500);
        set("Config", "Download", c.stored);
        testsupport::ScriptedPrompter p;   // nothing may reach a person

        EXPECT_EQ(rk::Main("-d", nullptr), rk::StartOutcome::Ended);

        EXPECT_EQ(rk::MainExitCode(), c.exit);
        EXPECT_EQ(loads.size(), c.loadsCalled);
        // Unlike a run from the window, where PollingActive reads -1 at load time, the unattended
        // load sees it at 0.
        if (c.loadsCalled) EXPECT_EQ(loads[0], "us file polling=0 cancel=0");
        rk::gDB = plat::Database::open(install.dbPath());   // Main closed it
        // Worked cases: a full load gives 3 rows; "load failed" stores the 2 good lines of 3; no
        // load gives 0.
        EXPECT_EQ(detailRows(), c.loadOk && c.loadsCalled ? 3 : (c.loadsCalled ? 2 : 0));
        if (c.message) {
            ASSERT_EQ(unattended.size(), 1);
            EXPECT_TRUE(unattended[0].contains(c.message)) << unattended[0].toStdString();
        } else {
            EXPECT_TRUE(unattended.isEmpty()) << unattended.join("|").toStdString();
        }
        EXPECT_TRUE(p.shown.isEmpty());
        // The unattended run shows no main or download window and leaves GLBActive at "0".
        EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
        EXPECT_EQ(plat::Forms::find("frmDownload"), nullptr);
        EXPECT_EQ(get("General", "GLBActive"), "0");
    }
}

// ---- The symbol update ---------------------------------------------------------------

TEST(SymbolArchive, OnlyAnArchiveMatchingItsDigestIsUnpackedAndOnlyPlainListNames)
{
    // The temporary folder and everything written under it are removed when the test ends.
    QTemporaryDir root;
    const QString symbols = root.path() + "/data/symbols/";
    QDir().mkpath(symbols);
    const QByteArray nyse = "IBM,International Business Machines\r\nT,AT&T\r\n";
    const QByteArray nasdaq = "MSFT,Microsoft\r\n";

    // A good archive: its lists land in the symbols folder; anything else stays out.
    const QByteArray good = makeZip({{"NYSE.lst", nyse}, {"NASDAQ.LST", nasdaq}, {"setup.sh", "echo hi\n"}});
    auto r = rk::InstallSymbolArchive(good, digestOf(good), symbols);
    EXPECT_EQ(r.status, rk::SymbolUpdateResult::Status::Installed);
    // `written` follows the order of the entries in the archive.
    EXPECT_EQ(r.written, QStringList({"NYSE.lst", "NASDAQ.LST"}));
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_EQ(readAll(symbols + "NYSE.lst"), QString(nyse));
    EXPECT_EQ(readAll(symbols + "NASDAQ.LST"), QString(nasdaq));
    EXPECT_FALSE(QFile::exists(symbols + "setup.sh"));

    // A tampered archive (one byte changed after the digest was published), or a
    // digest that is no digest: nothing is written.
    QByteArray tampered = makeZip({{"NYSE.lst", "EVIL,Changed\r\n"}});
    // The digest is taken before one bit of the middle byte is flipped, so it describes the
    // untampered bytes.
    const QString tamperedDigest = digestOf(tampered);
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    struct Bad { QByteArray archive; QString digest; rk::SymbolUpdateResult::Status status; };
    // A digest of other bytes gives DigestMismatch, and an empty or non-digest text gives
    // NoDigest. A non-zip whose digest does match gives BadArchive.
    const Bad bad[] = {
        {tampered, tamperedDigest, rk::SymbolUpdateResult::Status::DigestMismatch},
        {good, digestOf(tampered), rk::SymbolUpdateResult::Status::DigestMismatch},
        {good, "", rk::SymbolUpdateResult::Status::NoDigest},
        {good, "<html>Not found</html>", rk::SymbolUpdateResult::Status::NoDigest},
        {"not a zip at all", digestOf("not a zip at all"), rk::SymbolUpdateResult::Status::BadArchive},
    };
    for (const Bad& b : bad) {
        // NYSE.lst is removed before each call, so the check below shows whether this call wrote
        // it.
        QFile::remove(symbols + "NYSE.lst");
        r = rk::InstallSymbolArchive(b.archive, b.digest, symbols);
        EXPECT_EQ(r.status, b.status) << b.digest.toStdString();
        EXPECT_FALSE(r.message.isEmpty());
        // Filtering on "NYSE" catches any written file whose name contains it, not only NYSE.lst.
        EXPECT_TRUE(QDir(symbols).entryList(QDir::Files).filter("NYSE").isEmpty());
    }

    // Names with a folder or ".." are refused; the plain lists beside them are written.
    const QByteArray climbing = makeZip({{"../evil.lst", "X,Y\r\n"},
                                         {"../../data/Glimmerbay.lst", "X,Y\r\n"},
                                         {"sub/AMEX.lst", "X,Y\r\n"},
                                         {"/tmp/abs.lst", "X,Y\r\n"},
                                         {"..lst", "X,Y\r\n"},
                                         {"NYSE.lst", nyse}});
    // Five names are refused: two climbing with "..", one in a subfolder, one absolute and
    // "..lst". NYSE.lst is still installed beside them.
    r = rk::InstallSymbolArchive(climbing, digestOf(climbing), symbols);
    EXPECT_EQ(r.status, rk::SymbolUpdateResult::Status::Installed);
    EXPECT_EQ(r.written, QStringList({"NYSE.lst"}));
    EXPECT_EQ(r.refused.size(), 5);
    EXPECT_TRUE(r.message.contains("../evil.lst"));
    EXPECT_FALSE(QFile::exists(root.path() + "/data/evil.lst"));
    EXPECT_FALSE(QFile::exists(root.path() + "/data/Glimmerbay.lst"));
    EXPECT_FALSE(QFile::exists(symbols + "sub"));
    EXPECT_FALSE(QFile::exists(symbols + "AMEX.lst"));
    EXPECT_FALSE(QFile::exists(symbols + "..lst"));
    // The folder holds only NASDAQ.LST, from the first install, and NYSE.lst.
    EXPECT_EQ(QDir(symbols).entryList(QDir::Files), QStringList({"NASDAQ.LST", "NYSE.lst"}));
}

TEST_F(DownloadWindow, SymbolUpdateFetchesArchiveAndDigestAndNeverRunsAnything)
{
    QByteArray archive = makeZip({{"NYSE.lst", "IBM,International Business Machines\r\n"}});
    QString digest = digestOf(archive);
    QStringList asked;
    std::mutex mu;
    // Serves the archive and digest paths and answers 404 for anything else. It runs on the
    // server's thread, so `asked` and `archive` are guarded by `mu`.
    loopback::HttpServer publisher([&](const loopback::HttpRequest& req, loopback::HttpResponse& res) {
        std::lock_guard<std::mutex> lock(mu);
        asked << QString::fromStdString(req.path);
        if (req.path == rk::kSymbolArchivePath) res.body = archive.toStdString();
        else if (req.path == rk::kSymbolDigestPath) res.body = digest.toStdString();
        else res.status = 404;
    });
    // Port 0 lets the system pick a free port, which publisher.port() then reports.
    ASSERT_TRUE(publisher.listen("127.0.0.1", 0));
    install.setService("Publisher", QString("http://127.0.0.1:%1").arg(publisher.port()));
    auto* d = open();
    d->optSymbolUpdate->click();
    RecordingShell shell;
    // The symbol setup window follows, over the download window.
    int setupShown = 0;
    // Counts each appearance of the setup window, checks that it is transient to the download
    // window, and unloads it so the run can go on.
    auto closeSetup = [&](QWidget* w) {
        ++setupShown;
        EXPECT_EQ(w->windowHandle()->transientParent(), d->windowHandle());
        plat::Forms::unload(static_cast<plat::Form*>(w));
    };
    testsupport::whenShown("frmSymbolSetup", closeSetup);
    {
        testsupport::ScriptedPrompter p;
        p.expect("About to download symbol updates.");
        d->cmdOK->click();   // no market is needed
        // Only the opening notice is shown; no market question is asked.
        EXPECT_EQ(p.shown.size(), 1);
    }
    EXPECT_EQ(setupShown, 1);
    EXPECT_EQ(d->lastSymbolUpdate().status, rk::SymbolUpdateResult::Status::Installed);
    EXPECT_EQ(readAll(rk::gSymbolsPath + "NYSE.lst"), "IBM,International Business Machines\r\n");
    // Only NYSE.lst is present, so the downloaded zip itself was not kept.
    EXPECT_EQ(QDir(rk::gSymbolsPath).entryList(QDir::Files), QStringList({"NYSE.lst"}));   // no archive on disk
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_TRUE(shell.started.isEmpty());   // nothing downloaded is run

    // The publisher's digest no longer matches what is served: told, nothing changed.
    {
        std::lock_guard<std::mutex> lock(mu);
        // The digest is left as it was, so it no longer matches the bytes now served.
        archive = makeZip({{"NYSE.lst", "EVIL,Changed\r\n"}});
        asked.clear();
    }
    testsupport::whenShown("frmSymbolSetup", closeSetup);
    {
        testsupport::ScriptedPrompter p;
        p.expect("About to download symbol updates.");
        p.expect("did not match the publisher's check value");
        d->cmdOK->click();
        EXPECT_EQ(p.titles, QStringList({"Download", "Download"}));
    }
    EXPECT_EQ(setupShown, 2);
    EXPECT_EQ(d->lastSymbolUpdate().status, rk::SymbolUpdateResult::Status::DigestMismatch);
    EXPECT_EQ(readAll(rk::gSymbolsPath + "NYSE.lst"), "IBM,International Business Machines\r\n");
    std::lock_guard<std::mutex> lock(mu);
    // Per `asked`, the second run requests the digest first and then the archive.
    EXPECT_EQ(asked, QStringList({rk::kSymbolDigestPath, rk::kSymbolArchivePath}));
}

TEST_F(DownloadWindow, CloseDuringTheSymbolUpdateStopsItAndKeepsTheWindow)
{
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> asked{0};
    // Counts each request, then blocks it for up to 30 s until `release` is set, and finally
    // answers 404.
    loopback::HttpServer publisher([&](const loopback::HttpRequest&, loopback::HttpResponse& res) {
        ++asked;
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        res.status = 404;
    });
    ASSERT_TRUE(publisher.listen("127.0.0.1", 0));
    install.setService("Publisher", QString("http://127.0.0.1:%1").arg(publisher.port()));
    auto* d = open();
    d->optSymbolUpdate->click();
    testsupport::ScriptedPrompter p;
    p.expect("About to download symbol updates.");
    bool windowKept = false, secondRunAsked = true;
    auto* t = new QTimer(qApp);
    t->setInterval(2);
    // Once the first request arrives, a guarded second Run must not add a request, and Cancel must
    // keep the window while the update runs.
    QObject::connect(t, &QTimer::timeout, t, [&] {
        if (asked.load() == 0) return;
        t->stop();
        t->deleteLater();
        d->cmdOK_Click();   // guarded: nothing new starts
        secondRunAsked = asked.load() != 1;
        d->cmdCancel->click();
        windowKept = plat::Forms::find("frmDownload") == d;
    });
    t->start();
    testsupport::whenShown("frmSymbolSetup", [](QWidget* w) { plat::Forms::unload(static_cast<plat::Form*>(w)); });
    // After the click returns, the blocked handler is released so the server thread can finish.
    d->cmdOK->click();
    {
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();

    EXPECT_TRUE(windowKept);
    EXPECT_FALSE(secondRunAsked);
    EXPECT_EQ(d->lastSymbolUpdate().status, rk::SymbolUpdateResult::Status::Cancelled);
    // Only the opening notice was shown.
    EXPECT_EQ(p.shown.size(), 1);   // no failure message for a cancel
    // Nothing was written to the symbols folder.
    EXPECT_TRUE(QDir(rk::gSymbolsPath).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_FALSE(d->jobRunning());
    d->cmdCancel->click();   // idle again: Close closes
    EXPECT_EQ(plat::Forms::find("frmDownload"), nullptr);
}
