// The add-symbol and polling-frequency dialogs and the commands of the main window's
// menus and the watch grid's popup, in the running program.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/frmInsertSymbolRK.h"
#include "ravenmark/watch/frmPollingFrequency.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

using namespace rktest;

namespace {

// A window that later work builds, standing in by name: it notes the request it
// finds when it loads.
class Probe : public plat::Form {
public:
    explicit Probe(const QString& name) : plat::Form(name) {}
    void Form_Load() override { loads << name() + ":" + rk::ViewMode; }
    static inline QStringList loads;
};

class WatchCommands : public WatchProgram {
protected:
    void TearDown() override
    {
        for (const QString& n : probes_) plat::Forms::registerFactory(n, {});
        Probe::loads.clear();
        WatchProgram::TearDown();
    }
    void probe(const QString& name)
    {
        probes_ << name;
        plat::Forms::registerFactory(name, [name] { return new Probe(name); });
    }
    // The watch list of the add-symbol tests: symbols known to the system, none watched.
    void startWithSymbols()
    {
        start(true, false);
        for (const char* s : {"IBM", "MSFT", "MS", "BP.L", "ABC.TO"})
            rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Company', 'NYSE', 'NONE')", {s});
        set("Config", "RealtimeSymbols", "0,");
    }
    rk::frmInsertSymbolRK* openAddSymbol()
    {
        auto* d = plat::Forms::loadAs<rk::frmInsertSymbolRK>("frmInsertSymbolRK");
        d->QWidget::show();
        d->activateWindow();
        EXPECT_TRUE(testsupport::waitForActive(d));
        d->txtSymbol->setFocus();
        return d;
    }
    void selectRow(const QString& symbol, int col = 0)
    {
        const int r = gridRowOf(symbol);
        ASSERT_GE(r, 2) << symbol.toStdString();
        rkw->MSFlexGrid1->setCurrentCell(r, col);
    }
    void activateWatchWindow()
    {
        for (const QString& n : probes_) plat::Forms::unload(n);
        m->activateWindow();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(rkw->parentWidget())) m->mdiArea->setActiveSubWindow(sub);
        ASSERT_TRUE(testsupport::waitFor([] {
            return plat::Forms::activeForm() && plat::Forms::activeForm()->name() == "frmRK";
        }));
    }
    // Each text typed into the polling-frequency dialog and OK pressed, from the
    // stored interval 15 each time.
    void checkPollingTable(bool watchWindow)
    {
        ASSERT_EQ(rk::PollFrequency, 15.0f);
        testsupport::ScriptedPrompter prompter;
        // The refusal, as the watch window's own box words it; empty when taken.
        struct Typed { const char* text; const char* refusal; const char* stored; float frequency; };
        const char* const range = "Must be a whole number of minutes from 1 to 1440.";
        const std::vector<Typed> cases = {
            {"abc", "Must be numeric.", "15", 15},  {"", "Must be numeric.", "15", 15},
            {"1.5", "Must be an integer.", "15", 15},
            {"0", range, "15", 15},  {"1441", range, "15", 15},  {"-5", range, "15", 15},
            {"20", "", "20", 20},    {"1", "", "1", 1},          {"30.0", "", "30", 30},
            {"1440", "", "1440", 1440},
        };
        for (const Typed& t : cases) {
            SCOPED_TRACE(t.text);
            auto* d = plat::Forms::loadAs<rk::frmPollingFrequency>("frmPollingFrequency");
            ASSERT_NE(d, nullptr);
            d->QWidget::show();
            d->activateWindow();
            d->txtFrequency->setText(t.text);
            const bool refused = *t.refusal != 0;
            const qsizetype boxes = prompter.shown.size();
            if (refused) prompter.expect(t.refusal);
            d->cmdClose->click();
            EXPECT_EQ(prompter.shown.size(), boxes + (refused ? 1 : 0));
            EXPECT_EQ(get("General", "WatchFrequency").trimmed(), t.stored);
            EXPECT_EQ(rk::PollFrequency, t.frequency);
            if (watchWindow) EXPECT_EQ(rkw->txtFrequency->text(), t.stored);
            if (refused) {
                EXPECT_EQ(prompter.shown.last(), QString("Edit|") + t.refusal);
                // Still open, the box focused with its text selected.
                ASSERT_NE(plat::Forms::find("frmPollingFrequency"), nullptr);
                EXPECT_EQ(d->txtFrequency->selectedText(), QString(t.text));
                plat::Forms::unload("frmPollingFrequency");
            } else {
                EXPECT_EQ(plat::Forms::find("frmPollingFrequency"), nullptr);
                rk::ApplyPollFrequency("15");
            }
        }
        // Cancel after typing changes nothing; the dialog shows the stored interval.
        auto* d = plat::Forms::loadAs<rk::frmPollingFrequency>("frmPollingFrequency");
        EXPECT_EQ(d->txtFrequency->text(), "15");
        EXPECT_FALSE(d->cmdApply->isVisibleTo(d));
        d->txtFrequency->setText("45");
        d->cmdCancel->click();
        EXPECT_EQ(get("General", "WatchFrequency"), "15");
        EXPECT_EQ(rk::PollFrequency, 15.0f);
    }
    QStringList probes_;
};

