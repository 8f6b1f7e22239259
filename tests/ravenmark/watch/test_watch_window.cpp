// The watch window: its load from the settings, its column layout, its layouts for
// the bars and full-screen mode, and its view, market and polling controls.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/fncFlags.h"
#include "ravenmark/shell/ProgramIcon.h"
#include "platform/Shell.h"
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <QToolButton>
#include <functional>

using namespace rktest;
using rk::Place;

namespace {

// A chart form used in place of the real one. It counts its loads and records which control had
// the focus when it loaded.
class StubGraph : public plat::Form {
public:
    StubGraph() : plat::Form("frmGraph") {}
    void Form_Load() override
    {
        ++loads;
        QWidget* f = QApplication::focusWidget();
        activeControl = f ? f->objectName() : QString();
    }
    // These are static, so they last across the new instances the factory makes; the test resets
    // the count before counting.
    static inline int loads = 0;
    static inline QString activeControl;
};

// Converts a widget's pixel geometry to Place units at 15 per pixel; a column 80 pixels wide
// becomes 1200.
Place placeOf(QWidget* w)
{
    const QRect g = w->geometry();
    return {g.x() * 15, g.y() * 15, g.width() * 15, g.height() * 15};
}

} // namespace

// The watch-window fixture. It adds a way to clear the window's stored settings and to capture
// where the grid and the band of controls below it lie.
class WatchWindow : public WatchProgram {
protected:
    // The keys the watch window reads, removed so its load starts from nothing.
    void clearWatchSettings()
    {
        // These keys are removed from the Config section; the next loop removes the General keys.
        for (const char* key : {"ShowToolBar", "ShowStatusBar", "FullScreen", "DisableRT", "QuoteType",
                                "ColumnPositions", "ColumnWidths", "Market", "RealtimeView", "MutualView", "View"})
            plat::Settings::remove("Ravenmark", "Config", key);
        for (const char* key : {"WatchActive", "RTProvider", "WatchFrequency"})
            plat::Settings::remove("Ravenmark", "General", key);
    }
    // Index 0 is the grid and indexes 1 to 5 are the band below it. The tests compare the height
    // at 0 and the tops at 1 to 5.
    QList<Place> bandPlaces()
    {
        QList<Place> p;
        for (QWidget* w : {static_cast<QWidget*>(rkw->MSFlexGrid1), static_cast<QWidget*>(rkw->frmMarket),
                           static_cast<QWidget*>(rkw->fraMarket), static_cast<QWidget*>(rkw->fraPolling),
                           static_cast<QWidget*>(rkw->cmdClose), static_cast<QWidget*>(rkw->cmdPrint)})
            p << placeOf(w);
        return p;
    }
};

TEST_F(WatchWindow, LoadWithEmptySettingsWritesTheDefaults)
{
    start(false);
    clearWatchSettings();
    const QMap<QString, QString> before = allSettings();
    rkw = rk::frmRK::open();
    ASSERT_NE(rkw, nullptr);
    const QMap<QString, QString> after = allSettings();

    // Collects keys whose value after the load differs from before, a missing key reading as
    // empty. Every watch key was removed first, so each key the load writes shows up here.
    QMap<QString, QString> written;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value()) written[it.key()] = it.value();
    // Eleven widths for the eleven named columns; the symbol column's width (1043 below) is not
    // stored.
    const QMap<QString, QString> expected = {
        {"config/showtoolbar", "1"},
        {"config/showstatusbar", "1"},
        {"config/fullscreen", "0"},
        {"general/watchactive", "1"},
        {"general/rtprovider", "None"},
        {"config/disablert", "0"},
        {"config/quotetype", "hoo.cfg"},
        {"config/columnpositions", "Current,Change,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls"},
        {"config/columnwidths", "945,765,705,945,945,945,945,945,1515,945,945"},
        {"config/realtimeview", "0"},
        {"config/mutualview", "0"},
        {"config/view", "M"},
        // Not written by the load itself: the grid fill selects the U.S. when no region is chosen.
        {"config/market", "U.S."},
    };
    EXPECT_EQ(written, expected);
    // allSettings gives lower-case keys; this checks the file itself spells the key with this
    // casing.
    EXPECT_TRUE(QSettings(plat::Settings::fileFor("Ravenmark"), QSettings::IniFormat).contains("Config/Fullscreen"));

    // What the window shows.
    EXPECT_FALSE(m->Toolbar1->isHidden());
    EXPECT_FALSE(m->StatusBar1->isHidden());
    EXPECT_TRUE(m->mnuToolbar->isChecked());
    EXPECT_TRUE(m->mnuStatusbar->isChecked());
    EXPECT_FALSE(m->mnufullscreen->isChecked());
    EXPECT_FALSE(rkw->frmMarket->isHidden());
    EXPECT_TRUE(rkw->chkActive->isChecked());
    EXPECT_TRUE(m->mnuPollingActive->isChecked());
    // PollingActive is -1 while polling is on and 0 when it is off, as the next test shows.
    EXPECT_EQ(rk::PollingActive, -1);
    EXPECT_EQ(rkw->cmbRTProvider->currentText(), "None");
    QStringList providers;
    for (int i = 0; i < rkw->cmbRTProvider->count(); ++i) providers << rkw->cmbRTProvider->itemText(i);
    EXPECT_EQ(providers, QStringList({"None", "Schwab", "ComSec", "E*Trade (acct)"}));
    EXPECT_FALSE(rkw->chkDisableRT->isChecked());
    EXPECT_FALSE(rkw->chkRealtimeOnly->isChecked());
    EXPECT_FALSE(rkw->chkMutualFunds->isChecked());
    EXPECT_TRUE(rkw->chkStocks->isChecked());
    EXPECT_TRUE(rkw->chkMarket->isHidden());
    EXPECT_FALSE(rkw->chkPortfolio->isHidden());
    EXPECT_TRUE(rkw->cmbPortfolio->isHidden());
    EXPECT_TRUE(m->mnuMkt->isChecked());
    EXPECT_FALSE(m->mnuPrt->isChecked());
    EXPECT_EQ(rkw->txtFrequency->text(), "");
    QStringList header;
    QList<int> widths;
    // Twelve columns: the unnamed symbol column, then the eleven of ColumnPositions, each header
    // cell bold.
    for (int c = 0; c < 12; ++c) {
        header << rkw->MSFlexGrid1->textMatrix(0, c);
        widths << rkw->MSFlexGrid1->colWidthTwips(c);
        EXPECT_TRUE(rkw->MSFlexGrid1->cell(0, c).bold);
    }
    EXPECT_EQ(header, QStringList({"", "Current", "Change", "Chg %", "Volume", "Bid", "Ask", "High", "Low",
                                   "Date/Time", "Open", "Prv Cls"}));
    EXPECT_EQ(widths, QList<int>({1043, 945, 765, 705, 945, 945, 945, 945, 945, 1515, 945, 945}));
    for (QAction* a : m->watchViewItems()) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(m->toolbarButtonEnabled(7));
    EXPECT_FALSE(m->toolbarButtonEnabled(16));
    EXPECT_TRUE(m->mnuRefreshMouse->isEnabled());
}

