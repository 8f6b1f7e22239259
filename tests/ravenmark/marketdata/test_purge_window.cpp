// The history purge window: its settings as shown and stored, the end-of-day and
// intraday purges with their questions, and the day boxes' whole-number rule.
#include "ravenmark/marketdata/fncPurgeSettings.h"
#include "ravenmark/marketdata/frmPurgeHistory.h"
#include "tests/ravenmark/test_watch_fixture.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace rktest;

namespace {

// Runs the settings conversions without a window: each stored row becomes a view with
// PurgeViewFromSettings, and that view goes back through PurgeSettingsFromView, so one case checks
// both directions.
TEST(PurgeSettingsLogic, LoadAndApplyRules)
{
    struct Case {
        rk::PurgeSettings stored;
        int option;
        const char* dayBox;
        bool autoEod, autoIntraday;
        const char* applied;   // PurgeDays written back unchanged
    };
    // Traced: all-empty settings tick option 4 and show "360"; "45" matches no option, so none is
    // ticked (-1) and the box shows 45; "90.0" shows as "90" and ticks option 2. An auto flag
    // reads as on only for exactly "1": "true", "-1", "1 " and " 1" all read as off.
    const std::vector<Case> cases = {
        {{"", "", "", ""}, 4, "360", false, false, "360"},
        {{"45", "1", "3", "1"}, -1, "45", true, true, "45"},
        {{"90", "0", "", "0"}, 2, "90", false, false, "90"},
        {{"90.0", "true", "1", "-1"}, 2, "90", false, false, "90"},
        {{"abc", "1 ", "", " 1"}, -1, "abc", false, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.purgeDays.toStdString());
        const rk::PurgeView v = rk::PurgeViewFromSettings(c.stored);
        EXPECT_EQ(v.option, c.option);
        EXPECT_EQ(v.dayBox, c.dayBox);
        EXPECT_EQ(v.autoEndOfDay, c.autoEod);
        EXPECT_EQ(v.autoIntraday, c.autoIntraday);
        // The intraday days pass through untouched both ways, whatever their text, including
        // empty.
        EXPECT_EQ(v.intradayBox, c.stored.intradayDays);
        const rk::PurgeSettings back = rk::PurgeSettingsFromView(v);
        EXPECT_EQ(back.purgeDays, c.applied);
        EXPECT_EQ(back.autoEndOfDay, c.autoEod ? "1" : "0");
        EXPECT_EQ(back.intradayDays, c.stored.intradayDays);
        EXPECT_EQ(back.autoIntraday, c.autoIntraday ? "1" : "0");
    }
    // A ticked option wins over the box.
    EXPECT_EQ(rk::PurgeSettingsFromView({1, "45", false, "", false}).purgeDays, "60");
}

// PurgeDayNumber turns box text into a day count or an empty optional. Surrounding spaces and a
// zero fraction are accepted ("12.00" is 12); a sign, an exponent, a group separator, a fraction
// such as 7.5, anything over 32767 and a non-ASCII character are refused.
TEST(PurgeSettingsLogic, DayNumbersAreWholeNumbersFromOneTo32767)
{
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"1", 1},          {"45", 45},          {" 7 ", 7},           {"32767", 32767}, {"12.00", 12},
        {"0", {}},         {"-3", {}},          {"32768", {}},        {"abc", {}},      {"", {}},
        {"7.5", {}},       {"1e3", {}},         {"+5", {}},           {"1,000", {}},    {"99999999999999999999", {}},
        {"\u0667", {}},
    };
    for (const auto& [text, days] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rk::PurgeDayNumber(QString::fromUtf8(text)), days);
    }
}

// ---------------------------------------------------------------- the window

