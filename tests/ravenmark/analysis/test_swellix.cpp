// The swing-cycle analysis without its windows: the leg count and ratio, the market
// filter, the read with its status texts and messages, the row cap, cancelling in the
// read and in the walk, the rerun over the cache, and a seeded cross-check against a
// plain reading of the rules, one query per symbol.
#include "ravenmark/analysis/fncFindTheSwellix.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "tests/support/TestSupport.h"
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>

namespace {

using rk::SwellixMarket;
using rk::SwellixOutcome;
using Closes = std::vector<std::optional<double>>;   // nullopt: a NULL close

// Exercises rk::AnalyzeMarkets and its helpers against a temporary install database. The free
// tests call the leg counter, the ratio cut and the text helpers directly. The Swellix fixture
// fills Symbol and Detail rows and drives whole runs through callbacks that record into a RunLog.
// The fixture's one rk::SwellixJob lives across the runs of a test, so its cache and rerun flag
// carry from one run into the next. The cross-check writes seeded random histories and requires
// each run to match a straightforward per-symbol reimplementation in outcome, list, statuses and
// messages.
const QDate kToday(2024, 6, 13);   // a Thursday
const QDate kFirstDay(2024, 1, 2);

// Builds a market set with only the given boxes ticked. The value-initialised array starts all
// false, and a box named twice is simply set twice.
rk::SwellixMarkets only(std::initializer_list<SwellixMarket> ms)
{
    rk::SwellixMarkets m{};
    for (SwellixMarket k : ms) rk::marketFlag(m, k) = true;
    return m;
}

// Arguments follow the field order of rk::SwellixBands: the lowest and highest up percent, then
// the lowest and highest down percent. Down limits are given as positive numbers, and the
// reference negates them.
rk::SwellixBands bands(double up, double maxUp, double down, double maxDown) { return {up, maxUp, down, maxDown}; }

// What one run told its callbacks.
struct RunLog {
    // Filled from AnalyzeMarkets' return after the callbacks have run.
    rk::SwellixRunResult result;
    QStringList statuses;
    QStringList messages;
    // One entry per busy call, so a normal run records {true, false}.
    QList<bool> busy;   // the hourglass on (true) and off
    // Counts every call of the yield callback, whether or not the run then stops.
    int yields = 0;
    bool yieldedInsideARead = false;   // a statement or transaction was open at a yield
};

class Swellix : public ::testing::Test {
protected:
    // settings and install are members, so the temporary settings and database file already exist
    // when the database is opened here.
    void SetUp() override { db = plat::Database::open(install.dbPath()); }

    void addSymbol(const QString& ticker, const QString& market = "NYSE", const QVariant& index = "NONE")
    {
        // Symbol's columns are ticker, company, market and index. A null QVariant stores NULL in
        // the index column.
        db->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, ?)", {ticker, market, index});
    }
    // Closes on consecutive days from `first`.
    void addCloses(const QString& ticker, const Closes& closes, QDate first = kFirstDay)
    {
        // One transaction per call, so all of a ticker's closes commit together.
        plat::Transaction t(*db);
        for (const auto& c : closes) {
            // The close is the sixth column. A nullopt close binds an invalid QVariant and is
            // stored as NULL.
            db->execute("INSERT INTO Detail VALUES (?, ?, 1, 1, 1, ?, 100)",
                        {ticker, plat::isoDate(first), c ? QVariant(*c) : QVariant()});
            first = first.addDays(1);
        }
        t.commit();
    }
    // Uses the raw sqlite3 API with two prepared statements, because the larger tests insert up to
    // 500,000 rows.
    void addBulk(int symbols, int days)   // symbols B0000.. in NYSE, `days` rows each
    {
        sqlite3* h = db->raw().getHandle();
        plat::Transaction t(*db);
        sqlite3_stmt* s = nullptr;
        sqlite3_stmt* d = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", -1, &s, nullptr);
        sqlite3_prepare_v2(h, "INSERT INTO Detail VALUES (?, ?, 1, 1, 1, ?, 100)", -1, &d, nullptr);
        std::vector<QByteArray> dayTexts;
        // The day texts are built once and kept in a vector. SQLITE_STATIC needs each bound buffer
        // to stay alive until the statement is reset, and these outlive every step.
        for (int k = 0; k < days; ++k) dayTexts.push_back(plat::isoDate(QDate(2000, 1, 1).addDays(k)).toUtf8());
        for (int i = 0; i < symbols; ++i) {
            // Zero-padded to four digits (B0000, B0001, ...), so ticker order matches insertion
            // order. This QByteArray shadows the transaction t only inside the loop.
            const QByteArray t = QStringLiteral("B%1").arg(i, 4, 10, QChar('0')).toUtf8();
            sqlite3_bind_text(s, 1, t.constData(), -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
            for (int k = 0; k < days; ++k) {
                sqlite3_bind_text(d, 1, t.constData(), -1, SQLITE_STATIC);
                sqlite3_bind_text(d, 2, dayTexts[size_t(k)].constData(), -1, SQLITE_STATIC);
                // Closes cycle 10, 11, ... 16 and then drop back to 10. Every symbol therefore has
                // repeated up legs and down legs, and with wide bands and cycles 1 each one is
                // listed.
                sqlite3_bind_double(d, 3, 10 + (k % 7));
                sqlite3_step(d);
                sqlite3_reset(d);
            }
        }
        sqlite3_finalize(s);
        sqlite3_finalize(d);
        t.commit();
    }

    rk::SwellixParams params(rk::SwellixMarkets m, rk::SwellixBands b, double cycles, QDate since = kFirstDay,
                             QDate through = kToday)
    {
        rk::SwellixParams p;
        p.markets = m;
        p.since = since;
        p.through = through;
        // The no-data message ends with this text, so it uses the same format the tests expect in
        // that message.
        p.sinceText = plat::formatDate(since, "dd mmm yyyy");
        p.bands = b;
        p.cycles = cycles;
        return p;
    }

    // One run with a yield at every chance; `onYield` acts as the user would during one.
    RunLog run(const rk::SwellixParams& p, int cap = rk::kSwellixRowCap, std::function<bool(const RunLog&)> onYield = {},
               int yieldIntervalMs = 0)
    {
        RunLog r;
        rk::SwellixCallbacks cb;
        cb.yieldIntervalMs = yieldIntervalMs;
        cb.busy = [&](bool on) { r.busy << on; };
        cb.status = [&](const QString& s) { r.statuses << s; };
        cb.message = [&](const QString& s) { r.messages << s; };
        bool stop = false;
        cb.yield = [&] {
            ++r.yields;
            sqlite3* h = db->raw().getHandle();
            // sqlite3_stmt_busy is true for a statement that has been stepped but not yet reset or
            // run to completion, meaning a read is still open on the connection.
            for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s; s = sqlite3_next_stmt(h, s))
                if (sqlite3_stmt_busy(s)) r.yieldedInsideARead = true;
            // Autocommit being off means a transaction is open. A yield must come only between
            // reads and writes.
            if (!sqlite3_get_autocommit(h)) r.yieldedInsideARead = true;
            // stop stays set once raised, so every later cancelRequested call also reports true.
            if (onYield && onYield(r)) stop = true;
        };
        cb.cancelRequested = [&] { return stop; };
        // kToday is passed as the run's today. Rows dated after it are never read, and range.to is
        // clamped to it.
        r.result = rk::AnalyzeMarkets(*db, p, job, cb, kToday, cap);
        EXPECT_FALSE(r.yieldedInsideARead);
        // Whatever the outcome, including a cancel, the job must be back to Idle when the run
        // returns.
        EXPECT_EQ(job.phase, rk::SwellixPhase::Idle);
        return r;
    }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    rk::SwellixJob job;
};

