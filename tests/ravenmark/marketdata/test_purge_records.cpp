// The record purge service: it deletes exactly what its query selects, counts its
// progress, goes on past rows that cannot be deleted, reports the number really
// deleted, and leaves the status bar empty when its message shows.
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/watch/fncRemoveWatch.h"
#include "platform/Database.h"
#include "tests/ravenmark/test_watch_fixture.h"
#include "tests/support/TestSupport.h"
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class PurgeService : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        seed();
    }
    void seed()
    {
        plat::Transaction t(*db);
        for (const char* s : {"IBM", "MSFT"})
            db->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'SP500')", {s});
        // IBM: 30 days from 2000-01-01; MSFT: 10 days from 2000-01-01.
        for (int d = 0; d < 30; ++d) {
            const QString day = QDate(2000, 1, 1).addDays(d).toString(Qt::ISODate);
            db->execute("INSERT INTO Detail VALUES ('IBM', ?, 2, 1, 1, 1, 100)", {day});
            if (d < 10) db->execute("INSERT INTO Detail VALUES ('MSFT', ?, 2, 1, 1, 1, 100)", {day});
        }
        t.commit();
    }
    int count(const QString& where = "1")
    {
        return db->scalar("SELECT count(*) FROM Detail WHERE " + where).toInt();
    }
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
};

TEST_F(PurgeService, DeletesExactlyWhatTheQuerySelectsAndCountsItsProgress)
{
    struct Case {
        const char* query;
        QVariantList params;
        qint64 selected, deleted;
        std::vector<qint64> progress;
        const char* remaining;   // rows that must all remain
    };
    const Case cases[] = {
        {"SELECT * from Detail WHERE Transaction_date < ?", {QDate(2000, 1, 1)}, 0, 0, {}, "1"},
        {"SELECT * from Detail WHERE Transaction_date < ? AND Ticker_symbol = ?", {"2000-01-10", "MSFT"}, 9, 9, {},
         "Ticker_symbol = 'IBM' OR Transaction_date >= '2000-01-10'"},
        {"select Ticker_symbol FROM Detail d WHERE d.Transaction_date < ?", {QDate(2000, 1, 16)}, 25, 25, {10, 20},
         "Transaction_date >= '2000-01-16'"},
        // Other queries go through a recordset: a bare table name deletes the table's rows;
        // a selection whose rows cannot be written back deletes nothing.
        {"Detail", {}, 40, 40, {10, 20, 30, 40}, "0"},
        {"SELECT DISTINCT * FROM Detail WHERE Ticker_symbol = ?", {"MSFT"}, 10, 0, {10}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol");
        seed();
        const int before = count();
        std::vector<qint64> progress;
        const rk::PurgeOutcome o = rk::DeleteSelectedRecords(*db, c.query, c.params, [&](qint64 n) { progress.push_back(n); });
        EXPECT_EQ(o.selected, c.selected);
        EXPECT_EQ(o.deleted, c.deleted);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(count(), before - c.deleted);
        EXPECT_EQ(count(c.remaining), count());
    }
}

TEST_F(PurgeService, ProgressThinsOutPastAThousandRows)
{
    plat::Transaction t(*db);
    for (int d = 30; d < 2530; ++d)
        db->execute("INSERT INTO Detail VALUES ('IBM', ?, 2, 1, 1, 1, 100)", {QDate(2000, 1, 1).addDays(d).toString(Qt::ISODate)});
    t.commit();
    std::vector<qint64> progress;
    const rk::PurgeOutcome o =
        rk::DeleteSelectedRecords(*db, "SELECT * FROM Detail", {}, [&](qint64 n) { progress.push_back(n); });
    EXPECT_EQ(o.deleted, 2540);
    // Every 10th row up to 1,000, then every 1,000th.
    ASSERT_EQ(progress.size(), 100u + 1u);
    EXPECT_EQ(progress[0], 10);
    EXPECT_EQ(progress[99], 1000);
    EXPECT_EQ(progress[100], 2000);
    EXPECT_EQ(count(), 0);
}

TEST_F(PurgeService, ARowThatCannotBeDeletedStaysAndIsReported)
{
    // Watch rows with purchases cannot be deleted; the others go.
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('MSFT')");
    db->execute("INSERT INTO Portf VALUES ('Growth', 'Growth stocks', 0)");
    db->execute("INSERT INTO Portfolio VALUES ('IBM', '2000-01-05', 10, 100, 5, 'Growth')");
    const rk::PurgeOutcome o = rk::DeleteSelectedRecords(*db, "SELECT * FROM Watch", {});
    EXPECT_EQ(o.selected, 2);
    EXPECT_EQ(o.deleted, 1);
    EXPECT_EQ(db->scalar("SELECT group_concat(Ticker_symbol) FROM Watch").toString(), "IBM");
    EXPECT_EQ(rk::PurgeReport(o, 90), "Purge complete.  1 record deleted.  1 selected record could not be deleted.");
}

TEST_F(PurgeService, RowsThatCannotGoKeepOnlyThemselvesInALongRunAndTheConnectionIsLeftAsItWas)
{
    // 1,500 watched symbols written one after another (consecutive rowids, deleted a
    // stretch at a time); two of them, one early and one late, have purchases.
    db->execute("INSERT INTO Portf VALUES ('Growth', 'Growth stocks', 0)");
    {
        plat::Transaction t(*db);
        for (int i = 0; i < 1500; ++i) db->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {QString("W%1").arg(i, 4, 10, QChar('0'))});
        for (const char* s : {"W0005", "W1204"})
            db->execute("INSERT INTO Portfolio VALUES (?, '2000-01-05', 10, 100, 5, 'Growth')", {s});
        t.commit();
    }
    const QVariant cache = db->scalar("PRAGMA cache_size"), checkpoint = db->scalar("PRAGMA wal_autocheckpoint");
    std::vector<qint64> progress;
    const rk::PurgeOutcome o = rk::DeleteSelectedRecords(*db, "SELECT * FROM Watch", {}, [&](qint64 n) { progress.push_back(n); });
    EXPECT_EQ(o.selected, 1500);
    EXPECT_EQ(o.deleted, 1498);
    EXPECT_EQ(db->scalar("SELECT group_concat(Ticker_symbol) FROM Watch").toString(), "W0005,W1204");
    ASSERT_EQ(progress.size(), 100u);   // every 10th row up to 1,000
    EXPECT_EQ(progress.back(), 1000);
    EXPECT_EQ(db->scalar("PRAGMA cache_size"), cache);
    EXPECT_EQ(db->scalar("PRAGMA wal_autocheckpoint"), checkpoint);
}

