// Times one recalculation of the portfolio window on a portfolio of 500 positions
// (500 symbols, each with its latest price): the positions read again, the grid
// refilled, the selected position and the summary shown, until the grid has painted.
// In the same run and round by round, the floor: the engine's C API running the
// statement that reads the same rows (the positions joined with their symbols and
// latest prices, in the grid's order) and the portfolio's cash, on the program's
// connection with its pragmas. Prints min and median of both and of the ratio.
// Target: under 20 ms.
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/frmPortfolio.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Runtime.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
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

int floorQueries(sqlite3* h)
{
    int n = bench::readRows(h,
                       "SELECT p.rowid, p.Ticker_symbol, p.Purchase_date, p.Purchase_shares, p.Purchase_price, "
                       "p.Purchase_commission, w.Ticker_symbol IS NOT NULL, w.Current_price, w.Date_time "
                       "FROM Portfolio AS p JOIN Symbol AS s ON s.Ticker_symbol = p.Ticker_symbol "
                       "LEFT JOIN Watch AS w ON w.Ticker_symbol = p.Ticker_symbol "
                       "WHERE p.PortfName = ? ORDER BY p.Ticker_symbol, p.Purchase_date",
                       "Growth");
    n += bench::readRows(h, "SELECT COUNT(*) FROM Portf WHERE PortfolioName = ?", "Growth");
    n += bench::readRows(h, "SELECT PortfolioCash FROM Portf WHERE PortfolioName = ?", "Growth");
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

    std::vector<double> recalc, floor, ratio;
    QElapsedTimer t;
    for (int round = 0; round < kRounds; ++round) {
        t.start();
        floorQueries(h);
        const double b = t.nsecsElapsed() / 1e6;

        PaintCounter counter;
        w->MSFlexGrid1->viewport()->installEventFilter(&counter);
        t.start();
        w->Recalculate();
        QElapsedTimer deadline;
        deadline.start();
        while (counter.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
        const double r = t.nsecsElapsed() / 1e6;
        w->MSFlexGrid1->viewport()->removeEventFilter(&counter);
        if (counter.paints == 0 || w->gridModel()->gridRows() != kPositions + 2 || w->txtGrandValue->text().isEmpty()) {
            std::fprintf(stderr, "the window did not show the positions\n");
            return 1;
        }
        floor.push_back(b);
        recalc.push_back(r);
        ratio.push_back(r / b);
    }
    std::printf("Portfolio recalculation, %d positions, %d rounds, %u cores (target: under 20 ms)\n", kPositions,
                kRounds, std::thread::hardware_concurrency());
    std::printf("recalculation to paint min %6.2f ms, median %6.2f ms | floor min %6.3f ms, median %6.3f ms"
                " | ratio min %.1f, median %.1f\n",
                minimum(recalc), median(recalc), minimum(floor), median(floor), minimum(ratio), median(ratio));
    plat::Forms::unloadAll();
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
