// FTP through the transfer control, against a real FTP server on loopback.
#include "platform/Events.h"
#include "platform/Transfer.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::FtpServer;

namespace {

// Spins plat::doEvents until StillExecuting turns false, so each check after it sees a finished
// request. It has no limit of its own: a request that never ends hangs the test, and only the
// control's time-outs bound the wait.
void run(plat::Transfer& t)
{
    while (t.StillExecuting()) plat::doEvents();
}

QByteArray readAll(plat::Transfer& t)
{
    QByteArray all;
    // Asks GetChunk for 5 bytes at a time and stops at the first empty chunk, so the whole reply
    // is taken over many chunk boundaries. An empty reply gives an empty array.
    for (QByteArray c = t.GetChunk(5); !c.isEmpty(); c = t.GetChunk(5)) all += c;
    return all;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the missing parent folders first, so a path such as pub/cfg/cfg.dat can be written
    // into an empty temporary folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A fatal assertion in this void helper only returns from the helper; the calling test goes on
    // running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so it never compares equal to an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Ftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Builds the tree the server offers: pub/cfg holds three files and pub holds readme.txt.
        // The LS and GET checks below expect exactly these names and contents.
        writeFile(root.filePath("pub/cfg/cfg.dat"), "01/05/01\nsch      CFG\n");
        QByteArray binary;
        // 7 and 256 share no factor, so i*7%256 runs through all 256 byte values in every 256
        // steps; for example, i=37 gives 259%256=3. A transfer that changed any byte value would
        // therefore alter the file.
        for (int i = 0; i < 70000; ++i) binary += char(i * 7 % 256);
        binary += "\r\n\x00\r";
        writeFile(root.filePath("pub/cfg/big.bin"), binary);
        writeFile(root.filePath("pub/cfg/with blank.cfg"), "a|1\r\n");
        writeFile(root.filePath("pub/readme.txt"), "top\n");
    }
    // The FTP server's root folder; the local folder receives the downloads. QTemporaryDir removes
    // both when the fixture ends.
    QTemporaryDir root;
    QTemporaryDir local;
};

} // namespace

