// The two windows of the swing-cycle analysis, real widgets over a small history:
// the Find the Swellix window (its remembered choices, the checks on leaving a box,
// Analyze, and the stop asked by Close or by the title bar while a run reads or
// walks) and the Results window (its rows, Chart by the chart source, Add Watch,
// Rerun and Close).
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/analysis/frmFindTheSwellix.h"
#include "ravenmark/analysis/frmOutput.h"
#include <QAccessible>
#include "platform/Format.h"
#include "platform/Twips.h"
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

using rk::frmFindTheSwellix;
using rk::frmOutput;
using rk::SwellixOutcome;
using rk::SwellixPhase;
using testsupport::ScriptedPrompter;

namespace rktest {
namespace {

// Closes on consecutive days. With the stored defaults (up 5 to 8 %, down 2 to 4 %)
// AAPL has 2 up legs and 1 down leg, BBB 3 and 2.
const QDate kFirstDay(2026, 11, 2);
const std::vector<double> kAapl = {100, 106, 103, 109};
const std::vector<double> kBbb = {100, 106, 103, 109, 106, 112};
const QString kBothFound = "AAPL\tUp: 2\tDown: 1|BBB\tUp: 3\tDown: 2|";

class SwellixWindows : public WatchProgram {
protected:
    void SetUp() override
    {
        WatchProgram::SetUp();
        rk::SetSwellixYieldIntervalForTesting(0);   // a yield at every chance
    }
    void TearDown() override
    {
        rk::SetSwellixYieldIntervalForTesting(-1);
        plat::Forms::registerFactory("frmGraph", {});
        WatchProgram::TearDown();
    }
    // The program with AAPL and BBB (NYSE) and their closes.
    void startWithHistory()
    {
        start(false);
        addSymbol("AAPL");
        addSymbol("BBB");
        addCloses("AAPL", kAapl);
        addCloses("BBB", kBbb);
    }
    void addSymbol(const QString& ticker, const QString& market = "NYSE")
    {
        rk::gDB->execute("INSERT INTO Symbol VALUES (?, 'Company', ?, 'NONE')", {ticker, market});
    }
    void addCloses(const QString& ticker, const std::vector<double>& closes)
    {
        QDate day = kFirstDay;
        for (double c : closes) {
            rk::gDB->execute("INSERT INTO Detail VALUES (?, ?, 1, 1, 1, ?, 100)", {ticker, plat::isoDate(day), c});
            day = day.addDays(1);
        }
    }
    // Tools > Find the Swellix, the window made the active one.
    frmFindTheSwellix* open()
    {
        m->mnuProcessFindTheSwellix->trigger();
        auto* w = plat::Forms::findAs<frmFindTheSwellix>("frmFindTheSwellix");
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        w->activateWindow();
        EXPECT_TRUE(testsupport::waitForActive(w));
        return w;
    }
    // Types `text` into the box and leaves it for a market box.
    void enterAndLeave(frmFindTheSwellix* w, QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->setText(text);
        w->chkNYSE->setFocus();
    }
    static QStringList rows(frmOutput* r)
    {
        QStringList s;
        for (int i = 0; i < r->lstResults->count(); ++i) s << r->lstResults->item(i)->text();
        return s;
    }
    static QPoint rowPoint(frmOutput* r, int row)
    {
        return r->lstResults->visualItemRect(r->lstResults->item(row)).center();
    }
    frmOutput* results() { return plat::Forms::findAs<frmOutput>("frmOutput"); }
    // Find the Swellix, open on the history with the cycle analysis on and NYSE chosen.
    frmFindTheSwellix* openOnNyseHistory()
    {
        startWithHistory();
        set("Config", "AnalyzeCycles", "1");
        set("Config", "Find", "01");
        return open();
    }
    // A chart program in the installation folder that writes its argument count and
    // arguments, one a line, to a file beside it.
    QString installFakeCharts() { return install.installRecordingProgram("charts"); }
    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // A chart window that counts its loads.
    int chartWindowLoads = 0;
    void registerChartWindow()
    {
        plat::Forms::registerFactory("frmGraph", [this] {
            ++chartWindowLoads;
            return new plat::Form("frmGraph");
        });
    }
};

// ---------------------------------------------------------------- the parameters window

TEST_F(SwellixWindows, FirstOpeningShowsAndStoresTheDefaults)
{
    start(false);
    auto* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Find the Swellix");
    // A top-level window of its own, centred on the screen, not a pane of the main window.
    EXPECT_FALSE(w->mdiChild());
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isDialog());
    EXPECT_EQ(w->size(), QSize(plat::twipsToPx(7650), plat::twipsToPx(4665)));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(w->x() + w->width() / 2, screen.center().x(), 2);
    EXPECT_NEAR(w->y() + w->height() / 2, screen.center().y(), 2);
    EXPECT_EQ(w->defaultButton(), w->cmdOK);

