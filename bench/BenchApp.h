#pragma once
// What the window benchmarks share: an offscreen application with a settings folder
// of its own, a fresh copy of the pristine database, a count of a widget's paints,
// and the floors' bare reading of a statement.
#include "platform/Database.h"
#include "platform/Runtime.h"
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace bench {

// Counts the paints of the widget it filters.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Before the QApplication is made: the offscreen platform unless one is chosen, and
// the settings in `settings` (which must outlive the run).
inline void useOwnSettings(const QTemporaryDir& settings)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    plat::useRuntimeFolder();
}

// A copy of the pristine database in `dir`, opened; null (and said) when it cannot be
// copied.
inline std::shared_ptr<plat::Database> openPristineCopy(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("Glimmerbay.db");
    if (!QFile::copy(GLB_PRISTINE_DB, path)) {
        std::fprintf(stderr, "cannot copy %s\n", GLB_PRISTINE_DB);
        return nullptr;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return plat::Database::open(path);
}

// The floors' bare query: every row of one statement, each value touched as a
// window's fill touches it. `text` binds parameter 1 and `limit` (when above 0)
// parameter 2. The rows read; -1 when the statement does not prepare.
inline int readRows(sqlite3* h, const char* sql, const char* text = nullptr, int limit = 0)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
    if (text) sqlite3_bind_text(st, 1, text, -1, SQLITE_TRANSIENT);
    if (limit > 0) sqlite3_bind_int(st, 2, limit);
    int rows = 0;
    double sum = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) sum += sqlite3_column_bytes(st, c);
            else sum += sqlite3_column_double(st, c);
        }
        ++rows;
    }
    sqlite3_finalize(st);
    if (sum < 0) std::printf(" ");   // the values are used
    return rows;
}

// The statements a connection runs while it lives, in their order, each with its
// bound values written in (as many times as it runs): a logged run to replay.
class OrderedLog {
public:
    explicit OrderedLog(sqlite3* h) : h_(h) { sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &OrderedLog::note, this); }
    ~OrderedLog() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
    OrderedLog(const OrderedLog&) = delete;
    OrderedLog& operator=(const OrderedLog&) = delete;
    const std::vector<std::string>& statements() const { return seen_; }

private:
    static int note(unsigned, void* self, void* stmt, void*)
    {
        if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
            static_cast<OrderedLog*>(self)->seen_.emplace_back(sql);
            sqlite3_free(sql);
        }
        return 0;
    }
    sqlite3* h_;
    std::vector<std::string> seen_;
};

// The statements a connection runs while it lives (their text as prepared, without
// bound values), for checking that a floor runs every statement of the work it stands
// beside.
class StatementLog {
public:
    explicit StatementLog(sqlite3* h) : h_(h) { sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &StatementLog::note, this); }
    ~StatementLog() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;
    const std::set<std::string>& statements() const { return seen_; }
private:
    static int note(unsigned, void* self, void* stmt, void*)
    {
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
            static_cast<StatementLog*>(self)->seen_.insert(sql);
        return 0;
    }
    sqlite3* h_;
    std::set<std::string> seen_;
};

} // namespace bench
