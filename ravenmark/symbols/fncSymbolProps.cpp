/*
 * Reads a symbol's Symbol, Watch and Portfolio rows for the Symbol Properties window and lists the
 * markets, indexes and portfolios it offers. CheckApply validates the window's input first, and
 * its ApplyCheck carries the normalised alert numbers, date and purchase amounts that SaveApply
 * then stores in one transaction. The file also adds and removes watch rows, purchases, history
 * days and whole tickers, and every database refusal becomes a message through DbRefusalText.
 * After a successful save or delete, the realtime list is brought in line with the stored ticker.
 * The final functions format the positions figures from plain numbers.
 */
#include "ravenmark/symbols/fncSymbolProps.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <cmath>

namespace rk {

using plat::Database;
using plat::DbError;

namespace {
// Each code is wrapped in pipes at both ends, so it matches only as a whole "|CODE|": "NY" does
// not match NYSE.
const QString kMarketFilter = "|NYSE|NASDAQ|AMEX|OTC|TORONTO|MONTREAL|VANCOUVER|LONDON|ASX|NEWZEALAND|MUTUAL|";

QString numText(const QVariant& v)
{
    // A null field gives an empty text, a numeric one goes through PlainNumber, and anything else
    // keeps its raw string.
    if (!v.isValid() || v.isNull()) return {};
    bool ok = false;
    double d = v.toDouble(&ok);
    return ok ? PlainNumber(d) : v.toString();
}
} // namespace

// ---- Loading ------------------------------------------------------------------------

std::optional<SymbolRow> FindSymbol(Database& db, const QString& ticker)
{
    // An empty ticker returns nullopt without a query.
    if (ticker.isEmpty()) return std::nullopt;
    auto rs = db.openRecordset(
        "SELECT Ticker_symbol, Ticker_company, Market_symbol, Index_symbol FROM Symbol WHERE Ticker_symbol = ?",
        plat::RecordsetType::Snapshot, {ticker});
    if (rs->eof()) return std::nullopt;
    SymbolRow r;
    r.ticker = rs->field(0).toString();
    // The null flag is kept separately because toString turns a null company into an empty text,
    // which could not be told apart from a stored empty string.
    r.companyNull = rs->isNull(1);
    r.company = rs->field(1).toString();
    r.market = rs->field(2).toString();
    r.index = rs->field(3).toString();
    return r;
}

std::optional<WatchRow> FindWatch(Database& db, const QString& ticker)
{
    if (ticker.isEmpty()) return std::nullopt;
    auto rs = db.openRecordset("SELECT Ticker_symbol, Watch_disabled, Watch_high, Watch_low, Watch_volume, Email, "
                               "Current_price FROM Watch WHERE Ticker_symbol = ?",
                               plat::RecordsetType::Snapshot, {ticker});
    if (rs->eof()) return std::nullopt;
    WatchRow w;
    w.ticker = rs->field(0).toString();
    w.alertsOff = rs->field(1).toInt() != 0;
    // A high of 0 means no high alert, shown as 999; a missing one likewise.
    w.high = (rs->isNull(2) || rs->field(2).toDouble() == 0) ? QString("999") : numText(rs->field(2));
    // A missing low shows "0" and a missing volume "999999999", the same defaults that CheckApply
    // fills in for empty boxes.
    w.low = rs->isNull(3) ? QString("0") : numText(rs->field(3));
    w.volume = rs->isNull(4) ? QString("999999999") : numText(rs->field(4));
    w.email = rs->field(5).toInt() != 0;
    // currentPrice stays unset when the column is null.
    if (!rs->isNull(6)) w.currentPrice = rs->field(6).toDouble();
    return w;
}

std::vector<Purchase> LoadPurchases(Database& db, const QString& ticker)
{
    std::vector<Purchase> out;
    if (ticker.isEmpty()) return out;
    auto rs = db.openRecordset("SELECT rowid, Purchase_date, Purchase_shares, Purchase_price, Purchase_commission, "
                               "PortfName FROM Portfolio WHERE Ticker_symbol = ? "
                               "ORDER BY Purchase_date DESC, rowid",
                               plat::RecordsetType::Snapshot, {ticker});
    for (; !rs->eof(); rs->moveNext()) {
        Purchase p;
        p.rowid = rs->field(0).toLongLong();
        p.isoDate = rs->field(1).toString();
        p.shares = rs->field(2).toDouble();
        p.price = rs->field(3).toDouble();
        p.commission = rs->field(4).toDouble();
        p.portfolio = rs->field(5).toString();
        out.push_back(p);
    }
    return out;
}

QStringList OfferedMarkets(Database& db)
{
    QStringList out;
    auto rs = db.openRecordset("SELECT Market_symbol FROM Market ORDER BY rowid", plat::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        const QString code = rs->field(0).toString();
        // Markets come in table rowid order, and only those in the filter are offered.
        if (kMarketFilter.contains("|" + code + "|")) out << code;
    }
    return out;
}

QStringList OfferedIndexes(Database& db)
{
    // "NONE" is always offered first; SP500 is added only if the Index table has it.
    QStringList out{"NONE"};
    auto rs = db.openRecordset("SELECT Index_symbol FROM \"Index\" ORDER BY rowid", plat::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext())
        if (rs->field(0).toString() == "SP500") out << "SP500";
    return out;
}

QStringList PortfolioNames(Database& db)
{
    QStringList out;
    auto rs = db.openRecordset("SELECT PortfolioName FROM Portf ORDER BY rowid", plat::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) out << rs->field(0).toString();
    return out;
}

bool RealtimeAllowedForRow(const QString& ticker, const QString& market)
{
    // The "S." prefix test is case-sensitive; the MUTUAL comparison ignores case.
    return !ticker.startsWith("S.") && market.compare("MUTUAL", Qt::CaseInsensitive) != 0;
}

bool RealtimeAllowedForMarket(const QString& market)
{
    static const QStringList no{"MUTUAL", "LONDON", "TORONTO", "VANCOUVER", "MONTREAL"};
    // The market is upper-cased first, so "London" is refused like "LONDON".
    return !no.contains(market.toUpper());
}

QString AlertStatusText(const QString& ticker, bool watched, bool alertsOn)
{
    const QString t = ticker.toUpper();
    if (!watched) return t + " is currently NOT in Ravenmark.";
    return t + (alertsOn ? " is currently in Ravenmark and Alerts are enabled."
                         : " is currently in Ravenmark but Alerts are NOT enabled.");
}

// ---- Apply ----------------------------------------------------------------------------

QString MarketRuleMessage(const QString& market, const QString& ticker)
{
    // Both sides are upper-cased, so market "asx" with "a.bhp" passes. Markets not named here
    // impose no rule.
    const QString m = market.toUpper(), t = ticker.toUpper();
    if (m == "ASX" && !t.startsWith("A.")) return "ASX symbols must be prefixed with 'A.'";
    if (m == "NEWZEALAND" && !t.endsWith(".NZ")) return "NZSE symbols must have a suffix of '.NZ'";
    if (m == "TORONTO" && !t.endsWith(".TO")) return "Toronto symbols must have a suffix of '.TO'";
    if (m == "LONDON" && !t.endsWith(".L")) return "London symbols must have a suffix of '.L'";
    return {};
}

ApplyCheck CheckApply(const ApplyInput& in)
{
    ApplyCheck c;
    // Fills in the refusal and returns a copy of c, so each check can return it directly. The
    // title is set only for "Must be numeric" style failures.
    auto refuse = [&c](int tab, const QString& control, const QString& msg, const QString& title = {}) {
        c.ok = false;
        c.tab = tab;
        c.control = control;
        c.message = msg;
        c.title = title;
        return c;
    };

    // The purchase in edit.
    if (in.purchaseInEdit) {
        if (in.portfolio.trimmed().isEmpty())
            return refuse(TabPositions, "cmbPortfolio",
                          "You must select a Portfolio. Press the \"New Portfolio\" button if you need to create a "
                          "Portfolio.");
        auto sh = plat::toNumber(in.shares);
        // Blank or non-positive text gets the "greater than zero" message; unreadable text falls
        // through to the numeric message. For example, "0" is reported as not greater than zero
        // and "abc" as not numeric.
        if (in.shares.trimmed().isEmpty() || (sh && *sh <= 0))
            return refuse(TabPositions, "txtNumberOfShares", "Number of shares must be greater than zero.");
        if (!sh) return refuse(TabPositions, "txtNumberOfShares", "Number of shares: Must be numeric.", "Edit");
        auto pr = plat::toNumber(in.price);
        if (in.price.trimmed().isEmpty() || (pr && *pr <= 0))
            return refuse(TabPositions, "txtBuyPrice", "Buy price must be greater than zero.");
        if (!pr) return refuse(TabPositions, "txtBuyPrice", "Buy price: Must be numeric.", "Edit");
        // A blank commission counts as 0.
        std::optional<double> cm = in.commission.trimmed().isEmpty() ? 0.0 : plat::toNumber(in.commission);
        if (!cm) return refuse(TabPositions, "txtCommission", "Commission: Must be numeric.", "Edit");
        // A stored purchase without a readable date (the SQL window or an import can
        // leave one) keeps what it has while its date box stays empty; a date typed
        // must name a day.
        const QString date = in.date.trimmed();
        // keepDate applies only to a stored purchase (rowid > 0). A new purchase's empty text goes
        // through toDay like any other.
        if (date.isEmpty() && in.purchaseRowId > 0) {
            c.keepDate = true;
        } else {
            const auto day = plat::toDay(date);
            if (!day)
                return refuse(TabPositions, "txtDateOfPurchase", "Date of purchase: Must be a valid date.", "Edit");
            c.isoDate = plat::isoDate(*day);
        }
        c.shares = *sh;
        c.price = *pr;
        c.commission = *cm;
    }

    if (in.ticker.trimmed().isEmpty()) return refuse(TabCompany, "txtSymbol", "You must enter a symbol.");
    if (in.ticker.contains('\'') || in.ticker.contains(' '))
        return refuse(TabCompany, "txtSymbol", "A symbol cannot contain blanks or apostrophes.");
    if (in.market.isEmpty()) return refuse(TabCompany, "cmbMarket", "You must choose a Market.");
    // For example, market TORONTO with ticker "RY" is refused with the ".TO" suffix message, and
    // the focus goes to the symbol box.
    if (QString m = MarketRuleMessage(in.market, in.ticker); !m.isEmpty()) return refuse(TabCompany, "txtSymbol", m);

    // Alerts tab.
    c.high = in.high.trimmed();
    c.low = in.low.trimmed();
    c.volume = in.volume.trimmed();
    // The alert boxes are validated only when the symbol has a Watch row; otherwise their trimmed
    // texts pass through unchecked.
    if (in.hasWatch) {
        struct Box { QString* text; const char* control; const char* name; };
        const Box boxes[] = {{&c.high, "txtWatchPriceHigh", "High watch price"},
                             {&c.low, "txtWatchPriceLow", "Low watch price"},
                             {&c.volume, "txtVolume", "Watch volume"}};
        for (const Box& b : boxes) {
            // With alerts off, an empty box skips validation and gets its default below. With
            // alerts on, an empty box goes to CheckEditText like any other.
            if (!in.alertsOn && b.text->isEmpty()) continue;   // filled in below
            EditCheck e = CheckEditText(*b.text, EditNumber);
            if (!e.message.isEmpty())
                return refuse(TabAlerts, b.control, QString(b.name) + ": " + e.message, "Edit");
            *b.text = e.result;
        }
        // A high of "0" or an empty high becomes 999, matching how FindWatch shows a missing high.
        if (c.high == "0" || c.high.isEmpty()) c.high = "999";
        if (c.low.isEmpty()) c.low = "0";
        if (c.volume.isEmpty()) c.volume = "999999999";
        c.highV = plat::toNumber(c.high).value_or(0);
        c.lowV = plat::toNumber(c.low).value_or(0);
        c.volumeV = plat::toNumber(c.volume).value_or(0);
        // The order is tested only when both limits are nonzero: high 10 with low 12 is refused,
        // while any high with low 0 passes.
        if (c.highV != 0 && c.lowV != 0 && c.lowV >= c.highV)
            return refuse(TabAlerts, "txtWatchPriceHigh", "High watch price must be greater than low watch price.");
    }
    c.ok = true;
    return c;
}

QString DbRefusalText(int number, const QString& ticker, const QString& description)
{
    // Three known constraint errors get messages naming the ticker; any other number shows the
    // database's own description.
    switch (number) {
    case plat::dbErrDuplicateKey:
        return "The changes were not saved: a row for " + ticker + " already exists.";
    case plat::dbErrRelatedRowsExist:
        return "The changes were not saved: other rows still refer to " + ticker + ".";
    case plat::dbErrRelatedRowMissing:
        return "The changes were not saved: " + ticker +
               " needs a row it depends on first (a purchase needs a watch, a history day a symbol).";
    default:
        return "The changes were not saved: " + description;
    }
}

SaveOutcome SaveApply(Database& db, const ApplyInput& in, const ApplyCheck& chk, bool insertWatch)
{
    SaveOutcome out;
    // The ticker is trimmed and upper-cased, and every row below is written with this spelling.
    const QString t = in.ticker.trimmed().toUpper();
    try {
        plat::Transaction tx(db);
        // The Watch row is inserted first so that the alert update below finds it and a new
        // purchase's dependency on it is met.
        if (insertWatch)
            db.execute("INSERT INTO Watch (Ticker_symbol, Date_time) VALUES (?, '1998-01-01')", {t});
        // Symbol row: kept spelling of an existing row, new row in upper case.
        if (FindSymbol(db, t)) {
            db.execute("UPDATE Symbol SET Ticker_company = ?, Market_symbol = ?, Index_symbol = ? "
                       "WHERE Ticker_symbol = ?",
                       {in.company, in.market, in.index, t});
        } else {
            db.execute("INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, Index_symbol) "
                       "VALUES (?, ?, ?, ?)",
                       {t, in.company, in.market, in.index});
        }
        // Only the alert columns: the quote columns belong to the poll.
        if (in.hasWatch)
            db.execute("UPDATE Watch SET Watch_disabled = ?, Watch_high = ?, Watch_low = ?, Watch_volume = ? "
                       "WHERE Ticker_symbol = ?",
                       {in.alertsOn ? 0 : 1, chk.highV, chk.lowV, chk.volumeV, t});
        // Email is written only when the box changed, so an untouched box leaves the stored flag
        // alone.
        if (in.hasWatch && in.emailAlertsChanged)
            db.execute("UPDATE Watch SET Email = ? WHERE Ticker_symbol = ?", {in.emailAlerts ? 1 : 0, t});
        if (in.purchaseInEdit) {
            // A null date makes COALESCE keep the stored Purchase_date on update.
            const QVariant date = chk.keepDate ? QVariant() : QVariant(chk.isoDate);
            const QVariantList v{t, date, chk.shares, chk.price, chk.commission, in.portfolio.trimmed()};
            if (in.purchaseRowId > 0) {
                QVariantList p = v;
                p << in.purchaseRowId;
                // The update must hit exactly one row. Otherwise the thrown error rolls back every
                // earlier statement, and its description reaches the message through
                // DbRefusalText's default branch.
                if (db.execute("UPDATE Portfolio SET Ticker_symbol = ?, Purchase_date = COALESCE(?, Purchase_date), "
                               "Purchase_shares = ?, Purchase_price = ?, Purchase_commission = ?, PortfName = ? "
                               "WHERE rowid = ?",
                               p) != 1)
                    throw DbError(plat::dbErrRowDeleted, "the purchase was deleted meanwhile.");
                out.purchaseRowId = in.purchaseRowId;
            } else {
                db.execute("INSERT INTO Portfolio (Ticker_symbol, Purchase_date, Purchase_shares, Purchase_price, "
                           "Purchase_commission, PortfName) VALUES (?, ?, ?, ?, ?, ?)",
                           v);
                // Read inside the same transaction, right after the insert, this gives the new
                // purchase's rowid.
                out.purchaseRowId = db.scalar("SELECT last_insert_rowid()").toLongLong();
            }
        }
        // The commit comes before the realtime list is touched, so the list follows only rows that
        // were actually saved; a refused save leaves the list unchanged.
        tx.commit();
    } catch (const DbError& e) {
        out.message = DbRefusalText(e.number, t, e.description);
        return out;
    }
    // The realtime list and the address follow the saved rows.
    if (in.realtime) AddToRealtimeList(t);
    else DropFromRealtimeList(t);
    out.saved = true;
    return out;
}

// ---- Adds and deletes -----------------------------------------------------------------

SaveOutcome AddWatchRow(Database& db, const QString& ticker, const QString& high, const QString& low, bool alertsOn)
{
    SaveOutcome out;
    const QString t = ticker.trimmed().toUpper();
    try {
        // An unreadable low becomes 0 and an unreadable high 999. Alerts off is stored as
        // Watch_disabled = 1. The quote columns start at 0, Date_time at today, and the volume at
        // the same 999999999 default.
        db.execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, "
                   "Date_time, Price_change, Day_open, Day_high, Day_low, Day_volume, Watch_volume) "
                   "VALUES (?, ?, 0, ?, ?, ?, 0, 0, 0, 0, 0, 999999999)",
                   {t, plat::toNumber(low).value_or(0), alertsOn ? 0 : 1, plat::toNumber(high).value_or(999),
                    plat::isoDate(plat::now().date())});
        out.saved = true;
    } catch (const DbError& e) {
        // A duplicate key means the ticker is already watched, which gets its own message.
        out.message = e.number == plat::dbErrDuplicateKey ? t + " is already in Ravenmark."
                                                          : DbRefusalText(e.number, t, e.description);
    }
    return out;
}

