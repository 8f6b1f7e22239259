// How quotes reach the database in bulk: field texts read as the conversion rule
// reads them, quote times read directly as the general reading would, history
// rows written in quote order with their quotes, and alerts decided from what the row
// stores even when another program changed it while the quotes were on their way.
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "pollwright/Pollwright.h"
#include "pollwright/basQuoteLine.h"
#include "pollwright/basStore.h"
#include "pollwright/frmNotify.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstring>

using testsupport::FakeQuoteServer;
using namespace pollwright;

// Makes failed checks on QString values print them as quoted text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(FieldNumber, ReadsAsTheConversionRule)
{
    // Signs alone, thousands separators, spaces, exponents, overflow and values that need
    // rounding, all checked against the database's own conversion.
    const char* const texts[] = {"0",     "-0",      "+3",       "12.25",    ".5",    "5.",      "-.5",
                                 "007",   "1,234.5", " 12 ",     "1e5",      "2.5E-3", "N/A",    "",
                                 "+",     "-",       ".",        "1.2.3",    "abc",   "1e400",   "0.1",
                                 "0.30000000000000004", "123456789012345.6", "12345678901234567890",
                                 "0.0000000000000000000000001", "99999999999999999999999.5", "1234567"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        QVariant rule;
        // Empty text must be refused whatever the rule does, and a conversion that succeeds but
        // yields an invalid value also counts as refused.
        const bool accepted =
            *t && plat::convertForColumn(plat::Database::Kind::Number, QString::fromLatin1(t), rule) && rule.isValid();
        const auto read = fieldNumber(QString::fromLatin1(t));
        ASSERT_EQ(read.has_value(), accepted);
        if (read) {
            const double expected = rule.toDouble();
            // The bytes are compared, so a last-bit rounding difference or -0 against 0 also
            // fails.
            EXPECT_EQ(std::memcmp(&*read, &expected, sizeof(double)), 0) << *read << " vs " << expected;
        }
    }
}

TEST(QuoteTime, DirectReadingMatchesTheGeneralOne)
{
    struct Case { const char* date; const char* time; const char* symbol; };
    const Case cases[] = {
        {"\"3/7/2024\"", "\"4:01PM\"", "MSFT"},  {"\"3/7/2024\"", "\"4:01pm\"", "MSFT"},
        {"\"3/7/2024\"", "\"4:01P\"", "MSFT"},   {"\"3/7/2024\"", "\"9:30AM\"", "MSFT"},
        {"\"3/7/2024\"", "\"12:05AM\"", "MSFT"}, {"\"3/7/2024\"", "\"12:05PM\"", "MSFT"},
        {"\"3/7/2024\"", "\"0:30AM\"", "MSFT"},  {"\"3/7/2024\"", "\"13:00PM\"", "MSFT"},
        {"\"3/7/2024\"", "\"16:05\"", "MSFT"},   {"\"3/7/2024\"", "\"24:00\"", "MSFT"},
        {"\"3/7/2024\"", "\"4:60PM\"", "MSFT"},  {"\"3/7/2024\"", "\"4:1PM\"", "MSFT"},
        {"\"3/7/2024\"", "\"4:01 PM\"", "MSFT"}, {"\"3/7/2024\"", "\"N/A\"", "MSFT"},
        {"\"7/3/2024\"", "\"16:35\"", "VOD.L"},  {"\"13/3/2024\"", "\"16:35\"", "VOD.L"},
        {"\"13/3/2024\"", "\"4:01PM\"", "MSFT"}, {"\"2/29/2024\"", "\"4:01PM\"", "MSFT"},
        {"\"2/30/2024\"", "\"4:01PM\"", "MSFT"}, {"\"12/31/99\"", "\"11:59PM\"", "MSFT"},
        {"\"1/5/00\"", "\"4:01PM\"", "MSFT"},    {"\"1/5/0\"", "\"4:01PM\"", "MSFT"},
        {"\"1/5/0999\"", "\"4:01PM\"", "MSFT"},  {"\"1/5/12345\"", "\"4:01PM\"", "MSFT"},
        {"\"01/05/2000\"", "\"4:01PM\"", "MSFT"}, {"\"1-5-2000\"", "\"4:01PM\"", "MSFT"},
        {"\"N/A\"", "\"N/A\"", "MSFT"},          {"3/7/2024", "4:01PM", "MSFT"},
        {"\"3/7/2024\"", "\"4:01PM\"", "A.BHP"}, {"\"0/7/2024\"", "\"4:01PM\"", "MSFT"},
    };
    // out is not reset between cases, so each call must write its whole result, an empty one
    // included, over what the last call left.
    QString out = "reused";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time + " " + c.symbol);
        // The view overload writes into out; the overload that returns its text is the general
        // reading it must match.
        quoteTime(QStringView(QString::fromLatin1(c.date)), QString::fromLatin1(c.time), QString::fromLatin1(c.symbol),
                  out);
        EXPECT_EQ(out, quoteTime(QString::fromLatin1(c.date), QString::fromLatin1(c.time), QString::fromLatin1(c.symbol)));
    }
}

