// File > Compact database and Repair database: the refusals, an in-place compact and
// a repair that keep every row and leave an open database, and damaged files
// (pages overwritten in a copy) rebuilt with the damaged original kept.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/fncCompact.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/Print.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace rktest;

namespace {

// Every row of every table, in rowid order, as text: what "no row lost" compares.
QString dump(plat::Database& db)
{
    QString out;
    auto tables = db.openRecordset("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                                   plat::RecordsetType::Snapshot);
    QStringList names;
    for (; !tables->eof(); tables->moveNext()) names << tables->field(0).toString();
    for (const QString& t : names) {
        out += "[" + t + "]\n";
        auto rs = db.openRecordset("SELECT rowid, * FROM \"" + t + "\" ORDER BY rowid", plat::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            for (int i = 0; i < rs->fieldCount(); ++i) out += (rs->isNull(i) ? "<null>" : rs->field(i).toString()) + "|";
            out += "\n";
        }
    }
    return out;
}

int count(plat::Database& db, const QString& table)
{
    return db.scalar("SELECT count(*) FROM \"" + table + "\"").toInt();
}

// Intraday rows enough to fill many pages, in an order that is not the key order.
void addHistory(plat::Database& db, int rows)
{
    plat::Transaction t(db);
    for (int i = 0; i < rows; ++i) {
        const int minute = (i * 37) % 600;
        db.execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, Tick_indicator) "
                   "VALUES (?, ?, ?, ?)",
                   {QString("S%1").arg(i % 50), 10.0 + i / 100.0,
                    QDateTime(QDate(2026, 12, 10), QTime(9, 30)).addSecs(minute * 60).toString("yyyy-MM-dd HH:mm:ss"),
                    QString(40, QChar('a' + i % 26))});
    }
    t.commit();
}

// A page of the file owned by `object` ("leaf" pages of a table or an index),
// taken from the middle of its pages.
int middlePage(plat::Database& db, const QString& object)
{
    auto rs = db.openRecordset("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno",
                               plat::RecordsetType::Snapshot, {object});
    QList<int> pages;
    for (; !rs->eof(); rs->moveNext()) pages << rs->field(0).toInt();
    return pages.isEmpty() ? 0 : pages[pages.size() / 2];
}

// Overwrites one page of a file that no connection of this process has open.
void overwritePage(const QString& file, int page, int pageSize = 4096)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
    QByteArray junk(pageSize, '\0');
    for (int i = 0; i < pageSize; ++i) junk[i] = char((i * 131 + 7) & 0xFF);
    ASSERT_EQ(f.write(junk), pageSize);
    f.close();
}

// Stands for the quote component: keeps its own connection to the file between
// calls, as the real one does, until the program asks it to let go.
class KeepingComponent : public QObject {
    Q_OBJECT
public:
    explicit KeepingComponent(const QString& file) : db(plat::Database::open(file)) {}
    Q_INVOKABLE void CloseDatabase()
    {
        ++closes;
        if (onClose) onClose();
        db->close();
    }
    std::shared_ptr<plat::Database> db;
    int closes = 0;
    std::function<void()> onClose;
};

} // namespace

class CompactCommands : public WatchProgram {
protected:
    void TearDown() override
    {
        rk::QuoteRefresher = plat::ComObject();
        WatchProgram::TearDown();
    }
    void closeWatchWindow()
    {
        plat::Forms::unload("frmRK");
        ASSERT_TRUE(rk::OnlyMainWindowLoaded());
    }
    // Fills the database, overwrites a page of `object` while nothing has the file
    // open, and returns every row as it was before the damage.
    QString damageBeforeStart(const QString& object)
    {
        int page = 0;
        QString before;
        {
            auto db = plat::Database::open(install.dbPath());
            SeedWatchList(*db);
            addHistory(*db, 3000);
            before = dump(*db);
            page = middlePage(*db, object);
        }
        EXPECT_GT(page, 1);
        overwritePage(install.dbPath(), page);
        return before;
    }
    QString backups() const
    {
        return QDir(install.folder() + "data").entryList({"Glimmerbay-damaged-*"}).join(",");
    }
};