TEST_F(Ftp, ChangesFolderListsAndGetsFilesByteForByte)
{
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    plat::Transfer t;

    // Only this first Execute names a server. The later calls pass an empty address and go to the
    // same server and current folder.
    ASSERT_TRUE(t.Execute(srv.url(), "CD pub"));
    run(t);
    ASSERT_EQ(t.errorNumber(), 0) << t.errorText().toStdString();
    // 257 is the FTP reply code that carries a path name, as PWD's reply does, and it is the code
    // this CD is expected to leave.
    EXPECT_EQ(t.ResponseCode(), 257);
    ASSERT_TRUE(t.Execute({}, "CD cfg"));   // relative to where the control is
    run(t);
    ASSERT_EQ(t.errorNumber(), 0) << t.errorText().toStdString();
    ASSERT_TRUE(t.Execute({}, "PWD"));
    run(t);
    // The PWD reply comes through GetChunk with a leading slash. ftpFolder keeps the same path
    // without it.
    EXPECT_EQ(readAll(t), QByteArray("/pub/cfg"));
    EXPECT_EQ(t.ftpFolder(), "pub/cfg");

    ASSERT_TRUE(t.Execute({}, "LS"));
    run(t);
    // Lines may end in LF or CRLF, and empty lines are dropped. The list is sorted because the
    // server's order is not fixed; readme.txt is absent because the current folder is pub/cfg.
    QStringList names = QString::fromUtf8(readAll(t)).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, QStringList({"big.bin", "cfg.dat", "with blank.cfg"}));
    ASSERT_TRUE(t.Execute({}, "DIR"));
    run(t);
    const QString listing = QString::fromUtf8(readAll(t));
    // The long listing's layout depends on the server, so only the file names are checked.
    EXPECT_TRUE(listing.contains("cfg.dat") && listing.contains("big.bin")) << listing.toStdString();

    // Into a local file, binary content and a name with a blank included; the same
    // address given again keeps the folder.
    struct Get { QString command; QString local; QString remote; };
    // Each entry holds the command, where the file should land and its source under root. The
    // three cover a quoted local path, an unquoted one, and a quoted remote name with a blank
    // saved under a local name with a blank.
    const Get gets[] = {
        {"GET cfg.dat \"" + local.filePath("cfg.dat") + "\"", local.filePath("cfg.dat"), "pub/cfg/cfg.dat"},
        {"GET big.bin " + local.filePath("big.bin"), local.filePath("big.bin"), "pub/cfg/big.bin"},
        {"GET \"with blank.cfg\" \"" + local.filePath("a b.cfg") + "\"", local.filePath("a b.cfg"),
         "pub/cfg/with blank.cfg"},
    };
    for (const Get& g : gets) {
        SCOPED_TRACE(g.command.toStdString());
        ASSERT_TRUE(t.Execute(srv.url(), g.command));
        run(t);
        EXPECT_EQ(t.errorNumber(), 0) << t.errorText().toStdString();
        // 226 is the FTP reply code that ends a finished data transfer.
        EXPECT_EQ(t.ResponseCode(), 226);
        EXPECT_EQ(readFile(g.local), readFile(root.filePath(g.remote)));
    }
    // Without a local name the file comes through GetChunk.
    ASSERT_TRUE(t.Execute({}, "GET cfg.dat"));
    run(t);
    // With no local name given, the file's bytes are read back through GetChunk instead.
    EXPECT_EQ(readAll(t), QByteArray("01/05/01\nsch      CFG\n"));

    // Up and from the root.
    ASSERT_TRUE(t.Execute({}, "CDUP"));
    run(t);
    // CDUP goes from pub/cfg up one level to pub, so readme.txt is reachable by its bare name.
    EXPECT_EQ(t.ftpFolder(), "pub");
    ASSERT_TRUE(t.Execute({}, "GET readme.txt " + local.filePath("readme.txt")));
    run(t);
    EXPECT_EQ(readFile(local.filePath("readme.txt")), QByteArray("top\n"));
    // The leading slash makes the path start at the server's root, not at the current folder pub.
    ASSERT_TRUE(t.Execute({}, "CD /pub/cfg"));
    run(t);
    ASSERT_TRUE(t.Execute({}, "PWD"));
    run(t);
    EXPECT_EQ(readAll(t), QByteArray("/pub/cfg"));
}

TEST_F(Ftp, MissingFileOrFolderFailsWithTheServersReplyAndKeepsTheLocalFile)
{
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    plat::Transfer t;
    ASSERT_TRUE(t.Execute(srv.url(), "CD pub/cfg"));
    run(t);
    ASSERT_EQ(t.errorNumber(), 0);

    const QString kept = local.filePath("sch.cfg");
    writeFile(kept, "old content\r\n");
    ASSERT_TRUE(t.Execute({}, "GET nothere.cfg \"" + kept + "\""));
    run(t);
    // 550 is the server's reply for a missing file, and the control reports it as
    // xferErrRequestFailed.
    EXPECT_EQ(t.errorNumber(), plat::xferErrRequestFailed);
    EXPECT_EQ(t.ResponseCode(), 550);
    EXPECT_EQ(readFile(kept), QByteArray("old content\r\n"));
    // QDir::Hidden is included so that a partial or hidden file left beside sch.cfg would also
    // show up and fail the check.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"sch.cfg"}));

    ASSERT_TRUE(t.Execute({}, "CD nofolder"));
    run(t);
    EXPECT_EQ(t.errorNumber(), plat::xferErrRequestFailed);
    EXPECT_EQ(t.ResponseCode(), 550);
    // A failed CD leaves ftpFolder unchanged.
    EXPECT_EQ(t.ftpFolder(), "pub/cfg");   // where it was
    // The control goes on working afterwards.
    ASSERT_TRUE(t.Execute({}, "GET cfg.dat \"" + kept + "\""));
    run(t);
    EXPECT_EQ(t.errorNumber(), 0);
    EXPECT_EQ(readFile(kept), readFile(root.filePath("pub/cfg/cfg.dat")));
}