class PurgeWindow : public RkFixture {
protected:
    // The window uses the global name and database, so message records read "Ravenmark|text". IBM
    // is inserted so that the Detail and WatchHistory rows seeded later have their symbol.
    void SetUp() override
    {
        RkFixture::SetUp();
        rk::gAppName = "Ravenmark";
        rk::gDB = plat::Database::open(install.dbPath());
        rk::gDB->execute("INSERT INTO Symbol VALUES ('IBM', 'International Business Machines', 'NYSE', 'NONE')");
    }
    // Goes through plat::today, so the weekday test's setNowForTesting moves every seeded date and
    // cut-off together.
    QDate today() const { return plat::today(); }
    // End-of-day rows of IBM, `ago` days before today each.
    void seedDetail(std::initializer_list<int> ago)
    {
        for (int a : ago)
            rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', ?, 2, 1, 1, 1, 100)", {today().addDays(-a)});
    }
    // Each Detail row's age in days, newest first: rows seeded at 45, 0 and 44 days come back as
    // {0, 44, 45}.
    QList<int> detailAgo()
    {
        QList<int> out;
        auto rs = rk::gDB->openRecordset("SELECT Transaction_date FROM Detail ORDER BY Transaction_date DESC",
                                         plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) out << int(QDate::fromString(rs->field(0).toString(), Qt::ISODate).daysTo(today()));
        return out;
    }
    // Intraday rows at 10:00 on each of the last `days` days, today included.
    void seedIntraday(int days)
    {
        // a = 0 is today, so 10 days give one row each from today - 9 up to today.
        for (int a = 0; a < days; ++a)
            rk::gDB->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES ('IBM', 1, ?)",
                             {QDateTime(today().addDays(-a), QTime(10, 0))});
    }
    // The first ten characters of Date_time are its date, and ISO dates sort as text, so min()
    // gives the oldest day left.
    QDate oldestIntraday()
    {
        return QDate::fromString(rk::gDB->scalar("SELECT min(substr(Date_time, 1, 10)) FROM WatchHistory").toString(),
                                 Qt::ISODate);
    }
    int intradayRows() { return rk::gDB->scalar("SELECT count(*) FROM WatchHistory").toInt(); }
    // Waits until the window is active, because the focus and key tests below depend on it. EXPECT
    // is used because the helper returns a value, which ASSERT does not allow.
    rk::frmPurgeHistory* open()
    {
        auto* d = plat::Forms::loadAs<rk::frmPurgeHistory>("frmPurgeHistory");
        d->QWidget::show();
        d->activateWindow();
        EXPECT_TRUE(testsupport::waitForActive(d));
        return d;
    }
    // Returns -2 when more than one option is ticked, so any test that expects a single index also
    // catches two ticked at once.
    int ticked(rk::frmPurgeHistory* d)
    {
        int t = -1, n = 0;
        for (int i = 0; i < 5; ++i)
            if (d->optPurgeDays[size_t(i)]->isChecked()) t = i, ++n;
        return n > 1 ? -2 : t;
    }
    // Writes the four Config keys that the window reads when it loads; call it before open().
    void storeSettings(const QString& days, const QString& autoEod, const QString& intraday, const QString& autoIntraday)
    {
        set("Config", "PurgeDays", days);
        set("Config", "AutoEndOfDayPurge", autoEod);
        set("Config", "IntradayPurges", intraday);
        set("Config", "AutoIntradayPurge", autoIntraday);
    }
    // Same order as the fields of PurgeSettings, so results compare with four-element lists.
    QStringList stored()
    {
        return {get("Config", "PurgeDays"), get("Config", "AutoEndOfDayPurge"), get("Config", "IntradayPurges"),
                get("Config", "AutoIntradayPurge")};
    }
};

