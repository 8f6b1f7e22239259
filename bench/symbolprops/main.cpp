// Times opening Symbol Properties on one ticker with ten years of daily history
// (2,520 days) and 200 purchases, from the call until the window has painted once,
// and, in the same run and round by round, the floor: the engine's C API running
// every statement the open runs, reading the same rows (the Symbol and Watch rows, the
// purchases newest first, the market, index and portfolio lists, the History tab's
// first window of days), with the program's connection and pragmas. A first round,
// not counted, logs the statements of both and stops the run when the open runs one
// the floor does not. Prints min and median of both and of the ratio open / floor.
// Target: under 50 ms to show.
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/Database.h"
#include "platform/Runtime.h"
#include "platform/Forms.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;

using bench::median;
using bench::minimum;

void seed(plat::Database& db)
{
    plat::Transaction t(db);
    db.execute("INSERT INTO Symbol VALUES ('IBM', 'International Business Machines', 'NYSE', 'NONE')");
    db.execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, Date_time, "
               "Watch_volume) VALUES ('IBM', 10, 125.5, 0, 150, '2026-12-10 16:00:00', 999999999)");
    db.execute("INSERT INTO Portf VALUES ('Growth', 'Growth stocks', 1000)");
    QDate d(2016, 12, 12);
    for (int i = 0; i < 2520; d = d.addDays(1)) {
        if (d.dayOfWeek() > 5) continue;
        const double p = 100 + (i % 97) * 0.5;
        db.execute("INSERT INTO Detail VALUES ('IBM', ?, ?, ?, ?, ?, ?)", {d, p + 1, p - 1, p, p + 0.25, 1e6 + i});
        ++i;
    }
    for (int i = 0; i < 200; ++i)
        db.execute("INSERT INTO Portfolio VALUES ('IBM', ?, ?, ?, 9.95, 'Growth')",
                   {QDate(2010, 1, 1).addDays(i * 17), 10 + i, 50 + i * 0.25});
    t.commit();
}

int floorQueries(sqlite3* h)
{
    int n = 0;
    n += bench::readRows(h, "SELECT Market_symbol FROM Market ORDER BY rowid", nullptr);
    n += bench::readRows(h, "SELECT Index_symbol FROM \"Index\" ORDER BY rowid", nullptr);
    n += bench::readRows(h, "SELECT PortfolioName FROM Portf ORDER BY rowid", nullptr);
    n += bench::readRows(h, "SELECT Ticker_symbol, Ticker_company, Market_symbol, Index_symbol FROM Symbol WHERE "
                    "Ticker_symbol = ?", "IBM");
    n += bench::readRows(h, "SELECT Ticker_symbol, Watch_disabled, Watch_high, Watch_low, Watch_volume, Email, Current_price "
                    "FROM Watch WHERE Ticker_symbol = ?", "IBM");
    n += bench::readRows(h, "SELECT rowid, Purchase_date, Purchase_shares, Purchase_price, Purchase_commission, PortfName "
                    "FROM Portfolio WHERE Ticker_symbol = ? ORDER BY Purchase_date DESC, rowid", "IBM");
    // The History tab's first window (HistoryGrid::kWindow days, newest first).
    n += bench::readRows(h, "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE Ticker_symbol = ?1 "
                    "ORDER BY Transaction_date DESC LIMIT ?2", "IBM", 4096);
    return n;
}

using bench::PaintCounter;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    rk::gAppName = "Ravenmark";
    rk::SaveSetting("Config", "RealtimeSymbols", "1,IBM,");
    plat::Forms::registerFactory("frmWatchProperties", [] { return new rk::frmWatchProperties(); });

    QTemporaryDir dir;
    rk::gDB = bench::openPristineCopy(dir);
    if (!rk::gDB) return 1;
    seed(*rk::gDB);
    sqlite3* h = rk::gDB->raw().getHandle();

    std::vector<double> open, floor, ratio;
    QElapsedTimer t;
    std::set<std::string> floorStatements, openStatements;
    for (int round = -1; round < kRounds; ++round) {
        std::optional<bench::StatementLog> log;
        if (round < 0) log.emplace(h);
        t.start();
        floorQueries(h);
        const double b = t.nsecsElapsed() / 1e6;
        if (log) {
            floorStatements = log->statements();
            log.reset();
            log.emplace(h);
        }

        PaintCounter counter;
        t.start();
        rk::WatchPropertiesContext ctx;
        ctx.ticker = "IBM";
        ctx.tab = rk::TabPositions;
        auto* w = rk::ShowWatchProperties(ctx);
        if (!w) return 1;
        w->installEventFilter(&counter);
        QElapsedTimer deadline;
        deadline.start();
        while (counter.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
        const double o = t.nsecsElapsed() / 1e6;
        if (counter.paints == 0 || w->lblPurchaseNumber->text() != "Purchase # 1 of 200") {
            std::fprintf(stderr, "the window did not show the purchases\n");
            return 1;
        }
        w->removeEventFilter(&counter);
        if (log) {
            openStatements = log->statements();
            log.reset();
            bool missing = false;
            for (const std::string& sql : openStatements)
                if (!floorStatements.count(sql)) {
                    std::fprintf(stderr, "the floor does not run: %s\n", sql.c_str());
                    missing = true;
                }
            if (missing) return 1;
            std::printf("the open runs %zu statements, the floor all of them\n", openStatements.size());
            continue;
        }
        floor.push_back(b);
        open.push_back(o);
        ratio.push_back(o / b);
    }
    std::printf("Symbol Properties on 2,520 days and 200 purchases, %d rounds (target: under 50 ms)\n", kRounds);
    std::printf("open to first paint min %6.2f ms, median %6.2f ms | floor min %6.3f ms, median %6.3f ms"
                " | ratio min %.1f, median %.1f\n",
                minimum(open), median(open), minimum(floor), median(floor), minimum(ratio), median(ratio));
    plat::Forms::unloadAll();
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
