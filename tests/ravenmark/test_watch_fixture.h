/*
 * Test scaffolding for the watch window. A fixed watch list of symbols across markets and
 * portfolios can be seeded into a temporary installation's database. The WatchProgram fixture
 * seeds the list, starts the program through rk::Main and keeps the main and watch windows at
 * hand. start() must run before the grid helpers, since they read through rkw.
 * useRealQuoteComponent points the quote refresher at the staged component polling a loopback
 * fake, and TearDown frees the component only after the base fixture's teardown. A PrintTo
 * overload makes QString values readable in failure messages.
 */
#pragma once
// A small watch list across the regions, in a temporary installation's database.
#include "platform/Database.h"
#include <QString>
#include <QVariantList>
#include <memory>

namespace rktest {

// Symbol rows: symbol, company, market.
inline const char* const kWatchSymbols[][3] = {
    {"IBM", "International Business Machines", "NYSE"},
    {"MSFT", "Microsoft", "NASDAQ"},
    {"XYZ", "Xyz Bulletin", "OTC"},
    {"AAA", "Triple A", "AMEX"},
    {"FUNDX", "A Mutual Fund", "MUTUAL"},
    {"A.BHP", "Broken Hill", "ASX"},
    {"FPA.NZ", "Fisher Paykel", "NEWZEALAND"},
    {"ABC.TO", "Abc Toronto", "TORONTO"},
    {"DEF.V", "Def Vancouver", "VANCOUVER"},
    {"VOD.L", "Vodafone", "LONDON"},
    {"S.SYS", "System row", "NYSE"},
};

// Fills Symbol, Watch, Portf and Portfolio. Watch columns: symbol, current, change,
// open, high, low, volume, bid, ask, change percent, date_time.
inline void SeedWatchList(plat::Database& db)
{
    // Each symbol is stored with 'NONE' in the fourth column; the last one, the system row, is
    // left out of every list the grid tests expect.
    for (const auto& s : kWatchSymbols)
        db.execute("INSERT INTO Symbol VALUES (?, ?, ?, 'NONE')", {s[0], s[1], s[2]});
    // One row holds zeros everywhere and a null date_time, for empty columns. Another holds a
    // change of 0.00001 and a stored percent of the opposite sign, for mask and sign rules.
    const QVariantList rows[] = {
        {"IBM", 12.5, 0.25, 12.0, 12.75, 0.0, 750.0, 0.0, 0.0, "0", "2026-12-10 16:01:00"},
        {"MSFT", 20.0, -0.5, 0.0, 21.0, 19.5, 749.6, 19.9, 20.1, "2.5", "2026-12-10 15:59:30"},
        {"XYZ", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "0", QVariant()},
        {"AAA", 3.0, 0.0, 3.0, 3.0, 3.0, 100.0, 0.0, 0.0, "0", "2000-01-05 16:01:00"},
        {"FUNDX", 10.25, 0.00001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "-1.5", "2026-12-09 00:00:00"},
        {"A.BHP", 15.1, -0.2, 15.3, 15.4, 15.0, 1200.0, 0.0, 0.0, "0", "2026-12-10 16:00:00"},
        {"FPA.NZ", 8.0, 0.1, 7.9, 8.1, 7.9, 10.0, 0.0, 0.0, "0", "2026-12-10 16:00:00"},
        {"ABC.TO", 5.0, 0.5, 4.5, 5.0, 4.5, 300.0, 0.0, 0.0, "0", "2026-12-10 16:00:00"},
        {"DEF.V", 0.5, -0.05, 0.55, 0.55, 0.5, 2000.0, 0.0, 0.0, "0", "2026-12-10 16:00:00"},
        {"VOD.L", 150.0, 2.0, 148.0, 151.0, 147.0, 5000.0, 0.0, 0.0, "0", "2026-12-10 16:30:00"},
        {"S.SYS", 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, "0", "2026-12-10 16:00:00"},
    };
    for (const QVariantList& r : rows) {
        // The VALUES order differs from the row order: r[10], the date_time, goes third and r[9],
        // the change percent, near the end. Watch_low 0, Watch_high 999, Watch_disabled 0, a blank
        // Tick_indicator, Email 0 and Watch_volume 999999999 are the same for every row.
        db.execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, Date_time, "
                   "Price_change, Day_open, Day_high, Day_low, Day_volume, Bid_price, Ask_price, Tick_indicator, "
                   "Change_percent, Email, Watch_volume) VALUES (?, 0, ?, 0, 999, ?, ?, ?, ?, ?, ?, ?, ?, ' ', ?, 0, "
                   "999999999)",
                   {r[0], r[1], r[10], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]});
    }
    // Two portfolios. Growth holds one symbol in two lots plus the system row, so a view must list
    // each symbol once and drop system rows. Income holds a single symbol.
    db.execute("INSERT INTO Portf VALUES ('Growth', 'Growth stocks', 1000)");
    db.execute("INSERT INTO Portf VALUES ('Income', 'Income stocks', 0)");
    db.execute("INSERT INTO Portfolio VALUES ('IBM', '2026-01-05', 10, 100, 5, 'Growth')");
    db.execute("INSERT INTO Portfolio VALUES ('IBM', '2026-02-05', 5, 110, 5, 'Growth')");
    db.execute("INSERT INTO Portfolio VALUES ('MSFT', '2026-03-05', 10, 20, 5, 'Growth')");
    db.execute("INSERT INTO Portfolio VALUES ('S.SYS', '2026-03-05', 1, 1, 0, 'Growth')");
    db.execute("INSERT INTO Portfolio VALUES ('AAA', '2026-03-05', 1, 1, 0, 'Income')");
}

} // namespace rktest

