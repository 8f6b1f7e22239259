// The end-of-day import and the two exports on a real database and real files: the
// preview and its question, the upsert of all seven columns, new symbols, the header
// line, unreadable lines, the selections and ranges of the exports, the save dialog,
// cancels that keep exactly the lines before them, a failing disk, and a MetaStock
// export read back unchanged. Every line end of the import, numbers with commas, a
// day stored with a time, lines over the limit, and the failures midway that stop
// a transfer: a read of the file, a database that is full, a read of the database;
// and a database that another program keeps locked, waited for.
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "tests/ravenmark/marketdata/MadeDevice.h"
#include "platform/Codepage.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "tests/support/TestSupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using rk::TransferChoices;
using rk::TransferMode;
using testsupport::ScriptedPrompter;

// Fixture for every test: a fresh temporary settings store, install and folder, and a database
// opened at the install's path holding four symbols in four markets (IBM on NYSE, MSFT on NASDAQ,
// A.BHP on ASX, RY on TORONTO). The helpers write input files, read export files back, and read
// single Detail rows as text so the assertions can compare whole rows.
class Transfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only IBM and MSFT carry the SP500 index; the export tests choose markets by these rows,
        // so RY (TORONTO) is left out whenever only NYSE and NASDAQ are chosen.
        db = plat::Database::open(install.dbPath());
        db->execute("INSERT INTO Symbol VALUES ('IBM', 'International', 'NYSE', 'SP500')");
        db->execute("INSERT INTO Symbol VALUES ('MSFT', 'Microsoft', 'NASDAQ', 'SP500')");
        db->execute("INSERT INTO Symbol VALUES ('A.BHP', 'BHP', 'ASX', 'NONE')");
        db->execute("INSERT INTO Symbol VALUES ('RY', 'Royal', 'TORONTO', 'NONE')");
    }
    // The file is written only when content is not null. The default {} is a null array, so only
    // the path is returned. A literal such as "" is empty but not null, so it creates an empty
    // file; the bad-first-line table relies on this for its empty case. Open and write failures
    // are not checked.
    QString file(const QString& name, const QByteArray& content = {})
    {
        const QString path = dir.filePath(name);
        if (!content.isNull()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        return path;
    }
    // A file that cannot be opened reads as "<missing>", so a missing export fails a comparison
    // even against an expected empty text.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString row(const QString& symbol, const QString& day)
    {
        auto rs = db->openRecordset("SELECT * FROM Detail WHERE Ticker_symbol = ? AND Transaction_date = ?",
                                    plat::RecordsetType::Snapshot, {symbol, day});
        if (rs->eof()) return "<none>";
        QStringList v;
        for (int i = 0; i < 7; ++i) v << (rs->isNull(i) ? "null" : rs->field(i).toString());
        return v.join(',');
    }
    // The table name is concatenated into the SQL, so it is given only names chosen by the tests.
    int count(const QString& table = "Detail") { return db->scalar("SELECT count(*) FROM " + table).toInt(); }
    // Import choices with the given field order. The delimiter defaults to a comma and the date
    // format to mm/dd/yy. The title "Ravenmark" is what the tests expect as every prompt's title
    // and as the "Ravenmark|" prefix of the shown messages.
    TransferChoices importChoices(QStringList order, const QString& delim = ",", const QString& format = "mm/dd/yy")
    {
        TransferChoices c;
        c.mode = TransferMode::Import;
        c.order = std::move(order);
        c.delimiter = delim;
        c.dateFormat = format;
        c.title = "Ravenmark";
        return c;
    }
    // Export choices with no delimiter or date format set; the expected files show comma-separated
    // lines ending in CR LF with mm/dd/yy dates. The support address set here is what the export
    // error messages end with.
    TransferChoices exportChoices(TransferMode mode, QStringList order = {"Symbol", "Date", "Close"})
    {
        TransferChoices c;
        c.mode = mode;
        c.order = std::move(order);
        c.title = "Ravenmark";
        c.supportEmail = "help@loopback.test";
        return c;
    }
    // Inserts consecutive days in one transaction with High 3, Low 1, Open 2, Volume 100 and Close
    // 2 plus the day's index. For example, seedDays("IBM", 3) stores 06/05/00 with close 2,
    // 06/06/00 with close 3 and 06/07/00 with close 4. The exports below expect exactly these
    // closes.
    void seedDays(const QString& symbol, int days, QDate first = QDate(2000, 6, 5))
    {
        plat::Transaction t(*db);
        for (int d = 0; d < days; ++d)
            db->execute("INSERT INTO Detail VALUES (?, ?, 3, 1, 2, ?, 100)", {symbol, plat::isoDate(first.addDays(d)), 2 + d});
        t.commit();
    }
    // The seven fields in file order, built once and shared by every test that imports whole rows.
    static const QStringList& full()
    {
        static const QStringList f{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
        return f;
    }

    // Members are destroyed in reverse order, so the fixture's database reference is released
    // before the install and the temporary folder go away.
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    QTemporaryDir dir;
    std::shared_ptr<plat::Database> db;
};

TEST_F(Transfers, AOneLineFileIsPreviewedAsThreeLinesAndWritesOneRow)
{
    ScriptedPrompter p;
    // The preview lists each ordered field with a tab and its value. The date read as yyyymmdd
    // from "19990304" is shown as 03/04/1999. Open, High, Low and Volume are absent from the
    // order, so the stored row carries 0 in those columns.
    p.expect("The imported record contains this data: \n\nSymbol\tIBM\nDate\t03/04/1999\nClose\t102\n\nContinue?", plat::vbYes)
        .expect("Import complete", plat::vbOK);
    const auto r = rk::ImportEndOfDay(*db, file("one.txt", "IBM;19990304;102"), importChoices({"Symbol", "Date", "Close"}, ";", "yyyymmdd"));
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(row("IBM", "1999-03-04"), "IBM,1999-03-04,0,0,0,102,0");
    EXPECT_EQ(p.styles.at(0), plat::vbYesNo);
    EXPECT_EQ(p.titles.at(0), "Ravenmark");
}

TEST_F(Transfers, ImportingAgainEditsEveryColumnAndKeepsWhatDoesNotRead)
{
    {
        ScriptedPrompter p;
        // The first import stores both days in full; the second import edits these same rows.
        p.expect("Continue?", plat::vbYes).expect("Import complete");
        rk::ImportEndOfDay(*db, file("a.txt", "IBM,06/10/00,101.5,103,100.25,102,800\r\nIBM,06/11/00,1,2,3,4,5\r\n"),
                           importChoices(full()));
    }
    // File order Open, High, Low becomes stored order High, Low, Open: 101.5,103,100.25 becomes
    // 103,100.25,101.5.
    EXPECT_EQ(row("IBM", "2000-06-10"), "IBM,2000-06-10,103,100.25,101.5,102,800");
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes).expect("2 rows written, 0 symbols added.");
    // No High in the order: High becomes 0; "N/A" keeps the stored close; an empty
    // field is 0; the file's letter case is taken.
    const auto r = rk::ImportEndOfDay(*db, file("b.txt", "ibm,06/10/00,7,,N/A,9\nIBM,06/11/00,1,2,3,x"),
                                      importChoices({"Symbol", "Date", "Open", "Low", "Close", "Volume"}));
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(count(), 2);
    // The line "ibm,06/10/00,7,,N/A,9" against the order Symbol, Date, Open, Low, Close, Volume
    // gives Open 7, Low 0 from the empty field, Close kept at 102 and Volume 9. High is not in the
    // order, so the earlier 103 becomes 0.
    EXPECT_EQ(row("IBM", "2000-06-10"), "ibm,2000-06-10,0,0,7,102,9");
    // "x" in the Volume field does not read, so the stored 5 stays while Open, Low and Close take
    // 1, 2 and 3. High falls from 2 to 0 because it is not in the order.
    EXPECT_EQ(row("IBM", "2000-06-11"), "IBM,2000-06-11,0,2,1,3,5");
}