TEST_F(CompactCommands, RefusedWhileAnotherWindowIsLoadedAndNoDoesNothing)
{
    start(true);
    ASSERT_NE(plat::Forms::find("frmRK"), nullptr);
    const QString before = dump(*rk::gDB);
    struct Case {
        std::function<void()> command;
        const char* question;
        const char* refusal;
        const char* title;
    };
    const Case cases[] = {
        {[this] { m->mnuFileCompactDatabase_Click(); }, "Are you sure you want to compact the database?",
         "You must close all windows in order to compact the database", "Compact Database"},
        {[this] { m->mnuFileRepairDatabase_Click(); }, "Are you sure you want to repair the database?",
         "You must close all windows in order to repair the database", "Repair Database"},
    };
    // The refusal names what is still open, by its caption.
    const QString caption = plat::Forms::find("frmRK")->windowTitle();
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_EQ(rk::OtherLoadedWindows(), QStringList({caption}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        {
            // The watch window open, and hidden: either way the command refuses.
            testsupport::ScriptedPrompter p;
            p.expect(c.question, plat::vbYes).expect(c.refusal);
            c.command();
            EXPECT_EQ(p.shown.value(1), QString(c.title) + "|" + c.refusal + "\n\n" + caption);
            EXPECT_EQ(p.titles, QStringList({c.title, c.title}));
            EXPECT_EQ(p.styles, QList<int>({plat::vbQuestion | plat::vbYesNo, plat::vbInformation}));
        }
        {
            testsupport::ScriptedPrompter p;
            p.expect(c.question, plat::vbNo);
            c.command();
        }
        EXPECT_EQ(m->panelText(2), "");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(rk::gDB->isOpen());
    }
    plat::Forms::find("frmRK")->hide();
    {
        testsupport::ScriptedPrompter p;
        p.expect("compact the database?", plat::vbYes).expect("You must close all windows");
        m->mnuFileCompactDatabase_Click();
    }
    // Every loaded window is named, one a line, in the order they were opened.
    auto* quickStart = plat::Forms::load("frmQuickStart");
    ASSERT_NE(quickStart, nullptr);
    {
        testsupport::ScriptedPrompter p;
        p.expect("compact the database?", plat::vbYes).expect("You must close all windows");
        m->mnuFileCompactDatabase_Click();
        EXPECT_EQ(p.shown.value(1), "Compact Database|You must close all windows in order to compact the database\n\n"
                                        + caption + "\n" + quickStart->windowTitle());
    }
    plat::Forms::unload(quickStart);
    EXPECT_EQ(dump(*rk::gDB), before);
}

TEST_F(CompactCommands, FilePrintWithTheWatchWindowClosedLeavesNothingThatRefusesCompact)
{
    start(false);
    closeWatchWindow();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("grid.pdf");
    plat::setNoPrinter(false);
    plat::setPrintFile(pdf);
    {
        testsupport::ScriptedPrompter p;   // printed without a message
        m->mnuPrint->trigger();
    }
    plat::setPrintFile({});
    EXPECT_GT(QFileInfo(pdf).size(), 0) << "the grid was printed";
    EXPECT_EQ(plat::Forms::find("frmRK"), nullptr);
    EXPECT_TRUE(rk::OnlyMainWindowLoaded());

    testsupport::ScriptedPrompter p;
    p.expect("compact the database?", plat::vbYes).expect("Database successfully compacted.");
    m->mnuFileCompactDatabase_Click();
    EXPECT_EQ(p.shown.size(), 2);
}

TEST_F(CompactCommands, RefusedWhileAJobShowsItsStatus)
{
    start(false);
    closeWatchWindow();
    m->setPanelText(2, "Downloading . . .");
    testsupport::ScriptedPrompter p;
    const QString running = "A job is running; the status bar shows \"Downloading . . .\".  You must wait until it has "
                            "finished in order to ";
    p.expect("compact the database?", plat::vbYes).expect(running + "compact the database.");
    p.expect("repair the database?", plat::vbYes).expect(running + "repair the database.");
    m->mnuFileCompactDatabase_Click();
    m->mnuFileRepairDatabase_Click();
    EXPECT_EQ(m->panelText(2), "Downloading . . .");
    m->setPanelText(2, "");

    // A running job is named by its kind.
    {
        rk::RunningJob poll(rk::JobKind::Poll);
        testsupport::ScriptedPrompter q;
        q.expect("compact the database?", plat::vbYes)
            .expect("A quote update is running.  You must wait until it has finished in order to compact the database.");
        m->mnuFileCompactDatabase_Click();
        rk::RunningJob purge(rk::JobKind::Purge);
        q.expect("repair the database?", plat::vbYes)
            .expect("A quote update and the history purge are running.  You must wait until they have finished in "
                    "order to repair the database.");
        m->mnuFileRepairDatabase_Click();
    }
    EXPECT_EQ(m->panelText(2), "");
}

TEST_F(CompactCommands, CompactShrinksTheSameFileAndKeepsEveryRowInOrder)
{
    start(false);
    closeWatchWindow();
    addHistory(*rk::gDB, 4000);
    const QString before = dump(*rk::gDB);
    // Free space to give back: a large table emptied.
    auto scratch = [&] {
        rk::gDB->execute("CREATE TABLE Scratch (t TEXT)");
        plat::Transaction t(*rk::gDB);
        for (int i = 0; i < 3000; ++i) rk::gDB->execute("INSERT INTO Scratch VALUES (?)", {QString(200, 'x')});
        t.commit();
        rk::gDB->execute("DROP TABLE Scratch");
    };
    scratch();
    rk::gDB->raw().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 sizeBefore = QFileInfo(install.dbPath()).size();
    QFile leftover(install.folder() + "data/GLB.db");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("left from an earlier run");
    leftover.close();
    KeepingComponent component(install.dbPath());
    rk::QuoteRefresher = plat::ComObject(&component);
    const std::shared_ptr<plat::Database> connection = rk::gDB;

    testsupport::ScriptedPrompter p;
    p.expect("compact the database?", plat::vbYes).expect("Database successfully compacted.");
    m->mnuFileCompactDatabase_Click();

    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    EXPECT_EQ(component.closes, 1);
    EXPECT_EQ(rk::gDB, connection) << "compacted on the open connection";
    ASSERT_TRUE(rk::gDB->isOpen());
    EXPECT_LT(QFileInfo(install.dbPath()).size(), sizeBefore - 3000 * 200 / 2);
    EXPECT_FALSE(QFileInfo::exists(install.folder() + "data/GLB.db"));
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Shared: another program still opens the file, and the program goes on writing.
    EXPECT_NO_THROW(plat::Database::open(install.dbPath()));
    EXPECT_EQ(rk::gDB->execute("UPDATE Watch SET Current_price = 1 WHERE Ticker_symbol = 'IBM'"), 1);
}

TEST_F(CompactCommands, RepairOfASoundFileKeepsEveryRowAndHoldsTheFileOnlyWhileItWorks)
{
    start(false);
    closeWatchWindow();
    addHistory(*rk::gDB, 2000);
    const QString before = dump(*rk::gDB);
    KeepingComponent component(install.dbPath());
    rk::QuoteRefresher = plat::ComObject(&component);
    QString panelDuring;
    bool busyDuring = false;
    component.onClose = [&] {
        panelDuring = m->panelText(2);
        busyDuring = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };

    testsupport::ScriptedPrompter p;
    p.expect("repair the database?", plat::vbYes).expect("Database successfully repaired and compacted.");
    m->mnuFileRepairDatabase_Click();

    EXPECT_EQ(p.shown.last(), "Repair Database|Database successfully repaired and compacted.");
    EXPECT_EQ(p.styles.last(), plat::vbInformation);
    EXPECT_EQ(component.closes, 1) << "the component's connection would have kept the file from being held";
    EXPECT_EQ(panelDuring, "Repairing database  . . . ");
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(rk::gDB->isOpen());
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_EQ(backups(), "") << "a sound file is not replaced";
    EXPECT_EQ(m->panelText(2), "");
    // The hold ended with the repair: the program and another program both read
    // and write the file.
    EXPECT_EQ(rk::gDB->execute("UPDATE Watch SET Current_price = 2 WHERE Ticker_symbol = 'IBM'"), 1);
    auto other = plat::Database::open(install.dbPath());
    EXPECT_EQ(other->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 2.0);
    EXPECT_EQ(other->execute("UPDATE Watch SET Current_price = 4 WHERE Ticker_symbol = 'IBM'"), 1);
    EXPECT_EQ(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 4.0);
}

// The real quote component keeps its own connection between polls; after a repair
// it opens the file again at the next poll and stores what it fetched, and another
// program reads it.
TEST_F(CompactCommands, AfterARepairTheNextPollStoresItsQuotesAndAnotherProgramReadsThem)
{
    testsupport::FakeQuoteServer fake;
    auto ibmAt = [](const char* last) {
        return testsupport::FakeQuoteServer::quoteLine("IBM", last, "12/10/2026", "4:01pm", "0.75", "12.5", "13.5",
                                                       "12.4", "1000");
    };
    fake.setLine("IBM", ibmAt("13.25"));
    start(false);
    closeWatchWindow();
    useRealQuoteComponent(fake);
    m->Toolbar1_ButtonClick(17);
    ASSERT_EQ(rk::gDB->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 13.25);
    const int historyBefore = rk::gDB->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'IBM'").toInt();

    {
        testsupport::ScriptedPrompter p;
        p.expect("repair the database?", plat::vbYes).expect("Database successfully repaired and compacted.");
        m->mnuFileRepairDatabase_Click();
    }

    fake.setLine("IBM", ibmAt("14.5"));
    fake.clearLog();
    m->Toolbar1_ButtonClick(17);
    EXPECT_GT(fake.requestCount(), 0);
    EXPECT_EQ(m->panelText(1), "Ravenmark 4.41") << "the poll ended without a complaint";
    auto other = plat::Database::open(install.dbPath());
    EXPECT_EQ(other->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 14.5);
    EXPECT_EQ(other->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'IBM'").toInt(), historyBefore + 1);
    EXPECT_EQ(other->scalar("SELECT Current_price FROM WatchHistory WHERE Ticker_symbol = 'IBM' "
                            "ORDER BY rowid DESC LIMIT 1").toDouble(),
              14.5);
}

// Another program with the file open keeps the repair from holding it: the message
// says so at once (after one turn's wait, not a busy time with the question still
// drawn on the window) and that the database was not changed, never to restore it
// from a backup; the file is as it was, byte for byte, and the program goes on
// with it.
TEST_F(CompactCommands, RepairWhileAnotherProgramHasTheFileOpenSaysSoAndLeavesEveryByte)
{
    start(false);
    closeWatchWindow();
    const QString before = dump(*rk::gDB);
    auto other = plat::Database::open(install.dbPath());   // another program, reading
    other->scalar("SELECT count(*) FROM Watch");
    rk::gDB->scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    auto bytes = [&](const char* suffix) {
        QFile f(install.dbPath() + suffix);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QByteArray file = bytes(""), log = bytes("-wal");
    const QString said = "The database could not be repaired: another program has the database open; close that "
                         "program and try again.  Your database was not changed.";

    testsupport::ScriptedPrompter p;
    p.expect("repair the database?", plat::vbYes).expect(said);
    int looks = 0;   // of the busy waits for the file: a look every half millisecond
    plat::Database::setBusyWaitHookForTesting([&](int) { ++looks; });
    m->mnuFileRepairDatabase_Click();
    plat::Database::setBusyWaitHookForTesting({});
    EXPECT_GE(looks, 1);
    EXPECT_LE(looks, 2 * plat::Database::kTurnRetryMs + 1);

    ASSERT_EQ(p.shown.size(), 2);
    EXPECT_EQ(p.shown.last(), "Repair Database|" + said);
    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    EXPECT_EQ(bytes(""), file);
    EXPECT_EQ(bytes("-wal"), log);
    ASSERT_TRUE(rk::gDB && rk::gDB->isOpen());
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_EQ(rk::gDB->execute("UPDATE Watch SET Current_price = 3 WHERE Ticker_symbol = 'IBM'"), 1);
    EXPECT_EQ(other->scalar("SELECT Current_price FROM Watch WHERE Ticker_symbol = 'IBM'").toDouble(), 3.0);
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(backups(), "");
}

TEST_F(CompactCommands, RepairOfADamagedIndexRebuildsTheFileAndKeepsTheOriginal)
{
    // The damage is done before the program starts, while nothing has the file open.
    const QString before = damageBeforeStart("WatchHistory_time");
    start(false, false);
    closeWatchWindow();
    ASSERT_FALSE(rk::IntegrityProblems(*rk::gDB).isEmpty());

    testsupport::ScriptedPrompter p;
    p.expect("repair the database?", plat::vbYes).expect("Database successfully repaired and compacted.");
    m->mnuFileRepairDatabase_Click();

    const QString kept = backups();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(p.shown.last().contains("The damaged file was kept as " + kept + ".")) << p.shown.last().toStdString();
    EXPECT_EQ(p.styles.last(), plat::vbInformation);
    ASSERT_TRUE(rk::gDB->isOpen());
    EXPECT_TRUE(rk::IntegrityProblems(*rk::gDB).isEmpty());
    EXPECT_EQ(dump(*rk::gDB), before);
    // The index answers again, and the new file is open to the other programs.
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM WatchHistory WHERE Date_time >= '2026-12-10 10:00:00'").toInt(),
              rk::gDB->scalar("SELECT count(*) FROM WatchHistory WHERE Date_time || '' >= '2026-12-10 10:00:00'").toInt());
    auto other = plat::Database::open(install.dbPath());
    EXPECT_EQ(other->scalar("SELECT count(*) FROM WatchHistory").toInt(), count(*rk::gDB, "WatchHistory"));
    other->close();
    EXPECT_FALSE(QFileInfo::exists(install.folder() + "data/GLB.db"));
    // The damaged original stays beside the database, still damaged.
    m->Shutdown();
    auto original = plat::Database::open(install.folder() + "data/" + kept);
    EXPECT_FALSE(rk::IntegrityProblems(*original).isEmpty());
}

TEST_F(CompactCommands, RepairThatLosesRowsSaysWhichTableAndKeepsTheOriginal)
{
    const QString before = damageBeforeStart("WatchHistory");
    start(false, false);
    closeWatchWindow();

    testsupport::ScriptedPrompter p;
    p.expect("repair the database?", plat::vbYes).expect("not everything could be recovered: WatchHistory.");
    m->mnuFileRepairDatabase_Click();

    const QString kept = backups();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(p.shown.last().contains("The damaged file was kept as " + kept + ".")) << p.shown.last().toStdString();
    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    ASSERT_TRUE(rk::gDB->isOpen());
    EXPECT_TRUE(rk::IntegrityProblems(*rk::gDB).isEmpty());
    // Every other table whole; some intraday rows gone, the rest kept.
    EXPECT_EQ(dump(*rk::gDB).section("[WatchHistory]", 0, 0), before.section("[WatchHistory]", 0, 0));
    const int left = count(*rk::gDB, "WatchHistory");
    EXPECT_LT(left, 3000);
    EXPECT_GT(left, 2900);
    EXPECT_EQ(m->panelText(2), "");
}

namespace {
// The engine's page bound on the file a rebuild writes, for as long as it lives: a
// disk that fills part-way through the rebuild.
struct RebuildPageLimit {
    explicit RebuildPageLimit(int pages) { rk::SetRebuildPageLimit(pages); }
    ~RebuildPageLimit() { rk::SetRebuildPageLimit(0); }
};

// The size bound of the files this process writes, for as long as it lives: a
// write past it fails as on a disk that is full (the signal such a write raises is
// ignored meanwhile).
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit bounded = before;
        bounded.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &bounded);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
    }
    rlimit before{};
    void (*previous)(int) = nullptr;
};

