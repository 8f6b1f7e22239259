// Reading quotes out of a broker page: the symbol's section, the clean-up, the chunk
// walk with its position, Tick, Time and change rules, the extract commands, the
// fractions, and the faults that fail one symbol.
#include "tradelatch/QuoteParse.h"
#include <QStringList>
#include <random>
#include <gtest/gtest.h>

using namespace tradelatch;

static std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One slot per entry: {slot, label, position, extract}; every other slot is empty.
struct Slot { int slot; const char* label; const char* pos; const char* extract = ""; };

BrokerConfig configWith(std::initializer_list<Slot> slotList, int offset = 0)
{
    BrokerConfig c;
    for (const Slot& s : slotList) {
        c.fieldLabel[s.slot] = s.label;
        c.fieldPos[s.slot] = s.pos;
        c.fieldExtract[s.slot] = s.extract;
    }
    c.positionOffset = offset;
    c.value[23] = "SYMBOL NOT FOUND";
    return c;
}

// A row of table cells, one chunk per cell.
QString cells(const QStringList& chunks)
{
    QString s = "<TR>";
    for (const QString& c : chunks) s += "<TD>" + c + "</TD>";
    return s + "</TR>";
}

std::array<QString, 11> parse(const BrokerConfig& c, const QString& section, const QString& negative = "")
{
    ParseError e = ParseError::None;
    auto v = ParseQuoteFields(c, section, negative, &e);
    EXPECT_EQ(e, ParseError::None) << parseErrorText(e);
    return v;
}

} // namespace

TEST(CleanQuoteHtml, CapitalsWithoutInlineTagsEntitiesAndLineBreaks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<td>Last</td>", "<TD>LAST</TD>"},
        // A superscript or subscript fraction stands apart from its whole number.
        {"<td>12<sup>1/2</sup></td>", "<TD>12 1/2 </TD>"},
        {"<TD>12<SUB>3</SUB>/<SUB>8</SUB></TD>", "<TD>12 3 / 8 </TD>"},
        {"<sup class=x>1</sup>", "<SUP CLASS=X>1 "},       // a tag with attributes stays
        {"<SU<SUP>P>", "<SU P>"},                          // a blank forms no new tag
        {"a&nbsp;b&NBSP;c&Nbsp;d", "A B C D"},
        {"&NB&nbsp;SP;", "&NB SP;"},
        {"<td>\t1\t2</td>", "<TD>12</TD>"},
        {"<td>\r\n1</td>\r<td>\n2</td>\n\r", "<TD>1</TD><TD>2</TD>"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanQuoteHtml(in), out) << in;
}

// The clean-up as a chain of whole-text replacements, one searched text after the
// other: what the single walk must give.
static QString cleanOneReplacementAfterAnother(const QString& text)
{
    QString t = text.toUpper();
    for (const char* tag : {"<SUP>", "</SUP>", "<SUB>", "</SUB>"}) t.replace(QLatin1String(tag), QLatin1String(" "));
    t.replace(QLatin1String("&NBSP;"), QLatin1String(" "));
    t.remove(QLatin1Char('\t'));
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return t;
}

TEST(CleanQuoteHtml, OneWalkGivesWhatTheReplacementsOneAfterAnotherGive)
{
    // Tags in any case (a long s, U+017F, is an S in capitals), tags cut
    // short, nested in one another or parted by a tab or line break, and a letter
    // whose capital is two letters.
    const QStringList pieces = {"<SUP>", "</SUP>", "<SUB>", "</SUB>", "<sup>", "</Sub>", QString::fromUtf8("<\u017Fup>"),
                                "&NBSP;", "&nbsp;", "<", ">", "/", "S", "U", "P", "B", "&", "NBSP", ";", "\t", "\r", "\n",
                                "\r\n", QString::fromUtf8("\u00DF"), "x", " ", "12", "<SU", "P>", "<S\tUP>", "&NB\nSP;"};
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) html += pieces[int(random() % pieces.size())];
        ASSERT_EQ(CleanQuoteHtml(html), cleanOneReplacementAfterAnother(html)) << html;
    }
    const std::pair<QString, QString> cases[] = {
        {QString::fromUtf8("1<\u017Fup>2"), "1 2"},
        {"<<SUP>SUP>>", "< SUP>>"},
        {"<</SUB>/SUB>", "< /SUB>"},
        {"<S\tUP>1<SU\r\nB>", "<SUP>1<SUB>"},   // the tab and line break go after the tags
        {"&&NBSP;NBSP;;", "& NBSP;;"},
        {QString::fromUtf8("\u00DF<sup>"), "SS "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanQuoteHtml(in), out) << in;
}

