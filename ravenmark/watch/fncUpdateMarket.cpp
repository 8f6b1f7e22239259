/*
 * Fills the watch window's index panel with three headline quotes for the chosen region.
 * UpdateMarket reads every row of tables Market and Index. ComputeIndexPanel matches each row's
 * code against the region's slot sources from SlotSources, and FillIndexSlot turns a matching row
 * into the texts a slot shows. A slot that no row matches stays unfilled, and a historical-chart
 * button is enabled only where HistoricalChartCaption gives a caption.
 */
#include "ravenmark/watch/fncUpdateMarket.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Database.h"
#include "platform/Format.h"

namespace rk {

std::array<SlotSource, 3> SlotSources(Region r)
{
    switch (r) {
    case Region::US: return {{{"Market", "NYSE"}, {"Market", "NASDAQ"}, {"Index", "SP500"}}};
    case Region::Australasia: return {{{"Market", "ASX"}, {"Market", "NEWZEALAND"}, {"Market", "HANGSENG"}}};
    case Region::Canada: return {{{"Market", "TORONTO"}, {"Market", "NYSE"}, {"Market", "NASDAQ"}}};
    case Region::London: return {{{"Market", "LONDON"}, {"Market", "PARIS"}, {"Market", "FRANKFURT"}}};
    case Region::None: break;
    }
    return {};
}

std::array<QString, 3> SlotCaptions(Region r)
{
    switch (r) {
    case Region::US: return {" DOW30", "NASDAQ", "S&P500"};
    case Region::Australasia: return {"  AORD", "  NZ40", "   HKG"};
    case Region::Canada: return {"TSE300", "DOW30", "NASDQ"};
    case Region::London: return {"FTSE100", " CAC40", " DAX30"};
    case Region::None: break;
    }
    return {};
}

// Slots are numbered 1 to 3 here, not 0 to 2. Australasia, London and None give empty text for
// every slot, so their chart buttons stay disabled.
QString HistoricalChartCaption(Region r, int slot)
{
    static const QString dow = "Dow Jones Industrial Average (DJIA)";
    static const QString nasdaq = "NASDAQ Composite (NASDAQ)";
    static const QString sp = "S&P 500 (SP500)";
    if (r == Region::US) return slot == 1 ? dow : slot == 2 ? nasdaq : slot == 3 ? sp : QString();
    // The Canadian view shows the Dow and the NASDAQ in its second and third slots:
    // their buttons chart those indices; the chart program has no Toronto index.
    if (r == Region::Canada) return slot == 2 ? dow : slot == 3 ? nasdaq : QString();
    return {};
}

std::vector<IndexRow> ReadIndexRows(plat::Database& db, const QString& table)
{
    std::vector<IndexRow> rows;
    // Any table name other than "Index" reads Market; Index is quoted because INDEX is an SQL
    // keyword.
    auto rs = db.openRecordset(table == "Index" ? "SELECT * FROM \"Index\"" : "SELECT * FROM Market",
                               plat::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext())
        rows.push_back({rs->field(0).toString(), rs->field(2), rs->field(3), rs->field(4), rs->field(5)});
    rs->close();
    return rows;
}

namespace {
double indexNum(const QVariant& v)
{
    // A null or missing value counts as 0. A value that does not convert as a number is read from
    // its text by plat::val.
    if (!v.isValid() || v.isNull()) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : plat::val(v.toString());
}
double indexTextValue(const QString& t)
{
    if (auto n = plat::toNumber(t)) return *n;
    return plat::val(t);
}
} // namespace

IndexSlot FillIndexSlot(const IndexRow& row)
{
    IndexSlot s;
    s.filled = true;
    s.value = PlainNumberText(indexNum(row.value));
    s.change = PlainNumberText(indexNum(row.change));
    s.negative = indexNum(row.change) < 0;
    const double open = indexNum(row.open);
    // The percent uses the change as displayed, not as stored, so it agrees with the shown text: a
    // shown change of 50 over an open of 10000 gives 50 / 10000 = 0.005, formatted as Percent.
    const double change = indexTextValue(s.change);
    if (open != 0) {
        s.percent = plat::formatNumber(change / open, "Percent");
    } else {
        const double value = indexTextValue(s.value);
        s.percent = value == 0 ? QString("0") : plat::formatNumber(change / value, "Percent");
    }
    s.date = (row.time.isValid() && !row.time.isNull()) ? QuoteTimeText(row.time.toString()) : QString();
    return s;
}

IndexPanel ComputeIndexPanel(Region r, const std::vector<IndexRow>& market, const std::vector<IndexRow>& index)
{
    IndexPanel p;
    // This is set before the None check, so region None leaves all three buttons disabled and all
    // slots unfilled.
    for (int i = 0; i < 3; ++i) p.chartEnabled[size_t(i)] = !HistoricalChartCaption(r, i + 1).isEmpty();
    if (r == Region::None) return p;
    const auto sources = SlotSources(r);
    for (const IndexRow& row : market) {
        for (int i = 0; i < 3; ++i) {
            if (sources[size_t(i)].table == "Market" && sources[size_t(i)].code == row.code) {
                p.slot[size_t(i)] = FillIndexSlot(row);
                // A Market row fills only the first slot that lists its code, and a later row with
                // the same code overwrites it.
                break;
            }
        }
    }
    for (const IndexRow& row : index) {
        // With no break, an Index row fills every slot that lists its code.
        for (int i = 0; i < 3; ++i)
            if (sources[size_t(i)].table == "Index" && sources[size_t(i)].code == row.code)
                p.slot[size_t(i)] = FillIndexSlot(row);
    }
    return p;
}

void UpdateMarket()
{
    frmRK* f = frmRK::instance();
    if (!f || !gDB) return;
    const Region r = f->selectedRegion();
    const auto market = ReadIndexRows(*gDB, "Market");
    const auto index = ReadIndexRows(*gDB, "Index");
    f->showIndexPanel(ComputeIndexPanel(r, market, index));
}

} // namespace rk
