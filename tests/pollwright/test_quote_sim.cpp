// The demo quote service (tools/quote-sim): every service answers from the one demo
// market, so that a symbol has one price at a moment wherever the demo shows it, and
// a symbol the market does not know is answered as the real services answer one;
// the polling pass reads its quotes, which move from minute to minute. The service
// asks the same fields for a pass as for the end-of-day download; it must tell the
// two apart by the request alone.
#include "PassFixture.h"
#include "tools/quote-sim/BrokerPages.h"
#include "tools/quote-sim/DemoHistory.h"
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/OptionsPages.h"
#include "tools/quote-sim/QuickChart.h"
#include "tools/quote-sim/QuickQuoteUK.h"
#include "tools/quote-sim/QuoteService.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <map>

using namespace pollwright;

namespace {

std::tm moment(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
    return t;
}

using Handler = std::function<bool(const loopback::HttpRequest&, loopback::HttpResponse&)>;

std::string get(const Handler& handler, const std::string& path, const std::string& query)
{
    loopback::HttpRequest q;
    q.method = "GET";
    q.path = path;
    q.query = query;
    q.target = path + "?" + query;
    q.headers.push_back({"Host", "127.0.0.1:1"});
    loopback::HttpResponse r;
    EXPECT_TRUE(handler(q, r)) << q.target;
    EXPECT_EQ(r.status, 200) << q.target;
    return r.body;
}

// The fields of a CSV line, double quotes taken off.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        std::string f = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!f.empty() && (f.back() == '\r' || f.back() == '\n')) f.pop_back();
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        out.push_back(f);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Line `n` (from 0) of an answer.
std::string lineOf(const std::string& answer, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = answer.find('\n', start) + 1;
    return answer.substr(start, answer.find('\n', start) - start);
}

std::string money(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, v < 1 ? "%.4f" : "%.2f", v);
    return b;
}

// The text between `before` and the next `after` in a page ("" when it has none).
std::string between(const std::string& page, const std::string& before, const std::string& after)
{
    const size_t at = page.find(before);
    if (at == std::string::npos) return {};
    const size_t from = at + before.size();
    return page.substr(from, page.find(after, from) - from);
}

// quote-sim's services over one market, routed as the program routes them.
struct Services {
    quotesim::DemoMarket market;
    quotesim::QuoteService quotes{market};
    quotesim::QuickChartService charts{market};
    brokersim::BrokerSite brokers;
    std::tm clock{};

