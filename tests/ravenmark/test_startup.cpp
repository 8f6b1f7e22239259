/*
 * Tests startup through rk::Main. It covers the settings a fresh install writes, the two agreement
 * windows that can end the start, which settings branch names the program, the crash-flag and
 * purge-cutoff rules as tables, the purges run at start, the command-line switches, the watch
 * frequency parsing, a missing database, and the built program under a second start and SIGTERM.
 * Each fixture test seeds an installation, queues button presses for windows that will appear
 * during startup, and calls Main. It then reads the settings file or database left behind. Main's
 * outcome tells whether the program keeps running or ended during the start.
 */
#include "RkFixture.h"
#include "platform/Database.h"
#include "ravenmark/frmSplash.h"
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QFile>

using namespace rktest;

namespace {

// Every key of one settings branch as "Section\Key=value", sorted.
QStringList AllSettings(const QString& app)
{
    // QSettings in INI format reports keys of the General section with no prefix and all others as
    // "Section/Key", so the section is rebuilt here. For example "Config/Market" becomes
    // "Config\Market=..." and a bare "Version" becomes "General\Version=...".
    QSettings ini(plat::Settings::fileFor(app), QSettings::IniFormat);
    QStringList out;
    for (const QString& k : ini.allKeys()) {
        QString section = k.contains('/') ? k.section('/', 0, 0) : QString("General");
        // section('/', 1) keeps everything after the first slash, so a key containing further
        // slashes stays whole.
        QString key = k.contains('/') ? k.section('/', 1) : k;
        out << section + "\\" + key + "=" + ini.value(k).toString();
    }
    // Sorting makes the comparison independent of the order in which keys appear in the file.
    out.sort();
    return out;
}

} // namespace

class StartupTest : public RkFixture {};

TEST_F(StartupTest, FreshInstallWritesExactlyTheStartupDefaults)
{
    // The main window writes its own three keys; no watch window in this run.
    plat::Forms::registerFactory("frmRK", {});
    // The presses are queued before Main because both agreement windows are shown inside that
    // call; each one is answered with OK as it appears.
    pressWhenShown("frmDisclaimer", "cmdOK");
    pressWhenShown("frmAureate", "cmdOK");
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);

    EXPECT_EQ(rk::gAppName, "Ravenmark");
    EXPECT_EQ(rk::gVersion, "4.41");
    EXPECT_EQ(rk::PollFrequency, 15.0f);
    // Ticks come from the frequency: 15.0 gives 15.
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
    // Exact equality means any extra key written during startup also fails the test.
    EXPECT_EQ(AllSettings("Ravenmark"), expected);
    EXPECT_TRUE(rk::gUpdateSiteUrl.endsWith("/shareware/glb/upd.html"));
    // The other branch's settings file must not even be created.
    EXPECT_FALSE(QFile::exists(plat::Settings::fileFor("Glimmerbay")));
}

TEST_F(StartupTest, DecliningEitherAgreementEndsWithoutWritingVersion)
{
    // Each pass wipes the settings and the globals, so nothing written in the first pass carries
    // into the second. Reaching the second agreement needs the first one accepted.
    for (QString declined : {"frmDisclaimer", "frmAureate"}) {
        SCOPED_TRACE(declined.toStdString());
        plat::Settings::removeApp("Ravenmark");
        rk::ResetGlobals();
        if (declined == "frmAureate") pressWhenShown("frmDisclaimer", "cmdOK");
        pressWhenShown(declined, "cmdCancel");
        EXPECT_EQ(rk::Main("", nullptr), rk::StartOutcome::Ended);
        // get gives an empty string for a key that was never written.
        EXPECT_EQ(get("General", "Version"), "");
        EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
        // The declined window is unloaded, not left hidden.
        EXPECT_EQ(plat::Forms::find(declined), nullptr);
    }
}

TEST_F(StartupTest, GlimmerbayBranchWithVersionIsUsed)
{
    seedInstalled();
    // A Glimmerbay branch that carries a Version makes that branch the program's name, and the
    // status panel shows the name with the version.
    plat::Settings::write("Glimmerbay", "General", "Version", "4.41");
    plat::Settings::write("Glimmerbay", "General", "AppPath", install.folder());
    plat::Settings::write("Glimmerbay", "Prompts", "P2", "1");
    ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(rk::gAppName, "Glimmerbay");
    EXPECT_EQ(rk::frmGlimmerbay::instance()->panelText(1), "Glimmerbay 4.41");
}

TEST(CrashCheck, Table)
{
    // Each row gives the `other` flag, the stored flag, whether startup ends with a message, and
    // the flag values written, in order. Without `other`, a flag of 1 or an empty flag is written
    // 0 then 1, and a 0 is written 1 only. With `other`, 0 ends with no writes, empty ends after
    // writing 0, and 1 goes on with no writes.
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
    // Each row pairs a day and a day count with the intraday cutoff expected; weekend results
    // shift back as the row comments show.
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
    // The end-of-day cutoff reaches one day further than the count: 90 days gives today minus 91.
    EXPECT_EQ(rk::EndOfDayCutoff(QDate(2026, 12, 10), 90), QDate(2026, 12, 10).addDays(-91));
}

