/*
 * Drives the main window through rk::Main and checks what it writes to settings and the database,
 * what its menus and toolbar hold, and how it shuts down. start() registers a StubWindow factory
 * for frmWatchProperties, resets the shared load counter, runs Main, keeps the window instance in
 * w and inserts an IBM symbol. The tests read StubWindow::loads to see whether a symbol look-up
 * opened Symbol Properties. A StartingShell installed for a test's scope captures the programs and
 * links the window launches.
 */
#include "tests/ravenmark/RkFixture.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace rktest;

namespace {
// Stands for a window a later part of the program provides; records its loads.
class StubWindow : public plat::Form {
public:
    // onUnload is optional. When set, it runs from Form_Unload, so a test can sample program state
    // at the moment the window is unloaded.
    explicit StubWindow(const QString& name, std::function<void()> onUnload = {})
        : plat::Form(name), onUnload_(std::move(onUnload)) {}
    void Form_Load() override { ++loads; }
    void Form_Unload(bool&) override { if (onUnload_) onUnload_(); }
    // One counter is shared by every StubWindow and counts Form_Load calls. start() resets it to
    // 0, so counts in a test begin from its own start() call.
    static inline int loads = 0;
private:
    std::function<void()> onUnload_;
};

// Records the programs started, answering as if each had started.
struct StartingShell : plat::ShellHook {
    // The hook is installed for exactly this object's lifetime, so only launches made inside the
    // test's scope are recorded.
    StartingShell() { plat::setShellHook(this); }
    ~StartingShell() override { plat::setShellHook(nullptr); }
    bool startProgram(const QString& program, const QStringList& args) override
    {
        // Each entry is the program, a space, then the arguments joined by '|'. A launch with no
        // arguments leaves a trailing space, as the "marquelle " entry shows.
        started << program + " " + args.join('|');
        return true;
    }
    bool openUrl(const QString& url) override { opened << url; return true; }
    QStringList started, opened;
};
} // namespace

class MainWindowTest : public RkFixture {
protected:
    void start()
    {
        seedInstalled();
        plat::Forms::registerFactory("frmRK", {});
        plat::Forms::registerFactory("frmWatchProperties", [] { return new StubWindow("frmWatchProperties"); });
        StubWindow::loads = 0;
        // Every test below needs Main to report Running. If it does not, the test stops here,
        // before w is read.
        ASSERT_EQ(rk::Main("x", nullptr), rk::StartOutcome::Running);
        w = rk::frmGlimmerbay::instance();
        ASSERT_NE(w, nullptr);
        rk::gDB->execute("INSERT INTO Symbol VALUES ('IBM', 'International Business Machines', 'NYSE', 'SP500')");
    }
    void enter(const QString& text)
    {
        w->txtSymbol->setText(text);
        QTest::keyClick(w->txtSymbol, Qt::Key_Return);
    }
    rk::frmGlimmerbay* w = nullptr;
};