// The stored provider name shows as the combo's longer item text, and the stored frequency of 5
// reaches both the box and PollFrequency.
TEST_F(WatchWindow, LoadRestoresStoredChoices)
{
    set("Config", "Market", "Canada");
    set("Config", "RealtimeView", "1");
    set("Config", "RealtimeSymbols", "1,ABC.TO,");
    set("General", "WatchActive", "0");
    set("General", "RTProvider", "E*Trade");
    set("Config", "DisableRT", "1");
    set("General", "WatchFrequency", "5");
    start();
    EXPECT_TRUE(rkw->chkCanada->isChecked());
    EXPECT_EQ(rkw->lblIDX1->text(), "TSE300");
    EXPECT_TRUE(m->mnuCanada->isChecked());
    EXPECT_TRUE(rkw->chkRealtimeOnly->isChecked());
    EXPECT_TRUE(m->mnuRealtimeOnly->isChecked());
    EXPECT_EQ(gridColumn0(), QStringList({"ABC.TO"}));
    EXPECT_FALSE(rkw->chkActive->isChecked());
    EXPECT_FALSE(m->mnuPollingActive->isChecked());
    EXPECT_EQ(rk::PollingActive, 0);
    EXPECT_EQ(rkw->cmbRTProvider->currentText(), "E*Trade (acct)");
    EXPECT_TRUE(rkw->chkDisableRT->isChecked());
    EXPECT_TRUE(m->mnuDisableRealtime->isChecked());
    EXPECT_EQ(rkw->txtFrequency->text(), "5");
    EXPECT_EQ(rk::PollFrequency, 5.0f);
}

TEST_F(WatchWindow, LoadReadsEdgeValues)
{
    struct Case {
        QString market, watchActive, provider;
        bool stocks;
        bool anyRegion;
        bool active;
        QString shownProvider;
    };
    // An unknown market name still checks the stocks option, while "Europe" and lower-case "u.s."
    // check no region, so names must match exactly. WatchActive "abc" and " 1" read as on, but "2"
    // reads as off. A provider not in the list still shows as the combo text.
    const std::vector<Case> cases = {
        {"Mutuals", "abc", "Waterhouse", true, true, true, "Waterhouse"},
        {"Europe", "2", "None", false, false, false, "None"},
        {"u.s.", " 1", "Schwab", false, false, true, "Schwab"},
    };
    start();
    for (const Case& c : cases) {
        // Each case unloads the window so the next open reads the changed settings afresh.
        plat::Forms::unload(rkw);
        set("Config", "Market", c.market);
        set("Config", "MutualView", "1");   // keeps the fill from choosing the U.S. itself
        set("General", "WatchActive", c.watchActive);
        set("General", "RTProvider", c.provider);
        rkw = rk::frmRK::open();
        SCOPED_TRACE(c.market.toStdString());
        EXPECT_EQ(rkw->chkStocks->isChecked(), c.stocks);
        EXPECT_EQ(rkw->chkStocks->isChecked() || rkw->chkASX->isChecked() || rkw->chkCanada->isChecked() ||
                      rkw->chkLondon->isChecked(),
                  c.anyRegion);
        EXPECT_EQ(rkw->chkActive->isChecked(), c.active);
        EXPECT_EQ(rkw->cmbRTProvider->currentText(), c.shownProvider);
    }
}

TEST_F(WatchWindow, ColumnOrderAndWidthsSurviveCloseAndReopen)
{
    start();
    // The user has moved "Change" to the front and resized two columns.
    plat::Forms::unload(rkw);
    set("Config", "ColumnPositions", "Change,Current,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls");
    rkw = rk::frmRK::open();
    // 80 pixels is 1200 in stored units, the first entry of ColumnWidths.
    rkw->MSFlexGrid1->setColumnWidth(1, 80);        // dragged by the user, in pixels
    rkw->MSFlexGrid1->setColWidthTwips(9, 1700);
    rkw->cmdClose->click();
    EXPECT_EQ(plat::Forms::find("frmRK"), nullptr);
    // Closing the window disables this region menu item.
    EXPECT_FALSE(m->mnuUSStocks->isEnabled());
    EXPECT_EQ(get("Config", "ColumnPositions"), "Change,Current,Chg %,Volume,Bid,Ask,High,Low,Date/Time,Open,Prv Cls");
    // Widths are kept by grid position, not by column name. The second entry stays 765, position
    // 2's default, though "Current" now sits there.
    EXPECT_EQ(get("Config", "ColumnWidths"), "1200,765,705,945,945,945,945,945,1700,945,945");

    rkw = rk::frmRK::open();
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(0, 1), "Change");
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(0, 2), "Current");
    EXPECT_EQ(rkw->MSFlexGrid1->colWidthTwips(1), 1200);
    EXPECT_EQ(rkw->MSFlexGrid1->colWidthTwips(9), 1700);
    // The data follow the header names: in this row, Change is column 1 and Current is column 2.
    const int ibm = gridRowOf("IBM");
    ASSERT_GT(ibm, 1);
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(ibm, 1), "0.25");
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(ibm, 2), "12.5");
    for (QAction* a : m->watchViewItems()) EXPECT_TRUE(a->isEnabled());

    // Names set but widths lost: both go back to their defaults.
    plat::Forms::unload(rkw);
    set("Config", "ColumnWidths", "");
    rkw = rk::frmRK::open();
    // Without widths, the stored positions are reset as well, so the header is back in its default
    // order.
    EXPECT_EQ(get("Config", "ColumnPositions"), rk::DefaultColumnPositions());
    EXPECT_EQ(get("Config", "ColumnWidths"), rk::DefaultColumnWidths());
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(0, 1), "Current");
}

