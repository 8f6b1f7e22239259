#include "platform/Database.h"
#include "platform/DatabaseInternal.h"
#include "platform/Format.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

constexpr int kBusyTimeoutMs = Database::kBusyTimeoutMs;
constexpr size_t kStatementCacheLimit = 256;
const char kRowidColumn[] = "__rk_rowid";

enum class Op { Insert, Update, Delete, Other };

QString quoted(const QString& identifier)
{
    QString q = identifier;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// ---- A light SQL tokenizer: enough to find a statement's kind and its table ----------

struct Token {
    enum Type { Word, Identifier, String, Punct } type;
    QString text;     // identifiers without their quotes
    int pos = 0;      // offset in the statement
    int end = 0;
    int depth = 0;    // parenthesis depth
};

std::vector<Token> tokenize(const QString& sql)
{
    std::vector<Token> out;
    int depth = 0;
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) { ++i; continue; }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int e = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            QString text;
            while (j < n) {
                if (sql.at(j) == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
                        text += close;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += sql.at(j++);
            }
            t.type = c == QLatin1Char('\'') ? Token::String : Token::Identifier;
            t.text = text;
            i = std::min(j + 1, n);
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            int j = i;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')
                             || sql.at(j) == QLatin1Char('$') || sql.at(j) == QLatin1Char('.')))
                ++j;
            t.type = Token::Word;
            t.text = sql.mid(i, j - i);
            i = j;
        } else {
            t.type = Token::Punct;
            t.text = c;
            if (c == QLatin1Char(')')) depth = std::max(0, depth - 1);
            ++i;
        }
        t.depth = depth;
        t.end = i;
        if (c == QLatin1Char('(')) ++depth;
        out.push_back(t);
    }
    return out;
}

bool isWord(const Token& t, const char* w)
{
    return t.type == Token::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

bool isName(const Token& t) { return t.type == Token::Word || t.type == Token::Identifier; }

// The statement's kind and the table it writes.
Op statementOp(const QString& sql, QString* table)
{
    const auto tokens = tokenize(sql);
    if (tokens.empty()) return Op::Other;
    size_t i = 0;
    auto nameAfter = [&](size_t k) {
        if (k < tokens.size() && isName(tokens[k])) {
            QString name = tokens[k].text;
            // schema.table
            if (tokens[k].type == Token::Word && name.contains(QLatin1Char('.'))) name = name.section('.', -1);
            if (table) *table = name;
        }
    };
    if (isWord(tokens[0], "INSERT") || isWord(tokens[0], "REPLACE")) {
        for (i = 1; i < tokens.size() && !isWord(tokens[i], "INTO"); ++i) {}
        nameAfter(i + 1);
        return Op::Insert;
    }
    if (isWord(tokens[0], "UPDATE")) {
        i = 1;
        if (i < tokens.size() && isWord(tokens[i], "OR")) i += 2;
        nameAfter(i);
        return Op::Update;
    }
    if (isWord(tokens[0], "DELETE")) {
        for (i = 1; i < tokens.size() && !isWord(tokens[i], "FROM"); ++i) {}
        nameAfter(i + 1);
        return Op::Delete;
    }
    return Op::Other;
}

// For a SELECT that reads one table (no join, grouping, DISTINCT or compound),
// the table's name and where the select list starts; false otherwise.
bool singleTableSelect(const QString& sql, QString& table, int& selectListPos)
{
    const auto t = tokenize(sql);
    if (t.empty() || !isWord(t[0], "SELECT")) return false;
    if (t.size() > 1 && (isWord(t[1], "DISTINCT") || isWord(t[1], "ALL"))) return false;
    selectListPos = t.size() > 1 ? t[1].pos : sql.size();
    size_t from = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].depth != 0) continue;
        if (isWord(t[i], "GROUP") || isWord(t[i], "UNION") || isWord(t[i], "EXCEPT")
            || isWord(t[i], "INTERSECT") || isWord(t[i], "HAVING") || isWord(t[i], "WINDOW"))
            return false;
        if (!from && isWord(t[i], "FROM")) from = i;
    }
    if (!from || from + 1 >= t.size() || !isName(t[from + 1])) return false;
    table = t[from + 1].text;
    if (t[from + 1].type == Token::Word && table.contains(QLatin1Char('.'))) table = table.section('.', -1);
    // After the table: an optional alias, then the end or a clause that keeps one table.
    size_t k = from + 2;
    if (k < t.size() && isWord(t[k], "AS")) k += 2;
    else if (k < t.size() && isName(t[k]) && !isWord(t[k], "WHERE") && !isWord(t[k], "ORDER")
             && !isWord(t[k], "LIMIT") && !isWord(t[k], "INDEXED") && !isWord(t[k], "NOT")
             && !isWord(t[k], "JOIN") && !isWord(t[k], "INNER") && !isWord(t[k], "LEFT")
             && !isWord(t[k], "CROSS") && !isWord(t[k], "NATURAL") && !isWord(t[k], "RIGHT")
             && !isWord(t[k], "FULL"))
        ++k;
    if (k >= t.size()) return true;
    if (t[k].type == Token::Punct && t[k].text == QLatin1String(";")) return true;
    return isWord(t[k], "WHERE") || isWord(t[k], "ORDER") || isWord(t[k], "LIMIT");
}

// A bare table name: one word, or one quoted name ("Index", [Index]).
bool bareTableName(const QString& text, QString& name)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    const auto t = tokenize(s);
    if (t.size() != 1 || !isName(t[0]) || t[0].end != s.size()) return false;
    if (t[0].type == Token::Word && (isWord(t[0], "SELECT") || t[0].text.contains(QLatin1Char('.')))) return false;
    name = t[0].text;
    return true;
}

// ---- Values in and out ---------------------------------------------------------------

QVariant integerVariant(qint64 v)
{
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) return QVariant(int(v));
    return QVariant(qlonglong(v));
}


int bindValue(sqlite3_stmt* s, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return sqlite3_bind_null(s, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(s, index, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(s, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(s, index, v.toDouble());
    case QMetaType::QDate:
        return sqlite3_bind_text(s, index, isoDate(v.toDate()).toUtf8().constData(), -1, SQLITE_TRANSIENT);
    case QMetaType::QDateTime:
        return sqlite3_bind_text(s, index, isoDateTime(v.toDateTime()).toUtf8().constData(), -1,
                                 SQLITE_TRANSIENT);
    case QMetaType::QTime:
        return sqlite3_bind_text(s, index, v.toTime().toString(QStringLiteral("HH:mm:ss")).toUtf8().constData(),
                                 -1, SQLITE_TRANSIENT);
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray u = v.toString().toUtf8();
        return sqlite3_bind_text(s, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    }
}

QVariant columnValue(sqlite3_stmt* s, int col)
{
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: return integerVariant(sqlite3_column_int64(s, col));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s, col));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                          sqlite3_column_bytes(s, col)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)),
                                   sqlite3_column_bytes(s, col)));
    default: return QVariant();
    }
}

// ---- The engine's conversions ---------------------------------------------------------