// cmdClose being the default button is what makes Enter in a box press it in the later tests. The
// 2-pixel margin allows for rounding when the window is centred.
TEST_F(PurgeWindow, ShowsItsControlsCentred)
{
    auto* d = open();
    EXPECT_EQ(d->windowTitle(), "Purge History");
    EXPECT_EQ(d->SSTab1->tabText(0), "End of Day Quotes");
    EXPECT_EQ(d->SSTab1->tabText(1), "Intraday Quotes");
    const QStringList options = {"30 days", "60 days", "90 days", "180 days", "360 days"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d->optPurgeDays[size_t(i)]->text(), options[i]);
    EXPECT_EQ(d->Label1->text(), "Purge end of day quotes older than  .  .  .");
    EXPECT_EQ(d->Label3->text(), "Purge intraday quotes older than . . .");
    EXPECT_EQ(d->Label2->text(), "days");
    EXPECT_EQ(d->Label5->text(), "days.");
    EXPECT_EQ(d->cmdOK->text(), "&Purge Now");
    EXPECT_EQ(d->cmdIRun->text(), "&Purge Now");
    EXPECT_EQ(d->chkAutoPurgeEndOfDay->text(), " Purge automatically on    system startup.");
    EXPECT_EQ(d->chkAutoPurgeIntraday->text(), " Purge automatically on    system startup.");
    EXPECT_TRUE(d->cmdClose->isDefault());
    EXPECT_EQ(d->cancelButton(), d->cmdCancel);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(d->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(d->geometry().center().y(), screen.center().y(), 2);
}

TEST_F(PurgeWindow, SettingsAreShownAndStored)
{
    // No expectations are set, and the last line checks that no box showed at any step.
    testsupport::ScriptedPrompter prompter;
    // Missing: "360 days" ticked, 360 shown.
    auto* d = open();
    EXPECT_EQ(ticked(d), 4);
    EXPECT_EQ(d->txtPurgeDays->text(), "360");
    EXPECT_EQ(d->txtIntraday->text(), "");
    EXPECT_FALSE(d->chkAutoPurgeEndOfDay->isChecked());
    EXPECT_FALSE(d->chkAutoPurgeIntraday->isChecked());
    // "90 days" puts 90 into the box; Apply stores it with the rest.
    d->optPurgeDays[2]->click();
    EXPECT_EQ(d->txtPurgeDays->text(), "90");
    EXPECT_EQ(ticked(d), 2);
    d->optPurgeDays[2]->click();   // a second click keeps it ticked
    EXPECT_EQ(ticked(d), 2);
    d->chkAutoPurgeEndOfDay->setChecked(true);
    d->txtIntraday->setText("3");
    // Apply stores all four settings but leaves the window open.
    d->cmdApply->click();
    EXPECT_EQ(stored(), QStringList({"90", "1", "3", "0"}));
    EXPECT_NE(plat::Forms::find("frmPurgeHistory"), nullptr);
    // Typing a number ticks its option and unticks the rest; any other text unticks all.
    struct Typed { const char* text; int option; };
    // Only the five option values tick anything: 60 ticks 1, 180 ticks 3 and 30 ticks 0, while 45,
    // empty text and abc untick all.
    for (const Typed& t : {Typed{"60", 1}, Typed{"45", -1}, Typed{"180", 3}, Typed{"", -1}, Typed{"30", 0},
                           Typed{"abc", -1}}) {
        d->txtPurgeDays->setText(t.text);
        EXPECT_EQ(ticked(d), t.option) << t.text;
    }
    // A tab change stores what is shown; Cancel then keeps it.
    d->txtPurgeDays->setText("45");
    d->chkAutoPurgeIntraday->setChecked(true);
    d->SSTab1->setCurrentIndex(1);
    EXPECT_EQ(stored(), QStringList({"45", "1", "3", "1"}));
    d->txtIntraday->setText("2");
    // The "2" typed after the tab change is dropped; the stored intraday value stays "3".
    d->cmdCancel->click();
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), nullptr);
    EXPECT_EQ(stored(), QStringList({"45", "1", "3", "1"}));
    // Shown again as stored; OK stores and closes.
    d = open();
    // Stored 45 is not one of the options, so nothing is ticked on reload.
    EXPECT_EQ(ticked(d), -1);
    EXPECT_EQ(d->txtPurgeDays->text(), "45");
    EXPECT_EQ(d->txtIntraday->text(), "3");
    EXPECT_TRUE(d->chkAutoPurgeEndOfDay->isChecked());
    EXPECT_TRUE(d->chkAutoPurgeIntraday->isChecked());
    d->chkAutoPurgeEndOfDay->setChecked(false);
    // cmdClose stores what is shown and unloads the form; the end-of-day flag now reads "0".
    d->cmdClose->click();
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), nullptr);
    EXPECT_EQ(stored(), QStringList({"45", "0", "3", "1"}));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(PurgeWindow, EndOfDayPurgeAsksTwiceThenDeletesBeforeTodayLessTheDays)
{
    // The rows are aged around the 45-day edge. Only rows older than 45 days go: after the purge
    // 46 and 100 are gone, while a row exactly 45 days old stays.
    storeSettings("45", "0", "", "0");
    seedDetail({0, 44, 45, 46, 100});
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    EXPECT_EQ(ticked(d), -1);
    EXPECT_EQ(d->txtPurgeDays->text(), "45");
    const QString first = "Are you sure you want to purge history?";
    const QString second = "Purging history is can not be undone.  Are you sure you want to purge history?";
    // A No to either question deletes nothing.
    prompter.expect(first, plat::vbNo);
    d->cmdOK->click();
    prompter.expect(first, plat::vbYes).expect(second, plat::vbNo);
    d->cmdOK->click();
    EXPECT_EQ(detailAgo(), QList<int>({0, 44, 45, 46, 100}));
    prompter.expect(first, plat::vbYes).expect(second, plat::vbYes).expect("Purge complete.");
    d->cmdOK->click();
    EXPECT_EQ(detailAgo(), QList<int>({0, 44, 45}));
    // Boxes 0 to 4 are the three first questions and the two second ones; box 5 is the completion
    // message.
    EXPECT_EQ(prompter.shown.mid(0, 4), QStringList({"Ravenmark|" + first, "Ravenmark|" + first,
                                                     "Ravenmark|" + second, "Ravenmark|" + first}));
    EXPECT_EQ(prompter.shown[4], "Ravenmark|" + second);
    EXPECT_EQ(prompter.styles[0], plat::vbYesNo | plat::vbQuestion);
    EXPECT_EQ(prompter.styles[4], plat::vbYesNo | plat::vbQuestion);
    // A ticked option counts: 30 days.
    d->optPurgeDays[0]->click();
    prompter.expect(first, plat::vbYes).expect(second, plat::vbYes).expect("Purge complete.");
    d->cmdOK->click();
    EXPECT_EQ(detailAgo(), QList<int>({0}));
    // Nothing older: the service says so.
    prompter.expect(first, plat::vbYes).expect(second, plat::vbYes).expect("There are no records older than 30 days to delete.");
    d->cmdOK->click();
    EXPECT_NE(plat::Forms::find("frmPurgeHistory"), nullptr);
}

