// Times UpdateGrid over 2,000 and 10,000 watched U.S. symbols, from the call until
// the grid has laid out and painted once, and, in the same run and round by round,
// the floor: the engine's C API preparing the grid's own statement, stepping it to
// the end and reading every column of every row, with the program's connection
// and pragmas. Prints the figures per size and the ratio fill / floor (minimum and
// median over the rounds). Targets: the fill at most 2x that floor, and under 50 ms
// at 2,000 rows. BENCH_GRID_SPLIT=1 also prints each round's fill and paint parts.
//
// Then the header double-click sort, from the handler's call until the view has
// painted the sorted rows, beside its floor in the same round: a std::stable_sort
// of row indices by the symbols the grid holds, in the same direction. Targets: at
// most 3x the floor, and under 20 ms at 2,000 rows. The painted floor beside it: Qt's
// own table view over a bare model of the same texts, sorted the same way and timed
// until painted (painting alone is many times a bare sort). Last, a column drag (the move,
// Config\ColumnPositions written, painted), and the same drag followed by a refill,
// printed without a ratio (the engine has no part in a drag).
#include "ravenmark/watch/FlexGrid.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Database.h"
#include "platform/Runtime.h"
#include "platform/Forms.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 15;

using bench::median;
using bench::minimum;

void seed(plat::Database& db, int symbols)
{
    plat::Transaction t(db);
    const char* markets[] = {"NYSE", "NASDAQ", "AMEX", "OTC"};
    for (int i = 0; i < symbols; ++i) {
        const QString sym = QString("S%1X").arg(i, 5, 10, QChar('0'));
        db.execute("INSERT INTO Symbol VALUES (?, ?, ?, 'NONE')", {sym, "Company " + sym, markets[i % 4]});
        const double price = 10 + (i % 500) * 0.37;
        const double change = ((i % 7) - 3) * 0.125;
        db.execute("INSERT INTO Watch VALUES (?, 0, ?, 0, 999, '2026-12-10 15:59:00', ?, ?, ?, ?, ?, 0, 0, ' ', "
                   "'0', 0, 999999999)",
                   {sym, price, change, price - 0.5, price + 0.75, price - 0.8, double(1000 + i * 13)});
    }
    t.commit();
}

// The floor: the grid's statement through the C API, every column of every row read.
int bareQuery(sqlite3* h, const rk::GridQuery& q)
{
    const QByteArray sql = q.sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) return -1;
    for (int i = 0; i < q.params.size(); ++i) {
        const QByteArray t = q.params[i].toString().toUtf8();
        sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    int rows = 0;
    double sum = 0;
    size_t bytes = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: sum += double(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: sum += sqlite3_column_double(st, c); break;
            case SQLITE_TEXT:
                if (sqlite3_column_text(st, c)) bytes += size_t(sqlite3_column_bytes(st, c));
                break;
            default: break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(st);
    if (sum < 0 && bytes == 0) std::printf(" ");   // keeps the reads
    return rows;
}

using bench::PaintCounter;

// The painted floor of the sort: Qt's own table view over a bare model holding the
// grid's cell texts, sorted by the symbols with std::stable_sort and told of the new
// order, timed until the view has painted, in a window of the grid's size.
struct BareModel : QAbstractTableModel {
    std::vector<std::vector<QString>> rows;
    int cols = 0;
    int rowCount(const QModelIndex& = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return cols; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        return rows[size_t(i.row())][size_t(i.column())];
    }
    void sortBySymbol(bool ascending)
    {
        std::vector<int> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int k = rows[size_t(a)][0].compare(rows[size_t(b)][0]);
            return ascending ? k < 0 : k > 0;
        });
        emit layoutAboutToBeChanged();
        std::vector<std::vector<QString>> sorted;
        sorted.reserve(rows.size());
        for (int i : order) sorted.push_back(std::move(rows[size_t(i)]));
        rows.swap(sorted);
        emit layoutChanged();
    }
};