TEST_F(Transfers, AnUnknownSymbolGetsItsRowAndShortOrBadLinesAreSkippedAndReported)
{
    ScriptedPrompter p;
    // Lines are counted with the empty third line included, so the bad lines are named as 2, 5, 6,
    // 7 and 8. The empty line is neither written nor counted as skipped. The fourth line, "ZZZ",
    // matches the new "zzz" without regard to case, so only one symbol is added. The date 6/31/00
    // does not read because June has 30 days.
    p.expect("Symbol\tzzz", plat::vbYes)
        .expect("Import complete\n\n2 rows written, 1 symbol added.\n5 lines skipped: line 2 (too few fields), "
                "line 5 (no symbol), line 6 (the date does not read), line 7 (a control character in the symbol), "
                "line 8 (an invisible format character in the symbol).");
    const auto r = rk::ImportEndOfDay(*db, file("c.txt", "zzz,06/10/00,5\nzzz,06/12/00\n\nZZZ,06/13/00,6\n,06/14/00,7\nzzz,6/31/00,8\n"
                                                         "z\tz,06/15/00,9\nz\xADz,06/16/00,9\n"),
                                      importChoices({"Symbol", "Date", "Close"}));
    EXPECT_EQ(r.skipped, 5);
    EXPECT_EQ(r.symbolsAdded, 1);
    auto rs = db->openRecordset("SELECT * FROM Symbol WHERE Ticker_symbol = 'zzz'", plat::RecordsetType::Snapshot);
    ASSERT_FALSE(rs->eof());
    // The added symbol's row has an empty, non-null name and NONE for both its market and its
    // index.
    EXPECT_EQ(rs->field(0).toString(), "zzz");
    EXPECT_EQ(rs->field(1).toString(), "");
    EXPECT_FALSE(rs->isNull(1));
    EXPECT_EQ(rs->field(2).toString(), "NONE");
    EXPECT_EQ(rs->field(3).toString(), "NONE");
    EXPECT_EQ(row("zzz", "2000-06-10"), "zzz,2000-06-10,0,0,0,5,0");
    EXPECT_EQ(row("zzz", "2000-06-13"), "ZZZ,2000-06-13,0,0,0,6,0");
}

// A spreadsheet's comma file quotes the fields that hold a comma: each quoted field
// is one field, read without its quotes (a number with thousands commas as usual), so
// every value lands in its column and a quoted symbol is stored bare; the preview
// shows the quoted fields whole. Blanks before the quote do not unquote a field: a
// decimal comma inside it is one value that does not read (named, not stored) and
// the fields after it keep their columns. A line whose double quote does not close
// is skipped and named; unquoted lines read as ever.
TEST_F(Transfers, AQuotedFieldIsOneFieldAndALineWhoseQuoteDoesNotCloseIsSkippedAndNamed)
{
    ScriptedPrompter p;
    p.expect("The imported record contains this data: \n\nSymbol\tQTX\nDate\t01/02/2020\nOpen\t1,234.50\nHigh\t1250\n"
             "Low\t1200\nClose\t1240\nVolume\t8,000\n\nContinue?",
             plat::vbYes)
        .expect("Import complete\n\n4 rows written, 3 symbols added.\n1 line skipped: line 3 (a double quote (\") that does "
                "not close).\n1 value is not a number and was not stored: line 5 (Open \"1,5\").");
    const auto r = rk::ImportEndOfDay(*db,
                                      file("quoted.csv", "QTX,20200102,\"1,234.50\",1250,1200,1240,\"8,000\"\r\n"
                                                         "\"QTY\",20200102,\"10\",11,9,10.5,\"1,000\"\r\n"
                                                         "QTZ,20200102,\"1,234.50,1250,1200,1240,8000\r\n"
                                                         "IBM,20200102,1,2,3,4,5\r\n"
                                                         "QTH,20200103, \"1,5\",2,0.5,1.5,100\r\n"),
                                      importChoices(full(), ",", "yyyymmdd"));
    EXPECT_EQ(r.written, 4);
    EXPECT_EQ(r.skipped, 1);
    // Inside quotes, "1,234.50" and "8,000" read as thousands-grouped numbers: 1234.5 and 8000.
    EXPECT_EQ(row("QTX", "2020-01-02"), "QTX,2020-01-02,1250,1200,1234.5,1240,8000");
    EXPECT_EQ(row("QTY", "2020-01-02"), "QTY,2020-01-02,11,9,10,10.5,1000");
    EXPECT_EQ(row("IBM", "2020-01-02"), "IBM,2020-01-02,2,3,1,4,5");
    // The unreadable Open on a new row is stored as null rather than 0, while the fields after it
    // keep their columns: High 2, Low 0.5, Close 1.5, Volume 100.
    EXPECT_EQ(row("QTH", "2020-01-03"), "QTH,2020-01-03,2,0.5,null,1.5,100");
    // Neither a quote character nor the skipped line's QTZ reaches the Symbol table; the three
    // symbols added are QTX, QTY and QTH.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Symbol WHERE Ticker_symbol LIKE '%\"%' OR Ticker_symbol = 'QTZ'").toInt(), 0);
    EXPECT_EQ(count(), 4);
}

