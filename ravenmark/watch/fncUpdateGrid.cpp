/*
 * Builds the watch grid's contents. A query chosen by the view (one portfolio, or a set of
 * markets) is read straight from SQLite into QuoteRow values. Each row's cells are then formatted
 * in the user's column order, colour and bold are applied, and the window's FlexGrid is filled.
 * Numbers are formatted by GridNumber, which rounds on decimal digits rather than on binary
 * doubles, and stored dates are normalised to "dd Mmm yyyy hh:mm". UpdateGrid is the entry point,
 * and it keeps the current symbol selected across a refill.
 */
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/FlexGrid.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/watch/frmRK.h"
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
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <string>

namespace rk {

// The eleven column names; QuoteColumnOf maps exactly these texts, and any other name gives an
// empty column.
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
    // Always yields eleven names. Once no comma is left, the last piece repeats in every remaining
    // slot, so "Current,Change" gives "Current" and then "Change" ten times; names past the
    // eleventh are dropped.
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
    // These mask texts are only used when GridNumber hands off to plat::formatNumber.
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
    // NaN and infinities give an empty text.
    if (!std::isfinite(v)) return {};
    // maxDec caps the decimals, minDec decimals are kept even when zero, and minInt forces leading
    // zeros before the point (Percent gets "0.xx"); point false writes no decimal part at all.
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
    double a = std::fabs(v);
    int shift = 0;   // places the point moves right after the digits are taken
    // A percent is formatted as its hundredfold: 0.0526 becomes 5.26 before the digits are taken.
    if (percent) {
        // A value whose hundredfold overflows moves its point by two places instead.
        if (std::isfinite(a * 100.0)) a *= 100.0;
        else shift = 2;
    }
    if (a != 0) {
        char buf[40];
        // "%.14e" gives one digit, a point, fourteen digits and the exponent. Example: 123.456
        // prints as "1.23456000000000e+02", which gives digits "123456" after the trailing zeros
        // are trimmed and exp 3.
        std::snprintf(buf, sizeof buf, "%.14e", a);
        const char* e = std::strchr(buf, 'e');
        if (!e) return {};
        digits[nd++] = buf[0];
        for (const char* p = buf + 2; p < e && nd < 16; ++p) digits[nd++] = *p;
        exp = std::atoi(e + 1) + 1 + shift;
        while (nd > 0 && digits[nd - 1] == '0') --nd;
    }
    // Round to maxDec places after the point, halves away from zero.
    const int keep = exp + maxDec;
    if (keep < nd) {
        // A first digit two or more places past the last kept decimal is below half a unit of it,
        // so the value rounds to nothing; at exactly one place past (keep 0) it can still round
        // up, as 0.000009 does to 0.00001 with five decimals.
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
                    std::memmove(digits + 1, digits, size_t(nd));
                    digits[0] = '1';
                    ++nd;
                    ++exp;
                }
            }
        }
        while (nd > 0 && digits[nd - 1] == '0') --nd;
        // A value rounded to nothing writes no integer digits, so zero with a price mask prints as
        // ".".
        if (nd == 0) exp = 0;
    }
    // The text: a sign, every integer digit (a double has at most 309, a percent 311),
    // the point, the decimals and "%". The buffer holds the widest of them; the check
    // below keeps it so whatever the masks become.
    char out[352];
    // Sign, integer digits, point, decimals and "%" must fit in out; otherwise the platform
    // formatter is used with the mask text.
    if (1 + std::max(exp, minInt) + 1 + maxDec + 1 > int(sizeof out))
        return plat::formatNumber(v, GridMaskText(m));
    auto digitAt = [&](int pos) { return pos >= 0 && pos < nd ? digits[pos] : '0'; };
    int n = 0;
    // The sign is taken from v, not from the rounded digits.
    if (v < 0) out[n++] = '-';
    // Leading zeros only when the value has fewer integer digits than minInt: a percent of 0.001
    // becomes 0.1 and prints "0.10%".
    for (int i = std::max(exp, 0); i < minInt; ++i) out[n++] = '0';
    // Integer positions past the significant digits are written as '0' by digitAt, so 1e20 prints
    // all its zeros.
    for (int i = 0; i < exp; ++i) out[n++] = digitAt(i);
    if (point) {
        out[n++] = '.';
        int last = n;
        for (int i = 0; i < maxDec; ++i) {
            out[n++] = digitAt(exp + i);
            // last marks where the text may end: the first minDec decimals always stay, later ones
            // only up to the last non-zero digit, so Change5 gives "2.0" for 2 and "1.5" for 1.5.
            if (i < minDec || out[n - 1] != '0') last = n;
        }
        n = last;
    }
    if (percent) out[n++] = '%';
    return QString::fromLatin1(out, n);
}

