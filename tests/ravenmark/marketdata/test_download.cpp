// The end-of-day download's rules and the download itself, against a real database
// in a temporary installation and the loopback quote service.
#include "ravenmark/shell/Global.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/YearFields.h"
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteService.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <limits>

using rk::MarketBoxes;
using testsupport::FakeQuoteServer;

namespace {

// Builds a box set in which only the listed indices are on. Each index is used directly as a
// position, so naming a box twice just sets it again.
MarketBoxes on(std::initializer_list<int> boxes)
{
    // The empty braces value-initialise the set, so every box not named below starts off.
    MarketBoxes b{};
    for (int i : boxes) b[size_t(i)] = true;
    return b;
}

} // namespace

// Each case parses stored text into boxes and prints it back. The expected values match turning
// each "1" on from left to right under the rule of the next test. For example, "10000010100" turns
// on NYSE, then ASX (which clears NYSE), then Toronto (which clears ASX), leaving Toronto alone.
// For "11111111111", London at position 10 clears everything before it, and NZ at 11 then clears
// London.
TEST(DownloadRules, StoredChoiceReplaysUnderTheRegionRule)
{
    struct Case { const char* stored; const char* after; };
    const Case cases[] = {
        {"", "00000000000"},
        {"1", "10000000000"},                     // short value: the rest off
        {"10000000000", "10000000000"},
        {"10000010100", "00000000100"},           // NYSE, ASX, Toronto -> Toronto alone
        {"11111111111", "00000000001"},           // everything -> NZ alone
        {"00000010001", "00000010001"},           // ASX and NZ belong together
        {"11111100000", "11111100000"},           // one group in any combination
        {"00000000010", "00000000010"},           // London
        {"x1y1", "01010000000"},                  // only "1" counts
    };
    // The cases share one assertion, so the trace labels a failure with the stored text that
    // caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(rk::MarketChoiceText(rk::MarketChoiceFromText(c.stored)), c.after);
    }
}

// Each case turns a single box on or off and expects only the boxes of the turned-on box's own
// group to survive. Toronto stays with NYSE, and NZ stays with ASX. London and S&P 500 each stand
// alone, so either one clears the other.
TEST(DownloadRules, TurningABoxOnClearsTheOtherGroups)
{
    struct Case { MarketBoxes before; int box; bool turnOn; MarketBoxes after; };
    const Case cases[] = {
        {on({rk::boxToronto, rk::boxASX}), rk::boxNYSE, true, on({rk::boxNYSE, rk::boxToronto})},
        {on({rk::boxNYSE, rk::boxCDNX, rk::boxNZ}), rk::boxLondon, true, on({rk::boxLondon})},
        {on({rk::boxNZ, rk::boxNYSE}), rk::boxASX, true, on({rk::boxASX, rk::boxNZ})},
        {on({rk::boxASX}), rk::boxNZ, true, on({rk::boxASX, rk::boxNZ})},
        {on({rk::boxLondon}), rk::boxSP500, true, on({rk::boxSP500})},
        // Turning a box off touches nothing else.
        {on({rk::boxNYSE, rk::boxAmex}), rk::boxNYSE, false, on({rk::boxAmex})},
    };
    for (const Case& c : cases) {
        MarketBoxes b = c.before;
        // The box set is changed in place, which is why each case works on its own copy, `b`.
        rk::SetMarketBox(b, c.box, c.turnOn);
        // Comparing the printed forms makes a failure show both sets as strings of 0 and 1.
        EXPECT_EQ(rk::MarketChoiceText(b), rk::MarketChoiceText(c.after)) << "box " << c.box;
    }
}

// The region follows the checked group. The two URLs differ only by the "m=l" parameter that
// London adds, and symbols are joined with "+". In the query, the S&P 500 box selects by index
// while NYSE selects by market. The CDNX box expands into two markets, MONTREAL and VANCOUVER.
TEST(DownloadRules, RegionServiceAndSelection)
{
    EXPECT_EQ(rk::RegionOf(on({rk::boxNYSE, rk::boxToronto})), rk::QuoteRegion::USCanada);
    EXPECT_EQ(rk::RegionOf(on({rk::boxNZ})), rk::QuoteRegion::Australasia);
    EXPECT_EQ(rk::RegionOf(on({rk::boxLondon})), rk::QuoteRegion::London);
    EXPECT_EQ(rk::QuoteRequestUrl("http://h", {"IBM", "MSFT"}, rk::QuoteRegion::USCanada),
              "http://h/d/quotes.csv?s=IBM+MSFT&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(rk::QuoteRequestUrl("http://h", {"UKX.L"}, rk::QuoteRegion::London),
              "http://h/d/quotes.csv?s=UKX.L&m=l&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(rk::SymbolQuery(on({rk::boxNYSE, rk::boxSP500, rk::boxCDNX})),
              "SELECT * from Symbol WHERE Index_symbol = 'SP500' or Market_symbol = 'NYSE' or "
              "Market_symbol = 'MONTREAL' or Market_symbol = 'VANCOUVER'");
}

