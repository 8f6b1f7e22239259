#include "ravenmark/marketdata/fncImportExport.h"
#include "platform/Codepage.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace rk {

namespace {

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

// ---- Dates ----------------------------------------------------------------------

struct DateLayout {
    bool monthFirst = false;   // "mm/dd/yy", "mm/dd/yyyy": month/day/year as written
    bool valid = false;
    int length = 0;
    int yearPos = -1, yearLen = 0, monthPos = -1, dayPos = -1;
};

DateLayout dateLayoutOf(const QString& format)
{
    DateLayout l;
    if (format.compare(QLatin1String("mm/dd/yy"), Qt::CaseInsensitive) == 0
        || format.compare(QLatin1String("mm/dd/yyyy"), Qt::CaseInsensitive) == 0) {
        l.monthFirst = l.valid = true;
        return l;
    }
    l.length = int(format.size());
    bool twice = false;
    for (int i = 0; i < format.size();) {
        auto at = [&](const char* token) { return format.mid(i, int(strlen(token))).compare(QLatin1String(token), Qt::CaseInsensitive) == 0; };
        if (at("yyyy") || at("yy")) {
            twice = twice || l.yearPos >= 0;
            l.yearPos = i;
            l.yearLen = at("yyyy") ? 4 : 2;
            i += l.yearLen;
        } else if (at("mm")) {
            twice = twice || l.monthPos >= 0;
            l.monthPos = i;
            i += 2;
        } else if (at("dd")) {
            twice = twice || l.dayPos >= 0;
            l.dayPos = i;
            i += 2;
        } else {
            ++i;
        }
    }
    l.valid = !twice && l.yearPos >= 0 && l.monthPos >= 0 && l.dayPos >= 0;
    return l;
}

bool digitsOf(QByteArrayView s, int& value)
{
    if (s.isEmpty()) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool dayOf(int y, int m, int d, char* iso)
{
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) return false;
    for (int i = 3; i >= 0; --i, y /= 10) iso[i] = char('0' + y % 10);
    iso[4] = '-';
    iso[5] = char('0' + m / 10);
    iso[6] = char('0' + m % 10);
    iso[7] = '-';
    iso[8] = char('0' + d / 10);
    iso[9] = char('0' + d % 10);
    iso[10] = 0;
    return true;
}

// A date field as ISO text in iso[11]; false when it does not read.
bool readDate(QByteArrayView text, const DateLayout& l, char* iso)
{
    if (!l.valid) return false;
    if (l.monthFirst) {
        const char sep = text.contains('-') && !text.contains('/') ? '-' : '/';
        int parts[3] = {0, 0, 0}, k = 0, digits = 0;
        for (char ch : text) {
            if (ch == sep) {
                if (digits == 0 || ++k > 2) return false;
                digits = 0;
            } else if (ch >= '0' && ch <= '9') {
                if (++digits > 4 || (k < 2 && digits > 2)) return false;
                parts[k] = parts[k] * 10 + (ch - '0');
            } else {
                return false;
            }
        }
        if (k != 2 || digits == 0) return false;
        return dayOf(plat::fullYear(parts[2], digits), parts[0], parts[1], iso);
    }
    if (text.size() != l.length) return false;
    int y = 0, m = 0, d = 0;
    if (!digitsOf(text.sliced(l.yearPos, l.yearLen), y) || !digitsOf(text.sliced(l.monthPos, 2), m)
        || !digitsOf(text.sliced(l.dayPos, 2), d))
        return false;
    return dayOf(plat::fullYear(y, l.yearLen), m, d, iso);
}

// ---- Numbers --------------------------------------------------------------------

enum class NumberRead { Empty, Number, Unreadable };

NumberRead readNumber(QByteArrayView text, double& out)
{
    text = text.trimmed();
    if (text.isEmpty()) return NumberRead::Empty;
    QByteArrayView t = text.front() == '+' ? text.sliced(1) : text;
    if (!t.isEmpty()) {
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        if (ec == std::errc() && end == t.data() + t.size()) return std::isfinite(out) ? NumberRead::Number : NumberRead::Unreadable;
    }
    // What the engine's conversion also takes ("1,234.5").
    if (const auto v = plat::toNumber(QString::fromLatin1(text)); v && std::isfinite(*v)) {
        out = *v;
        return NumberRead::Number;
    }
    return NumberRead::Unreadable;
}

// ---- Field orders ---------------------------------------------------------------

enum Slot { slSkip = -1, slSymbol, slDate, slOpen, slHigh, slLow, slClose, slVolume, slTime, slCurrent, kSlots };

Slot slotOf(const QString& name)
{
    static const char* const names[kSlots] = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume", "Time", "Current"};
    for (int i = 0; i < kSlots; ++i)
        if (name == QLatin1String(names[i])) return Slot(i);
    return slSkip;
}

struct ImportLayout {
    QByteArray delimiter;
    std::vector<Slot> entrySlots;   // per entry of the order
    DateLayout date;
};

ImportLayout importLayoutOf(const TransferChoices& c)
{
    ImportLayout l;
    l.delimiter = toCp1252(c.delimiter);
    for (const QString& name : c.order) {
        Slot s = slotOf(name);
        if (s == slTime || s == slCurrent) s = slSkip;
        l.entrySlots.push_back(s);
    }
    l.date = dateLayoutOf(c.dateFormat);
    return l;
}

// A line's fields by slot (the later of two entries of one name wins).
struct LineFields {
    QByteArrayView f[kSlots];
    bool has[kSlots] = {};
};

enum class LineProblem { None, TooFewFields, NoSymbol, ControlInSymbol, BadDate };

const char* problemText(LineProblem p)
{
    switch (p) {
    case LineProblem::TooFewFields: return "too few fields";
    case LineProblem::NoSymbol: return "no symbol";
    case LineProblem::ControlInSymbol: return "a control character in the symbol";
    case LineProblem::BadDate: return "the date does not read";
    default: return "";
    }
}

bool holdsImportControl(QByteArrayView s)
{
    for (char ch : s) {
        const uchar c = uchar(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Walks a line entry by entry: each entry takes the text up to the next occurrence of
// the delimiter, stepped over whole; the last entry may also end at the end of the
// line (the delimiter is taken as appended to it). False when an entry finds no field.
template <class F>
bool walkFields(QByteArrayView line, QByteArrayView delim, int entries, F&& take)
{
    qsizetype start = 0;
    for (int i = 0; i < entries; ++i) {
        qsizetype end = delim.isEmpty() ? -1 : line.indexOf(delim, start);
        if (end < 0) {
            if (start > line.size() || i < entries - 1) return false;
            end = line.size();
        }
        take(i, line.sliced(start, end - start));
        start = end + delim.size();
    }
    return true;
}

bool splitInto(QByteArrayView line, QByteArrayView delim, const std::vector<Slot>& entrySlots, LineFields& out)
{
    return walkFields(line, delim, int(entrySlots.size()), [&](int i, QByteArrayView field) {
        const Slot s = entrySlots[size_t(i)];
        if (s != slSkip) {
            out.f[s] = field;
            out.has[s] = true;
        }
    });
}

QString symbolOf(QByteArrayView line, const ImportLayout& l)
{
    LineFields f;
    splitInto(line, l.delimiter, l.entrySlots, f);
    return fromCp1252(f.f[slSymbol]);
}

LineProblem checkLine(QByteArrayView line, const ImportLayout& l, LineFields& fields, char* iso)
{
    fields = LineFields();
    if (!splitInto(line, l.delimiter, l.entrySlots, fields)) return LineProblem::TooFewFields;
    if (fields.f[slSymbol].isEmpty()) return LineProblem::NoSymbol;
    if (holdsImportControl(fields.f[slSymbol])) return LineProblem::ControlInSymbol;
    if (!readDate(fields.f[slDate], l.date, iso)) return LineProblem::BadDate;
    return LineProblem::None;
}

QByteArray withoutCR(QByteArrayView line)
{
    QByteArray b = line.toByteArray();
    b.replace("\r", "");
    return b;
}

// ---- Reading a file line by line ----------------------------------------------

class LineReader {
public:
    explicit LineReader(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::ReadOnly); }
    bool failed() const { return failed_; }
    // The next line without its CR LF or LF; false at the end of the file.
    bool next(QByteArrayView& line)
    {
        for (;;) {
            const qsizetype lf = buf_.indexOf('\n', pos_);
            if (lf >= 0) {
                line = QByteArrayView(buf_.constData() + pos_, lf - pos_);
                pos_ = lf + 1;
                ++number_;
                if (!line.isEmpty() && line.back() == '\r') line.chop(1);
                return true;
            }
            if (eof_) {
                if (pos_ >= buf_.size()) return false;
                line = QByteArrayView(buf_.constData() + pos_, buf_.size() - pos_);
                pos_ = buf_.size();
                ++number_;
                if (!line.isEmpty() && line.back() == '\r') line.chop(1);
                return true;
            }
            buf_.remove(0, pos_);
            pos_ = 0;
            const qsizetype had = buf_.size();
            buf_.resize(had + kChunk);
            const qint64 got = file_.read(buf_.data() + had, kChunk);
            if (got < 0) failed_ = true;
            buf_.resize(had + std::max<qint64>(got, 0));
            if (got <= 0) eof_ = true;
        }
    }
    qint64 lineNumber() const { return number_; }

private:
    static constexpr qint64 kChunk = 1 << 20;
    QFile file_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    qint64 number_ = 0;
};

const QString kImportError = QStringLiteral(
    "An error has occurred attempting to import quote history. Please verify you have setup the import correctly and "
    "your are importing the correct file.");

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Tells when to commit, show the progress and yield: at the hooks' pace, looked at
// every 64th line.
class Pacer {
public:
    explicit Pacer(int ms) : ms_(ms) { timer_.start(); }
    bool due()
    {
        if (++count_ % 64 != 0) return false;
        if (timer_.elapsed() < ms_) return false;
        timer_.restart();
        return true;
    }
private:
    QElapsedTimer timer_;
    qint64 ms_;
    unsigned count_ = 0;
};

// ---- The import -------------------------------------------------------------------

class Importer {
public:
    explicit Importer(plat::Database& db) : db_(db), h_(db.raw().getHandle()) {}
    ~Importer()
    {
        sqlite3_finalize(insert_);
        sqlite3_finalize(update_);
        sqlite3_finalize(addSymbol_);
        if (!oldCache_.empty()) sqlite3_exec(h_, ("PRAGMA cache_size = " + oldCache_).c_str(), nullptr, nullptr, nullptr);
        if (!oldCheckpoint_.empty())
            sqlite3_exec(h_, ("PRAGMA wal_autocheckpoint = " + oldCheckpoint_).c_str(), nullptr, nullptr, nullptr);
    }

    bool prepare()
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h_, "PRAGMA cache_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            oldCache_ = std::to_string(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_exec(h_, ("PRAGMA cache_size = -" + std::to_string(kImportCacheKiB)).c_str(), nullptr, nullptr, nullptr);
        // The rows are committed at every yield: the log is copied back into the file
        // after 128 MB of them instead of after every 4 MB, each copy waiting for the
        // disk, and a page written by many commits is copied once.
        if (sqlite3_prepare_v2(h_, "PRAGMA wal_autocheckpoint", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            oldCheckpoint_ = std::to_string(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_exec(h_, "PRAGMA wal_autocheckpoint = 32768", nullptr, nullptr, nullptr);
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
        const char* symbolSql =
            "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, Index_symbol) VALUES (?1, '', 'NONE', 'NONE') "
            "ON CONFLICT DO NOTHING";
        if (sqlite3_prepare_v3(h_, insertSql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(h_, updateSql, -1, SQLITE_PREPARE_PERSISTENT, &update_, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(h_, symbolSql, -1, SQLITE_PREPARE_PERSISTENT, &addSymbol_, nullptr) != SQLITE_OK)
            return false;
        sqlite3_stmt* all = nullptr;
        if (sqlite3_prepare_v2(h_, "SELECT Ticker_symbol FROM Symbol", -1, &all, nullptr) != SQLITE_OK) return false;
        while (sqlite3_step(all) == SQLITE_ROW)
            known_.insert(key(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)), sqlite3_column_bytes(all, 0)));
        sqlite3_finalize(all);
        return true;
    }

    // Writes one line's row; the engine's message when it is refused.
    bool write(const LineFields& f, const char* iso, QString& refusal)
    {
        const QByteArrayView sym = f.f[slSymbol];
        const char* symData = sym.data();
        int symBytes = int(sym.size());
        QByteArray converted;
        if (!isAscii(sym)) {
            converted = utf8FromFile(sym);
            symData = converted.constData();
            symBytes = int(converted.size());
        }
        if (QByteArrayView(symData, symBytes) != QByteArrayView(last_)) {
            char small[64];
            std::string_view k;
            std::string large;
            if (symBytes <= int(sizeof small)) {
                for (int i = 0; i < symBytes; ++i) {
                    const char c = symData[i];
                    small[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
                }
                k = std::string_view(small, size_t(symBytes));
            } else {
                large = key(symData, symBytes);
                k = large;
            }
            if (known_.find(k) == known_.end()) {
                sqlite3_bind_text(addSymbol_, 1, symData, symBytes, SQLITE_STATIC);
                const int rc = sqlite3_step(addSymbol_);
                sqlite3_reset(addSymbol_);
                if (rc == SQLITE_DONE && sqlite3_changes(h_) > 0) ++added_;
                known_.insert(std::string(k));
            }
            last_ = QByteArray(symData, symBytes);
        }
        double values[5];
        bool set[5];
        static constexpr Slot kColumns[5] = {slHigh, slLow, slOpen, slClose, slVolume};
        for (int i = 0; i < 5; ++i) {
            const Slot s = kColumns[i];
            values[i] = 0;
            const NumberRead r = f.has[s] ? readNumber(f.f[s], values[i]) : NumberRead::Empty;
            set[i] = r == NumberRead::Number || (r == NumberRead::Empty && s != slClose);
        }
        int rc = step(insert_, symData, symBytes, iso, values, set);
        if (rc == SQLITE_CONSTRAINT && sqlite3_extended_errcode(h_) == SQLITE_CONSTRAINT_PRIMARYKEY)
            rc = step(update_, symData, symBytes, iso, values, set);
        if (rc != SQLITE_DONE) refusal = QString::fromUtf8(sqlite3_errmsg(h_));
        return rc == SQLITE_DONE;
    }

    qint64 added() const { return added_; }

private:
    int step(sqlite3_stmt* st, const char* sym, int symBytes, const char* iso, const double* values, const bool* set)
    {
        sqlite3_bind_text(st, 1, sym, symBytes, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, iso, 10, SQLITE_STATIC);
        for (int i = 0; i < 5; ++i) {
            if (set[i]) sqlite3_bind_double(st, 3 + i, values[i]);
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
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* addSymbol_ = nullptr;
    std::string oldCache_, oldCheckpoint_;
    std::unordered_set<std::string, KeyHash, KeyEq> known_;
    QByteArray last_;
    qint64 added_ = 0;
};

QString importReport(const char* head, const TransferResult& r, const std::vector<std::pair<qint64, QString>>& skips)
{
    QString text = QString::fromLatin1(head) + QStringLiteral("\n\n") + plural(r.written, "row", "rows")
                   + QStringLiteral(" written, ") + plural(r.symbolsAdded, "symbol", "symbols") + QStringLiteral(" added.");
    if (r.header) text += QStringLiteral("\nThe first line was a header and was skipped.");
    if (r.skipped > 0) {
        text += QStringLiteral("\n") + plural(r.skipped, "line", "lines") + QStringLiteral(" skipped");
        QStringList shown;
        for (const auto& [line, why] : skips) shown << QStringLiteral("line %1 (%2)").arg(line).arg(why);
        text += QStringLiteral(": ") + shown.join(QStringLiteral(", "));
        if (r.skipped > qint64(skips.size())) text += QStringLiteral(" ...");
        text += QLatin1Char('.');
    }
    return text;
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
    if (!out.open()) return fail();
    const QString what = QStringLiteral("Exporting symbol");
    auto symbolText = [&] {
        const QByteArrayView s = intraday ? QByteArrayView(row.symbol, row.symbolBytes) : shownSymbol(row, layout);
        return QString::fromUtf8(s);
    };
    progress(what, symbolText());
    Pacer pacer(hooks.paceMs);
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
        more = st.step();
    }
    if (!out.close()) return fail();
    progress(QString(), QString());
    show(intraday ? QStringLiteral("Intraday export complete") : QStringLiteral("Export complete"), plat::vbInformation);
    return res;
}

// An engine error while the rows are read stops the export with the error message;
// the file holds whole lines up to the last one written before it.
TransferResult runExport(plat::Database& db, const TransferChoices& c, const TransferHooks& hooks, bool intraday)
{
    try {
        return exportRows(db, c, hooks, intraday);
    } catch (const plat::DbError& e) {
        if (hooks.progress) hooks.progress(QString(), QString());
        TransferResult res;
        res.failed = true;
        res.message = exportErrorText(c, QString(), e.description);
        plat::msgBox(res.message, plat::vbCritical, c.title);
        return res;
    }
}

} // namespace

QStringList MetaStockOrder()
{
    return {"Symbol", "SkipField", "Date", "Open", "High", "Low", "Close", "Volume", "SkipField"};
}

std::optional<std::vector<QByteArrayView>> SplitImportLine(QByteArrayView line, QByteArrayView delimiter, int entries)
{
    std::vector<QByteArrayView> out;
    if (!walkFields(line, delimiter, entries, [&](int, QByteArrayView field) { out.push_back(field); })) return std::nullopt;
    return out;
}

std::optional<QDate> ParseImportDate(const QString& text, const QString& format)
{
    char iso[11];
    if (!readDate(toCp1252(text), dateLayoutOf(format), iso)) return std::nullopt;
    return QDate::fromString(QString::fromLatin1(iso, 10), Qt::ISODate);
}

std::optional<QString> PreviewImportRecord(const QString& line, const TransferChoices& c)
{
    const ImportLayout l = importLayoutOf(c);
    const QByteArray bytes = withoutCR(toCp1252(line));
    LineFields fields;
    char iso[11];
    if (checkLine(bytes, l, fields, iso) != LineProblem::None) return std::nullopt;
    const std::optional<std::vector<QByteArrayView>> parts = SplitImportLine(bytes, l.delimiter, int(l.entrySlots.size()));
    if (!parts) return std::nullopt;
    QStringList lines;
    for (int i = 0; i < c.order.size(); ++i) {
        const QString field = fromCp1252((*parts)[size_t(i)]);
        const QString& name = c.order[i];
        if (l.entrySlots[size_t(i)] == slSkip) {
            lines << QStringLiteral("Skipped\t(") + field + QLatin1Char(')');
        } else if (l.entrySlots[size_t(i)] == slDate) {
            char one[11];
            readDate((*parts)[size_t(i)], l.date, one);
            const QDate d = QDate::fromString(QString::fromLatin1(one, 10), Qt::ISODate);
            lines << name + QLatin1Char('\t') + (l.date.monthFirst ? field : plat::formatDate(d, QStringLiteral("mm/dd/yyyy")));
        } else {
            lines << name + QLatin1Char('\t') + field;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool IsImportHeader(const QString& line, const TransferChoices& c)
{
    const ImportLayout l = importLayoutOf(c);
    const QByteArray bytes = withoutCR(toCp1252(line));
    const std::optional<std::vector<QByteArrayView>> parts = SplitImportLine(bytes, l.delimiter, int(l.entrySlots.size()));
    if (!parts) return false;
    bool any = false;
    for (size_t i = 0; i < parts->size(); ++i) {
        if (l.entrySlots[i] == slSkip) continue;
        const QByteArrayView f = (*parts)[i];
        double v = 0;
        char iso[11];
        if (f.trimmed().isEmpty() || readNumber(f, v) != NumberRead::Unreadable || readDate(f, l.date, iso)
            || plat::toDay(fromCp1252(f)))
            return false;
        any = true;
    }
    return any;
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

TransferResult ImportEndOfDay(plat::Database& db, const QString& path, const TransferChoices& c, const TransferHooks& hooks)
{
    TransferResult res;
    auto progress = [&](const QString& what, const QString& symbol) {
        if (hooks.progress) hooks.progress(what, symbol);
    };
    auto refuse = [&] {
        res.failed = true;
        res.message = kImportError;
        plat::msgBox(kImportError, plat::vbCritical | plat::vbOKOnly, c.title);
        return res;
    };
    const ImportLayout layout = importLayoutOf(c);
    LineReader reader(path);
    if (!reader.open()) return refuse();

    // The first line with text, and after a header the next one.
    QByteArrayView line;
    auto nextWithText = [&] {
        while (reader.next(line))
            if (!line.isEmpty()) return true;
        return false;
    };
    if (!nextWithText()) return refuse();
    if (IsImportHeader(fromCp1252(line), c)) {
        res.header = true;
        if (!nextWithText()) return refuse();
    }
    const QByteArray firstLine = line.toByteArray();
    const qint64 firstNumber = reader.lineNumber();
    const std::optional<QString> preview = PreviewImportRecord(fromCp1252(firstLine), c);
    if (!preview) return refuse();
    const QString question = QStringLiteral("The imported record contains this data: \n\n") + *preview
                             + QStringLiteral("\n\nContinue?");
    if (plat::msgBox(question, plat::vbYesNo, c.title) != plat::vbYes) return res;

    res.started = true;
    if (hooks.started) hooks.started();
    Importer importer(db);
    std::vector<std::pair<qint64, QString>> skips;
    auto skip = [&](qint64 number, const QString& why) {
        ++res.skipped;
        if (skips.size() < 5) skips.emplace_back(number, why);
    };
    auto finish = [&](bool cancelled) {
        progress(QString(), QString());
        res.symbolsAdded = importer.added();
        res.cancelled = cancelled;
        res.message = importReport(cancelled ? "Import cancelled" : "Import complete", res, skips);
        plat::msgBox(res.message, plat::vbInformation | plat::vbOKOnly, c.title);
        return res;
    };
    try {
        if (!importer.prepare()) throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(db.raw().getHandle())));
        db.begin();
        LineFields fields;
        char iso[11];
        QString refusal;
        Pacer pacer(hooks.paceMs);
        QByteArray cleaned;
        auto take = [&](QByteArrayView text, qint64 number) {
            if (text.contains('\r')) {
                cleaned = withoutCR(text);
                text = cleaned;
            }
            const LineProblem p = checkLine(text, layout, fields, iso);
            if (p != LineProblem::None) return skip(number, QString::fromLatin1(problemText(p)));
            if (importer.write(fields, iso, refusal)) ++res.written;
            else skip(number, refusal);
        };
        progress(QStringLiteral("Importing symbol"), symbolOf(firstLine, layout));
        take(firstLine, firstNumber);
        while (reader.next(line)) {
            if (line.isEmpty()) continue;
            if (pacer.due()) {
                db.commit();
                progress(QStringLiteral("Importing symbol"), symbolOf(line, layout));
                if (hooks.yield) hooks.yield();
                if (hooks.cancelRequested && hooks.cancelRequested()) return finish(true);
                db.begin();
            }
            take(line, reader.lineNumber());
        }
        db.commit();
    } catch (const plat::DbError& e) {
        if (db.inTransaction()) {
            try { db.commit(); } catch (const plat::DbError&) {}
        }
        res.failed = true;
        skip(reader.lineNumber(), e.description);
    }
    return finish(false);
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
