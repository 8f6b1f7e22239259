/*
 * Builds the watch window's quote grid. A SQL query chosen by the window's view selects Watch
 * rows, and each row becomes cell texts in the column order stored as a comma list. DecorateGrid
 * then sets bold, colour and shading on every row, and UpdateGrid writes the result into the
 * window's FlexGrid while keeping the current symbol selected. For each row, RowValues computes
 * the current price and previous close once, and every column cell of that row draws on them.
 * GridNumber formats numbers by mask, rounding fifteen significant digits half away from zero.
 * Stored quote times are rewritten as "dd Mon yyyy hh:mm".
 */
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
#include <cstdio>
#include <cstring>
#include <optional>

namespace rk {

const QStringList& ColumnVocabulary()
{
    static const QStringList names{"Current", "Change", "Chg %", "Volume", "Bid", "Ask",
                                   "High", "Low", "Date/Time", "Open", "Prv Cls"};
    return names;
}

QString DefaultColumnPositions() { return "Current,Change,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls"; }
QString DefaultColumnWidths() { return "945,765,705,945,945,945,945,945,1515,945,945"; }

// Always returns exactly eleven names. If the list is short, its last piece is repeated, so
// "Current,Change" yields Current followed by ten Change. Pieces beyond the eleventh are dropped.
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

QString GridMaskText(GridMask m)
{
    switch (m) {
    case GridMask::Price8: return "###.########";
    case GridMask::Price5: return "#####.#####";
    case GridMask::Change5: return "###.0####";
    case GridMask::Change8: return "###.0#######";
    case GridMask::Whole: return "#########";
    case GridMask::Percent: return "Percent";
    }
    return {};
}

QString GridNumber(double v, GridMask m)
{
    if (!std::isfinite(v)) return {};
    int minDec = 0, maxDec = 0, minInt = 0;
    bool point = true, percent = false;
    switch (m) {
    case GridMask::Price8: maxDec = 8; break;
    case GridMask::Price5: maxDec = 5; break;
    case GridMask::Change5: minDec = 1; maxDec = 5; break;
    case GridMask::Change8: minDec = 1; maxDec = 8; break;
    case GridMask::Whole: point = false; break;
    case GridMask::Percent: minInt = 1; minDec = maxDec = 2; percent = true; break;
    }
    // The value as fifteen significant decimal digits: 0.<digits> x 10^exp.
    char digits[32] = {};
    int nd = 0, exp = 0;
    const double a = std::fabs(v) * (percent ? 100.0 : 1.0);
    if (a != 0) {
        char buf[40];
        // "%.14e" prints one digit, a point and fourteen more digits, which is fifteen significant
        // digits. The exponent is stored one higher so that the value reads 0.<digits> x 10^exp.
        // For example, 1.23456789 gives digits "123456789" with exp 1.
        std::snprintf(buf, sizeof buf, "%.14e", a);
        digits[nd++] = buf[0];
        const char* e = std::strchr(buf, 'e');
        for (const char* p = buf + 2; p < e; ++p) digits[nd++] = *p;
        exp = std::atoi(e + 1) + 1;
        while (nd > 0 && digits[nd - 1] == '0') --nd;
    }
    // Round to maxDec places after the point, halves away from zero.
    const int keep = exp + maxDec;
    // keep counts the digits that survive. For 1.23456789 under Price5, keep is 6; digits[6] is
    // '7', so the digits round up to "123457", which prints as "1.23457".
    if (keep < nd) {
        // A negative keep means the first digit lies more than one place past maxDec, so the value
        // rounds to zero.
        if (keep < 0) {
            nd = 0;
        } else {
            const bool up = digits[keep] >= '5';
            nd = keep;
            if (up) {
                int i = keep - 1;
                while (i >= 0 && digits[i] == '9') digits[i--] = '0';
                if (i >= 0) {
                    ++digits[i];
                } else {
                    // Every kept digit was 9 and carried over, so a leading 1 is inserted and the
                    // exponent grows. For 0.999999 under Price5, the digits become "1" with exp 1,
                    // which prints as "1.".
                    std::memmove(digits + 1, digits, size_t(nd));
                    digits[0] = '1';
                    ++nd;
                    ++exp;
                }
            }
        }
        while (nd > 0 && digits[nd - 1] == '0') --nd;
        // With no digits left, exp is reset so that no integer digits are printed.
        if (nd == 0) exp = 0;
    }
    auto digitAt = [&](int pos) { return pos >= 0 && pos < nd ? digits[pos] : '0'; };
    char out[64];
    int n = 0;
    // The sign is taken from the unrounded value.
    if (v < 0) out[n++] = '-';
    // Pads with zeros only when the value has fewer integer digits than minInt.
    for (int i = std::max(exp, 0); i < minInt; ++i) out[n++] = '0';
    for (int i = 0; i < exp; ++i) out[n++] = digitAt(i);
    if (point) {
        out[n++] = '.';
        // last marks where the text may end: after the first minDec decimals, or after any later
        // non-zero digit.
        int last = n;
        for (int i = 0; i < maxDec; ++i) {
            out[n++] = digitAt(exp + i);
            if (i < minDec || out[n - 1] != '0') last = n;
        }
        n = last;
    }
    if (percent) out[n++] = '%';
    return QString::fromLatin1(out, n);
}

QString PlainNumberText(double v)
{
    // Uses fifteen significant digits with an upper-case exponent, which isExponent looks for;
    // 0.00001 becomes "1E-05".
    if (v == 0 || !std::isfinite(v)) return "0";
    QString t = QString::number(v, 'g', 15);
    t.replace('e', 'E');
    return t;
}

namespace {

bool isExponent(const QString& plain) { return plain.contains('E'); }

double num(const QVariant& v)
{
    // An empty or null field counts as 0. Otherwise the field is converted numerically, or read as
    // text through plat::val.
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok) return d;
    return plat::val(v.toString());
}

// The number a whole text spells (the texts here always spell one).
double textValue(const QString& t)
{
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok) return d;
    // Tries Qt's parser, then plat::toNumber, and finally plat::val.
    if (auto n = plat::toNumber(t)) return *n;
    return plat::val(t);
}

