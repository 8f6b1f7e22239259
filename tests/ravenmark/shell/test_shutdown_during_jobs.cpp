// Leaving the program while a job runs (a poll, a download or its load, the
// configuration update, compact): the job is stopped or waited out and ends first,
// then the windows unload, then the database closes, then the flags are written.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "ravenmark/marketdata/frmDownload.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/shell/fncCompact.h"
#include "ravenmark/shell/fncConfigUpdate.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmConfigUpdate.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/FtpServer.h"
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace rktest;
using testsupport::FakeQuoteServer;
using testsupport::once;

class ShutdownDuringJobs : public WatchProgram {
protected:
    void TearDown() override
    {
        plat::Database::setTurnHookForTesting({});
        plat::Database::setTurnTimesForTesting(-1, -1);
        fake.releaseHeld();
        rk::SetDownloadTimingForTesting({});
        rk::QuoteRefresher = plat::ComObject();
        WatchProgram::TearDown();
    }
    // The download window for the NYSE symbols of the watch list, against the
    // loopback quote service; the status window starts the download at once.
    rk::frmDownload* openDownload()
    {
        install.setService("QuoteUS", fake.url());
        set("Config", "Download", "10000000000");
        rk::gCommandLine.clear();   // an ordinary start: the download asks before it fetches
        rk::DownloadTiming t;
        t.startDelayMs = 0;
        t.attempts = 1;
        rk::SetDownloadTimingForTesting(t);
        auto* d = plat::Forms::loadAs<rk::frmDownload>("frmDownload");
        if (d) d->show();
        return d;
    }
    // The program went out through its shutdown: windows gone, database closed,
    // flags written.
    void expectNormalEnd()
    {
        ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
        EXPECT_EQ(endCode, 0);
        EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
        EXPECT_EQ(rk::gDB, nullptr);
        EXPECT_TRUE(plat::Forms::openForms().isEmpty());
        EXPECT_EQ(get("General", "GLBActive"), "0");
        EXPECT_EQ(get("General", "XferCtrl"), "1");
    }
    static QString integrity(plat::Database& db) { return db.scalar("PRAGMA integrity_check").toString(); }

    FakeQuoteServer fake;
};

TEST_F(ShutdownDuringJobs, PollEndsBeforeTheDatabaseCloses)
{
    start();
    useRealQuoteComponent(fake);

    // The service holds every request and never answers; while the first waits,
    // the user exits. Each later call of the run must be cancelled as well.
    fake.setFault(FakeQuoteServer::Fault::Hold);
    bool exitAsked = false, dbOpenAtExit = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!exitAsked && fake.heldCount() > 0) {
            exitAsked = true;
            m->mnuFileExit->trigger();
            dbOpenAtExit = rk::gDB && rk::gDB->isOpen();
        }
    });
    watcher.start();
    m->Toolbar1_ButtonClick(17);   // returns when the run has ended

    ASSERT_TRUE(exitAsked);
    EXPECT_TRUE(dbOpenAtExit);     // nothing closed under the running poll
    EXPECT_FALSE(ended);
    EXPECT_EQ(get("General", "GLBActive"), "1");
    // The cancelled run has ended; the exit now completes from the event loop.
    watcher.stop();
    expectNormalEnd();
}

