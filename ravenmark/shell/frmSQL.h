#pragma once
// The SQL window: statements typed by the user run against the program's database
// connection, and the reset of every setting of the system.
#include "platform/Forms.h"
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace plat { class Database; }

namespace rk {

// The rows of a query as the window lists them: for each row, " | " before each
// field's text (nothing after it for an empty value), then a line end. Throws
// plat::DbError: 3021 when the query has no rows, 3219 for a statement that gives
// no rows at all (it is not run), the engine's error otherwise.
QString QueryRowsText(plat::Database& db, const QString& sql);

// Runs an action statement as typed. Throws plat::DbError: 3065 for a statement
// that gives rows (it is not run), the engine's error otherwise.
void ExecuteAction(plat::Database& db, const QString& sql);

// Deletes the settings of both application names, "Ravenmark" and "Glimmerbay";
// a failing step does not stop the next.
void ResetAllSettings();

class frmSQL : public plat::Form {
    Q_OBJECT
public:
    frmSQL();
    void Form_Load() override;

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

private:
    // Refuses (with a message) while a poll or a download runs.
    bool refusedWhileBusy();
    void showError(const QString& number, const QString& description);
};

} // namespace rk
