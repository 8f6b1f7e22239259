// The quote file load: the line normaliser, the rows it stores in Detail (dates,
// numbers, N/A, ASX and OTC symbols, London day-first dates), the replacement of a
// stored day, missing symbols, refused lines kept in <stem>.rej, the status counts
// and a cancel between symbols.
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "tests/support/TestSupport.h"
#include "tests/support/YearFields.h"
#include "tests/ravenmark/marketdata/MadeDevice.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <optional>
#include <sqlite3.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A U.S. service line: symbol, last, date, time, change, open, high, low, volume.
QString usLine(const QString& symbol, const QString& last, const QString& date, const QString& open = "10",
               const QString& high = "11", const QString& low = "9", const QString& volume = "1000")
{
    return QString("\"%1\",%2,\"%3\",\"4:01PM\",+0.25,%4,%5,%6,%7").arg(symbol, last, date, open, high, low, volume);
}

TEST(NormalizeQuoteLine, RewritesEachLayoutIntoTheLoadOrder)
{
    struct Case { const char* raw; bool london; const char* normalized; };
    const Case cases[] = {
        // U.S.: quotes dropped, date as sent, close from the last price.
        {"\"IBM\",112.5,\"6/12/2000\",\"4:01PM\",+1.25,111,113,110.5,4500000", false,
         "6/12/2000,IBM,111,113,110.5,112.5,4500000"},
        // N/A open, high, low and volume become 0; an N/A last price stays.
        {"\"XYZ\",N/A,\"6/12/2000\",\"N/A\",N/A,N/A,N/A,N/A,N/A", false, "6/12/2000,XYZ,0,0,0,N/A,0"},
        // ASX symbols go back to their A. form; a trailing .OB goes.
        {"\"BHP.AX\",15.1,\"6/12/2000\",\"4:00PM\",-0.2,15.3,15.4,15,1200", false,
         "6/12/2000,A.BHP,15.3,15.4,15,15.1,1200"},
        {"\"ABCD.OB\",0.5,\"6/12/2000\",\"4:00PM\",0,0.5,0.5,0.5,100", false, "6/12/2000,ABCD,0.5,0.5,0.5,0.5,100"},
        // Other suffixes stay.
        {"\"ABC.TO\",5,\"6/12/2000\",\"4:00PM\",0,4.5,5,4.5,300", false, "6/12/2000,ABC.TO,4.5,5,4.5,5,300"},
        // The volume runs to the end of the line.
        {"\"IBM\",1,\"6/12/2000\",\"t\",0,1,1,1,12,345", false, "6/12/2000,IBM,1,1,1,1,12,345"},
        // London: the day-first date turned month first, padded; symbols and N/A untouched.
        {"\"VOD.L\",150,\"9/6/2000\",\"16:30\",+2,148,151,147,5000", true, "06/09/2000,VOD.L,148,151,147,150,5000"},
        {"\"VOD.L\",150,\"25/12/2000\",\"16:30\",+2,N/A,151,147,N/A", true, "12/25/2000,VOD.L,N/A,151,147,150,N/A"},
        {"\"BHP.AX\",1,\"1/2/2000\",\"t\",0,1,1,1,1", true, "02/01/2000,BHP.AX,1,1,1,1,1"},
        // A London date that does not read keeps its text, without quotes.
        {"\"VOD.L\",150,\"31/2/2000\",\"16:30\",+2,148,151,147,5000", true, "31/2/2000,VOD.L,148,151,147,150,5000"},
        {"\"VOD.L\",150,\"N/A\",\"16:30\",+2,148,151,147,5000", true, "N/A,VOD.L,148,151,147,150,5000"},
        // Fewer than nine fields: nothing to load.
        {"\"IBM\",112.5,\"6/12/2000\",\"4:01PM\",+1.25,111,113,110.5", false, ""},
        {"<html>Service unavailable</html>", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::NormalizeQuoteLine(c.raw, c.london), QString(c.normalized)) << c.raw;
}

TEST(MarketOfQuoteSymbol, FollowsTheRegionAndTheServiceSuffix)
{
    struct Case { const char* symbol; bool london; const char* market; };
    const Case cases[] = {
        {"BHP.AX", false, "ASX"},     {"ABCD.OB", false, "OTC"},  {"ABC.TO", false, "TORONTO"},
        {"XY.M", false, "MONTREAL"},  {"DEF.V", false, "VANCOUVER"}, {"FPA.NZ", false, "NEWZEALAND"},
        {"VOD.L", false, "LONDON"},   {"IBM", false, ""},         {"^DJI", false, ""},
        {"BARC", true, "LONDON"},     {"VOD.L", true, "LONDON"},  {".AX", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::MarketOfQuoteSymbol(c.symbol, c.london), QString(c.market)) << c.symbol;
}

class QuoteLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        for (const char* s : {"IBM", "MSFT", "XYZ", "A.BHP", "ABCD", "VOD.L"})
            db->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'SP500')", {s});
    }
    QString dataPath() const { return install.folder() + "data/"; }
    QString write(const QString& name, const QStringList& lines, const char* eol = "\r\n")
    {
        const QString path = dataPath() + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lines) f.write(l.toLatin1() + eol);
        return path;
    }
    // High, Low, Open, Close, Volume of one stored day as text ("" when no row).
    QString row(const QString& symbol, const QString& isoDate)
    {
        auto rs = db->openRecordset("SELECT High, Low, Open, Close, Volume FROM Detail "
                                    "WHERE Ticker_symbol = ? AND Transaction_date = ?",
                                    plat::RecordsetType::Snapshot, {symbol, isoDate});
        if (rs->eof()) return {};
        QStringList v;
        for (int i = 0; i < 5; ++i) v << rs->field(i).toString();
        return v.join(' ');
    }
    int detailRows() { return db->scalar("SELECT count(*) FROM Detail").toInt(); }
    QStringList readLines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {"<missing>"};
        QStringList out = QString::fromLatin1(f.readAll()).split("\r\n");
        if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        return out;
    }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
};