QString HasPurchasesMessage(const QString& ticker)
{
    return "The symbol " + ticker + " is in your Portfolio.  You must delete the symbol from your Portfolio before "
                                    "deleting from Ravenmark.";
}

RemoveWatchResult RemoveWatchRow(Database& db, const QString& ticker, QString* message)
{
    const QString t = ticker.trimmed();
    try {
        // Purchases are counted first, so a watched symbol in a portfolio is refused before any
        // delete. The ticker is trimmed but not upper-cased for the queries.
        if (db.scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = ?", {t}).toLongLong() > 0) {
            if (message) *message = HasPurchasesMessage(t.toUpper());
            return RemoveWatchResult::HasPurchases;
        }
        db.execute("DELETE FROM Watch WHERE Ticker_symbol = ?", {t});
    } catch (const DbError& e) {
        if (message)
            *message = e.number == plat::dbErrRelatedRowsExist ? HasPurchasesMessage(t.toUpper())
                                                               : DbRefusalText(e.number, t, e.description);
        // A related-rows error from the delete is reported the same way as the count check.
        return e.number == plat::dbErrRelatedRowsExist ? RemoveWatchResult::HasPurchases : RemoveWatchResult::Failed;
    }
    DropFromRealtimeList(t.toUpper());
    return RemoveWatchResult::Removed;
}

