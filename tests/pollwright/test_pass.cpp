// Polling passes end to end: a real database file, the loopback quote service,
// the alert windows on the offscreen platform.
#include "PassFixture.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include <SQLiteCpp/Database.h>
#include "platform/Settings.h"
#include "pollwright/Pollwright.h"
#include "pollwright/frmNotify.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::FakeQuoteServer;
using namespace pollwright;

static std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class Pass : public pollwright::testing::PassFixture {
protected:
    void SetUp() override
    {
        PassFixture::SetUp();
        PollTiming t = pw.timing();
        t.firstPauseMs = 2000;
        t.maxPauseMs = 10000;
        pw.setTiming(t);
    }

    static QString text(const QVariant& v)
    {
        if (!v.isValid() || v.isNull()) return "NULL";
        if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    }
    // The history rows of the given symbols in the order they were added.
    QString historyOf(const QString& symbols)
    {
        return db->scalar("SELECT group_concat(Ticker_symbol || '=' || Current_price || '@' || Date_time, ' ') FROM "
                          "(SELECT * FROM WatchHistory WHERE Ticker_symbol IN (" + symbols + ") ORDER BY rowid)")
            .toString();
    }

    // One row as texts joined by "|", or "" when there is none.
    QString row(const QString& sql, const QVariantList& params, int columns = -1)
    {
        auto rs = db->openRecordset(sql, plat::RecordsetType::Snapshot, params);
        if (rs->eof()) return {};
        QStringList out;
        const int n = columns < 0 ? rs->fieldCount() : columns;
        for (int i = 0; i < n; ++i) out << text(rs->field(i));
        return out.join('|');
    }
    QString watchRow(const QString& s) { return row("SELECT * FROM Watch WHERE Ticker_symbol = ?", {s}); }
    QString historyRows(const QString& s)
    {
        auto rs = db->openRecordset("SELECT * FROM WatchHistory WHERE Ticker_symbol = ? ORDER BY rowid",
                                    plat::RecordsetType::Snapshot, {s});
        QStringList rows;
        for (; !rs->eof(); rs->moveNext()) {
            QStringList out;
            for (int i = 0; i < 15; ++i) out << text(rs->field(i));
            rows << out.join('|');
        }
        return rows.join('\n');
    }
    int historyCount() { return db->scalar("SELECT count(*) FROM WatchHistory").toInt(); }
    QString market(const QString& code)
    {
        return row("SELECT * FROM Market WHERE Market_symbol = ?", {code}).section('|', 2);
    }
    QStringList requestedSymbols()
    {
        QStringList out;
        for (const auto& r : srv.requests())
            if (r.path == "/d/quotes.csv") out << r.symbols.join('+');
        return out;
    }
    QString setting(const char* section, const char* key) { return plat::Settings::read(kApp, section, key); }
};

} // namespace

TEST_F(Pass, EachExchangeAsksForItsSymbolsAndIndexes)
{
    for (const char* s : {"MSFT", "IBM", "DELL", "XYZ", "A.BHP", "XYZ.NZ", "VOD.L", "ABC.TO", "S.SYS"}) watch(s);
    db->execute("INSERT INTO Symbol VALUES ('XYZ', 'Xyz Corp', 'OTC', 'NONE'), ('MSFT', 'Microsoft', 'NASDAQ', 'SP500')");

    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(setting("Config", "RealtimeSymbols"), "0,");   // written when missing
    EXPECT_EQ(pw.Pollwright("Canada"), 1);
    EXPECT_EQ(pw.Pollwright("London"), 1);
    EXPECT_EQ(pw.Pollwright("Australia"), 1);
    EXPECT_EQ(requestedSymbols(), QStringList({"MSFT+IBM+DELL+XYZ.OB+^DJI+^IXIC+^SPX", "ABC.TO+^TSE",
                                               "VOD.L+UKX.L+CAC.PA+DAX.FX", "BHP.AX+XYZ.NZ"}));
    const auto log = srv.requests();
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[0].target.section('?', 1),
              "s=MSFT+IBM+DELL+XYZ.OB+%5EDJI+%5EIXIC+%5ESPX&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(log[2].target.section('?', 1), "s=VOD.L+UKX.L+CAC.PA+DAX.FX&m=l&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(log[3].path, "/");   // the Australasian page comes before the Australian request
    EXPECT_EQ(log[4].target.section('?', 1), "s=BHP.AX+XYZ.NZ+&f=sl1d1t1c1ohgv&e=.csv");

    // Realtime symbols are left to the realtime component unless realtime polling is off.
    srv.clearLog();
    plat::Settings::write(kApp, "Config", "RealtimeSymbols", "2,IBM,DELL,");
    plat::Settings::write(kApp, "Config", "DisableRT", "0");
    pw.Pollwright("U.S.");
    plat::Settings::write(kApp, "Config", "DisableRT", "1");
    pw.Pollwright("U.S.");
    EXPECT_EQ(requestedSymbols(), QStringList({"MSFT+XYZ.OB+^DJI+^IXIC+^SPX", "MSFT+IBM+DELL+XYZ.OB+^DJI+^IXIC+^SPX"}));

    EXPECT_EQ(pw.Pollwright("Nowhere"), 0);
}