namespace {

const QString kApp = QStringLiteral("Ravenmark");

// Each test gets its own settings, install folder, fake quote server and database, with the clock
// fixed.
class Store : public ::testing::Test {
protected:
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    FakeQuoteServer srv;
    std::shared_ptr<plat::Database> db;
    Pwright pw;

    void SetUp() override
    {
        // Points the program at the temporary install, whose QuoteUS service is the fake server.
        plat::Settings::write(kApp, "General", "AppPath", install.folder());
        install.setService("QuoteUS", srv.url());
        db = plat::Database::open(install.dbPath());
        // Fixes "now" at 15:00 on 7 March 2024, the date the reply lines carry.
        plat::setNowForTesting(QDateTime(QDate(2024, 3, 7), QTime(15, 0)));
    }
    void TearDown() override
    {
        // Alert windows are deleted so the next test starts with none open.
        for (frmNotify* w : frmNotify::openWindows()) delete w;
        plat::setNowForTesting({});
        // Lets any request the server still holds finish.
        srv.releaseHeld();
    }
    // The defaults raise no alert at the prices used: low 0, high 999, enabled, and a watch volume
    // of 1e12, far above the replies' volume of 1000.
    void watch(const QString& symbol, double low = 0, double high = 999, int disabled = 0, double volume = 1e12)
    {
        db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                    "Watch_volume) VALUES (?, ?, ?, ?, '2024-01-02', 0, ?)",
                    {symbol, low, disabled, high, volume});
    }
    QString text(const QString& sql)
    {
        return db->scalar(sql).toString();
    }
    QStringList alertTextsShown()
    {
        QStringList out;
        // The alerts shown are the label texts of the open notify windows.
        for (frmNotify* w : frmNotify::openWindows()) out << w->lblNotify->text();
        return out;
    }
};

QString line(const QString& s, const QString& price, const QString& open = "10", const QString& high = "11")
{
    // Every line shares the date, time, change, low and volume; only the symbol, price, open and
    // high vary, and each line ends in "\r\n".
    return FakeQuoteServer::quoteLine(s, price, "3/7/2024", "4:01PM", "+1", open, high, "9", "1000") + "\r\n";
}

} // namespace