TEST_F(QuoteLoad, StoresEveryLineWithIsoDatesAndDeletesTheFile)
{
    const QString path = write("20000612.txt", {
        usLine("IBM", "112.5", "6/12/2000", "111", "113", "110.5", "4500000"),
        "",
        usLine("XYZ", "2.5", "6/12/2000", "N/A", "N/A", "N/A", "N/A"),
        usLine("BHP.AX", "15.1", "6/12/2000", "15.3", "15.4", "15", "1200"),
        usLine("ABCD.OB", "0.5", "6/12/2000"),
        usLine("MSFT", "20", "1/5/1999"),
        "",
    });
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.lines, 5);
    EXPECT_EQ(r.stored, 5);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.symbolsAdded, 0);
    EXPECT_TRUE(r.deleted);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "20000612.rej"));

    EXPECT_EQ(row("IBM", "2000-06-12"), "113 110.5 111 112.5 4500000");
    EXPECT_EQ(row("XYZ", "2000-06-12"), "0 0 0 2.5 0");
    EXPECT_EQ(row("A.BHP", "2000-06-12"), "15.4 15 15.3 15.1 1200");
    EXPECT_EQ(row("ABCD", "2000-06-12"), "11 9 10 0.5 1000");
    EXPECT_EQ(row("MSFT", "1999-01-05"), "11 9 10 20 1000");
    EXPECT_EQ(detailRows(), 5);
    // Numbers are stored as numbers, dates as ISO text.
    EXPECT_EQ(db->scalar("SELECT typeof(Close) || typeof(Transaction_date) FROM Detail WHERE Ticker_symbol = 'IBM'")
                  .toString(),
              "realtext");
}

TEST_F(QuoteLoad, LondonDatesAreReadDayFirst)
{
    const QString path = write("20000609.lon", {
        "\"VOD.L\",150,\"9/6/2000\",\"16:30\",+2,148,151,147,5000",
        "\"VOD.L\",152,\"10/6/2000\",\"16:30\",+2,149,153,148,6000",
    }, "\r\n");
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, true);
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(row("VOD.L", "2000-06-09"), "151 147 148 150 5000");
    EXPECT_EQ(row("VOD.L", "2000-06-10"), "153 148 149 152 6000");
    EXPECT_EQ(detailRows(), 2);
}

TEST_F(QuoteLoad, TwoDigitYearsFollowTheClocksWindowInBothDateOrders)
{
    for (const testsupport::YearTable& t : testsupport::kYearTables) {
        SCOPED_TRACE(t.clockYear);
        const testsupport::ScopedClock clock(t.clockYear);
        db->execute("DELETE FROM Detail");
        QStringList us, uk;
        for (const testsupport::YearField& y : t.fields) {
            us << usLine("IBM", "100", QString("6/9/%1").arg(y.field));
            uk << QString("\"VOD.L\",150,\"9/6/%1\",\"16:30\",+2,148,151,147,5000").arg(y.field);
        }
        const int n = int(t.fields.size());
        EXPECT_EQ(rk::LoadQuoteFileInto(*db, write("20000609.txt", us), false).stored, n);
        EXPECT_EQ(rk::LoadQuoteFileInto(*db, write("20000609.lon", uk), true).stored, n);
        QSet<int> years;
        for (const testsupport::YearField& y : t.fields) {
            const QString day = plat::isoDate(QDate(y.year, 6, 9));
            EXPECT_EQ(row("IBM", day), "11 9 10 100 1000") << y.field;
            EXPECT_EQ(row("VOD.L", day), "151 147 148 150 5000") << y.field;
            years.insert(y.year);
        }
        EXPECT_EQ(detailRows(), 2 * years.size());   // "99" and "1999" name the same day
    }
}

