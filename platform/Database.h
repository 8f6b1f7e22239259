#pragma once
// The database as the programs expect it: one shared file, SQL executed directly,
// recordsets read and written by ordinal or name, and the engine's error numbers
// 3022 (duplicate key), 3200 (related rows exist) and 3201 (related row missing).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace SQLite { class Database; }
struct sqlite3;
struct sqlite3_stmt;

namespace plat {

enum DbErrorNumber {
    dbErrDuplicateKey = 3022,
    dbErrRelatedRowsExist = 3200,
    dbErrRelatedRowMissing = 3201,
    dbErrNoCurrentRecord = 3021,
    dbErrFileNotFound = 3024,
    dbErrLocked = 3045,
    dbErrGeneric = 3000,
    dbErrUpdateWithoutEdit = 3020,     // setField/update without addNew or edit
    dbErrReadOnly = 3027,              // snapshot, or a query that cannot be written back
    dbErrTooFewParameters = 3061,      // parameter count does not match the statement
    dbErrExtraCharacters = 3142,       // more than one statement in one execute()
    dbErrFieldNotUpdatable = 3164,     // a computed field, or one of another table
    dbErrRowDeleted = 3167,            // the row being edited was deleted meanwhile
    dbErrItemNotFound = 3265,          // no field of that name or ordinal
    dbErrUnrecognizedFormat = 3343,    // the file is not a database
    dbErrObjectClosed = 3420,          // the connection or recordset is closed
    dbErrTurnStopped = 3046,           // a long writer could not take the file back after a turn
};

struct DbError : std::runtime_error {
    DbError(int number, const QString& description, int engineCode = 0)
        : std::runtime_error(description.toStdString()), number(number), description(description),
          engineCode(engineCode) {}
    int number;
    QString description;
    int engineCode;   // the engine's primary result code behind it, 0 when none
};

// True when the error says that another connection held the file: for writing for
// longer than the connection's busy timeout (nothing of the statement was done), or
// exclusively when this one was to be opened (3045: another copy's compact or
// repair). Either way nothing was written, and the same work can be tried again.
bool isBusy(const std::exception& e);

enum class RecordsetType { Table, Dynaset, Snapshot };

// What a statement would change of the connection itself rather than of the data.
enum class ConnectionChange {
    None,
    Transaction,   // BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE
    Attach,        // ATTACH, DETACH
    Pragma,        // any PRAGMA statement
    TempObject,    // a table, view, index or trigger in the temp schema (TEMP or temp.):
                   // kept by the connection
};

class Recordset;

class Database {
public:
    // Opens an existing file (never creates one). Shared: WAL, busy_timeout,
    // foreign_keys=ON. Exclusive: other connections cannot open the file meanwhile.
    // A file that is empty or does not start as an SQLite database is refused with
    // 3343 before the engine sees it, so it is never written into.
    // `busyTimeoutMs`: the connection's busy timeout (setBusyTimeout) from its first
    // statement on, so an opener that runs the window's events between its tries
    // waits that long at most for a file another program holds (also one held in
    // the engine's exclusive locking mode), then gets the busy refusal (3045).
    static std::shared_ptr<Database> open(const QString& path, bool exclusive = false,
                                          int busyTimeoutMs = kBusyTimeoutMs);
    // Empty when `path` is missing (open reports that) or starts as a database;
    // otherwise a sentence naming the file and what is wrong with it. Reads the
    // first bytes only; writes nothing.
    static QString fileProblem(const QString& path);
    ~Database();

    // DELETE/INSERT/UPDATE with bound parameters; returns rows affected. Throws DbError.
    // Parameters: null, whole numbers, doubles, bool (1/0), texts, QDate ("YYYY-MM-DD"),
    // QDateTime ("YYYY-MM-DD HH:MM:SS").
    int execute(const QString& sql, const QVariantList& params = {});
    // A query ("SELECT ...") or a bare table name (Index, "Index" or [Index]: all its
    // rows in the order they were added). Dynaset and Table recordsets on one table
    // can be edited; the rows of a bare table name are read on first use, so opening
    // a large table only to add rows costs nothing.
    std::unique_ptr<Recordset> openRecordset(const QString& sqlOrTable,
                                             RecordsetType type = RecordsetType::Dynaset,
                                             const QVariantList& params = {});
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // The first change to the connection itself that a statement of `sql` would
    // make, None when no statement of it makes one. The engine judges each
    // statement of the text in turn as it prepares it (none is run, and a change is
    // refused even while preparing), so comments, case and spacing make no
    // difference. Throws DbError as execute() would for a statement that does not
    // prepare.
    ConnectionChange connectionChange(const QString& sql);
    // True while a transaction is open on this connection.
    bool inTransaction();

