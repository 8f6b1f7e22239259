// Replies a quote service should never send, through real passes against the
// loopback fake: huge numbers, floods, repeated and foreign lines, oversized
// replies, impossible dates. None may break a pass or store more than asked for.
#include "PassFixture.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Settings.h"
#include "platform/Transfer.h"
#include "pollwright/Pollwright.h"
#include "pollwright/frmNotify.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <QLabel>
#include <gtest/gtest.h>

using testsupport::FakeQuoteServer;
using namespace pollwright;

namespace {

class Hostile : public pollwright::testing::PassFixture {
protected:
    static QString line(const QString& s, const QString& last = "10", const QString& change = "+1",
                        const QString& open = "9", const QString& high = "11", const QString& low = "8",
                        const QString& volume = "500", const QString& date = "3/7/2024")
    {
        return FakeQuoteServer::quoteLine(s, last, date, "4:01PM", change, open, high, low, volume) + "\r\n";
    }
    QString value(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = db->scalar(sql, params);
        if (!v.isValid() || v.isNull()) return "NULL";
        if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
        return v.toString();
    }
    int count(const QString& sql, const QVariantList& params = {}) { return db->scalar(sql, params).toInt(); }
};

} // namespace

TEST_F(Hostile, HugeNumbersInEveryPriceFieldAreStoredWhole)
{
    // Each line carries one huge value in one field; the number columns take any
    // finite double, so the value is stored as sent (the windows show it in full).
    struct Field { const char* column; int at; };
    const Field fields[] = {{"Current_price", 0}, {"Price_change", 1}, {"Day_open", 2},
                            {"Day_high", 3},      {"Day_low", 4},      {"Day_volume", 5}};
    const char* values[] = {"1e308", "-1e308", "1e60"};
    struct Case { QString symbol; QString column; QString text; };
    QList<Case> cases;
    QString reply;
    int n = 0;
    for (const Field& f : fields) {
        for (const char* v : values) {
            const QString s = QStringLiteral("H%1").arg(n++);
            watch(s);
            QStringList parts = {"10", "+1", "9", "11", "8", "500"};
            parts[f.at] = v;
            reply += line(s, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
            cases << Case{s, f.column, v};
        }
    }
    srv.setRawQuoteReply(reply.toLatin1());
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);

    for (const Case& c : cases) {
        SCOPED_TRACE((c.symbol + " " + c.column + " " + c.text).toStdString());
        const double want = c.text.toDouble();
        EXPECT_EQ(db->scalar("SELECT " + c.column + " FROM Watch WHERE Ticker_symbol = ?", {c.symbol}).toDouble(), want);
        EXPECT_EQ(db->scalar("SELECT " + c.column + " FROM WatchHistory WHERE Ticker_symbol = ?", {c.symbol}).toDouble(),
                  want);
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = ?", {c.symbol}), 1);
    }
    // The alerts of the huge prices name them in full.
    QStringList shown;
    for (frmNotify* w : frmNotify::openWindows()) shown << w->lblNotify->text();
    EXPECT_TRUE(shown.contains("H0 is at 1E+308 with a high watch price of 999")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("H1 is at -1E+308 with a low watch price of 0")) << shown.join('\n').toStdString();
}