bool DeleteWholeTicker(Database& db, const QString& ticker, QString* message)
{
    const QString t = ticker.trimmed();
    try {
        plat::Transaction tx(db);
        // Dependent rows go first and the Symbol row last, all in one transaction, so a refusal
        // from any table leaves every table untouched.
        for (const char* table : {"Portfolio", "Detail", "Watch", "WatchHistory", "Symbol"})
            db.execute(QString("DELETE FROM %1 WHERE Ticker_symbol = ?").arg(table), {t});
        tx.commit();
    } catch (const DbError& e) {
        if (message) *message = "Nothing was deleted: " + e.description;
        return false;
    }
    DropFromRealtimeList(t.toUpper());
    return true;
}

bool DeletePurchase(Database& db, qint64 rowid)
{
    try {
        // True only when exactly one purchase row was removed.
        return db.execute("DELETE FROM Portfolio WHERE rowid = ?", {rowid}) == 1;
    } catch (const DbError&) {
        return false;
    }
}

bool DeleteHistoryDay(Database& db, const QString& ticker, const QString& dateText)
{
    // Unparseable date text returns false without touching the database.
    const auto day = plat::toDay(dateText);
    if (!day) return false;
    try {
        // date() strips any time part of the stored value, so a stored date with a time still
        // matches its day.
        return db.execute("DELETE FROM Detail WHERE Ticker_symbol = ? AND date(Transaction_date) = ?",
                          {ticker, plat::isoDate(*day)}) > 0;
    } catch (const DbError&) {
        return false;
    }
}