    // Short explicit transactions for bulk paths (RAII below). begin() takes the
    // write lock at once (BEGIN IMMEDIATE), so the transaction never fails half-way
    // because another connection wrote first.
    void begin();
    void commit();
    void rollback();
    // begin() for the long writers, when another program may hold the file. With
    // `keepWaiting`: a busy begin is tried again every kTurnRetryMs and `keepWaiting`
    // runs between the tries (the window's events, Cancel); when it returns false,
    // throws DbError dbErrTurnStopped. Without it: one busy wait (the busy timeout),
    // then dbErrTurnStopped. Either way no transaction is left open by the throw,
    // and the connection's busy timeout is as it was. Each try waits at most
    // kTurnRetryMs; while `keepWaiting` runs, the connection's own busy timeout
    // holds (a write that the caller's events make on it waits as any other). Any
    // other failure of the begin throws its DbError. Before it, the wait for a long
    // log to be emptied, as yieldToWriters has it, when that is due.
    void beginWaiting(const std::function<bool()>& keepWaiting = {});

    // How long a statement waits for another connection's write to end before it
    // fails as busy (isBusy): kBusyTimeoutMs unless set. While it waits it looks
    // for the file to come free every half millisecond, and the long writers of
    // other connections see that it waits (yieldToWriters).
    static constexpr int kBusyTimeoutMs = 5000;
    void setBusyTimeout(int ms);
    int busyTimeout() const;

    // For long writers (imports, loads, purges), called between their rows or
    // batches, so that the short writes of other connections (a poll's quotes) get
    // in between them. Inside a transaction that has run for kWriterTurnMs: commits
    // it, gives the turn and begins the next one (BEGIN IMMEDIATE). Outside a
    // transaction: gives the turn. Giving the turn: while another connection waits
    // for the file, waits until it has had its write (at most kTurnWaitMs); when
    // none waits, goes on at once. Costs a clock reading when nothing is due, so it
    // may be called for every row. True when the write lock was let go: inside a
    // transaction, its rows up to here are then committed (the caller counts them
    // as stored).
    // A commit that fails while the transaction stays open returns false (the
    // caller's own commit decides). A commit that the engine rolled back throws its
    // DbError: the transaction's rows are not stored. When the next transaction
    // cannot begin because another program holds the file: with `keepWaiting`, it
    // is tried again every kTurnRetryMs and `keepWaiting` runs between the tries
    // (the window's events, Cancel); when that returns false, or without it once
    // the busy timeout has passed, throws DbError dbErrTurnStopped with no
    // transaction open (beginWaiting). Once the commit has gone through, any other
    // failure of the begin throws dbErrTurnStopped as well, with the failure's
    // description and engine code: a caller that reads dbErrTurnStopped counts the
    // committed rows, whatever kept the next transaction from beginning.
    // A connection of another program may wait with the engine's own busy wait,
    // which leaves no mark and looks for the file only every 100 ms at last: it gets
    // in only when the file stays free that long. So once this connection's writes
    // have held the file for kFreeTurnEveryMs with no pause of kFreeTurnMs (a copy
    // of the log without the write lock, a turn given, the caller's own pause
    // count), the turn leaves the file free for kFreeTurnMs before it goes on,
    // `keepWaiting` running meanwhile (a false from it ends the pause); while other
    // programs write in that pause it lasts kFreeTurnMs more, kFreeTurnMoreTimes at
    // most, so that two that waited both get in; a write still under way as the
    // pause ends counts as one (another program's commit that syncs the log). The
    // longest hold of the file is then a stretch and one batch (kFreeTurnEveryMs +
    // kWriterTurnMs), or the truncating step of a copy (at most kRewindPauseMs of
    // waiting and its own copy of the last few pages; it counts in the stretch, so
    // the pause follows it once it has taken the stretch's length): a program whose
    // busy time-out is longer than that and its own last sleep (100 ms) gets its
    // write in, unless other programs' writes fill the whole pause, each of its
    // kFreeTurnMoreTimes lengthenings included. Before the next transaction it also
    // waits for the copy of its log when its last commit left one due (the log's
    // checkpoints below), `keepWaiting` running meanwhile.
    bool yieldToWriters(const std::function<bool()>& keepWaiting = {});
    static constexpr int kTurnRetryMs = 50;
    static constexpr int kWriterTurnMs = 150;
    static constexpr int kTurnWaitMs = 100;
    static constexpr int kFreeTurnMs = 120;
    static constexpr int kFreeTurnEveryMs = 2000;
    static constexpr int kFreeTurnMoreTimes = 4;
    // Tests: how often and how long the file is left free (negative: the constants).
    static void setFreeTurnForTesting(int everyMs, int forMs);
    // True while another connection waits for the file (it is in its busy wait).
    bool writersWaiting();
    // Tests: runs at every turn, with the write lock let go and after the waiting
    // writers (if any, then `waited` is true) have had theirs. Empty: none.
    static void setTurnHookForTesting(std::function<void(Database&, bool waited)> hook);
    // Tests: runs at each look of a connection's busy wait for the file, before it
    // sleeps, with the number of looks of that wait so far (from 1); the file may be
    // let go there. Not run once the busy timeout has passed. Empty: none.
    static void setBusyWaitHookForTesting(std::function<void(int looks)> hook);
    // Tests: the length of a turn and the longest wait for waiting writers, in ms
    // (negative: kWriterTurnMs, kTurnWaitMs).
    static void setTurnTimesForTesting(int writerTurnMs, int turnWaitMs);