int pageCount(const QString& file)
{
    return int(QFileInfo(file).size() / 4096);
}
} // namespace

// A disk that fills while a damaged file is rebuilt stops the rebuild: the message
// says so and that the database was not changed; the new file is gone, no copy of
// the original is made, and the program goes on with its database as it was.
TEST_F(CompactCommands, RepairOnADiskThatFillsSaysSoAndLeavesTheDatabaseAsItWas)
{
    const QString before = damageBeforeStart("WatchHistory_time");
    const int pages = pageCount(install.dbPath());
    start(false, false);
    closeWatchWindow();
    ASSERT_FALSE(rk::IntegrityProblems(*rk::gDB).isEmpty());

    testsupport::ScriptedPrompter p;
    const QString full = "The disk is full: the repaired database could not be written.  The new file was removed; "
                         "your database was not changed.";
    p.expect("repair the database?", plat::vbYes).expect(full);
    {
        RebuildPageLimit limit(pages / 2);
        m->mnuFileRepairDatabase_Click();
    }
    ASSERT_EQ(p.shown.size(), 2);
    EXPECT_EQ(p.shown.last(), "Repair Database|" + full);
    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    ASSERT_TRUE(rk::gDB && rk::gDB->isOpen());
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_FALSE(rk::IntegrityProblems(*rk::gDB).isEmpty()) << "still the damaged file";
    EXPECT_FALSE(QFileInfo::exists(install.folder() + "data/GLB.db"));
    EXPECT_FALSE(QFileInfo::exists(install.folder() + "data/GLB.db-journal"));
    EXPECT_EQ(backups(), "");
    EXPECT_EQ(m->panelText(2), "");
    auto other = plat::Database::open(install.dbPath());   // not held
    EXPECT_EQ(other->execute("UPDATE Watch SET Current_price = 3 WHERE Ticker_symbol = 'IBM'"), 1);

    // With room, the same repair rebuilds the file.
    other->close();
    testsupport::ScriptedPrompter again;
    again.expect("repair the database?", plat::vbYes).expect("Database successfully repaired and compacted.");
    m->mnuFileRepairDatabase_Click();
    EXPECT_TRUE(rk::IntegrityProblems(*rk::gDB).isEmpty());
    EXPECT_FALSE(backups().isEmpty());
}

