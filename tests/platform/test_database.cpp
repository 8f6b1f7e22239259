// The database layer on a real copy of the delivered database: the schema as the
// programs read it, the engine's conversions and error numbers, recordsets, and
// the open modes.
#include "platform/Database.h"
#include "tests/support/YearFields.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

using plat::Database;
using plat::DbError;
using plat::Recordset;
using plat::RecordsetType;

namespace {

// Fixture for every test below: each test gets its own install and a connection to its database,
// plus two helpers that turn a raised engine error into its number and a query's first column into
// a list of texts.
class DatabaseTest : public ::testing::Test {
protected:
    // The connection is opened before each test rather than held for the whole suite, so tests
    // such as OpenModes can close it, open others against the same path, or hold the file from
    // outside.
    void SetUp() override { db = Database::open(install.dbPath()); }

    // The engine error number a call raises, or 0.
    static int errorOf(const std::function<void()>& call)
    {
        // Only DbError is caught; any other exception escapes to gtest and fails the test, so a
        // call that throws something else is never counted as success.
        try {
            call();
        } catch (const DbError& e) {
            // Every caught error must also carry a description, so a bare number alone never
            // satisfies a test.
            EXPECT_FALSE(e.description.isEmpty());
            return e.number;
        }
        // 0 stands for "the call returned normally"; none of the engine numbers expected below is
        // 0, so tests compare against 0 to assert success.
        return 0;
    }

    // Gives column 0 of every row as text; the first argument may be a bare table name as well as
    // a statement, which the Market and Index tests rely on.
    QStringList column(const QString& sql, const QVariantList& params = {})
    {
        QStringList out;
        auto rs = db->openRecordset(sql, RecordsetType::Snapshot, params);
        // The loop stops on eof, so an empty result gives an empty list and field(0) is never read
        // past the end, where it would raise 3021.
        for (; !rs->eof(); rs->moveNext()) out << rs->field(0).toString();
        return out;
    }

    // Declared before db, so it is built first and destroyed last: members are destroyed in
    // reverse order, and the connection is released before the install goes away.
    testsupport::TempInstall install;
    std::shared_ptr<Database> db;
};

} // namespace

// Both views of each table must agree with the list: the schema's column names and the fields of a
// recordset opened on the table by name.
TEST_F(DatabaseTest, TablesHaveTheirColumnsInOrder)
{
    const std::pair<const char*, QStringList> tables[] = {
        {"Watch",
         {"Ticker_symbol", "Watch_low", "Current_price", "Watch_disabled", "Watch_high", "Date_time", "Price_change",
          "Day_open", "Day_high", "Day_low", "Day_volume", "Bid_price", "Ask_price", "Tick_indicator",
          "Change_percent", "Email", "Watch_volume"}},
        {"WatchHistory",
         {"Ticker_symbol", "Watch_low", "Current_price", "Watch_disabled", "Watch_high", "Date_time", "Price_change",
          "Day_open", "Day_high", "Day_low", "Day_volume", "Bid_price", "Ask_price", "Tick_indicator",
          "Change_percent", "Email", "Watch_volume"}},
        {"Detail", {"Ticker_symbol", "Transaction_date", "High", "Low", "Open", "Close", "Volume"}},
        {"Symbol", {"Ticker_symbol", "Ticker_company", "Market_symbol", "Index_symbol"}},
        {"Portfolio",
         {"Ticker_symbol", "Purchase_date", "Purchase_shares", "Purchase_price", "Purchase_commission", "PortfName"}},
        {"Portf", {"PortfolioName", "PortfolioDescription", "PortfolioCash"}},
        {"Market", {"Market_symbol", "Market_col1", "Market_value", "Market_change", "Market_open", "Market_time"}},
        {"Index", {"Index_symbol", "Index_col1", "Index_value", "Index_change", "Index_open", "Index_time"}},
    };
    for (const auto& [table, columns] : tables) {
        EXPECT_EQ(db->columnNames(table), columns) << table;
        // A Table recordset is opened from the table name alone; its fields must equal columnNames
        // exactly, so whatever it keeps to write rows back is not among them.
        auto rs = db->openRecordset(table, RecordsetType::Table);
        QStringList fields;
        for (int i = 0; i < rs->fieldCount(); ++i) fields << rs->fieldName(i);
        EXPECT_EQ(fields, columns) << table << " as a recordset";
    }
    // The list holds eight tables and sqlite_master must count eight, so a table added to the
    // schema but left out here fails the test.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'").toInt(), 8);
}

TEST_F(DatabaseTest, FixedRowsOfMarketAndIndex)
{
    // The fourteen Market symbols must come back in exactly this order from a snapshot opened by
    // table name, so the order rows are returned in is part of what is checked.
    EXPECT_EQ(column("Market"), QStringList({"NYSE", "NASDAQ", "AMEX", "OTC", "TORONTO", "MONTREAL", "VANCOUVER",
                                             "LONDON", "ASX", "NEWZEALAND", "MUTUAL", "PARIS", "FRANKFURT",
                                             "HANGSENG"}));
    // Index is an SQL keyword; the double-quoted, bracketed and bare spellings must all reach the
    // same one-row table.
    EXPECT_EQ(column("\"Index\""), QStringList({"SP500"}));
    EXPECT_EQ(column("SELECT Index_symbol FROM [Index]"), QStringList({"SP500"}));
    // Bare "Index" must be taken as the table's name rather than as the start of a statement.
    EXPECT_EQ(column("Index"), QStringList({"SP500"}));
}

