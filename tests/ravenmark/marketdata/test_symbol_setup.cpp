// The symbol setup window: its modes, Run over the ticked lists in their order, a
// missing list, Cancel during a run, the end message, a failure, Download Update and
// the title-bar close.
#include "ravenmark/marketdata/frmSymbolSetup.h"
#include "tests/ravenmark/RkFixture.h"
#include "tests/ravenmark/test_watch_fixture.h"
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include "platform/Twips.h"
#include <SQLiteCpp/Database.h>

namespace {

// Builds one line of a fixed-column exchange list: leftJustified pads the name with spaces to 41
// bytes, or cuts it there, so the symbol always starts at byte 41. For example, "Nasdaq Co" (9
// bytes) gets 32 spaces, then "NQC Common" and CR LF.
QByteArray exchange(const QByteArray& name, const QByteArray& symbol)
{
    return name.leftJustified(41, ' ', true) + symbol + " Common\r\n";
}

} // namespace

// Each test starts from a seeded install, with the application globals pointed at its folders and
// database. Symbol loading yields every 0 ms, so Cancel and the other event-driven hooks get their
// turn during a run.
class SymbolSetup : public rktest::RkFixture {
protected:
    void SetUp() override
    {
        RkFixture::SetUp();
        seedInstalled();
        rk::gAppName = "Ravenmark";
        rk::gAppPath = install.folder();
        // gSymbolsPath is built from gDataPath, so these two assignments must stay in this order.
        // A folder "X/" gives "X/data/" and then "X/data/symbols/".
        rk::gDataPath = install.folder() + "data/";
        rk::gSymbolsPath = rk::gDataPath + "symbols/";
        rk::gDB = plat::Database::open(install.dbPath());
        // TearDown passes -1 back, so a later test never inherits the 0 ms yield set here.
        rk::SetSymbolLoadYieldMsForTesting(0);
    }
    void TearDown() override
    {
        rk::SetSymbolLoadYieldMsForTesting(-1);
        // Clears any turn hook a test installed, such as the one that starts a transaction on a
        // second connection, so it cannot fire in the next test.
        plat::Database::setTurnHookForTesting({});
        RkFixture::TearDown();
    }
    // Writes a list file into the symbols folder. For QFile, WriteOnly also truncates, so
    // rewriting a list replaces its old content. The file closes when f goes out of scope, before
    // any run reads it. A failed open ends only this helper, not the calling test.
    void list(const QString& file, const QByteArray& content)
    {
        QFile f(rk::gSymbolsPath + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // One small list per file: a row of its own in each (SP500 names an NYSE row).
    void allLists()
    {
        // The fixed-column lists need a line starting with "Item Name" before their rows; a list
        // without one is reported as giving no symbol line. OTC, ASX and NZ use their own layouts:
        // comma-separated, a table row, and ticker then name.
        const QByteArray head = "Item Name\r\n";
        list("nyse.lst", head + exchange("New York Co", "NYC"));
        list("nasdaq.lst", head + exchange("Nasdaq Co", "NQC"));
        list("amex.lst", head + exchange("Amex Co", "AMC"));
        list("otc.lst", "OTCC,Otc Co\r\n");
        list("asx.lst", "<tr><td>Asx Co</td><td>ASC</td></tr>\r\n");
        list("nz.lst", "NZC Nz Co\r\n");
        // The trailing %, & and ! are stored as the suffixes .TO, .V and .L, as the expected
        // tickers TOC.TO, VEC.V and LOC.L show.
        list("toronto.lst", head + exchange("Toronto Co", "TOC%"));
        list("cdnx.lst", head + exchange("Venture Co", "VEC&"));
        list("london.lst", head + exchange("London Co", "LOC!"));
        // SP500 rows have the ticker after 26 spaces. NYC also comes from NYSE, so it gets the
        // SP500 index on top of its name and exchange. SPC appears only here, so it is stored with
        // an empty name and exchange NONE.
        list("sp500.lst", QByteArray(26, ' ') + "NYC 1\r\n" + QByteArray(26, ' ') + "SPC 1\r\n");
    }
    // Returns null when the form cannot be loaded; the tests check this before using the window.
    rk::frmSymbolSetup* open()
    {
        auto* w = plat::Forms::loadAs<rk::frmSymbolSetup>("frmSymbolSetup");
        if (w) w->show();
        return w;
    }
    QString row(const QString& symbol)
    {
        auto rs = rk::gDB->openRecordset("SELECT * FROM Symbol WHERE Ticker_symbol = ?", plat::RecordsetType::Snapshot,
                                         {symbol});
        if (rs->eof()) return "<none>";
        QStringList parts;
        for (int i = 0; i < 4; ++i) parts << (rs->isNull(i) ? "<null>" : rs->field(i).toString());
        return parts.join('|');
    }
    QStringList symbols()
    {
        QStringList s;
        auto rs = rk::gDB->openRecordset("SELECT Ticker_symbol FROM Symbol ORDER BY Ticker_symbol",
                                         plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) s << rs->field(0).toString();
        return s;
    }
    // "caption|Run|Download Update|choices|busy pointer"
    static QString state(rk::frmSymbolSetup* w)
    {
        const bool choices = w->grpUS->isEnabled() && w->grpIndices->isEnabled() && w->chkNYSE->isEnabled()
                             && w->chkLoadSP500Symbols->isEnabled() && w->Label4->isEnabled();
        return QStringList({w->cmdCancel->text(), w->cmdOK->isEnabled() ? "run" : "-",
                            w->cmdGetUpdate->isEnabled() ? "update" : "-", choices ? "choices" : "-",
                            w->cursor().shape() == Qt::BusyCursor ? "busy" : "arrow"})
            .join('|');
    }
    // Ticks every check box the window holds, including the SP500 one in the indices frame.
    static void tickAll(rk::frmSymbolSetup* w)
    {
        for (QCheckBox* c : w->findChildren<QCheckBox*>()) c->setChecked(true);
    }
};

// gInitialSetup -1 opens the initial-load mode, with Download Update disabled. 0 opens the update
// mode. After a run, even an empty one, both modes end in the same idle state with Download Update
// enabled.
TEST_F(SymbolSetup, TheFirstRunFlagChoosesTheModeAndAnyRunEndsInTheCloseState)
{
    struct Mode { short flag; const char* caption; const char* frame; const char* state; };
    const Mode modes[] = {
        {-1, "Initial Symbol Load", "Load symbols for?", "&Continue|run|-|choices|arrow"},
        {0, "Symbol Update", "Update symbols for?", "&Close|run|update|choices|arrow"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.caption);
        rk::gInitialSetup = m.flag;
        auto* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), m.caption);
        EXPECT_EQ(w->grpUS->title(), m.frame);
        EXPECT_EQ(state(w), m.state);
        for (QCheckBox* c : w->findChildren<QCheckBox*>()) EXPECT_FALSE(c->isChecked());
        // Centred on the screen, at its size.
        const QRect screen = w->screen()->geometry();
        // The expected size is the form's twips converted to pixels.
        EXPECT_EQ(w->size(), QSize(plat::twipsToPx(4725), plat::twipsToPx(5700)));
        // One pixel of slack allows for the integer halving when the window is centred.
        EXPECT_NEAR(w->x(), (screen.width() - w->width()) / 2, 1);
        EXPECT_NEAR(w->y(), (screen.height() - w->height()) / 2, 1);
        // Run with nothing ticked: idle again, Download Update enabled in either mode.
        w->cmdOK->click();
        EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
        EXPECT_TRUE(w->txtResults->text().isEmpty());
        plat::Forms::unload(w);
    }
}