TEST_F(PurgeService, AQueryThatCannotRunDeletesNothing)
{
    for (const char* q : {"SELECT * FROM NoSuchTable", "SELECT * FROM Detail WHERE Nonsense < ?", "DELETE FROM Detail"}) {
        EXPECT_THROW(rk::DeleteSelectedRecords(*db, q, {"2001-01-01"}), plat::DbError) << q;
        EXPECT_EQ(count(), 40) << q;
    }
}

TEST(PurgeReport, TellsTheDaysOnlyWhenNothingWasSelected)
{
    struct Case { qint64 selected, deleted; int days; const char* text; };
    const Case cases[] = {
        {0, 0, 90, "There are no records older than 90 days to delete."},
        {0, 0, 360, "There are no records older than 360 days to delete."},
        {25, 25, 90, "Purge complete.  25 records deleted."},
        {25, 25, 30, "Purge complete.  25 records deleted."},
        {1, 1, 30, "Purge complete.  1 record deleted."},
        {5, 3, 30, "Purge complete.  3 records deleted.  2 selected records could not be deleted."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::PurgeReport({c.selected, c.deleted}, c.days), QString(c.text));
}

// The service in the running program: panel 3 and the message boxes.
class PurgeInProgram : public rktest::WatchProgram {
protected:
    // Records panel 3 as each box shows.
    struct Prompter : testsupport::ScriptedPrompter {
        int msgBox(const QString& text, int style, const QString& title) override
        {
            panel3 << rk::frmGlimmerbay::instance()->panelText(3);
            return ScriptedPrompter::msgBox(text, style, title);
        }
        QStringList panel3;
    };
    void seedDays(int days)
    {
        plat::Transaction t(*rk::gDB);
        for (int d = 0; d < days; ++d)
            rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', ?, 2, 1, 1, 1, 100)",
                             {QDate(2000, 1, 1).addDays(d).toString(Qt::ISODate)});
        t.commit();
    }
};

TEST_F(PurgeInProgram, ReportsTheRowsDeletedWithAnEmptyPanel)
{
    start(false);
    seedDays(25);
    rk::gCancelRequested = -1;
    Prompter p;
    p.expect("Purge complete.  25 records deleted.");
    const rk::PurgeOutcome o = rk::PurgeRecords("SELECT * from Detail WHERE Transaction_date < ?", {QDate(2001, 1, 1)}, 90);
    EXPECT_EQ(o.deleted, 25);
    EXPECT_EQ(p.titles, QStringList{rk::gAppName});
    EXPECT_EQ(p.styles, QList<int>{plat::vbInformation});
    EXPECT_EQ(p.panel3, QStringList{""});
    EXPECT_EQ(m->panelText(3), "");
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Detail").toInt(), 0);
}

TEST_F(PurgeInProgram, NothingSelectedNamesTheDays)
{
    start(false);
    seedDays(5);
    Prompter p;
    p.expect("There are no records older than 90 days to delete.");
    rk::PurgeRecords("SELECT * from Detail WHERE Transaction_date < ?", {QDate(1999, 1, 1)}, 90);
    EXPECT_EQ(p.titles, QStringList{"Purge History"});
    EXPECT_EQ(p.styles, QList<int>{plat::vbExclamation});
    EXPECT_EQ(p.panel3, QStringList{""});
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Detail").toInt(), 5);
}

TEST_F(PurgeInProgram, AQueryThatCannotOpenGoesBackToTheCaller)
{
    start(false);
    seedDays(5);
    Prompter p;   // no box
    EXPECT_THROW(rk::PurgeRecords("SELECT * from Detale", {}, 90), plat::DbError);
    EXPECT_EQ(m->panelText(3), "");
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Detail").toInt(), 5);
}

