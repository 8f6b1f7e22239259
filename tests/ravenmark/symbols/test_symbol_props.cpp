// Symbol Properties: opening on the right ticker, tab and purchase; Apply's checks and
// its all-or-nothing save; the watch add and removal; deletes; the Positions tab.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/symbols/fncSymbolProps.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include <functional>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTableWidget>

using rk::frmWatchProperties;
using rk::WatchPropertiesContext;
using testsupport::ScriptedPrompter;

namespace rktest {
namespace {

// Fixture for the Symbol Properties tests. It adds a text snapshot of every table the window
// writes, used to prove that nothing was written; a helper that opens the window from a full
// context; and a lookup of a purchase's rowid.
class SymbolProps : public WatchProgram {
protected:
    // Every row of the tables the window writes, with each value's type, and the realtime list.
    QString snapshot()
    {
        // One block per table: its name on a line, then one line per row. Two snapshots compare
        // equal only if every row, value and storage type matches.
        QString out;
        // Rows are ordered by rowid, so the same rows always print in the same order. A delete
        // followed by a re-insert would also show, because the rowid changes.
        for (const char* table : {"Symbol", "Watch", "Portfolio", "Detail", "WatchHistory"}) {
            auto rs = rk::gDB->openRecordset(QString("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table),
                                             plat::RecordsetType::Snapshot);
            out += QString(table) + "\n";
            for (; !rs->eof(); rs->moveNext()) {
                for (int c = 0; c < rs->fieldCount(); ++c)
                    out += QString("%1:%2|").arg(rs->field(c).typeName() ? rs->field(c).typeName() : "null",
                                                 rs->field(c).toString());
                out += "\n";
            }
        }
        // The realtime list lives in the settings rather than in a table. It is appended so that a
        // change to the list also breaks equality.
        return out + "RT=" + get("Config", "RealtimeSymbols");
    }
    // Opens the window on a ticker, with tab 0 and no particular purchase unless given. EXPECT_NE
    // is used instead of ASSERT_NE because gtest's ASSERT macros return void and cannot be used in
    // a function that returns a pointer.
    frmWatchProperties* open(const QString& ticker, int tab = 0, qint64 rowid = 0)
    {
        WatchPropertiesContext c;
        c.ticker = ticker;
        c.tab = tab;
        c.purchaseRowId = rowid;
        auto* w = rk::ShowWatchProperties(c);
        EXPECT_NE(w, nullptr);
        return w;
    }
    qint64 rowidOf(const QString& ticker, const QString& date)
    {
        // The date must be written in the stored ISO form, for example "2026-01-05", not in the
        // form the window displays.
        return rk::gDB->scalar("SELECT rowid FROM Portfolio WHERE Ticker_symbol = ? AND Purchase_date = ?",
                               {ticker, date})
            .toLongLong();
    }
};

// ---- Opening -----------------------------------------------------------------------------

TEST_F(SymbolProps, SymbolBoxFindsTheTickerWhateverItsCase)
{
    start();
    // Lower case on purpose: the lookup must match "IBM" whatever the case of the typed text.
    m->txtSymbol->setText("ibm");
    m->cmdOK_Click();
    auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The window shows the ticker as it is stored, not as it was typed.
    EXPECT_EQ(w->txtSymbol->text(), "IBM");
    // A known ticker is locked in its box. In new-symbol mode the box stays editable, as the next
    // test shows.
    EXPECT_FALSE(w->txtSymbol->isEnabled());
    EXPECT_EQ(w->lblSymbol->text(), "Symbol");
    EXPECT_EQ(w->helpContextId(), 8000);
    EXPECT_EQ(w->txtCompanyName->text(), "International Business Machines");
    EXPECT_EQ(w->cmbMarket->currentText(), "NYSE");
    EXPECT_EQ(w->cmbIndex->currentText(), "NONE");
    EXPECT_EQ(w->windowTitle(), "Symbol Properties - IBM");
    EXPECT_EQ(w->cmdWatch->text(), "Remove from Ravenmark");
    EXPECT_EQ(w->lblAlertStatus->text(), "IBM is currently in Ravenmark and Alerts are enabled.");
    EXPECT_EQ(w->SSTab1->currentIndex(), 0);
    // IBM has two purchases in the fixture data. Without a purchase in the context, the window
    // starts on the first of them.
    EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 2");
    EXPECT_EQ(w->fraSummary->title(), "Summary for IBM");
}

// A database error while the user works (here another program has taken a table
// away) is shown in a box and the program goes on: once the table is back, the same
// key opens the window. A window whose load failed is not left half loaded.
TEST_F(SymbolProps, ADatabaseErrorIsShownAndTheSameKeyWorksOnceTheTableIsBack)
{
    start();
    // One case breaks the symbol box's own lookup, the other the window's load. The second checks
    // that a window whose load threw is not left behind.
    struct Case { const char* table; const char* where; };
    const Case cases[] = {
        {"Symbol", "the symbol box's own read"},
        {"Portfolio", "the window's load, reading the positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // A second connection to the same database file takes the table away outside the program's
        // own connection.
        auto other = plat::Database::open(install.dbPath());
        other->execute(QString("ALTER TABLE %1 RENAME TO Away").arg(c.table));
        m->txtSymbol->setText("IBM");
        m->txtSymbol->setFocus();
        {
            ScriptedPrompter p;
            // The expected box carries the error code and the database's own text, naming the
            // missing table.
            p.expect(QString("Database error 3000: no such table: %1").arg(c.table));
            QTest::keyClick(m->txtSymbol, Qt::Key_Return);
            // The box may appear only after the key event has been handled, so the test waits for
            // it instead of checking at once.
            ASSERT_TRUE(testsupport::waitFor([&] { return p.shown.size() == 1; }));
        }
        // No window may remain after a failed load, not even a hidden one.
        EXPECT_EQ(plat::Forms::find("frmWatchProperties"), nullptr);
        EXPECT_TRUE(m->isVisible());

        // The table is restored under its old name. The same Return key must then open the window
        // normally.
        other->execute(QString("ALTER TABLE Away RENAME TO %1").arg(c.table));
        ScriptedPrompter p;
        m->txtSymbol->setFocus();
        QTest::keyClick(m->txtSymbol, Qt::Key_Return);
        auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), "Symbol Properties - IBM");
        EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 2");
        // The window is unloaded so that the next case starts without it.
        plat::Forms::unload(w);
    }
}

TEST_F(SymbolProps, UnknownTickerAsksAndOpensInNewSymbolMode)
{
    start();
    {
        ScriptedPrompter p;
        // Answering No leaves no window. The typed "qqq" stays in the box for the second attempt
        // below.
        p.expect("Symbol not found.  Would you like to add it?", plat::vbNo);
        m->txtSymbol->setText("qqq");
        m->cmdOK_Click();
        EXPECT_EQ(plat::Forms::find("frmWatchProperties"), nullptr);
    }
    ScriptedPrompter p;
    p.expect("Symbol not found.  Would you like to add it?", plat::vbYes);
    // The box still holds "qqq" from the block above, so the same question comes again; this time
    // the answer is Yes.
    m->cmdOK_Click();
    auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isNewRecord());
    // The new ticker is upper-cased, as known tickers are.
    EXPECT_EQ(w->txtSymbol->text(), "QQQ");
    EXPECT_TRUE(w->txtSymbol->isEnabled());
    EXPECT_EQ(w->lblSymbol->text(), "Enter symbol");
    // The help context differs between new-symbol mode and an existing ticker (8000 in the first
    // test).
    EXPECT_EQ(w->helpContextId(), 7000);
    EXPECT_EQ(w->cmbIndex->currentText(), "NONE");
    EXPECT_EQ(w->lblAlertStatus->text(), "QQQ is currently NOT in Ravenmark.");
    EXPECT_EQ(w->cmdWatch->text(), "Add to Ravenmark");
    // A new symbol starts with the texts the window uses for "no alert": 999 for high and 0 for
    // low.
    EXPECT_EQ(w->txtWatchPriceHigh->text(), "999");
    EXPECT_EQ(w->txtWatchPriceLow->text(), "0");
    EXPECT_FALSE(w->fraAlerts->isEnabled());
    EXPECT_EQ(w->windowTitle(), "Symbol Properties - QQQ");
}

TEST_F(SymbolProps, ContextGivesTickerTabAndPurchase)
{
    start();
    // IBM's older purchase, dated 2026-01-05, is placed second: purchases run newest first.
    const qint64 older = rowidOf("IBM", "2026-01-05");
    auto* w = open("ibm", rk::TabPositions, older);
    EXPECT_EQ(w->SSTab1->currentIndex(), 3);
    EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 2 of 2");
    // The stored ISO date is shown as "dd Mon yyyy".
    EXPECT_EQ(w->txtDateOfPurchase->text(), "05 Jan 2026");
    EXPECT_EQ(w->txtNumberOfShares->text(), "10");
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    // On the last purchase, Previous is enabled and Next is not.
    EXPECT_TRUE(w->cmdPrevious->isEnabled());
    EXPECT_FALSE(w->cmdNext->isEnabled());

    // The window is reused for another ticker and tab. The Alerts tab hides Add.
    w = open("MSFT", rk::TabAlerts);
    EXPECT_EQ(w->SSTab1->currentIndex(), 1);
    EXPECT_FALSE(w->cmdAdd->isVisible());
    w = open("MSFT", rk::TabHistory);
    EXPECT_EQ(w->SSTab1->currentIndex(), 2);
    // Add is shown with its plain caption on History, and the help context changes with the tab.
    EXPECT_EQ(w->cmdAdd->text(), "Add");
    EXPECT_EQ(w->helpContextId(), 10000);
}

TEST_F(SymbolProps, ViewModeOfAPopupItemIsConsumedOnlyForTheTabsItNames)
{
    start();
    struct Case { const char* mode; int tab; const char* after; };
    // Alerts, History and Positions pick a tab and clear ViewMode. Symbol maps to tab 0 and is
    // left in place. An unrelated mode such as News also gives tab 0 and is left in place.
    const Case cases[] = {{"Alerts", 1, ""}, {"History", 2, ""}, {"Positions", 3, ""}, {"Symbol", 0, "Symbol"},
                          {"News", 0, "News"}};
    for (const Case& c : cases) {
        rk::ViewMode = c.mode;
        WatchPropertiesContext ctx = rk::ContextFromActiveWindow();
        // ContextFromActiveWindow reads the tab from ViewMode; the ticker is not part of this
        // check.
        EXPECT_EQ(ctx.tab, c.tab) << c.mode;
        EXPECT_EQ(rk::ViewMode, c.after) << c.mode;
    }
}

TEST_F(SymbolProps, GridPopupItemsOpenTheGridTickerOnTheirTab)
{
    start();
    struct Case { void (rk::frmGlimmerbay::*item)(); const char* symbol; int tab; const char* modeAfter; };
    const Case cases[] = {{&rk::frmGlimmerbay::mnuHistory_Click, "MSFT", 2, ""},
                          {&rk::frmGlimmerbay::mnuPositions_Click, "IBM", 3, ""},
                          {&rk::frmGlimmerbay::mnuAlerts_Click, "XYZ", 1, ""},
                          {&rk::frmGlimmerbay::mnuSymbol_Click, "AAA", 0, "Symbol"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        plat::Forms::unload("frmWatchProperties");
        // The ticker must be in the watch grid, in a row after the first two.
        const int row = gridRowOf(c.symbol);
        ASSERT_GT(row, 1);
        rkw->MSFlexGrid1->setCurrentCell(row, 0);
        // The main symbol box is emptied so that the ticker can only come from the grid's current
        // row.
        m->txtSymbol->clear();
        rkw->frame()->setFocus();
        // The watch subwindow is made the active pane, so the popup item treats the grid as its
        // source.
        m->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(rkw->frame()));
        ASSERT_EQ(plat::Forms::activeForm()->name(), "frmRK");
        // Each item is a member function of the main window, called on m the way the grid's popup
        // menu would call it.
        std::invoke(c.item, m);   // not "(m->*c.item)()": g++ 12's vptr check miscompiles that form
        auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->txtSymbol->text(), c.symbol);
        EXPECT_EQ(w->SSTab1->currentIndex(), c.tab);
        // As in the previous test, only the Symbol item leaves its ViewMode behind.
        EXPECT_EQ(rk::ViewMode, c.modeAfter);
        rk::ViewMode.clear();
    }
}

