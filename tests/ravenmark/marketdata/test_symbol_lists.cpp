// The market symbol lists: one line taken apart by each layout, and a list loaded
// into Symbol (the start rule, new and existing rows per list, the name rule, a line
// that stops its list, empty symbols, a cancel, the end-of-run report), and the demo
// lists of tools/symbol-lists loading cleanly.
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Database.h"
#include "tests/ravenmark/marketdata/MadeDevice.h"
#include "tests/support/TestSupport.h"
#include "tools/symbol-lists/SymbolLists.h"
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace {

using Fit = rk::ParsedSymbolLine::Fit;

// An exchange-layout line: the name in columns 1-41, the symbol from column 42.
QByteArray exchange(const QByteArray& name, const QByteArray& symbol, const QByteArray& rest = " Common")
{
    // Pads a short name with spaces, or cuts a long one, to exactly 41 bytes, so the symbol starts
    // at column 42. For example, "Acme" becomes 4 bytes plus 37 spaces. A `rest` that does not
    // begin with a space makes a line the layout refuses.
    return name.leftJustified(41, ' ', true) + symbol + rest;
}

// 26 spaces, so an S&P symbol written after them starts at column 27, the column that layout
// reads.
const QByteArray k26(26, ' ');

// An exchange-layout line of UTF-8 text: the name padded to 41 characters.
QByteArray utf8Exchange(const char* name, const QByteArray& symbol, const QByteArray& rest = " Common")
{
    // Pads by characters rather than bytes before encoding. A name with accented letters is
    // therefore 41 characters long but more than 41 bytes, which checks that the exchange columns
    // count characters in a UTF-8 list.
    return QString::fromUtf8(name).leftJustified(41, ' ', true).toUtf8() + symbol + rest;
}

// One row of the parse table. `symbol` and `name` are compared only when `fit` is Fits. `text`
// defaults to Windows-1252, so only the UTF-8 rows name their encoding.
struct LineCase {
    const char* what;
    rk::ListLayout layout;
    QByteArray line;
    Fit fit;
    QString symbol;
    QString name;
    rk::FileText text = rk::FileText::Windows1252;
};

} // namespace