    // The write-ahead log's checkpoints, one policy on every connection: a commit
    // copies the log into the file (a passive checkpoint, which waits for no one)
    // when the log has reached kCheckpointPages, and while a long writer runs on
    // any connection of any program, the other connections leave the log to it up
    // to kLogCapPages: a small write never pays for copying a long writer's log.
    // Past the cap another connection's commit copies it itself, and empties it
    // when nothing is in the way at once (its truncating step waits for no one).
    // The long writer's own log is copied from kLongWriterCheckpointPages on, and
    // its end (LongWrite) copies what is left, never inside a commit: the commit
    // notes that the copy is due and the long writer's next batch (yieldToWriters,
    // beginWaiting) waits for it. The copy runs on the log's copier, a thread with
    // a connection of its own to the file, kept from the long writer's first copy
    // to its end (at most until close()); the long writer waits for it running
    // `keepWaiting` (the window's events, Cancel) every 5 ms once the copy has
    // taken 100 ms (a short copy runs none). A false from `keepWaiting` stops the
    // copy, the end's too: the engine's interrupt ends its passive steps within the
    // page being copied, its busy wait ends at once, and the long writer waits for
    // the copier to come back (that page, a sync under way), running no more
    // events. While a statement of the long writer's own connection is still
    // inside a read, its copies wait for no reader.
    // A long log is copied whole and emptied: passive checkpoints, as long as each
    // gets further, then the truncating one (the write lock held: no frame is
    // added meanwhile). Its busy wait lets the readers still inside the log end, up
    // to kRewindPauseMs of waiting (its own copying and syncing, however slow the
    // disk, apart); a read that begins meanwhile reads the database file and is
    // no hindrance. A reader's snapshot that holds the passive steps back short of
    // the log's end as the copy began is waited for without the lock (up to
    // kLongReadMs from the copy's start: that read began before the copy); one that
    // holds them back at or past that end began during the copy and has behind it
    // only what other programs wrote meanwhile, which the truncating step copies
    // under the lock. Another program's copy under way (its own automatic
    // checkpoint) is waited for, up to ten times kRewindPauseMs more. So beside
    // reads of under kLongReadMs each, whatever their rhythm and however other
    // programs write between them, every copy empties the log and it stays below
    // kLongWriterCheckpointPages plus what one batch writes. A read held longer
    // (one snapshot kept open) is a long read: no checkpoint may copy past it, the
    // copy gives up, the long writer goes on, and its copies wait for readers
    // again once the log has grown by another kLongWriterCheckpointPages (meanwhile
    // they copy what they can and wait for no one). The long write's end
    // copies and empties the log the same way, so a writer of another program that
    // gets the file as the long writer lets go, or a reader, leaves no long log
    // behind; only a long read does, which the commits after it copy (from
    // kCheckpointPages on). The time the truncating step held the write lock counts
    // in the long writer's stretch (yieldToWriters): the file is left free before
    // it when it would take the stretch past kFreeTurnEveryMs.
    // Every connection sets journal_size_limit to kLogSizeLimitBytes, so a log that
    // a commit writes from its start again is cut to that size; all but a long
    // writer's while its long write runs: its copies empty the log without cutting
    // its file (a checkpoint RESTART), and its next batch writes the log from its
    // start over the same bytes (a file cut and grown again costs the long writer as
    // much as a tenth of its time); its end empties the file and sets the size back.
    // No connection changes the policy (PRAGMA wal_autocheckpoint would end it on
    // that connection).
    static constexpr int kCheckpointPages = 1000;
    static constexpr int kLongWriterCheckpointPages = 32768;
    static constexpr int kLogCapPages = 2 * kLongWriterCheckpointPages;
    static constexpr qint64 kLogSizeLimitBytes = qint64(kCheckpointPages) * 4096;
    static constexpr int kLogTruncateFrames = 64;
    // The longest read beside which the long writer's log stays within its bound
    // and is emptied at every copy; the copy's truncating step waits for the readers
    // inside the log up to twice that and kRewindMarginMs (kRewindPauseMs): a read
    // that began before the copy's last commit of another program, then one that
    // began before the truncating step had copied the rest, and what a loaded
    // machine adds between a read's end and the step's look (with reads of 0.9 s
    // back to back and writers between them, the step waited up to 1.98 s). A copy
    // lasts at most half of kRewindPauseMs more (a reader that held the passive
    // steps back), the long writer's events running.
    static constexpr int kLongReadMs = 1000;
    static constexpr int kRewindMarginMs = 300;
    static constexpr int kRewindPauseMs = 2 * kLongReadMs + kRewindMarginMs;
    static constexpr int kRewindRetryMs = 5;
    // Tests: the three sizes in pages (negative: the constants above).
    static void setLogPagesForTesting(int checkpoint, int longWriter, int cap);
    // Tests: the truncating step's longest wait for the readers inside the log, and
    // the time between a copy's tries when another connection copies at that moment
    // (negative: kRewindPauseMs, kRewindRetryMs).
    static void setRewindPauseForTesting(int forMs, int everyMs);
    // The steps of a long log's copy, as a test sees them.
    enum class LogStep {
        Copying,     // before its first passive checkpoint
        Copied,      // after it: another connection may begin a write before and
                     // commit it after, as it does while that checkpoint copies
        Held,        // a reader's snapshot held the rest back: no truncating step
        Truncating,  // before the truncating step (it finds the write lock free or not)
        Emptied,     // the truncating step emptied the log
        Rewinding,   // before each try of a copy that waits for the readers (the
                     // copy's steps follow)
    };
    // Tests: runs at those steps, on the thread of the copy (the log's copier for
    // a long writer's). Empty: none.
    static void setLogCopyHookForTesting(std::function<void(LogStep)> hook);
    // For a long writer's run (LongWrite below): marks it to the other connections
    // of every program (a shared lock on "<file>.waiting", which the kernel drops
    // when the process ends); the end copies the log and empties it, in the pause
    // (`keepWaiting` running) when that cannot be had at once.
    void beginLongWrite();
    void endLongWrite(const std::function<bool()>& keepWaiting = {});
    // True while a connection other than this one is inside a long write.
    bool otherLongWriter();

