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
#include <functional>
#include <memory>
#include <optional>

namespace SQLite { class Statement; }

namespace pollwright {

// A watched row as the pass knows it: its place in the table and its symbol.
struct WatchRow {
    qint64 rowid = 0;
    QString symbol;
};

// The rows of Watch in table order.
std::vector<WatchRow> readWatchRows(plat::Database& db);

// Symbols that the Symbol table lists under the market "OTC" (in upper case).
QSet<QString> otcSymbols(plat::Database& db);

// Writes quotes into Watch and WatchHistory through prepared statements.
class QuoteStore {
public:
    explicit QuoteStore(plat::Database& db);
    ~QuoteStore();

    // Writes the fields into the Watch row and a new WatchHistory row: both or
    // neither. Returns the row as saved, for the alert tests; nullopt when the row
    // is gone. Outside begin()/commit() each call is a transaction of its own.
    std::optional<AlertRow> store(const WatchRow& row, const QList<FieldText>& fields);

    // Several quotes in one short transaction (each still whole or not at all).
    // False when the transaction could not be started.
    bool begin();
    void commit();
    bool inTransaction() const { return inTransaction_; }

private:
    struct Shape;
    Shape& shapeOf(const QList<FieldText>& fields);
    std::optional<AlertRow> storeIn(const WatchRow& row, const QList<FieldText>& fields);
    std::optional<AlertRow> readRow(qint64 rowid);
    void run(const char* sql);

    plat::Database& db_;
    QStringList columns_;
    QList<plat::Database::Kind> kinds_;
    QHash<quint64, std::shared_ptr<Shape>> shapes_;
    std::unique_ptr<SQLite::Statement> select_;
    QHash<const char*, std::shared_ptr<SQLite::Statement>> control_;   // BEGIN, COMMIT, ROLLBACK
    bool inTransaction_ = false;
};

// Stores the index lines among the rest of the reply (its double quotes are
// removed first) into Market, Index and WatchHistory. yield runs between steps.
void storeIndexLines(plat::Database& db, QString& rest, const QDate& today,
                     const std::function<void()>& yield = {});

// Writes the three Australasian indices into their Market rows and the history.
// Stops at the first value a column refuses; rows written before stay.
void storeAustralianIndexes(plat::Database& db, const AustralianIndexes& page,
                            const std::function<void()>& yield = {});

} // namespace pollwright
