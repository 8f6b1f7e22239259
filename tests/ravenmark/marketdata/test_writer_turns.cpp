// The long writers of the market history (the end-of-day import, the daily quote
// file load, the symbol-list load, the purge) let go of the file between their
// batches, so that another program's small write (a poll's quote and its history
// row) gets in while they run. At every turn the other program writes without
// waiting at all: it must find the file free, and the long writer must be part way
// and marked as one (the other program leaves the log's checkpoint to it).
// The import keeps its turns through any run of empty lines and through a line of
// any length, and when another program keeps the file past a turn it waits for it
// and counts only the rows stored. Lines that write nothing hold no lock, so a
// program that only waits its busy time-out writes while they are read.
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "tests/ravenmark/marketdata/MadeDevice.h"
#include "platform/Database.h"
#include "tests/support/RefusedTransactions.h"
#include "tests/support/TestSupport.h"
#include <QFile>
#include <gtest/gtest.h>
#include <QFileInfo>
#include <sqlite3.h>
#include <atomic>
#include <functional>
#include <optional>

namespace {

class WriterTurns : public ::testing::Test {
protected:
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db, other;
    int turns = 0, written = 0, partWay = 0;
    QStringList problems;

    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        other = plat::Database::open(install.dbPath());
        other->setBusyTimeout(0);
        db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                    "Watch_volume) VALUES ('POLL', 0, 0, 999, '2024-01-02', 0, 1e9)");
        // A turn at every chance the writers give (each commit, or each row inside
        // their transactions).
        plat::Database::setTurnTimesForTesting(0, 60000);
    }
    void TearDown() override
    {
        plat::Database::setTurnHookForTesting({});
        plat::Database::setTurnTimesForTesting(-1, -1);
    }
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = install.folder() + "data/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // At each turn: how far the long writer is (through `done`, on the other
    // connection), and the other program's write.
    void everyTurn(std::function<int()> done, int total)
    {
        plat::Database::setTurnHookForTesting([this, done, total](plat::Database&, bool) {
            ++turns;
            // Some of the work is committed before any turn; the last turn may come
            // after all of it.
            const int n = done();
            if (n <= 0 || n > total) problems << QString("turn %1 with %2 of %3 done").arg(turns).arg(n).arg(total);
            if (n > 0 && n < total) ++partWay;
            // The other program leaves the log to the long writer meanwhile.
            if (!other->otherLongWriter()) problems << QString("turn %1: the long write is not marked").arg(turns);
            try {
                plat::Transaction t(*other);
                other->execute("UPDATE Watch SET Current_price = ? WHERE Ticker_symbol = 'POLL'", {turns});
                other->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) "
                               "VALUES ('POLL', ?, '2024-03-07 16:01:00')",
                               {turns});
                t.commit();
                ++written;
            } catch (const plat::DbError& e) {
                problems << QString("turn %1: %2").arg(turns).arg(e.description);
            }
        });
    }
    int count(const QString& sql) { return other->scalar(sql).toInt(); }
};

} // namespace

