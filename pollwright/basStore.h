#pragma once
// What the quote component writes into the database: one quote into its Watch row
// and a new WatchHistory row, the index lines into Market, Index and WatchHistory,
// and the Australasian page into its three Market rows. Each quote or index value
// and its history row are written in one short transaction, so that another
// program never sees the one without the other. Texts become column values by the
// database layer's conversion rule; a text a column refuses leaves its old value.
#include "platform/Database.h"
#include "pollwright/basQuoteLine.h"
#include <QHash>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace SQLite { class Statement; }
struct sqlite3_stmt;

namespace pollwright {

// A column's value as read, held plainly: limits are numbers as a rule.
struct StoredValue {
    enum class Type : char { Null, Integer, Real, Other };
    Type type = Type::Null;
    double real = 0;
    qint64 integer = 0;
    QVariant other;   // a text or blob (a table that does not hold its types strictly)
    // As the database layer gives it: invalid when NULL.
    QVariant variant() const
    {
        switch (type) {
        case Type::Integer: return QVariant(integer);
        case Type::Real: return QVariant(real);
        case Type::Other: return other;
        default: return {};
        }
    }
};

// A watched row as the pass knows it: its place in the table, its symbol, and the
// limits its alerts compare with, as they were read.
struct WatchRow {
    qint64 rowid = 0;
    QString symbol;
    StoredValue watchLow, watchDisabled, watchHigh, watchVolume;
    bool plainSymbol = false;   // the symbol is ASCII text, so it is written back byte for byte
};

// The rows of Watch in table order, with the connection's data version (PRAGMA
// data_version) read with them: while that version stands, no other connection
// has changed the table since, and the rows are as stored. -1: not known.
struct WatchTableStatements;
struct WatchTable {
    std::vector<WatchRow> rows;
    qint64 dataVersion = -1;
    const void* reader = nullptr;   // the connection that read them
    // The reading's statements, prepared on `reader` and kept with it.
    std::shared_ptr<WatchTableStatements> statements;
    // Forgets the rows' version and the statements: before their connection closes.
    void forgetConnection()
    {
        statements.reset();
        dataVersion = -1;
        reader = nullptr;
    }
};
// Reads the rows into a table kept from pass to pass: its rows' storage and their
// symbol texts (when unchanged) are reused, and when the same connection read them
// and no other connection has committed since, they are kept as they are without
// reading.
void readWatchTable(plat::Database& db, WatchTable& into);

// Finds the row a reply line names: the first row in table order whose symbol is
// exactly the line's ("S." rows never). Views the rows' symbols, so the rows must
// stay as they are while it is used.
class RowsBySymbol {
public:
    explicit RowsBySymbol(const std::vector<WatchRow>& rows);
    // Tries the row after the last one found first: a reply lists its lines in the
    // order they were asked for, which is table order.
    const WatchRow* find(QStringView symbol) const;

private:
    const std::vector<WatchRow>& rows_;
    std::vector<size_t> slots_;   // row index + 1 by hash of the symbol; 0: empty
    std::vector<char> found_;     // per row: 1 when find() gives it for its symbol
    size_t mask_ = 0;
    mutable size_t next_ = 0;
};

// Symbols that the Symbol table lists under the market "OTC" (in upper case).
QSet<QString> otcSymbols(plat::Database& db);

// The number a field's text stores in a number column: the database layer's
// conversion rule (blanks, signs, thousands separators, exponents), with plain
// decimals read here directly. nullopt when the column refuses the text.
std::optional<double> fieldNumber(QStringView text);

// Writes quotes into Watch and WatchHistory through prepared statements. A quote
// is one UPDATE of its Watch row (a field whose text the column refuses is bound
// as NULL and keeps the column's value) and a history row holding the written
// columns as the Watch row now stores them, written with it.
//
// What the row stores after the update is known without reading it back when
// every value went in whole: a number into a REAL column and a text into a TEXT
// column are stored as they are, and the rest of what the alerts look at (the
// limits) was read with the rows. That holds while no other connection has
// written since that reading, which begin() checks inside each write transaction
// (the data version given here). When another has, begin() reads the rows' symbols
// and limits again, once, under the write lock, and they stand for the rows from
// then on. A row whose value did not go in whole (or renamed meanwhile) is read
// back after its update.
class QuoteStore {
public:
    explicit QuoteStore(plat::Database& db, qint64 rowsDataVersion = -1);
    ~QuoteStore();

    // Writes the fields into the Watch row and a new WatchHistory row: both or
    // neither, under a savepoint of its own, so that a quote the database refuses
    // costs that quote alone. Returns the row as saved, for the alert tests;
    // nullopt when nothing was stored (the row is gone, the database refused the
    // quote). Outside begin()/commit() each call is a transaction of its own (and
    // nullopt also when that could not be committed). Inside, throws when the
    // engine ended the open transaction itself: its earlier quotes are lost too.
    std::optional<AlertRow> store(const WatchRow& row, const QuoteFields& quote);