TEST_F(Transfers, PastTheFifthSkippedLineTheRestAreCountedNotNamed)
{
    struct Case { int bad; const char* more; };
    // Five bad lines end the list with a plain full stop. Six add " and 1 more line.", using the
    // singular, and seven add " and 2 more lines.".
    const Case cases[] = {{5, "."}, {6, " and 1 more line."}, {7, " and 2 more lines."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        QByteArray content = "IBM,06/10/00,5\n";
        for (int i = 0; i < c.bad; ++i) content += "IBM,06/12/00\n";
        ScriptedPrompter p;
        p.expect("Continue?", plat::vbYes)
            .expect(QString("Import complete\n\n1 row written, 0 symbols added.\n%1 lines skipped: line 2 (too few fields), "
                            "line 3 (too few fields), line 4 (too few fields), line 5 (too few fields), "
                            "line 6 (too few fields)%2").arg(c.bad).arg(c.more));
        const auto r = rk::ImportEndOfDay(*db, file("many.txt", content), importChoices({"Symbol", "Date", "Close"}));
        EXPECT_EQ(r.skipped, c.bad);
        ASSERT_FALSE(p.shown.isEmpty());
        EXPECT_TRUE(p.shown.last().endsWith(c.more)) << p.shown.last().toStdString();
    }
}

TEST_F(Transfers, AHeaderLineIsSkippedAndCountedAndABadFirstLineWritesNothing)
{
    {
        ScriptedPrompter p;
        p.expect("Symbol\tIBM\nDate\t06/10/00\nClose\t102", plat::vbYes)
            .expect("1 row written, 0 symbols added.\nThe first line was a header and was skipped.");
        const auto r = rk::ImportEndOfDay(*db, file("h.txt", "Symbol,Date,Close\r\nIBM,06/10/00,102\r\n"),
                                          importChoices({"Symbol", "Date", "Close"}));
        EXPECT_TRUE(r.header);
        EXPECT_EQ(count(), 1);
    }
    const QString error = "An error has occurred attempting to import quote history. Please verify you have setup the import "
                          "correctly and your are importing the correct file.";
    // A first data line that cannot be read is named with its cause; a file with no
    // data line has none to name.
    struct Bad {
        QByteArray content;
        const char* cause;   // "" when the message names no line
    };
    // Every case runs against the database holding only the row from the import above, so the
    // count of 1 after each case shows that a refused file writes nothing.
    const Bad bad[] = {
        {"IBM,notadate,102\nIBM,06/12/00,5\n", "Line 1 of %1 cannot be imported: the date does not read."},
        {"IBM,06/12/00\n", "Line 1 of %1 cannot be imported: too few fields."},
        {"", ""},
        {"Symbol,Date,Close\n", ""},
        {"Symbol,Date,Close\n,06/12/00,5\n", "Line 2 of %1 cannot be imported: no symbol."},
        {"IB\tM,06/12/00,5\n", "Line 1 of %1 cannot be imported: a control character in the symbol."},
        {"IB\xADM,06/12/00,5\n", "Line 1 of %1 cannot be imported: an invisible format character in the symbol."},
        // A line of nothing but quotes is one quoted field (holding two quotes).
        {"\"\"\"\"\"\"\r\nIBM,06/12/00,5\r\n", "Line 1 of %1 cannot be imported: too few fields."},
        {"\"\"\"\"\"\nIBM,06/12/00,5\n", "Line 1 of %1 cannot be imported: a double quote (\") that does not close."},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.content.constData());
        const QString path = file("bad.txt", b.content);
        ScriptedPrompter p;
        p.expect(error);
        const auto r = rk::ImportEndOfDay(*db, path, importChoices({"Symbol", "Date", "Close"}));
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(p.styles.value(0), plat::vbCritical);
        // When the cause is empty the message is the general error alone. Otherwise the cause,
        // with the file's path in place of %1, follows the error after a blank line.
        EXPECT_EQ(r.message, *b.cause ? error + "\n\n" + QString(b.cause).arg(path) : error);
        EXPECT_EQ(count(), 1);
    }
    ScriptedPrompter p;
    p.expect(error);
    // A file that does not exist gets the same general error prompt; the result is not checked.
    rk::ImportEndOfDay(*db, dir.filePath("missing.txt"), importChoices({"Symbol", "Date", "Close"}));
    // No to the preview: nothing is written.
    ScriptedPrompter no;
    no.expect("Continue?", plat::vbNo);
    const auto r = rk::ImportEndOfDay(*db, file("n.txt", "MSFT,06/10/00,102\n"), importChoices({"Symbol", "Date", "Close"}));
    // Answering No to the preview leaves the transfer unstarted, and MSFT's line is never written.
    EXPECT_FALSE(r.started);
    EXPECT_EQ(count(), 1);
}

// A spreadsheet's "CSV UTF-8" file begins with a UTF-8 byte-order mark: it is no part
// of the first symbol or of the header, in the import and in its preview.
TEST_F(Transfers, AByteOrderMarkFirstIsPassedOverWithAndWithoutHeader)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        QByteArray content;
        bool header;
    };
    const Case cases[] = {
        {"no header", bom + "IBM,06/10/00,102\r\nIBM,06/12/00,103\r\n", false},
        {"a header", bom + "Symbol,Date,Close\r\nIBM,06/10/00,102\r\nIBM,06/12/00,103\r\n", true},
        {"empty lines first", bom + "\r\n\r\nIBM,06/10/00,102\nIBM,06/12/00,103", false},
        {"after empty lines", "\r\n" + bom + "IBM,06/10/00,102\nIBM,06/12/00,103", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        ScriptedPrompter p;
        // Every case previews the same first record, so the mark never shows as part of the
        // symbol, even when it comes after leading empty lines.
        p.expect("The imported record contains this data: \n\nSymbol\tIBM\nDate\t06/10/00\nClose\t102\n\nContinue?", plat::vbYes)
            .expect(QString("Import complete\n\n2 rows written, 0 symbols added.")
                    + (c.header ? "\nThe first line was a header and was skipped." : ""));
        const int symbols = count("Symbol");
        const auto r = rk::ImportEndOfDay(*db, file("bom.csv", c.content), importChoices({"Symbol", "Date", "Close"}));
        EXPECT_EQ(r.header, c.header);
        EXPECT_EQ(r.symbolsAdded, 0);
        EXPECT_EQ(count("Symbol"), symbols);
        // Counting rows whose symbol's bytes are exactly IBM's three letters shows the mark was
        // not stored in front of the symbol.
        EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail WHERE Ticker_symbol = 'IBM' AND hex(Ticker_symbol) = '49424D'").toInt(), 2);
    }
    // The line functions pass it over too, as the character or as its bytes read.
    const auto choices = importChoices({"Symbol", "Date", "Close"});
    // The mark is given as the single character and as its three bytes read as Latin-1 characters;
    // both are passed over in the preview and in header detection.
    for (const QString& mark : {QString(QChar(0xFEFF)), QString::fromLatin1("\xEF\xBB\xBF")}) {
        EXPECT_EQ(rk::PreviewImportRecord(mark + "IBM,06/10/00,102", choices), QString("Symbol\tIBM\nDate\t06/10/00\nClose\t102"));
        EXPECT_TRUE(rk::IsImportHeader(mark + "Symbol,Date,Close", choices));
    }
}