TEST_F(QuoteLoad, RefusedLinesAreKeptBesideTheFileWhichStays)
{
    const QStringList refusedLines = {
        usLine("IBM", "N/A", "6/13/2000"),                                   // no close
        usLine("IBM", "1", "6/15/2000", "1.2.3"),                            // no open
        usLine("MSFT", "20", "13/45/2000"),                                  // no date
        "\"IBM\",112.5,\"6/14/2000\"",                                       // not nine fields
        usLine("", "1", "6/12/2000"),                                        // no symbol
    };
    QStringList lines = {usLine("IBM", "112.5", "6/12/2000")};
    for (const QString& l : refusedLines) lines << l << usLine("MSFT", "21", QString("6/%1/2000").arg(lines.size()));
    const QString path = write("20000612.txt", lines);
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    EXPECT_EQ(r.lines, 11);
    EXPECT_EQ(r.stored, 6);
    EXPECT_EQ(r.refused, 5);
    EXPECT_FALSE(r.deleted);
    EXPECT_TRUE(QFileInfo::exists(path)) << "a file with refused lines stays";
    EXPECT_EQ(r.rejectPath, dataPath() + "20000612.rej");
    EXPECT_EQ(readLines(r.rejectPath), refusedLines) << "refused lines as read, in file order";
    EXPECT_EQ(detailRows(), 6);
    EXPECT_EQ(row("IBM", "2000-06-13"), "");
    EXPECT_EQ(row("IBM", "2000-06-12"), "11 9 10 112.5 1000");
}

// A symbol holding a control character or an invisible format character is refused
// with its line, counted under what it holds: no Symbol row is made for it and no
// Detail row stored; the line is kept in the .rej file as read.
TEST_F(QuoteLoad, ASymbolWithAControlOrFormatCharacterIsRefused)
{
    using F = rk::SymbolFlaw;
    struct Case {
        const char* name;
        QString symbol;
        bool london;
        F flaw;
        bool utf8 = false;   // a UTF-8 file (it begins with a byte-order mark)
    };
    auto beyond = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const Case cases[] = {
        {"NUL", QString("MS") + QChar(0) + "FT", false, F::Control},
        {"ESC", "MS\x1b" "FT", false, F::Control},
        {"tab", "\tIBM", false, F::Control},
        {"DEL", QString("IBM") + QChar(0x7F), false, F::Control},
        {"a byte Windows-1252 leaves unassigned", QString("IBM") + QChar(0x81), false, F::Control},
        {"an invisible soft hyphen", QString("IB") + QChar(0xAD) + "M", false, F::Format},
        {"a soft hyphen and a tab", QString("I\tB") + QChar(0xAD) + "M", false, F::Control},
        {"NUL, London", QString("VOD") + QChar(0) + ".L", true, F::Control},
        // Invisible format characters of a UTF-8 file, in the first plane and beyond.
        {"a zero-width space", QString("IB") + QChar(0x200B) + "M", false, F::Format, true},
        {"a left-to-right mark", QString("IBM") + QChar(0x200E), false, F::Format, true},
        {"a byte-order mark within the file", QChar(0xFEFF) + QString("IBM"), false, F::Format, true},
        {"a tag letter (U+E0041)", "IB" + beyond(0xE0041) + "M", false, F::Format, true},
        {"a musical beam mark (U+1D173)", beyond(0x1D173) + "MSFT", false, F::Format, true},
        {"a tag letter, London", "VOD" + beyond(0xE0041) + ".L", true, F::Format, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int symbols = db->scalar("SELECT count(*) FROM Symbol").toInt();
        const QString bad = c.london ? "\"" + c.symbol + "\",150,\"9/6/2000\",\"16:30\",+2,148,151,147,5000"
                                     : usLine(c.symbol, "112.5", "6/12/2000");
        const QString good = c.london ? "\"VOD.L\",150,\"9/6/2000\",\"16:30\",+2,148,151,147,5000"
                                      : usLine("IBM", "112.5", "6/12/2000");
        const QString name = c.london ? "20000609.lon" : "20000612.txt";
        QString path;
        if (c.utf8) {
            path = dataPath() + name;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBF" + (good + "\r\n" + bad + "\r\n").toUtf8());
        } else {
            path = write(name, {good, bad});
        }
        const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, c.london);
        EXPECT_EQ(r.stored, 1);
        EXPECT_EQ(r.refused, 1);
        EXPECT_EQ(r.controlSymbols, c.flaw == F::Control ? 1 : 0);
        EXPECT_EQ(r.formatSymbols, c.flaw == F::Format ? 1 : 0);
        EXPECT_EQ(r.symbolsAdded, 0);
        // The refused line as its bytes were (readLines shows each byte as a character).
        EXPECT_EQ(readLines(r.rejectPath), QStringList{c.utf8 ? QString::fromLatin1(bad.toUtf8()) : bad});
        EXPECT_EQ(db->scalar("SELECT count(*) FROM Symbol").toInt(), symbols);
        EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail WHERE Ticker_symbol NOT IN ('IBM', 'VOD.L')").toInt(), 0);
        QFile::remove(path);
        QFile::remove(r.rejectPath);
    }
}

