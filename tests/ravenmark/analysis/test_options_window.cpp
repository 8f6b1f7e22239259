// The options-chain window in the running program, against a loopback options
// service (quote-sim's options pages, or scripted answers): the table shown without
// its quote links and in dark blue, the red pages drawn red, the messages of no answer
// and of no address, closing while the page is on its way, what the view refuses to
// do, and the window's size on a 640 x 480 screen and on larger ones.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/analysis/frmOptions.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include "platform/Transfer.h"
#include "tests/support/FtpServer.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/OptionsPages.h"
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace rktest;
using rk::frmOptions;
using rk::OptionsOutcome;

namespace {

// A loopback options service: quote-sim's options pages, or one scripted answer for
// every request; it can hold its answers until released.
class OptionsService {
public:
    OptionsService() : server_([this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { handle(q, r); })
    {
        EXPECT_TRUE(server_.listen());
    }
    ~OptionsService()
    {
        release();
        server_.stop();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.port()); }
    void answer(const std::string& body, const std::string& contentType = "text/html")
    {
        std::lock_guard<std::mutex> lock(mu_);
        scripted_ = true;
        body_ = body;
        contentType_ = contentType;
    }
    void hold()
    {
        std::lock_guard<std::mutex> lock(mu_);
        holding_ = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mu_);
        holding_ = false;
        cv_.notify_all();
    }
    int held() const { return held_; }
    QStringList targets() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return targets_;
    }

private:
    void handle(const loopback::HttpRequest& q, loopback::HttpResponse& r)
    {
        std::unique_lock<std::mutex> lock(mu_);
        targets_ << QString::fromStdString(q.target);
        ++held_;
        cv_.wait(lock, [this] { return !holding_; });
        --held_;
        if (scripted_) {
            r.body = body_;
            r.contentType = contentType_;
        } else if (!quotesim::optionsPageReply(q.path, q.query, r.body, r.contentType)) {
            r.status = 404;
            r.body = "Not Found";
        }
    }

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool holding_ = false;
    std::atomic<int> held_{0};
    bool scripted_ = false;
    std::string body_, contentType_;
    QStringList targets_;
    loopback::HttpServer server_;
};

frmOptions* optionsWindow() { return plat::Forms::findAs<frmOptions>("frmOptions"); }

// The document's text pieces with their colour and link.
struct Piece {
    QString text;
    QColor colour;
    QString href;
};
QList<Piece> pieces(const QTextDocument* doc)
{
    QList<Piece> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat fmt = f.charFormat();
            out.push_back({f.text(), fmt.hasProperty(QTextFormat::ForegroundBrush) ? fmt.foreground().color() : QColor(),
                           fmt.anchorHref()});
        }
    return out;
}

using testsupport::redPixels;

// No page is being read on a thread any more.
bool noPageThread() { return plat::backgroundJobs().activeThreadCount() == 0; }

// A table of 600 rows, too large to be shown at once.
std::string largeTable(int rows = 600)
{
    std::string table = "<TABLE BORDER=1 CELLPADDING=3 CELLSPACING=0>\r\n<TR><TH>Symbol</TH><TH>Strike</TH>"
                        "<TH>Last</TH></TR>\r\n";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        table += "<TR><TD><A HREF=\"SimpleQuote.asp?ticker=IBM.X" + n + "\">IBM.X" + n + "</A></TD>"
                 "<TD ALIGN=CENTER><FONT COLOR=#4D4DFF><B>" + std::to_string(100 + i) + "</B></FONT></TD>"
                 "<TD ALIGN=RIGHT>" + (i % 50 == 0 ? "a much wider cell than the others" : "12.50") +
                 "</TD></TR>\r\n";
    }
    return table + "</TABLE>\r\n";
}

