// The portfolio window and the New Portfolio dialog in the running program: opening
// on the remembered portfolio, the valuation shown, choosing, the cash and when it is
// written, automatic recalculation, deleting, the hand-off to Symbol Properties, and
// the dialog's messages, limits and refill of the window.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/symbols/frmNewPortfolio.h"
#include "ravenmark/symbols/frmPortfolio.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QAbstractItemView>
#include <QTest>
#include <QTimer>

using rk::frmNewPortfolio;
using rk::frmPortfolio;
using testsupport::ScriptedPrompter;

namespace rktest {
namespace {

// Helpers that open the portfolio window and read its grid, list, summary and price frame as plain
// strings.
class PortfolioWindow : public WatchProgram {
protected:
    // Opens the window through the Edit menu action and waits until it is the active form, so
    // later focus and key events reach it.
    frmPortfolio* openWindow()
    {
        m->mnuEditPortfolio->trigger();
        auto* w = plat::Forms::findAs<frmPortfolio>("frmPortfolio");
        EXPECT_NE(w, nullptr);
        if (w) EXPECT_TRUE(testsupport::waitFor([w] { return plat::Forms::activeForm() == w; }));
        return w;
    }
    // The grid's position rows, cells joined by "|".
    static QStringList rows(frmPortfolio* w)
    {
        QStringList out;
        // Row 0 holds the headers and row 1 stays empty, so positions start at row 2; a portfolio
        // without positions gives an empty list.
        for (int r = 2; r < w->gridModel()->gridRows(); ++r) {
            QStringList cells;
            for (int c = 0; c < 7; ++c) cells << w->gridModel()->text(r, c);
            out << cells.join('|');
        }
        return out;
    }
    static QStringList listed(frmPortfolio* w)
    {
        QStringList out;
        for (int i = 0; i < w->cmbPortfolio->count(); ++i) out << w->cmbPortfolio->itemText(i);
        return out;
    }
    static QStringList summary(frmPortfolio* w)
    {
        // In order: total investment, change, percent change, value, cash and grand total.
        return {w->txtTotalInvestment->text(), w->txtSummaryChange->text(), w->txtSummaryPercentChange->text(),
                w->txtSummaryValue->text(), w->txtCash->text(), w->txtGrandValue->text()};
    }
    static QStringList information(frmPortfolio* w)
    {
        // In order: the frame's caption, then price, change, percent, value and profit/loss.
        return {w->fraCurrentPriceInfo->title(), w->txtCurrentPrice->text(), w->txtPriceChange->text(),
                w->txtPercentPriceChange->text(), w->txtCurrentValue->text(), w->txtProfitLoss->text()};
    }
    QVariant storedCash(const QString& name)
    {
        return rk::gDB->scalar("SELECT PortfolioCash FROM Portf WHERE PortfolioName = ?", {name});
    }
    void typeInto(QLineEdit* box, const QString& text)
    {
        // Selects and deletes, then types with real key clicks rather than setText, so the box
        // sees the change as typing.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Puts the focus into `box`, then moves it to `next` (the box's lost focus runs).
    void leave(QWidget* box, QWidget* next)
    {
        // Focus arrives through the event loop, so the helper waits until it is on the box or a
        // child of it, such as a combo box's editor. Without that wait the box never had the
        // focus, and moving it on would run no lost-focus handling.
        box->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] {
            QWidget* f = QApplication::focusWidget();
            return f && (f == box || box->isAncestorOf(f));
        }));
        next->setFocus();
    }
    // Chooses a list entry as the user does.
    static void choose(frmPortfolio* w, int index)
    {
        // setCurrentIndex alone does not emit activated, which stands for a user's choice, so the
        // signal is sent by hand.
        w->cmbPortfolio->setCurrentIndex(index);
        emit w->cmbPortfolio->activated(index);
    }
    // Growth's listed rows at the seeded prices; the S.SYS purchase is valued but does not appear
    // here.
    const QStringList growthRows = {
        "IBM|05 Jan 2026|10|100.00|5.00|12.50|125.00",
        "IBM|05 Feb 2026|5|110.00|5.00|12.50|62.50",
        "MSFT|05 Mar 2026|10|20.00|5.00|20.00|200.00",
    };
};