// Runs ParseSymbolLine on single lines, with no file or database, so each layout's column and
// separator rules and each refusal reason are checked on their own.
TEST(SymbolListLine, EachLayoutTakesItsSymbolAndNameOrSaysTheLineDoesNotFit)
{
    using L = rk::ListLayout;
    // The expected name for the row whose 60-character name is cut to 50 characters.
    const QString fifty = QString(50, 'N');
    // Each row gives a layout, the raw bytes and the expected outcome. Rows with a NoFit,
    // EmptySymbol, ControlInSymbol, FormatInSymbol or NotUtf8 result leave symbol and name empty,
    // because only the fit is compared for them.
    const LineCase cases[] = {
        {"exchange, plain", L::Exchange, exchange("  International Widgets  ", "IWC"), Fit::Fits, "IWC", "International Widgets"},
        {"exchange, % Toronto", L::Exchange, exchange("Maple Paper", "ABC%"), Fit::Fits, "ABC.TO", "Maple Paper"},
        {"exchange, @ Montreal", L::Exchange, exchange("Rive Mines", "XYZ@"), Fit::Fits, "XYZ.M", "Rive Mines"},
        {"exchange, & Vancouver", L::Exchange, exchange("Coast Gold", "XYZ&"), Fit::Fits, "XYZ.V", "Coast Gold"},
        {"exchange, ! London", L::Exchange, exchange("Thames Tea", "TT!"), Fit::Fits, "TT.L", "Thames Tea"},
        {"exchange, marker only at the end", L::Exchange, exchange("Odd", "A%B"), Fit::Fits, "A%B", "Odd"},
        {"exchange, shorter than column 42", L::Exchange, "Short line", Fit::NoFit, "", ""},
        {"exchange, no space after the symbol", L::Exchange, exchange("Name", "ABC", ""), Fit::NoFit, "", ""},
        {"exchange, blank at column 42", L::Exchange, exchange("Name", " ABC"), Fit::EmptySymbol, "", ""},
        {"exchange, CR LF ends the line", L::Exchange, exchange("Name", "ABC", " x\r\n"), Fit::Fits, "ABC", "Name"},
        {"exchange, a CR right after the symbol is no space", L::Exchange, exchange("Name", "ABC", "\r\n"), Fit::NoFit, "", ""},
        {"S&P", L::SP, "Industrials" + QByteArray(15, ' ') + "IBM 0.25", Fit::Fits, "IBM", ""},
        {"S&P, no space after", L::SP, k26 + "IBM", Fit::NoFit, "", ""},
        {"S&P, short", L::SP, "IBM 0.25", Fit::NoFit, "", ""},
        {"S&P, blank at column 27", L::SP, k26 + " IBM 1", Fit::EmptySymbol, "", ""},
        {"comma, name with commas, untrimmed", L::Comma, "ABCD,  Acme, Inc., Class A ", Fit::Fits, "ABCD",
         "  Acme, Inc., Class A "},
        {"comma, CR stripped", L::Comma, "ABCD,Acme\r", Fit::Fits, "ABCD", "Acme"},
        {"comma, none", L::Comma, "ABCD Acme", Fit::NoFit, "", ""},
        {"comma, first", L::Comma, ",Acme", Fit::EmptySymbol, "", ""},
        {"comma, 60 characters cut to 50", L::Comma, "LONG," + QByteArray(60, 'N'), Fit::Fits, "LONG", fifty},
        {"table row", L::TableRow, "<tr><td>Outback Copper</td><td>ABC</td><td>x</td></tr>", Fit::Fits, "A.ABC",
         "Outback Copper"},
        {"table row, no second cell", L::TableRow, "<tr><td>Outback Copper</td></tr>", Fit::NoFit, "", ""},
        {"table row, cell not closed", L::TableRow, "<tr><td>Outback Copper</td><td>ABC", Fit::NoFit, "", ""},
        {"table row, empty code", L::TableRow, "<tr><td>Outback</td><td></td></tr>", Fit::EmptySymbol, "", ""},
        {"first word, rest untrimmed", L::FirstWord, "KWI  Kiwi Dairy Co ", Fit::Fits, "KWI.NZ", " Kiwi Dairy Co "},
        {"first word, no space", L::FirstWord, "KWI", Fit::NoFit, "", ""},
        {"first word, starts with a blank", L::FirstWord, " KWI Kiwi", Fit::EmptySymbol, "", ""},
        {"exchange, NUL in the symbol", L::Exchange, exchange("Nul", QByteArray("B\0M", 3)), Fit::ControlInSymbol, "", ""},
        {"comma, tab in the symbol", L::Comma, "A\tB,Tab Co", Fit::ControlInSymbol, "", ""},
        {"S&P, escape in the symbol", L::SP, k26 + "IB\x1bM 1", Fit::ControlInSymbol, "", ""},
        {"table row, DEL in the code", L::TableRow, "<tr><td>Del Co</td><td>D\x7f</td></tr>", Fit::ControlInSymbol, "", ""},
        {"first word, a byte Windows-1252 leaves a control", L::FirstWord, "K\x81W Kiwi", Fit::ControlInSymbol, "", ""},
        {"a control character in the name only", L::Comma, "NAME,Tab\tCo", Fit::Fits, "NAME", "Tab\tCo"},
        {"a soft hyphen in the symbol", L::Comma, "IB\xADM,Shy Co", Fit::FormatInSymbol, "", ""},
        {"a soft hyphen and a tab in the symbol", L::Comma, "IB\xADM\t,Shy Co", Fit::ControlInSymbol, "", ""},
        {"Windows-1252 name", L::Comma, "CAFE,Caf\xE9 Lumi\xE8re \x80uro \x93Ltd\x94", Fit::Fits, "CAFE",
         QString::fromUtf8("Café Lumière €uro “Ltd”")},
        {"UTF-8 name", L::Comma, "CAFE,Caf\xC3\xA9 Lumi\xC3\xA8re \xE2\x82\xACuro", Fit::Fits, "CAFE",
         QString::fromUtf8("Café Lumière €uro"), rk::FileText::Utf8},
        {"UTF-8 exchange, columns count characters", L::Exchange, utf8Exchange("Société Générale", "GLE"), Fit::Fits, "GLE",
         QString::fromUtf8("Société Générale"), rk::FileText::Utf8},
        {"UTF-8 exchange, 41 characters in more bytes", L::Exchange, utf8Exchange("Société Générale", "", ""), Fit::NoFit, "", "",
         rk::FileText::Utf8},
        {"UTF-8 S&P, column 27 counts characters", L::SP, QString::fromUtf8("Énergie").leftJustified(26).toUtf8() + "NRG 1",
         Fit::Fits, "NRG", "", rk::FileText::Utf8},
        {"UTF-8 symbol", L::FirstWord, "Z\xC3\xBCR Z\xC3\xBCrich", Fit::Fits, QString::fromUtf8("ZüR.NZ"),
         QString::fromUtf8("Zürich"), rk::FileText::Utf8},
        {"UTF-8, a byte that is not UTF-8", L::Comma, "CAFE,Caf\xE9", Fit::NotUtf8, "", "", rk::FileText::Utf8},
        {"UTF-8, a cut character", L::Comma, "CAFE,Caf\xC3", Fit::NotUtf8, "", "", rk::FileText::Utf8},
        {"UTF-8, an overlong form", L::Comma, "C\xC1\x81,Co", Fit::NotUtf8, "", "", rk::FileText::Utf8},
        {"UTF-8, a C1 control in the symbol", L::Comma, "A\xC2\x85,Co", Fit::ControlInSymbol, "", "", rk::FileText::Utf8},
        {"UTF-8, the bytes Windows-1252 leaves controls are letters", L::Comma, "\xC5\x81\xC3\x93" "D,Co", Fit::Fits,
         QString::fromUtf8("ŁÓD"), "Co", rk::FileText::Utf8},
        // A byte-order mark past the start of the list is text of its line: an
        // invisible character that refuses the symbol (never an empty or look-alike
        // symbol), and is kept in a name.
        {"UTF-8, a byte-order mark as the whole symbol", L::Comma, "\xEF\xBB\xBF,Mark Co", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a byte-order mark before the symbol", L::Exchange,
         QByteArray("Mark Co").leftJustified(41) + "\xEF\xBB\xBFMRK Common", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a byte-order mark before the name", L::Exchange,
         (QChar(0xFEFF) + QString("Mark Co")).leftJustified(41).toUtf8() + "MRK Common", Fit::Fits, "MRK",
         QChar(0xFEFF) + QString("Mark Co"), rk::FileText::Utf8},
        {"UTF-8, a zero-width space in the symbol", L::Comma, "MR\xE2\x80\x8BK,Co", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a right-to-left mark in the symbol", L::Comma, "\xE2\x80\x8FMRK,Co", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        // Format characters beyond the first plane: a tag letter (U+E0041) and a
        // musical beam mark (U+1D173); a mathematical letter there (U+1D400) is none.
        {"UTF-8, a tag letter in the symbol", L::Comma, "T\xF3\xA0\x81\x81G,Tag Co", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a tag letter after an exchange symbol", L::Exchange, utf8Exchange("Tag Co", "TAG\xF3\xA0\x81\x81"),
         Fit::FormatInSymbol, "", "", rk::FileText::Utf8},
        {"UTF-8, a musical beam mark in the symbol", L::FirstWord, "\xF0\x9D\x85\xB3KWI Kiwi", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a musical beam mark in an S&P symbol", L::SP, k26 + "IB\xF0\x9D\x85\xB3M 1", Fit::FormatInSymbol, "", "",
         rk::FileText::Utf8},
        {"UTF-8, a musical beam mark in the name only", L::Comma, "BEAM,Beam \xF0\x9D\x85\xB3" "Co", Fit::Fits, "BEAM",
         QString::fromUtf8("Beam \xF0\x9D\x85\xB3" "Co"), rk::FileText::Utf8},
        {"UTF-8, a mathematical letter in the symbol", L::Comma, "\xF0\x9D\x90\x80X,Co", Fit::Fits,
         QString::fromUtf8("\xF0\x9D\x90\x80X"), "Co", rk::FileText::Utf8},
    };
    // The loop goes through every row rather than stopping at the first failure. EXPECT_EQ keeps
    // going, so one run reports every row that differs.
    for (const LineCase& c : cases) {
        // Tags each failure with the row's description, since all the rows share the same three
        // checks.
        SCOPED_TRACE(c.what);
        const rk::ParsedSymbolLine p = rk::ParseSymbolLine(c.layout, c.line, c.text);
        EXPECT_EQ(p.fit, c.fit);
        // A refused line carries nothing worth comparing, so only Fits rows have their symbol and
        // name checked.
        if (c.fit != Fit::Fits) continue;
        EXPECT_EQ(p.symbol, c.symbol);
        EXPECT_EQ(p.name, c.name);
    }
}

// Each test gets its own temporary install, and `db` is opened on it in SetUp. `install` is
// declared before `db`, so the install exists before the database path is asked for.
class SymbolListLoad : public ::testing::Test {
protected:
    // Opens a fresh connection per test, on the database of this test's own install.
    void SetUp() override { db = plat::Database::open(install.dbPath()); }
    // Clears the turn hook after every test. Several tests set a hook that captures their local
    // variables by reference, and the hook would otherwise outlive them.
    void TearDown() override { plat::Database::setTurnHookForTesting({}); }

    // Every call writes a new file named list1.lst, list2.lst and so on, so several loads in one
    // test never read an earlier list's file.
    QString write(const QByteArray& content)
    {
        // `++files` numbers the files from 1 within a test; the counter starts at 0 in each
        // fixture.
        const QString path = install.folder() + "data/symbols/list" + QString::number(++files) + ".lst";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Writes `content` to a new file and loads it as the list named by `tag`. The result of
    // SymbolListOf is dereferenced without a check, so the tag must be one of the known lists.
    rk::SymbolListResult load(const char* tag, const QByteArray& content, const rk::SymbolLoadHooks& hooks = {})
    {
        return rk::LoadSymbolListFile(*db, *rk::SymbolListOf(tag), write(content), hooks);
    }
    // "symbol|name|market|index", NULL written as <null>.
    QString row(const QString& symbol)
    {
        // A snapshot query with the symbol bound as a parameter, so symbols holding quotes or
        // other odd characters need no escaping.
        auto rs = db->openRecordset("SELECT * FROM Symbol WHERE Ticker_symbol = ?", plat::RecordsetType::Snapshot, {symbol});
        if (rs->eof()) return "<none>";
        QStringList parts;
        // Reads the first four columns (symbol, name, market, index). isNull separates a NULL name
        // from an empty one, which the second-load test depends on.
        for (int i = 0; i < 4; ++i) parts << (rs->isNull(i) ? "<null>" : rs->field(i).toString());
        return parts.join('|');
    }
    // Counts every row of Symbol, so tests that insert rows beforehand must account for them.
    int count() { return db->scalar("SELECT count(*) FROM Symbol").toInt(); }

    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
    int files = 0;
};

// In the exchange layout, symbol lines are read only after a line beginning with "Item Name". The
// comma layout reads every line and passes over such a header.
TEST_F(SymbolListLoad, TheItemNameLineStartsAnExchangeListAndIsNeverASymbolLine)
{
    // No header: nothing added, and the list is named as one that gave no symbol line.
    rk::SymbolListResult r = load("NYSE", exchange("Acme", "ACM") + "\r\n" + exchange("Bolt", "BLT") + "\r\n");
    // Neither line is stored, because no header came before them.
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(count(), 0);
    // A list with no symbol line is both nothing-read and troubled, so the end-of-run report names
    // it.
    EXPECT_TRUE(r.nothingRead());
    EXPECT_TRUE(r.troubled());
    // Lines are still counted when none of them is taken: two lines read, none stored.
    EXPECT_EQ(r.linesRead, 2);
    // headerSeen stays false, which lets the report say that no line begins with "Item Name".
    EXPECT_FALSE(r.headerSeen);

    // A preamble, the header, an empty line, a repeated header, LF and CR LF ends.
    r = load("NYSE", "Demo list\r\n" + exchange("Before", "BEF") + "\r\nItem Name    Symbol\r\n" + exchange("Acme", "ACM")
                         + "\r\n\r\nItem Name again\n" + exchange("Bolt", "BLT") + "\n" + exchange("Last", "LST"));
    // The three rows are ACM, BLT and LST. BEF comes before the header, the empty line gives
    // nothing, the repeated header is passed over, and LST counts although no line end follows it.
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.updated, 0);
    EXPECT_FALSE(r.troubled());
    // Proves that the line before the header was read as preamble, not as a symbol line.
    EXPECT_EQ(row("BEF"), "<none>");
    EXPECT_EQ(row("ACM"), "ACM|Acme|NYSE|NONE");
    EXPECT_EQ(row("BLT"), "BLT|Bolt|NYSE|NONE");
    EXPECT_EQ(row("LST"), "LST|Last|NYSE|NONE");
    EXPECT_EQ(count(), 3);

    // In the lists without a header every line counts, and a header line is passed over.
    r = load("OTC", "Item Name,Company\r\nABCD,Acme, Inc.\r\n");
    // Only ABCD is added. The "Item Name,Company" line is not taken as a symbol line.
    EXPECT_EQ(r.added, 1);
    // The comma layout splits at the first comma only, so "Acme, Inc." keeps its own comma in the
    // name.
    EXPECT_EQ(row("ABCD"), "ABCD|Acme, Inc.|OTC|NONE");
}

// Pre-inserts rows, then loads each of the ten lists, checking the market or index each list
// writes on new rows and on the rows already there.
TEST_F(SymbolListLoad, EachListWritesItsMarketOrIndexOnNewAndExistingRows)
{
    // Existing rows: an S&P member already on AMEX, a Vancouver symbol marked NONE, an AMEX row, a
    // London symbol with an empty name, and an NYSE row that the S&P list will meet.
    const char* rows[][4] = {
        {"OLDNY", "Old NY", "AMEX", "SP500"}, {"OLD.V", "Old V", "NONE", "NONE"}, {"KEEPC", "Keep C", "AMEX", "NONE"},
        {"VOD.L", "", "NONE", "NONE"},       {"IBMX", "Ibm X", "NYSE", "NONE"},
    };
    // Binds all four columns in table order: symbol, name, market, index.
    for (const auto& r : rows) db->execute("INSERT INTO Symbol VALUES (?, ?, ?, ?)", {r[0], r[1], r[2], r[3]});
    const QByteArray head = "Item Name\r\n";
    struct Case { const char* tag; QByteArray content; QStringList expected; };
    // Expected outcomes. OLDNY keeps its old name and its SP500 index while its market becomes
    // NYSE. VOD.L's empty name is filled. A CDNX line with no marker (PLN) gets market NONE, and
    // for KEEPC the existing AMEX stays. The S&P list sets only the index: IBMX keeps NYSE and its
    // name, and the new SPONLY has an empty name and market NONE.
    const Case cases[] = {
        {"NYSE", head + exchange("New NY", "NEWNY") + "\r\n" + exchange("Old NY renamed", "OLDNY") + "\r\n",
         {"NEWNY|New NY|NYSE|NONE", "OLDNY|Old NY|NYSE|SP500"}},
        {"NASDAQ", head + exchange("Nas Co", "NASC"), {"NASC|Nas Co|NASDAQ|NONE"}},
        {"AMEX", head + exchange("Am Co", "AMC"), {"AMC|Am Co|AMEX|NONE"}},
        {"OTC", "OTCB,Bulletin Co\r\n", {"OTCB|Bulletin Co|OTC|NONE"}},
        {"ASX", "<tr><td>Outback Co</td><td>OUT</td></tr>\r\n", {"A.OUT|Outback Co|ASX|NONE"}},
        {"NZ", "KWI Kiwi Co\r\n", {"KWI.NZ|Kiwi Co|NEWZEALAND|NONE"}},
        {"TORONTO", head + exchange("Maple", "ABC%"), {"ABC.TO|Maple|TORONTO|NONE"}},
        {"CDNX",
         head + exchange("Rive", "XYZ@") + "\r\n" + exchange("Coast", "XYZ&") + "\r\n" + exchange("Plain", "PLN") + "\r\n"
             + exchange("Old V", "OLD&") + "\r\n" + exchange("Keep C", "KEEPC"),
         {"XYZ.M|Rive|MONTREAL|NONE", "XYZ.V|Coast|VANCOUVER|NONE", "PLN|Plain|NONE|NONE", "OLD.V|Old V|VANCOUVER|NONE",
          "KEEPC|Keep C|AMEX|NONE"}},
        {"LONDON", head + exchange("Vodka Phones", "VOD!"), {"VOD.L|Vodka Phones|LONDON|NONE"}},
        {"SP500", k26 + "IBMX 1\r\n" + k26 + "SPONLY 1\r\n", {"IBMX|Ibm X|NYSE|SP500", "SPONLY||NONE|SP500"}},
    };
    // All cases run on the same database in order, so each list meets the rows left by the lists
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const rk::SymbolListResult r = load(c.tag, c.content);
        EXPECT_FALSE(r.troubled());
        EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
        // `section('|', 0, 0)` takes the symbol part of the expected row, to look that row up.
        for (const QString& e : c.expected) EXPECT_EQ(row(e.section('|', 0, 0)), e);
    }
}