class OptionsWindow : public WatchProgram {
protected:
    // A page is shown however slowly a loaded machine (or the sanitizers' build) lays it
    // out: the give-up time is taken out of the tests, and the tests of giving a page
    // up set their own.
    void SetUp() override
    {
        WatchProgram::SetUp();
        rk::OptionsView::SetGiveUpForTesting(3600 * 1000);
    }
    void TearDown() override
    {
        frmOptions::SetTimeoutsForTesting(0, 0);
        rk::OptionsView::SetGiveUpForTesting(0);
        WatchProgram::TearDown();
    }
    // Opens the window from the menu for the grid row of `symbol`. `act` runs with the
    // window as soon as `when` holds (at most 120 s, for a loaded machine and the
    // sanitizers' build), and the window is closed after it
    // unless `act` closed it. Returns when the window's modal show has returned.
    static constexpr qint64 kOpenDeadlineMs = 120000;
    void openFor(const QString& symbol, std::function<bool(frmOptions*)> when, std::function<void(frmOptions*)> act)
    {
        ASSERT_GE(gridRowOf(symbol), 2) << symbol.toStdString();
        rkw->MSFlexGrid1->setCurrentCell(gridRowOf(symbol), 0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        testsupport::once(
            [when, clock] {
                frmOptions* f = optionsWindow();
                return (f && f->isVisible() && when(f)) || clock->elapsed() > kOpenDeadlineMs;
            },
            [act, clock] {
                frmOptions* f = optionsWindow();
                if (!f) return;
                if (clock->elapsed() > kOpenDeadlineMs) ADD_FAILURE() << "the window never came to the state looked for";
                else act(f);
                if (optionsWindow()) optionsWindow()->close();
            },
            2);
        m->mnuOptionQuotes->trigger();
    }
    static bool fetched(frmOptions* f) { return !f->fetching() && !f->pageHtml().isEmpty(); }
};

TEST_F(OptionsWindow, ShowsTheTableWithoutItsQuoteLinksAndInDarkBlue)
{
    OptionsService service;
    install.setService("Options", service.url());
    start();
    QString text;
    QList<Piece> shown;
    QString title;
    int connectMs = 0, requestMs = 0;
    openFor("IBM", fetched, [&](frmOptions* f) {
        title = f->windowTitle();
        text = f->WebBrowser1->document()->toPlainText();
        shown = pieces(f->WebBrowser1->document());
        connectMs = f->transfer().connectTimeout();
        requestMs = f->transfer().requestTimeout();
        EXPECT_EQ(f->outcome(), OptionsOutcome::Table);
    });
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(service.targets(), QStringList{"/QuoteTable.asp?TICKER=IBM&ALL=0"});
    EXPECT_EQ(title, "Options Chain");
    EXPECT_EQ(connectMs, 15000);
    EXPECT_EQ(requestMs, 60000);
    // The three calls keep their symbols as text, no longer links; the page around
    // the table is not shown.
    for (const char* s : {"IBM.XA", "IBM.XB", "IBM.XC", "IBM.XM", "Strike"}) EXPECT_TRUE(text.contains(s)) << s;
    EXPECT_FALSE(text.contains("Demo Options Exchange"));
    EXPECT_FALSE(text.contains("delayed"));
    int darkBlue = 0;
    for (const Piece& p : shown) {
        EXPECT_EQ(p.href, "") << p.text.toStdString();
        EXPECT_NE(p.colour, QColor("#4D4DFF")) << p.text.toStdString();
        if (p.colour == QColor("darkblue")) ++darkBlue;
    }
    EXPECT_EQ(darkBlue, 3);   // the three strikes
}

TEST_F(OptionsWindow, RedPagesAreDrawnRed)
{
    OptionsService service;
    install.setService("Options", service.url());
    start();
    for (const char* s : {"NOOPT", "ZZZZ"}) {
        rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {s});
        rk::gDB->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {s});
    }
    rk::UpdateGrid();
    ASSERT_GE(gridRowOf("NOOPT"), 2);
    ASSERT_GE(gridRowOf("ZZZZ"), 2);
    struct Case { const char* symbol; std::string page; OptionsOutcome outcome; const char* text; };
    const Case cases[] = {
        {"NOOPT", "", OptionsOutcome::NoOptions, "No options found for this symbol!"},
        {"ZZZZ", "", OptionsOutcome::SymbolNotFound, "Symbol not found!"},
        {"IBM", "<HTML><BODY><TABLE><TR><TD>1</TD></TR></TABLE></BODY></HTML>", OptionsOutcome::Unreadable,
         "The options table could not be read!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        if (!c.page.empty()) service.answer(c.page);
        OptionsOutcome outcome = OptionsOutcome::NoAnswer;
        QString text;
        QList<Piece> shown;
        int red = 0, redInPlaceholder = -1;
        openFor(c.symbol, fetched, [&](frmOptions* f) {
            outcome = f->outcome();
            text = f->WebBrowser1->document()->toPlainText().trimmed();
            shown = pieces(f->WebBrowser1->document());
            red = redPixels(f->WebBrowser1);
            f->WebBrowser1->setHtml("<html><body><center>Not red</center></body></html>");
            redInPlaceholder = redPixels(f->WebBrowser1);
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(text, c.text);
        bool allRed = true, any = false;
        for (const Piece& p : shown)
            if (!p.text.trimmed().isEmpty()) {
                any = true;
                allRed = allRed && p.colour == QColor(Qt::red);
            }
        EXPECT_TRUE(any && allRed);
        // On screen, not only in the document.
        EXPECT_GT(red, 50);
        EXPECT_EQ(redInPlaceholder, 0);
    }
}

TEST_F(OptionsWindow, NoAnswerSaysSoAndClosesTheWindow)
{
    OptionsService emptyService;
    emptyService.answer("");
    testsupport::RefusingPort refusing;
    testsupport::SilentServer silent;
    struct Case { const char* name; QString url; };
    const Case cases[] = {
        {"an empty page", emptyService.url()},
        {"a refused connection", QStringLiteral("http://127.0.0.1:%1").arg(refusing.port())},
        {"a service that never answers", QStringLiteral("http://127.0.0.1:%1").arg(silent.port())},
    };
    install.setService("Options", emptyService.url());
    start();
    frmOptions::SetTimeoutsForTesting(2000, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install.setService("Options", c.url);
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Unable to access options quotes.");
        rkw->MSFlexGrid1->setCurrentCell(gridRowOf("MSFT"), 0);
        m->mnuOptionQuotes->trigger();
        // The modal show has returned: the window is gone.
        EXPECT_EQ(optionsWindow(), nullptr);
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_EQ(prompter.shown[0], "Ravenmark|Unable to access options quotes.  The site may be having problems or "
                                     "there could be problems with your internet connection.");
        EXPECT_EQ(prompter.styles[0] & plat::vbExclamation, plat::vbExclamation);
    }
    EXPECT_EQ(emptyService.targets(), QStringList{"/QuoteTable.asp?TICKER=MSFT&ALL=0"});
}

TEST_F(OptionsWindow, WithoutAnAddressItSaysSoAndAsksNothing)
{
    start();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("No address is set for Options in services.ini.");
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
    m->mnuOptionQuotes->trigger();
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|No address is set for Options in services.ini."});
}

TEST_F(OptionsWindow, ClosingWhileThePageIsOnItsWayCancelsWithoutAMessage)
{
    OptionsService service;
    service.hold();
    install.setService("Options", service.url());
    // The installation's placeholder shows while the page is on its way.
    QFile placeholder(install.folder() + "pleasewait.html");
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.write("<html><body>Fetching the chain for you</body></html>");
    placeholder.close();
    start();
    testsupport::ScriptedPrompter prompter;   // no box is expected
    QString shownMeanwhile;
    openFor("IBM", [&](frmOptions* f) { return f->fetching() && service.held() == 1; },
            [&](frmOptions* f) {
                shownMeanwhile = f->WebBrowser1->document()->toPlainText().trimmed();
                QTest::keyClick(f, Qt::Key_Escape);
            });
    // Returned while the service still holds its answer.
    EXPECT_EQ(service.held(), 1);
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(shownMeanwhile, "Fetching the chain for you");
    EXPECT_TRUE(prompter.shown.isEmpty());
    service.release();
    // Nothing comes of the answer afterwards.
    EXPECT_TRUE(testsupport::waitFor([&] { return service.held() == 0; }));
    QApplication::processEvents();
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(OptionsWindow, TheViewFollowsNoLinkAndLoadsNothing)
{
    OptionsService service;
    install.setService("Options", service.url());
    const std::string base = service.url().toStdString();
    // A picture on this computer's disk, named by its full path: never read.
    QTemporaryDir dir;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = dir.filePath("red.png");
    ASSERT_TRUE(red.save(picture));
    service.answer("<!--Start Options Table--><TABLE><TR><TD><A HREF=\"" + base +
                   "/elsewhere\">Elsewhere link</A></TD><TD><IMG SRC=\"" + base +
                   "/picture.png\"></TD><TD><IMG SRC=\"local.png\"></TD><TD><IMG SRC=\"" + picture.toStdString() +
                   "\" WIDTH=40 HEIGHT=40></TD></TR></TABLE><!--End Options Table-->");
    start();
    QStringList asked;
    QString before, after;
    QUrl source;
    int redShown = -1, redInOwnPage = -1;
    QStringList askedByOwnPage;
    openFor("IBM", fetched, [&](frmOptions* f) {
        rk::OptionsView* view = f->WebBrowser1;
        redShown = redPixels(view);
        before = view->toHtml();
        // A click on the link.
        const QString text = view->document()->toPlainText();
        QTextCursor c(view->document());
        c.setPosition(int(text.indexOf("Elsewhere")) + 2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(c).center());
        QApplication::processEvents();
        after = view->toHtml();
        source = view->source();
        asked = view->asked;
        // A page of the program's own that names pictures: they are asked for and
        // given nothing.
        view->showPage("<html><body><img src=\"" + service.url() + "/picture.png\"><img src=\"local.png\">"
                       "<img src=\"" + picture + "\" width=40 height=40></body></html>");
        askedByOwnPage = view->asked;
        redInOwnPage = redPixels(view);
    });
    EXPECT_EQ(service.targets(), QStringList{"/QuoteTable.asp?TICKER=IBM&ALL=0"});
    EXPECT_EQ(after, before);
    EXPECT_TRUE(source.isEmpty());
    // The page written from the service's table names no picture and no link.
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" ").toStdString();
    EXPECT_TRUE(before.contains("Elsewhere link"));
    EXPECT_FALSE(before.contains("href", Qt::CaseInsensitive));
    EXPECT_EQ(redShown, 0);
    for (const QString& name : {service.url() + "/picture.png", QString("local.png"), picture})
        EXPECT_TRUE(askedByOwnPage.contains(name)) << askedByOwnPage.join(" ").toStdString();
    EXPECT_EQ(redInOwnPage, 0);
}

TEST_F(OptionsWindow, AnAnswerOverTwoMegabytesIsRefusedAsNoAnswer)
{
    OptionsService service;
    const std::string head = "<!--Start Options Table--><TABLE><TR><TD>1</TD></TR></TABLE><!--End Options Table-->";
    service.answer(head + std::string(frmOptions::kMaxAnswerBytes + 1 - head.size(), ' '));
    install.setService("Options", service.url());
    start();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("larger than 2 MB");
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
    m->mnuOptionQuotes->trigger();
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|Unable to access options quotes.  The options page that came is "
                                          "larger than 2 MB, more than this window shows."});
    EXPECT_EQ(service.targets(), QStringList{"/QuoteTable.asp?TICKER=IBM&ALL=0"});
}