TEST_F(WriterTurns, EveryLongWriterLetsAnotherProgramWriteBetweenItsBatches)
{
    const int rows = 300;
    QByteArray history, quotes, list = "Item Name                                Symbol\r\n";
    for (int i = 0; i < rows; ++i) {
        const QByteArray s = "T" + QByteArray::number(1000 + i);
        history += s + ",20240301,10,11,9,10.5,1000\r\n";
        quotes += "\"" + s + "\",10.5,\"3/1/2024\",\"4:01PM\",+0.25,10,11,9,1000\r\n";
        list += QByteArray("Company ").append(s).leftJustified(41, ' ', true) + s + " Common\r\n";
    }
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<int()> done;   // rows the long writer has committed
        std::function<void()> run;
        int total;
    };
    auto detailRows = [this] { return count("SELECT count(*) FROM Detail"); };
    testsupport::ScriptedPrompter prompter;
    const Case cases[] = {
        {"import", [] {}, detailRows,
         [&] {
             prompter.expect("Continue?", plat::vbYes).expect("Import complete");
             rk::TransferChoices c;
             c.mode = rk::TransferMode::Import;
             c.order = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
             c.dateFormat = "yyyymmdd";
             rk::TransferHooks hooks;
             hooks.paceMs = 0;
             EXPECT_EQ(rk::ImportEndOfDay(*db, file("import.txt", history), c, hooks).written, rows);
         },
         rows},
        {"daily quote file load", [] {}, detailRows,
         [&] { EXPECT_EQ(rk::LoadQuoteFileInto(*db, file("20240301.txt", quotes), false).stored, rows); }, rows},
        {"symbol list load", [] {}, [this] { return count("SELECT count(*) FROM Symbol"); },
         [&] {
             rk::SymbolLoadHooks hooks;
             hooks.yieldMs = 0;
             EXPECT_EQ(rk::LoadSymbolListFile(*db, *rk::SymbolListOf("NYSE"), file("nyse.lst", list), hooks).added, rows);
         },
         rows},
        {"purge",
         [&] {
             rk::TransferChoices c;
             c.mode = rk::TransferMode::Import;
             c.order = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
             c.dateFormat = "yyyymmdd";
             prompter.expect("Continue?", plat::vbYes).expect("Import complete");
             rk::ImportEndOfDay(*db, file("import.txt", history), c, {});
         },
         [&] { return rows - detailRows(); },
         [&] {
             EXPECT_EQ(rk::DeleteSelectedRecords(*db, "SELECT * FROM Detail WHERE Transaction_date < ?",
                                                 {QDate(2024, 3, 2)}, {})
                           .deleted,
                       rows);
         },
         rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol");
        db->execute("DELETE FROM WatchHistory");
        c.prepare();
        turns = written = partWay = 0;
        problems.clear();
        everyTurn(c.done, c.total);
        c.run();
        plat::Database::setTurnHookForTesting({});
        EXPECT_GE(partWay, 2);
        EXPECT_EQ(written, turns);
        EXPECT_EQ(problems.join("; "), "");
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'POLL'"), turns);
        EXPECT_EQ(c.done(), c.total);
        EXPECT_FALSE(other->otherLongWriter());
    }
}

namespace {

rk::TransferChoices importChoices()
{
    rk::TransferChoices c;
    c.mode = rk::TransferMode::Import;
    c.order = {"Symbol", "Date", "Close"};
    c.dateFormat = "yyyymmdd";
    return c;
}

} // namespace

// Another connection takes the file at the import's first turn and holds it across:
// the next batch cannot begin. It waits, the window's events running, and the file
// comes free at its first wait; every row is stored and counted once.
TEST_F(WriterTurns, AnImportWhoseTurnCannotTakeTheFileBackWaitsAndCountsTheRowsStored)
{
    const int rows = 300;
    QByteArray history;
    for (int i = 0; i < rows; ++i) history += "T" + QByteArray::number(1000 + i) + ",20240301," + QByteArray::number(i) + "\r\n";
    auto holder = plat::Database::open(install.dbPath());
    int storedAtTurn = -1;
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        ++turns;
        if (turns == 1) {
            storedAtTurn = count("SELECT count(*) FROM Detail");
            holder->begin();
        }
    });
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    QString shown;
    int waits = 0;
    hooks.progress = [&](const QString& what, const QString&) { shown = what; };
    hooks.yield = [&] {
        if (shown != "Waiting for the database") return;
        ++waits;
        holder->commit();   // refused once: free at the first wait
    };
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Continue?", plat::vbYes).expect(QString("Import complete\n\n%1 rows written, %1 symbols added.").arg(rows));
    const auto r = rk::ImportEndOfDay(*db, file("import.txt", history), importChoices(), hooks);
    EXPECT_EQ(storedAtTurn, 64);
    EXPECT_EQ(waits, 1);
    EXPECT_GT(turns, 2);
    EXPECT_EQ(r.written, rows);
    EXPECT_EQ(count("SELECT count(*) FROM Detail"), rows);
    EXPECT_EQ(count("SELECT count(DISTINCT Ticker_symbol) FROM Detail"), rows);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_FALSE(holder->inTransaction());
}