// After a UTF-8 byte-order mark every line is UTF-8 text: the symbols are stored and
// previewed as written, and a line that is not UTF-8 is skipped and named, never
// stored mangled. The same bytes without the mark read as Windows-1252.
TEST_F(Transfers, AFileWithAUtf8ByteOrderMarkIsReadAsUtf8AndOneWithoutAsWindows1252)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray lines = "Symbol,Date,Close\r\nCaf\xC3\xA9,06/10/00,102\r\nZ\xC3\xBCR\xE2\x82\xAC,06/10/00,7\r\n"
                             "Caf\xE9,06/12/00,5\r\n";
    struct Case {
        const char* name;
        QByteArray content;
        QString previewSymbol, symbols, closing;
    };
    // With the mark, the two UTF-8 symbols are added and the fourth line, which is not UTF-8, is
    // skipped. Without the mark every byte reads as Windows-1252, so the two UTF-8 lines give
    // other symbols, the fourth line reads, and three symbols are added.
    const Case cases[] = {
        {"with the mark", bom + lines, QString::fromUtf8("Café"), QString::fromUtf8("Café|ZüR€"),
         "Import complete\n\n2 rows written, 2 symbols added.\nThe first line was a header and was skipped.\n"
         "1 line skipped: line 4 (not UTF-8 text)."},
        {"without", lines, QString::fromUtf8("CafÃ©"), QString::fromUtf8("CafÃ©|Café|ZÃ¼Râ‚¬"),
         "Import complete\n\n3 rows written, 3 symbols added.\nThe first line was a header and was skipped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        // The Symbol table is reset to the fixture's four rows so that both cases count their own
        // added symbols from the same start.
        db->execute("DELETE FROM Symbol WHERE Ticker_symbol NOT IN ('IBM', 'MSFT', 'A.BHP', 'RY')");
        ScriptedPrompter p;
        p.expect("The imported record contains this data: \n\nSymbol\t" + c.previewSymbol + "\nDate\t06/10/00\nClose\t102\n\nContinue?",
                 plat::vbYes)
            .expect(c.closing);
        rk::ImportEndOfDay(*db, file("utf8.csv", c.content), importChoices({"Symbol", "Date", "Close"}));
        // Each shown entry is the title and the text joined by "|"; the second entry is the
        // closing message.
        EXPECT_EQ(p.shown.value(1), "Ravenmark|" + c.closing);
        EXPECT_EQ(db->scalar("SELECT group_concat(Ticker_symbol, '|') FROM (SELECT Ticker_symbol FROM Detail ORDER BY 1)").toString(),
                  c.symbols);
    }
    // A first data line that is not UTF-8 refuses the file, naming the line.
    ScriptedPrompter p;
    p.expect("bad.csv is not UTF-8 text, though the file begins with a UTF-8 byte-order mark.");
    const auto r = rk::ImportEndOfDay(*db, file("bad.csv", bom + "\r\nCaf\xE9,06/10/00,102\r\n"), importChoices({"Symbol", "Date", "Close"}));
    EXPECT_TRUE(r.failed);

    // The line functions: a line given as characters after the mark, or as the bytes
    // of a UTF-8 file read as Windows-1252, previews as UTF-8; without a mark as it stands.
    const auto choices = importChoices({"Symbol", "Date", "Close"});
    const QByteArray utf8 = "Z\xC3\xBCR\xE2\x82\xAC,06/10/00,7";
    const QString shown = QString::fromUtf8("Symbol\tZüR€\nDate\t06/10/00\nClose\t7");
    EXPECT_EQ(rk::PreviewImportRecord(QChar(0xFEFF) + QString::fromUtf8(utf8), choices), shown);
    EXPECT_EQ(rk::PreviewImportRecord(plat::fromWindows1252(bom + utf8), choices), shown);
    // Without a mark, a line already decoded from UTF-8 is previewed as it stands.
    EXPECT_EQ(rk::PreviewImportRecord(QString::fromUtf8(utf8), choices), shown);
    // After the mark, bytes that are not UTF-8 give no preview at all.
    EXPECT_FALSE(rk::PreviewImportRecord(plat::fromWindows1252(bom + "Caf\xE9,06/10/00,7"), choices));
    EXPECT_TRUE(rk::IsImportHeader(QChar(0xFEFF) + QString::fromUtf8("Symb\xC3\xB6l,D\xC3\xA4te,Cl\xC3\xB6se"), choices));
}

TEST_F(Transfers, ACancelledImportKeepsExactlyTheLinesBeforeIt)
{
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "IBM," + QDate(2001, 1, 1).addDays(i).toString("MM/dd/yy").toLatin1() + "," + QByteArray::number(i) + "\r\n";
    ScriptedPrompter p;
    // The closing prompt must begin with "Import cancelled", not with the completion text.
    p.expect("Continue?", plat::vbYes).expect("Import cancelled\n\n");
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    int yields = 0;
    QStringList shown;
    hooks.yield = [&] { ++yields; };
    hooks.progress = [&](const QString& what, const QString& symbol) { shown << what + "|" + symbol; };
    // Cancel is asked for once the third yield has run, partway through the 1000 lines.
    hooks.cancelRequested = [&] { return yields == 3; };
    const auto r = rk::ImportEndOfDay(*db, file("long.txt", content), importChoices({"Symbol", "Date", "Close"}), hooks);
    EXPECT_TRUE(r.cancelled);
    ASSERT_GT(r.written, 0);
    ASSERT_LT(r.written, 1000);
    EXPECT_EQ(count(), r.written);
    // Line i stores close i, so a maximum close of written minus one proves that the written rows
    // are exactly the first lines of the file, with no gap.
    EXPECT_EQ(db->scalar("SELECT max(Close) FROM Detail").toInt(), r.written - 1);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(shown.first(), "Importing symbol|IBM");
    // The progress hook first reports the symbol being imported and finally receives two empty
    // strings.
    EXPECT_EQ(shown.last(), "|");
}

// The benchmarks' plain import (rk::SetPlainImportForTesting) writes the same rows
// in one transaction: the window's events run at its pace and no turn is given; the
// import as it runs commits and gives a turn at every yield.
TEST_F(Transfers, ThePlainImportWritesTheSameRowsInOneTransaction)
{
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "IBM," + QDate(2001, 1, 1).addDays(i).toString("MM/dd/yy").toLatin1() + "," + QByteArray::number(i) + "\r\n";
    const QString path = file("plain.txt", content);
    // The same file is imported once as it runs and once as the plain import, with the database
    // emptied between passes.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "as it runs");
        db->execute("DELETE FROM Detail");
        ScriptedPrompter p;
        p.expect("Continue?", plat::vbYes).expect("Import complete\n\n1000 rows written, 0 symbols added.");
        rk::TransferHooks hooks;
        hooks.paceMs = 0;
        int yields = 0, turns = 0, open = 0;
        // The hook counts how many yields happen while a transaction is still open.
        hooks.yield = [&] {
            ++yields;
            if (db->inTransaction()) ++open;
        };
        // The turn hook and the plain switch are process-wide, so both are reset right after the
        // import, before any assertion, and later tests are not affected.
        plat::Database::setTurnHookForTesting([&](plat::Database&, bool) { ++turns; });
        rk::SetPlainImportForTesting(plain);
        const auto r = rk::ImportEndOfDay(*db, path, importChoices({"Symbol", "Date", "Close"}), hooks);
        rk::SetPlainImportForTesting(false);
        plat::Database::setTurnHookForTesting({});
        EXPECT_EQ(r.written, 1000);
        EXPECT_EQ(count(), 1000);
        EXPECT_GT(yields, 10);
        // As it runs, one turn is given per yield and no transaction is open at any yield. The
        // plain import gives no turns and has its one transaction open at every yield.
        EXPECT_EQ(turns, plain ? 0 : yields);
        EXPECT_EQ(open, plain ? yields : 0);
        EXPECT_FALSE(db->inTransaction());
    }
}

