// The SQL window: queries listed in the box with " | ", action statements, the
// engine's errors as number and text, the refusal that names the job that runs, and
// the reset of every setting that ends the program.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/frmSQL.h"
#include "ravenmark/marketdata/frmImportExport.h"
#include "ravenmark/shell/fncJobs.h"
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>

using namespace rktest;

namespace {

// Stands for the quote component: runs `onPoll` inside the poll, where the
// program yields to the window system and the user can use the SQL window.
class PollingComponent : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Pollwright(QString)
    {
        if (onPoll) onPoll();
        onPoll = nullptr;
        return 1;
    }
    std::function<void()> onPoll;
};

} // namespace

class SqlWindow : public WatchProgram {
protected:
    void SetUp() override
    {
        WatchProgram::SetUp();
        start(false);
        w = plat::Forms::loadAs<rk::frmSQL>("frmSQL");
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        rk::QuoteRefresher = plat::ComObject();
        WatchProgram::TearDown();
    }
    QString text() const { return w->txtSQL->toPlainText(); }
    // Run Query, and the wait while the rows are read.
    void runQuery()
    {
        w->cmdRun->click();
        ASSERT_TRUE(testsupport::waitFor([&] { return !w->reading(); }));
    }
    rk::frmSQL* w = nullptr;
};

TEST_F(SqlWindow, RunQueryListsEachRowAfterTheStatement)
{
    EXPECT_EQ(w->windowTitle(), "SQL Utility / Registry Reset");
    const QString sql =
        "SELECT Ticker_symbol, Current_price, Date_time FROM Watch WHERE Ticker_symbol IN ('IBM', 'XYZ') "
        "ORDER BY Ticker_symbol";
    w->txtSQL->setPlainText(sql);
    testsupport::ScriptedPrompter p;
    runQuery();
    // An empty value (XYZ has no time) adds nothing after its separator.
    EXPECT_EQ(text(), sql + "\n\n | IBM | 12.5 | 2026-12-10 16:01:00\n | XYZ | 0 | \n");
    EXPECT_TRUE(p.shown.isEmpty());
}

