// The transfer control against the loopback quote service.
#include "platform/Events.h"
#include "platform/Transfer.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using testsupport::FakeQuoteServer;

namespace {

// Reads the body in 7-byte chunks until an empty chunk marks its end, so a body longer than one
// chunk is joined back together.
QByteArray readAll(plat::Transfer& t)
{
    QByteArray all;
    for (QByteArray c = t.GetChunk(7); !c.isEmpty(); c = t.GetChunk(7)) all += c;
    return all;
}

// Pumps events until the request is done.
void run(plat::Transfer& t)
{
    while (t.StillExecuting()) plat::doEvents();
}

} // namespace

TEST(Transfer, GetReadsTheBodyInChunks)
{
    FakeQuoteServer srv;
    srv.setLine("MSFT", FakeQuoteServer::quoteLine("MSFT", "101.5", "6/9/2000", "4:01PM", "+1.25", "100", "102",
                                                   "99.5", "1234567"));
    plat::Transfer t;
    // Execute only starts the request and returns true; the answer arrives while run pumps events.
    ASSERT_TRUE(t.Execute(srv.url() + "/d/quotes.csv?s=MSFT+%5EDJI&f=sl1d1t1c1ohgv&e=.csv", "GET"));
    run(t);
    EXPECT_EQ(t.errorNumber(), 0) << t.errorText().toStdString();
    EXPECT_EQ(t.ResponseCode(), 200);
    EXPECT_EQ(t.GetHeader("content-type"), "text/csv");
    // A symbol the server has no line for, ^DJI, gets a line of N/A fields.
    EXPECT_EQ(readAll(t), QByteArray("\"MSFT\",101.5,\"6/9/2000\",\"4:01PM\",+1.25,100,102,99.5,1234567\r\n"
                                     "\"^DJI\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A\r\n"));
    // Once the body has been read, further chunks are empty.
    EXPECT_TRUE(t.GetChunk(1024).isEmpty());
    ASSERT_EQ(srv.requestCount(), 1);
    EXPECT_EQ(srv.requests()[0].symbols, QStringList({"MSFT", "^DJI"}));
}

TEST(Transfer, PostSendsBodyAndHeaders)
{
    FakeQuoteServer srv;
    plat::Transfer t;
    // Extra headers are passed as one text, separated by "\r\n".
    ASSERT_TRUE(t.Execute(srv.url() + "/echo", "POST", "user=a&pw=b",
                          "Content-Type: application/x-www-form-urlencoded\r\nX-Extra: yes"));
    run(t);
    EXPECT_EQ(t.ResponseCode(), 200);
    EXPECT_EQ(t.GetHeader("X-Echo-Method"), "POST");
    EXPECT_EQ(readAll(t), QByteArray("user=a&pw=b"));
    const auto r = srv.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, QByteArray("user=a&pw=b"));
    // The server sees header names in lower case.
    EXPECT_EQ(r.headers.value("x-extra"), "yes");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");

    // The next GET of the same control carries neither the body nor the headers.
    ASSERT_TRUE(t.Execute(srv.url() + "/echo", "GET"));
    run(t);
    EXPECT_EQ(t.GetHeader("X-Echo-Method"), "GET");
    EXPECT_FALSE(srv.requests().at(1).headers.contains("x-extra"));
}

TEST(Transfer, CookiesComeBackOnLaterRequestsOfTheSameControlOnly)
{
    FakeQuoteServer srv;
    plat::Transfer t;
    // The server sets a cookie on this control, which sends it back on its next request.
    ASSERT_TRUE(t.Execute(srv.url() + "/cookie/set?session=abc123"));
    run(t);
    ASSERT_TRUE(t.Execute(srv.url() + "/cookie/show"));
    run(t);
    EXPECT_EQ(readAll(t), QByteArray("session=abc123"));
    EXPECT_EQ(t.cookies().size(), 1);

    plat::Transfer other;
    // OpenURL waits for the answer and returns the body; a second control has no cookie, so the
    // show request gives an empty body yet still answers 200.
    EXPECT_TRUE(other.OpenURL(srv.url() + "/cookie/show").isEmpty());
    EXPECT_EQ(other.ResponseCode(), 200);
}