TEST_F(Hostile, RepliesThatMustNotStoreMoreThanAsked)
{
    struct Case {
        const char* name;
        const char* exchange;
        QByteArray reply;
        // What the pass leaves: symbol=price of the Watch rows and the history rows.
        QString watchPrices;
        int historyRows;
        int repeated, notRequested;
    };
    for (const char* s : {"MSFT", "IBM", "VOD.L"}) watch(s);
    const QByteArray ms = line("MSFT", "10").toLatin1(), ms2 = line("MSFT", "99").toLatin1();
    const QByteArray ibm = line("IBM", "20").toLatin1(), vod = line("VOD.L", "30").toLatin1();
    const QByteArray dji = "\"^DJI\",10500,\"3/7/2024\",\"4:01PM\",+1,0,0,0,0\r\n";
    const Case cases[] = {
        // ".OB" 2 million times (6 MB): removed in one pass; the line after it stands.
        {"flood", "U.S.", QByteArray(".OB").repeated(2000000) + ms, "MSFT=10", 1, 0, 0},
        // The flood inside a line's symbol: every removal joins the next.
        {"flood in symbol", "U.S.", "\"MS" + QByteArray(".O").repeated(100000) + QByteArray("B").repeated(100000)
                                        + "FT\",10,\"3/7/2024\",\"4:01PM\",+1,9,11,8,500\r\n",
         "MSFT=10", 1, 0, 0},
        // A line twice: the first is stored, the second left.
        {"repeated line", "U.S.", ms + ibm + ms2 + ms2, "MSFT=10 IBM=20", 2, 2, 0},
        // The same line many times over.
        {"repeated many times", "U.S.", ms.repeated(50000), "MSFT=10", 1, 49999, 0},
        // A London reply with U.S. lines, and a U.S. reply with a London line.
        {"U.S. lines in London", "London", ms + vod + ibm, "VOD.L=30", 1, 0, 2},
        {"London line in U.S.", "U.S.", vod + ms, "MSFT=10", 1, 0, 1},
        // A U.S. index line in a London reply is not stored either.
        {"U.S. index in London", "London", vod + dji, "VOD.L=30", 1, 0, 0},
        // An index line twice: once.
        {"repeated index", "U.S.", ms + dji + dji, "MSFT=10", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("UPDATE Watch SET Current_price = NULL");
        db->execute("DELETE FROM WatchHistory");
        srv.setRawQuoteReply(c.reply);
        EXPECT_EQ(pw.Pollwright(c.exchange), Pwright::kDone);
        QStringList prices;
        for (const char* s : {"MSFT", "IBM", "VOD.L"}) {
            const QString p = value("SELECT Current_price FROM Watch WHERE Ticker_symbol = ?", {s});
            if (p != "NULL") prices << QString(s) + "=" + p;
        }
        EXPECT_EQ(prices.join(' '), c.watchPrices);
        EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), c.historyRows);
        EXPECT_EQ(pw.lastCounts().repeated, c.repeated);
        EXPECT_EQ(pw.lastCounts().notRequested, c.notRequested);
        if (QByteArray(c.name) == "U.S. index in London")
            EXPECT_EQ(value("SELECT ifnull(Market_value, 0) FROM Market WHERE Market_symbol = 'NYSE'"), "0");
    }
    EXPECT_EQ(value("SELECT Market_value FROM Market WHERE Market_symbol = 'NYSE'"), "10500");
}

TEST_F(Hostile, AReplyOverTheLimitStoresNothingAndIsNotAskedAgain)
{
    watch("MSFT");
    PollTiming t = pw.timing();
    t.maxReplyBytes = 4096;
    pw.setTiming(t);
    const QByteArray ms = line("MSFT", "10").toLatin1();
    srv.setRawQuoteReply(ms.repeated(4096 / ms.size() + 1));
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kReplyTooLarge);
    EXPECT_EQ(srv.requestCount("/d/quotes.csv"), 1);
    EXPECT_TRUE(pauses.isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 0);
    EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'"), "NULL");

    // At the limit it is a reply like any other.
    srv.setRawQuoteReply(ms.repeated(4096 / ms.size()));
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 1);
}

TEST_F(Hostile, ImpossibleDatePartsLeaveTheQuoteTimeAsItWas)
{
    const char* dates[] = {"1/5/99999999999", "99999999999/5/2024", "1/4294967301/2024", "1/5/1e400", "13/45/2000",
                           "3/7/-2024"};
    QString reply;
    int n = 0;
    for (const char* d : dates) {
        const QString s = QStringLiteral("D%1").arg(n++);
        watch(s);
        reply += line(s, "10", "+1", "9", "11", "8", "500", d);
    }
    srv.setRawQuoteReply(reply.toLatin1());
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    for (int i = 0; i < n; ++i) {
        const QString s = QStringLiteral("D%1").arg(i);
        SCOPED_TRACE(dates[i]);
        EXPECT_EQ(value("SELECT Date_time || '|' || Current_price FROM Watch WHERE Ticker_symbol = ?", {s}),
                  "2024-01-02|10.0");
    }
}

TEST_F(Hostile, ASilentServiceIsReportedAfterItsThresholdAndAskedAgain)
{
    watch("MSFT");
    srv.setRawQuoteReply(line("MSFT", "10").toLatin1());
    srv.setFault(FakeQuoteServer::Fault::EmptyBody, 4);
    QList<bool> silentAtPause;
    onPause = [&] { silentAtPause << pw.notAnswering(); };
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    // Pauses of 2, 4, 8 and 16 s: silent once 10 s have gone by (seen at the next check).
    EXPECT_EQ(pauses, QList<int>({2000, 4000, 8000, 16000}));
    EXPECT_EQ(silentAtPause, QList<bool>({false, false, false, true}));
    EXPECT_FALSE(pw.notAnswering());   // the answer came
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 1);
}