    // The 60 days ending today (a Thursday, 10 Dec 2026), the five numbers, no market.
    EXPECT_EQ(w->txtAnalyzeThrough->text(), "10 Dec 2026");
    EXPECT_EQ(w->txtAnalyzeSince->text(), "11 Oct 2026");
    const QStringList numbers = {w->txtUpPercent->text(), w->txtMaxUpPercent->text(), w->txtDownPercent->text(),
                                 w->txtMaxDownPercent->text(), w->txtCycles->text()};
    EXPECT_EQ(numbers, QStringList({"5", "8", "2", "4", "4"}));
    for (QCheckBox* c : w->chk) EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_EQ(w->chkSP500->text(), "S&&&P 500");
    const QMap<QString, QString> stored = allSettings();
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{{"analyzedays", "60"},
                                                                             {"uppercent", "5"},
                                                                             {"maxuppercent", "8"},
                                                                             {"downpercent", "2"},
                                                                             {"maxdownpercent", "4"},
                                                                             {"analyzecycles", "4"}})
        EXPECT_EQ(stored.value("config/" + key), value) << key.toStdString();
    EXPECT_FALSE(stored.contains("config/find"));
}

TEST_F(SwellixWindows, LeavingABoxStoresItsCheckedValue)
{
    start(false);
    auto* w = open();
    ASSERT_NE(w, nullptr);
    struct Case {
        QLineEdit* frmFindTheSwellix::*box;
        const char* typed;
        const char* message;   // the check's message, or empty
        const char* shown;     // the box afterwards
        const char* key;
        const char* stored;    // the setting afterwards
    };
    const Case cases[] = {
        {&frmFindTheSwellix::txtAnalyzeSince, "01 Dec 2026", "", "01 Dec 2026", "AnalyzeDays", "9"},
        {&frmFindTheSwellix::txtAnalyzeSince, "15 Dec 2026", "", "15 Dec 2026", "AnalyzeDays", "-5"},
        {&frmFindTheSwellix::txtAnalyzeThrough, "t", "", "12/10/2026", "AnalyzeDays", "-5"},
        {&frmFindTheSwellix::txtAnalyzeThrough, "31 Dec 2026", "", "31 Dec 2026", "AnalyzeDays", "16"},
        // A failing box leaves the setting at its last valid value.
        {&frmFindTheSwellix::txtAnalyzeThrough, "next week", "Must be a valid date.", "next week", "AnalyzeDays", "16"},
        {&frmFindTheSwellix::txtAnalyzeThrough, "10 Dec 2026", "", "10 Dec 2026", "AnalyzeDays", "-5"},
        {&frmFindTheSwellix::txtUpPercent, "6.5", "", "6.5", "UpPercent", "6.5"},
        {&frmFindTheSwellix::txtMaxUpPercent, "lots", "Must be numeric.", "lots", "MaxUpPercent", "8"},
        {&frmFindTheSwellix::txtMaxUpPercent, "12", "", "12", "MaxUpPercent", "12"},
        {&frmFindTheSwellix::txtCycles, "3.0", "", "3", "AnalyzeCycles", "3"},
        {&frmFindTheSwellix::txtCycles, "2.5", "Must be an integer.", "2.5", "AnalyzeCycles", "3"},
        {&frmFindTheSwellix::txtCycles, "2", "", "2", "AnalyzeCycles", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.typed);
        QLineEdit* box = w->*(c.box);
        ScriptedPrompter prompts;
        if (*c.message) prompts.expect(c.message);
        enterAndLeave(w, box, c.typed);
        EXPECT_EQ(box->text(), c.shown);
        EXPECT_EQ(get("Config", c.key), c.stored);
        if (*c.message) {
            EXPECT_EQ(prompts.titles, QStringList({"Edit"}));
            EXPECT_EQ(QApplication::focusWidget(), box);   // back in the box
        }
    }
    // The next opening shows the stored length ending on the day of opening: a since
    // date five days after today.
    enterAndLeave(w, w->txtAnalyzeSince, "15 Dec 2026");
    ASSERT_EQ(get("Config", "AnalyzeDays"), "-5");
    w->cmdCancel->click();
    ASSERT_TRUE(testsupport::waitFor([] { return plat::Forms::find("frmFindTheSwellix") == nullptr; }));
    w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->txtAnalyzeSince->text(), "15 Dec 2026");
    EXPECT_EQ(w->txtAnalyzeThrough->text(), "10 Dec 2026");
    EXPECT_EQ(w->txtCycles->text(), "2");
    EXPECT_EQ(w->txtUpPercent->text(), "6.5");
}