TEST_F(SqlWindow, QueryErrorsShowNumberAndTextAndKeepTheBox)
{
    struct Case {
        const char* name;
        QString sql;
        QString box;           // the error box's text, or the start of it
        bool exact;
    };
    const Case cases[] = {
        {"no rows", "SELECT * FROM Watch WHERE Ticker_symbol = 'NONE'", "3021 - No current record.", true},
        {"missing table", "SELECT * FROM Nowhere", "3000 - no such table: Nowhere", true},
        {"syntax", "SELEKT 1", "3000 - near \"SELEKT\": syntax error", true},
        {"action statement", "DELETE FROM Watch", "3219 - Invalid operation.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->txtSQL->setPlainText(c.sql);
        testsupport::ScriptedPrompter p;
        p.expect(c.box);
        runQuery();
        EXPECT_EQ(p.shown, QStringList({"Ravenmark|" + c.box}));
        EXPECT_EQ(p.styles, QList<int>({plat::vbOKOnly}));
        EXPECT_EQ(text(), c.sql + "\n\n");
    }
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Watch").toInt(), 11) << "Run Query never runs an action statement";
}

TEST_F(SqlWindow, ASecondRunWithoutClearingSendsTheRowsAsSqlAndClearStartsAfresh)
{
    const QString sql = "SELECT Ticker_symbol FROM Watch WHERE Ticker_symbol = 'IBM'";
    w->txtSQL->setPlainText(sql);
    {
        testsupport::ScriptedPrompter p;
        // The rows read as more of the statement: " | IBM" continues its condition.
        p.expect("3000 - no such column: IBM");
        runQuery();
        runQuery();
    }
    EXPECT_EQ(text(), sql + "\n\n | IBM\n\n\n");
    w->show();
    w->activateWindow();
    w->cmdClear->click();
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(testsupport::waitFor([&] { return w->txtSQL->hasFocus(); }));
    w->txtSQL->setPlainText(sql);
    testsupport::ScriptedPrompter p;
    runQuery();
    EXPECT_EQ(text(), sql + "\n\n | IBM\n");
}

TEST_F(SqlWindow, ExecuteChangesRowsAndSaysSuccessOrShowsTheError)
{
    {
        w->txtSQL->setPlainText("UPDATE Watch SET Current_price = 99 WHERE Ticker_symbol IN ('IBM', 'MSFT')");
        testsupport::ScriptedPrompter p;
        p.expect("Success");
        w->Command1->click();
        EXPECT_EQ(p.shown, QStringList({"Ravenmark|Success"}));
        EXPECT_EQ(p.styles, QList<int>({plat::vbOKOnly}));
        EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Watch WHERE Current_price = 99").toInt(), 2);
        EXPECT_EQ(text(), "UPDATE Watch SET Current_price = 99 WHERE Ticker_symbol IN ('IBM', 'MSFT')\n\n");
    }
    struct Case {
        QString sql;
        QString box;
    };
    const Case cases[] = {
        {"DELETE FROM Nowhere", "3000 - no such table: Nowhere"},
        {"SELECT * FROM Watch", "3065 - Cannot execute a select query."},
        // The engine's own numbers where it has them: a symbol with purchases.
        {"DELETE FROM Watch WHERE Ticker_symbol = 'IBM'", "3200 - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        w->txtSQL->setPlainText(c.sql);
        testsupport::ScriptedPrompter p;
        p.expect(c.box);
        w->Command1->click();
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_TRUE(p.shown[0].startsWith("Ravenmark|" + c.box)) << p.shown[0].toStdString();
    }
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Watch").toInt(), 11);
}

// Statements that change the program's connection rather than the data are refused
// by what they do, however they are written, by both buttons; data changes run.
TEST_F(SqlWindow, StatementsThatChangeTheConnectionAreRefusedAndDataChangesRun)
{
    const QString transaction = "Not run: BEGIN, COMMIT, ROLLBACK, SAVEPOINT and RELEASE";
    const QString attach = "Not run: ATTACH and DETACH change the program's database connection";
    const QString pragma = "Not run: a PRAGMA changes the program's database connection";
    const QString temp = "Not run: a TEMP table, view, index or trigger";
    struct Case {
        bool execute;   // Execute, else Run Query
        QString sql;
        QString box;
    };
    const Case cases[] = {
        {true, "BEGIN", transaction},
        {true, "/* keep it open */ begin IMMEDIATE transaction;", transaction},
        {true, "SAVEPOINT before_edit", transaction},
        {true, "COMMIT", transaction},
        {true, "ATTACH DATABASE ':memory:' AS scratch", attach},
        {true, "DETACH scratch", attach},
        {true, "PRAGMA foreign_keys=OFF", pragma},
        {true, "pragma\n  WRITABLE_SCHEMA = 1", pragma},
        {true, "CREATE TEMP TRIGGER wipe AFTER UPDATE ON Watch BEGIN DELETE FROM Portfolio; END", temp},
        // The temporary schema by name, in every spelling the engine reads as it.
        {true, "CREATE TRIGGER temp.wipe AFTER UPDATE ON Watch BEGIN DELETE FROM Portfolio; END", temp},
        {true, "CREATE TRIGGER \"TEMP\".wipe AFTER UPDATE ON Watch BEGIN DELETE FROM Portfolio; END", temp},
        {true, "CREATE TABLE temp.x (a)", temp},
        {true, "create table [Temp].x AS SELECT * FROM Watch", temp},
        {true, "CREATE VIEW `temp`.v AS SELECT * FROM Portfolio", temp},
        {true, "CREATE TEMPORARY VIEW v AS SELECT 1", temp},
        {true, "CREATE TEMP TABLE x (a)", temp},
        // On a temporary table (one the connection holds): TEMP without the word.
        {true, "CREATE INDEX held_a ON held (a)", temp},
        {true, "CREATE TRIGGER held_wipe AFTER INSERT ON held BEGIN DELETE FROM Portfolio; END", temp},
        {true, "CREATE TRIGGER temp.held_wipe AFTER INSERT ON held BEGIN DELETE FROM Portfolio; END", temp},
        {true, "CREATE VIRTUAL TABLE temp.vt USING fts5(a)", temp},
        {true, "CREATE VIRTUAL TABLE Temp.series USING rtree(id, x0, x1)", temp},
        {true, "UPDATE Watch SET Current_price = 1 WHERE 0; CREATE TABLE temp.x (a)", temp},
        {false, "SELECT 1; CREATE VIEW temp.v AS SELECT 1", temp},
        // Each statement of a text is judged, not only the first.
        {true, "UPDATE Watch SET Current_price = 1 WHERE Ticker_symbol = 'IBM'; BEGIN", transaction},
        {false, "BEGIN", transaction},
        {false, "PRAGMA foreign_keys=OFF", pragma},
        {false, "PRAGMA journal_mode=DELETE", pragma},   // a PRAGMA that gives a row
        {false, "SELECT 1; pragma writable_schema=1", pragma},
        // Run Query reads only.
        {false, "INSERT INTO Symbol VALUES ('ZZZ', 'Z', 'NYSE', NULL) RETURNING Ticker_symbol",
         "3219 - Invalid operation."},
        {true, "UPDATE Watch SET Current_price = 42 WHERE Ticker_symbol = 'IBM'", "Success"},
        {true, "INSERT INTO Symbol VALUES ('NEWCO', 'New Company', 'NYSE', NULL)", "Success"},
        // Objects of the file itself, named by its schema or not, and a rename, run.
        {true, "CREATE TABLE main.Scratch (a)", "Success"},
        {true, "CREATE INDEX Scratch_a ON Scratch (a)", "Success"},
        {true, "ALTER TABLE Scratch RENAME TO Scratch2", "Success"},
        {true, "CREATE VIEW \"main\".ScratchView AS SELECT a FROM Scratch2", "Success"},
    };
    rk::gDB->execute("CREATE TEMP TABLE held (a)");
    for (const Case& c : cases) {
        SCOPED_TRACE((c.execute ? "Execute: " : "Run Query: ") + c.sql.toStdString());
        w->txtSQL->setPlainText(c.sql);
        testsupport::ScriptedPrompter p;
        p.expect(c.box);
        if (c.execute) w->Command1->click();
        else runQuery();
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_EQ(p.titles, QStringList({"Ravenmark"}));
        EXPECT_FALSE(rk::gDB->inTransaction());
    }
    rk::gDB->execute("DROP TABLE temp.held");
    // The connection is as it was, and another program writes at once.
    EXPECT_EQ(rk::gDB->scalar("PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(rk::gDB->scalar("PRAGMA writable_schema").toInt(), 0);
    EXPECT_EQ(rk::gDB->scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM pragma_database_list WHERE name NOT IN ('main', 'temp')").toInt(), 0);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM temp.sqlite_master").toInt(), 0);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'").toInt(), 0);
    // A Watch update leaves the portfolios as they are.
    const int portfolios = rk::gDB->scalar("SELECT count(*) FROM Portfolio").toInt();
    rk::gDB->execute("UPDATE Watch SET Current_price = Current_price");
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Portfolio").toInt(), portfolios);
    auto other = plat::Database::open(install.dbPath());
    EXPECT_EQ(other->execute("UPDATE Watch SET Watch_high = 500 WHERE Ticker_symbol = 'MSFT'"), 1);
    EXPECT_EQ(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 42.0);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Symbol WHERE Ticker_symbol IN ('NEWCO', 'ZZZ')").toInt(), 1);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM main.sqlite_master WHERE name IN "
                              "('Scratch2', 'Scratch_a', 'ScratchView')").toInt(), 3);
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Portfolio").toInt() > 0, true);
}

// Should a statement still leave a transaction open by a way the check cannot see
// (here a function of the connection that opens one as the statement runs), the
// window rolls it back and says so.
TEST_F(SqlWindow, ATransactionAStatementLeavesOpenIsRolledBackAndSaid)
{
    const auto openTransaction = [](sqlite3_context* ctx, int, sqlite3_value**) {
        sqlite3* h = sqlite3_context_db_handle(ctx);
        if (sqlite3_get_autocommit(h)) sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_result_int(ctx, 7);
    };
    sqlite3_create_function(rk::gDB->raw().getHandle(), "open_transaction", 0, SQLITE_UTF8, nullptr, openTransaction,
                            nullptr, nullptr);
    const double before = rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble();
    w->txtSQL->setPlainText("UPDATE Watch SET Current_price = open_transaction() WHERE Ticker_symbol = 'IBM'");
    {
        testsupport::ScriptedPrompter p;
        p.expect("The statement left a transaction open");
        w->Command1->click();
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_TRUE(p.shown[0].contains("It was rolled back: nothing the statement changed was kept."));
    }
    EXPECT_FALSE(rk::gDB->inTransaction());
    EXPECT_EQ(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), before);
    auto other = plat::Database::open(install.dbPath());
    EXPECT_EQ(other->execute("UPDATE Watch SET Watch_high = 500 WHERE Ticker_symbol = 'MSFT'"), 1);

    // The same when the statement fails after opening it.
    w->txtSQL->setPlainText("UPDATE Watch SET Current_price = open_transaction() WHERE Ticker_symbol = 'IBM' "
                            "AND Ticker_symbol = (SELECT Ticker_symbol FROM Nowhere)");
    testsupport::ScriptedPrompter p;
    p.expect("3000 - no such table: Nowhere");
    w->Command1->click();
    EXPECT_FALSE(rk::gDB->inTransaction());
}

