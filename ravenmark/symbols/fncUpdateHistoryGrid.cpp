/*
 * Reads one ticker's end-of-day rows from Detail, turns them into the History grid's cell texts,
 * and checks and stores the row the history editor sends back. Reads go through raw statements
 * straight into HistoryDay, whose date is copied into a fixed buffer. CheckHistoryRow turns the
 * editor's texts into an ISO date and five numbers, and StoreHistoryRow takes only a check that
 * came back ok. Storing runs in one transaction: an update of the stored day when one is named,
 * otherwise an insert after a same-day count. UpdateHistoryGrid refills the open properties
 * window's grid and takes the analysis range from what the fill returns.
 */
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/HistoryGrid.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "platform/Forms.h"
#include <QLineEdit>
#include <QLocale>
#include <SQLiteCpp/Database.h>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace rk {

namespace {

// The history is the largest thing the window reads: it comes straight from the
// engine, so no value goes through a variant on its way to the grid.
using HistoryStmt = plat::RawStatement;

// A column's text into a fixed buffer, cut to its size, always terminated.
void copyText(const HistoryStmt& s, int c, char* out, size_t size)
{
    // When p is null the length is 0, so out becomes empty; otherwise at most size - 1 bytes are
    // kept, e.g. a 25-byte text in a 20-byte buffer keeps 19 bytes plus the terminator.
    int n = 0;
    const char* p = s.utf8(c, &n);
    const size_t len = p ? std::min(size_t(n), size - 1) : 0;
    if (len) std::memcpy(out, p, len);
    out[len] = 0;
}

HistoryDay readDay(const HistoryStmt& s)
{
    // Column 0 is the date and 1 to 5 are Open, High, Low, Close and Volume, the order of every
    // SELECT in this file; kNoValue (NaN) is passed for each number, and the text functions below
    // show NaN as empty.
    HistoryDay d;
    copyText(s, 0, d.isoText, sizeof d.isoText);
    d.open = s.number(1, kNoValue);
    d.high = s.number(2, kNoValue);
    d.low = s.number(3, kNoValue);
    d.close = s.number(4, kNoValue);
    d.volume = s.number(5, kNoValue);
    return d;
}

} // namespace

std::vector<HistoryDay> ReadHistoryDays(plat::Database& db, const QString& ticker, const QString& beforeIso,
                                        int limit)
{
    std::vector<HistoryDay> out;
    // A zero or negative limit returns an empty list without running a query.
    if (limit <= 0) return out;
    // The (Ticker_symbol, Transaction_date) key serves both the order and the window.
    HistoryStmt s(db, beforeIso.isEmpty()
                          ? "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE Ticker_symbol = ?1 "
                            "ORDER BY Transaction_date DESC LIMIT ?2"
                          : "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE Ticker_symbol = ?1 "
                            "AND Transaction_date < ?3 ORDER BY Transaction_date DESC LIMIT ?2");
    // ?2 is bound before ?3 because numbered parameters bind by number, not by where they appear
    // in the text; ?3 is bound only when the second statement, the one that contains it, was
    // chosen.
    s.bind(1, ticker);
    s.bind(2, limit);
    if (!beforeIso.isEmpty()) s.bind(3, beforeIso);
    // The reservation is capped at 4096, so a very large limit does not allocate all of it up
    // front; e.g. a limit of 100000 reserves 4096 and the vector grows past that as needed.
    out.reserve(size_t(std::min(limit, 4096)));
    while (s.step()) out.push_back(readDay(s));
    return out;
}

QString OldestHistoryDate(plat::Database& db, const QString& ticker)
{
    // Ascending order with LIMIT 1 gives the oldest day; no row gives an empty string.
    HistoryStmt s(db, "SELECT Transaction_date FROM Detail WHERE Ticker_symbol = ?1 ORDER BY Transaction_date LIMIT 1");
    s.bind(1, ticker);
    return s.step() ? s.text(0) : QString();
}

std::optional<HistoryDay> FindHistoryDay(plat::Database& db, const QString& ticker, const QString& isoDay)
{
    // The second test matches a row stored with a time part when isoDay gives only the day; when
    // several rows match, the earliest stored text is taken.
    HistoryStmt s(db, "SELECT Transaction_date, Open, High, Low, Close, Volume FROM Detail WHERE Ticker_symbol = ?1 "
                      "AND (Transaction_date = ?2 OR date(Transaction_date) = date(?2)) ORDER BY Transaction_date LIMIT 1");
    s.bind(1, ticker);
    s.bind(2, isoDay);
    if (!s.step()) return std::nullopt;
    return readDay(s);
}

