// Builds a fresh database file from the schema and fixed-row scripts.
// usage: glb-mkdb <out.db> <script.sql>...
#include <sqlite3.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out.db> <script.sql>...\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    // The database is built under "<out>.tmp" and renamed to the output only after every step
    // succeeds, so a failed run leaves any existing output file as it was.
    std::string tmp = out + ".tmp";
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", tmp.c_str());
        return 1;
    }
    auto run = [&](const std::string& sql, const char* what) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", what, err ? err : "error");
            sqlite3_free(err);
            return false;
        }
        return true;
    };
    // WAL mode is set here, so the TRUNCATE checkpoint below must fold the log back into the main
    // file before the -wal and -shm side files are deleted.
    bool ok = run("PRAGMA page_size = 4096; PRAGMA journal_mode = WAL;", "pragmas");
    for (int i = 2; ok && i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) { std::fprintf(stderr, "cannot read %s\n", argv[i]); ok = false; break; }
        std::stringstream ss; ss << in.rdbuf();
        // Each script runs in its own transaction, and the first failure stops the loop, so no
        // later script runs.
        ok = run("BEGIN;", "begin") && run(ss.str(), argv[i]) && run("COMMIT;", "commit");
    }
    ok = ok && run("PRAGMA wal_checkpoint(TRUNCATE);", "checkpoint");
    sqlite3_close(db);
    // Any failure deletes the temporary file and exits with 1, while a usage error exits with 2.
    if (!ok) { std::remove(tmp.c_str()); return 1; }
    std::remove((tmp + "-wal").c_str());
    std::remove((tmp + "-shm").c_str());
    if (std::rename(tmp.c_str(), out.c_str()) != 0) { std::fprintf(stderr, "cannot write %s\n", out.c_str()); return 1; }
    return 0;
}