    void close();
    bool isOpen() const;
    QString path() const { return path_; }
    SQLite::Database& raw();

    // Column kinds drive the conversion rule of Recordset::setField: from the
    // declared types (INTEGER, REAL, TEXT, ANY), except the date/time columns
    // (Date_time, Transaction_date, Purchase_date, Market_time, Index_time) which
    // hold ISO texts. An unknown column is Any.
    enum class Kind { Text, Number, Integer, Date, Any };
    Kind columnKind(const QString& table, const QString& column);
    QStringList columnNames(const QString& table);   // empty for an unknown table

private:
    Database() = default;
    struct Turn;
    std::unique_ptr<Turn> turn_;   // outlives db_: the engine's hooks point at it
    struct Log;
    std::unique_ptr<Log> log_;     // outlives db_: the engine's log hook points at it
    // The engine's log hook (after every commit): the turn's and the log's.
    static int onLog(void* user, sqlite3* h, const char* name, int pages);
    void copyLogIfDue(const std::function<bool()>& keepWaiting);
    void leaveFileFree(const std::function<bool()>& keepWaiting, int aheadMs = 0);
    bool othersWritingNow();
    std::unique_ptr<SQLite::Database> db_;
    QString path_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
    friend class Recordset;
};

// A long writer's run (an import, a load, a purge): Database::beginLongWrite on
// construction, endLongWrite (the log copied and emptied) at end(). Every run ends
// with an explicit end() on each of its paths, the window's events running while its
// pause lasts (withLongWrite below does it for a run's body, the throwing path
// included). A run that was not ended is ended at destruction with no events: a
// destructor runs none, and throws nothing.
class LongWrite {
public:
    explicit LongWrite(Database& db) : db_(db) { db_.beginLongWrite(); }
    ~LongWrite()
    {
        try {
            end();
        } catch (...) {
        }
    }
    // Ends the run: the log copied and emptied, `keepWaiting` (the window's events)
    // running while the pause for that lasts; a false from it ends the pause. Once
    // only: a later call does nothing.
    void end(const std::function<bool()>& keepWaiting = {});
    bool ended() const { return ended_; }
    LongWrite(const LongWrite&) = delete;
    LongWrite& operator=(const LongWrite&) = delete;
private:
    Database& db_;
    bool ended_ = false;
};

// Runs `work(LongWrite&)` as a long write on `db` and ends it with `endEvents` on every
// path: when `work` returns (unless it ended the run itself, to tell its user only once
// the log is emptied) and when it throws, the exception going on once the run has
// ended. Returns what `work` returns.
template <class Work>
auto withLongWrite(Database& db, const std::function<bool()>& endEvents, Work&& work)
{
    LongWrite run(db);
    try {
        auto result = std::forward<Work>(work)(run);
        run.end(endEvents);
        return result;
    } catch (...) {
        run.end(endEvents);
        throw;
    }
}

class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    void commit() { if (!done_) { db_.commit(); done_ = true; } }
    ~Transaction() { if (!done_) { try { db_.rollback(); } catch (...) {} } }
private:
    Database& db_;
    bool done_ = false;
};