TEST_F(PurgeWindow, IntradayPurgeEmptySaysNothingAndManyDaysAskAboutDiskSpaceFirst)
{
    seedIntraday(10);
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    d->SSTab1->setCurrentIndex(1);
    // An empty intraday box makes Purge Now do nothing: no question and no delete.
    d->txtIntraday->setText("");
    d->cmdIRun->click();
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(intradayRows(), 10);

    // Asked only when the day count is over 5, with the number typed put into the text.
    const QString disk = "Intraday quotes require a lot of disk space.  Keeping the number of days to 5 or less is "
                         "recommended. Are you sure you want to keep 7 days of intraday quotes?";
    d->txtIntraday->setText("7");
    prompter.expect(disk, plat::vbNo);
    d->cmdIRun->click();
    EXPECT_EQ(prompter.shown, QStringList({"Ravenmark|" + disk}));
    EXPECT_EQ(prompter.styles.last(), plat::vbYesNo | plat::vbQuestion);
    EXPECT_EQ(intradayRows(), 10);

    // Yes, then No to the purge itself: nothing deleted.
    const QString sure = "Are you sure you want to purge intraday data older than 7 days?";
    prompter.expect(disk, plat::vbYes).expect(sure, plat::vbNo);
    d->cmdIRun->click();
    EXPECT_EQ(intradayRows(), 10);
    // Exactly 5 asks nothing about disk space. Today is a Thursday: before today - 5.
    d->txtIntraday->setText("5");
    // Expectations match part of a box's text, so the fragment stands for the whole question.
    prompter.expect("older than 5 days?", plat::vbYes).expect("Intraday purge complete.");
    d->cmdIRun->click();
    EXPECT_EQ(prompter.shown.last(), "Ravenmark|Intraday purge complete.");
    EXPECT_EQ(prompter.styles.last(), plat::vbInformation);
    // Five boxes in all: disk (No); disk (Yes) and sure (No); sure (Yes) and completion.
    EXPECT_EQ(prompter.shown.size(), 5);
    // Ten rows from today - 9; those from today - 5 on stay, so days 6 to 9 back are deleted.
    EXPECT_EQ(oldestIntraday(), today().addDays(-5));
}