// The main window is closed while the day's file loads: the load stops at its next
// symbol with every row it read committed, the program then ends normally, and the
// file stays for the next run, which loads it whole.
TEST_F(ShutdownDuringJobs, CloseDuringTheLoadCommitsWholeRowsAndEndsNormally)
{
    constexpr int kLines = 80000;   // more than one of the load's transactions
    auto symbolOf = [](int i) { return QString("S%1").arg(i, 5, 10, QChar('0')); };
    QByteArray reply;
    reply.reserve(kLines * 60);
    for (int i = 0; i < kLines; ++i)
        reply += FakeQuoteServer::quoteLine(symbolOf(i), "10.5", "6/9/2000", "4:01PM", "+0.5", "10", "11", "9", "1000")
                     .toLatin1()
                 + "\r\n";
    fake.setRawQuoteReply(reply);   // the probe's and the request's answer
    start(false);
    auto* d = openDownload();
    ASSERT_NE(d, nullptr);
    const QString dayFile = rk::gDataPath + "20000609.txt";

    // Once the load's first transaction is in, the user closes the main window.
    auto reader = plat::Database::open(install.dbPath());
    bool closed = false, dbOpenAtClose = false;
    once([&] { return reader->scalar("SELECT count(*) FROM Detail WHERE Ticker_symbol = 'S00000'").toInt() == 1; },
         [&] {
             closed = true;
             m->close();
             dbOpenAtClose = rk::gDB && rk::gDB->isOpen();
         });
    {
        testsupport::ScriptedPrompter p;   // the close asks nothing
        p.expect("You are about to download quotes for 09 Jun 2000.  Continue?", plat::vbYes);
        d->cmdOK->click();
    }
    ASSERT_TRUE(closed);
    EXPECT_TRUE(dbOpenAtClose);
    expectNormalEnd();

    // The file is sound and holds the rows of the lines before the stop, each
    // whole, and none after it.
    EXPECT_EQ(integrity(*reader), "ok");
    const int stored = reader->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = '2000-06-09'").toInt();
    EXPECT_GE(stored, 50000);
    EXPECT_LT(stored, kLines);
    EXPECT_EQ(reader->scalar("SELECT max(Ticker_symbol) FROM Detail WHERE Transaction_date = '2000-06-09'").toString(),
              symbolOf(stored - 1));
    EXPECT_EQ(reader->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = '2000-06-09' AND (Close IS NOT 10.5 "
                             "OR Open IS NOT 10 OR High IS NOT 11 OR Low IS NOT 9 OR Volume IS NOT 1000)")
                  .toInt(),
              0);
    ASSERT_TRUE(QFile::exists(dayFile));

    // The next run loads the rest.
    const rk::QuoteLoadResult next = rk::LoadQuoteFileInto(*reader, dayFile, false);
    EXPECT_EQ(next.stored, kLines);
    EXPECT_TRUE(next.deleted);
    EXPECT_EQ(reader->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = '2000-06-09'").toInt(), kLines);
}

using testsupport::HoldAfterQuestion;

// The program is told to end (as the desktop session does) while the download waits
// for the service: the transfer is cancelled, nothing is loaded, and the program ends.
TEST_F(ShutdownDuringJobs, EndDuringTheDownloadCancelsItAndLoadsNothing)
{
    fake.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10000", "6/9/2000", "4:01PM", "+1", "1", "1", "1", "0"));
    fake.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "10.5", "6/9/2000", "4:01PM", "+1", "10", "11", "9", "1000"));
    start(false);
    auto* d = openDownload();
    ASSERT_NE(d, nullptr);
    bool endAsked = false;
    once([&] { return fake.heldCount() > 0; },
         [&] {
             endAsked = true;
             m->Shutdown();
         });
    {
        // The probe is answered; once the question is, the symbols' request is held.
        HoldAfterQuestion p(fake);
        p.expect("You are about to download quotes", plat::vbYes);
        d->cmdOK->click();
    }
    ASSERT_TRUE(endAsked);
    expectNormalEnd();
    auto db = plat::Database::open(install.dbPath());
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail").toInt(), 0);
    EXPECT_EQ(integrity(*db), "ok");
}

// The configuration update is stopped between or during its transfers: no message,
// every working broker file as it was, and the program ends.
TEST_F(ShutdownDuringJobs, EndDuringTheConfigurationUpdateStopsItQuietly)
{
    QTemporaryDir root;
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(root.filePath("pub/cfg/cfg.dat"), "01/05/01 list\nsch      CFG\n");
    write(root.filePath("pub/cfg/sch.cfg"), "a new broker file\n");
    write(install.folder() + "sch.cfg", "the working broker file\r\n");
    testsupport::FtpServer stalling(root.path(), {"cfg.dat"});   // never answers the list's RETR
    ASSERT_TRUE(stalling.listening());
    install.setService("PublisherFtp", stalling.url());
    start(false);

    bool endAsked = false;
    once([] {
        auto* f = plat::Forms::findAs<rk::frmConfigUpdate>("frmConfigUpdate");
        return f && f->isVisible();
    },
         [] { plat::Forms::findAs<rk::frmConfigUpdate>("frmConfigUpdate")->cmdGetUpdate->click(); });
    once([] {
        auto* f = plat::Forms::findAs<rk::frmConfigUpdate>("frmConfigUpdate");
        return f && f->busy();
    },
         [&] {
             endAsked = true;
             m->Shutdown();
         });
    {
        testsupport::ScriptedPrompter p;   // no error, no question
        m->mnuCfgUpd->trigger();           // returns when the window has gone
    }
    ASSERT_TRUE(endAsked);
    expectNormalEnd();
    QFile working(install.folder() + "sch.cfg");
    ASSERT_TRUE(working.open(QIODevice::ReadOnly));
    EXPECT_EQ(working.readAll(), QByteArray("the working broker file\r\n"));
    EXPECT_FALSE(QFile::exists(install.folder() + "cfg.cur"));
}

namespace {
// Stands for the quote component: lets go of its connection when asked, and runs
// a hook then (the moment the compact begins its work).
class HookedComponent : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void CloseDatabase()
    {
        if (onClose) onClose();
    }
    std::function<void()> onClose;
};
} // namespace