// Each control is looked up by object name. It must sit directly in the named frame, show its
// caption, and fit inside the frame. Labels and check boxes must also be at least as wide as their
// size hint.
TEST_F(SymbolSetup, TheControlsCarryTheirCaptionsInsideTheirFrames)
{
    auto* w = open();
    struct Control { const char* name; const char* caption; const char* frame; };
    const Control controls[] = {
        {"Label1", "U.S. Exchanges", "grpUS"}, {"chkNYSE", "&NYSE", "grpUS"}, {"chkNASDAQ", "NASDA&Q", "grpUS"},
        {"chkAMEX", "AME&X", "grpUS"}, {"chkOTC", "&OTCBB", "grpUS"}, {"Label2", "Australasia", "grpUS"},
        {"chkASX", "&Australia (ASX)", "grpUS"}, {"chkNZ", "&New Zealand", "grpUS"},
        {"Label3", "Canadian Exchanges", "grpUS"}, {"chkToronto", "&Toronto", "grpUS"},
        {"chkCDNX", "&Canadian Venture\nExchange (CDNX)", "grpUS"}, {"Label4", "European Exchanges", "grpUS"},
        {"chkLondon", "&London", "grpUS"}, {"chkLoadSP500Symbols", "S&&P &500 (SP500)", "grpIndices"},
        {"cmdGetUpdate", "&Download Update", "frmSymbolSetup"}, {"cmdCancel", "&Close", "frmSymbolSetup"},
        {"cmdOK", "&Run", "frmSymbolSetup"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* x = w->findChild<QWidget*>(c.name);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->parentWidget()->objectName(), c.frame);
        const QString text = qobject_cast<QLabel*>(x) ? qobject_cast<QLabel*>(x)->text()
                                                      : qobject_cast<QAbstractButton*>(x)->text();
        EXPECT_EQ(text, c.caption);
        // Inside its frame, whole.
        EXPECT_TRUE(x->parentWidget()->rect().contains(x->geometry())) << x->geometry().x() << "," << x->geometry().y();
        // Push buttons are left out of the size-hint check.
        if (!qobject_cast<QPushButton*>(x)) EXPECT_GE(x->width(), x->sizeHint().width());
    }
    EXPECT_TRUE(w->cmdOK->isDefault());
    EXPECT_EQ(w->cancelButton(), w->cmdCancel);
}

