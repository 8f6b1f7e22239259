#pragma once
// The SQL window: action statements typed by the user run on the program's database
// connection, queries are read over a read-only connection of their own; neither
// may change the program's connection itself (transactions, ATTACH, PRAGMA ...).
// And the reset of every setting of the system.
#include "platform/Database.h"
#include "platform/Forms.h"
#include <QString>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace rk {

// Run Query lists at most this many rows; a line after them says how many the
// query gave in all.
constexpr qint64 kMaxListedRows = 10000;

// Why the window does not run a statement that changes the program's connection
// rather than the data ("Not run: ..."); empty for ConnectionChange::None.
QString ConnectionChangeRefusal(plat::ConnectionChange change);

// The checks before a query is read. Returns the refusal of a statement that
// changes the connection (empty when the text may be read). Throws plat::DbError:
// 3219 for a statement that gives no rows or changes data, the engine's error for
// a text that does not prepare.
QString CheckQuery(plat::Database& db, const QString& sql);

// The rows of a query as the window lists them: for each row, " | " before each
// field's text (nothing after it for an empty value), then a line end.
QString RowsText(const std::vector<QVariantList>& rows);
// The line after the listed rows when the query gave more than were listed
// ("The query gave 50,000 rows; the first 10,000 are listed."), else empty.
QString MoreRowsLine(qint64 listed, qint64 total);

// What Execute did with a statement.
struct ActionResult {
    QString refused;           // why it was not run (a change of the connection); empty when it ran
    bool rolledBack = false;   // it left a transaction open, which was rolled back
};
// Runs an action statement as typed, unless it changes the connection rather than
// the data. A transaction the statement leaves open is rolled back. Throws
// plat::DbError: 3065 for a statement that gives rows (it is not run), the
// engine's error otherwise (" The transaction it opened was rolled back." added
// when it left one).
ActionResult ExecuteAction(plat::Database& db, const QString& sql);

// Deletes the settings of both application names, "Ravenmark" and "Glimmerbay";
// a failing step does not stop the next.
void ResetAllSettings();

class frmSQL : public plat::Form {
    Q_OBJECT
public:
    frmSQL();
    ~frmSQL() override;
    void Form_Load() override;
    // A query being read stops; the window closes.
    void Form_Unload(bool& cancel) override;

    void cmdRun_Click();
    void Command1_Click();
    void cmdReset_Click();
    void cmdClear_Click();
    void cmdClose_Click();

    QPlainTextEdit* txtSQL = nullptr;
    QPushButton* cmdRun = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* cmdReset = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdClose = nullptr;

    // True while Run Query reads its rows (away from the window, which stays live:
    // Close stops the reading; the other buttons and the box wait for it).
    bool reading() const { return reader_ != nullptr; }

private:
    void setReading(bool on);
    void readFinished();
    // Refuses (with a message naming what runs) while a job runs.
    bool refusedWhileBusy();
    void showError(const QString& number, const QString& description);

    std::unique_ptr<plat::QueryReader> reader_;
};

} // namespace rk