// An 8-bit quote file reads as Windows-1252: its bytes 80-9F are the characters that
// code page gives them (the euro sign, quotes, the ellipsis), stored as such.
TEST_F(QuoteLoad, EightBitSymbolsReadAsWindows1252)
{
    const QString path = write("20000612.txt", {usLine(QString("EU") + QChar(0x80), "2", "6/12/2000"),
                                                usLine(QString("DOT") + QChar(0x85), "3", "6/12/2000")});
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(row(QString::fromUtf8("EU\u20AC"), "2000-06-12"), "11 9 10 2 1000");
    EXPECT_EQ(row(QString::fromUtf8("DOT\u2026"), "2000-06-12"), "11 9 10 3 1000");
}

// A quote file that begins with a UTF-8 byte-order mark: the mark is no part of the
// first symbol and the file reads as UTF-8; a symbol that is not UTF-8 is refused with
// its line. Without the mark the same accented bytes read as 8-bit text.
TEST_F(QuoteLoad, AUtf8ByteOrderMarkFirstIsPassedOverAndTheFileReadsAsUtf8)
{
    const QByteArray ibm = usLine("IBM", "112.5", "6/12/2000").toLatin1();
    const QByteArray cafe = usLine(QString::fromUtf8("Café"), "3", "6/12/2000").toUtf8();
    const QByteArray bad = usLine(QString::fromLatin1("Caf\xE9"), "4", "6/13/2000").toLatin1();
    const QString path = dataPath() + "20000612.txt";
    auto load = [&](const QByteArray& content) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return rk::LoadQuoteFileInto(*db, path, false);
    };
    rk::QuoteLoadResult r = load("\xEF\xBB\xBF" + ibm + "\r\n" + cafe + "\r\n" + bad + "\r\n");
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(r.symbolsAdded, 1);
    EXPECT_EQ(row("IBM", "2000-06-12"), "11 9 10 112.5 1000");
    EXPECT_EQ(row(QString::fromUtf8("Café"), "2000-06-12"), "11 9 10 3 1000");
    EXPECT_EQ(readLines(r.rejectPath), QStringList{QString::fromLatin1(bad)});
    QFile::remove(r.rejectPath);

    r = load(cafe + "\r\n");
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(row(QString::fromUtf8("CafÃ©"), "2000-06-12"), "11 9 10 3 1000");
}

TEST_F(QuoteLoad, AStoredDayTakesTheLinesValues)
{
    db->execute("INSERT INTO Detail VALUES ('IBM', '2000-06-12', 1, 1, 1, 1, 1)");
    db->execute("INSERT INTO Detail VALUES ('MSFT', '2000-06-12', 2, 2, 2, 2, 2)");
    const QString path = write("20000612.txt", {
        usLine("IBM", "112.5", "6/12/2000", "111", "113", "110.5", "4500000"),
        usLine("msft", "20", "6/12/2000"),   // the key compares tickers without case
        usLine("XYZ", "3", "6/12/2000"),
        usLine("XYZ", "4", "6/12/2000"),     // the later line of a day wins
    });
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    EXPECT_EQ(r.stored, 4);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(row("IBM", "2000-06-12"), "113 110.5 111 112.5 4500000");
    EXPECT_EQ(row("MSFT", "2000-06-12"), "11 9 10 20 1000");
    EXPECT_EQ(row("XYZ", "2000-06-12"), "11 9 10 4 1000");
    EXPECT_EQ(detailRows(), 3);
}

TEST_F(QuoteLoad, AMissingSymbolIsAddedWithItsMarketAndItsLineStored)
{
    const QString us = write("20000612.txt", {
        usLine("IBM", "1", "6/12/2000"),
        usLine("NEWCO", "2", "6/12/2000"),
        usLine("RIO.AX", "3", "6/12/2000"),
        usLine("TINY.OB", "4", "6/12/2000"),
        usLine("NEWCO", "5", "6/13/2000"),
    });
    rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, us, false);
    EXPECT_EQ(r.stored, 5);
    EXPECT_EQ(r.symbolsAdded, 3);
    EXPECT_TRUE(r.deleted);
    const QString lon = write("20000612.lon", {"\"BARC\",150,\"12/6/2000\",\"16:30\",+2,148,151,147,5000"});
    r = rk::LoadQuoteFileInto(*db, lon, true);
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.symbolsAdded, 1);

    auto symbol = [&](const QString& s) {
        auto rs = db->openRecordset("SELECT Ticker_company, Market_symbol, Index_symbol FROM Symbol WHERE Ticker_symbol = ?",
                                    plat::RecordsetType::Snapshot, {s});
        if (rs->eof()) return QString("<none>");
        return QString("%1|%2|%3").arg(rs->field(0).toString(), rs->isNull(1) ? "NULL" : rs->field(1).toString(),
                                       rs->isNull(2) ? "NULL" : rs->field(2).toString());
    };
    EXPECT_EQ(symbol("NEWCO"), "|NULL|NULL");
    EXPECT_EQ(symbol("A.RIO"), "|ASX|NULL");
    EXPECT_EQ(symbol("TINY"), "|OTC|NULL");
    EXPECT_EQ(symbol("BARC"), "|LONDON|NULL");
    EXPECT_EQ(symbol("IBM"), "Company|NYSE|SP500") << "an existing symbol is left alone";
    EXPECT_EQ(row("NEWCO", "2000-06-12"), "11 9 10 2 1000");
    EXPECT_EQ(row("NEWCO", "2000-06-13"), "11 9 10 5 1000");
    EXPECT_EQ(row("A.RIO", "2000-06-12"), "11 9 10 3 1000");
    EXPECT_EQ(row("BARC", "2000-06-12"), "151 147 148 150 5000");
}