// ASX tickers lose their "A." prefix and gain ".AX". OTC tickers gain ".OB" whatever the case of
// the market name. Tickers of every other market listed here go out unchanged.
TEST(DownloadRules, RequestFormsAndBatches)
{
    struct Form { const char* ticker; const char* market; const char* sent; };
    const Form forms[] = {
        {"A.BHP", "ASX", "BHP.AX"}, {"ABCD", "OTC", "ABCD.OB"}, {"ABCD", "otc", "ABCD.OB"},
        {"IBM", "NYSE", "IBM"},     {"BCE.TO", "TORONTO", "BCE.TO"}, {"BARC.L", "LONDON", "BARC.L"},
        {"AIR.NZ", "NEWZEALAND", "AIR.NZ"}, {"FMAGX", "MUTUAL", "FMAGX"},
    };
    for (const Form& f : forms) EXPECT_EQ(rk::RequestSymbol(f.ticker, f.market), f.sent) << f.ticker;

    // `count` is what BatchCount reports, and `sizes` is how RequestBatches actually splits the
    // symbols, in slices of 200. The two disagree: 450 symbols give a count of 2 but three
    // batches.
    struct Batch { int symbols; short count; QList<int> sizes; };
    // The expected counts equal symbols/200 rounded to nearest with halves going to even. For
    // example, 500 gives 2.5, which becomes 2; 700 gives 3.5, which becomes 4; 300 gives 1.5,
    // which becomes 2; 100 gives 0.5, which becomes 0.
    const Batch batches[] = {
        {450, 2, {200, 200, 50}}, {500, 2, {200, 200, 100}}, {700, 4, {200, 200, 200, 100}},
        {300, 2, {200, 100}},     {200, 1, {200}},           {201, 1, {200, 1}},
        {100, 0, {100}},          {0, 0, {}},
    };
    // A count past 16 bits stays at their top (never a number made short that it cannot be).
    EXPECT_EQ(rk::BatchCount(6553500), 32767);
    // INT_MAX/200 is about 10.7 million, so it is held at 32767 just as 6553500/200 = 32767.5 is.
    // That half would otherwise round to the even 32768, one past the top of a short.
    EXPECT_EQ(rk::BatchCount(std::numeric_limits<int>::max()), 32767);
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.symbols);
        EXPECT_EQ(rk::BatchCount(b.symbols), b.count);
        QStringList symbols;
        // Every name is distinct (S0 to Sn-1), so the joined comparison catches any lost, repeated
        // or reordered symbol.
        for (int i = 0; i < b.symbols; ++i) symbols << QString("S%1").arg(i);
        QList<int> sizes;
        QStringList joined;
        for (const QStringList& r : rk::RequestBatches(symbols)) {
            sizes << int(r.size());
            joined << r;
        }
        EXPECT_EQ(sizes, b.sizes);
        EXPECT_EQ(joined, symbols);   // every symbol once, in order
    }
}

