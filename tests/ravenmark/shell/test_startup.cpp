#include "tests/ravenmark/RkFixture.h"
#include "platform/Database.h"
#include "platform/WaitingOpen.h"
#include "tests/support/HeldFile.h"
#include "ravenmark/shell/frmSplash.h"
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QFile>
#include <QDirIterator>
#include "platform/Instance.h"
#include <csignal>
#include <climits>
#include <limits>
#include "platform/Format.h"
#include <pwd.h>
#include <unistd.h>

using namespace rktest;

namespace {

// Every key of one settings branch as "Section\Key=value", sorted.
QStringList AllSettings(const QString& app)
{
    QSettings ini(plat::Settings::fileFor(app), QSettings::IniFormat);
    QStringList out;
    for (const QString& k : ini.allKeys()) {
        QString section = k.contains('/') ? k.section('/', 0, 0) : QString("General");
        QString key = k.contains('/') ? k.section('/', 1) : k;
        out << section + "\\" + key + "=" + ini.value(k).toString();
    }
    out.sort();
    return out;
}

} // namespace

class StartupTest : public RkFixture {};

TEST_F(StartupTest, FreshInstallWritesExactlyTheStartupDefaults)
{
    // The main window writes its own three keys; no watch window in this run.
    plat::Forms::registerFactory("frmRK", {});
    pressWhenShown("frmDisclaimer", "cmdOK");
    pressWhenShown("frmAureate", "cmdOK");
    pressWhenShown("frmConfigUpdate", "cmdClose");   // the update offer: later
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);

    EXPECT_EQ(rk::gAppName, "Ravenmark");
    EXPECT_EQ(rk::gVersion, "4.41");
    EXPECT_EQ(rk::PollFrequency, 15.0f);
    EXPECT_EQ(rk::PollTicks, 15);
    QStringList expected = {
        "General\\Version=4.41",
        "General\\Date=6/10/2000",
        "General\\XferCtrl=0",
        "General\\GLBActive=1",
        "General\\AppPath=" + install.folder(),
        "General\\sysUpdSite=" + rk::gUpdateSiteUrl,
        "General\\WatchFrequency=15",
        "Config\\Market=U.S.",
        "Config\\RealtimeSymbols=0,",
        "Config\\IntradayPurges=1",
        "Config\\AutoIntradayPurge=1",
        "Config\\EndOfDayPurges=360",
        "Config\\AutoEndOfDayPurge=0",
        "Config\\AutoMetastockExport=0",
        "Prompts\\P2=0",
        "Config\\ChartSource=BC",
        "Config\\VaryRowColor=1",
        "Config\\View=M",
    };
    expected.sort();
    EXPECT_EQ(AllSettings("Ravenmark"), expected);
    EXPECT_TRUE(rk::gUpdateSiteUrl.endsWith("/shareware/glb/upd.html"));
    EXPECT_FALSE(QFile::exists(plat::Settings::fileFor("Glimmerbay")));
}

TEST_F(StartupTest, DecliningEitherAgreementEndsWithoutWritingVersion)
{
    for (QString declined : {"frmDisclaimer", "frmAureate"}) {
        SCOPED_TRACE(declined.toStdString());
        plat::Settings::removeApp("Ravenmark");
        rk::ResetGlobals();
        if (declined == "frmAureate") pressWhenShown("frmDisclaimer", "cmdOK");
        pressWhenShown(declined, "cmdCancel");
        EXPECT_EQ(rk::Main("", nullptr), rk::StartOutcome::Ended);
        EXPECT_EQ(get("General", "Version"), "");
        EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
        EXPECT_EQ(plat::Forms::find(declined), nullptr);
    }
}

TEST_F(StartupTest, GlimmerbayBranchWithVersionIsUsed)
{
    seedInstalled();
    plat::Settings::write("Glimmerbay", "General", "Version", "4.41");
    plat::Settings::write("Glimmerbay", "General", "AppPath", install.folder());
    plat::Settings::write("Glimmerbay", "Prompts", "P2", "1");
    ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(rk::gAppName, "Glimmerbay");
    EXPECT_EQ(rk::frmGlimmerbay::instance()->panelText(1), "Glimmerbay 4.41");
}