// Writing into a field converts as the engine does; a value it cannot convert is
// refused and the field keeps what it held.
TEST_F(DatabaseTest, SetFieldConvertsOrRefuses)
{
    // One write per case: the column written, the value given, and what a later SELECT must
    // return.
    struct Case {
        const char* column;
        QVariant input;
        QVariant stored;   // invalid: refused, the old value stays
    };
    // A default-constructed QVariant is invalid; it marks the cases where the write is refused.
    const QVariant refused;
    // Worked cases: "1,234.5" gives 1234.5 with the separator dropped; Watch_disabled rounds half
    // to even, "2.5" to 2 and "3.5" to 4; "12/14/26" reads month first, so "13/14/26" and
    // "02/30/26" are refused; "12:05 am" gives 00:05; "13:00 PM" is refused. Dates are stored as
    // ISO text with seconds added when a time is present, and text columns keep numbers and spaces
    // as given.
    const Case cases[] = {
        {"Day_open", "N/A", refused},
        {"Day_open", "", refused},
        {"Day_open", "abc", refused},
        {"Day_open", "12.5.1", refused},
        {"Day_open", " 5", 5.0},
        {"Day_open", "-2", -2.0},
        {"Day_open", "1e3 ", 1000.0},
        {"Day_open", "1,234.5", 1234.5},
        {"Day_open", ".25", 0.25},
        {"Day_open", 7, 7.0},
        {"Watch_disabled", "2.5", 2},
        {"Watch_disabled", "3.5", 4},
        {"Watch_disabled", " -1 ", -1},
        {"Watch_disabled", 2.5, 2},
        {"Watch_disabled", "yes", refused},
        {"Date_time", "14/Dec/2026 16:05", "2026-12-14 16:05:00"},
        {"Date_time", "14 Dec 2026", "2026-12-14"},
        {"Date_time", "14 dec 2026 09:30", "2026-12-14 09:30:00"},
        {"Date_time", "2026-12-14", "2026-12-14"},
        {"Date_time", "2026-12-14 16:05", "2026-12-14 16:05:00"},
        {"Date_time", "12/14/26", "2026-12-14"},
        {"Date_time", "6/10/2000", "2000-06-10"},
        {"Date_time", "01/01/98", "1998-01-01"},
        // Two-digit years by the window about the clock's year (2026): 00-45, 46-99.
        {"Date_time", "1/1/29", "2029-01-01"},
        {"Date_time", "1/1/30", "2030-01-01"},
        {"Date_time", "1/1/46", "1946-01-01"},
        {"Date_time", "12/14/2026 11:59:59 PM", "2026-12-14 23:59:59"},
        {"Date_time", "12/14/26 11:59PM", "2026-12-14 23:59:00"},
        {"Date_time", "12/14/26 12:05 am", "2026-12-14 00:05:00"},
        {"Date_time", "12/14/26 16:05:30", "2026-12-14 16:05:30"},
        {"Date_time", QDate(2026, 12, 14), "2026-12-14"},
        {"Date_time", QDateTime(QDate(2026, 12, 14), QTime(16, 5, 7)), "2026-12-14 16:05:07"},
        {"Date_time", "garbage", refused},
        {"Date_time", "", refused},
        {"Date_time", "13/14/26", refused},
        {"Date_time", "02/30/26", refused},
        {"Date_time", "14/Foo/2026 16:05", refused},
        {"Date_time", "12/14/26 25:00", refused},
        {"Date_time", "12/14/26 13:00 PM", refused},
        {"Tick_indicator", 5, "5"},
        {"Change_percent", " 1.5%", " 1.5%"},
    };
    // The row is reset to these values every round, so a refused write must leave exactly these in
    // place.
    const QVariant oldOpen = 12.5, oldFlag = 0, oldTime = "2026-01-02 10:00:00";
    // Fixes the year the two-digit window is taken from, so "1/1/46" gives 1946 whatever day the
    // test runs.
    const testsupport::ScopedClock clock(2026);
    for (const Case& c : cases) {
        // The row is deleted and inserted again for each case, which keeps cases apart; inserting
        // a second IBM would break the Watch key (3022, see EngineErrorNumbers).
        db->execute("DELETE FROM Watch");
        db->execute("INSERT INTO Watch (Ticker_symbol, Day_open, Watch_disabled, Date_time, Tick_indicator, "
                    "Change_percent) VALUES ('IBM', ?, ?, ?, 'x', '0')",
                    {oldOpen, oldFlag, oldTime});
        const QString where = QString("SELECT %1 FROM Watch WHERE Ticker_symbol = 'IBM'").arg(c.column);
        // Read with the same query as the after value, so both come back with the types the engine
        // gives.
        const QVariant before = db->scalar(where);

        auto rs = db->openRecordset("SELECT * FROM Watch WHERE Ticker_symbol = ?", RecordsetType::Dynaset, {"IBM"});
        rs->edit();
        // setField answers true only when it accepted the value; a refusal must be reported here
        // and not by raising.
        EXPECT_EQ(rs->setField(c.column, c.input), c.stored.isValid()) << c.column << " <- " << c.input.toString().toStdString();
        // update runs even after a refusal; the row must then read back unchanged.
        rs->update();
        const QVariant after = db->scalar(where);
        const QVariant expected = c.stored.isValid() ? c.stored : before;
        EXPECT_EQ(after, expected) << c.column << " <- " << c.input.toString().toStdString();
        // The type is checked as well: Watch_disabled "2.5" must store the integer 2, not 2.0, and
        // Tick_indicator 5 must store the text "5".
        EXPECT_EQ(after.typeId(), expected.typeId()) << c.column << " <- " << c.input.toString().toStdString();
    }

    // NULL is always accepted.
    auto rs = db->openRecordset("SELECT * FROM Watch", RecordsetType::Dynaset);
    // The edit runs on the row the last case left behind.
    rs->edit();
    EXPECT_TRUE(rs->setField("Day_open", QVariant()));
    EXPECT_TRUE(rs->setField("Date_time", QVariant()));
    rs->update();
    // Index 7 of Watch is Day_open; the recordset's own copy of the row must show the NULL after
    // update.
    EXPECT_TRUE(rs->isNull(7));
    // scalar gives an invalid QVariant for an SQL NULL.
    EXPECT_FALSE(db->scalar("SELECT Day_open FROM Watch").isValid());
}