TEST_F(PortfolioWindow, OpensOnTheRememberedPortfolioValuedAtTheLatestPrices)
{
    set("Config", "Portfolio", "Growth");
    set("General", "WatchFrequency", "1");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // frame() being the window itself shows that it is not embedded in the main window.
    EXPECT_EQ(w->frame(), w);   // its own top-level window, not inside the main window
    EXPECT_EQ(w->windowTitle(), "Portfolio");
    EXPECT_EQ(w->helpContextId(), 13000);
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions for Growth");
    EXPECT_EQ(listed(w), QStringList({"Growth", "Income"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    EXPECT_TRUE(w->cmdAdd->isEnabled());
    EXPECT_TRUE(w->cmdRecalc->isEnabled());
    // The system row is valued but not listed; row 1 stays empty.
    EXPECT_EQ(rows(w), growthRows);
    EXPECT_EQ(w->gridModel()->text(1, 0), "");
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(w->gridModel()->headerData(c, Qt::Horizontal).toString(), w->gridModel()->text(0, c));
    EXPECT_EQ(w->gridModel()->text(0, 6), "Value");
    // The first position is selected and shown; other windows read its symbol from the grid.
    EXPECT_EQ(w->gridRow(), 2);
    EXPECT_EQ(w->MSFlexGrid1->currentIndex().data().toString(), "IBM");
    // IBM bought at 100 and now at 12.5: change −87.50 and −87.5%, value 10 × 12.5 = 125.00, and
    // profit/loss 125 − 1,000 − 5 = −880.00.
    EXPECT_EQ(information(w),
              QStringList({"IBM at 2026-12-10 16:01:00", "12.5", "-87.50", "-87.5%", "125.00", "-880.00"}));
    // The selected purchase is also published in these globals, formatted like its cells.
    EXPECT_EQ(QStringList({rk::gPosDate, rk::gPosShares, rk::gPosPrice, rk::gPosCommission}),
              QStringList({"05 Jan 2026", "10", "100.00", "5.00"}));
    // The unlisted S.SYS row adds one to both cost and value: 1,765 + 1 and 387.50 + 1. The
    // percent is then −1,377.50 / 1,766 = −78.00%, and the grand total adds the 1,000 cash.
    EXPECT_EQ(summary(w), QStringList({"1,766.00", "-1,377.50", "-78.00%", "388.50", "1,000.00", "1,388.50"}));
    // Automatic recalculation starts on: the setting is written, the timer runs at half the polling period.
    EXPECT_EQ(get("Config", "AutoRecalc"), "1");
    EXPECT_TRUE(w->chkAutoRecalc->isChecked());
    EXPECT_TRUE(w->Timer1->isActive());
    // 30,000 ms is 60,000 / 2 for the WatchFrequency of 1 set above.
    EXPECT_EQ(w->Timer1->interval(), 30000);

    // Selecting another row shows it; a position without a Watch row shows no price.
    w->setGridRow(4);
    // MSFT was bought at 20 and is still at 20. The change is 0.00, the percent shows only "%",
    // and profit/loss is just the lost commission of 5.
    EXPECT_EQ(information(w), QStringList({"MSFT at 2026-12-10 15:59:30", "20", "0.00", "%", "200.00", "-5.00"}));
    // The purchase is deleted first and inserted again last, because a purchase needs its Watch
    // row (see the foreign keys in the next test). The new Watch row has no price.
    rk::gDB->execute("DELETE FROM Portfolio WHERE Ticker_symbol = 'MSFT'");
    rk::gDB->execute("DELETE FROM Watch WHERE Ticker_symbol = 'MSFT'");
    rk::gDB->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('MSFT')");
    rk::gDB->execute("INSERT INTO Portfolio VALUES ('MSFT', '2026-03-05', 10, 20, 5, 'Growth')");
    // The toolbar button opens the window afresh, reading everything again.
    m->Toolbar1_ButtonClick(5);
    // The form is looked up again after the toolbar's button 5 rather than reusing w.
    w = plat::Forms::findAs<frmPortfolio>("frmPortfolio");
    ASSERT_NE(w, nullptr);
    // A Watch row with no price shows ".00" in Current, unlike the "0" shown for no Watch row at
    // all.
    EXPECT_EQ(rows(w).value(2), "MSFT|05 Mar 2026|10|20.00|5.00|.00|.00");   // a Watch row without a price
    w->setGridRow(4);
    EXPECT_EQ(w->txtCurrentPrice->text(), "0");
    // With no quote time the caption ends after "at ", and the price reads 0.
    EXPECT_EQ(w->fraCurrentPriceInfo->title(), "MSFT at ");
}

TEST_F(PortfolioWindow, PositionWithoutWatchRowShowsNoPriceInRed)
{
    start();
    // A purchase can only be made of a watched symbol; the watch goes later.
    rk::gDB->execute("INSERT INTO Portf VALUES ('Funds', '', 10)");
    // Funds, inserted just above with cash 10 and an empty description, gets one FUNDX purchase.
    rk::gDB->execute("INSERT INTO Portfolio VALUES ('FUNDX', '2026-01-02', 4, 10, 1, 'Funds')");
    // Foreign keys are off only around the Watch delete, which the purchase would otherwise block.
    rk::gDB->execute("PRAGMA foreign_keys = OFF");
    rk::gDB->execute("DELETE FROM Watch WHERE Ticker_symbol = 'FUNDX'");
    rk::gDB->execute("PRAGMA foreign_keys = ON");
    set("Config", "Portfolio", "Funds");
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rows(w), QStringList({"FUNDX|02 Jan 2026|4|10.00|1.00|0|.00"}));
    EXPECT_EQ(information(w), QStringList({"No current price info", "0", "", "", "", ""}));
    // The caption frame's text colour must be red.
    EXPECT_EQ(w->fraCurrentPriceInfo->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Cost is 4 × 10 + 1 = 41 with no value, so the change is −41.00, the percent is empty, and
    // the grand total is the cash of 10 alone.
    EXPECT_EQ(summary(w), QStringList({"41.00", "-41.00", "", ".00", "10.00", "10.00"}));
}

TEST_F(PortfolioWindow, NoPortfolioOrAForgottenOne)
{
    struct Case {
        const char* name;
        bool keepPortfolios;
        const char* remembered;
        const char* heading;
        const char* cash;
        bool buttons;
    };
    // The cases run in order on one program. The first keeps the seeded portfolios and remembers a
    // missing name; the second empties both tables.
    const Case cases[] = {
        {"a remembered name that is gone", true, "Gone", "Positions for Gone", "0", true},
        {"no portfolios at all", false, "", "Positions", "", false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keepPortfolios) {
            rk::gDB->execute("DELETE FROM Portfolio");
            rk::gDB->execute("DELETE FROM Portf");
        }
        set("Config", "Portfolio", c.remembered);
        // The global is set first to see whether the window clears it: it goes empty only when
        // there are no portfolios.
        rk::gPosDate = "stale";
        auto* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->lblPortfolioName->text(), c.heading);
        // Two rows, the header and the empty row, and no positions.
        EXPECT_EQ(w->gridModel()->gridRows(), 2);
        EXPECT_EQ(w->txtCash->text(), c.cash);
        EXPECT_EQ(w->cmdAdd->isEnabled(), c.buttons);
        EXPECT_EQ(w->cmdRecalc->isEnabled(), c.buttons);
        EXPECT_EQ(rk::gPosDate, c.buttons ? "stale" : "");
        // Apply / Recalc changes nothing without a portfolio.
        const QString before = rk::gDB->scalar("SELECT group_concat(PortfolioName || PortfolioCash) FROM Portf").toString();
        w->txtCash->setText("77");
        w->cmdRecalc_Click();
        EXPECT_EQ(rk::gDB->scalar("SELECT group_concat(PortfolioName || PortfolioCash) FROM Portf").toString(), before);
        // Closing the window makes the next openWindow build it anew.
        w->cmdCancel_Click();
    }
}

TEST_F(PortfolioWindow, ChoosingAPortfolioRemembersItAndATypedNameDisablesTheButtons)
{
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    // With no remembered portfolio, the heading carries no name and the grid is empty.
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions");
    EXPECT_EQ(rows(w), QStringList());
    choose(w, 1);
    // Choosing writes the remembered portfolio at once.
    EXPECT_EQ(get("Config", "Portfolio"), "Income");
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions for Income");
    EXPECT_EQ(rows(w), QStringList({"AAA|05 Mar 2026|1|1.00|.00|3.00|3.00"}));
    // Income: cost 1, value 3, and a change of 2, which is 200% of cost; there is no cash.
    EXPECT_EQ(summary(w), QStringList({"1.00", "2.00", "200.00%", "3.00", ".00", "3.00"}));
    choose(w, 0);
    EXPECT_EQ(rows(w), growthRows);
    EXPECT_EQ(w->gridRow(), 2);

    // Clicking the empty row under the header selects the first position.
    w->setGridRow(1);
    // Row 1 is the blank row under the header, so the price frame's boxes go empty; the caption is
    // left out of this check.
    EXPECT_EQ(information(w).mid(1), QStringList({"", "", "", "", ""}));
    // The click moves the selection from the blank row to the first position, row 2.
    w->MSFlexGrid1_Click();
    EXPECT_EQ(w->gridRow(), 2);
    EXPECT_EQ(w->txtCurrentPrice->text(), "12.5");

    // A name typed over the list: leaving the box disables the two buttons.
    w->cmbPortfolio->setEditText("Grow");
    leave(w->cmbPortfolio, w->txtCash);
    // Waits, because the lost-focus handling runs from the event loop.
    EXPECT_TRUE(testsupport::waitFor([&] { return !w->cmdAdd->isEnabled(); }));
    EXPECT_FALSE(w->cmdRecalc->isEnabled());
}

TEST_F(PortfolioWindow, FirstPickFromTheListOnAFreshStartEnablesTheButtons)
{
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->cmbPortfolio->currentText(), "");
    // The user clicks into the box, opens its list and picks a portfolio.
    QComboBox* box = w->cmbPortfolio;
    // MouseFocusReason is the reason a click into the box would give.
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == box || box->isAncestorOf(f));
    }));
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(testsupport::waitFor([&] { return list->isVisible(); }));
    // Clicks the second entry, Income, in the open popup; no activated signal is sent by hand
    // here.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    // Waits for the popup to close after the pick.
    ASSERT_TRUE(testsupport::waitFor([&] { return !list->isVisible(); }));
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions for Income");
    EXPECT_TRUE(w->cmdAdd->isEnabled());
    EXPECT_TRUE(w->cmdRecalc->isEnabled());
    // After a typed name disabled them, picking from the list enables them again.
    box->setEditText("Grow");
    leave(box, w->txtCash);
    ASSERT_TRUE(testsupport::waitFor([&] { return !w->cmdAdd->isEnabled(); }));
    // Picking from the list re-enables the buttons that the typed name disabled.
    choose(w, 0);
    EXPECT_TRUE(w->cmdAdd->isEnabled());
    EXPECT_TRUE(w->cmdRecalc->isEnabled());
}