TEST_F(SymbolProps, GridTickerWithoutSymbolRowOpensWithEmptyTickerOnTabZero)
{
    start();
    // An empty ticker opens in new-symbol mode. The requested History tab is dropped for tab 0.
    auto* w = open("", rk::TabHistory);
    EXPECT_TRUE(w->isNewRecord());
    EXPECT_EQ(w->txtSymbol->text(), "");
    EXPECT_EQ(w->SSTab1->currentIndex(), 0);
}

TEST_F(SymbolProps, WatchValuesShownAsTheirNoAlertTexts)
{
    start();
    // MSFT's watch is given a zero high, no volume and Watch_disabled 1.
    rk::gDB->execute("UPDATE Watch SET Watch_high = 0, Watch_volume = NULL, Watch_disabled = 1 WHERE "
                     "Ticker_symbol = 'MSFT'");
    auto* w = open("MSFT");
    // A zero high is shown as 999 and a NULL volume as 999999999, the window's texts for "no
    // alert".
    EXPECT_EQ(w->txtWatchPriceHigh->text(), "999");
    EXPECT_EQ(w->txtVolume->text(), "999999999");
    // The box is unchecked when Watch_disabled is 1. In the remove-watch test below, IBM with
    // alerts enabled has it checked.
    EXPECT_FALSE(w->chkDisabled->isChecked());
    // While alerts are off, the alert fields are read-only.
    EXPECT_FALSE(w->txtWatchPriceHigh->isEnabled());
    EXPECT_FALSE(w->txtVolume->isEnabled());
    EXPECT_EQ(w->lblAlertStatus->text(), "MSFT is currently in Ravenmark but Alerts are NOT enabled.");
}

