// The day's quote file load: a file of `fileSymbols` U.S. quote lines, in no ticker
// order (as a day's file across markets arrives), loaded into a Detail that already
// holds years of history, beside the sqlite3 shell's .import of the same rows
// (already in the table's column order, dates already ISO) into an identical copy
// of the database, with the pragmas of every program connection. A second floor
// gives the shell the same rows sorted by ticker, as the load sorts them: the bare
// engine doing exactly the load's inserts. Each round loads
// the next day into every copy; the order of the runs rotates. Times include opening
// the database, as the shell's do.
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

struct Files { QString quotes, csv, sortedCsv; };

// The day's file for the load and the same rows as CSV for the shell.
Files writeDay(const QString& dir, const QDate& day, int fileSymbols, unsigned seed)
{
    std::vector<int> order(fileSymbols);
    for (int i = 0; i < fileSymbols; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    const QString stem = dir + "/" + day.toString("yyyyMMdd");
    Files f{stem + ".txt", stem + ".csv", stem + "-sorted.csv"};
    QFile q(f.quotes), c(f.csv);
    q.open(QIODevice::WriteOnly);
    c.open(QIODevice::WriteOnly);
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
    c.write(cb);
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
    const QString ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db"), floorSorted = dir.filePath("floor-sorted.db");
    for (const QString& p : {ours, floor, floorSorted}) QFile::copy(seed, p);
    QFile::remove(seed);
    std::printf("%d rounds of a %d-line day file, %u cores\n", rounds, fileSymbols, std::thread::hardware_concurrency());

    std::vector<double> oursMs, floorMs, cacheMs, ratio, ratioCache, cpuRatio;
    QDate day = h.last;
    for (int r = 0; r < rounds; ++r) {
        day = bench::nextWeekday(day);
        const Files f = writeDay(dir.path(), day, fileSymbols, unsigned(r + 1));
        double o = 0, s = 0, sc = 0, oCpu = 0, sCpu = 0, scCpu = 0;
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
        auto runShell = [&] { if (only == "load") return; s = shellImport(floor, f.csv, {}, sCpu); };
        auto runShellCache = [&] { if (only == "load") return; sc = shellImport(floorSorted, f.sortedCsv, {}, scCpu); };
        const std::function<void()> runs[] = {runOurs, runShell, runShellCache};
        for (int k = 0; k < 3; ++k) runs[(r + k) % 3]();
        if (stored != fileSymbols) std::fprintf(stderr, "round %d: the load stored %d of %d rows\n", r, stored, fileSymbols);
        oursMs.push_back(o);
        floorMs.push_back(s);
        cacheMs.push_back(sc);
        ratio.push_back(s / o);
        ratioCache.push_back(sc / o);
        cpuRatio.push_back(sCpu / oCpu);
        std::printf("round %d: load %7.1f ms (%8.0f rows/s, cpu %6.1f ms)  shell .import %7.1f ms (%8.0f rows/s, cpu %6.1f ms)  "
                    "shell .import sorted %7.1f ms (cpu %6.1f ms)  [%s]\n",
                    r + 1, o, fileSymbols / o * 1000, oCpu, s, fileSymbols / s * 1000, sCpu, sc, scCpu, qPrintable(split));
        QFile::remove(f.csv);
        QFile::remove(f.sortedCsv);
    }
    const qint64 a = rowsOf(ours), b = rowsOf(floor), c = rowsOf(floorSorted);
    if (a != b || a != c) std::fprintf(stderr, "row counts differ: %lld %lld %lld\n", (long long)a, (long long)b, (long long)c);
    std::printf("Detail now holds %lld rows in each copy\n", (long long)a);
    std::printf("load       min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(oursMs), bench::median(oursMs),
                fileSymbols / bench::median(oursMs) * 1000);
    std::printf("shell      min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(floorMs), bench::median(floorMs),
                fileSymbols / bench::median(floorMs) * 1000);
    std::printf("shell, sorted min %5.1f med %7.1f ms\n", bench::minimum(cacheMs), bench::median(cacheMs));
    std::printf("our rate / shell's:                 min %.2f median %.2f\n", bench::minimum(ratio), bench::median(ratio));
    std::printf("shell's cpu time / ours:            min %.2f median %.2f\n", bench::minimum(cpuRatio), bench::median(cpuRatio));
    std::printf("our rate / shell's on sorted rows:  min %.2f median %.2f\n", bench::minimum(ratioCache),
                bench::median(ratioCache));
    return 0;
}
