#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncImportLines.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Codepage.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rk {

namespace {

// The reading of one line (fncImportLines).
using namespace importline;

// ---- Windows-1252 ---------------------------------------------------------------

bool isAscii(QByteArrayView s)
{
    for (char c : s)
        if (uchar(c) >= 0x80) return false;
    return true;
}

QString fromCp1252(QByteArrayView s) { return plat::fromWindows1252(s); }

QByteArray toCp1252(QStringView s) { return plat::toWindows1252(s); }

// The file's 8-bit text as the database's UTF-8.
QByteArray utf8FromFile(QByteArrayView s)
{
    return isAscii(s) ? s.toByteArray() : fromCp1252(s).toUtf8();
}

// The database's UTF-8 as the file's 8-bit text.
void appendAsFileText(QByteArray& out, const char* utf8, int bytes)
{
    const QByteArrayView v(utf8, bytes);
    if (isAscii(v)) out.append(v);
    else out.append(toCp1252(QString::fromUtf8(v)));
}

// The line's text, for a message that names it.
QString notUtf8Text(qint64 line, const QString& name)
{
    return QStringLiteral("Line %1 of %2 is not UTF-8 text, though the file begins with a UTF-8 byte-order mark.")
        .arg(line)
        .arg(name);
}

const QString kImportError = QStringLiteral(
    "An error has occurred attempting to import quote history. Please verify you have setup the import correctly and "
    "your are importing the correct file.");


// ---- What the import tells at its end ----------------------------------------------

// The lines the import skipped and the values that were not numbers: each counted,
// the first few named by their line.
class ImportNotes {
public:
    void skip(qint64 line, const QString& why) { add(skips_, line, why); }
    // The fields of one line that are not numbers, in file order ("Close \"12,5\"").
    void unread(qint64 line, const QStringList& fields)
    {
        add(values_, line, fields.join(QStringLiteral(", ")));
        valueCount_ += fields.size();
    }
    qint64 skipped() const { return skips_.count; }
    // Remembers the counts where a batch begins, so that a batch the database did not
    // keep can be forgotten with its notes.
    void mark(qint64 line)
    {
        skips_.marked = skips_.count;
        values_.marked = values_.count;
        valuesMarked_ = valueCount_;
        markedLine_ = line;
    }
    void rewind()
    {
        skips_.rewind(markedLine_);
        values_.rewind(markedLine_);
        valueCount_ = valuesMarked_;
    }
    QString text() const
    {
        QString t;
        if (skips_.count > 0)
            t += QLatin1Char('\n') + CountOf(skips_.count, "line", "lines") + QStringLiteral(" skipped: ") + skips_.list("line", "lines");
        if (valueCount_ > 0) {
            t += QLatin1Char('\n');
            if (valueCount_ == 1) t += QStringLiteral("1 value is not a number and was not stored: ");
            else if (values_.count == valueCount_) t += QStringLiteral("%1 values are not numbers and were not stored: ").arg(valueCount_);
            else
                t += QStringLiteral("%1 values in %2 lines are not numbers and were not stored: ").arg(valueCount_).arg(values_.count);
            t += values_.list("line", "lines");
        }
        return t;
    }

private:
    // Notes counted, the first few kept in line order.
    struct Notes {
        qint64 count = 0, marked = 0;
        std::vector<std::pair<qint64, QString>> shown;
        QString list(const char* one, const char* many) const
        {
            QStringList named;
            for (const auto& [line, why] : shown) named << QStringLiteral("line %1 (%2)").arg(line).arg(why);
            return NamedAndMore(named, count, one, many) + QLatin1Char('.');
        }
        void rewind(qint64 fromLine)
        {
            count = marked;
            while (!shown.empty() && shown.back().first >= fromLine) shown.pop_back();
        }
    };
    static void add(Notes& n, qint64 line, const QString& why)
    {
        ++n.count;
        if (n.shown.size() < 5) n.shown.emplace_back(line, why);
    }
    Notes skips_, values_;
    qint64 valueCount_ = 0, valuesMarked_ = 0;
    qint64 markedLine_ = 0;
};

// ---- The import -------------------------------------------------------------------

enum class WriteOutcome { Written, Refused, Failed };

// Writes the lines into Detail in batches, one transaction each. A refused row is a
// line skipped; any other engine error stops the import, and the batch then open is
// rolled back whole and forgotten: the counts are of committed rows only.
class Importer {
public:
    // `text`: how the file's symbols read (a UTF-8 file's lines are checked UTF-8).
    Importer(plat::Database& db, FileText text) : db_(db), h_(db.raw().getHandle()), text_(text) {}
    ~Importer()
    {
        for (sqlite3_stmt* st : {insert_, update_, updateDay_, addSymbol_, timedDays_}) sqlite3_finalize(st);
        if (!oldCache_.empty()) sqlite3_exec(h_, ("PRAGMA cache_size = " + oldCache_).c_str(), nullptr, nullptr, nullptr);
    }