// Every case below is refused, each with a fixed engine number, and none of them changes the rows
// set up here.
TEST_F(DatabaseTest, EngineErrorNumbers)
{
    // One row in each related table: IBM is watched, has a Symbol row with a Detail row for one
    // day, and has a purchase in portfolio Main, so duplicates, missing parents and parents with
    // children can all be produced.
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    db->execute("INSERT INTO Symbol (Ticker_symbol, Market_symbol, Index_symbol) VALUES ('IBM', 'NYSE', 'SP500')");
    db->execute("INSERT INTO Detail (Ticker_symbol, Transaction_date, Close) VALUES ('IBM', ?, 100)",
                {QDate(2026, 12, 14)});
    db->execute("INSERT INTO Portfolio (Ticker_symbol, Purchase_date, Purchase_shares, PortfName) "
                "VALUES ('IBM', '2026-12-01', 10, 'Main')");
    db->execute("INSERT INTO Portf (PortfolioName) VALUES ('Main')");

    struct Case {
        const char* what;
        const char* sql;
        QVariantList params;
        int number;
    };
    // 3022 is a duplicate key, matched without case ("ibm" collides with "IBM"); 3201 is a row
    // naming a parent that does not exist; 3200 is deleting or renaming a parent that still has
    // rows; 3000 is a statement or value the engine refuses; 3142 is a second statement in one
    // text; 3061 is a missing parameter.
    const Case cases[] = {
        {"duplicate Watch symbol", "INSERT INTO Watch (Ticker_symbol) VALUES (?)", {"IBM"}, 3022},
        {"duplicate in another case", "INSERT INTO Watch (Ticker_symbol) VALUES (?)", {"ibm"}, 3022},
        {"duplicate Detail symbol and day", "INSERT INTO Detail (Ticker_symbol, Transaction_date) VALUES (?, ?)",
         {"ibm", QDate(2026, 12, 14)}, 3022},
        {"duplicate portfolio", "INSERT INTO Portf (PortfolioName) VALUES (?)", {"MAIN"}, 3022},
        {"Detail without its Symbol", "INSERT INTO Detail (Ticker_symbol, Transaction_date) VALUES (?, ?)",
         {"MSFT", QDate(2026, 12, 14)}, 3201},
        {"purchase of an unwatched symbol", "INSERT INTO Portfolio (Ticker_symbol) VALUES (?)", {"MSFT"}, 3201},
        {"moving a Detail row to a missing symbol", "UPDATE Detail SET Ticker_symbol = ?", {"MSFT"}, 3201},
        {"deleting a watched symbol with purchases", "DELETE FROM Watch WHERE Ticker_symbol = ?", {"IBM"}, 3200},
        {"renaming a watched symbol with purchases", "UPDATE Watch SET Ticker_symbol = ?", {"IBMX"}, 3200},
        {"deleting a symbol with history", "DELETE FROM Symbol", {}, 3200},
        {"not a statement", "DELET FROM Watch", {}, 3000},
        {"text into a number column", "UPDATE Watch SET Day_open = ?", {"N/A"}, 3000},
        {"two statements", "DELETE FROM Watch; DELETE FROM Symbol", {}, 3142},
        {"a parameter missing", "DELETE FROM Watch WHERE Ticker_symbol = ?", {}, 3061},
    };
    // All cases run against the same rows; since each is refused, none disturbs the rows the later
    // cases depend on.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { db->execute(c.sql, c.params); }), c.number) << c.what;
    // The counts show that the refused statements left nothing behind.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail").toInt(), 1);

    // The same through a recordset: the refused row stays, in the table and in the recordset.
    auto rs = db->openRecordset("SELECT * FROM Watch WHERE Ticker_symbol = ?", RecordsetType::Dynaset, {"ibm"});
    ASSERT_EQ(rs->recordCount(), 1);
    EXPECT_EQ(rs->field(0), QVariant("IBM"));
    // The IBM Watch row cannot go while Portfolio still holds a purchase of it.
    EXPECT_EQ(errorOf([&] { rs->remove(); }), 3200);
    // The failed remove leaves the row in the recordset as well as in the table.
    EXPECT_EQ(rs->recordCount(), 1);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch").toInt(), 1);

    auto detail = db->openRecordset("Detail", RecordsetType::Table);
    detail->addNew();
    // Three attempts on one pending new row: a symbol without a Symbol row gives 3201, IBM on
    // 12/14/26 repeats the existing Detail day (3022), and 12/15/26 succeeds, so after a failed
    // update the new row stays pending and can be corrected and retried.
    detail->setField(0, "MSFT");
    // "12/14/26" converts to 2026-12-14, the same day as the Detail row inserted above.
    detail->setField(1, "12/14/26");
    EXPECT_EQ(errorOf([&] { detail->update(); }), 3201);
    detail->setField(0, "IBM");
    EXPECT_EQ(errorOf([&] { detail->update(); }), 3022);
    detail->setField(1, "12/15/26");
    EXPECT_EQ(errorOf([&] { detail->update(); }), 0);
    // A QDate parameter matches the stored ISO text for that day.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Detail WHERE Transaction_date = ?", {QDate(2026, 12, 15)}).toInt(), 1);
}