// Toolbar "Symbol Properties" and Edit > Symbols take the ticker of the window the user
// is in: the main window while its symbol box has the keyboard, even with the watch
// window open inside it; the watch grid's row while the focus is in the watch window.
TEST_F(SymbolProps, ToolbarAndEditSymbolsTakeTheSymbolBoxWhileItHasTheFocus)
{
    start();
    struct Case {
        const char* name;
        // True: toolbar button 4; false: the Edit > Symbols menu item.
        bool toolbar;       // else Edit > Symbols
        const char* box;    // the main symbol box's text
        bool boxFocused;    // else the watch grid has the focus
        const char* ticker; // the window's ticker afterwards
        bool newSymbol;
    };
    // "toolbar empties the box": the box holds "ibm" and has the focus, yet the toolbar opens an
    // empty new symbol. The menu instead takes "ibm" and finds IBM.
    const Case cases[] = {
        {"menu, known ticker in the box", false, "ibm", true, "IBM", false},
        {"menu, unknown ticker in the box", false, "qqq", true, "QQQ", true},
        {"toolbar empties the box", true, "ibm", true, "", true},
        {"toolbar from the grid", true, "ibm", false, "MSFT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Forms::unload("frmWatchProperties");
        // The main window must be active, so that keyboard focus can really move between its
        // widgets.
        m->activateWindow();
        ASSERT_TRUE(testsupport::waitForActive(m));
        m->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(rkw->frame()));
        // The grid's current row is MSFT, so the grid case expects MSFT and the box's "ibm" is
        // ignored.
        rkw->MSFlexGrid1->setCurrentCell(gridRowOf("MSFT"), 0);
        m->txtSymbol->setText(c.box);
        QWidget* focus = c.boxFocused ? static_cast<QWidget*>(m->txtSymbol) : rkw->MSFlexGrid1;
        // setFocus is retried until the widget really has the focus; a single call can be lost
        // while the window is still activating.
        ASSERT_TRUE(testsupport::waitFor([&] {
            focus->setFocus();
            return QApplication::focusWidget() == focus;
        }));
        // In every case the watch pane is the active form. Only the keyboard focus decides between
        // the box and the grid.
        ASSERT_EQ(plat::Forms::activeForm()->name(), "frmRK");   // the watch window is the active pane
        if (c.toolbar) m->Toolbar1_ButtonClick(4);
        else m->mnuSymbolMaintenance->trigger();
        auto* w = plat::Forms::findAs<frmWatchProperties>("frmWatchProperties");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->txtSymbol->text(), c.ticker);
        EXPECT_EQ(w->isNewRecord(), c.newSymbol);
    }
}

// ---- The realtime box -----------------------------------------------------------------------

TEST_F(SymbolProps, RealtimeBoxFollowsTheListAndTheMarket)
{
    start();
    set("Config", "RealtimeSymbols", "3,IBM,MSFT,A.BHP,");
    struct Case { const char* ticker; bool checked; bool enabledOnAlerts; };
    // Checked follows membership in the list. Enabled does not: XYZ is not listed but can be
    // switched on, while S.SYS, FUNDX, VOD.L and ABC.TO cannot.
    const Case cases[] = {{"MSFT", true, true},  {"IBM", true, true},     {"XYZ", false, true},
                          {"S.SYS", false, false}, {"FUNDX", false, false}, {"VOD.L", false, false},
                          {"ABC.TO", false, false}, {"A.BHP", true, true}};
    for (const Case& c : cases) {
        auto* w = open(c.ticker, rk::TabAlerts);
        EXPECT_EQ(w->chkRealtime->isChecked(), c.checked) << c.ticker;
        EXPECT_EQ(w->chkRealtime->isEnabled(), c.enabledOnAlerts) << c.ticker;
    }
    // MS is not MSFT.
    rk::gDB->execute("INSERT INTO Symbol VALUES ('MS', 'Ms', 'NYSE', 'NONE')");
    // Entries must match whole: MS is not found inside MSFT.
    EXPECT_FALSE(open("MS")->chkRealtime->isChecked());
}

TEST_F(SymbolProps, MissingRealtimeListIsWrittenEmptyOnLoad)
{
    start();
    set("Config", "RealtimeSymbols", "");
    open("IBM");
    // On load, a missing list is replaced by an empty one, written as count zero: "0,".
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
}

TEST_F(SymbolProps, RealtimeForAnUnwatchedTickerIsRefused)
{
    start();
    // NEW1 has a Symbol row but no Watch row.
    rk::gDB->execute("INSERT INTO Symbol VALUES ('NEW1', 'New one', 'NYSE', 'NONE')");
    auto* w = open("NEW1", rk::TabAlerts);
    ScriptedPrompter p;
    p.expect("You must press the Add to Ravenmark button above before enabling Realtime quotes.");
    // Checking the box on a ticker without a watch shows the message and unchecks the box again.
    w->chkRealtime->setChecked(true);
    EXPECT_FALSE(w->chkRealtime->isChecked());
}

// ---- Apply -----------------------------------------------------------------------------------