TEST_F(Pass, USQuotesAndIndexesAreStored)
{
    watch("MSFT");
    watch("IBM");
    db->execute("UPDATE Watch SET Day_open = 50, Bid_price = 7 WHERE Ticker_symbol = 'IBM'");
    db->execute("UPDATE Market SET Market_open = 11 WHERE Market_symbol = 'NASDAQ'");
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.25", "100.25", "102",
                                                   "99.5", "1234567"));
    srv.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "120", "6/9/2000", "4:02PM", "-2", "N/A", "N/A", "N/A", "0"));
    srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10500.5", "1/5/2000", "4:01PM", "-25.5", "10520", "10600",
                                                   "10400", "0"));
    srv.setLine("^IXIC", FakeQuoteServer::quoteLine("^IXIC", "4000", "1/5/2000", "4:01PM", "+12", "0.00", "0", "0", "0"));
    srv.setLine("^SPX", FakeQuoteServer::quoteLine("^SPX", "1400.25", "1/5/2000", "4:01PM", "+2.5", "1398", "0", "0", "0"));

    EXPECT_EQ(pw.Pollwright("U.S."), 1);

    EXPECT_EQ(watchRow("MSFT"),
              "MSFT|0|101.5|0|999|2000-06-09 16:01:00|1.25|100.25|102|99.5|1234567|0|0| |0|0|999999999");
    EXPECT_EQ(historyRows("MSFT"), "MSFT|NULL|101.5|NULL|NULL|2000-06-09 16:01:00|1.25|100.25|102|99.5|1234567|0|0| |0");
    // Open N/A: price, time and change only, in both rows.
    EXPECT_EQ(watchRow("IBM"), "IBM|0|120|0|999|2000-06-09 16:02:00|-2|50|NULL|NULL|NULL|7|NULL|NULL|NULL|0|999999999");
    EXPECT_EQ(historyRows("IBM"), "IBM|NULL|120|NULL|NULL|2000-06-09 16:02:00|-2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");

    EXPECT_EQ(market("NYSE"), "10500.5|-25.5|10520|2000-01-05 16:01:00");
    EXPECT_EQ(market("NASDAQ"), "4000|12|11|2000-01-05 16:01:00");   // an open of 0.00 is not written
    EXPECT_EQ(row("SELECT * FROM \"Index\" WHERE Index_symbol = 'SP500'", {}).section('|', 2),
              "1400.25|2.5|1398|2000-01-05 16:01:00");
    EXPECT_EQ(historyOf("'^DJI', '^IXIC', '^SPX'"), "^DJI=10500.5@2000-01-05 16:01:00 ^IXIC=4000.0@2000-01-05 16:01:00 "
                                                    "^SPX=1400.25@2000-01-05 16:01:00");
    EXPECT_EQ(historyCount(), 5);
}