// Rows are fetched when the recordset opens (a table opened by name: on first use) and
// held in memory; edits write through to the table by rowid. Positions follow the
// engine: an empty recordset has eof() and bof() both true; moveFirst/moveLast on an
// empty recordset do nothing; moveNext at eof, movePrevious at bof and reading a
// field with no current row throw DbError 3021.
class Recordset {
public:
    ~Recordset();
    bool eof() const;
    bool bof() const;
    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    int recordCount() const;
    int position() const { return pos_; }

    int fieldCount() const;
    QString fieldName(int ordinal) const;
    QVariant field(int ordinal) const;              // invalid QVariant for NULL
    QVariant field(const QString& name) const;
    bool isNull(int ordinal) const;

    // Editing (Dynaset and Table only).
    void addNew();
    void edit();
    // Text into a number or date column converts as the engine would; a text it
    // cannot convert (e.g. "N/A") is refused and the field keeps its value.
    // Returns false when refused.
    bool setField(int ordinal, const QVariant& value);
    bool setField(const QString& name, const QVariant& value);
    // After addNew the row is appended at the end (the current row stays where it
    // was); after edit only the changed fields are written.
    void update();        // throws DbError (3022, 3201, ...)
    void cancelUpdate();
    // Deletes the current row; the next row becomes current (eof after the last).
    void remove();        // throws DbError (3200)
    void close();

private:
    friend class Database;
    Recordset() = default;
    void ensureLoaded();
    void requireOpen() const;
    void requireEditable() const;
    void requireCurrent() const;
    bool loaded_ = true;
    QString sql_;                   // the statement that reads the rows
    QVariantList params_;
    bool hasRowid_ = false;         // column 0 of sql_ is the hidden rowid
    bool closed_ = false;
    std::vector<QString> columns_;  // per field: the table column it writes, or empty
    Database* db_ = nullptr;
    RecordsetType type_ = RecordsetType::Dynaset;
    QString table_;                 // empty when not editable
    QStringList names_;
    std::vector<qint64> rowids_;
    std::vector<std::vector<QVariant>> rows_;
    int pos_ = 0;
    enum class EditMode { None, Edit, AddNew } mode_ = EditMode::None;
    std::vector<QVariant> buffer_;
    std::vector<bool> dirty_;
};

