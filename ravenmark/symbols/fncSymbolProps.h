#pragma once
// The facts of one ticker as the Symbol Properties window keeps them: the checks of
// Apply, the one-transaction save, the watch add and removal, the deletes, and the
// valuations of the Positions tab. Plain functions over the database, so the window
// only moves texts between its boxes and these.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace plat { class Database; }

namespace rk {

// ---- Loading ------------------------------------------------------------------------

struct SymbolRow {
    QString ticker, company, market, index;
    bool companyNull = true;
};
struct WatchRow {
    QString ticker;
    bool alertsOff = false;         // Watch_disabled
    QString high, low, volume;      // as shown: a high of 0 shows 999, a null volume 999999999
    bool email = false;
    std::optional<double> currentPrice;
};
struct Purchase {
    qint64 rowid = 0;
    QString isoDate;                // as stored
    double shares = 0, price = 0, commission = 0;
    QString portfolio;
};

// Case-insensitive lookups ("ibm" finds IBM).
std::optional<SymbolRow> FindSymbol(plat::Database& db, const QString& ticker);
std::optional<WatchRow> FindWatch(plat::Database& db, const QString& ticker);
// The ticker's purchases, newest first (then by row id).
std::vector<Purchase> LoadPurchases(plat::Database& db, const QString& ticker);
// The market codes the market list offers, in table order.
QStringList OfferedMarkets(plat::Database& db);
QStringList OfferedIndexes(plat::Database& db);
QStringList PortfolioNames(plat::Database& db);

// Realtime quotes can be asked for this ticker and market (not "S." system rows,
// not mutual funds; on the alerts tab also not the Canadian and London markets).
bool RealtimeAllowedForRow(const QString& ticker, const QString& market);
bool RealtimeAllowedForMarket(const QString& market);

// The status line of the alerts tab.
QString AlertStatusText(const QString& ticker, bool watched, bool alertsOn);

// ---- Apply ----------------------------------------------------------------------------

enum PropsTab { TabCompany = 0, TabAlerts = 1, TabHistory = 2, TabPositions = 3 };

struct ApplyInput {
    QString ticker, company, market, index;
    // Alerts tab; stored only when the ticker has a watch.
    bool hasWatch = false;
    bool alertsOn = false;
    QString high, low, volume;
    bool realtime = false;
    QString email;
    // The "Email alerts" box: its Watch.Email is written only when the box changed
    // since the ticker was loaded.
    bool emailAlerts = false;
    bool emailAlertsChanged = false;
    // The purchase in edit: none, an existing row (rowid) or a new row (rowid 0).
    bool purchaseInEdit = false;
    qint64 purchaseRowId = 0;
    QString date, shares, price, commission, portfolio;
};

// What the checks found: either a refusal (message, title, the tab and control at
// fault) or the values to store.
struct ApplyCheck {
    bool ok = false;
    QString message;
    QString title;          // empty: the program's name
    int tab = TabCompany;
    QString control;        // object name of the box at fault
    // Values to store.
    QString high, low, volume;   // normalised texts shown back in the boxes
    double highV = 999, lowV = 0, volumeV = 999999999;
    QString isoDate;
    bool keepDate = false;      // a stored purchase keeps its date (its date box was left empty)
    double shares = 0, price = 0, commission = 0;
};
ApplyCheck CheckApply(const ApplyInput& in);

// The market's rule for its tickers; empty when the ticker passes.
QString MarketRuleMessage(const QString& market, const QString& ticker);

struct SaveOutcome {
    bool saved = false;
    QString message;        // when not saved: what the database refused, in words
    qint64 purchaseRowId = 0;
};
// Writes everything Apply stores in one transaction: a watch row first when
// `insertWatch` (the offer answered Yes), the purchase, the Symbol row and the alert
// columns of an existing Watch row (its Email flag only when that box changed). The realtime list follows only after the commit.
// Nothing is written when any write is refused.
SaveOutcome SaveApply(plat::Database& db, const ApplyInput& in, const ApplyCheck& chk, bool insertWatch);

// Words for a refusal by the database.
QString DbRefusalText(int number, const QString& ticker, const QString& description);

// ---- Adds and deletes -----------------------------------------------------------------

// A new watch row ("Add to Ravenmark"). False with a message when refused.
SaveOutcome AddWatchRow(plat::Database& db, const QString& ticker, const QString& high, const QString& low,
                        bool alertsOn);
// Removes the watch: refused (nothing changed) while the ticker has purchases.
enum class RemoveWatchResult { Removed, HasPurchases, Failed };
RemoveWatchResult RemoveWatchRow(plat::Database& db, const QString& ticker, QString* message = nullptr);
QString HasPurchasesMessage(const QString& ticker);
// Every row of the ticker in Portfolio, Detail, Watch, WatchHistory and Symbol, in
// one transaction. False (everything kept) with a message when refused.
bool DeleteWholeTicker(plat::Database& db, const QString& ticker, QString* message = nullptr);
bool DeletePurchase(plat::Database& db, qint64 rowid);
// The Detail row of the ticker on the date shown; false when the text is no date.
bool DeleteHistoryDay(plat::Database& db, const QString& ticker, const QString& dateText);

// ---- Positions ------------------------------------------------------------------------

// "##,###,###.00###" of commission + price x shares.
QString CostText(double shares, double price, double commission);
// The current price frame from the shown price and the shown cost text.
struct PriceFigures {
    QString value, change, percent, profitLoss;
};
PriceFigures PriceInfo(double price, double shares, double buyPrice, const QString& costText);
struct SummaryFigures {
    QString shares, avgPrice, cost, value, percent, profitLoss;
};
SummaryFigures PositionsSummary(const std::vector<Purchase>& rows, double price);
// A plain number: no grouping, only the decimals it needs.
QString PlainNumber(double v);
// The what-if steps: 1, 1/2, 1/4, 1/8, 1/16, 1/32 by index 0..5.
double WhatIfStep(int option);

} // namespace rk