TEST_F(Pass, AnIndexLineThatFailsLosesOnlyThatLine)
{
    // The NASDAQ row refuses every change; the other index lines and the quotes stay,
    // whether the index lines share the last quote transaction (a short rest) or
    // come after it (a rest too long to share).
    db->execute("CREATE TRIGGER refuse_nasdaq BEFORE UPDATE ON Market WHEN OLD.Market_symbol = 'NASDAQ' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    watch("MSFT");
    const QString indexes =
        FakeQuoteServer::quoteLine("^DJI", "10500.5", "1/5/2000", "4:01PM", "-25.5", "10520", "0", "0", "0") + "\r\n" +
        FakeQuoteServer::quoteLine("^IXIC", "4000", "1/5/2000", "4:01PM", "+12", "3990", "0", "0", "0") + "\r\n" +
        FakeQuoteServer::quoteLine("^SPX", "1400.25", "1/5/2000", "4:01PM", "+2.5", "1398", "0", "0", "0") + "\r\n";
    const QString nasdaq = market("NASDAQ");
    for (const int padding : {0, 400}) {
        SCOPED_TRACE(padding);
        db->execute("DELETE FROM WatchHistory");
        db->execute("UPDATE Market SET Market_value = NULL WHERE Market_symbol = 'NYSE'");
        QString reply = FakeQuoteServer::quoteLine("MSFT", QString::number(100 + padding), "6/9/2000", "4:01PM", "+1",
                                                   "1", "1", "1", "1") + "\r\n";
        for (int i = 0; i < padding; ++i) reply += "\"ZZZ\",1,\"1/5/2000\",\"4:01PM\",+1,1,1,1,1\r\n";
        srv.setRawQuoteReply((reply + indexes).toLatin1());
        EXPECT_EQ(pw.Pollwright("U.S."), 1);
        EXPECT_EQ(watchRow("MSFT").section('|', 2, 2), QString::number(100 + padding));
        EXPECT_EQ(market("NYSE"), "10500.5|-25.5|10520|2000-01-05 16:01:00");
        EXPECT_EQ(market("NASDAQ"), nasdaq);
        EXPECT_EQ(row("SELECT * FROM \"Index\" WHERE Index_symbol = 'SP500'", {}).section('|', 2),
                  "1400.25|2.5|1398|2000-01-05 16:01:00");
        EXPECT_EQ(historyOf("'MSFT', '^DJI', '^IXIC', '^SPX'"),
                  QString("MSFT=%1.0@2000-06-09 16:01:00 ^DJI=10500.5@2000-01-05 16:01:00 "
                          "^SPX=1400.25@2000-01-05 16:01:00").arg(100 + padding));
    }
}

TEST_F(Pass, NoWriteTransactionIsOpenWhileWindowsGetTheirTurn)
{
    // Whenever the pass lets events run, another connection can take the write
    // lock at once: a transaction left open across a yield would block it (and,
    // for the main program's own connection, deadlock).
    for (int i = 0; i < 300; ++i) {
        const QString s = QStringLiteral("S%1").arg(i, 3, 10, QChar('0'));
        watch(s);
        srv.setLine(s, FakeQuoteServer::quoteLine(s, "10", "6/9/2000", "4:01PM", "+1", "9", "11", "9", "100"));
    }
    srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10500", "1/5/2000", "4:01PM", "+1", "0", "0", "0", "0"));
    auto other = plat::Database::open(install.dbPath());
    other->raw().setBusyTimeout(0);
    int free = 0;
    QStringList blocked;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        try {
            other->raw().exec("BEGIN IMMEDIATE");
            other->raw().exec("ROLLBACK");
            ++free;
        } catch (const std::exception& e) {
            blocked << QString::fromUtf8(e.what());
        }
    });
    probe.start();
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    probe.stop();
    EXPECT_GT(free, 0);
    EXPECT_EQ(blocked, QStringList());
    EXPECT_EQ(historyCount(), 301);
}

TEST_F(Pass, LondonLinesEndInLfAndCarryABareTime)
{
    watch("VOD.L");
    watch("BARC.L");
    db->execute("UPDATE Market SET Market_open = 5 WHERE Market_symbol = 'LONDON'");
    srv.setLine("VOD.L", FakeQuoteServer::londonLine("VOD.L", "231.5", "16:35", "-1.5", "233", "234", "230", "5000000"));
    srv.setLine("BARC.L", FakeQuoteServer::quoteLine("BARC.L", "150", "6/3/2024", "9:05", "+2", "N/A", "152", "148", "42"));
    srv.setLine("UKX.L", FakeQuoteServer::londonLine("UKX.L", "6300.1", "16:35", "+12.5", "6290", "6320", "6280", "0"));
    srv.setLine("CAC.PA", FakeQuoteServer::quoteLine("CAC 40", "5000.5", "5/1/2000", "17:30", "-3", "4990", "1", "2", "3"));
    srv.setLine("DAX.FX", FakeQuoteServer::quoteLine("846900.FX", "7000", "", "17:45", "+8", "6990", "1", "2", "3"));
    srv.setLondonCr(true);   // a CR before the LF stays on the line and leaves the volume

    EXPECT_EQ(pw.Pollwright("London"), 1);

    // Today's date with the service's time; the field after the time is the change.
    EXPECT_EQ(watchRow("VOD.L"),
              "VOD.L|0|231.5|0|999|2024-03-07 16:35:00|-1.5|233|234|230|5000000|0|0| |0|0|999999999");
    // London lines have no N/A test: the column refuses the open's text, in both rows.
    EXPECT_EQ(watchRow("BARC.L"), "BARC.L|0|150|0|999|2024-03-07 09:05:00|2|NULL|152|148|42|0|0| |0|0|999999999");
    EXPECT_EQ(historyRows("BARC.L"), "BARC.L|NULL|150|NULL|NULL|2024-03-07 09:05:00|2|NULL|152|148|42|0|0| |0");

    EXPECT_EQ(market("LONDON"), "6300.1|12.5|5|2024-03-07 16:35:00");   // European rows never write the open
    EXPECT_EQ(market("PARIS"), "5000.5|-3|0|2000-01-05 17:30:00");      // the U.K. service's dates are day first
    EXPECT_EQ(market("FRANKFURT"), "7000|8|0|2024-03-07 17:45:00");
    EXPECT_EQ(historyOf("'UKX.L', 'CAC 40', '846900.FX'"),
              "UKX.L=6300.1@2024-03-07 16:35:00 CAC 40=5000.5@2000-01-05 17:30:00 846900.FX=7000.0@2024-03-07 17:45:00");
}

