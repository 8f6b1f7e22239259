#include "pollwright/basStore.h"
#include "platform/Format.h"
#include <QSet>
#include <cstdlib>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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

// Stores one index line into its Market or Index row and the history. A Market
// line that any column refuses is dropped whole; the S&P 500 row skips a refused
// step and goes on, as its own handling does.
void storeIndexLine(plat::Database& db, const IndexLine& line)
{
    const IndexSymbol& ix = *line.index;
    const QString table = str(ix.table);
    const bool perStep = table == QLatin1String("Index");
    const QStringList cols = db.columnNames(table);
    if (cols.size() < 6) return;

    SQLite::Statement sel(db.raw(), QStringLiteral("SELECT rowid, %1, %2, %3, %4 FROM %5 WHERE %6 = ? ORDER BY rowid LIMIT 1")
                                        .arg(quotedName(cols[2]), quotedName(cols[3]), quotedName(cols[4]),
                                             quotedName(cols[5]), quotedName(table), quotedName(cols[0]))
                                        .toStdString());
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

    plat::Transaction tx(db);
    if (history) insertHistory(db, str(ix.historySymbol), time, value);
    SQLite::Statement upd(db.raw(), QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = ? WHERE rowid = ?")
                                        .arg(quotedName(table), quotedName(cols[2]), quotedName(cols[3]),
                                             quotedName(cols[4]), quotedName(cols[5]))
                                        .toStdString());
    bindAll(upd, {value, change, open, time, rowid});
    upd.exec();
    tx.commit();
}

} // namespace

std::vector<WatchRow> readWatchRows(plat::Database& db)
{
    std::vector<WatchRow> rows;
    const QStringList cols = db.columnNames(QStringLiteral("Watch"));
    if (cols.isEmpty()) throw plat::DbError(plat::dbErrGeneric, QStringLiteral("The Watch table cannot be read."));
    SQLite::Statement st(db.raw(), QStringLiteral("SELECT rowid, %1 FROM Watch ORDER BY rowid")
                                       .arg(quotedName(cols[0]))
                                       .toStdString());
    while (st.executeStep())
        rows.push_back({st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString())});
    return rows;
}

QSet<QString> otcSymbols(plat::Database& db)
{
    QSet<QString> out;
    SQLite::Statement st(db.raw(), "SELECT Ticker_symbol FROM Symbol WHERE Market_symbol = 'OTC'");
    while (st.executeStep()) out.insert(QString::fromStdString(st.getColumn(0).getString()).toUpper());
    return out;
}

// ---- QuoteStore --------------------------------------------------------------------------

namespace {

// A plain decimal number ("-12.5", "+3", "1234567", ".5"): read here directly, as
// the database layer's rule reads it, to spare the general reading for the rest.
std::optional<double> plainNumber(const QString& t)
{
    const qsizetype n = t.size();
    if (n == 0 || n > 40) return std::nullopt;
    char buf[48];
    qsizetype i = 0, o = 0;
    if (t[0] == '+' || t[0] == '-') buf[o++] = char(t[i++].unicode());
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char16_t c = t[i].unicode();
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
        buf[o++] = char(c);
    }
    if (!digits || buf[o - 1] == '.') return std::nullopt;
    buf[o] = 0;
    return std::strtod(buf, nullptr);
}

// "YYYY-MM-DD HH:MM:SS" with digits where digits belong.
bool isIsoDateTime(const QString& t)
{
    if (t.size() != 19) return false;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = t[i].unicode();
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? (c < '0' || c > '9') : c != char16_t(want)) return false;
    }
    return true;
}

QVariant fieldValue(plat::Database::Kind kind, const std::optional<QString>& text)
{
    if (text) {
        if (kind == plat::Database::Kind::Number)
            if (const auto d = plainNumber(*text)) return *d;
        // Quote times arrive already in the stored form.
        if (kind == plat::Database::Kind::Date && isIsoDateTime(*text) && readDateAndTime(*text)) return *text;
    }
    return converted(kind, text);
}

void bindFast(SQLite::Statement& st, int index, const QVariant& v)
{
    if (v.typeId() == QMetaType::Double) st.bind(index, v.toDouble());
    else bindValue(st, index, v);
}

} // namespace

struct QuoteStore::Shape {
    std::unique_ptr<SQLite::Statement> update;
    std::unique_ptr<SQLite::Statement> insert;   // WatchHistory from the Watch row just written
};

QuoteStore::QuoteStore(plat::Database& db) : db_(db)
{
    columns_ = db_.columnNames(QStringLiteral("Watch"));
    if (columns_.size() < 17) throw plat::DbError(plat::dbErrGeneric, QStringLiteral("The Watch table is incomplete."));
    for (const QString& c : columns_) kinds_ << db_.columnKind(QStringLiteral("Watch"), c);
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
    st.reset();
    st.exec();
    st.reset();
}

bool QuoteStore::begin()
{
    if (inTransaction_) return true;
    try {
        run("BEGIN IMMEDIATE");
        inTransaction_ = true;
    } catch (const std::exception&) {
        inTransaction_ = false;
    }
    return inTransaction_;
}

void QuoteStore::commit()
{
    if (!inTransaction_) return;
    inTransaction_ = false;
    try {
        run("COMMIT");
    } catch (const std::exception&) {
        try {
            run("ROLLBACK");
        } catch (const std::exception&) {
        }
    }
}

