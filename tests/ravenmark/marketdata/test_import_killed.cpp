// An end-of-day import killed (SIGKILL) part-way in a process of its own while this
// process writes small transactions beside it, the log's checkpoints small enough
// that the import copies its log many times and the small writes leave it to the
// import: the file opened afresh is whole and holds every small write and every
// batch the import had committed, as a run of the import's lines from the first.
#include "platform/Database.h"
#include "platform/Prompter.h"
#include "ravenmark/marketdata/fncImportExport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QIODevice>
#include <QProcess>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// A log is copied from 50 pages on, a long writer's from 400, the others' while a
// long writer runs from 4000: the import copies its own log every few hundred of
// its batches, and its log is long at nearly every small write.
void smallLogs() { plat::Database::setLogPagesForTesting(50, 400, 4000); }

constexpr qint64 kMaxRows = 5000000;   // the import ends there if nobody kills it

// The import's lines, made as they are read: line i is ticker "K<i / 250>" on day
// i % 250 from 3 January 2000, its volume i.
class ImportLines : public QIODevice {
public:
    bool open() { return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 n = 0;
        while (n < max) {
            if (at_ == line_.size()) {
                if (next_ == kMaxRows) break;
                const QDate day = QDate(2000, 1, 3).addDays(next_ % 250);
                line_ = "K" + QByteArray::number(next_ / 250) + "," + day.toString("yyyyMMdd").toLatin1()
                        + ",10,11,9,10.5," + QByteArray::number(next_) + "\r\n";
                at_ = 0;
                ++next_;
            }
            const qint64 take = std::min<qint64>(max - n, line_.size() - at_);
            std::memcpy(data + n, line_.constData() + at_, size_t(take));
            n += take;
            at_ += take;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray line_;
    qint64 at_ = 0, next_ = 0;
};

} // namespace

// The child half of AnImportKilledPartWayLeavesAWholeFileWithEveryCommittedRow: imports
// until it is killed. Runs only when started by that test; CTest does not list it
// (tests/CMakeLists.txt), and a run by hand without the parent skips it.
TEST(ImportKilledChild, ImportsUntilKilled)
{
    const QString path = qEnvironmentVariable("GLB_KILLED_IMPORT_DB");
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child process of AnImportKilledPartWay...";
    smallLogs();
    const pid_t parent = getppid();
    testsupport::ScriptedPrompter prompter;
    prompter.expect("Continue?", plat::vbYes);
    prompter.allowUnmet();
    auto db = plat::Database::open(path);
    ImportLines lines;
    ASSERT_TRUE(lines.open());
    rk::TransferChoices c;
    c.mode = rk::TransferMode::Import;
    c.order = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    c.dateFormat = "yyyymmdd";
    rk::TransferHooks hooks;
    hooks.paceMs = 0;
    bool told = false;
    hooks.yield = [&] {
        if (!told) std::puts("importing");
        std::fflush(stdout);
        told = true;
        if (getppid() != parent) std::_Exit(1);   // the parent is gone: nobody will kill it
    };
    rk::ImportEndOfDay(*db, lines, "lines.txt", c, hooks);
    FAIL() << "the import ended before it was killed";
}

TEST(ImportKilled, AnImportKilledPartWayLeavesAWholeFileWithEveryCommittedRow)
{
    smallLogs();
    testsupport::TempInstall install;
    const QString path = install.dbPath();
    auto db = plat::Database::open(path);
    db->setBusyTimeout(60000);   // the import lets it in at its next turn

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GLB_KILLED_IMPORT_DB", path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ImportKilledChild.*"});
    QByteArray output;
    ASSERT_TRUE(testsupport::waitFor([&] {
        output += child.readAll();
        return output.contains("importing") || child.state() == QProcess::NotRunning;
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(output.contains("importing")) << output.constData();
    // The import's run is marked to this process's connections.
    EXPECT_TRUE(db->otherLongWriter());

    // Small writes, each committed, until the import has committed thousands of
    // batches (its log copied many times over).
    int small = 0;
    qint64 imported = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        plat::Transaction t(*db);
        db->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES ('SMALL', ?, "
                    "'2024-03-07 16:01:00')",
                    {small});
        t.commit();
        ++small;
        imported = db->scalar("SELECT count(*) FROM Detail").toLongLong();
        return small >= 100 && imported >= 50000;
    }, std::chrono::seconds(120))) << small << " small writes, " << imported << " rows imported";
    ASSERT_EQ(child.state(), QProcess::Running) << (output + child.readAll()).constData();
    child.kill();   // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(db->otherLongWriter());   // the kernel let go of the mark with the process
    db.reset();

    // Opened afresh: the engine recovers the file from its log.
    auto again = plat::Database::open(path);
    EXPECT_EQ(again->scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_FALSE(again->scalar("PRAGMA foreign_key_check").isValid());
    EXPECT_EQ(again->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'SMALL'").toInt(), small);
    EXPECT_EQ(again->scalar("SELECT count(DISTINCT Current_price) FROM WatchHistory WHERE Ticker_symbol = 'SMALL'").toInt(),
              small);
    // The import's lines from the first, none missing, up to where it was killed.
    const qint64 rows = again->scalar("SELECT count(*) FROM Detail").toLongLong();
    EXPECT_GE(rows, imported);
    EXPECT_EQ(again->scalar("SELECT min(Volume) FROM Detail").toLongLong(), 0);
    EXPECT_EQ(again->scalar("SELECT max(Volume) FROM Detail").toLongLong(), rows - 1);
    EXPECT_EQ(again->scalar("SELECT count(DISTINCT Volume) FROM Detail").toLongLong(), rows);
    // The file is written as usual afterwards.
    again->execute("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) VALUES ('AFTER', 1, '2024-03-08')");
    EXPECT_EQ(again->scalar("SELECT count(*) FROM WatchHistory WHERE Ticker_symbol = 'AFTER'").toInt(), 1);
}