// The leading number of a text: optional sign, digits and a point.
double leadingNumber(const QString& t)
{
    // " -1.5abc" reads as -1.5. "abc", "-" and "-." read as 0, because at least one ASCII digit
    // must follow the sign.
    int i = 0;
    const int n = int(t.size());
    while (i < n && t[i].isSpace()) ++i;
    const int start = i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    const int digitsStart = i;
    bool any = false, pointSeen = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) any = true;
        else if (c == '.' && !pointSeen) pointSeen = true;
        else break;
    }
    if (!any || i == digitsStart) return 0;
    return t.mid(start, i - start).toDouble();
}

// Empty for zero or a negative value. Exponent forms are spelled out with the Price8 mask.
QString priceText(double v)   // "Bid", "Ask", "High", "Low"
{
    if (v == 0) return {};
    const QString plain = PlainNumberText(v);
    if (isExponent(plain)) return GridNumber(v, GridMask::Price8);
    if (v > 0) return plain;
    return {};
}

// kMonths is lowercase so it can match month names; kMonthNames gives the capitalised form used in
// output.
const QStringList kMonths{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "YYYY-MM-DD HH:MM[:SS]", the form the database stores, read without the general
// date reader; nullopt for any other form.
std::optional<QString> isoQuoteTime(const QString& t)
{
    const int n = int(t.size());
    // Only the fixed 16- or 19-character layouts qualify. A 'T' between date and time is accepted,
    // and any seconds are read but dropped from the output.
    if (n != 16 && n != 19) return std::nullopt;
    auto d = [&](int i) { return t[i].unicode() >= '0' && t[i].unicode() <= '9' ? t[i].unicode() - '0' : -1; };
    static const int digitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15};
    for (int i : digitsAt)
        if (d(i) < 0) return std::nullopt;
    if (t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') || t[13] != ':') return std::nullopt;
    if (n == 19 && (t[16] != ':' || d(17) < 0 || d(18) < 0)) return std::nullopt;
    const int year = d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3);
    const int month = d(5) * 10 + d(6), day = d(8) * 10 + d(9);
    const int hour = d(11) * 10 + d(12), minute = d(14) * 10 + d(15);
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59) return std::nullopt;
    char out[24];
    std::snprintf(out, sizeof out, "%02d %s %04d %02d:%02d", day, kMonthNames[month - 1], year, hour, minute);
    return QString::fromLatin1(out);
}

