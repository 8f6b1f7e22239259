// The options-chain window in the running program, against a loopback options
// service (quote-sim's options pages, or scripted answers): the table shown without
// its quote links and in dark blue, the red pages drawn red, the messages of no answer
// and of no address, closing while the page is on its way, what the view refuses to
// do, and the window's size on a 640 x 480 screen and on larger ones.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/analysis/frmOptions.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include "platform/Transfer.h"
#include "tests/support/FtpServer.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/OptionsPages.h"
#include "tests/ravenmark/analysis/OptionsPages.h"
#include "tests/ravenmark/analysis/OptionsSheetBytes.h"
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include "ravenmark/analysis/OptionsAccessible.h"
#include "ravenmark/analysis/OptionsRelease.h"
#include "tests/support/ScreenReader.h"
#include <QAccessible>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

using namespace rktest;
using rk::frmOptions;
using rk::OptionsOutcome;
using optionspages::ManyAttributesTable;
using optionspages::NestedLevels;
using optionspages::NestedTables;
using optionspages::Repeated;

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

// The page in view, as its model holds it (null while none is).
const rk::OptionsPageModel* pageOf(const rk::OptionsView* view)
{
    return dynamic_cast<const rk::OptionsPageModel*>(view->pageView()->model());
}
// The sheets of the page in view (its bands), the rows of its tables alone, and the
// sheets drawn with a grid (a table with a border).
int sheetsShown(const rk::OptionsView* view)
{
    const auto* m = pageOf(view);
    return m ? int(m->bands().size()) : 0;
}
int tableRowsShown(const rk::OptionsView* view)
{
    int rows = 0;
    if (const auto* m = pageOf(view))
        for (const auto& b : m->bands())
            if (!b.lines) rows += b.rows;
    return rows;
}
int borderedSheets(const rk::OptionsView* view)
{
    int n = 0;
    if (const auto* m = pageOf(view))
        for (const auto& b : m->bands()) n += b.border;
    return n;
}
// The plain text of the page in view: a row's cells parted by tabs, rows as lines.
QString sheetText(const rk::OptionsView* view)
{
    QString out;
    const auto* m = pageOf(view);
    if (!m) return out;
    int row = -1;
    for (const auto& c : m->cells()) {
        if (c.row != row) {
            if (!out.isEmpty()) out += u'\n';
            row = c.row;
        } else {
            out += u'\t';
        }
        out += c.text;
    }
    return out;
}

// A cell of the answer's page as the view shows it: what its model gives.
struct Shown {
    QString text;
    QColor colour, background;
    bool bold = false;
    int align = 0;
};
QList<Shown> shownCells(const rk::OptionsView* view)
{
    QList<Shown> out;
    const QAbstractItemModel* m = view->pageView()->model();
    if (!pageOf(view) || !m) return out;
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            if (!i.data(Qt::DisplayRole).isValid()) continue;
            out.push_back({i.data(Qt::DisplayRole).toString(), i.data(Qt::ForegroundRole).value<QBrush>().color(),
                           i.data(Qt::BackgroundRole).value<QBrush>().color(),
                           i.data(Qt::FontRole).value<QFont>().bold(), i.data(Qt::TextAlignmentRole).toInt()});
        }
    return out;
}

// The process is gone (ended and its end collected).
bool processGone(qint64 pid) { return pid > 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

// A table of `rows` rows.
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
        rk::OptionsView::SetReaderForTesting(GLB_STAGE_DIR "/optionsparse");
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
    static bool fetched(frmOptions* f) { return !f->fetching() && f->outcome() != OptionsOutcome::NoAnswer; }
};

TEST_F(OptionsWindow, ShowsTheTableWithoutItsQuoteLinksAndInDarkBlue)
{
    OptionsService service;
    install.setService("Options", service.url());
    start();
    QString text;
    QList<Shown> shown;
    QString title;
    int connectMs = 0, requestMs = 0, grids = 0;
    openFor("IBM", [](frmOptions* f) { return fetched(f) && f->WebBrowser1->pageComplete(); }, [&](frmOptions* f) {
        title = f->windowTitle();
        text = sheetText(f->WebBrowser1);
        shown = shownCells(f->WebBrowser1);
        grids = borderedSheets(f->WebBrowser1);
        connectMs = f->transfer().connectTimeout();
        requestMs = f->transfer().requestTimeout();
        EXPECT_EQ(f->outcome(), OptionsOutcome::Table);
    });
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(service.targets(), QStringList{"/QuoteTable.asp?TICKER=IBM&ALL=0"});
    EXPECT_EQ(title, "Options Chain");
    EXPECT_EQ(connectMs, 15000);
    EXPECT_EQ(requestMs, 60000);
    // The three calls keep their symbols as text; the page around the table is not shown.
    for (const char* s : {"IBM.XA", "IBM.XB", "IBM.XC", "IBM.XM", "Strike"}) EXPECT_TRUE(text.contains(s)) << s;
    EXPECT_FALSE(text.contains("Demo Options Exchange"));
    EXPECT_FALSE(text.contains("delayed"));
    EXPECT_GE(grids, 1);
    int darkBlue = 0, boldHeads = 0;
    for (const Shown& p : shown) {
        EXPECT_NE(p.colour, QColor("#4D4DFF")) << p.text.toStdString();
        if (p.colour == QColor("darkblue")) ++darkBlue;
        if (p.text == "Strike" && p.bold) ++boldHeads;
    }
    EXPECT_EQ(darkBlue, 3);   // the three strikes
    EXPECT_GE(boldHeads, 1);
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
            f->WebBrowser1->ownPage()->setHtml("<html><body><center>Not red</center></body></html>");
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
                   "\" WIDTH=40 HEIGHT=40></TD><TD>&lt;b&gt;not bold&lt;/b&gt;</TD></TR></TABLE><!--End Options Table-->");
    start();
    QStringList asked;
    QString text;
    bool markupBold = true;
    int redShown = -1, redInOwnPage = -1;
    QStringList askedByOwnPage;
    openFor("IBM", [](frmOptions* f) { return fetched(f) && f->WebBrowser1->pageComplete(); }, [&](frmOptions* f) {
        rk::OptionsView* view = f->WebBrowser1;
        redShown = redPixels(view);
        // A click on the link's text.
        QTableView* t = view->pageView();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(0, 0)).center());
        QApplication::processEvents();
        text = sheetText(view);
        for (const Shown& p : shownCells(view))
            if (p.text.contains("not bold")) markupBold = p.bold;
        asked = view->asked();
        // A page of the program's own that names pictures: they are asked for and
        // given nothing.
        view->showPage("<html><body><img src=\"" + service.url() + "/picture.png\"><img src=\"local.png\">"
                       "<img src=\"" + picture + "\" width=40 height=40></body></html>");
        askedByOwnPage = view->asked();
        redInOwnPage = redPixels(view);
    });
    EXPECT_EQ(service.targets(), QStringList{"/QuoteTable.asp?TICKER=IBM&ALL=0"});
    // The link is its text; the page's text is plain text, never read as markup.
    EXPECT_TRUE(text.startsWith("Elsewhere link")) << text.toStdString();
    EXPECT_TRUE(text.contains("<b>not bold</b>")) << text.toStdString();
    EXPECT_FALSE(markupBold);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" ").toStdString();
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