// Each case gives the service's raw London answer and the exact bytes expected in the day's file.
TEST(DownloadRules, LondonAnswerCleanUp)
{
    struct Case { const char* answer; const char* file; };
    const Case cases[] = {
        // Header dropped, LF turned into CR LF, every line kept.
        {"\"SYMBOL\",\"LAST\"\n\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\n\"VOD.L\",2,\"9/6/2000\",\"4:30\",0,2,2,2,20\n",
         "\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n\"VOD.L\",2,\"9/6/2000\",\"4:30\",0,2,2,2,20\r\n"},
        // An unended last line that is whole stays; a trailer after the last LF goes.
        {"\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\n\"VOD.L\",2,\"9/6/2000\",\"4:30\",0,2,2,2,20",
         "\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n\"VOD.L\",2,\"9/6/2000\",\"4:30\",0,2,2,2,20\r\n"},
        {"\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\n<!-- \"served\" -->",
         "\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n"},
        // From the first "=" on, nothing is a quote.
        {"\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\n<script>x=\"1\",2,3,4,5,6,7,8,9\n",
         "\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n"},
        // CR LF from the service is not doubled.
        {"\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n", "\"BARC.L\",1,\"9/6/2000\",\"4:30\",0,1,1,1,10\r\n"},
        {"\"SYMBOL\",\"LAST\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rk::CleanLondonAnswer(c.answer), c.file) << c.answer;
    // Every ".OB" is removed, including repeated ones, so "X.OB.OB" ends as "X".
    EXPECT_EQ(rk::RemoveOtcSuffix("\"ABCD.OB\",1\r\n\"X.OB.OB\",2"), "\"ABCD\",1\r\n\"X\",2");
}

// US and Australasian answers are read month/day/year, while London answers are read
// day/month/year. A London time that carries a zone word ("GMT", "BST") gives `today` in place of
// the field's date, even when that field is "N/A". Dashes are accepted as separators. A thirteenth
// month, 30 February, a non-numeric year, an extra part or an HTML page gives no date.
TEST(DownloadRules, TradingDateOfTheProbe)
{
    // A fixed date, so the zone-stamped London cases have a known expected value.
    const QDate today(2026, 12, 10);
    struct Case { const char* answer; rk::QuoteRegion region; QDate day; };
    const Case cases[] = {
        {"\"^DJI\",10000,\"6/9/2000\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::USCanada, QDate(2000, 6, 9)},
        {"\"^AORD\",3000,\"6/9/2000\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::Australasia, QDate(2000, 6, 9)},
        {"\"UKX.L\",6000,\"9/6/2000\",\"16:30\",+1,1,1,1,0\n", rk::QuoteRegion::London, QDate(2000, 6, 9)},
        {"\"SYMBOL\",\"LAST\",\"DATE\"\n\"UKX.L\",6000,\"9/6/2000\",\"16:30\",+1,1,1,1,0\n", rk::QuoteRegion::London,
         QDate(2000, 6, 9)},
        {"\"UKX.L\",6000,\"9/6/2000\",\"16:30 GMT\",+1,1,1,1,0\n", rk::QuoteRegion::London, today},
        {"\"UKX.L\",6000,\"N/A\",\"16:30 BST\",+1,1,1,1,0\n", rk::QuoteRegion::London, today},
        {"\"^DJI\",10000,\"12-31-1999\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::USCanada, QDate(1999, 12, 31)},
        // Not a date: the run stops.
        {"\"^DJI\",10000,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A\r\n", rk::QuoteRegion::USCanada, QDate()},
        {"\"^DJI\",10000,\"13/9/2000\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::USCanada, QDate()},
        {"\"^DJI\",10000,\"2/30/2000\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::USCanada, QDate()},
        {"\"^DJI\",10000,\"6/9/200x\",\"4:01PM\",+1,1,1,1,0\r\n", rk::QuoteRegion::USCanada, QDate()},
        {"\"^DJI\",10000,\"6/9/2000/1\",\"4:01PM\",+1\r\n", rk::QuoteRegion::USCanada, QDate()},
        {"<html>Service unavailable</html>", rk::QuoteRegion::USCanada, QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto d = rk::TradingDate(c.answer, c.region, today);
        // An invalid QDate in a case stands for "no date expected".
        if (c.day.isValid()) {
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(*d, c.day);
        } else {
            EXPECT_FALSE(d.has_value());
        }
    }
    // The stem is year, month, day without separators. The text form is the one the confirmation
    // question quotes.
    EXPECT_EQ(rk::QuoteFileStem(QDate(2000, 6, 9)), "20000609");
    EXPECT_EQ(rk::TradingDateText(QDate(2000, 6, 9)), "09 Jun 2000");
}

// For each clock year in the support tables, a field must resolve to the table's year. The field
// is tried in both the US slash order and the London dash order, which shows the window does not
// depend on region or separator.
TEST(DownloadRules, TwoDigitYearsOfTheProbeFollowTheClocksWindow)
{
    for (const testsupport::YearTable& t : testsupport::kYearTables) {
        // The clock override lives for one table, and `today` is read from it.
        const testsupport::ScopedClock clock(t.clockYear);
        const QDate today = plat::today();
        for (const testsupport::YearField& y : t.fields) {
            SCOPED_TRACE(QString("%1 in %2").arg(y.field).arg(t.clockYear).toStdString());
            const QString us = QString("\"^DJI\",10000,\"6/9/%1\",\"4:01PM\",+1,1,1,1,0\r\n").arg(y.field);
            const QString uk = QString("\"UKX.L\",6000,\"9-6-%1\",\"16:30\",+1,1,1,1,0\n").arg(y.field);
            EXPECT_EQ(rk::TradingDate(us, rk::QuoteRegion::USCanada, today), QDate(y.year, 6, 9));
            EXPECT_EQ(rk::TradingDate(uk, rk::QuoteRegion::London, today), QDate(y.year, 6, 9));
        }
    }
}

// ---- The download against the loopback service -------------------------------------

class DownloadRun : public ::testing::Test {
protected:
    // Sets the clock to 10 December 2026 at 18:00. The probes ^DJI and ^AORD still answer
    // 6/9/2000, so the trading date is 9 June 2000 and the stem is "20000609", not the clock's
    // day. Timing is set to no start delay and three attempts, and each pause is recorded.
    void SetUp() override
    {
        rk::ResetGlobals();
        rk::gAppName = "Ravenmark";
        plat::setNowForTesting(QDateTime(QDate(2026, 12, 10), QTime(18, 0)));
        db = plat::Database::open(install.dbPath());
        rk::DownloadTiming t;
        t.startDelayMs = 0;
        t.attempts = 3;
        // The attempt about to be made is recorded. Returning true lets the retry go ahead, while
        // the cancel test's pause returns false.
        t.pause = [this](int attempt) { pauses << attempt; return true; };
        rk::SetDownloadTimingForTesting(t);
        job.db = db.get();
        job.dataPath = install.folder() + "data/";
        job.serviceUrl = server.url();
        job.inet = &inet;
        job.progress = [this](int v, int m) { progress << QString("%1/%2").arg(v).arg(m); };
        job.busyText = [this](const QString& t) { busy << t; };
        server.setLine("^DJI", usLine("^DJI", "6/9/2000"));
        server.setLine("^AORD", usLine("^AORD", "6/9/2000"));
    }
    // Undoes SetUp's overrides: default timing, fresh globals and an empty "now", so that none
    // carries into the next test.
    void TearDown() override
    {
        rk::SetDownloadTimingForTesting({});
        rk::ResetGlobals();
        plat::setNowForTesting({});
    }
    // Only the symbol and the date vary, so tests can compare file lines against this directly.
    static QString usLine(const QString& sym, const QString& date = "6/9/2000")
    {
        return FakeQuoteServer::quoteLine(sym, "10.5", date, "4:01PM", "+0.25", "10.25", "10.75", "10.0", "12345");
    }
    // Tickers are the prefix plus an index padded to three digits, so prefix "N" and index 7 give
    // "N007". The retry test depends on this naming. One transaction wraps all the inserts.
    void addSymbols(const QString& prefix, int n, const QString& market, const QString& index = "NONE")
    {
        plat::Transaction tx(*db);
        for (int i = 0; i < n; ++i)
            db->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, ?)",
                        {QString("%1%2").arg(prefix).arg(i, 3, 10, QChar('0')), market, index});
        tx.commit();
    }
    // A missing file yields "<missing>", so comparisons fail visibly rather than matching an empty
    // list. An empty file yields no lines. Otherwise the file must end in CR LF; the split leaves
    // one empty piece after that last CR LF, which is removed. Any LF left inside a line was not
    // part of a CR LF pair. Latin-1 maps each byte to one character, so a NUL inside a line is
    // kept.
    QStringList fileLines(const QString& name)
    {
        QFile f(job.dataPath + name);
        if (!f.open(QIODevice::ReadOnly)) return {"<missing>"};
        const QByteArray all = f.readAll();
        if (all.isEmpty()) return {};
        EXPECT_TRUE(all.endsWith("\r\n"));
        QStringList lines = QString::fromLatin1(all).split("\r\n");
        lines.removeLast();
        for (const QString& l : lines) EXPECT_FALSE(l.contains('\n')) << "bare LF in " << l.toStdString();
        return lines;
    }
    // Keeps only batch requests by skipping every request that names one of the three probe
    // symbols.
    QList<int> batchSizes()
    {
        QList<int> sizes;
        for (const auto& r : server.requests())
            if (r.path == "/d/quotes.csv" && !r.symbols.contains("^DJI") && !r.symbols.contains("^AORD")
                && !r.symbols.contains("UKX.L"))
                sizes << int(r.symbols.size());
        return sizes;
    }

    // Members are destroyed in reverse order, so the database handle is released before the
    // temporary installation and settings go.
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    FakeQuoteServer server;
    plat::Transfer inet;
    rk::DownloadJob job;
    QStringList progress, busy;
    QList<int> pauses;
};

// 449 NYSE tickers plus one OTC ticker make 450 symbols. That gives batches of 200, 200 and 50,
// with a batch count of 2 (450/200 = 2.25).
TEST_F(DownloadRun, UsRunAsksOnceWritesEveryBatchAndCountsProgress)
{
    addSymbols("N", 449, "NYSE");
    db->execute("INSERT INTO Symbol VALUES ('ABCD', 'Bulletin', 'OTC', 'NONE')");
    server.setLine("ABCD.OB", usLine("ABCD.OB"));
    // A stale file of the same day is emptied first.
    {
        QFile old(job.dataPath + "20000609.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("\"STALE\",1,\"6/8/2000\"\r\n");
    }
    job.boxes = on({rk::boxNYSE, rk::boxOTC});
    testsupport::ScriptedPrompter p;
    p.expect("You are about to download quotes for 09 Jun 2000.  Continue?", plat::vbYes);

    const rk::DownloadResult r = rk::DownloadEndOfDayQuotes(job);

    EXPECT_EQ(r.outcome, rk::DownloadOutcome::Complete);
    EXPECT_EQ(p.titles, QStringList({"Download"}));
    EXPECT_EQ(rk::gQuoteFileStem, "20000609");
    EXPECT_EQ(r.filePath, job.dataPath + "20000609.txt");
    EXPECT_EQ(rk::gBatchCount, 2);
    EXPECT_EQ(batchSizes(), QList<int>({200, 200, 50}));
    // Progress counts one step per batch out of three: 0/3 before the first, then 1/3, 2/3, 3/3,
    // and a closing 3/3.
    EXPECT_EQ(progress, QStringList({"0/3", "1/3", "2/3", "3/3", "3/3"}));
    // The busy text is set for the transfer and cleared at the end.
    EXPECT_EQ(busy, QStringList({"Downloading from internet", ""}));
    EXPECT_EQ(rk::gCancelRequested, 0);
    // The OTC ticker was asked for with ".OB" and is written without it.
    bool askedOtc = false;
    for (const auto& req : server.requests()) askedOtc |= req.symbols.contains("ABCD.OB");
    EXPECT_TRUE(askedOtc);
    const QStringList lines = fileLines("20000609.txt");
    // 449 NYSE lines plus the OTC line.
    ASSERT_EQ(lines.size(), 450);
    EXPECT_TRUE(lines.contains(usLine("ABCD")));
    EXPECT_FALSE(lines.join("").contains("STALE"));
    EXPECT_FALSE(lines.join("").contains(".OB"));
}

// Only ASX and NZ are checked, so IBM on NYSE is never asked for. The first request is the ^AORD
// probe and the second is the single batch.
TEST_F(DownloadRun, AustralasianTickersGoAsAxAndTheProbeIsTheAllOrdinaries)
{
    db->execute("INSERT INTO Symbol VALUES ('A.BHP', 'BHP', 'ASX', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('AIR.NZ', 'Air NZ', 'NEWZEALAND', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM', 'NYSE', 'NONE')");
    server.setLine("BHP.AX", usLine("BHP.AX"));
    job.boxes = on({rk::boxASX, rk::boxNZ});
    // No question may be shown at all; the check at the end is that `p.shown` stays empty.
    job.askConfirmation = false;   // any command line: no question
    testsupport::ScriptedPrompter p;

    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);

    ASSERT_GE(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].symbols, QStringList({"^AORD"}));
    EXPECT_EQ(server.requests()[1].symbols, QStringList({"BHP.AX", "AIR.NZ"}));
    const QStringList lines = fileLines("20000609.txt");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], usLine("BHP.AX"));
    EXPECT_TRUE(p.shown.isEmpty());
}

// The same raw reply serves both the probe and the batch. The probe reads "9/6/2000" day first and
// so gets 9 June 2000. The batch answer loses its header and trailer and is written with CR LF
// into a ".lon" file.
TEST_F(DownloadRun, LondonRunReadsTheDayFirstAndWritesCleanLines)
{
    db->execute("INSERT INTO Symbol VALUES ('BARC.L', 'Barclays', 'LONDON', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('VOD.L', 'Vodafone', 'LONDON', 'NONE')");
    const QByteArray barc = "\"BARC.L\",1.5,\"9/6/2000\",\"16:30\",+0.1,1.4,1.6,1.3,1000";
    const QByteArray vod = "\"VOD.L\",2.5,\"9/6/2000\",\"16:30\",-0.1,2.4,2.6,2.3,2000";
    server.setRawQuoteReply("\"SYMBOL\",\"LAST\",\"DATE\",\"TIME\",\"CHANGE\",\"OPEN\",\"HIGH\",\"LOW\",\"VOLUME\"\n" + barc
                            + "\n" + vod + "\n<!-- \"trailer\" -->");
    job.boxes = on({rk::boxLondon});
    job.serviceUrl = server.url();
    testsupport::ScriptedPrompter p;
    p.expect("You are about to download quotes for 09 Jun 2000.  Continue?", plat::vbYes);

    const rk::DownloadResult r = rk::DownloadEndOfDayQuotes(job);

    EXPECT_EQ(r.outcome, rk::DownloadOutcome::Complete);
    EXPECT_EQ(r.filePath, job.dataPath + "20000609.lon");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].symbols, QStringList({"UKX.L"}));
    EXPECT_EQ(server.requests()[1].params.value("m"), "l");
    // The two quote lines exactly as sent, less the header, the trailer and the LF endings.
    EXPECT_EQ(fileLines("20000609.lon"), QStringList({QString(barc), QString(vod)}));
}