// Another program that waits for the file with the engine's busy time-out alone
// gets it as the import lets go of it at its end, while the import copies its log:
// the import's end tries again, the window's events running, until that write is
// done and the log is emptied. Nothing is left in the log, the other's write in the
// file, whether the import ran to its end or was cancelled (the cancel, still set
// while the end waits, does not cut that wait short).
TEST_F(WriterTurns, AnImportThatEndsAsAnotherProgramWritesLeavesTheLogEmpty)
{
    // The end's pause ends when the log is emptied, never by the clock here.
    plat::Database::setRewindPauseForTesting(600000, 1);
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(install.dbPath().toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(plain, 5000);
    struct Case {
        const char* name;
        int cancelAtYield;   // 0: runs to its end
        const char* end;
    } cases[] = {
        {"complete", 0, "Import complete\n\n300 rows written, 300 symbols added."},
        {"cancelled", 2, "Import cancelled\n\n128 rows written, 128 symbols added."},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Set by the copy's hook, on the thread of the copy.
        std::atomic<bool> writing{false};
        std::atomic<int> copies{0};
        int yields = 0, yieldsAfter = 0;
        // The import's log is short of its size: the only copy is its end's.
        plat::Database::setLogCopyHookForTesting([&](plat::Database::LogStep step) {
            if (step != plat::Database::LogStep::Copying || copies++) return;
            const QByteArray write = "BEGIN IMMEDIATE; INSERT INTO WatchHistory (Ticker_symbol, Current_price, "
                                     "Date_time) VALUES ('POLL', 1, '2024-03-07 16:0"
                                     + QByteArray::number(round) + ":00')";
            writing = sqlite3_exec(plain, write.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        });
        QByteArray history;
        for (int i = 0; i < 300; ++i)
            history += "T" + QByteArray::number(round * 1000 + i) + ",20240301," + QByteArray::number(i) + "\r\n";
        rk::TransferHooks hooks;
        hooks.paceMs = 0;
        hooks.yield = [&] {
            ++yields;
            if (!writing) return;
            ++yieldsAfter;
            if (!sqlite3_get_autocommit(plain)) EXPECT_EQ(sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        };
        hooks.cancelRequested = [&] { return c.cancelAtYield > 0 && yields >= c.cancelAtYield; };
        {
            testsupport::ScriptedPrompter prompter;
            prompter.expect("Continue?", plat::vbYes).expect(c.end);
            const auto r = rk::ImportEndOfDay(*db, file("import.txt", history), importChoices(), hooks);
            EXPECT_EQ(r.cancelled, c.cancelAtYield > 0);
        }
        plat::Database::setLogCopyHookForTesting({});
        const bool committed = sqlite3_get_autocommit(plain);
        if (!committed) sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        EXPECT_TRUE(writing.load());
        EXPECT_TRUE(committed);
        EXPECT_GT(yieldsAfter, 0);
        EXPECT_EQ(QFileInfo(install.dbPath() + "-wal").size(), 0);
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'POLL'"), round);
    }
    plat::Database::setRewindPauseForTesting(-1, -1);
    sqlite3_close(plain);
}

// Ten million empty lines between two rows: the pace goes on through them, so the
// other program writes at the import's turns, the window has its events and a
// Cancel is honoured in the middle of the run, with the first row stored.
TEST_F(WriterTurns, AnImportKeepsItsTurnsEventsAndCancelThroughARunOfEmptyLines)
{
    const qint64 empty = 10'000'000;
    testdevice::MadeDevice d;
    d.text("IBM,20240301,1\r\n").run('\n', empty).text("IBM,20240302,2\r\n");
    ASSERT_TRUE(d.open());
    everyTurn([this] { return count("SELECT count(*) FROM Detail"); }, 2);
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    // The window's events of the import's run (its end's copy of the log runs them too).
    int yields = 0;
    hooks.yield = [&] {
        if (other->otherLongWriter()) ++yields;
    };
    hooks.cancelRequested = [&] { return yields == 1000; };
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Continue?", plat::vbYes).expect("Import cancelled\n\n1 row written, 1 symbol added.");
    const auto r = rk::ImportEndOfDay(*db, d, "empty.txt", importChoices(), hooks);
    plat::Database::setTurnHookForTesting({});
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(yields, 1000);
    EXPECT_EQ(turns, 1000);
    EXPECT_EQ(written, turns);
    EXPECT_EQ(problems.join("; "), "");
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'POLL'"), turns);
    EXPECT_LT(d.delivered(), empty / 2);
    EXPECT_EQ(count("SELECT count(*) FROM Detail"), 1);
}

// A line of 300 MB without a line end between two rows (made as it is read, never
// held): it is stepped over a piece at a time and every piece counts for the pace, so
// the batch is committed and the other program writes at the import's turns while
// it goes by, the window has its events and a Cancel in the middle of it is honoured.
// The line is skipped once, under its own number.
TEST_F(WriterTurns, AnImportKeepsItsTurnsEventsAndCancelThroughALineOfHundredsOfMB)
{
    const qint64 huge = qint64(300) << 20;
    for (const int cancelAt : {0, 5}) {
        SCOPED_TRACE(cancelAt);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol");
        db->execute("DELETE FROM WatchHistory");
        testdevice::MadeDevice d;
        d.text("IBM,20240301,1\r\n").run('x', huge).text("\r\nIBM,20240302,2\r\n");
        ASSERT_TRUE(d.open());
        turns = written = partWay = 0;
        problems.clear();
        everyTurn([this] { return count("SELECT count(*) FROM Detail"); }, 2);
        rk::TransferHooks hooks;
        hooks.paceMs = 0;
        // The window's events of the import's run (its end's copy of the log runs them too).
        int yields = 0;
        hooks.yield = [&] {
            if (other->otherLongWriter()) ++yields;
        };
        hooks.cancelRequested = [&] { return cancelAt && yields == cancelAt; };
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Continue?", plat::vbYes);
        if (cancelAt) prompter.expect("Import cancelled\n\n1 row written, 1 symbol added.");
        else prompter.expect("Import complete\n\n2 rows written, 1 symbol added.\n1 line skipped: line 2 (longer than 64 KB).");
        const auto r = rk::ImportEndOfDay(*db, d, "long.txt", importChoices(), hooks);
        plat::Database::setTurnHookForTesting({});
        EXPECT_EQ(problems.join("; "), "");
        EXPECT_EQ(written, turns);
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'POLL'"), turns);
        // A turn at every piece of 256 KB: the first row committed, the second not read yet.
        EXPECT_EQ(yields, turns);
        EXPECT_EQ(partWay, turns);
        if (cancelAt) {
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(turns, cancelAt);
            EXPECT_LT(d.delivered(), huge / 2);
            EXPECT_EQ(count("SELECT count(*) FROM Detail"), 1);
        } else {
            EXPECT_FALSE(r.cancelled);
            EXPECT_GE(turns, huge / rk::TextLineReader::kChunk - 2);
            EXPECT_EQ(r.written, 2);
            EXPECT_EQ(r.skipped, 1);
            EXPECT_EQ(count("SELECT count(*) FROM Detail"), 2);
        }
        EXPECT_FALSE(db->inTransaction());
    }
}

// The same before the first row: the window keeps its events while the run of empty
// lines (or a line of 300 MB, a piece at a time) is read, and the end of the program
// stops the import there, asking nothing.
TEST_F(WriterTurns, AnImportKeepsTheWindowsEventsThroughEmptyLinesBeforeItsFirstRow)
{
    struct Case {
        const char* name;
        std::function<void(testdevice::MadeDevice&)> before;
        int stopAt;   // the yield at which the program ends
    };
    const Case cases[] = {
        {"a million empty lines", [](testdevice::MadeDevice& d) { d.run('\n', 1'000'000); }, 100},
        {"a line of 300 MB", [](testdevice::MadeDevice& d) { d.run('x', qint64(300) << 20).text("\n"); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testdevice::MadeDevice d;
        c.before(d);
        d.text("IBM,20240301,1\r\n");
        ASSERT_TRUE(d.open());
        rk::TransferHooks hooks;
        hooks.paceMs = 0;
        int yields = 0;
        hooks.yield = [&] { ++yields; };
        hooks.cancelRequested = [&] { return yields == c.stopAt; };
        testsupport::ScriptedPrompter prompter;
        const auto r = rk::ImportEndOfDay(*db, d, "empty.txt", importChoices(), hooks);
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.started);
        EXPECT_EQ(yields, c.stopAt);
        EXPECT_TRUE(prompter.shown.isEmpty());
        EXPECT_EQ(count("SELECT count(*) FROM Detail"), 0);
    }
}

// At a turn the long writer's commit goes through, and then its next transaction
// fails to begin for another reason than a busy file (the engine refuses it): the
// work stops there, the rows committed at the turn count as stored (or deleted), and
// none of them is written to the load's .rej file.
TEST_F(WriterTurns, ABeginThatFailsAfterACommittedTurnCountsTheCommittedRows)
{
    const int rows = 300;
    QByteArray quotes;
    for (int i = 0; i < rows; ++i)
        quotes += "\"T" + QByteArray::number(1000 + i) + "\",10.5,\"3/1/2024\",\"4:01PM\",+0.25,10,11,9,1000\r\n";
    auto detailRows = [this] { return count("SELECT count(*) FROM Detail"); };
    std::optional<testsupport::RefusedTransactions> refused;
    int turnsSeen = 0, refuseAt = 100;
    plat::Database::setTurnHookForTesting([&](plat::Database& db, bool) {
        if (++turnsSeen == refuseAt) refused.emplace(db);
    });

    // The quote file load: stopped, the file kept, the committed rows counted.
    const QString path = file("20240301.txt", quotes);
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    refused.reset();
    EXPECT_TRUE(r.stopped);
    EXPECT_GE(r.stored, 99);
    EXPECT_LT(r.stored, rows);
    EXPECT_EQ(r.stored, detailRows());
    EXPECT_EQ(r.refused, 0);
    EXPECT_FALSE(QFileInfo::exists(install.folder() + "data/20240301.rej"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(r.failure.contains(QString("%1 quotes were stored").arg(r.stored))) << r.failure.toStdString();
    EXPECT_FALSE(db->inTransaction());

    // The purge of those rows: stopped, the deleted count is the rows gone.
    const int before = detailRows();
    turnsSeen = 0;
    refuseAt = 2;   // a turn every 10 rows
    const rk::PurgeOutcome o = rk::DeleteSelectedRecords(*db, "SELECT * FROM Detail", {});
    refused.reset();
    EXPECT_EQ(o.selected, before);
    EXPECT_GT(o.deleted, 0);
    EXPECT_EQ(o.deleted, before - detailRows());
    EXPECT_FALSE(o.stopped.isEmpty());
    EXPECT_FALSE(db->inTransaction());
}

// Another program that waits for the file only the engine's way (sqlite3_busy_timeout,
// nothing else) writes while each long writer reads lines that write nothing: a line
// of hundreds of MB, a run of empty lines, lines the import refuses. After the
// writer's first turn its next batch begins only with its next row, so at every read
// of the device in between the file is free: a BEGIN IMMEDIATE that does not wait at
// all goes through, and the program's write is stored within its time-out.
TEST_F(WriterTurns, LinesThatWriteNothingHoldNoLockAgainstAProgramThatOnlyWaitsItsBusyTimeout)
{
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(install.dbPath().toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    struct Close {
        sqlite3* h;
        ~Close() { sqlite3_close_v2(h); }
    } closePlain{plain};
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain,
                                 "INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) "
                                 "VALUES ('POLL', ?1, '2024-03-07 16:01:00')",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    struct Finalize {
        sqlite3_stmt* st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalizeInsert{insert};

    const qint64 chunk = rk::TextLineReader::kChunk;
    QByteArray refused;
    for (int i = 0; i < 250'000; ++i) refused += "IBM,2024X301,1\r\n";
    rk::TransferHooks importHooks;
    importHooks.paceMs = 0;
    testsupport::ScriptedPrompter prompter;
    struct Case {
        const char* name;
        QByteArray first, last;                    // a row before and after the filler
        std::function<void(testdevice::MadeDevice&)> filler;
        qint64 fillerSize;
        std::function<int(testdevice::MadeDevice&)> run;   // the rows stored
    };
    auto importing = [&](const char* skipped) {
        return [&, skipped](testdevice::MadeDevice& d) {
            prompter.expect("Continue?", plat::vbYes).expect(QString("Import complete\n\n2 rows written, 1 symbol added.") + skipped);
            return int(rk::ImportEndOfDay(*db, d, "import.txt", importChoices(), importHooks).written);
        };
    };
    const qint64 huge = qint64(256) << 20;
    const Case cases[] = {
        {"import, a line of 256 MB", "IBM,20240301,1\r\n", "\r\nIBM,20240302,2\r\n",
         [&](testdevice::MadeDevice& d) { d.run('x', huge); }, huge,
         importing("\n1 line skipped: line 2 (longer than 64 KB).")},
        {"import, 8 million empty lines", "IBM,20240301,1\r\n", "IBM,20240302,2\r\n",
         [&](testdevice::MadeDevice& d) { d.run('\n', 8 << 20); }, 8 << 20, importing("")},
        {"import, 250,000 lines refused", "IBM,20240301,1\r\n", "IBM,20240302,2\r\n",
         [&](testdevice::MadeDevice& d) { d.text(refused); }, refused.size(),
         importing("\n250000 lines skipped: line 2 (the date does not read), line 3 (the date does not read), "
                   "line 4 (the date does not read), line 5 (the date does not read), line 6 (the date does not read) "
                   "and 249995 more lines.")},
        {"symbol list, a line of 256 MB",
         "Item Name\r\n" + QByteArray("Acme").leftJustified(41, ' ') + "ACM Common\r\n",
         "\r\n" + QByteArray("Bolt").leftJustified(41, ' ') + "BLT Common\r\n",
         [&](testdevice::MadeDevice& d) { d.run('x', huge); }, huge,
         [&](testdevice::MadeDevice& d) {
             rk::SymbolLoadHooks hooks;
             hooks.yieldMs = 0;
             const rk::SymbolListResult r = rk::LoadSymbolList(*db, *rk::SymbolListOf("NYSE"), d, "nyse.lst", hooks);
             EXPECT_EQ(r.longLines, QList<int>{3});
             return r.added;
         }},
        {"quote file load, a line of 256 MB", "\"IBM\",10.5,\"3/1/2024\",\"4:01PM\",+0.25,10,11,9,1000\r\n",
         "\r\n\"MSFT\",20.5,\"3/1/2024\",\"4:01PM\",+0.25,20,21,19,2000\r\n",
         [&](testdevice::MadeDevice& d) { d.run('x', huge); }, huge,
         [&](testdevice::MadeDevice& d) {
             rk::QuoteLoadHooks hooks;
             hooks.paceMs = 0;
             const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, d, install.folder() + "data/20240301.txt", false, hooks);
             EXPECT_EQ(r.tooLong, 1);
             return r.stored;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol");
        db->execute("DELETE FROM WatchHistory");
        int probes = 0, writes = 0;
        QStringList problems;
        testdevice::MadeDevice d;
        d.text(c.first);
        c.filler(d);
        d.text(c.last);
        // Inside the filler, past its first reads (the first row's batch is open up
        // to the writer's first turn), the other program writes.
        d.onRead([&](qint64 at) {
            if (at < c.first.size() + 4 * chunk || at >= c.first.size() + c.fillerSize) return;
            ++probes;
            sqlite3_busy_timeout(plain, 0);
            if (sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                problems << QString("the file was locked at byte %1: %2").arg(at).arg(sqlite3_errmsg(plain));
                return;
            }
            sqlite3_exec(plain, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_busy_timeout(plain, 5000);
            sqlite3_bind_int(insert, 1, probes);
            const int rc = sqlite3_step(insert);
            sqlite3_reset(insert);
            if (rc == SQLITE_DONE) ++writes;
            else problems << QString("the write at byte %1 failed: %2").arg(at).arg(sqlite3_errmsg(plain));
        });
        ASSERT_TRUE(d.open());
        EXPECT_EQ(c.run(d), 2);
        EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems: " << problems.mid(0, 3).join("; ").toStdString();
        // A read of a line's pieces is a chunk; one of whole lines, up to the reader's buffer.
        EXPECT_GE(probes, c.fillerSize / (chunk + rk::TextLineReader::kMaxLine) - 6);
        EXPECT_EQ(writes, probes);
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'POLL'"), writes);
        EXPECT_FALSE(db->inTransaction());
    }
}