TEST_F(Pass, AustraliaReadsThePageAndStoresAsxLinesUnderTheirWatchSymbols)
{
    watch("A.BHP");
    watch("XYZ.NZ");
    srv.setLine("BHP.AX", FakeQuoteServer::quoteLine("BHP.AX", "12.5", "3/7/2024", "4:10PM", "+0.1", "12.4", "12.6",
                                                     "12.3", "900000"));
    srv.setLine("XYZ.NZ", FakeQuoteServer::quoteLine("XYZ.NZ", "2.05", "3/7/2024", "4:20PM", "0", "2", "2.1", "2", "1000"));
    srv.setHomePage(FakeQuoteServer::australianPage("5 Jan 4:15pm AEST", "3,152.40", "-12.30", "2104.55", "+3.10",
                                                    "17369.63", "+105.21", true));

    EXPECT_EQ(pw.Pollwright("Australia"), 1);

    EXPECT_EQ(watchRow("A.BHP").section('|', 0, 6), "A.BHP|0|12.5|0|999|2024-03-07 16:10:00|0.1");
    EXPECT_EQ(watchRow("XYZ.NZ").section('|', 0, 6), "XYZ.NZ|0|2.05|0|999|2024-03-07 16:20:00|0");
    EXPECT_EQ(historyRows("A.BHP").section('|', 0, 2), "A.BHP|NULL|12.5");
    // The year of the stamp is today's, not the page's.
    EXPECT_EQ(market("ASX"), "3152.4|-12.3|0|2024-01-05 16:15:00");
    EXPECT_EQ(market("NEWZEALAND"), "2104.55|3.1|0|2024-01-05 16:15:00");
    EXPECT_EQ(market("HANGSENG"), "17369.63|105.21|0|2024-01-05 16:15:00");
    EXPECT_EQ(historyOf("'AORDS', 'NEWZEALAND', 'HANGSENG'"),
              "AORDS=3152.4@2024-01-05 16:15:00 NEWZEALAND=2104.55@2024-01-05 16:15:00 "
              "HANGSENG=17369.63@2024-01-05 16:15:00");
}

TEST_F(Pass, AustraliaWithoutSymbolsStillReadsTheDaylightTimePageAndReturnsZero)
{
    watch("MSFT");
    srv.setHomePage(FakeQuoteServer::australianPage("28 Dec 10:20am AEDT", "3000", "+1", "2000", "-2", "17000", "+3"));
    EXPECT_EQ(pw.Pollwright("Australia"), 0);
    EXPECT_EQ(srv.requestCount("/d/quotes.csv"), 0);
    EXPECT_EQ(srv.requestCount("/"), 1);
    EXPECT_EQ(market("NEWZEALAND"), "2000|-2|0|2024-12-28 10:20:00");
    EXPECT_EQ(historyCount(), 3);

    // A page the service fails on writes nothing.
    srv.setFault(FakeQuoteServer::Fault::Http500, 1);
    EXPECT_EQ(pw.Pollwright("Australia"), 0);
    EXPECT_EQ(historyCount(), 3);
}

TEST_F(Pass, EmptyWatchTableStillStoresTheIndexes)
{
    srv.setLine("^TSE", FakeQuoteServer::quoteLine("^TSE", "9000", "1/5/2000", "4:01PM", "+5", "8990", "0", "0", "0"));
    srv.setLine("^XXM", FakeQuoteServer::quoteLine("^XXM", "3000", "1/5/2000", "4:01PM", "+1", "0", "0", "0", "0"));
    srv.setRawQuoteReply("\"^TSE\",9000,\"1/5/2000\",\"4:01PM\",+5,8990,0,0,0\r\n"
                         "\"^XXM\",3000,\"1/5/2000\",\"4:01PM\",+1,0,0,0,0\r\n"
                         "\"^VSEI\",400,\"1/5/2000\",\"4:01PM\",-1,N/A,0,0,0\r\n\r\n");
    EXPECT_EQ(pw.Pollwright("Canada"), 1);
    EXPECT_EQ(requestedSymbols(), QStringList({"^TSE"}));
    EXPECT_EQ(market("TORONTO"), "9000|5|8990|2000-01-05 16:01:00");
    EXPECT_EQ(market("MONTREAL"), "3000|1|0|2000-01-05 16:01:00");
    EXPECT_EQ(market("VANCOUVER"), "400|-1|0|2000-01-05 16:01:00");
    EXPECT_EQ(historyCount(), 3);

    srv.setHomePage(FakeQuoteServer::australianPage("5 Jan 4:15pm AEST", "1", "+1", "2", "+2", "3", "+3"));
    EXPECT_EQ(pw.Pollwright("Australia"), 0);
    EXPECT_EQ(historyCount(), 6);
}

