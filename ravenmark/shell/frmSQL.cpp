/*
 * Provides a dialog for running SQL against the program's open database gDB and for wiping the
 * stored settings. Run Query first screens the statement through CheckQuery, which refuses
 * connection changes and rejects statements that write or give no columns. It then hands the
 * statement to a QueryReader that works in the background; readFinished appends the rows it read
 * and a line telling how many more there were. Execute runs a statement without a result directly
 * through ExecuteAction and rolls back any transaction the statement leaves open. Reset Registry
 * removes both settings trees and ends the program at once.
 */
#include "ravenmark/shell/frmSQL.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncCompact.h"
#include "ravenmark/shell/subMain.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QLocale>
#include <QTextCursor>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace rk {

namespace {

// Title of every message box in this file.
const QString kSqlTitle = QStringLiteral("Ravenmark");
// Thrown by CheckQuery for a statement that gives no columns or that writes.
constexpr int kErrInvalidOperation = 3219;
// Thrown by ExecuteAction when the statement gives columns.
constexpr int kErrSelectExecuted = 3065;

// How many columns the statement gives and whether it only reads, or -1 columns when
// it does not prepare (the engine then reports it where it runs).
int resultColumns(plat::Database& db, const QString& sql, bool* readOnly = nullptr)
{
    // Only the first statement of the text is compiled. Text that is empty or only a comment
    // compiles to a null statement, which also counts as -1; sqlite3_finalize accepts that null.
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.raw().getHandle(), text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK || !s) {
        sqlite3_finalize(s);
        return -1;
    }
    // "SELECT 1" gives 1 column and is read-only, "DELETE FROM t" gives 0, and "INSERT … RETURNING
    // id" gives 1 but does not count as read-only.
    const int n = sqlite3_column_count(s);
    if (readOnly) *readOnly = sqlite3_stmt_readonly(s) != 0;
    sqlite3_finalize(s);
    return n;
}

// An invalid or NULL field prints as nothing between its bars.
QString fieldText(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

} // namespace

// An empty string means the statement may run, and the switch maps each other kind of change to
// the text shown in place of running it.
QString ConnectionChangeRefusal(plat::ConnectionChange change)
{
    switch (change) {
    case plat::ConnectionChange::None: return {};
    case plat::ConnectionChange::Transaction:
        return QStringLiteral("Not run: BEGIN, COMMIT, ROLLBACK, SAVEPOINT and RELEASE control transactions of the "
                              "program's database connection. Each statement run here is a transaction of its own; "
                              "one left open would hold the writes of every other program and be lost when "
                              "Ravenmark ends.");
    case plat::ConnectionChange::Attach:
        return QStringLiteral("Not run: ATTACH and DETACH change the program's database connection, not the data.");
    case plat::ConnectionChange::Pragma:
        return QStringLiteral("Not run: a PRAGMA changes the program's database connection or the settings of the "
                              "database file, not the data, and would last for the rest of the run.");
    case plat::ConnectionChange::TempObject:
        return QStringLiteral("Not run: a TEMP table, view, index or trigger (one made with TEMP or named temp.) "
                              "would stay with the program's database connection for the rest of the run.");
    }
    // Reached only for a value the switch does not name.
    return {};
}

QString CheckQuery(plat::Database& db, const QString& sql)
{
    // A refusal is returned for the caller to show rather than thrown.
    if (const QString refused = ConnectionChangeRefusal(db.connectionChange(sql)); !refused.isEmpty()) return refused;
    bool readOnly = true;
    const int columns = resultColumns(db, sql, &readOnly);
    // "DELETE FROM t" throws here, "SELECT * FROM t" passes, and a statement that does not prepare
    // (-1) passes so the reader reports its error.
    if (columns == 0 || (columns > 0 && !readOnly))
        throw plat::DbError(kErrInvalidOperation, QStringLiteral("Invalid operation."));
    return {};
}