TEST(CutSymbolSection, FromTheSymbolsStartToTheNextSymbolsStart)
{
    BrokerConfig c = configWith({});
    c.sectionPrefix = "<A NAME=";
    c.sectionSuffix = ">";
    const QString head = "<HTML><!--QUOTES-->";
    const QString ibm = "<A NAME=IBM><TD>IBM</TD><TD>112</TD>";
    const QString msft = "<A NAME=MSFT><TD>MSFT</TD><TD>27</TD>";
    const QString ge = "<A NAME=GE><TD>GE</TD><TD>GE 50 IBM</TD></HTML>";
    const QString page = head + ibm + msft + ge;

    struct Case { const char* symbol; const char* next; QString text; ParseError error; };
    const Case cases[] = {
        {"IBM", "MSFT", ibm, ParseError::None},
        {"MSFT", "GE", msft, ParseError::None},
        {"GE", "", ge, ParseError::None},                          // the last one reaches the end
        {"IBM", "GE", ibm + msft, ParseError::None},
        {"ibm", "MSFT", "", ParseError::MissingSymbolMarker},      // compared with case
        {"IB", "MSFT", "", ParseError::MissingSymbolMarker},       // the suffix belongs to the marker
        {"AAPL", "", "", ParseError::MissingSymbolMarker},
        {"MSFT", "IBM", "", ParseError::MissingNextMarker},        // only after the symbol's start
        {"IBM", "AAPL", "", ParseError::MissingNextMarker},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.symbol) + " then " + k.next);
        const SymbolSection s = CutSymbolSection(c, page, k.symbol, k.next);
        EXPECT_EQ(s.text, k.text);
        EXPECT_EQ(s.error, k.error);
        EXPECT_FALSE(s.notFound);
        if (k.error != ParseError::None) EXPECT_FALSE(parseErrorText(k.error).isEmpty());
    }

    // No prefix or suffix: the section begins at the symbol itself, as the page has it.
    c.sectionPrefix.clear();
    c.sectionSuffix.clear();
    EXPECT_EQ(CutSymbolSection(c, page, "MSFT", "GE").text, "MSFT><TD>MSFT</TD><TD>27</TD><A NAME=");
}

TEST(CutSymbolSection, NotFoundMarkerAnywhereAfterTheSymbolsStart)
{
    BrokerConfig c = configWith({});
    c.sectionPrefix = "<A NAME=";
    c.sectionSuffix = ">";
    c.value[23] = "Symbol not found";
    const QString page = "<P>Symbol not found means nothing here</P>"
                         "<A NAME=IBM><TD>112</TD><A NAME=XYZ><TD>Symbol not found</TD><A NAME=MSFT><TD>27</TD>";

    struct Case { const char* symbol; const char* next; bool notFound; ParseError error; };
    const Case cases[] = {
        {"IBM", "XYZ", true, ParseError::None},     // the marker is in a later symbol's part
        {"XYZ", "MSFT", true, ParseError::None},
        {"XYZ", "AAPL", true, ParseError::None},    // found before the next marker is looked for
        {"MSFT", "", false, ParseError::None},
        {"AAPL", "", false, ParseError::MissingSymbolMarker},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.symbol);
        const SymbolSection s = CutSymbolSection(c, page, k.symbol, k.next);
        EXPECT_EQ(s.notFound, k.notFound);
        EXPECT_EQ(s.error, k.error);
        if (k.notFound) EXPECT_EQ(s.text, "");
    }
    // The marker is compared with case, as the page has it.
    c.value[23] = "SYMBOL NOT FOUND";
    EXPECT_FALSE(CutSymbolSection(c, page, "IBM", "XYZ").notFound);
}