TEST_F(WatchWindow, HidingAndShowingBarsInAnyOrderRestoresThePlaces)
{
    start();
    const QList<Place> original = bandPlaces();
    // Bar heights in the same 15-per-pixel units as Place.
    const int toolbarTw = m->Toolbar1->height() * 15;
    const int statusTw = m->StatusBar1->height() * 15;

    // Hidden toolbar: the grid taller and the band lower by the toolbar's height.
    m->mnuToolbar_Click();
    EXPECT_TRUE(m->Toolbar1->isHidden());
    EXPECT_EQ(get("Config", "ShowToolBar"), "0");
    QList<Place> hidden = bandPlaces();
    EXPECT_EQ(hidden[0].height, original[0].height + toolbarTw);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(hidden[i].top, original[i].top + toolbarTw);

    // Full screen: the band is hidden and the grid grows into it; nothing moves.
    m->mnufullscreen_Click();
    EXPECT_TRUE(rkw->frmMarket->isHidden());
    EXPECT_TRUE(rkw->cmdPrint->isHidden());
    EXPECT_EQ(get("Config", "FullScreen"), "1");
    // Full screen hides the band frame, 1815 high. The grid gains that on top of the toolbar's
    // height, while the band's top stays where the toolbar toggle left it.
    EXPECT_EQ(bandPlaces()[0].height, original[0].height + toolbarTw + 1815);
    EXPECT_EQ(bandPlaces()[1].top, hidden[1].top);

    using Step = void (rk::frmGlimmerbay::*)();
    // Each order toggles each of the three items twice, so each ends where it started. The places
    // must match the original whatever the interleaving.
    const std::vector<std::vector<Step>> orders = {
        {&rk::frmGlimmerbay::mnuStatusbar_Click, &rk::frmGlimmerbay::mnuToolbar_Click,
         &rk::frmGlimmerbay::mnufullscreen_Click, &rk::frmGlimmerbay::mnuStatusbar_Click,
         &rk::frmGlimmerbay::mnufullscreen_Click, &rk::frmGlimmerbay::mnuToolbar_Click},
        {&rk::frmGlimmerbay::mnuToolbar_Click, &rk::frmGlimmerbay::mnuStatusbar_Click,
         &rk::frmGlimmerbay::mnuToolbar_Click, &rk::frmGlimmerbay::mnufullscreen_Click,
         &rk::frmGlimmerbay::mnufullscreen_Click, &rk::frmGlimmerbay::mnuStatusbar_Click},
    };
    // Back to the normal state first, in an order that differs from the hiding order.
    m->mnuToolbar_Click();
    m->mnufullscreen_Click();
    EXPECT_EQ(bandPlaces(), original);
    for (const auto& order : orders) {
        // Called through std::invoke: g++ 12's vptr check miscompiles "(m->*s)()" on a
        // fixture member and reports a bogus object, with nothing wrong in the call.
        for (Step s : order) std::invoke(s, m);
        EXPECT_EQ(bandPlaces(), original);
    }
    // Status bar hidden alone.
    m->mnuStatusbar_Click();
    EXPECT_EQ(bandPlaces()[0].height, original[0].height + statusTw);
    m->mnuStatusbar_Click();
    EXPECT_EQ(bandPlaces(), original);

    // A window opened with the bars hidden in the settings is laid out as one whose
    // bars were hidden while it was open.
    m->mnuToolbar_Click();
    m->mnuStatusbar_Click();
    // The settings now record both bars hidden; reopening must give the same layout as hiding them
    // live.
    const QList<Place> bothHidden = bandPlaces();
    plat::Forms::unload(rkw);
    rkw = rk::frmRK::open();
    EXPECT_EQ(bandPlaces(), bothHidden);
}

TEST_F(WatchWindow, CompactLayoutIsComputedLikeTheStandardOne)
{
    rk::WatchLayoutState s;
    s.largeScreen = false;
    const rk::WatchLayout compact = rk::ComputeWatchLayout(s);
    // Each part starts where the one above ends: 140 + 2400 = 2540 for the market frame, then 2540
    // + 700 = 3240 for the two frames that sit side by side.
    EXPECT_EQ(compact.grid, (Place{0, 140, 9500, 2400}));
    EXPECT_EQ(compact.frmMarket, (Place{90, 2540, 9400, 700}));
    EXPECT_EQ(compact.fraMarket, (Place{120, 3240, 6295, 1815}));
    EXPECT_EQ(compact.fraPolling, (Place{6500, 3240, 3035, 1380}));
    EXPECT_EQ(compact.cmdClose, (Place{6500, 4700, 1215, 320}));
    EXPECT_EQ(compact.chkPortfolio.left, 8000);
    s.fullScreen = true;
    // Full screen adds 2515 = 700 + 1815, the heights of the two frames it hides.
    EXPECT_EQ(rk::ComputeWatchLayout(s).grid.height, 2400 + 2515);
    s.largeScreen = true;
    // On a large screen the grid starts taller, 4795, and full screen adds only the 1815 of the
    // lower frame.
    EXPECT_EQ(rk::ComputeWatchLayout(s).grid.height, 4795 + 1815);
    s.toolbarShown = false;
    // With the toolbar hidden, the polling frame moves down by 660 from its large-screen top.
    EXPECT_EQ(rk::ComputeWatchLayout(s).fraPolling.top, 5040 + 660);
}

namespace {
// The controls of a window: its direct children and, inside frames, theirs.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden controls and separate top-level windows don't count. Only group boxes are looked
        // into, and only one level deep.
        if (!w->isVisibleTo(window) || w->isWindow()) continue;
        out << w;
        if (qobject_cast<QGroupBox*>(w))
            for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (c->isVisibleTo(window)) out << c;
    }
    return out;
}
} // namespace

