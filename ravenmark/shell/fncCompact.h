#pragma once
// Keeping the database file healthy: compacting it in place, checking it, and
// rebuilding a damaged file into a new one that takes its place while the damaged
// original is kept beside it.
#include "platform/Database.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace rk {

// The database file of a data folder, and the temporary file a rebuild writes.
QString DatabaseFile(const QString& dataPath);
QString CompactTempFile(const QString& dataPath);

// True when the main window is the only window of the program that is loaded
// (visible or not).
bool OnlyMainWindowLoaded();
// The captions of the loaded windows other than the main window, in the order they
// were opened (a window without a caption by its name): what keeps the compact and
// the repair from running.
QStringList OtherLoadedWindows();

// True while a job runs (fncJobs: a poll, a download or load, a symbol or
// configuration update) or a job shows its text in panel 2 of the main window's
// status bar.
bool JobRunning();
// The refusal of a command while JobRunning(), naming what runs: the running jobs
// ("A quote update is running."), or the text of panel 2 when only that shows one.
// Then, for an empty `command`, "Try again when it has finished."; otherwise "You
// must wait until it has finished in order to " and the command ("compact the
// database").
QString JobRunningRefusal(const QString& command = {});

// Asks the components to let go of the connections they keep between calls.
void CloseComponentConnections();

// What kept a step on the database from being done, for the user's message.
enum class FailureCause {
    InUse,         // another program has the file open (3045) or holds it (busy, locked)
    DiskFull,      // the engine's FULL
    WriteFailed,   // a write of a file failed: IOERR (any), READONLY, PERM, NOLFS
    CannotOpen,    // a file could not be opened (CANTOPEN)
    Engine,        // anything else: the engine's text says what
};
FailureCause CauseOf(const plat::DbError& e);

// The message of a command that stopped with the database as it was. `what` is
// the clause of what could not be done ("the database could not be compacted");
// then the cause: "The disk is full: <what>.", "<What>, as a write to the disk
// failed: <reason>.", "<What>, as the file could not be opened: <reason>.",
// "<What>: another program has the database open; close that program and try
// again." or "<What>: <reason>."; then "  The new file was removed;
// your database was not changed." or "  Your database was not changed."
QString UnchangedMessage(const QString& what, FailureCause cause, const QString& reason, bool newFileRemoved);

// A compact or repair that stopped with the database file as it was. Its
// description is the user's message (UnchangedMessage): what failed, why, and that
// the database was not changed. engineCode: the engine's primary code behind it.
struct DatabaseUnchanged : plat::DbError {
    DatabaseUnchanged(const QString& message, int number, int engineCode);
    // `what` failed for `e`'s cause.
    DatabaseUnchanged(const QString& what, const plat::DbError& e, bool newFileRemoved);
};

// Rewrites the file without its free space, on the open connection (the file stays
// the same file), then folds the write-ahead log back into it. A failure throws
// DatabaseUnchanged: the engine undoes a compact that fails, so the file is then
// as it was.
void CompactInPlace(plat::Database& db);

// The engine's findings of a full integrity check; empty when the file is sound.
// A file too damaged to be checked gives the engine's error as its one finding.
QStringList IntegrityProblems(plat::Database& db);

// A rebuild stopped because the new file could not be written (the disk is full,
// a write failed, the engine rolled the rebuild back). Its description is the
// user's message: what failed, that the new file was removed and that the
// database was not changed. engineCode: the engine's primary code (SQLITE_FULL for
// a full disk).
struct RebuildWriteFailed : DatabaseUnchanged {
    RebuildWriteFailed(int engineCode, const QString& engineText);
};

// Copies every table of `damaged` into the new file `target` row by row (keeping
// each row's rowid), reading past damaged stretches where the engine lets it, then
// builds the indexes from the copied rows. Returns the tables and indexes that
// could not be carried over whole: rows that could not be read from `damaged`, or
// whose values the new table refused. A write failure of the new file stops the
// rebuild at once with RebuildWriteFailed. Throws DatabaseUnchanged when nothing
// can be rebuilt (the list of tables cannot be read, a table's rows cannot be
// written into the new file, the new file is not sound). On any throw `target` is
// removed and `damaged` is as it was.
QStringList RebuildInto(plat::Database& damaged, const QString& target);

// Bounds the pages of the file a rebuild writes (0: no bound but the disk's): a
// disk that fills part-way, for the tests.
void SetRebuildPageLimit(int pages);

// True for an error of the engine that says the disk is full or a write of a
// file failed (CauseOf: DiskFull or WriteFailed).
bool IsDiskWriteFailure(const plat::DbError& e);

// Puts `rebuilt` in the place of the file of `db`, an exclusive connection, keeping
// the file as it was under `backup`. The name of the database always names a whole
// database: the original until one rename puts the rebuilt file there. `db` becomes
// a shared connection on the new file: the hold ends with the replacement. A
// failure that leaves the original in place under its name, as it was (taking it
// out of write-ahead logging, which the engine undoes when it fails, or a rename),
// removes `rebuilt` and throws DatabaseUnchanged; any other failure throws DbError.
void ReplaceDatabaseFile(std::shared_ptr<plat::Database>& db, const QString& rebuilt, const QString& backup);

// A name beside the database for the damaged original, not yet taken.
QString DamagedBackupName(const QString& dataPath);

struct RepairOutcome {
    bool damaged = false;        // the check found problems and the file was rebuilt
    QString backup;              // where the damaged original was kept
    QStringList incomplete;      // tables and indexes not carried over whole
};

// Repairs the database file of `db`: reopens it exclusively (refused after one turn,
// Database::kTurnRetryMs, while another program has it open), checks it, compacts a sound file in place (`compact`, or
// CompactInPlace when empty) and rebuilds a damaged one. The file is held only while
// the repair works: on return `db` is a shared connection again, and the components
// and the other programs open the file as before. Throws DbError; `db` is then
// closed and nothing holds the file (see EnsureDatabaseOpen). A failure that left
// the file as it was throws DatabaseUnchanged: the file cannot be held (another
// program has it open), its compact failed, its rebuild failed, or the rebuilt
// file could not be put in its place.
RepairOutcome RepairDatabase(std::shared_ptr<plat::Database>& db, const QString& dataPath,
                             const std::function<void()>& compact = {});

// After a failed command: an open connection in `db` on the file, shared, unless
// it is open already. Returns false when the file cannot be opened at all.
bool EnsureDatabaseOpen(std::shared_ptr<plat::Database>& db, const QString& dataPath);

} // namespace rk
