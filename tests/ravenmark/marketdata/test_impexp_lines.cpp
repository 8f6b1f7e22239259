// Reading and writing the lines of history files: the date formats, the split by a
// delimiter, the header rule, the preview, plain numbers, date patterns and the
// export lines of the end-of-day, MetaStock and intraday layouts.
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncImportLines.h"
#include "tests/support/YearFields.h"
#include <gtest/gtest.h>

namespace {

using rk::TransferChoices;
using rk::TransferMode;

TEST(ImportLines, ParseImportDateReadsTheTenFormatsAndTypedPatterns)
{
    const testsupport::ScopedClock clock(2026);
    struct Case { const char* format; const char* text; QDate want; };
    const Case cases[] = {
        {"mm/dd/yy", "06/10/00", {2000, 6, 10}},
        {"mm/dd/yy", "6/9/2000", {2000, 6, 9}},
        {"mm/dd/yy", "13/01/00", {}},
        {"mm/dd/yyyy", "06/10/2000", {2000, 6, 10}},
        {"mmddyy", "061000", {2000, 6, 10}},
        {"mmddyyyy", "06102000", {2000, 6, 10}},
        {"yymmdd", "000610", {2000, 6, 10}},
        {"yyyymmdd", "19990304", {1999, 3, 4}},
        {"dd/mm/yy", "10/06/00", {2000, 6, 10}},
        {"dd/mm/yyyy", "10/06/2000", {2000, 6, 10}},
        {"yyddmm", "001006", {2000, 6, 10}},
        {"yyyyddmm", "20001006", {2000, 6, 10}},
        // Two-digit years by the window about the clock's year (2026 here): 00-45
        // this century, 46-99 the last.
        {"yymmdd", "291231", {2029, 12, 31}},
        {"yymmdd", "300101", {2030, 1, 1}},
        {"yymmdd", "451231", {2045, 12, 31}},
        {"yymmdd", "460101", {1946, 1, 1}},
        // A typed pattern reads by the same tokens.
        {"yyyy-mm-dd", "2017-04-18", {2017, 4, 18}},
        {"YYYY.DD.MM", "2017.18.04", {2017, 4, 18}},
        // Not a day, not the pattern's length, not digits, no pattern.
        {"yyyymmdd", "19990230", {}},
        {"yyyymmdd", "1999034", {}},
        {"yyyymmdd", "1999O304", {}},
        {"mmddyy", "Date", {}},
        {"qq/rr", "06/10", {}},
        {"mm/dd/yy", "", {}},
    };
    for (const Case& c : cases) {
        const std::optional<QDate> got = rk::ParseImportDate(c.text, c.format);
        if (c.want.isValid()) {
            ASSERT_TRUE(got.has_value()) << c.format << " " << c.text;
            EXPECT_EQ(*got, c.want) << c.format << " " << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.format << " " << c.text;
        }
    }
}

TEST(ImportLines, SplitStepsOverTheWholeDelimiterAndRefusesShortLines)
{
    struct Case { const char* line; const char* delim; int entries; std::vector<const char*> want; bool ok; };
    const Case cases[] = {
        {"IBM,,102", ",", 3, {"IBM", "", "102"}, true},           // two delimiters in a row: an empty field
        {"IBM||102", "||", 2, {"IBM", "102"}, true},              // stepped over whole
        {"IBM||||102", "||", 3, {"IBM", "", "102"}, true},
        {"IBM,102,", ",", 3, {"IBM", "102", ""}, true},
        {"a,b,c,d", ",", 2, {"a", "b"}, true},                    // fields beyond the order are ignored
        {"IBM|102", "||", 2, {}, false},
        {"IBM,102", ",", 3, {}, false},                           // a short line
        {"", ",", 2, {}, false},
    };
    for (const Case& c : cases) {
        const auto got = rk::SplitImportLine(c.line, c.delim, c.entries);
        ASSERT_EQ(got.has_value(), c.ok) << c.line;
        if (!got) continue;
        ASSERT_EQ(got->size(), c.want.size()) << c.line;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ((*got)[i], QByteArrayView(c.want[i])) << c.line << " " << i;
    }
}

// A field whose first character other than a blank is a double quote runs to its
// closing quote and reads without the blanks and its quotes: delimiters inside are
// text, a doubled quote is one quote, and text after the closing quote up to the
// delimiter is kept. A quote that does not close refuses the line; a quote anywhere
// else is text, and a delimiter that holds a quote quotes nothing.
TEST(ImportLines, AQuotedFieldIsOneFieldToItsClosingQuote)
{
    struct Case { const char* line; const char* delim; int entries; std::vector<const char*> want; bool ok; };
    const Case cases[] = {
        {"QTX,20200102,\"1,234.50\",1250,\"8,000\"", ",", 5, {"QTX", "20200102", "1,234.50", "1250", "8,000"}, true},
        {"\"QTY\",20200102", ",", 2, {"QTY", "20200102"}, true},
        {"\"say \"\"hi\"\"\",x", ",", 2, {"say \"hi\"", "x"}, true},
        {"\"\"\"\",\"\",x", ",", 3, {"\"", "", "x"}, true},
        {"\"a,b\",", ",", 2, {"a,b", ""}, true},
        {"\"a||b\"||c", "||", 2, {"a||b", "c"}, true},
        {"\"ab\"c,d", ",", 2, {"abc", "d"}, true},          // text after the closing quote is kept
        {"\"1,234\" ,x", ",", 2, {"1,234 ", "x"}, true},
        {"a\"b,\"c", ",", 1, {"a\"b"}, true},                 // a quote inside a field is text; beyond the order, nothing
        // Blanks before the quote: still quoted, the blanks no part of the field.
        {" \"a,b\",c", ",", 2, {"a,b", "c"}, true},
        {"QTH,20200103, \"1,5\",2", ",", 4, {"QTH", "20200103", "1,5", "2"}, true},
        {"x,\t \"a;b\" ,y", ",", 3, {"x", "a;b ", "y"}, true},
        {"x, a\"b,c\"", ",", 3, {"x", " a\"b", "c\""}, true},     // a blank, then text: not quoted
        {"x  \"a b\"", " ", 3, {"x", "", "a b"}, true},         // a blank delimiter is a delimiter first
        {"x, \"a,b", ",", 2, {}, false},                         // the quote after a blank does not close
        {"\"\"\"\"\"\"", ",", 1, {"\"\""}, true},                    // a line of quotes: one field of two quotes
        {"\"\"\"\"\"\"", ",", 3, {}, false},
        {"\"\"\"\"\"", ",", 1, {}, false},
        {"\"a\"b", "\"", 3, {"", "a", "b"}, true},              // a quote as the delimiter quotes nothing
        {"QTZ,\"1,234.50,7", ",", 3, {}, false},              // the quote does not close
        {"\"QTZ\"\",1", ",", 2, {}, false},
        {"\"a,b\"", ",", 3, {}, false},                       // too few fields
    };
    for (const Case& c : cases) {
        const auto got = rk::SplitImportLine(c.line, c.delim, c.entries);
        ASSERT_EQ(got.has_value(), c.ok) << c.line;
        if (!got) continue;
        ASSERT_EQ(got->size(), c.want.size()) << c.line;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ((*got)[i], QByteArray(c.want[i])) << c.line << " " << i;
    }

    // The import reads the same fields, each into its column, and names a quote that
    // does not close.
    namespace il = rk::importline;
    TransferChoices choices;
    choices.delimiter = ",";
    choices.dateFormat = "yyyymmdd";
    choices.order = QStringList{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    const il::ImportLayout l = il::importLayoutOf(choices);
    il::LineFields f;
    char iso[11];
    ASSERT_EQ(il::checkLine("\"QTX\",20200102,\"1,234.50\",1250,1200,1240,\"8,000\"", l, f, iso), il::LineProblem::None);
    EXPECT_EQ(f.f[il::slSymbol], QByteArrayView("QTX"));
    unsigned unread = 0;
    const il::ImportValues v = il::valuesOf(f, unread);
    EXPECT_EQ(unread, 0u);
    const double want[5] = {1250, 1200, 1234.5, 1240, 8000};   // high, low, open, close, volume
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.v[i], want[i]) << i;
    EXPECT_EQ(il::checkLine("QTZ,20200102,\"1,234.50,1250,1200,1240,8000", l, f, iso), il::LineProblem::OpenQuote);
    EXPECT_STREQ(il::problemText(il::LineProblem::OpenQuote), "a double quote (\") that does not close");
    // A blank before the quote: Open is the quoted "1,5" (a decimal comma, which does
    // not read), and every other field keeps its own column.
    ASSERT_EQ(il::checkLine("QTH,20200103, \"1,5\",2,0.5,1.5,100", l, f, iso), il::LineProblem::None);
    const il::ImportValues blank = il::valuesOf(f, unread);
    EXPECT_EQ(unread, 1u << il::slOpen);
    EXPECT_EQ(il::unreadFields(f, unread, l), QStringList{"Open \"1,5\""});
    const double blankWant[5] = {2, 0.5, 0, 1.5, 100};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(blank.set[i], i != 2) << i;
        if (i != 2) EXPECT_EQ(blank.v[i], blankWant[i]) << i;
    }
}