    bool prepare()
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h_, "PRAGMA cache_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            oldCache_ = std::to_string(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_exec(h_, ("PRAGMA cache_size = -" + std::to_string(kImportCacheKiB)).c_str(), nullptr, nullptr, nullptr);
        // A new row goes in with one walk of the key; a row the table already holds
        // for the ticker and day is then edited: all seven columns, a number that
        // did not read (bound as null) keeping its old value.
        const char* insertSql =
            "INSERT INTO Detail (Ticker_symbol, Transaction_date, High, Low, Open, Close, Volume) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
        const char* updateSql =
            "UPDATE Detail SET Ticker_symbol = ?1, High = coalesce(?3, High), Low = coalesce(?4, Low), "
            "Open = coalesce(?5, Open), Close = coalesce(?6, Close), Volume = coalesce(?7, Volume) "
            "WHERE Ticker_symbol = ?1 AND Transaction_date = ?2";
        // A day is one row whatever time it was stored with ("2020-01-02 00:00:00"
        // sorts just after "2020-01-02"): for a ticker that holds such rows the day's
        // first row is edited, and takes the bare day.
        const char* updateDaySql =
            "UPDATE Detail SET Ticker_symbol = ?1, Transaction_date = ?2, High = coalesce(?3, High), Low = coalesce(?4, Low), "
            "Open = coalesce(?5, Open), Close = coalesce(?6, Close), Volume = coalesce(?7, Volume) "
            "WHERE rowid = (SELECT rowid FROM Detail WHERE Ticker_symbol = ?1 AND Transaction_date >= ?2 "
            "AND Transaction_date < ?2 || '!' ORDER BY Transaction_date LIMIT 1)";
        const char* timedSql = "SELECT 1 FROM Detail WHERE Ticker_symbol = ?1 AND length(Transaction_date) > 10 LIMIT 1";
        const char* symbolSql =
            "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, Index_symbol) VALUES (?1, '', 'NONE', 'NONE') "
            "ON CONFLICT DO NOTHING";
        const std::pair<const char*, sqlite3_stmt**> statements[] = {
            {insertSql, &insert_}, {updateSql, &update_}, {updateDaySql, &updateDay_}, {timedSql, &timedDays_}, {symbolSql, &addSymbol_}};
        for (const auto& [sql, st] : statements)
            if (sqlite3_prepare_v3(h_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) return fail();
        sqlite3_stmt* all = nullptr;
        if (sqlite3_prepare_v2(h_, "SELECT Ticker_symbol FROM Symbol", -1, &all, nullptr) != SQLITE_OK) return fail();
        int rc;
        while ((rc = sqlite3_step(all)) == SQLITE_ROW)
            known_.emplace(key(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)), sqlite3_column_bytes(all, 0)), Ticker());
        sqlite3_finalize(all);
        return rc == SQLITE_DONE || fail();
    }

    // ---- Batches: the lines between two yields go into the database together ----

    enum class Begin { Begun, Stopped, Failed };
    // Begins the batch, at the line whose row is the first to be written: the write
    // lock is held only from there to the batch's commit. While another program holds
    // the file the begin is tried again every Database::kTurnRetryMs, `keepWaiting`
    // running between the tries (the window's events and the cancel); Stopped when it
    // says to stop.
    Begin beginBatch(qint64 firstLine, const std::function<bool()>& keepWaiting)
    {
        batchFirstLine_ = firstLine;
        try {
            db_.beginWaiting(keepWaiting);
            open_ = true;
            return Begin::Begun;
        } catch (const plat::DbError& e) {
            error_ = e.description;
            return e.number == plat::dbErrTurnStopped ? Begin::Stopped : Begin::Failed;
        }
    }
    // Whether a batch is open (begun and neither committed nor abandoned).
    bool inBatch() const { return open_; }
    // Commits the open batch, if any.
    bool commitBatch()
    {
        if (!open_) return true;
        try {
            db_.commit();
        } catch (const plat::DbError& e) {
            error_ = e.description;
            return false;
        }
        open_ = false;
        written_ += batch_.written;
        added_ += batch_.added;
        batch_ = Batch();
        return true;
    }
    // Rolls the open batch back (the engine may have done so already) and forgets
    // the Symbol rows it had added.
    void abandonBatch()
    {
        if (db_.inTransaction()) {
            try { db_.rollback(); } catch (const plat::DbError&) {}
        }
        open_ = false;
        for (const std::string& k : batch_.symbols) known_.erase(k);
        batch_ = Batch();
        last_.clear();
        current_ = nullptr;
    }
    qint64 batchFirstLine() const { return batchFirstLine_; }

    // Writes one line's row: added, or the day's row edited.
    WriteOutcome write(QByteArrayView symbol, const char* iso, const ImportValues& v)
    {
        QByteArray converted;
        if (text_ == FileText::Windows1252 && !isAscii(symbol)) {
            converted = utf8FromFile(symbol);
            symbol = converted;
        }
        if (symbol != QByteArrayView(last_)) {
            const WriteOutcome o = selectTicker(symbol);
            if (o != WriteOutcome::Written) return o;
        }
        int rc;
        if (current_->timedDays) {
            rc = step(updateDay_, symbol, iso, v);
            if (rc == SQLITE_DONE && sqlite3_changes(h_) == 0) rc = step(insert_, symbol, iso, v);
        } else {
            rc = step(insert_, symbol, iso, v);
            if ((rc & 0xff) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(h_) == SQLITE_CONSTRAINT_PRIMARYKEY)
                rc = step(update_, symbol, iso, v);
        }
        if (rc != SQLITE_DONE) return refusedOrFailed(rc);
        ++batch_.written;
        return WriteOutcome::Written;
    }

    qint64 written() const { return written_; }
    qint64 added() const { return added_; }
    // The engine's message for the last refusal or failure.
    const QString& error() const { return error_; }