TEST_F(Store, HistoryRowsFollowTheQuotesInOrderAndCopyTheRowsAsStored)
{
    // Many quotes, lines of other shapes among them, a symbol
    // quoted twice (its second line is left) and a field the column refuses.
    QString reply;
    QStringList order;
    for (int i = 0; i < 75; ++i) {
        // S000 to S074, zero-padded to three digits.
        const QString s = QStringLiteral("S%1").arg(i, 3, 10, QChar('0'));
        watch(s);
        // Symbols whose index ends in 3, S003 to S073, get an open of N/A, and S040 gets a high of
        // "abc" that its column refuses.
        if (i % 10 == 3) reply += line(s, QString::number(i) + ".5", "N/A");   // open N/A: price, time, change
        else if (i == 40) reply += line(s, QString::number(i) + ".5", "10", "abc");
        else reply += line(s, QString::number(i) + ".5");
        order << s;
    }
    // Written before the poll, so the refused high leaves 77 in place.
    db->execute("UPDATE Watch SET Day_high = 77 WHERE Ticker_symbol = 'S040'");
    // A second S005 line at the end of the reply is the repeated one.
    reply += line("S005", "99.25");
    srv.setRawQuoteReply(reply.toLatin1());

    ASSERT_EQ(pw.Pollwright("U.S."), 1);

    // History rows come in reply order, one per symbol.
    EXPECT_EQ(text("SELECT group_concat(Ticker_symbol, ' ') FROM (SELECT Ticker_symbol FROM WatchHistory ORDER BY rowid)"),
              order.join(' '));
    // Each history row holds what its Watch row stored when it was written; the
    // repeated line of S005 changed neither.
    EXPECT_EQ(text("SELECT group_concat(Current_price, ' ') FROM (SELECT Current_price FROM WatchHistory "
                   "WHERE Ticker_symbol = 'S005' ORDER BY rowid)"),
              "5.5");
    EXPECT_EQ(text("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'S005'"), "5.5");
    EXPECT_EQ(pw.lastCounts().repeated, 1);
    // Leaving out S005 and the symbols ending in 3, no history row differs from its Watch row in
    // any column, with NULLs compared through IS NOT.
    EXPECT_EQ(text("SELECT count(*) FROM Watch w JOIN WatchHistory h ON h.Ticker_symbol = w.Ticker_symbol "
                   "WHERE w.Ticker_symbol <> 'S005' AND w.Ticker_symbol NOT LIKE '%3' AND ("
                   "h.Current_price IS NOT w.Current_price OR h.Date_time IS NOT w.Date_time OR "
                   "h.Price_change IS NOT w.Price_change OR h.Day_open IS NOT w.Day_open OR "
                   "h.Day_high IS NOT w.Day_high OR h.Day_low IS NOT w.Day_low OR h.Day_volume IS NOT w.Day_volume OR "
                   "h.Bid_price IS NOT w.Bid_price OR h.Ask_price IS NOT w.Ask_price OR "
                   "h.Tick_indicator IS NOT w.Tick_indicator OR h.Change_percent IS NOT w.Change_percent)"),
              "0");
    // S040's history keeps the stored high of 77 next to the open of 10 from the line.
    EXPECT_EQ(text("SELECT Day_high || '|' || Day_open FROM WatchHistory WHERE Ticker_symbol = 'S040'"), "77.0|10.0");
    EXPECT_EQ(text("SELECT Day_high FROM Watch WHERE Ticker_symbol = 'S040'"), "77");
    // Open N/A: the history row has the price, time and change only.
    EXPECT_EQ(text("SELECT Current_price || '|' || Date_time || '|' || Price_change || '|' || "
                   "ifnull(Day_open, 'NULL') || '|' || ifnull(Bid_price, 'NULL') FROM WatchHistory "
                   "WHERE Ticker_symbol = 'S013'"),
              "13.5|2024-03-07 16:01:00|1.0|NULL|NULL");
    // 75 rows, because the repeated S005 line writes none.
    EXPECT_EQ(text("SELECT count(*) FROM WatchHistory"), "75");
}

TEST_F(Store, AlertsLookAtLimitsChangedByAnotherProgramWhileTheQuotesWereOnTheirWay)
{
    watch("MSFT", /*low*/ 0, /*high*/ 999);
    watch("IBM", 0, 999);
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "3/7/2024", "4:01PM", "+1", "100", "102", "99", "5"));
    srv.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "120", "3/7/2024", "4:01PM", "+1", "119", "121", "118", "5"));
    // The one quote request is held unanswered until it is released.
    srv.setFault(FakeQuoteServer::Fault::Hold, 1);
    // While the request is held, another connection raises MSFT's low watch price and
    // disables IBM's watch after lowering its high one.
    auto other = plat::Database::open(install.dbPath());
    // A second connection to the same database file makes the changes.
    QTimer change;
    // Every 5 ms the timer checks whether the request is held; once it is, the rows change and the
    // request is released, so the changes land while the quotes are in flight.
    QObject::connect(&change, &QTimer::timeout, [&] {
        if (srv.heldCount() != 1) return;
        change.stop();
        other->execute("UPDATE Watch SET Watch_low = 200 WHERE Ticker_symbol = 'MSFT'");
        other->execute("UPDATE Watch SET Watch_high = 100, Watch_disabled = 1 WHERE Ticker_symbol = 'IBM'");
        srv.releaseHeld();
    });
    change.start(5);

    ASSERT_EQ(pw.Pollwright("U.S."), 1);

    // MSFT's price of 101.5 is under the low of 200 set in flight. IBM raises nothing although 120
    // is above its new high of 100, because its watch was disabled as well.
    EXPECT_EQ(alertTextsShown(), QStringList({"MSFT is at 101.5 with a low watch price of 200"}));
    // History rows are still written for both symbols, the disabled one included.
    EXPECT_EQ(text("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol IN ('MSFT', 'IBM')"), "2");
}