// Keys compare without case in WHERE and IN, and field names are matched without case too.
TEST_F(DatabaseTest, TextKeysCompareWithoutCase)
{
    db->execute("INSERT INTO Watch (Ticker_symbol, Current_price) VALUES ('IBM', 101.5)");
    auto rs = db->openRecordset("SELECT Ticker_symbol, Current_price FROM Watch WHERE Ticker_symbol = ?",
                                RecordsetType::Snapshot, {"ibm"});
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("ticker_SYMBOL"), QVariant("IBM"));
    EXPECT_EQ(rs->field(1), QVariant(101.5));
    // "ibm" matches the IBM row and "Msft" matches nothing, so exactly one row is counted.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch WHERE Ticker_symbol IN (?, ?)", {"ibm", "Msft"}).toInt(), 1);
}

// Walks one Dynaset recordset through every move, add, edit, cancel and remove, then checks which
// kinds of recordset refuse writes.
TEST_F(DatabaseTest, RecordsetRoundTrip)
{
    auto rs = db->openRecordset("SELECT * FROM Portf ORDER BY PortfolioName", RecordsetType::Dynaset);
    // An empty recordset is at bof and eof at once.
    EXPECT_TRUE(rs->eof());
    EXPECT_TRUE(rs->bof());
    EXPECT_EQ(rs->recordCount(), 0);
    // Moving first or last on an empty recordset raises nothing; reading a field or moving next
    // does, with 3021.
    rs->moveLast();
    rs->moveFirst();
    EXPECT_EQ(errorOf([&] { rs->field(0); }), 3021);
    EXPECT_EQ(errorOf([&] { rs->moveNext(); }), 3021);
    ASSERT_EQ(rs->fieldCount(), 3);   // the row id it keeps for writing back is not a field
    EXPECT_EQ(rs->fieldName(0), "PortfolioName");

    // Each name is set through a lowercase field name, and field 2, PortfolioCash, through text
    // with a thousands separator that must store 1000.0.
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        rs->addNew();
        EXPECT_TRUE(rs->setField("portfolioname", name));
        EXPECT_TRUE(rs->setField(2, "1,000"));
        rs->update();
    }
    // Rows added through the recordset join it, so the count is 3 without reopening it.
    EXPECT_EQ(rs->recordCount(), 3);
    rs->moveFirst();
    EXPECT_EQ(rs->field(0), QVariant("Alpha"));
    EXPECT_FALSE(rs->bof());
    // PortfolioDescription was never set on the added rows, so it is NULL.
    EXPECT_TRUE(rs->isNull(1));
    EXPECT_EQ(rs->field("PortfolioCash"), QVariant(1000.0));
    rs->moveLast();
    EXPECT_EQ(rs->field(0), QVariant("Gamma"));
    // moveNext from the last row reaches eof; movePrevious from eof returns to Gamma, and a second
    // call to Beta.
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    rs->movePrevious();
    rs->movePrevious();
    EXPECT_EQ(rs->field(0), QVariant("Beta"));

    // Edit by ordinal writes only that field; cancel leaves the row as it was.
    rs->edit();
    EXPECT_TRUE(rs->setField(1, "long-term"));
    // "N/A" cannot become a number, so it is refused and the 1000 already set stays.
    EXPECT_FALSE(rs->setField(2, "N/A"));
    rs->update();
    EXPECT_EQ(rs->field(1), QVariant("long-term"));
    rs->edit();
    rs->setField(1, "changed");
    // cancelUpdate drops the pending change, so the field reads the value written by the last
    // update.
    rs->cancelUpdate();
    EXPECT_EQ(rs->field(1), QVariant("long-term"));
    // The concatenation shows both fields as stored: the description written by ordinal and the
    // cash as a real, "1000.0"; "beta" finds Beta without case.
    EXPECT_EQ(db->scalar("SELECT PortfolioDescription || '/' || PortfolioCash FROM Portf WHERE PortfolioName = ?",
                         {"beta"}),
              QVariant("long-term/1000.0"));

    // Remove: the next row becomes current; after the last one, eof.
    rs->remove();
    // Removing Beta leaves two rows with Gamma, the next one, current.
    EXPECT_EQ(rs->recordCount(), 2);
    EXPECT_EQ(rs->field(0), QVariant("Gamma"));
    // Gamma was last, so its removal leaves eof; Alpha still comes before, so bof stays false.
    rs->remove();
    EXPECT_TRUE(rs->eof());
    EXPECT_FALSE(rs->bof());
    EXPECT_EQ(column("SELECT PortfolioName FROM Portf"), QStringList({"Alpha"}));

    // Snapshots and queries over several tables are read-only.
    auto snap = db->openRecordset("Portf", RecordsetType::Snapshot);
    EXPECT_EQ(snap->recordCount(), 1);
    // A Snapshot refuses edit, addNew and remove alike with 3027.
    EXPECT_EQ(errorOf([&] { snap->edit(); }), 3027);
    EXPECT_EQ(errorOf([&] { snap->addNew(); }), 3027);
    EXPECT_EQ(errorOf([&] { snap->remove(); }), 3027);
    // With Watch empty, the LEFT JOIN still yields the Alpha row; a recordset over two tables
    // refuses to edit.
    auto joined = db->openRecordset("SELECT p.PortfolioName, w.Ticker_symbol FROM Portf p LEFT JOIN Watch w ON 1 = 1");
    EXPECT_EQ(errorOf([&] { joined->edit(); }), 3027);
    auto computed = db->openRecordset("SELECT PortfolioName, PortfolioCash * 2 AS Twice FROM Portf");
    // A query over one table can be edited, but its computed column cannot be set (3164), and an
    // unknown field name raises 3265.
    computed->edit();
    EXPECT_EQ(errorOf([&] { computed->setField("Twice", 1); }), 3164);
    EXPECT_EQ(errorOf([&] { computed->field("Missing"); }), 3265);
}

