#include "pollwright/basStore.h"
#include "platform/Format.h"
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

namespace pollwright {

namespace {

void bindValue(SQLite::Statement& st, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        st.bind(index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        st.bind(index, v.toDouble());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        st.bind(index, static_cast<int64_t>(v.toLongLong()));
        break;
    default:
        st.bind(index, v.toString().toStdString());
    }
}

void bindAll(SQLite::Statement& st, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) bindValue(st, i + 1, values[i]);
}

QVariant columnValue(const SQLite::Column& c)
{
    if (c.isNull()) return {};
    if (c.isInteger()) return QVariant(qint64(c.getInt64()));
    if (c.isFloat()) return QVariant(c.getDouble());
    return QVariant(QString::fromStdString(c.getString()));
}

// A field text as its column holds it; invalid when the column refuses it.
QVariant converted(plat::Database::Kind kind, const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return {};
    QVariant out;
    if (!plat::convertForColumn(kind, *text, out)) return {};
    return out;
}

bool isSet(const QVariant& v) { return v.isValid() && !v.isNull(); }

QString quotedName(const QString& name) { return '"' + QString(name).replace('"', "\"\"") + '"'; }

// Column 5 of a Market or Index row, or the history's Date_time, from a stamp text.
QVariant dateValue(const QString& text)
{
    if (const auto dt = readDateAndTime(text)) return isoText(dt->first, dt->second);
    return converted(plat::Database::Kind::Date, text);
}

void insertHistory(plat::Database& db, const QString& symbol, const QVariant& time, const QVariant& value)
{
    SQLite::Statement st(db.raw(),
                         "INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES (?, ?, ?)");
    bindAll(st, {symbol, time, value});
    st.exec();
}

QString str(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

// The statements of the index lines, prepared on first use and kept for the other
// lines (the Market and Index rows, their history rows, the savepoints), and from
// pass to pass when the caller keeps them with the connection.
struct IndexStatements {
    struct Table {
        QStringList cols;
        std::unique_ptr<SQLite::Statement> select, update;
    };
    std::map<QString, Table> tables;
    std::unique_ptr<SQLite::Statement> history, savepoint, release, rollbackTo;

    // A statement used again starts unbound and reset (whatever its last step gave).
    static SQLite::Statement& fresh(SQLite::Statement& st)
    {
        st.tryReset();
        st.clearBindings();
        return st;
    }
    void run(plat::Database& db, std::unique_ptr<SQLite::Statement>& st, const char* sql)
    {
        if (!st) st = std::make_unique<SQLite::Statement>(db.raw(), sql);
        st->tryReset();
        st->exec();
        st->reset();
    }
};

std::shared_ptr<IndexStatements> makeIndexStatements() { return std::make_shared<IndexStatements>(); }

namespace {

// Stores one index line into its Market or Index row and the history. A Market
// line that any column refuses is dropped whole; the S&P 500 row skips a refused
// step and goes on, as its own handling does.
void storeIndexLine(plat::Database& db, const IndexLine& line, IndexStatements& statements)
{
    const IndexSymbol& ix = *line.index;
    const QString table = str(ix.table);
    const bool perStep = table == QLatin1String("Index");
    auto t = statements.tables.find(table);
    if (t == statements.tables.end()) {
        IndexStatements::Table made;
        made.cols = db.columnNames(table);
        t = statements.tables.emplace(table, std::move(made)).first;
    }
    IndexStatements::Table& st = t->second;
    const QStringList& cols = st.cols;
    if (cols.size() < 6) return;

    if (!st.select)
        st.select = std::make_unique<SQLite::Statement>(
            db.raw(), QStringLiteral("SELECT rowid, %1, %2, %3, %4 FROM %5 WHERE %6 = ? ORDER BY rowid LIMIT 1")
                          .arg(quotedName(cols[2]), quotedName(cols[3]), quotedName(cols[4]), quotedName(cols[5]),
                               quotedName(table), quotedName(cols[0]))
                          .toStdString());
    SQLite::Statement& sel = IndexStatements::fresh(*st.select);
    bindAll(sel, {str(ix.rowCode)});
    if (!sel.executeStep()) return;   // the row does not exist: the line is skipped
    const qint64 rowid = sel.getColumn(0).getInt64();
    QVariant value = columnValue(sel.getColumn(1));
    QVariant change = columnValue(sel.getColumn(2));
    QVariant open = columnValue(sel.getColumn(3));
    QVariant time = columnValue(sel.getColumn(4));
    sel.reset();

    using K = plat::Database::Kind;
    auto step = [&](const std::optional<QString>& text, K kind, QVariant& target) {
        const QVariant v = converted(kind, text);
        if (!isSet(v)) return false;
        target = v;
        return true;
    };
    if (!step(line.value, K::Number, value) && !perStep) return;
    if (line.timeUnreadable) {
        if (!perStep) return;
    } else if (line.time && !step(line.time, K::Date, time) && !perStep) {
        return;
    }
    if (!step(line.change, K::Number, change) && !perStep) return;
    if (line.open && !step(line.open, K::Number, open) && !perStep) return;

    const bool history = isSet(time) && isSet(value);
    if (!history && !perStep) return;

    if (history) {
        if (!statements.history)
            statements.history = std::make_unique<SQLite::Statement>(
                db.raw(), "INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES (?, ?, ?)");
        SQLite::Statement& ins = IndexStatements::fresh(*statements.history);
        bindAll(ins, {str(ix.historySymbol), time, value});
        ins.exec();
        ins.reset();
    }
    if (!st.update)
        st.update = std::make_unique<SQLite::Statement>(
            db.raw(), QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = ? WHERE rowid = ?")
                          .arg(quotedName(table), quotedName(cols[2]), quotedName(cols[3]), quotedName(cols[4]),
                               quotedName(cols[5]))
                          .toStdString());
    SQLite::Statement& upd = IndexStatements::fresh(*st.update);
    bindAll(upd, {value, change, open, time, rowid});
    upd.exec();
    upd.reset();
}

} // namespace

QSet<QString> otcSymbols(plat::Database& db)
{
    QSet<QString> out;
    SQLite::Statement st(db.raw(), "SELECT Ticker_symbol FROM Symbol WHERE Market_symbol = 'OTC'");
    while (st.executeStep()) out.insert(QString::fromStdString(st.getColumn(0).getString()).toUpper());
    return out;
}

// ---- QuoteStore --------------------------------------------------------------------------

namespace {

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal number ("-12.5", "+3", "1234567", ".5"), read here directly to
// spare the general reading for the rest; the value is the one the database
// layer's rule gives (strtod of the same characters). With up to 15 digits and 22
// decimals the digits and the power of ten are exact doubles, so one division
// rounds exactly as strtod does; longer numbers go to strtod itself.
std::optional<double> plainNumber(QStringView t)
{
    const qsizetype n = t.size();
    if (n == 0 || n > 40) return std::nullopt;
    char buf[48];
    qsizetype i = 0, o = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        buf[o++] = char(t[i++].unicode());
    }
    quint64 digitsValue = 0;
    int significant = 0, decimals = 0;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char16_t c = t[i].unicode();
        if (c >= '0' && c <= '9') {
            digits = true;
            if (digitsValue != 0 || c != '0') ++significant;
            digitsValue = digitsValue * 10 + (c - '0');   // meaningful while significant <= 15
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
        buf[o++] = char(c);
    }
    if (!digits || buf[o - 1] == '.') return std::nullopt;
    if (significant <= 15 && decimals <= 22) {
        const double v = double(digitsValue) / kPow10[decimals];
        return negative ? -v : v;
    }
    buf[o] = 0;
    return std::strtod(buf, nullptr);
}

// "YYYY-MM-DD HH:MM:SS" of a date and time that exist (as readDateAndTime reads it).
bool isIsoDateTime(QStringView t)
{
    if (t.size() != 19) return false;
    int v[6] = {};
    int k = 0;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = t[i].unicode();
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want != '0') {
            if (c != char16_t(want)) return false;
            ++k;
            continue;
        }
        if (c < '0' || c > '9') return false;
        v[k] = v[k] * 10 + (c - '0');
    }
    return QDate(v[0], v[1], v[2]).isValid() && v[3] <= 23 && v[4] <= 59 && v[5] <= 59;
}

