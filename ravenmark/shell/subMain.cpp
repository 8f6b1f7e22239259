#include "ravenmark/shell/subMain.h"
#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmAgreement.h"
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/frmSplash.h"
#include "ravenmark/shell/ProgramIcon.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Forms.h"
#include "platform/Install.h"
#include "platform/Instance.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/WaitingOpen.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QPointer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace rk {

namespace {
int gExitCode = 0;
QString gProgramFolderOverride;

// The end request of SIGTERM/SIGINT. A lock-free atomic may be set from a signal handler.
std::atomic<bool> gEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int gSignalFd[2] = {-1, -1};
bool gStarting = false;   // Main is running

void onEndSignal(int)
{
    RequestEnd();
    if (gSignalFd[0] >= 0) {
        char c = 1;
        [[maybe_unused]] auto n = ::write(gSignalFd[0], &c, 1);
    }
}

// Runs one purge statement; the engine checks for an end request every few thousand
// steps and stops the statement when there is one (the statement is rolled back).
int InterruptibleDelete(plat::Database& db, const QString& sql, const QDate& cutoff)
{
    sqlite3* h = db.raw().getHandle();
    sqlite3_progress_handler(h, 10000, [](void*) -> int { return EndRequested() ? 1 : 0; }, nullptr);
    struct Off {
        sqlite3* h;
        ~Off() { sqlite3_progress_handler(h, 0, nullptr, nullptr); }
    } off{h};
    return db.execute(sql, {plat::isoDate(cutoff)});
}

QString ProgramFolder()
{
    return gProgramFolderOverride.isEmpty() ? plat::programFolder() : gProgramFolderOverride;
}
std::function<void(int)>& endHandler()
{
    static std::function<void(int)> h = [](int code) { QCoreApplication::exit(code); };
    return h;
}

// Shows an agreement window modally; true when the user agreed.
bool AskAgreement(const QString& name)
{
    bool agreed = false;
    auto* f = qobject_cast<frmAgreementBase*>(plat::Forms::load(name));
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
    plat::doEvents();
}

// A number of days from a setting, when it holds one a date can move by (within a
// hundred years either way), else nullopt: a huge value reads as no number instead
// of overflowing the whole number it becomes.
std::optional<double> DaysSetting(const QString& v)
{
    const auto n = plat::toNumber(v);
    if (!n || *n < -36500 || *n > 36500) return std::nullopt;
    return n;
}
} // namespace

void SetProgramFolderForTesting(const QString& folder) { gProgramFolderOverride = folder; }

void SetProgramEndHandler(std::function<void(int)> handler)
{
    endHandler() = handler ? std::move(handler) : [](int code) { QCoreApplication::exit(code); };
}

void EndProgram(int code)
{
    endHandler()(code);
}

int MainExitCode() { return gExitCode; }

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
    return today.addDays(-days - 1);
}

int PurgeIntradayHistory(plat::Database& db, const QDate& cutoff)
{
    return InterruptibleDelete(db, "DELETE FROM WatchHistory WHERE Date_time < ?", cutoff);
}

int PurgeEndOfDayHistory(plat::Database& db, const QDate& cutoff)
{
    return InterruptibleDelete(db, "DELETE FROM Detail WHERE Transaction_date < ?", cutoff);
}

float PollFrequencyFrom(const QString& watchFrequency)
{
    const auto n = plat::toNumber(watchFrequency);
    if (!n || *n < 1 || *n > 1440) return 0.0f;
    return static_cast<float>(*n);
}

QString InstanceTitle()
{
    return plat::instanceTitleFor("Ravenmark");
}

void RequestEnd() noexcept { gEndRequested.store(true); }
bool EndRequested() { return gEndRequested.load(); }
void ClearEndRequest() { gEndRequested.store(false); }

