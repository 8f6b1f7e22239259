// Finding tickers by company name or by symbol: the search itself on a real
// database, then the dialog in the running program handing its ticker to the main
// window's symbol box.
#include "ravenmark/marketdata/fncFindSymbol.h"
#include "ravenmark/marketdata/frmFindSymbol.h"
#include "tests/ravenmark/test_watch_fixture.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace rktest;

namespace {

// Symbol rows: ticker, company (nullptr for none).
const char* const kSymbols[][2] = {
    {"MSFT", "Microsoft Corporation"},
    {"AMD", "Advanced Micro Devices"},
    {"MCHP", "MICROCHIP TECHNOLOGY"},
    {"MU", "micron technology"},
    {"IBM", "International Business Machines"},
    {"IBX", nullptr},
    {"IBKC", "Iberiabank Corp"},
    {"PCT", "100% Pure Co"},
    {"UND", "Under_score Ltd"},
    {"APO", "O'Reilly Auto"},
    {"BSL", "Back\\slash Inc"},
    {"ECO.L", "\u00c9cole Sup\u00e9rieure plc"},
    {"ZZA", nullptr},
    {"ZZB", nullptr},
};

// Inserts every kSymbols row into Symbol in one transaction that is committed after the loop. A
// null company becomes an empty QVariant, so IBX, ZZA and ZZB get a NULL name. Every row takes the
// fixed values 'NYSE' and 'NONE' for its last two columns.
void seedSymbols(plat::Database& db)
{
    plat::Transaction t(db);
    for (const auto& s : kSymbols)
        db.execute("INSERT INTO Symbol VALUES (?, ?, 'NYSE', 'NONE')", {s[0], s[1] ? QVariant(QString::fromUtf8(s[1])) : QVariant()});
    t.commit();
}

// Adds count rows whose tickers are zero-padded to four digits and whose names carry the unpadded
// number; i = 7 gives CUT0007 and "Cutlery Works 7". The padding makes text order match number
// order up to 9999, so CUT0000 comes first.
void seedMany(plat::Database& db, int count)
{
    plat::Transaction t(db);
    for (int i = 0; i < count; ++i)
        db.execute("INSERT INTO Symbol VALUES (?, ?, 'NYSE', 'NONE')",
                   {QString("CUT%1").arg(i, 4, 10, QChar('0')), QString("Cutlery Works %1").arg(i)});
    t.commit();
}

// Each test gets fresh temporary settings and install, opens the database at the install's path
// and seeds the kSymbols rows. db is declared last, so it is destroyed before the install that
// holds its file.
class FindSymbolSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = plat::Database::open(install.dbPath());
        seedSymbols(*db);
    }
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    std::shared_ptr<plat::Database> db;
};

// Each case searches company names (bySymbol false) or tickers, by start or by containment. listed
// is what the list would show and paired is the text matched to each entry. None of these small
// searches reports a cut.
TEST_F(FindSymbolSearch, MatchesLiterallyIgnoringCaseInEveryAlphabet)
{
    struct Case {
        const char* typed;
        bool bySymbol, contains;
        QStringList listed, paired;
    };
    // The name is built from UTF-8 so it compares equal to the seeded company name, character for
    // character.
    const QString ecole = QString::fromUtf8("\u00c9cole Sup\u00e9rieure plc");
    const std::vector<Case> cases = {
        {"micro", false, false, {"MSFT", "MCHP", "MU"}, {"Microsoft Corporation", "MICROCHIP TECHNOLOGY", "micron technology"}},
        {"MiCrO", false, true, {"MSFT", "AMD", "MCHP", "MU"},
         {"Microsoft Corporation", "Advanced Micro Devices", "MICROCHIP TECHNOLOGY", "micron technology"}},
        {"ib", false, false, {"IBKC"}, {"Iberiabank Corp"}},
        // By symbol: company names listed, tickers paired; a ticker without a name is left out.
        {"ib", true, false, {"International Business Machines", "Iberiabank Corp"}, {"IBM", "IBKC"}},
        {"b", true, true, {"International Business Machines", "Iberiabank Corp", "Back\\slash Inc"}, {"IBM", "IBKC", "BSL"}},
        {"zz", true, false, {}, {}},
        // Wildcards and quotes are plain characters.
        {"%", false, true, {"PCT"}, {"100% Pure Co"}},
        {"%", false, false, {}, {}},
        {"100%", false, false, {"PCT"}, {"100% Pure Co"}},
        {"_", false, true, {"UND"}, {"Under_score Ltd"}},
        {"u_d", true, false, {}, {}},
        {"'", false, true, {"APO"}, {"O'Reilly Auto"}},
        {"o'r", false, false, {"APO"}, {"O'Reilly Auto"}},
        {"\\", false, true, {"BSL"}, {"Back\\slash Inc"}},
        {"k\\s", false, true, {"BSL"}, {"Back\\slash Inc"}},
        // Accented letters fold like the others, composed or not.
        {"\u00e9cole", false, false, {"ECO.L"}, {ecole}},
        {"\u00c9COLE SUP\u00c9", false, false, {"ECO.L"}, {ecole}},
        {"e\u0301cole", false, false, {"ECO.L"}, {ecole}},
        {"SUP\u00c9RIEURE", false, true, {"ECO.L"}, {ecole}},
        {"ecole", false, false, {}, {}},
        {"eco.l", true, false, {ecole}, {"ECO.L"}},
        {"nothing at all", false, true, {}, {}},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        // All cases share one test, so each failure is labelled with the typed text, the field
        // searched and the match mode.
        SCOPED_TRACE(typed.toStdString() + (c.bySymbol ? " by symbol" : " by company") + (c.contains ? " contains" : " starts"));
        const rk::FindSymbolResult r = rk::FindSymbols(*db, typed, c.bySymbol, c.contains);
        EXPECT_EQ(r.listed, c.listed);
        EXPECT_EQ(r.paired, c.paired);
        EXPECT_FALSE(r.cut);
    }
}