// A value as a column takes it, ready to bind.
struct Value {
    enum class Type : char { Null, Real, Integer, Text };
    Type type = Type::Null;
    double real = 0;
    qint64 integer = 0;
    QString text;   // may view the characters of a quote line: bound at once, never kept

    bool isSet() const { return type != Type::Null; }
    // An independent QVariant of the value (NULL: invalid).
    QVariant variant() const
    {
        switch (type) {
        case Type::Real: return real;
        case Type::Integer: return integer;
        case Type::Text: return QString(text.constData(), text.size());
        default: return {};
        }
    }
};

// A value of the conversion rule, as bindValue() binds it.
Value valueOf(const QVariant& v)
{
    Value out;
    if (!v.isValid() || v.isNull()) return out;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        out.type = Value::Type::Real;
        out.real = v.toDouble();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        out.type = Value::Type::Integer;
        out.integer = v.toLongLong();
        break;
    default:
        out.type = Value::Type::Text;
        out.text = v.toString();
    }
    return out;
}

Value realValue(double d)
{
    Value v;
    v.type = Value::Type::Real;
    v.real = d;
    return v;
}

Value textView(QStringView t)
{
    Value v;
    v.type = Value::Type::Text;
    v.text = QString::fromRawData(t.data(), t.size());
    return v;
}

// A field's value as its column takes it: NULL (which keeps the column's value)
// when the line has no such field or the column refuses the text.
Value fieldValue(plat::Database::Kind kind, const std::optional<QStringView>& text)
{
    if (!text || text->isEmpty()) return {};
    using K = plat::Database::Kind;
    switch (kind) {
    case K::Number:
        if (const auto d = fieldNumber(*text)) return realValue(*d);
        return {};
    case K::Date:
        // Quote times arrive already in the stored form.
        if (isIsoDateTime(*text)) return textView(*text);
        break;
    case K::Text:
        return textView(*text);
    default:
        break;
    }
    return valueOf(converted(kind, text->toString()));
}

// The parameters of one statement and what each is bound to. A value bound again
// unchanged (the constant fields of every quote, often its time) is left as it is.
// Texts are bound from UTF-8 kept here rather than copied by the engine: each
// lives as long as the statement and changes only to be bound again.
class Params {
public:
    explicit Params(sqlite3_stmt* st) : st_(st), slots_(size_t(sqlite3_bind_parameter_count(st)) + 1) {}