TEST(CrashCheck, Table)
{
    struct Row { bool other; QString flag; bool end; QStringList writes; };
    const Row rows[] = {
        {false, "1", false, {"0", "1"}},
        {false, "0", false, {"1"}},
        {false, "", false, {"0", "1"}},
        {true, "0", true, {}},
        {true, "", true, {"0"}},
        {true, "1", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QString("%1 '%2'").arg(r.other).arg(r.flag).toStdString());
        rk::CrashCheck c = rk::CrashCheckFor(r.other, r.flag);
        EXPECT_EQ(c.endWithMessage, r.end);
        EXPECT_EQ(c.writes, r.writes);
    }
}

TEST(PurgeCutoff, Table)
{
    struct Row { QDate today; int days; QDate intraday; };
    const Row rows[] = {
        {QDate(2026, 12, 10), 1, QDate(2026, 12, 9)},   // Thursday: yesterday
        {QDate(2026, 12, 13), 1, QDate(2026, 12, 11)},  // Sunday: the Friday before
        {QDate(2026, 12, 14), 1, QDate(2026, 12, 11)},  // Monday: the Friday before
        {QDate(2026, 12, 15), 1, QDate(2026, 12, 12)},  // Tuesday: the Saturday before
        {QDate(2026, 12, 16), 1, QDate(2026, 12, 13)},  // Wednesday
        {QDate(2026, 12, 12), 3, QDate(2026, 12, 9)},   // Saturday, three days
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.today.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(rk::IntradayCutoff(r.today, r.days), r.intraday);
    }
    EXPECT_EQ(rk::EndOfDayCutoff(QDate(2026, 12, 10), 90), QDate(2026, 12, 10).addDays(-91));
}

TEST_F(StartupTest, StartupPurgesDeleteOnlyOlderRows)
{
    seedInstalled();
    set("Config", "AutoEndOfDayPurge", "1");   // PurgeDays empty: 90 days
    {
        auto db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM Corp', 'NYSE', 'SP500')");
        // Today is Thursday 2026-12-10: intraday rows before 2026-12-09 go.
        for (QString t : {"2026-12-08 15:59:00", "2026-12-09 09:30:00", "2026-12-10 09:00:00"})
            db->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES ('IBM', ?, 1)", {t});
        // End of day: before today minus 91 days (2026-09-10) goes.
        for (QString d : {"2026-09-09", "2026-09-10", "2026-12-09"})
            db->execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, Close) VALUES ('IBM', ?, 1)", {d});
    }
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);
    auto db = plat::Database::open(install.dbPath());
    auto left = [&](const QString& sql) {
        QStringList out;
        auto rs = db->openRecordset(sql, plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) out << rs->field(0).toString();
        return out;
    };
    EXPECT_EQ(left("SELECT Date_time FROM WatchHistory ORDER BY Date_time"),
              QStringList({"2026-12-09 09:30:00", "2026-12-10 09:00:00"}));
    EXPECT_EQ(left("SELECT Transaction_date FROM Detail ORDER BY Transaction_date"),
              QStringList({"2026-09-10", "2026-12-09"}));
    EXPECT_EQ(get("Config", "EndOfDayPurges"), "360");
    EXPECT_EQ(get("Config", "PurgeDays"), "");
}

TEST_F(StartupTest, CommandLineSkipsSplashAndPurges)
{
    seedInstalled();
    {
        auto db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES ('IBM', '2020-01-01 10:00:00', 1)");
    }
    ASSERT_EQ(rk::Main("-D", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(plat::Forms::find("frmSplash"), nullptr);
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM WatchHistory").toInt(), 1);
}

TEST_F(StartupTest, DownloadRunEndsAfterStartup)
{
    seedInstalled();
    EXPECT_EQ(rk::Main("-d", nullptr), rk::StartOutcome::Ended);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(get("General", "WatchFrequency"), "15");
}

TEST_F(StartupTest, WatchFrequencyTable)
{
    struct Row { QString stored; float freq; int ticks; QString after; };
    const Row rows[] = {
        {"0", 15, 15, "15"}, {"", 15, 15, "15"}, {"abc", 15, 15, "15"},
        {" 5", 5, 5, " 5"}, {"2.5", 2.5f, 2, "2.5"}, {"3.5", 3.5f, 4, "3.5"},
        // Outside 1-1440 minutes reads as no number: the default, written back.
        {"1", 1, 1, "1"}, {"1440", 1440, 1440, "1440"},
        {"0.5", 15, 15, "15"}, {"1441", 15, 15, "15"}, {"-1", 15, 15, "15"},
        {"999999999999", 15, 15, "15"}, {"1e30", 15, 15, "15"}, {"-1e30", 15, 15, "15"},
        {"1e400", 15, 15, "15"},
    };
    seedInstalled();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored.toStdString());
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        rk::ResetGlobals();
        set("General", "WatchFrequency", r.stored);
        ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
        EXPECT_EQ(rk::PollFrequency, r.freq);
        EXPECT_EQ(rk::PollTicks, r.ticks);
        EXPECT_EQ(get("General", "WatchFrequency"), r.after);
    }
}

