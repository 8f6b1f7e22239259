// The end-of-day history purge: the purge service deleting a year of Detail rows
// through its query, beside the sqlite3 shell running a bare DELETE of the same rows
// on an identical copy, with the pragmas of every program connection and the page
// cache the purge gives itself (kPurgeCacheKiB, 64 MiB) on both sides. Each round
// purges the next oldest year from both copies; the order of the two alternates.
// Times include opening the database, as the shell's do.
//   bench_eod_purge [years=3] [history symbols=1000] [rounds=2]   (rounds < years)
// Full size: bench_eod_purge 10 2000 5
#include "bench/BenchStats.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

namespace {

double shellDelete(const QString& db, const QString& sql)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    // The purge raises its connection's page cache to 64 MiB; the shell gets the same.
    p.start("sqlite3", bench::shellPragmas() + QStringList{"-cmd", "PRAGMA cache_size = -65536", db, sql});
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty()) std::fprintf(stderr, "sqlite3: %s\n", err.constData());
    return ms;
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
        double o = 0, s = 0;
        auto runOurs = [&] {
            QElapsedTimer t;
            t.start();
            auto db = plat::Database::open(ours);
            deleted = rk::DeleteSelectedRecords(*db, "SELECT * from Detail WHERE Transaction_date < ?", {cutoff}).deleted;
            db.reset();
            o = t.nsecsElapsed() / 1e6;
        };
        auto runShell = [&] { s = shellDelete(floor, "DELETE FROM Detail WHERE Transaction_date < '" + cutoff + "'"); };
        if (r % 2 == 0) { runOurs(); runShell(); } else { runShell(); runOurs(); }
        total += deleted;
        oursMs.push_back(o);
        floorMs.push_back(s);
        ratio.push_back(s / o);
        timeRatio.push_back(o / s);
        std::printf("round %d: %lld rows before %s: purge %8.1f ms (%9.0f rows/s)  bare DELETE %8.1f ms (%9.0f rows/s)\n",
                    r + 1, (long long)deleted, qPrintable(cutoff), o, deleted / o * 1000, s, deleted / s * 1000);
    }
    auto left = [](const QString& p) { return plat::Database::open(p)->scalar("SELECT count(*) FROM Detail").toLongLong(); };
    const qint64 a = left(ours), b = left(floor);
    if (a != b) std::fprintf(stderr, "row counts differ: %lld %lld\n", (long long)a, (long long)b);
    std::printf("%lld rows purged, %lld left in each copy\n", (long long)total, (long long)a);
    std::printf("purge       min %8.1f med %8.1f ms\n", bench::minimum(oursMs), bench::median(oursMs));
    std::printf("bare DELETE min %8.1f med %8.1f ms\n", bench::minimum(floorMs), bench::median(floorMs));
    std::printf("our rate / bare DELETE's: min %.2f median %.2f\n", bench::minimum(ratio), bench::median(ratio));
    std::printf("purge time / bare DELETE's (target at most 1.2): min %.2f median %.2f\n", bench::minimum(timeRatio),
                bench::median(timeRatio));
    return 0;
}