// Dates as the writers of Date_time store them: ISO, "dd/mmm/yyyy h:mm[AM|PM]",
// "dd-mmm-yyyy", numeric months; then a time with or without seconds and AM/PM.
std::optional<QDateTime> readQuoteTime(const QString& stored)
{
    // Dots become slashes so that dotted dates match the same pattern.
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
        // A four-digit first field means year, month, day.
        if (m.captured(1).length() == 4) {   // year first (ISO)
            year = a;
            month = mid.toInt();
            day = c;
        } else if (mid.at(0).isLetter()) {
            day = a;
            // An unknown month abbreviation gives index -1, so month becomes 0, the date is
            // invalid and the result is nullopt.
            month = int(kMonths.indexOf(mid.toLower())) + 1;
            year = c;
        } else {
            // A numeric month: month first, as the system's short date.
            month = a;
            day = mid.toInt();
            year = c;
        }
        // Two-digit years below 30 fall in the 2000s and the rest in the 1900s: 29 becomes 2029
        // and 30 becomes 1930.
        if (m.captured(3).length() <= 2 && m.captured(1).length() != 4) year += (year < 30 ? 2000 : 1900);
        const QDate d(year, month, day);
        if (!d.isValid()) return std::nullopt;
        int hh = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
        const int mm = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        const int ss = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        const QString ampm = m.captured(7).toUpper();
        // Converts the 12-hour clock: "1:00PM" becomes 13:00 and "12:05AM" becomes 0:05.
        if (ampm == "PM" && hh < 12) hh += 12;
        if (ampm == "AM" && hh == 12) hh = 0;
        const QTime tm(hh, mm, ss);
        if (!tm.isValid()) return std::nullopt;
        return QDateTime(d, tm);
    }
    // Any text the pattern does not match is passed to the platform's general date reader.
    return plat::toDateTime(stored);
}

} // namespace

QString QuoteTimeText(const QString& stored)
{
    // Blank text gives an empty cell; text that no reader understands is shown as stored.
    if (stored.trimmed().isEmpty()) return {};
    if (auto iso = isoQuoteTime(stored)) return *iso;
    if (auto dt = readQuoteTime(stored)) return plat::formatDate(*dt, "dd mmm yyyy hh:mm");
    return stored;
}