TEST_F(StartupTest, StartupPurgesDeleteOnlyOlderRows)
{
    seedInstalled();
    set("Config", "AutoEndOfDayPurge", "1");   // PurgeDays empty: 90 days
    {
        // The rows are written through a handle that goes out of scope before Main opens the
        // database itself.
        auto db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM Corp', 'NYSE', 'SP500')");
        // Today is Thursday 2026-12-10: intraday rows before 2026-12-09 go.
        for (QString t : {"2026-12-08 15:59:00", "2026-12-09 09:30:00", "2026-12-10 09:00:00"})
            db->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES ('IBM', ?, 1)", {t});
        // End of day: before today minus 91 days (2026-09-10) goes.
        for (QString d : {"2026-09-09", "2026-09-10", "2026-12-09"})
            db->execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, Close) VALUES ('IBM', ?, 1)", {d});
    }
    // Main runs both purges. Only the intraday row before the cutoff goes, and with the empty
    // PurgeDays read as 90 days, only the detail row before the 91-day boundary goes.
    ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);
    auto db = plat::Database::open(install.dbPath());
    // Collects column 0 of every row of a snapshot query into a list, in the query's order.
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
    // Purging leaves its settings as they were: the stored count stays at the default and
    // PurgeDays is not filled in.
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
    // "-D" skips the splash window and the purges, as the count shows: the old history row is
    // still there.
    ASSERT_EQ(rk::Main("-D", nullptr), rk::StartOutcome::Running);
    EXPECT_EQ(plat::Forms::find("frmSplash"), nullptr);
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM WatchHistory").toInt(), 1);
}

TEST_F(StartupTest, DownloadRunEndsAfterStartup)
{
    seedInstalled();
    // "-d" ends once startup is done, yet the frequency default has already been written.
    EXPECT_EQ(rk::Main("-d", nullptr), rk::StartOutcome::Ended);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
    EXPECT_EQ(get("General", "WatchFrequency"), "15");
}

TEST_F(StartupTest, WatchFrequencyTable)
{
    struct Row { QString stored; float freq; int ticks; QString after; };
    // Each row gives the stored text, the frequency, the ticks, and what the setting holds
    // afterwards. Zero, empty and non-numeric text fall back to 15 and are rewritten. " 5" parses
    // despite the space and is kept as stored. Ticks round halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    const Row rows[] = {
        {"0", 15, 15, "15"}, {"", 15, 15, "15"}, {"abc", 15, 15, "15"},
        {" 5", 5, 5, " 5"}, {"2.5", 2.5f, 2, "2.5"}, {"3.5", 3.5f, 4, "3.5"},
    };
    seedInstalled();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored.toStdString());
        // Shutting the previous pass's main window and resetting the globals lets each Main call
        // start fresh.
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        rk::ResetGlobals();
        set("General", "WatchFrequency", r.stored);
        ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
        EXPECT_EQ(rk::PollFrequency, r.freq);
        EXPECT_EQ(rk::PollTicks, r.ticks);
        EXPECT_EQ(get("General", "WatchFrequency"), r.after);
    }
}

TEST_F(StartupTest, MissingDatabaseEndsWithTheError)
{
    seedInstalled();
    QFile::remove(install.dbPath());
    testsupport::ScriptedPrompter p;
    // The prompter expects a message carrying this error code; after it, Main ends with exit code
    // 1 and no main window.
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
    // The offscreen platform lets the child run without a display. XDG_CONFIG_HOME points its
    // settings at the fixture's temporary folder, so the child and the test read the same file.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", settings.path());
    const QString program = GLB_STAGE_DIR "/ravenmark";
    auto startFirst = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.start(program, {"x"});
        ASSERT_TRUE(p.waitForStarted());
        // GLBActive turning to 1 marks the child as started; the wait allows up to 20 seconds.
        ASSERT_TRUE(testsupport::waitFor([&] { return get("General", "GLBActive") == "1"; },
                                         std::chrono::seconds(20)));
    };

    // A first run writes every default, so the next run rewrites only equal values.
    {
        QProcess first;
        startFirst(first);
        // A normal exit with code 0, GLBActive 0 and XferCtrl 1 show that SIGTERM went through the
        // program's own shutdown.
        first.terminate();   // SIGTERM
        ASSERT_TRUE(first.waitForFinished(20000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
        EXPECT_EQ(get("General", "GLBActive"), "0");
        EXPECT_EQ(get("General", "XferCtrl"), "1");
    }

    QProcess first;
    startFirst(first);
    auto readIni = [] {
        QFile ini(plat::Settings::fileFor("Ravenmark"));
        return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
    };
    // The whole text of the file is kept, so any change the second copy makes to the file shows
    // up.
    const QString before = readIni();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {"x"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(readIni(), before);
    // The second copy only activates the first; the first keeps running.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(get("General", "GLBActive"), "0");
}

namespace {
// The busy window, recording the text it shows each time.
QStringList gBusyTexts;
// Registered as the factory for frmPleaseWait. Each show appends the label's current text to
// gBusyTexts before the base class handles the event, which captures the order of the busy
// messages.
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
    // Once the purges end, no busy window is left loaded.
    EXPECT_EQ(plat::Forms::find("frmPleaseWait"), nullptr);
    // The one detail row survives, so the non-numeric PurgeDays did not turn into a cutoff that
    // removes everything.
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Detail").toInt(), 1);
}