    void bind(int index, const Value& v)
    {
        Slot& s = slots_[size_t(index)];
        if (s.known && s.type == v.type && sameValue(s, v)) return;
        s.type = v.type;
        switch (v.type) {
        case Value::Type::Null: break;
        case Value::Type::Real: s.real = v.real; break;
        case Value::Type::Integer: s.integer = v.integer; break;
        case Value::Type::Text: utf8(v.text, s.text); break;
        }
        bindSlot(index);
    }
    void bindText(int index, const QString& text)
    {
        Value v;
        v.type = Value::Type::Text;
        v.text = text;
        bind(index, v);
    }
    // A copy of a column's value, as the engine binds it.
    void bindCopy(int index, sqlite3_value* v)
    {
        slots_[size_t(index)].known = false;
        sqlite3_bind_value(st_, index, v);
    }

private:
    struct Slot {
        bool known = false;
        Value::Type type = Value::Type::Null;
        double real = 0;
        qint64 integer = 0;
        std::string text;
    };
    void bindSlot(int index)
    {
        Slot& s = slots_[size_t(index)];
        s.known = true;
        switch (s.type) {
        case Value::Type::Null: sqlite3_bind_null(st_, index); break;
        case Value::Type::Real: sqlite3_bind_double(st_, index, s.real); break;
        case Value::Type::Integer: sqlite3_bind_int64(st_, index, s.integer); break;
        case Value::Type::Text: {
            // A text without a NUL inside goes as NUL-terminated (the string keeps
            // one after its end): the engine takes it as it is, where a text of a
            // given length is copied, to add the terminator, wherever it needs one.
            const bool inner = std::memchr(s.text.data(), 0, s.text.size()) != nullptr;
            sqlite3_bind_text(st_, index, s.text.c_str(), inner ? int(s.text.size()) : -1, SQLITE_STATIC);
            break;
        }
        }
    }
    static void utf8(QStringView text, std::string& out)
    {
        out.clear();
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                const QByteArray u = text.toUtf8();
                out.assign(u.constData(), size_t(u.size()));
                return;
            }
            out += char(c.unicode());
        }
    }
    static bool sameValue(const Slot& s, const Value& v)
    {
        switch (v.type) {
        case Value::Type::Null: return true;
        case Value::Type::Real: return std::memcmp(&s.real, &v.real, sizeof(double)) == 0;
        case Value::Type::Integer: return s.integer == v.integer;
        case Value::Type::Text:
            if (qsizetype(s.text.size()) != v.text.size()) return false;
            for (qsizetype i = 0; i < v.text.size(); ++i) {
                const char16_t c = v.text[i].unicode();
                if (c >= 0x80 || char(c) != s.text[size_t(i)]) return false;
            }
            return true;
        }
        return false;
    }

    sqlite3_stmt* st_;
    std::vector<Slot> slots_;
};

QVariant valueAt(sqlite3_stmt* st, int col)
{
    sqlite3_value* v = sqlite3_column_value(st, col);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return QVariant(sqlite3_value_double(v));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    }
}

// Column col into a value kept from an earlier reading.
void assignAt(StoredValue& into, sqlite3_stmt* st, int col)
{
    sqlite3_value* v = sqlite3_column_value(st, col);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        into.type = StoredValue::Type::Null;
        break;
    case SQLITE_FLOAT:
        into.type = StoredValue::Type::Real;
        into.real = sqlite3_value_double(v);
        break;
    case SQLITE_INTEGER:
        into.type = StoredValue::Type::Integer;
        into.integer = sqlite3_value_int64(v);
        break;
    default:
        into.type = StoredValue::Type::Other;
        into.other = valueAt(st, col);
        return;
    }
    if (into.other.isValid()) into.other = QVariant();
}

// Column col as text; `known` itself when that is the same ASCII text (spares a copy).
QString textAt(sqlite3_stmt* st, int col, const QString& known)
{
    const auto* t = reinterpret_cast<const unsigned char*>(sqlite3_column_text(st, col));
    const int n = sqlite3_column_bytes(st, col);
    bool same = n == known.size();
    for (int i = 0; same && i < n; ++i) same = t[i] < 0x80 && known[i].unicode() == t[i];
    return same ? known : QString::fromUtf8(reinterpret_cast<const char*>(t), n);
}

void check(sqlite3_stmt* st, int rc, int expected)
{
    if (rc != expected) throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))));
}

struct FinalizeStatement {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A statement prepared on the connection's own handle, for the loop that runs it
// thousands of times a pass.
RawStatement prepareRaw(plat::Database& db, const QString& sql)
{
    sqlite3* handle = db.raw().getHandle();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    RawStatement out(st);
    if (rc != SQLITE_OK || !st) throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(handle)));
    return out;
}

// Leaves a statement reset, whatever happens.
struct ResetOnExit {
    sqlite3_stmt* st;
    ~ResetOnExit() { sqlite3_reset(st); }
};

// The columns the alerts look at, which a row read back brings first: Ticker_symbol,
// Watch_low, Current_price, Watch_disabled, Watch_high, Day_volume, Watch_volume.
constexpr int kAlertOrdinals[] = {0, 1, 2, 3, 4, 10, 16};
constexpr int kAlertColumns = int(std::size(kAlertOrdinals));

QString alertColumnList(const QStringList& c)
{
    QStringList names;
    for (int o : kAlertOrdinals) names << quotedName(c[o]);
    return names.join(QStringLiteral(", "));
}