// Exactly 2001 matches fill the list without a cut in both modes. Adding CUTX makes 2002 named
// matches, so the list stays at 2001 and cut turns true.
TEST_F(FindSymbolSearch, ListHoldsTwoThousandAndOneEntriesAndTellsTheCut)
{
    seedMany(*db, 2001);
    for (bool bySymbol : {false, true}) {
        const char* typed = bySymbol ? "cut" : "cutlery";
        rk::FindSymbolResult r = rk::FindSymbols(*db, typed, bySymbol, false);
        EXPECT_EQ(r.listed.size(), 2001);
        EXPECT_EQ(r.paired.size(), 2001);
        EXPECT_FALSE(r.cut);
    }
    db->execute("INSERT INTO Symbol VALUES ('CUTX', 'Cutlery Works X', 'NYSE', 'NONE')");
    // A row without a name does not count for a search by symbol.
    db->execute("INSERT INTO Symbol VALUES ('CUTY', NULL, 'NYSE', 'NONE')");
    // Containing "cutlery" now matches CUT0000–CUT2000 and CUTX, which is 2002 rows. Only 2001 are
    // listed, starting with CUT0000.
    const rk::FindSymbolResult byName = rk::FindSymbols(*db, "cutlery", false, true);
    EXPECT_EQ(byName.listed.size(), 2001);
    EXPECT_TRUE(byName.cut);
    EXPECT_EQ(byName.listed.first(), "CUT0000");
    EXPECT_EQ(rk::FindSymbols(*db, "cut", true, false).cut, true);
    // Without CUTX, 2001 named tickers remain plus CUTY. CUTY has no name and does not count, so
    // the search by symbol is no longer cut.
    db->execute("DELETE FROM Symbol WHERE Ticker_symbol = 'CUTX'");
    EXPECT_EQ(rk::FindSymbols(*db, "cut", true, false).cut, false);
}

TEST(FindSymbolMessages, NotFoundWordForWord)
{
    // By symbol the message is the same for starts-with and contains. By company the typed text is
    // quoted as typed, and the verb follows the mode.
    EXPECT_EQ(rk::FindSymbolNotFound("zz", true, false), "Symbol not found");
    EXPECT_EQ(rk::FindSymbolNotFound("zz", true, true), "Symbol not found");
    EXPECT_EQ(rk::FindSymbolNotFound("O'R", false, true), "No company names contain 'O'R'");
    EXPECT_EQ(rk::FindSymbolNotFound("qq", false, false), "No company names start with 'qq'");
}

// ---------------------------------------------------------------- the dialog