// A reply line whose symbol holds a control character reaches the day's file as
// the service sent it; the load refuses it into the .rej file and makes no Symbol
// or Detail row of it.
TEST_F(DownloadRun, AReplyLineWhoseSymbolHoldsAControlCharacterEndsInTheRejectFile)
{
    addSymbols("N", 3, "NYSE");
    // The symbol carries a NUL between "N0" and "01". The server answers the request for N001 with
    // this line.
    const QString bad = usLine(QString("N0") + QChar(0) + "01");
    server.setLine("N000", usLine("N000"));
    server.setLine("N001", bad);
    server.setLine("N002", usLine("N002"));
    job.boxes = on({rk::boxNYSE});
    job.askConfirmation = false;
    const rk::DownloadResult r = rk::DownloadEndOfDayQuotes(job);
    ASSERT_EQ(r.outcome, rk::DownloadOutcome::Complete);
    // The download writes the bad line unchanged; only the load judges it.
    EXPECT_EQ(fileLines("20000609.txt"), QStringList({usLine("N000"), bad, usLine("N002")}));

    // Counted before the load, to show afterwards that the refused line added no Symbol row.
    const int symbols = db->scalar("SELECT count(*) FROM Symbol").toInt();
    const rk::QuoteLoadResult load = rk::LoadQuoteFileInto(*db, r.filePath, false);
    EXPECT_EQ(load.stored, 2);
    EXPECT_EQ(load.refused, 1);
    QFile rej(load.rejectPath);
    ASSERT_TRUE(rej.open(QIODevice::ReadOnly));
    // The reject file holds the refused line with a CR LF ending.
    EXPECT_EQ(rej.readAll(), bad.toLatin1() + "\r\n");
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Symbol").toInt(), symbols);
    EXPECT_EQ(db->scalar("SELECT group_concat(Ticker_symbol, ' ') FROM (SELECT Ticker_symbol FROM Detail ORDER BY 1)")
                  .toString(),
              "N000 N002");
}