TEST_F(SqlWindow, RunQueryListsAtMostTenThousandRowsAndSaysHowManyItGave)
{
    struct Case {
        int rows;
        QString line;   // the line after the rows
    };
    const Case cases[] = {
        {10000, ""},
        {10001, "The query gave 10,001 rows; the first 10,000 are listed.\n"},
        {50000, "The query gave 50,000 rows; the first 10,000 are listed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const QString sql = QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "SELECT i, 'row ' || i FROM n")
                                .arg(c.rows);
        w->txtSQL->setPlainText(sql);
        testsupport::ScriptedPrompter p;
        runQuery();
        QString expected = sql + "\n\n";
        for (int i = 1; i <= 10000; ++i) expected += QString(" | %1 | row %1\n").arg(i);
        EXPECT_TRUE(text() == expected + c.line) << text().right(200).toStdString();
        EXPECT_TRUE(p.shown.isEmpty());
        w->cmdClear->click();
    }
}

// A query that reads for a long time (many rows, or one long step of the engine)
// leaves the window live: the other buttons wait, and Close stops the reading and
// closes the window.
TEST_F(SqlWindow, TheWindowAnswersWhileItReadsAndCloseStopsTheReading)
{
    const QString endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) ";
    for (const QString select : {QString("SELECT i FROM n"), QString("SELECT count(*) FROM n")}) {
        SCOPED_TRACE(select.toStdString());
        w->txtSQL->setPlainText(endless + select);
        bool answered = false, othersWait = false;
        QPointer<rk::frmSQL> window(w);
        testsupport::ScriptedPrompter p;
        w->cmdRun->click();
        // Runs after everything the click left to do: the reading goes on meanwhile.
        QTimer::singleShot(0, w, [&] {
            answered = w->reading();
            othersWait = !w->cmdRun->isEnabled() && !w->Command1->isEnabled() && !w->cmdReset->isEnabled() &&
                         !w->cmdClear->isEnabled() && w->txtSQL->isReadOnly() && w->cmdClose->isEnabled();
            w->cmdClose->click();
        });
        ASSERT_TRUE(testsupport::waitFor([&] { return window.isNull(); }));
        EXPECT_TRUE(answered);
        EXPECT_TRUE(othersWait);
        EXPECT_TRUE(p.shown.isEmpty());
        EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Watch").toInt(), 11);
        w = plat::Forms::loadAs<rk::frmSQL>("frmSQL");
        ASSERT_NE(w, nullptr);
    }
}