// A name is written on an existing row only when the row holds empty text. A NULL name, or one
// already set, stays as it is.
TEST_F(SymbolListLoad, ASecondLoadAddsNothingAndFillsOnlyEmptyTextNames)
{
    db->execute("INSERT INTO Symbol VALUES ('EMPTY', '', 'AMEX', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('NULLNAME', NULL, 'AMEX', 'NONE')");
    db->execute("INSERT INTO Symbol VALUES ('NAMED', 'Kept Name', 'AMEX', 'NONE')");
    const QByteArray list = "Item Name\r\n" + exchange("Filled Name", "EMPTY") + "\r\n" + exchange("List Name", "NULLNAME")
                            + "\r\n" + exchange("List Name", "NAMED") + "\r\n" + exchange("", "NONAME") + "\r\n"
                            + exchange("Brand New", "NEWONE") + "\r\n";
    rk::SymbolListResult r = load("NYSE", list);
    // Added: NONAME and NEWONE. Updated: EMPTY, NULLNAME and NAMED, each counted once its market
    // is written, whether or not the name changed.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.updated, 3);
    EXPECT_EQ(row("EMPTY"), "EMPTY|Filled Name|NYSE|NONE");
    // NULL is not filled, unlike the empty text of EMPTY on the line above.
    EXPECT_EQ(row("NULLNAME"), "NULLNAME|<null>|NYSE|NONE");
    EXPECT_EQ(row("NAMED"), "NAMED|Kept Name|NYSE|NONE");
    // A line with a blank name still adds its row, with an empty name.
    EXPECT_EQ(row("NONAME"), "NONAME||NYSE|NONE");

    // Again, after the market changed elsewhere: nothing new, markets set again; an
    // empty list name never fills; a now-named list entry fills the empty one.
    db->execute("UPDATE Symbol SET Market_symbol = 'OTC'");
    // The same list plus a second NONAME line that now carries a name.
    r = load("NYSE", list + exchange("Late Name", "NONAME") + "\r\n");
    EXPECT_EQ(r.added, 0);
    // Six updates: the five rows of the list (EMPTY, NULLNAME, NAMED, NONAME, NEWONE) and the
    // extra NONAME line, each row updated again as its market is set back to NYSE.
    EXPECT_EQ(r.updated, 6);
    // Still five rows, since the load added none.
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(row("NULLNAME"), "NULLNAME|<null>|NYSE|NONE");
    EXPECT_EQ(row("NAMED"), "NAMED|Kept Name|NYSE|NONE");
    // The later line with a name fills the empty name stored by the earlier line.
    EXPECT_EQ(row("NONAME"), "NONAME|Late Name|NYSE|NONE");
}