// Texts are read as numbers and dates by the same rules everywhere (Format.h).
std::optional<double> numberFromText(const QString& text) { return plat::toNumber(text); }

std::optional<qint64> wholeNumber(double v)
{
    const double r = std::nearbyint(v);   // the default rounding mode rounds half to even
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) return std::nullopt;
    return qint64(r);
}

std::optional<qint64> integerFromText(const QString& text)
{
    // Exact for plain whole numbers beyond a double's precision.
    bool ok = false;
    const qint64 exact = text.trimmed().toLongLong(&ok);
    if (ok) return exact;
    const auto d = numberFromText(text);
    if (!d) return std::nullopt;
    return wholeNumber(*d);
}

// Returns the ISO text, or an empty text when the text is not a date. A text
// without a time of day is a day.
QString dateFromText(const QString& input)
{
    const auto dt = plat::toDateTime(input);
    if (!dt) return {};
    const QString t = input.trimmed();
    const bool hasTime = t.contains(QLatin1Char(':')) || t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive)
                         || t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive);
    return hasTime ? plat::isoDateTime(*dt) : plat::isoDate(dt->date());
}

bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool isTextLike(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray
           || v.typeId() == QMetaType::QChar;
}

bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isWholeType(const QVariant& v) { return isNumeric(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float; }

QString constraintTable(const QString& message)
{
    // "UNIQUE constraint failed: Watch.Ticker_symbol, ..."
    const int colon = message.indexOf(QLatin1Char(':'));
    if (colon < 0) return {};
    return message.mid(colon + 1).trimmed().section(QLatin1Char('.'), 0, 0);
}

// ---- Exclusive use ------------------------------------------------------------------------
// A connection that holds the file exclusively also holds an exclusive flock() on
// "<file>.exclusive" for its lifetime. Other openers test that lock and are refused
// at once (3045), instead of waiting on the database lock, which would not tell a
// database held exclusively from one held for a moment (a commit, a checkpoint).
// The kernel drops the lock with the process, so a crashed holder leaves none.

QString exclusiveMarker(const QString& path) { return path + QStringLiteral(".exclusive"); }

// True when another connection holds the file exclusively.
bool heldExclusively(const QString& path)
{
    const int fd = ::open(QFile::encodeName(exclusiveMarker(path)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);   // also drops the shared lock just taken
    return held;
}

// The descriptor holding the exclusive lock, or -1 when another connection has the
// file open exclusively (or is testing for that at this very moment: retried briefly).
int takeExclusive(const QString& path)
{
    const QByteArray name = QFile::encodeName(exclusiveMarker(path));
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The previous holder removes the file as it lets go: the lock counts only
            // on the file that still has the name.
            struct stat held {}, named {};
            if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_ino == named.st_ino
                && held.st_dev == named.st_dev)
                return fd;
        } else if (errno != EWOULDBLOCK) {
            ::close(fd);
            return -1;
        }
        ::close(fd);
        ::usleep(2000);
    }
    return -1;
}

void releaseExclusive(const QString& path, int fd)
{
    if (fd < 0) return;
    ::unlink(QFile::encodeName(exclusiveMarker(path)).constData());
    ::close(fd);
}

} // namespace

// ---- Turns between writers ------------------------------------------------------------
// The engine's own wait for a busy file sleeps longer and longer (up to 100 ms at a
// time), so a writer waiting on a long writer that lets go of the file between its
// batches for a moment rarely catches that moment. Our connections look every half
// millisecond instead, and while one waits it holds a shared flock() on
// "<file>.waiting". A long writer (yieldToWriters) looks at that lock after each of
// its commits and, while someone holds it, waits before it takes the file again.
// The waiter lets go of the lock when its transaction ends (commit or rollback),
// when it gives up waiting, and when its connection closes (the kernel drops it
// with the descriptor, so a crashed waiter leaves none).

namespace {
std::atomic<int> gWriterTurnMs{Database::kWriterTurnMs};
std::atomic<int> gTurnWaitMs{Database::kTurnWaitMs};
std::atomic<int> gFreeTurnEveryMs{Database::kFreeTurnEveryMs};
std::atomic<int> gFreeTurnMs{Database::kFreeTurnMs};
int writerTurnMs() { return gWriterTurnMs.load(std::memory_order_relaxed); }
int turnWaitMs() { return gTurnWaitMs.load(std::memory_order_relaxed); }
} // namespace

namespace {
std::function<void(int)>& busyWaitHook()
{
    static std::function<void(int)> hook;
    return hook;
}
} // namespace


struct Database::Turn {
    detail::MarkerFile marker;
    bool waiting = false;             // holds the shared lock on the marker
    int timeoutMs = kBusyTimeoutMs;
    std::chrono::steady_clock::time_point waitStart;
    // Since when the open transaction has run, as yieldToWriters knows it (coarse
    // clock milliseconds); -1 when none is open.
    qint64 transactionSince = -1;
    // The file left free for other programs' own busy waits (steady clock): when
    // this connection last let go of it (its last commit), and since when its
    // writes have held it with no pause of kFreeTurnMs between them.
    std::chrono::steady_clock::time_point freeSince{}, heldSince{};
    bool let = false, held = false;