TEST(RoundHalfEven, ValuesBeyondTheWholeNumbersClamp)
{
    struct Row { double v; long long r; };
    const Row rows[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {1e30, LLONG_MAX}, {-1e30, LLONG_MIN}, {9.3e18, LLONG_MAX},
        {std::numeric_limits<double>::infinity(), LLONG_MAX}, {-std::numeric_limits<double>::infinity(), LLONG_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-9223372036854775808.0, LLONG_MIN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(plat::roundHalfEven(r.v), r.r);
    }
}

TEST_F(StartupTest, MissingDatabaseEndsWithTheError)
{
    seedInstalled();
    QFile::remove(install.dbPath());
    testsupport::ScriptedPrompter p;
    p.expect("3024");
    EXPECT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Ended);
    EXPECT_EQ(rk::MainExitCode(), 1);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
}

// The real program: SIGTERM ends it through its shutdown; a second start brings the
// running copy to the front and ends without writing anything.
TEST_F(StartupTest, SecondCopyActivatesFirstAndSigtermShutsDown)
{
    seedInstalled();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", settings.path());
    const QString program = GLB_STAGE_DIR "/ravenmark";
    auto startFirst = [&](QProcess& p, const QString& viewAtLeast) {
        p.setProcessEnvironment(env);
        p.start(program, {"x"});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return get("General", "GLBActive") == "1" && get("Config", "View").size() >= viewAtLeast.size(); },
            std::chrono::seconds(20)));
    };

    // A first run writes every default, so the next run rewrites only equal values.
    // Its SIGTERM comes once the main window has loaded (it writes Config\View), so
    // that the start-up has written everything and the shutdown runs.
    {
        QProcess first;
        startFirst(first, "M");
        first.terminate();   // SIGTERM
        ASSERT_TRUE(first.waitForFinished(20000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
        EXPECT_EQ(get("General", "GLBActive"), "0");
        EXPECT_EQ(get("General", "XferCtrl"), "1");
    }

    QProcess first;
    startFirst(first, "");
    auto readIni = [] {
        QFile ini(plat::Settings::fileFor("Ravenmark"));
        return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
    };
    const QString before = readIni();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {"x"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(readIni(), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(get("General", "GLBActive"), "0");
}

namespace {
// The busy window, recording the text it shows each time.
QStringList gBusyTexts;
class RecordingPleaseWait : public rk::frmPleaseWait {
protected:
    void showEvent(QShowEvent* e) override
    {
        gBusyTexts << Text1->text();
        rk::frmPleaseWait::showEvent(e);
    }
};
} // namespace

TEST_F(StartupTest, BothPurgesShowTheBusyWindowInTurn)
{
    seedInstalled();
    set("Config", "AutoEndOfDayPurge", "1");
    set("Config", "PurgeDays", "abc");   // not a number: the 90-day default, nothing wiped
    gBusyTexts.clear();
    plat::Forms::registerFactory("frmPleaseWait", [] { return new RecordingPleaseWait(); });
    {
        auto db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM Corp', 'NYSE', 'SP500')");
        db->execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, Close) VALUES ('IBM', '2026-12-01', 1)");
    }
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(gBusyTexts, QStringList({"Purging old intraday data . . . please wait.",
                                       "Purging old historical data . . . please wait."}));
    EXPECT_EQ(plat::Forms::find("frmPleaseWait"), nullptr);
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Detail").toInt(), 1);
}

namespace {

// The bytes of a file, or "<missing>".
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    if (!f.exists()) return "<missing>";
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs `body` with the rights of an ordinary user. As root, the effective user and
// group become "nobody" for the call (the real and saved ids stay root, so they are
// taken back after): the kernel then checks every file access against nobody's
// rights, root's override included, exactly as for a user who lacks them. Not as
// root, the caller already is such a user. `owned` are chowned to nobody first so
// that nobody can reach and write them (only the mode under test keeps it out).
void AsUserWithoutRights(const QStringList& owned, const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const struct passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    for (const QString& root : owned) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        ASSERT_EQ(::chown(QFile::encodeName(root).constData(), uid, gid), 0);
        while (it.hasNext()) ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), uid, gid), 0);
    }
    ASSERT_EQ(::setegid(gid), 0);
    ASSERT_EQ(::seteuid(uid), 0);
    body();
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
}

} // namespace

