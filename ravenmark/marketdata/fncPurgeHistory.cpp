#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/Events.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <algorithm>
#include <memory>
#include <string>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <vector>

namespace rk {

namespace {

// Deletions per transaction.
constexpr int kPurgeBatch = 100000;
// The page cache of a purge (KiB): a batch dirties pages all over the table's
// indexes (a day's rows are spread over every ticker of the key), and they are
// written once at its commit instead of spilling and being read back.
constexpr int kPurgeCacheKiB = 65536;

// Raises the connection's page cache for its lifetime; restores it afterwards.
class LargerCache {
public:
    explicit LargerCache(sqlite3* h) : h_(h)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h_, "PRAGMA cache_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            old_ = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        // Negative values are KiB, positive ones pages (of at most 64 KiB).
        const bool smaller = old_ < 0 ? -old_ < kPurgeCacheKiB : old_ * 4 < kPurgeCacheKiB;
        if (old_ != 0 && smaller) {
            sqlite3_exec(h_, ("PRAGMA cache_size = -" + std::to_string(kPurgeCacheKiB)).c_str(), nullptr, nullptr, nullptr);
            changed_ = true;
        }
    }
    ~LargerCache()
    {
        if (changed_) sqlite3_exec(h_, ("PRAGMA cache_size = " + std::to_string(old_)).c_str(), nullptr, nullptr, nullptr);
    }
private:
    sqlite3* h_;
    sqlite3_int64 old_ = 0;
    bool changed_ = false;
};

bool progressShown(qint64 count)
{
    return count <= 1000 ? count % 10 == 0 : count % 1000 == 0;
}

struct PurgeStmt {
    sqlite3_stmt* s = nullptr;
    ~PurgeStmt() { sqlite3_finalize(s); }
};

void bindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: sqlite3_bind_int(st, i, v.toBool() ? 1 : 0); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: sqlite3_bind_int64(st, i, v.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(st, i, v.toDouble()); return;
    case QMetaType::QDate: {
        const QByteArray t = plat::isoDate(v.toDate()).toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QDateTime: {
        const QByteArray t = plat::isoDateTime(v.toDateTime()).toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

QString quotedTable(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The rows of a one-table query, by rowid: the query with the rowid put in front of
// its select list. False (nothing read) when the query does not allow that. The
// rowids are read through the query wrapped to that one column, so that the engine
// can take them from an index without reading the rows.
bool selectRowids(sqlite3* h, const QString& query, const QVariantList& params, QString& table,
                  std::vector<sqlite3_int64>& rowids)
{
    static const QRegularExpression head(QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(query);
    if (!m.hasMatch()) return false;
    const QString withRowid = query.left(m.capturedEnd()) + QStringLiteral("rowid AS rk_purge_rowid, ") + query.mid(m.capturedEnd());
    const QByteArray sql = withRowid.toUtf8();
    PurgeStmt st;
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st.s, nullptr) != SQLITE_OK) return false;
    if (sqlite3_column_count(st.s) < 2 || sqlite3_bind_parameter_count(st.s) != params.size()) return false;
    const char* origin = sqlite3_column_table_name(st.s, 0);
    const char* rowidName = sqlite3_column_origin_name(st.s, 0);
    if (!origin || !rowidName) return false;
    for (int c = 1; c < sqlite3_column_count(st.s); ++c) {
        const char* t = sqlite3_column_table_name(st.s, c);
        if (t && sqlite3_stricmp(t, origin) != 0) return false;   // a second table
    }
    table = QString::fromUtf8(origin);
    PurgeStmt only;
    const QByteArray onlySql = (QStringLiteral("SELECT rk_purge_rowid FROM (") + withRowid + QStringLiteral("\n)")).toUtf8();
    PurgeStmt& read = sqlite3_prepare_v2(h, onlySql.constData(), int(onlySql.size()), &only.s, nullptr) == SQLITE_OK
                              && sqlite3_bind_parameter_count(only.s) == params.size()
                          ? only
                          : st;
    for (int i = 0; i < params.size(); ++i) bindValue(read.s, i + 1, params[i]);
    int rc;
    while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) rowids.push_back(sqlite3_column_int64(read.s, 0));
    if (rc != SQLITE_DONE) {
        rowids.clear();
        throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h)));
    }
    return true;
}

