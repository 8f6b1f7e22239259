#pragma once
// A floor that runs the very statements a piece of the program ran: a log of the
// statements a connection runs, in their order, each with the values bound to it
// (writing the values in costs the engine more than many a statement does, so a
// timed run keeps only the order of its statements, and an untimed run of the same
// work on an identical copy gives the values); and their replay through the C API, each distinct statement prepared once per
// connection (as the program's statement cache and its loaders keep them) and bound
// with the logged values, stepped to the end with every column of every row read.
#include "bench/BenchApp.h"
#include "platform/Database.h"
#include <QElapsedTimer>
#include <QString>
#include <sqlite3.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

namespace bench {

struct LoggedStatement {
    std::string sql;        // the text as prepared
    std::string expanded;   // the same with its bound values written in
};

// Every statement a connection starts while the log lives (trigger programs are not
// statements of their own and are left out).
class OrderedStatementLog {
public:
    explicit OrderedStatementLog(sqlite3* h) : h_(h) { sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &note, this); }
    ~OrderedStatementLog() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
    OrderedStatementLog(const OrderedStatementLog&) = delete;
    OrderedStatementLog& operator=(const OrderedStatementLog&) = delete;
    std::vector<LoggedStatement> statements;
    bool complete = true;   // false when a statement's values could not be written in
private:
    static int note(unsigned, void* self, void* p, void* x)
    {
        auto* log = static_cast<OrderedStatementLog*>(self);
        const char* text = static_cast<const char*>(x);
        if (text && text[0] == '-' && text[1] == '-') return 0;   // a trigger's program
        auto* st = static_cast<sqlite3_stmt*>(p);
        char* expanded = sqlite3_expanded_sql(st);
        if (!expanded) {
            log->complete = false;
            return 0;
        }
        log->statements.push_back({sqlite3_sql(st), expanded});
        sqlite3_free(expanded);
        return 0;
    }
    sqlite3* h_;
};

// The order of the statements a connection starts while it lives, kept cheaply
// enough to leave a timed run's time as it is: each statement's text once, and for
// each start its index.
class StatementSequence {
public:
    explicit StatementSequence(sqlite3* h) : h_(h) { sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &note, this); }
    ~StatementSequence() { stop(); }
    // Stops keeping the order (before the connection closes).
    void stop()
    {
        if (h_) sqlite3_trace_v2(h_, 0, nullptr, nullptr);
        h_ = nullptr;
    }
    StatementSequence(const StatementSequence&) = delete;
    StatementSequence& operator=(const StatementSequence&) = delete;
    std::vector<int> order;
    std::vector<std::string> texts;
    std::vector<int> parameters;   // per text

    // The run's statements in their order, each with the values of the same
    // statement's same occurrence in `valued` (a logged run of the same work on an
    // identical copy). False (and said) when the two runs ran different statements
    // with values.
    bool withValues(const std::vector<LoggedStatement>& valued, std::vector<LoggedStatement>& out) const
    {
        std::map<std::string, std::deque<const LoggedStatement*>> byText;
        for (const LoggedStatement& s : valued) byText[s.sql].push_back(&s);
        for (int id : order) {
            const std::string& text = texts[size_t(id)];
            if (parameters[size_t(id)] == 0) {
                out.push_back({text, text});
                continue;
            }
            auto& q = byText[text];
            if (q.empty()) {
                std::fprintf(stderr, "the timed run ran once more than the logged run: %s\n", text.substr(0, 120).c_str());
                return false;
            }
            out.push_back(*q.front());
            q.pop_front();
        }
        for (const auto& [text, q] : byText) {
            if (q.empty() || q.front()->sql == q.front()->expanded) continue;
            std::fprintf(stderr, "the logged run ran %zu more times: %s\n", q.size(), text.substr(0, 120).c_str());
            return false;
        }
        return true;
    }