QString PlainNumberText(double v)
{
    // Fifteen significant digits in 'g' form, with the exponent letter upper-cased so isExponent
    // can spot values 'g' writes in scientific form (very large or very small); zero and
    // non-finite values give "0".
    if (v == 0 || !std::isfinite(v)) return "0";
    QString t = QString::number(v, 'g', 15);
    t.replace('e', 'E');
    return t;
}

namespace {

bool isExponent(const QString& plain) { return plain.contains('E'); }

double num(const QVariant& v)
{
    // Invalid or NULL is 0; a variant that converts to double is used directly, anything else is
    // read by plat::val from its text.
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
    // Plain C-locale parse first, then the platform number reader, then plat::val as the last
    // resort.
    const double d = t.toDouble(&ok);
    if (ok) return d;
    if (auto n = plat::toNumber(t)) return *n;
    return plat::val(t);
}

// The leading number of a text: optional sign, digits and a point.
double leadingNumber(const QString& t)
{
    // Skips leading blanks and reads an optional sign, ASCII digits and at most one point, needing
    // at least one digit: "-1.25%" gives -1.25, and "abc" or "-" gives 0.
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

QString priceText(double v)   // "Bid", "Ask", "High", "Low"
{
    // Zero is blank; the exponent test comes before the sign test, so a negative in exponent form
    // still gets a Price8 text while other negatives are blank.
    if (v == 0) return {};
    const QString plain = PlainNumberText(v);
    if (isExponent(plain)) return GridNumber(v, GridMask::Price8);
    if (v > 0) return plain;
    return {};
}

const QStringList kMonths{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "YYYY-MM-DD HH:MM[:SS]", the form the database stores, read without the general
// date reader; nullopt for any other form.
std::optional<QString> isoQuoteTime(const QString& t)
{
    const int n = int(t.size());
    // Only the 16- and 19-character forms qualify; digit positions and separators are checked one
    // by one, and a 'T' may stand for the space.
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
    // QDate rejects impossible days and months; seconds are checked to be digits only and are
    // dropped, so "YYYY-MM-DD HH:MM:SS" comes out as "DD Mmm YYYY HH:MM".
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59) return std::nullopt;
    char out[24];
    std::snprintf(out, sizeof out, "%02d %s %04d %02d:%02d", day, kMonthNames[month - 1], year, hour, minute);
    return QString::fromLatin1(out);
}

// Dates as the writers of Date_time store them: ISO, "dd/mmm/yyyy h:mm[AM|PM]",
// "dd-mmm-yyyy", numeric months; then a time with or without seconds and AM/PM.
std::optional<QDateTime> readQuoteTime(const QString& stored)
{
    QString t = stored.trimmed();
    // Dots become slashes so that dotted dates match the same pattern.
    t.replace('.', '/');
    static const QRegularExpression re(
        R"(^(\d{1,4})[/-]([A-Za-z]{3}|\d{1,2})[/-](\d{1,4})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)");
    const auto m = re.match(t);
    if (m.hasMatch()) {
        int a = m.captured(1).toInt();
        const QString mid = m.captured(2);
        int c = m.captured(3).toInt();
        int year = 0, month = 0, day = 0;
        // With a four-digit first field the month must be numeric; a month name there converts to
        // 0, so QDate rejects it and nullopt is returned.
        if (m.captured(1).length() == 4) {   // year first (ISO)
            year = a;
            month = mid.toInt();
            day = c;
        } else if (mid.at(0).isLetter()) {
            day = a;
            // Month names match case-insensitively on three letters; an unknown name gives month
            // 0, which QDate rejects.
            month = int(kMonths.indexOf(mid.toLower())) + 1;
            year = c;
        } else {
            // A numeric month: month first, as the system's short date.
            month = a;
            day = mid.toInt();
            year = c;
        }
        // Two-digit years, except where the year came first, are widened by plat::fullYear.
        if (m.captured(3).length() <= 2 && m.captured(1).length() != 4) year = plat::fullYear(year, 2);
        const QDate d(year, month, day);
        if (!d.isValid()) return std::nullopt;
        int hh = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
        const int mm = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        const int ss = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        const QString ampm = m.captured(7).toUpper();
        // 12 AM becomes hour 0 and PM adds 12 below 12; an hour past 23 is then rejected by QTime.
        if (ampm == "PM" && hh < 12) hh += 12;
        if (ampm == "AM" && hh == 12) hh = 0;
        const QTime tm(hh, mm, ss);
        if (!tm.isValid()) return std::nullopt;
        return QDateTime(d, tm);
    }
    // Text the pattern does not match goes to the platform reader as originally stored, untrimmed
    // and with its dots.
    return plat::toDateTime(stored);
}

} // namespace

QString QuoteTimeText(const QString& stored)
{
    // Blank stays blank, the ISO form takes the fast path, other readable forms are reformatted,
    // and anything unreadable is shown as stored.
    if (stored.trimmed().isEmpty()) return {};
    if (auto iso = isoQuoteTime(stored)) return *iso;
    if (auto dt = readQuoteTime(stored)) return plat::formatDate(*dt, "dd mmm yyyy hh:mm");
    return stored;
}

namespace {

// A value the grid can compute with: an infinite value (the engine keeps no NaN)
// counts as no value, like NULL.
double finiteOr0(double d) { return std::isfinite(d) ? d : 0; }

// What the columns of one row share: the current price and the previous close.
struct RowValues {
    // Every cell of a row derives from the current price and the change. The previous close is
    // current minus change; it is formatted (Price5 when in exponent form) and then read back from
    // that text, so Change and Chg % use the same rounded figure. Example: current 10, change 0.5
    // gives previous close 9.5.
    explicit RowValues(const QuoteRow& q) : q(q)
    {
        cur = q.cur;
        chg = q.chg;
        const QString curPlain = PlainNumberText(cur);
        curText = isExponent(curPlain) ? GridNumber(cur, GridMask::Price8) : curPlain;
        // A previous close beyond the range of a double reads as none (0).
        const double prev = finiteOr0(cur - chg);
        const QString prevPlain = PlainNumberText(prev);
        prevText = isExponent(prevPlain) ? GridNumber(prev, GridMask::Price5) : prevPlain;
        prevValue = textValue(prevText);
    }
    QString changeText() const
    {
        // A positive stored change is shown as stored. A zero or negative one is recomputed as
        // current minus previous close when that close is positive: current 10 and change -0.25
        // give close 10.25 and the text "-.25".
        if (chg > 0) {
            const QString plain = PlainNumberText(chg);
            return isExponent(plain) ? GridNumber(chg, GridMask::Change5) : plain;
        }
        if (prevValue > 0) return GridNumber(textValue(curText) - prevValue, GridMask::Change8);
        // Reached only when the previous close is zero or negative.
        return "0";
    }
    QString percentText(const QString& change) const
    {
        QString r;
        // A zero price or close gives "0.00%". A stored percent that is present and not zero is
        // shown, its sign forced to that of the change text; a stored text the number reader
        // cannot read is also shown as is. Otherwise the percent is computed: 10 over 9.5 gives
        // "5.26%".
        if (cur == 0 || prevValue == 0) {
            r = GridNumber(0, GridMask::Percent);
        } else {
            const QString& stored = q.changePercent;
            const std::optional<double> storedNum =
                q.changePercentNull || stored.isEmpty() ? std::nullopt : plat::toNumber(stored);
            if (q.changePercentNull || stored.isEmpty() || (storedNum && *storedNum == 0)) {
                r = GridNumber(cur / prevValue - 1, GridMask::Percent);
            } else {
                r = stored;
                const double lead = leadingNumber(change);
                if (lead < 0 && !r.startsWith('-')) r = "-" + r;
                else if (lead >= 0 && r.startsWith('-')) r = r.mid(1);
            }
        }
        // One "%" at the end, whether or not the stored text carried it.
        if (!r.endsWith('%')) r += '%';
        return r;
    }
    QString cell(QuoteColumn column) const
    {
        switch (column) {
        case QuoteColumn::Current: return curText;
        case QuoteColumn::Change: return changeText();
        case QuoteColumn::ChgPct: return percentText(changeText());
        case QuoteColumn::PrvCls: {
            QString t = GridNumber(prevValue, GridMask::Price8);
            // Price8 leaves a bare point on a whole number ("10." for 10, "." for 0), which is cut
            // here.
            if (t.endsWith('.')) t.chop(1);
            return t;
        }
        // Zero or negative volume shows "0"; the Whole mask writes no point.
        case QuoteColumn::Volume: return q.volume > 0 ? GridNumber(q.volume, GridMask::Whole) : QString("0");
        case QuoteColumn::Bid: return priceText(q.bid);
        case QuoteColumn::Ask: return priceText(q.ask);
        case QuoteColumn::High: return priceText(q.high);
        case QuoteColumn::Low: return priceText(q.low);
        case QuoteColumn::DateTime: return QuoteTimeText(q.dateTime);
        case QuoteColumn::Open: return q.open == 0 ? QString() : GridNumber(q.open, GridMask::Price8);
        case QuoteColumn::None: break;
        }
        return {};
    }
    const QuoteRow& q;
    double cur = 0, chg = 0, prevValue = 0;
    QString curText, prevText;
};

} // namespace

// The Watch.* column indices (0 symbol, 2 current, 5 date/time, 6 change, 7 to 12 open, high, low,
// volume, bid, ask, 14 change percent) must match those ReadQuoteRows reads.
QuoteRow QuoteRowFrom(const WatchQuote& q)
{
    QuoteRow r;
    r.symbol = q[0].isValid() ? q[0].toString() : QString();
    r.cur = finiteOr0(num(q[2]));
    r.chg = finiteOr0(num(q[6]));
    r.open = finiteOr0(num(q[7]));
    r.high = finiteOr0(num(q[8]));
    r.low = finiteOr0(num(q[9]));
    r.volume = finiteOr0(num(q[10]));
    r.bid = finiteOr0(num(q[11]));
    r.ask = finiteOr0(num(q[12]));
    r.dateTime = q[5].isValid() ? q[5].toString() : QString();
    r.changePercentNull = !q[14].isValid() || q[14].isNull();
    if (!r.changePercentNull) r.changePercent = q[14].toString();
    return r;
}

QuoteColumn QuoteColumnOf(const QString& name)
{
    static const std::pair<const char*, QuoteColumn> kNames[] = {
        {"Current", QuoteColumn::Current}, {"Change", QuoteColumn::Change},   {"Chg %", QuoteColumn::ChgPct},
        {"Volume", QuoteColumn::Volume},   {"Bid", QuoteColumn::Bid},         {"Ask", QuoteColumn::Ask},
        {"High", QuoteColumn::High},       {"Low", QuoteColumn::Low},         {"Date/Time", QuoteColumn::DateTime},
        {"Open", QuoteColumn::Open},       {"Prv Cls", QuoteColumn::PrvCls},
    };
    for (const auto& [text, column] : kNames)
        if (name == QLatin1String(text)) return column;
    return QuoteColumn::None;
}

std::vector<QuoteColumn> QuoteColumnsOf(const QStringList& names)
{
    std::vector<QuoteColumn> out;
    out.reserve(size_t(names.size()));
    for (const QString& n : names) out.push_back(QuoteColumnOf(n));
    return out;
}

// out must have room for one text per entry of columns, in the same order.
void QuoteRowCells(const QuoteRow& q, const std::vector<QuoteColumn>& columns, QString* out)
{
    const RowValues row(q);
    // "Change" and "Chg %" share the change text: made once.
    QString change;
    bool changeMade = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const QuoteColumn c = columns[i];
        if (c == QuoteColumn::Change || c == QuoteColumn::ChgPct) {
            if (!changeMade) {
                change = row.changeText();
                changeMade = true;
            }
            out[i] = c == QuoteColumn::Change ? change : row.percentText(change);
        } else {
            out[i] = row.cell(c);
        }
    }
}