AlertRow alertRowOf(SQLite::Statement& st)
{
    AlertRow r;
    r.symbol = QString::fromStdString(st.getColumn(0).getString());
    r.watchLow = columnValue(st.getColumn(1));
    r.currentPrice = columnValue(st.getColumn(2));
    r.watchDisabled = columnValue(st.getColumn(3));
    r.watchHigh = columnValue(st.getColumn(4));
    r.dayVolume = columnValue(st.getColumn(5));
    r.watchVolume = columnValue(st.getColumn(6));
    return r;
}

AlertRow alertRowOf(sqlite3_stmt* st, const QString& symbol)
{
    AlertRow r;
    r.symbol = textAt(st, 0, symbol);
    r.watchLow = valueAt(st, 1);
    r.currentPrice = valueAt(st, 2);
    r.watchDisabled = valueAt(st, 3);
    r.watchHigh = valueAt(st, 4);
    r.dayVolume = valueAt(st, 5);
    r.watchVolume = valueAt(st, 6);
    return r;
}

// The column affinity the engine gives a declared type: 'I'nteger, 'T'ext,
// 'B'lob (none), 'R'eal or 'N'umeric.
char affinityOf(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT"))) return 'I';
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return 'T';
    if (t.isEmpty() || t.contains(QLatin1String("BLOB"))) return 'B';
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return 'R';
    return 'N';
}

// True when a column of this affinity stores the value exactly as bound and gives
// it back unchanged: a number in a REAL column, a text in a TEXT column. (A
// negative zero comes back as 0, so it is not one of them.)
bool storedAsBound(char affinity, const Value& v)
{
    if (v.type == Value::Type::Real)
        return affinity == 'R' && std::isfinite(v.real) && !(v.real == 0 && std::signbit(v.real));
    return affinity == 'T' && v.type == Value::Type::Text;
}

qint64 dataVersionOf(sqlite3_stmt* st)
{
    const ResetOnExit done{st};
    check(st, sqlite3_step(st), SQLITE_ROW);
    return sqlite3_column_int64(st, 0);
}

} // namespace

std::optional<double> fieldNumber(QStringView text)
{
    if (const auto d = plainNumber(text)) return d;
    QVariant out;
    if (text.isEmpty() || !plat::convertForColumn(plat::Database::Kind::Number, text.toString(), out) || !out.isValid())
        return std::nullopt;
    return out.toDouble();
}

namespace {

// Steps a "SELECT rowid, symbol[, the four limits] FROM Watch ..." into `rows`,
// reusing its storage and each row's symbol text when that is the same ASCII text
// as before. Rows left over from an earlier reading go.
void readRowsInto(sqlite3_stmt* st, bool limits, std::vector<WatchRow>& rows)
{
    const ResetOnExit done{st};
    size_t used = 0;
    const size_t kept = rows.size();
    struct Trim {
        std::vector<WatchRow>& rows;
        size_t& used;
        ~Trim() { rows.resize(used); }
    } trim{rows, used};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        WatchRow& r = used < kept ? rows[used] : rows.emplace_back();
        ++used;
        r.rowid = sqlite3_column_int64(st, 0);
        sqlite3_value* symbol = sqlite3_column_value(st, 1);
        const auto* text = sqlite3_value_text(symbol);
        const int n = sqlite3_value_bytes(symbol);
        r.plainSymbol = true;
        for (int i = 0; i < n; ++i)
            if (text[i] >= 0x80) r.plainSymbol = false;
        bool same = r.plainSymbol && r.symbol.size() == n;
        for (int i = 0; same && i < n; ++i) same = r.symbol[i].unicode() == text[i];
        if (!same) r.symbol = QString::fromUtf8(reinterpret_cast<const char*>(text), n);
        if (limits) {
            assignAt(r.watchLow, st, 2);
            assignAt(r.watchDisabled, st, 3);
            assignAt(r.watchHigh, st, 4);
            assignAt(r.watchVolume, st, 5);
        } else {
            r.watchLow = r.watchDisabled = r.watchHigh = r.watchVolume = StoredValue();
        }
    }
    check(st, rc, SQLITE_DONE);
}

// "SELECT rowid, Ticker_symbol[, Watch_low, Watch_disabled, Watch_high,
// Watch_volume] FROM Watch ORDER BY rowid" for the table's columns.
QString watchRowsSql(const QStringList& cols, bool limits, bool range = false)
{
    QStringList read{quotedName(cols[0])};
    if (limits)
        for (int o : {1, 3, 4, 16}) read << quotedName(cols[o]);
    return QStringLiteral("SELECT rowid, %1 FROM Watch %2ORDER BY rowid")
        .arg(read.join(QStringLiteral(", ")), range ? QStringLiteral("WHERE rowid BETWEEN ?1 AND ?2 ") : QString());
}

} // namespace

// What readWatchTable runs, prepared once on its connection.
struct WatchTableStatements {
    RawStatement begin, commit, rows, version;
    bool limits = false;
};