// The chunks IBM, NYSE, 112 3/8, +1/4, 1,234,500 read by position, with and without
// an offset.
TEST(ParseQuoteFields, SlotsTakeTheirChunkByPositionLessTheOffset)
{
    const QString section = CleanQuoteHtml(
        "<table><tr><td>IBM</td><td> NYSE </td>\r\n<td></td><td>   </td><td>112 3/8</td>"
        "<td><b>+1/4</b></td><td>1,234,500</td></tr></table>");

    const BrokerConfig plain = configWith({{1, "Last", "3"}, {2, "Chg ", "4"}, {4, "Volume", "5"}});
    const BrokerConfig offset = configWith({{1, "Last", "4"}, {2, "Chg ", " 5th"}, {4, "Volume", "6"}}, 1);
    for (const BrokerConfig* c : {&plain, &offset}) {
        const auto v = parse(*c, section);
        EXPECT_EQ(v[1], "112.375");
        EXPECT_EQ(v[2], ".25");
        EXPECT_EQ(v[4], "1234500");
        for (int k : {0, 3, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(v[k], "0") << k;   // no slot, no value
        EXPECT_EQ(QuoteRecord("IBM", v), "IBM|0|112.375|.25|0|1234500|0|0|0|0|0|0");
    }

    // Two slots at one position both take the chunk; a position no chunk reaches,
    // and one that is not a whole number, stay "0".
    const auto v = parse(configWith({{5, "Bid", "1"}, {6, "Ask", "1"}, {7, "High", "99"}, {8, "Low", "2.5"}}), section);
    EXPECT_EQ(v[5], "IBM");
    EXPECT_EQ(v[6], "IBM");
    EXPECT_EQ(v[7], "0");
    EXPECT_EQ(v[8], "0");
}

TEST(ParseQuoteFields, ChunksThatDoNotCount)
{
    // Empty and blank chunks, the short-sale notice, and text in a line break that
    // the clean-up removes do not count; "Ask" then stands at 2 and "Bid" at 3.
    const QString section = CleanQuoteHtml(
        "<td></td><td> </td><td>&nbsp;</td><td>Ask</td><td>Short sales in this security are restricted</td>\r<td>Bid</td>");
    const auto v = parse(configWith({{5, "Bid", "2"}, {6, "Ask", "1"}}), section);
    EXPECT_EQ(v[6], "ASK");
    EXPECT_EQ(v[5], "BID");

    // A ">" before the next "<" ends the chunk's tag early: the text after it is the
    // next chunk.
    const auto w = parse(configWith({{1, "Last", "1"}, {2, "Chg ", "2"}}), "12>5<TD>7</TD>");
    EXPECT_EQ(w[1], "12>5");
    EXPECT_EQ(w[2], "5");

    // The notice counts out every chunk that holds it whole, also one that runs over
    // a ">"; split by a tag it is ordinary text.
    struct Case { const char* section; const char* first; const char* second; };
    const Case cases[] = {
        {"X>SHORT SALES IN THIS SECURITY>Y<TD>Z</TD>", "Y", "Z"},
        {"<TD>SHORT SALES IN THIS SECURITY</TD><TD>SHORT SALES IN THIS SECURITY</TD><TD>Y</TD><TD>Z</TD>", "Y", "Z"},
        {"<TD>SHORT SALES<B> IN THIS SECURITY</B></TD>", "SHORT SALES", "IN THIS SECURITY"},
        {"<TD>SHORT SALES IN THIS SECURIT</TD><TD>Y</TD>", "SHORT SALES IN THIS SECURIT", "Y"},
        {"<B>  </B><TD>  Y  </TD>Z<", "Y", "Z"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.section);
        const auto v = parse(configWith({{1, "Last", "1"}, {2, "Chg ", "2"}}), k.section);
        EXPECT_EQ(v[1], k.first);
        EXPECT_EQ(v[2], k.second);
    }
}

TEST(ParseQuoteFields, TickMarksAndTheChunkTheyAdd)
{
    // Chunks T, <tick>, A, B, C with Tick at 2 and the ask and bid at 3 and 4. A
    // tick that is not a mark empties its slot and counts one more, so A is then 4.
    struct Case { const char* tick; const char* value; const char* at3; const char* at4; };
    const Case cases[] = {
        {"+", "+", "A", "B"},
        {"++", "++", "A", "B"},
        {"-", "-", "A", "B"},
        {"+-", "+-", "A", "B"},
        {"UP", "UP", "A", "B"},
        {"DOWN", "DOWN", "A", "B"},
        {"+1/8", "0", "0", "A"},
        {"1-2", "0", "0", "A"},
        {"UPTICK", "0", "0", "A"},
        {"--5", "0", "0", "A"},
    };
    const BrokerConfig c = configWith({{10, "Tick", "2"}, {6, "Ask", "3"}, {5, "Bid", "4"}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tick);
        const auto v = parse(c, cells({"T", k.tick, "A", "B", "C"}));
        EXPECT_EQ(v[10], k.value);
        EXPECT_EQ(v[6], k.at3);
        EXPECT_EQ(v[5], k.at4);
    }

    // A tick word in small letters is compared in capitals and kept as it stands.
    EXPECT_EQ(parse(c, cells({"T", "up", "A"}))[10], "up");

    // The raised count reaches the slots after the Tick slot at once: a slot at 3
    // takes the same chunk, one before it does not.
    const BrokerConfig early = configWith({{5, "Tick", "2"}, {6, "Ask", "3"}, {4, "Volume", "3"}});
    const auto v = parse(early, cells({"T", "+1/8", "A"}));
    EXPECT_EQ(v[5], "0");
    EXPECT_EQ(v[6], ".125");
    EXPECT_EQ(v[4], "0");
}

TEST(ParseQuoteFields, TimeChangeAndPercentRules)
{
    const BrokerConfig c = configWith({{0, "Time", "1"}, {1, "Last", "2"}, {2, "Chg ", "3"}, {3, "Chg%", "4"}, {4, "Volume", "5"}});
    struct Case {
        const char* name;
        QStringList chunks;   // time, last, change, percent, volume
        const char* negative;
        QStringList values;
    };
    const Case cases[] = {
        {"EDT cut", {"10:32 EDT", "12", "0.25", "2.5%", "100"}, "", {"10:32", "12", "0.25", "2.5", "100"}},
        {"EST cut", {"10:32 EST", "12", "+0.25", "+2.5%", "100"}, "", {"10:32", "12", "+0.25", "+2.5", "100"}},
        {"other zones stay", {"10:32 PST", "12", "-0.25", "-2.5%", "100%"}, "", {"10:32 PST", "12", "-0.25", "-2.5", "100"}},
        {"zone needs its blank", {"10:32EDT", "12", "0", "0%", "1"}, "", {"10:32EDT", "12", "0", "0", "1"}},
        {"time is never a fraction", {"12/15/24 10:32", "12 1/2", "1/4", "1/8%", "1"}, "",
         {"12/15/24 10:32", "12.5", ".25", ".125", "1"}},
        {"negative page", {"10:32", "12", "0.25", "2.5%", "100"}, "-", {"10:32", "12", "-0.25", "-2.5", "100"}},
        // The page's prefix replaces a sign the value has: never "--0.25".
        {"negative page, signed values", {"10:32", "12", "-0.25", "+2.5%", "100"}, "-", {"10:32", "12", "-0.25", "-2.5", "100"}},
        {"negative page, fraction", {"10:32", "-12", "-1/4", "+1 1/8", "-7"}, "-", {"10:32", "-12", "-.25", "-1.125", "-7"}},
        {"negative page, empty change", {"10:32", "12"}, "-", {"10:32", "12", "-0", "-0", "0"}},
        {"N/A stays", {"N/A", "N/A", "N/A", "N/A", "n/a"}, "", {"N/A", "N/A", "N/A", "N/A", "n/a"}},
        {"commas go", {"10,32", "1,012.5", "1,2", "1,000%", "1,234,500"}, "", {"1032", "1012.5", "12", "1000", "1234500"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto v = parse(c, cells(k.chunks), k.negative);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], k.values[i]) << i;
    }

    // A slot's label, not its line, decides: "Chg" without its blank is a plain slot.
    const auto v = parse(configWith({{2, "Chg", "1"}, {8, "Chg%", "2"}}), cells({"0.5", "1%"}), "-");
    EXPECT_EQ(v[2], "0.5");
    EXPECT_EQ(v[8], "-1");
}

TEST(ExtractCommands, EveryForm)
{
    struct Case { const char* extract; const char* value; const char* result; };
    const Case cases[] = {
        {"a>", "LAST>12.5", "12.5"},
        {"a:|b ", "BID: 12.5 X 100", "12.5"},
        {"()", "CHANGE (0.25)", "0.25"},
        {"$", "$12.5$", "12.5"},                           // one character: both ends of the pair
        {"()", "0.25)", "0.25"},                           // no opening character: all of it
        {"()", "0.25", "0.25"},
        // "b" takes the rest of the list as its text: " X|a:" is not in the value, so
        // only "a:" changes it.
        {"b X|a:", "BID: 12.5 X 100", "12.5 X 100"},
        {"a>|b<|()", "LAST>(12.5)<", "12.5"},              // "<|()" is not found; the pair then applies
        {"b<", "12.5", "12.5"},                            // a text that does not occur
        {"a#", "12.5", "12.5"},
        {"a>|a>", "A>B>C", "C"},
        {"aXY", "1X2Y3", "2Y3"},                           // "a" takes one character
        {"x|a:", "BID: 5", "5"},                           // an unknown command before a "|" is dropped
        {"a:|b X", "  BID:  12.5 X 100 ", "12.5"},
        // An empty search text is found at the first position of any text.
        {"b", "12.5", ""},
        {"a", "12.5", "12.5"},
        {"a>|", "LAST>12.5", ""},                          // the empty last command is an empty pair
    };
    for (const Case& k : cases) EXPECT_EQ(ApplyExtractCommands(k.extract, k.value), k.result) << k.extract << " on " << k.value;
}

TEST(ExtractCommands, AppliedAfterTheWalkAndKeptForEverySymbol)
{
    const BrokerConfig c = configWith({{5, "Bid", "1", "a:|b%"}, {6, "Ask", "2", "()"}, {1, "Last", "3", "a>"}});
    BrokerConfig page = c;
    page.sectionPrefix = "<A NAME=";
    page.sectionSuffix = ">";
    const QString html = "<a name=IBM>" + cells({"Bid: 12.5% x", "(1/4)", "Last>12 1/2"}) +
                         "<a name=MSFT>" + cells({"Bid: 27%", "(3)", "Last>"});
    const QString cleaned = CleanQuoteHtml(html);
    QStringList records;
    for (const auto& [symbol, next] : {std::pair<QString, QString>{"IBM", "MSFT"}, {"MSFT", ""}}) {
        const SymbolSection s = CutSymbolSection(page, cleaned, symbol, next);
        ASSERT_EQ(s.error, ParseError::None);
        records << QuoteRecord(symbol, parse(c, s.text));
    }
    // The extract runs before the fraction and percent rules; an empty result stays empty.
    EXPECT_EQ(records, QStringList({"IBM|0|12.5|0|0|0|12.5|.25|0|0|0|0", "MSFT|0||0|0|0|27|3|0|0|0|0"}));
    EXPECT_EQ(c.fieldExtract[5], "a:|b%");
}

TEST(FractionToDecimal, MixedNumbersAndPlainFractions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"12 3/8", "12.375"}, {"3/8", ".375"}, {"-1 1/4", "-1.25"}, {"-3/8", "-.375"},
        {"+1/4", ".25"}, {"+ 1/4", ".25"}, {"+12 1/2", "12.5"}, {" 12 1/2 ", "12.5"},
        {"12 1/2 ", "12.5"},            // what a cleaned superscript leaves
        {"1/3", ".333333333333333"}, {"2/3", ".666666666666667"}, {"4/2", "2"}, {"0/8", "0"},
        {"-0/8", "0"}, {"1/100000", "1E-05"}, {"3/8ths", ".375"}, {"1.5/3", ".5"},
        {"N/A", "N/A"}, {"n/a", "n/a"},
        {"12 1 / 2", "12.5"},           // blanks within the fraction are passed over
    };
    for (const auto& [in, out] : cases) {
        ParseError e = ParseError::Overflow;
        EXPECT_EQ(FractionToDecimal(in, &e), out) << in;
        EXPECT_EQ(e, ParseError::None) << in;
    }

    // A zero (or nothing) after "/" fails the value; 0/0 and a quotient too large for
    // a number are overflows.
    const std::pair<const char*, ParseError> faults[] = {
        {"1/0", ParseError::DivisionByZero}, {"12 1/", ParseError::DivisionByZero},
        {"5/X", ParseError::DivisionByZero}, {"1/2 3", ParseError::DivisionByZero},
        {"0/0", ParseError::Overflow}, {"NA/NA", ParseError::Overflow},
        {"1e300/1e-300", ParseError::Overflow},
    };
    for (const auto& [in, error] : faults) {
        ParseError e = ParseError::None;
        EXPECT_EQ(FractionToDecimal(in, &e), in) << in;
        EXPECT_EQ(e, error) << in;
    }
}