TEST_F(SymbolListLoad, ALineThatDoesNotFitStopsTheListAndEmptySymbolsAreSkippedAndCounted)
{
    const QByteArray list = "Item Name\r\n" + exchange("One", "ONE") + "\r\n" + exchange("Blank", " X") + "\r\n"
                            + exchange("Two", "TWO") + "\r\n" + "too short\r\n" + exchange("Three", "THREE") + "\r\n";
    const rk::SymbolListResult r = load("NYSE", list);
    // ONE and TWO are stored; THREE comes after the line that stops the list.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.stopLine, 5);
    EXPECT_EQ(r.skippedLines, QList<int>({3}));
    EXPECT_EQ(row("TWO"), "TWO|Two|NYSE|NONE");
    EXPECT_EQ(row("THREE"), "<none>");

    // The report names each list in trouble with its lines and counts; a clean one is not named.
    rk::SymbolListResult clean;
    // Hand-built results for the report: AMEX is clean, and OTC has twelve skipped lines.
    clean.tag = "AMEX";
    clean.added = 4;
    rk::SymbolListResult skipped;
    skipped.tag = "OTC";
    skipped.added = 1;
    skipped.updated = 1;
    skipped.skippedLines = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
    // A report of clean lists only is the empty string, so no message is needed.
    EXPECT_EQ(rk::SymbolLoadReport({clean}), "");
    // Lists appear in the order given, and clean AMEX is left out. At most ten skipped line
    // numbers are named, followed by "and N more" (12 lines: ten numbers and 2 more). One line or
    // row takes the singular, as in "1 line", "1 row added".
    EXPECT_EQ(rk::SymbolLoadReport({r, clean, skipped}),
              "Some symbol lists were not loaded completely:\r\n\r\n"
              "NYSE: 1 line without a symbol skipped (line 3); line 5 does not fit the list's layout, so the lines "
              "after it were not loaded; 2 rows added, 0 updated.\r\n"
              "OTC: 12 lines without a symbol skipped (lines 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 and 2 more); "
              "1 row added, 1 updated.");
}

TEST_F(SymbolListLoad, ListsWithCrOrLfEndsLoadWholeAndALeadingByteOrderMarkIsPassedOver)
{
    // A bare CR ends a line, and the last line counts without any end.
    rk::SymbolListResult r = load("OTC", "CR1,First\rCR2,Second");
    EXPECT_EQ(r.added, 2);
    EXPECT_FALSE(r.troubled());
    EXPECT_EQ(row("CR2"), "CR2|Second|OTC|NONE");

    // A CR-only exchange list: preamble, header and two symbol lines, with CR after each.
    QByteArray crOnly = "Preamble\rItem Name\r" + exchange("Acme", "ACM") + "\r" + exchange("Bolt", "BLT") + "\r";
    r = load("NYSE", crOnly);
    EXPECT_EQ(r.added, 2);
    // Four lines are read: preamble, header, ACM and BLT.
    EXPECT_EQ(r.linesRead, 4);
    EXPECT_FALSE(r.troubled());
    EXPECT_EQ(row("BLT"), "BLT|Bolt|NYSE|NONE");

    // A leading UTF-8 byte-order mark is not part of the first line, so "Item Name" still matches
    // at its start.
    r = load("AMEX", "\xEF\xBB\xBFItem Name\r\n" + exchange("Cork", "CRK") + "\r\n");
    EXPECT_EQ(r.added, 1);
    EXPECT_TRUE(r.headerSeen);
    EXPECT_FALSE(r.troubled());
    EXPECT_EQ(row("CRK"), "CRK|Cork|AMEX|NONE");
}

// A list that begins with a UTF-8 byte-order mark is UTF-8 text, every line of it
// (a spreadsheet's or editor's UTF-8 file); a line of it that is not UTF-8 is skipped
// and named. The same bytes without the mark read as Windows-1252.
TEST_F(SymbolListLoad, AListWithAUtf8ByteOrderMarkIsReadAsUtf8AndOneWithoutAsWindows1252)
{
    // The mark that makes a whole list read as UTF-8 when it opens the file.
    const QByteArray bom = "\xEF\xBB\xBF";
    // The same two lines are loaded twice, once after the mark and once without it.
    const QByteArray otc = "CAF,Caf\xC3\xA9 Lumi\xC3\xA8re\r\nZUR,Z\xC3\xBCrich \xE2\x82\xAC\r\n";
    rk::SymbolListResult r = load("OTC", bom + otc);
    EXPECT_EQ(r.added, 2);
    EXPECT_FALSE(r.troubled());
    // With the mark, the UTF-8 bytes become the accented letters.
    EXPECT_EQ(row("CAF"), QString::fromUtf8("CAF|Café Lumière|OTC|NONE"));
    EXPECT_EQ(row("ZUR"), QString::fromUtf8("ZUR|Zürich €|OTC|NONE"));
    // Clears the table so the second load adds rows afresh rather than updating these.
    db->execute("DELETE FROM Symbol");
    r = load("OTC", otc);
    EXPECT_EQ(r.added, 2);
    // Without the mark each byte is one Windows-1252 character, so every two-byte UTF-8 letter
    // turns into two letters.
    EXPECT_EQ(row("CAF"), QString::fromUtf8("CAF|CafÃ© LumiÃ¨re|OTC|NONE"));
    EXPECT_EQ(row("ZUR"), QString::fromUtf8("ZUR|ZÃ¼rich â‚¬|OTC|NONE"));

    r = load("NYSE", bom + "Item Name\r\n" + utf8Exchange("Société Générale", "GLE") + "\r\n"
                         + exchange("Caf\xE9 Noir", "NOIR") + "\r\n" + utf8Exchange("Ærø Øl", "AER") + "\r\n");
    EXPECT_EQ(r.added, 2);
    // The bad line is skipped by its number, and the lines after it still load.
    EXPECT_EQ(r.notUtf8Lines, QList<int>({3}));
    EXPECT_EQ(row("GLE"), QString::fromUtf8("GLE|Société Générale|NYSE|NONE"));
    EXPECT_EQ(row("AER"), QString::fromUtf8("AER|Ærø Øl|NYSE|NONE"));
    // NOIR, on the skipped line, is not stored under any reading.
    EXPECT_EQ(row("NOIR"), "<none>");
    EXPECT_EQ(rk::SymbolLoadReport({r}), "Some symbol lists were not loaded completely:\r\n\r\n"
                                         "NYSE: 1 line with text that is not UTF-8 skipped (line 3); 2 rows added, 0 updated.");
}

