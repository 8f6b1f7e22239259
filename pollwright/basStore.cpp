#include "pollwright/basStore.h"
#include "platform/Format.h"
#include <QSet>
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
    if (const auto dt = readDateTime(text)) return plat::isoDateTime(*dt);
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

QuoteStore::QuoteStore(plat::Database& db) : db_(db)
{
    columns_ = db_.columnNames(QStringLiteral("Watch"));
    if (columns_.size() < 17) throw plat::DbError(plat::dbErrGeneric, QStringLiteral("The Watch table is incomplete."));
    for (const QString& c : columns_) kinds_ << db_.columnKind(QStringLiteral("Watch"), c);
}

QuoteStore::~QuoteStore() = default;

SQLite::Statement& QuoteStore::statement(const QString& sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.insert(sql, std::make_shared<SQLite::Statement>(db_.raw(), sql.toStdString()));
    SQLite::Statement& st = *it.value();
    st.reset();
    st.clearBindings();
    return st;
}

std::optional<AlertRow> QuoteStore::store(const WatchRow& row, const QList<FieldText>& fields)
{
    QStringList sets, histCols{quotedName(columns_[0])}, histSelect{quotedName(columns_[0])};
    QVariantList setValues, histValues;
    for (const FieldText& f : fields) {
        if (f.ordinal <= 0 || f.ordinal >= columns_.size()) continue;
        const QString col = quotedName(columns_[f.ordinal]);
        const QVariant v = converted(kinds_[f.ordinal], f.text);
        // A refused text leaves the column as it is.
        sets << QStringLiteral("%1 = IFNULL(?, %1)").arg(col);
        setValues << v;
        histCols << col;
        if (f.historyTakesText) {
            histSelect << QStringLiteral("?");
            histValues << v;
        } else {
            histSelect << col;
        }
    }
    const QString returning = QStringList{quotedName(columns_[0]), quotedName(columns_[1]), quotedName(columns_[2]),
                                          quotedName(columns_[3]), quotedName(columns_[4]), quotedName(columns_[10]),
                                          quotedName(columns_[16])}
                                  .join(", ");
    auto alertRowOf = [](SQLite::Statement& st) {
        AlertRow r;
        r.symbol = QString::fromStdString(st.getColumn(0).getString());
        r.watchLow = columnValue(st.getColumn(1));
        r.currentPrice = columnValue(st.getColumn(2));
        r.watchDisabled = columnValue(st.getColumn(3));
        r.watchHigh = columnValue(st.getColumn(4));
        r.dayVolume = columnValue(st.getColumn(5));
        r.watchVolume = columnValue(st.getColumn(6));
        return r;
    };

    try {
        plat::Transaction tx(db_);
        std::optional<AlertRow> saved;
        if (sets.isEmpty()) {
            SQLite::Statement& st = statement(QStringLiteral("SELECT %1 FROM Watch WHERE rowid = ?").arg(returning));
            bindAll(st, {row.rowid});
            if (st.executeStep()) saved = alertRowOf(st);
            st.reset();
        } else {
            SQLite::Statement& upd = statement(QStringLiteral("UPDATE Watch SET %1 WHERE rowid = ? RETURNING %2")
                                                   .arg(sets.join(", "), returning));
            bindAll(upd, setValues + QVariantList{row.rowid});
            if (upd.executeStep()) saved = alertRowOf(upd);
            upd.reset();
        }
        if (!saved) return std::nullopt;   // the row was deleted meanwhile
        SQLite::Statement& ins = statement(QStringLiteral("INSERT INTO WatchHistory (%1) SELECT %2 FROM Watch WHERE rowid = ?")
                                               .arg(histCols.join(", "), histSelect.join(", ")));
        bindAll(ins, histValues + QVariantList{row.rowid});
        ins.exec();
        tx.commit();
        return saved;
    } catch (const std::exception&) {
        // The row could not be saved and is lost; the alerts look at the row as it stands.
        try {
            SQLite::Statement& st = statement(QStringLiteral("SELECT %1 FROM Watch WHERE rowid = ?").arg(returning));
            bindAll(st, {row.rowid});
            std::optional<AlertRow> r;
            if (st.executeStep()) r = alertRowOf(st);
            st.reset();
            return r;
        } catch (const std::exception&) {
            return std::nullopt;
        }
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