TEST_F(PurgeWindow, IntradayCutOffFollowsTheCalendarWeekday)
{
    // Day names of another language change nothing.
    const QLocale before;
    // The default locale is restored after the loop. EXPECT failures do not leave the loop, so the
    // restore is reached.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case { QDate today; QDate oldestKept; };
    // Intraday box 1.
    const std::vector<Case> cases = {
        {QDate(2026, 12, 7), QDate(2026, 12, 4)},     // Monday: from Friday
        {QDate(2026, 12, 13), QDate(2026, 12, 11)},   // Sunday: from Friday
        {QDate(2026, 12, 10), QDate(2026, 12, 9)},    // Thursday: from Wednesday
        {QDate(2026, 12, 9), QDate(2026, 12, 6)},     // Wednesday: from Sunday
        {QDate(2026, 12, 12), QDate(2026, 12, 11)},   // Saturday: from Friday
    };
    // Traced for Monday 7 December: the oldest row kept is Friday the 4th, three days back, so
    // Friday to Monday make 4 rows, which matches the count check below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        // Now is 9:30, before the 10:00 rows are seeded; today's row still counts as today's date.
        plat::setNowForTesting(QDateTime(c.today, QTime(9, 30)));
        rk::gDB->execute("DELETE FROM WatchHistory");
        seedIntraday(10);
        testsupport::ScriptedPrompter prompter;
        auto* d = open();
        d->txtIntraday->setText("1");
        prompter.expect("older than 1 days?", plat::vbYes).expect("Intraday purge complete.");
        d->cmdIRun->click();
        EXPECT_EQ(oldestIntraday(), c.oldestKept);
        EXPECT_EQ(intradayRows(), int(c.oldestKept.daysTo(c.today)) + 1);
        // Unloaded so that each case opens a fresh window under its own date.
        plat::Forms::unload(d);
    }
    QLocale::setDefault(before);
}

TEST_F(PurgeWindow, DayBoxesTakeOnlyWholeNumbersFromOneTo32767)
{
    // Non-default values are stored so that any store made during a refused action would show as a
    // change.
    storeSettings("90", "1", "2", "1");
    seedDetail({0, 1, 400});
    seedIntraday(10);
    const QString refusal = "Purge History|The number of days must be a whole number from 1 to 32767.";
    struct Action {
        const char* name;
        bool intradayBox;   // which box holds the text
        int tab;            // the tab the action is taken on
        std::function<void(rk::frmPurgeHistory*)> act;
    };
    // Four actions on each tab; intradayBox picks which day box gets the bad text.
    const std::vector<Action> actions = {
        {"end-of-day Purge Now", false, 0, [](rk::frmPurgeHistory* d) { d->cmdOK->click(); }},
        {"Apply", false, 0, [](rk::frmPurgeHistory* d) { d->cmdApply->click(); }},
        {"OK", false, 0, [](rk::frmPurgeHistory* d) { d->cmdClose->click(); }},
        {"tab change", false, 0, [](rk::frmPurgeHistory* d) { d->SSTab1->setCurrentIndex(1); }},
        {"intraday Purge Now", true, 1, [](rk::frmPurgeHistory* d) { d->cmdIRun->click(); }},
        {"Apply on the intraday tab", true, 1, [](rk::frmPurgeHistory* d) { d->cmdApply->click(); }},
        {"OK on the intraday tab", true, 1, [](rk::frmPurgeHistory* d) { d->cmdClose->click(); }},
        {"tab change back", true, 1, [](rk::frmPurgeHistory* d) { d->SSTab1->setCurrentIndex(0); }},
    };
    for (const Action& a : actions) {
        // Three bad texts for each of the eight actions: 24 runs, each with a fresh window.
        for (const char* text : {"0", "-3", "abc"}) {
            SCOPED_TRACE(std::string(a.name) + " with " + text);
            testsupport::ScriptedPrompter prompter;
            auto* d = open();
            d->SSTab1->setCurrentIndex(a.tab);
            QLineEdit* box = a.intradayBox ? d->txtIntraday : d->txtPurgeDays;
            box->setText(text);
            // Unticking this box would change AutoEndOfDayPurge if anything were stored, so the
            // unchanged stored() below shows that nothing was.
            d->chkAutoPurgeEndOfDay->setChecked(false);
            prompter.expect("The number of days must be");
            a.act(d);
            // Exactly one refusal box each time. The window, tab, box text, settings and every row
            // stay as they were.
            EXPECT_EQ(prompter.shown, QStringList({refusal}));
            EXPECT_EQ(prompter.styles, QList<int>({plat::vbExclamation}));
            EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), d);
            EXPECT_EQ(d->SSTab1->currentIndex(), a.tab);
            EXPECT_EQ(box->text(), text);
            EXPECT_EQ(stored(), QStringList({"90", "1", "2", "1"}));
            EXPECT_EQ(detailAgo(), QList<int>({0, 1, 400}));
            EXPECT_EQ(intradayRows(), 10);
            plat::Forms::unload(d);
        }
    }
}