    // Several quotes in one short transaction (each still whole or not at all).
    // False when another connection held the file for the connection's busy
    // timeout (the caller may try again); any other failure throws.
    bool begin();
    // True when the transaction's quotes are stored. False when another connection
    // held the file for the busy timeout: the transaction stays open, to be
    // committed again or rolled back. Any other failure rolls it back and throws:
    // none of its quotes is stored.
    bool commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // The data version of rows read anew (for a store kept from pass to pass).
    void setRowsDataVersion(qint64 v)
    {
        rowsDataVersion_ = v;
        rereadValid_ = false;
    }
    // The row ids (from, to, in table order) of the rows the following writes are
    // for, until changed: the rows read again after another program's write are
    // those alone, so that a pass of several requests, each with a write between,
    // reads its rows again once in all rather than once per request. A row outside
    // the range is read back after its update.
    void setRowRange(qint64 firstRowid, qint64 lastRowid);
    void clearRowRange();   // the whole table
    // When the rows were read again during the pass (another program wrote) and
    // that reading still stands, hands it to the table kept from pass to pass, so
    // that the next pass starts from it instead of reading the rows once more.
    // Only between passes: the table's rows must not be in use.
    void handRowsTo(WatchTable& table);

private:
    struct Shape;
    Shape& shapeOf(std::span<const QuoteFields::Field> fields);
    std::shared_ptr<Shape> makeShape(std::span<const QuoteFields::Field> fields);
    std::optional<AlertRow> storeIn(const WatchRow& row, std::span<const QuoteFields::Field> fields);
    std::optional<AlertRow> readRow(qint64 rowid);
    void run(const char* sql);
    qint64 dataVersion();
    void rereadRows();

    plat::Database& db_;
    QStringList columns_;
    QList<plat::Database::Kind> kinds_;
    QList<char> affinity_;   // per column: 'R' REAL, 'T' TEXT, else another affinity
    qint64 rowsDataVersion_ = -1;
    bool rowsCurrent_ = false;
    QHash<quint64, std::shared_ptr<Shape>> shapes_;   // by the columns written
    quint64 lastKey_ = 0;
    Shape* lastShape_ = nullptr;
    std::unique_ptr<SQLite::Statement> select_;
    QHash<const char*, std::shared_ptr<SQLite::Statement>> control_;   // BEGIN, COMMIT, ROLLBACK
    std::shared_ptr<sqlite3_stmt> version_;                             // PRAGMA data_version
    std::shared_ptr<sqlite3_stmt> rereadSelect_;                        // the rows read again
    std::shared_ptr<sqlite3_stmt> rereadRange_;                         // ... those of a range
    bool hasRange_ = false;
    qint64 rangeFirst_ = 0, rangeLast_ = 0;
    bool rereadAll_ = false;                  // reread_ holds the whole table
    qint64 rereadFirst_ = 0, rereadLast_ = 0; // else the range it holds
    bool inTransaction_ = false;
    // The rows as read again after another connection's write, in row id order
    // (their storage kept for the next time).
    std::vector<WatchRow> reread_;
    bool rereadValid_ = false;
};

// What storeIndexLines does with a line besides storing it.
struct IndexLineFilter {
    // The exchange whose reply it is: only its own indices are stored (empty: every
    // index). Indices not asked for by any exchange (Montreal, Vancouver) go with
    // the North American passes.
    QString exchange;
    int repeated = 0;     // lines of an index already stored by this call
    int otherLines = 0;   // lines naming no index of the exchange
    int stored = 0;
    // Asked now and then; false ends the work.
    std::function<bool()> keepGoing;
};

// The statements that store index lines on one connection, kept from pass to pass
// with it (and dropped before it closes).
struct IndexStatements;
std::shared_ptr<IndexStatements> makeIndexStatements();

// Stores the index lines among the rest of the reply (its double quotes are
// removed first) into Market, Index and WatchHistory, each index once (its first
// line): readIndexLines, then the store below. yield runs between the lines read.
// In time linear in the size of the rest.
void storeIndexLines(plat::Database& db, QString& rest, const QDate& today,
                     const std::function<void()>& yield = {}, IndexLineFilter* filter = nullptr,
                     IndexStatements* kept = nullptr);

// The index lines to store among the rest of the reply (its double quotes are
// removed first; the rest is emptied), each index once (its first line). yield
// runs and filter->keepGoing is asked between lines.
std::vector<IndexLine> readIndexLines(QString& rest, const QDate& today, const std::function<void()>& yield = {},
                                      IndexLineFilter* filter = nullptr);

// Stores index lines into Market, Index and WatchHistory in one transaction (the
// open one, when the connection has one), each line under a savepoint of its own:
// a line that fails is undone alone and the others stay. Never yields, so that no
// window gets its turn while the transaction is open.
void storeIndexLines(plat::Database& db, const std::vector<IndexLine>& lines, IndexLineFilter* filter = nullptr,
                     IndexStatements* kept = nullptr);

// Writes the three Australasian indices into their Market rows and the history, in
// one transaction. Stops at the first value a column refuses; rows written before
// stay. When the file is busy nothing is written (plat::isBusy on what it throws).
void storeAustralianIndexes(plat::Database& db, const AustralianIndexes& page,
                            const std::function<void()>& yield = {});

} // namespace pollwright