TEST_F(Transfers, ExportsTwoMarketsFromADateInTickerAndDayOrder)
{
    seedDays("MSFT", 3);
    seedDays("IBM", 3);
    seedDays("RY", 3);
    ScriptedPrompter p;
    // The preview is the first exported line. IBM comes before MSFT in the file although MSFT was
    // seeded first, and the file is chosen by the save dialog before the completion message.
    p.expect("The exported record will look like this: \n\nIBM,06/06/00,3\n\nContinue?", plat::vbYes)
        .expectFile(dir.filePath("out.txt"))
        .expect("Export complete");
    auto c = exportChoices(TransferMode::Export);
    c.markets[rk::mkNYSE] = c.markets[rk::mkNASDAQ] = true;
    // The from-date is inclusive: 06/06 and 06/07 are exported for each symbol, and 06/05 is not.
    // RY's market is not chosen, so it is left out, which leaves 2 × 2 = 4 lines.
    c.from = QDate(2000, 6, 6);
    int started = 0;
    rk::TransferHooks hooks;
    hooks.started = [&] { ++started; };
    const auto r = rk::ExportEndOfDay(*db, c, hooks);
    EXPECT_EQ(r.written, 4);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(read(dir.filePath("out.txt")), "IBM,06/06/00,3\r\nIBM,06/07/00,4\r\nMSFT,06/06/00,3\r\nMSFT,06/07/00,4\r\n");
    EXPECT_EQ(p.styles.last(), plat::vbInformation);
}

TEST_F(Transfers, ExportSelectionsThatFindNothingAndAnswersThatCreateNoFile)
{
    seedDays("IBM", 2);
    auto c = exportChoices(TransferMode::Export);
    {
        ScriptedPrompter p;
        p.expect("There are no symbols in Ravenmark to export.");
        // With no row in Watch, "all of Ravenmark" finds no symbol, and an exclamation-styled
        // message says so.
        c.symbol = rk::kAllOfRavenmark;
        rk::ExportEndOfDay(*db, c);
        EXPECT_EQ(p.styles.value(0), plat::vbExclamation);
    }
    {
        ScriptedPrompter p;
        p.expect("No data on file to export.");
        // MSFT has no Detail rows yet, so this selection finds no data.
        c.symbol = "MSFT";
        rk::ExportEndOfDay(*db, c);
    }
    const QString out = dir.filePath("none.txt");
    c.symbol = "IBM";
    {
        ScriptedPrompter p;
        p.expect("Continue?", plat::vbNo);
        EXPECT_FALSE(rk::ExportEndOfDay(*db, c).started);
    }
    {
        ScriptedPrompter p;
        // An empty answer from the save dialog stops the export as surely as No does, and no file
        // is created.
        p.expect("Continue?", plat::vbYes).expectFile("");
        EXPECT_FALSE(rk::ExportEndOfDay(*db, c).started);
    }
    EXPECT_FALSE(QFile::exists(out));
    // "All of Ravenmark": the watched symbols only; an existing file is replaced.
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    // MSFT now has data but is not watched, so the all-of-Ravenmark export still holds IBM's two
    // days only.
    seedDays("MSFT", 2);
    file("none.txt", "old content that is longer than the export\r\n");
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes).expectFile(out).expect("Export complete");
    c.symbol = rk::kAllOfRavenmark;
    rk::ExportEndOfDay(*db, c);
    // The old content is longer than the export, yet none of it remains, so the file is replaced
    // rather than overwritten in place.
    EXPECT_EQ(read(out), "IBM,06/05/00,2\r\nIBM,06/06/00,3\r\n");
}

TEST_F(Transfers, ACancelledExportKeepsExactlyTheLinesBeforeIt)
{
    seedDays("IBM", 1000, QDate(1990, 1, 1));
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes).expectFile(dir.filePath("cut.txt"));
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    int yields = 0;
    hooks.yield = [&] { ++yields; };
    // Cancel comes after the second yield. With Close as the only field, line i of the file is 2
    // plus i.
    hooks.cancelRequested = [&] { return yields == 2; };
    auto c = exportChoices(TransferMode::Export, {"Close"});
    c.symbol = "IBM";
    const auto r = rk::ExportEndOfDay(*db, c, hooks);
    EXPECT_TRUE(r.cancelled);
    ASSERT_GT(r.written, 0);
    ASSERT_LT(r.written, 1000);
    QByteArray want;
    for (int i = 0; i < r.written; ++i) want += QByteArray::number(2 + i) + "\r\n";
    EXPECT_EQ(read(dir.filePath("cut.txt")), want);
}