// ---------------------------------------------------------------- add-symbol dialog

TEST_F(WatchCommands, AddSymbolStoresTheCompleteRowAndTheRealtimeMark)
{
    startWithSymbols();
    testsupport::ScriptedPrompter prompter;
    auto* d = openAddSymbol();
    EXPECT_EQ(d->windowTitle(), "Add Symbol to Ravenmark");
    d->chkEnableRt->setChecked(true);
    // Enter: the box keeps the focus, so the text goes in as typed (lower case).
    QTest::keyClicks(d->txtSymbol, "ibm");
    QTest::keyClick(d->txtSymbol, Qt::Key_Return);
    EXPECT_EQ(plat::Forms::find("frmInsertSymbolRK"), nullptr);   // OK closed it

    auto rs = rk::gDB->openRecordset("SELECT * FROM Watch WHERE Ticker_symbol = ?", plat::RecordsetType::Snapshot,
                                     {"IBM"});
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("Ticker_symbol").toString(), "IBM");
    for (const char* zero : {"Watch_low", "Current_price", "Watch_high", "Price_change", "Day_open", "Day_high",
                             "Day_low", "Day_volume"})
        EXPECT_EQ(rs->field(zero).toDouble(), 0.0) << zero;
    EXPECT_EQ(rs->field("Watch_disabled").toInt(), 3);
    EXPECT_EQ(rs->field("Watch_volume").toDouble(), 999999999.0);
    EXPECT_EQ(rs->field("Date_time").toString().left(10), "2026-12-10");
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,IBM,");
    // The grid is refilled at once.
    EXPECT_GE(gridRowOf("IBM"), 2);
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(WatchCommands, AddSymbolRealtimeBoxFollowsTheMarket)
{
    startWithSymbols();
    auto* d = openAddSymbol();
    struct Case { const char* text; bool enabled; };
    for (const Case& c : std::vector<Case>{{"BP.L", false}, {"bp.l", true}, {"ABC.TO", false}, {"X.V", false},
                                           {"X.M", false}, {"FPA.NZ", true}, {"IBM", true}, {"", true}}) {
        d->txtSymbol->setText(c.text);
        EXPECT_EQ(d->chkEnableRt->isEnabled(), c.enabled) << c.text;
    }
    // Lower case is upper-cased when the box loses the focus, which disables the box.
    d->txtSymbol->setFocus();
    d->txtSymbol->setText("bp.l");
    d->chkEnableRt->setFocus();
    EXPECT_EQ(d->txtSymbol->text(), "BP.L");
    EXPECT_FALSE(d->chkEnableRt->isEnabled());

    // Checked first, then a London symbol: the check stays but the box is disabled,
    // and the London symbol is watched without going on the realtime list.
    d->txtSymbol->setText("");
    d->chkEnableRt->setChecked(true);
    d->txtSymbol->setText("BP.L");
    EXPECT_TRUE(d->chkEnableRt->isChecked());
    EXPECT_FALSE(d->chkEnableRt->isEnabled());
    d->cmdApply->click();
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = 'BP.L'").toInt(), 1);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
    // Asked again, it is only reported: it can never be made realtime.
    {
        testsupport::ScriptedPrompter prompter;
        prompter.expect("Symbol BP.L is already in Ravenmark.");
        d->cmdApply->click();
        EXPECT_FALSE(prompter.shown.last().contains("realtime"));
    }
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
    d->cmdCancel->click();
}