// Convenience forms that take a variant row and build a QuoteRow each time they are called.
QString PreviousCloseText(const WatchQuote& q)
{
    const QuoteRow r = QuoteRowFrom(q);
    return RowValues(r).prevText;
}

QString WatchCellText(const QString& column, const WatchQuote& q)
{
    const QuoteRow r = QuoteRowFrom(q);
    return RowValues(r).cell(QuoteColumnOf(column));
}

QStringList WatchRowCells(const QStringList& names, const WatchQuote& q)
{
    const QuoteRow r = QuoteRowFrom(q);
    std::vector<QString> cells(size_t(names.size()));
    QuoteRowCells(r, QuoteColumnsOf(names), cells.data());
    return QStringList(cells.begin(), cells.end());
}

// A substring test for ",SYM,": the first symbol is preceded by the comma after the count, so it
// matches like the others, and the case must match.
bool IsRealtimeSymbol(const QString& symbol, const QString& realtimeSymbols)
{
    return realtimeSymbols.contains("," + symbol + ",", Qt::CaseSensitive);
}

// ---------------------------------------------------------------- the query

GridQuery BuildGridQuery(const WatchGridView& v)
{
    GridQuery q;
    // Any view other than "M" shows one portfolio. The join gives a row per purchase, and sorting
    // by symbol keeps those rows adjacent for the de-duplication in ReadQuoteRows.
    if (v.view != "M") {
        q.sql = "SELECT Watch.* FROM Watch INNER JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol "
                "INNER JOIN Portfolio ON Symbol.Ticker_symbol = Portfolio.Ticker_symbol "
                "INNER JOIN Portf ON Portfolio.PortfName = Portf.PortfolioName "
                "WHERE Portfolio.PortfName = ? ORDER BY Watch.Ticker_symbol";
        q.params << v.portfolio;
        return q;
    }
    // A market view with no region ticked shows the U.S. markets.
    const bool noRegion = !v.stocks && !v.asx && !v.canada && !v.london && !v.mutuals;
    // Watch is walked in its key order and each row's Symbol found by its key: the rows
    // come out in the order the grid wants, with no sort (the planner would otherwise
    // pick the markets through Symbol's market index and sort what it found).
    QString sql = "SELECT Watch.* FROM Watch CROSS JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol WHERE ";
    if (v.stocks || noRegion)
        sql += "Symbol.Market_symbol = 'NYSE' OR Symbol.Market_symbol = 'NASDAQ' OR Symbol.Market_symbol = 'OTC' "
               "OR Symbol.Market_symbol = 'AMEX' OR ";
    if (v.mutuals) sql += "Symbol.Market_symbol = 'MUTUAL' OR ";
    if (v.asx) sql += "Symbol.Market_symbol = 'ASX' OR Symbol.Market_symbol = 'NEWZEALAND'";
    if (v.canada)
        sql += "Symbol.Market_symbol = 'TORONTO' OR Symbol.Market_symbol = 'MONTREAL' "
               "OR Symbol.Market_symbol = 'VANCOUVER' OR ";
    if (v.london) sql += "Symbol.Market_symbol = 'LONDON' OR ";
    // Drops the last trailing " OR " left by the clauses.
    if (sql.endsWith(" OR ")) sql.chop(4);
    sql += " ORDER BY Watch.Ticker_symbol";
    q.sql = sql;
    return q;
}

