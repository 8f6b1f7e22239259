// The start-up purges on a year of history: the program's purge beside the sqlite3
// shell running the same DELETE (the same text, the cut-off bound as parameter 1) on
// an identical copy (the floor), with the statements and pragmas every program
// connection runs on opening (WAL, the schema read, foreign keys on, synchronous
// NORMAL) and, as the purge, the default page cache. Several rounds, the order of the two alternating; the
// minimum and median of the ratios are printed.
//   bench_purge [intraday rows] [end-of-day rows] [rounds]
#include "bench/BenchStats.h"
#include "ravenmark/shell/subMain.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

void fill(const QString& path, int intraday, int eod, const QDate& today)
{
    auto db = plat::Database::open(path);
    plat::Transaction t(*db);
    const int symbols = 200;
    for (int s = 0; s < symbols; ++s)
        db->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {QString("SYM%1").arg(s)});
    // Intraday: a poll every 15 minutes over the last 60 days.
    for (int i = 0; i < intraday; ++i) {
        QDateTime dt(today.addDays(-(i / (symbols * 26)) % 60), QTime(9, 30).addSecs(900 * ((i / symbols) % 26)));
        db->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, Price_change, Day_volume) "
                    "VALUES (?, ?, ?, 0.5, 1000)",
                    {QString("SYM%1").arg(i % symbols), 10.0 + i % 7, plat::isoDateTime(dt)});
    }
    // End of day: one row per symbol and day going back as far as needed.
    for (int i = 0; i < eod; ++i) {
        db->execute("INSERT INTO Detail VALUES (?, ?, 11, 9, 10, 10.5, 100000)",
                    {QString("SYM%1").arg(i % symbols), plat::isoDate(today.addDays(-(i / symbols)))});
    }
    t.commit();
    db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

double shellDelete(const QString& path, const QString& sql, const QString& cutoff)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    // What plat::Database::open runs (busy_timeout aside, which waits for nobody here),
    // then the purge's statement with its cut-off bound.
    p.start("sqlite3", {"-cmd", "PRAGMA journal_mode = WAL", "-cmd", "SELECT count(*) FROM sqlite_master", "-cmd",
                        "PRAGMA foreign_keys = ON", "-cmd", "PRAGMA synchronous = NORMAL", "-cmd",
                        ".parameter set ?1 \"'" + cutoff + "'\"", path, sql});
    p.waitForFinished(-1);
    if (p.exitCode() != 0) std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int intraday = argc > 1 ? atoi(argv[1]) : 1000000;
    const int eod = argc > 2 ? atoi(argv[2]) : 500000;
    const QDate today(2026, 12, 10);
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db"), ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db");
    QFile::copy(GLB_PRISTINE_DB, seed);
    QFile::setPermissions(seed, QFile::ReadOwner | QFile::WriteOwner);
    std::printf("filling %d intraday and %d end-of-day rows...\n", intraday, eod);
    fill(seed, intraday, eod, today);

    const QDate intradayCut = rk::IntradayCutoff(today, 1);
    const QDate eodCut = rk::EndOfDayCutoff(today, 90);
    struct Job { const char* what; QString sql, cutoff; std::function<int(plat::Database&)> run; };
    const Job jobs[] = {
        {"intraday purge", "DELETE FROM WatchHistory WHERE Date_time < ?", plat::isoDate(intradayCut),
         [&](plat::Database& db) { return rk::PurgeIntradayHistory(db, intradayCut); }},
        {"end-of-day purge", "DELETE FROM Detail WHERE Transaction_date < ?", plat::isoDate(eodCut),
         [&](plat::Database& db) { return rk::PurgeEndOfDayHistory(db, eodCut); }},
    };
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    std::printf("%d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());
    for (const Job& j : jobs) {
        std::vector<double> ratios, oursAll, floorAll;
        int deleted = 0;
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(ours);
            QFile::remove(floor);
            QFile::copy(seed, ours);
            QFile::copy(seed, floor);
            auto runOurs = [&] {
                QElapsedTimer t;
                t.start();
                {
                    auto db = plat::Database::open(ours);
                    deleted = j.run(*db);
                }
                return t.nsecsElapsed() / 1e6;
            };
            double oursMs = 0, floorMs = 0;
            if (r % 2 == 0) {
                oursMs = runOurs();
                floorMs = shellDelete(floor, j.sql, j.cutoff);
            } else {
                floorMs = shellDelete(floor, j.sql, j.cutoff);
                oursMs = runOurs();
            }
            auto left = [&](const QString& path) {
                return plat::Database::open(path)->scalar("SELECT count(*) FROM " + j.sql.section(' ', 2, 2)).toLongLong();
            };
            if (left(ours) != left(floor)) std::fprintf(stderr, "%s: the two copies keep different rows\n", j.what);
            oursAll.push_back(oursMs);
            floorAll.push_back(floorMs);
            ratios.push_back(oursMs / floorMs);
        }
        std::printf("%-17s %8d rows deleted: program min %8.1f med %8.1f ms, sqlite3 shell min %8.1f med %8.1f ms, "
                    "ratio min %.2f median %.2f\n",
                    j.what, deleted, bench::minimum(oursAll), bench::median(oursAll),
                    bench::minimum(floorAll), bench::median(floorAll),
                    bench::minimum(ratios), bench::median(ratios));
    }
    return 0;
}