// Settings that exist but cannot be read end the start-up with a message naming
// the file or folder; nothing is written to the settings or the database.
TEST_F(StartupTest, UnreadableSettingsEndTheStartupWithoutWriting)
{
    struct Row { const char* what; const char* app; bool folder; QFile::Permissions mode; const char* named; };
    const auto wo = QFile::WriteOwner;
    const Row rows[] = {
        {"settings file write-only", "Ravenmark", false, wo, "Ravenmark.ini"},
        {"settings file without rights", "Ravenmark", false, {}, "Ravenmark.ini"},
        {"Glimmerbay file write-only", "Glimmerbay", false, wo, "Glimmerbay.ini"},
        {"folder without rights", "Ravenmark", true, {}, "ravenmark'"},
        {"folder not listable", "Ravenmark", true, wo | QFile::ExeOwner, "ravenmark'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rk::ResetGlobals();
        plat::Settings::removeApp("Ravenmark");
        plat::Settings::removeApp("Glimmerbay");
        seedInstalled();
        set("General", "GLBActive", "0");
        if (QString(r.app) == "Glimmerbay") set("General", "Version", "4.41", "Glimmerbay");
        const QString file = plat::Settings::fileFor(r.app);
        const QString folder = plat::Settings::folder();
        const QByteArray settingsBefore = FileBytes(plat::Settings::fileFor("Ravenmark"));
        const QByteArray dbBefore = FileBytes(install.dbPath());
        ASSERT_TRUE(QFile::setPermissions(r.folder ? folder : file, r.mode));

        testsupport::ScriptedPrompter p;
        p.expect(r.named);
        rk::StartOutcome outcome = rk::StartOutcome::Running;
        AsUserWithoutRights({settings.path(), install.folder()}, [&] { outcome = rk::Main("x", nullptr); });
        EXPECT_EQ(outcome, rk::StartOutcome::Ended);
        EXPECT_EQ(rk::MainExitCode(), 1);
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_TRUE(p.shown[0].contains("cannot be read")) << p.shown[0].toStdString();
        EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
        EXPECT_EQ(rk::gDB, nullptr);

        const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(r.folder ? folder : file, r.folder ? all : (QFile::ReadOwner | wo)));
        EXPECT_EQ(FileBytes(plat::Settings::fileFor("Ravenmark")), settingsBefore);
        EXPECT_EQ(FileBytes(install.dbPath()), dbBefore);
        EXPECT_FALSE(QFile::exists(install.dbPath() + "-wal"));
    }
}

