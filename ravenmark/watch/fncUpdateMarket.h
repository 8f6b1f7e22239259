#pragma once
// The index panel of the watch window: three headline indices of the chosen region,
// each with its value, change, percent change and quote time.
#include <QString>
#include <QVariant>
#include <array>
#include <vector>

namespace plat { class Database; }

namespace rk {

enum class Region { None, US, Australasia, Canada, London };

// A row of table Market or Index (ordinals 0, 2, 3, 4, 5).
struct IndexRow {
    QString code;
    QVariant value, change, open, time;
};

struct IndexSlot {
    bool filled = false;        // false: the slot keeps what it showed
    QString value;
    QString change;
    QString percent;
    bool negative = false;      // change and percent red and bold
    QString date;               // "dd mmm yyyy hh:mm"
    bool operator==(const IndexSlot&) const = default;
};

struct IndexPanel {
    std::array<IndexSlot, 3> slot;
    std::array<bool, 3> chartEnabled{};   // the historical-chart buttons
};

// Which table and code each slot of a region shows ("Market" or "Index").
struct SlotSource {
    QString table;
    QString code;
};
std::array<SlotSource, 3> SlotSources(Region r);
// The captions the region's option sets on the three slots.
std::array<QString, 3> SlotCaptions(Region r);
// The index caption that a slot's historical-chart button passes to the chart
// program, or empty text when the slot offers no historical chart in that region.
QString HistoricalChartCaption(Region r, int slot);

std::vector<IndexRow> ReadIndexRows(plat::Database& db, const QString& table);
IndexSlot FillIndexSlot(const IndexRow& row);
IndexPanel ComputeIndexPanel(Region r, const std::vector<IndexRow>& market, const std::vector<IndexRow>& index);

// Refills the watch window's index panel from the database (nothing when the
// watch window is not open).
void UpdateMarket();

} // namespace rk
