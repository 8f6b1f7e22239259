// The watch grid worked by hand: selecting, the right-button popup, bold rows,
// dragging a quote column, sorting by the header, Symbol Properties, the keys, and
// removing a symbol; and adding a watch from the analysis results.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/watch/fncAddWatch.h"
#include "ravenmark/watch/fncRemoveWatch.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QToolButton>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

using namespace rktest;

namespace {

// A form whose load handler only counts how many times it has been loaded, so a test can tell
// whether a double-click opened the properties window, and whether it opened it again.
class StubWindow : public plat::Form {
public:
    explicit StubWindow(const QString& name) : plat::Form(name) {}
    void Form_Load() override { ++loads; }
    // One counter shared by every instance and kept across tests, so each test that reads it sets
    // it to zero first.
    static inline int loads = 0;
};

} // namespace

class GridInteraction : public WatchProgram {
protected:
    // Registers an empty factory for each form name the tests may replace. A later test then
    // starts with no window of that name, as in the double-click test where an empty factory means
    // nothing opens.
    void TearDown() override
    {
        for (const char* name : {"frmWatchProperties", "frmOutput", "frmGraph"})
            plat::Forms::registerFactory(name, {});
        WatchProgram::TearDown();
    }
    // Every helper below goes through this accessor, so they all act on the grid of the watch
    // window the base class started.
    rk::FlexGrid* grid() { return rkw->MSFlexGrid1; }
    // The centre of a cell (grid row >= 1) in the coordinates of the view that shows it.
    QPoint cellPoint(int r, int c)
    {
        // Scrolls first so that visualRect returns a point inside the viewport. Grid row 0 is the
        // header, so grid row r is model row r - 1; for example, grid row 3 is model row 2.
        static_cast<QTableView*>(grid())->scrollTo(grid()->model()->index(r - 1, c));
        // Column 0 is drawn by a separate frozen view with its own coordinates, so its point must
        // come from that view.
        QTableView* view = c == 0 ? grid()->frozenView() : static_cast<QTableView*>(grid());
        return view->visualRect(grid()->model()->index(r - 1, c)).center();
    }
    // A user's double-click: press, release, then the second press.
    void doubleClick(int r, int c)
    {
        // QTest::mouseDClick sends only the double-click event, so a plain click comes first to
        // give the press and release a real user makes.
        QTest::mouseClick(viewportFor(c), Qt::LeftButton, {}, cellPoint(r, c));
        QTest::mouseDClick(viewportFor(c), Qt::LeftButton, {}, cellPoint(r, c));
    }
    // Mouse events must go to the viewport of the view that draws column c, or the click lands on
    // nothing.
    QWidget* viewportFor(int c) { return c == 0 ? grid()->frozenView()->viewport() : grid()->viewport(); }
    QPoint headerPoint(int c)
    {
        QHeaderView* h = grid()->horizontalHeader();
        // The middle of section c, in header-viewport coordinates; sectionViewportPosition already
        // allows for horizontal scrolling.
        return {h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2};
    }
    QStringList headerTexts()
    {
        QStringList t;
        // Only quote columns 1 to 11 are read, because the symbol column never moves. Joined with
        // commas, the list can be compared with the ColumnPositions setting.
        for (int c = 1; c <= 11; ++c) t << grid()->textMatrix(0, c);
        return t;
    }
    int watchRows(const QString& sym)
    {
        // Counts the Watch rows for one ticker: 1 while the symbol is watched, 0 once it has been
        // removed.
        auto rs = rk::gDB->openRecordset("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = ?",
                                         plat::RecordsetType::Snapshot, {sym});
        return rs->field(0).toInt();
    }
    void selectSymbol(const QString& sym)
    {
        const int r = gridRowOf(sym);
        // Row 0 is the header and row 1 the blank row, so a real symbol row is always above 1.
        ASSERT_GT(r, 1) << sym.toStdString();
        // Clicks a quote column in the main view. The assertion then checks that the click
        // selected that symbol's row.
        QTest::mouseClick(viewportFor(4), Qt::LeftButton, {}, cellPoint(r, 4));
        ASSERT_EQ(rk::SelectedGridSymbol(), sym);
    }
};