// An empty database file, or one that is not a database, ends the start-up with a
// message naming it; neither the file nor the settings are written.
TEST_F(StartupTest, EmptyOrForeignDatabaseFileEndsTheStartupWithoutWriting)
{
    struct Row { const char* what; QByteArray content; const char* says; };
    const Row rows[] = {
        {"empty", "", "is empty"},
        {"text", "Date,Close\n2026-12-10,1\n", "is not a database"},
        {"short header", QByteArray("SQLite form", 11), "is not a database"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rk::ResetGlobals();
        plat::Settings::removeApp("Ravenmark");
        seedInstalled();
        set("General", "GLBActive", "0");
        {
            QFile db(install.dbPath());
            ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            db.write(r.content);
        }
        const QByteArray settingsBefore = FileBytes(plat::Settings::fileFor("Ravenmark"));

        testsupport::ScriptedPrompter p;
        p.expect(r.says);
        EXPECT_EQ(rk::Main("", nullptr), rk::StartOutcome::Ended);
        EXPECT_EQ(rk::MainExitCode(), 1);
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_TRUE(p.shown[0].contains(install.dbPath())) << p.shown[0].toStdString();
        EXPECT_EQ(plat::Forms::find("frmSplash"), nullptr);
        EXPECT_EQ(FileBytes(install.dbPath()), r.content);
        EXPECT_FALSE(QFile::exists(install.dbPath() + "-wal"));
        EXPECT_FALSE(QFile::exists(install.dbPath() + "-shm"));
        EXPECT_EQ(FileBytes(plat::Settings::fileFor("Ravenmark")), settingsBefore);
    }
}

// Another program holds the file in the engine's exclusive locking mode as the
// program starts: the start waits for it with the window's events running, and
// goes on once the file is let go within the busy time; held past it, the start
// ends with the engine's error; an end asked for meanwhile ends it quietly.
TEST_F(StartupTest, TheStartWaitsForAHeldFileWithTheWindowsEventsRunning)
{
    struct Case {
        const char* name;
        int letGoAt;   // the events' turn that lets go; 0: never
        int endAt;     // the events' turn that asks for the end; 0: never
        int waitMs;
        rk::StartOutcome outcome;
    };
    const Case cases[] = {
        {"held past the busy time", 0, 0, 150, rk::StartOutcome::Ended},
        {"an end asked for at the second turn", 0, 2, plat::Database::kBusyTimeoutMs, rk::StartOutcome::Ended},
        {"let go at the third turn", 3, 0, plat::Database::kBusyTimeoutMs, rk::StartOutcome::Running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rk::ResetGlobals();
        seedInstalled();
        set("General", "GLBActive", "0");
        plat::setOpenWaitMsForTesting(c.waitMs);
        testsupport::HeldFile hold(install.dbPath(), c.letGoAt);
        ASSERT_TRUE(hold.holding()) << hold.error().toStdString();
        testsupport::ScriptedPrompter p;
        if (c.outcome == rk::StartOutcome::Ended && !c.endAt)
            p.expect(QString("Error 3045: Could not use '%1'; file already in use.").arg(install.dbPath()));
        QTimer end;
        QObject::connect(&end, &QTimer::timeout, [&] {
            if (hold.eventsWhileWaiting() < c.endAt) return;
            rk::RequestEnd();
            end.stop();
        });
        if (c.endAt) end.start(0);
        EXPECT_EQ(rk::Main("-D", nullptr), c.outcome);
        rk::ClearEndRequest();
        EXPECT_GE(hold.eventsWhileWaiting(), std::max({c.letGoAt, c.endAt, 1}));
        EXPECT_EQ(rk::gDB && rk::gDB->isOpen(), c.outcome == rk::StartOutcome::Running);
    }
    plat::setOpenWaitMsForTesting(-1);
}

namespace {
// A busy window that delivers SIGTERM to the process when it shows, so the signal
// arrives while a start-up purge runs.
class SignallingPleaseWait : public rk::frmPleaseWait {
protected:
    void showEvent(QShowEvent* e) override
    {
        rk::frmPleaseWait::showEvent(e);
        ::raise(SIGTERM);
    }
};
} // namespace

// SIGTERM during a long start-up purge: the purge stops at once and is rolled back
// whole, the start-up ends through its shutdown (GLBActive back to "0") and the
// database stays consistent.
TEST_F(StartupTest, SigtermDuringTheStartupPurgeEndsItAndKeepsTheDatabaseWhole)
{
    seedInstalled();
    const int rows = 200000;
    {
        auto db = plat::Database::open(install.dbPath());
        plat::Transaction t(*db);
        for (int i = 0; i < rows; ++i)
            db->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES (?, ?, 1)",
                        {QString("S%1").arg(i % 100), plat::isoDateTime(QDateTime(QDate(2026, 10, 1), QTime(10, 0))
                                                                          .addSecs(i))});
        t.commit();
    }
    struct sigaction oldTerm {}, oldInt {};
    sigaction(SIGTERM, nullptr, &oldTerm);
    sigaction(SIGINT, nullptr, &oldInt);
    rk::ClearEndRequest();
    bool afterStartupRan = false;
    rk::InstallEndSignals([&] { afterStartupRan = true; });
    plat::Forms::registerFactory("frmPleaseWait", [] { return new SignallingPleaseWait(); });

    const rk::StartOutcome outcome = rk::Main("", nullptr);
    const bool requested = rk::EndRequested();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    rk::ClearEndRequest();

    EXPECT_TRUE(requested);
    EXPECT_EQ(outcome, rk::StartOutcome::Ended);
    EXPECT_EQ(rk::MainExitCode(), 0);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(plat::Forms::find("frmPleaseWait"), nullptr);
    EXPECT_EQ(rk::gDB, nullptr);
    EXPECT_EQ(get("General", "GLBActive"), "0");
    EXPECT_FALSE(afterStartupRan);
    auto db = plat::Database::open(install.dbPath());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM WatchHistory").toInt(), rows);
    EXPECT_EQ(db->scalar("PRAGMA integrity_check").toString(), "ok");
}

// While another live copy holds the lock and does not answer (busy in its own
// start-up for longer than the answer wait), a start is still a second copy: it
// ends without a window (no splash) and writes nothing.
TEST_F(StartupTest, SecondStartWhileTheFirstHoldsTheLockAndDoesNotAnswer)
{
    seedInstalled();
    set("General", "GLBActive", "1");   // the first copy runs
    const QString title = rk::InstanceTitle();
    QProcess first;
    first.start(GLB_INSTANCE_HOLDER, {title, "--deaf"});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testsupport::waitFor([&] { return first.canReadLine(); }, std::chrono::seconds(20)));
    ASSERT_EQ(first.readLine().trimmed(), "ready");

    const QByteArray settingsBefore = FileBytes(plat::Settings::fileFor("Ravenmark"));
    const QByteArray dbBefore = FileBytes(install.dbPath());
    int splashes = 0;
    plat::Forms::registerFactory("frmSplash", [&splashes] { ++splashes; return new rk::frmSplash(); });
    {
        plat::SingleInstance instance(title);
        EXPECT_EQ(rk::Main("", &instance), rk::StartOutcome::Ended);
        EXPECT_FALSE(instance.ownsLock());
    }
    EXPECT_EQ(rk::MainExitCode(), 0);
    EXPECT_EQ(splashes, 0);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(rk::gAppName, "");
    EXPECT_EQ(get("General", "GLBActive"), "1");
    EXPECT_EQ(FileBytes(plat::Settings::fileFor("Ravenmark")), settingsBefore);
    EXPECT_EQ(FileBytes(install.dbPath()), dbBefore);
    EXPECT_FALSE(QFile::exists(install.dbPath() + "-wal"));

    first.write("go\n");
    first.closeWriteChannel();
    ASSERT_TRUE(testsupport::waitFor([&] { return first.canReadLine(); }, std::chrono::seconds(20)));
    EXPECT_EQ(first.readLine().trimmed(), "released");
    first.kill();
    first.waitForFinished();

    // The first copy gone, its lock is free: a new start runs, and GLBActive "1" is
    // the crash case (written "0", then "1").
    plat::SingleInstance instance(title);
    ASSERT_EQ(rk::Main("x", &instance), rk::StartOutcome::Running);
    EXPECT_TRUE(instance.ownsLock());
    EXPECT_EQ(get("General", "GLBActive"), "1");
}