bool runSize(int symbols)
{
    QTemporaryDir dir;
    rk::gDB = bench::openPristineCopy(dir);
    if (!rk::gDB) return false;
    seed(*rk::gDB, symbols);

    auto* w = new rk::frmRK();
    w->resize(800, 600);
    w->show();
    w->chkStocks->setChecked(true);   // the U.S. view: one fill already
    rk::FlexGrid* grid = w->MSFlexGrid1;
    PaintCounter counter;
    grid->viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    const int shown = grid->rows() - 2;

    const rk::GridQuery q = rk::BuildGridQuery(w->gridView());
    sqlite3* h = rk::gDB->raw().getHandle();
    {
        // The floor runs the grid's statement alone: a fill, logged, must run no other.
        bench::StatementLog log(h);
        rk::UpdateGrid();
        QApplication::processEvents();
        const QByteArray own = q.sql.toUtf8();
        for (const std::string& sql : log.statements())
            if (sql != own.constData()) {
                std::fprintf(stderr, "the fill runs a statement the floor does not: %s\n", sql.c_str());
                return false;
            }
        if (log.statements().empty()) {
            std::fprintf(stderr, "the fill ran no statement\n");
            return false;
        }
    }

    std::vector<double> fill, floor, ratio;
    QElapsedTimer t;
    for (int round = 0; round < kRounds; ++round) {
        t.start();
        const int n = bareQuery(h, q);
        const double b = t.nsecsElapsed() / 1e6;
        if (n != shown) {
            std::fprintf(stderr, "the floor read %d rows, the grid shows %d\n", n, shown);
            return false;
        }

        counter.paints = 0;
        t.start();
        rk::UpdateGrid();
        const double u = t.nsecsElapsed() / 1e6;
        QElapsedTimer deadline;
        deadline.start();
        while (counter.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
        const double f = t.nsecsElapsed() / 1e6;
        if (qEnvironmentVariableIsSet("BENCH_GRID_SPLIT")) std::printf("   update %.2f ms, to paint %.2f ms\n", u, f - u);
        if (counter.paints == 0) {
            std::fprintf(stderr, "the grid never painted\n");
            return false;
        }
        floor.push_back(b);
        fill.push_back(f);
        ratio.push_back(f / b);
    }
    std::printf("%6d rows: fill to first paint min %6.2f ms, median %6.2f ms | grid's statement min %6.2f ms, median"
                " %6.2f ms | ratio min %.2f, median %.2f\n",
                shown, minimum(fill), median(fill), minimum(floor), median(floor), minimum(ratio), median(ratio));

    // Header double-click sort.
    auto waitPaint = [&] {
        QElapsedTimer deadline;
        deadline.start();
        while (counter.paints == 0 && deadline.elapsed() < 5000) QApplication::processEvents();
        return counter.paints > 0;
    };
    BareModel bare;
    bare.cols = grid->cols();
    for (int r = 2; r < grid->rows(); ++r) {
        std::vector<QString> cells;
        for (int c = 0; c < grid->cols(); ++c) cells.push_back(grid->textMatrix(r, c));
        bare.rows.push_back(std::move(cells));
    }
    QTableView bareView;
    bareView.setModel(&bare);
    bareView.resize(grid->size());
    bareView.show();
    PaintCounter bareCounter;
    bareView.viewport()->installEventFilter(&bareCounter);
    QApplication::processEvents();

    std::vector<double> sortT, sortFloor, sortRatio, handlerRatio, paintedFloor, paintedRatio;
    for (int round = 0; round < kRounds; ++round) {
        const bool ascending = w->GridSortOrder != 1;   // the direction the next double-click sorts
        std::vector<QString> values;
        values.reserve(size_t(grid->rows()));
        for (int r = 1; r < grid->rows(); ++r) values.push_back(grid->textMatrix(r, 0));
        std::vector<int> order(values.size());
        t.start();
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int k = values[size_t(a)].compare(values[size_t(b)]);
            return ascending ? k < 0 : k > 0;
        });
        const double b = t.nsecsElapsed() / 1e6;
        if (order.empty()) return false;

        grid->setCurrentCell(0, 0);
        QApplication::processEvents();
        counter.paints = 0;
        t.start();
        w->MSFlexGrid1_DblClick();
        const double handler = t.nsecsElapsed() / 1e6;
        if (!waitPaint()) {
            std::fprintf(stderr, "the sorted grid never painted\n");
            return false;
        }
        const double s = t.nsecsElapsed() / 1e6;
        if (qEnvironmentVariableIsSet("BENCH_GRID_SPLIT")) {
            QElapsedTimer p;
            p.start();
            grid->viewport()->repaint();
            const double main = p.nsecsElapsed() / 1e6;
            p.start();
            grid->frozenView()->viewport()->repaint();
            const double frozen = p.nsecsElapsed() / 1e6;
            std::printf("   sort handler %.3f ms, to paint %.3f ms; a bare repaint %.3f ms, of the symbols %.3f ms\n",
                        handler, s - handler, main, frozen);
        }
        const QString first = grid->textMatrix(2, 0), last = grid->textMatrix(grid->rows() - 1, 0);
        if (grid->textMatrix(1, 0) != "" || (ascending ? first > last : first < last)) {
            std::fprintf(stderr, "the grid is not sorted\n");
            return false;
        }
        bareCounter.paints = 0;
        t.start();
        bare.sortBySymbol(ascending);
        QElapsedTimer bareDeadline;
        bareDeadline.start();
        while (bareCounter.paints == 0 && bareDeadline.elapsed() < 5000) QApplication::processEvents();
        const double bp = t.nsecsElapsed() / 1e6;
        paintedFloor.push_back(bp);
        paintedRatio.push_back(s / bp);
        sortFloor.push_back(b);
        sortT.push_back(s);
        sortRatio.push_back(s / b);
        handlerRatio.push_back(handler / b);
    }
    std::printf("%6d rows: header sort to paint min %6.2f ms, median %6.2f ms | floor min %6.3f ms, median %6.3f ms"
                " | ratio min %.2f, median %.2f (the handler alone, before painting: min %.2f, median %.2f)\n",
                shown, minimum(sortT), median(sortT), minimum(sortFloor), median(sortFloor), minimum(sortRatio),
                median(sortRatio), minimum(handlerRatio), median(handlerRatio));
    std::printf("%6d rows: beside a bare table view sorted and painted: min %6.2f ms, median %6.2f ms"
                " | ratio min %.2f, median %.2f\n",
                shown, minimum(paintedFloor), median(paintedFloor), minimum(paintedRatio), median(paintedRatio));

    // Column drag: "Change" onto the first quote column and back.
    std::vector<double> drag, dragRefill;
    for (int round = 0; round < kRounds; ++round) {
        const int from = round % 2 ? 1 : 2, to = round % 2 ? 2 : 1;
        counter.paints = 0;
        t.start();
        grid->setRedraw(false);
        grid->moveColumn(from, to);
        grid->setRedraw(true);
        w->SaveColumnPositions();
        if (!waitPaint()) return false;
        const double d = t.nsecsElapsed() / 1e6;
        counter.paints = 0;
        rk::UpdateGrid();
        if (!waitPaint()) return false;
        const double dr = t.nsecsElapsed() / 1e6;
        drag.push_back(d);
        dragRefill.push_back(dr);
    }
    std::printf("%6d rows: column drag to paint min %6.2f ms, median %6.2f ms (with the refill min %6.2f, median"
                " %6.2f ms) | no ratio: the engine has no part in a drag, so it has no floor\n",
                shown, minimum(drag), median(drag), minimum(dragRefill), median(dragRefill));
    plat::Forms::unload(w);
    delete w;
    rk::gDB->close();
    rk::gDB.reset();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    rk::gAppName = "Ravenmark";
    rk::SaveSetting("Config", "View", "M");
    rk::SaveSetting("Config", "ColumnPositions", rk::DefaultColumnPositions());
    rk::SaveSetting("Config", "RealtimeSymbols", "2,S00001X,S00002X,");
    rk::SaveSetting("Config", "VaryRowColor", "1");

    std::printf("watch grid fill beside the bare statement, %d rounds, %u cores (targets: ratio <= 2, "
                "2,000 rows under 50 ms)\n",
                kRounds, std::thread::hardware_concurrency());
    for (int symbols : {2000, 10000})
        if (!runSize(symbols)) return 1;
    return 0;
}