TEST_F(GridInteraction, ClickSelectsTheWholeRowWithTheSymbolCurrent)
{
    start();
    const int r = gridRowOf("MSFT");
    // Set beforehand so that the check below proves a row click clears gPosDate.
    rk::gPosDate = "1/2/2026";
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellPoint(r, 5));
    EXPECT_EQ(grid()->row(), r);
    // Whatever column was clicked, the current cell goes back to the symbol column.
    EXPECT_EQ(grid()->col(), 0);
    EXPECT_EQ(rk::SelectedGridSymbol(), "MSFT");
    EXPECT_TRUE(rk::gPosDate.isEmpty());
    const QModelIndexList sel = grid()->selectionModel()->selectedIndexes();
    // The whole row is selected: column 0 plus the 11 quote columns makes 12 indexes, all on model
    // row r - 1.
    EXPECT_EQ(sel.size(), 12);
    for (const QModelIndex& i : sel) EXPECT_EQ(i.row(), r - 1);
    // The window title takes the company name of the selected symbol.
    EXPECT_EQ(rkw->windowTitle(), "Ravenmark - Microsoft");
    // The arrow keys move the current cell sideways; the row still names its symbol.
    QTest::keyClick(grid(), Qt::Key_Right);
    EXPECT_EQ(grid()->col(), 1);
    EXPECT_EQ(rk::SelectedGridSymbol(), "MSFT");

    // A click on the symbol column's own view selects the same way.
    const int a = gridRowOf("AAA");
    QTest::mouseClick(grid()->frozenView()->viewport(), Qt::LeftButton, {}, cellPoint(a, 0));
    EXPECT_EQ(rk::SelectedGridSymbol(), "AAA");

    // The header and the blank row name no symbol.
    grid()->setCurrentCell(1, 0);
    // Row 1 is the blank row, which names no symbol, just as the header row does.
    EXPECT_EQ(rk::SelectedGridSymbol(), "");
    grid()->setCurrentCell(0, 0);
    EXPECT_EQ(rk::SelectedGridSymbol(), "");
}

TEST_F(GridInteraction, ModifierClickMakesTheQuoteColumnsOfTheRowBold)
{
    set("Config", "RealtimeSymbols", "1,IBM,");
    start();
    // A refill makes the grid match the realtime list before the bold states are read.
    rk::UpdateGrid();
    struct Case { Qt::KeyboardModifier mod; const char* sym; bool bold; };
    // The plain click comes first, on a row not yet marked, so it proves a click without a
    // modifier makes nothing bold.
    const Case cases[] = {{Qt::NoModifier, "AAA", false},
                          {Qt::ShiftModifier, "XYZ", true},
                          {Qt::ControlModifier, "MSFT", true},
                          {Qt::AltModifier, "IBM", true}};
    for (const Case& k : cases) {
        const int r = gridRowOf(k.sym);
        // The symbol cell's bold shows realtime state, so it is read before the click and must
        // come through unchanged.
        const bool symbolBold = grid()->cell(r, 0).bold;
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, k.mod, cellPoint(r, 3));
        for (int c = 1; c <= 11; ++c) EXPECT_EQ(grid()->cell(r, c).bold, k.bold) << k.sym << " column " << c;
        EXPECT_EQ(grid()->cell(r, 0).bold, symbolBold) << k.sym;
        EXPECT_EQ(grid()->row(), r);
    }
    EXPECT_TRUE(grid()->cell(gridRowOf("IBM"), 0).bold);   // realtime
    rk::UpdateGrid();   // a refill clears the marks
    EXPECT_FALSE(grid()->cell(gridRowOf("XYZ"), 5).bold);
}