// IBM matches both checked boxes, through NYSE and SP500, and MSFT matches through its index
// alone. The batch must name each once. The names are sorted first because request order is not
// part of what is checked here.
TEST_F(DownloadRun, ATickerOfTwoCheckedMarketsIsAskedForOnce)
{
    db->execute("INSERT INTO Symbol VALUES ('IBM', 'IBM', 'NYSE', 'SP500')");
    db->execute("INSERT INTO Symbol VALUES ('MSFT', 'Microsoft', 'NASDAQ', 'SP500')");
    job.boxes = on({rk::boxNYSE, rk::boxSP500});
    job.askConfirmation = false;
    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);
    QStringList asked = server.requests().last().symbols;
    asked.sort();
    EXPECT_EQ(asked, QStringList({"IBM", "MSFT"}));
}

// The stem is preset, and each case checks that it stays unchanged, so neither a declined run nor
// an unreadable date overwrites it. Each case clears the server log, so the count of one is that
// case's probe alone.
TEST_F(DownloadRun, EndsWithoutARequestOrFileWhenTheDayIsNotConfirmedOrNotReadable)
{
    addSymbols("N", 3, "NYSE");
    job.boxes = on({rk::boxNYSE});
    rk::gQuoteFileStem = "19990101";
    struct Case { const char* probeDate; int answer; rk::DownloadOutcome outcome; const char* message; };
    const Case cases[] = {
        {"6/9/2000", plat::vbNo, rk::DownloadOutcome::Declined, "You are about to download quotes for 09 Jun 2000"},
        {"N/A", 0, rk::DownloadOutcome::UnreadableDate, "no readable trading date"},
        {"31/12/2000", 0, rk::DownloadOutcome::UnreadableDate, "no readable trading date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeDate);
        server.clearLog();
        server.setLine("^DJI", usLine("^DJI", c.probeDate));
        testsupport::ScriptedPrompter p;
        // A case with no answer expects a plain message, acknowledged with OK.
        p.expect(c.message, c.answer ? c.answer : plat::vbOK);
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, c.outcome);
        EXPECT_EQ(server.requestCount(), 1);   // the probe alone
        EXPECT_EQ(rk::gQuoteFileStem, "19990101");
        EXPECT_EQ(QDir(job.dataPath).entryList({"*.txt", "*.lon"}, QDir::Files), QStringList());
    }
}

