// bench_busy_writer: how long a second program's small write waits while the
// end-of-day import writes the file, beside the same write on an idle file.
//
// The import is the program's own (rk::ImportEndOfDay, delimited, symbol-major)
// of a generated file of `symbols` tickers x `days` weekdays into a copy of the
// staged database, run on the main thread with its usual pace (a commit and a
// yield every 100 ms). Meanwhile a second thread does what a poll does for one
// quote, its writes arriving 50 to 450 ms apart on a schedule of their own (so
// that they come at any moment of the import, whatever the writes before took;
// times count from the arrival): on a connection of its own, BEGIN IMMEDIATE, the
// UPDATE of one Watch row and the INSERT of its WatchHistory row, COMMIT.
//
//   writer "ours"      the write through plat::Database (the connection every
//                      program and the quote component open)
//   writer "engine"    the same statements through a bare SQLite connection with
//                      the engine's own busy wait (sqlite3_busy_timeout 5000 ms),
//                      which sleeps longer and longer between its looks: how every
//                      connection waited before
//   floor "idle"       the write of "ours" with no import running (the same
//                      statements, the same pragmas, as many writes)
// Each writer also runs beside the import with an outside reader: a bare connection
// that holds one read (BEGIN; a SELECT) from before the import's start to its end, so
// that no checkpoint may copy the import's log past its snapshot.
//
// Printed per case, the writes that failed (busy past their wait), and min / median /
// 90% / max of two times of each stored write: BEGIN,
// until BEGIN IMMEDIATE had the file (the wait for the other writer), and write,
// from BEGIN to the end of COMMIT (with the checkpoint a commit may run: the import's
// log is the import's to copy, so a writer's commit copies it only past a cap). Then the
// import's own time alone and with each writer beside it (what giving turns costs
// the import), over the rounds (min and median).
//   bench_busy_writer [symbols=2000] [days=250] [rounds=5]
//
// With "log" first: the write-ahead log's size while the same import (by default
// 4000 x 250, a million rows) runs beside one, then two, writers of "ours" each
// writing every 100 ms on its own connection, sampled every 2 ms: its largest size
// during the import, its size as the import ends and 5 s later (the writers still
// writing), beside the bound that the checkpoint policy sets (kLogCapPages of 4 KiB)
// and the size a log restarted by a commit is cut to (kLogSizeLimitBytes).
// "date-major" last writes the file day by day (each day's symbols together).
//   bench_busy_writer log [symbols=4000] [days=250] [rounds=1] [date-major]
#include "bench/BenchStats.h"
#include "bench/eod-load/EodFixture.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include "ravenmark/marketdata/fncImportExport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QProcess>
#include <sqlite3.h>
#include <sys/stat.h>
#include <string>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Answers the import's question with Yes and its report with OK.
struct YesPrompter : plat::Prompter {
    int msgBox(const QString&, int style, const QString&) override
    {
        return (style & 7) == plat::vbYesNo ? plat::vbYes : plat::vbOK;
    }
    QString inputBox(const QString&, const QString&, const QString& def) override { return def; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

const char* const kUpdate = "UPDATE Watch SET Current_price = ?1, Price_change = 0.5, Date_time = ?2 WHERE Ticker_symbol = 'BUSY'";
const char* const kInsert = "INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, Price_change) "
                            "VALUES ('BUSY', ?1, ?2, 0.5)";
const char* const kStamp = "2024-03-07 16:01:00";
// The time between the arrivals of two writes.
constexpr int kPauseMinMs = 50, kPauseSpreadMs = 400;

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The staged database with the import's tickers in Symbol and the watched row.
void buildSeed(const QString& path, int symbols)
{
    bench::seedSymbols(GLB_PRISTINE_DB, path, symbols, {"NYSE"});
    auto db = plat::Database::open(path);
    db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, Watch_volume) "
                "VALUES ('BUSY', 0, 0, 999, '2024-01-02', 0, 1e9)");
    db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The rows symbol by symbol (each symbol's days together), or with `dateMajor` day by
// day (each day's symbols together, as per-day market files arrive).
qint64 writeFile(const QString& path, int symbols, int days, bool dateMajor = false)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray buf;
    qint64 rows = 0;
    std::vector<QByteArray> ymd;
    QDate d(2015, 1, 1);
    for (int k = 0; k < days; ++k, d = bench::nextWeekday(d)) ymd.push_back(d.toString("yyyyMMdd").toLatin1());
    std::vector<QByteArray> names;
    for (int s = 0; s < symbols; ++s) names.push_back(bench::eodSymbol(s).toLatin1());
    const int outer = dateMajor ? days : symbols, inner = dateMajor ? symbols : days;
    for (int i = 0; i < outer; ++i) {
        for (int j = 0; j < inner; ++j) {
            const int s = dateMajor ? j : i, k = dateMajor ? i : j;
            const QByteArray p = QByteArray::number(10 + s % 97 + (k % 400) / 100.0, 'f', 2);
            buf += names[size_t(s)] + ',' + ymd[size_t(k)] + ',' + p + ',' + p + ',' + p + ',' + p + ','
                   + QByteArray::number(1000 + k) + "\r\n";
            ++rows;
        }
        if (buf.size() > (4 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
    return rows;
}

// One small write: BEGIN IMMEDIATE, UPDATE, INSERT, COMMIT. Its time in ms, or -1
// when it failed.
struct Writer {
    virtual ~Writer() = default;
    virtual double write(double price) = 0;
    double lastBegin = 0;   // of the last write: ms until BEGIN IMMEDIATE had the file
};

struct OurWriter : Writer {
    std::shared_ptr<plat::Database> db;
    explicit OurWriter(const QString& path) : db(plat::Database::open(path)) {}
    double write(double price) override
    {
        QElapsedTimer t;
        t.start();
        try {
            plat::Transaction tx(*db);
            lastBegin = ms(t);
            db->execute(kUpdate, {price, kStamp});
            db->execute(kInsert, {price, kStamp});
            tx.commit();
        } catch (const plat::DbError& e) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(e.description));
            return -1;
        }
        return ms(t);
    }
};

// The same statements on a bare connection with the engine's busy wait and the
// pragmas of our connections, and their checkpoint while a long writer runs: none
// until the log reaches kLogCapPages.
struct EngineWriter : Writer {
    sqlite3* h = nullptr;
    sqlite3_stmt *update = nullptr, *insert = nullptr;
    explicit EngineWriter(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(h, plat::Database::kBusyTimeoutMs);
        const std::string pragmas = "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
                                    "PRAGMA journal_size_limit = "
                                    + std::to_string(plat::Database::kLogSizeLimitBytes);
        sqlite3_exec(h, pragmas.c_str(), nullptr, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(h, plat::Database::kLogCapPages);
        sqlite3_prepare_v2(h, kUpdate, -1, &update, nullptr);
        sqlite3_prepare_v2(h, kInsert, -1, &insert, nullptr);
    }
    ~EngineWriter() override
    {
        sqlite3_finalize(update);
        sqlite3_finalize(insert);
        sqlite3_close(h);
    }
    double write(double price) override
    {
        QElapsedTimer t;
        t.start();
        if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
        lastBegin = ms(t);
        bool ok = true;
        for (sqlite3_stmt* s : {update, insert}) {
            sqlite3_bind_double(s, 1, price);
            sqlite3_bind_text(s, 2, kStamp, -1, SQLITE_STATIC);
            ok = ok && sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
        }
        ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            return -1;
        }
        return ms(t);
    }
};

enum class Kind { Ours, Engine };

struct Waits {
    std::vector<double> whole, begin;   // per write: BEGIN to the end of COMMIT; until BEGIN had the file
    int failed = 0;                     // writes that failed
    void add(const Waits& o)
    {
        failed += o.failed;
        whole.insert(whole.end(), o.whole.begin(), o.whole.end());
        begin.insert(begin.end(), o.begin.begin(), o.begin.end());
    }
};

// Writes until `stop`, or `count` times when count > 0. The writes arrive on a
// schedule of their own, 50 to 450 ms apart, whatever the writes before took: a
// write that arrives while the one before still waits starts when that one is done,
// and its times count from its arrival (a poll that came then would wait as long).
Waits writeLoop(Writer& w, const std::atomic<bool>& stop, int count)
{
    using Clock = std::chrono::steady_clock;
    Waits waits;
    unsigned seed = 12345;
    Clock::time_point arrival = Clock::now();
    while (count > 0 ? int(waits.whole.size()) < count : !stop.load()) {
        seed = seed * 1103515245u + 12345u;
        arrival += std::chrono::milliseconds(kPauseMinMs + (seed >> 16) % kPauseSpreadMs);
        std::this_thread::sleep_until(arrival);
        if (count <= 0 && stop.load()) break;
        if (count > 0 && waits.failed > count) break;
        const double late = std::chrono::duration<double, std::milli>(Clock::now() - arrival).count();
        const double wait = w.write(10 + double(waits.whole.size() % 100) / 100);
        if (wait >= 0) {
            waits.whole.push_back(late + wait);
            waits.begin.push_back(late + w.lastBegin);
        } else {
            ++waits.failed;
        }
    }
    return waits;
}

// The import of a generated file as the Imports & Exports window runs it.
rk::TransferResult importFile(plat::Database& db, const QString& file, std::function<void()> yield = {})
{
    rk::TransferChoices c;
    c.mode = rk::TransferMode::Import;
    c.order = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    c.dateFormat = "yyyymmdd";
    rk::TransferHooks hooks;
    hooks.yield = [yield] {
        if (yield) yield();
        plat::doEvents();
    };
    return rk::ImportEndOfDay(db, file, c, hooks);
}

std::unique_ptr<Writer> makeWriter(Kind k, const QString& path)
{
    if (k == Kind::Ours) return std::make_unique<OurWriter>(path);
    return std::make_unique<EngineWriter>(path);
}

// One import of `file` into a fresh copy of `seed`, with a writer beside it unless
// none, and with `reading` an outside reader holding one read through it: the
// import's time; the writer's waits appended to `waits`.
double importRound(const QString& seed, const QString& path, const QString& file, const Kind* writer, Waits& waits,
                   bool reading = false)
{
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    QFile::copy(seed, path);
    auto db = plat::Database::open(path);
    sqlite3* reader = nullptr;
    if (reading) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr);
        if (sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Watch", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "the reader could not begin its read\n");
    }
    std::atomic<bool> stop{false};
    Waits got;
    std::thread other;
    if (writer) {
        std::unique_ptr<Writer> w = makeWriter(*writer, path);
        std::atomic<bool> ready{false};
        other = std::thread([&, w = std::move(w)]() mutable {
            ready = true;
            got = writeLoop(*w, stop, 0);
        });
        while (!ready) std::this_thread::yield();
    }
    QElapsedTimer t;
    t.start();
    const rk::TransferResult r = importFile(*db, file);
    const double took = ms(t);
    stop = true;
    if (other.joinable()) other.join();
    if (reader) {
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    if (r.failed || r.written == 0) std::fprintf(stderr, "import failed: %s\n", qPrintable(r.message));
    waits.add(got);
    return took;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void printWaits(const char* what, const Waits& waits)
{
    for (const bool whole : {true, false}) {
        const std::vector<double>& w = whole ? waits.whole : waits.begin;
        std::printf("  %-50s %-6s %5zu stored %3d failed  min %7.2f  median %7.2f  90%% %7.2f  max %7.2f ms\n", what,
                    whole ? "write" : "BEGIN", w.size(), waits.failed, bench::minimum(w), bench::median(w),
                    percentile(w, 0.9), w.empty() ? 0 : *std::max_element(w.begin(), w.end()));
    }
}

void printImport(const char* what, const std::vector<double>& t, const std::vector<double>& alone)
{
    std::vector<double> ratio;
    for (size_t i = 0; i < t.size() && i < alone.size(); ++i) ratio.push_back(t[i] / alone[i]);
    std::printf("  import %-43s min %7.0f  median %7.0f ms   / alone: min %.2f median %.2f\n", what, bench::minimum(t),
                bench::median(t), bench::minimum(ratio), bench::median(ratio));
}

qint64 fileSize(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

double mib(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

struct LogSizes {
    qint64 largest = 0;   // during the import
    qint64 atEnd = 0;     // as the import returned
    qint64 after = 0;     // kAfterMs later
    qint64 database = 0;  // the database file then
    double importMs = 0;
};
constexpr int kWritePeriodMs = 100;
constexpr int kAfterMs = 5000;

// One import of `file` into a fresh copy of `seed` beside `writers` writers of
// "ours", each writing every kWritePeriodMs on a connection of its own, the log's
// size sampled every 2 ms.
LogSizes logRound(const QString& seed, const QString& path, const QString& file, int writers)
{
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    QFile::copy(seed, path);
    const QString wal = path + "-wal";
    LogSizes sizes;
    std::atomic<bool> stop{false}, importing{true}, sampling{true};
    std::atomic<qint64> largest{0};
    std::thread sampler([&] {
        while (sampling.load()) {
            if (importing.load()) largest = std::max(largest.load(), fileSize(wal));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> others;
    std::atomic<int> failed{0};
    for (int i = 0; i < writers; ++i)
        others.emplace_back([&, i] {
            OurWriter w(path);
            auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(i * kWritePeriodMs / writers);
            for (int n = 0; !stop.load(); ++n) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(kWritePeriodMs);
                if (w.write(10 + double(n % 100) / 100) < 0) ++failed;
            }
        });
    {
        auto db = plat::Database::open(path);
        QElapsedTimer t;
        t.start();
        const rk::TransferResult r = importFile(*db, file);
        sizes.importMs = ms(t);
        importing = false;
        sizes.atEnd = fileSize(wal);
        if (r.failed || r.written == 0) std::fprintf(stderr, "import failed: %s\n", qPrintable(r.message));
    }
    QThread::msleep(kAfterMs);
    sizes.after = fileSize(wal);
    sizes.database = fileSize(path);
    stop = true;
    for (auto& o : others) o.join();
    sampling = false;
    sampler.join();
    sizes.largest = std::max(largest.load(), sizes.atEnd);
    if (failed) std::fprintf(stderr, "%d small writes failed\n", failed.load());
    return sizes;
}

int logMain(int argc, char** argv)
{
    const int symbols = argc > 2 ? std::max(1, atoi(argv[2])) : 4000;
    const int days = argc > 3 ? std::max(1, atoi(argv[3])) : 250;
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 1;
    const bool dateMajor = argc > 5 && QByteArray(argv[5]) == "date-major";
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db"), path = dir.filePath("Glimmerbay.db"), file = dir.filePath("import.txt");
    buildSeed(seed, symbols);
    const qint64 rows = writeFile(file, symbols, days, dateMajor);
    const qint64 bound = qint64(plat::Database::kLogCapPages) * 4096;
    std::printf("the log during the end-of-day import: %lld rows (%d symbols x %d days, %s), writers every %d ms, "
                "%d rounds, %u cores\n  bound while it runs: %.0f MiB (kLogCapPages); a restarted log is cut to %.1f MiB\n",
                (long long)rows, symbols, days, dateMajor ? "day by day" : "symbol by symbol", kWritePeriodMs, rounds, std::thread::hardware_concurrency(), mib(bound),
                mib(plat::Database::kLogSizeLimitBytes));
    for (int writers : {1, 2}) {
        std::vector<double> largest, atEnd, after;
        for (int r = 0; r < rounds; ++r) {
            const LogSizes s = logRound(seed, path, file, writers);
            largest.push_back(mib(s.largest));
            atEnd.push_back(mib(s.atEnd));
            after.push_back(mib(s.after));
            std::printf("  %d writer%s round %d: log largest %7.1f MiB (bound %.0f)  at the import's end %7.1f MiB  "
                        "%d s after %7.1f MiB  database %6.1f MiB  import %6.0f ms\n",
                        writers, writers > 1 ? "s" : " ", r + 1, mib(s.largest), mib(bound), mib(s.atEnd), kAfterMs / 1000,
                        mib(s.after), mib(s.database), s.importMs);
        }
        std::printf("  %d writer%s: log largest min %.1f median %.1f MiB / bound %.0f MiB: median %.2f; %d s after: median "
                    "%.1f MiB\n",
                    writers, writers > 1 ? "s" : " ", bench::minimum(largest), bench::median(largest), mib(bound),
                    bench::median(largest) / mib(bound), kAfterMs / 1000, bench::median(after));
    }
    return 0;
}

// With "gaps" first: the longest time between two calls of the import's window
// events (its yield: the events it runs at every batch and while it waits, for the
// copy of its log among others) during the end-of-day import (by default 12000 x 250,
// three million rows), alone (the floor: what a batch and a turn take with no other
// program), beside two other programs' reads each held `holdMs` (0.9 s) back to back
// (bare connections on threads of their own, the engine's busy time-out of 5 s), and
// beside those readers and two writers with the engine's busy time-outs of 1000 and
// 3000 ms, an INSERT every 100 ms. Printed too: the log's largest size, its size
// after the import, the writers' refusals.
// BENCH_GAPS_WRITERS_ONLY=1 runs the case with writers alone.
// With BENCH_SHELLS=1 the other programs are processes: python3 (its sqlite3
// module) holding each read, and the sqlite3 shell fed an INSERT every 100 ms.
// A read counts Symbol's rows, or with BENCH_READ_DETAIL=1 Detail's (the table the
// import fills: the count's time counts in the read's hold, as a person's query).
//   bench_busy_writer gaps [symbols=12000] [days=250] [holdMs=900]
QString readTable() { return qEnvironmentVariableIntValue("BENCH_READ_DETAIL") == 1 ? "Detail" : "Symbol"; }

struct GapRound {
    double longestGap = 0, importMs = 0, firstYield = 0;
    std::vector<double> gaps;   // between the calls, from the first on
    qint64 largest = 0, after = 0;
    int refused[2] = {0, 0}, stored[2] = {0, 0}, reads = 0;
};

GapRound gapRound(const QString& seed, const QString& path, const QString& file, int readers, int writers, int holdMs)
{
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
    QFile::copy(seed, path);
    const QString wal = path + "-wal";
    GapRound g;
    std::atomic<bool> stop{false}, sampling{true};
    std::atomic<qint64> largest{0};
    std::atomic<int> reads{0};
    std::atomic<int> refused[2] = {0, 0}, stored[2] = {0, 0};
    std::thread sampler([&] {
        while (sampling.load()) {
            largest = std::max(largest.load(), fileSize(wal));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> others;
    // Other programs as processes (BENCH_SHELLS=1): python3 holding each read, the
    // sqlite3 shell fed an INSERT every 100 ms with `.timeout 1000` / `.timeout 3000`.
    const bool shells = qEnvironmentVariableIntValue("BENCH_SHELLS") == 1;
    const QString stopFile = path + ".stop";
    QFile::remove(stopFile);
    std::vector<std::unique_ptr<QProcess>> procs;
    if (shells) {
        for (int i = 0; i < readers; ++i) {
            auto p = std::make_unique<QProcess>();
            const QString script = QString("import sqlite3, time, os\n"
                                           "time.sleep(%1)\n"
                                           "c = sqlite3.connect('%2', timeout=5, isolation_level=None)\n"
                                           "while not os.path.exists('%3'):\n"
                                           "    c.execute('BEGIN'); c.execute('SELECT count(*) FROM %5').fetchone()\n"
                                           "    time.sleep(%4); c.execute('COMMIT')\n")
                                       .arg(double(i * holdMs) / std::max(1, readers) / 1000.0)
                                       .arg(path, stopFile)
                                       .arg(holdMs / 1000.0)
                                       .arg(readTable());
            p->start("python3", {"-c", script});
            procs.push_back(std::move(p));
        }
        for (int i = 0; i < writers; ++i) {
            auto p = std::make_unique<QProcess>();
            const int timeout = i == 0 ? 1000 : 3000;
            const QString script = QString("while [ ! -e '%1' ]; do echo \"INSERT INTO WatchHistory (Ticker_symbol, "
                                           "Current_price, Date_time) VALUES ('BUSY', %2, '2024-03-07 16:01:00');\"; "
                                           "sleep 0.1; done | sqlite3 -cmd '.timeout %2' '%3' 2>'%3.err%2'")
                                       .arg(stopFile)
                                       .arg(timeout)
                                       .arg(path);
            QFile::remove(path + ".err" + QString::number(timeout));
            p->start("bash", {"-c", script});
            procs.push_back(std::move(p));
        }
        readers = writers = 0;
    }
    for (int i = 0; i < readers; ++i)
        others.emplace_back([&, i] {
            sqlite3* h = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(h, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(i * holdMs / std::max(1, readers)));
            while (!stop.load()) {
                if (sqlite3_exec(h, ("BEGIN; SELECT count(*) FROM " + readTable().toStdString()).c_str(), nullptr, nullptr,
                                 nullptr)
                    == SQLITE_OK) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    ++reads;
                }
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
            }
            sqlite3_close(h);
        });
    for (int i = 0; i < writers; ++i)
        others.emplace_back([&, i] {
            sqlite3* h = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(h, i == 0 ? 1000 : 3000);
            while (!stop.load()) {
                if (sqlite3_exec(h, "INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES ('BUSY', 1, "
                                    "'2024-03-07 16:01:00')",
                                 nullptr, nullptr, nullptr)
                    == SQLITE_OK)
                    ++stored[i];
                else
                    ++refused[i];
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            sqlite3_close(h);
        });
    // BENCH_GAPS_MONITOR=1 (a diagnosis, not for the figures): a connection that
    // tries the write lock every 5 ms without waiting, for the longest stretch in
    // which it could not be had, and the copies' steps on the same clock.
    const bool monitor = qEnvironmentVariableIntValue("BENCH_GAPS_MONITOR") == 1;
    QElapsedTimer clock;
    clock.start();
    std::mutex logM;
    std::vector<std::pair<double, int>> steps;
    double lockedFrom = 0, lockedLongest = 0, lockedAt = 0;
    std::atomic<bool> importDone{false};
    std::thread mon;
    if (monitor) {
        plat::Database::setLogCopyHookForTesting([&](plat::Database::LogStep st) {
            std::lock_guard<std::mutex> lock(logM);
            steps.emplace_back(ms(clock), int(st));
        });
        mon = std::thread([&] {
            sqlite3* h = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            double lastFree = ms(clock);
            while (!importDone.load()) {
                if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
                    const double now = ms(clock);
                    if (now - lastFree > lockedLongest) {
                        lockedLongest = now - lastFree;
                        lockedFrom = lastFree;
                        lockedAt = now;
                    }
                    lastFree = now;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sqlite3_close(h);
        });
    }
    {
        auto db = plat::Database::open(path);
        QElapsedTimer t, since;
        t.start();
        since.start();
        double longest = 0;
        bool first = true;
        const rk::TransferResult r = importFile(*db, file, [&] {
            const double gap = ms(since);
            if (first) g.firstYield = gap;
            else g.gaps.push_back(gap);
            first = false;
            longest = std::max(longest, gap);
            since.restart();
        });
        g.longestGap = g.gaps.empty() ? 0 : *std::max_element(g.gaps.begin(), g.gaps.end());
        g.importMs = ms(t);
        if (r.failed || r.written == 0) std::fprintf(stderr, "import failed: %s\n", qPrintable(r.message));
    }
    if (monitor) {
        importDone = true;
        mon.join();
        plat::Database::setLogCopyHookForTesting({});
        std::printf("    write lock not to be had for %.0f ms at most, from %.0f to %.0f ms; copy steps then:", lockedLongest,
                    lockedFrom, lockedAt);
        for (const auto& [at, st] : steps)
            if (at >= lockedFrom - 3000 && at <= lockedAt) std::printf(" %.0f:%d", at, st);
        std::printf("\n");
    }
    stop = true;
    for (auto& o : others) o.join();
    if (shells) {
        QFile(stopFile).open(QIODevice::WriteOnly);
        for (auto& p : procs) p->waitForFinished(30000);
        auto db = plat::Database::open(path);
        for (int i = 0; i < 2; ++i) {
            const int timeout = i == 0 ? 1000 : 3000;
            QFile err(path + ".err" + QString::number(timeout));
            if (err.open(QIODevice::ReadOnly)) refused[i] = int(err.readAll().count("locked"));
            stored[i] = db->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'BUSY' AND Current_price = ?",
                                   {timeout}).toInt();
        }
    }
    sampling = false;
    sampler.join();
    g.after = fileSize(wal);
    g.largest = std::max(largest.load(), g.after);
    for (int i = 0; i < 2; ++i) {
        g.refused[i] = refused[i];
        g.stored[i] = stored[i];
    }
    g.reads = reads;
    return g;
}

int gapsMain(int argc, char** argv)
{
    const int symbols = argc > 2 ? std::max(1, atoi(argv[2])) : 12000;
    const int days = argc > 3 ? std::max(1, atoi(argv[3])) : 250;
    const int holdMs = argc > 4 ? std::max(1, atoi(argv[4])) : 900;
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db"), path = dir.filePath("Glimmerbay.db"), file = dir.filePath("import.txt");
    buildSeed(seed, symbols);
    const qint64 rows = writeFile(file, symbols, days);
    std::printf("the window's events during the end-of-day import: %lld rows, reads held %d ms, %u cores\n",
                (long long)rows, holdMs, std::thread::hardware_concurrency());
    struct Case {
        const char* name;
        int readers, writers;
    };
    for (const Case& c : {Case{"alone (floor)", 0, 0}, Case{"beside 1 reader", 1, 0}, Case{"beside 2 readers", 2, 0},
                          Case{"beside 2 readers, 2 writers", 2, 2}}) {
        // BENCH_GAPS_WRITERS_ONLY=1: the last case alone.
        if (qEnvironmentVariableIntValue("BENCH_GAPS_WRITERS_ONLY") == 1 && !c.writers) continue;
        const GapRound g = gapRound(seed, path, file, c.readers, c.writers, holdMs);
        const auto over = std::count_if(g.gaps.begin(), g.gaps.end(), [](double x) { return x > 250; });
        std::printf("  %-30s longest gap %7.1f ms (99%% %6.1f, over 250 ms: %d of %zu; first call after %6.1f ms)  import %7.0f ms  "
                    "log largest %7.1f MiB  after %6.1f MiB  reads %d",
                    c.name, g.longestGap, percentile(g.gaps, 0.99), int(over), g.gaps.size(), g.firstYield, g.importMs,
                    mib(g.largest), mib(g.after), g.reads);
        if (c.writers)
            std::printf("  writer 1000 ms: %d stored %d refused  writer 3000 ms: %d stored %d refused", g.stored[0],
                        g.refused[0], g.stored[1], g.refused[1]);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // "gaps" and "log": modes of their own, each with the import's questions answered.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "gaps" || mode == "log") {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        YesPrompter prompter;
        plat::setPrompter(&prompter);
        const int rc = mode == "gaps" ? gapsMain(argc, argv) : logMain(argc, argv);
        plat::setPrompter(nullptr);
        return rc;
    }
    const int symbols = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int days = argc > 2 ? std::max(1, atoi(argv[2])) : 250;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    YesPrompter prompter;
    plat::setPrompter(&prompter);
    QTemporaryDir dir;
    const QString seed = dir.filePath("seed.db"), path = dir.filePath("Glimmerbay.db"), file = dir.filePath("import.txt");
    buildSeed(seed, symbols);
    const qint64 rows = writeFile(file, symbols, days);
    std::printf("second writer during the end-of-day import: %lld rows (%d symbols x %d days), %d rounds, %u cores\n",
                (long long)rows, symbols, days, rounds, std::thread::hardware_concurrency());

    std::vector<double> alone, withOurs, withEngine, readOurs, readEngine;
    Waits oursWaits, engineWaits, idleWaits, oursReadWaits, engineReadWaits;
    for (int r = 0; r < rounds; ++r) {
        Waits none;
        alone.push_back(importRound(seed, path, file, nullptr, none));
        const Kind ours = Kind::Ours, engine = Kind::Engine;
        withOurs.push_back(importRound(seed, path, file, &ours, oursWaits));
        withEngine.push_back(importRound(seed, path, file, &engine, engineWaits));
        readOurs.push_back(importRound(seed, path, file, &ours, oursReadWaits, true));
        readEngine.push_back(importRound(seed, path, file, &engine, engineReadWaits, true));
    }
    // The floor: as many writes of "ours" on the idle file.
    {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
        QFile::copy(seed, path);
        OurWriter w(path);
        std::atomic<bool> stop{false};
        idleWaits = writeLoop(w, stop, int(std::max<size_t>(oursWaits.whole.size(), 50)));
    }
    printWaits("ours during the import", oursWaits);
    printWaits("engine's own busy wait during the import", engineWaits);
    printWaits("ours, an outside reader through the import", oursReadWaits);
    printWaits("engine's own, an outside reader through the import", engineReadWaits);
    printWaits("ours on the idle file (floor)", idleWaits);
    const double idleMedian = bench::median(idleWaits.whole);
    if (idleMedian > 0)
        std::printf("  median write during the import / idle: ours %.0fx, engine's own %.0fx\n",
                    bench::median(oursWaits.whole) / idleMedian, bench::median(engineWaits.whole) / idleMedian);
    printImport("alone", alone, alone);
    printImport("with ours beside it", withOurs, alone);
    printImport("with the engine's writer beside it", withEngine, alone);
    printImport("with ours and the reader", readOurs, alone);
    printImport("with the engine's writer and the reader", readEngine, alone);
    plat::setPrompter(nullptr);
    return 0;
}