    explicit Turn(const QString& path) : marker(path) {}
    void startWaiting()
    {
        if (waiting || !marker.open(true)) return;
        waiting = ::flock(marker.fd, LOCK_SH | LOCK_NB) == 0;   // taken at the next look when it fails now
    }
    void stopWaiting()
    {
        if (!waiting) return;
        ::flock(marker.fd, LOCK_UN);
        waiting = false;
    }
    // True while a connection other than this one waits for the file.
    bool othersWaiting()
    {
        if (waiting || !marker.open(false)) return false;
        if (::flock(marker.fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(marker.fd, LOCK_UN);
            return false;
        }
        return errno == EWOULDBLOCK;
    }
    // Waits while others wait for the file (at most the turn's wait); true when any did.
    bool giveTurn()
    {
        if (!othersWaiting()) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(turnWaitMs());
        do {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (othersWaiting() && std::chrono::steady_clock::now() < until);
        return true;
    }

    // At a begin: a pause long enough since the last commit starts a new stretch.
    void taken()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!held || !let || now - freeSince >= std::chrono::milliseconds(gFreeTurnMs.load(std::memory_order_relaxed)))
            heldSince = now;
        held = true;
    }
    // The write lock held from `from` to `to` between transactions (a copy's
    // truncating step), as a begin and a commit would count it.
    void heldBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
    {
        if (!held || !let || from - freeSince >= std::chrono::milliseconds(gFreeTurnMs.load(std::memory_order_relaxed)))
            heldSince = from;
        held = true;
        freeSince = to;
        let = true;
    }
    // At a commit, with the write lock let go.
    void letGo()
    {
        freeSince = std::chrono::steady_clock::now();
        let = true;
    }
    // Between a long writer's transactions: once its stretch has lasted
    // kFreeTurnEveryMs, the file stays free until kFreeTurnMs have passed since
    // its last commit, `keepWaiting` (the window's events) running meanwhile until
    // it returns false. The next begin then starts a new stretch.
    // `aheadMs`: the file is about to be held that long more (a copy's truncating
    // step): the pause comes before it when the stretch would pass its length.
    // True when the file was left free to the pause's end.
    bool leaveFree(const std::function<bool()>& keepWaiting, int aheadMs = 0)
    {
        if (!freeDue(aheadMs)) return false;
        return freeUntil(freeSince + std::chrono::milliseconds(gFreeTurnMs.load(std::memory_order_relaxed)), keepWaiting);
    }
    bool freeDue(int aheadMs) const
    {
        return held && let
               && freeSince - heldSince + std::chrono::milliseconds(aheadMs)
                      >= std::chrono::milliseconds(gFreeTurnEveryMs.load(std::memory_order_relaxed));
    }
    // The pause made longer by kFreeTurnMs (another program wrote in it: others may
    // have missed it meanwhile). True when it ran to its end.
    bool leaveFreeLonger(const std::function<bool()>& keepWaiting)
    {
        return freeUntil(std::chrono::steady_clock::now()
                             + std::chrono::milliseconds(gFreeTurnMs.load(std::memory_order_relaxed)),
                         keepWaiting);
    }
    static bool freeUntil(std::chrono::steady_clock::time_point until, const std::function<bool()>& keepWaiting)
    {
        if (!keepWaiting) {
            std::this_thread::sleep_until(until);
            return true;
        }
        while (std::chrono::steady_clock::now() < until) {
            if (!keepWaiting()) return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(5), until - std::chrono::steady_clock::now()));
        }
        return true;
    }

    static int onBusy(void* user, int count)
    {
        auto* t = static_cast<Turn*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) t->waitStart = now;
        const auto left = std::chrono::milliseconds(t->timeoutMs) - (now - t->waitStart);
        if (left <= std::chrono::steady_clock::duration::zero()) {
            t->stopWaiting();
            return 0;
        }
        if (const auto& hook = busyWaitHook()) hook(count + 1);
        t->startWaiting();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::microseconds(500)));
        return 1;
    }
    static int onCommit(void* user)
    {
        static_cast<Turn*>(user)->ended();
        return 0;
    }
    static void onRollback(void* user) { static_cast<Turn*>(user)->ended(); }
    void ended()
    {
        stopWaiting();
        transactionSince = -1;
    }
    // A clock of a few milliseconds' grain that costs a few nanoseconds to read:
    // yieldToWriters reads it for every row of a load.
    static qint64 coarseMs()
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

namespace {
std::function<void(Database&, bool)>& turnHook()
{
    static std::function<void(Database&, bool)> hook;
    return hook;
}
} // namespace

void Database::setTurnTimesForTesting(int turn, int wait)
{
    gWriterTurnMs = turn < 0 ? kWriterTurnMs : turn;
    gTurnWaitMs = wait < 0 ? kTurnWaitMs : wait;
}

void Database::setFreeTurnForTesting(int everyMs, int forMs)
{
    gFreeTurnEveryMs = everyMs < 0 ? kFreeTurnEveryMs : everyMs;
    gFreeTurnMs = forMs < 0 ? kFreeTurnMs : forMs;
}

bool Database::writersWaiting() { return turn_->othersWaiting(); }

bool isBusy(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const DbError*>(&e)) return d->engineCode == SQLITE_BUSY || d->number == dbErrLocked;
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) return (s->getErrorCode() & 0xFF) == SQLITE_BUSY;
    return false;
}

void Database::setTurnHookForTesting(std::function<void(Database&, bool)> hook) { turnHook() = std::move(hook); }

void Database::setBusyWaitHookForTesting(std::function<void(int)> hook) { busyWaitHook() = std::move(hook); }

void Database::setBusyTimeout(int ms) { turn_->timeoutMs = std::max(0, ms); }

int Database::busyTimeout() const { return turn_->timeoutMs; }

// ---- Per-connection state: prepared statements and what the schema says ----------------

struct Database::Cache {
    struct Table {
        QString name;
        QStringList columns;
        std::vector<Kind> kinds;
        QStringList parents;    // tables this one refers to
        QStringList children;   // tables that refer to this one
    };
    std::unordered_map<QString, sqlite3_stmt*> statements;
    std::map<QString, Table> tables;   // by lower-case name
    bool relationsLoaded = false;
    int exclusiveLock = -1;            // see takeExclusive()

    ~Cache() { clearStatements(); }

    void clearStatements()
    {
        for (auto& [sql, s] : statements) sqlite3_finalize(s);
        statements.clear();
    }

    static sqlite3* handle(Database& db)
    {
        if (!db.db_) throw DbError(dbErrObjectClosed, QStringLiteral("The database is closed."));
        return db.db_->getHandle();
    }

    // A prepared statement, from the cache (reset and unbound when the guard ends)
    // or, once the cache is full, its own (finalized when the guard ends).
    struct Stmt {
        sqlite3_stmt* s = nullptr;
        bool owned = false;
        Stmt(sqlite3_stmt* st, bool own) : s(st), owned(own) {}
        Stmt(const Stmt&) = delete;
        ~Stmt()
        {
            if (owned) {
                sqlite3_finalize(s);
            } else if (s) {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        }
    };

    [[noreturn]] static void fail(Database& db, int rc, Op op, const QString& table)
    {
        sqlite3* h = db.db_ ? db.db_->getHandle() : nullptr;
        const QString message = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int ext = h ? sqlite3_extended_errcode(h) : rc;
        switch (ext) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE: {
            const QString t = constraintTable(message);
            throw DbError(dbErrDuplicateKey,
                          QStringLiteral("The change was not made because it would create a duplicate value "
                                         "in the key of table '%1'.")
                              .arg(t.isEmpty() ? table : t));
        }
        case SQLITE_CONSTRAINT_FOREIGNKEY: {
            const Table* info = table.isEmpty() ? nullptr : db.cache_->tableInfo(db, table);
            const bool child = info && !info->parents.isEmpty();
            const bool parentSide = op == Op::Delete || (op == Op::Update && !child);
            if (parentSide) {
                const QString related = info ? info->children.join(QStringLiteral("', '")) : QString();
                throw DbError(dbErrRelatedRowsExist,
                              QStringLiteral("The row cannot be deleted or changed because table '%1' "
                                             "holds related rows.")
                                  .arg(related));
            }
            const QString related = info ? info->parents.join(QStringLiteral("', '")) : QString();
            throw DbError(dbErrRelatedRowMissing,
                          QStringLiteral("The row cannot be added or changed because a related row is "
                                         "required in table '%1'.")
                              .arg(related));
        }
        default:
            throw DbError(dbErrGeneric, message, ext & 0xFF);
        }
    }