// Three attempts with a pause before attempts 2 and 3, so the pause log is {2, 3} whenever a
// request needs all three.
TEST_F(DownloadRun, FailedRequestsAreRetriedAfterAPauseThenStopTheRunWithAMessage)
{
    addSymbols("N", 250, "NYSE");
    job.boxes = on({rk::boxNYSE});
    job.askConfirmation = false;

    // The probe fails twice and is answered the third time.
    server.setFault(FakeQuoteServer::Fault::Http500, 2);
    {
        testsupport::ScriptedPrompter p;
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);
        EXPECT_EQ(batchSizes(), QList<int>({200, 50}));
    }
    EXPECT_EQ(pauses, QList<int>({2, 3}));

    // A probe that never answers: three tries, the message, nothing written.
    QFile::remove(job.dataPath + "20000609.txt");
    server.clearLog();
    pauses.clear();
    server.setFault(FakeQuoteServer::Fault::Http500);
    {
        testsupport::ScriptedPrompter p;
        p.expect(QString(rk::kNoServerMessage) + "\n\nThe transfer failed: the server answered with status 500.");
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::NoConnection);
        // A failed connection is reported in the critical style.
        EXPECT_EQ(p.styles, QList<int>({plat::vbCritical}));
    }
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(pauses, QList<int>({2, 3}));
    EXPECT_FALSE(QFile::exists(job.dataPath + "20000609.txt"));

    // The second batch gets empty answers: the first batch's lines stay, and its
    // answer is never written a second time in place of the missing one.
    server.setFault(FakeQuoteServer::Fault::None);
    server.clearLog();
    // N200 to N249 form the second batch, so that whole batch is answered with nothing.
    for (int i = 200; i < 250; ++i) server.setLine(QString("N%1").arg(i, 3, 10, QChar('0')), "");
    {
        testsupport::ScriptedPrompter p;
        p.expect(QString(rk::kRequestFailedMessage) + "\n\nThe transfer failed: the server sent nothing.");
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::RequestFailed);
    }
    // After the log was cleared: the first batch once, then the second batch of 50 tried three
    // times.
    EXPECT_EQ(batchSizes(), QList<int>({200, 50, 50, 50}));
    const QStringList lines = fileLines("20000609.txt");
    EXPECT_EQ(lines.size(), 200);
    // 200 distinct lines: the first batch's answer was not written again for the failed second
    // batch.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), 200);
    EXPECT_EQ(busy.last(), "");
}