TEST_F(SymbolProps, RefusedApplyLeavesEveryRowAsItWas)
{
    start();
    set("Config", "RealtimeSymbols", "1,MSFT,");
    struct Case {
        const char* name;
        int tab;
        std::function<void(frmWatchProperties*)> edit;
        const char* message;
    };
    // Each case makes one field invalid. It gives the expected message, part of whose text is
    // enough, and the tab Apply should switch to. Equal high and low prices are refused: high must
    // be strictly greater.
    const std::vector<Case> cases = {
        {"empty portfolio", 3, [](auto* w) { w->cmbPortfolio->setEditText(""); }, "You must select a Portfolio."},
        {"zero shares", 3, [](auto* w) { w->txtNumberOfShares->setText("0"); },
         "Number of shares must be greater than zero."},
        {"empty shares", 3, [](auto* w) { w->txtNumberOfShares->setText(""); },
         "Number of shares must be greater than zero."},
        {"shares not a number", 3, [](auto* w) { w->txtNumberOfShares->setText("12abc"); }, "Must be numeric."},
        {"buy price zero", 3, [](auto* w) { w->txtBuyPrice->setText("0"); }, "Buy price must be greater than zero."},
        {"commission text", 3, [](auto* w) { w->txtCommission->setText("N/A"); }, "Must be numeric."},
        {"bad date", 3, [](auto* w) { w->txtDateOfPurchase->setText("13/45/00"); }, "Must be a valid date."},
        {"time without a day", 3, [](auto* w) { w->txtDateOfPurchase->setText("5:00"); }, "Must be a valid date."},
        {"no market", 0, [](auto* w) { w->cmbMarket->setCurrentIndex(-1); }, "You must choose a Market."},
        {"asx rule", 0, [](auto* w) { w->cmbMarket->setCurrentText("ASX"); }, "ASX symbols must be prefixed"},
        {"london rule", 0, [](auto* w) { w->cmbMarket->setCurrentText("LONDON"); }, "London symbols must have"},
        {"high empty", 1, [](auto* w) { w->txtWatchPriceHigh->setText(""); }, "Must be numeric."},
        {"volume text", 1, [](auto* w) { w->txtVolume->setText("lots"); }, "Must be numeric."},
        {"low above high", 1,
         [](auto* w) {
             w->txtWatchPriceHigh->setText("5");
             w->txtWatchPriceLow->setText("5");
         },
         "High watch price must be greater than low watch price."},
    };
    // Taken once. Every refused Apply must leave the database and the list exactly as this.
    const QString before = snapshot();
    for (const Case& c : cases) {
        // A fresh open for each case, so edits from one case do not carry into the next.
        auto* w = open("IBM");
        // Touch everything Apply would store, so a partial write would show.
        w->txtCompanyName->setText("Changed name");
        w->txtWatchPriceLow->setText("1");
        {
            // The signal blocker checks the realtime box without running its toggle handling; only
            // Apply could then store it.
            QSignalBlocker b(w->chkRealtime);
            w->chkRealtime->setChecked(true);
        }
        w->txtCommission->setText("7");
        w->chkEmail->setChecked(!w->chkEmail->isChecked());
        c.edit(w);
        ScriptedPrompter p;
        p.expect(c.message);
        // Apply reports the refusal by returning false after its message.
        EXPECT_FALSE(w->Apply()) << c.name;
        // Apply switches to the tab of the refused field. For example, an alerts field gives tab 1
        // even if the user was elsewhere.
        EXPECT_EQ(w->SSTab1->currentIndex(), c.tab) << c.name;
        // Company name, low price, realtime, commission and email were all edited, and none of
        // them may reach the database.
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

TEST_F(SymbolProps, AcceptedApplyWritesTheAlertColumnsAndTheRealtimeList)
{
    start();
    set("Config", "RealtimeSymbols", "0,");
    auto* w = open("IBM", rk::TabAlerts);
    w->txtWatchPriceLow->setText("11");
    // A high of 0 means no high alert. It is stored as 999 and the box is rewritten to 999.
    w->txtWatchPriceHigh->setText("0");
    w->txtVolume->setText("5000");
    w->chkRealtime->setChecked(true);
    w->txtCompanyName->setText("IBM Corp");
    // The quote columns are captured so the test can show that Apply writes only the alert columns
    // of the Watch row.
    const QString quoteBefore = rk::gDB->scalar(
        "SELECT Current_price || '/' || Price_change || '/' || Date_time FROM Watch WHERE Ticker_symbol='IBM'").toString();
    ASSERT_TRUE(w->Apply());
    auto rs = rk::gDB->openRecordset(
        "SELECT Watch_low, Watch_high, Watch_volume, Watch_disabled FROM Watch WHERE Ticker_symbol = 'IBM'");
    EXPECT_EQ(rs->field(0).toDouble(), 11);
    EXPECT_EQ(rs->field(1).toDouble(), 999);
    EXPECT_EQ(rs->field(2).toDouble(), 5000);
    EXPECT_EQ(rs->field(3).toInt(), 0);
    EXPECT_EQ(w->txtWatchPriceHigh->text(), "999");
    EXPECT_EQ(rk::gDB->scalar("SELECT Current_price || '/' || Price_change || '/' || Date_time FROM Watch WHERE "
                              "Ticker_symbol='IBM'").toString(), quoteBefore);
    // The company name edit on another tab is saved by the same Apply.
    EXPECT_EQ(rk::gDB->scalar("SELECT Ticker_company FROM Symbol WHERE Ticker_symbol='IBM'").toString(), "IBM Corp");
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,IBM,");
    // Again: nothing more.
    ASSERT_TRUE(w->Apply());
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,IBM,");
    // The watch grid shows the new low price.
    EXPECT_TRUE(w->isVisible());
    // Cleared: dropped from the list.
    w->chkRealtime->setChecked(false);
    ASSERT_TRUE(w->Apply());
    // Unchecking removes IBM, and the count goes back to zero.
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
}

TEST_F(SymbolProps, EmailFlagIsWrittenByApplyOnlyWhenItsBoxChanged)
{
    start();
    auto email = [] {
        return rk::gDB->scalar("SELECT COALESCE(Email, 'null') FROM Watch WHERE Ticker_symbol = 'IBM'").toString();
    };
    auto* w = open("IBM", rk::TabAlerts);
    // The email box exists but is hidden in the window.
    EXPECT_FALSE(w->chkEmail->isVisibleTo(w));
    const bool was = w->chkEmail->isChecked();
    // Unchanged box: a value written meanwhile by someone else stays.
    rk::gDB->execute("UPDATE Watch SET Email = 7 WHERE Ticker_symbol = 'IBM'");
    ASSERT_TRUE(w->Apply());
    // Apply with the box untouched keeps the other writer's 7 instead of writing the loaded value
    // back.
    EXPECT_EQ(email(), "7");
    // Changed box: its value, and the address kept with it.
    w->chkEmail->setChecked(!was);
    w->txtEmail->setText("me@example.invalid");
    // Toggling the box writes nothing by itself; only Apply saves.
    EXPECT_EQ(email(), "7") << "nothing before Apply";
    ASSERT_TRUE(w->Apply());
    EXPECT_EQ(email(), was ? "0" : "1");
    // Along with the flag, Apply saves the typed address into the settings under
    // General/EmailAddr.
    EXPECT_EQ(get("General", "EmailAddr"), "me@example.invalid");
    // Back again, and reopening shows what was saved.
    w->chkEmail->setChecked(was);
    ASSERT_TRUE(w->Apply());
    EXPECT_EQ(email(), was ? "1" : "0");
    auto* again = open("IBM", rk::TabAlerts);
    // The reused window, reloaded, shows the flag as last saved.
    EXPECT_EQ(again->chkEmail->isChecked(), was);
}

TEST_F(SymbolProps, OkAfterARefusedApplyKeepsTheWindowAndTheInput)
{
    start();
    auto* w = open("IBM", rk::TabAlerts);
    w->txtWatchPriceHigh->setText("5");
    w->txtWatchPriceLow->setText("8");
    {
        ScriptedPrompter p;
        p.expect("High watch price must be greater than low watch price.");
        // OK runs the same checks as Apply and shows the same refusal.
        w->cmdOK->click();
    }
    // After the refusal the window is still open, with what the user typed kept for correction.
    EXPECT_EQ(plat::Forms::find("frmWatchProperties"), w);
    EXPECT_EQ(w->txtWatchPriceHigh->text(), "5");
    EXPECT_EQ(w->txtWatchPriceLow->text(), "8");
    w->txtWatchPriceHigh->setText("10");
    // Now that high 10 is above low 8, OK saves and closes the window.
    w->cmdOK->click();
    EXPECT_EQ(plat::Forms::find("frmWatchProperties"), nullptr);
    EXPECT_EQ(rk::gDB->scalar("SELECT Watch_low FROM Watch WHERE Ticker_symbol='IBM'").toDouble(), 8);
}

TEST_F(SymbolProps, NewSymbolIsSavedWithItsMarketAndNoWatch)
{
    start();
    auto* w = open("IBM");
    // The window is cleared in place for a new symbol: no title ticker, no status, no market and
    // no purchase in edit.
    w->ClearForNewSymbol();
    EXPECT_EQ(w->windowTitle(), "Symbol Properties");
    EXPECT_EQ(w->lblAlertStatus->text(), "");
    EXPECT_EQ(w->cmbMarket->currentIndex(), -1);
    EXPECT_FALSE(w->purchaseInEdit());
    // Typed in lower case, it is stored as VOD2.L. A ticker ending in .L is accepted with LONDON,
    // while IBM with LONDON was refused in the Apply checks.
    w->txtSymbol->setText("vod2.l");
    w->txtCompanyName->setText("Vod Two");
    w->cmbMarket->setCurrentText("LONDON");
    // IBM's purchases, captured before the save, so the test can show that the purchase shown
    // before the clear was left untouched.
    const QString ibmRows = rk::gDB->scalar("SELECT group_concat(Ticker_symbol || Purchase_shares) FROM Portfolio "
                                            "WHERE Ticker_symbol = 'IBM'").toString();
    ASSERT_TRUE(w->Apply());
    EXPECT_EQ(rk::gDB->scalar("SELECT Market_symbol FROM Symbol WHERE Ticker_symbol = 'VOD2.L'").toString(), "LONDON");
    // Saving a new symbol creates its Symbol row only; no watch is added.
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = 'VOD2.L'").toInt(), 0);
    // The purchase shown before the clear was not carried over to the new ticker.
    EXPECT_EQ(rk::gDB->scalar("SELECT group_concat(Ticker_symbol || Purchase_shares) FROM Portfolio "
                              "WHERE Ticker_symbol = 'IBM'").toString(), ibmRows);
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = 'VOD2.L'").toInt(), 0);
}

// Enter presses OK only after the box the user was in ran its leave-box step: a ticker
// typed in new-symbol mode is loaded first, so OK saves that ticker's own rows; a box
// whose check refuses keeps the window open with nothing saved.
TEST_F(SymbolProps, EnterRunsTheLeaveStepOfTheBoxBeforeOk)
{
    start();
    // IBM's index and realtime entry are made different from a new symbol's defaults. If OK saved
    // the qqq form's values under IBM, the snapshot would differ.
    rk::gDB->execute("UPDATE Symbol SET Index_symbol = 'SP500' WHERE Ticker_symbol = 'IBM'");
    set("Config", "RealtimeSymbols", "1,IBM,");
    struct Case {
        const char* name;
        std::function<frmWatchProperties*()> open;
        QLineEdit* frmWatchProperties::*box;
        const char* typed;
        const char* message;   // the leave step's refusal; empty: OK ran and closed the window
    };
    const std::vector<Case> cases = {
        // An unknown ticker with its market chosen, then corrected to a known one.
        {"ticker corrected to a known one",
         [&] {
             WatchPropertiesContext c;
             c.ticker = "qqq";
             // The window stays on the unknown ticker in new-symbol mode, so that the typed
             // correction is what gets checked.
             c.keepUnknownTicker = true;
             auto* w = rk::ShowWatchProperties(c);
             // A market is chosen so that only the ticker decides the outcome.
             w->cmbMarket->setCurrentText("NYSE");
             return w;
         },
         &frmWatchProperties::txtSymbol, "ibm", ""},
        {"ticker left empty", [&] { return open("", rk::TabCompany); }, &frmWatchProperties::txtSymbol, "",
         "You must enter a symbol."},
        {"volume with a fraction", [&] { return open("IBM", rk::TabAlerts); }, &frmWatchProperties::txtVolume, "12.5",
         "Must be an integer."},
    };
    // Every case, whether saved by OK or refused, must leave this snapshot unchanged.
    const QString before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer, because OK deletes the window, and a raw pointer would dangle for the checks
        // after Return.
        QPointer<frmWatchProperties> w = c.open();
        ASSERT_TRUE(w);
        // The window must be active before its boxes can take keyboard focus.
        ASSERT_TRUE(testsupport::waitFor([&] { return plat::Forms::activeForm() == w; }));
        // The box is reached through a member pointer, so one loop covers the ticker and volume
        // boxes.
        QLineEdit* box = w->*c.box;
        ASSERT_TRUE(testsupport::waitFor([&] {
            box->setFocus();
            return QApplication::focusWidget() == box;
        }));
        box->setText(c.typed);
        {
            ScriptedPrompter p;
            // A case with an empty message expects no box at all. The count below checks that
            // exactly one box, or none, was shown.
            if (*c.message) p.expect(c.message);
            QTest::keyClick(box, Qt::Key_Return);
            EXPECT_EQ(p.shown.size(), *c.message ? 1u : 0u);
        }
        // In the corrected-ticker case, OK reloaded IBM's own rows before saving, so it wrote back
        // what was already there.
        EXPECT_EQ(snapshot(), before) << "the other rows and the realtime list stay as they were";
        if (*c.message) {
            EXPECT_TRUE(w && w->isVisible()) << "a refusing check keeps the window open";
            // A refused leave step puts the keyboard back in the box it checked.
            EXPECT_EQ(QApplication::focusWidget(), box);
        } else {
            EXPECT_EQ(plat::Forms::find("frmWatchProperties"), nullptr) << "OK ran";
        }
        // Reset so that a refusal flagged in one case does not affect the next.
        rk::gEditFailed = 0;
    }
}

// A purchase without a readable date (the schema allows a NULL one; the SQL window or an
// import can make either) locks nothing: Apply keeps it as it is, its date box is open
// for a date, and it can be deleted.
TEST_F(SymbolProps, UndatedPurchaseCanBeKeptDatedAndDeleted)
{
    start();
    // NULL is allowed by the schema. "0000-01-01" is stored but cannot be read as a date. Both
    // must behave alike.
    for (const QVariant& stored : {QVariant(), QVariant("0000-01-01")}) {
        SCOPED_TRACE(stored.isNull() ? "NULL" : stored.toString().toStdString());
        // The one box of the case: the delete question at its end.
        ScriptedPrompter p;
        p.expect("Are you sure you want to delete this purchase of International Business Machines from your "
                 "Portfolio?",
                 plat::vbYes);
        // An extra IBM purchase in Income with no usable date, and its new rowid.
        rk::gDB->execute("INSERT INTO Portfolio VALUES ('IBM', ?, 7, 50, 1, 'Income')", {stored});
        const qint64 id = rk::gDB->scalar("SELECT last_insert_rowid()").toLongLong();
        auto dateOf = [&] { return rk::gDB->scalar("SELECT Purchase_date FROM Portfolio WHERE rowid = ?", {id}); };

        // Apply on another tab: saved, and the purchase keeps what it had.
        auto* w = open("IBM", rk::TabAlerts, id);
        EXPECT_EQ(w->txtDateOfPurchase->text(), "");
        // A purchase without a date leaves its date box open, so that a date can be typed in.
        EXPECT_TRUE(w->txtDateOfPurchase->isEnabled());
        w->txtWatchPriceLow->setText("3");
        // Saving an alert change must not refuse, or rewrite, the undated purchase.
        EXPECT_TRUE(w->Apply());
        EXPECT_EQ(rk::gDB->scalar("SELECT Watch_low FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 3);
        EXPECT_EQ(dateOf(), stored);

        // Dated in its box, and stored.
        w = open("IBM", rk::TabPositions, id);
        // "3/4/26" is read month first with the year in the 2000s, and stored as "2026-03-04".
        w->txtDateOfPurchase->setText("3/4/26");
        EXPECT_TRUE(w->Apply());
        EXPECT_EQ(dateOf().toString(), "2026-03-04");
        // Once dated, the date box is locked like any saved purchase's.
        EXPECT_FALSE(w->txtDateOfPurchase->isEnabled());

        // Undated again: deleted without a date.
        rk::gDB->execute("UPDATE Portfolio SET Purchase_date = ? WHERE rowid = ?", {stored, id});
        w = open("IBM", rk::TabPositions, id);
        // IBM's two dated purchases come first, and the undated one is third.
        EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 3 of 3");
        w->cmdDelete->click();
        EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE rowid = ?", {id}).toInt(), 0);
        // After the delete, the window moves back to the first of the two remaining purchases.
        EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 2");
        // A new purchase not dated yet is still nothing to delete: no question.
        w->cmdAdd->click();
        w->cmdDelete->click();
        EXPECT_EQ(p.shown.size(), 1);
    }
}

// ---- Watches and deletes -------------------------------------------------------------------

TEST_F(SymbolProps, RemoveWatchWithPurchasesIsRefusedWithNothingChanged)
{
    start();
    set("Config", "RealtimeSymbols", "1,IBM,");
    auto* w = open("IBM", rk::TabAlerts);
    const QString before = snapshot();
    const QStringList gridBefore = gridColumn0();
    ScriptedPrompter p;
    // The confirmation is answered Yes, and the refusal follows because IBM has purchases.
    p.expect("Are you sure you want to remove IBM from Ravenmark?", plat::vbYes);
    p.expect("The symbol IBM is in your Portfolio.  You must delete the symbol from your Portfolio before deleting "
             "from Ravenmark.");
    w->cmdWatch->click();
    // The refusal comes before any write, so the tables, the realtime list and the grid stay as
    // they were.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(gridColumn0(), gridBefore);
    EXPECT_EQ(w->cmdWatch->text(), "Remove from Ravenmark");
    EXPECT_TRUE(w->chkDisabled->isChecked());
    // The window's alert boxes keep their state too.
    EXPECT_TRUE(w->chkRealtime->isChecked());
}

TEST_F(SymbolProps, RemoveThenAddWatch)
{
    start();
    set("Config", "RealtimeSymbols", "2,XYZ,IBM,");
    auto* w = open("XYZ", rk::TabAlerts);
    {
        ScriptedPrompter p;
        p.expect("Are you sure you want to remove XYZ from Ravenmark?", plat::vbYes);
        w->cmdWatch->click();
    }
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = 'XYZ'").toInt(), 0);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,IBM,");
    EXPECT_EQ(w->cmdWatch->text(), "Add to Ravenmark");
    EXPECT_EQ(w->lblAlertStatus->text(), "XYZ is currently NOT in Ravenmark.");
    // With no watch, the alerts-enabled box can no longer be used.
    EXPECT_FALSE(w->chkDisabled->isEnabled());
    EXPECT_FALSE(gridColumn0().contains("XYZ"));

    // The low typed before adding is carried into the new watch row.
    w->txtWatchPriceLow->setText("2");
    // Adding asks no question.
    w->cmdWatch->click();
    auto rs = rk::gDB->openRecordset("SELECT Watch_low, Watch_high, Watch_volume, Watch_disabled, Date_time, "
                                     "Current_price FROM Watch WHERE Ticker_symbol = 'XYZ'");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(0).toDouble(), 2);
    // The new watch row's other columns get the no-alert values: 999 high, 999999999 volume,
    // alerts disabled, a zero current price, and "2026-12-10" as Date_time.
    EXPECT_EQ(rs->field(1).toDouble(), 999);
    EXPECT_EQ(rs->field(2).toDouble(), 999999999);
    EXPECT_EQ(rs->field(3).toInt(), 1);
    EXPECT_EQ(rs->field(4).toString(), "2026-12-10");
    EXPECT_EQ(rs->field(5).toDouble(), 0);
    EXPECT_EQ(w->cmdWatch->text(), "Remove from Ravenmark");
    // Because the watch starts disabled, the status says alerts are not enabled.
    EXPECT_EQ(w->lblAlertStatus->text(), "XYZ is currently in Ravenmark but Alerts are NOT enabled.");
    EXPECT_TRUE(gridColumn0().contains("XYZ"));
}

TEST_F(SymbolProps, WholeTickerDeleteRemovesEveryRowInOneGo)
{
    start();
    // A history row and a watch-history row, so every table holds IBM data.
    rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', '2026-12-09', 13, 12, 12.5, 12.75, 1000)");
    rk::gDB->execute("INSERT INTO WatchHistory (Ticker_symbol, Date_time) VALUES ('IBM', '2026-12-09 10:00:00')");
    set("Config", "RealtimeSymbols", "2,IBM,MSFT,");
    auto* w = open("IBM");
    ScriptedPrompter p;
    p.expect("The symbol for International Business Machines will be permanently deleted including any Ravenmark, "
             "History and Portfolio information.  Proceed?",
             plat::vbYes);
    w->cmdDelete->click();
    // Checked table by table, so a failure names the table that still holds data.
    for (const char* table : {"Symbol", "Watch", "Portfolio", "Detail", "WatchHistory"})
        EXPECT_EQ(rk::gDB->scalar(QString("SELECT COUNT(*) FROM %1 WHERE Ticker_symbol = 'ibm'").arg(table)).toInt(),
                  0)
            << table;
    // MSFT's purchase shows that the delete is limited to one ticker.
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = 'MSFT'").toInt(), 1);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
    // After the delete, the window drops back to new-symbol mode with a bare title.
    EXPECT_TRUE(w->isNewRecord());
    EXPECT_EQ(w->windowTitle(), "Symbol Properties");
    EXPECT_FALSE(gridColumn0().contains("IBM"));
}

TEST_F(SymbolProps, FailedWholeTickerDeleteKeepsEverything)
{
    start();
    // The last of the deletes is refused: the ones before it are rolled back.
    rk::gDB->execute("CREATE TRIGGER keep_ibm BEFORE DELETE ON Symbol WHEN old.Ticker_symbol = 'IBM' "
                     "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    set("Config", "RealtimeSymbols", "1,IBM,");
    const QString before = snapshot();
    auto* w = open("IBM");
    ScriptedPrompter p;
    // The expectation gives only part of the question's text.
    p.expect("will be permanently deleted", plat::vbYes);
    p.expect("Nothing was deleted");
    w->cmdDelete->click();
    EXPECT_EQ(w->txtSymbol->text(), "IBM");
    // Tables and realtime list match the snapshot taken before the delete.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SymbolProps, HistoryDeleteWithoutARowAndWithTheHeaderDeletesNothing)
{
    start();
    rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', '2026-12-09', 13, 12, 12.5, 12.75, 1000)");
    // The history tab opens with no row selected.
    auto* w = open("IBM", rk::TabHistory);
    const QString before = snapshot();
    ScriptedPrompter p;
    p.expect("Are you sure you want to delete Date history for International Business Machines?", plat::vbYes);
    // Yes is answered, but with no day chosen nothing is removed.
    w->cmdDelete->click();
    EXPECT_EQ(snapshot(), before);
    // Lower-case "ibm" and "12/09/26" still find the row stored as IBM, 2026-12-09.
    EXPECT_TRUE(rk::DeleteHistoryDay(*rk::gDB, "ibm", "12/09/26"));
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Detail").toInt(), 0);
}

// ---- Positions ---------------------------------------------------------------------------

TEST_F(SymbolProps, AddAPurchaseSeeItsValuationAndDeleteIt)
{
    start();
    auto* w = open("MSFT", rk::TabPositions);
    EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 1");
    // Add clears the purchase fields and opens the date box for the new purchase.
    w->cmdAdd->click();
    EXPECT_TRUE(w->txtDateOfPurchase->isEnabled());
    EXPECT_EQ(w->txtNumberOfShares->text(), "");
    // Month first: "6/9/00" becomes 9 June 2000, stored as "2000-06-09".
    w->txtDateOfPurchase->setText("6/9/00");
    w->txtNumberOfShares->setText("100");
    w->txtBuyPrice->setText("10");
    // An empty commission is stored as 0.
    w->txtCommission->setText("");
    w->cmbPortfolio->setCurrentText("Income");
    ASSERT_TRUE(w->Apply());
    auto rs = rk::gDB->openRecordset("SELECT Purchase_date, Purchase_shares, Purchase_price, Purchase_commission, "
                                     "PortfName FROM Portfolio WHERE Ticker_symbol = 'MSFT' ORDER BY rowid DESC");
    EXPECT_EQ(rs->field(0).toString(), "2000-06-09");
    EXPECT_EQ(rs->field(1).toDouble(), 100);
    EXPECT_EQ(rs->field(2).toDouble(), 10);
    EXPECT_EQ(rs->field(3).toDouble(), 0);
    EXPECT_EQ(rs->field(4).toString(), "Income");
    // After saving, the purchase's date is locked.
    EXPECT_FALSE(w->txtDateOfPurchase->isEnabled());
    // The window stays at position 1, which is MSFT's 2026 purchase.
    EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 2");
    // Newest first: the 2026 purchase, then the new one.
    w->cmdNext->click();
    EXPECT_EQ(w->txtDateOfPurchase->text(), "09 Jun 2000");
    // Cost 100 × 10 = 1,000.00. Value at the current 20.00 is 2,000.00, a 100% rise and a 1,000.00
    // gain.
    EXPECT_EQ(w->txtValue->text(), "1,000.00");
    EXPECT_EQ(w->txtCurrentPrice->text(), "20.00");
    EXPECT_EQ(w->txtCurrentValue->text(), "2,000.00");
    EXPECT_EQ(w->txtPercentPriceChange->text(), "100.00%");
    EXPECT_EQ(w->txtProfitLoss->text(), "1,000.00");
    // Total shares over both purchases: 100 plus the fixture's 10.
    EXPECT_EQ(w->txtShares->text(), "110");

    ScriptedPrompter p;
    p.expect("Are you sure you want to delete this purchase of Microsoft from your Portfolio?", plat::vbYes);
    w->cmdDelete->click();
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = 'MSFT'").toInt(), 1);
    // Only the fixture purchase remains, so Next has nowhere to go.
    EXPECT_EQ(w->lblPurchaseNumber->text(), "Purchase # 1 of 1");
    EXPECT_FALSE(w->cmdNext->isEnabled());
}

TEST_F(SymbolProps, NewPurchaseOfAnUnwatchedTickerAsksForAWatch)
{
    start();
    rk::gDB->execute("INSERT INTO Symbol VALUES ('NEW1', 'New one', 'NYSE', 'NONE')");
    auto* w = open("NEW1", rk::TabPositions);
    w->cmdAdd->click();
    w->txtDateOfPurchase->setText("2026-12-01");
    w->txtNumberOfShares->setText("5");
    w->txtBuyPrice->setText("2");
    w->cmbPortfolio->setCurrentText("Growth");
    // Taken after the edits but before any Apply. Cancel and No must both leave the data as it is.
    const QString before = snapshot();
    const QString q = "NEW1 is not in the Ravenmark window and therefore has no Watch.  Would you like to add a "
                      "watch (recommended)?";
    {
        ScriptedPrompter p;
        p.expect(q, plat::vbCancel);
        // Cancel stops the save with no further message.
        EXPECT_FALSE(w->Apply());
    }
    {
        ScriptedPrompter p;
        p.expect(q, plat::vbNo);
        // No gives a second message saying the purchase cannot be saved without a watch; Apply
        // still fails.
        p.expect("cannot be saved without a watch");
        EXPECT_FALSE(w->Apply());
    }
    EXPECT_EQ(snapshot(), before);
    ScriptedPrompter p;
    p.expect(q, plat::vbYes);
    // Yes adds the watch with Date_time "1998-01-01" and saves the purchase in the same Apply.
    EXPECT_TRUE(w->Apply());
    EXPECT_EQ(rk::gDB->scalar("SELECT Date_time FROM Watch WHERE Ticker_symbol = 'NEW1'").toString(), "1998-01-01");
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Portfolio WHERE Ticker_symbol = 'NEW1'").toInt(), 1);
}

// Leaving a purchase box (or the volume box) with bad input: the message, and the
// focus back in the box with its text selected.
TEST_F(SymbolProps, LeavingABoxWithBadInputShowsItsMessageAndKeepsTheFocus)
{
    start();
    struct Case {
        const char* name;
        int tab;
        QLineEdit* frmWatchProperties::*box;
        QLineEdit* frmWatchProperties::*next;
        const char* text;
        const char* message;   // empty: accepted
        // True when the box comes from the generic edit check, whose title is "Edit". Range checks
        // use the program's name as title.
        bool editTitle;        // the box of the edit check, titled "Edit"
        const char* shown;     // the box's text afterwards
    };
    using W = frmWatchProperties;
    const std::vector<Case> cases = {
        {"date not a date", 3, &W::txtDateOfPurchase, &W::txtNumberOfShares, "13/45/00", "Must be a valid date.",
         true, "13/45/00"},
        {"date accepted", 3, &W::txtDateOfPurchase, &W::txtNumberOfShares, "6/9/00", "", false, "09 Jun 2000"},
        {"time without a day", 3, &W::txtDateOfPurchase, &W::txtNumberOfShares, "5:00", "Must be a valid date.", true,
         "5:00"},
        {"shares zero", 3, &W::txtNumberOfShares, &W::txtBuyPrice, "0",
         "Number of shares must be greater than zero.", false, "0"},
        {"shares empty", 3, &W::txtNumberOfShares, &W::txtBuyPrice, "",
         "Number of shares must be greater than zero.", false, ""},
        {"shares negative", 3, &W::txtNumberOfShares, &W::txtBuyPrice, "-5",
         "Number of shares must be greater than zero.", false, "-5"},
        {"shares not a number", 3, &W::txtNumberOfShares, &W::txtBuyPrice, "12abc", "Must be numeric.", true,
         "12abc"},
        {"buy price zero", 3, &W::txtBuyPrice, &W::txtCommission, "0", "Buy price must be greater than zero.", false,
         "0"},
        {"buy price not a number", 3, &W::txtBuyPrice, &W::txtCommission, "abc", "Must be numeric.", true, "abc"},
        {"buy price accepted", 3, &W::txtBuyPrice, &W::txtCommission, "12.5", "", false, "12.5"},
        {"volume fraction", 1, &W::txtVolume, &W::txtWatchPriceHigh, "12.5", "Must be an integer.", true, "12.5"},
        {"volume zero fraction dropped", 1, &W::txtVolume, &W::txtWatchPriceHigh, "1200.0", "", false, "1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = open("MSFT", c.tab);
        ASSERT_TRUE(testsupport::waitFor([&] { return plat::Forms::activeForm() == w; }));
        QLineEdit* box = w->*c.box;
        QLineEdit* next = w->*c.next;
        // Only a new purchase has an open date box, so Add is pressed first when it is locked.
        if (!box->isEnabled()) w->cmdAdd->click();   // the date is typed for a new purchase
        ASSERT_TRUE(box->isEnabled());
        box->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == box; }));
        box->setText(c.text);
        // The flag is cleared before each check so that an earlier refusal cannot hide or cause
        // this one.
        rk::gEditFailed = 0;
        {
            ScriptedPrompter p;
            if (*c.message) p.expect(c.message);
            // Moving the focus to the next box runs the left box's leave step.
            next->setFocus();
            if (*c.message) {
                EXPECT_TRUE(testsupport::waitFor([&] {
                    // On refusal, the focus returns to the box with all its text selected, ready
                    // to be retyped.
                    return QApplication::focusWidget() == box && box->selectedText() == box->text();
                }));
                ASSERT_EQ(p.titles.size(), 1u);
                // For example, "12abc" in shares fails the numeric edit check (title "Edit"),
                // while "0" fails the range check (the program's name).
                EXPECT_EQ(p.titles[0], c.editTitle ? QString("Edit") : rk::gAppName);
            } else {
                ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == next; }));
            }
        }
        // Accepted texts are rewritten: "6/9/00" is shown as "09 Jun 2000" and "1200.0" as "1200".
        // Refused texts stay as typed.
        EXPECT_EQ(box->text(), c.shown);
        rk::gEditFailed = 0;
    }
}