TEST_F(SwellixWindows, MarketBoxesAreKeptInTheirOwnOrder)
{
    start(false);
    auto* w = open();
    ASSERT_NE(w, nullptr);
    w->chkSP500->click();
    EXPECT_EQ(get("Config", "Find"), "1000000000");
    w->chkLondon->click();
    EXPECT_EQ(get("Config", "Find"), "1000000010");
    w->cmdCancel->click();
    ASSERT_TRUE(testsupport::waitFor([] { return plat::Forms::find("frmFindTheSwellix") == nullptr; }));

    // The next opening ticks exactly those two; a short text leaves the rest unticked.
    w = open();
    ASSERT_NE(w, nullptr);
    for (QCheckBox* c : w->chk)
        EXPECT_EQ(c->isChecked(), c == w->chkSP500 || c == w->chkLondon) << c->objectName().toStdString();
    w->cmdCancel->click();
    ASSERT_TRUE(testsupport::waitFor([] { return plat::Forms::find("frmFindTheSwellix") == nullptr; }));
    set("Config", "Find", "01");
    w = open();
    ASSERT_NE(w, nullptr);
    for (QCheckBox* c : w->chk) EXPECT_EQ(c->isChecked(), c == w->chkNYSE) << c->objectName().toStdString();
}

TEST_F(SwellixWindows, AnalyzeWithoutAMarketSaysSoAndRunsNothing)
{
    startWithHistory();
    auto* w = open();
    ASSERT_NE(w, nullptr);
    m->setPanelText(3, "before");
    ScriptedPrompter prompts;
    prompts.expect("Must select at least 1 market or index to analysize.");
    w->cmdOK->click();
    EXPECT_EQ(prompts.shown, QStringList({"Find the Swellix|Must select at least 1 market or index to analysize."}));
    EXPECT_EQ(prompts.styles.value(0) & 0x30, plat::vbExclamation);
    EXPECT_EQ(m->panelText(3), "before");
    EXPECT_EQ(w->lastRun().outcome, SwellixOutcome::NoMarket);
    EXPECT_EQ(results(), nullptr);
}