TEST_F(GridInteraction, RightClickSelectsTheRowAndChecksEnableRealtimeByWholeSymbol)
{
    set("Config", "RealtimeSymbols", "2,IBM,MSFT,");
    start();
    rk::gDB->execute("INSERT INTO Symbol VALUES ('MS', 'Ms Company', 'NYSE', 'NONE')");
    rk::gDB->execute("INSERT INTO Watch (Ticker_symbol, Current_price) VALUES ('MS', 1)");
    rk::UpdateGrid();
    struct Case { const char* sym; bool checked; bool rtEnabled; bool intraday; };
    const Case cases[] = {{"MSFT", true, true, true},
                          {"MS", false, true, true},
                          {"VOD.L", false, false, true},
                          {"FUNDX", false, false, false}};
    for (const Case& k : cases) {
        // London and mutual-fund rows appear only while their boxes are ticked, so each case turns
        // on the box its symbol needs.
        rkw->chkStocks->setChecked(true);
        rkw->chkMutualFunds->setChecked(QString(k.sym) == "FUNDX");
        if (QString(k.sym) == "VOD.L") rkw->chkLondon->setChecked(true);
        const int r = gridRowOf(k.sym);
        ASSERT_GT(r, 1) << k.sym;
        // Text in the symbol box, and the two hidden menu items, are set up so the right-click is
        // seen to empty the box and to show both items again.
        m->txtSymbol->setText("ORCL");
        m->mnuHistory->setVisible(false);
        m->mnuPositions->setVisible(false);
        bool shown = false, checked = false, rtEnabled = false, intraday = false, history = false, positions = false;
        int current = -1;
        QString box = "?";
        // The zero-delay timer fires while the popup is open, records the menu and grid state, and
        // closes the popup so the right-button release returns.
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = popup == m->mnuGridOptions;
            checked = m->mnuEnableRT->isChecked();
            rtEnabled = m->mnuEnableRT->isEnabled();
            intraday = m->mnuIntraday->isEnabled();
            history = m->mnuHistory->isVisible();
            positions = m->mnuPositions->isVisible();
            current = grid()->row();
            box = m->txtSymbol->text();
            if (popup) popup->close();
        });
        QTest::mousePress(grid()->viewport(), Qt::RightButton, {}, cellPoint(r, 6));
        QTest::mouseRelease(grid()->viewport(), Qt::RightButton, {}, cellPoint(r, 6));
        EXPECT_TRUE(shown) << k.sym;
        EXPECT_EQ(checked, k.checked) << k.sym;
        EXPECT_EQ(rtEnabled, k.rtEnabled) << k.sym;
        EXPECT_EQ(intraday, k.intraday) << k.sym;
        EXPECT_TRUE(history && positions) << k.sym;
        EXPECT_EQ(current, r) << k.sym;
        EXPECT_EQ(box, "") << k.sym;
        EXPECT_EQ(rk::SelectedGridSymbol(), k.sym);
        EXPECT_EQ(grid()->col(), 0);
    }
}