TEST_F(Pass, ALineWithoutAWatchRowHandsTheRestToTheIndexLines)
{
    watch("MSFT");
    watch("IBM");
    watch("S.SYS");
    auto line = [](const char* s, const char* price) {
        return FakeQuoteServer::quoteLine(s, price, "6/9/2000", "4:01PM", "+1", "1", "1", "1", "1") + "\r\n";
    };
    srv.setRawQuoteReply((line("MSFT", "10") + line("GONE", "20") + line("IBM", "30") +
                          FakeQuoteServer::quoteLine("^DJI", "10500", "1/5/2000", "4:01PM", "+1", "0", "0", "0", "0") +
                          "\r\n")
                             .toLatin1());
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(watchRow("MSFT").section('|', 2, 2), "10");
    EXPECT_EQ(watchRow("IBM").section('|', 2, 2), "NULL");   // after the hand-over: not stored
    EXPECT_EQ(market("NYSE").section('|', 0, 0), "10500");

    // A line naming a system row never updates it.
    srv.setRawQuoteReply(line("S.SYS", "99").toLatin1());
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(watchRow("S.SYS").section('|', 2, 2), "NULL");
}

TEST_F(Pass, ThreeAlertsOpenThreeWindowsAndTheBoxDisablesTheWatch)
{
    watch("MSFT", /*low*/ 110, /*high*/ 100, /*disabled*/ 0, /*volume*/ 1000);
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.25", "100.25", "102",
                                                   "99.5", "1234567"));
    EXPECT_EQ(pw.Pollwright("U.S."), 1);

    const auto windows = frmNotify::openWindows();
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(windows[0]->lblNotify->text(), "MSFT volume is at 1234567 with a watch volume of 1000");
    EXPECT_EQ(windows[1]->lblNotify->text(), "MSFT is at 101.5 with a low watch price of 110");
    EXPECT_EQ(windows[2]->lblNotify->text(), "MSFT is at 101.5 with a high watch price of 100");
    for (frmNotify* w : windows) {
        EXPECT_EQ(w->windowTitle(), "Alert");
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isModal());
        EXPECT_EQ(w->chkDisable->text(), "Disable watch for MSFT");
        EXPECT_FALSE(w->chkDisable->isChecked());
    }

    // The pass has ended; the box writes through a connection of its own.
    windows[1]->chkDisable->click();
    EXPECT_EQ(db->scalar("SELECT Watch_disabled FROM Watch WHERE Ticker_symbol = 'MSFT'").toInt(), 1);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(frmNotify::openWindows().size(), 3);   // no new alert while disabled

    // Any window's box writes the flag on every change.
    windows[0]->chkDisable->click();   // was unticked: ticking writes 1 again
    windows[0]->chkDisable->click();
    EXPECT_EQ(db->scalar("SELECT Watch_disabled FROM Watch WHERE Ticker_symbol = 'MSFT'").toInt(), 0);

    // OK closes its window only.
    windows[2]->cmdCancel->click();
    EXPECT_TRUE(testsupport::waitFor([] { return frmNotify::openWindows().size() == 3; }));
}

// Another program holds the file when the box is ticked, for writing or
// exclusively as another copy's compact and repair do (the file cannot even be
// opened then): the tick is kept and written once the file is free (tried again
// from a timer, the window live meanwhile), and a click that comes while it waits
// decides what is written.
TEST_F(Pass, TheBoxWaitsForAFileAnotherProgramHoldsAndWritesItsLastState)
{
    watch("MSFT", /*low*/ 0, /*high*/ 100, /*disabled*/ 0, /*volume*/ 0);
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.25", "100.25", "102",
                                                   "99.5", "1234567"));
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    const auto windows = frmNotify::openWindows();
    ASSERT_FALSE(windows.isEmpty());
    auto flag = [&] { return db->scalar("SELECT Watch_disabled FROM Watch WHERE Ticker_symbol = 'MSFT'").toInt(); };

    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "held exclusively" : "held for writing");
        ASSERT_EQ(flag(), 0);
        // An exclusive hold is taken while no other connection has the file open.
        if (exclusive) {
            pw.CloseDatabase();
            db->close();
        }
        auto holder = plat::Database::open(install.dbPath(), exclusive);
        if (!exclusive) holder->begin();
        bool held = true;
        int waits = 0;
        frmNotify::setBusyHookForTesting([&] {
            ++waits;
            if (waits == 2) windows[0]->chkDisable->click();   // unticked again while it waits
            if (waits == 3) windows[0]->chkDisable->click();   // and ticked: that is what is written
            if (waits == 4) {
                if (exclusive) holder->close();
                else holder->commit();
                held = false;
            }
        });
        windows[0]->chkDisable->click();
        ASSERT_TRUE(testsupport::waitFor([&] { return !held; }));
        if (exclusive) db = plat::Database::open(install.dbPath());
        EXPECT_TRUE(testsupport::waitFor([&] { return flag() == 1; }));
        frmNotify::setBusyHookForTesting({});
        EXPECT_EQ(waits, 4);

        // Unticked while nothing holds the file: written at once.
        windows[0]->chkDisable->click();
        EXPECT_EQ(flag(), 0);
    }
}