TEST_F(WatchCommands, AddSymbolRefusesEmptyAndUnknownSymbols)
{
    startWithSymbols();
    auto* d = openAddSymbol();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("You must enter a symbol.");
    d->cmdApply->click();
    prompter.expect("Symbol not found in Symbol table.  You must add it to your system first through Symbol Properties.");
    d->txtSymbol->setText("NOSUCH");
    d->chkEnableRt->setChecked(true);
    d->cmdApply->click();
    ASSERT_EQ(prompter.shown.size(), 2);
    for (const QString& t : prompter.titles) EXPECT_EQ(t, "Ravenmark");
    for (int s : prompter.styles) EXPECT_EQ(s & plat::vbExclamation, plat::vbExclamation);
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch").toInt(), 0);
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
    // The box gets the focus back with its text selected.
    EXPECT_EQ(QApplication::focusWidget(), d->txtSymbol);
    EXPECT_EQ(d->txtSymbol->selectedText(), "NOSUCH");
    // OK with an empty box reports it and closes all the same.
    d->txtSymbol->clear();
    prompter.expect("You must enter a symbol.");
    d->cmdOK->click();
    EXPECT_EQ(plat::Forms::find("frmInsertSymbolRK"), nullptr);
}

TEST_F(WatchCommands, AddSymbolTwiceOffersOrReportsTheRealtimeMark)
{
    startWithSymbols();
    auto* d = openAddSymbol();
    testsupport::ScriptedPrompter prompter;
    // Unchecked: the second Apply asks; No leaves the list, Yes adds the symbol.
    d->txtSymbol->setText("MSFT");
    d->cmdApply->click();
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch").toInt(), 1);
    prompter.expect("Symbol MSFT is already in Ravenmark.  Do you want to enable realtime quotes for it?", plat::vbNo);
    d->cmdApply->click();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
    prompter.expect("Do you want to enable realtime quotes", plat::vbYes);
    d->cmdApply->click();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
    EXPECT_EQ(prompter.styles.last() & plat::vbYesNo, plat::vbYesNo);
    // Checked the first time: the second Apply reports it and writes nothing.
    d->txtSymbol->setText("IBM");
    d->chkEnableRt->setChecked(true);
    d->cmdApply->click();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "2,MSFT,IBM,");
    prompter.expect("Symbol IBM is already in Ravenmark with realtime quotes enabled.");
    d->cmdApply->click();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "2,MSFT,IBM,");
    EXPECT_EQ(rk::gDB->scalar("SELECT COUNT(*) FROM Watch").toInt(), 2);
    // MS is not taken for MSFT: it is offered, and Yes appends it.
    d->chkEnableRt->setChecked(false);
    d->txtSymbol->setText("MS");
    d->cmdApply->click();
    prompter.expect("Symbol MS is already in Ravenmark.  Do you want", plat::vbYes);
    d->cmdApply->click();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "3,MSFT,IBM,MS,");
    d->cmdCancel->click();
}

TEST_F(WatchCommands, AddFromThePopupOpensTheDialog)
{
    startWithSymbols();
    pressWhenShown("frmInsertSymbolRK", "cmdCancel");
    m->mnuAdd->trigger();   // modal: returns once Cancel closed it
    EXPECT_EQ(plat::Forms::find("frmInsertSymbolRK"), nullptr);
}

// ---------------------------------------------------------------- polling-frequency dialog

TEST_F(WatchCommands, PollingFrequencyWithTheWatchWindowOpen)
{
    set("General", "WatchFrequency", "15");
    start(true);
    checkPollingTable(true);
}

TEST_F(WatchCommands, PollingFrequencyWithTheWatchWindowClosed)
{
    set("General", "WatchFrequency", "15");
    start(false);
    ASSERT_EQ(plat::Forms::find("frmRK"), nullptr);
    checkPollingTable(false);
    EXPECT_EQ(plat::Forms::find("frmRK"), nullptr);   // applying opened nothing
}