TEST_F(PortfolioWindow, TimerRecalculatesWithoutWritingTheCash)
{
    set("Config", "Portfolio", "Growth");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* typed;
        const char* total;   // the typed amount counts when it is a number, else the stored one
    };
    // At an IBM price of 13 the value is 130 + 65 + 200 + 1 (S.SYS) = 396. The grand total adds
    // 5,000 or 12 where the typed text reads as a number, and the stored 1,000 for "abc".
    const Case cases[] = {{"5,000", "5,396.00"}, {"abc", "1,396.00"}, {"12.", "408.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(w->txtCash, c.typed);
        // The update is the same on each pass, and the timer handler is called directly rather
        // than waiting for a tick.
        rk::gDB->execute("UPDATE Watch SET Current_price = 13 WHERE Ticker_symbol = 'IBM'");
        w->Timer1_Timer();
        EXPECT_EQ(rows(w).value(0), "IBM|05 Jan 2026|10|100.00|5.00|13.00|130.00");
        EXPECT_EQ(w->txtCurrentPrice->text(), "13");
        EXPECT_EQ(w->txtSummaryValue->text(), "396.00");
        EXPECT_EQ(w->txtCash->text(), c.typed);
        EXPECT_EQ(w->txtGrandValue->text(), c.total);
        // The timer does not save the cash: the stored amount stays 1,000 whatever was typed.
        EXPECT_EQ(storedCash("Growth").toDouble(), 1000);
    }
}

