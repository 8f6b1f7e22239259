// The day's quote file load: a file of `fileSymbols` U.S. quote lines, in no ticker
// order (as a day's file across markets arrives), loaded into a Detail that already
// holds years of history, beside the floor on an identical copy of the database: the
// engine's C API opening the copy with the statements and pragmas every program
// connection runs, then running every statement of that round's logged load in its
// order, each prepared once and bound with the logged values (the same
// insert-or-update of the same rows in the same order, the same BEGIN IMMEDIATE and
// the same commits at the load's writer turns), then closing the copy. The timed
// load keeps only the order of its statements; an untimed load of the same file into
// a third identical copy, just before, gives their values. The day's rows of the
// copies are compared after each round. The load runs before the floor in each round
// (the floor replays its log). Times include opening and closing the database.
//   bench_eod_load [years=1] [history symbols=2000] [file symbols=20000] [rounds=5]
// Full size: bench_eod_load 10 2000 20000 5
#include "bench/BenchStats.h"
#include "bench/Replay.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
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

// The day's file for the load.
QString writeDay(const QString& dir, const QDate& day, int fileSymbols, unsigned seed)
{
    std::vector<int> order(fileSymbols);
    for (int i = 0; i < fileSymbols; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    const QString path = dir + "/" + day.toString("yyyyMMdd") + ".txt";
    QFile q(path);
    q.open(QIODevice::WriteOnly);
    const QByteArray us = day.toString("M/d/yyyy").toLatin1();
    QByteArray qb;
    for (int s : order) {
        const QByteArray sym = bench::eodSymbol(s).toLatin1();
        const double p = 10 + (s % 97) + (seed % 13) * 0.01;
        qb += "\"" + sym + "\"," + QByteArray::number(p) + ",\"" + us + "\",\"4:01PM\",+0.25," + QByteArray::number(p - 0.1)
              + "," + QByteArray::number(p + 0.5) + "," + QByteArray::number(p - 0.5) + "," + QByteArray::number(1000 + s)
              + "\r\n";
    }
    q.write(qb);
    return path;
}

// The floor: the copy opened as every program connection opens it, the load's
// statements in their order, the copy closed. The time in ms; negative when a
// statement fails.
double bareReplay(const QString& path, bench::Replay& replay)
{
    QElapsedTimer t;
    t.start();
    sqlite3* h = bench::openAsProgram(path);
    if (!h) return -1;
    const bool ok = replay.run(h) >= 0;
    replay.finish();
    bench::endLongWrite(h);
    sqlite3_close(h);
    const double ms = t.nsecsElapsed() / 1e6;
    return ok ? ms : -ms;
}

// The day's rows one copy holds and the other does not.
qint64 differingRows(const QString& a, const QString& b, const QDate& day)
{
    auto db = plat::Database::open(a);
    db->execute("ATTACH DATABASE ? AS other", {b});
    const QString iso = plat::isoDate(day);
    const qint64 n = db->scalar("SELECT (SELECT count(*) FROM (SELECT * FROM main.Detail WHERE Transaction_date = ?1 EXCEPT "
                                "SELECT * FROM other.Detail WHERE Transaction_date = ?1)) + (SELECT count(*) FROM (SELECT * "
                                "FROM other.Detail WHERE Transaction_date = ?1 EXCEPT SELECT * FROM main.Detail WHERE "
                                "Transaction_date = ?1))",
                                {iso})
                         .toLongLong();
    db->execute("DETACH DATABASE other");
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int years = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const int historySymbols = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
    const int fileSymbols = argc > 3 ? std::max(historySymbols, atoi(argv[3])) : 20000;
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db");
    const bench::EodHistory h = bench::buildEodHistory(GLB_PRISTINE_DB, seed, years, historySymbols, fileSymbols);
    const QString ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db");
    QFile::copy(seed, ours);
    QFile::rename(seed, floor);
    std::printf("%d rounds of a %d-line day file, %u cores\n", rounds, fileSymbols, std::thread::hardware_concurrency());

    std::vector<double> oursMs, floorMs, ratio, timeRatio, cpuRatio;
    QDate day = h.last;
    for (int r = 0; r < rounds; ++r) {
        day = bench::nextWeekday(day);
        const QString file = writeDay(dir.path(), day, fileSymbols, unsigned(r + 1));
        // The values: the same load, untimed and logged, into a copy of the floor's copy.
        const QString logged = dir.filePath("logged.db"), loggedFile = dir.filePath("logged.txt");
        QFile::remove(logged);
        QFile::copy(floor, logged);
        QFile::copy(file, loggedFile);
        std::vector<bench::LoggedStatement> valued;
        {
            auto db = plat::Database::open(logged);
            bench::OrderedStatementLog log(db->raw().getHandle());
            rk::LoadQuoteFileInto(*db, loggedFile, false);
            if (!log.complete) return 1;
            valued = std::move(log.statements);
        }
        QFile::remove(logged);
        QFile::remove(loggedFile);

        std::vector<bench::LoggedStatement> statements;
        int stored = 0;
        double cpu0 = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        std::optional<bench::StatementSequence> order;
        {
            auto db = plat::Database::open(ours);
            order.emplace(db->raw().getHandle());
            stored = rk::LoadQuoteFileInto(*db, file, false).stored;
            order->stop();
        }
        const double o = t.nsecsElapsed() / 1e6;
        const double oCpu = (cpuSeconds(RUSAGE_SELF) - cpu0) * 1000;
        if (!order->withValues(valued, statements)) return 1;
        bench::Replay replay;
        if (!replay.load(statements)) return 1;
        cpu0 = cpuSeconds(RUSAGE_SELF);
        const double s = bareReplay(floor, replay);
        const double sCpu = (cpuSeconds(RUSAGE_SELF) - cpu0) * 1000;
        if (s < 0) return 1;
        if (stored != fileSymbols) std::fprintf(stderr, "round %d: the load stored %d of %d rows\n", r, stored, fileSymbols);
        if (const qint64 d = differingRows(ours, floor, day))
            std::fprintf(stderr, "round %d: %lld of the day's rows differ between the copies\n", r + 1, (long long)d);
        oursMs.push_back(o);
        floorMs.push_back(s);
        ratio.push_back(s / o);
        timeRatio.push_back(o / s);
        cpuRatio.push_back(sCpu / oCpu);
        std::printf("round %d: load %7.1f ms (%8.0f rows/s, cpu %6.1f ms)  floor %7.1f ms (%8.0f rows/s, cpu %6.1f ms)  "
                    "[%d statements: %d insert-or-update, %d BEGIN IMMEDIATE, %d COMMIT]\n",
                    r + 1, o, fileSymbols / o * 1000, oCpu, s, fileSymbols / s * 1000, sCpu, int(replay.steps.size()),
                    replay.count("INSERT INTO Detail"), replay.count("BEGIN IMMEDIATE"), replay.count("COMMIT"));
    }
    auto rowsOf = [](const QString& p) { return plat::Database::open(p)->scalar("SELECT count(*) FROM Detail").toLongLong(); };
    const qint64 a = rowsOf(ours), c = rowsOf(floor);
    if (a != c) std::fprintf(stderr, "row counts differ: %lld %lld\n", (long long)a, (long long)c);
    std::printf("Detail now holds %lld rows in each copy\n", (long long)a);
    std::printf("load       min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(oursMs), bench::median(oursMs),
                fileSymbols / bench::median(oursMs) * 1000);
    std::printf("floor      min %7.1f med %7.1f ms  (med %8.0f rows/s)\n", bench::minimum(floorMs), bench::median(floorMs),
                fileSymbols / bench::median(floorMs) * 1000);
    std::printf("our rate / the floor's:   min %.2f median %.2f\n", bench::minimum(ratio), bench::median(ratio));
    std::printf("load time / the floor's:  min %.2f median %.2f\n", bench::minimum(timeRatio), bench::median(timeRatio));
    std::printf("floor's cpu time / ours:  min %.2f median %.2f\n", bench::minimum(cpuRatio), bench::median(cpuRatio));
    return 0;
}
