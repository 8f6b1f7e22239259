#pragma once
// The record purge service: deletes every row that a query selects, shows its
// progress in the main window's status bar and reports what it deleted.
//
// DeleteSelectedRecords is the work, a plain function over a database; PurgeRecords
// wires it to the program (gDB, panel 3 of the status bar, the closing message).
#include <QString>
#include <QVariantList>
#include <functional>

namespace plat { class Database; }

namespace rk {

struct PurgeOutcome {
    qint64 selected = 0;   // rows the query yielded
    qint64 deleted = 0;    // rows really deleted
};

// Deletes the rows that `query` (a SELECT on one table, its values bound from
// `params`) yields, in transactions of up to 100,000 rows with a larger page cache
// for the purge and the log checkpointed once, at the end. `progress` receives the running count of rows reached: at every
// 10th row up to 1,000, then at every 1,000th. A query that cannot be run throws plat::DbError before anything is
// deleted; a row that cannot be deleted stays, and the purge goes on.
PurgeOutcome DeleteSelectedRecords(plat::Database& db, const QString& query, const QVariantList& params,
                                   const std::function<void(qint64)>& progress = {});

// The closing message of a purge: "Purge complete." with the number deleted, or,
// when the query selected nothing, that there are no records older than `days`.
QString PurgeReport(const PurgeOutcome& o, int days);

// The service on gDB: "Selecting records to purge" and "Purged N" in panel 3 of the
// main window's status bar, then the report in a message box ("Purge History",
// exclamation, when nothing was selected; the application name, information,
// otherwise). A query that cannot be opened throws plat::DbError to the caller.
// The caller asks the user before calling. Returns what was deleted.
PurgeOutcome PurgeRecords(const QString& query, const QVariantList& params, int days);

} // namespace rk