void readWatchTable(plat::Database& db, WatchTable& out)
{
    // Symbols and limits change only by other connections (the pass writes quote
    // columns alone), and those bump the data version.
    const void* reader = db.raw().getHandle();
    if (out.reader != reader) out.forgetConnection();
    if (!out.statements) {
        const QStringList cols = db.columnNames(QStringLiteral("Watch"));
        if (cols.isEmpty()) throw plat::DbError(plat::dbErrGeneric, QStringLiteral("The Watch table cannot be read."));
        auto made = std::make_shared<WatchTableStatements>();
        // Ticker_symbol, then the limits: Watch_low, Watch_disabled, Watch_high, Watch_volume.
        made->limits = cols.size() >= 17;
        made->begin = prepareRaw(db, QStringLiteral("BEGIN"));
        made->commit = prepareRaw(db, QStringLiteral("COMMIT"));
        made->rows = prepareRaw(db, watchRowsSql(cols, made->limits));
        made->version = prepareRaw(db, QStringLiteral("PRAGMA data_version"));
        out.statements = std::move(made);
        out.reader = reader;
    }
    WatchTableStatements& st = *out.statements;
    if (out.dataVersion >= 0 && dataVersionOf(st.version.get()) == out.dataVersion) return;
    out.dataVersion = -1;

    // In one read transaction, so that the rows and the data version read with
    // them belong together.
    {
        const ResetOnExit begun{st.begin.get()};
        check(st.begin.get(), sqlite3_step(st.begin.get()), SQLITE_DONE);
    }
    struct End {
        sqlite3_stmt* commit;
        ~End()
        {
            sqlite3_step(commit);
            sqlite3_reset(commit);
        }
    } end{st.commit.get()};
    // No count(*) first: it would walk every page of the table once more; the
    // rows grow by doubling, and a table kept from pass to pass has its room.
    readRowsInto(st.rows.get(), st.limits, out.rows);
    // Read after the rows, in the same transaction: the version they belong to.
    if (st.limits) out.dataVersion = dataVersionOf(st.version.get());
}

namespace {

// FNV-1a over the UTF-16 units.
size_t symbolHash(QStringView s)
{
    quint64 h = 14695981039346656037ull;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return size_t(h);
}

} // namespace

RowsBySymbol::RowsBySymbol(const std::vector<WatchRow>& rows) : rows_(rows)
{
    // Open addressing in a table at least twice as large as the rows.
    size_t size = 16;
    while (size < rows.size() * 2) size *= 2;
    slots_.assign(size, 0);
    found_.assign(rows.size(), 0);
    mask_ = size - 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& s = rows[i].symbol;
        if (s.startsWith(QLatin1String("S."))) continue;
        for (size_t k = symbolHash(s) & mask_;; k = (k + 1) & mask_) {
            if (!slots_[k]) {
                slots_[k] = i + 1;
                found_[i] = 1;
                break;
            }
            if (rows_[slots_[k] - 1].symbol == s) break;   // an earlier row has it
        }
    }
}

const WatchRow* RowsBySymbol::find(QStringView symbol) const
{
    if (next_ < rows_.size() && found_[next_] && QStringView(rows_[next_].symbol) == symbol)
        return &rows_[next_++];
    for (size_t k = symbolHash(symbol) & mask_; slots_[k]; k = (k + 1) & mask_) {
        if (QStringView(rows_[slots_[k] - 1].symbol) == symbol) {
            next_ = slots_[k];
            return &rows_[slots_[k] - 1];
        }
    }
    return nullptr;
}

struct QuoteStore::Shape {
    RawStatement update;   // UPDATE Watch SET the written columns WHERE rowid = ?
    RawStatement select;   // the alert columns, then the written columns, as stored
    RawStatement insert;   // INSERT INTO WatchHistory: the symbol, then the written columns
    int historyColumns = 0;
    std::optional<Params> updateParams, insertParams;
};

QuoteStore::QuoteStore(plat::Database& db, qint64 rowsDataVersion) : db_(db), rowsDataVersion_(rowsDataVersion)
{
    columns_ = db_.columnNames(QStringLiteral("Watch"));
    if (columns_.size() < 17) throw plat::DbError(plat::dbErrGeneric, QStringLiteral("The Watch table is incomplete."));
    for (const QString& c : columns_) kinds_ << db_.columnKind(QStringLiteral("Watch"), c);
    SQLite::Statement types(db_.raw(), "SELECT type FROM pragma_table_info('Watch') ORDER BY cid");
    while (types.executeStep()) affinity_ << affinityOf(QString::fromStdString(types.getColumn(0).getString()));
    if (affinity_.size() != columns_.size()) affinity_ = QList<char>(columns_.size(), 'N');
}

QuoteStore::~QuoteStore()
{
    if (inTransaction_) {
        try {
            run("ROLLBACK");
        } catch (const std::exception&) {
        }
    }
}

void QuoteStore::run(const char* sql)
{
    auto it = control_.find(sql);
    if (it == control_.end()) it = control_.insert(sql, std::make_shared<SQLite::Statement>(db_.raw(), sql));
    SQLite::Statement& st = *it.value();
    // A reset reports the last run's failure again (a BEGIN that found the file
    // busy): this run has its own.
    st.tryReset();
    st.exec();
    st.reset();
}

bool QuoteStore::begin()
{
    if (inTransaction_) return true;
    try {
        run("BEGIN IMMEDIATE");
        inTransaction_ = true;
    } catch (const std::exception& e) {
        inTransaction_ = false;
        if (plat::isBusy(e)) return false;
        throw;
    }
    // Holding the write lock, the rows read earlier are still as stored when no
    // other connection has committed since they were read.
    try {
        rowsCurrent_ = false;
        if (rowsDataVersion_ >= 0) {
            const qint64 now = dataVersion();
            // Rows read again cover only the range they were read for.
            const bool covered = !rereadValid_ || rereadAll_
                                 || (hasRange_ && rereadFirst_ <= rangeFirst_ && rangeLast_ <= rereadLast_);
            rowsCurrent_ = now == rowsDataVersion_ && covered;
            if (!rowsCurrent_) {
                // Another connection has written since the rows were read: their
                // symbols and limits are read again once, here, under the write lock,
                // and stand for the rows until the next change.
                rereadRows();
                rowsDataVersion_ = now;
                rowsCurrent_ = true;
            }
        }
    } catch (const std::exception&) {
        rowsCurrent_ = false;
        reread_.clear();
        rereadValid_ = false;
    }
    return true;
}

