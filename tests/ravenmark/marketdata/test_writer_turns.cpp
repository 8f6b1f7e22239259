// The long writers of the market history (the end-of-day import, the daily quote
// file load, the symbol-list load, the purge) let go of the file between their
// batches, so that another program's small write (a poll's quote and its history
// row) gets in while they run. At every turn the other program writes without
// waiting at all: it must find the file free, and the long writer must be part way.
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "platform/Database.h"
#include "tests/support/TestSupport.h"
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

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
    }
}