TEST_F(QuoteLoad, AMissingFileChangesNothing)
{
    std::vector<QString> shown;
    rk::QuoteLoadHooks hooks;
    hooks.status = [&](const QString& t) { shown.push_back(t); };
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, dataPath() + "20000612.txt", false, hooks);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.stored, 0);
    EXPECT_EQ(detailRows(), 0);
    EXPECT_EQ(shown, (std::vector<QString>{"Preparing for database load", ""}));
}

TEST(FindQuoteFile, MatchesTheNameWithoutCase)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    EXPECT_EQ(rk::FindQuoteFile(data, "20000609", false), "");
    QFile(data + "20000609.TXT").open(QIODevice::WriteOnly);
    QFile(data + "20000609.lon").open(QIODevice::WriteOnly);
    EXPECT_EQ(rk::FindQuoteFile(data, "20000609", false), data + "20000609.TXT");
    EXPECT_EQ(rk::FindQuoteFile(data, "20000609", true), data + "20000609.lon");
    EXPECT_EQ(rk::FindQuoteFile(data, "20000610", true), "");
    EXPECT_EQ(rk::FindQuoteFile(data, "", true), "") << "no stem names no file";
}

// Files of many symbols: the status counts, the counter's end, the batches.
class QuoteLoadCounts : public QuoteLoad {
protected:
    // One line per symbol SYMnnnnn (each added to Symbol), `perSymbol` days each.
    QString manySymbols(int symbols, int perSymbol = 1)
    {
        QStringList lines;
        plat::Transaction t(*db);
        for (int s = 0; s < symbols; ++s) {
            const QString sym = QString("SYM%1").arg(s, 5, 10, QChar('0'));
            db->execute("INSERT INTO Symbol VALUES (?, '', 'NYSE', NULL)", {sym});
            for (int d = 0; d < perSymbol; ++d) lines << usLine(sym, QString::number(s), QString("6/%1/2000").arg(d + 1));
        }
        t.commit();
        return write("20000612.txt", lines);
    }
    std::vector<QString> shown;
    rk::QuoteLoadHooks recording()
    {
        rk::QuoteLoadHooks h;
        h.status = [this](const QString& t) { shown.push_back(t); };
        return h;
    }
};

TEST_F(QuoteLoadCounts, EveryHundredthNewSymbolIsShown)
{
    // 99 symbols, one of them on two lines: never 100 new symbols.
    QString path = manySymbols(99, 1);
    {
        QFile f(path);
        f.open(QIODevice::Append);
        f.write(usLine("SYM00098", "1", "6/2/2000").toLatin1() + "\r\n");
    }
    rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false, recording());
    EXPECT_EQ(r.stored, 100);
    EXPECT_EQ(shown, (std::vector<QString>{"Preparing for database load", ""}));

    db->execute("DELETE FROM Detail");
    db->execute("DELETE FROM Symbol WHERE Ticker_symbol LIKE 'SYM%'");
    shown.clear();
    path = manySymbols(250, 2);
    r = rk::LoadQuoteFileInto(*db, path, false, recording());
    EXPECT_EQ(r.stored, 500);
    EXPECT_EQ(shown, (std::vector<QString>{"Preparing for database load", "Loaded 100 quotes", "Loaded 200 quotes", ""}));
}

TEST_F(QuoteLoadCounts, TheCountStopsAt32767AndTheLoadGoesOn)
{
    const QString path = manySymbols(33000);
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false, recording());
    EXPECT_EQ(r.stored, 33000);
    EXPECT_EQ(r.refused, 0);
    EXPECT_TRUE(r.deleted);
    EXPECT_EQ(detailRows(), 33000);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[shown.size() - 2], "Loaded 32700 quotes");
    EXPECT_EQ(shown.size(), 2u + 327u);
    EXPECT_EQ(row("SYM32999", "2000-06-01"), "11 9 10 32999 1000");
}