// While the purge waits for the file that another program took at a turn, the user
// removes a symbol from the watch list. The removal runs from the events of the
// purge's wait, on the purge's own connection: it waits for the file as any write
// does (the other program lets go only after it has looked for the file more often
// than one of the purge's short tries allows) and is made; the purge then goes on
// and deletes every row it selected.
TEST_F(PurgeInProgram, AWatchListEditDuringThePurgesWaitWaitsForTheFileAndIsMade)
{
    start();
    seedDays(40);
    auto holder = plat::Database::open(install.dbPath());
    plat::Database::setTurnTimesForTesting(0, 0);
    int turns = 0;
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        if (++turns == 2) holder->begin();
    });
    const int looksPastATry = 4 * plat::Database::kTurnRetryMs * 2;
    bool removing = false, removed = false;
    int looks = 0;
    plat::Database::setBusyWaitHookForTesting([&](int n) {
        if (!removing) return;
        looks = n;
        if (n == looksPastATry) holder->commit();
    });
    testsupport::once([&] { return holder->inTransaction(); },
                      [&] {
                          removing = true;
                          removed = rk::RemoveWatch("XYZ", rk::RemoveQuestion::Plain);
                          removing = false;
                      });
    Prompter p;
    p.expect("Are you sure you want to remove XYZ from Ravenmark?", plat::vbYes)
        .expect("Purge complete.  40 records deleted.");
    const rk::PurgeOutcome o =
        rk::PurgeRecords("SELECT * from Detail WHERE Transaction_date < ?", {QDate(2001, 1, 1)}, 90);
    plat::Database::setBusyWaitHookForTesting({});
    plat::Database::setTurnHookForTesting({});
    plat::Database::setTurnTimesForTesting(-1, -1);
    EXPECT_TRUE(removed);
    EXPECT_EQ(looks, looksPastATry);
    EXPECT_EQ(p.shown.size(), 2);
    EXPECT_EQ(o.selected, 40);
    EXPECT_EQ(o.deleted, 40);
    EXPECT_TRUE(o.stopped.isEmpty());
    EXPECT_FALSE(holder->inTransaction());
    EXPECT_EQ(holder->scalar("SELECT count(*) FROM Watch WHERE Ticker_symbol = 'XYZ'").toInt(), 0);
    EXPECT_EQ(holder->scalar("SELECT count(*) FROM Detail").toInt(), 0);
    EXPECT_FALSE(gridColumn0().contains("XYZ"));
}

// Another program takes the file at a turn and holds it: the purge waits between
// its tries and goes on when the file comes free, or stops when told to stop
// waiting. Either way the count is the rows gone from the database.
TEST_F(PurgeService, ATurnThatCannotTakeTheFileBackWaitsOrStopsAndCountsWhatIsGone)
{
    auto holder = plat::Database::open(install.dbPath());
    auto other = plat::Database::open(install.dbPath());
    struct Case {
        const char* name;
        int freeAfter;   // tries before the holder lets go (0: the purge stops after 2)
    };
    for (const Case c : {Case{"waits, then goes on", 3}, Case{"stops", 0}}) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol");
        seed();
        plat::Database::setTurnTimesForTesting(0, 0);
        int turns = 0, waits = 0;
        // At the second turn (after 20 rows) the other program takes the file.
        plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
            if (++turns == 2) holder->begin();
        });
        // Told to stop, the purge ends; its end's pause, which empties the log, asks
        // again (it runs the window's events) and is not cut short by the stop: the
        // holder lets go at that ask and the log is emptied.
        auto keepWaiting = [&] {
            ++waits;
            if (waits == c.freeAfter || (!c.freeAfter && waits > 2 && holder->inTransaction())) holder->commit();
            return c.freeAfter || waits < 2;
        };
        const rk::PurgeOutcome o = rk::DeleteSelectedRecords(*db, "SELECT * FROM Detail", {}, {}, keepWaiting);
        plat::Database::setTurnHookForTesting({});
        plat::Database::setTurnTimesForTesting(-1, -1);
        if (holder->inTransaction()) holder->commit();
        const int left = other->scalar("SELECT count(*) FROM Detail").toInt();
        EXPECT_EQ(o.selected, 40);
        EXPECT_EQ(o.deleted, 40 - left);
        if (c.freeAfter) {
            EXPECT_EQ(waits, 3);
            EXPECT_EQ(o.deleted, 40);
            EXPECT_EQ(o.stopped, "");
        } else {
            EXPECT_GE(waits, 3);
            EXPECT_EQ(o.deleted, 20);
            EXPECT_EQ(rk::PurgeReport(o, 90), "The purge stopped: The database is in use by another program.  "
                                              "20 records deleted before it stopped; 20 selected records not deleted.");
        }
        EXPECT_EQ(QFileInfo(install.dbPath() + "-wal").size(), 0);
        EXPECT_FALSE(db->inTransaction());
    }
}

} // namespace