TEST_F(PortfolioWindow, CashIsWrittenOnlyWhenItValidates)
{
    set("Config", "Portfolio", "Growth");
    start();
    // Closing the window keeps a typed amount that is a number, and only that.
    struct CloseCase {
        const char* typed;
        double stored;
    };
    // Empty text counts as 0 and is stored, while "abc" and "12abc" leave the 1,000 untouched.
    for (const CloseCase& c : {CloseCase{"2,500.5", 2500.5}, CloseCase{"abc", 1000}, CloseCase{"12abc", 1000},
                               CloseCase{"", 0}}) {
        SCOPED_TRACE(c.typed);
        // Reset before each pass, since a pass may store a new amount.
        rk::gDB->execute("UPDATE Portf SET PortfolioCash = 1000 WHERE PortfolioName = 'Growth'");
        auto* w = openWindow();
        ASSERT_NE(w, nullptr);
        // No message is scripted, so p.shown must stay empty: closing shows no message even for
        // text that is not a number.
        ScriptedPrompter p;
        typeInto(w->txtCash, c.typed);
        // Focus moves to Cancel before the click, as a mouse click would move it, so the cash box
        // loses the focus first.
        w->cmdCancel->setFocus();
        w->cmdCancel->click();
        // Cancel unloads the form, so each pass opens a new one.
        EXPECT_EQ(plat::Forms::find("frmPortfolio"), nullptr);
        EXPECT_EQ(storedCash("Growth").toDouble(), c.stored);
        EXPECT_TRUE(p.shown.isEmpty()) << p.shown.join(";").toStdString();
    }

    // Leaving the box: a number is saved and shown with two decimals, anything else is
    // refused with the focus back in the box.
    rk::gDB->execute("UPDATE Portf SET PortfolioCash = 1000 WHERE PortfolioName = 'Growth'");
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    {
        ScriptedPrompter p;
        p.expect("Must be numeric.");
        w->txtCash->setFocus();
        // Waits until the cash box really has the focus; otherwise moving it away would run no
        // lost-focus check.
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == w->txtCash; }));
        typeInto(w->txtCash, "12x");
        // The global is zeroed before the refused leave and again after it, so each check starts
        // from zero.
        rk::gEditFailed = 0;
        w->MSFlexGrid1->setFocus();
        EXPECT_TRUE(testsupport::waitFor([&] {
            // Refused: the focus comes back to the box with the bad text selected.
            return QApplication::focusWidget() == w->txtCash && w->txtCash->selectedText() == "12x";
        }));
        EXPECT_EQ(p.titles.value(0), "Edit");
        EXPECT_EQ(storedCash("Growth").toDouble(), 1000);
    }
    rk::gEditFailed = 0;
    struct LeaveCase {
        const char* typed;
        const char* shown;
        double stored;
        const char* total;
    };
    // The value stays 388.50 at the seeded prices, so 250 gives 638.50 and 1,234.50 gives
    // 1,623.00. Empty text is saved as 0 and shown as ".00".
    for (const LeaveCase& c : {LeaveCase{"250", "250.00", 250, "638.50"}, LeaveCase{"1234.5", "1,234.50", 1234.5, "1,623.00"},
                               LeaveCase{"", ".00", 0, "388.50"}}) {
        SCOPED_TRACE(c.typed);
        ScriptedPrompter p;
        w->txtCash->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == w->txtCash; }));
        typeInto(w->txtCash, c.typed);
        w->MSFlexGrid1->setFocus();
        EXPECT_TRUE(testsupport::waitFor([&] { return w->txtCash->text() == c.shown; })) << w->txtCash->text().toStdString();
        EXPECT_EQ(storedCash("Growth").toDouble(), c.stored);
        EXPECT_EQ(w->txtGrandValue->text(), c.total);
    }

    // Apply / Recalc: a number is stored, anything else refused with its message.
    typeInto(w->txtCash, "99");
    // Recalc stores a number and reformats the box. Text that is not a number leaves the stored 99
    // and the shown text as they are.
    w->cmdRecalc_Click();
    EXPECT_EQ(storedCash("Growth").toDouble(), 99);
    EXPECT_EQ(w->txtCash->text(), "99.00");
    ScriptedPrompter p;
    p.expect("Must be numeric.");
    typeInto(w->txtCash, "lots");
    w->cmdRecalc_Click();
    EXPECT_EQ(storedCash("Growth").toDouble(), 99);
    EXPECT_EQ(w->txtCash->text(), "lots");
}

