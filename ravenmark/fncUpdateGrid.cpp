#include "ravenmark/fncUpdateGrid.h"
#include "ravenmark/FlexGrid.h"
#include "ravenmark/Global.h"
#include "ravenmark/frmGlimmerbay.h"
#include "ravenmark/frmRK.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <cmath>

namespace rk {

const QStringList& ColumnVocabulary()
{
    static const QStringList names{"Current", "Change", "Chg %", "Volume", "Bid", "Ask",
                                   "High", "Low", "Date/Time", "Open", "Prv Cls"};
    return names;
}

QString DefaultColumnPositions() { return "Current,Change,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls"; }
QString DefaultColumnWidths() { return "945,765,705,945,945,945,945,945,1515,945,945"; }

QStringList ColumnNames(const QString& positions)
{
    QStringList names;
    QString p = positions;
    for (int c = 1; c <= 11; ++c) {
        const int comma = p.indexOf(',');
        if (comma >= 0) {
            names << p.left(comma);
            p = p.mid(comma + 1);
        } else {
            names << p;
        }
    }
    return names;
}

// ---------------------------------------------------------------- number texts

QString PlainNumberText(double v)
{
    if (v == 0 || !std::isfinite(v)) return "0";
    QString t = QString::number(v, 'g', 15);
    t.replace('e', 'E');
    return t;
}

namespace {

bool isExponent(const QString& plain) { return plain.contains('E'); }

double num(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok) return d;
    return plat::val(v.toString());
}

// The number a whole text spells (the texts here always spell one).
double textValue(const QString& t)
{
    if (auto n = plat::toNumber(t)) return *n;
    return plat::val(t);
}

// The leading number of a text: optional sign, digits and a point.
double leadingNumber(const QString& t)
{
    static const QRegularExpression re(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)))");
    const auto m = re.match(t);
    if (!m.hasMatch()) return 0;
    return m.captured(1).toDouble();
}

QString priceText(double v)   // "Bid", "Ask", "High", "Low"
{
    const QString plain = PlainNumberText(v);
    if (isExponent(plain)) return plat::formatNumber(v, "###.########");
    if (v > 0) return plain;
    return {};
}

const QStringList kMonths{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Dates as the writers of Date_time store them: ISO, "dd/mmm/yyyy h:mm[AM|PM]",
// "dd-mmm-yyyy", numeric months; then a time with or without seconds and AM/PM.
std::optional<QDateTime> readQuoteTime(const QString& stored)
{
    QString t = stored.trimmed();
    t.replace('.', '/');
    static const QRegularExpression re(
        R"(^(\d{1,4})[/-]([A-Za-z]{3}|\d{1,2})[/-](\d{1,4})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)");
    const auto m = re.match(t);
    if (m.hasMatch()) {
        int a = m.captured(1).toInt();
        const QString mid = m.captured(2);
        int c = m.captured(3).toInt();
        int year = 0, month = 0, day = 0;
        if (m.captured(1).length() == 4) {   // year first (ISO)
            year = a;
            month = mid.toInt();
            day = c;
        } else if (mid.at(0).isLetter()) {
            day = a;
            month = int(kMonths.indexOf(mid.toLower())) + 1;
            year = c;
        } else {
            // A numeric month: month first, as the system's short date.
            month = a;
            day = mid.toInt();
            year = c;
        }
        if (m.captured(3).length() <= 2 && m.captured(1).length() != 4) year += (year < 30 ? 2000 : 1900);
        const QDate d(year, month, day);
        if (!d.isValid()) return std::nullopt;
        int hh = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
        const int mm = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        const int ss = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        const QString ampm = m.captured(7).toUpper();
        if (ampm == "PM" && hh < 12) hh += 12;
        if (ampm == "AM" && hh == 12) hh = 0;
        const QTime tm(hh, mm, ss);
        if (!tm.isValid()) return std::nullopt;
        return QDateTime(d, tm);
    }
    return plat::toDateTime(stored);
}

} // namespace

QString QuoteTimeText(const QString& stored)
{
    if (stored.trimmed().isEmpty()) return {};
    if (auto dt = readQuoteTime(stored)) return plat::formatDate(*dt, "dd mmm yyyy hh:mm");
    return stored;
}

QString PreviousCloseText(const WatchQuote& q)
{
    const double prev = num(q[2]) - num(q[6]);
    const QString plain = PlainNumberText(prev);
    if (isExponent(plain)) return plat::formatNumber(prev, "#####.#####");
    return plain;
}