TEST_F(Ftp, SilentOrStalledServerTimesOutWith35761)
{
    // Connects, but no greeting ever comes: the connect time-out covers the login.
    {
        testsupport::SilentServer silent;
        plat::Transfer t;
        t.setConnectTimeout(300);
        t.setRequestTimeout(0);
        ASSERT_TRUE(t.Execute(silent.url(), "CD pub/cfg"));
        run(t);
        EXPECT_EQ(t.errorNumber(), plat::xferErrTimeout);
    }
    // Logged in, but the server never answers the file's RETR: the low-speed
    // time-out ends the wait and the local file stays as it was.
    FtpServer srv(root.path(), {"big.bin"});
    ASSERT_TRUE(srv.listening());
    plat::Transfer t;
    t.setRequestTimeout(0);
    t.setLowSpeedTimeout(1000);
    const QString kept = local.filePath("big.bin");
    writeFile(kept, "before");
    ASSERT_TRUE(t.Execute(srv.url(), "GET pub/cfg/big.bin " + kept));
    run(t);
    EXPECT_EQ(t.errorNumber(), plat::xferErrTimeout) << t.errorText().toStdString();
    EXPECT_EQ(readFile(kept), QByteArray("before"));
    // Only the file written by the test stays in the local folder.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin"}));
}