TEST_F(WatchCommands, PollingFrequencyMenuOpensTheDialog)
{
    start();
    pressWhenShown("frmPollingFrequency", "cmdCancel");
    m->mnuPollingFrequency->trigger();
    EXPECT_EQ(plat::Forms::find("frmPollingFrequency"), nullptr);
}

// ---------------------------------------------------------------- popup and menu commands

TEST_F(WatchCommands, PopupCommandsWithoutASymbolSayWhatIsMissing)
{
    start();
    for (const char* w : {"frmOptions", "frmWatchProperties"}) probe(w);
    activateWatchWindow();
    struct Case { QAction* rk::frmGlimmerbay::*item; const char* message; };
    const std::vector<Case> cases = {
        {&rk::frmGlimmerbay::mnuPopupOptions, "Please select a symbol."},
        {&rk::frmGlimmerbay::mnuOptionQuotes, "Please select a symbol."},
        {&rk::frmGlimmerbay::mnuAlerts, "Select a symbol to display alerts."},
        {&rk::frmGlimmerbay::mnuHistory, "Select a symbol to display history."},
        {&rk::frmGlimmerbay::mnuPositions, "Select a symbol to display positions."},
        {&rk::frmGlimmerbay::mnuEnableRT, "Select a symbol to enable realtime quotes."},
    };
    const QString list = get("Config", "RealtimeSymbols");
    // The header row and the blank row under it name no symbol.
    for (int row : {0, 1}) {
        rkw->MSFlexGrid1->setCurrentCell(row, 0);
        for (const Case& c : cases) {
            QAction* a = m->*(c.item);
            SCOPED_TRACE(a->objectName().toStdString());
            testsupport::ScriptedPrompter prompter;
            prompter.expect(c.message);
            rk::ViewMode = "before";
            a->trigger();
            ASSERT_EQ(prompter.shown.size(), 1);
            EXPECT_EQ(prompter.titles.last(), "Ravenmark");
            EXPECT_EQ(prompter.styles.last() & plat::vbExclamation, plat::vbExclamation);
            EXPECT_EQ(rk::ViewMode, "before");
        }
    }
    EXPECT_TRUE(Probe::loads.isEmpty());
    EXPECT_EQ(get("Config", "RealtimeSymbols"), list);
}

TEST_F(WatchCommands, ViewModeIsSetOnlyWhenTheCommandOpensItsWindow)
{
    start();
    activateWatchWindow();
    selectRow("IBM", 3);
    set("Config", "ChartSource", "LO");
    struct Case { QAction* rk::frmGlimmerbay::*item; const char* window; const char* mode; };
    const std::vector<Case> cases = {
        {&rk::frmGlimmerbay::mnuNews, "frmBrowser", "News"},
        {&rk::frmGlimmerbay::mnuResearch, "frmBrowser", "Research"},
        {&rk::frmGlimmerbay::mnuMessages, "frmBrowser", "Messages"},
        {&rk::frmGlimmerbay::mnuSymbol, "frmWatchProperties", "Symbol"},
        {&rk::frmGlimmerbay::mnuAlerts, "frmWatchProperties", "Alerts"},
        {&rk::frmGlimmerbay::mnuHistory, "frmWatchProperties", "History"},
        {&rk::frmGlimmerbay::mnuPositions, "frmWatchProperties", "Positions"},
        {&rk::frmGlimmerbay::mnuGraph, "frmGraph", "Graph"},
        {&rk::frmGlimmerbay::mnuHistoricalCharts, "frmGraph", "Graph"},
        {&rk::frmGlimmerbay::mnuIntraday, "frmGraph", "Intraday"},
        {&rk::frmGlimmerbay::mnuIntradayCharts, "frmGraph", "Intraday"},
    };
    // Until the window exists, the command opens nothing and leaves the request alone.
    for (const char* w : {"frmBrowser", "frmWatchProperties", "frmGraph"}) plat::Forms::registerFactory(w, {});
    for (const Case& c : cases) {
        QAction* a = m->*(c.item);
        SCOPED_TRACE(a->objectName().toStdString());
        rk::ViewMode = "before";
        a->trigger();
        EXPECT_EQ(rk::ViewMode, "before");
    }
    for (const char* w : {"frmBrowser", "frmWatchProperties", "frmGraph"}) probe(w);
    for (const Case& c : cases) {
        QAction* a = m->*(c.item);
        SCOPED_TRACE(a->objectName().toStdString());
        activateWatchWindow();
        rk::ViewMode = "before";
        Probe::loads.clear();
        a->trigger();
        // Opened afresh, finding the request in its load.
        EXPECT_EQ(Probe::loads, QStringList({QString(c.window) + ":" + c.mode}));
        EXPECT_EQ(rk::ViewMode, c.mode);
    }
    // Symbol Properties from the popup only while the watch window is the active one.
    plat::Forms::unload("frmWatchProperties");
    probe("frmFindTheSwellix");
    plat::Form* other = plat::Forms::load("frmFindTheSwellix");
    other->show();
    other->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(other));
    ASSERT_EQ(plat::Forms::activeForm(), other);
    rk::ViewMode = "before";
    Probe::loads.clear();
    m->mnuAlerts->trigger();
    EXPECT_EQ(rk::ViewMode, "before");
    EXPECT_TRUE(Probe::loads.isEmpty());
    plat::Forms::unload(other);
    // Edit > Symbols opens Symbol Properties afresh and leaves the request as it is.
    rk::ViewMode = "History";
    Probe::loads.clear();
    m->mnuSymbolMaintenance->trigger();
    EXPECT_EQ(Probe::loads, QStringList({"frmWatchProperties:History"}));
}

