// The Imports & Exports window with real widgets: its load state, the modes and the
// move buttons, the Run checks in their order, the symbol and market coupling, the
// date boxes, the MetaStock import with the delimiter carried over, an export, and a
// long import in its running state, cancelled from the button and the title bar.
#include "ravenmark/marketdata/frmImportExport.h"
#include "tests/ravenmark/RkFixture.h"
#include "platform/Database.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

using rk::frmImportExport;
using testsupport::ScriptedPrompter;

// Collects a list widget's item texts in row order, so a test can compare a whole list with one
// QStringList.
QStringList items(const QListWidget* l)
{
    QStringList s;
    for (int i = 0; i < l->count(); ++i) s << l->item(i)->text();
    return s;
}

// Makes the given row current; the move buttons act on that row.
void select(QListWidget* l, int row)
{
    l->setCurrentRow(row);
}

// Another program that begins a write as the import's log is first copied (the
// end's copy, for an import short of the log's size), so that the copy waits for it
// with the window's events running until the test commits it.
class WriterAtTheCopy {
public:
    // Opens a second sqlite connection to the same database and arms the test hooks. On a Copying
    // step, and only while no write has begun, the hook starts an immediate write transaction that
    // holds the write lock until commit(). writing_ records only a successful BEGIN, so a failed
    // one is tried again at the next Copying step.
    explicit WriterAtTheCopy(const QString& dbPath)
    {
        // Only read-write is asked for, not create, so the database file must already exist.
        sqlite3_open_v2(dbPath.toUtf8().constData(), &h_, SQLITE_OPEN_READWRITE, nullptr);
        // These pause values are undone with -1, -1 in the destructor.
        plat::Database::setRewindPauseForTesting(600000, 1);
        plat::Database::setLogCopyHookForTesting([this](plat::Database::LogStep step) {
            // BEGIN IMMEDIATE takes the write lock at once. "DELETE FROM Watch WHERE 0" deletes no
            // rows but still makes the transaction a write.
            if (step == plat::Database::LogStep::Copying && !writing_)
                writing_ = sqlite3_exec(h_, "BEGIN IMMEDIATE; DELETE FROM Watch WHERE 0", nullptr, nullptr, nullptr) == SQLITE_OK;
        });
    }
    // The hook is cleared first so that no new transaction can begin. Then any open transaction is
    // committed, and only then is the connection closed.
    ~WriterAtTheCopy()
    {
        plat::Database::setLogCopyHookForTesting({});
        plat::Database::setRewindPauseForTesting(-1, -1);
        commit();
        sqlite3_close(h_);
    }
    // Read on the test's thread while the hook sets it on the copy's thread, hence the atomic.
    bool writing() const { return writing_; }
    void commit()
    {
        // sqlite3_get_autocommit returns zero only while a transaction is open, so COMMIT is sent
        // just then, and a second call does nothing.
        if (h_ && !sqlite3_get_autocommit(h_)) sqlite3_exec(h_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* h_ = nullptr;
    std::atomic<bool> writing_{false};   // set on the thread of the copy
};

// Each test gets its own install and database. SetUp fills the globals the window reads: the app
// name, which the message titles carry, the app path and the database.
class ImportExportWindow : public rktest::RkFixture {
protected:
    void SetUp() override
    {
        RkFixture::SetUp();
        rk::gAppName = "Ravenmark";
        rk::gAppPath = install.folder();
        rk::gDB = plat::Database::open(install.dbPath());
        install.setService("SupportEmail", "help@loopback.test");
        // Three tickers are watched, but only IBM and MSFT get Symbol rows. The first test expects
        // the symbol box to list just those two after its "All of Ravenmark" entry.
        for (const char* s : {"IBM", "MSFT", "S.SYS"}) rk::gDB->execute("INSERT INTO Watch (Ticker_symbol) VALUES (?)", {s});
        rk::gDB->execute("INSERT INTO Symbol VALUES ('IBM', 'International', 'NYSE', 'SP500')");
        rk::gDB->execute("INSERT INTO Symbol VALUES ('MSFT', 'Microsoft', 'NASDAQ', 'SP500')");
    }
    // Loads the form, shows it and waits until the window system makes it active, because the
    // focus tests depend on that. A failed load is recorded as a test failure and gives nullptr.
    frmImportExport* open()
    {
        auto* f = plat::Forms::loadAs<frmImportExport>("frmImportExport");
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        f->show();
        f->activateWindow();
        EXPECT_TRUE(testsupport::waitForActive(f));
        return f;
    }
    // Gives a box the keyboard focus (once the window system has activated the window).
    static void focus(QWidget* w)
    {
        // setFocus is retried until the application's focus widget is the box or its focus proxy,
        // since focus only lands once the window is active.
        ASSERT_TRUE(testsupport::waitFor([&] {
            w->setFocus();
            return QApplication::focusWidget() == w || QApplication::focusWidget() == w->focusProxy();
        }));
    }
    // Writes the bytes into this test's temporary directory and returns the full path, which is
    // then handed to the scripted file prompt. A file with the same name is overwritten.
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Counts the rows in Detail, the table that the imports write and the export reads.
    int rows() { return rk::gDB->scalar("SELECT count(*) FROM Detail").toInt(); }
    // One temporary directory per test, removed with the fixture.
    QTemporaryDir dir;
};

// Checks the state of the window as loaded: Import mode, all seven fields plus SkipField
// available, an empty order, a comma delimiter and the export-only controls turned off.
TEST_F(ImportExportWindow, OpensInTheImportStateWithTheWatchedSymbols)
{
    EXPECT_TRUE(plat::Forms::canCreate("frmImportExport"));
    auto* f = open();
    EXPECT_EQ(f->windowTitle(), "Imports & Exports");
    EXPECT_TRUE(f->optImport->isChecked());
    EXPECT_EQ(items(f->lstFields), QStringList({"Symbol", "Date", "Open", "High", "Low", "Close", "Volume", "SkipField"}));
    EXPECT_EQ(f->lstOrder->count(), 0);
    EXPECT_EQ(f->Label2->text(), "Import in this Order");
    EXPECT_EQ(f->cmbDateFormat->currentText(), "mm/dd/yy");
    EXPECT_EQ(f->cmbDateFormat->count(), 10);
    EXPECT_EQ(f->txtSeparator->text(), ",");
    EXPECT_EQ(f->cmbSymbol->currentText(), "");
    QStringList symbols;
    for (int i = 0; i < f->cmbSymbol->count(); ++i) symbols << f->cmbSymbol->itemText(i);
    EXPECT_EQ(symbols, QStringList({"All of Ravenmark", "IBM", "MSFT"}));
    // The market boxes, the symbol box and the date range belong to the export modes, so Import
    // leaves them disabled.
    for (QWidget* w : {(QWidget*)f->fraWhat, (QWidget*)f->chk[rk::mkNYSE], (QWidget*)f->cmbSymbol, (QWidget*)f->txtFrom})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : {(QWidget*)f->lstFields, (QWidget*)f->cmdAllRight, (QWidget*)f->cmbDateFormat, (QWidget*)f->txtSeparator})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f->Label10->text(), "OR");
}

