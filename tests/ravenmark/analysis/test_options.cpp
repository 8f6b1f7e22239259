// The options chain's plain steps: the request address, the answer's text, the page
// cut from it (table, links, colours, the red pages) and the window's size.
#include "ravenmark/analysis/fncOptions.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include "tests/ravenmark/analysis/OptionsPages.h"
#include "tests/support/TestSupport.h"
#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using rk::OptionsOutcome;

// The tree as markup-like text, for cases that read at a glance: a table with its
// rows and cells and their attributes, a text in <font color>, <b> and <i> as it is
// formatted, <br> for a line break. The text stands as read (not escaped).
void attribute(QString& out, const char* key, const QString& value)
{
    if (!value.isEmpty()) out += QStringLiteral(" %1=\"%2\"").arg(QLatin1StringView(key), value);
}
QString alignName(rk::OptionsAlign a)
{
    const char* const names[] = {"", "left", "center", "right", "justify"};
    return QString::fromLatin1(names[int(a)]);
}
QString valignName(rk::OptionsVAlign a)
{
    const char* const names[] = {"", "top", "middle", "bottom"};
    return QString::fromLatin1(names[int(a)]);
}
void print(QString& out, const std::vector<rk::OptionsNode>& items)
{
    using Kind = rk::OptionsNode::Kind;
    for (const rk::OptionsNode& item : items) {
        if (item.kind == Kind::Break) {
            out += "<br>";
        } else if (item.kind == Kind::Text) {
            QString text = item.text;
            if (item.italic) text = "<i>" + text + "</i>";
            if (item.bold) text = "<b>" + text + "</b>";
            if (!item.colour.isEmpty()) text = "<font color=\"" + item.colour + "\">" + text + "</font>";
            out += text;
        } else if (item.kind == Kind::Table) {
            out += "<table";
            if (item.border >= 0) attribute(out, "border", QString::number(item.border));
            if (item.padding >= 0) attribute(out, "cellpadding", QString::number(item.padding));
            if (item.spacing >= 0) attribute(out, "cellspacing", QString::number(item.spacing));
            attribute(out, "bgcolor", item.colour);
            attribute(out, "align", alignName(item.align));
            out += ">";
            for (const rk::OptionsNode& row : item.children) {
                out += "<tr>";
                for (const rk::OptionsNode& cell : row.children) {
                    const QString tag = cell.header ? "th" : "td";
                    out += "<" + tag;
                    if (cell.colspan > 1) attribute(out, "colspan", QString::number(cell.colspan));
                    if (cell.rowspan > 1) attribute(out, "rowspan", QString::number(cell.rowspan));
                    attribute(out, "align", alignName(cell.align));
                    attribute(out, "valign", valignName(cell.valign));
                    attribute(out, "bgcolor", cell.colour);
                    out += ">";
                    print(out, cell.children);
                    out += "</" + tag + ">";
                }
                out += "</tr>";
            }
            out += "</table>";
        }
    }
}
QString printed(const rk::OptionsTree& tree)
{
    QString out;
    print(out, tree.body);
    return out;
}
// The tree of a table's markup, printed.
QString treeOf(const QString& table) { return printed(rk::ReadOptionsTree(table)); }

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
    EXPECT_EQ(rk::OptionsAnswerOutcome(answer), OptionsOutcome::Table);
    bool found = false;
    const QString section = rk::OptionsTableSection(answer, &found);
    EXPECT_TRUE(found);
    // The table's tree: no link at all (their texts stay), the blue in dark blue where
    // the service wrote "COLOR=#4D4DFF", another spelling of it as it came.
    EXPECT_EQ(treeOf(section), "<table><tr><td>IBMAX</td><td><font color=\"darkblue\">100</font></td></tr>"
                               "<tr><td>IBMBX</td><td><font color=\"darkblue\">105</font></td></tr>"
                               "<tr><td>IBMCX</td><td><font color=\"darkblue\">110!</font></td></tr>"
                               "<tr><td>chartx<font color=\"#4d4dff\">low</font></td></tr></table>");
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
        const OptionsOutcome outcome = rk::OptionsAnswerOutcome(c.answer);
        EXPECT_EQ(outcome, c.outcome);
        bool found = false;
        if (c.outcome == OptionsOutcome::Table)
            EXPECT_EQ(treeOf(rk::OptionsTableSection(c.answer, &found)), "<table><tr><td>1</td></tr></table>");
        if (c.outcome == OptionsOutcome::Table || c.outcome == OptionsOutcome::NoAnswer) {
            EXPECT_EQ(rk::OptionsRedPageFor(outcome), "");
        } else {
            EXPECT_EQ(rk::OptionsRedPageFor(outcome),
                      "<html><body text=red><br><br><br><br><br><br><center><font color=red>" + c.shown +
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

// ---------------------------------------------------------------- the tree


// The text of every cell of the sheets, one after another, parted by line ends.
QString sheetsText(const std::vector<rk::OptionsSheet>& sheets)
{
    QStringList texts;
    for (const rk::OptionsSheet& s : sheets)
        for (const rk::OptionsSheetCell& c : s.cells) texts << c.text;
    return texts.join('\n');
}

// The longest word of a text in code points (characters between blanks, tabs and line
// ends; a no-break space is none; a character beyond the first plane is one).
qsizetype longestWord(const QString& text)
{
    qsizetype most = 0, word = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
        word = c == u' ' || c == u'\n' || c == u'\t' ? 0 : word + 1;
        most = std::max(most, word);
    }
    return most;
}

TEST(OptionsTree, KeepsWhatATableOfQuotesNeedsAndNothingElse)
{
    struct Case { const char* name; QString in; QString out; };
    const Case cases[] = {
        {"a table", "<TABLE BORDER=1 CELLPADDING=3 CELLSPACING=0><TR><TH COLSPAN=2>Calls</TH></TR>"
                    "<TR><TD ALIGN=RIGHT VALIGN=top>1.50</TD><TD BGCOLOR=#DDDDDD>2</TD></TR></TABLE>",
         "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\"><tr><th colspan=\"2\">Calls</th></tr>"
         "<tr><td align=\"right\" valign=\"top\">1.50</td><td bgcolor=\"#dddddd\">2</td></tr></table>"},
        {"bold, italic and colours", "<B>b</B> <I>i</I> <FONT COLOR=darkblue FACE=Arial SIZE=7><B>100</B></FONT>",
         "<b>b</b> <i>i</i> <font color=\"darkblue\"><b>100</b></font>"},
        {"a row's colour and alignment go to its cells", "<table><tr bgcolor=Red align=center><td>1<td bgcolor=white>2",
         "<table><tr><td align=\"center\" bgcolor=\"red\">1</td><td align=\"center\" bgcolor=\"white\">2</td></tr></table>"},
        {"colours and alignments past the fixed ones are left out",
         "<table bgcolor=\"url(x)\" align=middle><tr><td bgcolor=#12345 align=\"left;x\" valign=baseline>"
         "<font color=\"red;background:url(y)\">1</font></table>",
         "<table><tr><td>1</td></tr></table>"},
        {"links, spans, styles and pictures are unwrapped or left out",
         "<style>td{font-size:90px}</style><A HREF=\"Chart.asp\" STYLE=\"x\">chart</A> <SPAN STYLE=\"color:red\">s</SPAN>"
         "<IMG SRC=\"x.png\"><SCRIPT>document.write('<table>')</SCRIPT><!-- <table> --><NOBR>a b</NOBR>",
         "chart sa b"},
        {"entities are text", "&lt;b&gt; &amp;amp; \"q\" &nbsp;x", "<b> &amp; \"q\" \u00A0x"},
        {"blanks run together", "  a \r\n\t b  <br>  c  ", "a b <br>c "},
        {"paragraphs end lines", "<P>one</P><P>two</P><DIV>three<BR>four</DIV>", "one<br>two<br>three<br>four"},
        {"spans are capped", "<table><tr><td colspan=65535 rowspan=0>x</td></tr></table>",
         "<table><tr><td colspan=\"16\">x</td></tr></table>"},
        {"a stray cell gets a row and a table", "<td>x</td>", "<table><tr><td>x</td></tr></table>"},
        {"a stray row gets a table", "<tr><td>x</td></tr>", "<table><tr><td>x</td></tr></table>"},
        {"text in a row gets a cell", "<table><tr>a<td>b</td></tr></table>", "<table><tr><td>a</td><td>b</td></tr></table>"},
        {"a table in a table's one cell is that table", "<table border=4><tr><td><table><tr><td>1<td>2</table></table>",
         "<table><tr><td>1</td><td>2</td></tr></table>"},
        {"six tables, each in the cell of the one before", QString("<table><td>").repeated(6) + "x",
         "<table><tr><td>x</td></tr></table>"},
        {"tables nested past the bound are unwrapped onto lines", QString("<table><tr><td>a").repeated(6) + "x",
         QString("<table><tr><td>a").repeated(4) + "<br>a<br>ax" + QString("</td></tr></table>").repeated(4)},
        {"the head and the title are left out", "<html><head><title>t</title></head><body>x</body></html>", "x"},
        {"a start tag's thousand attributes are left out",
         QString::fromStdString(optionspages::ManyAttributesTable(1000)), "<table><tr><td>x</td></tr></table>"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(treeOf(c.in), c.out);
    }
}

// The nesting of the tree's tables, the most columns any of them takes (by the
// placement of its cells) and its cells, through every table.
struct Shape {
    int depth = 0;
    int columns = 0;
    qsizetype cells = 0;
};
int shapeOf(const std::vector<rk::OptionsNode>& items, Shape& shape)
{
    int most = 0;
    for (const rk::OptionsNode& item : items) {
        if (item.kind != rk::OptionsNode::Kind::Table) continue;
        int inner = 0;
        for (const rk::OptionsNode& row : item.children)
            for (const rk::OptionsNode& cell : row.children) {
                ++shape.cells;
                shape.columns = std::max(shape.columns, cell.column + cell.colspan);
                inner = std::max(inner, shapeOf(cell.children, shape));
            }
        most = std::max(most, inner + 1);
    }
    return most;
}

// Cells without a row, huge spans and tables nested in lone cells: each tree is
// within the bounds, one flat table (or as its bounds allow).
TEST(OptionsTree, HostilePagesAreReadWithinTheBounds)
{
    const QString head = "<table><tr><td>x";
    struct Case { const char* name; QString in; int depth; int columns; qsizetype cells; };
    const Case cases[] = {
        // Cells without a row after </tr>, <p>, </tbody>, </ul>: one table, its rows
        // at most kMostColumns wide, the cells past them left out.
        {"10,000 cells after </tr>", head + QString("</tr><td>x").repeated(10000), 1, rk::kMostColumns, 65},
        {"1,000 cells after </tr>", head + QString("</tr><td>x").repeated(1000), 1, rk::kMostColumns, 65},
        {"18 cells after </tr>", head + QString("</tr><td>x").repeated(18), 1, 18, 19},
        {"1,000 cells after <p>", head + QString("<p><td>x").repeated(1000), 1, rk::kMostColumns, 64},
        {"1,000 cells after </tbody>", head + QString("</tbody><td>x").repeated(1000), 1, rk::kMostColumns, 64},
        {"1,000 cells after </ul>", head + QString("</ul><td>x").repeated(1000), 1, rk::kMostColumns, 64},
        // Six tables, each in the cell of the one before: one level.
        {"six <table><td>", QString("<table><td>").repeated(6) + "x", 1, 1, 1},
        {"100 <table><td>", QString("<table><td>").repeated(100) + "x", 1, 1, 1},
        {"nested tables with text beside", QString("<table><tr><td>a").repeated(9) + "x", rk::kMostTableDepth, 1, 4},
        {"100 rows of <td colspan=65535>", QString("<tr><td colspan=65535>x</td></tr>").repeated(100), 1, 16, 100},
        // 64 cells of each first row, then every column taken until the spans end.
        {"rows spanning every column", QString("<tr>" + QString("<td rowspan=65535>x").repeated(70)).repeated(20), 1,
         rk::kMostColumns, 2 * 64},
        {"tables 4x4x4x60 deep with colspan=16",
         QString::fromStdString(optionspages::NestedLevels({4, 4, 4, 60}, " colspan=16")), 4, rk::kMostColumns,
         4 + 16 + 64 + 64 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rk::OptionsTree tree = rk::ReadOptionsTree(c.in);
        EXPECT_EQ(tree.excess, rk::MarkupExcess::None);
        Shape shape;
        shape.depth = shapeOf(tree.body, shape);
        EXPECT_EQ(shape.depth, c.depth);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_EQ(shape.cells, c.cells);
    }
}

TEST(OptionsTree, LongWordsAreBrokenAndNobrIsLeftOut)
{
    const qsizetype most = rk::kMostWordChars;
    struct Case { const char* name; QString in; qsizetype chars; };
    const Case cases[] = {
        {"<nobr> around 1.9 MB of \"ab \"", "<table><tr><td><nobr>" + QString("ab ").repeated(1900 * 1024 / 3) +
                                               "</nobr></td></tr></table>", 1900 * 1024 / 3 * 2},
        {"a 1.9 MB cell without blanks", "<table><tr><td>" + QString(1900 * 1024, '9') + "</td></tr></table>",
         1900 * 1024},
        {"a word through inline tags", QString("AAAA<B>A</B>").repeated(most), 5 * most},
        {"a word of entities", QString("&nbsp;").repeated(most * 3), 3 * most},
        {"the longest word", QString(most, 'A'), most},
        {"a character beyond the first plane, then 2,500 x", "<table><tr><td>&#x1F60F;" + QString(2500, 'x'),
         2 + 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = sheetsText(rk::OptionsSheetsFor(rk::ReadOptionsTree(c.in)));
        EXPECT_FALSE(text.contains("nobr", Qt::CaseInsensitive));
        EXPECT_LE(longestWord(text), most);
        // Every character is kept.
        QString kept = text;
        kept.remove(' ').remove('\n').remove('\t');
        EXPECT_EQ(kept.size(), c.chars);
    }
    EXPECT_EQ(treeOf(QString(most, 'A') + "B"), QString(most, 'A') + " B");
    // A word is counted in code points: the character beyond the first plane (two
    // UTF-16 units) is one of its 2,000, and is never split.
    const QString smirk = QString::fromUcs4(U"\U0001F60F");
    EXPECT_EQ(treeOf("<table><tr><td>&#x1F60F;" + QString(2500, 'x')),
              "<table><tr><td>" + smirk + QString(most - 1, 'x') + " " + QString(2500 - (most - 1), 'x') +
                  "</td></tr></table>");
}

TEST(OptionsTree, APagePastABoundIsRefusedWithWhy)
{
    struct Case { const char* name; QString in; rk::MarkupExcess excess; const char* message; };
    const Case cases[] = {
        {"elements", QString("<b>1</b><i>2</i>").repeated(rk::kMostElements / 2 + 1), rk::MarkupExcess::Elements,
         "Unable to access options quotes.  The options page that came holds more than 300,000 elements, more than "
         "this window shows."},
        {"table cells", "<table>" + QString("<tr>" + QString("<td>").repeated(64)).repeated(4000), rk::MarkupExcess::Cells,
         "Unable to access options quotes.  The options page that came holds tables of more than 250,000 cells, more "
         "than this window shows."},
        {"100,000 nested elements", QString("<div>").repeated(100000) + "x", rk::MarkupExcess::Nesting,
         "Unable to access options quotes.  The options page that came nests its markup more than 256 deep, more than "
         "this window shows."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rk::OptionsTree tree = rk::ReadOptionsTree(c.in);
        EXPECT_EQ(tree.excess, c.excess);
        EXPECT_TRUE(tree.body.empty());
        // The reader hands the window the excess and no sheet; the window says why.
        rk::MarkupExcess excess = rk::MarkupExcess::None;
        std::vector<rk::OptionsSheet> sheets(1);
        ASSERT_TRUE(rk::ReadOptionsSheets(rk::WriteOptionsSheets(tree), &excess, &sheets));
        EXPECT_EQ(excess, c.excess);
        EXPECT_TRUE(sheets.empty());
        EXPECT_EQ(rk::OptionsExcessMessage(excess), c.message);
    }
    // Just within: the page.
    EXPECT_EQ(rk::ReadOptionsTree(QString("<div>").repeated(rk::kMostMarkupDepth - 3) + "x").excess,
              rk::MarkupExcess::None);
    EXPECT_EQ(rk::OptionsExcessMessage(rk::MarkupExcess::None), "");
    EXPECT_EQ(rk::OptionsGivenUpMessage(10), "Unable to access options quotes.  The options page that came could not "
                                             "be laid out within 10 seconds.");
}

// A row without a cell is left out, however many come; every row counts against the
// cells of its table where it is made.
TEST(OptionsTree, RowsWithoutACellAreLeftOutAndEveryRowCountsAgainstTheCells)
{
    const QString wide = QString::fromStdString(optionspages::WideRow());
    struct Case { const char* name; QString in; rk::MarkupExcess excess; int rows; int columns; };
    const Case cases[] = {
        {"a row of 64 cells, then <tr> 1,700 times", wide + QString("<tr>").repeated(1700), rk::MarkupExcess::None, 1, 64},
        {"a row of 64 cells, then <tr> 280,000 times", wide + QString("<tr>").repeated(280000), rk::MarkupExcess::None,
         1, 64},
        {"<tr></tr> and a line end 150,000 times", QString("<tr></tr>\n").repeated(150000), rk::MarkupExcess::None, 0, 0},
        {"a row of 64 cells, then 3,906 rows of one", wide + QString("<tr><td>y").repeated(3906), rk::MarkupExcess::Cells,
         0, 0},
        {"a row of 64 cells, then 3,905 rows of one", wide + QString("<tr><td>y").repeated(3905), rk::MarkupExcess::None,
         3906, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rk::OptionsTree tree = rk::ReadOptionsTree(c.in);
        EXPECT_EQ(tree.excess, c.excess);
        if (tree.excess == rk::MarkupExcess::None) EXPECT_LE(tree.tableCells, rk::kMostTableCells);
        const std::vector<rk::OptionsSheet> sheets = rk::OptionsSheetsFor(tree);
        int rows = 0, columns = 0;
        for (const rk::OptionsSheet& s : sheets) {
            EXPECT_FALSE(s.lines);
            rows += s.rows;
            columns = std::max(columns, s.columns);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
    }
}

// Control characters (C0, DEL, C1) and invisible format characters (by code point,
// beyond the first plane too) are left out of the text: none can turn, join or hide
// the text around it. Line and paragraph separators are blanks.
TEST(OptionsTree, ControlAndFormatCharactersAreLeftOut)
{
    struct Case { const char* name; QString in; QString text; };
    const Case cases[] = {
        {"a right-to-left override", "IBM &#x202E;C 05naJ", "IBM C 05naJ"},
        {"an override before a number", "&#x202E;00.21", "00.21"},
        {"embeddings and overrides", "a&#x202A;b&#x202B;c&#x202C;d&#x202D;e", "abcde"},
        {"isolates", "a&#x2066;b&#x2067;c&#x2068;d&#x2069;e", "abcde"},
        {"DEL", "a&#x7F;b" + QString(QChar(0x7F)) + "c", "abc"},
        {"C1", "a" + QString(QChar(0x80)) + "b" + QString(QChar(0x85)) + "c" + QString(QChar(0x9F)) + "d", "abcd"},
        {"C0", "a&#x1;b&#x8;c", "abc"},
        // A right-to-left mark would show "100 200" as "200 100".
        {"a right-to-left mark", "&#x200F;100 200", "100 200"},
        {"a left-to-right mark", "a&#x200E;b", "ab"},
        {"an Arabic letter mark", "1&#x061C;2", "12"},
        {"zero-width space, joiner, non-joiner, word joiner", "a&#x200B;b&#x200C;c&#x200D;d&#x2060;e", "abcde"},
        {"a soft hyphen", "12&#xAD;50", "1250"},
        {"a byte-order mark", "&#xFEFF;x", "x"},
        {"a tag character, beyond the first plane", "a&#xE0041;b&#xE007F;c", "abc"},
        {"a letter beyond the first plane stays", "a&#x1D400;b", QString("a") + QChar(0xD835) + QChar(0xDC00) + "b"},
        {"the non-characters", "a&#xFFFE;b" + QString(QChar(0xFFFF)) + "c", "abc"},
        {"line and paragraph separators are blanks", "1&#x2028;2&#x2029;&#x2028;3", "1 2 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<rk::OptionsSheet> sheets =
            rk::OptionsSheetsFor(rk::ReadOptionsTree("<table><tr><td>" + c.in + "</td></tr></table>"));
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_EQ(sheets[0].cells.size(), 1u);
        EXPECT_EQ(sheets[0].cells[0].text, c.text);
    }
}

// ---------------------------------------------------------------- the sheets

TEST(OptionsSheets, ATableIsItsCellsWithSpansFormatsAndANestedTableAsLines)
{
    const QString page =
        "Before the table<br>second line"
        "<table border=1 bgcolor=#ffffcc align=center>"
        "<tr><th colspan=2>Calls</th><td rowspan=2 align=right bgcolor=red>12.50</td></tr>"
        "<tr><td><font color=darkblue><b>100</b></font></td><td><i>it</i> a<br>b</td></tr>"
        "<tr><td><table><tr><td>n1</td><td>n2</td></tr><tr><td>n3<table><tr><td>d1</td><td>d2</td></tr></table>"
        "</td></tr></table></td><td valign=top>z</td></tr>"
        "</table>After";
    const std::vector<rk::OptionsSheet> sheets = rk::OptionsSheetsFor(rk::ReadOptionsTree(page));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_TRUE(sheets[0].lines);
    EXPECT_EQ(sheets[0].rows, 2);
    ASSERT_EQ(sheets[0].cells.size(), 2u);
    EXPECT_EQ(sheets[0].cells[0].text, "Before the table");
    EXPECT_EQ(sheets[0].cells[1].text, "second line");
    const rk::OptionsSheet& t = sheets[1];
    EXPECT_FALSE(t.lines);
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(t.columns, 3);
    EXPECT_EQ(t.border, 1);
    EXPECT_EQ(t.background, "#ffffcc");
    EXPECT_EQ(t.align, rk::OptionsAlign::Center);
    ASSERT_EQ(t.cells.size(), 6u);
    struct Want { int row, column, rowspan, colspan; QString text; bool header, bold, italic; QString colour, bg; int lines; };
    const Want want[] = {
        {0, 0, 1, 2, "Calls", true, true, false, "", "", 1},
        {0, 2, 2, 1, "12.50", false, false, false, "", "red", 1},
        {1, 0, 1, 1, "100", false, true, false, "darkblue", "", 1},
        {1, 1, 1, 1, "it a\nb", false, false, true, "", "", 2},
        {2, 0, 1, 1, "n1\tn2\nn3 d1 d2", false, false, false, "", "", 2},
        {2, 1, 1, 1, "z", false, false, false, "", "", 1},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const rk::OptionsSheetCell& c = t.cells[i];
        EXPECT_EQ(c.row, want[i].row);
        EXPECT_EQ(c.column, want[i].column);
        EXPECT_EQ(c.rowspan, want[i].rowspan);
        EXPECT_EQ(c.colspan, want[i].colspan);
        EXPECT_EQ(c.text, want[i].text);
        EXPECT_EQ(c.header, want[i].header);
        EXPECT_EQ(c.bold, want[i].bold);
        EXPECT_EQ(c.italic, want[i].italic);
        EXPECT_EQ(c.colour, want[i].colour);
        EXPECT_EQ(c.background, want[i].bg);
        EXPECT_EQ(c.lines, want[i].lines);
    }
    EXPECT_EQ(t.cells[1].align, rk::OptionsAlign::Right);
    EXPECT_EQ(t.cells[5].valign, rk::OptionsVAlign::Top);
    EXPECT_TRUE(sheets[2].lines);
    ASSERT_EQ(sheets[2].cells.size(), 1u);
    EXPECT_EQ(sheets[2].cells[0].text, "After");
}

// Each cell of a sheet stands where the tree's reader placed it: at the first columns
// free of the cells above that span its row and of the cells before it; a row is at
// most kMostColumns wide: a span past it is cut, and a cell with no column free in its
// row is left out with what it holds, never shown on a row of its own.
TEST(OptionsSheets, CellsStandWhereTheReaderPlacedThem)
{
    // The cells other than the filler "x", as text@row,column (/rowspan x colspan
    // when not 1 x 1).
    const auto placed = [](const rk::OptionsSheet& sheet) {
        QStringList out;
        for (const rk::OptionsSheetCell& c : sheet.cells) {
            if (c.text == "x") continue;
            QString p = QStringLiteral("%1@%2,%3").arg(c.text).arg(c.row).arg(c.column);
            if (c.rowspan != 1 || c.colspan != 1) p += QStringLiteral("/%1x%2").arg(c.rowspan).arg(c.colspan);
            out << p;
        }
        return out.join(' ');
    };
    const QString wide = QString::fromStdString(optionspages::WideRow());
    struct Case { const char* name; QString in; QString placed; int rows, columns; };
    const Case cases[] = {
        {"after a rowspan", "<table><tr><td rowspan=2>a<td>b<tr><td>c<td>d", "a@0,0/2x1 b@0,1 c@1,1 d@1,2", 2, 3},
        {"after a block of spans", "<table><tr><td colspan=2 rowspan=2>a<td>b<tr><td>c<tr><td>d",
         "a@0,0/2x2 b@0,2 c@1,2 d@2,0", 3, 3},
        {"a rowspan past the last row ends there", "<table><tr><td rowspan=9>a<td>b", "a@0,0 b@0,1", 1, 2},
        {"past the 64th column: left out", wide + "<td>y<td>z", "", 1, 64},
        {"cells 65 to 70 with tags and a table in them: left out, the next row kept",
         wide + "<td><b>y</b><td>z<br>z<td><table><tr><td>t</table><td>u<td>v<td>w<tr><td>a", "a@1,0", 2, 64},
        {"a colspan that does not fit: cut at the 64th column",
         "<table><tr>" + QString("<td>x").repeated(60) + "<td colspan=8>y", "y@0,60/1x4", 1, 64},
        {"every column taken from above: left out",
         "<table><tr>" + QString("<td rowspan=2>x").repeated(64) + "<tr><td>y<tr><td>z", "z@2,0", 3, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<rk::OptionsSheet> sheets = rk::OptionsSheetsFor(rk::ReadOptionsTree(c.in));
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(placed(sheets[0]), c.placed);
        EXPECT_EQ(sheets[0].rows, c.rows);
        EXPECT_EQ(sheets[0].columns, c.columns);
    }
}

// The sheets go from the reader's process to the window as bytes: read back they are
// the same sheets; bytes cut short, changed or of another kind are Bad, never more
// than the bounds.
TEST(OptionsSheets, TheBytesReadBackAsTheSheetsAndOtherBytesAreBad)
{
    const QString page = "x<br>y<table border=2><tr><th colspan=2>h</th></tr><tr><td>a<br>b</td><td bgcolor=#102030>c"
                         "</td></tr></table>";
    const rk::OptionsTree tree = rk::ReadOptionsTree(page);
    const std::vector<rk::OptionsSheet> sheets = rk::OptionsSheetsFor(tree);
    const QByteArray bytes = rk::WriteOptionsSheets(tree);
    rk::MarkupExcess excess = rk::MarkupExcess::Cells;
    std::vector<rk::OptionsSheet> back;
    ASSERT_TRUE(rk::ReadOptionsSheets(bytes, &excess, &back));
    EXPECT_EQ(excess, rk::MarkupExcess::None);
    ASSERT_EQ(back.size(), sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        EXPECT_EQ(back[i].lines, sheets[i].lines);
        EXPECT_EQ(back[i].rows, sheets[i].rows);
        EXPECT_EQ(back[i].columns, sheets[i].columns);
        EXPECT_EQ(back[i].border, sheets[i].border);
        ASSERT_EQ(back[i].cells.size(), sheets[i].cells.size());
        for (size_t k = 0; k < sheets[i].cells.size(); ++k) {
            const rk::OptionsSheetCell &a = back[i].cells[k], &b = sheets[i].cells[k];
            EXPECT_EQ(std::tie(a.row, a.column, a.rowspan, a.colspan, a.text, a.lines, a.header, a.bold, a.italic,
                               a.background, a.colour),
                      std::tie(b.row, b.column, b.rowspan, b.colspan, b.text, b.lines, b.header, b.bold, b.italic,
                               b.background, b.colour));
        }
    }
    // A page past a bound: its excess and no sheet.
    const QByteArray past = rk::WriteOptionsSheets(rk::ReadOptionsTree(QString("<div>").repeated(300) + "x"));
    ASSERT_TRUE(rk::ReadOptionsSheets(past, &excess, &back));
    EXPECT_EQ(excess, rk::MarkupExcess::Nesting);
    EXPECT_TRUE(back.empty());
    // Cut short anywhere, or with a byte changed in a count, or other bytes: Bad.
    for (qsizetype n = 0; n < bytes.size(); ++n) EXPECT_FALSE(rk::ReadOptionsSheets(bytes.left(n), &excess, &back)) << n;
    QByteArray huge = bytes;
    for (qsizetype at : {qsizetype(9), qsizetype(13), qsizetype(17)}) {
        huge = bytes;
        huge[at + 3] = char(0x7F);   // a count of two billion
        EXPECT_FALSE(rk::ReadOptionsSheets(huge, &excess, &back)) << at;
    }
    EXPECT_FALSE(rk::ReadOptionsSheets(bytes + "x", &excess, &back));
    EXPECT_FALSE(rk::ReadOptionsSheets("<html><body>not sheets</body></html>", &excess, &back));
    EXPECT_FALSE(rk::ReadOptionsSheets({}, &excess, &back));
}

// ---------------------------------------------------------------- the columns' widths

// A cell spanning columns wider than they are together widens them: what they lack
// shared evenly (the last ones a pixel more), none past the widest a column is made;
// columns wide enough, and those it does not span, stay as they are.
TEST(OptionsWidths, ACellSpanningColumnsSharesWhatTheyLackAmongThem)
{
    struct Case { const char* name; int column, span, need; std::vector<int> widths; };
    const Case cases[] = {
        {"wide enough", 1, 2, 150, {40, 100, 50, 40}},
        {"lacking 90 over two", 1, 2, 240, {40, 145, 95, 40}},
        {"lacking 10 over three", 0, 3, 200, {43, 103, 54, 40}},
        {"past the widest a column is made", 2, 2, 20000, {40, 100, 8000, 8000}},
        {"past the last column", 3, 4, 100, {40, 100, 50, 100}},
    };
    for (const Case& c : cases) {
        std::vector<int> widths{40, 100, 50, 40};
        rk::widenForSpan(widths, c.column, c.span, c.need, 8000);
        EXPECT_EQ(widths, c.widths) << c.name;
    }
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