// The offscreen platform takes its screens from a configuration file; the test runs
// itself again on a 640x480 screen and checks the compact layout there.
TEST_F(WatchWindow, CompactLayoutKeepsEveryControlInsideTheWindow)
{
    const QString self = "WatchWindow.CompactLayoutKeepsEveryControlInsideTheWindow";
    // The parent run takes this branch; the child, started on the 640x480 screen, takes the other.
    if (QGuiApplication::primaryScreen()->geometry().size() != QSize(640, 480)) {
        QTemporaryDir dir;
        QFile config(dir.filePath("screen-640x480.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 640, "height": 480,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter runs only this test in the child, so self must match the test's name.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + self});
        // Allows the child up to 120000 ms, two minutes.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // Checking the output for one passed test catches a filter that matches nothing, which
        // gtest also ends with exit code 0.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }

    start();
    // 0 confirms that the small screen led to the compact layout.
    EXPECT_EQ(rk::LargeScreen, 0);
    QApplication::processEvents();
    // The watch window lies wholly in the workspace...
    QWidget* area = m->mdiArea->viewport();
    // The window's rectangle in the viewport's coordinates, so it can be tested against the
    // viewport's own rectangle.
    const QRect inArea(rkw->mapTo(area, QPoint(0, 0)), rkw->size());
    EXPECT_TRUE(area->rect().contains(inArea)) << "window " << inArea.x() << "," << inArea.y() << " "
                                               << inArea.width() << "x" << inArea.height() << " in "
                                               << area->width() << "x" << area->height();
    // ... and every control lies wholly in the window and in its frame.
    for (QWidget* w : controlsOf(rkw)) {
        const QRect g = w->geometry();
        const QRect inWindow(w->mapTo(rkw, QPoint(0, 0)), w->size());
        SCOPED_TRACE(w->objectName().toStdString() + " at " + std::to_string(inWindow.x()) + "," +
                     std::to_string(inWindow.y()) + " " + std::to_string(g.width()) + "x" +
                     std::to_string(g.height()));
        // A control must lie inside its own parent, which for a framed control is the frame.
        EXPECT_TRUE(w->parentWidget()->rect().contains(g));
        EXPECT_TRUE(rkw->rect().contains(inWindow));
    }
}

TEST_F(WatchWindow, GridShowsTheFillAndKeepsTheSelectedSymbol)
{
    set("Config", "RealtimeSymbols", "1,MSFT,");
    start();
    // The expected cells come from the same fill function, given the grid's header texts. The grid
    // must show exactly what the fill returns, text and decoration, cell by cell.
    rk::WatchGridView v = rkw->gridView();
    const auto expected = rk::ComputeWatchGrid(*rk::gDB, v, rkw->MSFlexGrid1->rowTexts(0));
    ASSERT_EQ(rkw->MSFlexGrid1->rows(), int(expected.size()));
    for (int r = 0; r < int(expected.size()); ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(rkw->MSFlexGrid1->cell(r, c), expected[size_t(r)][size_t(c)]) << r << "," << c;

    // The current row follows its symbol when rows before it go away.
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("MSFT"), 0);
    rk::gDB->execute("DELETE FROM Portfolio");
    rk::gDB->execute("DELETE FROM Watch WHERE Ticker_symbol IN ('AAA', 'IBM')");
    rk::UpdateGrid();
    EXPECT_EQ(rkw->MSFlexGrid1->textMatrix(rkw->MSFlexGrid1->row(), 0), "MSFT");
    // A symbol that is gone leaves the header row current, which names no symbol.
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("XYZ"), 0);
    rk::gDB->execute("DELETE FROM Watch WHERE Ticker_symbol = 'XYZ'");
    rk::UpdateGrid();
    EXPECT_EQ(rkw->MSFlexGrid1->row(), 0);

    // The row-colour item refills with all rows in the system colour.
    m->mnuRowColor_Click();
    // The item turns VaryRowColor off, so every row, checked at column 3, then has the system
    // shade.
    EXPECT_EQ(get("Config", "VaryRowColor"), "0");
    for (int r = 0; r < rkw->MSFlexGrid1->rows(); ++r) EXPECT_EQ(rkw->MSFlexGrid1->cell(r, 3).back, rk::kShadeSystem);
}

TEST_F(WatchWindow, GridViewShowsTheCellsAsTheFillDecoratesThem)
{
    set("Config", "RealtimeSymbols", "1,MSFT,");
    start();
    rk::FlexGrid* g = rkw->MSFlexGrid1;
    const auto expected = rk::ComputeWatchGrid(*rk::gDB, rkw->gridView(), g->rowTexts(0));
    ASSERT_EQ(g->rows(), int(expected.size()));
    QAbstractItemModel* model = g->model();
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(g);
    ASSERT_NE(a11y, nullptr);
    QAccessibleTableInterface* table = a11y->tableInterface();
    ASSERT_NE(table, nullptr);
    // Gives a brush's colour as #rrggbb text, to compare with the expected names.
    auto colourOf = [](const QVariant& v) { return v.value<QBrush>().color().name(); };
    for (int c = 0; c < 12; ++c) {
        const rk::GridCell& h = expected[0][size_t(c)];
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), h.text);
        EXPECT_TRUE(model->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        EXPECT_EQ(colourOf(model->headerData(c, Qt::Horizontal, Qt::BackgroundRole)), "#e0e0e0");
        EXPECT_EQ(table->columnDescription(c), h.text);
    }
    for (int r = 1; r < int(expected.size()); ++r) {
        for (int c = 0; c < 12; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            const rk::GridCell& e = expected[size_t(r)][size_t(c)];
            // The model has no row for grid row 0, which is its header, so grid row r is model row
            // r - 1.
            const QModelIndex i = model->index(r - 1, c);
            EXPECT_EQ(i.data().toString(), e.text);
            // Shaded rows light grey, the others the scroll-bar grey.
            EXPECT_EQ(colourOf(i.data(Qt::BackgroundRole)), r % 2 == 0 ? "#e0e0e0" : "#c0c0c0");
            EXPECT_EQ(i.data(Qt::FontRole).value<QFont>().bold(), e.bold);
            // A cell with no foreground role counts as black.
            EXPECT_EQ(i.data(Qt::ForegroundRole).isValid() ? colourOf(i.data(Qt::ForegroundRole)) : "#000000",
                      e.fore == rk::kColorRed ? "#ff0000" : "#000000");
            QAccessibleInterface* cell = table->cellAt(r - 1, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), e.text);
        }
    }
    // MSFT falls: its change and percent are red and bold; its symbol is bold (realtime).
    const int msft = gridRowOf("MSFT");
    EXPECT_EQ(colourOf(model->index(msft - 1, 2).data(Qt::ForegroundRole)), "#ff0000");
    EXPECT_TRUE(model->index(msft - 1, 0).data(Qt::FontRole).value<QFont>().bold());

    // What the grid paints: the shading behind each data row, the red of a fall.
    g->clearSelection();
    const QImage shown = g->viewport()->grab().toImage();
    for (int r = 2; r < g->rows(); ++r) {
        // Samples 3 pixels into column 1, halfway down each data row from grid row 2 on.
        const QPoint p(g->columnViewportPosition(1) + 3, g->rowViewportPosition(r - 1) + g->rowHeight(r - 1) / 2);
        EXPECT_EQ(QColor(shown.pixel(p)).name(), r % 2 == 0 ? "#e0e0e0" : "#c0c0c0") << r;
    }
    const QRect change(g->columnViewportPosition(2), g->rowViewportPosition(msft - 1), g->columnWidth(2),
                       g->rowHeight(msft - 1));
    bool red = false;
    // Any one strongly red pixel in the change cell is enough. Thin anti-aliased text gives no
    // fixed pixel to check, so the whole cell is searched.
    for (int x = change.left(); x <= change.right() && !red; ++x)
        for (int y = change.top(); y <= change.bottom() && !red; ++y) {
            const QColor c(shown.pixel(x, y));
            red = c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_TRUE(red);
}

TEST_F(WatchWindow, SymbolColumnStaysWhileTheGridScrollsSideways)
{
    start();
    rk::FlexGrid* g = rkw->MSFlexGrid1;
    // 9000 units is 600 pixels.
    g->setColWidthTwips(9, 9000);   // wider than the grid: it scrolls sideways
    QApplication::processEvents();
    QScrollBar* bar = g->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The main view no longer shows column 0 at its left edge...
    EXPECT_NE(g->columnAt(2), 0);
    // ... the symbol column's view does, over it, with the header and the rows in line.
    QTableView* symbols = g->frozenView();
    ASSERT_TRUE(symbols->isVisible());
    EXPECT_EQ(symbols->geometry().left(), g->viewport()->geometry().left());
    EXPECT_EQ(symbols->columnWidth(0), g->columnWidth(0));
    EXPECT_EQ(symbols->horizontalHeader()->height(), g->horizontalHeader()->height());
    const int msft = gridRowOf("MSFT");
    const QPoint inGrid(g->viewport()->geometry().left() + 3,
                        g->viewport()->geometry().top() + g->rowViewportPosition(msft - 1) + 3);
    // A point 3 pixels into the symbol column hits the frozen view's viewport, not the main
    // grid's.
    EXPECT_EQ(g->childAt(inGrid), symbols->viewport());
    EXPECT_EQ(symbols->indexAt(symbols->viewport()->mapFrom(g, inGrid)).data().toString(), "MSFT");
    // Rows scrolled in one view are scrolled in the other.
    g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum());
    EXPECT_EQ(symbols->verticalScrollBar()->value(), g->verticalScrollBar()->value());
    // The current cell stays in column 0 and selects its row in both views.
    g->setCurrentCell(msft, 0);
    // Selecting columns 0 to 9 must not scroll the view back to the left.
    g->selectColumns(0, 9);
    EXPECT_TRUE(symbols->selectionModel()->isSelected(g->model()->index(msft - 1, 0)));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WatchWindow, CurrentRowFollowsItsSymbolThroughRefillsAndSorts)
{
    start();
    rk::FlexGrid* g = rkw->MSFlexGrid1;
    g->setCurrentCell(gridRowOf("MSFT"), 0);
    const int before = g->row();
    // A symbol listed before it moves it down a row.
    rk::gDB->execute("INSERT INTO Symbol VALUES ('AAB', 'Aab', 'NYSE', 'NONE')");
    rk::gDB->execute("INSERT INTO Watch (Ticker_symbol, Current_price) VALUES ('AAB', 1.5)");
    rk::UpdateGrid();
    EXPECT_EQ(g->row(), before + 1);
    EXPECT_EQ(g->textMatrix(g->row(), 0), "MSFT");
    EXPECT_EQ(g->currentIndex().data().toString(), "MSFT");
    const QModelIndexList selected = g->selectionModel()->selectedIndexes();
    EXPECT_EQ(selected.size(), 10);   // columns 0 to 9 of its row
    for (const QModelIndex& i : selected) EXPECT_EQ(i.row(), g->row() - 1);

    // A descending sort puts the blank row last and moves the decoration with the rows
    // (XYZ keeps the shading of row 6, where the fill put it); sorted back and
    // refilled, the symbols stand ascending and the current one stays current.
    g->sortRows(false);
    EXPECT_EQ(g->textMatrix(1, 0), "XYZ");
    EXPECT_EQ(g->textMatrix(g->rows() - 1, 0), "");
    EXPECT_EQ(g->cell(1, 1).back, rk::kShadeLight);
    g->sortRows(true);
    EXPECT_EQ(g->textMatrix(1, 0), "");
    g->setCurrentCell(g->findSymbolRow("IBM"), 0);
    rk::UpdateGrid();
    // After the refill, the symbols stand in ascending order with the inserted one among them.
    EXPECT_EQ(gridColumn0(), QStringList({"AAA", "AAB", "IBM", "MSFT", "XYZ"}));
    EXPECT_EQ(g->textMatrix(g->row(), 0), "IBM");
}

