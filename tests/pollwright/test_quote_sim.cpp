// The demo quote service (tools/quote-sim) against the real polling pass: every
// region's watches and indices are quoted, and the quotes move from poll to poll.
// The service asks the same fields for a pass as for the end-of-day download; it
// must tell the two apart by the request alone.
#include "PassFixture.h"
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteService.h"
#include <gtest/gtest.h>

using namespace pollwright;

namespace {

class QuoteSimPass : public pollwright::testing::PassFixture {
protected:
    quotesim::QuoteService quotes{7};
    loopback::HttpServer sim{[this](const loopback::HttpRequest& q, loopback::HttpResponse& r) {
        if (!quotes.handle(q, r)) r.status = 404;
    }};

    void SetUp() override
    {
        PassFixture::SetUp();
        ASSERT_TRUE(sim.listen("127.0.0.1", 0));
        quotes.setClock([] {
            std::tm t{};
            t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 15, t.tm_wday = 4, t.tm_yday = 66;
            return t;
        });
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

TEST_F(QuoteSimPass, EveryRegionsWatchesAndIndicesAreQuotedAndMoveFromPollToPoll)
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