// ---------------------------------------------------------------- the running program

#include <QApplication>
#include "tests/ravenmark/RkFixture.h"
#include "tests/support/FakeQuoteServer.h"
#include "ravenmark/watch/FlexGrid.h"
#include "ravenmark/watch/frmRK.h"
#include <QSettings>
#include <QTest>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace rktest {

// The main program running in a temporary installation, with the watch window.
class WatchProgram : public RkFixture {
protected:
    // Starts the program; `watchWindow` false keeps the watch window closed.
    void start(bool watchWindow = true, bool seedList = true)
    {
        // The list is written before Main, so the watch window finds it when it opens.
        seedInstalled();
        if (seedList) seedBeforeStart = true;
        rk::RegisterWatchWindow();
        // An empty factory keeps the watch window from being created during Main; the real factory
        // is registered again at the end so later loads get it.
        if (!watchWindow) plat::Forms::registerFactory("frmRK", {});
        if (seedList) {
            auto db = plat::Database::open(install.dbPath());
            SeedWatchList(*db);
        }
        ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
        m = rk::frmGlimmerbay::instance();
        ASSERT_NE(m, nullptr);
        m->show();
        m->activateWindow();
        // Waiting for activation means tests that send input reach the main window.
        EXPECT_TRUE(testsupport::waitForActive(m));
        rkw = rk::frmRK::instance();
        if (!watchWindow) rk::RegisterWatchWindow();
    }
    // Every setting of the application as "section/key" (lower case) -> value.
    QMap<QString, QString> allSettings(const QString& app = "Ravenmark")
    {
        // Same section folding as the startup tests: keys of the General section get a "general/"
        // prefix, and every key is lower-cased.
        QSettings ini(plat::Settings::fileFor(app), QSettings::IniFormat);
        QMap<QString, QString> out;
        for (const QString& k : ini.allKeys()) {
            QString key = k.toLower();
            if (!key.contains('/')) key = "general/" + key;
            out[key] = ini.value(k).toString();
        }
        return out;
    }
    QStringList gridColumn0()
    {
        QStringList s;
        // Grid rows 0 and 1 are the header and a blank row, so symbols start at row 2.
        for (int r = 2; r < rkw->MSFlexGrid1->rows(); ++r) s << rkw->MSFlexGrid1->textMatrix(r, 0);
        return s;
    }
    int gridRowOf(const QString& symbol)
    {
        for (int r = 2; r < rkw->MSFlexGrid1->rows(); ++r)
            if (rkw->MSFlexGrid1->textMatrix(r, 0) == symbol) return r;
        // -1 when the symbol is not in the grid.
        return -1;
    }

    // The real quote component, loaded by its ProgID from the staged components
    // folder, polling the loopback fake for every exchange. Released by the fixture.
    void useRealQuoteComponent(testsupport::FakeQuoteServer& fake)
    {
        for (const char* key : {"QuoteUS", "QuoteUK", "QuoteAU"}) install.setService(key, fake.url());
        plat::setComponentsFolder(GLB_STAGE_DIR "/components");
        component.reset(plat::createObject("Pollwright.Pwright").object());
        ASSERT_NE(component, nullptr) << "the quote component is not staged (build the pollwright target)";
        rk::QuoteRefresher = plat::ComObject(component.get());
        set("General", "XferCtrl", "0");
    }
    void TearDown() override
    {
        // The base teardown runs first, so anything it does still finds the object that
        // rk::QuoteRefresher wraps; only then is the component freed.
        RkFixture::TearDown();
        component.reset();
    }

    rk::frmGlimmerbay* m = nullptr;
    rk::frmRK* rkw = nullptr;
    std::unique_ptr<QObject> component;
    bool seedBeforeStart = false;
};

} // namespace rktest