TEST_F(Transfers, AWriteErrorStopsTheExportWithTheErrorAndNoCompletion)
{
    seedDays("IBM", 3);
    ScriptedPrompter p;
    // Writes to /dev/full fail with no space left on the device. The message ends with the file's
    // path and the system's error text, and no completion message follows.
    p.expect("Continue?", plat::vbYes).expectFile("/dev/full")
        .expect("An error has occured during the export process. Please check your export configuration and retry.  "
                "If the problem persists, contact support at help@loopback.test\n\n/dev/full: No space left on device");
    auto c = exportChoices(TransferMode::MetaExport, {});
    c.symbol = "IBM";
    const auto r = rk::ExportEndOfDay(*db, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(p.styles.last(), plat::vbCritical);
    EXPECT_FALSE(p.shown.join("\n").contains("Export complete"));
    ScriptedPrompter q;
    // A path in a folder that does not exist also fails the export with the support message.
    q.expect("Continue?", plat::vbYes).expectFile(dir.filePath("no/such/folder.txt")).expect("contact support at");
    EXPECT_TRUE(rk::ExportEndOfDay(*db, c).failed);
}

TEST_F(Transfers, AMetaStockExportReadsBackUnchanged)
{
    seedDays("IBM", 3);
    seedDays("A.BHP", 2);
    db->execute("INSERT INTO Detail VALUES ('MSFT', '1999-12-31', 10.125, 9.25, 9.5, 10, 123456789)");
    // Rows are flattened in the stored column order, with High and Low allowed to be null, so the
    // export and re-import can be compared whole.
    const QString before = db->scalar("SELECT group_concat(t, ';') FROM (SELECT Ticker_symbol || ',' || Transaction_date || ',' || "
                                      "ifnull(High,'') || ',' || ifnull(Low, '') || ',' || Open || ',' || Close || ',' || Volume AS t "
                                      "FROM Detail ORDER BY 1)").toString();
    const QString out = dir.filePath("meta.txt");
    {
        ScriptedPrompter p;
        // A.BHP is previewed first because it sorts before IBM and MSFT. Three markets give 3 + 2
        // + 1 = 6 lines.
        p.expect("A.BHP,d,06/05/00,2,3,1,2,100,0", plat::vbYes).expectFile(out).expect("Export complete");
        auto c = exportChoices(TransferMode::MetaExport, {});
        c.markets[rk::mkASX] = c.markets[rk::mkNYSE] = c.markets[rk::mkNASDAQ] = true;
        EXPECT_EQ(rk::ExportEndOfDay(*db, c).written, 6);
    }
    // The MetaStock line is symbol, "d", date, then Open, High, Low, Close, Volume and a trailing
    // 0: the stored High 10.125, Low 9.25 and Open 9.5 appear as 9.5,10.125,9.25.
    EXPECT_TRUE(read(out).contains("MSFT,d,12/31/99,9.5,10.125,9.25,10,123456789,0\r\n"));
    db->execute("DELETE FROM Detail");
    ScriptedPrompter p;
    p.expect("Symbol\tA.BHP", plat::vbYes).expect("6 rows written, 0 symbols added.");
    // The MetaStock field order and mode read the exported file back; all six rows are new, since
    // Detail was emptied.
    auto c = importChoices(rk::MetaStockOrder());
    c.mode = TransferMode::MetaImport;
    rk::ImportEndOfDay(*db, out, c);
    const QString after = db->scalar("SELECT group_concat(t, ';') FROM (SELECT Ticker_symbol || ',' || Transaction_date || ',' || "
                                     "ifnull(High,'') || ',' || ifnull(Low, '') || ',' || Open || ',' || Close || ',' || Volume AS t "
                                     "FROM Detail ORDER BY 1)").toString();
    EXPECT_EQ(after.toStdString(), before.toStdString());
}

TEST_F(Transfers, IntradayQuotesToTheEndOfTheToDay)
{
    auto quote = [&](const QString& symbol, const QString& stamp, double price) {
        db->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, Day_open, Day_high, Day_low, Day_volume) "
                    "VALUES (?, ?, ?, 1, 2, 0.5, 1000)",
                    {symbol, price, stamp});
    };
    // Only the first two A.BHP quotes are on or before the to-date. The quote at midnight on 06/11
    // falls after it, and IBM is not in the chosen ASX market.
    quote("A.BHP", "2000-06-09 09:05:00", 10);
    quote("A.BHP", "2000-06-10 23:59:30", 11);
    quote("A.BHP", "2000-06-11 00:00:00", 12);
    quote("IBM", "2000-06-10 14:35:00", 102.5);
    auto c = exportChoices(TransferMode::IntradayExport, {"Symbol", "Date", "Time", "Current"});
    c.markets[rk::mkASX] = true;
    c.to = QDate(2000, 6, 10);
    const QString out = dir.filePath("intraday.txt");
    ScriptedPrompter p;
    p.expect("A.BHP,06/09/00,09:05,10", plat::vbYes).expectFile(out).expect("Intraday export complete");
    rk::ExportIntraday(*db, c);
    // Times are written as hours and minutes, so 23:59:30 appears as 23:59.
    EXPECT_EQ(read(out), "A.BHP,06/09/00,09:05,10\r\nA.BHP,06/10/00,23:59,11\r\n");
    EXPECT_EQ(p.styles.last(), plat::vbInformation);

    ScriptedPrompter none;
    none.expect("There are no records for this market/symbol to export.");
    // With no market chosen, the export uses the symbol MSFT, which has no intraday quotes.
    c.markets = {};
    c.symbol = "MSFT";
    rk::ExportIntraday(*db, c);
    EXPECT_EQ(none.styles.value(0), plat::vbExclamation);
}

TEST_F(Transfers, EveryLineEndEndsALineInTheImportAndInItsPreview)
{
    struct Case { const char* name; QByteArray content; };
    // Each case holds the same three records; empty lines between or after them are not counted as
    // skipped.
    const Case cases[] = {
        {"CR LF", "IBM,01/06/20,3\r\nIBM,01/07/20,4\r\nIBM,01/08/20,5\r\n"},
        {"LF", "IBM,01/06/20,3\nIBM,01/07/20,4\nIBM,01/08/20,5"},
        {"CR", "IBM,01/06/20,3\rIBM,01/07/20,4\rIBM,01/08/20,5\r"},
        {"mixed, with empty lines", "IBM,01/06/20,3\rIBM,01/07/20,4\r\n\r\nIBM,01/08/20,5\n\r"},
        {"a CR pasted into a line", "IBM,01/06/20,3\rIBM,01/07/20,4\nIBM,01/08/20,5\r\n"},
    };
    for (const Case& c : cases) {
        db->execute("DELETE FROM Detail");
        ScriptedPrompter p;
        p.expect("The imported record contains this data: \n\nSymbol\tIBM\nDate\t01/06/20\nClose\t3\n\nContinue?", plat::vbYes)
            .expect("Import complete");
        const auto r = rk::ImportEndOfDay(*db, file("ends.txt", c.content), importChoices({"Symbol", "Date", "Close"}));
        EXPECT_EQ(p.shown.value(1), "Ravenmark|Import complete\n\n3 rows written, 0 symbols added.") << c.name;
        EXPECT_EQ(r.skipped, 0) << c.name;
        EXPECT_EQ(count(), 3) << c.name;
        EXPECT_EQ(row("IBM", "2020-01-06"), "IBM,2020-01-06,0,0,0,3,0") << c.name;
        EXPECT_EQ(row("IBM", "2020-01-07"), "IBM,2020-01-07,0,0,0,4,0") << c.name;
        EXPECT_EQ(row("IBM", "2020-01-08"), "IBM,2020-01-08,0,0,0,5,0") << c.name;
    }
}

