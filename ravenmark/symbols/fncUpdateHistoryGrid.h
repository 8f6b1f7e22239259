#pragma once
// One ticker's end-of-day history (rows of Detail) as the History tab shows it and
// as the history row editor checks and stores it. Plain functions over the
// database; the grid (HistoryGrid.h) and the windows only move texts and values.
#include <QDate>
#include <QString>
#include <limits>
#include <optional>
#include <vector>

namespace plat { class Database; }

namespace rk {

// ---- Reading --------------------------------------------------------------------------

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();   // a NULL column

struct HistoryDay {
    // Transaction_date as stored (YYYY-MM-DD[ HH:MM:SS]), kept in the row itself so
    // that reading thousands of days allocates nothing per day.
    char isoText[20] = {};
    double open = kNoValue, high = kNoValue, low = kNoValue, close = kNoValue, volume = kNoValue;
    QString iso() const { return QString::fromLatin1(isoText); }
};

// Up to `limit` days of the ticker, newest first, all older than `beforeIso` (empty:
// from the newest day on). The ticker is matched without regard to case.
std::vector<HistoryDay> ReadHistoryDays(plat::Database& db, const QString& ticker, const QString& beforeIso,
                                        int limit);
// The oldest Transaction_date of the ticker, empty when it has none.
QString OldestHistoryDate(plat::Database& db, const QString& ticker);
// The row of the ticker on that day (the stored text, or any text of that date).
std::optional<HistoryDay> FindHistoryDay(plat::Database& db, const QString& ticker, const QString& isoDay);

// ---- Cell texts ------------------------------------------------------------------------

// The six columns, in their fixed order.
enum HistoryColumn { HistDate = 0, HistOpen, HistHigh, HistLow, HistClose, HistVolume, HistColumnCount };
QString HistoryHeader(int column);
// "dd mmm yyyy" of a stored date (the stored text when it is no date).
QString HistoryDateText(const QString& iso);
// A price as its plain text; one whose plain text has an exponent ("1.5E-05") in
// "###.########" instead (".000015"). A NULL price is empty.
QString HistoryPriceText(double v);
// A volume in "#########": whole, no grouping, 0 and NULL empty.
QString HistoryVolumeText(double v);
QString HistoryCellText(const HistoryDay& d, int column);
// The plain text of a stored number, as an edit box shows it, never with an exponent
// ("12.5", "0.000015", "1000000"); NULL empty.
QString StoredNumberText(double v);

// ---- The history row editor ---------------------------------------------------------

struct HistoryRowInput {
    QString date, open, high, low, close, volume;
};
// Either a refusal (message, its box title, the box at fault) or the values to store.
struct HistoryRowCheck {
    bool ok = false;
    QString message, title, control;
    QString isoDate;                // YYYY-MM-DD
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
};
// The date ("t" or "T" is today), every value a number, the close not zero.
HistoryRowCheck CheckHistoryRow(const HistoryRowInput& in, const QDate& today);

enum class HistoryStore { Added, Changed, Refused };
struct HistoryStoreOutcome {
    HistoryStore result = HistoryStore::Refused;
    QString message;                // when refused, in words (title "History")
};
// Adds the day (`editIso` empty) or changes the day stored as `editIso`. A new day
// that the ticker already has is refused with a message and nothing changes.
HistoryStoreOutcome StoreHistoryRow(plat::Database& db, const QString& ticker, const HistoryRowCheck& row,
                                    const QString& editIso = {});
QString DuplicateDayMessage(const QString& ticker, const QString& isoDate);

// Refills the History grid of the open Symbol Properties window for the ticker in
// its ticker box and sets AnalysisSince / AnalysisThrough (newest / oldest day)
// when the ticker has history.
void UpdateHistoryGrid();

} // namespace rk