// Purge day counts too large for a date to move by read as no number: the defaults
// (one day, 90 days) apply instead of a cut-off that wipes the history.
TEST_F(StartupTest, HugePurgeDayCountsKeepTheDefaults)
{
    seedInstalled();
    set("Config", "IntradayPurges", "1e30");
    set("Config", "PurgeDays", "-999999999999");
    set("Config", "AutoEndOfDayPurge", "1");
    {
        auto db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM Corp', 'NYSE', 'SP500')");
        for (QString t : {"2026-12-08 15:59:00", "2026-12-09 09:30:00", "2026-12-10 09:00:00"})
            db->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES ('IBM', ?, 1)", {t});
        for (QString d : {"2026-09-09", "2026-12-09"})
            db->execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, Close) VALUES ('IBM', ?, 1)", {d});
    }
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(rk::gDB->scalar("SELECT group_concat(Date_time, ',') FROM (SELECT Date_time FROM WatchHistory "
                              "ORDER BY 1)").toString(),
              "2026-12-09 09:30:00,2026-12-10 09:00:00");
    EXPECT_EQ(rk::gDB->scalar("SELECT group_concat(Transaction_date) FROM Detail").toString(), "2026-12-09");
}

// SIGTERM while the first-run agreement waits for an answer: the window goes, the
// start-up ends without the version written, GLBActive back to "0".
TEST_F(StartupTest, SigtermWhileAnAgreementWaitsEndsTheStartup)
{
    struct sigaction oldTerm {}, oldInt {};
    sigaction(SIGTERM, nullptr, &oldTerm);
    sigaction(SIGINT, nullptr, &oldInt);
    rk::ClearEndRequest();
    rk::InstallEndSignals([] {});
    auto* t = new QTimer(qApp);
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, t, [t] {
        plat::Form* f = plat::Forms::find("frmDisclaimer");
        if (!f || !f->isVisible()) return;
        t->deleteLater();
        ::raise(SIGTERM);
    });
    t->start();
    const rk::StartOutcome outcome = rk::Main("", nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    EXPECT_TRUE(rk::EndRequested());
    rk::ClearEndRequest();

    EXPECT_EQ(outcome, rk::StartOutcome::Ended);
    EXPECT_EQ(plat::Forms::find("frmAureate"), nullptr);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(get("General", "Version"), "");
    EXPECT_EQ(get("General", "GLBActive"), "0");
}