TEST_F(SwellixWindows, AnalyzeListsTheFoundSymbolsInTheResultsWindow)
{
    startWithHistory();
    rk::gDB->execute("INSERT INTO Symbol VALUES ('VOD2.L', 'Company', 'LONDON', 'NONE')");
    addCloses("VOD2.L", kBbb);   // another market: not walked
    set("Config", "AnalyzeCycles", "1");
    auto* w = open();
    ASSERT_NE(w, nullptr);
    w->chkNYSE->click();
    w->cmdOK->click();
    EXPECT_EQ(w->lastRun().outcome, SwellixOutcome::Completed);
    EXPECT_EQ(w->lastRun().resultText, kBothFound);
    EXPECT_EQ(m->panelText(3), "");
    EXPECT_EQ(rk::gCancelRequested, 0);
    // The inputs are usable again, and the analysed range is the shared one too.
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_TRUE(w->txtCycles->isEnabled());
    EXPECT_EQ(rk::AnalysisSince.date(), QDate(2026, 10, 11));
    EXPECT_EQ(rk::AnalysisThrough.date(), QDate(2026, 12, 10));

    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(r->windowTitle(), "Results");
    EXPECT_FALSE(r->mdiChild());
    EXPECT_TRUE(r->isWindow());
    EXPECT_EQ(rows(r), QStringList({"AAPL\tUp: 2\tDown: 1", "BBB\tUp: 3\tDown: 2"}));
    EXPECT_FALSE(r->cmdAddWatch->isEnabled());

    // A run that finds the window open closes it and opens a fresh one.
    ASSERT_TRUE(testsupport::waitForActive(r));
    QTest::mouseClick(r->lstResults->viewport(), Qt::LeftButton, {}, rowPoint(r, 1));
    ASSERT_TRUE(r->cmdAddWatch->isEnabled());
    QPointer<frmOutput> first(r);
    w->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(w));
    enterAndLeave(w, w->txtCycles, "2");
    w->cmdOK->click();
    r = results();
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, first.data());
    EXPECT_EQ(rows(r), QStringList({"BBB\tUp: 3\tDown: 2"}));
    EXPECT_FALSE(r->cmdAddWatch->isEnabled());
}

// A ticker from the database that looks like markup is listed, and read out, as it
// stands.
TEST_F(SwellixWindows, AResultThatLooksLikeMarkupIsListedAsItStands)
{
    start(false);
    const QString ticker = "<B>B&B</B><IMG SRC=/X.PNG>";
    addSymbol(ticker);
    addCloses(ticker, kBbb);
    set("Config", "AnalyzeCycles", "1");
    auto* w = open();
    ASSERT_NE(w, nullptr);
    w->chkNYSE->click();
    w->cmdOK->click();
    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    const QString row = ticker + "\tUp: 3\tDown: 2";
    EXPECT_EQ(rows(r), QStringList{row});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(r->lstResults);
    ASSERT_NE(list, nullptr);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* c = list->child(i)) read << c->text(QAccessible::Name);
    EXPECT_TRUE(read.contains(row)) << read.join(" | ").toStdString();
}