TEST_F(Hostile, TheConnectionIsKeptAndAPassSeesWhatOthersWrote)
{
    watch("MSFT");
    srv.setLine("MSFT", line("MSFT", "10").trimmed());
    srv.setLine("IBM", line("IBM", "20").trimmed());
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    const plat::Database* first = pw.connection();
    ASSERT_NE(first, nullptr);

    // Another program adds a row, lowers a limit and changes a price.
    watch("IBM");
    db->execute("UPDATE Watch SET Watch_high = 5, Current_price = 1 WHERE Ticker_symbol = 'MSFT'");
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(pw.connection(), first);
    EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'"), "20");
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 3);
    ASSERT_EQ(frmNotify::openWindows().size(), 1);
    EXPECT_EQ(frmNotify::openWindows()[0]->lblNotify->text(), "MSFT is at 10 with a high watch price of 5");

    // After a database error the next pass opens the connection again.
    db->execute("ALTER TABLE Watch RENAME TO WatchAway");
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kNothingAsked);
    db->execute("ALTER TABLE WatchAway RENAME TO Watch");
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), 5);
}

TEST_F(Hostile, AWriteWhileTheRequestIsOnItsWayCountsForThisPassAndTheNext)
{
    watch("MSFT");
    watch("IBM");
    srv.setLine("MSFT", line("MSFT", "10").trimmed());
    srv.setLine("IBM", line("IBM", "20").trimmed());
    srv.setLine("AAPL", line("AAPL", "30").trimmed());
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    ASSERT_TRUE(frmNotify::openWindows().isEmpty());

    // Another program lowers a limit and adds a row while the reply is on its way.
    auto other = plat::Database::open(install.dbPath());
    srv.setBeforeQuoteReply([&other] {
        other->execute("UPDATE Watch SET Watch_high = 5 WHERE Ticker_symbol = 'MSFT'");
        other->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                       "Watch_volume) VALUES ('AAPL', 0, 0, 999, '2024-01-02', 0, 1e9)");
    });
    auto alerts = [] {
        QStringList shown;
        for (frmNotify* w : frmNotify::openWindows()) shown << w->lblNotify->text();
        for (frmNotify* w : frmNotify::openWindows()) w->close();
        plat::doEvents();
        return shown;
    };
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    srv.setBeforeQuoteReply({});
    EXPECT_EQ(alerts(), QStringList{"MSFT is at 10 with a high watch price of 5"});
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'AAPL'"), 0);   // not asked yet

    // The next pass starts from the rows as the other program left them: the new
    // row is asked for, and the lowered limit still holds.
    srv.clearLog();
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    ASSERT_EQ(srv.requests().size(), 1);
    EXPECT_TRUE(srv.requests()[0].target.contains("AAPL"));
    EXPECT_EQ(value("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'AAPL'"), "30");
    EXPECT_EQ(alerts(), QStringList{"MSFT is at 10 with a high watch price of 5"});

    // And a later write between passes is seen as before.
    db->execute("UPDATE Watch SET Watch_high = 999 WHERE Ticker_symbol = 'MSFT'");
    db->execute("UPDATE Watch SET Watch_low = 25 WHERE Ticker_symbol = 'IBM'");
    ASSERT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(alerts(), QStringList{"IBM is at 20 with a low watch price of 25"});
}

TEST(TransferLimit, ABodyOverTheLimitIsError35752AndNothingIsKept)
{
    FakeQuoteServer srv;
    const QByteArray body = QByteArray("x,1\r\n").repeated(1000);   // 5000 bytes
    srv.setRawQuoteReply(body);
    plat::Transfer t;
    EXPECT_EQ(t.maxBodySize(), 32 * 1024 * 1024);
    auto get = [&](qint64 limit) {
        t.setMaxBodySize(limit);
        EXPECT_TRUE(t.Execute(srv.url() + "/d/quotes.csv?s=X", "GET"));
        while (t.StillExecuting()) plat::doEvents();
        QByteArray all;
        for (QByteArray c = t.GetChunk(4096); !c.isEmpty(); c = t.GetChunk(4096)) all += c;
        return all;
    };
    EXPECT_TRUE(get(4999).isEmpty());
    EXPECT_EQ(t.errorNumber(), plat::xferErrReplyTooLarge);
    EXPECT_EQ(get(5000), body);
    EXPECT_EQ(t.errorNumber(), 0);
    EXPECT_EQ(get(0), body);   // no limit

    // Through a sink the limit counts the same bytes.
    QByteArray sunk;
    t.setBodySink([&](const char* d, qsizetype n) {
        sunk.append(d, n);
        return true;
    });
    EXPECT_TRUE(get(5000).isEmpty());
    EXPECT_EQ(sunk, body);
    sunk.clear();
    get(100);
    EXPECT_EQ(t.errorNumber(), plat::xferErrReplyTooLarge);
}