namespace {

// What the columns of one row share: the current price and the previous close.
struct RowValues {
    // Field 2 is the current price and field 6 the change, so the previous close is cur - chg; for
    // example, 10.5 and 0.25 give 10.25. prevValue is read back from prevText so that later
    // arithmetic uses the rounded figure that is displayed.
    explicit RowValues(const WatchQuote& q) : q(q)
    {
        cur = num(q[2]);
        chg = num(q[6]);
        const QString curPlain = PlainNumberText(cur);
        curText = isExponent(curPlain) ? GridNumber(cur, GridMask::Price8) : curPlain;
        const double prev = cur - chg;
        const QString prevPlain = PlainNumberText(prev);
        prevText = isExponent(prevPlain) ? GridNumber(prev, GridMask::Price5) : prevPlain;
        prevValue = textValue(prevText);
    }
    // A positive change is shown as stored. Otherwise the change is recomputed from the displayed
    // current price and previous close: current 10 with change -0.5 gives previous close 10.5 and
    // the cell "-.5".
    QString changeText() const
    {
        if (chg > 0) {
            const QString plain = PlainNumberText(chg);
            return isExponent(plain) ? GridNumber(chg, GridMask::Change5) : plain;
        }
        if (prevValue > 0) return GridNumber(textValue(curText) - prevValue, GridMask::Change8);
        return "0";
    }
    // A zero price or zero close shows "0.00%". With no stored percentage (field 14), or a stored
    // 0, the value is computed: 10 over 8 gives "25.00%". A stored text is kept, but its sign is
    // made to agree with the Change column.
    QString percentText() const
    {
        QString r;
        if (cur == 0 || prevValue == 0) {
            r = GridNumber(0, GridMask::Percent);
        } else {
            const QString stored = (q[14].isValid() && !q[14].isNull()) ? q[14].toString() : QString();
            const std::optional<double> storedNum = stored.isEmpty() ? std::nullopt : plat::toNumber(stored);
            if (stored.isEmpty() || (storedNum && *storedNum == 0)) {
                r = GridNumber(cur / prevValue - 1, GridMask::Percent);
            } else {
                r = stored;
                // A change cell of "-.5" reads as -0.5, so a stored "1.2" becomes "-1.2".
                const double lead = leadingNumber(changeText());
                if (lead < 0 && !r.startsWith('-')) r = "-" + r;
                else if (lead >= 0 && r.startsWith('-')) r = r.mid(1);
            }
        }
        // One "%" at the end, whether or not the stored text carried it.
        if (!r.endsWith('%')) r += '%';
        return r;
    }
    QString cell(const QString& column) const
    {
        // An unknown column name gives an empty cell.
        if (column == "Current") return curText;
        if (column == "Change") return changeText();
        if (column == "Chg %") return percentText();
        if (column == "Prv Cls") {
            QString t = GridNumber(prevValue, GridMask::Price8);
            // Whole closes come out of Price8 as "10.", so the bare point is removed.
            if (t.endsWith('.')) t.chop(1);
            return t;
        }
        if (column == "Volume") {
            const double v = num(q[10]);
            return v > 0 ? GridNumber(v, GridMask::Whole) : QString("0");
        }
        if (column == "Bid") return priceText(num(q[11]));
        if (column == "Ask") return priceText(num(q[12]));
        if (column == "High") return priceText(num(q[8]));
        if (column == "Low") return priceText(num(q[9]));
        if (column == "Date/Time") return QuoteTimeText(q[5].isValid() ? q[5].toString() : QString());
        if (column == "Open") {
            const double v = num(q[7]);
            // A zero open shows as an empty cell rather than a number.
            return v == 0 ? QString() : GridNumber(v, GridMask::Price8);
        }
        return {};
    }
    // Holds a reference to the quote, so a RowValues must not outlive the quote it was built from;
    // every caller here uses one within a single call.
    const WatchQuote& q;
    double cur = 0, chg = 0, prevValue = 0;
    QString curText, prevText;
};

} // namespace

QString PreviousCloseText(const WatchQuote& q) { return RowValues(q).prevText; }

QString WatchCellText(const QString& column, const WatchQuote& q) { return RowValues(q).cell(column); }

// Builds one RowValues per row and shares it across all of that row's cells.
QStringList WatchRowCells(const QStringList& names, const WatchQuote& q)
{
    const RowValues row(q);
    QStringList cells;
    cells.reserve(names.size());
    for (const QString& n : names) cells << row.cell(n);
    return cells;
}

bool IsRealtimeSymbol(const QString& symbol, const QString& realtimeSymbols)
{
    // The list must have a comma at each end, as in ",ABC,XYZ,"; otherwise its first and last
    // symbols never match. Matching is case-sensitive.
    return realtimeSymbols.contains("," + symbol + ",", Qt::CaseSensitive);
}

// ---------------------------------------------------------------- the query

GridQuery BuildGridQuery(const WatchGridView& v)
{
    GridQuery q;
    // Any view other than "M" lists a single portfolio, whose name is bound as the query
    // parameter.
    if (v.view != "M") {
        q.sql = "SELECT Watch.* FROM Watch INNER JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol "
                "INNER JOIN Portfolio ON Symbol.Ticker_symbol = Portfolio.Ticker_symbol "
                "INNER JOIN Portf ON Portfolio.PortfName = Portf.PortfolioName "
                "WHERE Portfolio.PortfName = ? ORDER BY Watch.Ticker_symbol";
        q.params << v.portfolio;
        return q;
    }
    // An "M" view with no region ticked falls back to the U.S. markets.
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
    // Removes the connector left after the last region that was added.
    if (sql.endsWith(" OR ")) sql.chop(4);
    sql += " ORDER BY Watch.Ticker_symbol";
    q.sql = sql;
    return q;
}