// Stopping a run: Close (or the title bar) while the run reads asks "Stop loading?",
// while it walks "Stop analyzing?"; Yes stops it at its next check, No lets it go on.
TEST_F(SwellixWindows, StopAskedWhileTheRunReadsOrWalks)
{
    startWithHistory();
    for (const char* t : {"CCC", "DDD", "EEE", "FFF"}) {
        addSymbol(t);
        addCloses(t, kBbb);
    }
    set("Config", "AnalyzeCycles", "1");
    set("Config", "Find", "01");   // NYSE

    struct Case {
        const char* name;
        SwellixPhase phase;   // when the user acts
        bool titleBar;        // the title bar's close instead of Close
        int answer;
        const char* question;
        SwellixOutcome outcome;
        bool windowStays;
    };
    const Case cases[] = {
        {"Close while loading, Yes", SwellixPhase::Loading, false, plat::vbYes, "Stop loading?",
         SwellixOutcome::CancelledDuringLoad, true},
        {"Close while loading, No", SwellixPhase::Loading, false, plat::vbNo, "Stop loading?",
         SwellixOutcome::Completed, true},
        {"Close while walking, Yes", SwellixPhase::Walking, false, plat::vbYes, "Stop analyzing?",
         SwellixOutcome::CancelledDuringWalk, true},
        {"Title bar while reading, Yes", SwellixPhase::Reading, true, plat::vbYes, "Stop loading?",
         SwellixOutcome::CancelledDuringLoad, false},
        {"Title bar while walking, Yes", SwellixPhase::Walking, true, plat::vbYes, "Stop analyzing?",
         SwellixOutcome::CancelledDuringWalk, false},
        {"Title bar while walking, No", SwellixPhase::Walking, true, plat::vbNo, "Stop analyzing?",
         SwellixOutcome::Completed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Forms::unload("frmOutput");
        auto* w = open();
        ASSERT_NE(w, nullptr);
        ScriptedPrompter prompts;
        prompts.expect(c.question, c.answer);
        int rowsAtAnswer = -1;
        QString panelAtAnswer;
        bool inputsWereEnabled = true;
        QString panelAfterAnswer;
        testsupport::once([w, &c] { return w->job.phase == c.phase; },
                          [&] {
                              inputsWereEnabled = w->cmdOK->isEnabled() || w->txtCycles->isEnabled()
                                                  || w->chkNYSE->isEnabled();
                              rowsAtAnswer = w->job.cache.rows();
                              panelAtAnswer = m->panelText(3);
                              if (c.titleBar) w->close();
                              else w->cmdCancel->click();
                              panelAfterAnswer = m->panelText(3);
                          });
        w->cmdOK->click();
        EXPECT_FALSE(inputsWereEnabled);   // no second Analyze, no box changed during a run
        EXPECT_GE(rowsAtAnswer, 0);        // asked during the run
        EXPECT_EQ(prompts.titles, QStringList({"Find the Swellix"}));
        EXPECT_EQ(prompts.styles.value(0) & 0x30, plat::vbQuestion);
        if (c.answer == plat::vbYes) EXPECT_EQ(panelAfterAnswer, "");
        ASSERT_EQ(plat::Forms::find("frmFindTheSwellix") == w, c.windowStays);
        if (!c.windowStays) {
            EXPECT_EQ(plat::Forms::find("frmFindTheSwellix"), nullptr);
            EXPECT_EQ(results(), nullptr);
            continue;
        }
        const rk::SwellixRunResult& run = w->lastRun();
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_TRUE(w->cmdOK->isEnabled());
        if (c.outcome == SwellixOutcome::Completed) {
            EXPECT_NE(results(), nullptr);
            EXPECT_EQ(rk::gCancelRequested, 0);
            EXPECT_EQ(run.symbolsCounted, 8);   // six with closes, IBM and S.SYS without
        } else {
            EXPECT_EQ(results(), nullptr);
            EXPECT_EQ(m->panelText(3), "");
            if (c.outcome == SwellixOutcome::CancelledDuringLoad) {
                // Nothing stored after the answer; the request stays set.
                EXPECT_EQ(w->job.cache.rows(), rowsAtAnswer);
                EXPECT_FALSE(w->job.cache.complete);
                EXPECT_EQ(rk::gCancelRequested, -1);
                EXPECT_EQ(run.symbolsCounted, 0);
            } else {
                // Stopped before the symbol the panel named: none counted from there on.
                const QStringList walk = {"AAPL", "BBB", "CCC", "DDD", "EEE", "FFF", "IBM", "S.SYS"};
                ASSERT_TRUE(panelAtAnswer.startsWith("Symbol: ")) << panelAtAnswer.toStdString();
                const int at = int(walk.indexOf(panelAtAnswer.mid(8)));
                ASSERT_GE(at, 0);
                EXPECT_EQ(run.symbolsCounted, at);
                EXPECT_EQ(rk::SwellixResultRows(run.resultText).size(), std::min(at, 6));
                EXPECT_EQ(rk::gCancelRequested, 0);
            }
            // A second Close closes the window.
            w->cmdCancel->click();
            EXPECT_EQ(plat::Forms::find("frmFindTheSwellix"), nullptr);
        }
        if (plat::Forms::find("frmFindTheSwellix")) {
            w->cmdCancel->click();
            ASSERT_EQ(plat::Forms::find("frmFindTheSwellix"), nullptr);
        }
    }
}

TEST_F(SwellixWindows, LeavingTheProgramDuringARunStopsTheRunFirst)
{
    startWithHistory();
    set("Config", "Find", "01");
    auto* w = open();
    ASSERT_NE(w, nullptr);
    ScriptedPrompter prompts;   // nobody is asked
    bool dbOpenAtExit = false;
    testsupport::once([w] { return w->job.phase == SwellixPhase::Walking; },
                      [&] {
                          m->mnuFileExit->trigger();
                          dbOpenAtExit = rk::gDB && rk::gDB->isOpen();
                      });
    w->cmdOK->click();
    EXPECT_TRUE(dbOpenAtExit);   // the run still had its database when it stopped
    EXPECT_EQ(w->lastRun().outcome, SwellixOutcome::CancelledDuringWalk);
    EXPECT_EQ(plat::Forms::find("frmFindTheSwellix"), nullptr);
    EXPECT_EQ(results(), nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
    EXPECT_EQ(endCode, 0);
    EXPECT_EQ(rk::gDB, nullptr);
    EXPECT_TRUE(plat::Forms::openForms().isEmpty());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(SwellixWindows, RerunWalksTheClosesReadBeforeWithTheNewNumbers)
{
    auto* w = openOnNyseHistory();
    ASSERT_NE(w, nullptr);
    w->cmdOK->click();
    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(rows(r).size(), 2);
    r->cmdRerun->click();
    EXPECT_EQ(results(), nullptr);
    EXPECT_EQ(m->panelText(3), "Rerun");
    EXPECT_TRUE(w->job.rerun);

    // The next Analyze reads nothing: the history is gone from the database, and the
    // run still finds BBB, now with two cycles asked for.
    rk::gDB->execute("DELETE FROM Detail");
    w->activateWindow();
    ASSERT_TRUE(testsupport::waitForActive(w));
    enterAndLeave(w, w->txtCycles, "2");
    w->cmdOK->click();
    EXPECT_EQ(w->lastRun().outcome, SwellixOutcome::Completed);
    EXPECT_TRUE(w->lastRun().walkedCache);
    r = results();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rows(r), QStringList({"BBB\tUp: 3\tDown: 2"}));
    // One Rerun allows one run on the cache: the next Analyze reads again.
    EXPECT_FALSE(w->job.rerun);
    {
        ScriptedPrompter prompts;
        prompts.expect("There is no data on file for the specified time period for the chosen market(s) / index on "
                       "or after 11 Oct 2026.");
        w->cmdOK->click();
        EXPECT_EQ(prompts.titles, QStringList({"Find the Swellix"}));
        EXPECT_EQ(w->lastRun().outcome, SwellixOutcome::NoData);
    }

    // Close leaves the rerun state as it is; ticking a market box ends it at once.
    addCloses("AAPL", kAapl);
    addCloses("BBB", kBbb);
    w->cmdOK->click();
    r = results();
    ASSERT_NE(r, nullptr);
    r->cmdCancel->click();
    EXPECT_FALSE(w->job.rerun);
    EXPECT_EQ(m->panelText(3), "");
    w->cmdOK->click();
    r = results();
    ASSERT_NE(r, nullptr);
    r->cmdRerun->click();
    ASSERT_TRUE(w->job.rerun);
    w->chkLondon->click();
    EXPECT_FALSE(w->job.rerun);
    EXPECT_EQ(m->panelText(3), "");
}

TEST_F(SwellixWindows, CloseAfterRerunClosesAndReopeningEndsTheRerun)
{
    auto* w = openOnNyseHistory();
    ASSERT_NE(w, nullptr);
    w->cmdOK->click();
    ASSERT_NE(results(), nullptr);
    results()->cmdRerun->click();
    ASSERT_EQ(m->panelText(3), "Rerun");
    w->cmdCancel->click();
    ASSERT_EQ(plat::Forms::find("frmFindTheSwellix"), nullptr);
    w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->job.rerun);
    EXPECT_EQ(m->panelText(3), "");
    w->cmdOK->click();
    EXPECT_FALSE(w->lastRun().walkedCache);
}

// ---------------------------------------------------------------- the results window

TEST_F(SwellixWindows, ResultsChartAndAddWatchTakeTheClickedRow)
{
    auto* w = openOnNyseHistory();
    ASSERT_NE(w, nullptr);
    w->cmdOK->click();
    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(testsupport::waitForActive(r));
    registerChartWindow();
    RecordingShell shell;
    set("Config", "ChartSource", "BC");

    // No row selected: Chart opens nothing; Add Watch waits for a click.
    EXPECT_FALSE(r->chartRequest().has_value());
    r->cmdGraph->click();
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_FALSE(r->cmdAddWatch->isEnabled());

    // The analysed range travels with the request as the window's own copy.
    rk::AnalysisSince = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
    QTest::mouseClick(r->lstResults->viewport(), Qt::LeftButton, {}, rowPoint(r, 1));
    EXPECT_TRUE(r->cmdAddWatch->isEnabled());
    const auto request = r->chartRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->symbol, "BBB");
    EXPECT_EQ(request->origin, rk::ChartOrigin::Results);
    EXPECT_EQ(request->mode, rk::ChartMode::Historical);
    ASSERT_TRUE(request->range.has_value());
    EXPECT_EQ(request->range->from, QDate(2026, 10, 11));
    EXPECT_EQ(request->range->to, QDate(2026, 12, 10));

    // Double-click on a row and the picture button do the same.
    r->cmdGraph->click();
    // A user's double-click: press, release, then the second press.
    QTest::mouseClick(r->lstResults->viewport(), Qt::LeftButton, {}, rowPoint(r, 0));
    QTest::mouseDClick(r->lstResults->viewport(), Qt::LeftButton, {}, rowPoint(r, 0));
    r->cmdGraph->click();
    EXPECT_EQ(shell.started, QStringList({rk::gAppPath + "charts|BBB", rk::gAppPath + "charts|AAPL",
                                          rk::gAppPath + "charts|AAPL"}));
    EXPECT_EQ(chartWindowLoads, 0);   // no chart window behind the chart program

    // Add Watch: the selected row's ticker, alerts off.
    ScriptedPrompter prompts;
    prompts.expect("The ticker AAPL will be added");
    r->cmdAddWatch->click();
    auto rs = rk::gDB->openRecordset("SELECT Watch_disabled FROM Watch WHERE Ticker_symbol = 'AAPL'");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(0).toInt(), 3);
}