namespace {

QString currentText(const WatchQuote& q)
{
    const double cur = num(q[2]);
    const QString plain = PlainNumberText(cur);
    if (isExponent(plain)) return plat::formatNumber(cur, "###.########");
    return plain;
}

QString changeText(const WatchQuote& q, double prevValue)
{
    const double chg = num(q[6]);
    if (chg > 0) {
        const QString plain = PlainNumberText(chg);
        return isExponent(plain) ? plat::formatNumber(chg, "###.0####") : plain;
    }
    if (prevValue > 0) return plat::formatNumber(textValue(currentText(q)) - prevValue, "###.0#######");
    return "0";
}

QString percentText(const WatchQuote& q, double prevValue)
{
    const double cur = num(q[2]);
    QString r;
    if (cur == 0 || prevValue == 0) {
        r = plat::formatNumber(0, "Percent");
    } else {
        const QString stored = (q[14].isValid() && !q[14].isNull()) ? q[14].toString() : QString();
        const std::optional<double> storedNum = plat::toNumber(stored);
        if (stored.isEmpty() || (storedNum && *storedNum == 0)) {
            r = plat::formatNumber(cur / prevValue - 1, "Percent");
        } else {
            r = stored;
            const double lead = leadingNumber(changeText(q, prevValue));
            if (lead < 0 && !r.startsWith('-')) r = "-" + r;
            else if (lead >= 0 && r.startsWith('-')) r = r.mid(1);
        }
    }
    // One "%" at the end, whether or not the stored text carried it.
    if (!r.endsWith('%')) r += '%';
    return r;
}

} // namespace

QString WatchCellText(const QString& column, const WatchQuote& q)
{
    if (column == "Current") return currentText(q);
    if (column == "Change" || column == "Chg %" || column == "Prv Cls") {
        const double prevValue = textValue(PreviousCloseText(q));
        if (column == "Change") return changeText(q, prevValue);
        if (column == "Chg %") return percentText(q, prevValue);
        QString t = plat::formatNumber(prevValue, "###.########");
        if (t.endsWith('.')) t.chop(1);
        return t;
    }
    if (column == "Volume") {
        const double v = num(q[10]);
        return v > 0 ? plat::formatNumber(v, "#########") : QString("0");
    }
    if (column == "Bid") return priceText(num(q[11]));
    if (column == "Ask") return priceText(num(q[12]));
    if (column == "High") return priceText(num(q[8]));
    if (column == "Low") return priceText(num(q[9]));
    if (column == "Date/Time") return QuoteTimeText(q[5].isValid() ? q[5].toString() : QString());
    if (column == "Open") {
        const double v = num(q[7]);
        return v == 0 ? QString() : plat::formatNumber(v, "###.########");
    }
    return {};
}

QStringList WatchRowCells(const QStringList& names, const WatchQuote& q)
{
    QStringList cells;
    cells.reserve(names.size());
    // The change-derived texts share the previous close: compute each name once.
    for (const QString& n : names) cells << WatchCellText(n, q);
    return cells;
}

bool IsRealtimeSymbol(const QString& symbol, const QString& realtimeSymbols)
{
    return realtimeSymbols.contains("," + symbol + ",", Qt::CaseSensitive);
}

// ---------------------------------------------------------------- the query

GridQuery BuildGridQuery(const WatchGridView& v)
{
    GridQuery q;
    if (v.view != "M") {
        q.sql = "SELECT Watch.* FROM Watch INNER JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol "
                "INNER JOIN Portfolio ON Symbol.Ticker_symbol = Portfolio.Ticker_symbol "
                "INNER JOIN Portf ON Portfolio.PortfName = Portf.PortfolioName "
                "WHERE Portfolio.PortfName = ? ORDER BY Watch.Ticker_symbol";
        q.params << v.portfolio;
        return q;
    }
    const bool noRegion = !v.stocks && !v.asx && !v.canada && !v.london && !v.mutuals;
    QString sql = "SELECT Watch.* FROM Watch INNER JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol WHERE ";
    if (v.stocks || noRegion)
        sql += "Symbol.Market_symbol = 'NYSE' OR Symbol.Market_symbol = 'NASDAQ' OR Symbol.Market_symbol = 'OTC' "
               "OR Symbol.Market_symbol = 'AMEX' OR ";
    if (v.mutuals) sql += "Symbol.Market_symbol = 'MUTUAL' OR ";
    if (v.asx) sql += "Symbol.Market_symbol = 'ASX' OR Symbol.Market_symbol = 'NEWZEALAND'";
    if (v.canada)
        sql += "Symbol.Market_symbol = 'TORONTO' OR Symbol.Market_symbol = 'MONTREAL' "
               "OR Symbol.Market_symbol = 'VANCOUVER' OR ";
    if (v.london) sql += "Symbol.Market_symbol = 'LONDON' OR ";
    if (sql.endsWith(" OR ")) sql.chop(4);
    sql += " ORDER BY Watch.Ticker_symbol";
    q.sql = sql;
    return q;
}