TEST_F(PurgeWindow, EachPressOfOkBringsOneMessage)
{
    storeSettings("90", "1", "2", "1");
    testsupport::ScriptedPrompter prompter;
    prompter.allowUnmet();
    auto* d = open();
    // The box's own leave check, shown under the "Edit" title; the refusal is OK's own check.
    const QString numeric = "Edit|Must be numeric.";
    const QString refusal = "Purge History|The number of days must be a whole number from 1 to 32767.";
    struct Press { const char* text; bool mouse; QString message; };
    // The leave check and OK's own refusal take turns; never both for one press.
    const std::vector<Press> presses = {
        {"abc", false, numeric}, {"abc", true, refusal}, {"abc", true, numeric},
        {"abc", false, refusal}, {"0", false, refusal},  {"0", true, refusal},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(std::string(p.text) + (p.mouse ? " clicked" : " Enter"));
        // Focus is put back in the box and waited for each time, because the leave check depends
        // on leaving it.
        d->txtPurgeDays->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return d->txtPurgeDays->hasFocus(); }));
        d->txtPurgeDays->setText(p.text);
        // The expectation takes the text after the "title|" part.
        prompter.expect(p.message.section('|', 1));
        const qsizetype before = prompter.shown.size();
        if (p.mouse) QTest::mouseClick(d->cmdClose, Qt::LeftButton);
        else QTest::keyClick(d->txtPurgeDays, Qt::Key_Return);
        // Exactly one new box for the press.
        EXPECT_EQ(prompter.shown.mid(before), QStringList({p.message}));
        EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), d);
        EXPECT_EQ(stored(), QStringList({"90", "1", "2", "1"}));
    }
    // Clicking the other tab from the box: the tab change refuses it, once, and the
    // tab stays.
    QTabBar* bar = d->SSTab1->tabBar();
    for (const auto& [text, message] : {std::pair{"abc", refusal}, std::pair{"0", refusal}}) {
        SCOPED_TRACE(std::string(text) + " tab clicked");
        d->txtPurgeDays->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return d->txtPurgeDays->hasFocus(); }));
        d->txtPurgeDays->setText(text);
        prompter.expect(message.section('|', 1));
        const qsizetype before = prompter.shown.size();
        // Clicks the centre of the second tab's rectangle on the tab bar.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        EXPECT_EQ(prompter.shown.mid(before), QStringList({message}));
        EXPECT_EQ(d->SSTab1->currentIndex(), 0);
        EXPECT_EQ(stored(), QStringList({"90", "1", "2", "1"}));
    }
    // A good number: stored and closed, silently.
    d->txtPurgeDays->setFocus();
    // "45.0" is a whole number, so Enter presses the default button, which stores "45" and closes
    // with no box.
    d->txtPurgeDays->setText("45.0");
    const qsizetype before = prompter.shown.size();
    QTest::keyClick(d->txtPurgeDays, Qt::Key_Return);
    EXPECT_EQ(prompter.shown.size(), before);
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), nullptr);
    EXPECT_EQ(get("Config", "PurgeDays"), "45");
}

TEST_F(PurgeWindow, AFailedDeleteIsReportedNeverComplete)
{
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    // With both tables gone, both purges fail in the database, and each must say so as a critical
    // box.
    rk::gDB->execute("DROP TABLE Detail");
    rk::gDB->execute("DROP TABLE WatchHistory");
    prompter.expect("Are you sure", plat::vbYes).expect("can not be undone", plat::vbYes).expect("could not be purged");
    d->cmdOK->click();
    EXPECT_TRUE(prompter.shown.last().startsWith("Ravenmark|The end of day history could not be purged: "));
    // One day keeps the disk-space question out of the way.
    d->txtIntraday->setText("1");
    prompter.expect("older than 1 days?", plat::vbYes).expect("could not be purged");
    d->cmdIRun->click();
    EXPECT_TRUE(prompter.shown.last().startsWith("Ravenmark|The intraday quotes could not be purged: "));
    EXPECT_EQ(prompter.styles.last(), plat::vbCritical);
    // No message in the run may claim completion.
    for (const QString& s : prompter.shown) EXPECT_FALSE(s.contains("complete")) << s.toStdString();
}