// Mode clicks rebuild the field lists. The move buttons treat SkipField as a field that can be
// used any number of times.
TEST_F(ImportExportWindow, ModesSetTheFieldListsAndTheMoveButtonsKeepSkipField)
{
    auto* f = open();
    f->optExport->click();
    EXPECT_TRUE(f->fraWhat->isEnabled());
    EXPECT_TRUE(f->txtFrom->isEnabled());
    EXPECT_EQ(f->Label2->text(), "Export in this order");
    // A market checked in Export mode is cleared by the switch back to Import.
    f->chk[rk::mkASX]->setChecked(true);
    f->optImport->click();
    EXPECT_FALSE(f->chk[rk::mkASX]->isChecked());
    // After a mode click the label reads "order" in lower case, unlike the "Order" text checked at
    // load.
    EXPECT_EQ(f->Label2->text(), "Import in this order");
    EXPECT_EQ(items(f->lstFields), QStringList({"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"}));
    f->cmdAllRight->click();
    EXPECT_EQ(items(f->lstOrder), QStringList({"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"}));
    // ">>" moves the seven real fields and then shows SkipField in the source list, although the
    // Import click had left it out.
    EXPECT_EQ(items(f->lstFields), QStringList({"SkipField"}));
    // ">" on SkipField twice, "<" on one of them.
    select(f->lstFields, 0);
    // Each ">" on SkipField adds one more copy to the order and leaves SkipField in the source
    // list.
    f->cmdRight->click();
    f->cmdRight->click();
    EXPECT_EQ(items(f->lstOrder).count("SkipField"), 2);
    EXPECT_EQ(items(f->lstFields), QStringList({"SkipField"}));
    // Row 8 is the second SkipField copy: the seven fields take rows 0 to 6 and the two copies
    // take rows 7 and 8.
    select(f->lstOrder, 8);
    // "<" on a SkipField copy only removes it, so the source list still holds a single SkipField.
    f->cmdLeft->click();
    EXPECT_EQ(items(f->lstOrder).count("SkipField"), 1);
    EXPECT_EQ(items(f->lstFields), QStringList({"SkipField"}));
    // "<" on a field gives it back; "<<" gives back all but SkipField.
    select(f->lstOrder, 1);
    f->cmdLeft->click();
    EXPECT_EQ(items(f->lstFields), QStringList({"SkipField", "Date"}));
    // "<<" appends the remaining fields in their order (Symbol, Open … Volume). The SkipField copy
    // left in the order is dropped, not added.
    f->cmdAllLeft->click();
    EXPECT_EQ(f->lstOrder->count(), 0);
    EXPECT_EQ(items(f->lstFields), QStringList({"SkipField", "Date", "Symbol", "Open", "High", "Low", "Close", "Volume"}));
    // Nothing selected: nothing moves.
    f->lstFields->clearSelection();
    f->cmdRight->click();
    EXPECT_EQ(f->lstOrder->count(), 0);

    // The MetaStock import fills the order with its fixed field list and turns off the field
    // choice, date format, delimiter and symbol.
    f->optMetaImport->click();
    EXPECT_EQ(items(f->lstOrder), rk::MetaStockOrder());
    for (QWidget* w : {(QWidget*)f->lstFields, (QWidget*)f->cmdRight, (QWidget*)f->cmbDateFormat, (QWidget*)f->txtSeparator,
                       (QWidget*)f->cmbSymbol})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The MetaStock export empties the order but enables the symbol box.
    f->optMetaExport->click();
    EXPECT_EQ(f->lstOrder->count(), 0);
    EXPECT_TRUE(f->cmbSymbol->isEnabled());
    EXPECT_FALSE(f->lstFields->isEnabled());
    // The intraday export has its own field set, with Time and Current, and lets fields be chosen
    // again.
    f->optIntradayExport->click();
    EXPECT_EQ(items(f->lstFields), QStringList({"Symbol", "Date", "Time", "Current", "Open", "High", "Low", "Volume"}));
    EXPECT_TRUE(f->lstFields->isEnabled());
}