TEST_F(PortfolioWindow, AutoRecalcFollowsTheBoxAndThePollingPeriod)
{
    set("Config", "AutoRecalc", "0");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    // Stored as off, so the window opens with the box clear and no timer running.
    EXPECT_FALSE(w->chkAutoRecalc->isChecked());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(get("Config", "AutoRecalc"), "0");
    struct Case {
        const char* frequency;
        int interval;
    };
    // WatchFrequency is read again each time the box turns on. 2 gives 60,000 ms and 15 is held at
    // 65,535. 0, empty and negative values give an interval of 0 and leave the timer stopped.
    for (const Case& c : {Case{"1", 30000}, Case{"2", 60000}, Case{"15", 65535}, Case{"0", 0}, Case{"", 0},
                          Case{"-3", 0}}) {
        SCOPED_TRACE(c.frequency);
        set("General", "WatchFrequency", c.frequency);
        w->chkAutoRecalc->setChecked(true);
        EXPECT_EQ(get("Config", "AutoRecalc"), "1");
        EXPECT_EQ(w->Timer1->interval(), c.interval);
        EXPECT_EQ(w->Timer1->isActive(), c.interval > 0);
        // Unchecking writes "0" and stops the timer whatever the interval.
        w->chkAutoRecalc->setChecked(false);
        EXPECT_EQ(get("Config", "AutoRecalc"), "0");
        EXPECT_FALSE(w->Timer1->isActive());
    }
}

