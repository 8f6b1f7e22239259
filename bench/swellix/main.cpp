// The swing-cycle analysis on a generated history of `symbols` tickers (NYSE, NASDAQ,
// AMEX) with `years` × 250 trading days each (3,000 × 10 years: 7.5 M Detail rows,
// written day by day as the daily loads leave them). The database is built once and
// kept beside the program (swellix-<symbols>x<years>.db) for later runs.
//
// A floor is measured in the same round on the same connection: the run's own
// statements stepped with the C API as the run steps them, with the same bound values
// (the statements are taken from the log of a run, and that log must hold no other):
// the symbols of the markets in ticker order; each symbol's rows counted on the
// (ticker, day) key, stopping once the count passes the cap; then, below the cap, the
// load (the join of Symbol and Detail in ticker and day order), ticker and close read.
//  - cap:      a run over the last 165 days (symbols × 165 rows, 495,000 for 3,000),
//              status, yield and cancel callbacks live, beside its floor (symbols,
//              counts, load of those rows); the figure is run / floor.
//  - rerun:    the walk over that cache with other bands. It reads only the symbols,
//              so it has no floor of its own: printed without a ratio.
//  - stop load: Stop asked when "Loading <half> of <count>" shows: time until the run
//              returns (a latency, no floor, no ratio).
//  - too many: the whole history with the program's cap: time until the message,
//              beside its floor (symbols, and the counts up to the one past the cap).
//  - all rows: the whole history with a cap above it, beside its floor (symbols, every
//              count, the load of every row).
//  - stop walk: Stop asked when the walk reaches the middle symbol of the whole history
//              (a latency, no floor, no ratio).
// Also the longest stretch between two yields over the runs. Prints min and median.
//   bench_swellix [symbols=3000] [years=10] [rounds=5]
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "ravenmark/analysis/fncFindTheSwellix.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

QString symbolName(int i) { return QString("S%1").arg(i, 5, 10, QChar('0')); }

// The trading days: weekdays from 2 Jan 2015 on.
std::vector<QDate> tradingDays(int count)
{
    std::vector<QDate> days;
    for (QDate d(2015, 1, 2); int(days.size()) < count; d = d.addDays(1))
        if (d.dayOfWeek() <= 5) days.push_back(d);
    return days;
}