TEST_F(SwellixWindows, ChartFollowsTheChartSource)
{
    auto* w = openOnNyseHistory();
    ASSERT_NE(w, nullptr);
    w->cmdOK->click();
    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(testsupport::waitForActive(r));
    QTest::mouseClick(r->lstResults->viewport(), Qt::LeftButton, {}, rowPoint(r, 0));
    registerChartWindow();
    struct Case {
        const char* source;
        QStringList started;
        bool chartWindow;   // the chart window is asked for (it draws the request)
    };
    const Case cases[] = {
        {"LO", {}, true},
        {"BC", {rk::gAppPath + "charts|AAPL"}, false},
        {"XX", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        RecordingShell shell;
        set("Config", "ChartSource", c.source);
        rk::ViewMode = "Intraday";   // an intraday chart was the last one shown
        if (!plat::Forms::find("frmGraph")) plat::Forms::load("frmGraph");   // an earlier chart
        const int loadsBefore = chartWindowLoads;
        r->cmdGraph->click();
        EXPECT_EQ(rk::ViewMode, "Graph");
        EXPECT_EQ(shell.started, c.started);
        if (!c.chartWindow) {
            // No chart window, hidden or shown; one left open by an earlier chart goes.
            EXPECT_EQ(chartWindowLoads, loadsBefore);
            EXPECT_EQ(plat::Forms::find("frmGraph"), nullptr);
        }
    }

    // The chart program itself gets the ticker as its one argument.
    const QString args = installFakeCharts();
    set("Config", "ChartSource", "BC");
    r->cmdGraph->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(args); }));
    EXPECT_EQ(readAll(args), "1\nAAPL\n");
}