TEST_F(GridInteraction, DraggingChangeOntoTheFirstQuoteColumnStoresTheOrderAtOnce)
{
    start();
    QWidget* h = grid()->horizontalHeader()->viewport();
    const int ibm = gridRowOf("IBM"), msft = gridRowOf("MSFT");
    // MSFT's cells are made now (it is shown and decorated red); rows further down are
    // made only when asked for, after the move.
    const QStringList msftBefore = grid()->rowTexts(msft);
    ASSERT_EQ(grid()->textMatrix(0, 2), "Change");
    const int changeWidth = grid()->colWidthTwips(2);

    QTest::mousePress(h, Qt::LeftButton, {}, headerPoint(2));
    // The press stores the source column in the grid's tag, as a space followed by the column
    // number.
    EXPECT_EQ(grid()->tag, " 2");
    QTest::mouseRelease(h, Qt::LeftButton, {}, headerPoint(1));

    // Change now comes before Current, and the other nine columns keep their order; the setting is
    // written on the drop, before any refill.
    const QString stored = "Change,Current,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls";
    EXPECT_EQ(get("Config", "ColumnPositions"), stored);
    EXPECT_EQ(headerTexts().join(','), stored);
    // The width travels with the column, so the first quote column now has Change's width.
    EXPECT_EQ(grid()->colWidthTwips(1), changeWidth);
    EXPECT_EQ(grid()->row(), 0);   // the header row until a row is selected again
    EXPECT_TRUE(grid()->tag.isEmpty());
    // The cells moved with their header, decoration included.
    EXPECT_EQ(grid()->textMatrix(msft, 1), msftBefore[2]);
    EXPECT_EQ(grid()->textMatrix(msft, 2), msftBefore[1]);
    // The red foreground belongs to the Change cell, so it moves to column 1 and leaves column 2
    // without it.
    EXPECT_EQ(grid()->cell(msft, 1).fore, rk::kColorRed);
    EXPECT_NE(grid()->cell(msft, 2).fore, rk::kColorRed);
    const QStringList ibmMoved = grid()->rowTexts(ibm);

    // A refill places every value under its name.
    rk::UpdateGrid();
    EXPECT_EQ(headerTexts().join(','), stored);
    EXPECT_EQ(grid()->rowTexts(gridRowOf("IBM")), ibmMoved);
    EXPECT_EQ(grid()->textMatrix(gridRowOf("MSFT"), 1), msftBefore[2]);
    EXPECT_EQ(grid()->cell(gridRowOf("MSFT"), 1).fore, rk::kColorRed);

    // Dropping on the symbol column changes nothing.
    QTest::mousePress(h, Qt::LeftButton, {}, headerPoint(4));
    // The release lands on the frozen symbol column's header, so neither the setting nor the
    // header order may change.
    QTest::mouseRelease(grid()->frozenView()->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(get("Config", "ColumnPositions"), stored);
    EXPECT_EQ(headerTexts().join(','), stored);

    // After the options chain the next header press starts no drag.
    rk::SuppressHeaderDrag = -1;
    QTest::mousePress(h, Qt::LeftButton, {}, headerPoint(3));
    EXPECT_EQ(rk::SuppressHeaderDrag, 0);
    EXPECT_FALSE(grid()->dragging());
    QTest::mouseRelease(h, Qt::LeftButton, {}, headerPoint(1));
    EXPECT_EQ(headerTexts().join(','), stored);
}

TEST_F(GridInteraction, HeaderDoubleClickSortsDescendingThenAscendingWithTheBlankRowOnTop)
{
    set("Config", "VaryRowColor", "1");
    start();
    m->mnuRowColor->setChecked(true);
    rk::UpdateGrid();
    // A refill lists the symbols in ascending order, and the reversed copy gives the descending
    // order.
    const QStringList ascending = gridColumn0();
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    auto expectLayout = [&](const QStringList& order) {
        EXPECT_EQ(grid()->textMatrix(1, 0), "");
        EXPECT_EQ(gridColumn0(), order);
        for (int r = 1; r < grid()->rows(); ++r)
            for (int c = 0; c < 12; ++c)
                ASSERT_EQ(grid()->cell(r, c).back, r % 2 ? rk::kShadeSystem : rk::kShadeLight)
                    << "row " << r << " column " << c;
        EXPECT_EQ(grid()->row(), 0);
        EXPECT_EQ(grid()->col(), 0);
    };
    // 1 means ascending and 2 descending, as the layouts checked after each double-click show.
    EXPECT_EQ(rkw->GridSortOrder, 1);
    QTest::mouseClick(grid()->horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(3));
    QTest::mouseDClick(grid()->horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(3));
    EXPECT_EQ(rkw->GridSortOrder, 2);
    expectLayout(descending);
    // Sorting by a header double-click never reorders the columns.
    EXPECT_EQ(headerTexts().join(','), rk::DefaultColumnPositions());

    // The blank row sorts like the header.
    grid()->setCurrentCell(1, 0);
    rkw->MSFlexGrid1_DblClick();
    EXPECT_EQ(rkw->GridSortOrder, 1);
    expectLayout(ascending);

    // A refill (ascending) keeps the order flag: the next double-click sorts descending.
    rkw->MSFlexGrid1_DblClick();
    rk::UpdateGrid();
    EXPECT_EQ(gridColumn0(), ascending);
    grid()->setCurrentCell(0, 0);
    rkw->MSFlexGrid1_DblClick();
    EXPECT_EQ(rkw->GridSortOrder, 1);
    expectLayout(ascending);
}

TEST_F(GridInteraction, DoubleClickOnARowOpensSymbolPropertiesOnItsSymbol)
{
    start();
    // The counter is shared across tests, so it is zeroed here before anything is counted.
    StubWindow::loads = 0;
    // No window of that name: nothing opens.
    plat::Forms::registerFactory("frmWatchProperties", {});
    const int r = gridRowOf("XYZ");
    m->txtSymbol->setText("ORCL");
    doubleClick(r, 2);
    EXPECT_EQ(rk::SelectedSymbol, "XYZ");
    EXPECT_EQ(rk::SelectedCompany, "Xyz Bulletin");
    EXPECT_EQ(m->txtSymbol->text(), "");
    EXPECT_EQ(plat::Forms::find("frmWatchProperties"), nullptr);

    plat::Forms::registerFactory("frmWatchProperties", [] { return new StubWindow("frmWatchProperties"); });
    // Set only to check that opening Symbol Properties leaves the view mode unchanged.
    rk::ViewMode = "Alerts";
    // NOCO has a NULL company name, so SelectedCompany must keep the value from the earlier
    // double-click.
    rk::gDB->execute("INSERT INTO Symbol VALUES ('NOCO', NULL, 'NYSE', 'NONE')");
    rk::gDB->execute("INSERT INTO Watch (Ticker_symbol) VALUES ('NOCO')");
    rk::UpdateGrid();
    ASSERT_GT(gridRowOf("NOCO"), 1);
    doubleClick(gridRowOf("NOCO"), 2);
    EXPECT_EQ(StubWindow::loads, 1);
    EXPECT_EQ(rk::SelectedSymbol, "NOCO");
    EXPECT_EQ(rk::SelectedCompany, "Xyz Bulletin");   // no company: kept
    EXPECT_EQ(rk::ViewMode, "Alerts");
    // A double-click on the frozen symbol column opens the window too; the count of 2 shows it was
    // loaded a second time.
    doubleClick(gridRowOf("MSFT"), 0);
    EXPECT_EQ(StubWindow::loads, 2);   // loaded afresh
    EXPECT_EQ(rk::SelectedCompany, "Microsoft");
}

// The real window, opened by a row's double-click, the toolbar button and Edit > Symbols,
// each taking its ticker from the watch window's row.
TEST_F(GridInteraction, RowDoubleClickToolbarAndEditSymbolsOpenSymbolPropertiesOnTheRowTicker)
{
    start();
    // Looks the window up by name each time, because every unload throws the old instance away.
    auto props = [] { return plat::Forms::findAs<rk::frmWatchProperties>("frmWatchProperties"); };
    // The watch window active again, its row chosen, the properties window closed.
    auto backToGrid = [&](const QString& sym) {
        // Unloading the window first means each later lookup can only find a window that the next
        // command opened.
        plat::Forms::unload("frmWatchProperties");
        rkw->frame()->setFocus();
        m->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(rkw->frame()));
        // The toolbar and menu commands below must find the watch window active for the selected
        // row to be used.
        ASSERT_EQ(plat::Forms::activeForm()->name(), "frmRK");
        selectSymbol(sym);
    };

    doubleClick(gridRowOf("MSFT"), 2);
    rk::frmWatchProperties* w = props();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->txtSymbol->text(), "MSFT");
    EXPECT_EQ(w->txtCompanyName->text(), "Microsoft");
    // A double-click on a row opens the window on its company tab.
    EXPECT_EQ(w->SSTab1->currentIndex(), rk::TabCompany);

    // Toolbar: the symbol box is emptied first, so the row's ticker wins.
    backToGrid("XYZ");
    m->txtSymbol->setText("ORCL");
    // The button is found by its object name, and the tooltip check confirms it is the Symbol
    // Properties button.
    auto* button = m->findChild<QToolButton*>("Button4");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "Symbol Properties");
    button->click();
    ASSERT_NE(props(), nullptr);
    EXPECT_EQ(props()->txtSymbol->text(), "XYZ");
    EXPECT_EQ(props()->txtCompanyName->text(), "Xyz Bulletin");
    EXPECT_EQ(m->txtSymbol->text(), "");

    // Edit > Symbols: the row's ticker while the symbol box is empty ...
    backToGrid("IBM");
    // The symbol box is empty here, so the menu command opens the selected row's ticker.
    m->mnuSymbolMaintenance->trigger();
    ASSERT_NE(props(), nullptr);
    EXPECT_EQ(props()->txtSymbol->text(), "IBM");
    // ... and a new symbol when the box holds text.
    backToGrid("IBM");
    m->txtSymbol->setText("ORCL");
    m->mnuSymbolMaintenance->trigger();
    ASSERT_NE(props(), nullptr);
    // With text in the symbol box, the window opens with an empty, enabled symbol field ready for
    // a new entry.
    EXPECT_EQ(props()->txtSymbol->text(), "");
    EXPECT_TRUE(props()->txtSymbol->isEnabled());
}

