#pragma once
// Named portfolios: their positions valued at the latest polled prices, the texts of
// the portfolio window's grid, information frame and summary, the cash, and the
// creation and deletion of a portfolio. Plain functions over the database, so the
// windows only move texts between their controls and these.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace plat { class Database; }

namespace rk {

// One purchase of a portfolio with the latest price of its symbol.
struct PortfolioPosition {
    qint64 rowid = 0;                   // of the Portfolio row
    QString ticker;
    QString isoDate;                    // as stored; empty when missing
    std::optional<double> shares, price, commission;   // empty when the field is missing
    bool hasWatch = false;              // the symbol has a Watch row
    std::optional<double> current;      // its Current_price
    QString quoteTime;                  // its Date_time, as stored
};

// The purchases of the portfolio `name` (exact name, case ignored as the key is),
// each with a Symbol row, ordered by ticker and then by date; "S." system rows
// included. Reads the latest prices in the same statement.
std::vector<PortfolioPosition> LoadPortfolioPositions(plat::Database& db, const QString& name);

// System rows ("S." tickers) are valued but not listed in the grid.
bool IsListedPosition(const PortfolioPosition& p);

// A text without a decimal point gets ".00", one that ends in the point "00", one
// with a single decimal "0". Other texts are returned as they are.
QString PadTwoDecimals(const QString& text);

// A number as plain text of at most 15 significant digits ("-2", "2.375", "0.5").
QString SignificantText(double v);

// The seven texts of a position's grid row: symbol, date, shares, buy, commission,
// current price ("0" without a Watch row) and value (shares x current price).
std::array<QString, 7> PositionCellTexts(const PortfolioPosition& p);

// The Current information frame for one position.
struct PositionFigures {
    QString caption;            // "IBM at 2026-12-10 16:01:00" or "No current price info"
    bool noPrice = false;       // the caption is shown in red
    QString price, change, percent, value, profitLoss;
};
// Computed from the stored numbers. Without a Watch row the price shows "0" and the
// other four stay empty; a buy price of 0 leaves the percent empty.
PositionFigures PositionInformation(const PortfolioPosition& p);

// The Portfolio summary frame.
struct PortfolioFigures {
    QString cost, change, percent, value, total;
};
// Cost counts every position, value only those with a Watch row; the percent stays
// empty when the value rounds to 0 or the cost is 0.
PortfolioFigures PortfolioSummary(const std::vector<PortfolioPosition>& positions, double cash);

// Cash as typed: empty reads as 0, group separators allowed; nullopt when the text
// is not a number.
std::optional<double> ReadCash(const QString& text);
// Cash as the box shows it after a save or a load.
QString CashText(double cash);
// The stored cash of a portfolio; nullopt when there is no such portfolio or no value.
std::optional<double> LoadPortfolioCash(plat::Database& db, const QString& name);
// Stores the cash of an existing portfolio; false when there is no such portfolio
// or the database refused.
bool SavePortfolioCash(plat::Database& db, const QString& name, double cash);

// The automatic recalculation's interval in milliseconds from the polling period in
// minutes (the setting's leading number): half the period, at most 65535; 0 (never
// fires) for an empty, zero or negative period.
int AutoRecalcInterval(const QString& watchFrequency);

// The question asked before a portfolio is deleted.
QString DeletePortfolioQuestion(const QString& name);
// Deletes the portfolio's positions and its Portf row in one transaction. False
// (nothing deleted) with the reason when refused or when there is no such portfolio.
bool DeletePortfolio(plat::Database& db, const QString& name, QString* message = nullptr);

// A new portfolio: the checks of the dialog and the insert.
enum class NewPortfolioResult { Created, Blank, Apostrophe, Exists, Failed };
struct NewPortfolioOutcome {
    NewPortfolioResult result = NewPortfolioResult::Failed;
    QString message;            // empty when created
};
inline constexpr int kPortfolioNameMax = 25;
inline constexpr int kPortfolioDescriptionMax = 50;
// The name is stored as typed (blanks included) and cut to 25 characters, the
// description to 50. A name that exists, whatever its case, is refused.
NewPortfolioOutcome CreatePortfolio(plat::Database& db, const QString& name, const QString& description);

} // namespace rk