TEST_F(WatchCommands, ChartCommandFollowsTheChartSourceAndTheMarket)
{
    start();
    RecordingShell shell;
    probe("frmGraph");
    selectRow("MSFT", 5);
    set("Config", "ChartSource", "BC");
    rk::ViewMode = "";
    m->mnuGraph->trigger();
    EXPECT_EQ(shell.started, QStringList({rk::gAppPath + "charts|MSFT"}));
    EXPECT_TRUE(Probe::loads.isEmpty());
    EXPECT_EQ(rk::ViewMode, "Graph");
    // London chosen: the local chart window, not the Charts program.
    shell.started.clear();
    m->mnuLondon->trigger();
    m->mnuGraph->trigger();
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_EQ(Probe::loads, QStringList({"frmGraph:Graph"}));
}

TEST_F(WatchCommands, ChartSourceItemsKeepExactlyOneCheckedAndTheSettingInStep)
{
    start();
    const std::vector<QAction* rk::frmGlimmerbay::*> clicks = {
        &rk::frmGlimmerbay::mnuQOnline, &rk::frmGlimmerbay::mnuQOnline, &rk::frmGlimmerbay::mnuQLocal,
        &rk::frmGlimmerbay::mnuQLocal,  &rk::frmGlimmerbay::mnuQOnline, &rk::frmGlimmerbay::mnuQLocal};
    ASSERT_TRUE(m->mnuQOnline->isChecked());
    for (auto item : clicks) {
        (m->*item)->trigger();
        SCOPED_TRACE((m->*item)->objectName().toStdString());
        EXPECT_NE(m->mnuQOnline->isChecked(), m->mnuQLocal->isChecked());
        EXPECT_EQ(get("Config", "ChartSource"), m->mnuQLocal->isChecked() ? "LO" : "BC");
    }
    // First click of the checked online item switched to local.
    set("Config", "ChartSource", "BC");
    m->mnuQLocal->setChecked(false);
    m->mnuQOnline->setChecked(true);
    m->mnuQOnline->trigger();
    EXPECT_EQ(get("Config", "ChartSource"), "LO");
    EXPECT_TRUE(m->mnuQLocal->isChecked());
}