TEST_F(Hostile, StopWhileTheReplyIsWorkedThroughEndsThePass)
{
    // The first alert (after the first short transaction) asks to cancel: the pass
    // stops at its next check, leaves the rest of the reply and takes the request back.
    QString reply;
    for (int i = 0; i < 3000; ++i) {
        const QString s = QStringLiteral("C%1").arg(i, 4, 10, QChar('0'));
        watch(s);
        reply += line(s, "1000");   // over the high watch price: an alert each
    }
    reply += "\"^DJI\",10500,\"3/7/2024\",\"4:01PM\",+1,0,0,0,0\r\n";
    srv.setRawQuoteReply(reply.toLatin1());
    int alerts = 0;
    pw.setAlertSink([&](const QString&) {
        if (alerts++ == 0) plat::Settings::write(kApp, "General", "XferCtrl", "1");
    });
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
    const int stored = count("SELECT count(*) FROM WatchHistory");
    EXPECT_GT(stored, 0);
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = '^DJI'"), 0);
    // Every quote stored has its history row, and no more were stored than alerted.
    EXPECT_EQ(count("SELECT count(*) FROM Watch WHERE Current_price IS NOT NULL"), stored);
    EXPECT_EQ(alerts, stored);
}

TEST_F(Hostile, TheRequestsOfAPassShareOneReplyLimit)
{
    // 2,000 watched symbols: ten requests. The service answers every one of them
    // with the lines of all 2,000 symbols over and over, nearly 32 MB: the first
    // answer takes nearly all of the pass's limit, the second goes over what is
    // left, and the pass ends there instead of reading 32 MB ten times.
    const int symbols = 2000;
    QByteArray all;
    {
        plat::Transaction t(*db);
        for (int i = 0; i < symbols; ++i) {
            const QString s = QStringLiteral("B%1").arg(i, 4, 10, QChar('0'));
            watch(s);
            all += line(s, QString::number(100 + i)).toLatin1();
        }
        t.commit();
    }
    const qint64 limit = pw.timing().maxReplyBytes;
    ASSERT_EQ(limit, 32 * 1024 * 1024);
    const QByteArray reply = all.repeated((limit - 1024) / all.size());
    srv.setRawQuoteReply(reply);

    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kReplyTooLarge);
    EXPECT_EQ(srv.requestCount("/d/quotes.csv"), 2);
    EXPECT_EQ(pw.lastCounts().requests, 2);
    EXPECT_EQ(pw.lastCounts().refused, 1);
    EXPECT_GE(pw.lastCounts().bytesRead, reply.size());
    EXPECT_LE(pw.lastCounts().bytesRead, limit);
    // The first request's 200 symbols are stored once each, with their own
    // values; the rest of its answer (repeats, symbols it did not ask for) and
    // everything of the second are not.
    EXPECT_EQ(count("SELECT count(*) FROM WatchHistory"), kSymbolsPerRequest);
    EXPECT_EQ(count("SELECT count(DISTINCT Ticker_symbol) FROM WatchHistory"), kSymbolsPerRequest);
    EXPECT_EQ(count("SELECT count(*) FROM Watch WHERE Current_price IS NOT NULL"), kSymbolsPerRequest);
    EXPECT_EQ(count("SELECT count(*) FROM Watch WHERE Current_price IS NOT NULL AND Current_price = "
                    "100 + CAST(substr(Ticker_symbol, 2) AS INTEGER) AND Ticker_symbol < 'B0200'"),
              kSymbolsPerRequest);

    // A pass of ordinary answers after it reads them all again.
    srv.clearRawQuoteReply();
    for (int i = 0; i < symbols; ++i) {
        const QString s = QStringLiteral("B%1").arg(i, 4, 10, QChar('0'));
        srv.setLine(s, line(s, "7").trimmed());
    }
    EXPECT_EQ(pw.Pollwright("U.S."), Pwright::kDone);
    EXPECT_EQ(pw.lastCounts().requests, symbols / kSymbolsPerRequest);
    EXPECT_EQ(pw.lastCounts().refused, 0);
    EXPECT_EQ(count("SELECT count(*) FROM Watch WHERE Current_price = 7"), symbols);
}