// With bands(5, 25, 2, 10): up 10 to 12 is +20 % and 11 to 11.6 is +5.45 %, both inside 5..25.
// Down 12 to 11 is -8.3 %, inside -2..-10. That gives up 2, down 1.
const Closes kPartExample = {10, 11, 12, 11.5, 11, 11.6};

// ------------------------------------------------------------------ leg count

TEST(SwellixLegs, CountsTheLegsOfTheCases)
{
    struct Case {
        const char* what;
        std::vector<double> closes;
        rk::SwellixBands b;
        int up, down;
    };
    // Limits of 0 and 1000 % accept every leg that is judged at all.
    const rk::SwellixBands wide = bands(0, 1000, 0, 1000);
    const Case cases[] = {
        {"up 10-12 and 11-11.6 count, down 12-11 counts", {10, 11, 12, 11.5, 11, 11.6}, bands(5, 25, 2, 10), 2, 1},
        {"flat closes: no direction, no legs", {5, 5, 5, 5}, wide, 0, 0},
        {"only rising: one up leg at the last row", {1, 2, 3, 4}, wide, 1, 0},
        {"the last down leg is not judged", {10, 12, 9}, wide, 1, 0},
        {"a zero ends the up leg", {10, 11, 0, 9, 12}, wide, 2, 0},
        {"exactly at a 35 % limit", {100, 135, 100}, bands(35, 35, 35, 35), 1, 0},
        {"exactly at a 7 % limit", {10, 10.7, 10}, bands(7, 7, 7, 7), 1, 0},
        {"just under a 7 % limit", {10, 10.699, 10}, bands(7, 7, 7, 7), 0, 0},
        {"exactly at a -7 % limit", {10, 10.7, 9.951, 10.7}, bands(7, 7, 7, 7), 1, 1},
        {"up band 8 to 5 is empty", {10, 10.6, 10, 10.6, 10}, bands(8, 5, 0, 1000), 0, 1},
        {"no closes", {}, wide, 0, 0},
    };
    // Trace of "exactly at a -7 % limit": 10 to 10.7 is +7 % (counted), and 10.7 to 9.951 is a
    // move of -0.749, which is -7 % of 10.7 (counted). The closing rise 9.951 to 10.7 is +7.53 %,
    // above the 7 % maximum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rk::SwellixCounts n = rk::CountSymbolCycles(c.closes, c.b);
        EXPECT_EQ(n.up, c.up);
        EXPECT_EQ(n.down, c.down);
    }
}

TEST(SwellixLegs, RatioCutsExponentNotation)
{
    struct Case {
        double move, start, ratio;
    };
    // A ratio whose 15-digit text has a negative exponent keeps the mantissa text less as many
    // trailing characters as the exponent, and is then scaled back. For 9.5367431640625e-08 the
    // mantissa is 15 characters and the exponent is 8, so "9.53674" remains. A positive exponent
    // divides the ratio by ten to that power.
    const Case cases[] = {
        {1, 20, 0.05},                              // plain notation: unchanged
        {1, 10000, 0.0001},                         // 1E-04 is still plain
        {9.5367431640625e-08, 1, 9.53674e-08},      // the cut keeps 15 - 8 characters
        {-9.5367431640625e-08, 1, -9.53674e-08},    // the sign is one of the characters
        {1.234567, 100000, 1.2e-05},
        {1, 100000, 0},                             // "1" less five characters: nothing
        {-1.5, 100000, 0},
        {1e14, 1, 1e14},
        {1.5e15, 1, 1.5},                           // a positive exponent divides
        {0, 5, 0},
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move << " / " << c.start);
        EXPECT_DOUBLE_EQ(rk::CycleRatio(c.move, c.start), c.ratio);
    }
}

