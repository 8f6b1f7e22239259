// The end-of-day history purge: the purge service deleting a year of Detail rows
// through its query, beside the floor on an identical copy: the engine's C API
// opening the copy with the statements and pragmas every program connection runs and
// the checkpoints of a long writer's connection (as the purge is), then running every
// statement of that round's logged purge in its order with its bound values written
// in (the rowid read, the page cache raised and restored, each transaction and each
// stretch of rowids deleted, the same commits), then the purge's closing checkpoint.
// The two copies' rows are compared after each round. The purge runs first in each
// round (the floor replays its log). Times include opening and closing the database.
//   bench_eod_purge [years=3] [history symbols=1000] [rounds=2]   (rounds < years)
// Full size: bench_eod_purge 10 2000 5
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "bench/Replay.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// The floor: the copy opened as a long writer's connection (bench::openAsProgram),
// the purge's statements in their order, the long write's closing checkpoint, the
// copy closed. The time in ms; a negative time when a statement fails.
double bareReplay(const QString& path, const std::vector<std::string>& statements)
{
    QElapsedTimer t;
    t.start();
    sqlite3* h = bench::openAsProgram(path);
    if (!h) return -1;
    bool ok = true;
    for (const std::string& sql : statements) {
        if (bench::readRows(h, sql.c_str()) < 0 || sqlite3_errcode(h) != SQLITE_OK) {
            std::fprintf(stderr, "floor: %s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(h));
            ok = false;
            break;
        }
    }
    bench::endLongWrite(h);
    sqlite3_close(h);
    const double ms = t.nsecsElapsed() / 1e6;
    return ok ? ms : -ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int years = argc > 1 ? std::max(2, atoi(argv[1])) : 3;
    const int symbols = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const int rounds = argc > 3 ? std::clamp(atoi(argv[3]), 1, years - 1) : std::min(2, years - 1);
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db");
    const bench::EodHistory h = bench::buildEodHistory(GLB_PRISTINE_DB, seed, years, symbols, symbols);
    const QString ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db");
    QFile::copy(seed, ours);
    QFile::rename(seed, floor);
    std::printf("%d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());

    std::vector<double> oursMs, floorMs, ratio, timeRatio;
    qint64 total = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString cutoff = plat::isoDate(h.first.addYears(r + 1));
        qint64 deleted = 0;
        double o = 0;
        std::vector<std::string> statements;
        {
            QElapsedTimer t;
            t.start();
            auto db = plat::Database::open(ours);
            {
                bench::OrderedLog log(db->raw().getHandle());
                deleted = rk::DeleteSelectedRecords(*db, "SELECT * from Detail WHERE Transaction_date < ?", {cutoff}).deleted;
                statements = log.statements();
            }
            db.reset();
            o = t.nsecsElapsed() / 1e6;
        }
        const double s = bareReplay(floor, statements);
        if (s < 0) return 1;
        int commits = 0;
        for (const std::string& sql : statements) commits += sql == "COMMIT";
        total += deleted;
        oursMs.push_back(o);
        floorMs.push_back(s);
        ratio.push_back(s / o);
        timeRatio.push_back(o / s);
        std::printf("round %d: %lld rows before %s: purge %8.1f ms (%9.0f rows/s)  floor %8.1f ms (%9.0f rows/s)  "
                    "[%d statements, %d commits]\n",
                    r + 1, (long long)deleted, qPrintable(cutoff), o, deleted / o * 1000, s, deleted / s * 1000,
                    int(statements.size()), commits);
        auto rows = [](const QString& p) { return plat::Database::open(p)->scalar("SELECT count(*) FROM Detail").toLongLong(); };
        if (rows(ours) != rows(floor)) std::fprintf(stderr, "round %d: the two copies keep different rows\n", r + 1);
    }
    auto left = [](const QString& p) { return plat::Database::open(p)->scalar("SELECT count(*) FROM Detail").toLongLong(); };
    const qint64 a = left(ours), b = left(floor);
    if (a != b) std::fprintf(stderr, "row counts differ: %lld %lld\n", (long long)a, (long long)b);
    std::printf("%lld rows purged, %lld left in each copy\n", (long long)total, (long long)a);
    std::printf("purge       min %8.1f med %8.1f ms\n", bench::minimum(oursMs), bench::median(oursMs));
    std::printf("floor       min %8.1f med %8.1f ms\n", bench::minimum(floorMs), bench::median(floorMs));
    std::printf("our rate / the floor's:  min %.2f median %.2f\n", bench::minimum(ratio), bench::median(ratio));
    std::printf("purge time / the floor's (target at most 1.2): min %.2f median %.2f\n", bench::minimum(timeRatio),
                bench::median(timeRatio));
    return 0;
}