// Add Watch waits for a row to be chosen, and any way of choosing one enables it: the
// arrow keys, Page Down, End, or Space on the row that has the focus frame. The row
// that merely has the frame when the list takes the focus is no choice. Add Watch then
// adds the row chosen.
TEST_F(SwellixWindows, AnyRowChosenByTheKeysEnablesAddWatch)
{
    startWithHistory();
    struct Case {
        Qt::Key key;
        const char* ticker;   // the row chosen
    };
    const Case cases[] = {
        {Qt::Key_Down, "BBB"},      // the frame is on the first row: Down goes to the second
        {Qt::Key_PageDown, "BBB"},
        {Qt::Key_End, "BBB"},
        {Qt::Key_Space, "AAPL"},    // the row with the frame itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        frmOutput* r = rk::ShowSwellixResults(kBothFound, {kFirstDay, kFirstDay.addDays(5)});
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(testsupport::waitForActive(r));
        r->lstResults->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == r->lstResults; }));
        EXPECT_FALSE(r->cmdAddWatch->isEnabled());
        QTest::keyClick(r->lstResults, c.key);
        ASSERT_TRUE(r->cmdAddWatch->isEnabled());
        ASSERT_NE(r->lstResults->currentItem(), nullptr);
        EXPECT_EQ(r->lstResults->currentItem()->text().section('\t', 0, 0), c.ticker);
        EXPECT_TRUE(r->lstResults->currentItem()->isSelected());
    }
    // Up from the second row: the first, which Add Watch adds.
    frmOutput* r = results();
    QTest::keyClick(r->lstResults, Qt::Key_Up);
    EXPECT_TRUE(r->cmdAddWatch->isEnabled());
    ScriptedPrompter prompts;
    prompts.expect("The ticker AAPL will be added");
    r->cmdAddWatch->click();
    EXPECT_TRUE(rk::gDB->scalar("SELECT 1 FROM Watch WHERE Ticker_symbol = 'AAPL'").isValid());
}

// Both windows are frames that the main window owns (they stay above it), and F1 in
// each opens the help page at its own topic.
TEST_F(SwellixWindows, OwnedByTheMainWindowAndF1OpensTheirHelpTopics)
{
    auto* w = openOnNyseHistory();
    ASSERT_NE(w, nullptr);
    RecordingShell shell;
    QTest::keyClick(w->txtCycles, Qt::Key_F1);
    w->cmdOK->click();
    frmOutput* r = results();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(testsupport::waitForActive(r));
    QTest::keyClick(r->lstResults, Qt::Key_F1);
    EXPECT_EQ(shell.opened, QStringList({rk::gHelpFile + "#topic23000", rk::gHelpFile + "#topic27000"}));
    for (plat::Form* f : std::initializer_list<plat::Form*>{w, r}) {
        SCOPED_TRACE(f->name().toStdString());
        EXPECT_TRUE(f->isWindow());
        ASSERT_NE(f->windowHandle(), nullptr);
        EXPECT_EQ(f->windowHandle()->transientParent(), m->windowHandle());
    }
}

} // namespace
} // namespace rktest