TEST_F(QuoteLoadCounts, ACancelConfirmedKeepsWhatWasLoadedAndTheFile)
{
    const QString path = manySymbols(250);
    int asked = 0;
    rk::QuoteLoadHooks h = recording();
    // The person asks to cancel while "Loaded 100 quotes" shows, and confirms.
    h.cancelRequested = [&] { return shown.back() == "Loaded 100 quotes" && asked == 0; };
    h.confirmCancel = [&] { ++asked; return true; };
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false, h);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.stored, 99) << "the line of the 100th symbol and later lines are not stored";
    EXPECT_EQ(detailRows(), 99);
    EXPECT_EQ(row("SYM00098", "2000-06-01"), "11 9 10 98 1000");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "20000612.rej"));
    EXPECT_EQ(shown.back(), "");
}

TEST_F(QuoteLoadCounts, ACancelAnsweredNoLoadsEverything)
{
    const QString path = manySymbols(250);
    int asked = 0;
    rk::QuoteLoadHooks h = recording();
    h.cancelRequested = [&] { return shown.back() == "Loaded 100 quotes" && asked == 0; };
    h.confirmCancel = [&] {
        ++asked;
        // What was loaded before the question is committed: another connection sees it.
        auto other = plat::Database::open(install.dbPath());
        EXPECT_EQ(other->scalar("SELECT count(*) FROM Detail").toInt(), 99);
        return false;
    };
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false, h);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.stored, 250);
    EXPECT_TRUE(r.deleted);
}

// The end of the load empties the log, waiting with the window's events for another
// program that writes at that moment. All is stored by then: a Cancel pressed
// meanwhile asks no question and cancels nothing, and a failure in the window's
// events reaches the caller as any other, the load's run ended.
TEST_F(QuoteLoadCounts, TheEndsWaitAsksNothingAndPassesOnAFailure)
{
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : {Case{"cancel pressed", false}, Case{"events fail", true}}) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol WHERE Ticker_symbol LIKE 'SYM%'");
        const QString path = manySymbols(250);
        sqlite3* plain = nullptr;
        ASSERT_EQ(sqlite3_open_v2(install.dbPath().toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // The load's log is short of its size: the only copy is its end's, and the
        // other program begins a write as it starts.
        std::atomic<bool> writing{false};   // set on the thread of the copy
        plat::Database::setRewindPauseForTesting(600000, 1);
        plat::Database::setLogCopyHookForTesting([&](plat::Database::LogStep step) {
            if (step == plat::Database::LogStep::Copying && !writing)
                writing = sqlite3_exec(plain, "BEGIN IMMEDIATE; DELETE FROM Watch WHERE 0", nullptr, nullptr, nullptr)
                          == SQLITE_OK;
        });
        bool pressed = false;
        int asked = 0;
        rk::QuoteLoadHooks h = recording();
        h.yield = [&] {
            if (!writing) return;
            if (c.fails) throw std::runtime_error("the window failed");
            pressed = true;
            if (!sqlite3_get_autocommit(plain)) sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        };
        h.cancelRequested = [&] { return pressed; };
        h.confirmCancel = [&] { ++asked; return true; };
        std::optional<rk::QuoteLoadResult> r;
        try {
            r = rk::LoadQuoteFileInto(*db, path, false, h);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_STREQ(e.what(), "the window failed");
        }
        plat::Database::setLogCopyHookForTesting({});
        plat::Database::setRewindPauseForTesting(-1, -1);
        if (!sqlite3_get_autocommit(plain)) sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(plain);
        EXPECT_TRUE(writing.load());
        EXPECT_EQ(detailRows(), 250);
        EXPECT_EQ(asked, 0);
        auto other = plat::Database::open(install.dbPath());
        EXPECT_FALSE(other->otherLongWriter()) << "the load's run is ended";
        if (c.fails) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(r->cancelled);
        EXPECT_EQ(r->stored, 250);
        EXPECT_TRUE(r->deleted);
        EXPECT_EQ(QFileInfo(install.dbPath() + "-wal").size(), 0);
    }
}

// A read that fails part-way: the whole lines before it are stored, nothing of the
// line it cut, the file stays and the result says where and how much was stored.
TEST_F(QuoteLoadCounts, AReadThatFailsPartWayKeepsTheFileAndStoresOnlyWholeLines)
{
    const QString path = manySymbols(100);
    QFile disk(path);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    const QByteArray bytes = disk.readAll();
    // The read fails in the middle of the 48th line: inside its volume ("1000").
    qsizetype at = 0;
    for (int i = 0; i < 47; ++i) at = bytes.indexOf('\n', at) + 1;
    const qsizetype cut = bytes.indexOf("1000", at) + 1;
    testdevice::MadeDevice device;
    device.text(bytes).failAt(cut);
    ASSERT_TRUE(device.open());

    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, device, path, false, recording());
    EXPECT_TRUE(r.readFailed);
    EXPECT_FALSE(r.deleted);
    EXPECT_EQ(r.stored, 47);
    EXPECT_EQ(detailRows(), 47);
    EXPECT_EQ(row("SYM00046", "2000-06-01"), "11 9 10 46 1000");
    EXPECT_EQ(row("SYM00047", "2000-06-01"), "") << "the cut line stores nothing";
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "20000612.rej"));
    EXPECT_EQ(r.failure, "The quote file 20000612.txt could not be read to its end: the read failed in line 48 "
                         "(Input/output error).  47 quotes were stored from the lines before it.  The file is kept.");
    EXPECT_EQ(shown.back(), "");
}

