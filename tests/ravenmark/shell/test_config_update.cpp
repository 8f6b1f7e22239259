// The configuration update: stamps, the list, the CR LF rewrite, the broker-file
// check, and the window against a real FTP server on loopback.
#include "tests/ravenmark/RkFixture.h"
#include "ravenmark/shell/fncConfigUpdate.h"
#include "ravenmark/shell/frmConfigUpdate.h"
#include "tests/support/FtpServer.h"
#include "platform/Install.h"
#include "platform/Transfer.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace rktest;
using testsupport::FtpServer;
using testsupport::ScriptedPrompter;

namespace {

// A broker file of the 25-line format, with bare LF line ends as the server keeps it.
QByteArray brokerFile(const QString& tag)
{
    QStringList lines;
    const char* labels[] = {"Time", "Last", "Chg ", "Chg%", "Vol", "Bid", "Ask", "High", "Low", "Open", "Tick"};
    for (int i = 0; i <= 10; ++i) lines << QString("%1|%2|").arg(labels[i]).arg(i + 3);
    lines << "SRVD|" + tag;
    for (int i = 12; i <= 24; ++i) lines << QString("L%1|%2").arg(i).arg(i == 16 ? "10" : i == 23 ? "not found" : tag);
    return lines.join('\n').toUtf8() + "\n";
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden)) out[n] = readFile(folder + n);
    return out;
}

} // namespace

TEST(ConfigStamp, TwoDigitYearsUseAFixedPivotWhateverTheLocale)
{
    struct Row { const char* text; QDate date; };
    const Row rows[] = {
        {"01/05/01", QDate(2001, 1, 5)},
        {"12/20/00", QDate(2000, 12, 20)},
        {"12/31/69", QDate(2069, 12, 31)},
        {"01/01/70", QDate(1970, 1, 1)},
        {"06/10/99 and the rest of the line", QDate(1999, 6, 10)},
        {"13/01/01", QDate()},
        {"02/30/01", QDate()},
        {"2001-01-05", QDate()},
        {"", QDate()},
        {"ab/cd/ef", QDate()},
    };
    const QLocale before;
    for (const char* locale : {"en_US", "de_DE", "fr_FR"}) {
        QLocale::setDefault(QLocale(locale));
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(locale) + " " + r.text);
            const auto d = rk::ReadStamp(r.text);
            EXPECT_EQ(d.value_or(QDate()), r.date);
        }
    }
    QLocale::setDefault(before);

    struct Cmp { const char* server; const char* local; bool newer; };
    const Cmp cmps[] = {
        {"01/05/01", "12/20/00", true},    // January 2001 after December 2000
        {"12/20/00", "01/05/01", false},
        {"01/05/01", "01/05/01", false},
        {"01/05/01", "", true},            // no local stamp: older
        {"01/05/01", "garbage!", true},
        {"garbage!", "01/05/01", false},   // unreadable server stamp: older
        {"", "", false},
    };
    for (const Cmp& c : cmps) {
        SCOPED_TRACE(std::string(c.server) + " vs " + c.local);
        EXPECT_EQ(rk::ServerStampNewer(c.server, c.local), c.newer);
    }
}

TEST(ConfigList, OnlyLettersAndDigitsUnderCfgNameAFile)
{
    struct Row { QByteArray list; QStringList names; };
    const Row rows[] = {
        {"01/05/01\nsch      CFG\nwtr      CFG\n", {"sch.cfg", "wtr.cfg"}},
        {"01/05/01\nsch      cfg\n", {}},                          // lower-case marker
        {"01/05/01\nsch     CFG\n", {}},                           // marker one column early
        {"01/05/01\r\nETA2     CFG\r\n com     CFG", {"eta2.cfg", "com.cfg"}},   // CR LF, last line without LF
        {"01/05/01\n../x     CFG\nx/y      CFG\nx.y      CFG\na b      CFG\n         CFG\n", {}},
        {"01/05/01\n\xe9t\xe9      CFG\n-rf      CFG\n", {}},
        {"01/05/01\nsch      CFG\nsch      CFG trailing text\n", {"sch.cfg"}},
        {"", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.list.toStdString());
        EXPECT_EQ(rk::ListedConfigFiles(r.list), r.names);
    }
}