    static Stmt prepare(Database& db, const QString& sql)
    {
        sqlite3* h = handle(db);
        Cache& c = *db.cache_;
        auto it = c.statements.find(sql);
        if (it != c.statements.end()) return Stmt(it->second, false);
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* s = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &s, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(s);
            fail(db, rc, Op::Other, {});
        }
        if (!s) throw DbError(dbErrGeneric, QStringLiteral("The statement is empty."));
        if (tail && !QString::fromUtf8(tail).trimmed().remove(QLatin1Char(';')).trimmed().isEmpty()) {
            sqlite3_finalize(s);
            throw DbError(dbErrExtraCharacters, QStringLiteral("Characters found after the end of the SQL statement."));
        }
        // Statements in the cache may be in use further up the stack: a full cache
        // takes no more rather than dropping any.
        if (c.statements.size() >= kStatementCacheLimit) return Stmt(s, true);
        c.statements.emplace(sql, s);
        return Stmt(s, false);
    }

    static void bind(Database& db, sqlite3_stmt* s, const QVariantList& params)
    {
        const int expected = sqlite3_bind_parameter_count(s);
        if (expected != params.size())
            throw DbError(dbErrTooFewParameters,
                          QStringLiteral("The statement expects %1 parameter(s), %2 given.").arg(expected).arg(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            const int rc = bindValue(s, i + 1, params.at(i));
            if (rc != SQLITE_OK) fail(db, rc, Op::Other, {});
        }
    }

    // Runs a statement to its end; returns the rows it changed. Without a table, the
    // statement's kind and table are read from its text when it fails.
    static int run(Database& db, const QString& sql, const QVariantList& params, Op op = Op::Other,
                   const QString& table = {})
    {
        Stmt st = prepare(db, sql);
        bind(db, st.s, params);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) {
            if (table.isEmpty()) {
                QString target;
                const Op kind = statementOp(sql, &target);
                fail(db, rc, kind, target);
            }
            fail(db, rc, op, table);
        }
        return sqlite3_stmt_readonly(st.s) ? 0 : sqlite3_changes(handle(db));
    }

    const Table* tableInfo(Database& db, const QString& name)
    {
        const QString key = name.toLower();
        auto it = tables.find(key);
        if (it == tables.end()) {
            Table t;
            {
                Stmt st = prepare(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                   "name = ? COLLATE NOCASE"));
                bind(db, st.s, {name});
                if (sqlite3_step(st.s) != SQLITE_ROW) return nullptr;
                t.name = columnValue(st.s, 0).toString();
            }
            {
                Stmt st = prepare(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"));
                bind(db, st.s, {t.name});
                while (sqlite3_step(st.s) == SQLITE_ROW) {
                    const QString col = columnValue(st.s, 0).toString();
                    t.columns << col;
                    t.kinds.push_back(kindOf(col, columnValue(st.s, 1).toString()));
                }
            }
            if (!relationsLoaded) loadRelations(db);
            for (const auto& [child, parent] : relations) {
                if (child.compare(t.name, Qt::CaseInsensitive) == 0 && !t.parents.contains(parent, Qt::CaseInsensitive))
                    t.parents << parent;
                if (parent.compare(t.name, Qt::CaseInsensitive) == 0 && !t.children.contains(child, Qt::CaseInsensitive))
                    t.children << child;
            }
            it = tables.emplace(key, std::move(t)).first;
        }
        return &it->second;
    }

    // Every enforced relationship of the file, as (child table, parent table).
    void loadRelations(Database& db)
    {
        Stmt st = prepare(db, QStringLiteral(
                                "SELECT m.name, f.\"table\" FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                                "WHERE m.type = 'table'"));
        relations.clear();
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
            relations.emplace_back(columnValue(st.s, 0).toString(), columnValue(st.s, 1).toString());
        if (rc != SQLITE_DONE) fail(db, rc, Op::Other, {});
        relationsLoaded = true;
    }
    std::vector<std::pair<QString, QString>> relations;

    static Kind kindOf(const QString& column, const QString& declared)
    {
        static const char* const dateColumns[] = {"Date_time", "Transaction_date", "Purchase_date", "Market_time",
                                                  "Index_time"};
        for (const char* d : dateColumns)
            if (column.compare(QLatin1String(d), Qt::CaseInsensitive) == 0) return Kind::Date;
        const QString t = declared.toUpper();
        if (t.contains(QLatin1String("INT"))) return Kind::Integer;
        if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
            return Kind::Text;
        if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"))
            || t.contains(QLatin1String("NUM")))
            return Kind::Number;
        return Kind::Any;
    }
};

// ---- Database ---------------------------------------------------------------------------

namespace {
// Reads the first bytes of a database file through the engine's own file layer.
// A plain open() and close() of the file would drop every POSIX lock this process
// holds on it (locks belong to the process and the file, not to the descriptor):
// a connection already open here, the program's own or a component's, would lose
// its shared lock, and another program closing its last connection could then
// checkpoint and delete the write-ahead log under it. The engine's layer defers
// closing a descriptor while locks on the file are held.
// Returns an SQLite result code; head gets at most 16 bytes, size the file size.
int readFileHead(const QString& path, QByteArray& head, sqlite3_int64& size)
{
    head.clear();
    size = 0;
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return SQLITE_ERROR;
    const QByteArray name = QFile::encodeName(path);
    sqlite3_filename fn = sqlite3_create_filename(name.constData(), "", "", 0, nullptr);
    if (!fn) return SQLITE_NOMEM;
    std::vector<char> mem(size_t(vfs->szOsFile), 0);
    auto* file = reinterpret_cast<sqlite3_file*>(mem.data());
    int outFlags = 0;
    int rc = vfs->xOpen(vfs, fn, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags);
    if (rc == SQLITE_OK) {
        rc = file->pMethods->xFileSize(file, &size);
        if (rc == SQLITE_OK && size > 0) {
            char buf[16] = {};
            const int n = int(std::min<sqlite3_int64>(size, sizeof buf));
            rc = file->pMethods->xRead(file, buf, n, 0);
            if (rc == SQLITE_OK) head = QByteArray(buf, n);
        }
        file->pMethods->xClose(file);
    }
    sqlite3_free_filename(fn);
    return rc;
}
} // namespace

QString Database::fileProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) return {};
    if (!info.isFile()) return QStringLiteral("The database file '%1' is not a file.").arg(path);
    QByteArray head;
    sqlite3_int64 size = 0;
    if (readFileHead(path, head, size) != SQLITE_OK)
        return QStringLiteral("The database file '%1' cannot be read.").arg(path);
    if (size == 0)
        return QStringLiteral("The database file '%1' is empty (0 bytes); it holds no tables.").arg(path);
    // Every SQLite database file starts with this text (and its NUL).
    static const QByteArray kMagic("SQLite format 3\0", 16);
    if (head != kMagic) return QStringLiteral("The file '%1' is not a database.").arg(path);
    return {};
}