TEST(SwellixText, FindSettingAndResultRows)
{
    // The find text's positions follow their own order, not the enum's. These cases place SP500 at
    // 0, NYSE at 1, NASDAQ at 2, NZ at 3, London at 8 and AMEX at 9.
    EXPECT_EQ(rk::SwellixFindText(only({SwellixMarket::SP500, SwellixMarket::London})), "1000000010");
    EXPECT_EQ(rk::SwellixFindText(only({SwellixMarket::NZ, SwellixMarket::AMEX})), "0001000001");
    const rk::SwellixMarkets m = rk::SwellixMarketsFromFind("0110");   // short: the rest unticked
    EXPECT_EQ(m, only({SwellixMarket::NYSE, SwellixMarket::NASDAQ}));
    // A character other than '1', here 'x', leaves its box unticked just as '0' does.
    EXPECT_EQ(rk::SwellixMarketsFromFind("1x1"), only({SwellixMarket::SP500, SwellixMarket::NASDAQ}));

    // Rows are split on '|', and the trailing empty piece after the last separator yields no row.
    EXPECT_EQ(rk::SwellixResultRows("A\tUp: 2\tDown: 1|efl\tUp: 3\tDown: 4|"),
              QStringList({"A\tUp: 2\tDown: 1", "efl\tUp: 3\tDown: 4"}));
    EXPECT_EQ(rk::SwellixResultRows("A|B"), QStringList({"A", "B"}));
    EXPECT_TRUE(rk::SwellixResultRows("").isEmpty());
    // The ticker is the text before the first tab, with its surrounding spaces removed.
    EXPECT_EQ(rk::SwellixRowTicker(" efl \tUp: 3\tDown: 4"), "efl");
}

// ------------------------------------------------------------------ runs

TEST_F(Swellix, ReadsCountsAndListsWithTheStatusTexts)
{
    addSymbol("AAA");
    addCloses("AAA", kPartExample);
    addSymbol("BBB");   // no rows
    addSymbol("CCC", "NASDAQ");
    addCloses("CCC", kPartExample);
    // Only NYSE is ticked, so CCC in NASDAQ is neither read nor walked.
    const RunLog r = run(params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1));
    EXPECT_EQ(r.result.outcome, SwellixOutcome::Completed);
    EXPECT_EQ(r.result.resultText, "AAA\tUp: 2\tDown: 1|");
    // After "Reading data" and a blank, there is one Loading line per 100 rows starting at 0 (6
    // rows give only "Loading 0 of 6"), then a blank. BBB has no rows yet still gets a Symbol
    // line. A blank ends the walk.
    EXPECT_EQ(r.statuses, QStringList({"Preparing data for analysis", "Reading data", "", "Loading 0 of 6", "",
                                       "Symbol: AAA", "Symbol: BBB", ""}));
    EXPECT_TRUE(r.messages.isEmpty());
    EXPECT_EQ(r.busy, QList<bool>({true, false}));
    EXPECT_EQ(r.result.range.from, kFirstDay);
    EXPECT_EQ(r.result.range.to, kToday);
    EXPECT_FALSE(r.result.cancelRequestLeftSet());
    // A run that reads every row leaves a complete cache, which a later rerun may walk.
    EXPECT_TRUE(job.cache.complete);
}

TEST_F(Swellix, CyclesZeroListsEveryWalkedSymbolAndANullCloseCountsAsZero)
{
    addSymbol("AAA");
    addCloses("AAA", {10, 11, std::nullopt, 9, 12});   // as 10, 11, 0, 9, 12
    addSymbol("BBB");
    addSymbol("CCC", "nyse", QVariant());              // market compared without case
    // Cycles 0 lists every walked symbol, because any count is at least 0. BBB and CCC with no
    // rows show Up: 0, Down: 0.
    const RunLog r = run(params(only({SwellixMarket::NYSE}), bands(0, 1000, 0, 1000), 0));
    EXPECT_EQ(r.result.resultText, "AAA\tUp: 2\tDown: 0|BBB\tUp: 0\tDown: 0|CCC\tUp: 0\tDown: 0|");
}