TEST(ParseQuoteFields, SuperscriptFractionReadsAsAMixedNumber)
{
    const BrokerConfig c = configWith({{1, "Last", "2"}, {7, "High", "3"}, {8, "Low", "4"}});
    const QString section = CleanQuoteHtml("<td>Last</td><td>12<sup>1/2</sup></td><td>13<SUP>3/8</SUP></td><td>11<sub>7</sub>/<sub>8</sub></td>");
    const auto v = parse(c, section);
    EXPECT_EQ(v[1], "12.5");
    EXPECT_EQ(v[7], "13.375");
    EXPECT_EQ(v[8], "11.875");
}

TEST(ParseQuoteFields, FaultsFailTheSymbol)
{
    const BrokerConfig c = configWith({{1, "Last", "1"}, {2, "Chg ", "2"}});
    struct Case { const char* name; QString section; ParseError error; };
    const Case cases[] = {
        {"text after the last tag", "<TD>12</TD>13", ParseError::TextAfterLastTag},
        {"text without any tag", "12", ParseError::TextAfterLastTag},
        {"zero after the slash", "<TD>12</TD><TD>1/0</TD>", ParseError::DivisionByZero},
        {"zero over zero", "<TD>0/0</TD>", ParseError::Overflow},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ParseError e = ParseError::None;
        ParseQuoteFields(c, k.section, "", &e);
        EXPECT_EQ(e, k.error);
    }

    // What ends a section without a fault: its end, blanks after the last tag, a tag
    // left open; a section with no chunk at all gives zeros.
    const std::pair<QString, QStringList> fine[] = {
        {"<TD>12</TD><TD>1/4</TD>", {"12", ".25"}},
        {"<TD>12</TD><TD>1/4</TD>   ", {"12", ".25"}},
        {"<TD>12</TD><TD>1/4</TD", {"12", ".25"}},
        {"<TD>12</TD>1/4<BR", {"12", ".25"}},
        {"", {"0", "0"}},
        {"<HTML></HTML>", {"0", "0"}},
    };
    for (const auto& [section, values] : fine) {
        SCOPED_TRACE(section.toStdString());
        const auto v = parse(c, section);
        EXPECT_EQ(v[1], values[0]);
        EXPECT_EQ(v[2], values[1]);
    }
}