// Every field is preceded by " | ", so the row {1, NULL, "x"} becomes " | 1 |  | x" and a newline.
QString RowsText(const std::vector<QVariantList>& rows)
{
    QString out;
    for (const QVariantList& row : rows) {
        for (const QVariant& v : row) {
            out += QStringLiteral(" | ");
            out += fieldText(v);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// With listed 1000 and total 25000 this reads "The query gave 25,000 rows; the first 1,000 are
// listed.", grouped the English way whatever the system locale.
QString MoreRowsLine(qint64 listed, qint64 total)
{
    if (total <= listed) return {};
    const QLocale english(QLocale::English);
    return QStringLiteral("The query gave %1 rows; the first %2 are listed.\n")
        .arg(english.toString(total), english.toString(listed));
}

// A refused statement comes back in refused without running. A statement that does not prepare
// goes on to db.execute, which reports the error.
ActionResult ExecuteAction(plat::Database& db, const QString& sql)
{
    ActionResult result;
    result.refused = ConnectionChangeRefusal(db.connectionChange(sql));
    if (!result.refused.isEmpty()) return result;
    if (resultColumns(db, sql) > 0)
        throw plat::DbError(kErrSelectExecuted, QStringLiteral("Cannot execute a select query."));
    // A way round the check (a function of the connection that opens a transaction,
    // say) must not leave one open either.
    const bool before = db.inTransaction();
    // Rolls back only a transaction that this statement opened; one already open before the call
    // is left alone.
    auto leftOpen = [&] {
        if (before || !db.inTransaction()) return false;
        db.rollback();
        return true;
    };
    try {
        db.execute(sql);
    } catch (plat::DbError& e) {
        // e is caught by reference, so the note appended here travels with the rethrown error.
        if (leftOpen()) e.description += QStringLiteral(" The transaction it opened was rolled back.");
        throw;
    }
    // After a successful run, rolledBack tells the caller whether an open transaction was undone.
    result.rolledBack = leftOpen();
    return result;
}

void ResetAllSettings()
{
    // A failure on one name is swallowed so that the other name is still removed.
    for (const char* app : {"Ravenmark", "Glimmerbay"}) {
        try {
            plat::Settings::removeApp(QString::fromLatin1(app));
        } catch (...) {
        }
    }
}

frmSQL::frmSQL() : plat::Form("frmSQL")
{
    // A fixed-size dialog; the text box gets two scroll bars that always show and no word wrap.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("SQL Utility / Registry Reset");

    txtSQL = new QPlainTextEdit(this);
    txtSQL->setObjectName("txtSQL");
    txtSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSQL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Makes a button with the given caption and object name, parented to this dialog.
    auto button = [this](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdRun = button("Run Query", "cmdRun");
    Command1 = button("Execute", "Command1");
    cmdReset = button("Reset Registry", "cmdReset");
    cmdClear = button("Clear Window", "cmdClear");
    cmdClose = button("Close", "cmdClose");

    placeTw(txtSQL, 120, 120, 9255, 4815);
    placeTw(cmdRun, 120, 5100, 1455, 375);
    placeTw(Command1, 1695, 5100, 1455, 375);
    placeTw(cmdReset, 3270, 5100, 1455, 375);
    placeTw(cmdClear, 4845, 5100, 1455, 375);
    placeTw(cmdClose, 7920, 5100, 1455, 375);
    // The tab order runs text box, Run, Execute, Reset, Clear, Close.
    setTabOrder(txtSQL, cmdRun);
    setTabOrder(cmdRun, Command1);
    setTabOrder(Command1, cmdReset);
    setTabOrder(cmdReset, cmdClear);
    setTabOrder(cmdClear, cmdClose);

    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    // Esc acts as Close.
    setCancelButton(cmdClose);
}

frmSQL::~frmSQL() = default;

void frmSQL::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 9495, h = 5595;
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
}

// Returns true after telling the user that another job is running; callers then do nothing.
bool frmSQL::refusedWhileBusy()
{
    if (!JobRunning()) return false;
    plat::msgBox(JobRunningRefusal(), plat::vbInformation, kSqlTitle);
    return true;
}

void frmSQL::showError(const QString& number, const QString& description)
{
    // Shows the message as "number - description".
    plat::msgBox(number + QStringLiteral(" - ") + description, plat::vbOKOnly, kSqlTitle);
}

namespace {
void appendTo(QPlainTextEdit* box, const QString& text)
{
    // The whole text is replaced and the cursor put at its end, so the newest output is where the
    // view ends.
    box->setPlainText(box->toPlainText() + text);
    box->moveCursor(QTextCursor::End);
}
} // namespace

void frmSQL::cmdRun_Click()
{
    // While a reader runs, Run does nothing.
    if (reading() || refusedWhileBusy()) return;
    appendTo(txtSQL, QStringLiteral("\n\n"));
    // The statement is the box's whole text, including rows appended by earlier runs.
    const QString sql = txtSQL->toPlainText();
    try {
        if (!gDB || !gDB->isOpen()) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is closed."));
        if (const QString refused = CheckQuery(*gDB, sql); !refused.isEmpty()) {
            plat::msgBox(refused, plat::vbExclamation, kSqlTitle);
            return;
        }
        // On any error in the check or here, no reader is made and none of the steps below run.
        reader_ = std::make_unique<plat::QueryReader>(gDB->path(), sql, kMaxListedRows);
    } catch (const plat::DbError& e) {
        showError(QString::number(e.number), e.description);
        return;
    } catch (const std::exception& e) {
        showError(QString::number(plat::dbErrGeneric), QString::fromUtf8(e.what()));
        return;
    }
    // Connected before start so the finished signal cannot be missed.
    connect(reader_.get(), &plat::QueryReader::finished, this, [this] { readFinished(); });
    setReading(true);
    reader_->start();
}

void frmSQL::readFinished()
{
    // Gone once its signal has been delivered.
    plat::QueryReader* r = reader_.release();
    // Deleted later, because this runs inside the reader's own signal.
    r->deleteLater();
    setReading(false);
    // A stopped reader or a closed dialog shows nothing.
    if (!isLoaded() || r->stopped()) return;   // closed meanwhile
    appendTo(txtSQL, RowsText(r->rows()) + MoreRowsLine(qint64(r->rows().size()), r->total()));
    // A read error is reported before the empty-result message; with no rows, only the count line
    // (if any) is appended.
    if (r->errorNumber()) showError(QString::number(r->errorNumber()), r->errorText());
    else if (r->total() == 0) showError(QString::number(plat::dbErrNoCurrentRecord), QStringLiteral("No current record."));
}

void frmSQL::setReading(bool on)
{
    // Close stays enabled during a read, and the text box is made read-only so the statement
    // cannot be edited meanwhile.
    for (QPushButton* b : {cmdRun, Command1, cmdReset, cmdClear}) b->setEnabled(!on);
    txtSQL->setReadOnly(on);
}

void frmSQL::Command1_Click()
{
    if (reading() || refusedWhileBusy()) return;
    appendTo(txtSQL, QStringLiteral("\n\n"));
    ActionResult result;
    try {
        if (!gDB || !gDB->isOpen()) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is closed."));
        result = ExecuteAction(*gDB, txtSQL->toPlainText());
    } catch (const plat::DbError& e) {
        showError(QString::number(e.number), e.description);
        return;
    } catch (const std::exception& e) {
        showError(QString::number(plat::dbErrGeneric), QString::fromUtf8(e.what()));
        return;
    }
    // A refusal, a rolled-back transaction and success each get their own message.
    if (!result.refused.isEmpty())
        plat::msgBox(result.refused, plat::vbExclamation, kSqlTitle);
    else if (result.rolledBack)
        plat::msgBox("The statement left a transaction open, which would hold the writes of every other program. "
                     "It was rolled back: nothing the statement changed was kept.",
                     plat::vbExclamation, kSqlTitle);
    else
        plat::msgBox("Success", plat::vbOKOnly, kSqlTitle);
}

void frmSQL::cmdReset_Click()
{
    // Unlike Run and Execute, Reset is not held back by a running read.
    if (refusedWhileBusy()) return;
    if (plat::msgBox("Resetting your system will cause your configuration to revert to its default values.  You "
                     "will also have all Symbols enabled for Realtime set back to Delayed. When the reset is "
                     "complete Ravenmark will exit and you will need to restart it. Continue?",
                     plat::vbQuestion | plat::vbYesNo, kSqlTitle)
        != plat::vbYes)
        return;
    // Reached only after the user answers Yes.
    ResetAllSettings();
    plat::msgBox("Reset completed. Exiting Ravenmark", plat::vbOKOnly, kSqlTitle);
    try {
        // Any error in closing is ignored so that the program still ends.
        if (gDB) gDB->close();
    } catch (...) {
    }
    // At once: no shutdown step of the main window runs, so nothing writes the
    // settings again.
    EndProgram(0);
}

void frmSQL::Form_Unload(bool& cancel)
{
    (void)cancel;
    // cancel is never set, so closing always goes ahead. A stopped reader still signals, and
    // readFinished then returns early.
    if (reader_) reader_->stop();
}

void frmSQL::cmdClear_Click()
{
    txtSQL->clear();
    // Empties the box and puts focus back in it.
    txtSQL->setFocus();
}

// Unloading runs Form_Unload, which stops any running reader.
void frmSQL::cmdClose_Click() { plat::Forms::unload(this); }

} // namespace rk
