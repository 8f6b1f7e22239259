// The browser window: the addresses of its pages (a table, no browser), and the
// window itself in the real browser engine against the demo service's pages on
// loopback: the symbol it takes, the caption while a page loads, the address list,
// Back, Forward and Stop, and a profile that writes nothing to disk.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/analysis/fncBrowserPages.h"
#include "ravenmark/analysis/frmBrowser.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/watch/FlexGrid.h"
#include "tools/quote-sim/WebPages.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unistd.h>

using rk::BrowserPage;

namespace {

// ---------------------------------------------------------------- addresses

struct AddressCase {
    BrowserPage page;
    const char* box;
    const char* url;
    const char* market;
    const char* sent;
};

const std::map<QString, QString> kSites = {
    {"NewsMain", "http://main.test"},   {"NewsAU", "http://au.test/"},    {"NewsUK", "http://uk.test:8080/sites/uk"},
    {"Board", "http://boards.test"},    {"Publisher", "http://pub.test/"}, {"Search", "http://find.test/search"},
};

QString site(const QString& key)
{
    const auto it = kSites.find(key);
    return it == kSites.end() ? QString() : it->second;
}

TEST(BrowserAddresses, EachPageOnTheSiteOfItsMarket)
{
    const AddressCase cases[] = {
        {BrowserPage::News, "IBM", "http://main.test/n/I/IBM.html", "Americas", "IBM"},
        {BrowserPage::Research, "IBM", "http://main.test/z/a/I/IBM.html", "Americas", "IBM"},
        {BrowserPage::Research, "A.BHP", "http://au.test/z/a/B/BHP.AX.html", "Australia", "BHP.AX"},
        {BrowserPage::News, "A.BHP", "http://main.test/n/ax/B/BHP.html", "Australia", "BHP.AX"},
        {BrowserPage::News, "a.bhp", "http://main.test/n/ax/b/bhp.html", "Australia", "bhp.AX"},
        // What the box reads after an Australian page: an Americas symbol from then on.
        {BrowserPage::News, "BHP.AX", "http://main.test/n/B/BHP.AX.html", "Americas", "BHP.AX"},
        {BrowserPage::News, "XYZ.NZ", "http://main.test/n/nz/X/XYZ.html", "NewZealand", "XYZ.NZ"},
        {BrowserPage::Research, "XYZ.NZ", "http://au.test/z/a/X/XYZ.NZ.html", "NewZealand", "XYZ.NZ"},
        {BrowserPage::News, "xyz.nz", "http://main.test/n/nz/x/xyz.html", "NewZealand", "xyz.nz"},
        {BrowserPage::Research, "VOD.L", "http://uk.test:8080/sites/uk/z/V/VOD.L.html", "London", "VOD.L"},
        {BrowserPage::News, "VOD.L", "http://uk.test:8080/sites/uk/n/V/VOD.L.html", "London", "VOD.L"},
        // An "A." symbol ending in ".L" is a London one: the later test wins.
        {BrowserPage::News, "A.B.L", "http://uk.test:8080/sites/uk/n/A/A.B.L.html", "London", "A.B.L"},
        {BrowserPage::News, "RY.TO", "http://main.test/n/R/RY.TO.html", "Americas", "RY.TO"},
        {BrowserPage::Research, "CA:RY", "http://main.test/z/a/C/CA:RY.html", "Americas", "CA:RY"},
        {BrowserPage::Messages, "A.BHP", "http://boards.test/?action=q&board=BHP.AX", "Australia", "BHP.AX"},
        {BrowserPage::Messages, "^DJI", "http://boards.test/?action=q&board=^DJI", "Americas", "^DJI"},
        // No character of a symbol can change the address.
        {BrowserPage::Messages, "A&B=1#", "http://boards.test/?action=q&board=A%26B%3D1%23", "Americas", "A&B=1#"},
        {BrowserPage::News, "../X Y", "http://main.test/n/./..%2FX%20Y.html", "Americas", "../X Y"},
        {BrowserPage::Research, "É/?", "http://main.test/z/a/%C3%89/%C3%89%2F%3F.html", "Americas", "É/?"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + std::to_string(int(c.page)));
        const rk::BrowserAddress a = rk::SymbolPageAddress(c.page, QString::fromUtf8(c.box), site);
        EXPECT_EQ(a.url, QString::fromUtf8(c.url));
        EXPECT_TRUE(a.failure.isEmpty());
        const rk::BrowserSymbol s = rk::BrowserSymbolOf(QString::fromUtf8(c.box));
        EXPECT_EQ(s.market, c.market);
        EXPECT_EQ(s.symbol, QString::fromUtf8(c.sent));
    }
    EXPECT_EQ(rk::HomePageAddress(site).url, "http://pub.test/shareware/glb");
    EXPECT_EQ(rk::SearchPageAddress(site).url, "http://find.test/search");
    // No symbol or no page kind: no address and nothing to say.
    for (const auto& a : {rk::SymbolPageAddress(BrowserPage::News, "", site),
                          rk::SymbolPageAddress(BrowserPage::None, "IBM", site)}) {
        EXPECT_TRUE(a.url.isEmpty());
        EXPECT_TRUE(a.failure.isEmpty());
    }
    EXPECT_EQ(rk::BrowserPageOf("News"), BrowserPage::News);
    EXPECT_EQ(rk::BrowserPageOf("Research"), BrowserPage::Research);
    EXPECT_EQ(rk::BrowserPageOf("Messages"), BrowserPage::Messages);
    EXPECT_EQ(rk::BrowserPageOf("Graph"), BrowserPage::None);
}

TEST(BrowserAddresses, AKeyThatIsNotSetIsNamedInsteadOfAnAddress)
{
    struct Case {
        BrowserPage page;
        const char* box;
        const char* key;
    };
    const Case cases[] = {{BrowserPage::News, "IBM", "NewsMain"},     {BrowserPage::Research, "A.BHP", "NewsAU"},
                          {BrowserPage::Research, "VOD.L", "NewsUK"}, {BrowserPage::Messages, "IBM", "Board"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const rk::ServiceLookup without = [&](const QString& key) { return key == c.key ? QString(" ") : site(key); };
        const rk::BrowserAddress a = rk::SymbolPageAddress(c.page, c.box, without);
        EXPECT_TRUE(a.url.isEmpty());
        EXPECT_EQ(a.failure, QString("No address is set for %1 in services.ini.").arg(c.key));
    }
    const rk::ServiceLookup none = [](const QString&) { return QString(); };
    EXPECT_EQ(rk::HomePageAddress(none).failure, "No address is set for Publisher in services.ini.");
    EXPECT_EQ(rk::SearchPageAddress(none).failure, "No address is set for Search in services.ini.");
}

// What the address box opens for a typed text: http and https addresses as typed, a
// text without a scheme as http (a host with a port included, which reads like a
// scheme), every other scheme refused by name, and texts that make no web address.
TEST(BrowserAddresses, TheAddressBoxOpensWebAddressesAndAddressesWithoutAScheme)
{
    struct Case {
        const char* typed;
        const char* opened;    // the address opened; empty when refused
        const char* refusal;   // the start of the message
    };
    const QString notWeb = "is not a web address. Type one such as www.example.com";
    const Case cases[] = {
        {"http://127.0.0.1:8080/n/I/IBM.html", "http://127.0.0.1:8080/n/I/IBM.html", ""},
        {"HTTPS://example.test/", "HTTPS://example.test/", ""},
        {" http://a.test/x?y=1 ", "http://a.test/x?y=1", ""},
        // Without a scheme: http.
        {"127.0.0.1:34685/page.html", "http://127.0.0.1:34685/page.html", ""},
        {"www.example.com", "http://www.example.com", ""},
        {"localhost:8080", "http://localhost:8080", ""},
        {"localhost:8080/", "http://localhost:8080/", ""},
        {"example.com:8080?q=1", "http://example.com:8080?q=1", ""},
        {"a.test/x", "http://a.test/x", ""},
        {"localhost", "http://localhost", ""},
        {"[::1]:8080/x", "http://[::1]:8080/x", ""},
        {" example.com/search?q=a b&c=%41 ", "", ""},   // a space: no address (refused below)
        // Other schemes, by name.
        {"file:///etc/passwd", "", "Not opened: \"file:///etc/passwd\" is a file: address. The browser opens web pages "
                                   "only, at http and https addresses."},
        {"javascript:alert(1)", "", "Not opened: \"javascript:alert(1)\" is a javascript: address."},
        {"JavaScript:alert(1)", "", "Not opened: \"JavaScript:alert(1)\" is a javascript: address."},
        {"ftp://a.test/", "", "Not opened: \"ftp://a.test/\" is a ftp: address."},
        {"about:blank", "", "Not opened: \"about:blank\" is a about: address."},
        {"data:text/html,<b>x</b>", "", "Not opened: \"data:text/html,<b>x</b>\" is a data: address."},
        {"localhost:8080x", "", "Not opened: \"localhost:8080x\" is a localhost: address."},
        // No web address.
        {"http://", "", "Not opened: \"http://\" "},
        {"/etc/passwd", "", "Not opened: \"/etc/passwd\" "},
        {"127.0.0.1:99999/x", "", "Not opened: \"127.0.0.1:99999/x\" "},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const rk::TypedAddress a = rk::AddressOfTyped(c.typed);
        EXPECT_EQ(a.address, c.opened);
        if (*c.opened) {
            EXPECT_TRUE(a.url.isValid());
            EXPECT_EQ(a.url.toString(), QUrl(c.opened).toString());
            EXPECT_EQ(a.refusal, "");
        } else if (*c.refusal) {
            EXPECT_TRUE(a.refusal.startsWith(c.refusal)) << a.refusal.toStdString();
            if (QString(c.refusal).endsWith("\" ")) EXPECT_TRUE(a.refusal.contains(notWeb)) << a.refusal.toStdString();
        } else if (QString(c.typed).trimmed().isEmpty()) {
            EXPECT_EQ(a.refusal, "") << "an empty box says nothing";
        } else {
            EXPECT_TRUE(a.refusal.contains(notWeb)) << a.refusal.toStdString();
        }
    }
}

// ---------------------------------------------------------------- the window

// The demo service's pages in a thread of the test process, with "/slow" held until
// released, and a log of the pages asked for (what the engine asks for by itself,
// an icon say, is left out).
class PageServer {
public:
    PageServer() : server_([this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { answer(q, r); })
    {
        server_.listen("127.0.0.1", 0);
    }
    ~PageServer()
    {
        release();
        server_.stop();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.port()); }
    QStringList pages() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return log_;
    }
    int held() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return held_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mu_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void answer(const loopback::HttpRequest& q, loopback::HttpResponse& r)
    {
        if (q.path == "/favicon.ico") {
            r.status = 404;
            return;
        }
        {
            std::unique_lock<std::mutex> lock(mu_);
            log_ << QString::fromStdString(q.target);
            if (q.path == "/slow") {
                ++held_;
                cv_.wait(lock, [this] { return released_; });
                r.contentType = "text/html";
                r.body = "<html><head><title>Slow page</title></head><body>late</body></html>";
                return;
            }
        }
        if (!websim::handle(q, r)) {
            r.status = 404;
            r.body = "Not Found";
        }
    }

    loopback::HttpServer server_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    QStringList log_;
    int held_ = 0;
    bool released_ = false;
};

class BrowserWindow : public rktest::WatchProgram {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // The browser engine runs its own processes and allocator, uninstrumented, and
        // keeps its caches to the end of the process: the sanitizer build leaves it out.
        GTEST_SKIP() << "the browser engine is not run in the sanitizer build";
#endif
        // The engine starts as root only with its sandbox off; the program never turns
        // it off itself.
        if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        WatchProgram::SetUp();
        for (const char* key : {"NewsMain", "NewsAU", "NewsUK", "Board", "Publisher"})
            install.setService(key, pages.url());
        install.setService("Search", pages.url() + "/search");
    }
    void TearDown() override
    {
        pages.release();
        WatchProgram::TearDown();
        // The unloaded windows' pages go before the profile they belong to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The browser opened by a main-window command with the watch grid on `symbol`.
    rk::frmBrowser* openFromGrid(const QString& symbol, QAction* command)
    {
        const int r = gridRowOf(symbol);
        EXPECT_GE(r, 2) << symbol.toStdString();
        rkw->MSFlexGrid1->setCurrentCell(r, 0);
        return openWith(command);
    }
    rk::frmBrowser* openWith(QAction* command)
    {
        command->trigger();
        auto* b = plat::Forms::findAs<rk::frmBrowser>("frmBrowser");
        if (b) watchCaption(b);
        return b;
    }
    void watchCaption(rk::frmBrowser* b)
    {
        captions.clear();
        captions << b->windowTitle();
        QObject::connect(b, &QWidget::windowTitleChanged, b, [this](const QString& t) { captions << t; });
    }
    // Waits until the page is shown with its title as the caption.
    bool shows(rk::frmBrowser* b, const QString& title)
    {
        return testsupport::waitFor(
            [&] { return b->windowTitle() == title && b->brwWebBrowser->title() == title; }, std::chrono::seconds(60));
    }
    QString page(const QString& path) const { return pages.url() + path; }
    static QStringList items(QComboBox* c)
    {
        QStringList s;
        for (int i = 0; i < c->count(); ++i) s << c->itemText(i);
        return s;
    }
    // Types into the box and presses Enter as the keyboard does: the keys go to the box
    // that has the focus, which hands them on to its line edit.
    static void pressEnter(QComboBox* c, const QString& text)
    {
        c->setFocus();
        c->lineEdit()->clear();
        QTest::keyClicks(c, text);
        ASSERT_EQ(c->currentText(), text);
        QTest::keyClick(c, Qt::Key_Return);
    }

    PageServer pages;
    QStringList captions;
};

// From the main window with the grid on IBM: the news page, "Working..." while it
// loads and then its title; the request used up; the watched symbols in the box.
TEST_F(BrowserWindow, OpensTheGridSymbolsNewsWithWorkingThenTheTitle)
{
    start();
    rk::frmBrowser* b = openFromGrid("IBM", m->mnuNews);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    EXPECT_TRUE(b->isVisible());
    // A frame of its own that the main window owns: it stays above the main window.
    ASSERT_NE(b->windowHandle(), nullptr);
    EXPECT_EQ(b->windowHandle()->transientParent(), m->windowHandle());
    EXPECT_EQ(rk::ViewMode, "");
    EXPECT_TRUE(b->optNews->isChecked());
    EXPECT_FALSE(b->optResearch->isChecked() || b->optMessageBoard->isChecked());
    EXPECT_EQ(b->cboAddress->currentText(), page("/n/i/ibm.html"));
    EXPECT_EQ(items(b->cboAddress), QStringList({page("/n/i/ibm.html")}));
    EXPECT_EQ(b->cmbRK->currentText(), "IBM");
    EXPECT_EQ(b->market(), "Americas");
    const QStringList watched = items(b->cmbRK);
    EXPECT_TRUE(watched.contains("IBM") && watched.contains("A.BHP") && watched.contains("VOD.L"));
    EXPECT_FALSE(watched.contains("S.SYS")) << "system rows are not offered";

    ASSERT_TRUE(shows(b, "IBM News - Harbourline Business News")) << b->windowTitle().toStdString();
    ASSERT_GE(captions.size(), 2);
    EXPECT_EQ(captions.mid(captions.size() - 2), QStringList({"Working...", "IBM News - Harbourline Business News"}))
        << captions.join(" | ").toStdString();
    EXPECT_EQ(pages.pages(), QStringList({"/n/I/IBM.html"}));

    // The board of the same symbol, from the option button.
    b->optMessageBoard->click();
    ASSERT_TRUE(shows(b, "IBM Message Board - Tickertalk Boards"));
    EXPECT_EQ(pages.pages().last(), "/?action=q&board=IBM");
    // The next watched symbol, chosen from the box's list with the arrow key.
    const int ibm = b->cmbRK->findText("IBM");
    ASSERT_GE(ibm, 0);
    ASSERT_LT(ibm + 1, b->cmbRK->count());
    const QString next = b->cmbRK->itemText(ibm + 1);
    b->cmbRK->setFocus();
    QTest::keyClick(b->cmbRK->lineEdit(), Qt::Key_Down);
    ASSERT_TRUE(shows(b, next + " Message Board - Tickertalk Boards")) << b->windowTitle().toStdString();
    EXPECT_EQ(b->cboAddress->count(), 3);
}

// Symbol Properties wins over the watch grid; an Australian symbol's research, the
// box then reading BHP.AX; Enter in the symbol box upper-cases what was typed; the
// address list keeps every address, lower-cased, duplicates included.
TEST_F(BrowserWindow, SymbolPropertiesWinsAndTheAddressListKeepsEveryAddress)
{
    start();
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
    rk::WatchPropertiesContext c;
    c.ticker = "A.BHP";
    c.tab = rk::TabCompany;
    rk::frmWatchProperties* props = rk::ShowWatchProperties(c);
    ASSERT_NE(props, nullptr);
    props->cmdResearch->click();
    auto* b = plat::Forms::findAs<rk::frmBrowser>("frmBrowser");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    EXPECT_EQ(b->startSymbol(), "A.BHP");
    EXPECT_EQ(b->market(), "Australia");
    EXPECT_EQ(b->cmbRK->currentText(), "BHP.AX");
    ASSERT_TRUE(shows(b, "BHP.AX Research - Coral Coast Markets"));

    pressEnter(b->cmbRK, "a.bhp");
    EXPECT_EQ(b->cmbRK->currentText(), "BHP.AX");
    EXPECT_TRUE(b->cmbRK->lineEdit()->hasFocus() || !QApplication::activeWindow());
    ASSERT_TRUE(shows(b, "BHP.AX Research - Coral Coast Markets"));
    // An Enter in the box on a text that is not a web address opens nothing and says why.
    {
        testsupport::ScriptedPrompter p;
        p.expect("Not opened: \"file:///etc/passwd\" is a file: address.");
        pressEnter(b->cboAddress, "file:///etc/passwd");
    }
    pressEnter(b->cboAddress, page("/n/X/XYZ.NZ.html"));
    ASSERT_TRUE(shows(b, "XYZ.NZ News - Harbourline Business News"));
    EXPECT_EQ(items(b->cboAddress), QStringList({page("/z/a/b/bhp.ax.html"), page("/z/a/b/bhp.ax.html"),
                                                  page("/n/x/xyz.nz.html")}));
    // (The second visit to the same page may come from the cache.)
    EXPECT_EQ(pages.pages().first(), "/z/a/B/BHP.AX.html");
    EXPECT_EQ(pages.pages().last(), "/n/X/XYZ.NZ.html");
}

// A typed address and Enter: the page is asked for as typed and the list gains the
// address in lower case.
TEST_F(BrowserWindow, EnterInTheAddressBoxOpensTheTypedAddress)
{
    start();
    rk::frmBrowser* b = openFromGrid("IBM", m->mnuNews);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    ASSERT_TRUE(shows(b, "IBM News - Harbourline Business News"));
    pressEnter(b->cboAddress, page("/n/M/MSFT.html"));
    ASSERT_TRUE(shows(b, "MSFT News - Harbourline Business News")) << b->windowTitle().toStdString();
    EXPECT_EQ(pages.pages().last(), "/n/M/MSFT.html");
    EXPECT_EQ(items(b->cboAddress), QStringList({page("/n/i/ibm.html"), page("/n/m/msft.html")}));
}

// An address typed without its scheme opens as http, and the box and its list show
// it so; any other scheme opens nothing and the message says why, the page shown
// staying as it was.
TEST_F(BrowserWindow, AnAddressTypedWithoutItsSchemeOpensAsHttpAndOtherSchemesAreSaid)
{
    start();
    rk::frmBrowser* b = openFromGrid("IBM", m->mnuNews);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    const QString news = "IBM News - Harbourline Business News";
    ASSERT_TRUE(shows(b, news));
    const QString host = pages.url().mid(QString("http://").size());   // 127.0.0.1:port
    struct Case {
        QString typed;
        QString title;      // the page then shown; empty for a refusal
        QString asked;      // the request it makes
        QString refusal;    // the message of a refusal
    };
    const Case cases[] = {
        {host + "/n/M/MSFT.html", "MSFT News - Harbourline Business News", "/n/M/MSFT.html", ""},
        {host + "/search?q=IBM", "Search: IBM", "/search?q=IBM", ""},
        {host + "/shareware/glb", "Ravenmark - Home", "/shareware/glb", ""},
        {"javascript:document.title='x'", "", "", "Not opened: \"javascript:document.title='x'\" is a javascript: address."},
        {"file:///etc/passwd", "", "", "Not opened: \"file:///etc/passwd\" is a file: address."},
        {"ftp://" + host + "/x", "", "", "Not opened: \"ftp://" + host + "/x\" is a ftp: address."},
        {"data:text/html,<title>x</title>", "", "", "Not opened: \"data:text/html,<title>x</title>\" is a data: address."},
        {"/n/I/IBM.html", "", "", "Not opened: \"/n/I/IBM.html\" is not a web address."},
    };
    QString shown = news;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const int listed = b->cboAddress->count();
        const int asked = int(pages.pages().size());
        testsupport::ScriptedPrompter p;
        if (!c.refusal.isEmpty()) p.expect(c.refusal);
        pressEnter(b->cboAddress, c.typed);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(shows(b, c.title)) << b->windowTitle().toStdString();
            shown = c.title;
            EXPECT_EQ(pages.pages().mid(asked), QStringList({c.asked}));
            EXPECT_EQ(b->cboAddress->currentText(), "http://" + c.typed);
            EXPECT_EQ(b->cboAddress->count(), listed + 1);
            EXPECT_EQ(b->cboAddress->itemText(listed), ("http://" + c.typed).toLower());
            EXPECT_EQ(b->brwWebBrowser->url(), QUrl("http://" + c.typed));
        } else {
            ASSERT_EQ(p.shown.size(), 1);
            EXPECT_EQ(p.styles.value(0) & plat::vbExclamation, plat::vbExclamation);
            EXPECT_EQ(b->cboAddress->count(), listed);
            EXPECT_EQ(b->cboAddress->currentText(), c.typed) << "kept to be mended";
        }
    }
    // Nothing refused was asked for, and the last page shown stays.
    QTest::qWait(0);
    EXPECT_EQ(pages.pages().filter("/x").size(), 0);
    EXPECT_EQ(b->windowTitle(), shown);
    EXPECT_EQ(b->brwWebBrowser->title(), shown);
}