TEST_F(SqlWindow, RefusesWhileAJobShowsItsStatusOrAPollRuns)
{
    const QString sql = "UPDATE Watch SET Current_price = 5 WHERE Ticker_symbol = 'IBM'";
    auto tryAll = [&] {
        for (QPushButton* b : {w->cmdRun, w->Command1, w->cmdReset}) {
            SCOPED_TRACE(b->objectName().toStdString());
            w->txtSQL->setPlainText(sql);
            testsupport::ScriptedPrompter p;
            p.expect("Try again when it has finished.");
            b->click();
            EXPECT_EQ(text(), sql) << "nothing appended";
        }
    };
    m->setPanelText(2, "Downloading . . .");
    tryAll();
    m->setPanelText(2, "");

    PollingComponent component;
    rk::QuoteRefresher = plat::ComObject(&component);
    bool ranInPoll = false;
    component.onPoll = [&] {
        ranInPoll = m->refreshRunning();
        tryAll();
    };
    m->RefreshAllQuotes(true);
    EXPECT_TRUE(ranInPoll);
    EXPECT_FALSE(ended);
    EXPECT_NE(get("General", "Version"), "");
    EXPECT_NE(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 5.0);
}

// The refusal names what runs, by the kind of each running job, each name once.
TEST_F(SqlWindow, TheRefusalNamesTheJobThatRuns)
{
    using K = rk::JobKind;
    struct Case {
        std::vector<K> jobs;
        QString box;
    };
    const QString again = "  Try again when it has finished.";
    const Case cases[] = {
        {{K::Poll}, "A quote update is running." + again},
        {{K::Download}, "A download or a load of quotes or symbols is running." + again},
        {{K::ConfigUpdate}, "The configuration update is running." + again},
        {{K::Maintenance}, "A compact or repair of the database is running." + again},
        {{K::Analysis}, "The Find the Swellix analysis is running." + again},
        {{K::Purge}, "The history purge is running." + again},
        {{K::Transfer}, "An import or export of the Imports & Exports window is running." + again},
        {{K::Poll, K::Purge}, "A quote update and the history purge are running.  Try again when they have finished."},
        {{K::Purge, K::Poll, K::Poll, K::Analysis},
         "The history purge, a quote update and the Find the Swellix analysis are running.  "
         "Try again when they have finished."},
    };
    const QString sql = "UPDATE Watch SET Current_price = 5 WHERE Ticker_symbol = 'IBM'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        std::vector<std::unique_ptr<rk::RunningJob>> running;
        for (K kind : c.jobs) running.push_back(std::make_unique<rk::RunningJob>(kind));
        w->txtSQL->setPlainText(sql);
        testsupport::ScriptedPrompter p;
        p.expect(c.box);
        w->Command1->click();
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_EQ(p.shown[0], "Ravenmark|" + c.box);
    }
    // Only the status bar shows a job: its text is named.
    m->setPanelText(2, "Downloading . . .");
    {
        testsupport::ScriptedPrompter p;
        p.expect("A job is running; the status bar shows \"Downloading . . .\".  Try again when it has finished.");
        w->cmdRun->click();
    }
    m->setPanelText(2, "");
    EXPECT_NE(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 5.0);
}