TEST_F(GridInteraction, KeysF9AndInsert)
{
    start();
    grid()->setFocus();
    // F9 with the toolbar hidden does nothing; shown, it selects the symbol box.
    m->txtSymbol->setText("IBM");
    // Hidden toolbar: F9 does nothing, so focus stays on the grid.
    m->Toolbar1->hide();
    QTest::keyClick(grid(), Qt::Key_F9);
    EXPECT_TRUE(grid()->hasFocus());
    m->Toolbar1->show();
    QTest::keyClick(grid(), Qt::Key_F9);
    EXPECT_TRUE(m->txtSymbol->hasFocus());
    // The whole text of the symbol box is selected, ready to be typed over.
    EXPECT_EQ(m->txtSymbol->selectedText(), "IBM");

    // Insert shows the add-symbol dialog modal.
    grid()->setFocus();
    bool modal = false;
    // The dialog is shown modally, so this zero-delay timer runs inside its wait, checks it, and
    // unloads it so the key press can return.
    QTimer::singleShot(0, [&] {
        plat::Form* f = plat::Forms::find("frmInsertSymbolRK");
        modal = f && f->isVisible() && f->isModal();
        if (f) plat::Forms::unload(f);
    });
    QTest::keyClick(grid(), Qt::Key_Insert);
    EXPECT_TRUE(modal);
}