bool buildHistory(const QString& path, int symbols, const std::vector<QDate>& days)
{
    const int stamp = symbols * 100 + int(days.size() / 250);
    if (QFile::exists(path)) {
        auto db = plat::Database::open(path);
        if (db->scalar("PRAGMA user_version").toInt() == stamp) return true;
    }
    std::printf("building %s (once) ...\n", qPrintable(path));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const QString part = path + ".part";
    QFile::remove(part);
    QFile::remove(part + "-wal");
    QFile::remove(part + "-shm");
    if (!QFile::copy(GLB_PRISTINE_DB, part)) return false;
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    {
        auto db = plat::Database::open(part);
        sqlite3* h = db->raw().getHandle();
        sqlite3_exec(h, "PRAGMA cache_size = -1048576", nullptr, nullptr, nullptr);
        const char* const markets[] = {"NYSE", "NASDAQ", "AMEX"};
        std::vector<QByteArray> names;
        std::vector<double> price(static_cast<size_t>(symbols)), drift(static_cast<size_t>(symbols));
        std::mt19937 g(7);
        std::uniform_real_distribution<double> u(-1, 1);
        {
            plat::Transaction t(*db);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(h, "INSERT INTO Symbol VALUES (?, 'Company', ?, ?)", -1, &s, nullptr);
            for (int i = 0; i < symbols; ++i) {
                names.push_back(symbolName(i).toUtf8());
                sqlite3_bind_text(s, 1, names.back().constData(), -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 2, markets[i % 3], -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 3, i % 6 == 0 ? "SP500" : "NONE", -1, SQLITE_STATIC);
                sqlite3_step(s);
                sqlite3_reset(s);
                price[size_t(i)] = 10 + (i % 90);
            }
            sqlite3_finalize(s);
            t.commit();
        }
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO Detail VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
        for (size_t d = 0; d < days.size();) {
            plat::Transaction t(*db);
            for (size_t end = std::min(days.size(), d + 20); d < end; ++d) {
                const QByteArray day = plat::isoDate(days[d]).toUtf8();
                for (int i = 0; i < symbols; ++i) {
                    double& p = price[size_t(i)];
                    double& dr = drift[size_t(i)];
                    if (g() % 8 == 0) dr = u(g) * 0.02;   // swings: a new trend now and then
                    p = std::max(0.5, p * (1 + dr + u(g) * 0.01));
                    sqlite3_bind_text(ins, 1, names[size_t(i)].constData(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(ins, 2, day.constData(), -1, SQLITE_STATIC);
                    sqlite3_bind_double(ins, 3, p * 1.01);
                    sqlite3_bind_double(ins, 4, p * 0.99);
                    sqlite3_bind_double(ins, 5, p);
                    sqlite3_bind_double(ins, 6, double(qRound64(p * 100)) / 100);
                    sqlite3_bind_double(ins, 7, 1000 + i);
                    sqlite3_step(ins);
                    sqlite3_reset(ins);
                }
            }
            t.commit();
        }
        sqlite3_finalize(ins);
        db->execute(QString("PRAGMA user_version = %1").arg(stamp));
        db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QFile::remove(path);
    if (!QFile::rename(part, path)) return false;
    std::printf("built in %.0f s\n", timer.nsecsElapsed() / 1e9);
    return true;
}

// The statements a run reads with.
struct RunStatements {
    std::string symbols;   // the symbols of the markets, in ticker order
    std::string count;     // one symbol's rows in the range
    std::string load;      // ticker and close of every row in ticker and day order
};

sqlite3_stmt* prepare(sqlite3* h, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "floor statement: %s\n", sqlite3_errmsg(h));
        std::exit(1);
    }
    return st;
}

struct FloorRows {
    qint64 counted = 0;   // the sum of the counts read (stopped once past the cap)
    qint64 loaded = 0;    // rows of the load stepped; none past the cap
};

// The floor of a run over [from, upTo) with `cap`: the run's statements stepped with the
// C API in the run's order, with its bound values, each value read as the run reads it.
double bareRun(sqlite3* h, const RunStatements& sql, const QByteArray& from, const QByteArray& upTo, qint64 cap,
               FloorRows* rows)
{
    const auto t = Clock::now();
    std::vector<std::string> symbols;
    sqlite3_stmt* st = prepare(h, sql.symbols);
    while (sqlite3_step(st) == SQLITE_ROW)
        symbols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);

    qint64 count = 0;
    st = prepare(h, sql.count);
    sqlite3_bind_text(st, 2, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, upTo.constData(), int(upTo.size()), SQLITE_TRANSIENT);
    for (const std::string& ticker : symbols) {
        sqlite3_bind_text(st, 1, ticker.data(), int(ticker.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) count += sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        if (count > cap) break;
    }
    sqlite3_finalize(st);
    rows->counted = count;
    rows->loaded = 0;
    if (count > cap || count == 0) return msSince(t);

    st = prepare(h, sql.load);
    sqlite3_bind_text(st, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, upTo.constData(), int(upTo.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, "", 0, SQLITE_STATIC);
    qint64 n = 0;
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_bytes(st, 0) + double(sqlite3_column_text(st, 0)[0]);
        sum += sqlite3_column_double(st, 1);
        ++n;
    }
    sqlite3_finalize(st);
    if (sum < 0) std::printf(" ");
    rows->loaded = n;
    return msSince(t);
}

struct Timed {
    rk::SwellixRunResult result;
    double ms = 0;          // call to return
    double messageMs = -1;  // call to the message
    double stopMs = -1;     // stop asked to return
    int yields = 0;
    double longestGap = 0;  // longest stretch between yields (or start/end)
};

// One run with live callbacks: status kept, yield to the event loop, cancel read from
// a flag; `stopAt` (a status text) asks for the stop when it shows.
Timed timedRun(plat::Database& db, const rk::SwellixParams& p, rk::SwellixJob& job, const QDate& today, int cap,
               const QString& stopAt = {})
{
    Timed r;
    QString panel;
    bool stop = false;
    Clock::time_point stopAsked{};
    auto last = Clock::now();
    rk::SwellixCallbacks cb;
    const auto start = Clock::now();
    cb.status = [&](const QString& s) {
        panel = s;
        if (!stop && !stopAt.isEmpty() && s == stopAt) {
            stop = true;
            stopAsked = Clock::now();
        }
    };
    cb.yield = [&] {
        r.longestGap = std::max(r.longestGap, msSince(last));
        QCoreApplication::processEvents();
        ++r.yields;
        last = Clock::now();
    };
    cb.cancelRequested = [&] { return stop; };
    cb.message = [&](const QString&) { r.messageMs = msSince(start); };
    r.result = rk::AnalyzeMarkets(db, p, job, cb, today, cap);
    r.ms = msSince(start);
    r.longestGap = std::max(r.longestGap, msSince(last));
    if (stop) r.stopMs = msSince(stopAsked);
    return r;
}

void printRow(const char* name, const std::vector<double>& ms, const std::vector<double>& floor)
{
    if (floor.empty()) {   // a figure without a floor of its own
        std::printf("%-10s %9.1f ms %9.1f ms   (no floor: no ratio)\n", name, bench::minimum(ms), bench::median(ms));
        return;
    }
    std::vector<double> ratio;
    for (size_t i = 0; i < ms.size() && i < floor.size(); ++i) ratio.push_back(ms[i] / floor[i]);
    std::printf("%-10s %9.1f ms %9.1f ms   floor %9.1f ms %9.1f ms   ratio %6.2f %6.2f\n", name, bench::minimum(ms),
                bench::median(ms), bench::minimum(floor), bench::median(floor), bench::minimum(ratio),
                bench::median(ratio));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int symbols = argc > 1 ? std::max(10, atoi(argv[1])) : 3000;
    const int years = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const std::vector<QDate> days = tradingDays(years * 250);
    const QString path = QCoreApplication::applicationDirPath() + QString("/swellix-%1x%2.db").arg(symbols).arg(years);
    if (!buildHistory(path, symbols, days)) {
        std::fprintf(stderr, "cannot build %s\n", qPrintable(path));
        return 1;
    }
    auto db = plat::Database::open(path);
    sqlite3* h = db->raw().getHandle();
    const QDate today = days.back();
    const int capDays = std::min(165, int(days.size()));
    const qint64 capRows = qint64(symbols) * capDays, allRows = qint64(symbols) * qint64(days.size());
    std::printf("%d symbols x %d days = %lld rows; cap run: last %d days, %lld rows; %d rounds, %u cores\n", symbols,
                int(days.size()), (long long)allRows, capDays, (long long)capRows, rounds,
                std::thread::hardware_concurrency());

    rk::SwellixParams capRun;
    for (auto m : {rk::SwellixMarket::NYSE, rk::SwellixMarket::NASDAQ, rk::SwellixMarket::AMEX})
        rk::marketFlag(capRun.markets, m) = true;
    capRun.since = days[days.size() - size_t(capDays)];
    capRun.through = today;
    capRun.bands = {5, 8, 2, 4};
    capRun.cycles = 4;
    rk::SwellixParams allRun = capRun;
    allRun.since = days.front();
    RunStatements floorSql;
    floorSql.load = rk::SwellixLoadStatement(capRun.markets);
    const QByteArray capFrom = plat::isoDate(capRun.since).toUtf8(), allFrom = plat::isoDate(allRun.since).toUtf8();
    const QByteArray upTo = plat::isoDate(today.addDays(1)).toUtf8();
    {
        bench::StatementLog log(h);
        rk::SwellixJob job;
        timedRun(*db, capRun, job, today, rk::kSwellixRowCap);
        for (const std::string& sql : log.statements()) {
            if (sql.rfind("SELECT Ticker_symbol FROM Symbol ", 0) == 0) floorSql.symbols = sql;
            else if (sql.rfind("SELECT count(*) FROM Detail ", 0) == 0) floorSql.count = sql;
        }
        const std::set<std::string> floorSet{floorSql.symbols, floorSql.count, floorSql.load};
        if (floorSql.symbols.empty() || floorSql.count.empty() || log.statements() != floorSet) {
            std::fprintf(stderr, "the floor's statements are not the ones the run reads with; the run's:\n");
            for (const std::string& sql : log.statements()) std::fprintf(stderr, "  %s\n", sql.c_str());
            return 1;
        }
    }

    std::map<std::string, std::vector<double>> ms;
    double longestGap = 0;
    auto check = [](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "unexpected: %s\n", what);
    };
    for (int r = 0; r < rounds; ++r) {
        FloorRows rows;
        rk::SwellixJob job;
        Timed cap, rerun;
        for (int k = 0; k < 2; ++k) {
            if ((r + k) % 2 == 0) {
                ms["cap floor"].push_back(bareRun(h, floorSql, capFrom, upTo, rk::kSwellixRowCap, &rows));
                check(rows.counted == capRows && rows.loaded == capRows, "cap floor rows");
            } else {
                cap = timedRun(*db, capRun, job, today, rk::kSwellixRowCap);
                check(cap.result.outcome == rk::SwellixOutcome::Completed && job.cache.rows() == capRows, "cap run");
                ms["cap"].push_back(cap.ms);
            }
        }
        job.rerun = true;
        rk::SwellixParams other = capRun;
        other.bands = {3, 10, 3, 10};
        other.cycles = 2;
        rerun = timedRun(*db, other, job, today, rk::kSwellixRowCap);
        check(rerun.result.walkedCache && rerun.result.outcome == rk::SwellixOutcome::Completed, "rerun");
        ms["rerun"].push_back(rerun.ms);

        rk::SwellixJob stopJob;
        const Timed stopLoad = timedRun(*db, capRun, stopJob, today, rk::kSwellixRowCap,
                                        rk::SwellixLoadingStatus(int(capRows / 200 * 100), int(capRows)));
        check(stopLoad.result.outcome == rk::SwellixOutcome::CancelledDuringLoad, "stop in the load");
        ms["stop load"].push_back(stopLoad.stopMs);

        rk::SwellixJob tooJob;
        const Timed tooMany = timedRun(*db, allRun, tooJob, today, rk::kSwellixRowCap);
        check(allRows < 500000 || tooMany.result.outcome == rk::SwellixOutcome::TooMany, "too many");
        ms["too many"].push_back(tooMany.messageMs);
        ms["too many floor"].push_back(bareRun(h, floorSql, allFrom, upTo, rk::kSwellixRowCap, &rows));
        check(allRows < 500000 || (rows.counted > rk::kSwellixRowCap && rows.loaded == 0), "too many floor rows");

        rk::SwellixJob allJob;
        Timed all;
        for (int k = 0; k < 2; ++k) {
            if ((r + k) % 2 == 0) {
                ms["all floor"].push_back(bareRun(h, floorSql, allFrom, upTo, allRows + 1, &rows));
                check(rows.counted == allRows && rows.loaded == allRows, "all floor rows");
            } else {
                all = timedRun(*db, allRun, allJob, today, int(allRows + 1));
                check(all.result.outcome == rk::SwellixOutcome::Completed && allJob.cache.rows() == allRows, "all rows");
                ms["all rows"].push_back(all.ms);
            }
        }
        rk::SwellixJob walkJob;
        walkJob.cache = allJob.cache;   // the walk of the whole history, stopped half-way
        walkJob.rerun = true;
        const Timed stopWalk = timedRun(*db, allRun, walkJob, today, int(allRows + 1),
                                        rk::SwellixSymbolStatus(symbolName(symbols / 2)));
        check(stopWalk.result.outcome == rk::SwellixOutcome::CancelledDuringWalk
                      || stopWalk.result.outcome == rk::SwellixOutcome::Completed,
              "stop in the walk");
        ms["stop walk"].push_back(stopWalk.stopMs);
        longestGap = std::max({longestGap, cap.longestGap, all.longestGap, rerun.longestGap});
        std::printf("round %d: cap %.0f / %.0f ms, rerun %.1f ms, stop load %.1f ms, too many %.1f / %.1f ms, all %.0f / "
                    "%.0f ms, stop walk %.1f ms (%s), results %d\n",
                    r + 1, ms["cap"].back(), ms["cap floor"].back(), rerun.ms, stopLoad.stopMs, tooMany.messageMs,
                    ms["too many floor"].back(), ms["all rows"].back(), ms["all floor"].back(), stopWalk.stopMs,
                    stopWalk.result.outcome == rk::SwellixOutcome::CancelledDuringWalk ? "stopped" : "walk ended first",
                    int(cap.result.resultText.count('|')));
        std::fflush(stdout);
    }
    std::printf("%-10s %12s %12s   %-6s %9s %12s   %-5s %6s %6s\n", "", "min", "median", "", "min", "median", "", "min",
                "median");
    printRow("cap", ms["cap"], ms["cap floor"]);
    printRow("rerun", ms["rerun"], {});
    printRow("stop load", ms["stop load"], {});
    printRow("too many", ms["too many"], ms["too many floor"]);
    printRow("all rows", ms["all rows"], ms["all floor"]);
    printRow("stop walk", ms["stop walk"], {});
    std::printf("longest stretch between yields: %.1f ms\n", longestGap);
    std::printf("targets: cap <= 2x floor and < 1 s; rerun < 100 ms; stops < 100 ms; too many < 500 ms; all rows <= 1.5x\n");
    return 0;
}
