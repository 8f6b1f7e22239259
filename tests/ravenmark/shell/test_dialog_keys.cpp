// The main program's windows as the desktop sees them: a modal window is a dialog,
// a window of its own a frame, each titled with its caption alone. Enter presses the
// default button (or the button that has the focus), Escape the cancel button or
// closes a dialog where closing loses nothing; a frame holding unsaved edits ignores
// Escape. Each case checks what the keys leave in the database.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/frmAgreement.h"
#include "ravenmark/symbols/frmAddEditHistory.h"
#include "ravenmark/symbols/frmWatchProperties.h"
#include "ravenmark/watch/frmInsertSymbolRK.h"
#include "ravenmark/watch/frmPollingFrequency.h"
#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>
#include <functional>

using rk::gDB;

namespace {

// Returns the role that Qt's accessibility layer reports for the widget. When no interface exists
// it returns NoRole, so the role checks get a comparable value instead of a null pointer.
QAccessible::Role roleOf(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->role() : QAccessible::NoRole;
}

// Presses a key where the user's keyboard is: the window's focus child, else the window.
void press(plat::Form* f, Qt::Key key)
{
    // The key goes to the focused child first, as real typing would. A widget that consumes Enter,
    // such as a multi-line box, then keeps it from reaching the window's default button.
    QWidget* to = f->focusWidget() ? f->focusWidget() : f;
    QTest::keyClick(to, key);
}

} // namespace