namespace {

// The statement of the fill, read column by column from the engine: a value is
// turned into a number or a text once, with no row of variants in between.
class GridStatement {
public:
    // Prepares on the engine handle behind plat::Database. Doubles and ints are bound as numbers,
    // NULL as NULL, and everything else as UTF-8 text copied by SQLite (SQLITE_TRANSIENT), so the
    // temporary byte array may go. A failing prepare, bind or step throws plat::DbError with the
    // engine's message.
    GridStatement(plat::Database& db, const GridQuery& q) : h_(db.raw().getHandle())
    {
        const QByteArray sql = q.sql.toUtf8();
        if (sqlite3_prepare_v2(h_, sql.constData(), int(sql.size()), &st_, nullptr) != SQLITE_OK) fail();
        for (int i = 0; i < q.params.size(); ++i) {
            const QVariant& p = q.params[i];
            int rc;
            switch (p.typeId()) {
            case QMetaType::Double: rc = sqlite3_bind_double(st_, i + 1, p.toDouble()); break;
            case QMetaType::Int:
            case QMetaType::LongLong: rc = sqlite3_bind_int64(st_, i + 1, p.toLongLong()); break;
            default:
                if (p.isNull()) {
                    rc = sqlite3_bind_null(st_, i + 1);
                } else {
                    const QByteArray t = p.toString().toUtf8();
                    rc = sqlite3_bind_text(st_, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                }
            }
            if (rc != SQLITE_OK) fail();
        }
    }
    ~GridStatement() { sqlite3_finalize(st_); }
    GridStatement(const GridStatement&) = delete;
    GridStatement& operator=(const GridStatement&) = delete;

    // True for each row and false at the end; any other step result throws.
    bool next()
    {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    // The pointer stays valid only until the next step; NULL reads as "" with length 0.
    const char* bytes(int i, int& n) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        n = p ? sqlite3_column_bytes(st_, i) : 0;
        return p ? p : "";
    }
    // A number column: numbers as they are, a text as the grid reads one, NULL as 0.
    double number(int i) const
    {
        switch (sqlite3_column_type(st_, i)) {
        case SQLITE_FLOAT:
        // Stored numbers are used directly, with infinities as 0; texts are read the way num reads
        // them.
        case SQLITE_INTEGER: return finiteOr0(sqlite3_column_double(st_, i));
        case SQLITE_NULL: return 0;
        default: return finiteOr0(num(QVariant(text(i))));
        }
    }
    bool isNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    // A text column: texts as stored, a number as its text.
    QString text(int i) const
    {
        switch (sqlite3_column_type(st_, i)) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return QString::number(sqlite3_column_int64(st_, i));
        // A float becomes its QVariant text.
        case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st_, i)).toString();
        default: {
            int n = 0;
            const char* p = bytes(i, n);
            return QString::fromUtf8(p, n);
        }
        }
    }