// A table opened by name only to add rows reads none of the rows already there.
TEST_F(DatabaseTest, TableRecordsetAddsRowsByName)
{
    // The three spellings of a table name work for adding rows as for reading them.
    const std::pair<const char*, const char*> rows[] = {
        {"WatchHistory", "^DJI"}, {"\"Index\"", "DJX"}, {"[Index]", "NDX"}};
    for (const auto& [table, symbol] : rows) {
        auto rs = db->openRecordset(table, RecordsetType::Table);
        rs->addNew();
        rs->setField(0, symbol);
        // Field 5 is Date_time in WatchHistory and Index_time in Index, so both convert the date
        // text the same way.
        rs->setField(5, "14/Dec/2026 16:05");
        rs->update();
        // The added row is reached by moveLast and reads back as converted, with seconds added.
        rs->moveLast();
        EXPECT_EQ(rs->field(0), QVariant(symbol)) << table;
        EXPECT_EQ(rs->field(5), QVariant("2026-12-14 16:05:00")) << table;
    }
    // The new rows follow the existing SP500 row in rowid order, so the rows already there are
    // kept.
    EXPECT_EQ(column("SELECT Index_symbol FROM \"Index\" ORDER BY rowid"), QStringList({"SP500", "DJX", "NDX"}));
    // WatchHistory holds only the row added above.
    EXPECT_EQ(column("WatchHistory"), QStringList({"^DJI"}));
}

TEST_F(DatabaseTest, BoundValuesAndTransactions)
{
    // execute returns the number of rows changed; true is bound as 1, a QDateTime as ISO text, and
    // an invalid QVariant as NULL.
    EXPECT_EQ(db->execute("INSERT INTO Watch (Ticker_symbol, Watch_disabled, Email, Date_time, Day_open, "
                          "Tick_indicator) VALUES (?, ?, ?, ?, ?, ?)",
                          {"IBM", true, 0, QDateTime(QDate(1998, 1, 1), QTime(9, 30)), 12.25, QVariant()}),
              1);
    auto rs = db->openRecordset("SELECT Watch_disabled, Email, Date_time, Day_open, Tick_indicator FROM Watch",
                                RecordsetType::Snapshot);
    EXPECT_EQ(rs->field(0), QVariant(1));
    EXPECT_EQ(rs->field(1), QVariant(0));
    EXPECT_EQ(rs->field(2), QVariant("1998-01-01 09:30:00"));
    EXPECT_EQ(rs->field(3), QVariant(12.25));
    EXPECT_FALSE(rs->field(4).isValid());
    // A query with no row gives an invalid QVariant, the same as a NULL.
    EXPECT_FALSE(db->scalar("SELECT Ticker_symbol FROM Watch WHERE Ticker_symbol = ?", {"MSFT"}).isValid());
    // A QDate is bound as text, and "1998-01-01 09:30:00" sorts before "1998-01-02", so exactly
    // the IBM row is updated.
    EXPECT_EQ(db->execute("UPDATE Watch SET Day_open = ? WHERE Date_time < ?", {13, QDate(1998, 1, 2)}), 1);

    // The rolled-back MSFT row must be gone from the final list.
    db->begin();
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('MSFT')");
    db->rollback();
    {
        // Committed through the guard, so ORCL stays.
        plat::Transaction t(*db);
        db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('ORCL')");
        t.commit();
    }
    {
        // Left without commit, the guard undoes SUNW when it goes out of scope, so only IBM and
        // ORCL remain.
        plat::Transaction t(*db);
        db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('SUNW')");
    }
    EXPECT_EQ(column("SELECT Ticker_symbol FROM Watch ORDER BY Ticker_symbol"), QStringList({"IBM", "ORCL"}));
}

TEST_F(DatabaseTest, OpenModes)
{
    // A missing file is refused with 3024 rather than created.
    EXPECT_EQ(errorOf([&] { Database::open(install.folder() + "data/Missing.db"); }), 3024);
    {
        QFile junk(install.folder() + "data/Junk.db");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' are no database file; opening it raises 3343.
        junk.write(QByteArray(8192, 'x'));
    }
    EXPECT_EQ(errorOf([&] { Database::open(install.folder() + "data/Junk.db"); }), 3343);

    // A second connection sees what the first one writes.
    auto other = Database::open(install.dbPath());
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    // A second connection sees the first one's insert at once, with no reopening.
    EXPECT_EQ(other->scalar("SELECT count(*) FROM Watch").toInt(), 1);
    other->close();
    EXPECT_FALSE(other->isOpen());
    // A closed connection raises 3420 on use.
    EXPECT_EQ(errorOf([&] { other->execute("DELETE FROM Watch"); }), 3420);
    // The fixture connection is closed here so the exclusive open that follows is not refused.
    db->close();

    // Held exclusively, the file cannot be opened by anyone else until it is closed.
    auto exclusive = Database::open(install.dbPath(), true);
    exclusive->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('MSFT')");
    EXPECT_EQ(errorOf([&] { Database::open(install.dbPath()); }), 3045);
    EXPECT_EQ(errorOf([&] { Database::open(install.dbPath(), true); }), 3045);
    // The refusal counts as a busy file: nothing was done, and the opener may try again.
    bool busy = false;
    try {
        Database::open(install.dbPath());
    } catch (const plat::DbError& e) {
        // isBusy sorts the error as a busy file, one an opener may retry.
        busy = plat::isBusy(e);
    }
    EXPECT_TRUE(busy);
    {
        // The file itself is locked, also against connections that do not ask first.
        SQLite::Database outsider(install.dbPath().toStdString(), SQLite::OPEN_READONLY);
        // Even a plain read-only connection made outside this layer cannot read while the
        // exclusive hold lasts.
        EXPECT_THROW(outsider.execAndGet("SELECT count(*) FROM Watch"), SQLite::Exception);
    }
    exclusive->close();
    auto shared = Database::open(install.dbPath());
    // Once the hold ends the file opens shared, and both rows, IBM and MSFT, are there.
    EXPECT_EQ(shared->scalar("SELECT count(*) FROM Watch").toInt(), 2);
}