// A compact that fills the disk is undone by the engine: the message says the disk
// is full and that the database was not changed, not to restore it from a backup.
TEST_F(CompactCommands, CompactOnADiskThatFillsSaysSoAndLeavesTheDatabaseAsItWas)
{
    start(false);
    closeWatchWindow();
    addHistory(*rk::gDB, 4000);
    rk::gDB->execute("DELETE FROM WatchHistory WHERE rowid % 2 = 0");
    rk::gDB->scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    const QString before = dump(*rk::gDB);
    testsupport::ScriptedPrompter p;
    // A write past the bound fails as a write (a short one as a full disk).
    p.expect("compact the database?", plat::vbYes).expect("could not be compacted");
    {
        FileSizeLimit limit(64 * 1024);
        m->mnuFileCompactDatabase_Click();
    }
    ASSERT_EQ(p.shown.size(), 2);
    const QString said = p.shown.last();
    EXPECT_TRUE(said == "Compact Database|The database could not be compacted, as a write to the disk failed: disk "
                        "I/O error.  Your database was not changed."
                || said == "Compact Database|The disk is full: the database could not be compacted.  Your database "
                           "was not changed.")
        << said.toStdString();
    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    ASSERT_TRUE(rk::gDB && rk::gDB->isOpen());
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_TRUE(rk::IntegrityProblems(*rk::gDB).isEmpty());
    EXPECT_EQ(m->panelText(2), "");
}