// Runs of empty lines and a line too long to read: every line counts for the pace,
// so the window's events and the cancel check come round while they are read, and
// another program writes meanwhile without waiting. A line too long is not stored
// and keeps the file.
TEST_F(QuoteLoad, EmptyAndTooLongLinesKeepThePace)
{
    const QByteArray first = usLine("IBM", "112.5", "6/12/2000").toLatin1() + "\r\n";
    const QByteArray last = usLine("MSFT", "20", "6/12/2000").toLatin1() + "\r\n";
    auto other = plat::Database::open(install.dbPath());
    other->setBusyTimeout(0);
    struct Case {
        const char* name;
        std::function<void(testdevice::MadeDevice&)> middle;
        int cancelAt;   // the cancel check that finds a cancel asked for (0: none)
    };
    const Case cases[] = {
        {"ten million empty lines", [](testdevice::MadeDevice& d) { d.run('\n', 10'000'000); }, 0},
        {"empty lines of CR LF, cancelled among them",
         [](testdevice::MadeDevice& d) {
             for (int i = 0; i < 1000; ++i) d.text(QByteArray(2000, '\r').replace("\r\r", "\r\n") + "  \r\n");
         },
         300},
        {"a line of 10 MB between runs of empty lines",
         [](testdevice::MadeDevice& d) { d.run('\n', 100000).run('x', 10'000'000).run('\n', 100000); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        const QString path = write("20000612.txt", {"on disk"});
        testdevice::MadeDevice device;
        device.text(first);
        c.middle(device);
        device.text(last);
        ASSERT_TRUE(device.open());
        int yields = 0, checks = 0, writes = 0;
        QStringList problems;
        rk::QuoteLoadHooks h;
        h.paceMs = 0;
        h.yield = [&] {
            ++yields;
            try {
                other->execute("UPDATE Watch SET Watch_low = ? WHERE 0", {yields});
                ++writes;
            } catch (const plat::DbError& e) {
                problems << e.description;
            }
        };
        h.cancelRequested = [&] { return ++checks == c.cancelAt; };
        h.confirmCancel = [] { return true; };
        const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, device, path, false, h);
        // Each cancel check but the first symbol's follows a paced yield.
        EXPECT_GE(yields, c.cancelAt ? c.cancelAt - 1 : 1000);
        EXPECT_EQ(writes, yields);
        EXPECT_EQ(problems.join("; "), "");
        if (c.cancelAt) {
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(checks, c.cancelAt);
            EXPECT_EQ(r.stored, 1);
        } else {
            EXPECT_FALSE(r.cancelled);
            EXPECT_EQ(r.stored, 2);
            EXPECT_EQ(r.refused, r.tooLong);
        }
        EXPECT_EQ(r.stored, detailRows());
        EXPECT_EQ(r.deleted, !c.cancelAt && r.tooLong == 0);
        EXPECT_EQ(QFileInfo::exists(path), !r.deleted);
        QFile::remove(path);
    }
}

// A line of 300 MB without a line end between two quotes (made as it is read, never
// held): it is stepped over a piece at a time and every piece counts for the pace,
// so the window's events and the cancel check come round while it goes by and
// another program writes at each of them without waiting. It is counted once, as a
// line too long, and keeps the file.
TEST_F(QuoteLoad, ALineOfHundredsOfMBKeepsThePace)
{
    const qint64 huge = qint64(300) << 20;
    auto other = plat::Database::open(install.dbPath());
    other->setBusyTimeout(0);
    for (const int cancelAt : {0, 5}) {
        SCOPED_TRACE(cancelAt);
        db->execute("DELETE FROM Detail");
        const QString path = write("20000612.txt", {"on disk"});
        testdevice::MadeDevice device;
        device.text(usLine("IBM", "112.5", "6/12/2000").toLatin1() + "\r\n").run('x', huge);
        device.text("\r\n" + usLine("MSFT", "20", "6/12/2000").toLatin1() + "\r\n");
        ASSERT_TRUE(device.open());
        int yields = 0, checks = 0, writes = 0;
        QStringList problems;
        rk::QuoteLoadHooks h;
        h.paceMs = 0;
        h.yield = [&] {
            ++yields;
            try {
                other->execute("UPDATE Watch SET Watch_low = ? WHERE 0", {yields});
                ++writes;
            } catch (const plat::DbError& e) {
                problems << e.description;
            }
        };
        h.cancelRequested = [&] { return ++checks == cancelAt; };
        h.confirmCancel = [] { return true; };
        const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, device, path, false, h);
        EXPECT_EQ(writes, yields);
        EXPECT_EQ(problems.join("; "), "");
        if (cancelAt) {
            // The first symbol's yield and check, then a check after each paced yield.
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(checks, cancelAt);
            EXPECT_EQ(yields, cancelAt);
            EXPECT_LT(device.delivered(), huge / 2);
            EXPECT_EQ(r.stored, 1);
            EXPECT_EQ(r.tooLong, 0);
        } else {
            // A look-up at every piece of 256 KB.
            EXPECT_GE(yields, huge / rk::TextLineReader::kChunk - 2);
            EXPECT_FALSE(r.cancelled);
            EXPECT_EQ(r.stored, 2);
            EXPECT_EQ(r.lines, 3);
            EXPECT_EQ(r.tooLong, 1);
            EXPECT_EQ(r.refused, 1);
            EXPECT_FALSE(r.deleted);
        }
        EXPECT_EQ(r.stored, detailRows());
        EXPECT_TRUE(QFileInfo::exists(path));
        QFile::remove(path);
    }
}