TEST_F(Pass, DisabledOrUnusualFlagShowsNoAlertAndAnUntickedBox)
{
    watch("MSFT", 110, 100, 3, 1000);
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "0", "1", "1", "1", "5000"));
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_TRUE(frmNotify::openWindows().isEmpty());
}

TEST_F(Pass, CancelBeforeTheRequest)
{
    watch("MSFT");
    plat::Settings::write(kApp, "General", "XferCtrl", "1");
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(srv.requestCount(), 0);
    EXPECT_EQ(setting("General", "XferCtrl"), "0");
    EXPECT_EQ(historyCount(), 0);
    // The reading stays cleared for the next pass.
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(srv.requestCount(), 1);
}

TEST_F(Pass, CancelDuringARunningTransfer)
{
    watch("MSFT");
    srv.setFault(FakeQuoteServer::Fault::Hold);
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (srv.heldCount() == 1) plat::Settings::write(kApp, "General", "XferCtrl", "1");
    });
    stop.start(5);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    stop.stop();
    EXPECT_EQ(setting("General", "XferCtrl"), "0");
    EXPECT_EQ(historyCount(), 0);
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(Pass, StopDuringTheTransferWinsOverAnAnswerThatFollowsAtOnce)
{
    watch("MSFT");
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "42", "6/9/2000", "4:01PM", "+1", "41", "43", "40", "7"));
    srv.setFault(FakeQuoteServer::Fault::Hold, 1);
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (srv.heldCount() != 1) return;
        plat::Settings::write(kApp, "General", "XferCtrl", "1");
        srv.releaseHeld();
    });
    stop.start(5);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    stop.stop();
    EXPECT_EQ(setting("General", "XferCtrl"), "0");
    EXPECT_EQ(historyCount(), 0);
}

TEST_F(Pass, UnreachableServiceRepeatsWithGrowingPausesUntilCancelled)
{
    int deadPort = 0;
    {
        FakeQuoteServer gone;
        deadPort = gone.port();
    }
    install.setService("QuoteUS", QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
    watch("MSFT");
    onPause = [&] {
        if (pauses.size() == 5) plat::Settings::write(kApp, "General", "XferCtrl", "1");
    };
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(pauses, QList<int>({2000, 4000, 8000, 10000, 10000}));
    EXPECT_EQ(setting("General", "XferCtrl"), "0");
}

TEST_F(Pass, EmptyFailedOrDroppedRepliesAreAskedAgain)
{
    watch("MSFT");
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "42", "6/9/2000", "4:01PM", "+1", "41", "43", "40", "7"));
    srv.setFault(FakeQuoteServer::Fault::EmptyBody, 1);
    onPause = [&] {
        if (pauses.size() == 1) srv.setFault(FakeQuoteServer::Fault::Http500, 1);
        if (pauses.size() == 2) srv.setFault(FakeQuoteServer::Fault::Drop, 1);
    };
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(pauses.size(), 3);
    EXPECT_EQ(srv.requestCount("/d/quotes.csv"), 4);
    EXPECT_EQ(watchRow("MSFT").section('|', 2, 2), "42");
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(Pass, SilentServiceTimesOutAndIsAskedAgain)
{
    watch("MSFT");
    PollTiming t = pw.timing();
    t.requestTimeoutMs = 150;
    pw.setTiming(t);
    srv.setFault(FakeQuoteServer::Fault::Hold, 1);
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(pauses.size(), 1);
    EXPECT_EQ(historyCount(), 1);
}

