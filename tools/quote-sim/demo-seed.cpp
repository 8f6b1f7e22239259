// demo-seed: puts a handful of demo symbols and watches, across the four regions,
// into the database of the demo installation, so that a first run of the demo
// shows quotes arriving, and gives those watches three years of daily history
// (weekdays up to yesterday: the demo market's closes, from which the demo quote
// service's quotes of today go on), so that their historical charts show years, and
// adds a market's worth of made-up companies with the same years of history for the
// cycle analysis. It seeds only an empty watch list, gives history only to a demo
// watch that has no daily rows at all, and does each only once per database file (a
// marker beside the file remembers which one was seeded), so a user's own rows are
// never touched. Every value goes in as a bound parameter.
//
//   demo-seed <installation>/data/Glimmerbay.db
#include "tools/quote-sim/DemoHistory.h"
#include <sqlite3.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using quotesim::DemoSymbol;
using quotesim::kDemoSymbols;

constexpr int kHistoryYears = 3;

bool exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    std::fprintf(stderr, "demo-seed: %s\n", err ? err : "error");
    sqlite3_free(err);
    return false;
}

// True when the marker beside the database names this file (by its inode).
bool marked(const std::string& marker, const struct stat& st)
{
    std::ifstream in(marker);
    unsigned long long seeded = 0;
    return in >> seeded && seeded == static_cast<unsigned long long>(st.st_ino);
}

void mark(const std::string& marker, const struct stat& st)
{
    std::ofstream(marker) << static_cast<unsigned long long>(st.st_ino) << "\n";
}

// True when `sql` with `symbol` bound returns a row.
bool any(sqlite3* db, const char* sql, const char* symbol)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(st, 1, symbol, -1, SQLITE_STATIC);
    const bool row = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return row;
}

// Yesterday, as a civil day of the local calendar.
quotesim::CivilDay yesterdayLocal()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_mday -= 1;
    tm.tm_hour = 12;
    t = std::mktime(&tm);
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Writes the made-up daily history of one symbol with the prepared insert. The
// number of rows written, or -1 on an error.
long insertHistory(sqlite3_stmt* ins, const std::string& symbol, const std::string& quoted,
                   const quotesim::CivilDay& lastDay)
{
    long rows = 0;
    for (const quotesim::DailyQuote& q : quotesim::demoHistory(quoted, lastDay, kHistoryYears)) {
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", q.day.year, q.day.month, q.day.day);
        sqlite3_bind_text(ins, 1, symbol.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, day, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 3, q.high);
        sqlite3_bind_double(ins, 4, q.low);
        sqlite3_bind_double(ins, 5, q.open);
        sqlite3_bind_double(ins, 6, q.close);
        sqlite3_bind_double(ins, 7, double(q.volume));
        const bool ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
        if (!ok) return -1;
        ++rows;
    }
    return rows;
}

constexpr const char* kInsertDetail = "INSERT INTO Detail (Ticker_symbol, Transaction_date, High, Low, Open, Close, "
                                      "Volume) VALUES (?, ?, ?, ?, ?, ?, ?)";

// The daily history of the demo watches that have none: weekdays up to yesterday.
// 0 when it is in place, 1 on an error.
int seedHistory(sqlite3* db)
{
    const quotesim::CivilDay yesterday = yesterdayLocal();
    if (!exec(db, "BEGIN IMMEDIATE")) return 1;
    sqlite3_stmt* ins = nullptr;
    bool ok = sqlite3_prepare_v2(db, kInsertDetail, -1, &ins, nullptr) == SQLITE_OK;
    int symbols = 0;
    size_t rows = 0;
    for (const DemoSymbol& s : kDemoSymbols) {
        if (!ok) break;
        if (!any(db, "SELECT 1 FROM Watch WHERE Ticker_symbol = ?", s.symbol)) continue;
        if (any(db, "SELECT 1 FROM Detail WHERE Ticker_symbol = ? LIMIT 1", s.symbol)) continue;
        if (!any(db, "SELECT 1 FROM Symbol WHERE Ticker_symbol = ?", s.symbol)) continue;
        const long n = insertHistory(ins, s.symbol, s.quoted, yesterday);
        ok = n >= 0;
        if (ok) rows += size_t(n);
        ++symbols;
    }
    sqlite3_finalize(ins);
    if (ok && exec(db, "COMMIT")) {
        if (rows) std::printf("demo-seed: %zu days of daily history for %d demo watches added\n", rows, symbols);
        return 0;
    }
    std::fprintf(stderr, "demo-seed: %s\n", sqlite3_errmsg(db));
    exec(db, "ROLLBACK");
    return 1;
}

// A market's worth of made-up companies (not watched) with the same years of
// history, split between NYSE and NASDAQ, so that the cycle analysis has a market
// to look through. Tickers DM001 ... that are already in Symbol are left alone.
constexpr int kMarketSymbols = quotesim::kDemoMarketCompanies;

