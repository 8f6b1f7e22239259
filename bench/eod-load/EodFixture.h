#pragma once
// The end-of-day history the end-of-day benchmarks start from: the staged database
// with `fileSymbols` tickers in Symbol and `years` of weekday rows in Detail for the
// first `historySymbols` of them, written day by day (as daily loads leave it).
// Built in one transaction through prepared statements with a large page cache.
#include "platform/Database.h"
#include "platform/Format.h"
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>

namespace bench {

inline QString eodSymbol(int i) { return QString("S%1").arg(i, 5, 10, QChar('0')); }

inline QDate nextWeekday(QDate d)
{
    do d = d.addDays(1);
    while (d.dayOfWeek() > 5);
    return d;
}

// The staged database copied to `path` with `symbols` tickers in Symbol, the market
// of the s-th from markets[s % markets.size()], and nothing in Detail.
inline void seedSymbols(const QString& pristine, const QString& path, int symbols, const QStringList& markets)
{
    QFile::remove(path);
    QFile::copy(pristine, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    auto db = plat::Database::open(path);
    plat::Transaction t(*db);
    for (int s = 0; s < symbols; ++s)
        db->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, 'NONE')", {eodSymbol(s), markets[s % markets.size()]});
    t.commit();
    db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

struct EodHistory {
    QDate first, last;   // first and last day held
    qint64 rows = 0;
};

inline EodHistory buildEodHistory(const QString& pristine, const QString& path, int years, int historySymbols,
                                  int fileSymbols)
{
    QFile::remove(path);
    QFile::copy(pristine, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QElapsedTimer timer;
    timer.start();
    EodHistory h;
    {
        auto db = plat::Database::open(path);
        sqlite3* c = db->raw().getHandle();
        sqlite3_exec(c, "PRAGMA cache_size = -524288", nullptr, nullptr, nullptr);
        plat::Transaction t(*db);
        sqlite3_stmt* sym = nullptr;
        sqlite3_prepare_v2(c, "INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', NULL)", -1, &sym, nullptr);
        std::vector<QByteArray> names;
        for (int s = 0; s < fileSymbols; ++s) {
            names.push_back(eodSymbol(s).toUtf8());
            sqlite3_bind_text(sym, 1, names.back().constData(), -1, SQLITE_STATIC);
            sqlite3_step(sym);
            sqlite3_reset(sym);
        }
        sqlite3_finalize(sym);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(c, "INSERT INTO Detail VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
        h.first = nextWeekday(QDate(2016, 12, 30));
        const QDate end = h.first.addYears(years);
        for (QDate d = h.first; d < end; d = nextWeekday(d)) {
            const QByteArray day = plat::isoDate(d).toUtf8();
            for (int s = 0; s < historySymbols; ++s) {
                const double p = 10 + (s % 97) + (h.rows % 13) * 0.01;
                sqlite3_bind_text(ins, 1, names[s].constData(), -1, SQLITE_STATIC);
                sqlite3_bind_text(ins, 2, day.constData(), -1, SQLITE_STATIC);
                sqlite3_bind_double(ins, 3, p + 0.5);
                sqlite3_bind_double(ins, 4, p - 0.5);
                sqlite3_bind_double(ins, 5, p - 0.1);
                sqlite3_bind_double(ins, 6, p);
                sqlite3_bind_double(ins, 7, 1000 + s);
                sqlite3_step(ins);
                sqlite3_reset(ins);
                ++h.rows;
            }
            h.last = d;
        }
        sqlite3_finalize(ins);
        t.commit();
        db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::printf("history: %lld rows (%d years x %d symbols, %d symbols in Symbol) built in %.1f s\n",
                (long long)h.rows, years, historySymbols, fileSymbols, timer.nsecsElapsed() / 1e9);
    return h;
}

// The pragmas every program connection uses (plat::Database::open), for the sqlite3 shell.
// With no long writer running, a connection's commits copy the log into the file from
// kCheckpointPages on: the engine's own automatic checkpoint.
inline QStringList shellPragmas()
{
    static_assert(plat::Database::kCheckpointPages == 1000, "the engine's default automatic checkpoint");
    return {"-cmd", "PRAGMA journal_mode = WAL", "-cmd", "PRAGMA foreign_keys = ON", "-cmd", "PRAGMA synchronous = NORMAL"};
}

// The same for a connection that runs a long write: its commits copy the log from
// kLongWriterCheckpointPages on, a log written from its start again is not cut (as
// a long writer's connection leaves it while it runs); its run ends with
// kLongWriteEnd (the log copied and emptied).
inline QStringList longWriterShellPragmas()
{
    return shellPragmas()
           + QStringList{"-cmd", QString("PRAGMA wal_autocheckpoint = %1").arg(plat::Database::kLongWriterCheckpointPages),
                         "-cmd", "PRAGMA journal_size_limit = -1"};
}
inline const char* const kLongWriteEnd = "PRAGMA wal_checkpoint(TRUNCATE)";

} // namespace bench