// A compact that finds the file held by another program's write is undone by the
// engine: the message says another program has the database open and that it was
// not changed.
TEST_F(CompactCommands, CompactWhileAnotherProgramWritesSaysSoAndLeavesTheDatabaseAsItWas)
{
    start(false);
    closeWatchWindow();
    addHistory(*rk::gDB, 1000);
    rk::gDB->execute("DELETE FROM WatchHistory WHERE rowid % 2 = 0");
    const QString before = dump(*rk::gDB);
    auto other = plat::Database::open(install.dbPath());
    other->begin();
    rk::gDB->setBusyTimeout(0);   // the busy time-out, passed at once
    const QString said = "The database could not be compacted: another program has the database open; close that "
                         "program and try again.  Your database was not changed.";
    testsupport::ScriptedPrompter p;
    p.expect("compact the database?", plat::vbYes).expect(said);
    m->mnuFileCompactDatabase_Click();
    rk::gDB->setBusyTimeout(plat::Database::kBusyTimeoutMs);
    other->rollback();
    ASSERT_EQ(p.shown.size(), 2);
    EXPECT_EQ(p.shown.last(), "Compact Database|" + said);
    EXPECT_EQ(p.styles.last(), plat::vbExclamation);
    ASSERT_TRUE(rk::gDB && rk::gDB->isOpen());
    EXPECT_EQ(dump(*rk::gDB), before);
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- the repair itself

class RepairFile : public ::testing::Test {
protected:
    testsupport::TempInstall install;
    QString dataPath() const { return install.folder() + "data/"; }
    QByteArray bytes() const
    {
        QFile f(install.dbPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // A history of 3,000 rows with a page of its time index overwritten; then `more`
    // on the open file.
    void damageHistoryIndex(const std::function<void(plat::Database&)>& more = {})
    {
        auto db = plat::Database::open(install.dbPath());
        SeedWatchList(*db);
        addHistory(*db, 3000);
        if (more) more(*db);
        const int page = middlePage(*db, "WatchHistory_time");
        db->close();
        overwritePage(install.dbPath(), page);
    }
    // A repair that stopped: the original as it was, no new file, no copy.
    void expectOriginalKept(const QByteArray& damaged, const QString& rebuilt)
    {
        EXPECT_EQ(bytes(), damaged) << "the original stays as it was";
        EXPECT_FALSE(QFileInfo::exists(rebuilt));
        EXPECT_FALSE(QFileInfo::exists(rebuilt + "-journal"));
        EXPECT_TRUE(QDir(dataPath()).entryList({"Glimmerbay-damaged-*"}).isEmpty());
    }
};

TEST_F(RepairFile, DamagedPagesAreRebuiltOrReportedWithTheOriginalKept)
{
    struct Case {
        const char* damaged;          // the object one of whose pages is overwritten
        bool rowsLost;                // whether rows of WatchHistory are lost
        QStringList incomplete;
    };
    const Case cases[] = {
        {"WatchHistory_symbol_time", false, {}},
        {"WatchHistory", true, {"WatchHistory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged);
        testsupport::TempInstall inst;
        const QString data = inst.folder() + "data/";
        int page = 0, rowsOnPage = 0, total = 0;
        qint64 maxRowid = 0;
        QString otherTables;
        {
            auto db = plat::Database::open(inst.dbPath());
            SeedWatchList(*db);
            addHistory(*db, 3000);
            total = count(*db, "WatchHistory");
            maxRowid = db->scalar("SELECT max(rowid) FROM WatchHistory").toLongLong();
            page = middlePage(*db, c.damaged);
            rowsOnPage = db->scalar("SELECT ncell FROM dbstat WHERE pageno = ?", {page}).toInt();
            otherTables = dump(*db).section("[WatchHistory]", 0, 0);
        }
        ASSERT_GT(page, 1);
        const QByteArray pristine = [&] {
            QFile f(inst.dbPath());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        overwritePage(inst.dbPath(), page);
        QByteArray damagedBytes;
        {
            QFile f(inst.dbPath());
            f.open(QIODevice::ReadOnly);
            damagedBytes = f.readAll();
        }
        ASSERT_NE(damagedBytes, pristine);

        auto db = plat::Database::open(inst.dbPath());
        const rk::RepairOutcome out = rk::RepairDatabase(db, data);

        EXPECT_TRUE(out.damaged);
        EXPECT_EQ(out.incomplete, c.incomplete);
        ASSERT_TRUE(db->isOpen());
        EXPECT_NO_THROW(plat::Database::open(inst.dbPath())) << "the rebuilt file is not held";
        EXPECT_TRUE(rk::IntegrityProblems(*db).isEmpty());
        EXPECT_EQ(dump(*db).section("[WatchHistory]", 0, 0), otherTables);
        const int now = count(*db, "WatchHistory");
        if (c.rowsLost) {
            // The rows of the damaged page are gone; the rows after it were found again.
            EXPECT_EQ(now, total - rowsOnPage);
            EXPECT_EQ(db->scalar("SELECT max(rowid) FROM WatchHistory").toLongLong(), maxRowid);
        } else {
            EXPECT_EQ(now, total);
        }
        // The original is kept beside the database as it was before the repair.
        ASSERT_TRUE(out.backup.startsWith(data + "Glimmerbay-damaged-20")) << out.backup.toStdString();
        QFile kept(out.backup);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray keptBytes = kept.readAll();
        EXPECT_EQ(keptBytes.size(), damagedBytes.size());
        // Past the header, every byte as it was: the kept file differs only in the
        // header's journal mode and change counter.
        EXPECT_EQ(keptBytes.left(18), damagedBytes.left(18));
        EXPECT_EQ(keptBytes.mid(100), damagedBytes.mid(100));
        EXPECT_FALSE(QFileInfo::exists(data + "GLB.db"));
        EXPECT_FALSE(QFileInfo::exists(inst.dbPath() + "-wal") && QFileInfo(inst.dbPath() + "-wal").size() > 0);
    }
}

TEST_F(RepairFile, AFileWhoseTablesCannotBeListedIsReportedAndLeftInPlace)
{
    {
        auto db = plat::Database::open(install.dbPath());
        addHistory(*db, 500);
    }
    // Page 1 past its header holds the list of tables.
    QFile f(install.dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(100);
    f.write(QByteArray(4096 - 100, '\x55'));
    f.close();
    QByteArray damaged;
    {
        QFile g(install.dbPath());
        g.open(QIODevice::ReadOnly);
        damaged = g.readAll();
    }
    std::shared_ptr<plat::Database> db;
    EXPECT_THROW(rk::RepairDatabase(db, dataPath()), plat::DbError);
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "GLB.db"));
    QFile g(install.dbPath());
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), damaged) << "the original stays as it was";
    EXPECT_TRUE(QDir(dataPath()).entryList({"Glimmerbay-damaged-*"}).isEmpty());
}

// The new file fills part-way (the engine's page bound on it stands for the disk):
// the rebuild stops at the first write that fails, and counts no row as damaged.
TEST_F(RepairFile, ARebuildThatCannotWriteStopsRemovesTheNewFileAndKeepsTheOriginal)
{
    damageHistoryIndex();
    const int pages = pageCount(install.dbPath());
    const QByteArray damaged = bytes();
    struct Case {
        int limit;   // pages the new file may take: full at the tables, in the rows, at the indexes
    };
    for (const Case c : {Case{3}, Case{pages / 2}, Case{pages * 8 / 10}}) {
        SCOPED_TRACE(c.limit);
        RebuildPageLimit limit(c.limit);
        std::shared_ptr<plat::Database> db;
        try {
            rk::RepairDatabase(db, dataPath());
            ADD_FAILURE() << "the rebuild went on";
        } catch (const rk::RebuildWriteFailed& e) {
            EXPECT_EQ(e.engineCode, SQLITE_FULL);
            EXPECT_TRUE(e.description.startsWith("The disk is full")) << e.description.toStdString();
        }
        EXPECT_FALSE(db && db->isOpen());
        expectOriginalKept(damaged, dataPath() + "GLB.db");
        EXPECT_NO_THROW(plat::Database::open(install.dbPath(), true)) << "nothing holds the file";
    }
}

TEST_F(RepairFile, ARepairThatFailsWhileItHoldsTheFileLetsGoOfIt)
{
    auto db = plat::Database::open(install.dbPath());
    EXPECT_THROW(rk::RepairDatabase(db, dataPath(), [] { throw plat::DbError(plat::dbErrGeneric, "disk full"); }),
                 plat::DbError);
    EXPECT_FALSE(db->isOpen());
    EXPECT_NO_THROW(plat::Database::open(install.dbPath()));
    EXPECT_TRUE(rk::EnsureDatabaseOpen(db, dataPath()));
    EXPECT_NO_THROW(plat::Database::open(install.dbPath()));
}

// A rebuild whose new table refuses the insert of its rows (a generated column
// cannot be written) cannot carry the table over at all: the repair stops and says
// why, instead of putting a file without that table's rows in place. The original
// stays, byte for byte; no new file and no copy are left.
TEST_F(RepairFile, ATableWhoseRowsTheNewFileCannotTakeStopsTheRepairWithTheOriginalKept)
{
    damageHistoryIndex([](plat::Database& db) {
        db.execute("CREATE TABLE Extra (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2))");
        for (int i = 0; i < 10; ++i) db.execute("INSERT INTO Extra (a) VALUES (?)", {i});
    });
    const QByteArray damaged = bytes();
    std::shared_ptr<plat::Database> db;
    try {
        rk::RepairDatabase(db, dataPath());
        ADD_FAILURE() << "the repair went on";
    } catch (const rk::DatabaseUnchanged& e) {
        EXPECT_EQ(e.description, "The database could not be repaired: the rows of Extra cannot be written into the new "
                                 "file: cannot INSERT into generated column \"b\".  The new file was removed; your "
                                 "database was not changed.");
    }
    EXPECT_FALSE(db && db->isOpen());
    expectOriginalKept(damaged, dataPath() + "GLB.db");
    EXPECT_NO_THROW(plat::Database::open(install.dbPath(), true)) << "nothing holds the file";
}

// The original is taken out of write-ahead logging before the rebuilt file takes
// its name; a write that fails there (the process's file-size bound stands for the
// disk) leaves the original in place as it was: the message names the disk and
// says the database was not changed, and the rebuilt file is removed.
TEST_F(RepairFile, AWriteThatFailsAsTheOriginalIsTakenOutOfUseLeavesItAsItWas)
{
    damageHistoryIndex();
    const QByteArray damaged = bytes();
    const QString rebuilt = dataPath() + "GLB.db";
    auto db = plat::Database::open(install.dbPath(), true);
    rk::RebuildInto(*db, rebuilt);
    ASSERT_TRUE(QFileInfo::exists(rebuilt));
    QString said;
    try {
        FileSizeLimit limit(0);
        rk::ReplaceDatabaseFile(db, rebuilt, dataPath() + "Glimmerbay-damaged-1.db");
        ADD_FAILURE() << "the file was replaced";
    } catch (const rk::DatabaseUnchanged& e) {
        said = e.description;
    }
    const QString kept = "  The new file was removed; your database was not changed.";
    EXPECT_TRUE(said == "The repaired database could not be put in place, as a write to the disk failed: disk I/O "
                        "error." + kept
                || said == "The disk is full: the repaired database could not be put in place." + kept)
        << said.toStdString();
    db->close();
    expectOriginalKept(damaged, rebuilt);
    // With room, the same file is repaired.
    db.reset();
    const rk::RepairOutcome out = rk::RepairDatabase(db, dataPath());
    EXPECT_TRUE(out.damaged);
    EXPECT_TRUE(rk::IntegrityProblems(*db).isEmpty());
}

// Each failure that leaves the database as it was is said with its cause.
TEST(CompactMessages, AFailureThatLeftTheDatabaseAsItWasNamesItsCause)
{
    const QString kept = "  Your database was not changed.";
    struct Case {
        int number, engineCode;
        const char* description;
        const char* said;
    };
    const Case cases[] = {
        {plat::dbErrLocked, 0, "Could not use 'x'; file already in use.",
         "The database could not be repaired: another program has the database open; close that program and try "
         "again."},
        {plat::dbErrGeneric, SQLITE_BUSY, "database is locked",
         "The database could not be repaired: another program has the database open; close that program and try "
         "again."},
        {plat::dbErrGeneric, SQLITE_LOCKED, "database table is locked",
         "The database could not be repaired: another program has the database open; close that program and try "
         "again."},
        {plat::dbErrGeneric, SQLITE_FULL, "database or disk is full",
         "The disk is full: the database could not be repaired."},
        {plat::dbErrGeneric, SQLITE_IOERR_WRITE, "disk I/O error",
         "The database could not be repaired, as a write to the disk failed: disk I/O error."},
        {plat::dbErrGeneric, SQLITE_IOERR_FSYNC, "disk I/O error",
         "The database could not be repaired, as a write to the disk failed: disk I/O error."},
        {plat::dbErrGeneric, SQLITE_CANTOPEN, "unable to open database file",
         "The database could not be repaired, as the file could not be opened: unable to open database file."},
        {plat::dbErrGeneric, SQLITE_READONLY, "attempt to write a readonly database",
         "The database could not be repaired, as a write to the disk failed: attempt to write a readonly database."},
        {plat::dbErrGeneric, SQLITE_PERM, "access permission denied",
         "The database could not be repaired, as a write to the disk failed: access permission denied."},
        {plat::dbErrGeneric, SQLITE_NOLFS, "large file support is disabled",
         "The database could not be repaired, as a write to the disk failed: large file support is disabled."},
        {plat::dbErrGeneric, SQLITE_CORRUPT, "database disk image is malformed",
         "The database could not be repaired: database disk image is malformed."},
        {plat::dbErrFileNotFound, 0, "Could not find file 'x'.",
         "The database could not be repaired: Could not find file 'x'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const plat::DbError e(c.number, c.description, c.engineCode);
        const rk::DatabaseUnchanged u("the database could not be repaired", e, false);
        EXPECT_EQ(u.description, QString(c.said) + kept);
        EXPECT_EQ(u.engineCode, c.engineCode);
        const bool disk = (c.engineCode & 0xFF) == SQLITE_FULL || QString(c.said).contains("write to the disk");
        EXPECT_EQ(rk::IsDiskWriteFailure(e), disk);
    }
    // The rebuild's own new file is never another program's: a busy engine there is
    // said as the engine says it.
    EXPECT_EQ(rk::RebuildWriteFailed(SQLITE_BUSY, "database is locked").description,
              "The repaired database could not be written: database is locked.  The new file was removed; your "
              "database was not changed.");
    EXPECT_EQ(rk::RebuildWriteFailed(SQLITE_IOERR, "disk I/O error").description,
              "The repaired database could not be written, as a write to the disk failed: disk I/O error.  The new "
              "file was removed; your database was not changed.");
}

#include "test_compact.moc"