// What a purge on gDB does between its tries while another program holds the file:
// the window's events run, and it stops once the file has stayed busy for the busy
// time-out since the wait began, when its job is asked to stop, or when the program
// ends. restart() begins a later wait afresh (the file was had meanwhile).
class PurgeWait {
public:
    explicit PurgeWait(int limitMs) : limitMs_(limitMs) {}
    bool operator()()
    {
        if (!waiting_.isValid()) waiting_.start();
        plat::doEvents();
        if (stopAsked || ProgramEnding() || waiting_.elapsed() >= limitMs_) {
            waiting_.invalidate();
            return false;
        }
        return true;
    }
    void restart() { waiting_.invalidate(); }
    bool endedByProgram() const { return stopAsked || ProgramEnding(); }
    bool stopAsked = false;

private:
    int limitMs_;
    QElapsedTimer waiting_;
};

const QString kFileInUse = QStringLiteral("The database is in use by another program.");

void setPurgeStatus(int panel, const QString& text)
{
    if (auto* w = frmGlimmerbay::instance()) {
        w->setPanelText(panel, text);
        if (w->StatusBar1) w->StatusBar1->repaint();
    }
}

} // namespace

PurgeOutcome DeleteSelectedRecords(plat::Database& db, const QString& query, const QVariantList& params,
                                   const std::function<void(qint64)>& progress, const std::function<bool()>& keepWaiting)
{
    PurgeOutcome out;
    sqlite3* h = db.raw().getHandle();
    QString table;
    std::vector<sqlite3_int64> rowids;
    if (!selectRowids(h, query, params, table, rowids)) {
        // Any other query: through a recordset, one row at a time.
        auto rs = db.openRecordset(query, plat::RecordsetType::Dynaset, params);
        out.selected = rs->recordCount();
        rs->moveFirst();
        qint64 reached = 0;
        while (!rs->eof()) {
            if (++reached; progress && progressShown(reached)) progress(reached);
            try {
                rs->remove();
                ++out.deleted;
            } catch (const plat::DbError&) {
                try { rs->moveNext(); } catch (const plat::DbError&) { break; }
            }
        }
        rs->close();
        return out;
    }
    out.selected = qint64(rowids.size());
    if (rowids.empty()) return out;
    // In rowid order the table is walked once from front to back.
    std::sort(rowids.begin(), rowids.end());
    const QString name = quotedTable(table);
    auto prepare = [&](const QString& where, PurgeStmt& st) {
        const QByteArray sql = (QStringLiteral("DELETE FROM ") + name + QStringLiteral(" WHERE ") + where).toUtf8();
        if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st.s, nullptr) != SQLITE_OK)
            throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h)));
    };
    // The rows go a stretch at a time, one statement each: a run of consecutive rowids
    // (rows written one after another, as a day's rows are) as a range, any other
    // stretch as a list. A stretch that fails is undone whole by the engine and then
    // deleted row by row, so a row that cannot be deleted keeps only itself.
    PurgeStmt range, list, one;
    prepare(QStringLiteral("rowid BETWEEN ?1 AND ?2"), range);
    prepare(QStringLiteral("rowid IN (SELECT value FROM json_each(?1))"), list);
    prepare(QStringLiteral("rowid = ?1"), one);
    auto step = [&](sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        const qint64 n = rc == SQLITE_DONE ? sqlite3_changes(h) : -1;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return n;
    };
    std::string ids;
    // Deletes rows [from, to) inside the open transaction. When a failure made the
    // engine roll the whole transaction back (a full disk, an I/O error), what it had
    // deleted is back: `rolledBack` is set and a new transaction begun (which throws
    // plat::DbError when it cannot); the count is then of this transaction only.
    auto deleteStretch = [&](size_t from, size_t to, bool& rolledBack) -> qint64 {
        auto transactionLost = [&] {
            if (!sqlite3_get_autocommit(h)) return false;
            rolledBack = true;
            db.beginWaiting(keepWaiting);
            return true;
        };
        if (rowids[to - 1] - rowids[from] == sqlite3_int64(to - 1 - from)) {
            sqlite3_bind_int64(range.s, 1, rowids[from]);
            sqlite3_bind_int64(range.s, 2, rowids[to - 1]);
            if (const qint64 n = step(range.s); n >= 0) return n;
        } else {
            ids.assign(1, '[');
            for (size_t i = from; i < to; ++i) {
                if (i > from) ids += ',';
                ids += std::to_string(rowids[i]);
            }
            ids += ']';
            sqlite3_bind_text(list.s, 1, ids.data(), int(ids.size()), SQLITE_STATIC);
            if (const qint64 n = step(list.s); n >= 0) return n;
        }
        transactionLost();
        qint64 n = 0;
        for (size_t i = from; i < to; ++i) {
            sqlite3_bind_int64(one.s, 1, rowids[i]);
            const qint64 gone = step(one.s);
            if (gone < 0 && transactionLost()) n = 0;
            n += std::max<qint64>(0, gone);
        }
        return n;
    };
    LargerCache cache(h);
    // A long write: the log is copied into the file by the purge's own commits (only
    // once it is long: a day's rows are spread over every ticker of the key, so the
    // next batch dirties many of the same index pages again) and at its end, however
    // the purge ends. The end's pause runs the window's events (through `keepWaiting`)
    // and is not cut by it: what was deleted is committed by then.
    const std::function<bool()> endEvents = [&keepWaiting] {
        if (keepWaiting) keepWaiting();
        return true;
    };
    return plat::withLongWrite(db, endEvents, [&](plat::LongWrite&) -> PurgeOutcome {
        // A stop for another program's hold on the file carries the engine's busy code;
        // any other failure says what it was.
        auto stop = [&](const plat::DbError& e) {
            out.stopped = plat::isBusy(e) ? kFileInUse : e.description;
        };
        for (size_t start = 0; start < rowids.size(); start += kPurgeBatch) {
            const size_t end = std::min(rowids.size(), start + kPurgeBatch);
            try {
                db.beginWaiting(keepWaiting);
            } catch (const plat::DbError& e) {
                stop(e);
                return out;
            }
            // Deleted since the last commit: gone once it is committed.
            qint64 uncommitted = 0;
            for (size_t from = start; from < end;) {
                // A stretch ends where the progress is shown next.
                const size_t stride = from < 1000 ? 10 : 1000;
                const size_t to = std::min(end, (from / stride + 1) * stride);
                bool rolledBack = false;
                try {
                    const qint64 n = deleteStretch(from, to, rolledBack);
                    if (rolledBack) uncommitted = 0;
                    uncommitted += n;
                } catch (const plat::DbError& e) {
                    stop(e);   // rolled back and the next transaction could not begin
                    return out;
                }
                try {
                    if (db.yieldToWriters(keepWaiting)) {
                        out.deleted += uncommitted;
                        uncommitted = 0;
                    }
                } catch (const plat::DbError& e) {
                    // Stopped at a turn (the next transaction could not begin, busy or
                    // not): its commit went through. Any other error: the engine rolled
                    // the commit back and those rows are still there.
                    if (e.number == plat::dbErrTurnStopped) out.deleted += uncommitted;
                    stop(e);
                    return out;
                }
                from = to;
                if (progress && progressShown(qint64(to))) progress(qint64(to));
            }
            try {
                db.commit();
                out.deleted += uncommitted;
            } catch (const plat::DbError&) {
                try { db.rollback(); } catch (const plat::DbError&) {}
            }
        }
        return out;
    });
}