void QuoteStore::rereadRows()
{
    rereadValid_ = false;
    // In row id order, so that a row is found by halving.
    if (hasRange_) {
        if (!rereadRange_) rereadRange_ = prepareRaw(db_, watchRowsSql(columns_, true, true));
        sqlite3_bind_int64(rereadRange_.get(), 1, rangeFirst_);
        sqlite3_bind_int64(rereadRange_.get(), 2, rangeLast_);
        readRowsInto(rereadRange_.get(), true, reread_);
        rereadFirst_ = rangeFirst_;
        rereadLast_ = rangeLast_;
    } else {
        if (!rereadSelect_) rereadSelect_ = prepareRaw(db_, watchRowsSql(columns_, true));
        readRowsInto(rereadSelect_.get(), true, reread_);
    }
    rereadAll_ = !hasRange_;
    rereadValid_ = true;
}

void QuoteStore::setRowRange(qint64 firstRowid, qint64 lastRowid)
{
    hasRange_ = true;
    rangeFirst_ = firstRowid;
    rangeLast_ = lastRowid;
}

void QuoteStore::clearRowRange() { hasRange_ = false; }

void QuoteStore::handRowsTo(WatchTable& table)
{
    if (inTransaction_ || !rereadValid_ || !rereadAll_ || !rowsCurrent_ || rowsDataVersion_ < 0) return;
    if (table.reader != db_.raw().getHandle() || !table.statements || !table.statements->limits) return;
    std::swap(table.rows, reread_);
    table.dataVersion = rowsDataVersion_;
    rereadValid_ = false;
}

qint64 QuoteStore::dataVersion()
{
    if (!version_) version_ = prepareRaw(db_, QStringLiteral("PRAGMA data_version"));
    return dataVersionOf(version_.get());
}

bool QuoteStore::commit()
{
    if (!inTransaction_) return true;
    try {
        run("COMMIT");
    } catch (const std::exception& e) {
        // Another connection holds the file: the transaction stays open and the
        // commit can be tried again. Any other failure loses the transaction whole.
        if (plat::isBusy(e) && sqlite3_get_autocommit(db_.raw().getHandle()) == 0) return false;
        rollback();
        throw;
    }
    inTransaction_ = false;
    return true;
}

void QuoteStore::rollback()
{
    inTransaction_ = false;
    if (sqlite3_get_autocommit(db_.raw().getHandle()) != 0) return;   // the engine has undone it already
    try {
        run("ROLLBACK");
    } catch (const std::exception&) {
    }
}

QuoteStore::Shape& QuoteStore::shapeOf(std::span<const QuoteFields::Field> fields)
{
    // The statements depend only on which columns are written and which history
    // columns take the text itself.
    quint64 key = 0;
    for (const QuoteFields::Field& f : fields) {
        key |= quint64(1) << f.ordinal;
        if (f.historyTakesText) key |= quint64(1) << (32 + f.ordinal);
    }
    if (lastShape_ && key == lastKey_) return *lastShape_;
    auto it = shapes_.find(key);
    if (it == shapes_.end()) it = shapes_.insert(key, makeShape(fields));
    lastKey_ = key;
    lastShape_ = it.value().get();
    return *lastShape_;
}