void InstallEndSignals(std::function<void()> afterStartup)
{
    if (gSignalFd[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFd) != 0) {
        gSignalFd[0] = gSignalFd[1] = -1;
    }
    if (gSignalFd[1] >= 0 && QCoreApplication::instance()) {
        auto* n = new QSocketNotifier(gSignalFd[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(n, &QSocketNotifier::activated, n, [n, afterStartup] {
            char buf[16];
            while (::read(gSignalFd[1], buf, sizeof buf) > 0) {}
            if (gStarting) {
                // The start-up sees the request itself; a modal window it waits on is
                // hidden, which ends its wait (closing could be refused: the agreements
                // close only through their buttons).
                while (QWidget* m = QApplication::activeModalWidget()) {
                    if (m->isHidden()) break;
                    m->hide();
                }
                return;
            }
            n->setEnabled(false);
            if (afterStartup) afterStartup();
            n->setEnabled(true);
        });
    }
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

QString SettingsProblem(const QString& appName)
{
    // The choice of the name reads the "Glimmerbay" branch: that one must be readable too.
    QString p = plat::Settings::readProblem("Glimmerbay");
    if (p.isEmpty() && appName.compare("Glimmerbay", Qt::CaseInsensitive) != 0)
        p = plat::Settings::readProblem(appName);
    if (p.isEmpty()) return {};
    return p + "\n\nRavenmark cannot start without its settings. Give your user the right to read them, "
               "or move the file away to start afresh.";
}

StartOutcome Main(const QString& commandLine, plat::SingleInstance* instance)
{
    gExitCode = 0;
    auto end = [](int code) { gExitCode = code; return StartOutcome::Ended; };

    // 1. Only one copy. While another live copy holds the lock, this start is a
    // second copy whether or not the first answers in time (it may be busy in its
    // own start-up): ask it to come to the front and end, writing nothing.
    if (instance) {
        if (instance->anotherCopyRuns()) {
            instance->activatePrevious();
            return end(0);
        }
        instance->listen();
    }

    // Every window without a picture of its own shows the program's.
    QApplication::setWindowIcon(ProgramIcon());

    struct Starting {
        Starting() { gStarting = true; }
        ~Starting() { gStarting = false; }
    } starting;
    bool wroteActive = false;   // GLBActive holds "1" written by this start
    // An end request (SIGTERM) during the start-up: leave as the shutdown would.
    auto endBySignal = [&] {
        plat::Forms::unload("frmPleaseWait");
        plat::Forms::unload("frmSplash");
        if (wroteActive) SaveSetting("General", "GLBActive", "0");
        if (gDB) gDB->close();
        gDB.reset();
        return end(0);
    };
    if (EndRequested()) return end(0);

    // 2-4. Command line, splash, title.
    gCommandLine = commandLine;
    if (gCommandLine.isEmpty()) {
        if (auto* s = plat::Forms::load("frmSplash")) s->show();
    }
    plat::doEvents();
    plat::setApplicationTitle("Ravenmark");

    // 5. Settings name. Settings that exist but cannot be read, or a database file
    // that is empty or not a database, end the start-up here, before anything is
    // written to either.
    gAppName = plat::Settings::chooseAppName();
    QString problem = SettingsProblem(gAppName);
    if (problem.isEmpty()) {
        QString appPath = GetSetting("General", "AppPath");
        if (appPath.isEmpty()) appPath = ProgramFolder();
        problem = plat::Database::fileProblem(appPath + "data/Glimmerbay.db");
    }
    if (!problem.isEmpty()) {
        plat::Forms::unload("frmSplash");
        plat::msgBox(problem, plat::vbCritical | plat::vbOKOnly, "Ravenmark");
        return end(1);
    }
    if (EndRequested()) return endBySignal();

    // 6-7. Components, cancel flag.
    QuoteRefresher = plat::createObject("Pollwright.Pwright");
    RealtimeQuoter = plat::createObject("Tradelatch.clsTradelatch");
    SaveSetting("General", "XferCtrl", "0");

    // 8. Crash check. The lock is free here: GLBActive "1" is left from a copy that
    // ended abnormally.
    CrashCheck cc = CrashCheckFor(false, GetSetting("General", "GLBActive"));
    for (const QString& v : cc.writes) SaveSetting("General", "GLBActive", v);
    wroteActive = !cc.writes.isEmpty() && cc.writes.back() == "1";
    if (cc.endWithMessage) {
        plat::Forms::unload("frmSplash");
        plat::msgBox(kAbnormalEndMessage, plat::vbExclamation | plat::vbOKOnly, gAppName);
        return end(0);
    }
    if (EndRequested()) return endBySignal();

    // 9. First run: both agreements, then the version.
    gVersion = GetSetting("General", "Version");
    gVersionDate = GetSetting("General", "Date");
    if (gVersion.isEmpty()) {
        gInitialSetup = -1;
        if (auto* s = plat::Forms::find("frmSplash")) s->hide();
        if (!AskAgreement("frmDisclaimer") || EndRequested() || !AskAgreement("frmAureate") || EndRequested()) {
            plat::Forms::unload("frmSplash");
            SaveSetting("General", "GLBActive", "0");
            return end(0);
        }
        if (auto* s = plat::Forms::find("frmSplash")) s->show();
        SaveSetting("General", "Version", kProgramVersion);
        SaveSetting("General", "Date", kReleaseDate);
        gVersion = GetSetting("General", "Version");
        gVersionDate = GetSetting("General", "Date");
    } else {
        gInitialSetup = 0;
    }
    if (EndRequested()) return endBySignal();

    // 10-13. Installation folder, help, update page, data paths.
    gAppPath = GetSetting("General", "AppPath");
    if (gAppPath.isEmpty()) {
        SaveSetting("General", "AppPath", ProgramFolder());
        gAppPath = GetSetting("General", "AppPath");
        if (gAppPath.isEmpty()) gAppPath = ProgramFolder();
    }
    gHelpFile = gAppPath + "ravenmark.html";
    plat::setHelpFile(gHelpFile);
    QString publisher = plat::serviceUrl(gAppPath, "Publisher");
    if (publisher.isEmpty()) publisher = GLB_PUBLISHER_URL;
    gUpdateSiteUrl = publisher + "/shareware/glb/upd.html";
    SaveSetting("General", "sysUpdSite", gUpdateSiteUrl);
    gDataPath = gAppPath + "data/";
    gSymbolsPath = gDataPath + "symbols/";
    if (EndRequested()) return endBySignal();

    // 14 on: a failure ends the program with the error shown.
    try {
        // A file another program holds is waited for with the window's events running;
        // an end asked for meanwhile ends the wait.
        gDB = plat::openWaiting(gDataPath + "Glimmerbay.db", [] { return !EndRequested(); });

        // 15. Defaults.
        if (GetSetting("Config", "Market").isEmpty()) SaveSetting("Config", "Market", "U.S.");
        if (GetSetting("Config", "RealtimeSymbols").isEmpty()) SaveSetting("Config", "RealtimeSymbols", "0,");
        QString intradayDays = GetSetting("Config", "IntradayPurges");
        if (intradayDays.isEmpty()) {
            SaveSetting("Config", "IntradayPurges", "1");
            intradayDays = "1";
        }
        if (EndRequested()) return endBySignal();

        // 16-17. Intraday purge. A days value that is not a number keeps one day of history.
        const QDate today = plat::today();
        int keepDays = static_cast<int>(plat::roundHalfEven(DaysSetting(intradayDays).value_or(1)));
        QDate intradayCut = IntradayCutoff(today, keepDays);
        QString autoIntraday = GetSetting("Config", "AutoIntradayPurge");
        if (autoIntraday.isEmpty()) {
            SaveSetting("Config", "AutoIntradayPurge", "1");
            autoIntraday = "1";
        }
        if (plat::val(autoIntraday) == 1 && gCommandLine.isEmpty()) {
            ShowPleaseWait("Purging old intraday data . . . please wait.");
            PurgeIntradayHistory(*gDB, intradayCut);
            plat::Forms::unload("frmPleaseWait");
        }
        if (EndRequested()) return endBySignal();

        // 18-19. End-of-day purge. A PurgeDays that is not a number counts as empty.
        QString purgeDays = GetSetting("Config", "PurgeDays");
        int eodDays = 90;
        if (purgeDays.isEmpty()) SaveSetting("Config", "EndOfDayPurges", "360");
        else eodDays = static_cast<int>(plat::roundHalfEven(DaysSetting(purgeDays).value_or(90)));
        QString autoEod = GetSetting("Config", "AutoEndOfDayPurge");
        if (autoEod.isEmpty()) {
            SaveSetting("Config", "AutoEndOfDayPurge", "0");
            autoEod = "0";
        }
        if (plat::val(autoEod) == 1 && gCommandLine.isEmpty()) {
            ShowPleaseWait("Purging old historical data . . . please wait.");
            PurgeEndOfDayHistory(*gDB, EndOfDayCutoff(today, eodDays));
            plat::Forms::unload("frmPleaseWait");
        }
        if (EndRequested()) return endBySignal();

        // 20-22. Polling frequency: a value that is not a number of minutes from 1 to
        // 1440 counts as none, and the default is written back.
        PollFrequency = PollFrequencyFrom(GetSetting("General", "WatchFrequency"));
        if (PollFrequency == 0) {
            SaveSetting("General", "WatchFrequency", "15");
            PollFrequency = 15;
        }
        if (GetSetting("Config", "AutoMetastockExport").isEmpty()) SaveSetting("Config", "AutoMetastockExport", "0");
        PollTicks = static_cast<int>(plat::roundHalfEven(PollFrequency));

        // 23. Unattended end-of-day download.
        // Nobody answers it: messages go to standard error, and the exit status tells
        // whether the day was downloaded and loaded.
        if (gCommandLine == "-d") {
            plat::Forms::unload("frmSplash");
            const bool ok = RunUnattendedDownload();
            SaveSetting("General", "GLBActive", "0");
            if (gDB) gDB->close();
            return end(ok ? 0 : 1);
        }
        if (EndRequested()) return endBySignal();

        // 24. Configuration update offer.
        if (GetSetting("Prompts", "P2").isEmpty()) SaveSetting("Prompts", "P2", "0");
        if (GetSetting("Prompts", "P2") == "0" && plat::Forms::canCreate("frmConfigUpdate")) {
            if (auto* c = plat::Forms::load("frmConfigUpdate")) c->showModal();
        }
        if (EndRequested()) return endBySignal();

        // 25. The main window.
        gInitialSetup = 0;
        auto* main = new frmGlimmerbay();
        plat::Forms::adopt(main);
        // Fill the screen first: without a window manager nothing maximises.
        if (QScreen* scr = main->screen()) main->setGeometry(scr->availableGeometry());
        main->showMaximized();
        main->MDIForm_Load();
        // The first chart window opens as quickly as the next ones: what it would pay
        // once is paid at idle, now that the main window shows.
        ScheduleChartWarmUp(main);
        return StartOutcome::Running;
    } catch (const plat::DbError& e) {
        if (EndRequested()) return endBySignal();   // an interrupted purge, rolled back
        plat::Forms::unload("frmPleaseWait");
        plat::Forms::unload("frmSplash");
        plat::msgBox(QString("Error %1: %2").arg(e.number).arg(e.description), plat::vbCritical | plat::vbOKOnly,
                     "Ravenmark");
        SaveSetting("General", "GLBActive", "0");
        if (gDB) gDB->close();
        gDB.reset();
        return end(1);
    }
}

} // namespace rk