    Services()
    {
        market.setClock([this] { return clock; });
        brokers.useMarket(market);
    }
    Handler delayed() const
    {
        return [this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { return quotes.handle(q, r); };
    }
    Handler ukQuick() const
    {
        return [this](const loopback::HttpRequest& q, loopback::HttpResponse& r) {
            return quotesim::ukQuickQuote(market, q, r);
        };
    }
    Handler chart() const
    {
        return [this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { return charts.handle(q, r); };
    }
    Handler broker()
    {
        return [this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { return brokers.handle(q, r); };
    }
    Handler options() const
    {
        return [this](const loopback::HttpRequest& q, loopback::HttpResponse& r) {
            return quotesim::optionsPageReply(market, q.path, q.query, r.body, r.contentType);
        };
    }
};

// How each service is asked for a symbol: the request of a polling pass of its
// exchange, of the quick quote, of an end-of-day download of its region, and the
// symbol as the broker page, the quick chart (its code and symbol) and the options
// page take it.
struct Asked {
    const char* symbol;       // as the database holds it
    const char* pass;         // the pass's query; the symbol's line comes first
    const char* download;     // the download's query; the symbol's line comes first (after a header in London)
    bool london;
    const char* quick;        // the quick quote's request form
    const char* chartCode;
    const char* chartSymbol;
};

const Asked kAsked[] = {
    {"IBM", "s=IBM+^DJI+^IXIC+^SPX&f=sl1d1t1c1ohgv&e=.csv", "s=IBM+MSFT&f=sl1d1t1c1ohgv&e=.csv", false, "IBM", "IBM",
     "IBM"},
    {"XYZ", "s=XYZ.OB+^DJI+^IXIC+^SPX&f=sl1d1t1c1ohgv&e=.csv", "s=XYZ.OB+IBM&f=sl1d1t1c1ohgv&e=.csv", false, "XYZ",
     "XYZ", "XYZ"},
    {"ABC.TO", "s=ABC.TO+^TSE&f=sl1d1t1c1ohgv&e=.csv", "s=ABC.TO+BB.V&f=sl1d1t1c1ohgv&e=.csv", false, "ABC.TO",
     "CA:ABC", "ABC.TO"},
    {"VOD.L", "s=VOD.L+UKX.L+CAC.PA+DAX.FX&m=l&f=sl1d1t1c1ohgv&e=.csv", "s=VOD.L+BARC.L&m=l&f=sl1d1t1c1ohgv&e=.csv",
     true, "VOD.L", "CA:VOD", "VOD.L"},
    {"A.BHP", "s=BHP.AX+XYZ.NZ+&f=sl1d1t1c1ohgv&e=.csv", "s=BHP.AX+XYZ.NZ&f=sl1d1t1c1ohgv&e=.csv", false, "A.BHP",
     "A.BHP", "A.BHP"},
    {"^DJI", "s=^DJI+^IXIC+^SPX&f=sl1d1t1c1ohgv&e=.csv", "s=^DJI&f=sl1d1t1c1ohgv&e=.csv", false, "^DJI", "DJIA", ""},
};

// Each service's price of the symbol at the services' moment, by service: the
// texts as the answers give them (the London quick quote's pounds made pence, as
// the quick quote shows them).
std::map<std::string, std::string> pricesEverywhere(Services& s, const Asked& a)
{
    std::map<std::string, std::string> p;
    const std::string pass = lineOf(get(s.delayed(), "/d/quotes.csv", a.pass), 0);
    p["poll"] = fields(pass).at(1);
    const std::string download = lineOf(get(s.delayed(), "/d/quotes.csv", a.download), a.london ? 1 : 0);
    p["end of day"] = fields(download).at(1);
    // The U.S. and Canadian quick quotes ask the delayed service for the one symbol.
    const std::string quick = get(s.delayed(), "/d/quotes.csv", std::string("s=") + a.quick + "&f=sl1d1t1c1ohgv&e=.csv");
    p["quick quote U.S./Canada"] = fields(lineOf(quick, 0)).at(1);
    const std::string uk = lineOf(get(s.ukQuick(), "/quote.csv", std::string("s=") + a.quick + "&d=s"), 1);
    p["quick quote U.K."] = money(100 * std::stod(fields(uk.substr(6)).at(1)));
    const std::string broker = get(s.broker(), "/broker/sch/quote", std::string("s=") + a.quick);
    const std::string row = between(broker, std::string("<A NAME=") + a.quick + ">", "</TR>");
    p["broker page"] = between(between(row, "</TD><TD>", "\n"), "</TD><TD>", "</TD>");
    const std::string page = s.charts.chartPage("127.0.0.1:1", a.chartCode, a.chartSymbol, "8");
    p["quick chart"] = between(page, "<p>Last ", " ");
    if (a.chartSymbol[0]) p["options page"] = between(get(s.options(), "/QuoteTable.asp", std::string("TICKER=") + a.quick + "&ALL=0"), "</B> last ", ",");
    return p;
}

} // namespace

// One table: at a moment, every service gives a symbol the market's price of that
// moment; on a weekday the day goes on from the close the history ends with, at the
// weekend every service gives the Friday's close, whatever the hour.
TEST(QuoteSimServices, EveryServiceGivesASymbolOnePriceAtAMoment)
{
    Services s;
    struct Moment { std::tm at; quotesim::CivilDay historyDay; bool weekend; };
    const Moment moments[] = {
        {moment(2026, 12, 15, 12, 16), {2026, 12, 14}, false},   // a Tuesday: Monday's close before it
        {moment(2026, 12, 19, 10, 5), {2026, 12, 18}, true},     // a Saturday: Friday's close
        {moment(2026, 12, 20, 16, 40), {2026, 12, 18}, true},    // a Sunday: the same
    };
    for (const Moment& m : moments) {
        s.clock = m.at;
        for (const Asked& a : kAsked) {
            SCOPED_TRACE(std::string(a.symbol) + " on " + std::to_string(m.at.tm_mday));
            const std::optional<quotesim::MarketQuote> q = s.market.quote(a.symbol);
            ASSERT_TRUE(q);
            const std::map<std::string, std::string> prices = pricesEverywhere(s, a);
            for (const auto& [service, price] : prices) EXPECT_EQ(price, money(q->last)) << service;
            const double historyClose = quotesim::demoHistory(a.symbol, m.historyDay, 1).back().close;
            if (m.weekend) EXPECT_EQ(q->last, historyClose);
            else EXPECT_EQ(q->previousClose, historyClose);
            // The pass's change is against that close.
            const std::vector<std::string> pass = fields(lineOf(get(s.delayed(), "/d/quotes.csv", a.pass), 0));
            EXPECT_NEAR(std::stod(pass.at(1)) - std::stod(pass.at(a.london ? 3 : 4)), q->previousClose, 1e-6);
        }
    }
    // The weekend's quotes carry the Friday's date and last minute.
    s.clock = moment(2026, 12, 19, 10, 5);
    const std::vector<std::string> pass = fields(lineOf(get(s.delayed(), "/d/quotes.csv", kAsked[0].pass), 0));
    EXPECT_EQ(pass.at(2), "12/18/2026");
    EXPECT_EQ(pass.at(3), "11:59PM");
}

// The chart's price axis writes every value whole, an index near 12,000 included,
// in the room the plot leaves it.
TEST(QuoteSimServices, TheChartsPriceAxisWritesEveryValueWhole)
{
    struct Case {
        double lo, hi;
        const char* top;
        const char* bottom;
    };
    const Case cases[] = {
        {0.5, 2.0, "2.00", "0.50"},
        {11734.86, 11899.78, "11899.78", "11734.86"},
        {99850.0, 123456.78, "123456.78", "99850.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        const quotesim::PriceAxis a = quotesim::priceAxis(c.lo, c.hi);
        ASSERT_EQ(a.labels.size(), 5u);
        EXPECT_EQ(a.labels.front(), c.top);
        EXPECT_EQ(a.labels.back(), c.bottom);
        EXPECT_GT(a.widest, 0);
        EXPECT_LE(a.widest, a.labelRoom);
        EXPECT_LT(a.labelRoom, a.left) << "a gap before the plot";
    }
    EXPECT_EQ(quotesim::priceAxis(0.5, 2.0).left, 56) << "small prices keep the usual margin";
}

// A symbol the market does not know: every service answers as the real one does
// for an unknown symbol, and none makes up a price.
TEST(QuoteSimServices, AnUnknownSymbolIsAnsweredAsUnknownEverywhere)
{
    Services s;
    s.clock = moment(2026, 12, 15, 12, 16);
    for (const char* symbol : {"NOSUCHX", "ZZZZ", "NOSUCHX.L"}) {
        SCOPED_TRACE(symbol);
        const std::string sym = symbol;
        EXPECT_FALSE(s.market.knows(sym));
        EXPECT_EQ(lineOf(get(s.delayed(), "/d/quotes.csv", "s=" + sym + "+^DJI+^IXIC+^SPX&f=sl1d1t1c1ohgv&e=.csv"), 0),
                  "\"" + sym + "\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A\r");
        EXPECT_EQ(lineOf(get(s.delayed(), "/d/quotes.csv", "s=" + sym + "+UKX.L+CAC.PA+DAX.FX&m=l&f=sl1d1t1c1ohgv&e=.csv"), 0),
                  "\"" + sym + "\",N/A,\"N/A\",N/A,N/A,N/A,N/A,N/A");
        // The quick quote's request is the download's.
        EXPECT_EQ(get(s.delayed(), "/d/quotes.csv", "s=" + sym + "&f=sl1d1t1c1ohgv&e=.csv"),
                  "\"" + sym + "\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A\r\n");
        EXPECT_EQ(lineOf(get(s.delayed(), "/d/quotes.csv", "s=" + sym + "+IBM&m=l&f=sl1d1t1c1ohgv&e=.csv"), 1),
                  "\"" + sym + "\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A");
        EXPECT_EQ(lineOf(get(s.ukQuick(), "/quote.csv", "s=" + sym + "&d=s"), 1),
                  "Quote:\"" + sym + "\",\"N/A\",\"N/A\",\"N/A\",\"N/A\",\"N/A\",\"N/A\",\"N/A\"\r");
        EXPECT_NE(get(s.broker(), "/broker/sch/quote", "s=" + sym).find("<TD>NOT FOUND</TD>"), std::string::npos);
        const std::string page = s.charts.chartPage("127.0.0.1:1", sym, sym, "8");
        EXPECT_EQ(page.find("/quickchart/chart.asp"), std::string::npos) << page;
        EXPECT_TRUE(s.charts.chartPng(sym, sym, 8, false).empty());
        EXPECT_NE(get(s.options(), "/QuoteTable.asp", "TICKER=" + sym + "&ALL=0").find("Symbol not found"),
                  std::string::npos);
    }
    // NOOPT is a company of the market without listed options.
    EXPECT_NE(get(s.options(), "/QuoteTable.asp", "TICKER=NOOPT&ALL=0").find("No option found for the symbol"),
              std::string::npos);
    EXPECT_EQ(fields(lineOf(get(s.delayed(), "/d/quotes.csv", "s=NOOPT&f=sl1d1t1c1ohgv&e=.csv"), 0)).at(1),
              money(s.market.quote("NOOPT")->last));
}

namespace {

class QuoteSimPass : public pollwright::testing::PassFixture {
protected:
    quotesim::DemoMarket market;
    quotesim::QuoteService quotes{market};
    std::tm now = moment(2024, 3, 7, 15, 0);
    loopback::HttpServer sim{[this](const loopback::HttpRequest& q, loopback::HttpResponse& r) {
        if (!quotes.handle(q, r)) r.status = 404;
    }};

    void SetUp() override
    {
        PassFixture::SetUp();
        ASSERT_TRUE(sim.listen("127.0.0.1", 0));
        market.setClock([this] { return now; });
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sim.port());
        for (const char* key : {"QuoteUS", "QuoteUK", "QuoteAU"}) install.setService(key, url);
    }
    void TearDown() override
    {
        sim.stop();
        PassFixture::TearDown();
    }

    // Each row as "symbol=price", in the order given; "symbol=NULL" when it has none.
    QString prices(const QString& sql, const QStringList& keys)
    {
        QStringList out;
        for (const QString& k : keys) {
            const QVariant v = db->scalar(sql, {k});
            out << k + "=" + (v.isNull() ? QStringLiteral("NULL") : QString::number(v.toDouble(), 'f', 4));
        }
        return out.join(' ');
    }
    QString watchPrices(const QStringList& symbols)
    {
        return prices("SELECT Current_price FROM Watch WHERE Ticker_symbol = ?", symbols);
    }
    QString marketValues(const QStringList& markets)
    {
        return prices("SELECT Market_value FROM Market WHERE Market_symbol = ?", markets) + " SP500="
               + QString::number(db->scalar("SELECT Index_value FROM \"Index\" WHERE Index_symbol = 'SP500'").toDouble(),
                                 'f', 4);
    }
};

} // namespace

TEST_F(QuoteSimPass, EveryRegionsWatchesAndIndicesAreQuotedAndMoveFromMinuteToMinute)
{
    const QStringList symbols = {"MSFT", "IBM", "ABC.TO", "BB.V", "VOD.L", "BARC.L", "A.BHP", "XYZ.NZ"};
    for (const QString& s : symbols) watch(s, 0, 1e9);
    const QStringList markets = {"NYSE", "NASDAQ", "TORONTO", "LONDON", "PARIS", "FRANKFURT", "ASX", "NEWZEALAND"};
    db->execute("UPDATE Market SET Market_value = NULL");
    db->execute("UPDATE \"Index\" SET Index_value = NULL");

    auto poll = [&] {
        for (const char* e : {"U.S.", "Canada", "London", "Australia"}) EXPECT_EQ(pw.Pollwright(e), 1) << e;
    };
    poll();
    const QString firstWatches = watchPrices(symbols), firstIndices = marketValues(markets);
    // The grid shows the market's price of the moment.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'VOD.L'").toDouble(),
                     market.quote("VOD.L")->last);
    now.tm_min += 1;
    poll();
    const QString secondWatches = watchPrices(symbols), secondIndices = marketValues(markets);

    EXPECT_FALSE(firstWatches.contains("NULL")) << firstWatches.toStdString();
    EXPECT_FALSE(firstIndices.contains("NULL")) << firstIndices.toStdString();
    // Each symbol and index on its own: a price that stood still would show here.
    const QStringList w1 = firstWatches.split(' '), w2 = secondWatches.split(' ');
    for (qsizetype i = 0; i < w1.size(); ++i) EXPECT_NE(w1[i], w2[i]);
    const QStringList i1 = firstIndices.split(' '), i2 = secondIndices.split(' ');
    // The Australasian index page moves as well; its values are read from the page.
    for (qsizetype i = 0; i < i1.size(); ++i) EXPECT_NE(i1[i], i2[i]);
    // Two history rows per watch: both polls stored their quotes.
    for (const QString& s : symbols)
        EXPECT_EQ(db->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = ?", {s}).toInt(), 2) << s.toStdString();
}

// The market knows what the demo's database lists, in the forms the database keeps
// them, as soon as it lists them; never a system row.
TEST_F(QuoteSimPass, TheMarketKnowsWhatTheDatabaseLists)
{
    struct Case { const char* stored; const char* asked; };
    const Case cases[] = {{"NEWCO", "NEWCO"}, {"NEWCO", "newco"}, {"A.QQQ", "QQQ.AX"}, {"A.QQQ", "A.QQQ"},
                          {"OTCX", "OTCX.OB"}, {"RY.TO", "RY.TO"}};
    for (const Case& c : cases) EXPECT_FALSE(market.knows(c.asked)) << c.asked;
    market.setDatabase(install.dbPath().toStdString());
    for (const Case& c : cases) EXPECT_FALSE(market.knows(c.asked)) << c.asked;
    db->execute("INSERT INTO Symbol VALUES ('NEWCO', 'New Company', 'NYSE', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('A.QQQ', 'Mining', 'ASX', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('OTCX', 'Board', 'OTC', 'NONE')");
    watch("RY.TO");
    watch("S.NONE");
    for (const Case& c : cases) EXPECT_TRUE(market.knows(c.asked)) << c.asked;
    EXPECT_FALSE(market.knows("S.NONE"));
    EXPECT_FALSE(market.knows("NOSUCHX"));
    // The demo's own symbols and the indices need no database.
    for (const char* s : {"IBM", "XYZ.OB", "A.BHP", "BHP.AX", "DM001", "DM400", "^DJI", "CAC.PA", "^AORD", "NOOPT"})
        EXPECT_TRUE(quotesim::DemoMarket().knows(s)) << s;
    for (const char* s : {"DM000", "DM401", "", "S.NONE"}) EXPECT_FALSE(quotesim::DemoMarket().knows(s)) << s;
}

// A watched symbol the market does not know gets no price from a poll.
TEST_F(QuoteSimPass, AWatchedUnknownSymbolGetsNoPrice)
{
    watch("IBM", 0, 1e9);
    watch("NOSUCHX", 0, 1e9);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(watchPrices({"IBM", "NOSUCHX"}).toStdString(),
              "IBM=" + QString::number(market.quote("IBM")->last, 'f', 4).toStdString() + " NOSUCHX=NULL");
}

TEST(QuoteSimRequests, APassIsToldFromADownloadByItsSymbolList)
{
    struct Case { const char* query; bool endOfDay; };
    const Case cases[] = {
        // Polling passes: the exchange's indices end the list, or (Australia, and a
        // pass split into several requests) a "+".
        {"s=MSFT+XYZ.OB+%5EDJI+%5EIXIC+%5ESPX&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=%5EDJI+%5EIXIC+%5ESPX&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=ABC.TO+%5ETSE&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=%5ETSE&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=VOD.L+UKX.L+CAC.PA+DAX.FX&m=l&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=BHP.AX+XYZ.NZ+&f=sl1d1t1c1ohgv&e=.csv", false},
        {"s=MSFT+IBM+&f=sl1d1t1c1ohgv&e=.csv", false},
        // End-of-day downloads: the probe alone, then tickers joined by "+".
        {"s=^DJI&f=sl1d1t1c1ohgv&e=.csv", true},
        {"s=UKX.L&m=l&f=sl1d1t1c1ohgv&e=.csv", true},
        {"s=^AORD&f=sl1d1t1c1ohgv&e=.csv", true},
        {"s=IBM+MSFT&f=sl1d1t1c1ohgv&e=.csv", true},
        {"s=VOD.L+BARC.L&m=l&f=sl1d1t1c1ohgv&e=.csv", true},
        {"s=BHP.AX+AIR.NZ&f=sl1d1t1c1ohgv&e=.csv", true},
        // Other fields: never the day's closes.
        {"s=IBM&f=sl1&e=.csv", false},
    };
    for (const Case& c : cases) EXPECT_EQ(quotesim::isEndOfDayRequest(c.query), c.endOfDay) << c.query;
}