// A table too large to lay out at once is read apart from the window and put in view
// in slices: the whole table comes, its text as one reading gives it, its strikes in
// dark blue, and the columns of every slice in line with the first. Closing the window
// while the page is on its way in leaves nothing behind.
TEST_F(OptionsWindow, ALargeTableComesInSlicesThatLineUp)
{
    const int rows = 600;
    const std::string table = largeTable(rows);
    OptionsService service;
    service.answer("<HTML><BODY><P>Chain</P><!--Start Options Table--><P>Calls and puts</P>" + table +
                   "<P>Delayed</P><!--End Options Table--></BODY></HTML>");
    install.setService("Options", service.url());
    start();
    QString text, read;
    int slices = 0, darkBlue = 0;
    QList<QList<qreal>> columns;
    bool placeholderMeanwhile = false;
    openFor("IBM",
            [&](frmOptions* f) {
                if (!f->fetching() && !f->WebBrowser1->pageComplete() && f->outcome() == OptionsOutcome::Table)
                    placeholderMeanwhile = placeholderMeanwhile
                                           || !f->WebBrowser1->document()->toPlainText().contains("IBM.X");
                return fetched(f) && f->WebBrowser1->pageComplete();
            },
            [&](frmOptions* f) {
                ASSERT_GT(f->pageHtml().size(), rk::OptionsView::kShownAtOnce);
                QTextDocument* doc = f->WebBrowser1->document();
                text = doc->toPlainText();
                QTextDocument once;
                once.setHtml(f->pageHtml());
                read = once.toPlainText();
                for (const Piece& p : pieces(doc))
                    if (p.colour == QColor("darkblue")) ++darkBlue;
                for (QTextFrame* frame : doc->rootFrame()->childFrames())
                    if (auto* t = qobject_cast<QTextTable*>(frame)) {
                        ++slices;
                        QList<qreal> xs;
                        for (int c = 0; c < t->columns(); ++c) {
                            const QTextBlock b = doc->findBlock(t->cellAt(0, c).firstPosition());
                            xs << doc->documentLayout()->blockBoundingRect(b).x();
                        }
                        columns << xs;
                    }
            });
    auto withoutBlankLines = [](const QString& t) {
        QStringList lines = t.split('\n');
        lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
        return lines;
    };
    EXPECT_EQ(withoutBlankLines(text), withoutBlankLines(read));
    EXPECT_TRUE(text.contains("IBM.X599"));
    EXPECT_TRUE(text.contains("Delayed"));
    EXPECT_EQ(darkBlue, rows);
    EXPECT_GT(slices, 1);
    for (const QList<qreal>& xs : columns) EXPECT_EQ(xs, columns.front());
    EXPECT_TRUE(placeholderMeanwhile);

    // Closed while the page is on its way in.
    openFor("IBM", [&](frmOptions* f) { return fetched(f) && !f->WebBrowser1->pageComplete(); },
            [&](frmOptions* f) { f->close(); });
    EXPECT_EQ(optionsWindow(), nullptr);
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
}