// ---- Cell texts ------------------------------------------------------------------------

QString HistoryHeader(int column)
{
    static const char* const names[] = {"Date", "Open", "High", "Low", "Close", "Volume"};
    // Any column outside 0..HistColumnCount-1 gets an empty header.
    return column >= 0 && column < HistColumnCount ? QString::fromLatin1(names[column]) : QString();
}

QString HistoryDateText(const QString& iso)
{
    // The stored form is YYYY-MM-DD[ HH:MM:SS]; read it without the general parser.
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-') {
        // A month of 13 gives an invalid QDate, so it falls through to the general parser; if that
        // also fails, the stored text comes back unchanged.
        const QDate d(iso.left(4).toInt(), iso.mid(5, 2).toInt(), iso.mid(8, 2).toInt());
        if (d.isValid()) return plat::formatDate(d, "dd mmm yyyy");
    }
    auto dt = plat::toDateTime(iso);
    return dt ? plat::formatDate(dt->date(), "dd mmm yyyy") : iso;
}

namespace {
QString numberText(double v, int precision)
{
    // NaN is a NULL column and shows empty; the v == 0 test also catches -0, which would otherwise
    // print as "-0".
    if (std::isnan(v)) return {};
    if (v == 0) return "0";
    QString s = QString::number(v, 'g', precision);
    const int e = s.indexOf('e');
    // The uppercase E is what HistoryPriceText looks for to choose another format.
    if (e >= 0) s[e] = 'E';   // 1.5e-05 -> 1.5E-05
    return s;
}
} // namespace

