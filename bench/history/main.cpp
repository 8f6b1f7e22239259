// Times the History tab of Symbol Properties for a ticker with 10 years of daily rows
// (2,520 days) and one with 40 years (10,080 days), round by round beside the floor:
// the engine's C API running the same statements over the same rows, on the program's
// connection with its pragmas. Each floor's statements are checked against a logged
// run of the work it stands beside (the same statements, the same bound values, in
// the same order).
//  - fill: the grid's refill (UpdateHistoryGrid) up to the grid's repaint, beside the
//    statements the fill runs (the first window of days, newest first, and for a
//    history longer than one window the oldest day).
//  - all: every day read into the grid (the fill, then each further window as the
//    view scrolls to the end), beside the fill's statements and then each window's
//    statement, bound to the last day of the window before it.
//  - open: Symbol Properties opened on the History tab, from the call until the
//    grid has painted once (the whole window's load), beside every statement a
//    logged open runs, in its order, with its bound values written in.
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
#include <string>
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

const char* const kWindowed = "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE "
                              "Ticker_symbol = ?1 ORDER BY Transaction_date DESC LIMIT ?2";
const char* const kWindowedBefore = "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE "
                                    "Ticker_symbol = ?1 AND Transaction_date < ?3 ORDER BY Transaction_date DESC LIMIT ?2";
const char* const kOldest = "SELECT Transaction_date FROM Detail WHERE Ticker_symbol = ?1 ORDER BY "
                            "Transaction_date LIMIT 1";

// The statements of one fill.
int fillFloor(sqlite3* h, const char* ticker, int days)
{
    int n = bench::readRows(h, kWindowed, ticker, rk::HistoryModel::kWindow);
    if (days >= rk::HistoryModel::kWindow) n += bench::readRows(h, kOldest, ticker, 0);
    return n;
}

// One window of days, every value touched as bench::readRows touches it, bound to the
// last day of the window before (`before`, empty for the first); `before` becomes the
// last day read. The days read; -1 when the statement does not prepare.
int readWindow(sqlite3* h, const char* ticker, std::string& before)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, before.empty() ? kWindowed : kWindowedBefore, -1, &st, nullptr) != SQLITE_OK) return -1;
    sqlite3_bind_text(st, 1, ticker, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, rk::HistoryModel::kWindow);
    if (!before.empty()) sqlite3_bind_text(st, 3, before.data(), int(before.size()), SQLITE_TRANSIENT);
    int rows = 0;
    double sum = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) sum += sqlite3_column_bytes(st, c);
            else sum += sqlite3_column_double(st, c);
        }
        before.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
        ++rows;
    }
    sqlite3_finalize(st);
    if (sum < 0) std::printf(" ");   // the values are used
    return rows;
}

// Every day, as the grid reads them: the fill (the first window, and the oldest day
// when the window is full), then window after window, each bound to the last day of
// the one before, until a window comes back short.
int allFloor(sqlite3* h, const char* ticker)
{
    std::string last;
    int got = readWindow(h, ticker, last);
    int n = got;
    if (got == rk::HistoryModel::kWindow) bench::readRows(h, kOldest, ticker, 0);
    while (got == rk::HistoryModel::kWindow) {
        got = readWindow(h, ticker, last);
        n += got;
    }
    return n;
}

// The statements of a logged run, replayed: each prepared with its bound values
// written in and stepped to its end, every value touched. False when one fails.
bool replay(sqlite3* h, const std::vector<std::string>& statements)
{
    for (const std::string& sql : statements)
        if (bench::readRows(h, sql.c_str()) < 0) return false;
    return true;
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
    // The floors' statements beside a logged run of the work: an open, and every day
    // read into its grid after a refill.
    std::vector<std::string> openStatements, allStatements, allFloorStatements;
    {
        bench::OrderedLog log(h);
        rk::WatchPropertiesContext ctx;
        ctx.ticker = ticker;
        ctx.tab = rk::TabHistory;
        auto* w = rk::ShowWatchProperties(ctx);
        if (!w) return 1;
        PaintCounter counter;
        w->MSFlexGrid1->viewport()->installEventFilter(&counter);
        if (!waitPaint(counter)) return 1;
        w->MSFlexGrid1->viewport()->removeEventFilter(&counter);
        openStatements = log.statements();
    }
    for (const std::string& sql : openStatements)
        if (sql.rfind("SELECT", 0) != 0 && sql.rfind("PRAGMA", 0) != 0) {
            std::fprintf(stderr, "the open runs a statement the floor would not replay as it is: %s\n", sql.c_str());
            return 1;
        }
    {
        auto* w = plat::Forms::findAs<rk::frmWatchProperties>("frmWatchProperties");
        bench::OrderedLog log(h);
        rk::UpdateHistoryGrid();
        auto* model = w->MSFlexGrid1->historyModel();
        while (model->canFetchMore({})) model->fetchMore({});
        allStatements = log.statements();
    }
    {
        bench::OrderedLog log(h);
        if (allFloor(h, ticker) != days) {
            std::fprintf(stderr, "the floor of every day read other rows\n");
            return 1;
        }
        allFloorStatements = log.statements();
    }
    if (allFloorStatements != allStatements) {
        std::fprintf(stderr, "the floor of every day runs other statements than the grid; the grid's:\n");
        for (const std::string& sql : allStatements) std::fprintf(stderr, "  %s\n", sql.c_str());
        return 1;
    }
    plat::Forms::unloadAll();
    QApplication::processEvents();
    for (int round = 0; round < kRounds; ++round) {
        // Open on the History tab, up to the grid's first paint.
        t.start();
        if (!replay(h, openStatements)) return 1;
        const double floorOpen = t.nsecsElapsed() / 1e6;
        PaintCounter counter;
        t.start();
        rk::WatchPropertiesContext ctx;
        ctx.ticker = ticker;
        ctx.tab = rk::TabHistory;
        auto* w = rk::ShowWatchProperties(ctx);
        if (!w) return 1;
        w->MSFlexGrid1->viewport()->installEventFilter(&counter);
        if (!waitPaint(counter)) return 1;
        open.add(t.nsecsElapsed() / 1e6, floorOpen);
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
        allFloor(h, ticker);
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
    std::printf("%s: %d days (%d years), %d rounds; the open's floor replays its %d statements, every day's its %d\n",
                ticker, days, days / 252, kRounds, int(openStatements.size()), int(allStatements.size()));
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