private:
    struct Ticker {
        bool daysChecked = false;   // whether it holds rows stored with a time is known
        bool timedDays = false;
    };
    struct Batch {
        qint64 written = 0;
        qint64 added = 0;
        std::vector<std::string> symbols;   // keys of the Symbol rows it added
    };

    bool fail()
    {
        error_ = QString::fromUtf8(sqlite3_errmsg(h_));
        return false;
    }
    WriteOutcome refusedOrFailed(int rc)
    {
        fail();
        const int primary = rc & 0xff;
        return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG ? WriteOutcome::Refused
                                                                                                       : WriteOutcome::Failed;
    }
    // Makes `symbol` the current ticker: its Symbol row added when the table lacks it,
    // and whether it holds days stored with a time looked up once.
    WriteOutcome selectTicker(QByteArrayView symbol)
    {
        char small[64];
        std::string_view k;
        std::string large;
        if (symbol.size() <= qsizetype(sizeof small)) {
            for (qsizetype i = 0; i < symbol.size(); ++i) {
                const char c = symbol[i];
                small[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            }
            k = std::string_view(small, size_t(symbol.size()));
        } else {
            large = key(symbol.data(), int(symbol.size()));
            k = large;
        }
        auto it = known_.find(k);
        if (it == known_.end()) {
            sqlite3_bind_text(addSymbol_, 1, symbol.data(), int(symbol.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(addSymbol_);
            sqlite3_reset(addSymbol_);
            if (rc != SQLITE_DONE) return refusedOrFailed(rc);
            if (sqlite3_changes(h_) > 0) {
                ++batch_.added;
                batch_.symbols.emplace_back(k);
            }
            it = known_.emplace(std::string(k), Ticker()).first;
        }
        Ticker& t = it->second;
        if (!t.daysChecked) {
            sqlite3_bind_text(timedDays_, 1, symbol.data(), int(symbol.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(timedDays_);
            sqlite3_reset(timedDays_);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return refusedOrFailed(rc);
            t.timedDays = rc == SQLITE_ROW;
            t.daysChecked = true;
        }
        current_ = &t;
        last_ = symbol.toByteArray();
        return WriteOutcome::Written;
    }
    int step(sqlite3_stmt* st, QByteArrayView symbol, const char* iso, const ImportValues& v)
    {
        sqlite3_bind_text(st, 1, symbol.data(), int(symbol.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, iso, 10, SQLITE_STATIC);
        for (int i = 0; i < 5; ++i) {
            if (v.set[i]) sqlite3_bind_double(st, 3 + i, v.v[i]);
            else sqlite3_bind_null(st, 3 + i);
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc;
    }
    // The ticker as the key compares it: ASCII letters without case.
    static std::string key(const char* s, int n)
    {
        std::string k(s, size_t(n));
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return k;
    }
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    struct KeyEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    plat::Database& db_;
    sqlite3* h_;
    FileText text_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* updateDay_ = nullptr;
    sqlite3_stmt* timedDays_ = nullptr;
    sqlite3_stmt* addSymbol_ = nullptr;
    std::string oldCache_;
    std::unordered_map<std::string, Ticker, KeyHash, KeyEq> known_;
    Ticker* current_ = nullptr;   // the ticker of last_
    QByteArray last_;
    Batch batch_;
    bool open_ = false;
    qint64 batchFirstLine_ = 0;
    qint64 written_ = 0, added_ = 0;
    QString error_;
};

QString importReport(const QString& head, const QString& detail, const TransferResult& r, const ImportNotes& notes)
{
    QString text = head + QStringLiteral("\n\n");
    if (!detail.isEmpty()) text += detail + QStringLiteral("\n\n");
    text += CountOf(r.written, "row", "rows") + QStringLiteral(" written, ") + CountOf(r.symbolsAdded, "symbol", "symbols")
            + QStringLiteral(" added.");
    if (r.header) text += QStringLiteral("\nThe first line was a header and was skipped.");
    return text + notes.text();
}

// ---- Export line building -------------------------------------------------------

// A date pattern as pieces: a literal byte, or a token.
struct DatePiece {
    enum Kind { Literal, Year4, Year2, Month, Day } kind;
    char c;
};

std::vector<DatePiece> datePiecesOf(const QString& pattern)
{
    std::vector<DatePiece> pieces;
    const QByteArray p = toCp1252(pattern);
    for (qsizetype i = 0; i < p.size();) {
        auto at = [&](const char* t) { return qstrnicmp(p.constData() + i, qsizetype(strlen(t)), t, qsizetype(strlen(t))) == 0 && i + qsizetype(strlen(t)) <= p.size(); };
        if (at("yyyy")) { pieces.push_back({DatePiece::Year4, 0}); i += 4; }
        else if (at("yy")) { pieces.push_back({DatePiece::Year2, 0}); i += 2; }
        else if (at("mm")) { pieces.push_back({DatePiece::Month, 0}); i += 2; }
        else if (at("dd")) { pieces.push_back({DatePiece::Day, 0}); i += 2; }
        else { pieces.push_back({DatePiece::Literal, p[i]}); ++i; }
    }
    return pieces;
}

void appendDigits(QByteArray& out, int v, int width)
{
    char b[8];
    for (int i = width - 1; i >= 0; --i, v /= 10) b[i] = char('0' + v % 10);
    out.append(b, width);
}

// The day of an ISO text ("YYYY-MM-DD...").
bool isoParts(QByteArrayView iso, int& y, int& m, int& d)
{
    return iso.size() >= 10 && digitsOf(iso.sliced(0, 4), y) && digitsOf(iso.sliced(5, 2), m) && digitsOf(iso.sliced(8, 2), d);
}

void appendDate(QByteArray& out, QByteArrayView iso, const std::vector<DatePiece>& pieces)
{
    int y = 0, m = 0, d = 0;
    if (!isoParts(iso, y, m, d)) return;
    for (const DatePiece& p : pieces) {
        switch (p.kind) {
        case DatePiece::Literal: out.append(p.c); break;
        case DatePiece::Year4: appendDigits(out, y, 4); break;
        case DatePiece::Year2: appendDigits(out, y % 100, 2); break;
        case DatePiece::Month: appendDigits(out, m, 2); break;
        case DatePiece::Day: appendDigits(out, d, 2); break;
        }
    }
}

void appendNumber(QByteArray& out, const std::optional<double>& v)
{
    if (v) out.append(ExportNumber(*v));
}

// A row as the export reads it from the engine: views valid until the next step.
struct RowView {
    const char* symbol = nullptr;
    int symbolBytes = 0;
    QByteArrayView stamp;        // ISO text
    std::optional<double> v[5];  // high, low, open, close (current), volume
};

struct ExportLayout {
    bool meta = false;
    bool intraday = false;
    bool asxRule = false;
    std::vector<Slot> entrySlots;
    QByteArray delimiter;
    std::vector<DatePiece> date;
    std::vector<DatePiece> metaDate;
};

ExportLayout exportLayoutOf(const TransferChoices& c)
{
    ExportLayout l;
    l.meta = c.mode == TransferMode::MetaExport;
    l.intraday = c.mode == TransferMode::IntradayExport;
    l.asxRule = !l.intraday && c.markets[mkASX];
    for (const QString& name : c.order) l.entrySlots.push_back(slotOf(name));
    l.delimiter = toCp1252(c.delimiter);
    l.date = datePiecesOf(c.dateFormat);
    l.metaDate = datePiecesOf(QStringLiteral("MM/DD/YY"));
    return l;
}

// The symbol as the delimited line and the progress label show it.
QByteArrayView shownSymbol(const RowView& r, const ExportLayout& l)
{
    QByteArrayView s(r.symbol, r.symbolBytes);
    if (l.asxRule && !l.meta && s.size() >= 2 && s.startsWith("A.")) s = s.sliced(2);
    return s;
}

void appendLine(QByteArray& out, const RowView& r, const ExportLayout& l)
{
    enum { vHigh, vLow, vOpen, vClose, vVolume };
    if (l.meta) {
        appendAsFileText(out, r.symbol, r.symbolBytes);
        out.append(",d,");
        appendDate(out, r.stamp, l.metaDate);
        for (int i : {vOpen, vHigh, vLow, vClose, vVolume}) {
            out.append(',');
            appendNumber(out, r.v[i]);
        }
        out.append(",0");
        return;
    }
    for (size_t i = 0; i < l.entrySlots.size(); ++i) {
        if (i > 0) out.append(l.delimiter);
        switch (l.entrySlots[i]) {
        case slSymbol: {
            const QByteArrayView s = shownSymbol(r, l);
            appendAsFileText(out, s.data(), int(s.size()));
            break;
        }
        case slDate: appendDate(out, r.stamp, l.date); break;
        case slTime:
            if (r.stamp.size() >= 16) out.append(r.stamp.sliced(11, 5));
            else out.append("00:00");
            break;
        case slOpen: appendNumber(out, r.v[vOpen]); break;
        case slHigh: appendNumber(out, r.v[vHigh]); break;
        case slLow: appendNumber(out, r.v[vLow]); break;
        case slClose:
            if (!l.intraday) appendNumber(out, r.v[vClose]);
            break;
        case slCurrent:
            if (l.intraday) appendNumber(out, r.v[vClose]);
            break;
        case slVolume: appendNumber(out, r.v[vVolume]); break;
        default: break;
        }
    }
}

// ---- The exports --------------------------------------------------------------------

const char* const kMarketConditions[kExportMarketCount] = {
    "s.Market_symbol = 'NYSE'", "s.Market_symbol = 'NASDAQ'", "s.Market_symbol = 'AMEX'", "s.Market_symbol = 'OTC'",
    "s.Index_symbol = 'SP500'", "s.Market_symbol = 'MUTUAL'", "s.Market_symbol = 'TORONTO'",
    "s.Market_symbol = 'VANCOUVER' OR s.Market_symbol = 'MONTREAL'", "s.Market_symbol = 'ASX'",
    "s.Market_symbol = 'NEWZEALAND'",
};

struct Selection {
    QByteArray sql;
    QStringList params;
};

// The rows of the chosen symbol, watched symbols or markets in the range, by ticker
// and stamp. The columns: ticker, stamp, high, low, open, close (current), volume.
Selection selectionOf(const TransferChoices& c, bool intraday)
{
    const QString table = intraday ? QStringLiteral("WatchHistory") : QStringLiteral("Detail");
    const QString stamp = intraday ? QStringLiteral("Date_time") : QStringLiteral("Transaction_date");
    const QString cols = intraday ? QStringLiteral("t.Ticker_symbol, t.Date_time, t.Day_high, t.Day_low, t.Day_open, "
                                                   "t.Current_price, t.Day_volume")
                                  : QStringLiteral("t.Ticker_symbol, t.Transaction_date, t.High, t.Low, t.Open, t.Close, t.Volume");
    Selection s;
    QString sql = QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ") + table + QStringLiteral(" t");
    QStringList where;
    if (c.symbol == kAllOfRavenmark) {
        sql += QStringLiteral(" JOIN Watch w ON w.Ticker_symbol = t.Ticker_symbol");
    } else if (!c.symbol.isEmpty()) {
        where << QStringLiteral("t.Ticker_symbol = ?");
        s.params << c.symbol;
    } else {
        sql += QStringLiteral(" JOIN Symbol s ON s.Ticker_symbol = t.Ticker_symbol");
        QStringList any;
        for (int i = 0; i < kExportMarketCount; ++i)
            if (c.markets[size_t(i)]) any << QString::fromLatin1(kMarketConditions[i]);
        where << QStringLiteral("(") + (any.isEmpty() ? QStringLiteral("0") : any.join(QStringLiteral(" OR "))) + QStringLiteral(")");
    }
    if (c.from.isValid()) {
        where << QStringLiteral("t.") + stamp + QStringLiteral(" >= ?");
        s.params << plat::isoDate(c.from);
    }
    if (c.to.isValid()) {
        where << QStringLiteral("t.") + stamp + QStringLiteral(" < ?");
        s.params << plat::isoDate(c.to.addDays(1));
    }
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY t.Ticker_symbol, t.") + stamp;
    s.sql = sql.toUtf8();
    return s;
}

QString exportErrorText(const TransferChoices& c, const QString& path, const QString& cause)
{
    return QStringLiteral("An error has occured during the export process. Please check your export configuration and "
                          "retry.  If the problem persists, contact support at ")
           + c.supportEmail + QStringLiteral("\n\n")
           + (path.isEmpty() ? cause : cause.isEmpty() ? path : path + QStringLiteral(": ") + cause);
}

QString databaseReadText(const QString& cause)
{
    return QStringLiteral("The database could not be read (") + cause + QStringLiteral(").");
}

// Writes whole lines to the file, unbuffered by the file itself so a failing write is
// seen at once.
class LineFile {
public:
    explicit LineFile(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered); }
    QByteArray& buffer() { return buf_; }
    bool flushIfFull() { return buf_.size() < (1 << 20) || flush(); }
    bool flush()
    {
        const char* p = buf_.constData();
        qint64 left = buf_.size();
        while (left > 0) {
            const qint64 n = file_.write(p, left);
            if (n <= 0) {
                error_ = file_.errorString();
                return false;
            }
            p += n;
            left -= n;
        }
        buf_.clear();
        return true;
    }
    bool close()
    {
        if (!file_.isOpen()) return false;
        const bool ok = flush();
        file_.close();
        return ok && file_.error() == QFileDevice::NoError;
    }
    QString errorString() const { return error_.isEmpty() ? file_.errorString() : error_; }

private:
    QString error_;
    QFile file_;
    QByteArray buf_;
};

void readRow(const plat::RawStatement& st, RowView& r)
{
    r.symbol = st.utf8(0, &r.symbolBytes);
    if (!r.symbol) {
        r.symbol = "";
        r.symbolBytes = 0;
    }
    int n = 0;
    const char* stamp = st.utf8(1, &n);
    r.stamp = stamp ? QByteArrayView(stamp, n) : QByteArrayView();
    for (int i = 0; i < 5; ++i) {
        if (st.isNull(2 + i)) r.v[i].reset();
        else r.v[i] = st.number(2 + i, 0);
    }
}

TransferResult exportRows(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks, bool intraday)
{
    TransferResult res;
    auto show = [&](const QString& text, int style) {
        res.message = text;
        if (res.started && hooks.rowsDone) hooks.rowsDone();
        plat::msgBox(text, style, c.title);
    };
    auto progress = [&](const QString& what, const QString& symbol) {
        if (hooks.progress) hooks.progress(what, symbol);
    };
    if (c.symbol == kAllOfRavenmark && !db.scalar(QStringLiteral("SELECT 1 FROM Watch LIMIT 1")).isValid()) {
        show(QStringLiteral("There are no symbols in Ravenmark to export."), plat::vbExclamation);
        return res;
    }
    const ExportLayout layout = exportLayoutOf(c);
    const Selection sel = selectionOf(c, intraday);
    plat::RawStatement st(db, sel.sql.constData());
    for (int i = 0; i < sel.params.size(); ++i) st.bind(i + 1, sel.params[i]);
    if (!st.step()) {
        show(intraday ? QStringLiteral("There are no records for this market/symbol to export.")
                      : QStringLiteral("No data on file to export."),
             plat::vbExclamation);
        return res;
    }
    RowView row;
    readRow(st, row);
    QByteArray first;
    appendLine(first, row, layout);
    const QString question = QStringLiteral("The exported record will look like this: \n\n") + fromCp1252(first)
                             + QStringLiteral("\n\nContinue?");
    if (plat::msgBox(question, plat::vbYesNo, c.title) != plat::vbYes) return res;
    const QString path = hooks.chooseSaveFile
                             ? hooks.chooseSaveFile()
                             : plat::prompter().replaceFileName(QStringLiteral("Export to File"), QString(),
                                                             QStringLiteral("Text files (*.txt);;All Files (*)"));
    if (path.isEmpty()) return res;
    res.started = true;
    if (hooks.started) hooks.started();
    LineFile out(path);
    auto fail = [&] {
        const QString cause = out.errorString();
        out.close();
        progress(QString(), QString());
        res.failed = true;
        show(exportErrorText(c, path, cause), plat::vbCritical);
        return res;
    };
    // The database failed to give the next row: the lines written so far stay whole.
    auto readFail = [&](const QString& cause) {
        const bool kept = out.close();
        progress(QString(), QString());
        res.failed = true;
        const QString detail = databaseReadText(cause) + QLatin1Char(' ')
                               + (kept ? path + QStringLiteral(" holds the ") + CountOf(res.written, "line", "lines")
                                             + QStringLiteral(" written before it.")
                                       : path + QStringLiteral(": ") + out.errorString());
        show(exportErrorText(c, QString(), detail), plat::vbCritical);
        return res;
    };
    if (!out.open()) return fail();
    const QString what = QStringLiteral("Exporting symbol");
    auto symbolText = [&] {
        const QByteArrayView s = intraday ? QByteArrayView(row.symbol, row.symbolBytes) : shownSymbol(row, layout);
        return QString::fromUtf8(s);
    };
    progress(what, symbolText());
    LinePacer pacer(hooks.paceMs);
    QByteArray& buf = out.buffer();
    bool more = true;
    bool firstRow = true;
    while (more) {
        if (!firstRow) {
            readRow(st, row);
            if (pacer.due()) {
                progress(what, symbolText());
                if (hooks.yield) hooks.yield();
                if (hooks.cancelRequested && hooks.cancelRequested()) {
                    if (!out.close()) return fail();
                    progress(QString(), QString());
                    res.cancelled = true;
                    return res;
                }
            }
        }
        firstRow = false;
        appendLine(buf, row, layout);
        buf.append("\r\n", 2);
        ++res.written;
        if (!out.flushIfFull()) return fail();
        try {
            more = st.step();
        } catch (const plat::DbError& e) {
            return readFail(e.description);
        }
    }
    if (!out.close()) return fail();
    progress(QString(), QString());
    show(intraday ? QStringLiteral("Intraday export complete") : QStringLiteral("Export complete"), plat::vbInformation);
    return res;
}

// An engine error before the file is written (the selection, its first row) stops the
// export with the error message, which says that the database could not be read.
TransferResult runExport(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks, bool intraday)
{
    try {
        return exportRows(db, c, hooks, intraday);
    } catch (const plat::DbError& e) {
        if (hooks.progress) hooks.progress(QString(), QString());
        TransferResult res;
        res.failed = true;
        res.message = exportErrorText(c, QString(), databaseReadText(e.description));
        plat::msgBox(res.message, plat::vbCritical, c.title);
        return res;
    }
}

} // namespace

QStringList MetaStockOrder()
{
    return {"Symbol", "SkipField", "Date", "Open", "High", "Low", "Close", "Volume", "SkipField"};
}

QByteArray ExportNumber(double v)
{
    if (!std::isfinite(v)) return {};
    if (v == 0) return "0";
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec == std::errc()) {
        // Significant digits of the shortest form: from the first to the last non-zero digit.
        int first = -1, last = -1, at = 0;
        for (const char* p = buf; p < end; ++p) {
            if (*p < '0' || *p > '9') continue;
            if (*p != '0') {
                if (first < 0) first = at;
                last = at;
            }
            ++at;
        }
        if (last - first + 1 <= 15) return QByteArray(buf, end - buf);
    }
    // More than 15 significant digits: rounded to 15.
    const int intDigits = int(std::floor(std::log10(std::fabs(v)))) + 1;
    const int decimals = std::clamp(15 - intDigits, 0, 340);
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    QByteArray s(buf, n);
    if (s.contains('.')) {
        while (s.endsWith('0')) s.chop(1);
        if (s.endsWith('.')) s.chop(1);
    }
    if (s == "-0") s = "0";
    return s;
}

QString FormatExportDate(const QDate& d, const QString& pattern)
{
    QByteArray out;
    appendDate(out, plat::isoDate(d).toLatin1(), datePiecesOf(pattern));
    return fromCp1252(out);
}

QString ExportLine(const HistoryRow& r, const TransferChoices& c)
{
    const ExportLayout l = exportLayoutOf(c);
    const QByteArray sym = r.symbol.toUtf8();
    const QByteArray stamp = (l.intraday ? plat::isoDateTime(r.stamp) : plat::isoDate(r.stamp.date())).toLatin1();
    RowView v;
    v.symbol = sym.constData();
    v.symbolBytes = int(sym.size());
    v.stamp = stamp;
    v.v[0] = r.high;
    v.v[1] = r.low;
    v.v[2] = r.open;
    v.v[3] = r.close;
    v.v[4] = r.volume;
    QByteArray out;
    appendLine(out, v, l);
    return fromCp1252(out);
}

namespace {
std::atomic<bool> gPlainImport{false};
} // namespace

void SetPlainImportForTesting(bool plain) { gPlainImport = plain; }

TransferResult ImportEndOfDay(plat::Database& db, const QString& path, const TransferChoices& c, const TransferHooks& hooks)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return ImportEndOfDay(db, file, path, c, hooks);
}

TransferResult ImportEndOfDay(plat::Database& db, QIODevice& device, const QString& name, const TransferChoices& c,
                              const TransferHooks& hooks)
{
    TransferResult res;
    auto progress = [&](const QString& what, const QString& symbol) {
        if (hooks.progress) hooks.progress(what, symbol);
    };
    auto cancelRequested = [&] { return hooks.cancelRequested && hooks.cancelRequested(); };
    ImportNotes notes;
    // Nothing can be imported: the error message, with what kept the file from being
    // read when that was it, and the lines skipped on the way (too long).
    auto refuse = [&](const QString& detail) {
        res.failed = true;
        res.skipped = notes.skipped();
        const QString more = (detail + notes.text()).trimmed();
        res.message = kImportError + (more.isEmpty() ? QString() : QStringLiteral("\n\n") + more);
        plat::msgBox(res.message, plat::vbCritical | plat::vbOKOnly, c.title);
        return res;
    };
    if (!device.isOpen() || !device.isReadable()) return refuse(name + QStringLiteral(": ") + device.errorString());
    // How the file reads is told by its first line with text: UTF-8 after a byte-order
    // mark, else Windows-1252.
    ImportLayout layout = importLayoutOf(c);
    bool textKnown = false;
    TextLineReader reader(device);
    const QString tooLong = QStringLiteral("longer than %1 KB").arg(reader.maxLine() / 1024);
    auto readFailure = [&] {
        return QStringLiteral("The read failed in line %1 of %2 (%3).").arg(reader.lineNumber() + 1).arg(name, reader.errorString());
    };
    // Every line read, empty or stepped over as well, counts for the pace.
    LinePacer pacer(hooks.paceMs);

    // The first line with text, and after a header the next one. The window keeps
    // its events meanwhile, however many empty or too long lines come first, and
    // however long they are.
    QByteArrayView line;
    bool stoppedEarly = false;
    auto nextWithText = [&] {
        for (;;) {
            const TextLineReader::Status s = reader.next(line);
            if (s == TextLineReader::Status::End || s == TextLineReader::Status::Failed) return s;
            if (s == TextLineReader::Status::Piece ? pacer.duePiece() : pacer.due()) {
                if (hooks.yield) hooks.yield();
                if (cancelRequested()) {
                    stoppedEarly = true;
                    return TextLineReader::Status::End;
                }
            }
            if (s == TextLineReader::Status::Piece) continue;
            // A byte-order mark is no part of the text of the file's first line, nor
            // (as its preview shows it) of the header or first row after empty lines.
            if (line.startsWith(kByteOrderMark)) {
                line = line.sliced(kByteOrderMark.size());
                if (!textKnown) layout = importLayoutOf(c, FileText::Utf8);
            }
            if (s == TextLineReader::Status::TooLong) notes.skip(reader.lineNumber(), tooLong);
            else if (!line.isEmpty()) {
                textKnown = true;
                return s;
            }
        }
    };
    auto firstWithText = [&]() -> std::optional<QString> {
        const TextLineReader::Status s = nextWithText();
        if (s == TextLineReader::Status::Line) {
            if (layout.text == FileText::Utf8 && !IsUtf8Text(line)) return notUtf8Text(reader.lineNumber(), name);
            return std::nullopt;
        }
        return s == TextLineReader::Status::Failed ? readFailure() : QString();
    };
    // Stopped before anything was asked (the program ends): nothing to tell.
    auto quietStop = [&] {
        res.cancelled = true;
        return res;
    };
    if (const auto problem = firstWithText()) return stoppedEarly ? quietStop() : refuse(*problem);
    if (isHeaderLine(line, layout)) {
        res.header = true;
        if (const auto problem = firstWithText()) return stoppedEarly ? quietStop() : refuse(*problem);
    }
    const QByteArray firstLine = line.toByteArray();
    const qint64 firstNumber = reader.lineNumber();
    const std::optional<QString> preview = previewOf(firstLine, c, layout);
    if (!preview) {
        // The first data line cannot be read by the choices: the message says why.
        LineFields fields;
        char iso[11];
        const LineProblem why = checkLine(firstLine, layout, fields, iso);
        if (why == LineProblem::None) return refuse(QString());
        return refuse(QStringLiteral("Line %1 of %2 cannot be imported: %3.")
                          .arg(firstNumber)
                          .arg(name, QString::fromLatin1(problemText(why))));
    }
    const QString question = QStringLiteral("The imported record contains this data: \n\n") + *preview
                             + QStringLiteral("\n\nContinue?");
    if (plat::msgBox(question, plat::vbYesNo, c.title) != plat::vbYes) return res;

    res.started = true;
    if (hooks.started) hooks.started();
    pacer = LinePacer(hooks.paceMs);   // the rows' pace starts after the question
    // A long write: the rows are committed at every yield, and the log is copied
    // into the file by the import's own commits (after 128 MB of them, so a page
    // written by many commits is copied once) and at its end, never by another
    // program's small write meanwhile; a batch waits while readers keep a long log
    // from being emptied (Database.h). The end empties the log however the import
    // ends, cancelled, stopped or thrown out of, the window's events running while
    // it waits for a reader or another program's write: a Cancel pressed then has
    // nothing left to stop.
    const std::function<bool()> endEvents = [&] {
        if (hooks.yield) hooks.yield();
        return true;
    };
    const bool plain = gPlainImport.load();
    return plat::withLongWrite(db, endEvents, [&](plat::LongWrite& longWrite) -> TransferResult {
        Importer importer(db, layout.text);
        // The counts are the importer's committed ones: what the database holds.
        auto finish = [&](const QString& head, const QString& detail, int icon) {
            progress(QString(), QString());
            // No row moves any more: nothing is left to cancel. The log copied and
            // emptied before the user is told.
            if (hooks.rowsDone) hooks.rowsDone();
            longWrite.end(endEvents);
            res.written = importer.written();
            res.symbolsAdded = importer.added();
            res.skipped = notes.skipped();
            res.message = importReport(head, detail, res, notes);
            plat::msgBox(res.message, icon | plat::vbOKOnly, c.title);
            return res;
        };
        // The database failed: the open batch is dropped and the import stops there.
        auto databaseStop = [&](qint64 at) {
            const bool open = importer.inBatch();
            const qint64 from = open ? importer.batchFirstLine() : at;
            importer.abandonBatch();
            if (open) notes.rewind();
            res.failed = true;
            return finish(QStringLiteral("Import stopped: the database could not be written (") + importer.error() + QStringLiteral(")."),
                          QStringLiteral("Stopped at line %1 of %2; the lines from %3 on were not imported.")
                              .arg(at)
                              .arg(name)
                              .arg(from),
                          plat::vbCritical);
        };
        const QString importing = QStringLiteral("Importing symbol");
        QString shownSymbol = symbolOf(firstLine, layout);
        // The next batch, from line `first`. While another program holds the file it
        // waits for it with the window's events running; a cancel meanwhile ends the
        // import with the rows committed before.
        auto beginBatch = [&](qint64 first) -> std::optional<TransferResult> {
            notes.mark(first);
            bool waited = false;
            const auto begun = importer.beginBatch(first, [&] {
                if (!waited) progress(QStringLiteral("Waiting for the database"), shownSymbol);
                waited = true;
                if (hooks.yield) hooks.yield();
                return !cancelRequested();
            });
            switch (begun) {
            case Importer::Begin::Begun:
                if (waited) progress(importing, shownSymbol);
                return std::nullopt;
            case Importer::Begin::Stopped:
                res.cancelled = true;
                return finish(QStringLiteral("Import cancelled"),
                              QStringLiteral("Another program was using the database; the lines from %1 on were not imported.").arg(first),
                              plat::vbInformation);
            case Importer::Begin::Failed: break;
            }
            return databaseStop(first);
        };
        progress(importing, shownSymbol);
        if (!importer.prepare()) return databaseStop(firstNumber);

        LineFields fields;
        char iso[11];
        // One line into the batch, which begins with the first row to be written, so that
        // lines that write nothing hold no lock. A result when the import ends there.
        auto take = [&](QByteArrayView text, qint64 number) -> std::optional<TransferResult> {
            const LineProblem p = checkLine(text, layout, fields, iso);
            if (p != LineProblem::None) {
                notes.skip(number, QString::fromLatin1(problemText(p)));
                return std::nullopt;
            }
            if (!importer.inBatch())
                if (auto stop = beginBatch(number)) return stop;
            unsigned unread = 0;
            const ImportValues values = valuesOf(fields, unread);
            switch (importer.write(fields.f[slSymbol], iso, values)) {
            case WriteOutcome::Written:
                if (unread) notes.unread(number, unreadFields(fields, unread, layout));
                return std::nullopt;
            case WriteOutcome::Refused:
                notes.skip(number, importer.error());
                return std::nullopt;
            case WriteOutcome::Failed: break;
            }
            return databaseStop(number);
        };
        if (auto stop = take(firstLine, firstNumber)) return *stop;
        for (;;) {
            const TextLineReader::Status s = reader.next(line);
            if (s == TextLineReader::Status::End) break;
            if (s == TextLineReader::Status::Failed) {
                // The lines read whole are kept; the one the failure cut is not.
                if (!importer.commitBatch()) return databaseStop(reader.lineNumber());
                res.failed = true;
                return finish(QStringLiteral("Import stopped: the file could not be read to its end."),
                              readFailure() + QStringLiteral(" The lines from %1 on were not imported.").arg(reader.lineNumber() + 1),
                              plat::vbCritical);
            }
            // At the pace, whatever the line (a piece of a line too long counts as well):
            // the batch is committed (its rows are then counted), other programs get
            // their turn at the file, the window its events. The next batch begins only
            // with the next row written: until then the file is free to every other
            // program, also to one that only waits its busy time-out.
            const bool piece = s == TextLineReader::Status::Piece;
            const qint64 at = piece ? reader.lineNumber() + 1 : reader.lineNumber();
            if (piece ? pacer.duePiece() : pacer.due()) {
                if (!plain) {
                    if (!importer.commitBatch()) return databaseStop(at);
                    // Outside a batch: the turn given, and the file left free a while when
                    // the import has held it long, the window's events running meanwhile.
                    db.yieldToWriters([&] {
                        if (hooks.yield) hooks.yield();
                        return !cancelRequested();
                    });
                }
                if (s == TextLineReader::Status::Line && !line.isEmpty()) shownSymbol = symbolOf(line, layout);
                progress(importing, shownSymbol);
                if (hooks.yield) hooks.yield();
                if (cancelRequested()) {
                    if (!importer.commitBatch()) return databaseStop(at);
                    res.cancelled = true;
                    return finish(QStringLiteral("Import cancelled"), QString(), plat::vbInformation);
                }
            }
            if (piece) continue;
            if (s == TextLineReader::Status::TooLong) {
                notes.skip(reader.lineNumber(), tooLong);
                continue;
            }
            if (line.isEmpty()) continue;
            if (auto stop = take(line, reader.lineNumber())) return *stop;
        }
        if (!importer.commitBatch()) return databaseStop(reader.lineNumber());
        return finish(QStringLiteral("Import complete"), QString(), plat::vbInformation);
    });
}

ExportSelection ExportSelectionOf(const TransferChoices& c, bool intraday)
{
    const Selection s = selectionOf(c, intraday);
    return {QString::fromUtf8(s.sql), s.params};
}

TransferResult ExportEndOfDay(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks)
{
    return runExport(db, c, hooks, false);
}

TransferResult ExportIntraday(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks)
{
    return runExport(db, c, hooks, true);
}

} // namespace rk