std::shared_ptr<Database> Database::open(const QString& path, bool exclusive, int busyTimeoutMs)
{
    if (!QFileInfo(path).isFile())
        throw DbError(dbErrFileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    // The engine takes an empty file for a new database and would write into it.
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw DbError(dbErrUnrecognizedFormat, problem);
    const DbError inUse(dbErrLocked, QStringLiteral("Could not use '%1'; file already in use.").arg(path));
    std::shared_ptr<Database> db(new Database());
    db->path_ = path;
    db->cache_ = std::make_unique<Cache>();
    if (exclusive) {
        db->cache_->exclusiveLock = takeExclusive(path);
        if (db->cache_->exclusiveLock < 0) throw inUse;
    } else if (heldExclusively(path)) {
        throw inUse;
    }
    try {
        db->db_ = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    } catch (const SQLite::Exception& e) {
        throw DbError(dbErrGeneric, QStringLiteral("Could not open '%1': %2").arg(path, QString::fromUtf8(e.what())));
    }
    sqlite3* h = db->db_->getHandle();
    db->turn_ = std::make_unique<Turn>(path);
    db->turn_->timeoutMs = std::max(0, busyTimeoutMs);
    sqlite3_busy_handler(h, &Turn::onBusy, db->turn_.get());
    sqlite3_commit_hook(h, &Turn::onCommit, db->turn_.get());
    sqlite3_rollback_hook(h, &Turn::onRollback, db->turn_.get());
    db->log_ = std::make_unique<Log>(path, *db);
    db->log_->exclusive = exclusive;
    sqlite3_wal_hook(h, &Database::onLog, db.get());
    auto run = [&](const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc == SQLITE_OK) return;
        const int primary = rc & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw inUse;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
            throw DbError(dbErrUnrecognizedFormat, QStringLiteral("Unrecognized database format '%1'.").arg(path));
        throw DbError(dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h)));
    };
    if (exclusive) run("PRAGMA locking_mode = EXCLUSIVE");
    run("PRAGMA journal_mode = WAL");
    run("SELECT count(*) FROM sqlite_master");
    // In exclusive locking mode the write lock, once taken, is held until the
    // connection closes: no other connection can read or write meanwhile.
    if (exclusive) run("BEGIN EXCLUSIVE; COMMIT");
    run("PRAGMA foreign_keys = ON");
    run("PRAGMA synchronous = NORMAL");
    run(QByteArray("PRAGMA journal_size_limit = " + QByteArray::number(kLogSizeLimitBytes)).constData());
    return db;
}

int Database::onLog(void* user, sqlite3* h, const char* name, int pages)
{
    auto* db = static_cast<Database*>(user);
    db->turn_->letGo();
    return db->log_->onCommit(h, name, pages);
}

Database::~Database()
{
    close();
}

int Database::execute(const QString& sql, const QVariantList& params)
{
    return Cache::run(*this, sql, params);
}

std::unique_ptr<Recordset> Database::openRecordset(const QString& sqlOrTable, RecordsetType type,
                                                   const QVariantList& params)
{
    Cache::handle(*this);
    std::unique_ptr<Recordset> rs(new Recordset());
    rs->db_ = this;
    rs->type_ = type;
    QString name;
    if (bareTableName(sqlOrTable, name)) {
        const auto* info = cache_->tableInfo(*this, name);
        if (!info) throw DbError(dbErrGeneric, QStringLiteral("no such table: %1").arg(name));
        rs->sql_ = QStringLiteral("SELECT rowid AS %1, * FROM %2 ORDER BY rowid").arg(kRowidColumn, quoted(info->name));
        rs->hasRowid_ = true;
        if (type != RecordsetType::Snapshot) rs->table_ = info->name;
        if (!params.isEmpty())
            throw DbError(dbErrTooFewParameters, QStringLiteral("A table takes no parameters."));
    } else {
        QString table;
        int listPos = 0;
        rs->sql_ = sqlOrTable;
        rs->params_ = params;
        if (type != RecordsetType::Snapshot && singleTableSelect(sqlOrTable, table, listPos)) {
            if (const auto* info = cache_->tableInfo(*this, table)) {
                rs->sql_ = sqlOrTable.left(listPos) + QStringLiteral("rowid AS %1, ").arg(kRowidColumn)
                           + sqlOrTable.mid(listPos);
                rs->hasRowid_ = true;
                rs->table_ = info->name;
            }
        }
    }

    // The fields and the table column each one writes.
    {
        Cache::Stmt st = Cache::prepare(*this, rs->sql_);
        const int first = rs->hasRowid_ ? 1 : 0;
        const int n = sqlite3_column_count(st.s);
        for (int i = first; i < n; ++i) {
            rs->names_ << QString::fromUtf8(sqlite3_column_name(st.s, i));
            QString column;
            if (!rs->table_.isEmpty()) {
                const char* t = sqlite3_column_table_name(st.s, i);
                const char* c = sqlite3_column_origin_name(st.s, i);
                if (t && c && QString::fromUtf8(t).compare(rs->table_, Qt::CaseInsensitive) == 0)
                    column = QString::fromUtf8(c);
            }
            rs->columns_.push_back(column);
        }
    }
    rs->loaded_ = false;
    // A whole table is read when first used; a query at once, as it stands now.
    if (!name.isEmpty() && type == RecordsetType::Table) return rs;
    rs->ensureLoaded();
    return rs;
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    Cache::Stmt st = Cache::prepare(*this, sql);
    Cache::bind(*this, st.s, params);
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) return sqlite3_column_count(st.s) > 0 ? columnValue(st.s, 0) : QVariant();
    if (rc != SQLITE_DONE) {
        QString table;
        const Op op = statementOp(sql, &table);
        Cache::fail(*this, rc, op, table);
    }
    return QVariant();
}

namespace {

// True when `db`, the schema name the engine passes to the authorizer, is the
// connection's temporary schema. The engine resolves the name as written (TEMP,
// "temp", [temp], `temp` in any case) to its own spelling before it asks.
bool isTempSchema(const char* db) { return db && sqlite3_stricmp(db, "temp") == 0; }

// True for the names of a schema's own table (where its objects are recorded).
bool isSchemaTable(const char* table)
{
    if (!table) return false;
    for (const char* name : {"sqlite_master", "sqlite_schema", "sqlite_temp_master", "sqlite_temp_schema"})
        if (sqlite3_stricmp(table, name) == 0) return true;
    return false;
}

// The authorizer of connectionChange(): notes the first change to the connection of
// the statement being prepared and denies it. Denied, not only noted: the engine
// applies some pragmas (the flags among them) as it prepares them.
// An object in the temporary schema is refused by where it goes, not by the TEMP
// keyword alone: a create whose schema is the temporary one (temp.x, an index or
// trigger on a temporary table, a virtual table), and any new row in the temporary
// schema's own table, which is how a trigger named temp.x on a table of the file
// is recorded (its create action names the table's schema, not the trigger's).
// Renaming a table of the file updates that table and is let through.
int noteConnectionChange(void* user, int action, const char* arg1, const char*, const char* db, const char*)
{
    auto* seen = static_cast<ConnectionChange*>(user);
    ConnectionChange c = ConnectionChange::None;
    switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: c = ConnectionChange::Transaction; break;
    case SQLITE_ATTACH:
    case SQLITE_DETACH: c = ConnectionChange::Attach; break;
    case SQLITE_PRAGMA: c = ConnectionChange::Pragma; break;
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW: c = ConnectionChange::TempObject; break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
        if (isTempSchema(db)) c = ConnectionChange::TempObject;
        break;
    case SQLITE_INSERT:
        if (isTempSchema(db) && isSchemaTable(arg1)) c = ConnectionChange::TempObject;
        break;
    default: break;
    }
    if (c == ConnectionChange::None) return SQLITE_OK;
    if (*seen == ConnectionChange::None) *seen = c;
    return SQLITE_DENY;
}

} // namespace

