// demo-seed: puts a handful of demo symbols and watches, across the four regions,
// into the database of the demo installation, so that a first run of the demo
// shows quotes arriving. It seeds only an empty watch list and only once per
// database file (a marker beside the file remembers which one was seeded), so a
// user's own rows are never touched. Every value goes in as a bound parameter.
//
//   demo-seed <installation>/data/Glimmerbay.db
#include <sqlite3.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

struct DemoSymbol {
    const char* symbol;
    const char* company;
    const char* market;
    const char* index;
};

// Two or three per region; the companies are made up for the demo.
const DemoSymbol kSymbols[] = {
    {"MSFT", "Demo Software Corporation", "NASDAQ", "SP500"},
    {"IBM", "Demo Business Machines", "NYSE", "SP500"},
    {"XYZ", "Demo Bulletin Board Company", "OTC", "NONE"},
    {"ABC.TO", "Demo Toronto Resources", "TORONTO", "NONE"},
    {"BB.V", "Demo Vancouver Ventures", "VANCOUVER", "NONE"},
    {"VOD.L", "Demo London Telecom", "LONDON", "NONE"},
    {"BARC.L", "Demo London Bank", "LONDON", "NONE"},
    {"A.BHP", "Demo Australian Mining", "ASX", "NONE"},
    {"XYZ.NZ", "Demo New Zealand Power", "NEWZEALAND", "NONE"},
};

bool exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    std::fprintf(stderr, "demo-seed: %s\n", err ? err : "error");
    sqlite3_free(err);
    return false;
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
    // The marker names the file (by its inode) that was seeded: a database staged
    // anew is seeded again, the same one never twice.
    const std::string marker = path + ".demo-seeded";
    {
        std::ifstream in(marker);
        unsigned long long seeded = 0;
        if (in >> seeded && seeded == static_cast<unsigned long long>(st.st_ino)) return 0;
    }

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "demo-seed: cannot open %s\n", path.c_str());
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Watch", -1, &count, nullptr);
    const bool empty = count && sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == 0;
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
        for (const DemoSymbol& s : kSymbols) {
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
            std::printf("demo-seed: %zu demo watches added to %s\n", sizeof kSymbols / sizeof kSymbols[0], path.c_str());
        } else {
            std::fprintf(stderr, "demo-seed: %s\n", sqlite3_errmsg(db));
            exec(db, "ROLLBACK");
            rc = 1;
        }
    }
    sqlite3_close(db);
    if (rc == 0) std::ofstream(marker) << static_cast<unsigned long long>(st.st_ino) << "\n";
    return rc;
}