// The program is left while the history purge waits for the file another program
// holds after a turn: the purge is asked to stop, ends with the rows it deleted
// committed and without a message, and only then does the program close its
// database.
TEST_F(ShutdownDuringJobs, EndWhileThePurgeWaitsForTheFileStopsItFirst)
{
    start(false);
    {
        plat::Transaction t(*rk::gDB);
        for (int d = 0; d < 40; ++d)
            rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', ?, 2, 1, 1, 1, 100)",
                             {QDate(2000, 1, 1).addDays(d).toString(Qt::ISODate)});
        t.commit();
    }
    auto holder = plat::Database::open(install.dbPath());
    // A turn after every ten rows; at the second the other program takes the file.
    plat::Database::setTurnTimesForTesting(0, 0);
    int turns = 0;
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        if (++turns == 2) holder->begin();
    });
    bool exitAsked = false, dbOpenAtExit = false, dbOpenAfterPurge = false;
    once([&] { return holder->inTransaction(); },
         [&] {
             exitAsked = true;
             m->mnuFileExit->trigger();
             dbOpenAtExit = rk::gDB && rk::gDB->isOpen();
         });
    rk::PurgeOutcome o;
    {
        testsupport::ScriptedPrompter p;   // no box
        o = rk::PurgeRecords("SELECT * from Detail WHERE Transaction_date < ?", {QDate(2001, 1, 1)}, 90);
        dbOpenAfterPurge = rk::gDB && rk::gDB->isOpen();
    }
    plat::Database::setTurnHookForTesting({});
    holder->commit();
    EXPECT_TRUE(exitAsked);
    EXPECT_TRUE(dbOpenAtExit);
    EXPECT_TRUE(dbOpenAfterPurge);
    EXPECT_EQ(o.selected, 40);
    EXPECT_EQ(o.deleted, 20);
    EXPECT_FALSE(o.stopped.isEmpty());
    expectNormalEnd();
    EXPECT_EQ(holder->scalar("SELECT count(*) FROM Detail").toInt(), 20);
    EXPECT_EQ(integrity(*holder), "ok");
}

// The program is left while the intraday purge waits for the file another program
// holds: the purge is asked to stop, ends without deleting and without a message,
// and only then does the program close its database.
TEST_F(ShutdownDuringJobs, EndWhileTheIntradayPurgeWaitsForTheFileStopsItFirst)
{
    start(false);
    for (int d = 0; d < 5; ++d)
        rk::gDB->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES ('IBM', 1, ?)",
                         {QDateTime(QDate(2000, 1, 1).addDays(d), QTime(10, 0))});
    auto holder = plat::Database::open(install.dbPath());
    holder->begin();
    rk::gDB->setBusyTimeout(60000);   // only the program's end stops the wait
    bool exitAsked = false, dbOpenAtExit = false, dbOpenAfterPurge = false;
    once([&] { return rk::IsJobRunning(rk::JobKind::Purge); },
         [&] {
             exitAsked = true;
             m->mnuFileExit->trigger();
             dbOpenAtExit = rk::gDB && rk::gDB->isOpen();
         });
    std::optional<qint64> deleted = 0;
    {
        testsupport::ScriptedPrompter p;   // no box
        deleted = rk::PurgeIntradayRecords(QDate(2001, 1, 1));
        dbOpenAfterPurge = rk::gDB && rk::gDB->isOpen();
    }
    holder->commit();
    EXPECT_TRUE(exitAsked);
    EXPECT_TRUE(dbOpenAtExit);
    EXPECT_TRUE(dbOpenAfterPurge);
    EXPECT_EQ(deleted, std::nullopt);
    expectNormalEnd();
    EXPECT_EQ(holder->scalar("SELECT count(*) FROM WatchHistory").toInt(), 5);
}

// Compact does not yield; an exit asked for while it works waits for it.
TEST_F(ShutdownDuringJobs, EndDuringCompactWaitsForIt)
{
    start(false);
    plat::Forms::unload("frmRK");
    HookedComponent component;
    rk::QuoteRefresher = plat::ComObject(&component);
    component.onClose = [this] { m->Shutdown(); };
    {
        testsupport::ScriptedPrompter p;
        p.expect("compact the database?", plat::vbYes).expect("Database successfully compacted.");
        m->mnuFileCompactDatabase_Click();
    }
    expectNormalEnd();
    auto db = plat::Database::open(install.dbPath());
    EXPECT_EQ(integrity(*db), "ok");
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch").toInt(), 11);
}

#include "test_shutdown_during_jobs.moc"