ConnectionChange Database::connectionChange(const QString& sql)
{
    sqlite3* h = Cache::handle(*this);
    const QByteArray utf8 = sql.toUtf8();
    const char* at = utf8.constData();
    const char* end = at + utf8.size();
    ConnectionChange seen = ConnectionChange::None;
    // Prepared afresh, never from the statement cache: the engine consults the
    // authorizer only while it prepares. Nothing that changes the connection is
    // let through, not even while preparing.
    sqlite3_set_authorizer(h, &noteConnectionChange, &seen);
    struct Unset {
        sqlite3* h;
        ~Unset() { sqlite3_set_authorizer(h, nullptr, nullptr); }
    } unset{h};
    while (at < end && seen == ConnectionChange::None) {
        sqlite3_stmt* s = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(h, at, int(end - at), &s, &tail);
        sqlite3_finalize(s);
        if (seen != ConnectionChange::None) break;   // denied: the engine says "not authorized"
        if (rc != SQLITE_OK) Cache::fail(*this, rc, Op::Other, {});
        if (!tail || tail <= at) break;
        at = tail;
    }
    return seen;
}

bool Database::inTransaction() { return sqlite3_get_autocommit(Cache::handle(*this)) == 0; }

void Database::begin()
{
    Cache::run(*this, QStringLiteral("BEGIN IMMEDIATE"), {});
    turn_->transactionSince = Turn::coarseMs();
    turn_->taken();
}
void Database::commit() { Cache::run(*this, QStringLiteral("COMMIT"), {}); }
void Database::rollback() { Cache::run(*this, QStringLiteral("ROLLBACK"), {}); }

bool Database::yieldToWriters(const std::function<bool()>& keepWaiting)
{
    Turn& t = *turn_;
    sqlite3* h = Cache::handle(*this);
    const bool open = sqlite3_get_autocommit(h) == 0;
    if (open) {
        const qint64 now = Turn::coarseMs();
        if (t.transactionSince < 0) {
            t.transactionSince = now;
            return false;
        }
        if (now - t.transactionSince < writerTurnMs()) return false;
        try {
            commit();
        } catch (const DbError&) {
            if (sqlite3_get_autocommit(h) == 0) return false;   // still open: the caller's commit decides
            t.transactionSince = -1;
            throw;                                            // rolled back: its rows are gone
        }
    }
    const bool waited = t.giveTurn();
    // No new batch while the log is past its bound and not copied.
    copyLogIfDue(keepWaiting);
    leaveFileFree(keepWaiting);
    if (turnHook()) turnHook()(*this, waited);
    if (!open) return true;
    // The rows up to here are committed: whatever keeps the next transaction from
    // beginning, the caller is told that the work stopped after them.
    try {
        beginWaiting(keepWaiting);
    } catch (const DbError& e) {
        if (e.number == dbErrTurnStopped) throw;
        throw DbError(dbErrTurnStopped, e.description, e.engineCode);
    }
    return true;
}

// The pause that leaves the file free to other programs' own busy waits (Turn::
// leaveFree), made longer while other programs write in it, kFreeTurnMoreTimes at
// most: two of them that waited meet in it, and the one whose look fell on the
// other's commit looks again in the longer pause. A write still under way as the
// pause ends (another program's commit that syncs the log, the long writer's pages
// in it too) counts as written in it: the pause goes on past that commit, so that
// a program whose looks fell on it looks again while the file is free.
void Database::leaveFileFree(const std::function<bool()>& keepWaiting, int aheadMs)
{
    if (!turn_->freeDue(aheadMs)) return;
    auto version = [&] { return scalar(QStringLiteral("PRAGMA data_version")).toLongLong(); };
    qint64 seen = version();
    if (!turn_->leaveFree(keepWaiting, aheadMs)) return;
    for (int more = 0; more < kFreeTurnMoreTimes; ++more) {
        const qint64 now = version();
        if ((now == seen && !othersWritingNow()) || !turn_->leaveFreeLonger(keepWaiting)) return;
        seen = now;
    }
}

// True while another connection holds the write lock: a begin that does not wait
// finds the file busy. When it is free, the begin is rolled back at once.
bool Database::othersWritingNow()
{
    sqlite3* h = Cache::handle(*this);
    if (sqlite3_get_autocommit(h) == 0) return false;
    struct Restore {
        Database& db;
        int ms;
        ~Restore() { db.setBusyTimeout(ms); }
    } restore{*this, busyTimeout()};
    setBusyTimeout(0);
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return (rc & 0xff) == SQLITE_BUSY;
}

// The long writer's copy of its log, when its last commit left it due (on the log's
// copier, `keepWaiting` running meanwhile). The copy's truncating step holds the
// write lock while it waits for the readers inside the log: the file is left free
// before it when the stretch would otherwise pass its length, and the time it held
// the lock counts as held.
void Database::copyLogIfDue(const std::function<bool()>& keepWaiting)
{
    if (!log_ || !log_->copyDue) return;
    if (log_->pauseDue) leaveFileFree(keepWaiting, log_->waitMs());
    const Log::Held held = log_->copyIfDue(keepWaiting);
    if (held.held) turn_->heldBetween(held.from, held.to);
}

void Database::beginWaiting(const std::function<bool()>& keepWaiting)
{
    auto stopped = [](const QString& why) {
        return DbError(dbErrTurnStopped,
                       QStringLiteral("The database is in use by another program: the work could not go on (%1).").arg(why),
                       SQLITE_BUSY);
    };
    Cache::handle(*this);
    copyLogIfDue(keepWaiting);
    if (!keepWaiting) {
        try {
            begin();
        } catch (const DbError& e) {
            if (!isBusy(e)) throw;
            throw stopped(QStringLiteral("the file stayed busy"));
        }
        return;
    }
    // Short tries, the caller's events between them, until the file is had or the
    // caller stops. The short busy timeout holds for the begin's own try alone: a
    // statement that the caller's events run on this connection between the tries
    // waits the connection's own timeout.
    Turn& t = *turn_;
    for (;;) {
        {
            struct Restore {
                Turn& t;
                int ms;
                ~Restore() { t.timeoutMs = ms; }
            } restore{t, t.timeoutMs};
            t.timeoutMs = std::min(restore.ms, int(kTurnRetryMs));
            try {
                begin();
                return;
            } catch (const DbError& e) {
                if (!isBusy(e)) throw;
            }
        }
        if (!keepWaiting()) throw stopped(QStringLiteral("stopped while waiting for the file"));
    }
}

void Database::close()
{
    if (log_) log_->stop();
    if (cache_) cache_->clearStatements();
    db_.reset();
    if (turn_) turn_->stopWaiting();
    if (cache_ && cache_->exclusiveLock >= 0) {
        releaseExclusive(path_, cache_->exclusiveLock);
        cache_->exclusiveLock = -1;
    }
}