TEST(ImportLines, PreviewShowsEachEntryAndRefusesAnUnreadableLine)
{
    TransferChoices c;
    c.delimiter = ";";
    c.dateFormat = "yyyymmdd";
    c.order = QStringList{"Symbol", "Date", "Close"};
    EXPECT_EQ(rk::PreviewImportRecord("IBM;19990304;102", c), QString("Symbol\tIBM\nDate\t03/04/1999\nClose\t102"));
    EXPECT_FALSE(rk::PreviewImportRecord("IBM;1999-03-04;102", c));
    EXPECT_FALSE(rk::PreviewImportRecord("IBM;19990304", c));
    EXPECT_FALSE(rk::PreviewImportRecord(";19990304;102", c));

    c.delimiter = ",";
    c.dateFormat = "mm/dd/yy";
    c.order = rk::MetaStockOrder();
    EXPECT_EQ(rk::PreviewImportRecord("IBM,d,06/10/00,101.5,103,100.25,102,800,0", c),
              QString("Symbol\tIBM\nSkipped\t(d)\nDate\t06/10/00\nOpen\t101.5\nHigh\t103\nLow\t100.25\nClose\t102\n"
                      "Volume\t800\nSkipped\t(0)"));
    // The preview ends at the first line end, a lone CR as well.
    c.order = QStringList{"Symbol", "Date", "Close"};
    EXPECT_EQ(rk::PreviewImportRecord("IBM,06/10/00,3\rIBM,06/11/00,4", c), QString("Symbol\tIBM\nDate\t06/10/00\nClose\t3"));
    EXPECT_EQ(rk::PreviewImportRecord("IBM,06/10/00,3\r\n", c), QString("Symbol\tIBM\nDate\t06/10/00\nClose\t3"));

    // A quoted field is shown whole, without its quotes; a quote that does not close
    // is an unreadable line.
    c.order = QStringList{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    c.dateFormat = "yyyymmdd";
    EXPECT_EQ(rk::PreviewImportRecord("\"QTX\",20200102,\"1,234.50\",1250,1200,1240,\"8,000\"", c),
              QString("Symbol\tQTX\nDate\t01/02/2020\nOpen\t1,234.50\nHigh\t1250\nLow\t1200\nClose\t1240\nVolume\t8,000"));
    EXPECT_FALSE(rk::PreviewImportRecord("QTX,20200102,\"1,234.50,1250,1200,1240,8000", c));
}

TEST(ImportLines, AHeaderIsALineOfTextsThatAreNeitherNumbersNorDates)
{
    TransferChoices c;
    c.order = QStringList{"Symbol", "Date", "Close"};
    EXPECT_TRUE(rk::IsImportHeader("Symbol,Date,Close", c));
    EXPECT_TRUE(rk::IsImportHeader("Ticker,Day,Price,Extra", c));
    EXPECT_FALSE(rk::IsImportHeader("IBM,06/10/00,102", c));
    EXPECT_FALSE(rk::IsImportHeader("Symbol,Date,102", c));
    EXPECT_FALSE(rk::IsImportHeader("Symbol,Date", c));     // too few fields: unreadable, not a header
    EXPECT_FALSE(rk::IsImportHeader("Symbol,,Close", c));
    EXPECT_TRUE(rk::IsImportHeader("\"Symbol\",\"Date, as yyyymmdd\",\"Close\"", c));
    EXPECT_FALSE(rk::IsImportHeader("\"IBM\",\"06/10/00\",\"1,020\"", c));
    c.order = rk::MetaStockOrder();
    EXPECT_TRUE(rk::IsImportHeader("<TICKER>,<PER>,<DATE>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OI>", c));
}

TEST(ExportLines, PlainNumbersAndDatePatterns)
{
    const std::pair<double, const char*> numbers[] = {
        {101.5, "101.5"}, {800, "800"}, {0, "0"}, {-2.5, "-2.5"}, {0.1 + 0.2, "0.3"}, {0.0001, "0.0001"},
        {1e20, "100000000000000000000"}, {1.0 / 3, "0.333333333333333"}, {1234567.125, "1234567.125"},
    };
    for (const auto& [v, want] : numbers) EXPECT_EQ(rk::ExportNumber(v), QByteArray(want)) << want;

    const QDate d(2000, 6, 10);
    const std::pair<const char*, const char*> patterns[] = {
        {"mm/dd/yy", "06/10/00"}, {"dd/mm/yyyy", "10/06/2000"}, {"yyddmm", "001006"}, {"yyyymmdd", "20000610"},
        {"yyyy-mm-dd", "2000-06-10"}, {"YYYY.MM", "2000.06"}, {"on dd", "on 10"},
    };
    for (const auto& [p, want] : patterns) EXPECT_EQ(rk::FormatExportDate(d, p), QString(want)) << p;
}

rk::HistoryRow ibm(const QString& symbol = "IBM")
{
    rk::HistoryRow r;
    r.symbol = symbol;
    r.stamp = QDateTime(QDate(2000, 6, 10), QTime(14, 35));
    r.open = 101.5;
    r.high = 103;
    r.low = 100.25;
    r.close = 102;
    r.volume = 800;
    return r;
}

TEST(ExportLines, EndOfDayMetaStockAndIntradayLines)
{
    struct Case {
        TransferMode mode;
        QStringList order;
        const char* delim;
        const char* format;
        bool asx;
        rk::HistoryRow row;
        const char* want;
    };
    rk::HistoryRow early = ibm();
    early.stamp = QDateTime(QDate(2000, 6, 10), QTime(9, 5));
    rk::HistoryRow noOpen = ibm();
    noOpen.open.reset();
    const Case cases[] = {
        {TransferMode::Export, {"Symbol", "Close"}, "||", "mm/dd/yy", false, ibm(), "IBM||102"},
        {TransferMode::Export, {"SkipField", "Symbol"}, ",", "mm/dd/yy", false, ibm(), ",IBM"},
        {TransferMode::Export, {"Symbol", "SkipField"}, ",", "mm/dd/yy", false, ibm(), "IBM,"},
        {TransferMode::Export, {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"}, ",", "dd/mm/yyyy", false, ibm(),
         "IBM,10/06/2000,101.5,103,100.25,102,800"},
        {TransferMode::Export, {"Symbol", "Open", "Close", "Close"}, ";", "mm/dd/yy", false, noOpen, "IBM;;102;102"},
        // The "A." rule follows the ASX box in the delimited layout only.
        {TransferMode::Export, {"Symbol", "Date"}, ",", "yyddmm", true, ibm("A.BHP"), "BHP,001006"},
        {TransferMode::Export, {"Symbol", "Date"}, ",", "yyddmm", false, ibm("A.BHP"), "A.BHP,001006"},
        {TransferMode::MetaExport, {}, ";", "yyyymmdd", true, ibm("A.BHP"), "A.BHP,d,06/10/00,101.5,103,100.25,102,800,0"},
        {TransferMode::MetaExport, {"Close"}, ";", "yyyymmdd", false, ibm(), "IBM,d,06/10/00,101.5,103,100.25,102,800,0"},
        {TransferMode::MetaExport, {}, ",", "mm/dd/yy", false, noOpen, "IBM,d,06/10/00,,103,100.25,102,800,0"},
        {TransferMode::IntradayExport, {"Symbol", "Date", "Time", "Current"}, ",", "mm/dd/yy", false, ibm(), "IBM,06/10/00,14:35,102"},
        {TransferMode::IntradayExport, {"Symbol", "Time", "Current"}, ",", "mm/dd/yy", true, early, "IBM,09:05,102"},
        {TransferMode::IntradayExport, {"Symbol", "Current"}, ",", "mm/dd/yy", true, ibm("A.BHP"), "A.BHP,102"},
    };
    for (const Case& c : cases) {
        TransferChoices ch;
        ch.mode = c.mode;
        ch.order = c.order;
        ch.delimiter = c.delim;
        ch.dateFormat = c.format;
        ch.markets[rk::mkASX] = c.asx;
        EXPECT_EQ(rk::ExportLine(c.row, ch), QString(c.want)) << c.want;
    }
}

} // namespace

// A symbol field holding a control character or an invisible format character (a
// byte-order mark within a UTF-8 file, a zero-width space, a soft hyphen, a direction
// mark) refuses its line, named as what it holds; the same characters elsewhere in the
// line do not.
TEST(ImportLines, ASymbolWithAControlOrAnInvisibleCharacterIsRefused)
{
    namespace il = rk::importline;
    TransferChoices c;
    c.delimiter = ",";
    c.dateFormat = "yyyymmdd";
    c.order = QStringList{"Symbol", "Date", "Close"};
    struct Case {
        const char* what;
        QByteArray line;
        rk::FileText text;
        il::LineProblem problem;
    };
    const Case cases[] = {
        {"plain", "IBM,19990304,102", rk::FileText::Windows1252, il::LineProblem::None},
        {"ESC", "IB\x1bM,19990304,102", rk::FileText::Windows1252, il::LineProblem::ControlInSymbol},
        {"DEL", "IBM\x7f,19990304,102", rk::FileText::Windows1252, il::LineProblem::ControlInSymbol},
        {"a tab in a quoted symbol", "\"IB\tM\",19990304,102", rk::FileText::Windows1252, il::LineProblem::ControlInSymbol},
        {"C1 in UTF-8", "IBM\xC2\x85,19990304,102", rk::FileText::Utf8, il::LineProblem::ControlInSymbol},
        {"a mark before the symbol", "\xEF\xBB\xBFIBM,19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a mark as the whole symbol", "\xEF\xBB\xBF,19990304,102", rk::FileText::Utf8, il::LineProblem::FormatInSymbol},
        {"the same bytes as Windows-1252 letters", "\xEF\xBB\xBFIBM,19990304,102", rk::FileText::Windows1252,
         il::LineProblem::None},
        {"a zero-width space in UTF-8", "IB\xE2\x80\x8BM,19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a soft hyphen in Windows-1252", "IB\xADM,19990304,102", rk::FileText::Windows1252,
         il::LineProblem::FormatInSymbol},
        {"a left-to-right mark in UTF-8", "IBM\xE2\x80\x8E,19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a soft hyphen and a tab: the control names it", "IB\xAD\tM,19990304,102", rk::FileText::Windows1252,
         il::LineProblem::ControlInSymbol},
        {"an accented letter", "CAF\xC3\x89,19990304,102", rk::FileText::Utf8, il::LineProblem::None},
        {"the same letter in Windows-1252", "CAF\xC9,19990304,102", rk::FileText::Windows1252, il::LineProblem::None},
        {"a mark after the symbol's field", "IBM,19990304,102\xEF\xBB\xBF", rk::FileText::Utf8, il::LineProblem::None},
        // Beyond the first plane: a tag character and a musical beam mark (format
        // characters of two UTF-16 units each), and a letter that is not one.
        {"a tag letter A (U+E0041) in UTF-8", "IB\xF3\xA0\x81\x81M,19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a musical beam mark (U+1D173) in UTF-8", "\xF0\x9D\x85\xB3IBM,19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a tag letter in a quoted symbol", "\"IB\xF3\xA0\x81\x81M\",19990304,102", rk::FileText::Utf8,
         il::LineProblem::FormatInSymbol},
        {"a mathematical letter (U+1D400) in UTF-8", "\xF0\x9D\x90\x80,19990304,102", rk::FileText::Utf8,
         il::LineProblem::None},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const il::ImportLayout l = il::importLayoutOf(c, k.text);
        il::LineFields f;
        char iso[11];
        EXPECT_EQ(il::checkLine(k.line, l, f, iso), k.problem);
    }
}