// How deep the tables of a document nest.
int tableDepth(QTextFrame* frame)
{
    int most = 0;
    for (QTextFrame* child : frame->childFrames()) most = std::max(most, tableDepth(child));
    return most + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

std::string repeated(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Pages that took the program down or held its window for seconds to minutes as
// they came: cells without a row (after </tr>, <p>, </tbody>, </ul>), <nobr> around
// 1.9 MB of "ab ", 1.9 MB without a blank, 100 rows of huge spans, six tables each in
// the cell of the one before. Each is shown as the page written from its tree: one
// flat table, its words broken (a table whose one cell holds 1.9 MB is unwrapped, its
// text put in view a few lines at a time). The view never held the window's thread past its
// give-up time in one step (by its own clock), and once the window is gone no job of
// the page is left.
TEST_F(OptionsWindow, HostilePagesAreShownAsThePageWrittenFromTheirTree)
{
    const std::string cell = "<table><tr><td>x";
    const int big = 1900 * 1024;
    struct Case { const char* name; std::string table; int columns; bool atOnce; int depth = 1; };
    const Case cases[] = {
        {"10,000 cells after </tr>", cell + repeated("</tr><td>x", 10000), rk::kMostColumns, false},
        {"1,000 cells after </tr>", cell + repeated("</tr><td>x", 1000), rk::kMostColumns, true},
        {"18 cells after </tr>", cell + repeated("</tr><td>x", 18), 18, true},
        {"1,000 cells after <p>", cell + repeated("<p><td>x", 1000), rk::kMostColumns, true},
        {"1,000 cells after </tbody>", cell + repeated("</tbody><td>x", 1000), rk::kMostColumns, true},
        {"1,000 cells after </ul>", cell + repeated("</ul><td>x", 1000), rk::kMostColumns, true},
        {"<nobr> around 1.9 MB of \"ab \"", "<table><tr><td><nobr>" + repeated("ab ", big / 3) + "</nobr></td></tr></table>",
         0, false, 0},
        {"1.9 MB without a blank", "<table><tr><td>" + std::string(big, '9') + "</td></tr></table>", 0, false, 0},
        {"100 rows of <td colspan=65535>", "<table>" + repeated("<tr><td colspan=65535>x</td></tr>", 100) + "</table>",
         rk::kMostSpan, true},
        {"six <table><td>", repeated("<table><td>", 6) + "x", 1, true},
    };
    OptionsService service;
    install.setService("Options", service.url());
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer("<HTML><BODY><!--Start Options Table-->" + c.table + "<!--End Options Table--></BODY></HTML>");
        testsupport::ScriptedPrompter prompter;   // no box is expected
        int depth = -1, columns = 0;
        bool atOnce = false;
        qint64 held = -1;
        QString text;
        openFor("IBM", [](frmOptions* f) { return !f->fetching() && f->WebBrowser1->pageComplete() &&
                                                  !f->WebBrowser1->writtenPage().isEmpty(); },
                [&](frmOptions* f) {
                    QTextDocument* doc = f->WebBrowser1->document();
                    depth = tableDepth(doc->rootFrame());
                    for (QTextFrame* frame : doc->rootFrame()->childFrames())
                        if (auto* t = qobject_cast<QTextTable*>(frame)) columns = std::max(columns, t->columns());
                    atOnce = f->WebBrowser1->shownAtOnce();
                    held = f->WebBrowser1->longestHoldMs();
                    text = doc->toPlainText();
                    EXPECT_EQ(f->outcome(), OptionsOutcome::Table);
                });
        EXPECT_EQ(optionsWindow(), nullptr);
        EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join(" ").toStdString();
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(atOnce, c.atOnce);
        EXPECT_GE(held, 0);
        EXPECT_LT(held, rk::OptionsView::kGiveUpMs);
        EXPECT_TRUE(text.contains('x') || text.contains("ab ab") || text.contains("9999"));
        EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
    }

    // Closed while the largest of them is still being read: nothing is said, and the
    // page's job ends.
    service.answer("<!--Start Options Table-->" + cases[6].table + "<!--End Options Table-->");
    testsupport::ScriptedPrompter prompter;
    bool reading = false;
    openFor("IBM", [](frmOptions* f) { return !f->fetching() && f->outcome() == OptionsOutcome::Table; },
            [&](frmOptions* f) {
                reading = !f->WebBrowser1->pageComplete();
                f->close();
            });
    EXPECT_TRUE(reading);
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
    QApplication::processEvents();
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// A page past a bound of the tree (10,000 nested tables nest its markup past 256) is
// not laid out: the window says why and closes, as when no answer came, and nothing
// of the page is left on a thread. The view given such an answer refuses it in the
// same words.
TEST_F(OptionsWindow, APagePastTheBoundsOfTheTreeIsRefusedWithWhy)
{
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<TABLE><TR><TD>";
        s += "x";
        for (int i = 0; i < depth; ++i) s += "</TD></TR></TABLE>";
        return s;
    };
    const QString deep = "Unable to access options quotes.  The options page that came nests its markup more than "
                         "256 deep, more than this window shows.";
    const QString cells = "Unable to access options quotes.  The options page that came holds tables of more than "
                          "250,000 cells, more than this window shows.";
    struct Case { const char* name; std::string table; QString message; };
    const Case cases[] = {
        {"10,000 nested tables", nested(10000), deep},
        {"100 nested tables", nested(100), deep},
        {"4,000 rows of 64 cells", "<TABLE>" + repeated("<TR>" + repeated("<TD>", 64), 4000), cells},
    };
    OptionsService service;
    install.setService("Options", service.url());
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = "<HTML><BODY><!--Start Options Table-->" + c.table + "<!--End Options Table--></BODY></HTML>";
        service.answer(answer);
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Unable to access options quotes.");
        rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
        m->mnuOptionQuotes->trigger();
        EXPECT_EQ(optionsWindow(), nullptr);
        EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|" + c.message});
        EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));

        rk::OptionsView view;
        view.resize(793, 449);
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        view.showAnswer(QString::fromStdString(answer));
        EXPECT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }));
        if (refused.size() == 1) EXPECT_EQ(refused[0][0].toString(), c.message);
        EXPECT_FALSE(view.pageComplete());
        EXPECT_TRUE(view.writtenPage().isEmpty());
        EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
    }
}