// Each expected message is the fixed text followed by the transfer's own cause.
TEST_F(DownloadRun, AFailedRunNamesTheTransfersCause)
{
    addSymbols("N", 10, "NYSE");
    job.boxes = on({rk::boxNYSE});
    job.askConfirmation = false;
    // Nothing listens on the service's port: the system refuses each try.
    testsupport::RefusingPort refusing;
    // The service URL points at the refusing port, so every try gets a refused connection.
    job.serviceUrl = QString("http://127.0.0.1:%1").arg(refusing.port());
    {
        testsupport::ScriptedPrompter p;
        p.expect(QString(rk::kNoServerMessage) + "\n\nThe transfer failed: connection refused.");
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::NoConnection);
    }
    // Three attempts were made, with the usual pauses.
    EXPECT_EQ(pauses, QList<int>({2, 3}));

    // A service that does not have the page.
    job.serviceUrl = server.url() + "/nothing-here";
    {
        testsupport::ScriptedPrompter p;
        p.expect(QString(rk::kNoServerMessage) + "\n\nThe transfer failed: file not found on the server.");
        EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::NoConnection);
    }
    // Neither failure left a day file behind.
    EXPECT_EQ(QDir(job.dataPath).entryList({"*.txt", "*.lon"}, QDir::Files), QStringList());
}

TEST_F(DownloadRun, CancelBetweenRequestsKeepsTheLinesSoFar)
{
    addSymbols("N", 450, "NYSE");
    job.boxes = on({rk::boxNYSE});
    job.askConfirmation = false;
    // The user cancels while the first batch's progress shows.
    job.progress = [](int v, int) { if (v == 1) rk::gCancelRequested = -1; };
    testsupport::ScriptedPrompter p;   // no message for a cancel

    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Cancelled);
    EXPECT_EQ(batchSizes(), QList<int>({200}));
    // The first batch's 200 lines stay in the file.
    EXPECT_EQ(fileLines("20000609.txt").size(), 200);

    // A cancel during a retry pause stops at once.
    rk::DownloadTiming t = rk::downloadTiming();
    // The pause both raises the cancel flag and returns false, so no second attempt follows the
    // first failed probe.
    t.pause = [](int) { rk::gCancelRequested = -1; return false; };
    rk::SetDownloadTimingForTesting(t);
    job.progress = {};
    server.clearLog();
    server.setFault(FakeQuoteServer::Fault::Http500);
    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Cancelled);
    // Only the failed probe was sent.
    EXPECT_EQ(server.requestCount(), 1);
}