namespace rktest {

// Adds to the WatchProgram fixture the helpers the key tests share: waiting on a window that opens
// modally, checking its desktop role, and reading back counts from the database.
class DialogKeys : public WatchProgram {
protected:
    // Runs `act` on the window once it is shown, while `open` (which may run the window
    // modally) has not returned. False when the window never showed.
    bool whenShown(const QString& name, const std::function<void()>& open, const std::function<void(plat::Form*)>& act)
    {
        bool ran = false;
        // open() may run a modal event loop that returns only after the window closes, so the
        // check has to run from a timer inside that loop. The timer polls every 5 ms. QPointer
        // lets the code after open() see whether the callback already deleted the timer.
        QPointer<QTimer> t = new QTimer(qApp);
        t->setInterval(5);
        QObject::connect(t, &QTimer::timeout, t, [&, t] {
            plat::Form* f = plat::Forms::find(name);
            // Keeps polling until a form of that name is both registered and visible. A loaded
            // form that is not yet shown is skipped.
            if (!f || !f->isVisible()) return;
            // The timer is stopped before act runs, so act fires at most once, even if act pumps
            // the event loop itself, for example by raising a prompt.
            t->stop();
            t->deleteLater();
            ran = true;
            act(f);
        });
        t->start();
        open();
        // When the window never appeared, the timer is still alive and holds references to this
        // frame's locals. Stopping it here keeps it from firing after whenShown has returned, and
        // ran stays false.
        if (t) {
            t->stop();
            t->deleteLater();
        }
        return ran;
    }
    // A modal window: a dialog to the desktop, owned by the window it was opened from.
    static void expectDialog(plat::Form* f, const QString& title)
    {
        EXPECT_EQ(roleOf(f), QAccessible::Dialog) << f->name().toStdString();
        EXPECT_TRUE(f->isWindow() && f->isModal()) << f->name().toStdString();
        EXPECT_EQ(f->windowTitle(), title);
    }
    static void expectFrame(plat::Form* f, const QString& title)
    {
        EXPECT_EQ(roleOf(f), QAccessible::Window) << f->name().toStdString();
        EXPECT_FALSE(f->isModal()) << f->name().toStdString();
        EXPECT_EQ(f->windowTitle(), title);
    }
    // Tests the registry, not visibility: a form counts as open while plat::Forms::find still
    // returns it.
    static bool open(const QString& name) { return plat::Forms::find(name) != nullptr; }
    // Converts the first value of the query with QVariant::toInt, so a null result counts as 0.
    int count(const QString& sql, const QVariantList& args = {}) { return gDB->scalar(sql, args).toInt(); }
};

TEST_F(DialogKeys, AgreementAnswersEnterWithIAgreeAndIgnoresEscape)
{
    start();
    bool stayed = false;
    QPointer<rk::frmAgreementBase> w;
    ASSERT_TRUE(whenShown(
        "frmDisclaimer", [] { plat::Forms::load("frmDisclaimer")->showModal(); },
        [&](plat::Form* f) {
            w = static_cast<rk::frmAgreementBase*>(f);
            expectDialog(f, "End User License Agreement");
            press(f, Qt::Key_Escape);
            // Sampled between the two presses. Escape must leave the dialog visible and not
            // accepted, and only then does Enter take the I Agree path.
            stayed = f->isVisible() && !w->accepted();
            press(f, Qt::Key_Return);
        }));
    EXPECT_TRUE(stayed) << "Escape must not slip past the two buttons";
    EXPECT_FALSE(open("frmDisclaimer"));
    EXPECT_FALSE(ended) << "Enter agreed";
}

TEST_F(DialogKeys, AddSymbolEnterAddsEscapeAddsNothing)
{
    start();
    // Both companies exist in Symbol beforehand, so the only thing that differs between the two
    // adds is the key pressed.
    gDB->execute("INSERT INTO Symbol VALUES ('NEWCO', 'New Company', 'NYSE', 'NONE')");
    gDB->execute("INSERT INTO Symbol VALUES ('OTHER', 'Other Company', 'NYSE', 'NONE')");
    auto addWith = [&](const QString& text, Qt::Key key) {
        return whenShown(
            "frmInsertSymbolRK", [&] { m->mnuAdd->trigger(); },
            [&](plat::Form* f) {
                auto* d = static_cast<rk::frmInsertSymbolRK*>(f);
                expectDialog(f, "Add Symbol to Ravenmark");
                EXPECT_EQ(f->defaultButton(), d->cmdOK);
                // The focus goes into the symbol box before typing, so the key lands there. Enter
                // must still reach cmdOK, the default button.
                d->txtSymbol->setFocus();
                d->txtSymbol->setText(text);
                press(f, key);
            });
    };
    // Lower-case "newco" must be stored as 'NEWCO' in Watch, and the dialog must be gone
    // afterwards.
    ASSERT_TRUE(addWith("newco", Qt::Key_Return));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = 'NEWCO'"), 1);
    EXPECT_FALSE(open("frmInsertSymbolRK"));
    ASSERT_TRUE(addWith("other", Qt::Key_Escape));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Watch WHERE Ticker_symbol = 'OTHER'"), 0);
    EXPECT_FALSE(open("frmInsertSymbolRK"));
}

TEST_F(DialogKeys, PollingFrequencyEnterTakesTheIntervalEscapeKeepsIt)
{
    set("General", "WatchFrequency", "15");
    start();
    auto typeAnd = [&](const QString& text, Qt::Key key) {
        return whenShown(
            "frmPollingFrequency", [&] { m->mnuPollingFrequency->trigger(); },
            [&](plat::Form* f) {
                auto* d = static_cast<rk::frmPollingFrequency*>(f);
                expectDialog(f, "Polling Frequency");
                d->txtFrequency->setFocus();
                d->txtFrequency->setText(text);
                press(f, key);
            });
    };
    // Enter stores the typed 7 in place of 15. Escape after typing 9 must leave 7 unchanged, so
    // the typed text is thrown away, not saved.
    ASSERT_TRUE(typeAnd("7", Qt::Key_Return));
    EXPECT_EQ(get("General", "WatchFrequency"), "7");
    EXPECT_FALSE(open("frmPollingFrequency"));
    ASSERT_TRUE(typeAnd("9", Qt::Key_Escape));
    EXPECT_EQ(get("General", "WatchFrequency"), "7");
    EXPECT_FALSE(open("frmPollingFrequency"));
}

TEST_F(DialogKeys, SymbolPropertiesIsAFrameWhereEnterSavesAndEscapeDropsNothing)
{
    start();
    rk::WatchPropertiesContext c;
    c.ticker = "IBM";
    c.tab = rk::TabAlerts;
    // Symbol Properties opens as a frame and is returned at once, so it is driven directly without
    // whenShown.
    rk::frmWatchProperties* w = rk::ShowWatchProperties(c);
    ASSERT_NE(w, nullptr);
    expectFrame(w, "Symbol Properties - IBM");
    EXPECT_EQ(w->defaultButton(), w->cmdOK);
    w->txtWatchPriceHigh->setFocus();
    w->txtWatchPriceHigh->setText("150");
    // Escape in a frame holding an unsaved edit must keep the window and the typed 150, with
    // Watch_high still at its stored 999. Only Enter then saves 150 and unloads the window.
    press(w, Qt::Key_Escape);
    ASSERT_TRUE(open("frmWatchProperties")) << "a stray Escape dropped the edit";
    EXPECT_EQ(w->txtWatchPriceHigh->text(), "150");
    EXPECT_EQ(gDB->scalar("SELECT Watch_high FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 999.0);
    press(w, Qt::Key_Return);
    EXPECT_EQ(gDB->scalar("SELECT Watch_high FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 150.0);
    EXPECT_FALSE(open("frmWatchProperties"));
}

TEST_F(DialogKeys, HistoryRowEditorEnterStoresTheDayEscapeStoresNothing)
{
    start();
    rk::WatchPropertiesContext c;
    c.ticker = "IBM";
    c.tab = rk::TabHistory;
    rk::frmWatchProperties* w = rk::ShowWatchProperties(c);
    ASSERT_NE(w, nullptr);
    auto dayWith = [&](const QString& date, Qt::Key key) {
        return whenShown(
            "frmAddEditHistory", [&] { w->cmdAdd->click(); },
            [&](plat::Form* f) {
                auto* e = static_cast<rk::frmAddEditHistory*>(f);
                // Passes the form's own title, so only its role and modality are checked here.
                expectDialog(f, f->windowTitle());
                EXPECT_EQ(f->defaultButton(), e->cmdOK);
                e->txtDate->setText(date);
                // The date and all five number boxes are filled the same way each time, so the two
                // runs differ only in the date and the key.
                for (QLineEdit* b : {e->txtOpen, e->txtHigh, e->txtLow, e->txtClose, e->txtVolume}) b->setText("2");
                // The focus sits in the last box, not on a button, so Enter has to find the
                // default button by itself.
                e->txtVolume->setFocus();
                press(f, key);
            });
    };
    ASSERT_TRUE(dayWith("1/10/00", Qt::Key_Return));
    // The date typed as m/d/yy is looked up in the yyyy-mm-dd form it is stored in.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Detail WHERE Ticker_symbol = 'IBM' AND Transaction_date = '2000-01-10'"), 1);
    EXPECT_FALSE(open("frmAddEditHistory"));
    ASSERT_TRUE(dayWith("1/11/00", Qt::Key_Escape));
    // Counts all of IBM's rows, so a row saved under any date by the Escape run would show up as
    // 2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Detail WHERE Ticker_symbol = 'IBM'"), 1);
    EXPECT_FALSE(open("frmAddEditHistory"));
}

TEST_F(DialogKeys, NewPortfolioEnterCreatesEscapeCreatesNothing)
{
    start();
    m->mnuEditPortfolio->trigger();
    plat::Form* portfolio = plat::Forms::find("frmPortfolio");
    ASSERT_NE(portfolio, nullptr);
    expectFrame(portfolio, "Portfolio");
    // The button is found by object name through findChild, since the portfolio window is only
    // reached as a plat::Form.
    auto* cmdNew = portfolio->findChild<QPushButton*>("cmdNew");
    ASSERT_NE(cmdNew, nullptr);
    auto nameAnd = [&](const QString& name, Qt::Key key) {
        return whenShown(
            "frmNewPortfolio", [&] { cmdNew->click(); },
            [&](plat::Form* f) {
                expectDialog(f, "New Portfolio");
                auto* txtName = f->findChild<QLineEdit*>("txtName");
                ASSERT_NE(txtName, nullptr);
                txtName->setFocus();
                txtName->setText(name);
                press(f, key);
                // If a key fails to close the dialog, it is closed here so the modal open() can
                // return. The database count afterwards then shows what the key did.
                if (f->isVisible()) f->close();
            });
    };
    ASSERT_TRUE(nameAnd("Tech", Qt::Key_Return));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = 'Tech'"), 1);
    EXPECT_FALSE(open("frmNewPortfolio"));
    ASSERT_TRUE(nameAnd("Bonds", Qt::Key_Escape));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Portf WHERE PortfolioName = 'Bonds'"), 0);
    EXPECT_FALSE(open("frmNewPortfolio"));
    EXPECT_TRUE(open("frmPortfolio")) << "Escape in the dialog is not the portfolio window's";
}

TEST_F(DialogKeys, DownloadEnterRunsEscapeCloses)
{
    set("Config", "Download", "0,0,0,0,0,0,0,0,0,0,0");
    start();
    m->mnuOptionsDownload->trigger();
    plat::Form* f = plat::Forms::find("frmDownload");
    ASSERT_NE(f, nullptr);
    expectFrame(f, "Download");
    // Every market box is cleared, so Run has nothing to download and must refuse with the
    // scripted message.
    for (auto* c : f->findChildren<QCheckBox*>()) c->setChecked(false);
    {
        // Run without a market says what is missing: Enter pressed Run.
        testsupport::ScriptedPrompter p;
        p.expect("Must select at least one Market / Index.");
        press(f, Qt::Key_Return);
    }
    EXPECT_TRUE(open("frmDownload"));
    press(f, Qt::Key_Escape);
    EXPECT_FALSE(open("frmDownload"));
    // No row reached Detail, so neither key started a download.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Detail"), 0);
}

TEST_F(DialogKeys, ConfigurationUpdateEnterChecksEscapeCloses)
{
    // A loopback port that nothing answers on: the check fails at once and says so.
    QTcpServer probe;
    // Listening on port 0 makes the system pick a free port, and closing it at once leaves a port
    // that refuses connections. The update check therefore fails without waiting.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    install.setService("PublisherFtp", QString("ftp://127.0.0.1:%1/").arg(port));
    start();
    set("Prompts", "P2", "1");
    testsupport::ScriptedPrompter p;
    p.expect("during configuration update");
    ASSERT_TRUE(whenShown(
        "frmConfigUpdate", [&] { m->mnuCfgUpd->trigger(); },
        [&](plat::Form* f) {
            expectDialog(f, "Ravenmark Configuration Update");
            EXPECT_EQ(f->defaultButton(), f->findChild<QPushButton*>("cmdGetUpdate"));
            press(f, Qt::Key_Return);   // Check Now
            // The failed check reports through the prompt and leaves the dialog open. Only Escape
            // closes it.
            EXPECT_TRUE(f->isVisible());
            press(f, Qt::Key_Escape);
        }));
    EXPECT_EQ(p.shown.size(), 1);
    EXPECT_FALSE(open("frmConfigUpdate"));
    // P2 keeps the "1" set before the check, so neither key changed that setting.
    EXPECT_EQ(get("Prompts", "P2"), "1");
}

TEST_F(DialogKeys, SqlWindowEnterStaysInTheTextEscapeCloses)
{
    start();
    const int watched = count("SELECT COUNT(*) FROM Watch");
    ASSERT_TRUE(whenShown(
        "frmSQL", [&] { plat::Forms::load("frmSQL")->showModal(m); },
        [&](plat::Form* f) {
            expectDialog(f, "SQL Utility / Registry Reset");
            EXPECT_EQ(f->defaultButton(), nullptr) << "the window has no default button";
            QWidget* text = f->findChild<QWidget*>("txtSQL");
            ASSERT_NE(text, nullptr);
            text->setFocus();
            // Types the statement key by key into the text box, which gets the focus so the Return
            // that follows goes there too.
            QTest::keyClicks(text, "DELETE FROM Watch");
            press(f, Qt::Key_Return);   // a new line, nothing run
            EXPECT_TRUE(f->isVisible());
            press(f, Qt::Key_Escape);
        }));
    EXPECT_FALSE(open("frmSQL"));
    // The Watch count matches the one taken before the window opened, so the typed DELETE never
    // ran.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Watch"), watched);
}

TEST_F(DialogKeys, AboutClosesOnEnterAndOnEscape)
{
    start();
    // Each key opens a fresh About window, whose caption is empty, and must unload it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        ASSERT_TRUE(whenShown(
            "frmHelpAbout", [&] { m->mnuHelpAbout->trigger(); },
            [&](plat::Form* f) {
                expectDialog(f, "");
                press(f, key);
            }));
        EXPECT_FALSE(open("frmHelpAbout"));
    }
}

// Keys pressed in the watch window (a pane of the main window) stay there: Enter in
// its frequency box does not press the main window's default button.
TEST_F(DialogKeys, WatchWindowKeysAreNotTheMainWindows)
{
    start();
    ASSERT_NE(rkw, nullptr);
    // The watch pane reports as a client area inside the main window, which itself reports as a
    // window.
    EXPECT_EQ(roleOf(rkw), QAccessible::Client);
    EXPECT_EQ(roleOf(m), QAccessible::Window);
    m->txtSymbol->setText("IBM");
    auto* box = rkw->findChild<QLineEdit*>("txtFrequency");
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // The key is sent straight to the pane's box. The main window's look-up would load
    // frmWatchProperties, so that form's absence shows the key stayed in the pane.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(open("frmWatchProperties")) << "the main window's look-up ran";
    // Enter in the main window's own symbol box runs the look-up.
    m->txtSymbol->setFocus();
    QTest::keyClick(m->txtSymbol, Qt::Key_Return);
    // waitFor keeps checking until the look-up has opened Symbol Properties.
    EXPECT_TRUE(testsupport::waitFor([&] { return open("frmWatchProperties"); }));
}

} // namespace rktest