namespace {
QString returningList(const QStringList& c)
{
    return QStringList{quotedName(c[0]), quotedName(c[1]), quotedName(c[2]), quotedName(c[3]), quotedName(c[4]),
                       quotedName(c[10]), quotedName(c[16])}
        .join(QStringLiteral(", "));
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
} // namespace

QuoteStore::Shape& QuoteStore::shapeOf(const QList<FieldText>& fields)
{
    // The statements depend only on which columns are written and which history
    // columns take the text itself.
    quint64 key = 0;
    for (const FieldText& f : fields) {
        key |= quint64(1) << f.ordinal;
        if (f.historyTakesText) key |= quint64(1) << (32 + f.ordinal);
    }
    auto it = shapes_.find(key);
    if (it != shapes_.end()) return *it.value();

    QStringList sets, histCols{quotedName(columns_[0])}, histSelect{quotedName(columns_[0])};
    for (const FieldText& f : fields) {
        const QString col = quotedName(columns_[f.ordinal]);
        // A refused text (bound as NULL) leaves the column as it is.
        sets << QStringLiteral("%1 = IFNULL(?, %1)").arg(col);
        histCols << col;
        histSelect << (f.historyTakesText ? QStringLiteral("?") : col);
    }
    auto shape = std::make_shared<Shape>();
    shape->update = std::make_unique<SQLite::Statement>(
        db_.raw(), QStringLiteral("UPDATE Watch SET %1 WHERE rowid = ?").arg(sets.join(QStringLiteral(", "))).toStdString());
    shape->insert = std::make_unique<SQLite::Statement>(
        db_.raw(), QStringLiteral("INSERT INTO WatchHistory (%1) SELECT %2 FROM Watch WHERE rowid = ?")
                       .arg(histCols.join(QStringLiteral(", ")), histSelect.join(QStringLiteral(", ")))
                       .toStdString());
    return *shapes_.insert(key, shape).value();
}

std::optional<AlertRow> QuoteStore::readRow(qint64 rowid)
{
    // The columns the alerts look at, as the row now stands.
    try {
        if (!select_)
            select_ = std::make_unique<SQLite::Statement>(
                db_.raw(), QStringLiteral("SELECT %1 FROM Watch WHERE rowid = ?").arg(returningList(columns_)).toStdString());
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

std::optional<AlertRow> QuoteStore::storeIn(const WatchRow& row, const QList<FieldText>& fields)
{
    for (const FieldText& f : fields)
        if (f.ordinal <= 0 || f.ordinal >= columns_.size() || f.ordinal >= 32) return readRow(row.rowid);
    if (fields.isEmpty()) return readRow(row.rowid);
    Shape& shape = shapeOf(fields);
    SQLite::Statement& upd = *shape.update;
    SQLite::Statement& ins = *shape.insert;
    upd.reset();
    ins.reset();
    int u = 1, h = 1;
    for (const FieldText& f : fields) {
        const QVariant v = fieldValue(kinds_[f.ordinal], f.text);
        bindFast(upd, u++, v);
        if (f.historyTakesText) bindFast(ins, h++, v);
    }
    upd.bind(u, static_cast<int64_t>(row.rowid));
    ins.bind(h, static_cast<int64_t>(row.rowid));
    const int changed = upd.exec();
    upd.reset();
    if (changed == 0) return std::nullopt;   // the row was deleted meanwhile
    ins.exec();
    ins.reset();
    return readRow(row.rowid);
}

std::optional<AlertRow> QuoteStore::store(const WatchRow& row, const QList<FieldText>& fields)
{
    const bool own = !inTransaction_;
    if (own && !begin()) return readRow(row.rowid);
    try {
        auto saved = storeIn(row, fields);
        if (own) commit();
        return saved;
    } catch (const std::exception&) {
        // Nothing of the open transaction is kept, so no quote is left without its
        // history row; the alerts look at the row as it stands.
        inTransaction_ = false;
        try {
            run("ROLLBACK");
        } catch (const std::exception&) {
        }
        return readRow(row.rowid);
    }
}

// ---- Index lines -------------------------------------------------------------------------

void storeIndexLines(plat::Database& db, QString& rest, const QDate& today, const std::function<void()>& yield)
{
    const qsizetype quotes = rest.count('"');
    rest.remove('"');
    if (yield)
        for (qsizetype i = 0; i < quotes; ++i) yield();
    while (!rest.isEmpty()) {
        if (yield) yield();
        const auto line = takeIndexLine(rest, today);
        if (!line) break;
        if (!line->index) continue;
        try {
            storeIndexLine(db, *line);
        } catch (const std::exception&) {
            // The line is lost; the next one is handled normally.
        }
    }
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
    for (const Row& r : rows) {
        if (yield) yield();
        int k = -1;
        for (int i = 0; i < 3; ++i)
            if (r.code.compare(QLatin1String(pageOrder[i]), Qt::CaseInsensitive) == 0) k = i;
        if (k < 0) continue;
        const IndexSymbol* ix = indexByRowCode(pageOrder[k]);
        const QVariant time = dateValue(page.stamp);
        const QVariant value = converted(plat::Database::Kind::Number, page.value[k]);
        const QVariant change = converted(plat::Database::Kind::Number, page.change[k]);
        if (!isSet(time) || !isSet(value) || !isSet(change)) return;   // the step ends here
        plat::Transaction tx(db);
        SQLite::Statement upd(db.raw(), QStringLiteral("UPDATE Market SET %1 = ?, %2 = ?, %3 = ? WHERE rowid = ?")
                                            .arg(quotedName(cols[5]), quotedName(cols[2]), quotedName(cols[3]))
                                            .toStdString());
        bindAll(upd, {time, value, change, r.rowid});
        upd.exec();
        insertHistory(db, str(ix->historySymbol), time, value);
        tx.commit();
    }
}

} // namespace pollwright