QString PurgeReport(const PurgeOutcome& o, int days)
{
    auto records = [](qint64 n) { return n == 1 ? QStringLiteral("record") : QStringLiteral("records"); };
    if (!o.stopped.isEmpty())
        return QStringLiteral("The purge stopped: %1  %2 %3 deleted before it stopped; %4 selected %5 not deleted.")
            .arg(o.stopped)
            .arg(o.deleted)
            .arg(records(o.deleted))
            .arg(o.selected - o.deleted)
            .arg(records(o.selected - o.deleted));
    if (o.selected == 0)
        return QStringLiteral("There are no records older than %1 days to delete.").arg(days);
    QString text = QStringLiteral("Purge complete.  %1 %2 deleted.")
                       .arg(o.deleted)
                       .arg(o.deleted == 1 ? QStringLiteral("record") : QStringLiteral("records"));
    if (o.deleted < o.selected) {
        const qint64 kept = o.selected - o.deleted;
        text += QStringLiteral("  %1 selected %2 could not be deleted.")
                    .arg(kept)
                    .arg(kept == 1 ? QStringLiteral("record") : QStringLiteral("records"));
    }
    return text;
}

PurgeOutcome PurgeRecords(const QString& query, const QVariantList& params, int days)
{
    gCancelRequested = 0;
    setPurgeStatus(3, QStringLiteral("Selecting records to purge"));
    PurgeOutcome out;
    // A running job while it works: the window's events run while it waits for the
    // file, and the program's end then asks it to stop instead of closing the
    // database under it.
    bool endedByProgram = false;
    {
        PurgeWait keepWaiting(gDB ? gDB->busyTimeout() : 0);
        RunningJob job(JobKind::Purge, [&keepWaiting] { keepWaiting.stopAsked = true; });
        try {
            if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is not open."));
            // Progress means the file was had again: a later wait starts afresh.
            auto progress = [&](qint64 n) {
                keepWaiting.restart();
                setPurgeStatus(3, QStringLiteral("Purged %1").arg(n));
            };
            out = DeleteSelectedRecords(*gDB, query, params, progress, std::ref(keepWaiting));
        } catch (...) {
            setPurgeStatus(3, QString());
            gCancelRequested = 0;
            throw;
        }
        endedByProgram = keepWaiting.endedByProgram();
    }
    setPurgeStatus(3, QString());
    gCancelRequested = 0;
    // Stopped by the program's end: it closes without a message.
    if (endedByProgram || ProgramEnding()) return out;
    if (out.selected == 0 || !out.stopped.isEmpty())
        plat::msgBox(PurgeReport(out, days), plat::vbExclamation, QStringLiteral("Purge History"));
    else
        plat::msgBox(PurgeReport(out, days), plat::vbInformation, gAppName);
    return out;
}

std::optional<qint64> PurgeIntradayRecords(const QDate& cutoff)
{
    if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is not open."));
    PurgeWait keepWaiting(gDB->busyTimeout());
    RunningJob job(JobKind::Purge, [&keepWaiting] { keepWaiting.stopAsked = true; });
    try {
        gDB->beginWaiting(std::ref(keepWaiting));
    } catch (const plat::DbError& e) {
        if (keepWaiting.endedByProgram()) return std::nullopt;
        if (plat::isBusy(e)) throw plat::DbError(e.number, kFileInUse, e.engineCode);
        throw;
    }
    try {
        const qint64 deleted = gDB->execute(QStringLiteral("DELETE FROM WatchHistory WHERE Date_time < ?"), {cutoff});
        gDB->commit();
        return deleted;
    } catch (const plat::DbError&) {
        if (gDB->inTransaction()) {
            try { gDB->rollback(); } catch (const plat::DbError&) {}
        }
        throw;
    }
}

} // namespace rk