TEST_F(WatchWindow, HugeQuotesFillTheGridAndReloadAfterwards)
{
    {
        auto db = plat::Database::open(install.dbPath());
        rktest::SeedWatchList(*db);
        const double inf = std::numeric_limits<double>::infinity();
        const char* set = "UPDATE Watch SET Current_price = ?, Price_change = ?, Day_open = ?, Day_high = ?, "
                          "Day_low = ?, Day_volume = ?, Bid_price = ?, Ask_price = ? WHERE Ticker_symbol = ?";
        db->execute(set, {1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, "IBM"});
        db->execute(set, {-1e308, -1e308, -1e308, -1e308, -1e308, -1e308, -1e308, -1e308, "MSFT"});
        db->execute(set, {1e60, -1e60, 1e60, 1e60, 1e60, 1e60, 1e60, 1e60, "XYZ"});
        db->execute(set, {inf, -inf, inf, inf, inf, inf, inf, inf, "AAA"});
    }
    start(true, false);
    // The text is in fixed notation with no exponent: 1e308 shows as a 1, 308 zeros and a point.
    const QString big = "1" + QString(308, '0') + ".";
    // An ASSERT inside the lambda returns only from the lambda, not from the test.
    auto check = [&] {
        ASSERT_EQ(gridColumn0(), QStringList({"AAA", "IBM", "MSFT", "XYZ"}));
        rk::FlexGrid* g = rkw->MSFlexGrid1;
        EXPECT_EQ(g->textMatrix(gridRowOf("IBM"), 1), big);
        EXPECT_EQ(g->textMatrix(gridRowOf("MSFT"), 1), "-" + big);
        EXPECT_EQ(g->textMatrix(gridRowOf("XYZ"), 1), "1" + QString(60, '0') + ".");
        EXPECT_EQ(g->textMatrix(gridRowOf("AAA"), 1), "0");   // an infinite price is no price
        // The grid paints them (the view asks for every shown cell).
        g->viewport()->repaint();
    };
    check();
    // The window opened again reads the same database again.
    plat::Forms::unload(rkw);
    rkw = rk::frmRK::open();
    ASSERT_NE(rkw, nullptr);
    check();
}