TEST_F(SymbolListLoad, ALineLongerThan64KbIsSkippedAndNamedAndTheListGoesOn)
{
    // The length works out as 41 name bytes + 7 for LONGEST + 1 space + (kSymbolLineMax - 49) x's,
    // exactly kSymbolLineMax, the longest line still read.
    const QByteArray longest = exchange("Longest", "LONGEST", " " + QByteArray(rk::kSymbolLineMax - 49, 'x'));
    // Stops the test if the arithmetic above no longer gives a line at the limit.
    ASSERT_EQ(longest.size(), rk::kSymbolLineMax);
    // One line past the limit by 49 bytes, and below it one of about five times the limit, so both
    // a near miss and a far one are skipped.
    const QByteArray tooLong = exchange("Too long", "TOOLONG", " " + QByteArray(rk::kSymbolLineMax, 'x'));
    const QByteArray huge = exchange("Huge", "HUGE", " " + QByteArray(5 * rk::kSymbolLineMax, 'x'));
    // List lines: 1 header, 2 LONGEST, 3 TOOLONG (ended by CR), 4 AFTER (ended by LF), 5 HUGE, 6
    // LAST. Mixed line ends are read within one list.
    rk::SymbolListResult r = load("NYSE", "Item Name\r\n" + longest + "\r\n" + tooLong + "\r" + exchange("After", "AFTER")
                                              + "\n" + huge + "\r\n" + exchange("Last", "LAST"));
    // LONGEST, AFTER and LAST are stored. The skipped long lines do not end the list.
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.longLines, QList<int>({3, 5}));
    EXPECT_TRUE(r.troubled());
    EXPECT_EQ(row("LONGEST"), "LONGEST|Longest|NYSE|NONE");
    EXPECT_EQ(row("TOOLONG"), "<none>");
    EXPECT_EQ(row("HUGE"), "<none>");
    EXPECT_EQ(row("LAST"), "LAST|Last|NYSE|NONE");
    EXPECT_EQ(rk::SymbolLoadReport({r}),
              "Some symbol lists were not loaded completely:\r\n\r\n"
              "NYSE: 2 lines longer than 64 KB skipped (lines 3, 5); 3 rows added, 0 updated.");
}

