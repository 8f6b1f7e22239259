// Times one recalculation of the portfolio window on a portfolio of 500 positions
// (500 symbols, each with its latest price): the positions read again, the grid
// refilled, the selected position and the summary shown, until the grid has painted.
// In the same run and round by round, the floor: the engine's C API running every
// statement a recalculation runs, in its order and with its values (the positions
// joined with their symbols and latest prices in the grid's order, the portfolio's
// count and cash), as logged from a first recalculation not counted, each prepared
// once and kept as the program's statement cache keeps them, every column of every
// row read, on the program's connection with its pragmas. A last recalculation, not
// counted, is logged again and must run the same statements. Prints min and median
// of both and of the ratio.
// Target: under 20 ms.
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/frmPortfolio.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Runtime.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "bench/Replay.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr int kPositions = 500;

using bench::median;
using bench::minimum;

void seed(plat::Database& db)
{
    plat::Transaction t(db);
    db.execute("INSERT INTO Portf VALUES ('Growth', 'Growth stocks', 1000)");
    for (int i = 0; i < kPositions; ++i) {
        const QString ticker = QString("T%1").arg(i, 4, 10, QChar('0'));
        db.execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {ticker});
        db.execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, Date_time) "
                   "VALUES (?, 0, ?, 0, 999, '2026-12-10 16:00:00')",
                   {ticker, 10 + (i % 89) * 0.37});
        db.execute("INSERT INTO Portfolio VALUES (?, ?, ?, ?, 9.95, 'Growth')",
                   {ticker, QDate(2010, 1, 1).addDays(i * 7), 10 + i, 8 + (i % 53) * 0.41});
    }
    t.commit();
}

using bench::PaintCounter;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    rk::gAppName = "Ravenmark";
    rk::SaveSetting("Config", "Portfolio", "Growth");
    rk::SaveSetting("Config", "AutoRecalc", "0");
    plat::Forms::registerFactory("frmPortfolio", [] { return new rk::frmPortfolio(); });

    QTemporaryDir dir;
    rk::gDB = bench::openPristineCopy(dir);
    if (!rk::gDB) return 1;
    seed(*rk::gDB);
    sqlite3* h = rk::gDB->raw().getHandle();

    auto* w = plat::Forms::loadAs<rk::frmPortfolio>("frmPortfolio");
    if (!w) return 1;
    w->show();
    while (!w->isVisible()) QApplication::processEvents();
    QApplication::processEvents();

    // One recalculation until the grid has painted: its time, or -1 (and said) when
    // the window does not show the positions.
    auto recalculate = [&] {
        PaintCounter counter;
        w->MSFlexGrid1->viewport()->installEventFilter(&counter);
        QElapsedTimer t;
        t.start();
        w->Recalculate();
        QElapsedTimer deadline;
        deadline.start();
        while (counter.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
        const double r = t.nsecsElapsed() / 1e6;
        w->MSFlexGrid1->viewport()->removeEventFilter(&counter);
        if (counter.paints == 0 || w->gridModel()->gridRows() != kPositions + 2 || w->txtGrandValue->text().isEmpty()) {
            std::fprintf(stderr, "the window did not show the positions\n");
            return -1.0;
        }
        return r;
    };
    auto loggedRecalculation = [&](std::vector<bench::LoggedStatement>& out) {
        bench::OrderedStatementLog log(h);
        const double r = recalculate();
        out = std::move(log.statements);
        return r >= 0 && log.complete;
    };
    std::vector<bench::LoggedStatement> first, last;
    bench::Replay replay;
    if (!loggedRecalculation(first) || !replay.load(first) || replay.run(h) < 0) return 1;

    std::vector<double> recalc, floor, ratio;
    QElapsedTimer t;
    for (int round = 0; round < kRounds; ++round) {
        t.start();
        const long long rows = replay.run(h);
        const double b = t.nsecsElapsed() / 1e6;
        if (rows < 0) return 1;
        const double r = recalculate();
        if (r < 0) return 1;
        floor.push_back(b);
        recalc.push_back(r);
        ratio.push_back(r / b);
    }
    if (!loggedRecalculation(last)) return 1;
    bool same = last.size() == first.size();
    for (size_t i = 0; same && i < last.size(); ++i) same = last[i].expanded == first[i].expanded;
    if (!same) {
        std::fprintf(stderr, "the last recalculation ran other statements than the first\n");
        return 1;
    }
    replay.finish();
    std::printf("Portfolio recalculation, %d positions, %d rounds, %u cores (target: under 20 ms); the floor "
                "replays its %zu statements\n",
                kPositions, kRounds, std::thread::hardware_concurrency(), first.size());
    std::printf("recalculation to paint min %6.2f ms, median %6.2f ms | floor min %6.3f ms, median %6.3f ms"
                " | ratio min %.1f, median %.1f\n",
                minimum(recalc), median(recalc), minimum(floor), median(floor), minimum(ratio), median(ratio));
    plat::Forms::unloadAll();
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