TEST(ConfigRewrite, EveryLineEndsInCrLfAndNoneIsLost)
{
    struct Row { QByteArray in; QByteArray out; };
    const Row rows[] = {
        {"a\nb\nc\n", "a\r\nb\r\nc\r\n"},
        {"a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n"},   // a CR LF file keeps every line
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb\r\nc", "a\r\nb\r\nc\r\n"},         // a last line without an end is kept
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},           // empty lines stay
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in.toStdString());
        EXPECT_EQ(rk::RewriteWithCrLf(r.in), r.out);
    }
}

TEST(ConfigRewrite, OnlyAPlausibleBrokerFileIsAccepted)
{
    const QByteArray good = rk::RewriteWithCrLf(brokerFile("x"));
    QList<QByteArray> lines = good.split('\n');
    auto withLine = [&](int n, const QByteArray& text) {
        QList<QByteArray> l = lines;
        l[n] = text + "\r";
        return l.join('\n');
    };
    struct Row { const char* what; QByteArray text; bool ok; };
    const Row rows[] = {
        {"the format", good, true},
        {"lines after line 24", good + "extra\r\n", true},
        {"empty", "", false},
        {"LF ends only", brokerFile("x"), false},
        {"24 lines", good.left(good.lastIndexOf("L24|")), false},
        {"slot without a bar", withLine(5, "Bid 8"), false},
        {"symbols per request not a number", withLine(16, "L16|ten"), false},
        {"symbols per request 0", withLine(16, "L16|0"), false},
        {"empty not-found marker", withLine(23, "L23|"), false},
        {"an error page", "<html><body>550 Not found</body></html>\r\n", false},
        {"a NUL byte", withLine(12, QByteArray("L12|a\0b", 7)), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(rk::PlausibleBrokerFile(r.text), r.ok);
    }
}

namespace {

class ConfigUpdate : public RkFixture {
protected:
    void SetUp() override
    {
        RkFixture::SetUp();
        rk::gAppName = "Ravenmark";
        set("General", "AppPath", install.folder());
        install.setService("SupportEmail", "help@loopback.test");
        rk::setConfigUpdateTiming({2000, 2000, 20000});
        // The server's list and files; LF line ends as the publisher keeps them.
        serve("cfg.dat", "01/05/01 configuration list\nsch      CFG\nwtr      CFG\n");
        serve("sch.cfg", brokerFile("new sch"));
        serve("wtr.cfg", rk::RewriteWithCrLf(brokerFile("new wtr")));   // already CR LF
        // The installation's working files and the stamp of its last update.
        writeFile(dir() + "cfg.cur", "12/20/00 configuration list\nsch      CFG\n");
        writeFile(dir() + "sch.cfg", rk::RewriteWithCrLf(brokerFile("old sch")));
        writeFile(dir() + "wtr.cfg", rk::RewriteWithCrLf(brokerFile("old wtr")));
    }
    void TearDown() override
    {
        rk::setConfigUpdateTiming({});
        RkFixture::TearDown();
    }
    QString dir() const { return install.folder(); }
    void serve(const QString& name, const QByteArray& bytes) { writeFile(root.filePath("pub/cfg/" + name), bytes); }
    rk::frmConfigUpdate* open(const QString& server)
    {
        install.setService("PublisherFtp", server);
        auto* f = plat::Forms::loadAs<rk::frmConfigUpdate>("frmConfigUpdate");
        f->show();
        return f;
    }
    // The installation folder's files (the services.ini the tests write aside).
    QMap<QString, QByteArray> files()
    {
        auto f = snapshot(dir());
        f.remove("services.ini");
        return f;
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(ConfigUpdate, NewerStampFetchesEveryListedFileWithCrLfAndRecordsTheList)
{
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    auto* f = open(srv.url());
    EXPECT_EQ(f->windowTitle(), "Ravenmark Configuration Update");
    EXPECT_EQ(f->cmdClose->text(), "Check &Later");   // before the main window
    EXPECT_EQ(f->cmdGetUpdate->text(), "Check &Now");
    EXPECT_TRUE(f->cmdGetUpdate->isDefault());
    {
        ScriptedPrompter p;
        p.expect("There are configuration updates available.\r\n\r\nGet and apply them now (recommended)?",
                 plat::vbYes)
            .expect("Update complete.");
        f->cmdGetUpdate->click();
        EXPECT_EQ(p.titles, QStringList({"Ravenmark", "Ravenmark"}));
        EXPECT_EQ(p.styles, QList<int>({plat::vbQuestion | plat::vbYesNo, plat::vbInformation}));
    }
    EXPECT_EQ(readFile(dir() + "sch.cfg"), rk::RewriteWithCrLf(brokerFile("new sch")));
    EXPECT_EQ(readFile(dir() + "wtr.cfg"), rk::RewriteWithCrLf(brokerFile("new wtr")));
    EXPECT_EQ(readFile(dir() + "sch.cfg").count("\r\n"), 25);
    EXPECT_EQ(readFile(dir() + "cfg.cur"), readFile(root.filePath("pub/cfg/cfg.dat")));
    EXPECT_FALSE(QFile::exists(dir() + "cfg.dat"));
    EXPECT_EQ(QDir(dir()).entryList({"*.part", "*.hold", ".*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(f->cmdClose->text(), "&Continue");
    EXPECT_TRUE(f->cmdGetUpdate->isEnabled());
    EXPECT_TRUE(f->cmdClose->isEnabled());

    // The next check finds the system up to date.
    ScriptedPrompter p;
    p.expect("Your system configuration is already up to date.\r\n\r\nDo you want to force an update anyway?",
             plat::vbNo);
    f->cmdGetUpdate->click();
}

TEST_F(ConfigUpdate, SameStampAsksToForceAndNoLeavesEverythingButTheFetchedList)
{
    serve("cfg.dat", "12/20/00 configuration list\nsch      CFG\n");
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    auto* f = open(srv.url());
    const auto before = files();
    {
        ScriptedPrompter p;
        p.expect("Your system configuration is already up to date.", plat::vbNo);
        f->cmdGetUpdate_Click();
    }
    // "cfg.dat" stays; nothing else changed.
    auto after = files();
    EXPECT_EQ(after.take("cfg.dat"), readFile(root.filePath("pub/cfg/cfg.dat")));
    EXPECT_EQ(after, before);

    // The next check fetches the list again; forcing applies it.
    serve("cfg.dat", "12/20/00 second list\nsch      CFG\n");
    {
        ScriptedPrompter p;
        p.expect("Do you want to force an update anyway?", plat::vbYes).expect("Update complete.");
        f->cmdGetUpdate_Click();
    }
    EXPECT_EQ(readFile(dir() + "cfg.cur"), QByteArray("12/20/00 second list\nsch      CFG\n"));
    EXPECT_EQ(readFile(dir() + "sch.cfg"), rk::RewriteWithCrLf(brokerFile("new sch")));
    EXPECT_EQ(readFile(dir() + "wtr.cfg"), before["wtr.cfg"]);   // not listed: untouched
    EXPECT_FALSE(QFile::exists(dir() + "cfg.dat"));
}

// A missing cfg.cur counts as an unreadable (older) stamp: a fresh installation can
// take its first update.
TEST_F(ConfigUpdate, WithoutAnEarlierListTheServersListIsNewer)
{
    QFile::remove(dir() + "cfg.cur");
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    auto* f = open(srv.url());
    ScriptedPrompter p;
    p.expect("There are configuration updates available.", plat::vbYes).expect("Update complete.");
    f->cmdGetUpdate_Click();
    EXPECT_EQ(readFile(dir() + "cfg.cur"), readFile(root.filePath("pub/cfg/cfg.dat")));
}

TEST_F(ConfigUpdate, AFailedFileIsReportedAndEveryWorkingFileStaysAsItWas)
{
    // detail: what follows the message when a transfer failed.
    struct Case { const char* what; QByteArray list; QByteArray zzz; bool serveZzz; int error; const char* detail; };
    const QByteArray list = "01/05/01 list\nsch      CFG\nzzz      CFG\nwtr      CFG\n";
    const char* const missing = "\n\nThe transfer failed: file not found on the server.";
    const Case cases[] = {
        {"missing on the server", list, {}, false, 53, missing},
        {"empty", list, "", true, 62, ""},
        {"not a broker file", list, "<html>Service unavailable</html>\n", true, 62, ""},
        {"short", list, brokerFile("z").left(100), true, 62, ""},
        {"list missing", {}, {}, false, 53, missing},
    };
    FtpServer srv(root.path());   // it serves the folder as it is at each request
    ASSERT_TRUE(srv.listening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(root.filePath("pub/cfg/zzz.cfg"));
        QFile::remove(root.filePath("pub/cfg/cfg.dat"));
        if (!c.list.isEmpty()) serve("cfg.dat", c.list);
        if (c.serveZzz) serve("zzz.cfg", c.zzz);
        QFile::remove(dir() + "cfg.dat");
        const auto before = files();
        auto* f = open(srv.url());
        {
            ScriptedPrompter p;
            if (!c.list.isEmpty()) p.expect("There are configuration updates available.", plat::vbYes);
            const QString box = QString("Error %1 during configuration update. Please try again later. If you "
                                        "experience further problems due to this error, email Korvane at "
                                        "help@loopback.test.%2")
                                    .arg(c.error)
                                    .arg(c.detail);
            p.expect(box);
            f->cmdGetUpdate->click();
            EXPECT_EQ(p.shown.last(), "Ravenmark|" + box);
            EXPECT_EQ(p.styles.last(), plat::vbExclamation);
            EXPECT_EQ(p.titles.last(), "Ravenmark");
        }
        auto after = files();
        after.remove("cfg.dat");   // the fetched list stays for the next check
        EXPECT_EQ(after, before);  // sch.cfg, wtr.cfg and cfg.cur byte for byte, no leftovers
        EXPECT_TRUE(f->cmdGetUpdate->isEnabled());
        EXPECT_TRUE(f->cmdClose->isEnabled());
        EXPECT_EQ(f->cmdClose->text(), "&Continue");
        plat::Forms::unload(f);
        ASSERT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmConfigUpdate"); }));
    }
}

// A server that cannot be reached: the message, then the transfer's own reason.
TEST_F(ConfigUpdate, AServerThatRefusesTheConnectionIsNamedAsTheReason)
{
    testsupport::RefusingPort refusing;
    const auto before = files();
    auto* f = open(refusing.url());
    {
        ScriptedPrompter p;
        p.expect("Error 35750 during configuration update.");
        f->cmdGetUpdate->click();
        EXPECT_EQ(p.shown.last(), "Ravenmark|Error 35750 during configuration update. Please try again later. If you "
                                  "experience further problems due to this error, email Korvane at "
                                  "help@loopback.test.\n\nThe transfer failed: connection refused.");
        EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    }
    EXPECT_TRUE(f->cmdGetUpdate->isEnabled());
    EXPECT_EQ(f->cmdClose->text(), "&Continue");
    EXPECT_EQ(files(), before);
}

TEST_F(ConfigUpdate, AStalledServerTimesOutAndTheButtonsComeBack)
{
    rk::setConfigUpdateTiming({300, 1000, 20000});
    const auto before = files();
    struct Seen { bool checkNowOff = false; bool closeOn = false; };

    // A server that never greets, and one that never answers the RETR of a listed file.
    testsupport::SilentServer silent;
    FtpServer stalling(root.path(), {"wtr.cfg"});
    ASSERT_TRUE(stalling.listening());
    for (const QString& url : {silent.url(), stalling.url()}) {
        SCOPED_TRACE(url.toStdString());
        auto* f = open(url);
        f->cmdClose->setText("Close");   // as opened from the Tools menu
        Seen seen;
        // While the wait runs, window events go on: Check Now is off, the close
        // button keeps its caption and stays on (it would stop the check).
        auto* t = new QTimer(f);
        t->setInterval(20);
        QObject::connect(t, &QTimer::timeout, f, [&seen, f] {
            if (!f->busy()) return;
            seen.checkNowOff = !f->cmdGetUpdate->isEnabled();
            seen.closeOn = f->cmdClose->isEnabled() && f->cmdClose->text() == "Close";
        });
        t->start();
        {
            ScriptedPrompter p;
            if (url == stalling.url()) p.expect("There are configuration updates available.", plat::vbYes);
            p.expect("Error 35761 during configuration update.");
            f->cmdGetUpdate_Click();
        }
        t->stop();
        EXPECT_TRUE(seen.checkNowOff);
        EXPECT_TRUE(seen.closeOn);
        EXPECT_FALSE(f->busy());
        EXPECT_TRUE(f->cmdGetUpdate->isEnabled());
        EXPECT_TRUE(f->cmdClose->isEnabled());
        EXPECT_EQ(f->cmdClose->text(), "&Close");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        auto after = files();
        after.remove("cfg.dat");
        EXPECT_EQ(after, before);
        plat::Forms::unload(f);
        ASSERT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmConfigUpdate"); }));
    }
}

// A list or a file beyond the update's bounds, or a server that only drips, ends the
// update with a box that names the limit; nothing is installed. At the bounds the
// update goes through.
TEST_F(ConfigUpdate, EachBoundEndsTheUpdateNamingItsLimitAndNothingIsInstalled)
{
    rk::setConfigUpdateTiming({2000, 1000, 20000, 100});
    // The list of n names f001 ... and the files it names.
    auto listOf = [&](int n) {
        QByteArray list = "01/05/01 list\n";
        for (int i = 1; i <= n; ++i) {
            const QString name = QString("f%1").arg(i, 3, 10, QChar('0'));
            list += name.toLatin1() + "     CFG\n";
            serve(name + ".cfg", brokerFile(name));
        }
        return list;
    };
    // A broker file of exactly `size` bytes: its last line padded.
    auto brokerOfSize = [](qsizetype size) {
        QByteArray b = brokerFile("big") + "pad|";
        b += QByteArray(size - b.size() - 1, 'x') + "\n";
        return b;
    };
    QByteArray bigList = "01/05/01 list\nsch      CFG\n";
    while (bigList.size() <= 64 * 1024) bigList += "a comment line that names no file\n";
    const QByteArray threeFiles = "01/05/01 list\nsch      CFG\nwtr      CFG\nzzz      CFG\n";
    struct Case {
        const char* what;
        QByteArray list;
        QByteArray wtr;          // wtr.cfg as served
        bool asked;              // the update's question comes before the end
        QString box;
    };
    const QString email = " Please try again later. If you experience further problems due to this error, email "
                          "Korvane at help@loopback.test.";
    const Case cases[] = {
        {"101 names", listOf(101), brokerFile("w"), false,
         "Error 6 during configuration update." + email
             + "\n\nThe list names 101 files; an update fetches at most 100 files, so none was fetched."},
        {"a list over 64 KB", bigList, brokerFile("w"), false,
         "Error 35752 during configuration update." + email
             + "\n\ncfg.dat is larger than 64 KB, the most a configuration file may be."},
        // zzz.cfg, listed after it, is never asked for: the server would not answer.
        {"a file of 64 KB and a byte", threeFiles, brokerOfSize(64 * 1024 + 1), true,
         "Error 35752 during configuration update." + email
             + "\n\nwtr.cfg is larger than 64 KB, the most a configuration file may be."},
        {"a file that drips", "01/05/01 list\nsch      CFG\ndrip     CFG\n", brokerFile("w"), true,
         "Error 35761 during configuration update." + email
             + "\n\nThe server did not answer, or sent less than 100 bytes a second for 1 second."},
        {"100 names and a file of 64 KB", listOf(99) + "wtr      CFG\n", brokerOfSize(64 * 1024), true,
         "Update complete."},
    };
    serve("drip.cfg", brokerFile("drip"));
    serve("zzz.cfg", brokerFile("zzz"));
    FtpServer srv(root.path(), {"zzz.cfg"}, {"drip.cfg"});
    ASSERT_TRUE(srv.listening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve("cfg.dat", c.list);
        serve("wtr.cfg", c.wtr);
        QFile::remove(dir() + "cfg.dat");
        const auto before = files();
        auto* f = open(srv.url());
        {
            ScriptedPrompter p;
            if (c.asked) p.expect("There are configuration updates available.", plat::vbYes);
            p.expect(c.box);
            f->cmdGetUpdate->click();
            EXPECT_EQ(p.shown.last().toStdString(), ("Ravenmark|" + c.box).toStdString());
        }
        auto after = files();
        if (c.box == "Update complete.") {
            EXPECT_EQ(after.size(), before.size() + 99);
            EXPECT_EQ(after["wtr.cfg"], rk::RewriteWithCrLf(c.wtr));
            EXPECT_EQ(after["f099.cfg"], rk::RewriteWithCrLf(brokerFile("f099")));
            EXPECT_EQ(after["cfg.cur"], c.list);
        } else {
            after.remove("cfg.dat");   // a fetched list may stay
            EXPECT_EQ(after, before);  // no broker file, no cfg.cur, no leftovers
        }
        EXPECT_TRUE(f->cmdGetUpdate->isEnabled());
        plat::Forms::unload(f);
        ASSERT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmConfigUpdate"); }));
    }
}

// The close button stops a running check or update, whatever its caption, and
// closes the window (Escape presses it); nothing is installed and no box comes.
TEST_F(ConfigUpdate, CloseDuringTheFetchStopsItInstallsNothingAndCloses)
{
    rk::setConfigUpdateTiming({2000, 20000, 60000, 100});   // only the user ends these waits
    serve("cfg.dat", "01/05/01 list\nsch      CFG\nwtr      CFG\n");
    struct Case {
        const char* what;
        QStringList stall, drip;
        bool asked;
        bool escape;
    };
    const Case cases[] = {
        {"while the list drips in, by Check Later", {}, {"cfg.dat"}, false, false},
        {"while a broker file is awaited, by Escape", {"wtr.cfg"}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer srv(root.path(), c.stall, c.drip);
        ASSERT_TRUE(srv.listening());
        QFile::remove(dir() + "cfg.dat");
        const auto before = files();
        QPointer<rk::frmConfigUpdate> f = open(srv.url());
        QString caption;
        auto* user = new QTimer(f);
        user->setInterval(5);
        QObject::connect(user, &QTimer::timeout, f, [&] {
            if (!f->busy() || !f->cmdClose->isEnabled()) return;
            if (c.asked && !QFile::exists(dir() + "cfg.dat")) return;   // the files, after the question
            caption = f->cmdClose->text();
            user->stop();
            if (c.escape) {
                f->activateWindow();
                QTest::keyClick(f, Qt::Key_Escape);
            } else {
                f->cmdClose->click();
            }
        });
        user->start();
        {
            ScriptedPrompter p;
            if (c.asked) p.expect("There are configuration updates available.", plat::vbYes);
            f->cmdGetUpdate_Click();
        }
        EXPECT_EQ(caption, "Check &Later");
        EXPECT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmConfigUpdate"); }));
        EXPECT_TRUE(f.isNull() || !f->isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        auto after = files();
        after.remove("cfg.dat");
        EXPECT_EQ(after, before);
    }
}

TEST_F(ConfigUpdate, NamesFromTheServerNeverReachOutsideTheInstallation)
{
    serve("cfg.dat", "01/05/01\nsch      CFG\n../e     CFG\n..       CFG\n/etc     CFG\na b      CFG\n");
    writeFile(root.filePath("pub/e.cfg"), brokerFile("escaped"));
    writeFile(root.filePath("pub/cfg/a b.cfg"), brokerFile("blank"));
    writeFile(root.filePath("pub/cfg/..cfg"), brokerFile("dots"));
    FtpServer srv(root.path());
    ASSERT_TRUE(srv.listening());
    const QString parent = QDir(dir() + "..").canonicalPath() + "/";
    ASSERT_FALSE(QFile::exists(parent + "e.cfg"));
    auto* f = open(srv.url());
    ScriptedPrompter p;
    p.expect("There are configuration updates available.", plat::vbYes).expect("Update complete.");
    f->cmdGetUpdate_Click();
    EXPECT_EQ(readFile(dir() + "sch.cfg"), rk::RewriteWithCrLf(brokerFile("new sch")));
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"cfg.cur", "sch.cfg", "services.ini", "wtr.cfg"}));
    EXPECT_FALSE(QFile::exists(parent + "e.cfg"));
    EXPECT_FALSE(QFile::exists("/etc.cfg"));
}

TEST_F(ConfigUpdate, TheBoxStoresTheStartUpChoiceAtOnce)
{
    set("Prompts", "P2", "1");
    auto* f = open("ftp://127.0.0.1:1/");
    EXPECT_TRUE(f->chkRemind->isChecked());
    EXPECT_EQ(f->chkRemind->text(), "&Don't ask me again - let me choose from Tools menu");
    EXPECT_TRUE(f->Label1->text().contains("Do you want to check for a configuration update from Korvane?"));
    f->chkRemind->click();
    EXPECT_EQ(get("Prompts", "P2"), "0");
    f->chkRemind->click();
    EXPECT_EQ(get("Prompts", "P2"), "1");
    f->cmdClose->click();
    EXPECT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmConfigUpdate"); }));
}

namespace {

class ConfigUpdateStart : public RkFixture {
protected:
    // When the window shows: notes its close button's caption and whether the main
    // window was there already, then closes it.
    QPointer<QTimer> closeWhenShown()
    {
        caption.clear();
        mainWindowFirst = false;
        auto* t = new QTimer(qApp);
        t->setInterval(5);
        QObject::connect(t, &QTimer::timeout, t, [this, t] {
            auto* f = plat::Forms::findAs<rk::frmConfigUpdate>("frmConfigUpdate");
            if (!f || !f->isVisible()) return;
            t->stop();
            t->deleteLater();
            caption = f->cmdClose->text();
            mainWindowFirst = rk::frmGlimmerbay::instance() != nullptr;
            f->cmdClose->click();
        });
        t->start();
        return t;
    }
    void start(const QString& p2)
    {
        rk::ResetGlobals();
        rk::RegisterWindows();
        plat::Forms::registerFactory("frmRK", {});   // no watch window in these runs
        seedInstalled();
        set("Prompts", "P2", p2);
        QPointer<QTimer> watcher = closeWhenShown();
        ASSERT_EQ(rk::Main("", nullptr), rk::StartOutcome::Running);
        if (watcher) delete watcher.data();
    }
    QString caption;
    bool mainWindowFirst = false;
};

} // namespace

// The start-up offers the update while Prompts\P2 is "0" (an empty one is written
// "0" first), before the main window, and goes on to the main window when it closes.
TEST_F(ConfigUpdateStart, OfferedAtStartUpOnlyWhileP2IsZero)
{
    struct Case { const char* p2; bool offered; };
    const Case cases[] = {{"0", true}, {"", true}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p2);
        start(c.p2);
        EXPECT_EQ(caption, c.offered ? "Check &Later" : "");
        EXPECT_FALSE(mainWindowFirst);
        EXPECT_EQ(get("Prompts", "P2"), c.offered ? "0" : "1");
        ASSERT_NE(rk::frmGlimmerbay::instance(), nullptr);
        EXPECT_EQ(plat::Forms::find("frmConfigUpdate"), nullptr);
        rk::frmGlimmerbay::instance()->Shutdown();
        plat::Forms::unloadAll();
    }
}

TEST_F(ConfigUpdateStart, ToolsMenuShowsItAtAnyTimeWithClose)
{
    start("1");
    ASSERT_NE(rk::frmGlimmerbay::instance(), nullptr);
    closeWhenShown();
    rk::frmGlimmerbay::instance()->mnuCfgUpd->trigger();
    EXPECT_EQ(caption, "Close");
    EXPECT_TRUE(mainWindowFirst);
    EXPECT_EQ(plat::Forms::find("frmConfigUpdate"), nullptr);
}

// The demo's FTP site (scripts/demo-setup) serves a fresh installation's broker
// files: the update offered at the first start of the demo goes through, and the
// site ends with the program it was started for.
TEST_F(ConfigUpdate, TheDemoSiteUpdatesAFreshInstallationAndEndsWithTheProgram)
{
    // A fresh installation: the staged broker files, no earlier list.
    for (const char* f : {"cfg.cur", "sch.cfg", "wtr.cfg"}) QFile::remove(dir() + f);
    const QStringList staged = QDir(GLB_SOURCE_DIR "/tradelatch/brokers").entryList({"*.cfg"}, QDir::Files);
    ASSERT_FALSE(staged.isEmpty());
    for (const QString& n : staged) {
        ASSERT_TRUE(QFile::copy(QString(GLB_SOURCE_DIR "/tradelatch/brokers/") + n, dir() + n));
        QFile(dir() + n).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    install.setService("PublisherFtp", "ftp://ftp.publisher.example.invalid");

    // The demo set up as scripts/run does it, in a shell that then stands for the
    // program (it lives until its input closes).
    QTemporaryDir top;
    QProcess program;
    QString stage = dir();
    stage.chop(1);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start("/bin/bash", {"-c", QString("top=\"$1\" stage=\"$2\"; . \"$3\" >/dev/null; echo ready; exec cat"), "demo",
                                top.path(), stage, GLB_SOURCE_DIR "/scripts/demo-setup"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(testsupport::waitFor([&] { return program.canReadLine() || program.state() != QProcess::Running; },
                                     std::chrono::seconds(30)));
    ASSERT_EQ(program.readLine().trimmed(), "ready");
    const QString server = plat::serviceUrl(dir(), "PublisherFtp");
    ASSERT_TRUE(server.startsWith("ftp://127.0.0.1:")) << server.toStdString();

    auto* f = plat::Forms::loadAs<rk::frmConfigUpdate>("frmConfigUpdate");
    f->show();
    {
        ScriptedPrompter p;
        p.expect("There are configuration updates available.", plat::vbYes).expect("Update complete.");
        f->cmdGetUpdate->click();
    }
    QStringList listed = rk::ListedConfigFiles(readFile(dir() + "cfg.cur"));
    listed.sort();
    EXPECT_EQ(listed, staged);
    for (const QString& n : staged)
        EXPECT_EQ(readFile(dir() + n), rk::RewriteWithCrLf(readFile(QString(GLB_SOURCE_DIR "/tradelatch/brokers/") + n)))
            << n.toStdString();
    EXPECT_EQ(f->cmdClose->text(), "&Continue");
    delete f;

    // The program ends: so does the site.
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(testsupport::waitFor([&] {
        plat::Transfer t;
        return rk::RunFtpCommand(t, server, "PWD") != 0;
    }));
}