TEST_F(WatchCommands, EnableRealtimeAddsAndDropsTheSelectedRow)
{
    start();
    set("Config", "RealtimeSymbols", "0,");
    // Whatever cell of the row is current, the row's symbol is meant.
    selectRow("MSFT", 4);
    m->mnuEnableRT->trigger();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
    EXPECT_TRUE(m->mnuEnableRT->isChecked());
    // Shown bold after the refill.
    EXPECT_TRUE(rkw->MSFlexGrid1->cell(gridRowOf("MSFT"), 0).bold);
    selectRow("MSFT", 0);
    m->mnuEnableRT->trigger();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "0,");
    EXPECT_FALSE(m->mnuEnableRT->isChecked());
    EXPECT_FALSE(rkw->MSFlexGrid1->cell(gridRowOf("MSFT"), 0).bold);
    // A check mark out of date does not add the symbol twice.
    set("Config", "RealtimeSymbols", "2,IBM,MSFT,");
    m->mnuEnableRT->setChecked(false);
    selectRow("IBM");
    m->mnuEnableRT->trigger();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
    // A London symbol never goes on the list.
    m->mnuLondon->trigger();
    selectRow("VOD.L");
    m->mnuEnableRT->trigger();
    EXPECT_EQ(get("Config", "RealtimeSymbols"), "1,MSFT,");
}

TEST_F(WatchCommands, MenuCommandsOpenTheirWindowsByName)
{
    start();
    // Modal windows close themselves at once when loaded here.
    struct Case { QAction* rk::frmGlimmerbay::*item; const char* window; };
    const std::vector<Case> cases = {
        {&rk::frmGlimmerbay::mnuImportExport, "frmImportExport"},
        {&rk::frmGlimmerbay::mnuEditPortfolio, "frmPortfolio"},
        {&rk::frmGlimmerbay::mnuOptionsFindSymbol, "frmFindSymbol"},
        {&rk::frmGlimmerbay::mnuOptionsSymbolUpdate, "frmSymbolSetup"},
        {&rk::frmGlimmerbay::mnuOptionsDownload, "frmDownload"},
        {&rk::frmGlimmerbay::mnuPurgeHistory, "frmPurgeHistory"},
        {&rk::frmGlimmerbay::mnuProcessFindTheSwellix, "frmFindTheSwellix"},
    };
    for (const Case& c : cases) {
        QAction* a = m->*(c.item);
        SCOPED_TRACE(a->objectName().toStdString());
        rk::ViewMode = "before";
        plat::Forms::registerFactory(c.window, {});
        a->trigger();   // a window without a factory opens nothing
        EXPECT_EQ(plat::Forms::find(c.window), nullptr);
        probe(c.window);
        Probe::loads.clear();
        // A modal window returns when it is closed: close it as soon as it shows.
        auto* t = new QTimer(qApp);
        t->setInterval(5);
        const QString w = c.window;
        QObject::connect(t, &QTimer::timeout, t, [t, w] {
            if (plat::Form* f = plat::Forms::find(w); f && f->isVisible()) {
                t->stop();
                t->deleteLater();
                plat::Forms::unload(f);
            }
        });
        t->start();
        a->trigger();
        EXPECT_EQ(Probe::loads, QStringList({w + ":before"}));
        EXPECT_TRUE(testsupport::waitFor([&] { return plat::Forms::find(w) == nullptr; }));
    }
    // F12 brings the watch window back, maximised.
    plat::Forms::unload("frmRK");
    m->mnuOptionsRavenmark->trigger();
    ASSERT_NE(plat::Forms::find("frmRK"), nullptr);
    EXPECT_TRUE(plat::Forms::find("frmRK")->frame()->isMaximized());
    // Help opens the help file.
    {
        RecordingShell shell;
        m->mnuContents->trigger();
        EXPECT_EQ(shell.opened, QStringList({rk::gHelpFile}));
    }
    // With no browser to start, the command and its F1 say so and name the page.
    testsupport::NoBrowserDesktop noBrowser;
    testsupport::ScriptedPrompter p;
    const QString said = "No web browser could be started to show the help page:\n\n"
                         + QDir::toNativeSeparators(rk::gHelpFile) + "\n\nOpen it in a web browser yourself";
    p.expect(said).expect(said);
    m->mnuContents->trigger();
    m->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(m));
    QTest::keyClick(m, Qt::Key_F1);
    EXPECT_EQ(p.shown.size(), 2);
    EXPECT_EQ(p.titles.value(0), rk::gAppName);
    EXPECT_EQ(p.styles.value(0) & plat::vbExclamation, plat::vbExclamation);
}

} // namespace