TEST_F(WatchWindow, RegionsAndNext)
{
    start();
    // With mutual funds shown, the fund symbol is in every region's list.
    rkw->chkMutualFunds->setChecked(true);
    EXPECT_TRUE(m->mnuMutualFunds->isChecked());
    struct Step {
        QRadioButton* rk::frmRK::*option;
        QString market;
        QAction* rk::frmGlimmerbay::*item;
        QString caption1;
        QStringList symbols;
        bool realtimeItem;
    };
    // Next moves from the U.S. through Australia, Canada and London and back to the U.S. Each step
    // stores the market, checks only its own menu item and sets the first caption.
    const std::vector<Step> steps = {
        {&rk::frmRK::chkASX, "Australia", &rk::frmGlimmerbay::mnuASX, "  AORD", {"A.BHP", "FPA.NZ", "FUNDX"}, true},
        {&rk::frmRK::chkCanada, "Canada", &rk::frmGlimmerbay::mnuCanada, "TSE300", {"ABC.TO", "DEF.V", "FUNDX"}, false},
        {&rk::frmRK::chkLondon, "London", &rk::frmGlimmerbay::mnuLondon, "FTSE100", {"FUNDX", "VOD.L"}, false},
        {&rk::frmRK::chkStocks, "U.S.", &rk::frmGlimmerbay::mnuUSStocks, " DOW30",
         {"AAA", "FUNDX", "IBM", "MSFT", "XYZ"}, true},
    };
    for (const Step& s : steps) {
        rkw->cmdNext->click();
        SCOPED_TRACE(s.market.toStdString());
        EXPECT_TRUE((rkw->*s.option)->isChecked());
        EXPECT_EQ(get("Config", "Market"), s.market);
        for (QAction* a : {m->mnuUSStocks, m->mnuASX, m->mnuCanada, m->mnuLondon})
            EXPECT_EQ(a->isChecked(), a == m->*s.item);
        EXPECT_FALSE(m->mnuMutualFunds->isChecked());
        EXPECT_TRUE(rkw->chkMutualFunds->isChecked());
        EXPECT_EQ(rkw->lblIDX1->text(), s.caption1);
        EXPECT_EQ(gridColumn0(), s.symbols);
        // Only the Australian and U.S. steps enable the realtime item.
        EXPECT_EQ(m->mnuEnableRT->isEnabled(), s.realtimeItem);
    }
    EXPECT_EQ(rkw->lblIDX3->text(), "S&P500");

    // The menu items drive the same options; choosing the selected one changes nothing.
    m->mnuLondon_Click();
    EXPECT_TRUE(rkw->chkLondon->isChecked());
    // London charts none of its slots, so the first chart button is disabled.
    EXPECT_FALSE(rkw->cmdDowChart->isEnabled());
    m->mnuLondon_Click();
    EXPECT_TRUE(m->mnuLondon->isChecked());
    m->mnuMutualFunds_Click();
    EXPECT_FALSE(rkw->chkMutualFunds->isChecked());
    EXPECT_EQ(get("Config", "MutualView"), "0");
    // With funds hidden, only London's own symbol remains.
    EXPECT_EQ(gridColumn0(), QStringList({"VOD.L"}));
    m->mnuRealtimeOnly_Click();
    EXPECT_TRUE(rkw->chkRealtimeOnly->isChecked());
    EXPECT_TRUE(m->mnuRealtimeOnly->isChecked());
    EXPECT_EQ(get("Config", "RealtimeView"), "1");
}

TEST_F(WatchWindow, PortfolioAndMarketViews)
{
    set("Config", "PView", "Gone");
    start();
    m->mnuPrt_Click();
    EXPECT_EQ(get("Config", "View"), "P");
    EXPECT_TRUE(m->mnuPrt->isChecked());
    EXPECT_FALSE(m->mnuMkt->isChecked());
    EXPECT_FALSE(m->mnuUSStocks->isEnabled());
    EXPECT_FALSE(m->mnuRealtimeOnly->isEnabled());
    EXPECT_TRUE(rkw->chkStocks->isHidden());
    EXPECT_FALSE(rkw->cmbPortfolio->isHidden());
    EXPECT_FALSE(rkw->chkMarket->isHidden());
    EXPECT_TRUE(rkw->chkPortfolio->isHidden());
    // The stored portfolio is gone: the first one is chosen and stored.
    EXPECT_EQ(rkw->cmbPortfolio->currentText(), "Growth");
    EXPECT_EQ(get("Config", "PView"), "Growth");
    EXPECT_EQ(gridColumn0(), QStringList({"IBM", "MSFT"}));

    // The click handler is called directly after the index changes, and it stores the new name.
    rkw->cmbPortfolio->setCurrentIndex(1);
    rkw->cmbPortfolio_Click();
    EXPECT_EQ(get("Config", "PView"), "Income");
    EXPECT_EQ(gridColumn0(), QStringList({"AAA"}));

    // Reopened in the portfolio view, on the stored portfolio.
    plat::Forms::unload(rkw);
    rkw = rk::frmRK::open();
    EXPECT_EQ(rkw->cmbPortfolio->currentText(), "Income");
    EXPECT_EQ(gridColumn0(), QStringList({"AAA"}));

    m->mnuMkt_Click();
    EXPECT_EQ(get("Config", "View"), "M");
    EXPECT_TRUE(m->mnuUSStocks->isEnabled());
    EXPECT_FALSE(rkw->chkStocks->isHidden());
    EXPECT_TRUE(rkw->cmbPortfolio->isHidden());
    EXPECT_EQ(gridColumn0(), QStringList({"AAA", "IBM", "MSFT", "XYZ"}));
}