// A large table is built a bounded number of cells at a time, the window's events
// handled between the steps: the whole table comes, its strikes in dark blue, its rows
// one line high. Closing the window while the page is on its way ends its reader.
TEST_F(OptionsWindow, ALargeTableIsBuiltInStepsOfBoundedCells)
{
    const int rows = 5000;
    const std::string table = largeTable(rows);
    OptionsService service;
    service.answer("<HTML><BODY><P>Chain</P><!--Start Options Table--><P>Calls and puts</P>" + table +
                   "<P>Delayed</P><!--End Options Table--></BODY></HTML>");
    install.setService("Options", service.url());
    start();
    QString text;
    int darkBlue = 0, most = 0, steps = 0, tableRows = 0, rowHeight = 0, defaultHeight = -1, sheets = 0;
    qint64 cells = 0;
    openFor("IBM", [](frmOptions* f) { return fetched(f) && f->WebBrowser1->pageComplete(); },
            [&](frmOptions* f) {
                rk::OptionsView* view = f->WebBrowser1;
                text = sheetText(view);
                for (const Shown& p : shownCells(view))
                    if (p.colour == QColor("darkblue")) ++darkBlue;
                most = view->mostCellsInOneStep();
                steps = view->steps();
                cells = view->cellsBuilt();
                sheets = sheetsShown(view);
                tableRows = tableRowsShown(view);
                // The table's band follows a line of text and the blank after it.
                rowHeight = view->pageView()->rowHeight(2 + rows / 2);
                defaultHeight = view->pageView()->verticalHeader()->defaultSectionSize();
            });
    EXPECT_TRUE(text.contains("IBM.X4999"));
    EXPECT_TRUE(text.contains("Calls and puts"));
    EXPECT_TRUE(text.contains("Delayed"));
    EXPECT_EQ(sheets, 3);
    EXPECT_EQ(darkBlue, rows);
    EXPECT_EQ(tableRows, rows + 1);
    EXPECT_EQ(rowHeight, defaultHeight);
    EXPECT_GE(cells, 3 * (rows + 1));
    EXPECT_LE(most, rk::OptionsView::kMostCellsPerStep);
    EXPECT_GE(steps, 3 * (rows + 1) / rk::OptionsView::kMostCellsPerStep);

    // Closed while the reader still reads (a start tag of 260,000 attributes keeps it
    // busy until its limits end it): the reader is ended with the window.
    service.answer("<!--Start Options Table-->" + ManyAttributesTable() + "<!--End Options Table-->");
    qint64 pid = 0;
    testsupport::ScriptedPrompter prompter;   // no box is expected
    openFor("IBM", [](frmOptions* f) { return fetched(f) && f->WebBrowser1->readerPid() != 0; },
            [&](frmOptions* f) {
                pid = f->WebBrowser1->readerPid();
                f->close();
            });
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return processGone(pid); }));
    QApplication::processEvents();
    EXPECT_TRUE(prompter.shown.isEmpty());

    // Closed between two steps of the build (99,000 tables take dozens): the window goes
    // at once, with what was built of the page.
    service.answer("<!--Start Options Table-->" + Repeated("<table><td></table>", 99000) + "<!--End Options Table-->");
    int stepsAtClose = 0;
    bool completeAtClose = true;
    openFor("IBM", [](frmOptions* f) { return f->WebBrowser1->steps() >= 3; },
            [&](frmOptions* f) {
                stepsAtClose = f->WebBrowser1->steps();
                completeAtClose = f->WebBrowser1->pageComplete();
                f->close();
            });
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_GE(stepsAtClose, 3);
    EXPECT_FALSE(completeAtClose);
    QApplication::processEvents();
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// Pages whose cost was theirs to choose: rows without a cell, a start tag of 260,000
// attributes, nested tables within every bound, cells after </tr>, 1.9 MB in one cell,
// huge spans, the direction marks. Each is shown in the view's one item view, with at
// most kMostCellsPerStep cells and kMostBytesPerStep bytes (and one cell's more) built
// in any step of the window's thread, or refused with why; once the window is gone,
// its reader is gone too.
TEST_F(OptionsWindow, HostilePagesAreShownInStepsOfBoundedCellsOrRefusedWithWhy)
{
    const std::string cell = "<table><tr><td>x";
    const std::string wide = optionspages::WideRow();
    const int big = 1900 * 1024;
    const std::string attrs = ManyAttributesTable();
    std::string fortyRows = "<table>";
    for (int r = 0; r < 40; ++r) fortyRows += "<tr><td>" + NestedTables(1, 30, 60) + NestedTables(1, 30, 60) + "</td></tr>";
    fortyRows += "</table>";
    const QString unread = rk::OptionsUnreadMessage();
    struct Case { const char* name; std::string table; QString refused; int rows = -1; QString text = {}; };
    const Case cases[] = {
        {"64 cells, then <tr> 1,700 times", wide + Repeated("<tr>", 1700), {}, 1},
        {"64 cells, then <tr> 280,000 times", wide + Repeated("<tr>", 280000), {}, 1},
        {"<tr></tr> and a line end 150,000 times", cell + "</table>" + Repeated("<tr></tr>\n", 150000), {}, 1},
        {"a <td> of 260,000 attributes", attrs, unread},
        {"40 rows of nested 2x30x60 tables", fortyRows, {}},
        {"tables 4x4x4x60 deep with colspan=16", NestedLevels({4, 4, 4, 60}, " colspan=16"), {}},
        // A row of one cell, then a row of 64: the cells past its 64th column left out.
        {"10,000 cells after </tr>", cell + Repeated("</tr><td>x", 10000), {}, 2},
        {"1.9 MB without a blank", "<table><tr><td>" + std::string(big, '9') + "</td></tr></table>", {}},
        {"100 rows of <td colspan=65535>", "<table>" + Repeated("<tr><td colspan=65535>x</td></tr>", 100) + "</table>",
         {}, 100},
        {"the direction marks", "<table><tr><td>IBM &#x202E;C 05naJ</td><td>&#x202E;00.21</td></tr></table>", {}, 1,
         "IBM C 05naJ\t00.21"},
    };
    OptionsService service;
    install.setService("Options", service.url());
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer("<HTML><BODY><!--Start Options Table-->" + c.table + "<!--End Options Table--></BODY></HTML>");
        testsupport::ScriptedPrompter prompter;
        if (!c.refused.isEmpty()) {
            // The reader is ended by its limits; the window says why and closes.
            prompter.expect("Unable to access options quotes.");
            qint64 pid = 0;
            testsupport::once([] { return optionsWindow() && optionsWindow()->WebBrowser1->lastReaderPid() != 0; },
                              [&] { pid = optionsWindow()->WebBrowser1->lastReaderPid(); }, 2);
            rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
            m->mnuOptionQuotes->trigger();
            EXPECT_EQ(optionsWindow(), nullptr);
            EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|" + c.refused});
            EXPECT_TRUE(processGone(pid));
            continue;
        }
        int most = -1, rows = 0, widgets = -1;
        qint64 pid = 0, bytes = -1;
        QString text;
        const int freshWidgets = int(rk::OptionsView().findChildren<QWidget*>().size());
        openFor("IBM",
                [](frmOptions* f) {
                    return fetched(f) && f->WebBrowser1->readersStarted() > 0 && f->WebBrowser1->pageComplete();
                },
                [&](frmOptions* f) {
                    rk::OptionsView* view = f->WebBrowser1;
                    most = view->mostCellsInOneStep();
                    pid = view->lastReaderPid();
                    text = sheetText(view);
                    rows = tableRowsShown(view);
                    widgets = int(view->findChildren<QWidget*>().size());
                    bytes = view->mostBytesInOneStep();
                    EXPECT_EQ(f->outcome(), OptionsOutcome::Table);
                });
        EXPECT_EQ(optionsWindow(), nullptr);
        EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join(" ").toStdString();
        EXPECT_GE(most, 1);
        EXPECT_LE(most, rk::OptionsView::kMostCellsPerStep);
        EXPECT_LE(bytes, rk::OptionsView::kMostBytesPerStep + 70 * 1024);
        EXPECT_EQ(widgets, freshWidgets);
        if (c.rows >= 0) EXPECT_EQ(rows, c.rows);
        if (!c.text.isEmpty()) EXPECT_EQ(text, c.text);
        EXPECT_TRUE(testsupport::waitFor([&] { return processGone(pid); }));
    }
}

