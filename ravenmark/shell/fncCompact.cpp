#include "ravenmark/shell/fncCompact.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/Clock.h"
#include "platform/Forms.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rk {

namespace {

// A statement of one connection, finalized when it goes.
struct Stmt {
    Stmt(sqlite3* h, const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        rc = sqlite3_prepare_v2(h, text.constData(), int(text.size()), &s, nullptr);
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* s = nullptr;
    int rc = SQLITE_OK;
};

QString errorText(sqlite3* h) { return QString::fromUtf8(sqlite3_errmsg(h)); }

void exec(sqlite3* h, const QString& sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(err);
    if (rc != SQLITE_OK) throw plat::DbError(plat::dbErrGeneric, message, rc & 0xFF);
}

// The most pages a rebuilt file may take; 0 for no bound but the disk's.
int& rebuildPageLimit()
{
    static int pages = 0;
    return pages;
}

// True when a failed step on the new file is the file's own fault rather than the
// row's: the disk is full, a write or the file failed, or the rebuild's transaction
// has ended (the engine rolled it back). A value the new table refuses (a
// constraint, a type, a size) is the row's.
bool isWriteFailure(sqlite3* to, int rc, bool inTransaction = true)
{
    if (inTransaction && sqlite3_get_autocommit(to)) return true;
    switch (rc & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void throwWriteFailure(sqlite3* to, int rc)
{
    throw RebuildWriteFailed(rc & 0xFF, errorText(to));
}

// A statement for the new file that did not prepare: the rebuild cannot go on.
// A write failure throws RebuildWriteFailed; anything else a DbError saying what
// could not be written, with the engine's text.
[[noreturn]] void failToPrepare(sqlite3* to, int rc, const QString& what)
{
    if (isWriteFailure(to, rc)) throwWriteFailure(to, rc);
    throw plat::DbError(plat::dbErrGeneric, QStringLiteral("%1 cannot be written into the new file: %2").arg(what, errorText(to)),
                        rc & 0xFF);
}

// Runs a statement on the new file: a write failure throws RebuildWriteFailed,
// any other failure a DbError.
void write(sqlite3* to, const QString& sql, bool inTransaction = true)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(to, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(err);
    if (rc == SQLITE_OK) return;
    if (isWriteFailure(to, rc, inTransaction)) throwWriteFailure(to, rc);
    throw plat::DbError(plat::dbErrGeneric, message, rc & 0xFF);
}

// Steps a prepared insert into the new file. False when the row's values were
// refused; a write failure throws RebuildWriteFailed, as nothing more can be
// written then (the engine may have rolled the whole rebuild back).
bool insertRow(sqlite3* to, sqlite3_stmt* insert)
{
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (rc == SQLITE_DONE) return true;
    if (isWriteFailure(to, rc)) throwWriteFailure(to, rc);
    return false;
}

QString quotedName(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The findings of integrity_check on a connection; empty when sound.
QStringList integrityOf(sqlite3* h)
{
    Stmt st(h, QStringLiteral("PRAGMA integrity_check(20)"));
    if (st.rc != SQLITE_OK) return {errorText(h)};
    QStringList found;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
    if (rc != SQLITE_DONE) return {errorText(h)};
    if (found == QStringList{QStringLiteral("ok")}) return {};
    return found;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void removeWithJournal(const QString& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(file + QLatin1String(suffix));
}

// Copies the rows of one rowid table. Returns false when some rows could not be
// read, or their values were refused by the new table. A read that fails past the
// last good row is retried further on, at growing distances, so a damaged page
// costs its own rows and not the rest. A write failure of the new file throws
// RebuildWriteFailed; an insert into the new table that does not prepare, DbError.
bool copyRowidTable(sqlite3* src, sqlite3* to, const QString& table)
{
    const QString select = QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid >= ? ORDER BY rowid").arg(quotedName(table));
    Stmt probe(src, select);
    if (probe.rc != SQLITE_OK) return false;
    const int n = sqlite3_column_count(probe.s);
    QStringList columns{QStringLiteral("rowid")};
    QStringList marks{QStringLiteral("?")};
    for (int i = 1; i < n; ++i) {
        columns << quotedName(QString::fromUtf8(sqlite3_column_name(probe.s, i)));
        marks << QStringLiteral("?");
    }
    Stmt insert(to, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(quotedName(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    if (insert.rc != SQLITE_OK) failToPrepare(to, insert.rc, QStringLiteral("the rows of %1").arg(table));

    bool whole = true;
    sqlite3_int64 next = LLONG_MIN;   // the rows still to copy: rowid >= next
    bool haveRow = false;   // `probe` stands on a row not yet copied
    for (;;) {
        if (!haveRow) {
            sqlite3_reset(probe.s);
            sqlite3_bind_int64(probe.s, 1, next);
        }
        int rc = haveRow ? SQLITE_ROW : sqlite3_step(probe.s);
        haveRow = false;
        while (rc == SQLITE_ROW) {
            const sqlite3_int64 rowid = sqlite3_column_int64(probe.s, 0);
            for (int i = 0; i < n; ++i) sqlite3_bind_value(insert.s, i + 1, sqlite3_column_value(probe.s, i));
            if (!insertRow(to, insert.s)) whole = false;
            if (rowid == LLONG_MAX) return whole;
            next = rowid + 1;
            rc = sqlite3_step(probe.s);
        }
        if (rc == SQLITE_DONE) return whole;
        whole = false;
        // Damage at `next`: look for the first readable row further on, at
        // growing distances, then narrow down to where the damage ends.
        auto readsFrom = [&](sqlite3_int64 start) {
            sqlite3_reset(probe.s);
            sqlite3_bind_int64(probe.s, 1, start);
            return sqlite3_step(probe.s);
        };
        sqlite3_int64 failed = next == LLONG_MIN ? 0 : next;   // "rowid >= failed" does not read
        const sqlite3_int64 base = failed;
        sqlite3_int64 good = 0;
        bool found = false;
        for (int k = 0; k < 63 && !found; ++k) {
            const sqlite3_int64 step = sqlite3_int64(1) << k;
            if (base > LLONG_MAX - step) break;
            const int r = readsFrom(base + step);
            if (r == SQLITE_ROW || r == SQLITE_DONE) {
                good = base + step;
                found = true;
            } else {
                failed = base + step;
            }
        }
        if (!found) return whole;
        while (good - failed > 1) {
            const sqlite3_int64 mid = failed + (good - failed) / 2;
            const int r = readsFrom(mid);
            if (r == SQLITE_ROW || r == SQLITE_DONE) good = mid;
            else failed = mid;
        }
        if (readsFrom(good) != SQLITE_ROW) return whole;
        haveRow = true;
    }
}

// Copies a table without rowid (none in this schema, but a file may have one) as
// far as it reads. A write failure of the new file throws RebuildWriteFailed; an
// insert into the new table that does not prepare, DbError.
bool copyPlainTable(sqlite3* from, sqlite3* to, const QString& table)
{
    Stmt select(from, QStringLiteral("SELECT * FROM %1").arg(quotedName(table)));
    if (select.rc != SQLITE_OK) return false;
    const int n = sqlite3_column_count(select.s);
    QStringList marks;
    for (int i = 0; i < n; ++i) marks << QStringLiteral("?");
    Stmt insert(to, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quotedName(table), marks.join(QLatin1Char(','))));
    if (insert.rc != SQLITE_OK) failToPrepare(to, insert.rc, QStringLiteral("the rows of %1").arg(table));
    bool whole = true;
    int rc;
    while ((rc = sqlite3_step(select.s)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) sqlite3_bind_value(insert.s, i + 1, sqlite3_column_value(select.s, i));
        if (!insertRow(to, insert.s)) whole = false;
    }
    return whole && rc == SQLITE_DONE;
}

struct SchemaEntry {
    QString type, name, table, sql;
};

} // namespace

FailureCause CauseOf(const plat::DbError& e)
{
    if (e.number == plat::dbErrLocked) return FailureCause::InUse;
    switch (e.engineCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FailureCause::InUse;
    case SQLITE_FULL:
        return FailureCause::DiskFull;
    case SQLITE_CANTOPEN:
        return FailureCause::CannotOpen;
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOLFS:
        return FailureCause::WriteFailed;
    default:
        return FailureCause::Engine;
    }
}

QString UnchangedMessage(const QString& what, FailureCause cause, const QString& reason, bool newFileRemoved)
{
    QString What = what;
    if (!What.isEmpty()) What[0] = What[0].toUpper();
    QString why = reason.trimmed();
    while (why.endsWith(QLatin1Char('.'))) why.chop(1);
    QString text;
    switch (cause) {
    case FailureCause::InUse:
        text = What + QStringLiteral(": another program has the database open; close that program and try again.");
        break;
    case FailureCause::DiskFull:
        text = QStringLiteral("The disk is full: %1.").arg(what);
        break;
    case FailureCause::WriteFailed:
        text = QStringLiteral("%1, as a write to the disk failed: %2.").arg(What, why);
        break;
    case FailureCause::CannotOpen:
        text = QStringLiteral("%1, as the file could not be opened: %2.").arg(What, why);
        break;
    case FailureCause::Engine:
        text = QStringLiteral("%1: %2.").arg(What, why);
        break;
    }
    return text + (newFileRemoved ? QStringLiteral("  The new file was removed; your database was not changed.")
                                  : QStringLiteral("  Your database was not changed."));
}

DatabaseUnchanged::DatabaseUnchanged(const QString& message, int number, int engineCode)
    : plat::DbError(number, message, engineCode)
{
}

DatabaseUnchanged::DatabaseUnchanged(const QString& what, const plat::DbError& e, bool newFileRemoved)
    : plat::DbError(e.number, UnchangedMessage(what, CauseOf(e), e.description, newFileRemoved), e.engineCode)
{
}

namespace {
// The cause of a failed write to the new file: its own file is never in use by
// another program, so a busy or locked engine is said as the engine says it.
FailureCause rebuildWriteCause(int engineCode)
{
    const FailureCause cause = CauseOf(plat::DbError(plat::dbErrGeneric, {}, engineCode));
    return cause == FailureCause::InUse ? FailureCause::Engine : cause;
}
} // namespace

RebuildWriteFailed::RebuildWriteFailed(int engineCode, const QString& engineText)
    : DatabaseUnchanged(UnchangedMessage(QStringLiteral("the repaired database could not be written"),
                                         rebuildWriteCause(engineCode), engineText, true),
                        plat::dbErrGeneric, engineCode)
{
}

void SetRebuildPageLimit(int pages) { rebuildPageLimit() = pages; }

bool IsDiskWriteFailure(const plat::DbError& e)
{
    const FailureCause cause = CauseOf(e);
    return cause == FailureCause::DiskFull || cause == FailureCause::WriteFailed;
}

QString DatabaseFile(const QString& dataPath) { return dataPath + QStringLiteral("Glimmerbay.db"); }
QString CompactTempFile(const QString& dataPath) { return dataPath + QStringLiteral("GLB.db"); }

bool OnlyMainWindowLoaded()
{
    const QList<plat::Form*> open = plat::Forms::openForms();
    return open.size() == 1 && open.front()->name() == QLatin1String("frmGlimmerbay");
}

QStringList OtherLoadedWindows()
{
    QStringList captions;
    for (plat::Form* f : plat::Forms::openForms()) {
        if (f->name() == QLatin1String("frmGlimmerbay")) continue;
        captions << (f->windowTitle().isEmpty() ? f->name() : f->windowTitle());
    }
    return captions;
}

bool JobRunning()
{
    if (AnyJobRunning()) return true;
    const frmGlimmerbay* main = frmGlimmerbay::instance();
    return main && !main->panelText(2).isEmpty();
}

QString JobRunningRefusal(const QString& command)
{
    int count = 0;
    QString what = RunningJobsText(&count);
    QString running;
    if (!what.isEmpty()) {
        what[0] = what[0].toUpper();
        running = what + (count > 1 ? QStringLiteral(" are running.") : QStringLiteral(" is running."));
    } else {
        const frmGlimmerbay* main = frmGlimmerbay::instance();
        const QString shown = main ? main->panelText(2).trimmed() : QString();
        running = QStringLiteral("A job is running; the status bar shows \"%1\".").arg(shown);
    }
    const QString it = count > 1 ? QStringLiteral("they have") : QStringLiteral("it has");
    if (command.isEmpty()) return running + QStringLiteral("  Try again when %1 finished.").arg(it);
    return running + QStringLiteral("  You must wait until %1 finished in order to %2.").arg(it, command);
}

void CloseComponentConnections()
{
    QuoteRefresher.callInt("CloseDatabase", {});
    RealtimeQuoter.callInt("CloseDatabase", {});
}

void CompactInPlace(plat::Database& db)
{
    sqlite3* h = db.raw().getHandle();
    try {
        exec(h, QStringLiteral("VACUUM"));
    } catch (const plat::DbError& e) {
        throw DatabaseUnchanged(QStringLiteral("the database could not be compacted"), e, false);
    }
    // The rewritten pages are in the log until a checkpoint copies them back; a
    // reader of another program may hold part of it back, which a later
    // checkpoint finishes.
    sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

QStringList IntegrityProblems(plat::Database& db) { return integrityOf(db.raw().getHandle()); }

QStringList RebuildInto(plat::Database& damaged, const QString& target)
{
    sqlite3* from = damaged.raw().getHandle();
    removeWithJournal(target);
    const QString notRepaired = QStringLiteral("the database could not be repaired");
    // Before the new file is made: nothing was written anywhere.
    auto notRebuilt = [&](const QString& why, int rc) {
        return DatabaseUnchanged(UnchangedMessage(notRepaired, FailureCause::Engine, why, false), plat::dbErrGeneric,
                                 rc & 0xFF);
    };

    std::vector<SchemaEntry> schema;
    {
        Stmt st(from, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"));
        if (st.rc != SQLITE_OK) throw notRebuilt(QStringLiteral("the list of tables cannot be read: ") + errorText(from), st.rc);
        int rc;
        auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.s, i))); };
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) schema.push_back({text(0), text(1), text(2), text(3)});
        if (rc != SQLITE_DONE) throw notRebuilt(QStringLiteral("the list of tables cannot be read: ") + errorText(from), rc);
    }
    auto pragmaNumber = [&](const char* name) -> qint64 {
        Stmt st(from, QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
        return st.rc == SQLITE_OK && sqlite3_step(st.s) == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
    };
    const qint64 userVersion = pragmaNumber("user_version");
    const qint64 applicationId = pragmaNumber("application_id");

    sqlite3* to = nullptr;
    const QByteArray targetName = QFile::encodeName(target);
    if (sqlite3_open_v2(targetName.constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString message = to ? errorText(to) : QStringLiteral("out of memory");
        const int rc = to ? sqlite3_errcode(to) : SQLITE_NOMEM;
        sqlite3_close_v2(to);
        removeWithJournal(target);
        throw DatabaseUnchanged(notRepaired,
                                plat::DbError(plat::dbErrGeneric,
                                              QStringLiteral("could not create '%1': %2").arg(target, message), rc & 0xFF),
                                false);
    }
    QStringList incomplete;
    try {
        write(to, QStringLiteral("PRAGMA foreign_keys = OFF"), false);
        if (rebuildPageLimit() > 0) write(to, QStringLiteral("PRAGMA max_page_count = %1").arg(rebuildPageLimit()), false);
        write(to, QStringLiteral("PRAGMA user_version = %1").arg(userVersion), false);
        write(to, QStringLiteral("PRAGMA application_id = %1").arg(applicationId), false);
        write(to, QStringLiteral("BEGIN"), false);
        auto userObject = [](const SchemaEntry& e) {
            return !e.sql.isEmpty() && !e.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
        };
        for (const SchemaEntry& e : schema) {
            if (e.type != QLatin1String("table") || !userObject(e)) continue;
            write(to, e.sql);
        }
        for (const SchemaEntry& e : schema) {
            if (e.type != QLatin1String("table") || !userObject(e)) continue;
            Stmt hasRowid(from, QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(quotedName(e.name)));
            const bool whole = hasRowid.rc == SQLITE_OK ? copyRowidTable(from, to, e.name)
                                                        : copyPlainTable(from, to, e.name);
            if (!whole) incomplete << e.name;
        }
        // Counters of AUTOINCREMENT tables, as far as they read: counters that
        // cannot be read, or that the new file refuses, are not carried over whole.
        for (const SchemaEntry& e : schema) {
            if (e.name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0) continue;
            Stmt put(to, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            if (put.rc != SQLITE_OK) failToPrepare(to, put.rc, QStringLiteral("the counters of sqlite_sequence"));
            write(to, QStringLiteral("DELETE FROM sqlite_sequence"));
            Stmt seq(from, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
            if (seq.rc != SQLITE_OK) {
                incomplete << e.name;
                break;
            }
            bool whole = true;
            int rc;
            while ((rc = sqlite3_step(seq.s)) == SQLITE_ROW) {
                sqlite3_bind_value(put.s, 1, sqlite3_column_value(seq.s, 0));
                sqlite3_bind_value(put.s, 2, sqlite3_column_value(seq.s, 1));
                if (!insertRow(to, put.s)) whole = false;
            }
            if (!whole || rc != SQLITE_DONE) incomplete << e.name;
            break;
        }
        // Indexes, views and triggers, built from the rows now in the new file.
        for (const SchemaEntry& e : schema) {
            if (e.type == QLatin1String("table") || !userObject(e)) continue;
            char* err = nullptr;
            const int rc = sqlite3_exec(to, e.sql.toUtf8().constData(), nullptr, nullptr, &err);
            sqlite3_free(err);
            if (rc == SQLITE_OK) continue;
            if (isWriteFailure(to, rc)) throwWriteFailure(to, rc);
            incomplete << e.name;
        }
        write(to, QStringLiteral("COMMIT"));
        const QStringList problems = integrityOf(to);
        if (!problems.isEmpty())
            throw plat::DbError(plat::dbErrGeneric, QStringLiteral("the rebuilt file is not sound: ") + problems.join("; "));
    } catch (const DatabaseUnchanged&) {
        sqlite3_close_v2(to);
        removeWithJournal(target);
        throw;
    } catch (const plat::DbError& e) {
        sqlite3_close_v2(to);
        removeWithJournal(target);
        throw DatabaseUnchanged(notRepaired, e, true);
    } catch (...) {
        sqlite3_close_v2(to);
        removeWithJournal(target);
        throw;
    }
    if (const int rc = sqlite3_close(to); rc != SQLITE_OK) {
        sqlite3_close_v2(to);
        removeWithJournal(target);
        throw DatabaseUnchanged(
            notRepaired, plat::DbError(plat::dbErrGeneric, QStringLiteral("could not finish '%1'").arg(target), rc & 0xFF),
            true);
    }
    return incomplete;
}

void ReplaceDatabaseFile(std::shared_ptr<plat::Database>& db, const QString& rebuilt, const QString& backup)
{
    const QString path = db->path();
    sqlite3* h = db->raw().getHandle();
    const QString notPlaced = QStringLiteral("the repaired database could not be put in place");
    // The original is still in place under its name and reads: the rebuilt file goes
    // and the message says that the database was not changed. Otherwise the failure
    // is said as it is.
    auto fail = [&](const plat::DbError& e) {
        const bool whole = QFileInfo(path).isFile() && [&] {
            Stmt st(h, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            return st.rc == SQLITE_OK && sqlite3_step(st.s) == SQLITE_ROW;
        }();
        if (!whole) throw e;
        removeWithJournal(rebuilt);
        throw DatabaseUnchanged(notPlaced, e, true);
    };
    // Out of write-ahead logging first: the original then holds every page itself,
    // and no log file beside it belongs to it once it has another name. The engine
    // undoes the change when it fails (its log and its pages stay as they were).
    {
        Stmt st(h, QStringLiteral("PRAGMA journal_mode = DELETE"));
        const int rc = st.rc == SQLITE_OK ? sqlite3_step(st.s) : st.rc;
        const QString mode = rc == SQLITE_ROW
                                 ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)))
                                 : QString();
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
            const bool stepped = rc == SQLITE_ROW || rc == SQLITE_DONE;
            fail(plat::DbError(plat::dbErrGeneric,
                               stepped ? QStringLiteral("the file stayed in write-ahead logging") : errorText(h),
                               stepped ? SQLITE_ERROR : rc & 0xFF));
        }
    }
    const QByteArray pathName = QFile::encodeName(path);
    const QByteArray backupName = QFile::encodeName(backup);
    const QByteArray rebuiltName = QFile::encodeName(rebuilt);
    const QString folder = QFileInfo(path).absolutePath();
    auto why = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    auto failed = [](const QString& what, const QString& reason) {
        return plat::DbError(plat::dbErrGeneric, what + QStringLiteral(": ") + reason);
    };
    // The original keeps its data under a second name; then one rename puts the
    // rebuilt file under the database's name.
    if (::link(pathName.constData(), backupName.constData()) == 0) {
        if (::rename(rebuiltName.constData(), pathName.constData()) != 0) {
            const QString reason = why();
            ::unlink(backupName.constData());
            fail(failed(QStringLiteral("the new file could not be renamed"), reason));
        }
    } else {
        // A file system without hard links: two renames, under the exclusive hold
        // that keeps the other programs out meanwhile.
        if (::rename(pathName.constData(), backupName.constData()) != 0)
            fail(failed(QStringLiteral("the damaged file could not be renamed"), why()));
        if (::rename(rebuiltName.constData(), pathName.constData()) != 0) {
            const QString reason = why();
            if (::rename(backupName.constData(), pathName.constData()) != 0)
                throw plat::DbError(plat::dbErrGeneric,
                                    QStringLiteral("Could not put the rebuilt file in place: %1.  The damaged file is "
                                                   "kept as %2.")
                                        .arg(reason, backup));
            fail(failed(QStringLiteral("the new file could not be renamed"), reason));
        }
    }
    syncFolder(folder);
    // The hold ends with the connection on the original; the rebuilt file is sound
    // and is used shared, as every other program may use it from now on.
    db->close();
    db = plat::Database::open(path);
}

QString DamagedBackupName(const QString& dataPath)
{
    const QString stem = dataPath + QStringLiteral("Glimmerbay-damaged-") + plat::now().toString("yyyyMMdd-HHmmss");
    QString name = stem + QStringLiteral(".db");
    for (int i = 2; QFileInfo::exists(name); ++i) name = stem + QStringLiteral("-%1.db").arg(i);
    return name;
}

RepairOutcome RepairDatabase(std::shared_ptr<plat::Database>& db, const QString& dataPath,
                             const std::function<void()>& compact)
{
    const QString path = DatabaseFile(dataPath);
    if (db) db->close();
    try {
        // Another program that has the file open keeps it open for as long as it
        // runs: the repair says so at once instead of holding the window for a busy
        // time. One turn covers a write or a look at the file that is just ending.
        db = plat::Database::open(path, true, plat::Database::kTurnRetryMs);
        db->setBusyTimeout(plat::Database::kBusyTimeoutMs);
    } catch (const plat::DbError& e) {
        throw DatabaseUnchanged(QStringLiteral("the database could not be repaired"), e, false);
    }

    // The file is held for the repair alone: however the repair ends, the holding
    // connection goes, so that the program's components and the other programs open
    // the file again as before.
    try {
        RepairOutcome out;
        if (IntegrityProblems(*db).isEmpty()) {
            if (compact) compact();
            else CompactInPlace(*db);
            db->close();
            db = plat::Database::open(path);
            return out;
        }
        out.damaged = true;
        const QString rebuilt = CompactTempFile(dataPath);
        out.incomplete = RebuildInto(*db, rebuilt);
        out.backup = DamagedBackupName(dataPath);
        try {
            ReplaceDatabaseFile(db, rebuilt, out.backup);
        } catch (...) {
            removeWithJournal(rebuilt);
            throw;
        }
        return out;
    } catch (...) {
        if (db) db->close();
        throw;
    }
}

bool EnsureDatabaseOpen(std::shared_ptr<plat::Database>& db, const QString& dataPath)
{
    if (db && db->isOpen()) return true;
    try {
        db = plat::Database::open(DatabaseFile(dataPath));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rk