TEST_F(SymbolSetup, RunLoadsTheTickedListsInOrderWithTheSP500LastAndEndsSilently)
{
    allLists();
    rk::gInitialSetup = -1;
    auto* w = open();
    tickAll(w);
    w->chkAMEX->setChecked(false);
    // The prompter records every box in p.shown. With nothing expected, an empty list proves that
    // no box appeared.
    testsupport::ScriptedPrompter p;   // a clean run shows no box
    w->cmdOK->click();
    EXPECT_TRUE(p.shown.isEmpty());
    // AMEX was unticked, so AMC is absent. Every other list added its row, and SP500 added SPC.
    EXPECT_EQ(symbols(), QStringList({"A.ASC", "LOC.L", "NQC", "NYC", "NZC.NZ", "OTCC", "SPC", "TOC.TO", "VEC.V"}));
    EXPECT_EQ(row("NYC"), "NYC|New York Co|NYSE|SP500");
    EXPECT_EQ(row("SPC"), "SPC||NONE|SP500");
    QStringList order;
    for (const rk::SymbolListResult& r : w->lastRun()) order << r.tag;
    // The lists run in a fixed order, with SP500 last, whatever order the boxes were ticked in.
    EXPECT_EQ(order, QStringList({"NYSE", "NASDAQ", "OTC", "ASX", "NZ", "TORONTO", "CDNX", "LONDON", "SP500"}));
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    EXPECT_TRUE(w->txtResults->text().isEmpty());
    EXPECT_FALSE(w->chkAMEX->isChecked());
    EXPECT_TRUE(w->chkNYSE->isChecked());
    // Run again: the ticks as left, every row an update now.
    w->cmdOK->click();
    int updated = 0;
    // Added rows weigh 1000, so any row added on the second run would push the sum past 10. The
    // expected 10 is 8 list rows updated plus NYC and SPC updated by SP500.
    for (const rk::SymbolListResult& r : w->lastRun()) updated += r.updated + r.added * 1000;
    EXPECT_EQ(updated, 10);   // SP500 updates NYC and SPC
}