// A page past a bound of the tree (10,000 nested tables nest its markup past 256) is
// not shown: the window says why and closes, as when no answer came, and its reader
// is gone. The view given such an answer refuses it in the same words.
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
        {"4,000 rows of 64 cells", "<TABLE>" + Repeated("<TR>" + Repeated("<TD>", 64), 4000), cells},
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

        rk::OptionsView view;
        view.resize(793, 449);
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        view.showAnswer(QString::fromStdString(answer));
        EXPECT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }));
        if (refused.size() == 1) EXPECT_EQ(refused[0][0].toString(), c.message);
        EXPECT_FALSE(view.pageComplete());
        EXPECT_EQ(view.readerPid(), 0);
        EXPECT_TRUE(processGone(view.lastReaderPid()));
    }
}

// A reader that crashes, cannot be started or answers what is not sheets leaves the
// page unread, and the view says so.
TEST_F(OptionsWindow, AReaderThatFailsLeavesThePageUnreadWithWhy)
{
    QTemporaryDir dir;
    const QString crashing = dir.filePath("crashing");
    const QString garbage = dir.filePath("garbage");
    for (const auto& [path, body] : {std::pair{crashing, QString("#!/bin/sh\nkill -SEGV $$\n")},
                                     std::pair{garbage, QString("#!/bin/sh\ncat\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (const QString& reader : {crashing, garbage, dir.filePath("missing")}) {
        SCOPED_TRACE(reader.toStdString());
        rk::OptionsView::SetReaderForTesting(reader);
        rk::OptionsView view;
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        view.showAnswer("<!--Start Options Table--><table><tr><td>1</td></tr></table><!--End Options Table-->");
        EXPECT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }));
        if (refused.size() == 1) EXPECT_EQ(refused[0][0].toString(), rk::OptionsUnreadMessage());
        EXPECT_FALSE(view.pageComplete());
    }
}

// A page that is not wholly in view in time is given up, its reader still reading:
// the window says so and closes, and the reader is ended.
TEST_F(OptionsWindow, APageNotInViewInTimeIsGivenUpAndItsReaderEnded)
{
    OptionsService service;
    service.answer(optionspages::OptionsAnswer(ManyAttributesTable()));
    install.setService("Options", service.url());
    start();
    rk::OptionsView::SetGiveUpForTesting(1000);
    testsupport::ScriptedPrompter prompter;
    prompter.expect("could not be laid out");
    qint64 pid = 0;
    testsupport::once([] { return optionsWindow() && optionsWindow()->WebBrowser1->lastReaderPid() != 0; },
                      [&] { pid = optionsWindow()->WebBrowser1->lastReaderPid(); }, 2);
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("IBM"), 0);
    m->mnuOptionQuotes->trigger();
    EXPECT_EQ(optionsWindow(), nullptr);
    EXPECT_EQ(prompter.shown, QStringList{"Ravenmark|Unable to access options quotes.  The options page that came "
                                          "could not be laid out within 1 second."});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return processGone(pid); }));
}

// ---- What a step of the window's thread builds, counted

class OptionsSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        rk::OptionsView::SetGiveUpForTesting(3600 * 1000);
        rk::OptionsView::SetReaderForTesting(GLB_STAGE_DIR "/optionsparse");
    }
    void TearDown() override
    {
        rk::OptionsView::SetGiveUpForTesting(0);
        rk::OptionsView::SetClockForTesting({});
        rk::OptionsView::SetReaderForTesting({});
    }
    static QString answerOf(const std::string& table)
    {
        return QString::fromStdString(optionspages::OptionsAnswer(table));
    }
};

