// The options chain's plain steps: the request address, the answer's text, the page
// cut from it (table, links, colours, the red pages) and the window's size.
#include "ravenmark/analysis/fncOptions.h"
#include "tests/support/TestSupport.h"
#include <QFile>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using rk::OptionsOutcome;

// ---------------------------------------------------------------- the request

TEST(OptionsRequest, SymbolsGoIntoTheQueryEncodedExceptTheirPlainCharacters)
{
    struct Case { const char* base; QString symbol; const char* url; };
    const Case cases[] = {
        {"http://opt.test", "IBM", "http://opt.test/QuoteTable.asp?TICKER=IBM&ALL=0"},
        {"http://opt.test", "CA:RY", "http://opt.test/QuoteTable.asp?TICKER=CA:RY&ALL=0"},
        {"http://opt.test", "BHP.AX", "http://opt.test/QuoteTable.asp?TICKER=BHP.AX&ALL=0"},
        {"http://opt.test", "^DJI", "http://opt.test/QuoteTable.asp?TICKER=^DJI&ALL=0"},
        {"http://opt.test", "A-B_C~D", "http://opt.test/QuoteTable.asp?TICKER=A-B_C~D&ALL=0"},
        // Nothing in a symbol can end the value or change the address.
        {"http://opt.test", "A&ALL=1", "http://opt.test/QuoteTable.asp?TICKER=A%26ALL%3D1&ALL=0"},
        {"http://opt.test", "X/../Y?Z#W", "http://opt.test/QuoteTable.asp?TICKER=X%2F..%2FY%3FZ%23W&ALL=0"},
        {"http://opt.test", "B F%", "http://opt.test/QuoteTable.asp?TICKER=B%20F%25&ALL=0"},
        {"http://opt.test", QString::fromUtf8("N\xC3\x89"), "http://opt.test/QuoteTable.asp?TICKER=N%C3%89&ALL=0"},
        // The base address keeps its port and path; a trailing "/" is not doubled.
        {"http://127.0.0.1:8123/svc/", "IBM", "http://127.0.0.1:8123/svc/QuoteTable.asp?TICKER=IBM&ALL=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(rk::OptionsRequestUrl(c.base, c.symbol), c.url) << c.symbol.toStdString();
}

TEST(OptionsRequest, TheInstallationsServicesFileGivesTheAddressOrTheMessage)
{
    testsupport::TempInstall install;
    install.setService("QuoteUS", "http://quotes.test");
    rk::OptionsRequest r = rk::OptionsRequestFor(install.folder(), "IBM");
    EXPECT_EQ(r.url, "");
    EXPECT_EQ(r.error, "No address is set for Options in services.ini.");

    install.setService("Options", "http://127.0.0.1:9/");
    r = rk::OptionsRequestFor(install.folder(), "IBM");
    EXPECT_EQ(r.url, "http://127.0.0.1:9/QuoteTable.asp?TICKER=IBM&ALL=0");
    EXPECT_EQ(r.error, "");
}

// ---------------------------------------------------------------- the answer's text

TEST(OptionsAnswer, IsDecodedByItsCharsetElseAsWindows1252)
{
    const QByteArray utf8 = "<p>\xE2\x82\xAC 5</p>";   // the euro sign in UTF-8
    const QByteArray w1252 = "<p>\x80 5 \x93q\x94 \xE9</p>";
    struct Case { QByteArray body; const char* contentType; QString text; };
    const Case cases[] = {
        {utf8, "text/html; charset=utf-8", QString::fromUtf8("<p>\xE2\x82\xAC 5</p>")},
        {utf8, "text/html; Charset=\"UTF-8\"", QString::fromUtf8("<p>\xE2\x82\xAC 5</p>")},
        {w1252, "text/html", QString::fromUtf8("<p>\xE2\x82\xAC 5 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9</p>")},
        {w1252, "", QString::fromUtf8("<p>\xE2\x82\xAC 5 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9</p>")},
        // Latin-1 is read as browsers read it, and a name nobody knows as the default.
        {w1252, "text/html; charset=ISO-8859-1", QString::fromUtf8("<p>\xE2\x82\xAC 5 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9</p>")},
        {w1252, "text/html; charset=x-made-up", QString::fromUtf8("<p>\xE2\x82\xAC 5 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9</p>")},
        // A <meta> tag when the header names none; the header wins over it.
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\xC3\xA9", "text/html",
         QString::fromUtf8("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\xC3\xA9")},
        {"<meta charset=utf-8>\xC3\xA9", "text/html; charset=windows-1252",
         QString::fromUtf8("<meta charset=utf-8>\xC3\x83\xC2\xA9")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::DecodeOptionsAnswer(c.body, c.contentType), c.text) << c.contentType;
}

// ---------------------------------------------------------------- the page

const QString kWrapStart = QStringLiteral("<html><body>\r\n");
const QString kWrapEnd = QStringLiteral("</body></html>");
const QString kStart = QStringLiteral("<!--Start Options Table-->");
const QString kEnd = QStringLiteral("<!--End Options Table-->");

QString link(const QString& ticker)
{
    return QStringLiteral("<A HREF=\"SimpleQuote.asp?ticker=%1\">%1</A>").arg(ticker);
}

TEST(OptionsPage, TheTableIsCutOutWithItsQuoteLinksAndBlueGone)
{
    // Links and colours outside the markers are not in the page at all.
    const QString answer =
        "<HTML><BODY>" + link("OUT") + "<FONT COLOR=#4D4DFF>head</FONT>" + kStart +
        "<TABLE><TR><TD>" + link("IBMAX") + "</TD><TD><FONT COLOR=#4D4DFF>100</FONT></TD></TR>\r\n"
        "<TR><TD>" + link("IBMBX") + "</TD><TD><FONT COLOR=#4D4DFF>105</FONT></TD></TR>\r\n"
        "<TR><TD>" + link("IBMCX") + "</TD><TD><FONT COLOR=#4D4DFF>110</FONT><FONT COLOR=#4D4DFF>!</FONT></TD></TR>"
        // Other links, and the texts in another case, stay.
        "<TR><TD><A HREF=\"Chart.asp?ticker=IBM\">chart</A><a href=\"SimpleQuote.asp?ticker=x\">x</a>"
        "<FONT color=#4d4dff>low</FONT></TD></TR></TABLE>" +
        kEnd + link("AFTER") + kEnd + "</BODY></HTML>";
    const rk::OptionsPage page = rk::OptionsPageFor(answer);
    EXPECT_EQ(page.outcome, OptionsOutcome::Table);
    EXPECT_EQ(page.html,
              kWrapStart +
                  "<TABLE><TR><TD>IBMAX</A></TD><TD><FONT COLOR=darkblue>100</FONT></TD></TR>\r\n"
                  "<TR><TD>IBMBX</A></TD><TD><FONT COLOR=darkblue>105</FONT></TD></TR>\r\n"
                  "<TR><TD>IBMCX</A></TD><TD><FONT COLOR=darkblue>110</FONT><FONT COLOR=darkblue>!</FONT></TD></TR>"
                  "<TR><TD><A HREF=\"Chart.asp?ticker=IBM\">chart</A><a href=\"SimpleQuote.asp?ticker=x\">x</a>"
                  "<FONT color=#4d4dff>low</FONT></TD></TR></TABLE>" +
                  kWrapEnd);
}

TEST(OptionsPage, ServiceTextsAndMissingPartsGiveTheirPages)
{
    const QString table = kStart + "<TABLE><TR><TD>1</TD></TR></TABLE>" + kEnd;
    struct Case { const char* name; QString answer; OptionsOutcome outcome; QString shown; };
    const Case cases[] = {
        {"no options", "<P>No option found for the symbol NOOPT.</P>", OptionsOutcome::NoOptions,
         "No options found for this symbol!"},
        {"unknown symbol", "<P>Symbol not found</P>", OptionsOutcome::SymbolNotFound, "Symbol not found!"},
        {"both, the unknown symbol wins", "Symbol not found. No option found for the symbol.",
         OptionsOutcome::SymbolNotFound, "Symbol not found!"},
        {"a service text beside a table", table + "No option found for the symbol", OptionsOutcome::NoOptions,
         "No options found for this symbol!"},
        {"the texts are matched in their case", "symbol not found" + table, OptionsOutcome::Table, ""},
        {"no start marker", "<TABLE>" + kEnd, OptionsOutcome::Unreadable, "The options table could not be read!"},
        {"no end marker", kStart + "<TABLE>", OptionsOutcome::Unreadable, "The options table could not be read!"},
        {"the end before the start", kEnd + "<TABLE>" + kStart, OptionsOutcome::Unreadable,
         "The options table could not be read!"},
        {"a page without either", "<HTML><BODY>Down for maintenance</BODY></HTML>", OptionsOutcome::Unreadable,
         "The options table could not be read!"},
        {"empty", "", OptionsOutcome::NoAnswer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rk::OptionsPage page = rk::OptionsPageFor(c.answer);
        EXPECT_EQ(page.outcome, c.outcome);
        if (c.outcome == OptionsOutcome::Table) {
            EXPECT_EQ(page.html, kWrapStart + "<TABLE><TR><TD>1</TD></TR></TABLE>" + kWrapEnd);
        } else if (c.outcome == OptionsOutcome::NoAnswer) {
            EXPECT_EQ(page.html, "");
        } else {
            EXPECT_EQ(page.html, "<html><body text=red><br><br><br><br><br><br><center><font color=red>" + c.shown +
                                     "</font></center></body></html>");
        }
    }
}

TEST(OptionsPage, LinkRemovalCases)
{
    const QString open = QStringLiteral("<A HREF=\"SimpleQuote.asp?ticker=");
    struct Case { const char* name; QString in; QString out; };
    const Case cases[] = {
        {"none", "<TD>1</TD>", "<TD>1</TD>"},
        {"the opening through its \">\"", "a" + open + "X\" TARGET=_top>X</A>b", "aX</A>b"},
        {"side by side", open + "X\">" + open + "Y\">XY", "XY"},
        // An unclosed opening ends the removal: it and the rest stay as they are.
        {"an unclosed last link", link("A") + "|" + open + "B\" TARGET=_top", "A</A>|" + open + "B\" TARGET=_top"},
        {"unclosed, with openings after it", link("A") + open + "B" + open + "C", "A</A>" + open + "B" + open + "C"},
        // A removal that joins an opening: removed as a search from the start would.
        {"an opening joined by a removal", "<A HR" + open + "Q\">EF=\"SimpleQuote.asp?ticker=R\">R</A>", "R</A>"},
        {"joined twice over", "<A H<A HR" + open + "Q\">EF=\"SimpleQuote.asp?ticker=S\">" + "REF=\"SimpleQuote.asp?ticker=T\">T",
         "T"},
        {"joined, then unclosed", "<A HR" + open + "Q\">EF=\"SimpleQuote.asp?ticker=R", "<A HREF=\"SimpleQuote.asp?ticker=R"},
    };
    for (const Case& c : cases) EXPECT_EQ(rk::RemoveQuoteLinks(c.in), c.out) << c.name;
}

// The removal as the search from the start does it, one opening at a time.
QString removeBySearchingFromTheStart(QString s)
{
    const QString open = QStringLiteral("<A HREF=\"SimpleQuote.asp?ticker=");
    for (qsizetype at = s.indexOf(open); at >= 0; at = s.indexOf(open)) {
        const qsizetype close = s.indexOf(u'>', at);
        if (close < 0) break;
        s.remove(at, close - at + 1);
    }
    return s;
}

TEST(OptionsPage, LinkRemovalGivesWhatTheSearchFromTheStartGives)
{
    // Texts made of pieces of openings, whole openings, ">" and other text.
    const QStringList pieces = {"<A HREF=\"SimpleQuote.asp?ticker=", "<A HR", "EF=\"SimpleQuote.asp?ticker=", "<A",
                                " HREF=\"Simple", "Quote.asp?ticker=", ">", "x", "<", "\">", "</A>", "<A HREF="};
    QRandomGenerator rng(27);
    for (int n = 0; n < 5000; ++n) {
        QString s;
        const int len = int(rng.bounded(1, 14));
        for (int i = 0; i < len; ++i) s += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        ASSERT_EQ(rk::RemoveQuoteLinks(s), removeBySearchingFromTheStart(s)) << s.toStdString();
    }
}

TEST(OptionsPage, EveryServiceBlueIsReplaced)
{
    EXPECT_EQ(rk::ReplaceServiceColour("COLOR=#4D4DFFCOLOR=#4D4DFF COLOR=#4D4DFF"),
              "COLOR=darkblueCOLOR=darkblue COLOR=darkblue");
    EXPECT_EQ(rk::ReplaceServiceColour("COLOR=COLOR=#4D4DFF#4D4DFF"), "COLOR=COLOR=darkblue#4D4DFF");
    EXPECT_EQ(rk::ReplaceServiceColour("COLOR=#4D4DFE color=#4D4DFF"), "COLOR=#4D4DFE color=#4D4DFF");
}

// ---------------------------------------------------------------- the bounds of the layout

QString nestedTables(int depth)
{
    return QString("<TABLE><TR><TD>").repeated(depth) + "x" + QString("</TD></TR></TABLE>").repeated(depth);
}

TEST(OptionsBounds, MarkupPastABoundIsNamedByTheBound)
{
    using rk::MarkupExcess;
    const qsizetype word = rk::kMostWordChars;
    struct Case { const char* name; QString html; MarkupExcess excess; };
    const Case cases[] = {
        {"a flat table", "<TABLE><TR><TD>1</TD><TD>2</TD></TR></TABLE>", MarkupExcess::None},
        {"tables four deep", nestedTables(4), MarkupExcess::None},
        {"tables five deep", nestedTables(5), MarkupExcess::TableDepth},
        {"ten thousand tables deep", nestedTables(10000), MarkupExcess::TableDepth},
        {"many tables one after the other", nestedTables(2).repeated(1000), MarkupExcess::None},
        {"tables in a comment", "<!--" + nestedTables(9) + "-->", MarkupExcess::None},
        {"a table closed in its case", "<table></TABLE>" + nestedTables(4), MarkupExcess::None},
        {"as many elements as allowed", QString("<b></b>").repeated(rk::kMostElements), MarkupExcess::None},
        {"one element more", QString("<b></b>").repeated(rk::kMostElements + 1), MarkupExcess::Elements},
        {"the longest word", "<TD>" + QString(word, 'A') + "</TD>", MarkupExcess::None},
        {"a word too long", "<TD>" + QString(word + 1, 'A') + "</TD>", MarkupExcess::Word},
        {"a word through inline tags", QString("AAAA<B>A</B>").repeated(word / 5 + 1), MarkupExcess::Word},
        {"a word of entities", QString("&nbsp;").repeated(word + 1), MarkupExcess::Word},
        {"words between blanks", QString(word, 'A') + " " + QString(word, 'A'), MarkupExcess::None},
        {"words between cells", QString("<TD>" + QString(word, 'A')).repeated(3), MarkupExcess::None},
        {"words between lines", QString(word, 'A') + "<BR>" + QString(word, 'A'), MarkupExcess::None},
        {"a long attribute is no text", "<TD TITLE=\"" + QString(3 * word, 'A') + " > \">1</TD>", MarkupExcess::None},
        {"a 1.9 MB cell without blanks", "<TABLE><TR><TD>" + QString(1900 * 1024, 'A') + "</TD></TR></TABLE>",
         MarkupExcess::Word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rk::OptionsMarkupExcess(c.html), c.excess);
    }
}

// How deep the text view's own reader nests the tables of a page.
int readerTableDepth(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    std::function<int(QTextFrame*)> depth = [&](QTextFrame* f) {
        int most = 0;
        for (QTextFrame* child : f->childFrames()) most = std::max(most, depth(child));
        return most + (qobject_cast<QTextTable*>(f) ? 1 : 0);
    };
    return depth(doc.rootFrame());
}

TEST(OptionsBounds, TagsAreReadAsTheTextViewReadsThem)
{
    using rk::MarkupExcess;
    const QString row = "<tr><td>";
    const auto deep = [&](const QString& open, int depth) { return QString(open + row).repeated(depth) + "x"; };
    struct Case { const char* name; QString html; MarkupExcess excess; int readerDepth; };
    const Case cases[] = {
        {"blanks after the opening", deep("< table>", 5), MarkupExcess::TableDepth, 5},
        {"blanks of every kind", deep("<\n\t\u3000TaBlE\n>", 5), MarkupExcess::TableDepth, 5},
        {"blanks all around", deep("< \t table\f>< tr >< td >", 5), MarkupExcess::TableDepth, 5},
        {"a name in double quotes", deep("<\"table\">", 5), MarkupExcess::TableDepth, 5},
        {"a name in single quotes", deep("<'TABLE'>", 5), MarkupExcess::TableDepth, 5},
        {"a name through entities", deep("<t&#97;ble>", 3) + deep("<&#x74;ABLE>", 2), MarkupExcess::TableDepth, 5},
        {"a cell outside a table opens one", "<td>" + nestedTables(4), MarkupExcess::TableDepth, 5},
        {"a row outside a table opens one", "<tr><td>" + nestedTables(4), MarkupExcess::TableDepth, 5},
        {"a quote within a value is a character", "<p title=a\">" + deep("<table>", 5) + "\">",
         MarkupExcess::TableDepth, 5},
        {"a declaration ends at its first >", "<!x \">" + deep("<table>", 5) + "\">", MarkupExcess::TableDepth, 5},
        {"a blank after </ closes nothing", QString("<table><tr><td>x</ table>").repeated(5),
         MarkupExcess::TableDepth, 5},
        {"a quoted closing name closes", QString("<table><tr><td>x</\" table \">").repeated(9), MarkupExcess::None, 1},
        {"a table closed at once holds nothing", QString("<table/><table x=y />").repeated(9) + nestedTables(4),
         MarkupExcess::None, 4},
        {"a tag in a quoted value is none", deep("<table title=\"<table><table>\">", 4), MarkupExcess::None, 4},
        {"a comment after blanks", "< !--" + deep("<table>", 9) + "-->", MarkupExcess::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rk::OptionsMarkupExcess(c.html), c.excess);
        EXPECT_EQ(readerTableDepth(c.html), c.readerDepth);
    }
    // Elements opened after blanks count; an "&" whose name the reader does not take
    // stands as its characters.
    const qsizetype most = rk::kMostElements;
    EXPECT_EQ(rk::OptionsMarkupExcess(QString("< b>").repeated(most)), MarkupExcess::None);
    EXPECT_EQ(rk::OptionsMarkupExcess(QString("< b>").repeated(most + 1)), MarkupExcess::Elements);
    EXPECT_EQ(rk::OptionsMarkupExcess(QString("&abcdefgh;").repeated(rk::kMostWordChars / 10 + 1)),
              MarkupExcess::Word);
    EXPECT_EQ(rk::OptionsMarkupExcess(QString("&#0000065;").repeated(rk::kMostWordChars)), MarkupExcess::None);
}

TEST(OptionsBounds, ATablePastABoundIsNotShownAndTheMessageSaysWhy)
{
    const QString start = rk::kTableStart, end = rk::kTableEnd;
    struct Case { QString table; QString message; };
    const Case cases[] = {
        {nestedTables(1000), "Unable to access options quotes.  The options page that came nests tables more than 4 "
                             "deep, more than this window shows."},
        {QString("<B>1</B> ").repeated(rk::kMostElements + 1),
         "Unable to access options quotes.  The options page that came holds more than 200,000 elements, more than "
         "this window shows."},
        {"<TD>" + QString(rk::kMostWordChars + 1, 'A'),
         "Unable to access options quotes.  The options page that came holds a word longer than 2,000 characters, "
         "more than this window shows."},
    };
    for (const Case& c : cases) {
        const rk::OptionsPage page = rk::OptionsPageWithinBounds("<HTML>" + start + c.table + end + "</HTML>");
        EXPECT_EQ(page.outcome, OptionsOutcome::PastBounds);
        EXPECT_EQ(page.html, "");
        EXPECT_EQ(page.message, c.message);
    }
    // Within the bounds, the page is the page; so are the red pages.
    const QString flat = "<HTML>" + start + nestedTables(2) + end + "</HTML>";
    EXPECT_EQ(rk::OptionsPageWithinBounds(flat).html, rk::OptionsPageFor(flat).html);
    EXPECT_EQ(rk::OptionsPageWithinBounds("Symbol not found" + nestedTables(9)).outcome, OptionsOutcome::SymbolNotFound);
    EXPECT_EQ(rk::OptionsGivenUpMessage(10), "Unable to access options quotes.  The options page that came could not "
                                             "be laid out within 10 seconds.");
}

// ---------------------------------------------------------------- the window's size

TEST(OptionsLayout, A640By480ScreenGetsTheSmallLayoutEveryOtherTheLarge)
{
    struct Case { QSize screen; QSize window; QSize browser; };
    const Case cases[] = {
        {{9600, 7200}, {9345, 6630}, {9135, 6255}},      // 640 x 480
        {{12000, 9000}, {12000, 7170}, {11895, 6735}},   // 800 x 600
        {{15360, 11520}, {12000, 7170}, {11895, 6735}},  // 1024 x 768
        {{19200, 15360}, {12000, 7170}, {11895, 6735}},  // 1280 x 1024
        {{9600, 7215}, {12000, 7170}, {11895, 6735}},    // only exactly 640 x 480
        {{7200, 9600}, {12000, 7170}, {11895, 6735}},
    };
    for (const Case& c : cases) {
        const rk::OptionsLayout l = rk::OptionsLayoutFor(c.screen);
        EXPECT_EQ(l.window, c.window) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(l.browser, c.browser) << c.screen.width() << "x" << c.screen.height();
    }
}

} // namespace