std::shared_ptr<QuoteStore::Shape> QuoteStore::makeShape(std::span<const QuoteFields::Field> fields)
{
    QStringList sets, readBack{alertColumnList(columns_)}, histCols{quotedName(columns_[0])}, marks{QStringLiteral("?")};
    for (const QuoteFields::Field& f : fields) {
        const QString col = quotedName(columns_[f.ordinal]);
        // A refused text (bound as NULL) leaves the column as it is.
        sets << QStringLiteral("%1 = IFNULL(?, %1)").arg(col);
        readBack << col;
        histCols << col;
        marks << QStringLiteral("?");
    }
    auto shape = std::make_shared<Shape>();
    shape->update = prepareRaw(
        db_, QStringLiteral("UPDATE Watch SET %1 WHERE rowid = ?").arg(sets.join(QStringLiteral(", "))));
    shape->select = prepareRaw(
        db_, QStringLiteral("SELECT %1 FROM Watch WHERE rowid = ?").arg(readBack.join(QStringLiteral(", "))));
    shape->insert = prepareRaw(db_, QStringLiteral("INSERT INTO WatchHistory (%1) VALUES (%2)")
                                        .arg(histCols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    shape->historyColumns = int(histCols.size());
    shape->updateParams.emplace(shape->update.get());
    shape->insertParams.emplace(shape->insert.get());
    return shape;
}

std::optional<AlertRow> QuoteStore::readRow(qint64 rowid)
{
    // The columns the alerts look at, as the row now stands.
    try {
        if (!select_)
            select_ = std::make_unique<SQLite::Statement>(
                db_.raw(), QStringLiteral("SELECT %1 FROM Watch WHERE rowid = ?").arg(alertColumnList(columns_)).toStdString());
        select_->reset();
        select_->bind(1, static_cast<int64_t>(rowid));
        std::optional<AlertRow> r;
        if (select_->executeStep()) r = alertRowOf(*select_);
        select_->reset();
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AlertRow> QuoteStore::storeIn(const WatchRow& row, std::span<const QuoteFields::Field> fields)
{
    for (const QuoteFields::Field& f : fields)
        if (f.ordinal <= 0 || f.ordinal >= columns_.size() || f.ordinal >= 32) return readRow(row.rowid);
    if (fields.empty()) return readRow(row.rowid);
    Shape& shape = shapeOf(fields);
    sqlite3_stmt* upd = shape.update.get();
    sqlite3_stmt* ins = shape.insert.get();
    const ResetOnExit updDone{upd}, insDone{ins};
    Params& updParams = *shape.updateParams;
    Params& insParams = *shape.insertParams;

    // Each value is converted once. Whether the row as stored follows from them:
    // every column the history copies from the row takes its value whole, and the
    // price and the volume the alerts read are among them.
    QVarLengthArray<Value, 16> values;
    // The row as it stands: as the pass read it, or as read again after another
    // program's write (a row renamed since is read back instead).
    const WatchRow* now = &row;
    if (rereadValid_) {
        const auto it = std::lower_bound(reread_.cbegin(), reread_.cend(), row.rowid,
                                         [](const WatchRow& r, qint64 id) { return r.rowid < id; });
        now = it == reread_.cend() || it->rowid != row.rowid || it->symbol != row.symbol ? nullptr : &*it;
    }
    bool known = rowsCurrent_ && now && now->plainSymbol;
    qsizetype price = -1, volume = -1;
    for (const QuoteFields::Field& f : fields) {
        values.append(fieldValue(kinds_[f.ordinal], f.text));
        if (!f.historyTakesText) known = known && storedAsBound(affinity_[f.ordinal], values.back());
        if (f.ordinal == 2) price = values.size() - 1;
        if (f.ordinal == 10) volume = values.size() - 1;
    }
    known = known && price >= 0 && volume >= 0 && values[price].isSet() && values[volume].isSet();

    int u = 1;
    for (const Value& v : values) updParams.bind(u++, v);
    Value rowid;
    rowid.type = Value::Type::Integer;
    rowid.integer = row.rowid;
    updParams.bind(u, rowid);
    check(upd, sqlite3_step(upd), SQLITE_DONE);
    if (sqlite3_changes(sqlite3_db_handle(upd)) == 0) return std::nullopt;   // the row was deleted meanwhile

    if (known) {
        // The history row is written with its quote, inside the quote's savepoint,
        // so that a refusal of either undoes both and nothing else.
        insParams.bindText(1, row.symbol);
        for (qsizetype i = 0; i < values.size(); ++i) insParams.bind(int(i) + 2, values[i]);
        check(ins, sqlite3_step(ins), SQLITE_DONE);
        AlertRow saved;
        saved.symbol = now->symbol;
        saved.watchLow = now->watchLow.variant();
        saved.currentPrice = values[price].variant();
        saved.watchDisabled = now->watchDisabled.variant();
        saved.watchHigh = now->watchHigh.variant();
        saved.dayVolume = values[volume].variant();
        saved.watchVolume = now->watchVolume.variant();
        return saved;
    }

    // Read the row back: the alerts look at it, and the history row copies its
    // symbol and the written columns (those that take the text itself aside).
    sqlite3_stmt* sel = shape.select.get();
    const ResetOnExit selDone{sel};
    sqlite3_bind_int64(sel, 1, row.rowid);
    const int rc = sqlite3_step(sel);
    if (rc == SQLITE_DONE) return std::nullopt;
    check(sel, rc, SQLITE_ROW);
    insParams.bindCopy(1, sqlite3_column_value(sel, 0));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (fields[size_t(i)].historyTakesText) insParams.bind(int(i) + 2, values[i]);
        else insParams.bindCopy(int(i) + 2, sqlite3_column_value(sel, kAlertColumns + int(i)));
    }
    AlertRow saved = alertRowOf(sel, row.symbol);
    sqlite3_reset(sel);
    check(ins, sqlite3_step(ins), SQLITE_DONE);
    return saved;
}

std::optional<AlertRow> QuoteStore::store(const WatchRow& row, const QuoteFields& quote)
{
    const bool own = !inTransaction_;
    if (own && !begin()) return std::nullopt;
    // Each quote under a savepoint of its own: a quote the database refuses (a
    // constraint, a trigger) is undone alone, its Watch row and history row
    // together, and the quotes before it in the transaction stay.
    try {
        run("SAVEPOINT quote_row");
    } catch (const std::exception&) {
        rollback();
        throw;
    }
    std::optional<AlertRow> saved;
    try {
        saved = storeIn(row, quote.fields());
        run("RELEASE quote_row");
    } catch (const std::exception&) {
        saved.reset();
        try {
            run("ROLLBACK TO quote_row");
            run("RELEASE quote_row");
        } catch (const std::exception&) {
            // The engine ended the transaction itself (a full disk, an I/O error):
            // every quote of it is lost, and the caller must know.
            rollback();
            throw;
        }
    }
    if (own) {
        try {
            if (!commit()) {
                rollback();
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return saved;
}

// ---- Index lines -------------------------------------------------------------------------

namespace {
// Whether the pass of `exchange` takes the index's lines.
bool indexOfExchange(const IndexSymbol& ix, const QString& exchange)
{
    if (exchange.isEmpty()) return true;
    if (ix.requestSymbol.empty())
        return ix.region == IndexRegion::NorthAmerican
               && (exchange == QLatin1String("U.S.") || exchange == QLatin1String("Canada"));
    const QString asked = exchangeIndexSymbols(exchange);
    const QString symbol = str(ix.requestSymbol);
    for (const QStringView s : QStringView(asked).split(u'+'))
        if (s == symbol) return true;
    return false;
}
} // namespace

std::vector<IndexLine> readIndexLines(QString& rest, const QDate& today, const std::function<void()>& yield,
                                      IndexLineFilter* filter)
{
    rest.remove('"');
    if (yield) yield();
    IndexLineReader reader(rest);
    std::vector<IndexLine> out;
    while (reader.position() < rest.size()) {
        if (yield) yield();
        if (filter && filter->keepGoing && !filter->keepGoing()) break;
        auto line = reader.next(today);
        if (!line) break;
        if (!line->index || (filter && !indexOfExchange(*line->index, filter->exchange))) {
            if (filter) ++filter->otherLines;
            continue;
        }
        if (std::any_of(out.begin(), out.end(), [&](const IndexLine& l) { return l.index == line->index; })) {
            if (filter) ++filter->repeated;
            continue;
        }
        out.push_back(std::move(*line));
    }
    rest.resize(0);   // emptied, its room left to the caller
    return out;
}

void storeIndexLines(plat::Database& db, const std::vector<IndexLine>& lines, IndexLineFilter* filter,
                     IndexStatements* kept)
{
    if (lines.empty()) return;
    SQLite::Database& raw = db.raw();
    // One transaction for all of them (or the caller's, when one is open); each
    // line under a savepoint of its own, so that a line that fails is undone alone.
    const bool own = sqlite3_get_autocommit(raw.getHandle()) != 0;
    std::optional<plat::Transaction> tx;
    if (own) tx.emplace(db);
    IndexStatements local;
    IndexStatements& st = kept ? *kept : local;
    int stored = 0;
    for (const IndexLine& line : lines) {
        st.run(db, st.savepoint, "SAVEPOINT index_line");
        try {
            storeIndexLine(db, line, st);
            st.run(db, st.release, "RELEASE index_line");
            ++stored;
        } catch (const std::exception&) {
            // The line is lost; the next one is handled normally.
            st.run(db, st.rollbackTo, "ROLLBACK TO index_line");
            st.run(db, st.release, "RELEASE index_line");
        }
    }
    // Lines count as stored once their transaction is committed (a commit that
    // fails throws, with none of them stored); in the caller's transaction, the
    // caller's commit decides.
    if (tx) tx->commit();
    if (filter) filter->stored += stored;
}

void storeIndexLines(plat::Database& db, QString& rest, const QDate& today, const std::function<void()>& yield,
                     IndexLineFilter* filter, IndexStatements* kept)
{
    const std::vector<IndexLine> lines = readIndexLines(rest, today, yield, filter);
    storeIndexLines(db, lines, filter, kept);
}

// ---- The Australasian page ---------------------------------------------------------------

void storeAustralianIndexes(plat::Database& db, const AustralianIndexes& page, const std::function<void()>& yield)
{
    const QStringList cols = db.columnNames(QStringLiteral("Market"));
    if (cols.size() < 6) return;
    struct Row { qint64 rowid; QString code; };
    std::vector<Row> rows;
    {
        SQLite::Statement st(db.raw(), QStringLiteral("SELECT rowid, %1 FROM Market WHERE %1 = 'ASX' OR %1 = 'NEWZEALAND' "
                                                      "OR %1 = 'HANGSENG' ORDER BY rowid")
                                           .arg(quotedName(cols[0]))
                                           .toStdString());
        while (st.executeStep())
            rows.push_back({st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString())});
    }
    const char* pageOrder[3] = {"ASX", "NEWZEALAND", "HANGSENG"};
    if (yield) yield();
    // The rows in one transaction, so that a write that finds the file busy leaves
    // none of them written (and can be tried again whole).
    plat::Transaction tx(db);
    for (const Row& r : rows) {
        int k = -1;
        for (int i = 0; i < 3; ++i)
            if (r.code.compare(QLatin1String(pageOrder[i]), Qt::CaseInsensitive) == 0) k = i;
        if (k < 0) continue;
        const IndexSymbol* ix = indexByRowCode(pageOrder[k]);
        const QVariant time = dateValue(page.stamp);
        const QVariant value = converted(plat::Database::Kind::Number, page.value[k]);
        const QVariant change = converted(plat::Database::Kind::Number, page.change[k]);
        if (!isSet(time) || !isSet(value) || !isSet(change)) break;   // the step ends here
        SQLite::Statement upd(db.raw(), QStringLiteral("UPDATE Market SET %1 = ?, %2 = ?, %3 = ? WHERE rowid = ?")
                                            .arg(quotedName(cols[5]), quotedName(cols[2]), quotedName(cols[3]))
                                            .toStdString());
        // A row that fails is undone alone: the rows before it stay.
        db.raw().exec("SAVEPOINT australian_row");
        try {
            bindAll(upd, {time, value, change, r.rowid});
            upd.exec();
            insertHistory(db, str(ix->historySymbol), time, value);
            db.raw().exec("RELEASE australian_row");
        } catch (const std::exception&) {
            db.raw().exec("ROLLBACK TO australian_row");
            db.raw().exec("RELEASE australian_row");
            tx.commit();
            throw;
        }
    }
    tx.commit();
}

} // namespace pollwright