// Another program holds the file in the engine's exclusive locking mode (it wrote
// with PRAGMA locking_mode = EXCLUSIVE): an open waits the busy time it is given, its
// busy wait looking for the file as any other, and is refused as busy with its
// message; once the hold ends the same open succeeds.
TEST_F(DatabaseTest, AnOpenWaitsItsBusyTimeForAFileHeldInExclusiveLockingMode)
{
    // The fixture connection is closed, so only the outsider holds the file.
    db->close();
    SQLite::Database outsider(install.dbPath().toStdString(), SQLite::OPEN_READWRITE);
    // In this locking mode the engine takes its lock on the first write and keeps it until the
    // connection closes; the no-op update makes that write.
    outsider.exec("PRAGMA locking_mode = EXCLUSIVE");
    outsider.exec("UPDATE Watch SET Bid_price = Bid_price");
    int looks = 0;
    // The hook runs once each time the open looks at the file while it waits.
    Database::setBusyWaitHookForTesting([&](int) { ++looks; });
    for (const int busyMs : {0, 10}) {
        SCOPED_TRACE(busyMs);
        looks = 0;
        QString text;
        bool busy = false;
        try {
            Database::open(install.dbPath(), false, busyMs);
        } catch (const plat::DbError& e) {
            text = e.description;
            busy = plat::isBusy(e);
        }
        EXPECT_TRUE(busy);
        EXPECT_EQ(text, QString("Could not use '%1'; file already in use.").arg(install.dbPath()));
        // A bound on the looks: with busyMs 10 there may be at most 21, and with 0 at most one.
        EXPECT_LE(looks, 2 * busyMs + 1);
        if (busyMs > 0) EXPECT_GE(looks, 1);
    }
    // Let go at the third look: the open that waits has the file.
    looks = 0;
    // The outsider is moved into an optional so the hook can close it by resetting it.
    std::optional<SQLite::Database> holder(std::move(outsider));
    Database::setBusyWaitHookForTesting([&](int) {
        // Closing the outsider at the third look ends the hold while the open is still waiting.
        if (++looks == 3) holder.reset();
    });
    auto opened = Database::open(install.dbPath(), false, Database::kBusyTimeoutMs);
    // The hook is cleared before the test ends, since it refers to local variables that are about
    // to go out of scope.
    Database::setBusyWaitHookForTesting({});
    // Exactly three looks: the open succeeds on the look that follows the release and does not
    // look again.
    EXPECT_EQ(looks, 3);
    // The file is in write-ahead-log journal mode once this open has it.
    EXPECT_EQ(opened->scalar("PRAGMA journal_mode").toString(), "wal");
}

