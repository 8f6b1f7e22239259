// The SQL window: queries listed in the box with " | ", action statements, the
// engine's errors as number and text, the refusal while a poll or a job runs, and
// the reset of every setting that ends the program.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/frmSQL.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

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
    w->cmdRun->click();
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
        w->cmdRun->click();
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
        w->cmdRun->click();
        w->cmdRun->click();
    }
    EXPECT_EQ(text(), sql + "\n\n | IBM\n\n\n");
    w->show();
    w->activateWindow();
    w->cmdClear->click();
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(testsupport::waitFor([&] { return w->txtSQL->hasFocus(); }));
    w->txtSQL->setPlainText(sql);
    testsupport::ScriptedPrompter p;
    w->cmdRun->click();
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