// The end-of-day purge waits for the file that another program took at one of its
// turns, and runs the window's events meanwhile. What the user does to the window
// then starts nothing and asks nothing: Purge Now clicked again, its key, the
// intraday tab's Purge Now, Cancel and the close box. Once the file is free the one
// purge deletes what it selected and its message counts it; the window is then as
// before.
TEST_F(PurgeWindow, PurgeNowPressedAgainWhileThePurgeWaitsStartsNoOther)
{
    storeSettings("45", "0", "1", "0");
    // 42 rows: today, 44 days back, and 100 to 139 days back. With 45 days only those 40 old rows
    // are selected.
    std::vector<int> ago{0, 44};
    for (int a = 100; a < 140; ++a) ago.push_back(a);
    for (int a : ago) seedDetail({a});
    seedIntraday(10);
    auto holder = plat::Database::open(install.dbPath());
    plat::Database::setTurnTimesForTesting(0, 0);
    int turns = 0;
    // At the hook's second call the holder begins a transaction, so the purge finds the file taken
    // at that turn and waits.
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        if (++turns == 2) holder->begin();
    });
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    // These five buttons are checked as all off during the wait and all on afterwards.
    const std::vector<QPushButton*> buttons{d->cmdOK, d->cmdIRun, d->cmdClose, d->cmdCancel, d->cmdApply};
    auto enabled = [&] {
        QList<bool> on;
        for (QPushButton* b : buttons) on << b->isEnabled();
        return on;
    };
    QList<bool> duringWait;
    bool stayedOpen = false;
    qsizetype boxesBefore = -1;
    // The action runs while the holder has the file, which is inside the purge's wait, where the
    // window's events run.
    testsupport::once([&] { return holder->inTransaction(); },
                      [&] {
                          duringWait = enabled();
                          // Two boxes, the purge's two questions, were answered before the wait.
                          boxesBefore = prompter.shown.size();
                          QTest::mouseClick(d->cmdOK, Qt::LeftButton);
                          QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
                          QTest::keyClick(d, Qt::Key_Escape);
                          d->SSTab1->setCurrentIndex(1);
                          QTest::mouseClick(d->cmdIRun, Qt::LeftButton);
                          QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
                          QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
                          // Tries the close box; stayedOpen records that the window is still
                          // loaded and visible.
                          d->close();
                          stayedOpen = plat::Forms::find("frmPurgeHistory") == d && d->isVisible();
                          // Frees the file so the waiting purge can go on.
                          holder->commit();
                      });
    const QString first = "Are you sure you want to purge history?";
    prompter.expect(first, plat::vbYes).expect("can not be undone", plat::vbYes).expect("Purge complete.");
    QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    plat::Database::setTurnHookForTesting({});
    plat::Database::setTurnTimesForTesting(-1, -1);

    EXPECT_EQ(duringWait, QList<bool>({false, false, false, false, false}));
    // Still two boxes when the presses were made, and three at the end, so none of the presses
    // asked anything.
    EXPECT_EQ(boxesBefore, 2);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(prompter.shown.size(), 3);
    // The one purge's message counts all 40 selected rows.
    EXPECT_EQ(prompter.shown[2], "Ravenmark|Purge complete.  40 records deleted.");
    EXPECT_EQ(detailAgo(), QList<int>({0, 44}));
    // All ten intraday rows are still there, so the intraday Purge Now pressed during the wait
    // deleted nothing.
    EXPECT_EQ(intradayRows(), 10);
    EXPECT_FALSE(holder->inTransaction());
    EXPECT_EQ(enabled(), QList<bool>({true, true, true, true, true}));
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), d);
}