private:
    [[noreturn]] void fail() const { throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h_))); }
    sqlite3* h_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace

std::vector<QuoteRow> ReadQuoteRows(plat::Database& db, const WatchGridView& v)
{
    GridStatement st(db, BuildGridQuery(v));
    // The realtime filter applies only in market views.
    const bool realtimeOnly = v.view == "M" && v.realtimeOnly;
    std::vector<QuoteRow> rows;
    // A watch list changes little from one fill to the next: room for the last count.
    static size_t lastCount = 0;
    rows.reserve(lastCount + lastCount / 8 + 16);
    std::string last;
    bool first = true;
    while (st.next()) {
        int n = 0;
        const char* symbol = st.bytes(0, n);
        // Symbols starting "S." are skipped before the duplicate check and are not remembered as
        // the last symbol.
        if (n >= 2 && symbol[0] == 'S' && symbol[1] == '.') continue;   // system rows
        // One row per symbol (a portfolio lists a symbol once per purchase).
        if (!first && size_t(n) == last.size() && std::memcmp(symbol, last.data(), size_t(n)) == 0) continue;
        first = false;
        last.assign(symbol, size_t(n));
        QuoteRow r;
        r.symbol = QString::fromUtf8(symbol, n);
        // Rejected rows still update last, so later duplicates of a filtered symbol are skipped
        // too.
        if (realtimeOnly && !IsRealtimeSymbol(r.symbol, v.realtimeSymbols)) continue;
        r.cur = st.number(2);
        r.chg = st.number(6);
        r.open = st.number(7);
        r.high = st.number(8);
        r.low = st.number(9);
        r.volume = st.number(10);
        r.bid = st.number(11);
        r.ask = st.number(12);
        r.dateTime = st.text(5);
        r.changePercentNull = st.isNull(14);
        if (!r.changePercentNull) r.changePercent = st.text(14);
        rows.push_back(std::move(r));
    }
    lastCount = rows.size();
    return rows;
}