TEST_F(SymbolListLoad, AListThatGivesNoSymbolLineIsNamedWithTheReason)
{
    // Each case pairs a list with the reason the report gives for reading no symbol line.
    struct Case { const char* tag; QByteArray content; const char* why; };
    // An empty file, or one holding only the mark, is reported as empty. An exchange list with no
    // header names the missing "Item Name". A header with nothing after it, or only empty lines,
    // has no reason in parentheses.
    const Case cases[] = {
        {"NYSE", "", "no symbol line could be read (the file is empty)"},
        {"OTC", "\xEF\xBB\xBF", "no symbol line could be read (the file is empty)"},
        {"NASDAQ", "Preamble\r\n" + exchange("Acme", "ACM") + "\r\n", "no symbol line could be read (no line begins with \"Item Name\")"},
        // A second mark is text of the line, so this header does not match.
        {"AMEX", "\xEF\xBB\xBF\xEF\xBB\xBFItem Name\r\n" + exchange("Acme", "ACM"),
         "no symbol line could be read (no line begins with \"Item Name\")"},
        {"TORONTO", "Item Name\r\n\r\n", "no symbol line could be read"},
        {"SP500", "\r\n\r\n", "no symbol line could be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const rk::SymbolListResult r = load(c.tag, c.content);
        // Every case counts as having given nothing.
        EXPECT_TRUE(r.nothingRead());
        EXPECT_EQ(rk::SymbolLoadReport({r}), QString("Some symbol lists were not loaded completely:\r\n\r\n%1: %2; "
                                                     "0 rows added, 0 updated.").arg(c.tag, c.why));
    }
    // No case stored a row.
    EXPECT_EQ(count(), 0);
    // A cancelled list, or one the run failed on, is not one that gave nothing.
    rk::SymbolListResult cancelled;
    cancelled.tag = "NYSE";
    cancelled.cancelled = true;
    rk::SymbolListResult failed;
    failed.tag = "AMEX";
    failed.failure = "refused";
    // With both left out, the report is empty.
    EXPECT_EQ(rk::SymbolLoadReport({cancelled, failed}), "");
}

// The hooks stand in for the window. progress records each symbol shown, yield is the moment the
// window's events run, and cancelRequested answers Close.
TEST_F(SymbolListLoad, ACancelAfterAYieldKeepsTheRowsStoredSoFarAndNothingStaysOpen)
{
    QByteArray list = "Item Name\r\n";
    for (const char* s : {"AAA", "BBB", "CCC", "DDD"}) list += exchange(s, s) + "\r\n";
    QStringList shown;
    bool openDuringYield = false;
    rk::SymbolLoadHooks hooks;
    // A pace of 0 ms yields after every row.
    hooks.yieldMs = 0;
    hooks.progress = [&](const QString& t) { shown << t; };
    // Records whether any yield came while a batch of rows was still uncommitted.
    hooks.yield = [&] { openDuringYield = openDuringYield || db->inTransaction(); };
    // Close counts as pressed once two symbols have been shown.
    hooks.cancelRequested = [&] { return shown.size() >= 2; };
    const rk::SymbolListResult r = load("NYSE", list, hooks);
    // Stopping on cancel is reported as cancelled, not as a failure.
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(openDuringYield);
    // Only AAA and BBB were shown; the cancel took effect before CCC.
    EXPECT_EQ(shown, QStringList({"NYSE: AAA", "NYSE: BBB"}));
    // The two rows stored before the cancel stay committed.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(row("BBB"), "BBB|BBB|NYSE|NONE");
    EXPECT_EQ(row("CCC"), "<none>");
    // The cancel leaves no transaction open on the connection.
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(SymbolListLoad, ARowTheDatabaseRefusesEndsTheLoadWithItsReasonKeepingTheRowsBefore)
{
    // A trigger that aborts the insert of the symbol BAD with its own message, so that the
    // database itself refuses a row.
    db->execute("CREATE TRIGGER refuse_bad BEFORE INSERT ON Symbol WHEN NEW.Ticker_symbol = 'BAD' "
                "BEGIN SELECT RAISE(ABORT, 'no such ticker here'); END");
    const rk::SymbolListResult r =
        load("NYSE", "Item Name\r\n" + exchange("Good", "GOOD") + "\r\n" + exchange("Bad", "BAD") + "\r\n" + exchange("After", "AFTER"));
    // The failure names the refused symbol and carries the engine's reason.
    EXPECT_TRUE(r.failure.contains("BAD")) << r.failure.toStdString();
    EXPECT_TRUE(r.failure.contains("no such ticker here")) << r.failure.toStdString();
    EXPECT_EQ(row("GOOD"), "GOOD|Good|NYSE|NONE");
    // The refusal ends the load, so the line after BAD is not read.
    EXPECT_EQ(row("AFTER"), "<none>");
    // GOOD stays committed and nothing is left half open.
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(SymbolListLoad, AReadThatFailsMidwayKeepsTheLinesBeforeItAndNamesTheLine)
{
    // The read fails inside the symbol of line 4; lines 2 and 3 were read whole.
    const QByteArray head = "Item Name\r\n" + exchange("Good", "GOOD") + "\r\n" + exchange("Fine", "FINE") + "\r\n";
    // A device that serves the given bytes and then fails a read at a chosen offset.
    testdevice::MadeDevice d;
    d.text(head + exchange("Cut", "CUTOFF") + "\r\n" + exchange("After", "AFTER") + "\r\n").failAt(head.size() + 43);
    ASSERT_TRUE(d.open());
    // Loads from the device. The name "nyse.lst" is only the name shown in the failure.
    const rk::SymbolListResult r = rk::LoadSymbolList(*db, *rk::SymbolListOf("NYSE"), d, "nyse.lst");
    // The message gives the line where the read failed, the system's reason, and the counts of the
    // rows stored before it.
    EXPECT_EQ(r.failure, "The symbol list nyse.lst could not be read to its end: the read failed in line 4 "
                         "(Input/output error).  The symbols of the lines before it were stored: 2 added, 0 updated.");
    EXPECT_EQ(row("GOOD"), "GOOD|Good|NYSE|NONE");
    EXPECT_EQ(row("FINE"), "FINE|Fine|NYSE|NONE");
    EXPECT_EQ(row("CUTOFF"), "<none>");
    // No shortened symbol is stored from the bytes read before the failure.
    EXPECT_EQ(row("CUTOF"), "<none>");
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(SymbolListLoad, ASymbolWithAControlOrFormatCharacterIsRefusedAndNamedAsWhatItHoldsAndTheListGoesOn)
{
    // List lines: 1 header, 2 GOOD, 3 a NUL inside the symbol, 4 an escape inside the symbol, 5
    // AFTER.
    const QByteArray list = "Item Name\r\n" + exchange("Good", "GOOD") + "\r\n" + exchange("Nul", QByteArray("B\0M", 3))
                            + "\r\n" + exchange("Escape", "C\x1b" "D") + "\r\n" + exchange("After", "AFTER") + "\r\n";
    const rk::SymbolListResult r = load("NYSE", list);
    EXPECT_EQ(r.added, 2);
    // Both lines with a control character are refused by their numbers, and the list goes on to
    // AFTER.
    EXPECT_EQ(r.controlLines, QList<int>({3, 4}));
    EXPECT_TRUE(r.troubled());
    EXPECT_EQ(count(), 2);
    // The NUL does not end the symbol early, so no row "B" is stored.
    EXPECT_EQ(row("B"), "<none>");
    EXPECT_EQ(row("AFTER"), "AFTER|After|NYSE|NONE");
    EXPECT_EQ(rk::SymbolLoadReport({r}),
              "Some symbol lists were not loaded completely:\r\n\r\n"
              "NYSE: 2 lines with a control character in the symbol skipped (lines 3, 4); 2 rows added, 0 updated.");

    // A UTF-8 list: invisible format characters (beyond the first plane too) refuse
    // their symbols as well, each line counted under what its symbol holds.
    const rk::SymbolListResult u =
        load("NYSE", "\xEF\xBB\xBFItem Name\r\n" + utf8Exchange("Tag Co", "T\xF3\xA0\x81\x81G") + "\r\n"
                         + utf8Exchange("Beam Co", "Q\xF0\x9D\x85\xB3X") + "\r\n" + utf8Exchange("Plain Co", "PLN") + "\r\n"
                         + utf8Exchange("Space Co", "ZW\xE2\x80\x8BS") + "\r\n" + utf8Exchange("Tab Co", "TA\tB") + "\r\n"
                         + utf8Exchange("Shy Co", "SH\xC2\xADY") + "\r\n" + utf8Exchange("Mark Co", "LRM\xE2\x80\x8E") + "\r\n"
                         + utf8Exchange("Bom Co", "\xEF\xBB\xBF" "BOM") + "\r\n");
    // Of eight symbol lines in the UTF-8 list only PLN is taken.
    EXPECT_EQ(u.added, 1);
    EXPECT_EQ(u.controlLines, QList<int>({6}));
    EXPECT_EQ(u.formatLines, QList<int>({2, 3, 5, 7, 8, 9}));
    // Three rows in all: GOOD and AFTER from the first list, and PLN.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(row("PLN"), "PLN|Plain Co|NYSE|NONE");
    // No symbol with an invisible character removed was stored in its place.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Symbol WHERE Ticker_symbol LIKE 'T%G' OR Ticker_symbol LIKE 'Q%X'").toInt(), 0);
    EXPECT_EQ(rk::SymbolLoadReport({u}),
              "Some symbol lists were not loaded completely:\r\n\r\n"
              "NYSE: 1 line with a control character in the symbol skipped (line 6); "
              "6 lines with an invisible format character in the symbol skipped (lines 2, 3, 5, 7, 8, 9); "
              "1 row added, 0 updated.");
}

// The database file may grow no further than a few pages: the load ends with the
// engine's reason, and every count it gives is of rows the table holds.
TEST_F(SymbolListLoad, ADatabaseThatFillsUpCountsOnlyTheRowsItHolds)
{
    QByteArray list = "Item Name\r\n" + exchange("Blank", " X") + "\r\n";
    // Symbols S10000 to S13999, all the same length, with names long enough that 4000 rows need
    // many pages.
    for (int i = 0; i < 4000; ++i) {
        const QByteArray s = "S" + QByteArray::number(10000 + i);
        list += exchange("Company of the symbol " + s, s) + "\r\n";
    }
    // The page count the file has now, before the cap.
    const int pages = db->raw().execAndGet("PRAGMA page_count").getInt();
    // Lets the file grow by only 8 pages, so the load runs out of room partway.
    db->raw().exec("PRAGMA max_page_count = " + std::to_string(pages + 8));
    // One batch for the whole list (rolled back whole), then a batch per row.
    for (int yieldMs : {1 << 30, 0}) {
        SCOPED_TRACE(yieldMs);
        const int before = count();
        rk::SymbolLoadHooks hooks;
        hooks.yieldMs = yieldMs;
        const rk::SymbolListResult r = load("NYSE", list, hooks);
        EXPECT_FALSE(db->inTransaction());
        // The rows the table really holds after this pass, compared with what the result says it
        // added.
        const int stored = count() - before;
        // The added count matches the rows kept, not the rows attempted in a batch that was rolled
        // back.
        EXPECT_EQ(r.added, stored);
        EXPECT_EQ(r.updated, 0);
        EXPECT_LT(stored, 4000);
        if (yieldMs == 0) EXPECT_GT(stored, 0);
        else EXPECT_EQ(stored, 0);
        // The engine's own reason for the full file is passed on in the failure.
        EXPECT_TRUE(r.failure.contains("database or disk is full")) << r.failure.toStdString();
        EXPECT_TRUE(r.failure.endsWith(QString("The symbols stored before it stay: %1 added, 0 updated.").arg(stored)))
            << r.failure.toStdString();
        // The report adds the skipped line to the failure, with CountOf choosing "row" or "rows"
        // for the stored count.
        EXPECT_TRUE(rk::SymbolLoadReport({r}).endsWith(
            QString("NYSE: 1 line without a symbol skipped (line 2); %1 added, 0 updated.")
                .arg(rk::CountOf(stored, "row", "rows"))));
    }
}

// Empty lines, lines too long to read and lines before the header are read at the
// same pace as symbol lines: the window's events and Cancel come between them, and
// no batch stays open across them, so another program writes meanwhile.
TEST_F(SymbolListLoad, RunsOfEmptyAndTooLongLinesKeepThePaceOfEventsAndCancel)
{
    // Each run of empty lines has 100000 lines, long enough for many yields and writes by the
    // other connection.
    constexpr qint64 kEmpty = 100000;
    auto other = plat::Database::open(install.dbPath());
    // A busy time-out of 0 makes the other connection's write fail at once if this load still
    // holds a batch, so a held batch shows up as a problem.
    other->setBusyTimeout(0);
    int turns = 0;
    // Counts each turn the connection takes, a commit between batches.
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) { ++turns; });
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        db->execute("DELETE FROM Symbol");
        testdevice::MadeDevice d;
        // Device lines: BEFORE before the header, 100000 empty lines, the header, FIRST, another
        // 100000 empty lines, three lines of kSymbolLineMax + 1 x's, 100000 more empty lines, and
        // LAST.
        d.text(exchange("Before the header", "BEFORE") + "\r\n").run('\n', kEmpty).text("Item Name\r\n");
        d.text(exchange("First", "FIRST") + "\r\n").run('\n', kEmpty);
        for (int i = 0; i < 3; ++i) d.run('x', rk::kSymbolLineMax + 1).text("\n");
        d.run('\n', kEmpty).text(exchange("Last", "LAST") + "\r\n");
        ASSERT_TRUE(d.open());
        int yields = 0, otherWrites = 0;
        QStringList problems;
        rk::SymbolLoadHooks hooks;
        hooks.yieldMs = 0;
        hooks.yield = [&] {
            if (db->inTransaction()) problems << "a batch open during the events";
            // The other connection writes once every 40000 yields.
            if (++yields % 40000 != 0) return;
            try {
                other->execute("INSERT INTO Symbol VALUES (?, 'Other', 'NONE', 'NONE')", {"OTHER" + QString::number(yields)});
                ++otherWrites;
            } catch (const plat::DbError& e) {
                problems << e.description;
            }
        };
        // Cancel is pressed in the middle of the last run of empty lines.
        hooks.cancelRequested = [&] { return cancel && yields >= 2 * kEmpty + 50; };
        turns = 0;
        const rk::SymbolListResult r = rk::LoadSymbolList(*db, *rk::SymbolListOf("NYSE"), d, "nyse.lst", hooks);
        EXPECT_EQ(problems.join("; "), "");
        // Every write by the other connection got through: yields / 40000 tries, none refused.
        EXPECT_EQ(otherWrites, yields / 40000);
        // At least 200050 yields, and 200050 / 40000 is 5, so at least five writes.
        EXPECT_GE(otherWrites, 5);
        // At least the commit after the row of FIRST.
        EXPECT_GE(turns, 1);   // after the row of FIRST
        // The three too-long lines are each skipped once.
        EXPECT_EQ(r.longLines.size(), 3);
        EXPECT_EQ(row("FIRST"), "FIRST|First|NYSE|NONE");
        EXPECT_EQ(row("BEFORE"), "<none>");
        EXPECT_EQ(r.cancelled, cancel);
        if (cancel) {
            // Cancel is asked at every yield, so the load stops at exactly the yield where it
            // first answers yes.
            EXPECT_EQ(yields, 2 * kEmpty + 50);
            EXPECT_EQ(row("LAST"), "<none>");
            EXPECT_EQ(r.added, 1);
        } else {
            // Each empty line yields, so three runs give at least 3 * kEmpty yields.
            EXPECT_GE(yields, 3 * kEmpty);
            EXPECT_EQ(row("LAST"), "LAST|Last|NYSE|NONE");
            EXPECT_EQ(r.added, 2);
        }
        EXPECT_FALSE(db->inTransaction());
    }
}

// A line of 300 MB (made as it is read, never held) between two symbol lines: it is
// stepped over a piece at a time, each piece a look-up as a line is, so the row
// before it is committed at its first piece, the window has its events all through
// it with no batch open, another program writes at each of them without waiting, and
// Cancel is honoured in the middle of it. The line is skipped once, under its number.
TEST_F(SymbolListLoad, ALineOfHundredsOfMBKeepsThePaceOfEventsAndCancel)
{
    // 300 MB, served as it is read by the device.
    const qint64 huge = qint64(300) << 20;
    auto other = plat::Database::open(install.dbPath());
    other->setBusyTimeout(0);
    int turns = 0;
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) { ++turns; });
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        db->execute("DELETE FROM Symbol");
        testdevice::MadeDevice d;
        // List lines: 1 header, 2 FIRST, 3 the 300 MB run of x's, 4 LAST.
        d.text("Item Name\r\n" + exchange("First", "FIRST") + "\r\n").run('x', huge);
        d.text("\r\n" + exchange("Last", "LAST") + "\r\n");
        ASSERT_TRUE(d.open());
        int yields = 0, otherWrites = 0;
        QStringList problems;
        rk::SymbolLoadHooks hooks;
        hooks.yieldMs = 0;
        hooks.yield = [&] {
            if (db->inTransaction()) problems << "a batch open during the events";
            ++yields;
            try {
                other->execute("INSERT INTO Symbol VALUES (?, 'Other', 'NONE', 'NONE')", {"OTHER" + QString::number(yields)});
                ++otherWrites;
            } catch (const plat::DbError& e) {
                problems << e.description;
            }
        };
        // Close is pressed after 100 yields, each of which has a write by the other connection.
        hooks.cancelRequested = [&] { return cancel && yields >= 100; };
        turns = 0;
        const rk::SymbolListResult r = rk::LoadSymbolList(*db, *rk::SymbolListOf("NYSE"), d, "nyse.lst", hooks);
        EXPECT_EQ(problems.join("; "), "");
        // Every yield's write got through, so no batch was open at any of them.
        EXPECT_EQ(otherWrites, yields);
        EXPECT_GE(turns, 1);   // after the row of FIRST
        EXPECT_EQ(row("FIRST"), "FIRST|First|NYSE|NONE");
        EXPECT_EQ(r.cancelled, cancel);
        if (cancel) {
            // The load stops at the first yield where cancel answers yes.
            EXPECT_EQ(yields, 100);
            // Less than half of the huge line was read before the load stopped, which shows the
            // cancel came in the middle of it.
            EXPECT_LT(d.delivered(), huge / 2);
            // A line cut off by a cancel is not counted as a long line.
            EXPECT_TRUE(r.longLines.isEmpty());
            EXPECT_EQ(row("LAST"), "<none>");
            EXPECT_EQ(r.added, 1);
        } else {
            // At least one yield per TextLineReader::kChunk bytes of the line, minus 2 for the
            // partial pieces at its ends.
            EXPECT_GE(yields, huge / rk::TextLineReader::kChunk - 2);
            EXPECT_EQ(r.longLines, QList<int>{3});
            EXPECT_EQ(r.linesRead, 4);
            EXPECT_EQ(row("LAST"), "LAST|Last|NYSE|NONE");
            EXPECT_EQ(r.added, 2);
        }
        EXPECT_FALSE(db->inTransaction());
    }
}