std::vector<QStringList> ReadWatchRows(plat::Database& db, const WatchGridView& v)
{
    const GridQuery q = BuildGridQuery(v);
    auto rs = db.openRecordset(q.sql, plat::RecordsetType::Snapshot, q.params);
    const QStringList names = ColumnNames(v.columnPositions);
    std::vector<QStringList> rows;
    rows.reserve(size_t(rs->recordCount()));
    QString last;
    bool first = true;
    WatchQuote quote;
    for (; !rs->eof(); rs->moveNext()) {
        const QString symbol = rs->field(0).toString();
        if (symbol.startsWith("S.", Qt::CaseSensitive)) continue;
        if (!first && symbol == last) continue;   // one row per symbol (purchases repeat it)
        first = false;
        last = symbol;
        if (v.view == "M" && v.realtimeOnly && !IsRealtimeSymbol(symbol, v.realtimeSymbols)) continue;
        for (int i = 0; i < 17; ++i) quote[size_t(i)] = rs->field(i);
        QStringList row;
        row.reserve(kGridCols);
        row << symbol;
        row << WatchRowCells(names, quote);
        rows.push_back(std::move(row));
    }
    rs->close();
    return rows;
}

// ---------------------------------------------------------------- decoration

std::vector<GridRow> DecorateGrid(const std::vector<QStringList>& rows, const WatchGridView& v)
{
    const QStringList names = ColumnNames(v.columnPositions);
    const int changePlace = int(names.indexOf("Change")) + 1;   // 0: no such column
    std::vector<GridRow> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        GridRow& g = out[r];
        const QStringList& t = rows[r];
        for (int c = 0; c < kGridCols; ++c) {
            g[size_t(c)].text = c < t.size() ? t[c] : QString();
            g[size_t(c)].bold = (r == 0);
        }
        if (IsRealtimeSymbol(g[0].text, v.realtimeSymbols)) g[0].bold = true;
        const quint32 back = (v.varyRowColor && r % 2 == 0) ? kShadeLight : kShadeSystem;
        for (auto& cell : g) cell.back = back;
        const bool negative = changePlace > 0 && leadingNumber(g[size_t(changePlace)].text) < 0;
        for (int c = 1; c < kGridCols; ++c) {
            GridCell& cell = g[size_t(c)];
            const QString& name = names[c - 1];
            if (negative) {
                const bool marked = name == "Change" || name == "Chg %";
                cell.fore = marked ? kColorRed : kColorBlack;
                cell.bold = marked;
            } else {
                cell.fore = kColorBlack;
            }
        }
    }
    return out;
}

std::vector<GridRow> ComputeWatchGrid(plat::Database& db, const WatchGridView& v, const QStringList& header)
{
    std::vector<QStringList> rows;
    rows.push_back(header);
    rows.push_back(QStringList());
    for (auto& r : ReadWatchRows(db, v)) rows.push_back(std::move(r));
    return DecorateGrid(rows, v);
}

// ---------------------------------------------------------------- the window

void UpdateGrid()
{
    frmRK* f = frmRK::open();
    if (!f) return;
    FlexGrid* grid = f->MSFlexGrid1;

    const int oldRow = grid->row();
    const QString oldSymbol = oldRow >= 2 ? grid->textMatrix(oldRow, 0) : QString();
    grid->setRedraw(false);

    WatchGridView v = f->gridView();
    if (v.view == "M" && !v.stocks && !v.asx && !v.canada && !v.london && !v.mutuals) {
        f->chkStocks->setChecked(true);   // runs the U.S. choice, which fills grid and panel itself
        v = f->gridView();
    }

    std::vector<QStringList> rows;
    rows.push_back(grid->rowTexts(0));
    rows.push_back(grid->rowTexts(1));
    std::vector<QStringList> data;
    if (gDB) data = ReadWatchRows(*gDB, v);
    for (auto& r : data) rows.push_back(std::move(r));
    const std::vector<GridRow> cells = DecorateGrid(rows, v);

    // Rows 0 and 1 keep their texts; their decoration is renewed, the data rows are rebuilt.
    grid->setGrid(cells);

    // The current row follows its symbol; a symbol no longer listed leaves row 0 current.
    int newRow = oldRow;
    if (oldRow >= 2) {
        newRow = 0;
        for (int r = 2; r < grid->rows(); ++r)
            if (grid->textMatrix(r, 0) == oldSymbol) { newRow = r; break; }
    }
    if (newRow >= grid->rows()) newRow = 0;
    grid->setCurrentCell(newRow, 0);
    grid->selectColumns(0, 9);
    grid->setRedraw(true);
}

} // namespace rk