private:
    static int note(unsigned, void* self, void* p, void* x)
    {
        auto* seq = static_cast<StatementSequence*>(self);
        const char* text = static_cast<const char*>(x);
        if (text && text[0] == '-' && text[1] == '-') return 0;   // a trigger's program
        auto* st = static_cast<sqlite3_stmt*>(p);
        const char* sql = sqlite3_sql(st);
        auto it = seq->byStatement_.find(st);
        if (it == seq->byStatement_.end() || seq->texts[size_t(it->second)] != sql) {
            auto [t, added] = seq->byText_.emplace(sql, int(seq->texts.size()));
            if (added) {
                seq->texts.emplace_back(sql);
                seq->parameters.push_back(sqlite3_bind_parameter_count(st));
            }
            it = seq->byStatement_.insert_or_assign(st, t->second).first;
        }
        seq->order.push_back(it->second);
        return 0;
    }
    sqlite3* h_;
    std::unordered_map<const void*, int> byStatement_;
    std::map<std::string, int> byText_;
};

// The statements of a log made ready to run again: each one's values read back
// from its expanded text (outside any timing).
class Replay {
public:
    struct Value {
        int type = SQLITE_NULL;
        sqlite3_int64 i = 0;
        double d = 0;
        std::string bytes;
    };
    struct Step {
        size_t statement;                          // index into texts
        std::vector<std::pair<int, Value>> values;   // parameter number, value
    };

    // False (and said) when a statement's values cannot be read back.
    bool load(const std::vector<LoggedStatement>& log)
    {
        std::map<std::string, size_t> index;
        for (const LoggedStatement& s : log) {
            auto [it, added] = index.emplace(s.sql, texts.size());
            if (added) texts.push_back(s.sql);
            Step step{it->second, {}};
            if (!readValues(s.sql, s.expanded, step.values)) {
                std::fprintf(stderr, "cannot read the values of: %s\n", s.expanded.substr(0, 120).c_str());
                return false;
            }
            steps.push_back(std::move(step));
        }
        return true;
    }

    // Runs every step on `h`, preparing each statement the first time this
    // connection meets it (prepared statements are kept in `cache` between calls
    // and finalized by finish()). The rows read; -1 (and said) when a statement
    // fails.
    long long run(sqlite3* h)
    {
        if (cache_.size() != texts.size()) cache_.assign(texts.size(), nullptr);
        long long rows = 0;
        double sum = 0;
        for (const Step& s : steps) {
            sqlite3_stmt*& st = cache_[s.statement];
            if (!st && sqlite3_prepare_v3(h, texts[s.statement].c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr)
                           != SQLITE_OK) {
                std::fprintf(stderr, "floor: %s: %s\n", texts[s.statement].substr(0, 80).c_str(), sqlite3_errmsg(h));
                return -1;
            }
            for (const auto& [n, v] : s.values) {
                switch (v.type) {
                case SQLITE_INTEGER: sqlite3_bind_int64(st, n, v.i); break;
                case SQLITE_FLOAT: sqlite3_bind_double(st, n, v.d); break;
                case SQLITE_TEXT: sqlite3_bind_text(st, n, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC); break;
                case SQLITE_BLOB: sqlite3_bind_blob(st, n, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC); break;
                default: sqlite3_bind_null(st, n); break;
                }
            }
            const int cols = sqlite3_column_count(st);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int c = 0; c < cols; ++c) {
                    if (sqlite3_column_type(st, c) == SQLITE_TEXT) sum += sqlite3_column_bytes(st, c);
                    else sum += sqlite3_column_double(st, c);
                }
                ++rows;
            }
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                std::fprintf(stderr, "floor: %s: %s\n", texts[s.statement].substr(0, 80).c_str(), sqlite3_errmsg(h));
                return -1;
            }
        }
        if (sum < 0) std::printf(" ");   // the values are used
        return rows;
    }
    void finish()
    {
        for (sqlite3_stmt* st : cache_) sqlite3_finalize(st);
        cache_.clear();
    }
    ~Replay() { finish(); }

    // How many steps run the statement whose text starts with `prefix`.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const Step& s : steps) n += texts[s.statement].rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> texts;
    std::vector<Step> steps;