// A page that is not wholly in view in time is given up: the window says so and
// closes, and the page's thread ends.
TEST_F(OptionsWindow, APageNotInViewInTimeIsGivenUp)
{
    OptionsService service;
    service.answer("<HTML><BODY><!--Start Options Table-->" + largeTable() + "<!--End Options Table--></BODY></HTML>");
    install.setService("Options", service.url());
    start();
    rk::OptionsView::SetGiveUpForTesting(1);
    testsupport::ScriptedPrompter prompter;
    prompter.expect("could not be laid out");
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
    m->mnuOptionQuotes->trigger();
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|Unable to access options quotes.  The options page that came "
                                          "could not be laid out within 1 second."});
    EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
}

// The give-up does not wait for the page's thread: with every background thread held
// busy, so that the page's read cannot end its step, the view still gives the page up
// in time, and the read, once it runs, stops at its first step.
TEST_F(OptionsWindow, APageIsGivenUpWhileItsThreadIsStillInAStep)
{
    QThreadPool& pool = plat::backgroundJobs();
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> holding = 0;
    const int threads = pool.maxThreadCount();
    auto release = [&] {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    };
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            ++holding;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return released; });
        });
    ASSERT_TRUE(testsupport::waitFor([&] { return holding == threads; }));

    rk::OptionsView::SetGiveUpForTesting(1);
    {
        rk::OptionsView view;
        view.resize(793, 449);
        QSignalSpy shown(&view, &rk::OptionsView::pageShown);
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        view.showAnswer("<!--Start Options Table-->" + QString::fromStdString(largeTable()) + "<!--End Options Table-->");
        EXPECT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }));
        release();
        if (refused.size() == 1)
            EXPECT_EQ(refused[0][0].toString(), "Unable to access options quotes.  The options page that came "
                                                 "could not be laid out within 1 second.");
        EXPECT_FALSE(view.pageComplete());
        EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        EXPECT_EQ(refused.size(), 1);
        EXPECT_EQ(shown.size(), 0);
    }
    release();
    EXPECT_TRUE(testsupport::waitFor(noPageThread, std::chrono::seconds(60)));
}