// Every caption of the Positions tab's frames ends before its box, with a gap, in the
// program's face; and the boxes stay inside their frames.
TEST_F(SymbolProps, BottomButtonsStandApartInsideTheWindowOnEveryTab)
{
    start();
    auto* w = open("MSFT");
    ASSERT_NE(w, nullptr);
    for (int tab : {rk::TabCompany, rk::TabAlerts, rk::TabHistory, rk::TabPositions}) {
        // Every tab is checked, since some tabs hide some of the buttons.
        w->setTab(tab);
        QRect left;   // the button to the left of the next one
        // The buttons in their left-to-right order; each one is compared with the visible button
        // before it.
        for (QPushButton* b : {w->cmdDelete, w->cmdAdd, w->cmdOK, w->cmdCancel, w->cmdApply}) {
            if (b->isHidden()) continue;
            SCOPED_TRACE(std::to_string(tab) + " " + b->objectName().toStdString());
            // Each button lies fully inside the window, with at least one pixel to spare on every
            // side.
            EXPECT_TRUE(w->rect().adjusted(1, 1, -1, -1).contains(b->geometry()));
            // The caption, without its '&' mnemonic marker, plus 6 pixels of padding must fit the
            // button's width.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text().remove('&')) + 6, b->width());
            // At least one pixel separates a button from the one to its left; touching buttons
            // fail.
            if (!left.isNull()) EXPECT_LT(left.right() + 1, b->x());
            left = b->geometry();
        }
    }
}