// Another program takes the file at a turn and holds it: the load waits between its
// hooks and goes on when the file comes free, is cancelled while it waits, or, with
// no one to cancel it, stops after the busy time-out. Whichever way, the counts are
// the rows the database holds and nothing stored is written to the .rej file.
TEST_F(QuoteLoadCounts, ATurnThatCannotTakeTheFileBackWaitsIsCancelledOrStops)
{
    auto holder = plat::Database::open(install.dbPath());
    struct Case {
        const char* name;
        int freeAfter;    // waits before the holder lets go (0: never)
        int cancelAfter;  // waits before a cancel is asked for and confirmed (0: never)
        bool hooks;       // a cancel hook: the load waits; none: it stops
    };
    const Case cases[] = {
        {"waits, then goes on", 3, 0, true},
        {"cancelled while it waits", 0, 2, true},
        {"stops without anyone to wait", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM Detail");
        db->execute("DELETE FROM Symbol WHERE Ticker_symbol LIKE 'SYM%'");
        const QString path = manySymbols(300);
        QFile::remove(dataPath() + "20000612.rej");
        plat::Database::setTurnTimesForTesting(0, 0);
        int turns = 0, waits = 0;
        // At the 100th turn the other program takes the file.
        plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
            if (++turns == 100) holder->begin();
        });
        rk::QuoteLoadHooks h;
        if (c.hooks) {
            h.yield = [&] {
                if (turns < 100 || !holder->inTransaction()) return;
                if (++waits == c.freeAfter) holder->commit();
            };
            h.cancelRequested = [&] { return c.cancelAfter && waits >= c.cancelAfter; };
            h.confirmCancel = [] { return true; };
        } else {
            db->setBusyTimeout(0);
        }
        const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false, h);
        plat::Database::setTurnHookForTesting({});
        plat::Database::setTurnTimesForTesting(-1, -1);
        db->setBusyTimeout(plat::Database::kBusyTimeoutMs);
        if (holder->inTransaction()) holder->commit();
        EXPECT_EQ(r.stored, detailRows());
        EXPECT_FALSE(QFileInfo::exists(dataPath() + "20000612.rej"));
        if (c.freeAfter) {
            EXPECT_EQ(waits, c.freeAfter);
            EXPECT_EQ(r.stored, 300);
            EXPECT_TRUE(r.deleted);
        } else {
            EXPECT_GE(r.stored, 99);
            EXPECT_LT(r.stored, 300);
            EXPECT_TRUE(QFileInfo::exists(path));
            EXPECT_EQ(r.cancelled, c.hooks);
            EXPECT_EQ(r.stopped, !c.hooks);
            if (!c.hooks)
                EXPECT_TRUE(r.failure.contains("in use by another program")) << r.failure.toStdString();
        }
    }
}

// A database that fills up part-way: the count is the rows it holds, and the .rej
// file holds exactly the lines that are not stored.
TEST_F(QuoteLoadCounts, OntoAFullDatabaseTheCountsAreTheRowsItHolds)
{
    const QString path = manySymbols(3000);
    const int pages = db->scalar("PRAGMA page_count").toInt();
    db->scalar(QString("PRAGMA max_page_count = %1").arg(pages + 20));
    const rk::QuoteLoadResult r = rk::LoadQuoteFileInto(*db, path, false);
    db->scalar("PRAGMA max_page_count = 1073741823");
    EXPECT_LT(r.stored, 3000);
    EXPECT_EQ(r.stored, detailRows());
    EXPECT_EQ(r.refused, 3000 - r.stored);
    const QStringList rejected = readLines(r.rejectPath);
    EXPECT_EQ(rejected.size(), r.refused);
    int storedButRejected = 0;
    for (const QString& line : rejected)
        storedButRejected += row(line.section('"', 1, 1), "2000-06-01").isEmpty() ? 0 : 1;
    EXPECT_EQ(storedButRejected, 0);
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace
