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
#include <QTextCursor>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace rk {

namespace {

const QString kTitle = QStringLiteral("Ravenmark");
constexpr int kErrInvalidOperation = 3219;
constexpr int kErrSelectExecuted = 3065;

// How many columns the statement gives, or -1 when it does not prepare (the engine
// then reports it where it runs).
int resultColumns(plat::Database& db, const QString& sql)
{
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.raw().getHandle(), text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK || !s) {
        sqlite3_finalize(s);
        return -1;
    }
    const int n = sqlite3_column_count(s);
    sqlite3_finalize(s);
    return n;
}

} // namespace

QString QueryRowsText(plat::Database& db, const QString& sql)
{
    if (resultColumns(db, sql) == 0) throw plat::DbError(kErrInvalidOperation, QStringLiteral("Invalid operation."));
    auto rs = db.openRecordset(sql);
    if (rs->eof()) throw plat::DbError(plat::dbErrNoCurrentRecord, QStringLiteral("No current record."));
    QString out;
    rs->moveFirst();
    while (!rs->eof()) {
        for (int i = 0; i < rs->fieldCount(); ++i) {
            out += QStringLiteral(" | ");
            if (!rs->isNull(i)) out += rs->field(i).toString();
        }
        out += QLatin1Char('\n');
        rs->moveNext();
    }
    return out;
}

void ExecuteAction(plat::Database& db, const QString& sql)
{
    if (resultColumns(db, sql) > 0)
        throw plat::DbError(kErrSelectExecuted, QStringLiteral("Cannot execute a select query."));
    db.execute(sql);
}

void ResetAllSettings()
{
    for (const char* app : {"Ravenmark", "Glimmerbay"}) {
        try {
            plat::Settings::removeApp(QString::fromLatin1(app));
        } catch (...) {
        }
    }
}

frmSQL::frmSQL() : plat::Form("frmSQL")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("SQL Utility / Registry Reset");

    txtSQL = new QPlainTextEdit(this);
    txtSQL->setObjectName("txtSQL");
    txtSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSQL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
    setCancelButton(cmdClose);
}

void frmSQL::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 9495, h = 5595;
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
}

bool frmSQL::refusedWhileBusy()
{
    if (!JobRunning()) return false;
    plat::msgBox("Quotes are being updated or a download is running.  Try again when it has finished.",
                 plat::vbInformation, kTitle);
    return true;
}

void frmSQL::showError(const QString& number, const QString& description)
{
    plat::msgBox(number + QStringLiteral(" - ") + description, plat::vbOKOnly, kTitle);
}

namespace {
void appendTo(QPlainTextEdit* box, const QString& text)
{
    box->setPlainText(box->toPlainText() + text);
    box->moveCursor(QTextCursor::End);
}
} // namespace

void frmSQL::cmdRun_Click()
{
    if (refusedWhileBusy()) return;
    appendTo(txtSQL, QStringLiteral("\n\n"));
    try {
        if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is closed."));
        const QString rows = QueryRowsText(*gDB, txtSQL->toPlainText());
        appendTo(txtSQL, rows);
    } catch (const plat::DbError& e) {
        showError(QString::number(e.number), e.description);
    } catch (const std::exception& e) {
        showError(QString::number(plat::dbErrGeneric), QString::fromUtf8(e.what()));
    }
}

void frmSQL::Command1_Click()
{
    if (refusedWhileBusy()) return;
    appendTo(txtSQL, QStringLiteral("\n\n"));
    try {
        if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is closed."));
        ExecuteAction(*gDB, txtSQL->toPlainText());
    } catch (const plat::DbError& e) {
        showError(QString::number(e.number), e.description);
        return;
    } catch (const std::exception& e) {
        showError(QString::number(plat::dbErrGeneric), QString::fromUtf8(e.what()));
        return;
    }
    plat::msgBox("Success", plat::vbOKOnly, kTitle);
}

void frmSQL::cmdReset_Click()
{
    if (refusedWhileBusy()) return;
    if (plat::msgBox("Resetting your system will cause your configuration to revert to its default values.  You "
                     "will also have all Symbols enabled for Realtime set back to Delayed. When the reset is "
                     "complete Ravenmark will exit and you will need to restart it. Continue?",
                     plat::vbQuestion | plat::vbYesNo, kTitle)
        != plat::vbYes)
        return;
    ResetAllSettings();
    plat::msgBox("Reset completed. Exiting Ravenmark", plat::vbOKOnly, kTitle);
    try {
        if (gDB) gDB->close();
    } catch (...) {
    }
    // At once: no shutdown step of the main window runs, so nothing writes the
    // settings again.
    EndProgram(0);
}

void frmSQL::cmdClear_Click()
{
    txtSQL->clear();
    txtSQL->setFocus();
}

void frmSQL::cmdClose_Click() { plat::Forms::unload(this); }

} // namespace rk