// A request's page through the whole reading, as the run does it for each symbol.
TEST(QuotePage, EachSymbolOfARequestReadsFromItsOwnSection)
{
    BrokerConfig c = configWith({
        {0, "Time", "2", "a "},
        {1, "Last", "3"},
        {2, "Chg ", "4", "()"},
        {3, "Chg%", "5"},
        {4, "Volume", "6"},
        {5, "Bid", "7", "b X"},
        {6, "Ask", "8"},
        {7, "High", "9"},
        {8, "Low", "10"},
        {9, "Open", "11"},
        {10, "Tick", "12"},
    });
    c.sectionPrefix = "<TR ID=";
    c.sectionSuffix = ">";
    auto row = [](const char* symbol, QStringList chunks) {
        QString r = QString("<TR ID=%1><TD>%1</TD>").arg(symbol);
        for (const QString& ch : chunks) r += "<TD>" + ch + "</TD>";
        return r + "</TR>\r\n";
    };
    const QString page = "<!--QUOTES--><TABLE>\r\n" +
        row("IBM", {"AT 10:32 EDT", "112<SUP>3/8</SUP>", "(1/4)", "0.22%", "1,234,500", "112 1/4 X 5", "112.5", "113", "111", "112", "+"}) +
        row("MSFT", {"AT 10:33 EDT", "27.10", "(0.25)", "0.9%", "99", "27.05 X 1", "27.15", "27.5", "26.9", "27", "+1/8"}) +
        "</TABLE>\r\n";

    QStringList records;
    const QStringList symbols = {"IBM", "MSFT"};
    for (int i = 0; i < symbols.size(); ++i) {
        const SymbolSection s = CutSymbolSection(c, page, symbols[i], i + 1 < symbols.size() ? symbols[i + 1] : "");
        ASSERT_EQ(s.error, ParseError::None);
        ASSERT_FALSE(s.notFound);
        records << QuoteRecord(symbols[i], parse(c, CleanQuoteHtml(s.text), "-"));
    }
    EXPECT_EQ(records, QStringList({
        "IBM|10:32|112.375|-.25|-0.22|1234500|112.25|112.5|113|111|112|+",
        "MSFT|10:33|27.10|-0.25|-0.9|99|27.05|27.15|27.5|26.9|27|0",
    }));
}