// ---------------------------------------------------------------- removal

class RemoveSymbol : public GridInteraction {
protected:
    void SetUp() override
    {
        GridInteraction::SetUp();
        set("Config", "RealtimeSymbols", "3,XYZ,MSFT,XYZ,");
        start();
    }
};

TEST_F(RemoveSymbol, DeleteOnTheBlankRowAsksForASymbol)
{
    testsupport::ScriptedPrompter prompter;
    // Each expect queues the message the next prompt should show. Without a selected symbol, only
    // this exclamation appears.
    prompter.expect("Select a symbol to remove from Ravenmark.");
    grid()->setCurrentCell(1, 0);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(prompter.titles, QStringList{"Ravenmark"});
    EXPECT_EQ(prompter.styles, QList<int>{plat::vbExclamation});
    // The popup command without a selected row says the same.
    prompter.expect("Select a symbol to remove from Ravenmark.");
    // The popup menu's delete command checks for a selected row in the same way.
    m->mnuDelete->trigger();
}

TEST_F(RemoveSymbol, AnsweredNoChangesNothing)
{
    const QStringList before = gridColumn0();
    selectSymbol("XYZ");
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Are you sure you want to remove XYZ from Ravenmark?", plat::vbNo);
    QTest::keyClick(grid(), Qt::Key_Delete);
    // The confirmation is a yes/no question; answering No leaves the Watch row, the realtime list
    // and the grid as they were.
    EXPECT_EQ(prompter.styles, QList<int>{plat::vbQuestion | plat::vbYesNo});
    EXPECT_EQ(watchRows("XYZ"), 1);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "3,XYZ,MSFT,XYZ,");
    EXPECT_EQ(gridColumn0(), before);
}

TEST_F(RemoveSymbol, AnsweredYesRemovesTheRowAndEveryRealtimeMark)
{
    selectSymbol("XYZ");
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Are you sure you want to remove XYZ from Ravenmark?", plat::vbYes);
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(watchRows("XYZ"), 0);
    // Both XYZ entries are gone and the count drops from 3 to 1.
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
    EXPECT_EQ(gridRowOf("XYZ"), -1);
}

TEST_F(RemoveSymbol, RefusedBecauseOfPurchasesLeavesTheRealtimeList)
{
    selectSymbol("MSFT");
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Are you sure you want to remove MSFT from Ravenmark?", plat::vbYes);
    // MSFT has purchases, so after the Yes a second, exclamation prompt refuses the removal. The
    // realtime list is touched only when a removal goes through.
    prompter.expect("The symbol MSFT is in your Portfolio.  You must delete the symbol from your Portfolio before "
                    "deleting from Ravenmark.");
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(prompter.styles.value(1), int(plat::vbExclamation));
    EXPECT_EQ(watchRows("MSFT"), 1);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "3,XYZ,MSFT,XYZ,");
    EXPECT_GT(gridRowOf("MSFT"), 1);
}