// Each case sets up a fresh window in which some check fails. Run must then show only the expected
// message, with the app name as title and the exclamation style, and must move the focus where a
// case names a widget.
TEST_F(ImportExportWindow, RunChecksInTheirOrderWithTheirMessages)
{
    struct Case {
        const char* name;
        std::function<void(frmImportExport*)> setUp;
        const char* message;
        const char* focus;   // where the focus goes, or ""
    };
    // Fills the order directly, bypassing the move buttons.
    auto order = [](frmImportExport* f, QStringList fields) {
        f->lstOrder->clear();
        f->lstOrder->addItems(fields);
    };
    // The order of the cases follows the order of the checks. Several cases fail more than one
    // check, to show which one reports first. For example, the first case has both an unknown
    // symbol and an empty delimiter, and only "Symbol not found." appears.
    const Case cases[] = {
        {"unknown symbol before an empty delimiter",
         [](frmImportExport* f) {
             f->optExport->click();
             f->cmbSymbol->setEditText("ZZZ");
             f->txtSeparator->clear();
         },
         "Symbol not found.", "cmbSymbol"},
        {"a symbol kept from an export mode is looked up for the import",
         [&](frmImportExport* f) {
             f->optExport->click();
             f->cmbSymbol->setEditText("ZZZ");
             f->optImport->click();
             order(f, {"Symbol", "Date", "Close"});
         },
         "Symbol not found.", ""},
        {"empty delimiter", [](frmImportExport* f) { f->txtSeparator->clear(); }, "Must specify a delimiter.", "txtSeparator"},
        {"intraday without markets or symbol",
         [&](frmImportExport* f) {
             f->optIntradayExport->click();
             order(f, {"Symbol"});
         },
         "You must select one or more Markets or a Symbol to export.", ""},
        {"intraday without Time",
         [&](frmImportExport* f) {
             f->optIntradayExport->click();
             f->chk[rk::mkNYSE]->click();
             order(f, {"Symbol", "Current", "Date"});
         },
         "You must at least select the Symbol, Time and Current price fields for import.", ""},
        {"import with no fields", [](frmImportExport*) {}, "The Symbol, Date and Close fields are required for importing history.", ""},
        {"import without Close", [&](frmImportExport* f) { order(f, {"Symbol", "Date", "Open"}); },
         "You must at least select the Symbol, Date and Close fields for import.", ""},
        {"export without markets or symbol",
         [&](frmImportExport* f) {
             f->optExport->click();
             order(f, {"Symbol"});
         },
         "You must select one or more Markets or a Symbol to export.", ""},
        {"export with no fields",
         [](frmImportExport* f) {
             f->optExport->click();
             f->cmbSymbol->setEditText("IBM");
         },
         "You must select one or more fields to export.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* f = open();
        c.setUp(f);
        ScriptedPrompter p;
        p.expect(c.message);
        f->cmdRun->click();
        // Each shown entry is the title and the message joined by "|".
        EXPECT_EQ(p.shown, QStringList({QString("Ravenmark|") + c.message}));
        EXPECT_EQ(p.styles.value(0), plat::vbExclamation);
        if (*c.focus) {
            QWidget* fw = QApplication::focusWidget();
            // A child whose parent carries the name is also accepted, such as the line edit inside
            // the editable symbol box.
            EXPECT_TRUE(fw && (fw->objectName() == c.focus || (fw->parentWidget() && fw->parentWidget()->objectName() == c.focus)));
        }
        // Unloaded so that the next case loads a new window.
        plat::Forms::unload(f);
    }
    // The MetaStock export needs no fields: with a market it goes on to the export.
    auto* f = open();
    f->optMetaExport->click();
    f->chk[rk::mkNYSE]->click();
    ScriptedPrompter p;
    p.expect("No data on file to export.");
    f->cmdRun->click();
}

TEST_F(ImportExportWindow, SymbolAndMarketsEmptyEachOtherAndDateBoxesTakeT)
{
    auto* f = open();
    f->optExport->click();
    f->chk[rk::mkNYSE]->click();
    f->chk[rk::mkASX]->click();
    focus(f->cmbSymbol);
    // Typing into the symbol box unchecks every market.
    QTest::keyClicks(f->cmbSymbol->lineEdit(), "msft");
    EXPECT_EQ(f->cmbSymbol->currentText(), "msft");
    EXPECT_FALSE(f->chk[rk::mkNYSE]->isChecked());
    EXPECT_FALSE(f->chk[rk::mkASX]->isChecked());
    focus(f->txtFrom);
    // Leaving the box turns the typed "msft" into the known symbol's spelling, "MSFT".
    EXPECT_EQ(f->cmbSymbol->currentText(), "MSFT");
    // The coupling also works the other way: checking a market empties the symbol.
    f->chk[rk::mkNYSE]->click();
    EXPECT_EQ(f->cmbSymbol->currentText(), "");
    EXPECT_TRUE(f->chk[rk::mkNYSE]->isChecked());
    f->cmbSymbol->setCurrentIndex(0);
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand here, as a
    // user's pick would emit it.
    emit f->cmbSymbol->activated(0);
    EXPECT_EQ(f->cmbSymbol->currentText(), "All of Ravenmark");
    // Choosing "All of Ravenmark" also clears the markets.
    EXPECT_FALSE(f->chk[rk::mkNYSE]->isChecked());

    // "t" and "T" are today when their box is left.
    focus(f->txtFrom);
    // Leaving the box replaces "t" with today's date in month/day/four-digit-year form. "T" does
    // the same in the next step.
    f->txtFrom->setText("t");
    focus(f->txtTo);
    EXPECT_EQ(f->txtFrom->text(), "12/10/2026");
    f->txtTo->setText("T");
    focus(f->txtFrom);
    EXPECT_EQ(f->txtTo->text(), "12/10/2026");
    {
        ScriptedPrompter p;
        p.expect("Must be a valid date.");
        // An invalid date refuses the focus change. The message's title is "Edit", and the focus
        // stays in the From box.
        f->txtFrom->setText("13/45/00");
        f->txtTo->setFocus();
        EXPECT_EQ(p.titles.value(0), "Edit");
        EXPECT_EQ(QApplication::focusWidget(), f->txtFrom);
    }
    // Close with a bad date in the box closes at once, without the date's message.
    ScriptedPrompter p;
    // Cancel unloads the window without checking the date box. The test waits because the unload
    // may come after the click returns.
    QTest::mouseClick(f->cmdCancel, Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitFor([] { return !plat::Forms::find("frmImportExport"); }));
    EXPECT_TRUE(p.shown.isEmpty());
}

TEST_F(ImportExportWindow, TheMetaStockImportSplitsByTheDelimiterCarriedOver)
{
    auto* f = open();
    // The delimiter and date format are set before the mode switch. The MetaStock import keeps the
    // delimiter and then disables its box.
    f->txtSeparator->setText(";");
    f->cmbDateFormat->setEditText("yyyymmdd");
    f->optMetaImport->click();
    EXPECT_EQ(f->txtSeparator->text(), ";");
    EXPECT_FALSE(f->txtSeparator->isEnabled());
    ScriptedPrompter p;
    // The preview lists the first line's fields. The MetaStock "d" column shows as skipped, and
    // 20000610, read as yyyymmdd, shows as 06/10/2000. The answer Yes goes on, and both lines are
    // written.
    p.expectFile(file("meta.txt", "IBM;d;20000610;101.5;103;100.25;102;800;0\r\nmsft;d;20000610;1;2;0.5;1.5;9;0"))
        .expect("Symbol\tIBM\nSkipped\t(d)\nDate\t06/10/2000\nOpen\t101.5", plat::vbYes)
        .expect("Import complete\n\n2 rows written, 0 symbols added.");
    f->cmdRun->click();
    EXPECT_EQ(rows(), 2);
    // The lower-case ticker on the second line is stored as given.
    EXPECT_EQ(rk::gDB->scalar("SELECT Ticker_symbol FROM Detail WHERE Close = 1.5").toString(), "msft");
    // After the run, the Cancel button reads "&Close" and Run is enabled again.
    EXPECT_EQ(f->cmdCancel->text(), "&Close");
    EXPECT_TRUE(f->cmdRun->isEnabled());
}

// A spreadsheet's file with quoted fields: the preview shows each quoted field whole,
// without its quotes, and the run names the line whose double quote does not close.
TEST_F(ImportExportWindow, AQuotedFileIsPreviewedWithItsFieldsWholeAndImported)
{
    auto* f = open();
    f->cmbDateFormat->setEditText("yyyymmdd");
    f->optMetaImport->click();
    ScriptedPrompter p;
    // On the first line, quoted fields that contain commas are kept whole. The second line opens a
    // quote that never closes, so it is skipped and named in the end message. QTX has no Symbol
    // row, which counts as one symbol added.
    p.expectFile(file("quoted.csv", "\"QTX\",d,20200102,\"1,234.50\",1250,1200,1240,\"8,000\",0\r\n"
                                    "\"QTY,d,20200102,1,2,3,4,5,0\r\n"))
        .expect("Symbol\tQTX\nSkipped\t(d)\nDate\t01/02/2020\nOpen\t1,234.50\nHigh\t1250\nLow\t1200\nClose\t1240\n"
                "Volume\t8,000\nSkipped\t(0)",
                plat::vbYes)
        .expect("Import complete\n\n1 row written, 1 symbol added.\n1 line skipped: line 2 (a double quote (\") that does not close).");
    f->cmdRun->click();
    EXPECT_EQ(rows(), 1);
    // Thousands separators are dropped when values are stored: "1,234.50" becomes 1234.5 and
    // "8,000" becomes 8000.
    EXPECT_EQ(rk::gDB->scalar("SELECT Open FROM Detail WHERE Ticker_symbol = 'QTX'").toDouble(), 1234.5);
    EXPECT_EQ(rk::gDB->scalar("SELECT Volume FROM Detail WHERE Ticker_symbol = 'QTX'").toDouble(), 8000);
}

TEST_F(ImportExportWindow, AnExportFromTheWindowWritesTheChosenRange)
{
    rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', '2000-06-09', 3, 1, 2, 2.5, 100)");
    rk::gDB->execute("INSERT INTO Detail VALUES ('IBM', '2000-06-10', 3, 1, 2, 2.75, 100)");
    rk::gDB->execute("INSERT INTO Detail VALUES ('MSFT', '2000-06-10', 3, 1, 2, 9, 100)");
    auto* f = open();
    f->optExport->click();
    // NYSE takes in IBM. MSFT is listed on NASDAQ, so its row is left out.
    f->chk[rk::mkNYSE]->click();
    // The From date leaves out IBM's 06-09 row, so only the 06-10 row with Close 2.75 remains.
    f->txtFrom->setText("6/10/2000");
    select(f->lstFields, 0);
    f->cmdRight->click();
    // Once Symbol has moved, the source list is Date, Open, High, Low, Close, so row 4 is Close.
    select(f->lstFields, 4);   // Close
    f->cmdRight->click();
    // The delimiter may be longer than one character.
    f->txtSeparator->setText("||");
    const QString out = dir.filePath("out.txt");
    ScriptedPrompter p;
    // First comes a preview of the first output line, answered Yes, then the save-file prompt,
    // then the completion message. The file's lines end in CRLF.
    p.expect("IBM||2.75", plat::vbYes).expectFile(out).expect("Export complete");
    f->cmdRun->click();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "IBM||2.75\r\n");
}