// The intraday purge waits for the file that another program holds, with the
// window's events running: the window keeps answering, a press of Purge Now
// meanwhile starts nothing and asks nothing, and the day boxes are off, so a click
// into one and Alt+P type nothing there. Once the file is free the one purge
// deletes its rows and says so, and the window is as before. A file that stays
// held past the busy time-out ends the purge with that said and nothing deleted.
TEST_F(PurgeWindow, TheIntradayPurgeWaitsForAHeldFileWithTheWindowsEvents)
{
    storeSettings("45", "0", "3", "0");
    seedIntraday(10);
    auto holder = plat::Database::open(install.dbPath());
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    d->SSTab1->setCurrentIndex(1);
    const std::vector<QWidget*> controls{d->cmdOK,   d->cmdIRun,      d->cmdClose,   d->cmdCancel,
                                         d->cmdApply, d->txtPurgeDays, d->txtIntraday};
    auto enabled = [&] {
        QList<bool> on;
        for (QWidget* w : controls) on << w->isEnabled();
        return on;
    };
    const QString sure = "Are you sure you want to purge intraday data older than 3 days?";

    // Held past the busy time-out (none here): said, nothing deleted.
    holder->begin();
    // With no busy time-out, the database gives up at once on the held file.
    rk::gDB->setBusyTimeout(0);
    prompter.expect(sure, plat::vbYes).expect("could not be purged");
    QTest::mouseClick(d->cmdIRun, Qt::LeftButton);
    rk::gDB->setBusyTimeout(plat::Database::kBusyTimeoutMs);
    ASSERT_EQ(prompter.shown.size(), 2);
    EXPECT_EQ(prompter.shown[1],
              "Ravenmark|The intraday quotes could not be purged: The database is in use by another program.");
    EXPECT_EQ(prompter.styles[1], plat::vbCritical);
    EXPECT_EQ(intradayRows(), 10);
    // The failed purge leaves all seven controls on again.
    EXPECT_EQ(enabled(), QList<bool>(7, true));
    EXPECT_TRUE(holder->inTransaction());

    // Let go at the window's third pass of events during the purge. The busy
    // time-out is long, so only the holder ends the wait.
    rk::gDB->setBusyTimeout(60000);
    int passes = 0;
    QList<bool> during;
    QString typed;
    qsizetype boxesDuring = -1;
    // A zero-interval timer fires on each pass of the event loop, including the passes run inside
    // the purge's wait.
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // cmdIRun being on means no purge is running, so such passes are not counted.
        if (d->cmdIRun->isEnabled() || !holder->inTransaction()) return;   // no purge waits
        if (++passes == 1) {
            during = enabled();
            // A mouse click, direct calls to both Purge Now handlers, a click into the disabled
            // box and Alt+P: none may start, ask or type anything.
            QTest::mouseClick(d->cmdIRun, Qt::LeftButton);
            d->cmdIRun_Click();
            d->cmdOK_Click();
            QTest::mouseClick(d->txtIntraday, Qt::LeftButton);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : d, Qt::Key_P, Qt::AltModifier);
            typed = d->txtIntraday->text();
            // Three: the failed purge's two boxes and this purge's question.
            boxesDuring = prompter.shown.size();
        } else if (passes == 3) {
            // Freed on the third counted pass; passes, checked as 3 below, shows that the purge
            // waited through all three.
            holder->commit();
        }
    });
    tick.start();
    prompter.expect(sure, plat::vbYes).expect("Intraday purge complete.");
    QTest::mouseClick(d->cmdIRun, Qt::LeftButton);
    tick.stop();
    rk::gDB->setBusyTimeout(plat::Database::kBusyTimeoutMs);

    EXPECT_EQ(passes, 3);
    EXPECT_EQ(during, QList<bool>(7, false));
    // The box still holds "3", so nothing was typed into it.
    EXPECT_EQ(typed, "3");
    EXPECT_EQ(boxesDuring, 3) << "nothing asked during the wait";
    ASSERT_EQ(prompter.shown.size(), 4);
    EXPECT_EQ(prompter.shown[3], "Ravenmark|Intraday purge complete.");
    EXPECT_FALSE(holder->inTransaction());
    // Today is a Thursday: the rows of the last 3 days and today stay.
    EXPECT_EQ(intradayRows(), 4);
    EXPECT_EQ(oldestIntraday(), today().addDays(-3));
    EXPECT_EQ(enabled(), QList<bool>(7, true));
    EXPECT_EQ(d->txtIntraday->text(), "3");
    // The next change of tab stores the boxes, refusing nothing.
    d->SSTab1->setCurrentIndex(0);
    EXPECT_EQ(d->SSTab1->currentIndex(), 0);
    EXPECT_EQ(prompter.shown.size(), 4);
    EXPECT_EQ(stored(), QStringList({"45", "0", "3", "0"}));
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), d);
}

// Opened from the main window's Tools menu, as a dialog.
class PurgeWindowInProgram : public WatchProgram {};

TEST_F(PurgeWindowInProgram, OpenedByTheToolsMenu)
{
    // The callback given to whenShown presses Cancel, so triggering the menu returns with the
    // window already gone.
    start(false, false);
    bool dialog = false;
    testsupport::whenShown("frmPurgeHistory", [&dialog](QWidget* w) {
        // Read before Cancel unloads the window.
        dialog = static_cast<rk::frmPurgeHistory*>(w)->isDialog();
        static_cast<rk::frmPurgeHistory*>(w)->cmdCancel->click();
    });
    m->mnuPurgeHistory->trigger();
    EXPECT_TRUE(dialog);
    EXPECT_EQ(plat::Forms::find("frmPurgeHistory"), nullptr);
}

} // namespace
