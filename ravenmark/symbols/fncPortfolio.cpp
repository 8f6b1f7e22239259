/*
 * Loads a portfolio's purchases together with the latest polled price, then turns them into the
 * texts of the grid rows, the per-position information frame and the portfolio summary. It also
 * reads and writes the portfolio's cash, and it creates and deletes portfolios.
 * LoadPortfolioPositions yields PortfolioPosition values, which PositionCellTexts,
 * PositionInformation and PortfolioSummary consume without going back to the database. A missing
 * numeric field stays an empty optional through loading and counts as 0 only when a figure is
 * computed. The cash, delete and create functions turn a DbError into false, nullopt or a message,
 * while the loading function lets it propagate.
 */
#include "ravenmark/symbols/fncPortfolio.h"
#include "ravenmark/symbols/fncSymbolProps.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <cmath>

namespace rk {

using plat::Database;
using plat::DbError;

namespace {
std::optional<double> number(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}
// PadTwoDecimals fills in digits when the formatted number has fewer than two decimals.
QString masked(double v, const char* mask)
{
    return PadTwoDecimals(plat::formatNumber(v, mask));
}
} // namespace

// The inner join drops purchases whose ticker has no Symbol row. The left join keeps purchases
// without a Watch row, and column 6 tells the two cases apart, because a null Current_price alone
// could mean either.
std::vector<PortfolioPosition> LoadPortfolioPositions(Database& db, const QString& name)
{
    std::vector<PortfolioPosition> out;
    auto rs = db.openRecordset(
        "SELECT p.rowid, p.Ticker_symbol, p.Purchase_date, p.Purchase_shares, p.Purchase_price, "
        "p.Purchase_commission, w.Ticker_symbol IS NOT NULL, w.Current_price, w.Date_time "
        "FROM Portfolio AS p JOIN Symbol AS s ON s.Ticker_symbol = p.Ticker_symbol "
        "LEFT JOIN Watch AS w ON w.Ticker_symbol = p.Ticker_symbol "
        "WHERE p.PortfName = ? ORDER BY p.Ticker_symbol, p.Purchase_date",
        plat::RecordsetType::Snapshot, {name});
    // The count only sizes the vector; the loop reads until eof whatever the count said.
    out.reserve(size_t(rs->recordCount()));
    for (; !rs->eof(); rs->moveNext()) {
        PortfolioPosition p;
        p.rowid = rs->field(0).toLongLong();
        p.ticker = rs->field(1).toString();
        p.isoDate = rs->field(2).toString();
        p.shares = number(rs->field(3));
        p.price = number(rs->field(4));
        p.commission = number(rs->field(5));
        p.hasWatch = rs->field(6).toInt() != 0;
        p.current = number(rs->field(7));
        p.quoteTime = rs->field(8).toString();
        out.push_back(std::move(p));
    }
    return out;
}

bool IsListedPosition(const PortfolioPosition& p)
{
    // Case is ignored, so "s.X" counts as a system row as well.
    return !p.ticker.startsWith("S.", Qt::CaseInsensitive);
}

// Only the first '.' is looked at: "12" becomes "12.00", "12." becomes "12.00", "12.5" becomes
// "12.50", and "12.345" is returned unchanged.
QString PadTwoDecimals(const QString& text)
{
    const int point = int(text.indexOf('.'));
    if (point < 0) return text + ".00";
    const int decimals = int(text.size()) - point - 1;
    if (decimals == 0) return text + "00";
    if (decimals == 1) return text + "0";
    return text;
}

// A non-finite value gives an empty text. With 'g', very large or very small values come out in
// exponent form (0.00001 gives "1e-05"), and those fall back to PlainNumber's fixed notation.
QString SignificantText(double v)
{
    if (!std::isfinite(v)) return {};
    QString s = QString::number(v, 'g', 15);
    if (s.contains('e') || s.contains('E')) return PlainNumber(v);
    return s;
}

// The date, shares, buy and commission cells stay empty when their field is missing or the date
// does not parse. The current and value cells are filled in every case.
std::array<QString, 7> PositionCellTexts(const PortfolioPosition& p)
{
    std::array<QString, 7> c;
    c[0] = p.ticker;
    if (auto dt = plat::toDateTime(p.isoDate)) c[1] = plat::formatDate(dt->date(), "dd mmm yyyy");
    if (p.shares) c[2] = PlainNumber(*p.shares);
    if (p.price) c[3] = masked(*p.price, "###,###.####");
    if (p.commission) c[4] = masked(*p.commission, "###.##");
    const double current = p.current.value_or(0);
    c[5] = p.hasWatch ? masked(current, "###,###.#####") : QString("0");
    // Without a Watch row the price used is 0, so the value cell shows a formatted 0 rather than
    // staying empty.
    c[6] = masked(p.shares.value_or(0) * (p.hasWatch ? current : 0), "###,###,###.##");
    return c;
}

// Example: shares 10, buy 20, current 25, commission 5 give change "5.00", percent from 0.25, and
// profit/loss 10 × 5 − 5 = 45.
PositionFigures PositionInformation(const PortfolioPosition& p)
{
    PositionFigures f;
    if (!p.hasWatch) {
        f.caption = "No current price info";
        f.noPrice = true;
        f.price = "0";
        return f;
    }
    const double price = p.current.value_or(0);
    const double shares = p.shares.value_or(0);
    const double buy = p.price.value_or(0);
    f.caption = p.ticker + " at " + p.quoteTime;
    f.price = PlainNumber(price);
    f.value = masked(shares * price, "#,###,###.#####");
    const double change = price - buy;
    // The change is padded after SignificantText, so -2 shows "-2.00" and 2.375 keeps its three
    // decimals.
    f.change = PadTwoDecimals(SignificantText(change));
    // A buy price of 0 skips the division and leaves the percent empty.
    if (buy != 0) {
        QString pct = plat::formatNumber(change / buy, "##.##%");
        // When the mask leaves a bare point before the sign, it is dropped: "25.%" becomes "25%".
        if (pct.endsWith(".%")) pct = pct.left(pct.size() - 2) + "%";
        f.percent = pct;
    }
    f.profitLoss = masked(shares * change - p.commission.value_or(0), "#,###,###.#####");
    return f;
}

// Example: 10 shares at 20 with commission 5, watched at 25, plus 4 shares at 50 without a Watch
// row, give cost 205 + 200 = 405, value 250 and change −155.
PortfolioFigures PortfolioSummary(const std::vector<PortfolioPosition>& positions, double cash)
{
    double cost = 0, value = 0;
    for (const PortfolioPosition& p : positions) {
        const double shares = p.shares.value_or(0);
        cost += shares * p.price.value_or(0) + p.commission.value_or(0);
        if (p.hasWatch) value += shares * p.current.value_or(0);
    }
    PortfolioFigures f;
    f.cost = masked(cost, "##,###,###.##");
    f.value = masked(value, "##,###,###.00");
    f.change = masked(value - cost, "##,###,###.##");
    // The percent only for a value that shows as more than nothing, and a cost to divide by.
    if (plat::val(f.value) != 0 && cost != 0) f.percent = plat::formatNumber(value / cost - 1, "Percent");
    // Cash is added to the market value only, never to the cost.
    f.total = masked(value + cash, "###,###.##");
    return f;
}

std::optional<double> ReadCash(const QString& text)
{
    // A blank box counts as 0, so clearing the cash is a valid entry; unreadable text comes back
    // as toNumber's nullopt.
    if (text.trimmed().isEmpty()) return 0.0;
    return plat::toNumber(text);
}

QString CashText(double cash)
{
    return masked(cash, "###,###.##");
}

// A missing row, a null or non-numeric value and a DbError all give nullopt, so callers cannot
// tell these cases apart.
std::optional<double> LoadPortfolioCash(Database& db, const QString& name)
{
    try {
        auto rs = db.openRecordset("SELECT PortfolioCash FROM Portf WHERE PortfolioName = ?",
                                   plat::RecordsetType::Snapshot, {name});
        if (rs->eof()) return std::nullopt;
        return number(rs->field(0));
    } catch (const DbError&) {
        return std::nullopt;
    }
}

bool SavePortfolioCash(Database& db, const QString& name, double cash)
{
    // An empty name or a non-finite amount is refused before the database is touched. Success
    // means at least one row was updated.
    if (name.isEmpty() || !std::isfinite(cash)) return false;
    try {
        return db.execute("UPDATE Portf SET PortfolioCash = ? WHERE PortfolioName = ?", {cash, name}) > 0;
    } catch (const DbError&) {
        return false;
    }
}

// Example: 1 minute gives 1 × 60 / 2 × 1000 = 30000 ms, and 5 minutes gives 150000, which is
// clamped to 65535. The test !(ms > 0) also catches NaN, and half-even rounding settles fractional
// milliseconds.
int AutoRecalcInterval(const QString& watchFrequency)
{
    const double minutes = plat::val(watchFrequency);
    const double ms = minutes * 60 / 2 * 1000;
    if (!(ms > 0)) return 0;
    if (ms > 65535) return 65535;
    return int(plat::roundHalfEven(ms));
}

QString DeletePortfolioQuestion(const QString& name)
{
    return "Are you sure you want to delete " + name + " ?\r\n\r\n" +
           "If you do, all Positions held for this portfolio will also be deleted.";
}

// Both deletes share one transaction, so a missing Portf row also undoes the positions' delete,
// and a DbError from either statement leaves both tables as they were.
bool DeletePortfolio(Database& db, const QString& name, QString* message)
{
    try {
        plat::Transaction t(db);
        db.execute("DELETE FROM Portfolio WHERE PortfName = ?", {name});
        if (db.execute("DELETE FROM Portf WHERE PortfolioName = ?", {name}) == 0) {
            if (message) *message = "There is no portfolio named " + name + ".";
            return false;   // the transaction rolls back
        }
        t.commit();
        return true;
    } catch (const DbError& e) {
        if (message) *message = "The portfolio " + name + " could not be deleted: " + e.description;
        return false;
    }
}

// The checks run in order: blank, then apostrophe, then the insert. Only the blank check trims. A
// duplicate-key error from the insert maps to Exists, and any other error maps to Failed with its
// description.
NewPortfolioOutcome CreatePortfolio(Database& db, const QString& name, const QString& description)
{
    NewPortfolioOutcome out;
    if (name.trimmed().isEmpty()) {
        out.result = NewPortfolioResult::Blank;
        out.message = "Portfolio name can't be blank.";
        return out;
    }
    if (name.contains('\'')) {
        out.result = NewPortfolioResult::Apostrophe;
        out.message = "Portfolio name can not contain an apostrophe";
        return out;
    }
    try {
        db.execute("INSERT INTO Portf (PortfolioName, PortfolioDescription) VALUES (?, ?)",
                   {name.left(kPortfolioNameMax), description.left(kPortfolioDescriptionMax)});
        out.result = NewPortfolioResult::Created;
    } catch (const DbError& e) {
        if (e.number == plat::dbErrDuplicateKey) {
            out.result = NewPortfolioResult::Exists;
            out.message = "Portfolio already exists.";
        } else {
            out.result = NewPortfolioResult::Failed;
            out.message = "The portfolio could not be added: " + e.description;
        }
    }
    return out;
}

} // namespace rk