bool Database::isOpen() const { return db_ != nullptr; }

SQLite::Database& Database::raw()
{
    if (!db_) throw DbError(dbErrObjectClosed, QStringLiteral("The database is closed."));
    return *db_;
}

Database::Kind Database::columnKind(const QString& table, const QString& column)
{
    const auto* info = cache_->tableInfo(*this, table);
    if (!info) return Kind::Any;
    for (int i = 0; i < info->columns.size(); ++i)
        if (info->columns.at(i).compare(column, Qt::CaseInsensitive) == 0) return info->kinds[i];
    return Kind::Any;
}

QStringList Database::columnNames(const QString& table)
{
    const auto* info = cache_->tableInfo(*this, table);
    return info ? info->columns : QStringList();
}

// ---- Conversion -------------------------------------------------------------------------

bool convertForColumn(Database::Kind kind, const QVariant& in, QVariant& out)
{
    if (isNullValue(in)) {
        out = QVariant();
        return true;
    }
    const bool text = isTextLike(in);
    switch (kind) {
    case Database::Kind::Number: {
        if (isNumeric(in)) {
            out = in.typeId() == QMetaType::Bool ? QVariant(in.toBool() ? 1.0 : 0.0) : QVariant(in.toDouble());
            return true;
        }
        if (!text) return false;
        const auto v = numberFromText(in.toString());
        if (!v) return false;
        out = *v;
        return true;
    }
    case Database::Kind::Integer: {
        std::optional<qint64> v;
        if (in.typeId() == QMetaType::Bool) v = in.toBool() ? 1 : 0;
        else if (isWholeType(in)) v = in.toLongLong();
        else if (isNumeric(in)) v = wholeNumber(in.toDouble());
        else if (text) v = integerFromText(in.toString());
        if (!v) return false;
        out = integerVariant(*v);
        return true;
    }
    case Database::Kind::Date: {
        if (in.typeId() == QMetaType::QDate) {
            if (!in.toDate().isValid()) return false;
            out = plat::isoDate(in.toDate());
            return true;
        }
        if (in.typeId() == QMetaType::QDateTime) {
            if (!in.toDateTime().isValid()) return false;
            out = plat::isoDateTime(in.toDateTime());
            return true;
        }
        if (!text) return false;
        const QString iso = dateFromText(in.toString());
        if (iso.isEmpty()) return false;
        out = iso;
        return true;
    }
    case Database::Kind::Text:
        if (in.typeId() == QMetaType::QDate) out = plat::isoDate(in.toDate());
        else if (in.typeId() == QMetaType::QDateTime) out = plat::isoDateTime(in.toDateTime());
        else if (in.typeId() == QMetaType::Bool) out = in.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else out = in.toString();
        return true;
    case Database::Kind::Any:
        if (in.typeId() == QMetaType::QDate) out = plat::isoDate(in.toDate());
        else if (in.typeId() == QMetaType::QDateTime) out = plat::isoDateTime(in.toDateTime());
        else out = in;
        return true;
    }
    return false;
}

// ---- Recordset --------------------------------------------------------------------------

Recordset::~Recordset() = default;

void Recordset::requireOpen() const
{
    if (closed_ || !db_ || !db_->isOpen())
        throw DbError(dbErrObjectClosed, QStringLiteral("The recordset or its database is closed."));
}

void Recordset::requireEditable() const
{
    requireOpen();
    if (type_ == RecordsetType::Snapshot || table_.isEmpty() || !hasRowid_)
        throw DbError(dbErrReadOnly, QStringLiteral("Cannot update. The recordset is read-only."));
}

void Recordset::requireCurrent() const
{
    const_cast<Recordset*>(this)->ensureLoaded();
    if (pos_ < 0 || pos_ >= int(rows_.size())) throw DbError(dbErrNoCurrentRecord, QStringLiteral("No current record."));
}

void Recordset::ensureLoaded()
{
    if (loaded_) return;
    requireOpen();
    Database::Cache::Stmt st = Database::Cache::prepare(*db_, sql_);
    Database::Cache::bind(*db_, st.s, params_);
    const int first = hasRowid_ ? 1 : 0;
    const int n = int(names_.size());
    rows_.clear();
    rowids_.clear();
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) row.push_back(columnValue(st.s, first + i));
        rows_.push_back(std::move(row));
        if (hasRowid_) rowids_.push_back(sqlite3_column_int64(st.s, 0));
    }
    if (rc != SQLITE_DONE) Database::Cache::fail(*db_, rc, Op::Other, {});
    loaded_ = true;
    pos_ = 0;
}

bool Recordset::eof() const
{
    const_cast<Recordset*>(this)->ensureLoaded();
    return rows_.empty() || pos_ >= int(rows_.size());
}

bool Recordset::bof() const
{
    const_cast<Recordset*>(this)->ensureLoaded();
    return rows_.empty() || pos_ < 0;
}

void Recordset::moveFirst()
{
    ensureLoaded();
    mode_ = EditMode::None;
    pos_ = 0;
}

void Recordset::moveLast()
{
    ensureLoaded();
    mode_ = EditMode::None;
    pos_ = rows_.empty() ? 0 : int(rows_.size()) - 1;
}

void Recordset::moveNext()
{
    if (eof()) throw DbError(dbErrNoCurrentRecord, QStringLiteral("No current record."));
    mode_ = EditMode::None;
    ++pos_;
}

void Recordset::movePrevious()
{
    if (bof()) throw DbError(dbErrNoCurrentRecord, QStringLiteral("No current record."));
    mode_ = EditMode::None;
    --pos_;
}

int Recordset::recordCount() const
{
    const_cast<Recordset*>(this)->ensureLoaded();
    return int(rows_.size());
}

int Recordset::fieldCount() const { return int(names_.size()); }

QString Recordset::fieldName(int ordinal) const
{
    if (ordinal < 0 || ordinal >= names_.size())
        throw DbError(dbErrItemNotFound, QStringLiteral("Item not found in this collection."));
    return names_.at(ordinal);
}

QVariant Recordset::field(int ordinal) const
{
    if (ordinal < 0 || ordinal >= names_.size())
        throw DbError(dbErrItemNotFound, QStringLiteral("Item not found in this collection."));
    if (mode_ != EditMode::None) return buffer_[ordinal];
    requireCurrent();
    return rows_[pos_][ordinal];
}

QVariant Recordset::field(const QString& name) const
{
    for (int i = 0; i < names_.size(); ++i)
        if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0) return field(i);
    throw DbError(dbErrItemNotFound, QStringLiteral("Item not found in this collection: '%1'.").arg(name));
}

bool Recordset::isNull(int ordinal) const { return isNullValue(field(ordinal)); }

void Recordset::addNew()
{
    requireEditable();
    mode_ = EditMode::AddNew;
    buffer_.assign(names_.size(), QVariant());
    dirty_.assign(names_.size(), false);
}