TEST_F(RemoveSymbol, PopupCommandNamesPortfoliosWhenTheSymbolHasPurchases)
{
    struct Case { const char* sym; const char* question; int answer; int rowsAfter; const char* listAfter; };
    const Case cases[] = {
        {"MSFT", "MSFT is in at least one Portfolio. Are you sure you want to remove it?", plat::vbNo, 1,
         "3,XYZ,MSFT,XYZ,"},
        {"XYZ", "Are you sure you want to remove XYZ from Ravenmark?", plat::vbYes, 0, "1,MSFT,"},
    };
    for (const Case& k : cases) {
        selectSymbol(k.sym);
        testsupport::ScriptedPrompter prompter;
        prompter.expect(k.question, k.answer);
        m->mnuDelete->trigger();
        EXPECT_EQ(prompter.shown.size(), 1) << k.sym;
        EXPECT_EQ(watchRows(k.sym), k.rowsAfter) << k.sym;
        EXPECT_EQ(get("Config", "RealtimeSymbols"), k.listAfter) << k.sym;
    }
}

TEST_F(RemoveSymbol, AnyOtherFailedDeleteIsReported)
{
    // The trigger makes SQLite abort the delete for XYZ alone, giving a failure other than a
    // portfolio refusal.
    rk::gDB->execute("CREATE TRIGGER keep_xyz BEFORE DELETE ON Watch WHEN old.Ticker_symbol = 'XYZ' "
                     "BEGIN SELECT RAISE(ABORT, 'kept by a trigger'); END");
    selectSymbol("XYZ");
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Are you sure you want to remove XYZ", plat::vbYes);
    prompter.expect("The symbol XYZ could not be removed from Ravenmark.");
    QTest::keyClick(grid(), Qt::Key_Delete);
    // The second prompt carries the database's error text. The realtime list stays unchanged
    // because the delete failed.
    EXPECT_TRUE(prompter.shown.value(1).contains("kept by a trigger")) << prompter.shown.join('\n').toStdString();
    EXPECT_EQ(watchRows("XYZ"), 1);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "3,XYZ,MSFT,XYZ,");
}

// ---------------------------------------------------------------- AddWatch

class AddWatchTest : public GridInteraction {
protected:
    void SetUp() override
    {
        GridInteraction::SetUp();
        // The three symbols are inserted so that Watch rows can be added for them.
        start(true, false);
        for (const char* s : {"IBM", "MSFT", "GE"})
            rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {s});
    }
    QVariantList watchRow(const QString& sym)
    {
        auto rs = rk::gDB->openRecordset("SELECT * FROM Watch WHERE Ticker_symbol = ?",
                                         plat::RecordsetType::Snapshot, {sym});
        QVariantList v;
        // An empty list means the ticker has no Watch row. Otherwise the first 17 columns are read
        // by position.
        if (rs->eof()) return v;
        for (int i = 0; i < 17; ++i) v << rs->field(i);
        return v;
    }
    // Makes a window of that name the active one and runs AddWatch.
    void addWatchFrom(plat::Form* f)
    {
        f->show();
        f->activateWindow();
        // AddWatch takes its symbol from the active form, so the window must really be active
        // before the call.
        ASSERT_TRUE(testsupport::waitForActive(f));
        ASSERT_EQ(plat::Forms::activeForm(), f);
        rk::AddWatch();
        plat::Forms::unload(f);
    }
    plat::Form* resultsWindow(const QString& item)
    {
        auto* f = plat::Forms::load("frmOutput");
        auto* list = f->findChild<QListWidget*>("lstResults");
        list->clear();
        // GE sits first while the current row is the second item, so AddWatch must read the
        // current item, not the first one.
        list->addItem("GE\tUp: 1\tDown: 1");
        list->addItem(item);
        list->setCurrentRow(1);
        return f;
    }
    plat::Form* chartWindow(const QString& title)
    {
        auto* f = plat::Forms::load("frmGraph");
        // The symbol is read from the title property of the child named graph1.
        f->findChild<QObject*>("graph1")->setProperty("title", title);
        return f;
    }
    void registerAnalysisWindows()
    {
        // Each form holds just the named child that AddWatch looks up: the results list, or the
        // chart object with its title.
        plat::Forms::registerFactory("frmOutput", [] {
            auto* f = new plat::Form("frmOutput");
            (new QListWidget(f))->setObjectName("lstResults");
            return f;
        });
        plat::Forms::registerFactory("frmGraph", [] {
            auto* f = new plat::Form("frmGraph");
            (new QObject(f))->setObjectName("graph1");
            return f;
        });
    }
    // The confirmation text shown after a successful add of IBM.
    const QString added = "The ticker IBM will be added to the Ravenmark with Alerts disabled.  You will need to go "
                          "to Symbol Properties/Alerts & Watches tab  and set the high and low watch prices and "
                          "Enable the watch.";
};