TEST_F(Swellix, EachMarketBoxChoosesItsSymbols)
{
    // The SP500 box picks by index and ignores the market, so it takes NY (NYSE) and SP (market
    // NONE). CDNX takes both MONTREAL and VANCOUVER. XX matches no box.
    const std::pair<SwellixMarket, QStringList> cases[] = {
        {SwellixMarket::AMEX, {"AM"}},      {SwellixMarket::OTC, {"OT"}},         {SwellixMarket::NASDAQ, {"NQ"}},
        {SwellixMarket::NYSE, {"NY"}},      {SwellixMarket::SP500, {"NY", "SP"}}, {SwellixMarket::ASX, {"AX"}},
        {SwellixMarket::NZ, {"NZ"}},        {SwellixMarket::CDNX, {"MO", "VA"}},  {SwellixMarket::Toronto, {"TO"}},
        {SwellixMarket::London, {"LO"}},
    };
    const std::pair<const char*, const char*> symbols[] = {
        {"AM", "AMEX"}, {"OT", "OTC"}, {"NQ", "NASDAQ"}, {"AX", "ASX"}, {"NZ", "NEWZEALAND"}, {"MO", "MONTREAL"},
        {"VA", "VANCOUVER"}, {"TO", "TORONTO"}, {"LO", "LONDON"}, {"SP", "NONE"}, {"XX", "NONE"},
    };
    for (const auto& [t, market] : symbols) {
        addSymbol(t, market, QString(t) == "SP" ? "SP500" : "NONE");
        addCloses(t, {1, 2});
    }
    // NY is added last, yet the NYSE and SP500 expectations list it in ticker order, not insertion
    // order.
    addSymbol("NY", "NYSE", "SP500");
    addCloses("NY", {1, 2});
    for (const auto& [market, expected] : cases) {
        SCOPED_TRACE(int(market));
        const RunLog r = run(params(only({market}), bands(0, 1000, 0, 1000), 0));
        QStringList listed;
        for (const QString& row : rk::SwellixResultRows(r.result.resultText)) listed << rk::SwellixRowTicker(row);
        EXPECT_EQ(listed, expected);
    }
    // Two boxes: both markets, once each, in ticker order.
    const RunLog r = run(params(only({SwellixMarket::SP500, SwellixMarket::NYSE}), bands(0, 1000, 0, 1000), 0));
    EXPECT_EQ(r.result.resultText.count('|'), 2);
    EXPECT_TRUE(r.result.resultText.startsWith("NY\t"));
    // An empty market set stops the run with NoMarket.
    EXPECT_EQ(run(params({}, bands(0, 1000, 0, 1000), 0)).result.outcome, SwellixOutcome::NoMarket);
}

TEST_F(Swellix, ALowerCaseTickerAndRowsAfterTodayLeaveLaterSymbolsCounted)
{
    // efl is stored in lower case and must be listed in that case.
    for (const QString t : {"AAA", "efl", "ZZZ"}) {
        addSymbol(t);
        addCloses(t, kPartExample);
    }
    addCloses("AAA", {50}, kToday.addDays(2));   // after today: not read
    // This row is stored under EFL yet is read as part of efl's closes, so the read matches Detail
    // tickers without regard to case.
    addCloses("EFL", {11.6}, kFirstDay.addDays(-1));   // the same ticker in other case, a day earlier
    // A through date ten days after today is still clamped to today.
    const RunLog r = run(params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1, kFirstDay.addDays(-1),
                             kToday.addDays(10)));
    EXPECT_EQ(r.result.outcome, SwellixOutcome::Completed);
    // efl: 11.6, 10, 11, 12, 11.5, 11, 11.6 - one more down leg (11.6 to 10, -13.8 %) outside the band.
    EXPECT_EQ(r.result.resultText, "AAA\tUp: 2\tDown: 1|efl\tUp: 2\tDown: 1|ZZZ\tUp: 2\tDown: 1|");
    EXPECT_EQ(r.result.range.to, kToday);
    // Each of the three tickers has 6 rows, plus the one EFL row the day before kFirstDay: 3 × 6 +
    // 1 = 19. AAA's row after today is not stored.
    EXPECT_EQ(job.cache.rows(), 19);
}

TEST_F(Swellix, NoDataSaysSoWithTheSinceText)
{
    addSymbol("AAA");
    // All six closes fall 30 to 25 days before kFirstDay, so nothing lies on or after since.
    addCloses("AAA", kPartExample, kFirstDay.addDays(-30));
    rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1);
    p.sinceText = "02 Jan 2024";
    // The rerun flag is set but there is no complete cache, so the run still reads.
    job.rerun = true;
    const RunLog r = run(p);
    EXPECT_EQ(r.result.outcome, SwellixOutcome::NoData);
    EXPECT_EQ(r.messages, QStringList({"There is no data on file for the specified time period for the chosen "
                                       "market(s) / index on or after 02 Jan 2024."}));
    EXPECT_EQ(r.statuses, QStringList({"Preparing data for analysis", "Reading data", ""}));
    // A no-data run reports the cancel request as left set, unlike the completed and too-many
    // runs.
    EXPECT_TRUE(r.result.cancelRequestLeftSet());
    EXPECT_TRUE(job.rerun);   // left as it was
    EXPECT_EQ(job.cache.rows(), 0);
}

TEST_F(Swellix, RowsUpToTheCapLoadAndOneMoreIsRefused)
{
    // Three tickers with 100 rows each, 300 in all.
    addBulk(3, 100);   // 300 rows
    const rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(0, 1000, 0, 1000), 0, QDate(2000, 1, 1));
    RunLog r = run(p, 300);
    EXPECT_EQ(r.result.outcome, SwellixOutcome::Completed);
    EXPECT_EQ(job.cache.rows(), 300);
    // Loading lines come every 100 rows starting at 0, so 300 rows give three lines and no
    // "Loading 300 of 300".
    EXPECT_EQ(r.statuses.filter("Loading"), QStringList({"Loading 0 of 300", "Loading 100 of 300", "Loading 200 of 300"}));

    // A fresh job, so the second run cannot walk the first run's complete cache.
    job = {};
    job.rerun = true;   // a too-many run ends the rerun state too
    r = run(p, 299);
    EXPECT_EQ(r.result.outcome, SwellixOutcome::TooMany);
    // The message text is fixed and names 500,000 whatever cap the run was given.
    EXPECT_EQ(r.messages, QStringList({"The Market(s) and / or Index selected for the time frame indicated is more "
                                       "than 500,000 quotes.  Find the Swellix can not process more than 500,000 "
                                       "quotes in one analysis session.  Either choose fewer Markets / Index or narrow "
                                       "the time frame."}));
    EXPECT_EQ(r.statuses, QStringList({"Preparing data for analysis", "Reading data", ""}));
    EXPECT_EQ(job.cache.rows(), 0);
    EXPECT_FALSE(job.cache.complete);
    EXPECT_FALSE(job.rerun);
    EXPECT_FALSE(r.result.cancelRequestLeftSet());
    // With a cap of 299 the count stops at 300, one past the cap, and nothing is stored.
    EXPECT_EQ(r.result.rowsCounted, 300);   // the count stops at the cap + 1
}