// Reads the rows of one query away from the windows: on a thread of its own, over a
// read-only connection of its own to the database file, so the window that asked
// stays live however long the query runs, and nothing the query says can write to
// the file or change the program's connection. The first `keep` rows are held (each
// value as a recordset field gives it); the rest are only counted. stop() ends the
// reading where it is, inside the engine too. finished() comes on the thread that
// made the reader; the results are read after it.
class QueryReader : public QObject {
    Q_OBJECT
public:
    QueryReader(const QString& path, const QString& sql, qint64 keep, QObject* parent = nullptr);
    ~QueryReader() override;   // stops the reading and waits for its thread

    void start();
    void stop();
    bool running() const { return running_; }   // from start() until finished()

    const std::vector<QVariantList>& rows() const { return rows_; }
    qint64 total() const { return total_; }      // every row read, the held ones included
    bool stopped() const { return stopped_; }    // ended by stop()
    // 0, or a DbError number and description: 3142 for more than one statement,
    // 3000 and the engine's text otherwise.
    int errorNumber() const { return error_; }
    QString errorText() const { return errorText_; }

signals:
    void finished();

private:
    void work();

    QString path_;
    QString sql_;
    qint64 keep_;
    bool running_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    struct Handle;
    std::unique_ptr<Handle> handle_;   // the worker's connection, for stop()
    std::vector<QVariantList> rows_;
    qint64 total_ = 0;
    bool stopped_ = false;
    int error_ = 0;
    QString errorText_;
};

// Converts a value the way the engine does for a column kind; false when refused.
//  Number/Integer: numbers, and texts that read wholly as a number (blanks around,
//    sign, decimals, exponent, thousands separators "1,234.5"); Integer rounds half
//    to even. "N/A", "" and other texts are refused.
//  Date: QDate -> "YYYY-MM-DD", QDateTime -> "YYYY-MM-DD HH:MM:SS"; texts
//    "YYYY-MM-DD[ HH:MM[:SS]]", "m/d/yy[yy][ h:mm[:ss][ AM|PM]]", "dd/mmm/yyyy[ hh:mm]"
//    and "dd mmm yyyy[ hh:mm]" (English month names) give the same ISO texts, with
//    the time only when the text has one. Two-digit years as plat::fullYear places them.
//  Text: anything, as text. Any: the value as it is (dates as ISO texts).
//  A null value is always accepted.
bool convertForColumn(Database::Kind kind, const QVariant& in, QVariant& out);

// One statement read straight from the engine, for the large reads (a ticker's whole
// history, a chart's points) that put each row into a vector of their own without a
// variant per value. Values are bound by number (?1, ?2 ...); an engine error throws
// DbError.
class RawStatement {
public:
    RawStatement(Database& db, const char* sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    void bind(int i, const QString& s);
    void bind(int i, int v);
    // The next row; false after the last.
    bool step();
    bool isNull(int c) const;
    // A number column's value, `ifNull` for NULL.
    double number(int c, double ifNull) const;
    QString text(int c) const;
    // The column's text as the engine holds it (UTF-8, not terminated past *bytes);
    // nullptr for NULL. Valid until the next step.
    const char* utf8(int c, int* bytes) const;

private:
    [[noreturn]] void fail() const;
    sqlite3* h_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace plat