TEST_F(MainWindowTest, LoadWritesItsDefaultsAndSetsChecks)
{
    set("Config", "View", "P");
    start();
    EXPECT_EQ(w->windowTitle(), "Ravenmark");
    EXPECT_EQ(w->panelText(1), "Ravenmark 4.41");
    EXPECT_EQ(get("Config", "ChartSource"), "BC");
    EXPECT_EQ(get("Config", "VaryRowColor"), "1");
    EXPECT_TRUE(w->mnuQOnline->isChecked());
    EXPECT_FALSE(w->mnuQLocal->isChecked());
    EXPECT_TRUE(w->mnuRowColor->isChecked());
    EXPECT_TRUE(w->mnuPrt->isChecked());
    EXPECT_FALSE(w->mnuMkt->isChecked());
    // The timer is checked as running with 60000 ms, one minute.
    EXPECT_EQ(w->Timer1->interval(), 60000);
    EXPECT_TRUE(w->Timer1->isActive());
    // The menu bar and the toolbar.
    QStringList menus;
    for (QAction* a : w->menuBar->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Quotes", "&Charts", "&Tools", "&Polling", "&Help"}));
    QStringList buttons;
    // Toolbar buttons are numbered from 1. Indexes 16 and 17 are Stop polling and Get Ravenmark
    // Data, and only the second starts out enabled.
    for (int i = 1; i <= 17; ++i) buttons << w->toolbarButtonText(i);
    EXPECT_EQ(buttons, QStringList({"", "Exit", "", "Symbol Properties", "Portfolio", "", "Get Quote",
                                    "Find Symbol", "Ravenmark", "Download", "", "Ravenmark Ticker", "", "Help", "",
                                    "Stop polling", "Get Ravenmark Data"}));
    EXPECT_FALSE(w->toolbarButtonEnabled(16));
    EXPECT_TRUE(w->toolbarButtonEnabled(17));
    EXPECT_EQ(w->lblSymbol->text(), "To View, Add or Edit, enter \r\nSymbol and press enter\r\n");
    EXPECT_FALSE(w->mnuWaterhouse->isVisible());
}

TEST_F(MainWindowTest, SymbolBoxEnter)
{
    start();
    {
        // Known symbol typed in lower case.
        testsupport::ScriptedPrompter p;
        // A known symbol typed in lower case is matched in upper case. It sets both selection
        // globals and loads Symbol Properties once.
        enter("ibm");
        EXPECT_EQ(rk::SelectedSymbol, "IBM");
        EXPECT_EQ(rk::SelectedCompany, "International Business Machines");
        EXPECT_EQ(StubWindow::loads, 1);
    }
    {
        // An apostrophe anywhere does nothing, without a box.
        testsupport::ScriptedPrompter p;
        // Neither an apostrophe nor an empty box raises a prompt, and the load count stays at 1.
        enter("IB'M");
        EXPECT_EQ(StubWindow::loads, 1);
        enter("");
        EXPECT_EQ(StubWindow::loads, 1);
    }
    {
        // Unknown: No opens nothing and keeps the selection.
        testsupport::ScriptedPrompter p;
        // Answering No leaves the load count at 1 and keeps IBM selected. The prompt must carry
        // the Ravenmark title and the question and Yes/No style.
        p.expect("Symbol not found.  Would you like to add it?", plat::vbNo);
        enter("XYZ");
        EXPECT_EQ(StubWindow::loads, 1);
        EXPECT_EQ(rk::SelectedSymbol, "IBM");
        EXPECT_EQ(p.titles.value(0), "Ravenmark");
        EXPECT_EQ(p.styles.value(0), plat::vbQuestion | plat::vbYesNo);
    }
    {
        // Unknown: Yes opens Symbol Properties afresh.
        testsupport::ScriptedPrompter p;
        // Answering Yes loads Symbol Properties a second time, yet the selection still stays IBM.
        p.expect("Symbol not found.", plat::vbYes);
        enter("XYZ");
        EXPECT_EQ(StubWindow::loads, 2);
        EXPECT_EQ(rk::SelectedSymbol, "IBM");
    }
}

TEST_F(MainWindowTest, QuickQuoteAndTickerStartTheCompanions)
{
    start();
    StartingShell shell;
    w->txtSymbol->setFocus();
    w->txtSymbol->setText("MSFT");
    // The key-down handler, called with code 119, stores the typed symbol as theTicker and
    // launches pricepeek with it. Toolbar button 12, "Ravenmark Ticker" in the list above, then
    // launches marquelle with no arguments.
    w->txtSymbol_KeyDown(119, 0);
    EXPECT_EQ(get("General", "theTicker"), "MSFT");
    w->Toolbar1_ButtonClick(12);
    EXPECT_EQ(shell.started, QStringList({install.folder() + "pricepeek MSFT", install.folder() + "marquelle "}));
}

TEST_F(MainWindowTest, ShutdownUnloadsWindowsThenClosesDatabaseThenWritesFlags)
{
    start();
    bool dbOpenDuringUnload = false;
    QString flagDuringUnload;
    plat::Forms::registerFactory("frmChild", [&] {
        // The values are sampled inside the unload callback, so they show the state while the
        // windows are being unloaded, not after shutdown ends.
        return new StubWindow("frmChild", [&] {
            dbOpenDuringUnload = rk::gDB && rk::gDB->isOpen();
            flagDuringUnload = get("General", "GLBActive");
        });
    });
    plat::Forms::load("frmChild")->show();
    // Button 2 is Exit. The checks below pin the order of shutdown. Child windows unload while the
    // database is still open and GLBActive is still "1". After that gDB is cleared, and the flags
    // become GLBActive "0" and XferCtrl "1".
    w->Toolbar1_ButtonClick(2);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(dbOpenDuringUnload);
    EXPECT_EQ(flagDuringUnload, "1");
    EXPECT_EQ(rk::gDB, nullptr);
    EXPECT_EQ(get("General", "GLBActive"), "0");
    EXPECT_EQ(get("General", "XferCtrl"), "1");
    EXPECT_EQ(plat::Forms::find("frmChild"), nullptr);
    EXPECT_EQ(rk::frmGlimmerbay::instance(), nullptr);
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheSameShutdown)
{
    start();
    w->close();
    // Shutdown is not required to finish inside close(), so the test polls until ended is set.
    ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
    EXPECT_EQ(get("General", "GLBActive"), "0");
    EXPECT_EQ(get("General", "XferCtrl"), "1");
}

TEST_F(MainWindowTest, ChartSourceItemsStayConsistent)
{
    start();
    // Triggering the item that is checked moves the check to the other item. Online is stored as
    // "BC" and Local as "LO", and each trigger rewrites ChartSource.
    w->mnuQOnline->trigger();
    EXPECT_TRUE(w->mnuQLocal->isChecked());
    EXPECT_FALSE(w->mnuQOnline->isChecked());
    EXPECT_EQ(get("Config", "ChartSource"), "LO");
    w->mnuQLocal->trigger();
    EXPECT_TRUE(w->mnuQOnline->isChecked());
    EXPECT_FALSE(w->mnuQLocal->isChecked());
    EXPECT_EQ(get("Config", "ChartSource"), "BC");
}

TEST_F(MainWindowTest, SymbolBoxButtonKeepsItsDesignedSizeAndPlace)
{
    start();
    w->show();
    QApplication::processEvents();
    // 135 x 195 twips at 9360, 120: almost covered by the box, clear of the label's words.
    EXPECT_EQ(w->cmdOK->geometry(), QRect(plat::twipsToPx(9360), plat::twipsToPx(120), plat::twipsToPx(135),
                                          plat::twipsToPx(195)));
    EXPECT_GE(w->cmdOK->x(), w->txtSymbol->x() - plat::twipsToPx(120));
    EXPECT_TRUE(w->txtSymbol->geometry().intersects(w->cmdOK->geometry()));
    // Nothing of the button shows through the label's words: what the box leaves
    // free lies under the label, which is painted on the button-face colour.
    const QRect cover = w->lblSymbol->geometry().united(w->txtSymbol->geometry());
    // Every pixel of the button lies under the label or the box. autoFillBackground makes the
    // label paint its own background over the button.
    EXPECT_TRUE(cover.contains(w->cmdOK->geometry()));
    EXPECT_TRUE(w->lblSymbol->autoFillBackground());
    const QList<QObject*> order = w->Toolbar1->children();
    // Sibling order in children() is the stacking order, with later children drawn on top. So the
    // button lies under the label, and the label lies under the box.
    EXPECT_LT(order.indexOf(w->cmdOK), order.indexOf(w->lblSymbol));
    EXPECT_LT(order.indexOf(w->lblSymbol), order.indexOf(w->txtSymbol));
    // Both lines of the label show whole.
    const QFontMetrics fm = w->lblSymbol->fontMetrics();
    EXPECT_LE(fm.horizontalAdvance("To View, Add or Edit, enter "), w->lblSymbol->width());
    // The label must be tall enough for two line spacings and wide enough for the first line's
    // text, so neither line is clipped.
    EXPECT_LE(2 * fm.lineSpacing(), w->lblSymbol->height());
    EXPECT_TRUE(w->lblSymbol->alignment() & Qt::AlignTop);
    // A look-up through the button still works and leaves it where it is.
    testsupport::ScriptedPrompter p;
    w->txtSymbol->setText("IBM");
    // Clicking the button runs the same look-up as Enter and must load Symbol Properties once. The
    // button's position and size are then checked again.
    w->cmdOK->click();
    EXPECT_EQ(StubWindow::loads, 1);
    EXPECT_EQ(w->cmdOK->geometry().topLeft(), QPoint(plat::twipsToPx(9360), plat::twipsToPx(120)));
    EXPECT_EQ(w->cmdOK->size(), QSize(plat::twipsToPx(135), plat::twipsToPx(195)));
}

TEST_F(MainWindowTest, WorkspacePollingMenuAndOnlineChartCaption)
{
    install.setService("QuickChart", "http://127.0.0.1:8765");
    start();
    // The workspace has the button-face colour, as the window.
    EXPECT_EQ(w->mdiArea->background().color(), w->palette().color(QPalette::Button));
    EXPECT_EQ(w->palette().color(QPalette::Window), w->palette().color(QPalette::Button));

    // Polling menu: the three items, a separator, then the provider submenu.
    QMenu* polling = qobject_cast<QMenu*>(w->mnuDisableRealtime->associatedObjects().value(0));
    ASSERT_NE(polling, nullptr);
    QStringList items;
    for (QAction* a : polling->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"Polling &active", "Polling &frequency", "&Disable realtime polling", "-",
                                  "&Realtime quote provider"}));

    // "&Online" names the host of this installation's chart service.
    EXPECT_EQ(w->mnuQOnline->text(), "&Online (127.0.0.1)");
    EXPECT_EQ(rk::OnlineChartCaption(install.folder()), "&Online (127.0.0.1)");
    // The caption takes the host from the service address. A bare host with no scheme or port
    // works as well as a full URL.
    install.setService("QuickChart", "charts.example.org");
    EXPECT_EQ(rk::OnlineChartCaption(install.folder()), "&Online (charts.example.org)");
}