TEST_F(Swellix, YieldsGoByTimeNotByRowOrSymbol)
{
    addBulk(20, 100);
    const rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(0, 1000, 0, 1000), 0, QDate(2000, 1, 1));
    // yieldIntervalMs is the least time between two yields, so a run far shorter than the interval
    // never yields.
    EXPECT_EQ(run(p, rk::kSwellixRowCap, {}, 3600 * 1000).yields, 0);   // an hour never passes here
    // At every chance: after each symbol's count, between two tickers' rows, before each symbol's legs.
    EXPECT_EQ(run(p).yields, 20 + 19 + 20);
}

TEST_F(Swellix, TheReadNeedsNoSortWhateverMarketsAreChosen)
{
    addBulk(20, 20);
    db->execute("ANALYZE");   // with statistics too
    for (const rk::SwellixMarkets& m : {only({SwellixMarket::NYSE}), only({SwellixMarket::SP500}),
                                        only({SwellixMarket::CDNX, SwellixMarket::London}), rk::SwellixMarkets{}}) {
        rk::SwellixMarkets chosen = m;
        // No box ticked is replaced here by every box, which is how the load statement is asked to
        // choose all markets.
        if (!rk::AnyMarket(chosen)) chosen.fill(true);
        // EXPLAIN QUERY PLAN returns SQLite's plan, with the step text in column 3. The bound
        // values are the since and through texts and an empty third value.
        auto plan = db->openRecordset(QString::fromStdString("EXPLAIN QUERY PLAN " + rk::SwellixLoadStatement(chosen)),
                                      plat::RecordsetType::Snapshot, {"2000-01-01", "2000-02-01", ""});
        QStringList steps;
        for (; !plan->eof(); plan->moveNext()) steps << plan->field(3).toString();
        SCOPED_TRACE(steps.join("; ").toStdString());
        // A TEMP B-TREE step would mean SQLite sorts the rows itself. The statement must return
        // them already in ticker and date order through the index.
        EXPECT_EQ(steps.filter("TEMP B-TREE").size(), 0);
        // sqlite_autoindex_Detail_1 is the index SQLite builds for Detail's primary key or unique
        // constraint. It must be used once, with an equality on the ticker and a lower bound on
        // the date.
        EXPECT_EQ(steps.filter("USING INDEX sqlite_autoindex_Detail_1 (Ticker_symbol=? AND Transaction_date>? AND").size(), 1);
    }
}

TEST_F(Swellix, TheRealCap)
{
    // 500 tickers with 1000 rows each is exactly 500,000 rows.
    addBulk(500, 1000);   // 500,000 rows
    const rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(0, 1000, 0, 1000), 1, QDate(2000, 1, 1));
    RunLog r = run(p);
    EXPECT_EQ(r.result.outcome, SwellixOutcome::TooMany);
    // 500,000 rows are refused and 499,999 load. Since the count stops one past the cap,
    // kSwellixRowCap is 499,999.
    EXPECT_EQ(r.result.rowsCounted, 500000);
    db->execute("DELETE FROM Detail WHERE Ticker_symbol = 'B0499' AND Transaction_date = '2000-01-01'");
    r = run(p);
    EXPECT_EQ(r.result.outcome, SwellixOutcome::Completed);
    EXPECT_EQ(job.cache.rows(), 499999);
    EXPECT_EQ(r.result.resultText.count('|'), 500);
    EXPECT_EQ(r.statuses.filter("Loading").size(), 5000);
    // 499,999 rows give Loading lines at 0, 100, ... 499,900, which is 5000 lines.
    EXPECT_EQ(r.statuses.filter("Loading").last(), "Loading 499900 of 499999");
}

TEST_F(Swellix, StopInTheReadKeepsWhatWasStoredAndListsNothing)
{
    for (const QString t : {"AAA", "BBB", "CCC", "DDD"}) {
        addSymbol(t);
        addCloses(t, kPartExample);
    }
    const rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1);
    // Stop while counting: nothing stored.
    RunLog r = run(p, rk::kSwellixRowCap, [&](const RunLog&) { return job.phase == rk::SwellixPhase::Reading; });
    EXPECT_EQ(r.result.outcome, SwellixOutcome::CancelledDuringLoad);
    EXPECT_EQ(job.cache.rows(), 0);
    // Stop after the second ticker's rows: its rows stay, nothing after them.
    int storedAtStop = -1;
    r = run(p, rk::kSwellixRowCap, [&](const RunLog&) {
        // Each ticker has 6 rows, and a yield comes between two tickers' rows, so the first yield
        // with at least 12 rows stored comes just after BBB.
        if (job.phase != rk::SwellixPhase::Loading || job.cache.rows() < 12) return false;
        storedAtStop = job.cache.rows();
        return true;
    });
    EXPECT_EQ(r.result.outcome, SwellixOutcome::CancelledDuringLoad);
    EXPECT_EQ(storedAtStop, 12);
    EXPECT_EQ(job.cache.rows(), 12);
    EXPECT_FALSE(job.cache.complete);
    // A stop during loading reaches no walk, so no row is listed and no Symbol status appears.
    EXPECT_TRUE(r.result.resultText.isEmpty());
    EXPECT_TRUE(r.statuses.filter("Symbol").isEmpty());
    EXPECT_TRUE(r.result.cancelRequestLeftSet());
    // A rerun on that cache reads afresh.
    job.rerun = true;
    r = run(p);
    EXPECT_FALSE(r.result.walkedCache);
    EXPECT_EQ(r.statuses.first(), "Preparing data for analysis");
    EXPECT_EQ(r.result.resultText.count('|'), 4);
}