TEST_F(SymbolSetup, AMissingListStopsTheRunThereWithItsMessageAndTheWindowIdle)
{
    allLists();
    struct Case { const char* missing; QStringList untick; QStringList loaded; };
    const Case cases[] = {
        // NYSE and SP500 ticked, nyse.lst missing: neither loads.
        {"nyse.lst", {"chkNASDAQ", "chkAMEX", "chkOTC", "chkASX", "chkNZ", "chkToronto", "chkCDNX", "chkLondon"}, {}},
        // Everything ticked, london.lst missing: NYSE to CDNX load, SP500 does not.
        {"london.lst", {}, {"A.ASC", "AMC", "NQC", "NYC", "NZC.NZ", "OTCC", "TOC.TO", "VEC.V"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // Rewrites every list, because the previous case deleted one of them.
        allLists();
        // Empties the table so each case's expected symbols count only its own run.
        rk::gDB->execute("DELETE FROM Symbol");
        QFile::remove(rk::gSymbolsPath + c.missing);
        rk::gInitialSetup = -1;
        auto* w = open();
        tickAll(w);
        for (const QString& n : c.untick) w->findChild<QCheckBox*>(n)->setChecked(false);
        // The tag is the file name before the dot, upper-cased: "london.lst" becomes "LONDON".
        const QString tag = QString(c.missing).section('.', 0, 0).toUpper();
        testsupport::ScriptedPrompter p;
        // The box names the missing list, and the run stops there: lists after it, SP500 included,
        // are not loaded.
        p.expect("Symbol file for " + tag
                 + " not found.  Run Symbol Update from Download to get all of the latest symbols");
        w->cmdOK->click();
        EXPECT_EQ(p.titles, QStringList({"Ravenmark"}));
        EXPECT_EQ(p.styles, QList<int>({plat::vbOKOnly}));
        EXPECT_EQ(symbols(), c.loaded);
        // currentList still names the list that stopped the run.
        EXPECT_EQ(w->currentList(), tag);
        EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
        plat::Forms::unload(w);
    }
}

TEST_F(SymbolSetup, CancelAnsweredNoGoesOnAndYesKeepsTheShownRowAndLoadsNoFurtherList)
{
    list("nyse.lst", "Item Name\r\n" + exchange("A", "AAA") + exchange("B", "BBB") + exchange("C", "CCC"));
    list("nasdaq.lst", "Item Name\r\n" + exchange("N", "NNN"));
    auto* w = open();
    w->chkNYSE->setChecked(true);
    w->chkNASDAQ->setChecked(true);
    testsupport::ScriptedPrompter p;
    // The first Cancel is answered No and the load goes on. The second is answered Yes and the
    // load stops.
    p.expect("Cancel symbol load?", plat::vbNo).expect("Cancel symbol load?", plat::vbYes);
    QStringList seen;
    // Registers a one-shot check: when the progress text matches, the callback presses Cancel. It
    // records the state before and after, and after also the progress text. The checks must be
    // registered before cmdOK is clicked, because the whole run happens inside that click.
    auto pressCancelAt = [&](const QString& progress) {
        testsupport::once([w, progress] { return w->txtResults->text() == progress; },
                          [&, w] {
                              seen << state(w);
                              w->cmdCancel->click();
                              seen << state(w) + "|" + w->txtResults->text();
                          });
    };
    pressCancelAt("NYSE: AAA");
    pressCancelAt("NYSE: BBB");
    w->cmdOK->click();
    EXPECT_EQ(p.titles, QStringList({"Ravenmark", "Ravenmark"}));
    EXPECT_EQ(p.styles, QList<int>({plat::vbYesNo | plat::vbQuestion, plat::vbYesNo | plat::vbQuestion}));
    // After No, the window stays busy and keeps "NYSE: AAA". After Yes, it is idle again and the
    // progress text is cleared.
    EXPECT_EQ(seen, QStringList({"&Cancel|-|-|-|busy", "&Cancel|-|-|-|busy|NYSE: AAA", "&Cancel|-|-|-|busy",
                                 "&Close|run|update|choices|arrow|"}));
    // BBB was on show when Yes was answered, so it is kept; CCC was never stored.
    EXPECT_EQ(symbols(), QStringList({"AAA", "BBB"}));
    ASSERT_EQ(w->lastRun().size(), 1);   // NASDAQ was not opened
    EXPECT_TRUE(w->lastRun()[0].cancelled);
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_FALSE(w->running());
}

// Another program takes the file between two batches and keeps it: the window stays
// live while the load waits for the file, and its Cancel ends the run with the rows
// stored so far and nothing open.
TEST_F(SymbolSetup, CancelIsReachedWhileTheLoadWaitsForAFileAnotherProgramHolds)
{
    list("nyse.lst", "Item Name\r\n" + exchange("A", "AAA") + exchange("B", "BBB") + exchange("C", "CCC"));
    list("nasdaq.lst", "Item Name\r\n" + exchange("N", "NNN"));
    // A second connection to the same database file, used to hold it from outside.
    auto holder = plat::Database::open(install.dbPath());
    bool took = false;
    // The first time the hook fires, it begins a transaction on the second connection and keeps it
    // open. Later turns of the load then find the file held.
    plat::Database::setTurnHookForTesting([&](plat::Database&, bool) {
        if (!took) holder->begin();
        took = true;
    });
    auto* w = open();
    w->chkNYSE->setChecked(true);
    w->chkNASDAQ->setChecked(true);
    testsupport::ScriptedPrompter p;
    p.expect("Cancel symbol load?", plat::vbYes);
    QString seen;
    // The first look with the file held comes in the events after the batch; the
    // later ones while the load waits for the file.
    int looks = 0;
    // The && means looks counts only checks made while the file is held, so the callback fires on
    // the third such check.
    testsupport::once([&] { return holder->inTransaction() && ++looks == 3; },
                      [&, w] {
                          seen = state(w);
                          w->cmdCancel->click();
                      });
    w->cmdOK->click();
    // The hook is cleared before the commit that releases the file, so it cannot start another
    // transaction.
    plat::Database::setTurnHookForTesting({});
    holder->commit();
    EXPECT_EQ(p.shown.size(), 1);
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(seen, "&Cancel|-|-|-|busy");
    // Only the batch stored before the file was taken remains: AAA.
    EXPECT_EQ(symbols(), QStringList({"AAA"}));
    ASSERT_EQ(w->lastRun().size(), 1);
    EXPECT_TRUE(w->lastRun()[0].cancelled);
    EXPECT_EQ(w->lastRun()[0].added, 1);
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    EXPECT_FALSE(rk::gDB->inTransaction());
}

// The database file can grow no further: the message gives the engine's reason and
// the rows the table holds, and the end message counts the same rows.
TEST_F(SymbolSetup, ADatabaseThatFillsUpShowsTheRowsItHolds)
{
    QByteArray nyse = "Item Name\r\n" + exchange("No symbol", " ");
    for (int i = 0; i < 3000; ++i) nyse += exchange("Company " + QByteArray::number(i), "S" + QByteArray::number(10000 + i));
    list("nyse.lst", nyse);
    const int pages = rk::gDB->raw().execAndGet("PRAGMA page_count").getInt();
    // Lets the file grow by only 8 pages, so the load fills it partway through NYSE.
    rk::gDB->raw().exec("PRAGMA max_page_count = " + std::to_string(pages + 8));
    auto* w = open();
    w->chkNYSE->setChecked(true);
    testsupport::ScriptedPrompter p;
    // Two boxes are expected: the engine's error first, then the end message.
    p.expect("database or disk is full").expect("Some symbol lists were not loaded completely:");
    w->cmdOK->click();
    const int stored = int(symbols().size());
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 3000);
    ASSERT_EQ(p.shown.size(), 2);
    EXPECT_TRUE(p.shown[0].endsWith(QString("The symbols stored before it stay: %1 added, 0 updated.").arg(stored)))
        << p.shown[0].toStdString();
    EXPECT_TRUE(p.shown[1].endsWith(QString("NYSE: 1 line without a symbol skipped (line 2); %1 rows added, 0 updated.")
                                        .arg(stored)))
        << p.shown[1].toStdString();
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    EXPECT_FALSE(rk::gDB->inTransaction());
}

TEST_F(SymbolSetup, TheEndMessageNamesTheListsThatStoppedOrSkippedLines)
{
    list("nyse.lst", "Item Name\r\n" + exchange("A", "AAA") + "short line\r\n" + exchange("B", "BBB"));
    list("amex.lst", "Item Name\r\n" + exchange("C", "CCC"));
    list("nz.lst", "NZA Nz A\r\n NZB no symbol\r\nNZC Nz C\r\n");
    auto* w = open();
    for (QCheckBox* c : {w->chkNYSE, w->chkAMEX, w->chkNZ}) c->setChecked(true);
    testsupport::ScriptedPrompter p;
    p.expect("Some symbol lists were not loaded completely:");
    w->cmdOK->click();
    ASSERT_EQ(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0],
              "Ravenmark|Some symbol lists were not loaded completely:\r\n\r\n"
              "NYSE: line 3 does not fit the list's layout, so the lines after it were not loaded; 1 row added, 0 updated.\r\n"
              "NZ: 1 line without a symbol skipped (line 2); 2 rows added, 0 updated.");
    // AMEX loaded in full and is not named in the message, yet it is still loaded after NYSE
    // stopped early.
    EXPECT_EQ(symbols(), QStringList({"AAA", "CCC", "NZA.NZ", "NZC.NZ"}));   // the next list loads
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
}