// The offscreen platform takes its screens from a configuration file: the test runs
// itself again on a 640 x 480 screen and on a 1280 x 1024 one.
TEST_F(OptionsWindow, IsSizedAndCentredByTheScreen)
{
    const QString self = "OptionsWindow.IsSizedAndCentredByTheScreen";
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    if (qEnvironmentVariableIsEmpty("GLB_OPTIONS_SCREEN_CHILD")) {
        for (const QSize s : {QSize(640, 480), QSize(1280, 1024)}) {
            SCOPED_TRACE(std::to_string(s.width()) + "x" + std::to_string(s.height()));
            QTemporaryDir dir;
            QFile config(dir.filePath("screen.json"));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1, "height": %2,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                             .arg(s.width())
                             .arg(s.height())
                             .toUtf8());
            config.close();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
            env.insert("GLB_OPTIONS_SCREEN_CHILD", "1");
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + self});
            ASSERT_TRUE(child.waitForFinished(120000));
            const QString out = QString::fromLocal8Bit(child.readAll());
            EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
            EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        }
        return;
    }

    OptionsService service;
    install.setService("Options", service.url());
    start();
    QRect frame, view;
    openFor("IBM", fetched, [&](frmOptions* f) {
        frame = QRect(f->pos(), f->size());
        view = f->WebBrowser1->geometry();
        // The view keeps its band to the edges when the user sizes the window.
        f->resize(f->size() + QSize(40, 30));
        QApplication::processEvents();
        EXPECT_EQ(f->WebBrowser1->size(), view.size() + QSize(40, 30));
    });
    if (screen == QSize(640, 480)) {
        // 9345 x 6630 twips, the view 9135 x 6255.
        EXPECT_EQ(frame, QRect(QPoint(8, 19), QSize(623, 442)));
        EXPECT_EQ(view, QRect(0, 0, 609, 417));
    } else {
        ASSERT_EQ(screen, QSize(1280, 1024));
        // 12000 x 7170 twips, the view 11895 x 6735.
        EXPECT_EQ(frame, QRect(QPoint(240, 273), QSize(800, 478)));
        EXPECT_EQ(view, QRect(0, 0, 793, 449));
    }
}

} // namespace