// The schema keeps dates comparable as text: every date/time column refuses a text
// that is not an ISO date or date and time (NULL where the column allows it), and
// the portfolio texts keep their lengths.
TEST_F(DatabaseTest, SchemaRefusesDatesThatAreNotIsoAndOverLongPortfolioTexts)
{
    // Parent rows so the Detail and Portfolio inserts pass their references and fail only on the
    // date.
    db->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('IBM')");
    db->execute("INSERT INTO Symbol (Ticker_symbol) VALUES ('IBM')");
    struct Column { const char* table; const char* column; const char* insert; bool nullable; };
    // Each statement writes one row whose only date is ?1 (?2 makes the row's key new).
    const Column columns[] = {
        {"Watch", "Date_time", "INSERT INTO Watch (Ticker_symbol, Date_time) VALUES (?2, ?1)", true},
        {"WatchHistory", "Date_time", "INSERT INTO WatchHistory (Ticker_symbol, Date_time) VALUES (?2, ?1)", true},
        {"Detail", "Transaction_date", "INSERT INTO Detail (Ticker_symbol, Transaction_date) VALUES ('IBM', ?1)",
         false},
        {"Portfolio", "Purchase_date", "INSERT INTO Portfolio (Ticker_symbol, Purchase_date) VALUES ('IBM', ?1)", true},
        {"Market", "Market_time", "INSERT INTO Market (Market_symbol, Market_time) VALUES (?2, ?1)", true},
        {"Index", "Index_time", "INSERT INTO \"Index\" (Index_symbol, Index_time) VALUES (?2, ?1)", true},
    };
    // Every date/time column of the schema is in the list above.
    int dateColumns = 0;
    // Counts every column of the eight tables that the schema reports as a date, so a new date
    // column not listed above fails the count.
    for (const char* t : {"Watch", "WatchHistory", "Symbol", "Detail", "Portfolio", "Portf", "Market", "Index"})
        for (const QString& c : db->columnNames(t))
            if (db->columnKind(t, c) == Database::Kind::Date) ++dateColumns;
    EXPECT_EQ(dateColumns, int(std::size(columns)));

    // Only "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" are stored; a 'T' separator, missing seconds,
    // hour 24, a trailing space, a month-first text and the integer 2026 are all refused, while a
    // QDate is accepted because it is bound as ISO text.
    struct Value { QVariant v; bool stored; };
    const Value values[] = {
        {"not a date", false}, {"12/31/2099", false}, {"12/31/2099 10:00", false}, {"2026-02-30", false},
        {"2026-12-10T10:00:00", false}, {"2026-12-10 10:00", false}, {"2026-12-10 24:00:00", false}, {"2026-12-10 ", false}, {"", false},
        {2026, false}, {"2026-12-10", true}, {"2026-12-10 16:01:00", true}, {QDate(2099, 12, 31), true},
    };
    int n = 0;
    for (const Column& c : columns) {
        for (const Value& v : values) {
            // A new key for every insert, K1, K2 and so on, so ?2 never repeats a key and only the
            // date can be the cause of a refusal.
            const QString key = QString("K%1").arg(++n);
            SCOPED_TRACE(QString("%1.%2 = '%3'").arg(c.table, c.column, v.v.toString()).toStdString());
            const int before = db->scalar(QString("SELECT count(*) FROM \"%1\"").arg(c.table)).toInt();
            // The key is bound only for statements that use ?2; the others get the date alone.
            const QVariantList params = QString(c.insert).contains("?2") ? QVariantList{v.v, key} : QVariantList{v.v};
            EXPECT_EQ(errorOf([&] { db->execute(c.insert, params); }), v.stored ? 0 : 3000);
            // The row count goes up by one for an accepted value (true counts as 1) and stays the
            // same for a refused one.
            EXPECT_EQ(db->scalar(QString("SELECT count(*) FROM \"%1\"").arg(c.table)).toInt(), before + v.stored);
        }
        const QString key = QString("K%1").arg(++n);
        const QVariantList nullParams =
            QString(c.insert).contains("?2") ? QVariantList{QVariant(), key} : QVariantList{QVariant()};
        // NULL is accepted everywhere except Detail.Transaction_date, which is refused with 3000.
        EXPECT_EQ(errorOf([&] { db->execute(c.insert, nullParams); }), c.nullable ? 0 : 3000) << c.column;
        // An update to a bad text is refused as well.
        EXPECT_EQ(errorOf([&] {
                      // The update touches every row of the table with a month-first text and must
                      // be refused like the inserts.
                      db->execute(QString("UPDATE \"%1\" SET %2 = ?").arg(c.table, c.column), {"12/31/2099"});
                  }),
                  3000)
            << c.column;
    }

    // The limits are 25 characters for a portfolio name and 50 for its description: 25 and 50
    // pass, 26 and 51 are refused.
    const QString name25(25, QChar('N')), name26(26, QChar('N')), text50(50, QChar('d')), text51(51, QChar('d'));
    const char* insert = "INSERT INTO Portf (PortfolioName, PortfolioDescription) VALUES (?, ?)";
    EXPECT_EQ(errorOf([&] { db->execute(insert, {name26, "x"}); }), 3000);
    EXPECT_EQ(errorOf([&] { db->execute(insert, {"Main", text51}); }), 3000);
    EXPECT_EQ(errorOf([&] { db->execute(insert, {name25, text50}); }), 0);
    EXPECT_EQ(errorOf([&] { db->execute(insert, {"Other", QVariant()}); }), 0);
    // Lengths count characters, not bytes.
    EXPECT_EQ(errorOf([&] { db->execute(insert, {QString(25, QChar(0x00E9)), QString(50, QChar(0x00E9))}); }), 0);
    // A rename to a name too long is refused on update as on insert.
    EXPECT_EQ(errorOf([&] { db->execute("UPDATE Portf SET PortfolioName = ? WHERE PortfolioName = 'Other'",
                                        {name26}); }),
              3000);
    // Three rows were stored: the 25-character name, Other, and the row of accented names.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Portf").toInt(), 3);
}

