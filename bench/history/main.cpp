// Times the History tab of Symbol Properties for a ticker with 10 years of daily rows
// (2,520 days) and one with 40 years (10,080 days), round by round beside the floor:
// the engine's C API running the same ordered statements over the same rows, on the
// program's connection with its pragmas.
//  - fill: the grid's refill (UpdateHistoryGrid) up to the grid's repaint, beside the
//    statements the fill runs (the first window of days, newest first, and for a
//    history longer than one window the oldest day).
//  - all: every day read into the grid (the fill, then each further window as the
//    view scrolls to the end), beside the one ordered query of every day.
//  - open: Symbol Properties opened on the History tab, from the call until the
//    grid has painted once (the whole window's load), beside the fill's statements.
// Prints min and median of the times and of the ratios. Target: open under 20 ms
// for 10 years; the grid's work no more than 3x the bare query.
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/HistoryGrid.h"
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Runtime.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;
using bench::median;
using bench::minimum;

int seedTicker(plat::Database& db, const char* ticker, int days)
{
    db.execute("INSERT INTO Symbol VALUES (?, 'Bench company', 'NYSE', 'NONE')", {ticker});
    QDate d = QDate(2026, 12, 10).addDays(-days * 7 / 5 - 10);
    int n = 0;
    for (; n < days; d = d.addDays(1)) {
        if (d.dayOfWeek() > 5) continue;
        const double p = 100 + (n % 97) * 0.5;
        db.execute("INSERT INTO Detail VALUES (?, ?, ?, ?, ?, ?, ?)", {ticker, d, p + 1, p - 1, p, p + 0.25, 1e6 + n});
        ++n;
    }
    return n;
}

const char* const kOrdered = "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE "
                             "Ticker_symbol = ?1 ORDER BY Transaction_date DESC";
const char* const kWindowed = "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE "
                              "Ticker_symbol = ?1 ORDER BY Transaction_date DESC LIMIT ?2";
const char* const kOldest = "SELECT Transaction_date FROM Detail WHERE Ticker_symbol = ?1 ORDER BY "
                            "Transaction_date LIMIT 1";

// The statements of one fill.
int fillFloor(sqlite3* h, const char* ticker, int days)
{
    int n = bench::readRows(h, kWindowed, ticker, rk::HistoryModel::kWindow);
    if (days >= rk::HistoryModel::kWindow) n += bench::readRows(h, kOldest, ticker, 0);
    return n;
}

using bench::PaintCounter;

struct Figures {
    std::vector<double> time, floor, ratio;
    void add(double t, double f)
    {
        time.push_back(t);
        floor.push_back(f);
        ratio.push_back(t / f);
    }
    void print(const char* what) const
    {
        std::printf("  %-5s min %7.3f ms, median %7.3f ms | floor min %6.3f ms, median %6.3f ms | ratio min %.2f, "
                    "median %.2f\n",
                    what, minimum(time), median(time), minimum(floor), median(floor), minimum(ratio), median(ratio));
    }
};

bool waitPaint(PaintCounter& c)
{
    QElapsedTimer deadline;
    deadline.start();
    while (c.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
    return c.paints > 0;
}

int run(const char* ticker, int days)
{
    sqlite3* h = rk::gDB->raw().getHandle();
    Figures open, fill, all;
    QElapsedTimer t;
    for (int round = 0; round < kRounds; ++round) {
        // Open on the History tab, up to the grid's first paint.
        t.start();
        fillFloor(h, ticker, days);
        const double floorFill = t.nsecsElapsed() / 1e6;
        PaintCounter counter;
        t.start();
        rk::WatchPropertiesContext ctx;
        ctx.ticker = ticker;
        ctx.tab = rk::TabHistory;
        auto* w = rk::ShowWatchProperties(ctx);
        if (!w) return 1;
        w->MSFlexGrid1->viewport()->installEventFilter(&counter);
        if (!waitPaint(counter)) return 1;
        open.add(t.nsecsElapsed() / 1e6, floorFill);
        const int shown = w->MSFlexGrid1->rows() - 2;
        if (shown != std::min(days, int(rk::HistoryModel::kWindow))) {
            std::fprintf(stderr, "the grid shows %d days of %d\n", shown, days);
            return 1;
        }

        // The refill of the settled window (as after Apply), up to the grid's repaint.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        t.start();
        fillFloor(h, ticker, days);
        const double floorRefill = t.nsecsElapsed() / 1e6;
        t.start();
        rk::UpdateHistoryGrid();
        w->MSFlexGrid1->viewport()->repaint();
        fill.add(t.nsecsElapsed() / 1e6, floorRefill);

        // Every day, window by window.
        t.start();
        bench::readRows(h, kOrdered, ticker, 0);
        const double floorAll = t.nsecsElapsed() / 1e6;
        t.start();
        rk::UpdateHistoryGrid();
        auto* model = w->MSFlexGrid1->historyModel();
        while (model->canFetchMore({})) model->fetchMore({});
        w->MSFlexGrid1->viewport()->repaint();
        all.add(t.nsecsElapsed() / 1e6, floorAll);
        if (w->MSFlexGrid1->rows() - 2 != days) {
            std::fprintf(stderr, "the grid read %d days of %d\n", w->MSFlexGrid1->rows() - 2, days);
            return 1;
        }
        w->MSFlexGrid1->viewport()->removeEventFilter(&counter);
    }
    std::printf("%s: %d days (%d years), %d rounds\n", ticker, days, days / 252, kRounds);
    open.print("open");
    fill.print("fill");
    all.print("all");
    plat::Forms::unloadAll();
    QApplication::processEvents();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    rk::gAppName = "Ravenmark";
    rk::SaveSetting("Config", "RealtimeSymbols", "0,");
    plat::Forms::registerFactory("frmWatchProperties", [] { return new rk::frmWatchProperties(); });

    QTemporaryDir dir;
    rk::gDB = bench::openPristineCopy(dir);
    if (!rk::gDB) return 1;
    int ten = 0, forty = 0;
    {
        plat::Transaction t(*rk::gDB);
        ten = seedTicker(*rk::gDB, "IBM", 2520);
        forty = seedTicker(*rk::gDB, "GE", 10080);
        t.commit();
    }
    std::printf("History tab, %d cores; targets: open under 20 ms for 10 years, grid work within 3x the bare query\n",
                QThread::idealThreadCount());
    if (run("IBM", ten) || run("GE", forty)) {
        std::fprintf(stderr, "benchmark failed\n");
        return 1;
    }
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