// The query sorts by symbol, so repeated symbols are adjacent and are dropped after their first
// occurrence. Symbols starting with "S." are skipped. Each kept row is the symbol followed by one
// text per column name.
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
        // The duplicate check runs before the realtime filter, so a filtered-out symbol still
        // suppresses its own repeats.
        if (!first && symbol == last) continue;   // one row per symbol (purchases repeat it)
        first = false;
        last = symbol;
        if (v.view == "M" && v.realtimeOnly && !IsRealtimeSymbol(symbol, v.realtimeSymbols)) continue;
        // The first seventeen fields overwrite the shared quote on every row, so no values carry
        // over from one row to the next.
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
    // names.indexOf is offset by one because grid column 0 holds the symbol; a missing column
    // gives -1 + 1 = 0.
    const int changePlace = int(names.indexOf("Change")) + 1;   // 0: no such column
    std::vector<GridRow> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        GridRow& g = out[r];
        const QStringList& t = rows[r];
        for (int c = 0; c < kGridCols; ++c) {
            g[size_t(c)].text = c < t.size() ? t[c] : QString();
            // Only the header row starts out bold.
            g[size_t(c)].bold = (r == 0);
        }
        if (IsRealtimeSymbol(g[0].text, v.realtimeSymbols)) g[0].bold = true;
        // With varyRowColor set, even rows, including header row 0, get the light shade; all other
        // rows use the system shade.
        const quint32 back = (v.varyRowColor && r % 2 == 0) ? kShadeLight : kShadeSystem;
        for (auto& cell : g) cell.back = back;
        // The whole row counts as a loss when the text of its Change cell starts with a negative
        // number.
        const bool negative = changePlace > 0 && leadingNumber(g[size_t(changePlace)].text) < 0;
        for (int c = 1; c < kGridCols; ++c) {
            GridCell& cell = g[size_t(c)];
            const QString& name = names[c - 1];
            // In a loss row, only Change and Chg % are red and bold; this also clears any bold set
            // above. Other rows keep their bold and become black.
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

// Row 0 is the supplied header and row 1 is left empty, matching the layout UpdateGrid keeps.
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
    // Does nothing when the watch window is not open.
    if (!f) return;
    FlexGrid* grid = f->MSFlexGrid1;

    const int oldRow = grid->row();
    // Rows 0 and 1 are headers, so a symbol is remembered only when a data row is current.
    const QString oldSymbol = oldRow >= 2 ? grid->textMatrix(oldRow, 0) : QString();
    // Drawing stays off until the grid is rebuilt and the selection restored.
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
    // Without a database, the grid keeps only its two header rows.
    if (gDB) data = ReadWatchRows(*gDB, v);
    for (auto& r : data) rows.push_back(std::move(r));
    const std::vector<GridRow> cells = DecorateGrid(rows, v);

    // Rows 0 and 1 keep their texts; their decoration is renewed, the data rows are rebuilt.
    grid->setGrid(cells);

    // The current row follows its symbol; a symbol no longer listed leaves row 0 current.
    int newRow = oldRow;
    // Searches the data rows for the previously current symbol.
    if (oldRow >= 2) {
        newRow = 0;
        for (int r = 2; r < grid->rows(); ++r)
            if (grid->textMatrix(r, 0) == oldSymbol) { newRow = r; break; }
    }
    // Guards against a kept header row index that no longer exists in a shorter grid.
    if (newRow >= grid->rows()) newRow = 0;
    grid->setCurrentCell(newRow, 0);
    grid->selectColumns(0, 9);
    grid->setRedraw(true);
}

} // namespace rk