TEST_F(WatchWindow, PollingFrameControls)
{
    start();
    rkw->chkActive->setChecked(false);
    EXPECT_EQ(get("General", "WatchActive"), "0");
    EXPECT_FALSE(m->mnuPollingActive->isChecked());
    rkw->chkDisableRT->setChecked(true);
    EXPECT_EQ(get("Config", "DisableRT"), "1");
    EXPECT_TRUE(m->mnuDisableRealtime->isChecked());

    struct Pick {
        QString text;
        QAction* rk::frmGlimmerbay::*checked;   // nullptr: none
    };
    // The null member pointer for "None" is tested first in p.checked && ..., so it is never
    // followed. No pick here expects the second provider item checked.
    for (const Pick& p : std::vector<Pick>{{"Schwab", &rk::frmGlimmerbay::mnuSchwab},
                                           {"E*Trade (acct)", &rk::frmGlimmerbay::mnuETrade},
                                           {"ComSec", &rk::frmGlimmerbay::mnuComSec},
                                           {"None", nullptr}}) {
        rkw->cmbRTProvider->setCurrentIndex(rkw->cmbRTProvider->findText(p.text));
        rkw->cmbRTProvider_click();
        EXPECT_EQ(get("General", "RTProvider"), p.text);
        for (QAction* a : {m->mnuSchwab, m->mnuWaterhouse, m->mnuETrade, m->mnuComSec})
            EXPECT_EQ(a->isChecked(), p.checked && a == m->*p.checked) << p.text.toStdString();
    }
}

TEST_F(WatchWindow, FrequencyIsStoredOnlyWhenTheBoxAppliesAValidValue)
{
    set("General", "WatchFrequency", "15");
    start();
    ASSERT_EQ(rk::PollFrequency, 15.0f);
    testsupport::ScriptedPrompter prompter;
    struct Typed {
        QString keys;
        Qt::Key apply;    // Tab leaves the box, Return applies it in place
        QString stored;   // General\WatchFrequency afterwards
        float frequency;
        QString refusal;  // the message, and the focus back in the box; empty when taken
    };
    // Both ends, 1 and 1440, are taken (1440 below), while 0, 1441 and -5 get this message.
    const QString range = "Must be a whole number of minutes from 1 to 1440.";
    // Refused input leaves the stored value and PollFrequency as they were. "30.0" is taken and
    // stored as typed, while "1.5" is refused as not whole.
    const std::vector<Typed> cases = {
        {"5000", Qt::Key_Tab, "15", 15, range},
        {"abc", Qt::Key_Tab, "15", 15, "Must be numeric."},
        {"0", Qt::Key_Tab, "15", 15, range},
        {"5", Qt::Key_Tab, "5", 5, ""},
        {"1441", Qt::Key_Return, "5", 5, range},
        {"abc", Qt::Key_Return, "5", 5, "Must be numeric."},
        {"-5", Qt::Key_Tab, "5", 5, range},
        {"1.5", Qt::Key_Tab, "5", 5, "Must be an integer."},
        {"30.0", Qt::Key_Return, "30.0", 30, ""},
        {"1440", Qt::Key_Tab, "1440", 1440, ""},
    };
    // Tracks the last accepted value, which the check made while typing compares with.
    QString stored = "15";
    for (const Typed& t : cases) {
        SCOPED_TRACE(t.keys.toStdString());
        rkw->txtFrequency->setFocus();
        rkw->txtFrequency->selectAll();
        QTest::keyClicks(rkw->txtFrequency, t.keys);
        // Nothing is taken over while the user types.
        EXPECT_EQ(get("General", "WatchFrequency"), stored);
        const qsizetype boxes = prompter.shown.size();
        const bool refused = !t.refusal.isEmpty();
        // The prompter learns the expected message before the key that triggers it.
        if (refused) prompter.expect(t.refusal);
        QTest::keyClick(rkw->txtFrequency, t.apply);
        QApplication::processEvents();
        EXPECT_EQ(get("General", "WatchFrequency"), t.stored);
        EXPECT_EQ(rk::PollFrequency, t.frequency);
        EXPECT_EQ(prompter.shown.size(), boxes + (refused ? 1 : 0));
        if (refused) {
            // The prompt is recorded as "Edit|" followed by the message.
            EXPECT_EQ(prompter.shown.last(), "Edit|" + t.refusal);
            EXPECT_EQ(QApplication::focusWidget(), rkw->txtFrequency);
        } else if (t.apply == Qt::Key_Tab) {
            // An accepted value lets Tab move the focus on; Return leaves it in place.
            EXPECT_NE(QApplication::focusWidget(), rkw->txtFrequency);
        }
        stored = t.stored;
    }
    // Clears the global edit-failure flag at the end, so it does not carry into later tests.
    rk::gEditFailed = 0;
}

TEST_F(WatchWindow, ChartButtons)
{
    start();
    // Records each started program as path|argument instead of running it.
    RecordingShell shell;
    rkw->cmdDowChart->click();
    rkw->cmdSP500Chart->click();
    EXPECT_EQ(shell.started, QStringList({rk::gAppPath + "charts|Dow Jones Industrial Average (DJIA)",
                                          rk::gAppPath + "charts|S&P 500 (SP500)"}));
    // The Canadian view charts the indices its slots show; slot 1 has none.
    rkw->chkCanada->setChecked(true);
    EXPECT_FALSE(rkw->cmdDowChart->isEnabled());
    EXPECT_TRUE(rkw->cmdNASDAQChart->isEnabled());
    rk::UpdateMarket();   // a later refill keeps them
    EXPECT_TRUE(rkw->cmdSP500Chart->isEnabled());
    shell.started.clear();
    rkw->cmdNASDAQChart->click();
    // Canada's second slot shows the index of the U.S. first slot, so its button charts that
    // index.
    EXPECT_EQ(shell.started, QStringList({rk::gAppPath + "charts|Dow Jones Industrial Average (DJIA)"}));

    // Intraday: nothing until the chart window exists; then opened afresh.
    plat::Forms::registerFactory("frmGraph", {});
    rkw->intraDOW->click();
    EXPECT_EQ(rk::ViewMode, "Intraday");
    plat::Forms::registerFactory("frmGraph", [] { return new StubGraph(); });
    StubGraph::loads = 0;
    rkw->intraNASDAQ->click();
    rkw->intraSP500->click();
    // One load per click; the focused control seen at the last load is the last button clicked.
    EXPECT_EQ(StubGraph::loads, 2);
    EXPECT_EQ(StubGraph::activeControl, "intraSP500");
    EXPECT_NE(plat::Forms::find("frmGraph"), nullptr);
}