TEST_F(Swellix, StopInTheWalkKeepsTheLinesCountedSoFar)
{
    for (const QString t : {"AAA", "BBB", "CCC", "DDD"}) {
        addSymbol(t);
        addCloses(t, kPartExample);
    }
    // No earlier run has filled the cache, so this run reads first and then walks.
    job.rerun = true;
    const RunLog r = run(params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1), rk::kSwellixRowCap,
                      [&](const RunLog& now) { return now.statuses.last() == "Symbol: CCC"; });
    EXPECT_EQ(r.result.outcome, SwellixOutcome::CancelledDuringWalk);
    EXPECT_EQ(r.result.resultText, "AAA\tUp: 2\tDown: 1|BBB\tUp: 2\tDown: 1|");
    EXPECT_EQ(r.result.symbolsCounted, 2);
    EXPECT_EQ(r.statuses.last(), "Symbol: CCC");
    EXPECT_FALSE(r.result.cancelRequestLeftSet());
    // A cancel during the walk clears the rerun flag, as a completed run does.
    EXPECT_FALSE(job.rerun);
}

TEST_F(Swellix, RerunWalksTheCacheWithNewBandsOnlyForTheSameMarketsAndRange)
{
    addSymbol("AAA");
    addCloses("AAA", kPartExample);
    addSymbol("BBB", "NASDAQ");
    addCloses("BBB", kPartExample);
    rk::SwellixParams p = params(only({SwellixMarket::NYSE}), bands(5, 25, 2, 10), 1);
    run(p);
    // With Detail emptied, a read would find no data. A listing from the rerun therefore proves it
    // came from the cache.
    db->execute("DELETE FROM Detail");   // the rerun does not read
    job.rerun = true;
    p.bands = bands(0, 1000, 0, 1000);
    p.cycles = 2;
    RunLog r = run(p);
    EXPECT_TRUE(r.result.walkedCache);
    // A walk skips the read statuses, so only the Symbol line and the closing blank appear.
    EXPECT_EQ(r.statuses, QStringList({"Symbol: AAA", ""}));
    // Wide bands: up 10-12 and 11-11.6, down 12-11.
    EXPECT_EQ(r.result.resultText, "");
    p.cycles = 1;
    job.rerun = true;
    r = run(p);
    EXPECT_EQ(r.result.resultText, "AAA\tUp: 2\tDown: 1|");
    EXPECT_FALSE(job.rerun);   // one rerun per Rerun

    // Without the flag, or for other markets or another range, the run reads.
    EXPECT_FALSE(run(p).result.walkedCache);
    addCloses("AAA", kPartExample);
    addCloses("BBB", kPartExample);
    run(p);
    for (const rk::SwellixParams& other :
         {params(only({SwellixMarket::NASDAQ}), p.bands, 1), params(p.markets, p.bands, 1, kFirstDay.addDays(1))}) {
        job.rerun = true;
        r = run(other);
        EXPECT_FALSE(r.result.walkedCache);
        EXPECT_EQ(r.statuses.first(), "Preparing data for analysis");
    }
}

// ------------------------------------------------------------------ cross-check

// The rules read plainly: one query per symbol, the legs step by step over the rows.
struct Reference {
    QStringList statuses;
    QStringList messages;
    QString resultText;
    SwellixOutcome outcome = SwellixOutcome::Completed;
};

// Cuts a ratio's exponent notation as the ratio test expects. For 1.234567 / 100000 the text is
// "1.234567e-05" with exponent 5, the mantissa "1.234567" loses five characters to "1.2", and the
// result is 1.2e-05. A mantissa no longer than the exponent gives 0.
double referenceRatio(double move, double start)
{
    if (move == 0 || start == 0) return 0;
    const double ratio = move / start;
    const QString text = QString::number(ratio, 'g', 15);
    const qsizetype e = text.indexOf('e');
    if (e < 0) return ratio;
    // The exponent is read from after the 'e' and its sign.
    const int exponent = text.mid(e + 2).toInt();
    const double p = std::pow(10.0, exponent);
    if (text.at(e + 1) != '-') return ratio / p;
    QString rest = QString::number(ratio * p, 'g', 15);
    if (rest.size() <= exponent) return 0;
    rest.chop(exponent);
    return plat::val(rest) / p;
}