// Each failure says why in plain words; a request that worked says nothing.
TEST_F(Ftp, EachFailureNamesItsReason)
{
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    testsupport::RefusingPort refusing;
    testsupport::SilentServer silent;
    const QString kept = local.filePath("got.cfg");
    // Each case gives a label, the address, the command, the expected errorNumber and the expected
    // failureReason. The "worked" case expects 0 and an empty reason.
    struct Case { const char* what; QString url; QString command; int error; QString reason; };
    const Case cases[] = {
        {"refused", refusing.url(), "CD pub/cfg", plat::xferErrRequestFailed, "connection refused"},
        {"no greeting", silent.url(), "CD pub/cfg", plat::xferErrTimeout, "timed out"},
        {"missing file", srv.url(), "GET pub/cfg/nothere.cfg \"" + kept + "\"", plat::xferErrRequestFailed,
         "file not found on the server"},
        {"missing folder", srv.url(), "CD nofolder", plat::xferErrRequestFailed, "folder not found on the server"},
        {"not a server", "ftp:///", "PWD", plat::xferErrRequestFailed, "Not a server address: ftp:///"},
        {"worked", srv.url(), "GET pub/cfg/cfg.dat \"" + kept + "\"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh control for each case, so no folder or error carries over from the case before.
        plat::Transfer t;
        t.setConnectTimeout(300);
        t.setRequestTimeout(0);
        if (t.Execute(c.url, c.command)) run(t);
        EXPECT_EQ(t.errorNumber(), c.error) << t.errorText().toStdString();
        EXPECT_EQ(t.failureReason().toStdString(), c.reason.toStdString());
    }
}

TEST_F(Ftp, WaitYieldsToTheWindowSystemAndCancelLeavesTheLocalFile)
{
    FtpServer srv(root.path(), {"big.bin"});
    ASSERT_TRUE(srv.listening());
    plat::Transfer t;
    t.setRequestTimeout(0);
    const QString kept = local.filePath("big.bin");
    writeFile(kept, "before");
    ASSERT_TRUE(t.Execute(srv.url(), "GET pub/cfg/big.bin " + kept));
    bool fired = false;
    // The timer can only fire if run()'s doEvents dispatches Qt timers, so fired being true shows
    // that the wait yields to the event loop.
    QTimer::singleShot(50, [&] {   // a Stop button pressed while the wait runs
        fired = true;
        t.Cancel();
    });
    run(t);
    EXPECT_TRUE(fired);
    // Cancelling is not an error: errorNumber stays 0 and only cancelled() reports it.
    EXPECT_EQ(t.errorNumber(), 0);
    EXPECT_TRUE(t.cancelled());
    EXPECT_EQ(readFile(kept), QByteArray("before"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin"}));
    // Said until the next request.
    ASSERT_TRUE(t.Execute({}, "GET pub/cfg/cfg.dat " + local.filePath("cfg.dat")));
    run(t);
    // The next Execute clears the cancelled state.
    EXPECT_FALSE(t.cancelled());
    EXPECT_EQ(t.errorNumber(), 0);
}

// A server that keeps a file coming a few bytes at a time: below the low-speed limit
// for the low-speed time the transfer ends as a time-out; the local file stays.
TEST_F(Ftp, ATransferBelowTheLowSpeedLimitTimesOut)
{
    FtpServer srv(root.path(), {}, {"big.bin"});
    ASSERT_TRUE(srv.listening());
    plat::Transfer t;
    // The 60000 ms request time-out is far above the 1000 ms low-speed window, so a time-out seen
    // here comes from the speed limit.
    t.setRequestTimeout(60000);
    t.setLowSpeedTimeout(1000);
    t.setLowSpeedLimit(100);
    EXPECT_EQ(t.lowSpeedLimit(), 100);
    const QString kept = local.filePath("big.bin");
    writeFile(kept, "before");
    ASSERT_TRUE(t.Execute(srv.url(), "GET pub/cfg/big.bin " + kept));
    run(t);
    EXPECT_EQ(t.errorNumber(), plat::xferErrTimeout) << t.errorText().toStdString();
    EXPECT_TRUE(t.errorText().contains("Less than 100 bytes/sec")) << t.errorText().toStdString();   // not the whole request's
    EXPECT_EQ(readFile(kept), QByteArray("before"));
    // Files the server does not drip come as before.
    ASSERT_TRUE(t.Execute({}, "GET pub/cfg/cfg.dat " + local.filePath("cfg.dat")));
    run(t);
    EXPECT_EQ(t.errorNumber(), 0);
    EXPECT_EQ(readFile(local.filePath("cfg.dat")), readFile(root.filePath("pub/cfg/cfg.dat")));
}

TEST_F(Ftp, CommandsItDoesNotHandleAreRefusedBeforeAnyRequest)
{
    plat::Transfer t;
    // Covers unsupported verbs, an empty command, missing and extra arguments, and a second
    // command joined by CRLF or LF.
    const QString cases[] = {
        "PUT local.cfg remote.cfg", "DELE cfg.dat", "", "GET", "CD", "CD a b", "GET a b c",
        "CD pub\r\nDELE cfg.dat", "GET x.cfg\nDELE y",
    };
    for (const QString& c : cases) {
        SCOPED_TRACE(c.toStdString());
        // Port 1 is never contacted: each command is refused before any request, so StillExecuting
        // stays false.
        EXPECT_FALSE(t.Execute("ftp://127.0.0.1:1/", c));
        EXPECT_EQ(t.errorNumber(), plat::xferErrUnsupported);
        EXPECT_FALSE(t.StillExecuting());
    }
    // An address whose scheme is neither ftp nor http is refused as unsupported.
    EXPECT_FALSE(t.Execute("gopher://127.0.0.1:1/", "GET"));
    EXPECT_EQ(t.errorNumber(), plat::xferErrUnsupported);
    // The local target folder does not exist, so the request fails with xferErrLocalFile before
    // any connection.
    EXPECT_FALSE(t.Execute("ftp://127.0.0.1:1/", "GET a.cfg \"" + local.filePath("no/such/folder/a.cfg") + "\""));
    EXPECT_EQ(t.errorNumber(), plat::xferErrLocalFile);
}

TEST_F(Ftp, HttpRequestsOfTheSameControlAreUnchangedAfterFtp)
{
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    testsupport::FakeQuoteServer http;
    plat::Transfer t;
    for (const QString& ftp : {QString("CD pub"), QString("GET cfg/cfg.dat"), QString("LS")}) {
        SCOPED_TRACE(ftp.toStdString());
        ASSERT_TRUE(t.Execute(srv.url(), ftp));
        run(t);
        ASSERT_EQ(t.errorNumber(), 0) << t.errorText().toStdString();
        // Drains the FTP output before the same control is switched to HTTP.
        readAll(t);
        // The three-argument Execute sends "posted" as the POST body. The echo path returns the
        // body and names the method in X-Echo-Method.
        ASSERT_TRUE(t.Execute(http.url() + "/echo", "POST", "posted"));
        run(t);
        EXPECT_EQ(t.ResponseCode(), 200);
        EXPECT_EQ(readAll(t), QByteArray("posted"));
        EXPECT_EQ(t.GetHeader("X-Echo-Method"), "POST");
        ASSERT_TRUE(t.Execute(http.url() + "/echo", "GET"));
        run(t);
        EXPECT_EQ(t.GetHeader("X-Echo-Method"), "GET");
    }
}