namespace {
// The user at the import's file chooser: `meanwhile` runs while it is open.
class AtTheFileChooser : public testsupport::ScriptedPrompter {
public:
    std::function<void()> meanwhile;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override
    {
        if (meanwhile) meanwhile();
        return ScriptedPrompter::openFileName(title, dir, filter);
    }
};
} // namespace

// While the Imports & Exports window asks for the file of its import, the window is
// refused by the name of that run.
TEST_F(SqlWindow, WhileTheImportAsksForItsFileTheRefusalNamesTheImport)
{
    auto* f = plat::Forms::loadAs<rk::frmImportExport>("frmImportExport");
    ASSERT_NE(f, nullptr);
    f->show();
    f->lstOrder->addItems({"Symbol", "Date", "Close"});
    AtTheFileChooser p;
    // The refusal shows while the chooser is open; the chooser is then cancelled.
    p.expect("An import or export of the Imports & Exports window is running.  Try again when it has finished.");
    p.expectFile(QString());
    bool asked = false;
    p.meanwhile = [&] {
        asked = true;
        w->txtSQL->setPlainText("UPDATE Watch SET Current_price = 5 WHERE Ticker_symbol = 'IBM'");
        w->Command1->click();
    };
    f->cmdRun->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(rk::AnyJobRunning());
    plat::Forms::unload(f);
}