// With walkOnly it gives only the walk's statuses and list, as a rerun over the cache would.
// Otherwise it first gives the read's statuses and stops early on no data or on too many rows.
Reference reference(plat::Database& db, const rk::SwellixParams& p, int cap, bool walkOnly)
{
    Reference ref;
    // Rows after today are never read, whatever through is.
    const QDate through = std::min(p.through, kToday);
    // Indexed by the enum's order. SP500 has an empty code because it is chosen by index, and CDNX
    // also takes VANCOUVER below.
    const char* const codes[] = {"AMEX", "OTC", "NASDAQ", "NYSE", "", "ASX", "NEWZEALAND", "MONTREAL", "TORONTO", "LONDON"};
    // Market and index are compared in upper case, so "nyse" counts as NYSE.
    auto chosen = [&](QString market, QString index) {
        market = market.toUpper();
        for (int i = 0; i < rk::kSwellixMarketCount; ++i) {
            if (!p.markets[size_t(i)]) continue;
            if (i == int(SwellixMarket::SP500) && index.toUpper() == "SP500") return true;
            if (i != int(SwellixMarket::SP500) && market == codes[i]) return true;
            if (i == int(SwellixMarket::CDNX) && market == "VANCOUVER") return true;
        }
        return false;
    };
    std::vector<QString> walk;
    std::vector<std::vector<double>> rows;
    // Walks every chosen symbol in ticker order, even one with no rows in range.
    auto all = db.openRecordset("SELECT Ticker_symbol, Market_symbol, Index_symbol FROM Symbol ORDER BY Ticker_symbol",
                                plat::RecordsetType::Snapshot);
    for (; !all->eof(); all->moveNext()) {
        if (!chosen(all->field(1).toString(), all->field(2).toString())) continue;
        walk.push_back(all->field(0).toString());
        auto d = db.openRecordset("SELECT Transaction_date, Close FROM Detail WHERE Ticker_symbol = ? "
                                  "ORDER BY Transaction_date",
                                  plat::RecordsetType::Snapshot, {walk.back()});
        rows.emplace_back();
        for (; !d->eof(); d->moveNext()) {
            // Only the first ten characters are parsed, so any time part after the ISO date is
            // ignored.
            const QDate day = QDate::fromString(d->field(0).toString().left(10), Qt::ISODate);
            if (day >= p.since && day <= through) rows.back().push_back(d->field(1).toDouble());   // NULL: 0
        }
    }
    if (!walkOnly) {
        ref.statuses << "Preparing data for analysis" << "Reading data";
        int total = 0;
        for (const auto& r : rows) total += int(r.size());
        if (total == 0) {
            ref.messages << QString(rk::kSwellixNoDataText) + p.sinceText + ".";
            ref.statuses << "";
            ref.outcome = SwellixOutcome::NoData;
            return ref;
        }
        ref.statuses << "";
        // The check is strictly greater than, so exactly cap rows still load.
        if (total > cap) {
            ref.messages << rk::kSwellixTooManyText;
            ref.outcome = SwellixOutcome::TooMany;
            return ref;
        }
        for (int n = 0; n < total; n += 100) ref.statuses << QString("Loading %1 of %2").arg(n).arg(total);
        ref.statuses << "";
    }
    for (size_t s = 0; s < walk.size(); ++s) {
        ref.statuses << "Symbol: " + walk[s];
        int up = 0, down = 0;
        int direction = 0;
        double move = 0, start = 0;
        const std::vector<double>& c = rows[s];
        for (size_t i = 0; i < c.size(); ++i) {
            // A leg's start is taken from the current close whenever it is 0: at the first row,
            // and again after a leg ended on a zero close.
            if (start == 0) start = c[i];
            // The last row compares with 0, so a rising last leg ends and is judged there. A
            // falling last leg can never see a higher next close, so it is never judged.
            const double next = i + 1 == c.size() ? 0 : c[i + 1];
            if (direction > 0 && c[i] > next) {
                const double ratio = referenceRatio(move, start);
                // The limits are inclusive with 1e-9 of slack either side. For example, (10.7 -
                // 10) / 10 lands just under 0.07 in binary, yet it counts as exactly 7 %.
                if (ratio >= p.bands.upPercent * 0.01 - 1e-9 && ratio <= p.bands.maxUpPercent * 0.01 + 1e-9) ++up;
                move = 0;
                start = c[i];
            }
            if (direction < 0 && c[i] < next) {
                const double ratio = referenceRatio(move, start);
                if (ratio <= p.bands.downPercent * -0.01 + 1e-9 && ratio >= p.bands.maxDownPercent * -0.01 - 1e-9)
                    ++down;
                move = 0;
                start = c[i];
            }
            // A zero next close leaves move unchanged, so a zero neither adds to nor resets the
            // current leg's move.
            if (next != 0) move = (next + move) - c[i];
            // A move of 0 keeps the previous direction, so a flat run of closes does not end a
            // leg.
            if (move != 0) direction = move > 0 ? 1 : -1;
        }
        // A symbol is listed only when both its up and its down counts reach cycles.
        if (up >= p.cycles && down >= p.cycles)
            ref.resultText += walk[s] + "\tUp: " + QString::number(up) + "\tDown: " + QString::number(down) + "|";
    }
    ref.statuses << "";
    return ref;
}