TEST_F(SymbolSetup, EveryLineEndEndsALineAndAListThatGaveNoSymbolLineIsNamed)
{
    QByteArray crOnly = "Item Name\r" + exchange("A", "AAA") + exchange("B", "BBB");
    // Turns every CR LF into a lone CR, so NYSE has CR-only line ends.
    crOnly.replace("\r\n", "\r");
    list("nyse.lst", crOnly);
    list("nasdaq.lst", exchange("No header", "NNN"));
    // The byte-order mark before "Item Name" must not hide the header.
    list("amex.lst", "\xEF\xBB\xBFItem Name\r\n" + exchange("C", "CCC"));   // a byte-order mark first
    // The last OTC line has no line end at all and is still read.
    list("otc.lst", "CR1,First\rCR2,Second");
    list("nz.lst", "");
    auto* w = open();
    for (QCheckBox* c : {w->chkNYSE, w->chkNASDAQ, w->chkAMEX, w->chkOTC, w->chkNZ}) c->setChecked(true);
    testsupport::ScriptedPrompter p;
    p.expect("Some symbol lists were not loaded completely:");
    w->cmdOK->click();
    ASSERT_EQ(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0],
              "Ravenmark|Some symbol lists were not loaded completely:\r\n\r\n"
              "NASDAQ: no symbol line could be read (no line begins with \"Item Name\"); 0 rows added, 0 updated.\r\n"
              "NZ: no symbol line could be read (the file is empty); 0 rows added, 0 updated.");
    EXPECT_EQ(symbols(), QStringList({"AAA", "BBB", "CCC", "CR1", "CR2"}));
    EXPECT_EQ(row("CR2"), "CR2|Second|OTC|NONE");
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
}

