#pragma once
// The database as the programs expect it: one shared file, SQL executed directly,
// recordsets read and written by ordinal or name, and the engine's error numbers
// 3022 (duplicate key), 3200 (related rows exist) and 3201 (related row missing).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <vector>

namespace SQLite { class Database; }

namespace plat {

enum DbErrorNumber {
    dbErrDuplicateKey = 3022,
    dbErrRelatedRowsExist = 3200,
    dbErrRelatedRowMissing = 3201,
    dbErrNoCurrentRecord = 3021,
    dbErrFileNotFound = 3024,
    dbErrLocked = 3045,
    dbErrGeneric = 3000,
};

struct DbError : std::runtime_error {
    DbError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number(number), description(description) {}
    int number;
    QString description;
};

enum class RecordsetType { Table, Dynaset, Snapshot };

class Recordset;

class Database {
public:
    // Opens an existing file (never creates one). Shared: WAL, busy_timeout,
    // foreign_keys=ON. Exclusive: other connections cannot open the file meanwhile.
    static std::shared_ptr<Database> open(const QString& path, bool exclusive = false);
    ~Database();

    // DELETE/INSERT/UPDATE with bound parameters; returns rows affected. Throws DbError.
    int execute(const QString& sql, const QVariantList& params = {});
    // A query ("SELECT ...") or a bare table name.
    std::unique_ptr<Recordset> openRecordset(const QString& sqlOrTable,
                                             RecordsetType type = RecordsetType::Dynaset,
                                             const QVariantList& params = {});
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Short explicit transactions for bulk paths (RAII below).
    void begin();
    void commit();
    void rollback();

    void close();
    bool isOpen() const;
    QString path() const { return path_; }
    SQLite::Database& raw();

    // Column kinds drive the conversion rule of Recordset::setField.
    enum class Kind { Text, Number, Integer, Date, Any };
    Kind columnKind(const QString& table, const QString& column);
    QStringList columnNames(const QString& table);

private:
    Database() = default;
    std::unique_ptr<SQLite::Database> db_;
    QString path_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
    friend class Recordset;
};

class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    void commit() { if (!done_) { db_.commit(); done_ = true; } }
    ~Transaction() { if (!done_) { try { db_.rollback(); } catch (...) {} } }
private:
    Database& db_;
    bool done_ = false;
};

// Rows are fetched when the recordset opens; edits write through to the table by rowid.
class Recordset {
public:
    ~Recordset();
    bool eof() const;
    bool bof() const;
    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    int recordCount() const;
    int position() const { return pos_; }

    int fieldCount() const;
    QString fieldName(int ordinal) const;
    QVariant field(int ordinal) const;              // invalid QVariant for NULL
    QVariant field(const QString& name) const;
    bool isNull(int ordinal) const;

    // Editing (Dynaset and Table only).
    void addNew();
    void edit();
    // Text into a number or date column converts as the engine would; a text it
    // cannot convert (e.g. "N/A") is refused and the field keeps its value.
    // Returns false when refused.
    bool setField(int ordinal, const QVariant& value);
    bool setField(const QString& name, const QVariant& value);
    void update();        // throws DbError (3022, 3201, ...)
    void cancelUpdate();
    void remove();        // deletes the current row; throws DbError (3200)
    void close();

private:
    friend class Database;
    Recordset() = default;
    Database* db_ = nullptr;
    RecordsetType type_ = RecordsetType::Dynaset;
    QString table_;                 // empty when not editable
    QStringList names_;
    std::vector<qint64> rowids_;
    std::vector<std::vector<QVariant>> rows_;
    int pos_ = 0;
    enum class EditMode { None, Edit, AddNew } mode_ = EditMode::None;
    std::vector<QVariant> buffer_;
    std::vector<bool> dirty_;
};

// Converts a text the way the engine does for a column kind; false when refused.
bool convertForColumn(Database::Kind kind, const QVariant& in, QVariant& out);

} // namespace plat