namespace {

// The walk as written out plainly: cut the text before the first "<", then drop it
// up to the first ">". The reader keeps cursors instead; both must give the same
// values.
std::array<QString, 11> plainWalk(const BrokerConfig& c, QString text, bool& failed)
{
    std::array<QString, 11> values;
    failed = false;
    double counter = 1;
    while (!text.isEmpty()) {
        const qsizetype lt = text.indexOf('<');
        if (lt < 0) {
            failed = !text.trimmed().isEmpty();
            break;
        }
        QString chunk = text.left(lt);
        while (chunk.startsWith(' ')) chunk.remove(0, 1);
        while (chunk.endsWith(' ')) chunk.chop(1);
        if (chunk.contains("SHORT SALES IN THIS SECURITY")) chunk.clear();
        if (!chunk.isEmpty()) {
            for (int k = 0; k < 11; ++k) {
                if (c.fieldPos[k].toDouble() - c.positionOffset != counter) continue;
                QString v = chunk;
                v.remove(',');
                if (c.fieldLabel[k] == "Tick" && v != "UP" && v != "DOWN") {
                    QString rest = v;
                    while (rest.startsWith('+') || rest.startsWith('-')) rest.remove(0, 1);
                    if (!rest.isEmpty()) {
                        v.clear();
                        counter += 1;
                    }
                }
                values[k] = v;
            }
            counter += 1;
        }
        const qsizetype gt = text.indexOf('>');
        if (gt < 0) break;
        text = text.mid(gt + 1);
    }
    return values;
}

} // namespace