TEST_F(ImportExportWindow, ALongImportLocksTheWindowAndItsCancelKeepsTheRowsWritten)
{
    QByteArray content;
    // 20000 lines of Symbol, Date and Close, one for each day from 1950-01-01, enough for the
    // import to still be running when the test steps in.
    for (int i = 0; i < 20000; ++i)
        content += "IBM," + QDate(1950, 1, 1).addDays(i).toString("MM/dd/yyyy").toLatin1() + "," + QByteArray::number(i) + "\r\n";
    auto* f = open();
    f->paceMs = 0;
    f->lstOrder->addItems({"Symbol", "Date", "Close"});
    ScriptedPrompter p;
    // The prompts come in this order: the file, "Continue?" answered Yes, the title bar's cancel
    // question answered No, the Cancel button's question answered Yes, and the cancelled message.
    p.expectFile(file("long.txt", content))
        .expect("Continue?", plat::vbYes)
        .expect("Cancel the import/export?", plat::vbNo)
        .expect("Cancel the import/export?", plat::vbYes)
        .expect("Import cancelled");
    // The end's copy of the log waits for another program's write (the window live):
    // meanwhile Run and Close are off, whatever the Cancel turned on.
    std::optional<WriterAtTheCopy> other(std::in_place, install.dbPath());
    bool runAtEnd = true, closeAtEnd = true;
    // While the other program holds the write, the test records whether Run and Close are enabled
    // and then commits, which lets the waiting copy go on.
    testsupport::once([&] { return other->writing(); },
                      [&] {
                          runAtEnd = f->cmdRun->isEnabled();
                          closeAtEnd = f->cmdCancel->isEnabled();
                          other->commit();
                      });
    QStringList seen;
    int closes = 0;
    // Once the run is active and Label4 names a symbol, the test records the controls and closes
    // through the title bar, which is answered No. It then clicks Cancel, which is answered Yes.
    testsupport::once([&] { return f->runActive() && !f->Label4->text().isEmpty(); },
                      [&] {
                          seen << f->cmdCancel->text() << QString::number(f->cmdRun->isEnabled())
                               << QString::number(f->Frame1->isEnabled()) << QString::number(f->Frame3->isEnabled())
                               << f->lblImpExp->text() << f->Label4->text();
                          // The title bar's close asks, and No goes on.
                          f->close();
                          ++closes;
                          testsupport::once([&] { return true; }, [&] { f->cmdCancel->click(); });
                      });
    f->cmdRun->click();
    EXPECT_TRUE(other->writing());
    other.reset();
    EXPECT_FALSE(runAtEnd);
    EXPECT_FALSE(closeAtEnd);
    EXPECT_EQ(closes, 1);
    // While running, the button reads "Cancel", Run and both frames are off, and the labels show
    // "Importing symbol" and IBM.
    EXPECT_EQ(seen, QStringList({"Cancel", "0", "0", "0", "Importing symbol", "IBM"}));
    EXPECT_TRUE(f->lastResult().cancelled);
    // A cancel keeps the rows already written: more than none, fewer than all, and equal to the
    // Detail count.
    EXPECT_GT(f->lastResult().written, 0);
    EXPECT_LT(f->lastResult().written, 20000);
    EXPECT_EQ(rows(), f->lastResult().written);
    EXPECT_EQ(f->cmdCancel->text(), "&Close");
    EXPECT_TRUE(f->cmdRun->isEnabled());
    EXPECT_TRUE(f->Frame1->isEnabled());
    EXPECT_EQ(f->lblImpExp->text(), "");
    EXPECT_NE(plat::Forms::find("frmImportExport"), nullptr);
    // The cancel left the window loaded. Only the Close click unloads it.
    f->cmdCancel->click();
    EXPECT_EQ(plat::Forms::find("frmImportExport"), nullptr);
}