class FindSymbolWindow : public WatchProgram {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, then the program is started. Only after that are
        // the symbols seeded into the program's own database, rk::gDB.
        WatchProgram::SetUp();
        start(false, false);
        seedSymbols(*rk::gDB);
    }
    // Loads the form by name, shows it and brings it to the front. If it never becomes active, the
    // EXPECT records a failure but the dialog is still returned.
    rk::frmFindSymbol* open()
    {
        auto* d = plat::Forms::loadAs<rk::frmFindSymbol>("frmFindSymbol");
        d->QWidget::show();
        d->activateWindow();
        EXPECT_TRUE(testsupport::waitForActive(d));
        return d;
    }
    void find(rk::frmFindSymbol* d, const QString& text)
    {
        // txtCompanyName is both the search box and the place where the selected entry's paired
        // text is shown.
        d->txtCompanyName->setText(text);
        d->cmdFind->click();
    }
    QStringList entries(rk::frmFindSymbol* d)
    {
        QStringList s;
        for (int i = 0; i < d->cmbSymbolList->count(); ++i) s << d->cmbSymbolList->itemText(i);
        return s;
    }
};

TEST_F(FindSymbolWindow, ByCompanyThenBySymbolAndCloseHandsTheTicker)
{
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    EXPECT_EQ(d->windowTitle(), "Find Symbol");
    EXPECT_TRUE(d->optStartsWith->isChecked());
    EXPECT_FALSE(d->optContains->isChecked());
    EXPECT_TRUE(d->cmdFind->isDefault());
    EXPECT_FALSE(d->cmbSymbolList->isEnabled());

    // Company names starting with micro, any case: tickers listed, the first one's name shown.
    find(d, "micro");
    // After a hit, the list is enabled, and the first entry's paired text replaces the typed
    // "micro".
    EXPECT_EQ(entries(d), QStringList({"MSFT", "MCHP", "MU"}));
    EXPECT_TRUE(d->cmbSymbolList->isEnabled());
    EXPECT_EQ(d->txtCompanyName->text(), "Microsoft Corporation");
    // Another entry shows its own paired text.
    d->cmbSymbolList->setCurrentIndex(2);
    EXPECT_EQ(d->txtCompanyName->text(), "micron technology");

    // Contains, matching nothing.
    d->optContains->click();
    // The prompter is told beforehand which message to expect. It records each one as
    // "title|text", and its icon style in styles.
    prompter.expect("No company names contain 'zq'");
    find(d, "zq");
    EXPECT_EQ(prompter.shown.last(), "Find Symbol|No company names contain 'zq'");
    EXPECT_EQ(prompter.styles.last(), plat::vbExclamation);
    // A search with no match empties the box and the list and returns focus to the box.
    EXPECT_TRUE(d->txtCompanyName->text().isEmpty());
    EXPECT_TRUE(entries(d).isEmpty());
    EXPECT_EQ(d->focusWidget(), d->txtCompanyName);

    // By symbol: the labels swap (without access keys) and the box empties.
    d->optStartsWith->click();
    // Switching to by-symbol must clear this leftover text.
    d->txtCompanyName->setText("left over");
    d->chkBySymbol->click();
    EXPECT_EQ(d->lblCompanyName->text(), "Symbol");
    EXPECT_EQ(d->lblSymbols->text(), "Company name");
    EXPECT_TRUE(d->txtCompanyName->text().isEmpty());
    find(d, "ib");
    EXPECT_EQ(entries(d), QStringList({"International Business Machines", "Iberiabank Corp"}));
    EXPECT_EQ(d->txtCompanyName->text(), "IBM");
    d->cmbSymbolList->setCurrentIndex(1);
    EXPECT_EQ(d->txtCompanyName->text(), "IBKC");
    d->cmbSymbolList->setCurrentIndex(0);
    EXPECT_EQ(d->txtCompanyName->text(), "IBM");

    // "OLD" proves that OK overwrites the main symbol box. In by-symbol mode the ticker handed
    // over is the paired text of the current entry, not the listed company name.
    m->txtSymbol->setText("OLD");
    d->cmdOK->click();
    // OK closes the form, so it can no longer be found by name. The handed ticker ends up selected
    // in the focused main box.
    EXPECT_EQ(plat::Forms::find("frmFindSymbol"), nullptr);
    EXPECT_EQ(m->txtSymbol->text(), "IBM");
    EXPECT_EQ(m->txtSymbol->selectedText(), "IBM");
    EXPECT_EQ(m->focusWidget(), m->txtSymbol);
}

