// The cancel request a pass honours is the one this process wrote: another program
// of the suite writing General\XferCtrl (its Stop, its exit, its "0" before each of
// its own requests) neither cancels nor clears this process's request.
#include "PassFixture.h"
#include <QFile>
#include <QRegularExpression>

using namespace pollwright::testing;
using testsupport::FakeQuoteServer;

namespace {
// What another program's write leaves in the shared store.
void writtenElsewhere(const QString& app, const QString& value)
{
    QFile ini(plat::Settings::fileFor(app));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    ASSERT_TRUE(text.contains("XferCtrl="));
    text.replace(QRegularExpression("XferCtrl=[^\\r\\n]*"), "XferCtrl=" + value);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text.toUtf8());
}
} // namespace

class CancelLocal : public PassFixture {};

TEST_F(CancelLocal, OnlyThisProcesssRequestCancelsAPass)
{
    watch("MSFT");
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "0", "1", "1", "1", "5000"));

    plat::Settings::write(kApp, "General", "XferCtrl", "0");
    writtenElsewhere(kApp, "1");
    ASSERT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "1");
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(srv.requestCount(), 1);
    EXPECT_EQ(db->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'MSFT'").toDouble(), 101.5);

    plat::Settings::write(kApp, "General", "XferCtrl", "1");
    writtenElsewhere(kApp, "0");
    EXPECT_EQ(pw.Pollwright("U.S."), 1);
    EXPECT_EQ(srv.requestCount(), 1) << "this process's request still stands";
    EXPECT_EQ(plat::Settings::processXferCtrl(kApp), "0");
    EXPECT_EQ(plat::Settings::read(kApp, "General", "XferCtrl"), "0");
}