TEST_F(Transfers, ACommaReadsOnlyAsAThousandsSeparatorAndAValueThatDoesNotReadIsNamed)
{
    // Each day already holds close 7 and volume 100; a value that does not read
    // leaves the stored one.
    struct Case { const char* close; const char* stored; };
    // Reading from the cases: "1,234", "1,234,567.5" and "12,500" read as thousands-grouped
    // numbers. "12,5", "0,75" and "1,2,3" do not read, since their groups after the first are not
    // three digits. An empty close leaves the stored 7 unnamed.
    const Case cases[] = {
        {"12,5", "7"}, {"0,75", "7"}, {"1,234", "1234"}, {"1,234,567.5", "1234567.5"}, {"1,2,3", "7"}, {"12.5", "12.5"}, {"", "7"},
        // A first group beginning with 0 is a decimal comma, never thousands.
        {"0,750", "7"}, {"012,345", "7"}, {"12,500", "12500"},
    };
    const int n = int(std::size(cases));
    const QDate first(2000, 6, 5);
    seedDays("IBM", n + 1, first);
    db->execute("UPDATE Detail SET Close = 7");
    QByteArray content;
    for (const Case& c : cases)
        content += "IBM;" + first.addDays(&c - cases).toString("MM/dd/yy").toLatin1() + ";" + c.close + ";9\r\n";
    // The extra last line has a readable close of 5 but an unreadable volume, so its stored volume
    // of 100 stays. It is the sixth unreadable value, counted as "1 more line".
    content += "IBM;" + first.addDays(n).toString("MM/dd/yy").toLatin1() + ";5;1,2,3\r\n";
    ScriptedPrompter p;
    p.expect("Close\t12,5", plat::vbYes)
        .expect("Import complete\n\n11 rows written, 0 symbols added.\n6 values are not numbers and were not stored: "
                "line 1 (Close \"12,5\"), line 2 (Close \"0,75\"), line 5 (Close \"1,2,3\"), line 8 (Close \"0,750\"), "
                "line 9 (Close \"012,345\") and 1 more line.");
    rk::ImportEndOfDay(*db, file("decimal.txt", content), importChoices({"Symbol", "Date", "Close", "Volume"}, ";"));
    for (const Case& c : cases) {
        const QString day = plat::isoDate(first.addDays(&c - cases));
        EXPECT_EQ(row("IBM", day), "IBM," + day + ",0,0,0," + c.stored + ",9") << c.close;
    }
    const QString last = plat::isoDate(first.addDays(n));
    EXPECT_EQ(row("IBM", last), "IBM," + last + ",0,0,0,5,100");
    // Values that were not stored still end in an information-styled message, not an error.
    EXPECT_EQ(p.styles.last(), plat::vbInformation);
}

TEST_F(Transfers, ADayStoredWithATimeIsEditedNotDoubled)
{
    // One day is stored with a midnight time, another with a plain date, and MSFT's with an
    // afternoon time.
    db->execute("INSERT INTO Detail VALUES ('IBM', '2020-01-02 00:00:00', 3, 1, 2, 5, 100)");
    db->execute("INSERT INTO Detail VALUES ('IBM', '2020-01-03', 3, 1, 2, 6, 100)");
    db->execute("INSERT INTO Detail VALUES ('MSFT', '2020-01-02 16:00:00', 3, 1, 2, 5, 100)");
    // Running the same import twice must give four rows both times: the days stored with a time
    // are edited, never joined by a second row.
    for (int round = 1; round <= 2; ++round) {
        ScriptedPrompter p;
        p.expect("Continue?", plat::vbYes).expect("Import complete\n\n4 rows written, 0 symbols added.");
        rk::ImportEndOfDay(*db, file("days.txt", "IBM,01/02/20,7\nIBM,01/03/20,8\nIBM,01/06/20,9\nmsft,01/02/20,4\n"),
                           importChoices({"Symbol", "Date", "Close"}));
        EXPECT_EQ(count(), 4) << "round " << round;
        EXPECT_EQ(row("IBM", "2020-01-02"), "IBM,2020-01-02,0,0,0,7,0") << "round " << round;
        EXPECT_EQ(row("IBM", "2020-01-03"), "IBM,2020-01-03,0,0,0,8,0") << "round " << round;
        EXPECT_EQ(row("IBM", "2020-01-06"), "IBM,2020-01-06,0,0,0,9,0") << "round " << round;
        // MSFT's afternoon row is found by its plain date after the import and carries the file's
        // lower-case symbol.
        EXPECT_EQ(row("MSFT", "2020-01-02"), "msft,2020-01-02,0,0,0,4,0") << "round " << round;
    }
}

TEST_F(Transfers, AReadErrorMidwayKeepsTheWholeLinesAndSaysTheFileWasNotReadToItsEnd)
{
    // 1000 lines with a close of 1234567; the read fails inside the close of line 600.
    QByteArray content;
    qint64 cut = -1;
    for (int i = 0; i < 1000; ++i) {
        if (i == 599) cut = content.size() + 16;   // after "IBM,mm/dd/yy,123"
        content += "IBM," + QDate(2001, 1, 1).addDays(i).toString("MM/dd/yy").toLatin1() + ",1234567\r\n";
    }
    testdevice::MadeDevice d;
    d.text(content).failAt(cut);
    ASSERT_TRUE(d.open());
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes)
        .expect("Import stopped: the file could not be read to its end.\n\nThe read failed in line 600 of prices.txt "
                "(Input/output error). The lines from 600 on were not imported.\n\n599 rows written, 0 symbols added.");
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    // The overload takes an open device and the name used in the messages.
    const auto r = rk::ImportEndOfDay(*db, d, "prices.txt", importChoices({"Symbol", "Date", "Close"}), hooks);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.written, 599);
    EXPECT_EQ(count(), 599);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail WHERE Close <> 1234567").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT max(Transaction_date) FROM Detail").toString(), plat::isoDate(QDate(2001, 1, 1).addDays(598)));
    EXPECT_EQ(p.styles.last(), plat::vbCritical);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(Transfers, ADatabaseThatFillsUpMidwayStopsAndCountsTheRowsItHolds)
{
    // Every line a new symbol; the database may grow by a few pages only.
    QByteArray content;
    for (int i = 1; i <= 3000; ++i) content += "N" + QByteArray::number(i) + ",06/10/00," + QByteArray::number(i) + "\n";
    const int symbolsBefore = count("Symbol");
    const int pages = db->scalar("PRAGMA page_count").toInt();
    // The page limit is set on the raw SQLite handle: the database may grow by only 24 pages
    // beyond its current size.
    sqlite3_exec(db->raw().getHandle(), QString("PRAGMA max_page_count = %1").arg(pages + 24).toUtf8().constData(), nullptr, nullptr, nullptr);
    const QString path = file("many.txt", content);
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes).expect("Import stopped: the database could not be written (database or disk is full).");
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    const auto r = rk::ImportEndOfDay(*db, path, importChoices({"Symbol", "Date", "Close"}), hooks);
    EXPECT_TRUE(r.failed);
    ASSERT_GT(r.written, 0);
    ASSERT_LT(r.written, 3000);
    // Rows are committed in batches of 64, and only whole batches survive the failure.
    EXPECT_EQ(r.written % 64, 0);   // whole batches only
    EXPECT_EQ(count(), r.written);
    EXPECT_EQ(db->scalar("SELECT max(Close) FROM Detail").toInt(), r.written);
    // Each line adds a symbol, and the symbol rows of the failed batch are gone along with its
    // Detail rows.
    EXPECT_EQ(r.symbolsAdded, r.written);
    EXPECT_EQ(count("Symbol"), symbolsBefore + r.written);
    // Line i carries close i, so the first unimported line is written + 1.
    EXPECT_TRUE(p.shown.value(1).contains(QString("; the lines from %1 on were not imported.\n\n%2 rows written, %2 symbols added.")
                                              .arg(r.written + 1)
                                              .arg(r.written)))
        << p.shown.value(1).toStdString();
    EXPECT_FALSE(p.shown.join("\n").contains("Import complete"));
    EXPECT_EQ(p.styles.last(), plat::vbCritical);
    EXPECT_FALSE(db->inTransaction());
}