TEST(ParseQuoteFields, WalkAgreesWithThePlainWalkOnRandomSections)
{
    const BrokerConfig c = configWith({{0, "Last", "1"}, {1, "Bid", "2"}, {2, "Tick", "3"}, {3, "Ask", "4"},
                                       {4, "High", "5"}, {5, "Low", "7"}, {6, "Open", "9"}, {7, "Vol", "12"},
                                       {8, "Tick", "6"}, {9, "X", "8"}, {10, "Y", "15"}});
    const QStringList pieces = {"<", ">", " ", "  ", "A", "1", "+", "-", "UP", ",", "SHORT SALES IN THIS SECURITY",
                                "SHORT SALES", " IN THIS SECURITY"};
    std::mt19937 random(20261214);
    for (int round = 0; round < 20000; ++round) {
        QString section;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) section += pieces[int(random() % pieces.size())];
        bool plainFailed = false;
        std::array<QString, 11> expected = plainWalk(c, section, plainFailed);
        ParseError e = ParseError::None;
        const auto v = ParseQuoteFields(c, section, "", &e);
        ASSERT_EQ(e == ParseError::TextAfterLastTag, plainFailed) << section;
        if (plainFailed) continue;
        ASSERT_EQ(e, ParseError::None) << section;
        // The value rules after the walk, for the plain walk's values: "0" for an
        // empty slot, fractions none (no "/" in the pieces), no "%".
        for (QString& x : expected)
            if (x.isEmpty()) x = "0";
        for (int k = 0; k < 11; ++k) ASSERT_EQ(v[k], expected[k]) << section << " slot " << k;
    }
}
