#pragma once
// The record purge service: deletes every row that a query selects, shows its
// progress in the main window's status bar and reports what it deleted.
//
// DeleteSelectedRecords is the work, a plain function over a database; PurgeRecords
// wires it to the program (gDB, panel 3 of the status bar, the closing message).
#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace plat { class Database; }

namespace rk {

struct PurgeOutcome {
    qint64 selected = 0;   // rows the query yielded
    qint64 deleted = 0;    // rows deleted and committed: gone from the database
    QString stopped;       // why the purge stopped before the end (empty: it ran to the end)
};

// Deletes the rows that `query` (a SELECT on one table, its values bound from
// `params`) yields, in transactions of up to 100,000 rows with a larger page cache
// for the purge and the log checkpointed once, at the end. `progress` receives the running count of rows reached: at every
// 10th row up to 1,000, then at every 1,000th. A query that cannot be run throws plat::DbError before anything is
// deleted; a row that cannot be deleted stays, and the purge goes on.
// Deletions count once they are committed (at a turn given to another program or at
// a batch's commit); a batch whose commit the engine rolls back counts none. When the
// database cannot be had again after another program's turn, the purge tries again
// while `keepWaiting` returns true (it runs between the tries) and otherwise stops,
// with the reason in `stopped`; without it, it stops after the busy time-out.
PurgeOutcome DeleteSelectedRecords(plat::Database& db, const QString& query, const QVariantList& params,
                                   const std::function<void(qint64)>& progress = {},
                                   const std::function<bool()>& keepWaiting = {});

// The closing message of a purge: "Purge complete." with the number deleted, or,
// when the query selected nothing, that there are no records older than `days`, or,
// when it stopped, why and the number deleted before it stopped.
QString PurgeReport(const PurgeOutcome& o, int days);

// The service on gDB: "Selecting records to purge" and "Purged N" in panel 3 of the
// main window's status bar, then the report in a message box ("Purge History",
// exclamation, when nothing was selected or the purge stopped; the application
// name, information, otherwise). It runs as a job of the program (JobKind::Purge).
// While another program holds the file after a turn the window's events run; the
// purge stops when the file has not come free within the busy time-out, or when the
// program ends (then without a message: the program's end waits for it before it
// closes the database). A query that cannot be opened throws plat::DbError to the
// caller.
// The caller asks the user before calling. Returns what was deleted.
PurgeOutcome PurgeRecords(const QString& query, const QVariantList& params, int days);

// The history purge window's intraday purge on gDB: deletes the WatchHistory rows
// dated before `cutoff` in one transaction, as a job of the program. While another
// program holds the file the window's events run, as for PurgeRecords; when the
// file has not come free within the busy time-out, throws plat::DbError saying that
// the database is in use by another program (nothing deleted). Returns the rows
// deleted, or nullopt when the program's end stopped it (nothing deleted). Any
// other failure throws its plat::DbError, nothing deleted.
std::optional<qint64> PurgeIntradayRecords(const QDate& cutoff);

} // namespace rk