std::vector<QStringList> ReadWatchRows(plat::Database& db, const WatchGridView& v)
{
    // Column kinds are worked out once for the whole fill.
    const std::vector<QuoteColumn> columns = QuoteColumnsOf(ColumnNames(v.columnPositions));
    std::vector<QStringList> rows;
    std::vector<QString> cells(columns.size());
    for (const QuoteRow& q : ReadQuoteRows(db, v)) {
        QuoteRowCells(q, columns, cells.data());
        QStringList row;
        row.reserve(kGridCols);
        row << q.symbol;
        // Cells are moved out and the buffer is refilled for each row, because QuoteRowCells
        // assigns every entry again.
        for (QString& c : cells) row << std::move(c);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---------------------------------------------------------------- decoration

GridDecoration::GridDecoration(const WatchGridView& v)
    : names(ColumnNames(v.columnPositions)), realtimeSymbols(v.realtimeSymbols), varyRowColor(v.varyRowColor)
{
    // The grid column of "Change", one past its place among the names because column 0 holds the
    // symbol; 0 when the column is not shown.
    changePlace = int(names.indexOf("Change")) + 1;
}

void DecorateRow(GridRow& g, int r, const GridDecoration& d)
{
    // Row 0, the header, is all bold; other rows start plain.
    for (GridCell& cell : g) cell.bold = (r == 0);
    if (IsRealtimeSymbol(g[0].text, d.realtimeSymbols)) g[0].bold = true;
    // With varying colours on, even rows get the light shade and odd rows the system colour.
    const quint32 back = (d.varyRowColor && r % 2 == 0) ? kShadeLight : kShadeSystem;
    for (GridCell& cell : g) cell.back = back;
    // A data row is negative when its Change text starts with a number below zero; the header's
    // "Change" reads as 0, so it never counts.
    const bool negative = d.changePlace > 0 && leadingNumber(g[size_t(d.changePlace)].text) < 0;
    for (int c = 1; c < kGridCols; ++c) {
        GridCell& cell = g[size_t(c)];
        if (negative) {
            // Indexing by c - 1 relies on ColumnNames always giving eleven names.
            const QString& name = d.names[c - 1];
            const bool marked = name == QLatin1String("Change") || name == QLatin1String("Chg %");
            // In a negative row, Change and Chg % turn red and bold while every other data cell is
            // black and not bold.
            cell.fore = marked ? kColorRed : kColorBlack;
            cell.bold = marked;
        } else {
            cell.fore = kColorBlack;
        }
    }
}

std::vector<GridRow> DecorateGrid(const std::vector<QStringList>& rows, const WatchGridView& v)
{
    const GridDecoration d(v);
    std::vector<GridRow> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        GridRow& g = out[r];
        const QStringList& t = rows[r];
        // Missing texts become empty cells, so short rows such as the blank row 1 fill the full
        // width.
        for (int c = 0; c < kGridCols; ++c) g[size_t(c)].text = c < t.size() ? t[c] : QString();
        DecorateRow(g, int(r), d);
    }
    return out;
}

std::vector<GridRow> ComputeWatchGrid(plat::Database& db, const WatchGridView& v, const QStringList& header)
{
    std::vector<QStringList> rows;
    // Row 0 is the header and row 1 stays blank; data starts at row 2, which is why UpdateGrid
    // treats only rows from 2 on as symbols.
    rows.push_back(header);
    rows.push_back(QStringList());
    for (auto& r : ReadWatchRows(db, v)) rows.push_back(std::move(r));
    return DecorateGrid(rows, v);
}

// ---------------------------------------------------------------- the window

void UpdateGrid()
{
    frmRK* f = frmRK::open();
    // Nothing is done when the watch window is not open.
    if (!f) return;
    FlexGrid* grid = f->MSFlexGrid1;

    const int oldRow = grid->row();
    // Only rows from 2 on hold symbols, so only they are remembered.
    const QString oldSymbol = oldRow >= 2 ? grid->textMatrix(oldRow, 0) : QString();
    grid->setRedraw(false);
    // The redraw comes back however the fill ends.
    struct Redraw {
        FlexGrid* g;
        ~Redraw() { g->setRedraw(true); }
    } redraw{grid};

    WatchGridView v = f->gridView();
    if (v.view == "M" && !v.stocks && !v.asx && !v.canada && !v.london && !v.mutuals) {
        f->chkStocks->setChecked(true);   // runs the U.S. choice, which fills grid and panel itself
        // The view is read again so this fill uses the ticked U.S. choice.
        v = f->gridView();
    }

    std::vector<QuoteRow> data;
    // With no database the grid gets no data rows.
    if (gDB) data = ReadQuoteRows(*gDB, v);
    // Rows 0 and 1 keep their texts; their decoration is renewed, the data rows are rebuilt.
    grid->fill(std::move(data), v);

    // The current row follows its symbol; a symbol no longer listed leaves row 0 current.
    int newRow = oldRow;
    if (oldRow >= 2) newRow = grid->findSymbolRow(oldSymbol);
    // A row at or past the row count is treated as not found and falls back to row 0.
    if (newRow >= grid->rows()) newRow = 0;
    grid->setCurrentCell(newRow, 0);
    // The selection spans columns 0 to 9 of the current row.
    grid->selectColumns(0, 9);
}

} // namespace rk