int seedMarket(sqlite3* db)
{
    const quotesim::CivilDay yesterday = yesterdayLocal();
    if (!exec(db, "BEGIN IMMEDIATE")) return 1;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sym = nullptr;
    bool ok = sqlite3_prepare_v2(db, kInsertDetail, -1, &ins, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, Index_symbol) "
                                     "VALUES (?, ?, ?, 'NONE')", -1, &sym, nullptr) == SQLITE_OK;
    int symbols = 0;
    size_t rows = 0;
    for (int i = 1; ok && i <= kMarketSymbols; ++i) {
        char ticker[16], company[64];
        std::snprintf(ticker, sizeof ticker, "DM%03d", i);
        std::snprintf(company, sizeof company, "Demo Market Company %03d", i);
        if (any(db, "SELECT 1 FROM Symbol WHERE Ticker_symbol = ?", ticker)) continue;
        sqlite3_bind_text(sym, 1, ticker, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(sym, 2, company, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(sym, 3, i % 2 ? "NYSE" : "NASDAQ", -1, SQLITE_STATIC);
        ok = sqlite3_step(sym) == SQLITE_DONE;
        sqlite3_reset(sym);
        const long n = ok ? insertHistory(ins, ticker, ticker, yesterday) : -1;
        ok = n >= 0;
        if (ok) rows += size_t(n);
        ++symbols;
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(sym);
    if (ok && exec(db, "COMMIT")) {
        if (rows) std::printf("demo-seed: %d made-up NYSE and NASDAQ companies with %zu days of history added\n", symbols, rows);
        return 0;
    }
    std::fprintf(stderr, "demo-seed: %s\n", sqlite3_errmsg(db));
    exec(db, "ROLLBACK");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-seed <installation>/data/Glimmerbay.db\n");
        return 2;
    }
    const std::string path = argv[1];
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "demo-seed: no database at %s\n", path.c_str());
        return 1;
    }
    // Each marker names the file (by its inode) that was seeded: a database staged
    // anew is seeded again, the same one never twice.
    const std::string marker = path + ".demo-seeded", historyMarker = path + ".demo-history",
                      marketMarker = path + ".demo-market";
    const bool watchesDone = marked(marker, st), historyDone = marked(historyMarker, st),
               marketDone = marked(marketMarker, st);
    if (watchesDone && historyDone && marketDone) return 0;

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "demo-seed: cannot open %s\n", path.c_str());
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Watch", -1, &count, nullptr);
    const bool empty = !watchesDone && count && sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == 0;
    sqlite3_finalize(count);

    int rc = 0;
    if (empty) {
        char today[16];
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(today, sizeof today, "%Y-%m-%d", &tm);

        sqlite3_stmt* sym = nullptr;
        sqlite3_stmt* watch = nullptr;
        bool ok = exec(db, "BEGIN IMMEDIATE");
        ok = ok && sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, "
                                          "Index_symbol) VALUES (?, ?, ?, ?)", -1, &sym, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, "
                                          "Watch_high, Date_time, Price_change, Email, Watch_volume) "
                                          "VALUES (?, 0, 0, 0, 999, ?, 0, 0, 999999999)", -1, &watch, nullptr) == SQLITE_OK;
        for (const DemoSymbol& s : kDemoSymbols) {
            if (!ok) break;
            sqlite3_bind_text(sym, 1, s.symbol, -1, SQLITE_STATIC);
            sqlite3_bind_text(sym, 2, s.company, -1, SQLITE_STATIC);
            sqlite3_bind_text(sym, 3, s.market, -1, SQLITE_STATIC);
            sqlite3_bind_text(sym, 4, s.index, -1, SQLITE_STATIC);
            ok = sqlite3_step(sym) == SQLITE_DONE;
            sqlite3_reset(sym);
            sqlite3_bind_text(watch, 1, s.symbol, -1, SQLITE_STATIC);
            sqlite3_bind_text(watch, 2, today, -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(watch) == SQLITE_DONE;
            sqlite3_reset(watch);
        }
        sqlite3_finalize(sym);
        sqlite3_finalize(watch);
        if (ok && exec(db, "COMMIT")) {
            std::printf("demo-seed: %zu demo watches added to %s\n", std::size(kDemoSymbols), path.c_str());
        } else {
            std::fprintf(stderr, "demo-seed: %s\n", sqlite3_errmsg(db));
            exec(db, "ROLLBACK");
            rc = 1;
        }
    }
    if (rc == 0 && !watchesDone) mark(marker, st);
    if (rc == 0 && !historyDone) {
        rc = seedHistory(db);
        if (rc == 0) mark(historyMarker, st);
    }
    if (rc == 0 && !marketDone) {
        rc = seedMarket(db);
        if (rc == 0) mark(marketMarker, st);
    }
    sqlite3_close(db);
    return rc;
}