TEST_F(PortfolioWindow, DeleteRemovesThePortfolioAndTheNamesThatRememberIt)
{
    set("Config", "Portfolio", "Growth");
    start();
    // Built with the same function the window uses, so the prompter can match it.
    const QString question = rk::DeletePortfolioQuestion("Growth");
    auto count = [](const char* sql) { return rk::gDB->scalar(sql).toLongLong(); };
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    set("Config", "PView", "Growth");
    {
        // PView, set just above, also remembers Growth and must stay until Growth is really
        // deleted.
        ScriptedPrompter p;
        p.expect(question, plat::vbNo);
        w->cmdDelete->click();
        ASSERT_EQ(p.titles.value(0), "Portfolio");
        EXPECT_EQ(p.styles.value(0), plat::vbQuestion | plat::vbYesNo);
    }
    // Answering No deletes nothing; all four Growth purchases, S.SYS included, remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Growth'"), 4);
    EXPECT_EQ(get("Config", "PView"), "Growth");

    // A refused delete is reported and keeps everything.
    rk::gDB->execute("CREATE TRIGGER keep_portf BEFORE DELETE ON Portf BEGIN SELECT RAISE(ABORT, 'kept'); END");
    {
        ScriptedPrompter p;
        p.expect(question, plat::vbYes);
        // A second scripted message: the report that the portfolio could not be deleted.
        p.expect("could not be deleted");
        w->cmdDelete->click();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Growth'"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf"), 2);
    EXPECT_EQ(get("Config", "PView"), "Growth");
    EXPECT_EQ(get("Config", "Portfolio"), "Growth");
    // The failed delete leaves the grid as it was.
    EXPECT_EQ(rows(w), growthRows);
    rk::gDB->execute("DROP TRIGGER keep_portf");

    {
        ScriptedPrompter p;
        p.expect(question, plat::vbYes);
        w->cmdDelete->click();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portfolio WHERE PortfName = 'Growth'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = 'Growth'"), 0);
    // The PView key is removed outright, while the remembered portfolio is set to empty.
    EXPECT_FALSE(allSettings().contains("config/pview"));
    EXPECT_EQ(get("Config", "Portfolio"), "");
    EXPECT_EQ(listed(w), QStringList({"Income"}));
    EXPECT_EQ(rows(w), QStringList());
    // The heading keeps the deleted name while the grid and totals are cleared. Add stays enabled
    // because Income is left.
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions for Growth");
    EXPECT_EQ(w->txtTotalInvestment->text(), ".00");
    EXPECT_EQ(w->txtSummaryValue->text(), ".00");
    EXPECT_TRUE(w->cmdAdd->isEnabled());

    // The watch window's remembered name is removed only when it is the same, case included;
    // the last portfolio gone disables the buttons.
    set("Config", "PView", "income");
    // Index 0 is now Income, the only entry left.
    choose(w, 0);
    {
        ScriptedPrompter p;
        p.expect(rk::DeletePortfolioQuestion("Income"), plat::vbYes);
        w->cmdDelete->click();
    }
    // PView "income" differs in case from "Income", so it stays.
    EXPECT_EQ(get("Config", "PView"), "income");
    EXPECT_EQ(listed(w), QStringList());
    EXPECT_FALSE(w->cmdAdd->isEnabled());
    EXPECT_FALSE(w->cmdRecalc->isEnabled());
    // With no portfolio left, the selected-purchase global is cleared.
    EXPECT_EQ(rk::gPosDate, "");
}

TEST_F(PortfolioWindow, MaintainPositionsOpensSymbolPropertiesOnTheSelectedPurchase)
{
    set("Config", "Portfolio", "Growth");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* name;
        int row;
        std::function<void()> press;
        const char *ticker, *date;
    };
    // The cases share one window and run in order. Each selects a row, presses, checks the Symbol
    // Properties that opened, then unloads it so the next lookup finds a new one.
    const std::vector<Case> cases = {
        {"button, newer IBM purchase", 3, [&] { w->cmdAdd->click(); }, "IBM", "05 Feb 2026"},
        {"grid menu, older IBM purchase", 2, [&] { w->mnuPositions->trigger(); }, "IBM", "05 Jan 2026"},
        {"double-click, MSFT", 4,
         [&] {
             // View row 3 is grid row 4, MSFT: the view's rows sit one below the grid's, because
             // grid row 0 is the header.
             const QPoint at = w->MSFlexGrid1->visualRect(w->MSFlexGrid1->model()->index(3, 0)).center();
             // A click and a second press come before the double-click, so the view gets the
             // events of a user's double-click.
             QTest::mouseClick(w->MSFlexGrid1->viewport(), Qt::LeftButton, {}, at);
             QTest::mousePress(w->MSFlexGrid1->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(w->MSFlexGrid1->viewport(), Qt::LeftButton, {}, at);
         },
         "MSFT", "05 Mar 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->setGridRow(c.row);
        c.press();
        auto* props = plat::Forms::findAs<rk::frmWatchProperties>("frmWatchProperties");
        ASSERT_NE(props, nullptr);
        EXPECT_TRUE(props->isVisible());
        EXPECT_EQ(props->txtSymbol->text(), c.ticker);
        // Symbol Properties opens on the positions tab with the chosen purchase's date and
        // portfolio.
        EXPECT_EQ(props->SSTab1->currentIndex(), rk::TabPositions);
        EXPECT_EQ(props->txtDateOfPurchase->text(), c.date);
        EXPECT_EQ(props->cmbPortfolio->currentText(), "Growth");
        // The window recalculated and keeps its selection.
        EXPECT_EQ(w->gridRow(), c.row);
        plat::Forms::unload(props);
    }
}

// Every caption shows whole in its place, every box lies inside its frame, and the grid's
// columns hold their headers and a whole date.
TEST_F(PortfolioWindow, CaptionsBoxesAndColumnsFitTheirPlaces)
{
    set("Config", "Portfolio", "Growth");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    // In both frames, each label's text must fit its width and height when wrapped at its own
    // width. Each label and box must lie inside the frame, and no label may cover a box.
    for (QGroupBox* frame : {w->fraCurrentPriceInfo, w->fraSummary}) {
        for (QLabel* l : frame->findChildren<QLabel*>()) {
            SCOPED_TRACE(l->objectName().toStdString());
            // The 1,000-pixel height leaves room to wrap, so the measured height is what the text
            // needs; the & of a mnemonic is not drawn, so it is removed.
            const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 1000), int(l->alignment()),
                                                             l->text().remove('&'));
            EXPECT_LE(need.width(), l->width());
            EXPECT_LE(need.height(), l->height());
            EXPECT_TRUE(frame->rect().contains(l->geometry()));
        }
        for (QLineEdit* e : frame->findChildren<QLineEdit*>()) {
            SCOPED_TRACE(e->objectName().toStdString());
            EXPECT_TRUE(frame->rect().contains(e->geometry()));
            for (QLabel* l : frame->findChildren<QLabel*>()) EXPECT_FALSE(l->geometry().intersects(e->geometry()));
        }
    }
    // Headers are measured in bold, as the header shows them.
    QFont bold = w->MSFlexGrid1->font();
    bold.setBold(true);
    for (int c = 0; c < 7; ++c)
        EXPECT_GT(w->MSFlexGrid1->columnWidth(c), QFontMetrics(bold).horizontalAdvance(w->gridModel()->text(0, c)));
    // Each cell's text plus 8 pixels of margin must fit its column.
    for (int r = 2; r < w->gridModel()->gridRows(); ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_GT(w->MSFlexGrid1->columnWidth(c),
                      w->MSFlexGrid1->fontMetrics().horizontalAdvance(w->gridModel()->text(r, c)) + 8)
                << "row " << r << " column " << c;   // with the cell's margins
    int columns = 0;
    for (int c = 0; c < 7; ++c) columns += w->MSFlexGrid1->columnWidth(c);
    // Together the seven columns must stay narrower than the grid's viewport.
    EXPECT_LT(columns, w->MSFlexGrid1->viewport()->width());
    // The grid's border shows whole, clear of the window's edges.
    EXPECT_TRUE(w->rect().adjusted(1, 1, -1, -1).contains(w->MSFlexGrid1->geometry()));
    // Each push button's caption, without its &, must fit the button's width, and the button must
    // lie inside the window.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text().remove('&')), b->width());
        EXPECT_TRUE(w->rect().contains(b->geometry()));
    }
}

// ---- New Portfolio dialog --------------------------------------------------------------

class NewPortfolioDialog : public PortfolioWindow {
protected:
    frmNewPortfolio* openDialog()
    {
        // Any dialog left over is unloaded first, so each test gets a fresh one.
        plat::Forms::unload("frmNewPortfolio");
        auto* d = plat::Forms::loadAs<frmNewPortfolio>("frmNewPortfolio");
        EXPECT_NE(d, nullptr);
        if (d) d->show();
        return d;
    }
    // The number of Portf rows; the seed holds two.
    long long portfolios() { return rk::gDB->scalar("SELECT COUNT(*) FROM Portf").toLongLong(); }
};

TEST_F(NewPortfolioDialog, RefusedNamesKeepTheDialogAndTheInput)
{
    start();
    auto* d = openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "New Portfolio");
    // The dialog has no close button in its title bar.
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    struct Case {
        const char* name;
        const char* message;
        int style;
    };
    // Only the apostrophe message is a plain OK box; the others carry the exclamation icon.
    // "growth" and "INCOME" show that names clash regardless of case.
    const Case cases[] = {
        {"   ", "Portfolio name can't be blank.", plat::vbExclamation},
        {"Bob's", "Portfolio name can not contain an apostrophe", plat::vbOKOnly},
        {"growth", "Portfolio already exists.", plat::vbExclamation},
        {"INCOME", "Portfolio already exists.", plat::vbExclamation},
    };
    for (const Case& c : cases) {
        // Each refusal is tried through Apply and through OK. Both leave the dialog open with its
        // texts and add no row.
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? " OK" : " Apply"));
            d->txtName->setText(c.name);
            d->txtDescription->setPlainText("kept");
            ScriptedPrompter p;
            p.expect(c.message);
            if (ok) d->cmdOK->click();
            else d->cmdApply->click();
            EXPECT_EQ(p.titles.value(0), rk::gAppName);
            EXPECT_EQ(p.styles.value(0), c.style);
            EXPECT_EQ(plat::Forms::find("frmNewPortfolio"), d);
            EXPECT_EQ(d->txtName->text(), c.name);
            EXPECT_EQ(d->txtDescription->toPlainText(), "kept");
            EXPECT_EQ(portfolios(), 2);
        }
    }
    // Leaving the name box with an apostrophe says so at once and keeps the focus there.
    ScriptedPrompter p;
    p.expect("Portfolio name can not contain an apostrophe");
    d->txtName->setText("a'b");
    // Leaving the name box runs the apostrophe check at once, before OK or Apply.
    leave(d->txtName, d->txtDescription);
    EXPECT_TRUE(testsupport::waitFor([&] {
        return QApplication::focusWidget() == d->txtName && d->txtName->selectedText() == "a'b";
    }));
}