// A long watch list is asked for in requests of at most 200 symbols, each answer
// stored before the next request goes; the indices come once, with the last. A
// list of 200 or fewer goes in one request.
TEST_F(Pass, LongWatchListsAreAskedForInRequestsOf200)
{
    struct Case {
        int symbols;
        QList<int> perRequest;   // symbols each quote request asks for, indices left out
    };
    const Case cases[] = {{200, {200}}, {201, {200, 1}}, {450, {200, 200, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols);
        db->execute("DELETE FROM Watch");
        db->execute("DELETE FROM WatchHistory");
        srv.clearLines();
        srv.clearLog();
        db->execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                    "INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                    "Watch_volume) SELECT printf('W%03d', i), 0, 0, 999, '2024-01-02', 0, 1e12 FROM n",
                    {c.symbols});
        QStringList all;
        for (int i = 0; i < c.symbols; ++i) {
            const QString s = QString("W%1").arg(i, 3, 10, QChar('0'));
            all << s;
            srv.setLine(s, FakeQuoteServer::quoteLine(s, QString::number(i + 1), "3/7/2024", "4:01PM", "+1", "1", "2",
                                                      "0.5", "100"));
        }
        srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "38500", "3/7/2024", "4:01PM", "+1", "0", "0", "0", "0"));
        if (c.symbols > 200) {
            // The first answer also carries a line of a symbol the second request asks
            // for: it is left for that request's own line.
            srv.setLine("W100", FakeQuoteServer::quoteLine("W100", "101", "3/7/2024", "4:01PM", "+1", "1", "2", "0.5",
                                                           "100")
                                    + "\r\n"
                                    + FakeQuoteServer::quoteLine("W200", "777", "3/7/2024", "4:01PM", "+1", "1", "2",
                                                                 "0.5", "100"));
        }
        // What another connection finds stored when each request comes in.
        std::vector<int> storedBefore;
        const std::string path = install.dbPath().toStdString();
        srv.setBeforeQuoteReply([&storedBefore, path] {
            SQLite::Database other(path, SQLite::OPEN_READONLY);
            storedBefore.push_back(other.execAndGet("SELECT count(*) FROM WatchHistory").getInt());
        });

        EXPECT_EQ(pw.Pollwright("U.S."), 1);
        srv.setBeforeQuoteReply({});

        const QStringList asked = requestedSymbols();
        ASSERT_EQ(asked.size(), c.perRequest.size());
        QStringList symbolsAsked;
        std::vector<int> expectBefore;
        int sum = 0;
        for (qsizetype r = 0; r < asked.size(); ++r) {
            QStringList s = asked[r].split('+');
            if (r + 1 == asked.size()) {
                ASSERT_GE(s.size(), 3);
                EXPECT_EQ(s.mid(s.size() - 3), QStringList({"^DJI", "^IXIC", "^SPX"}));
                s = s.mid(0, s.size() - 3);
            }
            EXPECT_EQ(s.size(), c.perRequest[r]);
            symbolsAsked << s;
            expectBefore.push_back(sum);
            sum += c.perRequest[r];
        }
        EXPECT_EQ(symbolsAsked, all);
        EXPECT_EQ(storedBefore, expectBefore);
        if (c.symbols == 200)
            EXPECT_EQ(srv.requests().front().target.section('?', 1),
                      "s=" + all.join('+') + "+%5EDJI+%5EIXIC+%5ESPX&f=sl1d1t1c1ohgv&e=.csv");

        EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch WHERE Current_price = CAST(substr(Ticker_symbol, 2) AS "
                             "INTEGER) + 1 AND Date_time = '2024-03-07 16:01:00'")
                      .toInt(),
                  c.symbols);
        EXPECT_EQ(historyCount(), c.symbols + 1);
        EXPECT_EQ(market("NYSE").section('|', 0, 0), "38500");
        EXPECT_EQ(pw.lastCounts().stored, c.symbols + 3);   // the indices without a value too
        EXPECT_EQ(pw.lastCounts().notRequested, c.symbols > 200 ? 1 : 0);
    }
}

// Another program changes watch prices while the second of three requests is on its
// way: the rows of that request and of the last one are alerted on by the prices
// as they now stand.
TEST_F(Pass, WatchPricesChangedBetweenRequestsAreTheOnesAlertedOn)
{
    db->execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 450) "
                "INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                "Watch_volume) SELECT printf('W%03d', i), 0, 0, 999, '2024-01-02', 0, 1e12 FROM n");
    for (int i = 0; i < 450; ++i) {
        const QString s = QString("W%1").arg(i, 3, 10, QChar('0'));
        srv.setLine(s, FakeQuoteServer::quoteLine(s, QString::number(i + 1), "3/7/2024", "4:01PM", "+1", "1", "2",
                                                  "0.5", "100"));
    }
    QStringList alerts;
    pw.setAlertSink([&alerts](const QString& t) { alerts << t; });
    int quoteRequests = 0;
    const std::string path = install.dbPath().toStdString();
    srv.setBeforeQuoteReply([&quoteRequests, path] {
        if (++quoteRequests != 2) return;
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("UPDATE Watch SET Watch_high = 1 WHERE Ticker_symbol IN ('W010', 'W300', 'W420')");
        other.exec("UPDATE Watch SET Watch_high = 1, Watch_disabled = 1 WHERE Ticker_symbol = 'W302'");
    });
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    srv.setBeforeQuoteReply({});
    EXPECT_EQ(quoteRequests, 3);
    EXPECT_EQ(alerts, QStringList({"W300 is at 301 with a high watch price of 1",
                                   "W420 is at 421 with a high watch price of 1"}));
    EXPECT_EQ(historyCount(), 450);
}