TEST_F(SqlWindow, ResetDeletesBothBranchesAndEndsTheProgram)
{
    struct Case {
        const char* name;
        bool glimmerbay;   // a "Glimmerbay" branch exists too
    };
    for (const Case c : {Case{"both branches", true}, Case{"only Ravenmark", false}}) {
        SCOPED_TRACE(c.name);
        if (c.glimmerbay) set("Config", "RealtimeSymbols", "IBM,", "Glimmerbay");
        set("Config", "RealtimeSymbols", "MSFT,");
        ASSERT_TRUE(QFileInfo::exists(plat::Settings::fileFor("Ravenmark")));
        ended = false;
        {
            testsupport::ScriptedPrompter p;
            p.expect("Resetting your system will cause your configuration to revert to its default values.", plat::vbNo);
            w->cmdReset->click();
            EXPECT_EQ(p.styles, QList<int>({plat::vbQuestion | plat::vbYesNo}));
        }
        EXPECT_FALSE(ended);
        EXPECT_EQ(get("Config", "RealtimeSymbols"), "MSFT,");
        {
            testsupport::ScriptedPrompter p;
            p.expect("Continue?", plat::vbYes).expect("Reset completed. Exiting Ravenmark");
            w->cmdReset->click();
            EXPECT_EQ(p.titles, QStringList({"Ravenmark", "Ravenmark"}));
            EXPECT_EQ(p.styles.last(), plat::vbOKOnly);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(endCode, 0);
        EXPECT_FALSE(rk::gDB->isOpen());
        // Nothing of either branch is left, and no shutdown step wrote one again.
        EXPECT_FALSE(QFileInfo::exists(plat::Settings::fileFor("Ravenmark")));
        EXPECT_FALSE(QFileInfo::exists(plat::Settings::fileFor("Glimmerbay")));
        EXPECT_EQ(plat::Settings::chooseAppName(), "Ravenmark");
        EXPECT_EQ(get("General", "Version"), "") << "the next start is a first start";
        rk::gDB = plat::Database::open(install.dbPath());
    }
}

TEST_F(SqlWindow, F11InTheSymbolBoxShowsTheWindowModally)
{
    plat::Forms::unload(w);
    bool modal = false;
    QString caption;
    auto* t = new QTimer(qApp);
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, t, [&, t] {
        plat::Form* f = plat::Forms::find("frmSQL");
        if (!f || !f->isVisible()) return;
        t->stop();
        t->deleteLater();
        modal = f->isModal() || QApplication::activeModalWidget() == f;
        caption = f->windowTitle();
        f->findChild<QPushButton*>("cmdClose")->click();
    });
    t->start();
    m->txtSymbol->setFocus();
    QTest::keyClick(m->txtSymbol, Qt::Key_F11);
    EXPECT_TRUE(modal);
    EXPECT_EQ(caption, "SQL Utility / Registry Reset");
    EXPECT_EQ(plat::Forms::find("frmSQL"), nullptr) << "Close unloads the window";
}

TEST_F(SqlWindow, ButtonsShowTheirWholeCaptionsSideBySide)
{
    w->show();
    const QList<QPushButton*> buttons = {w->cmdRun, w->Command1, w->cmdReset, w->cmdClear, w->cmdClose};
    QStringList captions;
    for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        captions << b->text();
        EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_TRUE(w->rect().contains(b->geometry()));
        EXPECT_FALSE(b->geometry().intersects(w->txtSQL->geometry()));
        for (QPushButton* other : buttons)
            if (other != b) EXPECT_FALSE(b->geometry().intersects(other->geometry()));
    }
    EXPECT_EQ(captions, QStringList({"Run Query", "Execute", "Reset Registry", "Clear Window", "Close"}));
}

#include "test_sql_window.moc"