// Another program takes the file in the moment of a turn and keeps it: the next
// batch waits for it between the window's events, stops on Cancel, and without a
// window stops after the busy time-out saying why. The counts are the rows stored.
TEST_F(SymbolListLoad, ABatchThatCannotTakeTheFileBackWaitsForItOrStops)
{
    QByteArray list = "Item Name\r\n";
    for (const char* s : {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"}) list += exchange(s, s) + "\r\n";
    auto holder = plat::Database::open(install.dbPath());
    bool took = false;
    // At the first turn, after the row of AAA, the holder opens a transaction and keeps the file
    // from this load's next batch.
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        if (took) return;
        took = true;
        holder->begin();
    });
    struct Case {
        const char* what;
        bool window;
        int cancelAt;   // yields while the file is held; 0: never
    };
    // Three ways out: the holder lets go after three yields, Close is pressed after three, or with
    // no window the busy time-out ends the wait.
    const Case cases[] = {{"freed after three yields", true, 0}, {"cancelled while waiting", true, 3}, {"no window", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db->execute("DELETE FROM Symbol");
        took = false;
        int heldYields = 0;
        rk::SymbolLoadHooks hooks;
        hooks.yieldMs = 0;
        if (c.window) {
            hooks.yield = [&] {
                // Counts yields only while the file is held, and releases it at the third when no
                // cancel is planned.
                if (holder->inTransaction() && ++heldYields == 3 && c.cancelAt == 0) holder->commit();
            };
            // With cancelAt 3, Close answers yes once three yields have passed with the file held.
            hooks.cancelRequested = [&] { return c.cancelAt > 0 && heldYields >= c.cancelAt; };
        } else {
            // Without a window there are no yields, so a busy time-out of 0 makes the blocked
            // batch fail at once.
            db->setBusyTimeout(0);
        }
        const rk::SymbolListResult r = load("NYSE", list, hooks);
        // Restores the default time-out for the next case, which shares this connection.
        db->setBusyTimeout(plat::Database::kBusyTimeoutMs);
        EXPECT_FALSE(db->inTransaction());
        // Releases the holder so that the next case starts with the file free.
        if (holder->inTransaction()) holder->commit();
        EXPECT_TRUE(took);
        // In every case the added count is the number of rows the table holds.
        EXPECT_EQ(r.added, count());
        if (c.window && c.cancelAt == 0) {
            EXPECT_EQ(heldYields, 3);
            EXPECT_EQ(r.failure, "");
            // Once freed, the wait ends and all six rows are stored.
            EXPECT_EQ(count(), 6);
        } else if (c.window) {
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(r.failure, "");
            // Only AAA, committed at the turn before the file was taken, stays.
            EXPECT_EQ(count(), 1);
        } else {
            EXPECT_EQ(count(), 1);
            // The failure says another program has the database, and gives the rows stored before
            // it.
            EXPECT_EQ(r.failure, "The load of the symbol list NYSE stopped: the database is in use by another program.  "
                                 "The symbols stored before it stay: 1 added, 0 updated.");
        }
    }
}

TEST(SymbolListFiles, TheTenListsInTheirFixedOrderFoundWhateverTheCaseOfTheirNames)
{
    QStringList tags;
    // SymbolLists gives the ten lists in a fixed order, which the demo test also loads in.
    for (const rk::SymbolListInfo& l : rk::SymbolLists()) tags << l.tag;
    EXPECT_EQ(tags, QStringList({"NYSE", "NASDAQ", "AMEX", "OTC", "ASX", "NZ", "TORONTO", "CDNX", "LONDON", "SP500"}));
    testsupport::TempInstall install;
    const QString folder = install.folder() + "data/symbols/";
    // Empty files whose names differ in case from the names looked up.
    QFile(folder + "NYSE.LST").open(QIODevice::WriteOnly);
    QFile(folder + "amex.lst").open(QIODevice::WriteOnly);
    // The lookup ignores case and returns the file's name as it is on disk.
    EXPECT_EQ(rk::FindSymbolListFile(folder, "nyse.lst"), folder + "NYSE.LST");
    EXPECT_EQ(rk::FindSymbolListFile(folder, "amex.lst"), folder + "amex.lst");
    // A list with no file gives the empty string.
    EXPECT_EQ(rk::FindSymbolListFile(folder, "otc.lst"), "");
}

TEST_F(SymbolListLoad, TheDemoListsLoadCleanlyInTheirOrder)
{
    // Writes each demo list under its own name in the install's symbols folder.
    for (const auto& [name, content] : symbollists::demoLists()) {
        QFile f(install.folder() + "data/symbols/" + QString::fromStdString(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    // Loads in the fixed order, so later lists meet the rows of earlier ones, as the S&P list
    // does.
    for (const rk::SymbolListInfo& l : rk::SymbolLists()) {
        SCOPED_TRACE(l.tag);
        const QString path = rk::FindSymbolListFile(install.folder() + "data/symbols/", l.file);
        ASSERT_FALSE(path.isEmpty());
        const rk::SymbolListResult r = rk::LoadSymbolListFile(*db, l, path);
        EXPECT_FALSE(r.troubled());
        EXPECT_TRUE(r.failure.isEmpty());
        // Every demo list stores more than ten rows, counting new and updated.
        EXPECT_GT(r.added + r.updated, 10);
    }
    // Each market the lists write, NONE included, appears on at least one row.
    const QVariantList markets = {"NYSE", "NASDAQ", "AMEX", "OTC", "ASX", "NEWZEALAND", "TORONTO", "MONTREAL",
                                  "VANCOUVER", "LONDON", "NONE"};
    for (const QVariant& m : markets)
        EXPECT_GT(db->scalar("SELECT count(*) FROM Symbol WHERE Market_symbol = ?", {m}).toInt(), 0) << m.toString().toStdString();
    // S&P members of the exchange lists keep their market; three belong to no list.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Symbol WHERE Index_symbol = 'SP500' AND Market_symbol = 'NONE'").toInt(), 3);
    // S&P members already in an exchange list keep that exchange as their market.
    EXPECT_GT(db->scalar("SELECT count(*) FROM Symbol WHERE Index_symbol = 'SP500' AND Market_symbol = 'NYSE'").toInt(), 0);
    // A demo name with accented letters is stored as read from its list.
    EXPECT_EQ(db->scalar("SELECT Ticker_company FROM Symbol WHERE Ticker_symbol = 'CLH.TO'").toString(),
              QString::fromUtf8("Café Lumière Holdings Ltd"));
}