// With no ticker in the checked market, only the probe goes out and progress runs 0/1 to 1/1. No
// ".txt" file is made.
TEST_F(DownloadRun, NoTickerInTheCheckedMarkets)
{
    job.boxes = on({rk::boxMutualFunds});
    job.askConfirmation = false;
    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(progress, QStringList({"0/1", "1/1"}));
    EXPECT_FALSE(QFile::exists(job.dataPath + "20000609.txt"));
    // London opens its file before the first request: an empty file.
    job.boxes = on({rk::boxLondon});
    server.setLine("UKX.L", FakeQuoteServer::quoteLine("UKX.L", "6000", "9/6/2000", "16:30", "0", "1", "1", "1", "0"));
    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);
    // An empty list, not "<missing>": the ".lon" file exists and is empty.
    EXPECT_EQ(fileLines("20000609.lon"), QStringList());
}

// Renaming the table makes the symbol query fail. The outcome is reached before even the probe is
// sent, and the busy text is still cleared.
TEST_F(DownloadRun, AnUnreadableSymbolTableEndsTheRunBeforeAnyRequest)
{
    db->execute("ALTER TABLE Symbol RENAME TO Symbol_elsewhere");
    job.boxes = on({rk::boxNYSE});
    testsupport::ScriptedPrompter p;
    p.expect("The symbols of the chosen markets could not be read");
    EXPECT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::DatabaseFailed);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(busy.last(), "");
}

// The demo quote service: the download of each region gets the market's quotes of
// the moment (the same in every request of that moment), and a market the demo's
// database lists is known to it.
TEST_F(DownloadRun, DemoQuoteServiceAnswersEveryRegionWithTheMarketsQuotes)
{
    // The demo market reads the installation's own database, so it knows every symbol inserted
    // below.
    quotesim::DemoMarket market;
    std::tm now{};
    // A std::tm counts years from 1900 and months from 0, so this is 10 December 2026 at 18:00.
    // tm_yday is 343: the 334 days of January to November plus 9.
    now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 10, now.tm_hour = 18, now.tm_wday = 4, now.tm_yday = 343;
    market.setClock([now] { return now; });
    market.setDatabase(install.dbPath().toStdString());
    const quotesim::QuoteService quotes(market);
    // Any request the quote service does not handle is answered with 404.
    loopback::HttpServer sim([&](const loopback::HttpRequest& q, loopback::HttpResponse& r) {
        if (!quotes.handle(q, r)) r.status = 404;
    });
    // Port 0 lets the system choose a free port, which is read back for the URL.
    ASSERT_TRUE(sim.listen("127.0.0.1", 0));
    job.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(sim.port());
    job.askConfirmation = false;
    for (const char* row : {"IBM|NYSE", "MSFT|NASDAQ", "ABC.TO|TORONTO", "VOD.L|LONDON", "BARC.L|LONDON",
                            "A.BHP|ASX", "AIR.NZ|NEWZEALAND"}) {
        const QStringList f = QString(row).split('|');
        db->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, 'NONE')", {f[0], f[1]});
    }

    struct Case { MarketBoxes boxes; QStringList sent; const char* file; bool london; };
    const Case cases[] = {
        {on({rk::boxNYSE, rk::boxNASDAQ, rk::boxToronto}), {"IBM", "MSFT", "ABC.TO"}, "20261210.txt", false},
        {on({rk::boxLondon}), {"VOD.L", "BARC.L"}, "20261210.lon", true},
        {on({rk::boxASX, rk::boxNZ}), {"BHP.AX", "AIR.NZ"}, "20261210.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.london ? " London" : ""));
        job.boxes = c.boxes;
        testsupport::ScriptedPrompter p;
        // Twice: a second download of the day reads the same closes.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(rk::DownloadEndOfDayQuotes(job).outcome, rk::DownloadOutcome::Complete);
            EXPECT_EQ(rk::gQuoteFileStem, "20261210");   // the probe's date, read in the region's order
            QStringList lines = fileLines(c.file);
            lines.sort();
            QStringList expected;
            for (const QString& s : c.sent) {
                // Each expected line is the demo's own answer for one symbol at the same moment.
                QString line = QString::fromStdString(quotesim::endOfDayAnswer(market, {s.toStdString()}, c.london, now));
                EXPECT_FALSE(line.contains("N/A")) << line.toStdString();
                // London answers start with a header line, which is dropped here as the download
                // drops it.
                if (c.london) line = line.section('\n', 1);   // the header line goes
                // Drops the trailing line end: LF alone for London, CR LF otherwise.
                line.chop(c.london ? 1 : 2);
                expected << line;
            }
            expected.sort();
            EXPECT_EQ(lines, expected);
        }
    }
}