// Another program takes the write lock while the window has its events and keeps it
// past the busy time-out: the next batch waits for the file, the window's events
// running between the tries. The file comes free and the import goes on to its end,
// or the user cancels meanwhile and the rows committed before stay, counted.
TEST_F(Transfers, AWriteLockHeldByAnotherProgramIsWaitedForWithTheEventsAndCancel)
{
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "IBM," + QDate(2001, 1, 1).addDays(i).toString("MM/dd/yy").toLatin1() + "," + QByteArray::number(i) + "\r\n";
    const QString path = file("locked.txt", content);
    // With a zero busy time-out, a lock held by the other connection is met at once instead of
    // being waited out inside SQLite.
    db->setBusyTimeout(0);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled while waiting" : "the file comes free");
        db->execute("DELETE FROM Detail");
        // A second connection on the same file, opened anew on each pass, stands in as the other
        // program.
        auto other = plat::Database::open(install.dbPath());
        rk::TransferHooks hooks;
        hooks.paceMs = 0;
        int yields = 0, waitingYields = 0;
        bool cancelNow = false;
        QString shown;
        hooks.progress = [&](const QString& what, const QString& symbol) { shown = what + "|" + symbol; };
        hooks.yield = [&] {
            ++yields;
            if (yields == 2) other->begin();   // another program takes the write lock
            // On the third yield shown while waiting for the database, the cancel case asks to
            // cancel and the other case lets the other connection commit, which frees the file.
            if (shown.startsWith("Waiting for the database") && ++waitingYields == 3) {
                if (cancel) cancelNow = true;
                else other->commit();
            }
        };
        hooks.cancelRequested = [&] { return cancelNow; };
        ScriptedPrompter p;
        p.expect("Continue?", plat::vbYes)
            .expect(cancel ? QString("Import cancelled\n\nAnother program was using the database; the lines from 129 on were not "
                                     "imported.\n\n128 rows written, 0 symbols added.")
                           : QString("Import complete\n\n1000 rows written, 0 symbols added."));
        const auto r = rk::ImportEndOfDay(*db, path, importChoices({"Symbol", "Date", "Close"}), hooks);
        // The cancel case leaves the other connection's transaction open, so it is rolled back
        // before the next pass.
        if (other->inTransaction()) other->rollback();
        EXPECT_EQ(waitingYields, 3);
        EXPECT_EQ(r.cancelled, cancel);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.written, cancel ? 128 : 1000);
        EXPECT_EQ(count(), r.written);
        EXPECT_EQ(db->scalar("SELECT max(Close) FROM Detail").toInt(), r.written - 1);
        EXPECT_FALSE(db->inTransaction());
    }
    // The import leaves the connection's busy time-out as it found it.
    EXPECT_EQ(db->busyTimeout(), 0);
}

TEST_F(Transfers, ALineOver64KBIsSkippedAndNamedFirstOrSecondInTheFile)
{
    for (int at : {1, 2}) {
        db->execute("DELETE FROM Detail");
        testdevice::MadeDevice d;
        if (at == 2) d.text("IBM,06/09/00,1\r\n");
        // The run is 100 MB (100 << 20 bytes) of '9' with no line end, followed by two good lines.
        d.run('9', qint64(100) << 20).text("\r\nIBM,06/12/00,2\r\nIBM,06/13/00,3");
        ASSERT_TRUE(d.open());
        ScriptedPrompter p;
        p.expect(at == 1 ? "Close\t2" : "Close\t1", plat::vbYes)
            .expect(QString("Import complete\n\n%1 rows written, 0 symbols added.\n1 line skipped: line %2 (longer than 64 KB).")
                        .arg(at == 1 ? 2 : 3)
                        .arg(at));
        const auto r = rk::ImportEndOfDay(*db, d, "long.txt", importChoices({"Symbol", "Date", "Close"}));
        EXPECT_EQ(count(), at == 1 ? 2 : 3);
        EXPECT_EQ(r.skipped, 1);
        // The tail after the run is 2 + 16 + 14 = 32 bytes, plus 16 for the extra first line, so
        // the device was read exactly once to its end.
        EXPECT_EQ(d.delivered(), (qint64(100) << 20) + 32 + (at == 2 ? 16 : 0));
        // No single read asks for more than the longest line plus one chunk, so the 100 MB line is
        // never held whole.
        EXPECT_LE(d.largestRead(), rk::TextLineReader::kMaxLine + rk::TextLineReader::kChunk);
    }
    // A file of that one line has nothing to import, and says why.
    testdevice::MadeDevice d;
    // 70000 bytes exceed 64 KB (65536 bytes), so the file's only line is skipped, leaving no data
    // line and giving the general error with the reason.
    d.run('9', 70000);
    ASSERT_TRUE(d.open());
    ScriptedPrompter p;
    p.expect("your are importing the correct file.\n\n1 line skipped: line 1 (longer than 64 KB).");
    EXPECT_TRUE(rk::ImportEndOfDay(*db, d, "long.txt", importChoices({"Symbol", "Date", "Close"})).failed);
}

TEST_F(Transfers, AnExportWhoseDatabaseReadFailsSaysSoAndKeepsTheWholeLines)
{
    seedDays("IBM", 1000, QDate(1990, 1, 1));
    const QString out = dir.filePath("cut.txt");
    ScriptedPrompter p;
    p.expect("Continue?", plat::vbYes)
        .expectFile(out)
        .expect("An error has occured during the export process. Please check your export configuration and retry.  "
                "If the problem persists, contact support at help@loopback.test\n\nThe database could not be read (interrupted). "
                + out + " holds the ");
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    int yields = 0;
    hooks.yield = [&] {
        // Interrupting the connection makes its next read of the rows fail with "interrupted".
        if (++yields == 2) sqlite3_interrupt(db->raw().getHandle());   // the next read of the rows fails
    };
    auto c = exportChoices(TransferMode::Export, {"Close"});
    c.symbol = "IBM";
    const auto r = rk::ExportEndOfDay(*db, c, hooks);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.cancelled);
    ASSERT_GT(r.written, 0);
    ASSERT_LT(r.written, 1000);
    // The message ends by counting the whole lines already in the file, and the file holds exactly
    // those lines.
    EXPECT_TRUE(p.shown.last().endsWith(QString(" holds the %1 lines written before it.").arg(r.written)));
    EXPECT_FALSE(p.shown.join("\n").contains("Export complete"));
    EXPECT_EQ(p.styles.last(), plat::vbCritical);
    QByteArray want;
    for (int i = 0; i < r.written; ++i) want += QByteArray::number(2 + i) + "\r\n";
    EXPECT_EQ(read(out), want);
}

} // namespace