// Whatever the page, the view builds it in one item view made with it, and every step
// of the window's thread builds at most kMostCellsPerStep cells from at most
// kMostBytesPerStep bytes (and one cell's more); a cell draws at most a hundred lines,
// then "…", and keeps its whole text for a screen reader; rows are as high as the
// lines drawn.
TEST_F(OptionsSteps, EveryPageIsOneViewBuiltInStepsOfBoundedCellsAndBytes)
{
    std::string manyLines = "<table><tr><td>IBM<br>";
    for (int i = 0; i < 5000; ++i) manyLines += "x<br>";
    manyLines += "</td><td>x</td></tr></table>";
    // A reader that answers 986 cells of 34,000 lines each.
    rk::OptionsSheet tall;
    tall.rows = 986;
    tall.columns = 1;
    for (int r = 0; r < tall.rows; ++r) {
        rk::OptionsSheetCell c;
        c.row = r;
        c.text = QString(34000, u'\n');
        tall.cells.push_back(c);
    }
    QTemporaryDir dir;
    const QString canned = cannedReader(dir, sheetBytes({tall}));
    // A reader that answers the most rows a page takes: three sheets of 250,000 empty
    // rows with a border, the middle one with another padding (so every row of it is
    // sized).
    rk::OptionsSheet empty;
    empty.rows = int(rk::kMostTableCells);
    empty.columns = 1;
    empty.border = 1;
    rk::OptionsSheet padded = empty;
    padded.padding = 20;
    QTemporaryDir emptyDir;
    const QString rowsOnly = cannedReader(emptyDir, sheetBytes({empty, padded, empty}));

    struct Case { const char* name; QString reader; std::string table; int sheets; int tallestLines; };
    const Case cases[] = {
        {"1,000 one-cell tables", {}, Repeated("<table><td>1</table>", 1000), 1000, 1},
        {"99,000 one-cell tables", {}, Repeated("<table><td></table>", 99000), 99000, 1},
        {"a cell of 5,000 lines", {}, manyLines, 1, rk::OptionsView::kMostDrawnLines + 1},
        {"a reader's answer of 986 cells of 34,000 lines", canned, "<table><td>x</table>", 1,
         rk::OptionsView::kMostDrawnLines + 1},
        {"a reader's answer of 750,000 empty rows", rowsOnly, "<table><td>x</table>", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.reader.isEmpty()) rk::OptionsView::SetReaderForTesting(c.reader);
        rk::OptionsView view;
        view.resize(793, 449);
        view.show();
        const int widgets = int(view.findChildren<QWidget*>().size());
        QSignalSpy shown(&view, &rk::OptionsView::pageShown);
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        view.showAnswer(answerOf(c.table));
        testsupport::waitFor([&] { return shown.size() + refused.size() > 0; }, std::chrono::seconds(120));
        ASSERT_EQ(shown.size(), 1) << (refused.isEmpty() ? "" : refused[0][0].toString().toStdString());
        EXPECT_EQ(view.findChildren<QWidget*>().size(), widgets);
        EXPECT_EQ(sheetsShown(&view), c.sheets);
        EXPECT_GE(view.mostCellsInOneStep(), 1);
        EXPECT_LE(view.mostCellsInOneStep(), rk::OptionsView::kMostCellsPerStep);
        // One cell (at most 68 KB) may take a step past its bytes.
        EXPECT_LE(view.mostBytesInOneStep(), rk::OptionsView::kMostBytesPerStep + 70 * 1024);
        QTableView* t = view.pageView();
        const QFontMetrics fm(view.font());
        int tallest = 0;
        for (int r = 0; r < std::min(t->model()->rowCount(), 3000); ++r) tallest = std::max(tallest, t->rowHeight(r));
        EXPECT_LE(tallest, c.tallestLines * fm.lineSpacing() + 2 * 127 + 2);
        EXPECT_GE(tallest, c.tallestLines * fm.lineSpacing());
        if (c.tallestLines > 1) {
            const QModelIndex first = t->model()->index(0, 0);
            const QStringList drawn = first.data(Qt::DisplayRole).toString().split('\n');
            EXPECT_EQ(drawn.size(), rk::OptionsView::kMostDrawnLines + 1);
            EXPECT_EQ(drawn.back(), QString(QChar(0x2026)));
            EXPECT_GT(first.data(Qt::AccessibleTextRole).toString().count('\n'), 5000 - 1);
        }
        // Drawn: the first rows, then scrolled to the end.
        EXPECT_FALSE(t->grab().isNull());
        t->scrollToBottom();
        EXPECT_FALSE(t->grab().isNull());
        rk::OptionsView::SetReaderForTesting(GLB_STAGE_DIR "/optionsparse");
    }
}

// An answer of sheets whose rows come to more than a page's bounds allow (each
// sheet within the reader's own bounds) is no answer of the reader: the view builds
// none of it and says the page could not be read.
TEST_F(OptionsSteps, SheetsPastThePagesRowsAreUnread)
{
    rk::OptionsSheet empty;
    empty.rows = int(rk::kMostTableCells);
    empty.columns = 1;
    QTemporaryDir dir;
    rk::OptionsView::SetReaderForTesting(cannedReader(dir, sheetBytes({empty, empty, empty, empty})));
    rk::OptionsView view;
    QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
    view.showAnswer(answerOf("<table><td>x</table>"));
    ASSERT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(refused[0][0].toString(), rk::OptionsUnreadMessage());
    EXPECT_EQ(view.pageView()->model(), nullptr);
}

// The give-up is looked at before every step: a page past its time is dropped before
// the next step, and the view says so.
TEST_F(OptionsSteps, APagePastItsTimeIsGivenUpWithinAStep)
{
    constexpr int kSteps = 5;
    rk::OptionsView::SetGiveUpForTesting(10000);
    rk::OptionsView::SetClockForTesting([](const rk::OptionsView& v) { return v.steps() >= kSteps ? 10000 : 0; });
    rk::OptionsView view;
    const int widgets = int(view.findChildren<QWidget*>().size());
    QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
    view.showAnswer(answerOf(Repeated("<table><td></table>", 99000)));
    ASSERT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(refused[0][0].toString(), rk::OptionsGivenUpMessage(10));
    EXPECT_EQ(view.steps(), kSteps);
    EXPECT_FALSE(view.pageComplete());
    EXPECT_EQ(view.pageView()->model(), nullptr);
    EXPECT_EQ(view.findChildren<QWidget*>().size(), widgets);
}