TEST_F(NewPortfolioDialog, BoxesHoldNoMoreThanTheStoredColumns)
{
    start();
    auto* d = openDialog();
    ASSERT_NE(d, nullptr);
    // Typing 30 characters keeps the first 25.
    QTest::keyClicks(d->txtName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    EXPECT_EQ(d->txtName->text(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    // Focus moves first so the key clicks go to the description.
    d->txtDescription->setFocus();
    QTest::keyClicks(d->txtDescription, QString("0123456789").repeated(6));
    EXPECT_EQ(d->txtDescription->toPlainText(), QString("0123456789").repeated(5));
    // Pasting past the end is cut too.
    d->txtDescription->setPlainText(QString(80, 'x'));
    EXPECT_EQ(d->txtDescription->toPlainText().size(), 50);
}

TEST_F(NewPortfolioDialog, OkWithTheWindowClosedLoadsItHiddenWithTheNewNameListed)
{
    set("Config", "Portfolio", "Income");
    start();
    auto* d = openDialog();
    ASSERT_NE(d, nullptr);
    // A leading blank is kept in the stored name.
    d->txtName->setText(" Retire");
    d->txtDescription->setPlainText("Later");
    d->cmdOK->click();
    EXPECT_EQ(plat::Forms::find("frmNewPortfolio"), nullptr);
    EXPECT_EQ(rk::gDB->scalar("SELECT PortfolioDescription FROM Portf WHERE PortfolioName = ' Retire'").toString(),
              "Later");
    // OK loads the portfolio window, which was closed, but leaves it hidden.
    auto* w = plat::Forms::findAs<frmPortfolio>("frmPortfolio");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    // The new name is appended to the list, " Retire" coming last despite its blank. The
    // remembered Income stays chosen with its grid filled.
    EXPECT_EQ(listed(w), QStringList({"Growth", "Income", " Retire"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Income");
    EXPECT_EQ(w->lblPortfolioName->text(), "Positions for Income");
    EXPECT_EQ(get("Config", "Portfolio"), "Income");
    EXPECT_EQ(rows(w), QStringList({"AAA|05 Mar 2026|1|1.00|.00|3.00|3.00"}));
}

TEST_F(NewPortfolioDialog, ApplyAndTheWindowsNewButtonRefillTheOpenWindow)
{
    set("Config", "Portfolio", "Growth");
    start();
    auto* w = openWindow();
    ASSERT_NE(w, nullptr);
    auto* d = openDialog();
    ASSERT_NE(d, nullptr);
    d->txtName->setText("Zeta");
    d->cmdApply->click();
    EXPECT_EQ(plat::Forms::find("frmNewPortfolio"), d);   // Apply keeps the dialog and its texts
    EXPECT_EQ(d->txtName->text(), "Zeta");
    // Apply refills the open window's list but keeps Growth chosen and its rows shown.
    EXPECT_EQ(listed(w), QStringList({"Growth", "Income", "Zeta"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    EXPECT_EQ(rows(w), growthRows);
    d->cmdCancel->click();
    EXPECT_EQ(plat::Forms::find("frmNewPortfolio"), nullptr);

    // The window's New button shows the dialog modally; OK there adds and refills.
    auto* t = new QTimer(qApp);
    // cmdNew->click() blocks while the modal dialog runs its loop, so this timer does the user's
    // part every 5 ms. Once the dialog is visible, the timer stops and frees itself, types a name
    // and presses OK.
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, t, [t] {
        auto* dlg = plat::Forms::findAs<frmNewPortfolio>("frmNewPortfolio");
        if (!dlg || !dlg->isVisible()) return;
        t->stop();
        t->deleteLater();
        dlg->txtName->setText("Alpha");
        dlg->cmdOK->click();
    });
    t->start();
    w->cmdNew->click();
    // Back from the modal loop: the dialog is gone, Alpha is appended after Zeta, and Growth stays
    // chosen.
    EXPECT_EQ(plat::Forms::find("frmNewPortfolio"), nullptr);
    EXPECT_EQ(listed(w), QStringList({"Growth", "Income", "Zeta", "Alpha"}));
    EXPECT_EQ(w->cmbPortfolio->currentText(), "Growth");
    EXPECT_TRUE(w->cmdAdd->isEnabled());
}

} // namespace
} // namespace rktest