// An edit box shows the shortest text that reads back as the very same number, so a
// day applied unchanged stays as it was, written out without an exponent.
QString StoredNumberText(double v)
{
    if (std::isnan(v)) return {};
    if (v == 0) return "0";
    // FloatingPointShortest in fixed notation gives the fewest digits that parse back to the same
    // double, so 0.1 shows as "0.1", not as 17 digits.
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

QString HistoryPriceText(double v)
{
    // With 15 significant digits, 'g' uses an exponent for very small or very large values, e.g.
    // 1.5e-05 becomes "1.5E-05" and is then shown through "###.########" instead.
    const QString plain = numberText(v, 15);
    return plain.contains('E') ? plat::formatNumber(v, "###.########") : plain;
}

QString HistoryVolumeText(double v)
{
    if (std::isnan(v)) return {};
    return plat::formatNumber(v, "#########");
}

QString HistoryCellText(const HistoryDay& d, int column)
{
    switch (column) {
    case HistDate: {
        // The stored form, read straight from the row's characters.
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The buffer is zero-filled and always terminated, and the && chain stops at the first
        // failed test, so t[10] is read only when t[0] to t[9] are all present.
        const char* t = d.isoText;
        auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
        if (digit(t[0]) && digit(t[1]) && digit(t[2]) && digit(t[3]) && t[4] == '-' && digit(t[5]) && digit(t[6]) &&
            t[7] == '-' && digit(t[8]) && digit(t[9]) && (t[10] == 0 || t[10] == ' ')) {
            const int m = (t[5] - '0') * 10 + (t[6] - '0');
            if (m >= 1 && m <= 12) {
                // The day, the month name and the year are copied character by character into "DD
                // Mon YYYY", 11 characters plus the terminator, e.g. month digits "03" give "Mar".
                char out[12] = {t[8], t[9], ' ', months[m - 1][0], months[m - 1][1], months[m - 1][2], ' ',
                                t[0], t[1], t[2], t[3], 0};
                return QString::fromLatin1(out, 11);
            }
        }
        // A month of 00 or any other layout goes through the slower general path.
        return HistoryDateText(d.iso());
    }
    case HistOpen: return HistoryPriceText(d.open);
    case HistHigh: return HistoryPriceText(d.high);
    case HistLow: return HistoryPriceText(d.low);
    case HistClose: return HistoryPriceText(d.close);
    case HistVolume: return HistoryVolumeText(d.volume);
    default: return {};
    }
}

// ---- The history row editor ---------------------------------------------------------

HistoryRowCheck CheckHistoryRow(const HistoryRowInput& in, const QDate& today)
{
    HistoryRowCheck c;
    const QString dateText = in.date.trimmed();
    // The day of the row: a time alone names none.
    std::optional<QDate> day;
    // A plain "t" or "T" means today; any other text has to parse as a day.
    if (dateText == "t" || dateText == "T") day = today;
    else day = plat::toDay(dateText);
    if (!day || !day->isValid()) {
        c.message = "Must be a valid date.";
        c.title = "Edit";
        c.control = "txtDate";
        return c;
    }
    c.isoDate = plat::isoDate(*day);
    struct Box { const QString* text; double* value; const char* control; };
    const Box boxes[] = {{&in.open, &c.open, "txtOpen"},   {&in.high, &c.high, "txtHigh"},
                         {&in.low, &c.low, "txtLow"},      {&in.close, &c.close, "txtClose"},
                         {&in.volume, &c.volume, "txtVolume"}};
    // The boxes are checked in the order Open, High, Low, Close, Volume, and the first one that
    // fails is reported; infinities and NaN count as not numeric.
    for (const Box& b : boxes) {
        auto v = plat::toNumber(*b.text);
        if (!v || !std::isfinite(*v)) {
            c.message = "Must be numeric.";
            c.title = "Edit";
            c.control = b.control;
            return c;
        }
        *b.value = *v;
    }
    // A zero close is refused only after every box has read as a number, and it uses the title
    // "History" where the format errors use "Edit".
    if (c.close == 0) {
        c.message = "Closing price can not be zero";
        c.title = "History";
        c.control = "txtClose";
        return c;
    }
    c.ok = true;
    return c;
}

QString DuplicateDayMessage(const QString& ticker, const QString& isoDate)
{
    return "The history of " + ticker + " already has a row for " + HistoryDateText(isoDate) +
           ".  Double click that row to change it.";
}

HistoryStoreOutcome StoreHistoryRow(plat::Database& db, const QString& ticker, const HistoryRowCheck& row,
                                    const QString& editIso)
{
    HistoryStoreOutcome out;
    if (!row.ok) {
        out.message = row.message;
        return out;
    }
    // The order High, Low, Open, Close, Volume matches both the SET list of the UPDATE and the
    // INSERT columns after ticker and date, so changing any one of the three needs the others
    // changed to match.
    const QVariantList values{row.high, row.low, row.open, row.close, row.volume};
    try {
        plat::Transaction t(db);
        int changed = 0;
        // The update matches the exact stored text, time part included; zero changed rows (add
        // mode, or the edited row no longer exists) lead to the insert path with its duplicate
        // check.
        if (!editIso.isEmpty()) {
            changed = db.execute("UPDATE Detail SET High = ?, Low = ?, Open = ?, Close = ?, Volume = ? "
                                 "WHERE Ticker_symbol = ? AND Transaction_date = ?",
                                 values + QVariantList{ticker, editIso});
        }
        if (changed == 0) {
            // A day is one row, whatever time a loaded row may carry.
            if (db.scalar("SELECT COUNT(*) FROM Detail WHERE Ticker_symbol = ? AND date(Transaction_date) = ?",
                          {ticker, row.isoDate})
                    .toLongLong() > 0) {
                out.message = DuplicateDayMessage(ticker.toUpper(), row.isoDate);
                return out;
            }
            db.execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, High, Low, Open, Close, Volume) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       QVariantList{ticker, row.isoDate} + values);
        }
        t.commit();
        // A nonzero count means the UPDATE hit the row, so the outcome is Changed; otherwise the
        // row was inserted.
        out.result = changed ? HistoryStore::Changed : HistoryStore::Added;
    } catch (const plat::DbError& e) {
        // A duplicate key can still come from the database after the count, and it gets the same
        // message as the count's refusal.
        if (e.number == plat::dbErrDuplicateKey) out.message = DuplicateDayMessage(ticker.toUpper(), row.isoDate);
        else if (e.number == plat::dbErrRelatedRowMissing)
            out.message = "The history of " + ticker.toUpper() + " can not be saved: the symbol is not in the database.";
        else out.message = "The history row could not be saved: " + e.description;
    }
    return out;
}

void UpdateHistoryGrid()
{
    auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
    // With no open properties window or no database there is nothing to refill.
    if (!w || !gDB) return;
    const HistoryFillRange r = w->MSFlexGrid1->fill(gDB, w->txtSymbol->text());
    // The analysis range is set only when the fill returned a newest day, and each end only when
    // its text parses as a date.
    if (!r.newest.isEmpty()) {
        if (auto dt = plat::toDateTime(r.newest)) AnalysisSince = *dt;
        if (auto dt = plat::toDateTime(r.oldest)) AnalysisThrough = *dt;
    }
}

} // namespace rk