// The give-up comes at its time by the clock, neither early nor late: a timer that
// fires before it (the clock says less) is set again for the rest, and the page is
// given up the first time the clock says the time has come. The reader answers
// nothing, so only the timer looks at the clock.
TEST_F(OptionsSteps, TheGiveUpComesAtItsTimeByTheClock)
{
    QTemporaryDir dir;
    const QString silent = dir.filePath("silent");
    {
        QFile f(silent);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 600\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    rk::OptionsView::SetReaderForTesting(silent);
    constexpr int kGiveUp = 50;
    rk::OptionsView::SetGiveUpForTesting(kGiveUp);
    struct Case { const char* name; std::vector<qint64> clock; };
    const Case cases[] = {
        {"on time", {kGiveUp}},
        {"late", {kGiveUp + 20}},
        {"early, then early again, then on time", {0, 30, kGiveUp - 1, kGiveUp}},
        {"early, then late", {10, kGiveUp + 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = std::make_shared<size_t>(0);
        const std::vector<qint64> clock = c.clock;
        rk::OptionsView::SetClockForTesting([asked, clock](const rk::OptionsView&) {
            return clock[std::min((*asked)++, clock.size() - 1)];
        });
        rk::OptionsView view;
        size_t askedWhenGivenUp = 0;
        QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
        QObject::connect(&view, &rk::OptionsView::pageNotShown, [&] { askedWhenGivenUp = *asked; });
        view.showAnswer(answerOf("<table><td>x</table>"));
        ASSERT_TRUE(testsupport::waitFor([&] { return refused.size() == 1; }));
        EXPECT_EQ(refused[0][0].toString(), rk::OptionsGivenUpMessage(1));
        EXPECT_EQ(askedWhenGivenUp, c.clock.size());
        EXPECT_EQ(view.steps(), 0);
        EXPECT_EQ(view.readerPid(), 0);
    }
}

// ---- What the view draws

// A paint device that keeps the text drawn on it, each piece with where it was drawn.
class TextRecorder : public QPaintDevice {
public:
    struct Drawn {
        QPointF at;
        QString text;
    };
    explicit TextRecorder(QSize size) : size_(size) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    // The text drawn within `area`, top to bottom.
    QStringList textIn(const QRectF& area) const
    {
        std::vector<Drawn> in;
        for (const Drawn& d : engine_.drawn)
            if (area.contains(d.at)) in.push_back(d);
        std::stable_sort(in.begin(), in.end(), [](const Drawn& a, const Drawn& b) { return a.at.y() < b.at.y(); });
        QStringList out;
        for (const Drawn& d : in) out << d.text;
        return out;
    }
    void clear() { engine_.drawn.clear(); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& s) override
        {
            if (s.state() & QPaintEngine::DirtyTransform) transform = s.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF& p, const QTextItem& t) override { drawn.push_back({transform.map(p), t.text()}); }
        Type type() const override { return QPaintEngine::User; }
        QTransform transform;
        std::vector<Drawn> drawn;
    };
    QSize size_;
    mutable Engine engine_;
};

// A page shown in a view of the window's size; false when it was not shown.
bool showIn(rk::OptionsView& view, const QString& answer)
{
    view.resize(793, 449);
    view.show();
    QSignalSpy shown(&view, &rk::OptionsView::pageShown);
    QSignalSpy refused(&view, &rk::OptionsView::pageNotShown);
    view.showAnswer(answer);
    testsupport::waitFor([&] { return shown.size() + refused.size() > 0; }, std::chrono::seconds(120));
    return shown.size() == 1;
}

// What the view's viewport draws now, by where it draws it.
void drawViewport(QTableView* t, TextRecorder& to)
{
    to.clear();
    t->viewport()->render(&to);
}

// Every cell of the page is measured for its column's width, not only its first ones:
// in a table sorted so that its cells grow wider row by row, every cell is as narrow
// as its column or the columns it spans (their width shared among them), up to the
// widest a column is made, and nothing in view is cut short with "…" when scrolled
// to the end.
TEST_F(OptionsSteps, EveryCellIsMeasuredForItsColumnsWidth)
{
    constexpr int kRows = 300, kColumns = 5;
    std::string table = "<table border=1 cellpadding=3>";
    for (int r = 0; r < kRows; ++r) {
        const std::string grow(size_t(r / 20), 'W');
        table += "<tr><td>LC" + std::to_string(r) + grow + "<td><b>" + std::to_string(5 * (r + 1)) + ".00" +
                 std::string(size_t(r / 20), '8') + "</b>";
        for (int c = 2; c < kColumns; ++c) table += "<td>" + std::to_string(r * c) + grow;
    }
    // A cell over three columns, wider than they are.
    table += "<tr><td>x<td colspan=3>a spanning cell " + std::string(120, 'M') + "<td>y";
    // A cell wider than a column is made, in a column of its own.
    table += "<tr><td>x<td>x<td>x<td>x<td>x<td>" + std::string(1500, 'W') + "</table>";
    rk::OptionsView view;
    ASSERT_TRUE(showIn(view, answerOf(table)));
    const auto* m = pageOf(&view);
    ASSERT_NE(m, nullptr);
    QTableView* t = view.pageView();
    ASSERT_EQ(m->columnCount(), kColumns + 1);
    // The widest single-column cell of each column, as it needs to be drawn whole.
    std::vector<int> own(size_t(m->columnCount()), 0);
    const rk::OptionsPageModel::Cell* spanning = nullptr;
    int measured = 0;
    for (const auto& c : m->cells()) {
        QFont f = view.font();
        f.setBold(c.bold);
        f.setItalic(c.italic);
        const int padding = m->bandOf(c.row)->padding;
        const int need = QFontMetrics(f).horizontalAdvance(c.text) + 2 * (padding + 2);
        int width = 0;
        for (int k = c.column; k < c.column + c.colspan; ++k) width += t->columnWidth(k);
        if (c.colspan > 1) spanning = &c;
        else own[c.column] = std::max(own[c.column], need);
        if (need > 8000) {
            EXPECT_EQ(width, 8000) << c.text.size();
            continue;
        }
        ++measured;
        EXPECT_GE(width, need) << c.text.toStdString() << " in row " << c.row;
    }
    EXPECT_EQ(measured, kRows * kColumns + 3 + 5);
    // The spanning cell's excess is shared among its columns.
    ASSERT_NE(spanning, nullptr);
    for (int k = spanning->column; k < spanning->column + spanning->colspan; ++k)
        EXPECT_GT(t->columnWidth(k), own[size_t(k)] + 20) << k;
    EXPECT_LE(t->columnWidth(0), own[0] + 8);

    // Drawn at the end: the last rows whole.
    t->scrollToBottom();
    QApplication::processEvents();
    TextRecorder drawn(t->viewport()->size());
    drawViewport(t, drawn);
    const QStringList texts = drawn.textIn(QRectF(QPointF(0, 0), QSizeF(t->viewport()->size())));
    EXPECT_TRUE(texts.contains(QString::fromStdString("LC" + std::to_string(kRows - 1) +
                                                      std::string(size_t((kRows - 1) / 20), 'W'))))
        << texts.join(" | ").toStdString();
    for (const QString& s : texts) EXPECT_FALSE(s.contains(QChar(0x2026))) << s.toStdString();
}

// What the delegate draws of cell `index` in `rect` (the view's own place for it
// when empty), its pieces of text in the order drawn, one string a line.
QStringList drawnLines(QTableView* t, const QModelIndex& index, QRect rect = {})
{
    if (rect.isEmpty()) rect = QRect(0, 0, t->columnWidth(index.column()), t->rowHeight(index.row()));
    TextRecorder drawn(QSize(rect.right() + 10, rect.bottom() + 10));
    QPainter p(&drawn);
    QStyleOptionViewItem o;
    o.initFrom(t);
    o.font = t->font();
    o.widget = nullptr;
    o.rect = rect;
    t->itemDelegate()->paint(&p, o, index);
    p.end();
    QStringList lines;
    const int ls = QFontMetrics(t->font()).lineSpacing();
    for (int top = rect.top(); top < rect.bottom(); top += ls) {
        const QString line = drawn.textIn(QRectF(rect.left() - 5, top, rect.width() + 10, ls)).join(QString());
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

// Whether `at` ends a grapheme cluster of `text`.
bool endsCluster(const QString& text, qsizetype at)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(at);
    return clusters.isAtBoundary();
}

// A cell is measured as it is drawn, every character of its line, whatever its first
// ones are (narrow letters, or combining marks that take no room of their own), and
// drawn whole when its column holds it: a line is drawn whole, or as its first whole
// grapheme clusters and "…" when the column is narrower (a column is at most 8,000
// pixels) or the line longer than kMostDrawnLineChars; never cut without "…", never
// empty.
TEST_F(OptionsSteps, ALineIsMeasuredAndDrawnWholeOrEndedWithAnEllipsis)
{
    const QChar more(0x2026);
    struct Case { const char* name; std::string cell; QString text; bool whole; int rectWidth = 0; };
    const Case cases[] = {
        {"160 narrow letters, then 300 wide", Repeated("i", 160) + Repeated("W", 300),
         QString(160, u'i') + QString(300, u'W'), true},
        {"160 combining marks first, then 300 letters", Repeated("&#x301;", 160) + Repeated("M", 300),
         QString(160, QChar(0x301)) + QString(300, u'M'), true},
        {"60 clusters of a letter and four combining marks", Repeated("e&#x301;&#x302;&#x303;&#x304;", 60),
         QString::fromUtf16(u"e\u0301\u0302\u0303\u0304").repeated(60), true},
        {"1,500 wide letters: wider than a column is made", Repeated("W", 1500), QString(1500, u'W'), false},
        {"1,200 narrow letters: past the characters a line draws", Repeated("i", 1200), QString(1200, u'i'), false},
        {"letters in a place narrower than one", "MMMM", "MMMM", false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rk::OptionsView view;
        ASSERT_TRUE(showIn(view, answerOf("<table border=1><tr><td>" + c.cell + "</table>")));
        const auto* m = pageOf(&view);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->cellAt(0, 0), nullptr);
        ASSERT_EQ(m->cellAt(0, 0)->text, c.text);
        QTableView* t = view.pageView();
        const int padding = m->bandOf(0)->padding;
        const int need = QFontMetrics(view.font()).horizontalAdvance(c.text) + 2 * (padding + 2);
        if (need <= 8000) EXPECT_GE(t->columnWidth(0), std::min(need, c.text.size() > 1000 ? 0 : need));
        else EXPECT_EQ(t->columnWidth(0), 8000);
        const QStringList drawn = drawnLines(t, t->model()->index(0, 0), c.rectWidth > 0
                                                                            ? QRect(0, 0, c.rectWidth, t->rowHeight(0))
                                                                            : QRect());
        ASSERT_EQ(drawn.size(), 1) << drawn.join(" | ").toStdString();
        if (c.whole) {
            EXPECT_EQ(drawn[0], c.text);
            continue;
        }
        // Whole clusters, then "…".
        ASSERT_TRUE(drawn[0].endsWith(more)) << drawn[0].toStdString();
        const QString shown = drawn[0].chopped(1);
        EXPECT_TRUE(c.text.startsWith(shown));
        EXPECT_TRUE(endsCluster(c.text, shown.size()));
        EXPECT_LE(shown.size(), rk::OptionsView::kMostDrawnLineChars);
        if (c.rectWidth == 0) EXPECT_GT(shown.size(), 500);
    }
}

// A row of more than 64 cells shows its first 64 and leaves the rest out: they stand
// on no row of their own, and the row after it is the next one.
TEST_F(OptionsSteps, ARowShowsItsFirst64CellsAndLeavesTheRestOut)
{
    std::string row;
    QStringList first;
    for (int k = 1; k <= 70; ++k) {
        row += "<td>c" + std::to_string(k);
        if (k <= rk::kMostColumns) first << QStringLiteral("c%1").arg(k);
    }
    rk::OptionsView view;
    ASSERT_TRUE(showIn(view, answerOf("<table border=1><tr>" + row + "<tr><td>next</table>")));
    const auto* m = pageOf(&view);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->columnCount(), rk::kMostColumns);
    EXPECT_EQ(sheetText(&view), first.join(u'\t') + "\nnext");
}

// A sheet of 100 lines of 159 CJK characters in each cell (and one of 15 lines of
// 1,000 Latin letters, the longest line drawn): each cell's lines are measured over
// several steps, no step laying out more than kMostMeasuredCostPerStep counted the
// line that would cross it, and every column is as wide as its widest line drawn.
TEST_F(OptionsSteps, ACellOfManyLongLinesIsMeasuredOverStepsOfBoundedWork)
{
    rk::OptionsSheet sheet = cjkSheet(2, 3, 100, 159);
    QStringList latin;
    for (int l = 0; l < 15; ++l) {
        QString line;
        for (int k = 0; k < 1000; ++k) line += QChar(u'a' + (k + l) % 26);
        latin << line;
    }
    sheet.cells.back().text = latin.join(u'\n');
    sheet.cells.back().lines = 15;
    QTemporaryDir dir;
    rk::OptionsView::SetReaderForTesting(cannedReader(dir, sheetBytes({sheet})));
    rk::OptionsView view;
    ASSERT_TRUE(showIn(view, answerOf("<table><td>x</table>")));
    EXPECT_GT(view.mostMeasuredInOneStep(), 0);
    EXPECT_LE(view.mostMeasuredInOneStep(), rk::OptionsView::kMostMeasuredCostPerStep);
    EXPECT_EQ(view.linesLaidOut(), 5 * 100 + 15);
    // Each cell's lines cost more than a step lays out: more steps than cells.
    EXPECT_GT(view.steps(), 6 + 6);
    QTableView* t = view.pageView();
    const QFontMetrics fm(view.font());
    for (const rk::OptionsSheetCell& c : sheet.cells) {
        int widest = 0;
        for (const QString& line : c.text.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
        EXPECT_GE(t->columnWidth(c.column), std::min(widest + 2 * 3, 8000)) << c.row << "," << c.column;
    }
}

// Each distinct line of the page is laid out once in each format (plain, bold), every
// other line with the same text and format taking the width found for it; the columns
// are as wide as their widest cells all the same.
TEST_F(OptionsSteps, EachDistinctLineIsLaidOutOnceInEachFormat)
{
    rk::OptionsSheet sheet;
    sheet.rows = 3000;
    sheet.columns = 2;
    for (int r = 0; r < sheet.rows; ++r) {
        rk::OptionsSheetCell a;
        a.row = r;
        a.text = QStringLiteral("IBM.X%1").arg(r % 7);
        a.bold = r % 2;
        sheet.cells.push_back(a);
        rk::OptionsSheetCell b;
        b.row = r;
        b.column = 1;
        b.text = QStringLiteral("x\n%1").arg(QString(r % 5 + 1, u'W'));
        sheet.cells.push_back(b);
    }
    QTemporaryDir dir;
    rk::OptionsView::SetReaderForTesting(cannedReader(dir, sheetBytes({sheet})));
    rk::OptionsView view;
    ASSERT_TRUE(showIn(view, answerOf("<table><td>x</table>")));
    // 7 texts plain and bold in the first column; "x" and five lines of W in the second.
    EXPECT_EQ(view.linesLaidOut(), 7 * 2 + 1 + 5);
    EXPECT_EQ(view.linesKnown(), 3000 + 2 * 3000 - view.linesLaidOut());
    QTableView* t = view.pageView();
    QFont bold = view.font();
    bold.setBold(true);
    const int padding = pageOf(&view)->bandOf(0)->padding;
    EXPECT_GE(t->columnWidth(0), QFontMetrics(bold).horizontalAdvance(QStringLiteral("IBM.X6")) + 2 * (padding + 2));
    EXPECT_GE(t->columnWidth(1), QFontMetrics(view.font()).horizontalAdvance(QString(5, u'W')) + 2 * (padding + 2));
    EXPECT_LT(t->columnWidth(1), QFontMetrics(view.font()).horizontalAdvance(QString(6, u'W')) + 2 * (padding + 2));
}

// A cell spanning rows makes them as high as its lines drawn (the height missing added
// to the last of them), and is drawn from its first line; a cell of more than a
// hundred lines draws its first hundred, then "…". A cell whose lines are more than
// its place shows (the delegate given less room) draws its first lines from its top
// and ends the last with "…".
TEST_F(OptionsSteps, ACellSpanningRowsShowsItsLinesFromTheFirst)
{
    QStringList many;
    for (int i = 0; i < 150; ++i) many << QStringLiteral("L%1").arg(i);
    struct Case { const char* name; std::string table; QStringList lines; };
    const Case cases[] = {
        {"five lines over two rows", "<table border=1><tr><td rowspan=2>a<br>b<br>c<br>d<br>e<td>x<tr><td>y</table>",
         {"a", "b", "c", "d", "e"}},
        {"five lines over three rows, valign=bottom",
         "<table><tr><td rowspan=3 valign=bottom>a<br>b<br>c<br>d<br>e<td>x<tr><td>y<br>y<tr><td>z</table>",
         {"a", "b", "c", "d", "e"}},
        {"150 lines over three rows",
         "<table border=1><tr><td rowspan=3>" + many.join("<br>").toStdString() + "<td>x<tr><td>y<tr><td>z</table>",
         many.mid(0, rk::OptionsView::kMostDrawnLines) + QStringList{QString(QChar(0x2026))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rk::OptionsView view;
        ASSERT_TRUE(showIn(view, answerOf(c.table)));
        const auto* m = pageOf(&view);
        ASSERT_NE(m, nullptr);
        QTableView* t = view.pageView();
        const rk::OptionsPageModel::Cell* cell = m->cellAt(0, 0);
        ASSERT_NE(cell, nullptr);
        const int ls = QFontMetrics(view.font()).lineSpacing();
        int high = 0;
        for (int r = 0; r < cell->rowspan; ++r) high += t->rowHeight(r);
        EXPECT_GE(high, int(c.lines.size()) * ls + 2 * m->bandOf(0)->padding);
        EXPECT_LT(high, (int(c.lines.size()) + 1) * ls + 2 * m->bandOf(0)->padding + 2 * cell->rowspan);
        // Every line drawn, in order, scrolling down through the cell.
        QStringList seen;
        TextRecorder drawn(t->viewport()->size());
        for (int y = 0;; y += t->viewport()->height() / 2) {
            t->verticalScrollBar()->setValue(y);
            QApplication::processEvents();
            drawViewport(t, drawn);
            for (const QString& s : drawn.textIn(t->visualRect(t->model()->index(0, 0))))
                if (!seen.contains(s)) seen << s;
            if (y >= t->verticalScrollBar()->maximum()) break;
        }
        EXPECT_EQ(seen, c.lines);
    }

    // The delegate given room for two lines of five.
    rk::OptionsView view;
    ASSERT_TRUE(showIn(view, answerOf(cases[0].table)));
    QTableView* t = view.pageView();
    const int ls = QFontMetrics(view.font()).lineSpacing();
    const int padding = pageOf(&view)->bandOf(0)->padding;
    TextRecorder drawn(QSize(400, 400));
    QPainter p(&drawn);
    QStyleOptionViewItem o;
    o.initFrom(t);
    o.font = view.font();
    o.widget = nullptr;
    o.rect = QRect(10, 10, 200, 2 * ls + 2 * padding + 1);
    t->itemDelegate()->paint(&p, o, t->model()->index(0, 0));
    p.end();
    EXPECT_EQ(drawn.textIn(QRectF(o.rect)), (QStringList{"a", QStringLiteral("b") + QChar(0x2026)}));
}

// The cell a screen reader is told has become the current one (row, column).
QPoint gFocusedCell(-1, -1);
void noteFocusedCell(QAccessibleEvent* e)
{
    if (e->type() != QAccessible::Focus || e->child() < 0) return;
    if (QAccessibleInterface* i = e->accessibleInterface(); i && i->tableCellInterface())
        gFocusedCell = QPoint(i->tableCellInterface()->rowIndex(), i->tableCellInterface()->columnIndex());
}

// A screen reader asks the table of a page of 64 columns for all its children, then
// reads every cell, and the page goes: another page given, or the view closed. Every
// index of the page hashes apart from every other (Qt keeps the indexes a reader holds
// in a hash of them), the reader is given each cell's own text, and once the page has
// gone the page's cells and the reader's interfaces of them are freed at most
// OptionsRelease::kMostPerStep at a time, none of them left.
TEST_F(OptionsSteps, WhatAScreenReaderReadIsLetGoOfInBoundedSteps)
{
    constexpr int kRows = 500, kColumns = 64;
    rk::OptionsSheet grid;
    grid.rows = kRows;
    grid.columns = kColumns;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            rk::OptionsSheetCell cell;
            cell.row = r;
            cell.column = c;
            cell.text = QString::number(r * kColumns + c);
            grid.cells.push_back(cell);
        }
    QTemporaryDir dir;
    rk::OptionsView::SetReaderForTesting(cannedReader(dir, sheetBytes({grid})));
    const qsizetype cells = qsizetype(kRows) * kColumns;

    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "the view closed" : "another page given");
        // (What views before this one let go of is freed first.)
        ASSERT_TRUE(testsupport::waitFor([] { return rk::OptionsRelease::pending() == 0; }));
        auto view = std::make_unique<rk::OptionsView>();
        view->resize(793, 449);
        view->show();
        const int widgets = int(view->findChildren<QWidget*>().size());
        QSignalSpy shown(view.get(), &rk::OptionsView::pageShown);
        view->showAnswer(answerOf("<table><td>x</table>"));
        ASSERT_TRUE(testsupport::waitFor([&] { return shown.size() == 1; }, std::chrono::seconds(120)));
        // (Off again before the view goes, should the test end early.)
        auto reader = std::make_unique<testsupport::ScreenReaderOn>();
        ASSERT_TRUE(QAccessible::isActive());

        const QAbstractItemModel* m = view->pageView()->model();
        std::unordered_set<size_t> hashes;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) hashes.insert(qHash(m->index(r, c)));
        ASSERT_EQ(qsizetype(hashes.size()), cells);

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view->pageView());
        ASSERT_TRUE(table && table->tableInterface());
        ASSERT_EQ(table->tableInterface()->rowCount(), kRows);
        ASSERT_EQ(table->tableInterface()->columnCount(), kColumns);
        // The children as QTableView numbers them: a (hidden) header row and column first.
        ASSERT_EQ(table->childCount(), (kRows + 1) * (kColumns + 1));
        int children = 0;
        for (int i = 0; i < table->childCount(); ++i) children += table->child(i) != nullptr;
        EXPECT_EQ(children, cells);
        qsizetype read = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                QAccessibleInterface* cell = table->tableInterface()->cellAt(r, c);
                read += cell && cell->text(QAccessible::Name) == QString::number(r * kColumns + c) &&
                        cell->tableCellInterface()->rowIndex() == r &&
                        cell->tableCellInterface()->columnIndex() == c &&
                        table->indexOfChild(cell) == (r + 1) * (kColumns + 1) + c + 1;
            }
        EXPECT_EQ(read, cells);
        // A cell is one interface, however it is asked for.
        EXPECT_EQ(rk::OptionsTableAccessible::cellsAlive(), cells);
        // The reader is told of the current cell as the view numbers the cells.
        if (!closed) {
            QAccessible::installUpdateHandler(noteFocusedCell);
            QApplication::setActiveWindow(view.get());
            view->pageView()->setFocus();
            EXPECT_TRUE(testsupport::waitFor([&] { return view->pageView()->hasFocus(); }));
            view->pageView()->setCurrentIndex(m->index(7, 9));
            QAccessible::installUpdateHandler(nullptr);
            EXPECT_EQ(gFocusedCell, QPoint(7, 9));
            EXPECT_EQ(rk::OptionsTableAccessible::cellsAlive(), cells);
        }

        QAccessibleInterface* last = table->tableInterface()->cellAt(kRows - 1, kColumns - 1);
        const QAccessible::Id lastId = QAccessible::uniqueId(last);
        const qint64 steps = rk::OptionsRelease::steps();
        if (closed) view.reset();
        else view->showPage(QStringLiteral("<p>Another page</p>"));
        // Gone at once for the reader, freed in steps.
        EXPECT_FALSE(QAccessible::accessibleInterface(lastId) && QAccessible::accessibleInterface(lastId)->isValid());
        EXPECT_EQ(rk::OptionsRelease::pending(), 2 * cells);
        ASSERT_TRUE(testsupport::waitFor([] { return rk::OptionsRelease::pending() == 0; }));
        EXPECT_EQ(rk::OptionsTableAccessible::cellsAlive(), 0);
        EXPECT_EQ(QAccessible::accessibleInterface(lastId), nullptr);
        EXPECT_LE(rk::OptionsRelease::mostInOneStep(), rk::OptionsRelease::kMostPerStep);
        EXPECT_GE(rk::OptionsRelease::steps() - steps, 2 * cells / rk::OptionsRelease::kMostPerStep);
        if (!closed) {
            EXPECT_EQ(view->pageView()->model(), nullptr);
            EXPECT_EQ(view->findChildren<QWidget*>().size(), widgets);
            EXPECT_EQ(view->pageView()->accessibleName(), table->text(QAccessible::Name));
        }
        reader.reset();
    }
}

// The program's end ends the reader: a child test process shows the 260,000-attribute
// page, and once its reader runs, ends its event loop as the program's end does; the
// reader is gone by the time the loop has returned.
TEST(OptionsReader, EndsWithTheProgram)
{
    if (qEnvironmentVariableIsEmpty("GLB_OPTIONS_END_CHILD")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLB_OPTIONS_END_CHILD", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OptionsReader.EndsWithTheProgram"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        const QRegularExpressionMatch m = QRegularExpression("reader (\\d+) gone").match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        EXPECT_TRUE(processGone(m.captured(1).toLongLong()));
        return;
    }
    rk::OptionsView::SetReaderForTesting(GLB_STAGE_DIR "/optionsparse");
    rk::OptionsView view;
    view.showAnswer(QString::fromStdString(optionspages::OptionsAnswer(ManyAttributesTable())));
    qint64 pid = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (pid = view.readerPid()) != 0; }));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_EQ(view.readerPid(), 0);
    EXPECT_TRUE(processGone(pid));
    if (processGone(pid)) std::printf("reader %lld gone\n", pid);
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