TEST_F(BrowserWindow, BackForwardAndStop)
{
    start();
    rk::frmBrowser* b = openFromGrid("MSFT", m->mnuNews);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    const QString news = "MSFT News - Harbourline Business News", research = "MSFT Research - Harbourline Business News";
    ASSERT_TRUE(shows(b, news));
    b->optResearch->click();
    ASSERT_TRUE(shows(b, research));
    b->actBack->trigger();
    ASSERT_TRUE(shows(b, news));
    b->actForward->trigger();
    ASSERT_TRUE(shows(b, research));
    EXPECT_EQ(pages.pages().mid(0, 2), QStringList({"/n/M/MSFT.html", "/z/a/M/MSFT.html"}));

    // A page that does not come: "Working..." until Stop, then the shown page's title.
    pressEnter(b->cboAddress, page("/slow"));
    ASSERT_TRUE(testsupport::waitFor([&] { return pages.held() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(testsupport::waitFor([&] { return b->windowTitle() == "Working..."; }, std::chrono::seconds(60)));
    bool finished = false;
    QObject::connect(b->brwWebBrowser, &QWebEngineView::loadFinished, b, [&] { finished = true; });
    captions.clear();
    b->actStop->trigger();
    EXPECT_EQ(b->windowTitle(), research) << "at once";
    ASSERT_TRUE(testsupport::waitFor([&] { return finished; }, std::chrono::seconds(60)));
    pages.release();
    QTest::qWait(0);
    EXPECT_EQ(b->windowTitle(), research);
    EXPECT_FALSE(captions.contains("Working...")) << captions.join(" | ").toStdString();
    EXPECT_EQ(b->brwWebBrowser->url().path(), "/z/a/M/MSFT.html");

    b->actHome->trigger();
    ASSERT_TRUE(shows(b, "Ravenmark - Home"));
    b->actSearch->trigger();
    ASSERT_TRUE(shows(b, "Search"));
}

// Opened with neither Symbol Properties nor the watch window: an empty page at once;
// a symbol typed later opens its pages.
TEST_F(BrowserWindow, WithoutASymbolItOpensBlankAndASymbolTypedLaterOpensItsPage)
{
    start(false);
    ASSERT_EQ(plat::Forms::find("frmRK"), nullptr);
    rk::frmBrowser* b = openWith(m->mnuResearch);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    EXPECT_EQ(rk::ViewMode, "");
    EXPECT_TRUE(b->optResearch->isChecked());
    EXPECT_EQ(b->cmbRK->currentText(), "");
    EXPECT_EQ(b->cboAddress->currentText(), "");
    EXPECT_EQ(b->cboAddress->count(), 0);
    EXPECT_TRUE(b->brwWebBrowser->url().isEmpty());
    EXPECT_EQ(b->windowTitle(), "");

    pressEnter(b->cmbRK, "xyz.nz");
    ASSERT_TRUE(shows(b, "XYZ.NZ Research - Coral Coast Markets"));
    EXPECT_EQ(pages.pages(), QStringList({"/z/a/X/XYZ.NZ.html"}));
    EXPECT_EQ(captions.count("Working..."), 1);
}

TEST_F(BrowserWindow, AMissingAddressIsSaidInsteadOfARequest)
{
    install.setService("NewsMain", "");
    start();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("No address is set for NewsMain in services.ini.");
    rk::frmBrowser* b = openFromGrid("IBM", m->mnuResearch);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.styles.value(0) & plat::vbExclamation, plat::vbExclamation);
    EXPECT_EQ(b->cboAddress->count(), 0);
    QTest::qWait(0);
    EXPECT_TRUE(pages.pages().isEmpty());
}

// Cookies and cache stay in memory: a page that sets a cookie and may be cached
// leaves every per-user folder the engine could write to empty.
TEST_F(BrowserWindow, TheProfileWritesNothingToDisk)
{
    QTemporaryDir home;
    struct Restore {
        std::vector<std::pair<const char*, QByteArray>> old;
        ~Restore()
        {
            for (const auto& [name, value] : old) {
                if (value.isNull()) unsetenv(name);
                else setenv(name, value.constData(), 1);
            }
        }
    } restore;
    for (const char* dir : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        restore.old.emplace_back(dir, qEnvironmentVariableIsSet(dir) ? qgetenv(dir) : QByteArray());
        const QString path = home.path() + "/" + dir;
        QDir().mkpath(path);
        setenv(dir, path.toLocal8Bit().constData(), 1);
    }
    start();
    rk::frmBrowser* b = openFromGrid("IBM", m->mnuNews);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->brwWebBrowser, nullptr) << b->engineRefusal().toStdString();
    QWebEngineProfile* p = rk::frmBrowser::profile();
    EXPECT_TRUE(p->isOffTheRecord());
    EXPECT_EQ(b->brwWebBrowser->page()->profile(), p);
    bool cookie = false;
    QObject::connect(p->cookieStore(), &QWebEngineCookieStore::cookieAdded, b,
                     [&](const QNetworkCookie& c) { cookie = cookie || c.name() == "demovisit"; });
    p->cookieStore()->loadAllCookies();
    ASSERT_TRUE(shows(b, "IBM News - Harbourline Business News"));
    b->actRefresh->trigger();
    ASSERT_TRUE(testsupport::waitFor([&] { return cookie; }, std::chrono::seconds(60))) << "the cookie is held";
    b->optResearch->click();
    ASSERT_TRUE(shows(b, "IBM Research - Harbourline Business News"));
    plat::Forms::unload(b);
    QTest::qWait(0);

    QStringList written;
    for (const QString& folder : {home.path(), settings.path()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) written << it.next();
    }
    // The program's own settings file is the only file of those folders.
    written.removeIf([](const QString& f) { return f.endsWith(".ini"); });
    EXPECT_TRUE(written.isEmpty()) << written.join("\n").toStdString();
}

} // namespace

namespace {

// The demo service's message board shares "/" with the Australasian index page,
// which keeps every "/" request without action=q.
TEST(DemoPages, TheBoardSharesTheRootWithTheAustralasianIndexPage)
{
    struct Case {
        const char* query;
        bool served;
    };
    for (const Case& c : {Case{"", false}, Case{"board=BHP.AX", false}, Case{"action=x&board=BHP.AX", false},
                          Case{"action=q&board=BHP.AX", true}}) {
        SCOPED_TRACE(c.query);
        loopback::HttpRequest q;
        q.method = "GET";
        q.path = "/";
        q.query = c.query;
        q.target = std::string("/") + (*c.query ? "?" : "") + c.query;
        loopback::HttpResponse r;
        EXPECT_EQ(websim::handle(q, r), c.served);
        if (c.served) EXPECT_NE(r.body.find("<title>BHP.AX Message Board - Tickertalk Boards</title>"), std::string::npos);
    }
}

} // namespace