// A quote the database refuses (a trigger standing for any constraint) costs that
// quote alone: the others of its transaction are stored, and the pass counts and
// alerts exactly the quotes that are in the database.
TEST_F(Pass, AQuoteTheDatabaseRefusesIsLostAloneAndNeitherCountedNorAlerted)
{
    struct Case {
        const char* name;
        const char* trigger;
    };
    const Case cases[] = {
        {"its Watch row", "CREATE TRIGGER refuse BEFORE UPDATE ON Watch WHEN OLD.Ticker_symbol = 'IBM' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"its history row", "CREATE TRIGGER refuse BEFORE INSERT ON WatchHistory WHEN NEW.Ticker_symbol = 'IBM' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        // FAIL keeps what the statement did before it: the Watch row must go back too.
        {"after its history row", "CREATE TRIGGER refuse AFTER INSERT ON WatchHistory WHEN NEW.Ticker_symbol = 'IBM' "
                                  "BEGIN SELECT RAISE(FAIL, 'refused'); END"},
    };
    for (const char* s : {"MSFT", "IBM", "AAPL"}) watch(s, 0, 1);   // every price is over the high watch
    QString reply;
    for (const auto& [s, last] : {std::pair{"MSFT", "10"}, {"IBM", "20"}, {"AAPL", "30"}})
        reply += FakeQuoteServer::quoteLine(s, last, "3/7/2024", "4:01PM", "+1", "9", "11", "8", "500") + "\r\n";
    srv.setRawQuoteReply(reply.toLatin1());
    QStringList alerts;
    pw.setAlertSink([&alerts](const QString& t) { alerts << t; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DROP TRIGGER IF EXISTS refuse");
        db->execute("UPDATE Watch SET Current_price = NULL");
        db->execute("DELETE FROM WatchHistory");
        db->execute(c.trigger);
        alerts.clear();
        EXPECT_EQ(pw.Pollwright("U.S."), 1);
        EXPECT_EQ(db->scalar("SELECT group_concat(Ticker_symbol || '=' || ifnull(Current_price, 'NULL'), ' ') FROM "
                             "(SELECT * FROM Watch ORDER BY rowid)")
                      .toString(),
                  "MSFT=10.0 IBM=NULL AAPL=30.0");
        EXPECT_EQ(historyOf("'MSFT', 'IBM', 'AAPL'"),
                  "MSFT=10.0@2024-03-07 16:01:00 AAPL=30.0@2024-03-07 16:01:00");
        EXPECT_EQ(pw.lastCounts().stored, 2);
        EXPECT_EQ(alerts, QStringList({"MSFT is at 10 with a high watch price of 1",
                                       "AAPL is at 30 with a high watch price of 1"}));
    }
}

// A transaction whose commit the database refuses stores none of its quotes: the
// pass ends there without counting or alerting them, and the next pass stores them.
TEST_F(Pass, AQuoteTransactionThatCannotBeCommittedIsNeitherCountedNorAlerted)
{
    // A row checked only at the commit, added by the IBM quote.
    db->execute("CREATE TABLE Audit (Ticker_symbol TEXT REFERENCES Watch (Ticker_symbol) DEFERRABLE INITIALLY DEFERRED)");
    db->execute("CREATE TRIGGER audit AFTER UPDATE ON Watch WHEN NEW.Ticker_symbol = 'IBM' "
                "BEGIN INSERT INTO Audit VALUES ('NOSUCH'); END");
    for (const char* s : {"MSFT", "IBM"}) watch(s, 0, 1);
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "10", "3/7/2024", "4:01PM", "+1", "9", "11", "8", "500"));
    srv.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "20", "3/7/2024", "4:01PM", "+1", "9", "11", "8", "500"));
    srv.setLine("^DJI", FakeQuoteServer::quoteLine("^DJI", "10500", "3/7/2024", "4:01PM", "+1", "0", "0", "0", "0"));
    QStringList alerts;
    pw.setAlertSink([&alerts](const QString& t) { alerts << t; });
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch WHERE Current_price IS NOT NULL").toInt(), 0);
    EXPECT_EQ(historyCount(), 0);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Audit").toInt(), 0);
    EXPECT_EQ(pw.lastCounts().stored, 0);
    EXPECT_EQ(alerts, QStringList());

    db->execute("DROP TRIGGER audit");
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(historyOf("'MSFT', 'IBM', '^DJI'"),
              "MSFT=10.0@2024-03-07 16:01:00 IBM=20.0@2024-03-07 16:01:00 ^DJI=10500.0@2024-03-07 16:01:00");
    EXPECT_EQ(alerts.size(), 2);
}