TEST_F(AddWatchTest, SymbolOfResultsItemsAndChartTitles)
{
    struct Case { const char* text; bool title; const char* sym; };
    // A results item gives the trimmed text before its first tab, or the whole trimmed text if it
    // has none. A chart title gives the trimmed text before its first " - ", and a hyphen without
    // spaces, as in BRK-A, stays part of the ticker.
    const Case cases[] = {
        {"IBM\tUp: 3\tDown: 2", false, "IBM"},
        {"  IBM \tUp: 3", false, "IBM"},
        {"MSFT", false, "MSFT"},
        {"IBM - Jun 09 2000", true, "IBM"},
        {"  IBM  ", true, "IBM"},
        {" A - B - C", true, "A"},
        {"BRK-A", true, "BRK-A"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.title ? rk::SymbolOfChartTitle(k.text) : rk::SymbolOfResultsItem(k.text), k.sym) << k.text;
}

TEST_F(AddWatchTest, FromAResultsItemAddsTheDialogsRowAndRefillsTheGrid)
{
    registerAnalysisWindows();
    testsupport::ScriptedPrompter prompter;
    prompter.expect(added, plat::vbOK);
    addWatchFrom(resultsWindow("IBM\tUp: 3\tDown: 2"));
    // Both the confirmation and the later duplicate message carry the title Chart.
    EXPECT_EQ(prompter.titles, QStringList{"Chart"});
    EXPECT_EQ(prompter.styles, QList<int>{plat::vbInformation});
    const QVariantList row = watchRow("IBM");
    ASSERT_EQ(row.size(), 17);
    EXPECT_EQ(row[0].toString(), "IBM");
    EXPECT_EQ(row[3].toInt(), 3);   // alerts off
    // The new row gets fixed defaults: 3 in the fourth column, zeros in the numeric columns
    // listed, a fixed date, and a large value in the last column read.
    for (int i : {1, 2, 4, 6, 7, 8, 9, 10}) EXPECT_EQ(row[i].toDouble(), 0.0) << "ordinal " << i;
    EXPECT_EQ(row[5].toString(), "2026-12-10");
    EXPECT_EQ(row[16].toDouble(), 999999999.0);
    // The grid is refilled, and IBM is its only watch.
    EXPECT_EQ(gridColumn0(), QStringList{"IBM"});

    // The same symbol from a chart title, in another letter case: a message only.
    prompter.expect("A watch already exists for ibm.");
    addWatchFrom(chartWindow("ibm - Jun 09 2000"));
    EXPECT_EQ(prompter.styles.value(1), int(plat::vbExclamation));
    EXPECT_EQ(prompter.titles.value(1), "Chart");
    auto rs = rk::gDB->openRecordset("SELECT COUNT(*) FROM Watch", plat::RecordsetType::Snapshot);
    EXPECT_EQ(rs->field(0).toInt(), 1);
}

TEST_F(AddWatchTest, FromAChartTitleWithTheWatchWindowClosed)
{
    registerAnalysisWindows();
    plat::Forms::unload(rkw);
    // Lets the events from the unload run before the chart window is shown and made active.
    QApplication::processEvents();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("The ticker IBM will be added");
    addWatchFrom(chartWindow("IBM - Jun 09 2000"));
    EXPECT_EQ(watchRow("IBM").value(0).toString(), "IBM");
    // The insert still happens, but the watch window is not opened again to show it.
    EXPECT_EQ(rk::frmRK::instance(), nullptr);   // the grid is not opened for it
}

TEST_F(AddWatchTest, ARefusedInsertIsReportedAndNotConfirmed)
{
    rk::gDB->execute("CREATE TRIGGER no_ge BEFORE INSERT ON Watch WHEN new.Ticker_symbol = 'GE' "
                     "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
    testsupport::ScriptedPrompter prompter;
    prompter.expect("The ticker GE could not be added to the Ravenmark.");
    EXPECT_FALSE(rk::AddWatchFor("GE"));
    // One prompt, the failure, and no confirmation, because the add did not happen.
    EXPECT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(watchRow("GE").isEmpty());
    // No symbol (another active window) is told, not inserted.
    prompter.expect("Select a symbol to add to Ravenmark.");
    // An empty symbol is not inserted; the user is asked to select one and the call returns false.
    EXPECT_FALSE(rk::AddWatchFor(""));
}