// Once every row is written the import only empties the log before its end message,
// waiting (the window live) for another program that writes at that moment: its
// Cancel is off then, and neither it nor the title bar's close asks anything.
TEST_F(ImportExportWindow, AnImportsEndAsksNothingWhileItEmptiesTheLog)
{
    QByteArray content;
    for (int i = 0; i < 2000; ++i)
        content += "IBM," + QDate(1950, 1, 1).addDays(i).toString("MM/dd/yyyy").toLatin1() + "," + QByteArray::number(i) + "\r\n";
    // The import's log is short of its size: its only copy is its end's, and the
    // other program begins a write as it starts.
    std::optional<WriterAtTheCopy> other(std::in_place, install.dbPath());
    auto* f = open();
    f->paceMs = 0;
    f->lstOrder->addItems({"Symbol", "Date", "Close"});
    ScriptedPrompter p;
    // Only "Continue?" and the completion message are scripted, so neither the Cancel click nor
    // the close may ask anything.
    p.expectFile(file("end.txt", content)).expect("Continue?", plat::vbYes).expect("Import complete");
    bool cancelOn = true;
    testsupport::once([&] { return other->writing(); },
                      [&] {
                          cancelOn = f->cmdCancel->isEnabled();
                          f->cmdCancel->click();
                          f->close();
                          other->commit();
                      });
    f->cmdRun->click();
    EXPECT_TRUE(other->writing());
    other.reset();
    EXPECT_FALSE(cancelOn);
    EXPECT_FALSE(f->lastResult().cancelled);
    EXPECT_EQ(f->lastResult().written, 2000);
    EXPECT_EQ(rows(), 2000);
    // A "-wal" file of size zero shows that the log was emptied before the end message.
    EXPECT_EQ(QFileInfo(install.dbPath() + "-wal").size(), 0);
    // After the end, Cancel is on again as "&Close", and the window is still loaded despite the
    // close during the wait.
    EXPECT_TRUE(f->cmdCancel->isEnabled());
    EXPECT_EQ(f->cmdCancel->text(), "&Close");
    EXPECT_NE(plat::Forms::find("frmImportExport"), nullptr);
}

TEST_F(ImportExportWindow, OpensAsADialogAndCloseUnloadsIt)
{
    // Loaded without being shown, so that showModal is what displays it.
    plat::Form* f = plat::Forms::load("frmImportExport");
    ASSERT_NE(f, nullptr);
    bool dialog = false;
    // Once the window is shown, the callback records whether it is a dialog and presses Escape.
    // That closes and unloads the window, so showModal returns and the form can no longer be
    // found.
    testsupport::whenShown("frmImportExport", [&](QWidget* w) {
        dialog = static_cast<plat::Form*>(w)->isDialog();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    f->showModal();
    EXPECT_TRUE(dialog);
    EXPECT_EQ(plat::Forms::find("frmImportExport"), nullptr);
}

} // namespace
