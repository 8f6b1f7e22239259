/*
 * Runs the program's start-up as one fixed sequence: the single-copy check, the splash, default
 * settings, the GLBActive crash flag, the first-run agreements, the paths, opening the database,
 * the history purges and the polling frequency, then either the unattended "-d" download or the
 * main window. Main returns Running once the main window is shown; on every other path it stores
 * an exit code in gExitCode, which MainExitCode reads, and returns Ended. CrashCheckFor, the two
 * cutoff functions and PollFrequencyFrom take values and return values without touching settings
 * or forms, so their decisions can be tested on their own. The program-folder override and the end
 * handler are process-wide state that tests replace. A DbError from the database open onward is
 * caught, shown, clears GLBActive and ends with code 1.
 */
#include "ravenmark/subMain.h"
#include "ravenmark/Global.h"
#include "ravenmark/frmAgreement.h"
#include "ravenmark/frmGlimmerbay.h"
#include "ravenmark/frmSplash.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Forms.h"
#include "platform/Install.h"
#include "platform/Instance.h"
#include "platform/Prompter.h"
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QPointer>

namespace rk {

namespace {
// Exit code of the last Main that ended the program; Main resets it to 0 on entry.
int gExitCode = 0;
// Empty means ProgramFolder falls back to plat::programFolder().
QString gProgramFolderOverride;

QString ProgramFolder()
{
    return gProgramFolderOverride.isEmpty() ? plat::programFolder() : gProgramFolderOverride;
}
// A function-local static, so the default exit handler exists before any call to
// SetProgramEndHandler replaces it.
std::function<void(int)>& endHandler()
{
    static std::function<void(int)> h = [](int code) { QCoreApplication::exit(code); };
    return h;
}

// Shows an agreement window modally; true when the user agreed.
bool AskAgreement(const QString& name)
{
    // showModal blocks until the window closes, so an answered signal sets this before it is read;
    // closing without an answer leaves false, which counts as declining.
    bool agreed = false;
    auto* f = qobject_cast<frmAgreementBase*>(plat::Forms::load(name));
    // A form that does not load as an agreement form counts as declining.
    if (!f) return false;
    QObject::connect(f, &frmAgreementBase::answered, [&agreed](bool a) { agreed = a; });
    f->showModal();
    return agreed;
}

void ShowPleaseWait(const QString& text)
{
    auto* w = qobject_cast<frmPleaseWait*>(plat::Forms::load("frmPleaseWait"));
    if (!w) return;
    w->Text1->setText(text);
    w->show();
    // Lets the window paint before the purge that follows blocks the event loop.
    plat::doEvents();
}

// The numeric value of a setting when it holds a number, else nullopt.
std::optional<double> NumberSetting(const QString& v)
{
    return plat::toNumber(v);
}
} // namespace

void SetProgramFolderForTesting(const QString& folder) { gProgramFolderOverride = folder; }

void SetProgramEndHandler(std::function<void(int)> handler)
{
    // An empty handler restores the default, so EndProgram always has something to call.
    endHandler() = handler ? std::move(handler) : [](int code) { QCoreApplication::exit(code); };
}

void EndProgram(int code)
{
    endHandler()(code);
}

int MainExitCode() { return gExitCode; }

// Traced: empty flag and no other copy writes "0" then "1"; flag "1" with no other copy (the last
// session never cleared it) also writes "0", "1"; flag "0" writes "1". With another copy running,
// only a flag other than "1" ends with the message, and an empty flag still writes "0" first.
CrashCheck CrashCheckFor(bool anotherCopyRuns, const QString& glbActive)
{
    CrashCheck c;
    QString v = glbActive;
    if (v.isEmpty()) {
        c.writes << "0";
        v = "0";
    }
    if (!anotherCopyRuns) {
        if (v == "1") c.writes << "0" << "1";
        else c.writes << "1";
    } else if (v != "1") {
        c.endWithMessage = true;
    }
    return c;
}

// Adds one or two extra days to step back over a weekend: with days 1, a Monday gives Sunday minus
// 2, the Friday before; a Sunday gives Saturday minus 1, also Friday.
QDate IntradayCutoff(const QDate& today, int days)
{
    QDate d = today.addDays(-days);
    switch (today.dayOfWeek()) {
    case Qt::Sunday: return d.addDays(-1);
    case Qt::Monday:
    case Qt::Tuesday:
    case Qt::Wednesday: return d.addDays(-2);
    default: return d;
    }
}

QDate EndOfDayCutoff(const QDate& today, int days)
{
    // Days 90 keeps 91 days: the cutoff is today minus 91, and only rows before it go.
    return today.addDays(-days - 1);
}

int PurgeIntradayHistory(plat::Database& db, const QDate& cutoff)
{
    // The comparison is strictly less, so rows on the cutoff day itself stay.
    return db.execute("DELETE FROM WatchHistory WHERE Date_time < ?", {plat::isoDate(cutoff)});
}

int PurgeEndOfDayHistory(plat::Database& db, const QDate& cutoff)
{
    return db.execute("DELETE FROM Detail WHERE Transaction_date < ?", {plat::isoDate(cutoff)});
}

float PollFrequencyFrom(const QString& watchFrequency)
{
    auto n = plat::toNumber(watchFrequency);
    // Empty or non-numeric text gives 0, which Main treats as unset and replaces with 15.
    return n ? static_cast<float>(*n) : 0.0f;
}

StartOutcome Main(const QString& commandLine, plat::SingleInstance* instance)
{
    // Reset so a repeated call, as in tests, does not report an earlier run's code.
    gExitCode = 0;
    // Records the code and yields Ended, so each early exit is one return statement.
    auto end = [](int code) { gExitCode = code; return StartOutcome::Ended; };

    // 1. Only one copy: bring a running copy to the front and end.
    bool anotherCopyRuns = false;
    if (instance) {
        anotherCopyRuns = instance->anotherCopyRuns();
        // When activating the other copy fails, start-up goes on with anotherCopyRuns still true,
        // which the crash check then weighs.
        if (anotherCopyRuns && instance->activatePrevious()) return end(0);
        // Only the first copy listens, so later copies can reach it.
        if (!anotherCopyRuns) instance->listen();
    }

    // 2-4. Command line, splash, title.
    gCommandLine = commandLine;
    // No splash with a command line, as for the unattended "-d" run.
    if (gCommandLine.isEmpty()) {
        if (auto* s = plat::Forms::load("frmSplash")) s->show();
    }
    plat::doEvents();
    QGuiApplication::setApplicationDisplayName("Ravenmark");

    // 5-7. Settings name, components, cancel flag.
    gAppName = plat::Settings::chooseAppName();
    QuoteRefresher = plat::createObject("Pollwright.Pwright");
    RealtimeQuoter = plat::createObject("Tradelatch.clsTradelatch");
    // XferCtrl goes back to "0" on each start.
    SaveSetting("General", "XferCtrl", "0");

    // 8. Crash check.
    CrashCheck cc = CrashCheckFor(anotherCopyRuns, GetSetting("General", "GLBActive"));
    // Written in order, so e.g. "0" then "1" leaves the flag at "1" for the running session.
    for (const QString& v : cc.writes) SaveSetting("General", "GLBActive", v);
    if (cc.endWithMessage) {
        plat::Forms::unload("frmSplash");
        plat::msgBox(kAbnormalEndMessage, plat::vbExclamation | plat::vbOKOnly, gAppName);
        return end(0);
    }

    // 9. First run: both agreements, then the version.
    gVersion = GetSetting("General", "Version");
    gVersionDate = GetSetting("General", "Date");
    // An empty Version marks the first run; gInitialSetup -1 stays until the main window is
    // created.
    if (gVersion.isEmpty()) {
        gInitialSetup = -1;
        if (auto* s = plat::Forms::find("frmSplash")) s->hide();
        // Short-circuit: the second agreement shows only after the first is accepted. Declining
        // clears GLBActive, which the crash check may have set to "1".
        if (!AskAgreement("frmDisclaimer") || !AskAgreement("frmAureate")) {
            plat::Forms::unload("frmSplash");
            SaveSetting("General", "GLBActive", "0");
            return end(0);
        }
        if (auto* s = plat::Forms::find("frmSplash")) s->show();
        SaveSetting("General", "Version", kProgramVersion);
        SaveSetting("General", "Date", kReleaseDate);
        // Read back so the globals hold exactly what the settings store keeps.
        gVersion = GetSetting("General", "Version");
        gVersionDate = GetSetting("General", "Date");
    } else {
        gInitialSetup = 0;
    }

    // 10-13. Installation folder, help, update page, data paths.
    gAppPath = GetSetting("General", "AppPath");
    if (gAppPath.isEmpty()) {
        SaveSetting("General", "AppPath", ProgramFolder());
        gAppPath = GetSetting("General", "AppPath");
        // Covers a store that did not keep the value.
        if (gAppPath.isEmpty()) gAppPath = ProgramFolder();
    }
    // Names are appended with no separator added, so gAppPath is used as ending in one.
    gHelpFile = gAppPath + "ravenmark.html";
    QString publisher = plat::serviceUrl(gAppPath, "Publisher");
    if (publisher.isEmpty()) publisher = GLB_PUBLISHER_URL;
    gUpdateSiteUrl = publisher + "/shareware/glb/upd.html";
    SaveSetting("General", "sysUpdSite", gUpdateSiteUrl);
    gDataPath = gAppPath + "data/";
    gSymbolsPath = gDataPath + "symbols/";

    // 14 on: a failure ends the program with the error shown.
    try {
        // A failure to open throws DbError, caught below.
        gDB = plat::Database::open(gDataPath + "Glimmerbay.db");

        // 15. Defaults.
        if (GetSetting("Config", "Market").isEmpty()) SaveSetting("Config", "Market", "U.S.");
        if (GetSetting("Config", "RealtimeSymbols").isEmpty()) SaveSetting("Config", "RealtimeSymbols", "0,");
        QString intradayDays = GetSetting("Config", "IntradayPurges");
        if (intradayDays.isEmpty()) {
            SaveSetting("Config", "IntradayPurges", "1");
            intradayDays = "1";
        }

        // 16-17. Intraday purge. A days value that is not a number keeps one day of history.
        const QDate today = plat::today();
        // Half-even rounding: "2.5" gives 2, "3.5" gives 4; text that is not a number gives 1.
        int keepDays = static_cast<int>(plat::roundHalfEven(NumberSetting(intradayDays).value_or(1)));
        QDate intradayCut = IntradayCutoff(today, keepDays);
        QString autoIntraday = GetSetting("Config", "AutoIntradayPurge");
        if (autoIntraday.isEmpty()) {
            SaveSetting("Config", "AutoIntradayPurge", "1");
            autoIntraday = "1";
        }
        // Purges run only when the flag's value is 1 and there is no command line, so unattended
        // runs skip them.
        if (plat::val(autoIntraday) == 1 && gCommandLine.isEmpty()) {
            ShowPleaseWait("Purging old intraday data . . . please wait.");
            PurgeIntradayHistory(*gDB, intradayCut);
            plat::Forms::unload("frmPleaseWait");
        }

        // 18-19. End-of-day purge. A PurgeDays that is not a number counts as empty.
        QString purgeDays = GetSetting("Config", "PurgeDays");
        int eodDays = 90;
        if (purgeDays.isEmpty()) SaveSetting("Config", "EndOfDayPurges", "360");
        else eodDays = static_cast<int>(plat::roundHalfEven(NumberSetting(purgeDays).value_or(90)));
        QString autoEod = GetSetting("Config", "AutoEndOfDayPurge");
        if (autoEod.isEmpty()) {
            SaveSetting("Config", "AutoEndOfDayPurge", "0");
            autoEod = "0";
        }
        // The end-of-day purge is off by default, as an empty setting becomes "0".
        if (plat::val(autoEod) == 1 && gCommandLine.isEmpty()) {
            ShowPleaseWait("Purging old historical data . . . please wait.");
            PurgeEndOfDayHistory(*gDB, EndOfDayCutoff(today, eodDays));
            plat::Forms::unload("frmPleaseWait");
        }

        // 20-22. Polling frequency.
        PollFrequency = PollFrequencyFrom(GetSetting("General", "WatchFrequency"));
        // Zero covers an empty setting, one that is not a number and a literal 0.
        if (PollFrequency == 0) {
            SaveSetting("General", "WatchFrequency", "15");
            PollFrequency = 15;
        }
        if (GetSetting("Config", "AutoMetastockExport").isEmpty()) SaveSetting("Config", "AutoMetastockExport", "0");
        // Half-even: a frequency of 2.5 gives 2 ticks, 15 gives 15.
        PollTicks = static_cast<int>(plat::roundHalfEven(PollFrequency));

        // 23. Unattended end-of-day download.
        if (gCommandLine == "-d") {
            plat::Forms::unload("frmSplash");
            if (plat::Forms::canCreate("frmDownload")) {
                if (auto* d = plat::Forms::load("frmDownload")) d->show();
            }
            SaveSetting("General", "GLBActive", "0");
            if (gDB) gDB->close();
            return end(0);
        }

        // 24. Configuration update offer.
        if (GetSetting("Prompts", "P2").isEmpty()) SaveSetting("Prompts", "P2", "0");
        // While P2 stays "0" the offer appears on each start, and only when the form can be
        // created.
        if (GetSetting("Prompts", "P2") == "0" && plat::Forms::canCreate("frmConfigUpdate")) {
            if (auto* c = plat::Forms::load("frmConfigUpdate")) c->showModal();
        }

        // 25. The main window.
        gInitialSetup = 0;
        auto* main = new frmGlimmerbay();
        plat::Forms::adopt(main);
        // Fill the screen first: without a window manager nothing maximises.
        if (QScreen* scr = main->screen()) main->setGeometry(scr->availableGeometry());
        main->showMaximized();
        // Runs once the window is shown and sized to the screen.
        main->MDIForm_Load();
        return StartOutcome::Running;
    } catch (const plat::DbError& e) {
        plat::Forms::unload("frmSplash");
        plat::msgBox(QString("Error %1: %2").arg(e.number).arg(e.description), plat::vbCritical | plat::vbOKOnly,
                     "Ravenmark");
        // Cleared so the next start does not report an abnormal end; the database is closed and
        // dropped before ending with code 1.
        SaveSetting("General", "GLBActive", "0");
        if (gDB) gDB->close();
        gDB.reset();
        return end(1);
    }
}

} // namespace rk