TEST_F(WatchWindow, PrintsTheGridToAPage)
{
    start();
    const Place gridPlace = placeOf(rkw->MSFlexGrid1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("grid.pdf");
    // Printing goes to this PDF rather than a printer. The empty name afterwards stops later
    // prints from being redirected.
    rk::frmRK::setPrintFile(pdf);
    m->mnuPrint_Click();   // presses the window's Print button
    rk::frmRK::setPrintFile({});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF starts with these four bytes, and more than 1000 bytes means more than a bare file.
    EXPECT_TRUE(f.read(4) == "%PDF");
    EXPECT_GT(f.size(), 1000);
    // The grid is back in its place.
    EXPECT_EQ(placeOf(rkw->MSFlexGrid1), gridPlace);
}

TEST_F(WatchWindow, F9GoesToTheSymbolBoxWhileTheToolbarIsShown)
{
    start();
    m->txtSymbol->setText("IBM");
    rkw->setFocus();
    QTest::keyClick(rkw, Qt::Key_F9);
    EXPECT_EQ(QApplication::focusWidget(), m->txtSymbol);
    EXPECT_EQ(m->txtSymbol->selectedText(), "IBM");

    m->mnuToolbar_Click();
    rkw->cmdClose->setFocus();
    // 120 is the key code passed as F9. The call reports the key handled, yet with the toolbar
    // hidden the focus stays on Close.
    EXPECT_TRUE(rkw->Form_KeyDown(120, 0));
    EXPECT_EQ(QApplication::focusWidget(), rkw->cmdClose);
}

// The watch window's caption shows the program's icon, as the main window and the
// windows without a picture of their own do (not the toolkit's logo).
TEST_F(WatchWindow, ShowsTheProgramsIcon)
{
    start();
    const QImage icon = rk::ProgramIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    QWidget* caption = rkw->frame();
    ASSERT_NE(caption, rkw) << "the watch window is an MDI child";
    for (QWidget* w : {caption, static_cast<QWidget*>(m)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->windowIcon().pixmap(16, 16).toImage(), icon);
    }
    // Opens the watch properties window so its caption icon is checked too.
    m->mnuSymbolMaintenance->trigger();
    plat::Form* props = plat::Forms::find("frmWatchProperties");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->windowIcon().pixmap(16, 16).toImage(), icon);
}

TEST_F(WatchWindow, SymbolStateFollowsTheGridCell)
{
    start();
    rkw->chkMutualFunds->setChecked(true);
    struct Case {
        QString symbol;   // empty: the blank row
        QString caption;
        bool realtime, intraday;
    };
    for (const Case& c : std::vector<Case>{{"MSFT", "Ravenmark - Microsoft", true, true},
                                           {"FUNDX", "Ravenmark - A Mutual Fund", false, false},
                                           {"", "Ravenmark", false, false}}) {
        // Row 1 is the blank row in this fill.
        rkw->MSFlexGrid1->setCurrentCell(c.symbol.isEmpty() ? 1 : gridRowOf(c.symbol), 0);
        // Called directly to update the title and menu items for the current cell.
        rkw->ShowSymbolState();
        EXPECT_EQ(rkw->windowTitle(), c.caption);
        EXPECT_EQ(m->mnuEnableRT->isEnabled(), c.realtime) << c.symbol.toStdString();
        EXPECT_EQ(m->mnuIntraday->isEnabled(), c.intraday) << c.symbol.toStdString();
    }
    rkw->chkLondon->setChecked(true);
    rkw->MSFlexGrid1->setCurrentCell(gridRowOf("VOD.L"), 0);
    rkw->ShowSymbolState();
    // A London symbol gets intraday charts but no realtime item.
    EXPECT_FALSE(m->mnuEnableRT->isEnabled());
    EXPECT_TRUE(m->mnuIntraday->isEnabled());
}

TEST_F(WatchWindow, FramedControlsLieInsideTheirFramesBelowTheCaption)
{
    start();
    QApplication::processEvents();
    for (QGroupBox* frame : {rkw->frmMarket, rkw->fraMarket, rkw->fraPolling}) {
        const QRect inside = frame->contentsRect();
        for (QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden controls are skipped; only those shown must fit.
            if (w->isHidden()) continue;
            const QRect g = w->geometry();
            SCOPED_TRACE(frame->objectName().toStdString() + "/" + w->objectName().toStdString() + " at " +
                         std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) +
                         "x" + std::to_string(g.height()) + " in " + std::to_string(inside.x()) + "," +
                         std::to_string(inside.y()) + " " + std::to_string(inside.width()) + "x" +
                         std::to_string(inside.height()));
            EXPECT_TRUE(inside.contains(g));
        }
    }
    // "Next >" has a place of its own, clear of the index slots, with room for its caption.
    QPushButton* next = rkw->cmdNext;
    for (QWidget* w : rkw->fraMarket->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != next && !w->isHidden()) EXPECT_FALSE(w->geometry().intersects(next->geometry())) << w->objectName().toStdString();
    // The button must be at least 6 pixels wider than its caption text.
    EXPECT_LE(next->fontMetrics().horizontalAdvance(next->text()) + 6, next->width());
}

// Minimised to its bar in the main window and restored from it, the window comes
// back at the size it had, with its controls.
TEST_F(WatchWindow, RestoredFromItsMinimisedBarItComesBackAtItsSize)
{
    start();
    auto* sub = qobject_cast<QMdiSubWindow*>(rkw->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The window opens maximised; its size is taken only once that has happened.
    ASSERT_TRUE(testsupport::waitFor([&] { return sub->isMaximized(); }, std::chrono::seconds(10)));
    const QSize before = sub->size();
    const QSize gridBefore = rkw->MSFlexGrid1->size();
    sub->showMinimized();
    ASSERT_TRUE(testsupport::waitFor([&] { return sub->isMinimized(); }, std::chrono::seconds(10)));
    // The bar's restore button.
    sub->showNormal();
    // Polled for up to ten seconds, since the restore may complete after showNormal returns.
    EXPECT_TRUE(testsupport::waitFor([&] { return sub->size() == before; }, std::chrono::seconds(10)))
        << sub->width() << "x" << sub->height() << " for " << before.width() << "x" << before.height();
    EXPECT_FALSE(sub->isMinimized());
    EXPECT_TRUE(rkw->isVisible());
    EXPECT_TRUE(rkw->MSFlexGrid1->isVisible());
    EXPECT_EQ(rkw->MSFlexGrid1->size(), gridBefore);
}