void Recordset::edit()
{
    requireEditable();
    requireCurrent();
    mode_ = EditMode::Edit;
    buffer_ = rows_[pos_];
    dirty_.assign(names_.size(), false);
}

bool Recordset::setField(int ordinal, const QVariant& value)
{
    if (mode_ == EditMode::None)
        throw DbError(dbErrUpdateWithoutEdit, QStringLiteral("A field can only be set after addNew or edit."));
    if (ordinal < 0 || ordinal >= names_.size())
        throw DbError(dbErrItemNotFound, QStringLiteral("Item not found in this collection."));
    const QString& column = columns_[ordinal];
    if (column.isEmpty())
        throw DbError(dbErrFieldNotUpdatable,
                      QStringLiteral("Field '%1' cannot be updated.").arg(names_.at(ordinal)));
    QVariant converted;
    if (!convertForColumn(db_->columnKind(table_, column), value, converted)) return false;
    buffer_[ordinal] = converted;
    dirty_[ordinal] = true;
    return true;
}

bool Recordset::setField(const QString& name, const QVariant& value)
{
    for (int i = 0; i < names_.size(); ++i)
        if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0) return setField(i, value);
    throw DbError(dbErrItemNotFound, QStringLiteral("Item not found in this collection: '%1'.").arg(name));
}

void Recordset::update()
{
    if (mode_ == EditMode::None)
        throw DbError(dbErrUpdateWithoutEdit, QStringLiteral("Update without addNew or edit."));
    requireEditable();
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < int(names_.size()); ++i) {
        if (!dirty_[i] || columns.contains(columns_[i], Qt::CaseInsensitive)) continue;
        columns << columns_[i];
        values << buffer_[i];
    }
    using C = Database::Cache;
    if (mode_ == EditMode::AddNew) {
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_));
        } else {
            QStringList names, marks;
            for (const QString& c : columns) {
                names << quoted(c);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table_), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        C::run(*db_, sql, values, Op::Insert, table_);
        const qint64 rowid = sqlite3_last_insert_rowid(C::handle(*db_));
        if (loaded_) {
            rows_.push_back(buffer_);
            rowids_.push_back(rowid);
        }
    } else {
        if (!columns.isEmpty()) {
            QStringList sets;
            for (const QString& c : columns) sets << quoted(c) + QStringLiteral(" = ?");
            values << QVariant(qlonglong(rowids_[pos_]));
            const QString sql =
                QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(table_), sets.join(QStringLiteral(", ")));
            if (C::run(*db_, sql, values, Op::Update, table_) == 0)
                throw DbError(dbErrRowDeleted, QStringLiteral("The row was deleted by another user."));
        }
        rows_[pos_] = buffer_;
    }
    mode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
}

void Recordset::cancelUpdate()
{
    mode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
}

void Recordset::remove()
{
    requireEditable();
    requireCurrent();
    mode_ = EditMode::None;
    Database::Cache::run(*db_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(table_)),
                         {QVariant(qlonglong(rowids_[pos_]))}, Op::Delete, table_);
    rows_.erase(rows_.begin() + pos_);
    rowids_.erase(rowids_.begin() + pos_);
}

void Recordset::close()
{
    rows_.clear();
    rowids_.clear();
    buffer_.clear();
    dirty_.clear();
    mode_ = EditMode::None;
    loaded_ = true;
    closed_ = true;
    pos_ = 0;
}

// ---- QueryReader ------------------------------------------------------------------------

struct QueryReader::Handle {
    std::mutex m;
    sqlite3* db = nullptr;
};

QueryReader::QueryReader(const QString& path, const QString& sql, qint64 keep, QObject* parent)
    : QObject(parent), path_(path), sql_(sql), keep_(keep), handle_(std::make_unique<Handle>())
{
}

QueryReader::~QueryReader()
{
    stop();
    if (thread_.joinable()) thread_.join();
}

void QueryReader::start()
{
    if (running_ || thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] {
        work();
        // Back on the thread of the reader; dropped if the reader is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (thread_.joinable()) thread_.join();
                running_ = false;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void QueryReader::stop()
{
    stop_ = true;
    std::lock_guard<std::mutex> lock(handle_->m);
    if (handle_->db) sqlite3_interrupt(handle_->db);
}

void QueryReader::work()
{
    sqlite3* h = nullptr;
    const QByteArray name = QFile::encodeName(path_);
    int rc = sqlite3_open_v2(name.constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    auto engineError = [&](const QString& fallback) {
        error_ = dbErrGeneric;
        errorText_ = h ? QString::fromUtf8(sqlite3_errmsg(h)) : fallback;
    };
    if (rc != SQLITE_OK) {
        engineError(QStringLiteral("Could not open '%1'.").arg(path_));
        sqlite3_close(h);
        return;
    }
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(handle_->m);
        handle_->db = h;
    }
    const QByteArray utf8 = sql_.toUtf8();
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &s, &tail);
    if (rc != SQLITE_OK) {
        engineError({});
    } else if (!s) {
        error_ = dbErrGeneric;
        errorText_ = QStringLiteral("The statement is empty.");
    } else if (tail && !QString::fromUtf8(tail).trimmed().remove(QLatin1Char(';')).trimmed().isEmpty()) {
        error_ = dbErrExtraCharacters;
        errorText_ = QStringLiteral("Characters found after the end of the SQL statement.");
    } else {
        const int n = sqlite3_column_count(s);
        while (!stop_ && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (total_ < keep_) {
                QVariantList row;
                row.reserve(n);
                for (int i = 0; i < n; ++i) row << columnValue(s, i);
                rows_.push_back(std::move(row));
            }
            ++total_;
        }
        if (stop_) stopped_ = true;
        else if (rc != SQLITE_DONE) engineError({});
    }
    sqlite3_finalize(s);
    {
        std::lock_guard<std::mutex> lock(handle_->m);
        handle_->db = nullptr;
    }
    sqlite3_close(h);
}

// ---------------------------------------------------------------- RawStatement

RawStatement::RawStatement(Database& db, const char* sql) : h_(db.raw().getHandle())
{
    if (sqlite3_prepare_v2(h_, sql, -1, &st_, nullptr) != SQLITE_OK) fail();
}

RawStatement::~RawStatement() { sqlite3_finalize(st_); }

void RawStatement::bind(int i, const QString& s)
{
    const QByteArray u = s.toUtf8();
    if (sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail();
}

void RawStatement::bind(int i, int v)
{
    if (sqlite3_bind_int(st_, i, v) != SQLITE_OK) fail();
}

bool RawStatement::step()
{
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
}

bool RawStatement::isNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }

double RawStatement::number(int c, double ifNull) const
{
    return isNull(c) ? ifNull : sqlite3_column_double(st_, c);
}

QString RawStatement::text(int c) const
{
    int n = 0;
    const char* p = utf8(c, &n);
    return p ? QString::fromUtf8(p, n) : QString();
}

const char* RawStatement::utf8(int c, int* bytes) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    *bytes = p ? sqlite3_column_bytes(st_, c) : 0;
    return p;
}

void RawStatement::fail() const { throw DbError(dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h_))); }

} // namespace plat
