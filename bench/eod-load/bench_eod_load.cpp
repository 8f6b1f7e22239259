// The day's quote file load: a file of `fileSymbols` U.S. quote lines, in no ticker
// order (as a day's file across markets arrives), loaded into a Detail that already
// holds years of history, beside the sqlite3 shell's .import of the same rows
// (already in the table's column order, dates already ISO) sorted by ticker, as the
// load sorts them, into an identical copy of the database, with the pragmas of every
// program connection: the bare engine inserting the same rows in the same order.
// Each round loads the next day into both copies; the order of the two alternates.
// Times include opening the database, as the shell's do.
//   bench_eod_load [years=1] [history symbols=2000] [file symbols=20000] [rounds=5] [only=load|shell]
//   ("only" runs one side, for profiling; the ratios then mean nothing)
// Full size: bench_eod_load 10 2000 20000 5
#include "bench/BenchStats.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

// CPU seconds (user and system) of this process or of its finished children.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Files { QString quotes, sortedCsv; };

// The day's file for the load and the same rows as CSV, in the load's order, for the shell.
Files writeDay(const QString& dir, const QDate& day, int fileSymbols, unsigned seed)
{
    std::vector<int> order(fileSymbols);
    for (int i = 0; i < fileSymbols; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    const QString stem = dir + "/" + day.toString("yyyyMMdd");
    Files f{stem + ".txt", stem + "-sorted.csv"};
    QFile q(f.quotes);
    q.open(QIODevice::WriteOnly);
    const QByteArray us = day.toString("M/d/yyyy").toLatin1(), iso = plat::isoDate(day).toLatin1();
    QByteArray qb, cb;
    for (int s : order) {
        const QByteArray sym = bench::eodSymbol(s).toLatin1();
        const double p = 10 + (s % 97) + (seed % 13) * 0.01;
        const QByteArray last = QByteArray::number(p), open = QByteArray::number(p - 0.1),
                         high = QByteArray::number(p + 0.5), low = QByteArray::number(p - 0.5),
                         vol = QByteArray::number(1000 + s);
        qb += "\"" + sym + "\"," + last + ",\"" + us + "\",\"4:01PM\",+0.25," + open + "," + high + "," + low + "," + vol + "\r\n";
        cb += sym + "," + iso + "," + high + "," + low + "," + open + "," + last + "," + vol + "\n";
    }
    q.write(qb);
    QList<QByteArray> rows = cb.split('\n');
    rows.removeAll(QByteArray());
    std::sort(rows.begin(), rows.end());
    QFile sorted(f.sortedCsv);
    sorted.open(QIODevice::WriteOnly);
    sorted.write(rows.join('\n') + '\n');
    return f;
}

double shellImport(const QString& db, const QString& csv, const QStringList& extra, double& cpuMs)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start("sqlite3", bench::shellPragmas() + extra + QStringList{db, ".import --csv " + csv + " Detail"});
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    cpuMs = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) * 1000;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty()) std::fprintf(stderr, "sqlite3: %s\n", err.constData());
    return ms;
}

qint64 rowsOf(const QString& path)
{
    auto db = plat::Database::open(path);
    return db->scalar("SELECT count(*) FROM Detail").toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int years = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const int historySymbols = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
    const int fileSymbols = argc > 3 ? std::max(historySymbols, atoi(argv[3])) : 20000;
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    const QString only = argc > 5 ? QString(argv[5]) : QString();
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db");
    const bench::EodHistory h = bench::buildEodHistory(GLB_PRISTINE_DB, seed, years, historySymbols, fileSymbols);
    const QString ours = dir.filePath("ours.db"), floorSorted = dir.filePath("floor-sorted.db");
    for (const QString& p : {ours, floorSorted}) QFile::copy(seed, p);
    QFile::remove(seed);
    std::printf("%d rounds of a %d-line day file, %u cores\n", rounds, fileSymbols, std::thread::hardware_concurrency());

    std::vector<double> oursMs, cacheMs, ratioCache, cpuRatio;
    QDate day = h.last;
    for (int r = 0; r < rounds; ++r) {
        day = bench::nextWeekday(day);
        const Files f = writeDay(dir.path(), day, fileSymbols, unsigned(r + 1));
        double o = 0, sc = 0, oCpu = 0, scCpu = 0;
        int stored = 0;
        QString split;
        auto runOurs = [&] {
            if (only == "shell") return;
            const double cpu0 = cpuSeconds(RUSAGE_SELF);
            QElapsedTimer t;
            t.start();
            auto db = plat::Database::open(ours);
            const double opened = t.nsecsElapsed() / 1e6;
            stored = rk::LoadQuoteFileInto(*db, f.quotes, false).stored;
            const double loaded = t.nsecsElapsed() / 1e6;
            db.reset();
            o = t.nsecsElapsed() / 1e6;
            oCpu = (cpuSeconds(RUSAGE_SELF) - cpu0) * 1000;
            split = QString("open %1 + load %2 + close %3 ms").arg(opened, 0, 'f', 1).arg(loaded - opened, 0, 'f', 1).arg(o - loaded, 0, 'f', 1);
        };
        auto runShellCache = [&] { if (only == "load") return; sc = shellImport(floorSorted, f.sortedCsv, {}, scCpu); };
        const std::function<void()> runs[] = {runOurs, runShellCache};
        for (int k = 0; k < 2; ++k) runs[(r + k) % 2]();
        if (stored != fileSymbols) std::fprintf(stderr, "round %d: the load stored %d of %d rows\n", r, stored, fileSymbols);
        oursMs.push_back(o);
        cacheMs.push_back(sc);
        ratioCache.push_back(sc / o);
        cpuRatio.push_back(scCpu / oCpu);
        std::printf("round %d: load %7.1f ms (%8.0f rows/s, cpu %6.1f ms)  shell .import of the sorted rows %7.1f ms "
                    "(%8.0f rows/s, cpu %6.1f ms)  [%s]\n",
                    r + 1, o, fileSymbols / o * 1000, oCpu, sc, fileSymbols / sc * 1000, scCpu, qPrintable(split));
        QFile::remove(f.sortedCsv);
    }
    const qint64 a = rowsOf(ours), c = rowsOf(floorSorted);
    if (a != c) std::fprintf(stderr, "row counts differ: %lld %lld\n", (long long)a, (long long)c);
    std::printf("Detail now holds %lld rows in each copy\n", (long long)a);
    std::printf("load       min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(oursMs), bench::median(oursMs),
                fileSymbols / bench::median(oursMs) * 1000);
    std::printf("shell      min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(cacheMs), bench::median(cacheMs),
                fileSymbols / bench::median(cacheMs) * 1000);
    std::printf("our rate / shell's:       min %.2f median %.2f\n", bench::minimum(ratioCache), bench::median(ratioCache));
    std::printf("shell's cpu time / ours:  min %.2f median %.2f\n", bench::minimum(cpuRatio), bench::median(cpuRatio));
    return 0;
}