TEST_F(SymbolProps, PositionsCaptionsClearTheirBoxes)
{
    start();
    auto* w = open("MSFT", rk::TabPositions);
    for (QGroupBox* frame : {w->fraPurchaseInfo, w->fraCurrentPriceInfo, w->fraSummary}) {
        for (QLabel* l : frame->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(l->text().toStdString());
            QLineEdit* box = nullptr;
            // A box pairs with a label when it spans the label's vertical middle. If several do,
            // the last one found is used.
            for (QLineEdit* e : frame->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
                if (e->geometry().top() <= l->geometry().center().y() && e->geometry().bottom() >= l->geometry().center().y())
                    box = e;
            ASSERT_NE(box, nullptr);
            const int textRight = l->x() + l->fontMetrics().horizontalAdvance(l->text());
            // The caption's drawn text ends at least 3 pixels before its box begins.
            EXPECT_LE(textRight + 3, box->x());
            // The box's right edge must stay within the frame's width.
            EXPECT_LE(box->geometry().right(), frame->width());
        }
    }
}

TEST_F(SymbolProps, WhatIfStepsAndReset)
{
    start();
    auto* w = open("IBM", rk::TabPositions);
    EXPECT_EQ(w->txtCurrentPrice->text(), "12.50");
    // The summary over all purchases is kept, to show that what-if steps do not change it.
    const QString summary = w->txtValueofAll->text();
    // With the step selected on opening, Up moves the price by a quarter, from 12.50 to 12.75.
    w->cmdUp->click();
    EXPECT_EQ(w->txtCurrentPrice->text(), "12.75");
    // IBM's first purchase has 5 shares: 5 × 12.75 = 63.75.
    EXPECT_EQ(w->txtCurrentValue->text(), "63.75");   // 5 shares
    w->optStep[5]->setChecked(true);
    w->cmdDown->click();
    // The step in slot 5 is 0.03125: 12.75 − 0.03125 = 12.71875. The full precision is shown, not
    // rounded to cents.
    EXPECT_EQ(w->txtCurrentPrice->text(), "12.71875");
    w->optStep[0]->setChecked(true);
    w->cmdDown->click();
    // Slot 0 steps a whole 1: 12.71875 − 1 = 11.71875.
    EXPECT_EQ(w->txtCurrentPrice->text(), "11.71875");
    EXPECT_EQ(w->txtValueofAll->text(), summary);
    // Recalc drops the what-if price and goes back to the quoted 12.50 and its 62.50 value.
    w->cmdRecalc->click();
    EXPECT_EQ(w->txtCurrentPrice->text(), "12.50");
    EXPECT_EQ(w->txtCurrentValue->text(), "62.50");
}

TEST(PositionsFigures, WorkedValues)
{
    struct Case { double price, shares, buy; const char* cost; const char* value; const char* pct; const char* pl; };
    // Amounts under 1 are shown without a leading zero, as ".25" and ".00". Percentages have two
    // places and a sign when negative.
    const Case cases[] = {
        {10, 100, 10, "1,000.00", "1,000.00", "0.00%", ".00"},
        {11, 100, 10, "1,000.00", "1,100.00", "10.00%", "100.00"},
        {9, 100, 10, "1,000.00", "900.00", "-10.00%", "-100.00"},
        {0.5, 1, 0.25, ".25", ".50", "100.00%", ".25"},
        {5, 0, 10, ".00", ".00", "", ".00"},   // zero shares, zero cost: no ratio
    };
    for (const Case& c : cases) {
        // The cost is given as display text, as the window holds it, not as a number.
        auto f = rk::PriceInfo(c.price, c.shares, c.buy, c.cost);
        EXPECT_EQ(f.value, c.value) << c.price;
        EXPECT_EQ(f.percent, c.pct) << c.price;
        EXPECT_EQ(f.profitLoss, c.pl) << c.price;
    }
    // 3 × 1.23456 = 3.70368, kept unrounded, just as the what-if price keeps its full precision.
    EXPECT_EQ(rk::CostText(3, 1.23456, 0), "3.70368");
    // 100 × 10 plus 5 commission = 1,005.00, with thousands separators.
    EXPECT_EQ(rk::CostText(100, 10, 5), "1,005.00");
    // Cost 100 × 10 + 300 × 20 = 7,000. Average 7,000 / 400 = 17.50. Value at 20 is 400 × 20 =
    // 8,000.
    auto s = rk::PositionsSummary({{1, "", 100, 10, 0, ""}, {2, "", 300, 20, 0, ""}}, 20);
    EXPECT_EQ(s.shares, "400");
    EXPECT_EQ(s.avgPrice, "17.50");
    EXPECT_EQ(s.cost, "7,000.00");
    EXPECT_EQ(s.value, "8,000.00");
    auto zero = rk::PositionsSummary({{1, "", 0, 10, 0, ""}}, 20);
    // With no shares there is no average and no percentage; both are left empty rather than
    // divided by zero.
    EXPECT_EQ(zero.avgPrice, "");
    EXPECT_EQ(zero.percent, "");
}

} // namespace
} // namespace rktest