private:
    // Walks the text as prepared and its expanded form side by side; at each `?` or
    // `?NNN` of the first, reads the literal the engine wrote in the second.
    static bool readValues(const std::string& sql, const std::string& ex, std::vector<std::pair<int, Value>>& out)
    {
        size_t i = 0, j = 0;
        int last = 0;
        while (i < sql.size()) {
            const char c = sql[i];
            if (c == '\'' || c == '"') {   // a quoted part, copied as it is
                size_t k = i + 1;
                while (k < sql.size() && !(sql[k] == c && (k + 1 >= sql.size() || sql[k + 1] != c))) k += sql[k] == c ? 2 : 1;
                const size_t len = k + 1 - i;
                if (ex.compare(j, len, sql, i, len) != 0) return false;
                i += len;
                j += len;
                continue;
            }
            if (c != '?') {
                if (j >= ex.size() || ex[j] != c) return false;
                ++i;
                ++j;
                continue;
            }
            ++i;
            int n = 0;
            bool numbered = false;
            while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') n = n * 10 + (sql[i++] - '0'), numbered = true;
            if (!numbered) n = last + 1;
            last = std::max(last, n);
            Value v;
            if (ex.compare(j, 4, "NULL") == 0) {
                j += 4;
            } else if (ex[j] == '\'') {
                v.type = SQLITE_TEXT;
                for (++j; j < ex.size(); ++j) {
                    if (ex[j] == '\'') {
                        if (j + 1 < ex.size() && ex[j + 1] == '\'') ++j;
                        else break;
                    }
                    v.bytes += ex[j];
                }
                if (j >= ex.size()) return false;
                ++j;
            } else if ((ex[j] == 'x' || ex[j] == 'X') && j + 1 < ex.size() && ex[j + 1] == '\'') {
                v.type = SQLITE_BLOB;
                for (j += 2; j + 1 < ex.size() && ex[j] != '\''; j += 2) v.bytes += char(std::strtol(ex.substr(j, 2).c_str(), nullptr, 16));
                if (j >= ex.size()) return false;
                ++j;
            } else {
                size_t k = j;
                bool real = false;
                while (k < ex.size() && (std::isdigit(static_cast<unsigned char>(ex[k])) || std::strchr("+-.eE", ex[k]))) {
                    real |= ex[k] == '.' || ex[k] == 'e' || ex[k] == 'E';
                    ++k;
                }
                if (k == j) return false;
                const std::string lit = ex.substr(j, k - j);
                if (real) v.type = SQLITE_FLOAT, v.d = std::strtod(lit.c_str(), nullptr);
                else v.type = SQLITE_INTEGER, v.i = std::strtoll(lit.c_str(), nullptr, 10);
                j = k;
            }
            out.emplace_back(n, std::move(v));
        }
        return j == ex.size();
    }

    std::vector<sqlite3_stmt*> cache_;
};

// Opens `path` through the C API as every program connection opens it: the busy
// time-out, then the statements plat::Database::open runs, and the checkpoint
// policy of a connection that runs a long write (the floors replay long writers);
// the replay ends with endLongWrite, as the long writer's run does. Null when it
// cannot.
inline sqlite3* openAsProgram(const QString& path)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return nullptr;
    }
    sqlite3_busy_timeout(h, 5000);
    for (const char* sql : {"PRAGMA journal_mode = WAL", "SELECT count(*) FROM sqlite_master", "PRAGMA foreign_keys = ON",
                            "PRAGMA synchronous = NORMAL"})
        readRows(h, sql);
    readRows(h, ("PRAGMA journal_size_limit = " + std::to_string(plat::Database::kLogSizeLimitBytes)).c_str());
    sqlite3_wal_autocheckpoint(h, plat::Database::kLongWriterCheckpointPages);
    return h;
}

// The end of a long write: what it left in the log is copied into the file and the
// log emptied.
inline void endLongWrite(sqlite3* h)
{
    sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

} // namespace bench