// A random history: tickers of random case, markets and S&P membership; closes that
// stay flat, fall to 0 or NULL, or move by whole percentages, so legs often end
// exactly at a band's limit; some rows after today.
void writeRandomHistory(plat::Database& db, std::mt19937& g)
{
    // Modulo of the generator's output gives a value from 0 to n - 1.
    auto pick = [&](int n) { return int(g() % unsigned(n)); };
    // Includes NONE, which no box chooses, and lower-case "nyse" to test the case-free market
    // match.
    const char* const markets[] = {"AMEX", "OTC", "NASDAQ", "NYSE", "ASX", "NEWZEALAND", "MONTREAL",
                                   "VANCOUVER", "TORONTO", "LONDON", "NONE", "nyse"};
    const double bases[] = {10, 20, 50, 100, 12.5, 0.5, 3};
    plat::Transaction t(db);
    std::set<QString> used;
    const int tickers = 50 + pick(251);
    for (int i = 0; i < tickers; ++i) {
        QString ticker;
        for (int k = 0, n = 1 + pick(5); k < n; ++k) ticker += QChar('A' + pick(26));
        if (pick(10) == 0) ticker = ticker.toLower();
        // A ticker equal in upper case to one already used is skipped, so Symbol never holds two
        // case variants of one ticker.
        if (!used.insert(ticker.toUpper()).second) continue;
        // One in five symbols is in SP500, and the rest split between index NONE and NULL.
        const QVariant index = pick(5) == 0 ? QVariant("SP500") : pick(2) ? QVariant("NONE") : QVariant();
        db.execute("INSERT INTO Symbol VALUES (?, 'Company', ?, ?)", {ticker, markets[pick(12)], index});
        QDate day = kToday.addDays(-pick(160));
        double price = bases[pick(7)];
        // Dates step by 1, 2 or 3 days and only ever increase, so a ticker never repeats a date.
        // Starting up to 159 days back, later rows can pass today.
        for (int k = 0, n = pick(80); k < n; ++k, day = day.addDays(1 + pick(2) * pick(3))) {
            QVariant close = price;
            switch (pick(12)) {
            case 0: close = QVariant(); break;        // NULL
            case 1: close = 0.0; break;
            case 2: case 3: break;                    // flat
            // The price moves by a whole percentage from -12 to +12 and keeps compounding. NULL,
            // zero and flat rows leave the price as it was.
            default: price = price * (1 + (pick(25) - 12) / 100.0); close = price;
            }
            // About one Detail row in fifteen is stored under the lower-case ticker, which the
            // read must still match to its symbol.
            const QString ticker2 = pick(15) == 0 ? ticker.toLower() : ticker;
            db.execute("INSERT INTO Detail VALUES (?, ?, 1, 1, 1, ?, 100)", {ticker2, plat::isoDate(day), close});
        }
    }
    t.commit();
}

TEST(SwellixCrossCheck, MatchesAPlainReadingOfTheRulesOnRandomHistories)
{
    // The first seed comes from random_device, so each run tries new histories. The seed is traced
    // to reproduce a failure.
    const unsigned firstSeed = std::random_device{}();
    for (unsigned seed = firstSeed; seed < firstSeed + 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        testsupport::TempSettings settings;
        testsupport::TempInstall install;
        auto db = plat::Database::open(install.dbPath());
        std::mt19937 g(seed);
        auto pick = [&](int n) { return int(g() % unsigned(n)); };
        writeRandomHistory(*db, g);
        rk::SwellixJob job;
        // The job persists across the three rounds, so a later round can rerun over the cache left
        // by the one before.
        for (int round = 0; round < 3; ++round) {
            rk::SwellixParams p;
            if (round == 0 || pick(3) == 0 || !rk::AnyMarket(job.cache.markets)) {   // later rounds mostly rerun on the same markets and range
                do
                    for (bool& m : p.markets) m = pick(3) == 0;
                while (!rk::AnyMarket(p.markets));
                p.since = kToday.addDays(-170 + pick(150));
                // through ranges from 5 days before since to 194 days after it. It can therefore
                // fall before since, which gives no data, or after today.
                p.through = p.since.addDays(-5 + pick(200));   // sometimes before since, sometimes after today
            } else {
                p.markets = job.cache.markets;
                p.since = job.cache.since;
                // An invalid cached through falls back to today.
                p.through = job.cache.through.isValid() ? job.cache.through : kToday;
                job.rerun = true;
            }
            p.sinceText = plat::formatDate(p.since, "dd mmm yyyy");
            // Each limit is 0 to 12 independently, so a band's lowest limit may exceed its highest
            // and the band then admits nothing.
            p.bands = {double(pick(13)), double(pick(13)), double(pick(13)), double(pick(13))};
            p.cycles = pick(7);
            // One round in four uses a small cap from 50 to 2049 so that the too-many path is hit.
            const int cap = pick(4) == 0 ? 50 + pick(2000) : rk::kSwellixRowCap;
            // Worked out before the run, because the run clears job.rerun. A cache is walked only
            // with the flag set, a complete cache, and the same markets, since and clamped
            // through.
            const bool walkOnly = job.rerun && job.cache.complete && job.cache.markets == p.markets
                                  && job.cache.since == p.since && job.cache.through == std::min(p.through, kToday);
            const Reference want = reference(*db, p, cap, walkOnly);
            RunLog got;
            rk::SwellixCallbacks cb;
            cb.status = [&](const QString& s) { got.statuses << s; };
            cb.message = [&](const QString& s) { got.messages << s; };
            // Only status and message are set. These runs register no busy, yield or cancel
            // callbacks.
            const rk::SwellixRunResult r = rk::AnalyzeMarkets(*db, p, job, cb, kToday, cap);
            ASSERT_EQ(r.outcome, want.outcome) << "round " << round;
            ASSERT_EQ(r.walkedCache, walkOnly);
            ASSERT_EQ(r.resultText.toStdString(), want.resultText.toStdString()) << "round " << round;
            ASSERT_EQ(got.statuses, want.statuses) << "round " << round;
            ASSERT_EQ(got.messages, want.messages) << "round " << round;
        }
    }
}

} // namespace