TEST_F(FindSymbolWindow, BlankNamelessAndEmptyClose)
{
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    prompter.expect("Can not be blank.");
    // An empty search is refused with a message.
    find(d, "");
    EXPECT_EQ(prompter.shown.last(), "Find Symbol|Can not be blank.");
    EXPECT_EQ(prompter.styles.last(), plat::vbExclamation);

    // Tickers found, but none with a name: nothing to list.
    d->chkBySymbol->click();
    prompter.expect("Symbol not found");
    // "zz" matches ZZA and ZZB, but neither has a name, so nothing is listed and the list stays
    // disabled.
    find(d, "zz");
    EXPECT_EQ(prompter.shown.last(), "Find Symbol|Symbol not found");
    EXPECT_FALSE(d->cmbSymbolList->isEnabled());

    // Back by company, no search: Close writes an empty text.
    d->chkBySymbol->click();
    EXPECT_EQ(d->lblCompanyName->text(), "Company name");
    EXPECT_EQ(d->lblSymbols->text(), "Symbol");
    // No search has succeeded since the switch back, so OK writes an empty text over "OLD". Only
    // the two earlier messages were shown.
    m->txtSymbol->setText("OLD");
    d->cmdOK->click();
    EXPECT_EQ(m->txtSymbol->text(), "");
    EXPECT_EQ(prompter.shown.size(), 2);
}

TEST_F(FindSymbolWindow, ByCompanyCloseHandsTheSelectedTicker)
{
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    // By company the listed entry is the ticker itself, and the quote in "o'r" is an ordinary
    // character.
    find(d, "o'r");
    EXPECT_EQ(entries(d), QStringList({"APO"}));
    EXPECT_EQ(d->txtCompanyName->text(), "O'Reilly Auto");
    d->cmdOK->click();
    EXPECT_EQ(m->txtSymbol->text(), "APO");
    EXPECT_EQ(m->txtSymbol->selectedText(), "APO");
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FindSymbolWindow, EscapeClosesLeavingTheSymbolBox)
{
    auto* d = open();
    find(d, "micro");
    m->txtSymbol->setText("OLD");
    // Escape goes to the dialog's text box. The form's disappearance is awaited with waitFor, and
    // the main box keeps "OLD".
    QTest::keyClick(d->txtCompanyName, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitFor([] { return plat::Forms::find("frmFindSymbol") == nullptr; }));
    EXPECT_EQ(m->txtSymbol->text(), "OLD");
}

TEST_F(FindSymbolWindow, PastTheListsSizeTheListIsCutWithAMessage)
{
    // 2002 matching rows exceed the 2001-entry list by one. This produces the cut message as the
    // only prompt.
    seedMany(*rk::gDB, 2002);
    testsupport::ScriptedPrompter prompter;
    auto* d = open();
    prompter.expect(rk::FindSymbolCutMessage());
    find(d, "cutlery");
    // The list and mPairedText are cut to the same 2001 entries, so the last index, 2000, still
    // pairs with its own name.
    EXPECT_EQ(d->cmbSymbolList->count(), 2001);
    EXPECT_EQ(d->mPairedText.size(), 2001);
    EXPECT_EQ(d->txtCompanyName->text(), "Cutlery Works 0");
    EXPECT_EQ(prompter.shown, QStringList({"Find Symbol|" + rk::FindSymbolCutMessage()}));
    d->cmbSymbolList->setCurrentIndex(2000);
    EXPECT_EQ(d->txtCompanyName->text(), "Cutlery Works 2000");
}

TEST_F(FindSymbolWindow, OpenedByMenuF3AndToolbarButton)
{
    // Each opener is tried in turn: the menu item, F3 in the main symbol box, and toolbar button
    // 8.
    const std::vector<std::pair<const char*, std::function<void()>>> openers = {
        {"menu", [this] { m->mnuOptionsFindSymbol->trigger(); }},
        {"F3", [this] {
             m->txtSymbol->setFocus();
             // Focus is set on the main symbol box first, so the F3 key reaches the main window.
             QTest::keyClick(m->txtSymbol, Qt::Key_F3);
         }},
        {"toolbar button 8", [this] { m->Toolbar1_ButtonClick(8); }},
    };
    for (const auto& [how, act] : openers) {
        SCOPED_TRACE(how);
        bool shown = false;
        // The handler is registered before act(), so it runs when the form is shown. It records
        // whether the form is shown as a dialog and closes it with OK. Afterwards no frmFindSymbol
        // can be found.
        testsupport::whenShown("frmFindSymbol", [&shown](QWidget* w) {
            shown = static_cast<rk::frmFindSymbol*>(w)->isDialog();
            static_cast<rk::frmFindSymbol*>(w)->cmdOK->click();
        });
        act();
        EXPECT_TRUE(shown);
        EXPECT_EQ(plat::Forms::find("frmFindSymbol"), nullptr);
    }
}

} // namespace