TEST(Transfer, ServerErrorIsAnAnswerWithItsCode)
{
    FakeQuoteServer srv;
    srv.setFault(FakeQuoteServer::Fault::Http500, 1);
    plat::Transfer t;
    ASSERT_TRUE(t.Execute(srv.url() + "/echo"));
    run(t);
    // An HTTP error status is a normal answer: its code is reported and the error number stays 0.
    EXPECT_EQ(t.ResponseCode(), 500);
    EXPECT_EQ(t.errorNumber(), 0);
}

TEST(Transfer, SilentServiceTimesOutWith35761)
{
    FakeQuoteServer srv;
    srv.setFault(FakeQuoteServer::Fault::Hold);
    plat::Transfer t;
    // A short timeout, so the held request fails quickly.
    t.setRequestTimeout(200);
    ASSERT_TRUE(t.Execute(srv.url() + "/d/quotes.csv?s=IBM"));
    run(t);
    EXPECT_EQ(t.errorNumber(), plat::xferErrTimeout);
    // The timeout error keeps the number 35761.
    EXPECT_EQ(t.errorNumber(), 35761);
    // A timed-out request leaves no body.
    EXPECT_TRUE(t.GetChunk(1024).isEmpty());
    srv.releaseHeld();
}

TEST(Transfer, RefusedConnectionAndDroppedReplyAreFailures)
{
    int deadPort = 0;
    {
        // The server is destroyed at the end of this block, so its port refuses connections.
        FakeQuoteServer gone;
        deadPort = gone.port();
    }
    plat::Transfer t;
    EXPECT_TRUE(t.OpenURL(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort)).isEmpty());
    EXPECT_EQ(t.errorNumber(), plat::xferErrRequestFailed);

    FakeQuoteServer srv;
    srv.setFault(FakeQuoteServer::Fault::Drop, 1);
    // Drop closes the connection without an answer, and OpenURL reports the same error as for a
    // refused connection.
    EXPECT_TRUE(t.OpenURL(srv.url() + "/echo").isEmpty());
    EXPECT_EQ(t.errorNumber(), plat::xferErrRequestFailed);
    // The control is usable again afterwards.
    srv.setHomePage("<html>ok</html>");
    EXPECT_EQ(t.OpenURL(srv.url() + "/"), QByteArray("<html>ok</html>"));
    EXPECT_EQ(t.errorNumber(), 0);
}

TEST(Transfer, CancelStopsARunningRequest)
{
    FakeQuoteServer srv;
    srv.setFault(FakeQuoteServer::Fault::Hold);
    plat::Transfer t;
    ASSERT_TRUE(t.Execute(srv.url() + "/echo"));
    // A second request while one runs is refused.
    EXPECT_FALSE(t.Execute(srv.url() + "/echo"));
    EXPECT_EQ(t.errorNumber(), plat::xferErrStillExecuting);
    // StillExecuting is called on each check, as run does, while waiting for the server to hold
    // the request.
    ASSERT_TRUE(testsupport::waitFor([&] { t.StillExecuting(); return srv.heldCount() == 1; }));
    // Cancel ends the request at once and leaves no body.
    t.Cancel();
    EXPECT_FALSE(t.StillExecuting());
    EXPECT_TRUE(t.GetChunk(1024).isEmpty());
    srv.releaseHeld();
    // With the fault cleared, the same control can run a new request.
    srv.setFault(FakeQuoteServer::Fault::None);
    ASSERT_TRUE(t.Execute(srv.url() + "/echo", "POST", "again"));
    run(t);
    EXPECT_EQ(readAll(t), QByteArray("again"));
}

TEST(Transfer, SchemesAndOperationsItDoesNotHandleAreRefused)
{
    plat::Transfer t;
    // An FTP address, a file address and an HTTP DELETE.
    const std::pair<QString, QString> cases[] = {
        {"ftp://127.0.0.1:1/", "PUT cfg.cur cfg.cur"},
        {"file:///etc/hostname", "GET"},
        {"http://127.0.0.1:1/", "DELETE"},
    };
    for (const auto& [url, op] : cases) {
        SCOPED_TRACE((url + " " + op).toStdString());
        // Each is refused at once with xferErrUnsupported, and nothing is left running.
        EXPECT_FALSE(t.Execute(url, op));
        EXPECT_EQ(t.errorNumber(), plat::xferErrUnsupported);
        EXPECT_FALSE(t.StillExecuting());
    }
}