TEST_F(SymbolSetup, AFailureShowsItsMessageAndReturnsTheWindowToIdle)
{
    list("nyse.lst", "Item Name\r\n" + exchange("A", "AAA") + exchange("Bad", "BAD") + exchange("C", "CCC"));
    list("amex.lst", "Item Name\r\n" + exchange("D", "DDD"));
    // The trigger aborts only the insert of BAD. It fails the NYSE list after AAA, with the given
    // message.
    rk::gDB->execute("CREATE TRIGGER refuse_bad BEFORE INSERT ON Symbol WHEN NEW.Ticker_symbol = 'BAD' "
                     "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
    auto* w = open();
    w->chkNYSE->setChecked(true);
    w->chkAMEX->setChecked(true);
    testsupport::ScriptedPrompter p;
    p.expect("refused for the test");
    w->cmdOK->click();
    EXPECT_EQ(p.styles, QList<int>({plat::vbCritical}));
    // AAA was stored before the failure. AMEX's DDD is never reached, and no transaction is left
    // open.
    EXPECT_EQ(symbols(), QStringList({"AAA"}));
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    EXPECT_FALSE(rk::gDB->inTransaction());
}

TEST_F(SymbolSetup, DownloadUpdateCancelKeepsTheWindowAndOkClosesItBeforeTheDownloadWindowShows)
{
    auto* w = open();
    w->chkOTC->setChecked(true);
    const QString text = "You will be taken to the Download window.  Select the 'Symbol Update' button and press Run.  "
                         "When the download is finished, you'll be returned to this window.";
    {
        testsupport::ScriptedPrompter p;
        p.expect(text, plat::vbCancel);
        w->cmdGetUpdate->click();
        EXPECT_EQ(p.styles, QList<int>({plat::vbOKCancel | plat::vbInformation}));
        EXPECT_EQ(p.titles, QStringList({"Ravenmark"}));
    }
    // Answering Cancel leaves the window loaded and its ticks as they were.
    EXPECT_EQ(plat::Forms::find("frmSymbolSetup"), w);
    EXPECT_TRUE(w->chkOTC->isChecked());

    QString seenWhenShown;
    // Unloads the download window from within its show, so the click returns. Before that, it
    // records whether the setup window was already gone and whether the download window is modal.
    testsupport::whenShown("frmDownload", [&](QWidget* d) {
        seenWhenShown = QString("setup %1, download modal %2")
                            .arg(plat::Forms::find("frmSymbolSetup") ? "open" : "gone")
                            .arg(d->isModal() ? "yes" : "no");
        plat::Forms::unload(static_cast<plat::Form*>(d));
    });
    testsupport::ScriptedPrompter p;
    p.expect(text, plat::vbOK);
    w->cmdGetUpdate->click();
    EXPECT_EQ(seenWhenShown, "setup gone, download modal yes");
}

TEST_F(SymbolSetup, TheTitleBarCloseClosesWhenIdleAndAsksToCancelDuringARun)
{
    list("nyse.lst", "Item Name\r\n" + exchange("A", "AAA") + exchange("B", "BBB"));
    auto* w = open();
    w->chkNYSE->setChecked(true);
    testsupport::ScriptedPrompter p;
    p.expect("Cancel symbol load?", plat::vbYes);
    bool keptDuringRun = false;
    testsupport::once([w] { return w->txtResults->text() == "NYSE: AAA"; },
                      [&, w] {
                          // Closing the title bar during a run asks the Cancel question. Yes ends
                          // the load but keeps the window.
                          w->close();
                          keptDuringRun = plat::Forms::find("frmSymbolSetup") == w;
                      });
    w->cmdOK->click();
    EXPECT_TRUE(keptDuringRun);
    EXPECT_EQ(symbols(), QStringList({"AAA"}));
    EXPECT_EQ(state(w), "&Close|run|update|choices|arrow");
    // When idle, closing unloads the window.
    w->close();
    EXPECT_EQ(plat::Forms::find("frmSymbolSetup"), nullptr);
}

class SymbolSetupFromMenu : public rktest::WatchProgram {};

TEST_F(SymbolSetupFromMenu, ToolsSymbolUpdateShowsAFreshWindowModallyOverTheMainWindow)
{
    start(false, false);
    // A second round checks that the tick made in the first round is gone when the window opens
    // again.
    for (int round = 0; round < 2; ++round) {
        QString seen;
        testsupport::whenShown("frmSymbolSetup", [&](QWidget* w) {
            auto* s = static_cast<rk::frmSymbolSetup*>(w);
            int ticked = 0;
            for (QCheckBox* c : s->findChildren<QCheckBox*>()) ticked += c->isChecked();
            seen = QString("%1, modal %2, over the main window %3, %4 ticked")
                       .arg(s->windowTitle())
                       .arg(s->isModal() ? "yes" : "no")
                       .arg(s->windowHandle()->transientParent() == m->windowHandle() ? "yes" : "no")
                       .arg(ticked);
            s->chkNYSE->setChecked(true);   // not kept for the next opening
            s->cmdCancel->click();
        });
        m->mnuOptionsSymbolUpdate->trigger();
        EXPECT_EQ(seen, "Symbol Update, modal yes, over the main window yes, 0 ticked");
        // Cancel (shown as Close) unloads the window, so the next menu trigger must create a fresh
        // one.
        EXPECT_TRUE(testsupport::waitFor([] { return plat::Forms::find("frmSymbolSetup") == nullptr; }));
    }
}