// ---- Positions ------------------------------------------------------------------------

QString PlainNumber(double v)
{
    // Zero, including −0, gives "0".
    if (v == 0) return "0";
    QString s = QString::number(v, 'f', 10);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) s.chop(1);
    return s;
}

QString CostText(double shares, double price, double commission)
{
    // The commission is added to shares × price.
    return plat::formatNumber(commission + price * shares, "##,###,###.00###");
}

PriceFigures PriceInfo(double price, double shares, double buyPrice, const QString& costText)
{
    PriceFigures f;
    const double value = price * shares;
    f.value = plat::formatNumber(value, "##,###,###.00");
    f.change = plat::formatNumber(price - buyPrice, "##,###,###.00");
    // The ratio uses the amounts as shown.
    const double shownValue = plat::toNumber(f.value).value_or(0);
    auto cost = plat::toNumber(costText);
    if (cost && *cost != 0) f.percent = plat::formatNumber(shownValue / *cost - 1, "Percent");
    // Profit/loss needs only a readable cost, even a cost of 0; the percent also needs a nonzero
    // cost.
    if (cost) f.profitLoss = plat::formatNumber(shownValue - *cost, "##,###,###.00");
    return f;
}

SummaryFigures PositionsSummary(const std::vector<Purchase>& rows, double price)
{
    SummaryFigures f;
    // No purchases leaves every figure empty.
    if (rows.empty()) return f;
    double s = 0, p = 0, c = 0;
    for (const Purchase& r : rows) {
        s += r.shares;
        p += r.shares * r.price;
        // Example: 10 at 20 with commission 5 and 30 at 40 with none give s = 40, p = 1400
        // (average 35) and c = 1405. At price 50 the value is 2000 and profit/loss 595.
        c += r.shares * r.price + r.commission;
    }
    f.shares = PlainNumber(s);
    if (s != 0) f.avgPrice = plat::formatNumber(p / s, "##,###,###.00");
    f.cost = plat::formatNumber(c, "##,###,###.00");
    f.value = plat::formatNumber(price * s, "##,###,###.00");
    if (c != 0) f.percent = plat::formatNumber(price * s / c - 1, "Percent");
    f.profitLoss = plat::formatNumber(price * s - c, "##,###,###.00");
    return f;
}

double WhatIfStep(int option)
{
    static const double steps[] = {1, 0.5, 0.25, 0.125, 0.0625, 0.03125};
    // Options 0 to 5 halve the step from 1 down to 0.03125; any other option gets 0.25, the same
    // step as option 2.
    return (option >= 0 && option < 6) ? steps[option] : 0.25;
}

} // namespace rk