// A file that is empty or not a database is refused before the engine sees it, and
// stays as it was.
TEST_F(DatabaseTest, EmptyOrForeignFilesAreRefusedUnwritten)
{
    const QString path = install.folder() + "data/Other.db";
    // An empty file and a short text file; both must be refused and both must be left exactly as
    // written.
    for (const QByteArray& content : {QByteArray(), QByteArray("not a database at all, just some text\n")}) {
        SCOPED_TRACE(content.toStdString());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        // fileProblem gives a non-empty reason that names the path.
        EXPECT_FALSE(Database::fileProblem(path).isEmpty());
        EXPECT_TRUE(Database::fileProblem(path).contains(path));
        for (bool exclusive : {false, true})
            EXPECT_EQ(errorOf([&] { Database::open(path, exclusive); }), 3343);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
        // No write-ahead log was created beside the refused file.
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
    // A proper database and a missing file both give an empty text; for a missing file the open
    // itself reports 3024.
    EXPECT_TRUE(Database::fileProblem(install.dbPath()).isEmpty());
    EXPECT_TRUE(Database::fileProblem(install.folder() + "data/Missing.db").isEmpty());
}

// Opening a second connection in this process checks the file's first bytes. That
// check must not drop the locks the first connection holds: otherwise another
// program that closes its last connection takes the file for unused, checkpoints
// and deletes the write-ahead log, and what the first connection writes afterwards
// goes into a deleted file and is lost.
TEST_F(DatabaseTest, ASecondOpenKeepsTheFirstConnectionsLocks)
{
    const QString path = install.dbPath();
    auto first = Database::open(path);
    first->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('AAA')");
    EXPECT_TRUE(Database::fileProblem(path).isEmpty());
    // Opening and at once releasing a second connection runs the file check while the first
    // connection is open and holding the file.
    Database::open(path).reset();   // a component's connection, opened and closed
    // Another program reads and closes its only connection.
    QProcess other;
    // Runs the sqlite3 command-line shell, which must be installed and on the path.
    other.start("sqlite3", {path, "SELECT count(*) FROM Watch;"});
    ASSERT_TRUE(other.waitForFinished(30000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    // The log still exists after the outside program closes, because the first connection kept its
    // locks.
    EXPECT_TRUE(QFile::exists(path + "-wal"));
    first->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('BBB')");
    QProcess reader;
    reader.start("sqlite3", {path, "SELECT count(*) FROM Watch WHERE Ticker_symbol IN ('AAA','BBB');"});
    ASSERT_TRUE(reader.waitForFinished(30000));
    // A fresh outside reader sees both rows, including the one written after the other program
    // closed.
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(), "2");
}

// The engine judges what a statement does to the connection as it prepares it;
// judging applies nothing (some pragmas would otherwise take effect as they are
// prepared), and every statement of a text is judged.
TEST_F(DatabaseTest, ConnectionChangesAreFoundByWhatTheStatementDoesAndNeverApplied)
{
    using plat::ConnectionChange;
    const std::pair<const char*, ConnectionChange> rows[] = {
        {"BEGIN", ConnectionChange::Transaction},
        {"  -- a comment\n begin /* x */ EXCLUSIVE", ConnectionChange::Transaction},
        {"END", ConnectionChange::Transaction},
        {"SAVEPOINT s", ConnectionChange::Transaction},
        {"RELEASE s", ConnectionChange::Transaction},
        {"ATTACH ':memory:' AS x", ConnectionChange::Attach},
        {"DETACH x", ConnectionChange::Attach},
        {"PRAGMA foreign_keys = OFF", ConnectionChange::Pragma},
        {"pragma main.cache_size=5", ConnectionChange::Pragma},
        {"PRAGMA table_info(Watch)", ConnectionChange::Pragma},
        {"CREATE TEMP VIEW v AS SELECT 1", ConnectionChange::TempObject},
        {"SELECT 1; UPDATE Watch SET Watch_high = 1; PRAGMA writable_schema = 1", ConnectionChange::Pragma},
        {"UPDATE Watch SET Watch_high = 1 WHERE Ticker_symbol = 'X'", ConnectionChange::None},
        {"SELECT * FROM pragma_table_info('Watch')", ConnectionChange::None},   // reads only
        {"CREATE TABLE Scratch (n INTEGER)", ConnectionChange::None},
        {"", ConnectionChange::None},
    };
    const int cacheBefore = db->scalar("PRAGMA cache_size").toInt();
    for (const auto& [sql, change] : rows) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(db->connectionChange(sql), change);
    }
    // None of the judged statements was applied: foreign keys stay on, writable_schema stays off,
    // the cache size is unchanged, no Scratch table exists and no transaction is open.
    EXPECT_EQ(db->scalar("PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(db->scalar("PRAGMA writable_schema").toInt(), 0);
    EXPECT_EQ(db->scalar("PRAGMA cache_size").toInt(), cacheBefore);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Scratch'").toInt(), 0);
    EXPECT_FALSE(db->inTransaction());
    // Text that cannot be prepared raises dbErrGeneric instead of being judged.
    EXPECT_EQ(errorOf([&] { db->connectionChange("SELEKT 1"); }), plat::dbErrGeneric);
    // The check leaves no authorizer behind: the connection's own work goes on.
    db->execute("PRAGMA foreign_keys = ON");
    db->begin();
    EXPECT_TRUE(db->inTransaction());
    db->rollback();
}

namespace {
// Starts a reader and waits for it to finish.
void read(plat::QueryReader& r)
{
    // Set by the finished signal; the wait below ends once it is set.
    bool done = false;
    QObject::connect(&r, &plat::QueryReader::finished, [&] { done = true; });
    r.start();
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }));
    // A reader that has sent finished must no longer report itself running.
    EXPECT_FALSE(r.running());
}
} // namespace

TEST_F(DatabaseTest, AQueryReaderHoldsTheFirstRowsCountsTheRestAndOnlyReads)
{
    db->execute("INSERT INTO Watch (Ticker_symbol, Current_price) VALUES ('AAA', 1.5)");
    {
        // The query yields 2500 rows and the reader is given 1000 as the number of rows it keeps.
        plat::QueryReader r(install.dbPath(),
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                            "SELECT i, NULL, 'x' || i, (SELECT Current_price FROM Watch WHERE Ticker_symbol = 'AAA') "
                            "FROM n",
                            1000);
        read(r);
        EXPECT_EQ(r.errorNumber(), 0) << r.errorText().toStdString();
        // total counts every row the query gave, although only the first 1000 are kept.
        EXPECT_EQ(r.total(), 2500);
        ASSERT_EQ(r.rows().size(), 1000u);
        // Each value as a recordset field gives it.
        EXPECT_EQ(r.rows()[999], QVariantList({QVariant(1000), QVariant(), QVariant("x1000"), QVariant(1.5)}));
        EXPECT_FALSE(r.stopped());
    }
    struct Case { const char* sql; int error; const char* text; };
    // The reader only reads: a write with RETURNING is refused as a write to a readonly database,
    // a second statement is refused as extra characters, and a missing table gives the engine's
    // own text.
    const Case cases[] = {
        {"INSERT INTO Watch (Ticker_symbol) VALUES ('BBB') RETURNING Ticker_symbol", plat::dbErrGeneric,
         "attempt to write a readonly database"},
        {"SELECT 1; SELECT 2", plat::dbErrExtraCharacters, "Characters found after the end of the SQL statement."},
        {"SELECT * FROM Nowhere", plat::dbErrGeneric, "no such table: Nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        plat::QueryReader r(install.dbPath(), c.sql, 10);
        read(r);
        EXPECT_EQ(r.errorNumber(), c.error);
        EXPECT_EQ(r.errorText(), c.text);
    }
    // The refused insert left no BBB row.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Watch WHERE Ticker_symbol = 'BBB'").toInt(), 0);

    // Stopped in the middle of one long step of the engine.
    plat::QueryReader r(install.dbPath(),
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", 10);
    bool done = false;
    QObject::connect(&r, &plat::QueryReader::finished, [&] { done = true; });
    r.start();
    // The stop is queued for the event loop, so it comes after start has returned and the query is
    // under way.
    QTimer::singleShot(0, [&] { r.stop(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }));
    EXPECT_TRUE(r.stopped());
    // The count never finished, so no row was counted.
    EXPECT_EQ(r.total(), 0);
}
