// The quote file load in the running program: the file named by the data folder and
// the day's stem, panel 2 of the main window, the messages, a cancel asked for while
// the load runs, and the refill of the watch grid.
#include "ravenmark/marketdata/fncDBLoad.h"
#include "tests/ravenmark/test_watch_fixture.h"
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

QString usLine(const QString& symbol, const QString& last, const QString& date = "6/12/2000")
{
    return QString("\"%1\",%2,\"%3\",\"4:01PM\",+0.25,10,11,9,1000").arg(symbol, last, date);
}

class LoadInProgram : public rktest::WatchProgram {
protected:
    void SetUp() override
    {
        WatchProgram::SetUp();
        start();
        rk::gQuoteFileStem = "20000612";
        // A price the grid does not show yet: shown only when the load refills the grid.
        rk::gDB->execute("UPDATE Watch SET Current_price = 77.5 WHERE Ticker_symbol = 'IBM'");
    }
    QString write(const QString& name, const QStringList& lines)
    {
        QFile f(rk::gDataPath + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lines) f.write(l.toLatin1() + "\r\n");
        return f.fileName();
    }
    QString manySymbols(int n)
    {
        QStringList lines;
        for (int s = 0; s < n; ++s) lines << usLine(QString("NEW%1").arg(s, 3, 10, QChar('0')), QString::number(s));
        return write("20000612.txt", lines);
    }
    // Presses Close while panel 2 shows `text`, as another program takes the file:
    // the commit of what is loaded must wait for it.
    void requestCancelWhenShown(const QString& text, plat::Database& holder)
    {
        auto* t = new QTimer(m);
        t->setInterval(0);
        QObject::connect(t, &QTimer::timeout, t, [this, t, text, &holder] {
            if (m->panelText(2) != text) return;
            holder.begin();
            rk::gCancelRequested = -1;
            t->stop();
        });
        t->start();
    }
    bool gridRefilled() { return rkw->MSFlexGrid1->textMatrix(gridRowOf("IBM"), 1).startsWith("77.5"); }
    int detailRows() { return rk::gDB->scalar("SELECT count(*) FROM Detail").toInt(); }
    // Presses the download window's Close while panel 2 shows `text`: a cancel request.
    void requestCancelWhenShown(const QString& text)
    {
        auto* t = new QTimer(m);
        t->setInterval(0);
        QObject::connect(t, &QTimer::timeout, t, [this, t, text] {
            if (m->panelText(2) != text) return;
            rk::gCancelRequested = -1;
            t->stop();
        });
        t->start();
    }
};

TEST_F(LoadInProgram, AMissingFileIsReportedAndNothingChanges)
{
    testsupport::ScriptedPrompter p;
    p.expect("The file " + rk::gDataPath + "20000612.LON does not exist.");
    EXPECT_FALSE(rk::LoadQuoteFile(true));
    EXPECT_EQ(rk::gQuoteFileName, "20000612.LON");
    EXPECT_EQ(p.titles, QStringList{"Download"});
    EXPECT_EQ(p.styles, QList<int>{96});
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_FALSE(gridRefilled());
}

TEST_F(LoadInProgram, ACompleteLoadDeletesTheFileAndRefillsTheGrid)
{
    // The download writes ".txt"; the load finds it whatever the case.
    const QString path = write("20000612.TXT", {usLine("IBM", "112.5"), usLine("BHP.AX", "15.1"), ""});
    testsupport::ScriptedPrompter p;   // no box
    EXPECT_TRUE(rk::LoadQuoteFile(false));
    EXPECT_EQ(rk::gQuoteFileName, "20000612.TXT");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(detailRows(), 2);
    EXPECT_EQ(rk::gDB->scalar("SELECT Close FROM Detail WHERE Ticker_symbol = 'A.BHP' AND Transaction_date = '2000-06-12'")
                  .toDouble(),
              15.1);
    EXPECT_TRUE(gridRefilled());
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_EQ(rk::gCancelRequested, 0);
}

TEST_F(LoadInProgram, RefusedLinesAreReportedAndKept)
{
    const QString path = write("20000612.txt", {usLine("IBM", "112.5"), usLine("MSFT", "N/A"), usLine("XYZ", "1")});
    testsupport::ScriptedPrompter p;
    p.expect("1 of 3 quote lines could not be stored.  They are kept in " + rk::gDataPath + "20000612.rej.");
    EXPECT_FALSE(rk::LoadQuoteFile(false));
    EXPECT_EQ(p.titles, QStringList{"Download"});
    EXPECT_EQ(p.styles, QList<int>{plat::vbExclamation});
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(rk::gDataPath + "20000612.rej"));
    EXPECT_EQ(detailRows(), 2);
    EXPECT_TRUE(gridRefilled()) << "a load that reached its end refills the grid";
}

// Lines refused for their symbol's characters are counted in the message by what the
// symbol holds: a control character, or an invisible format character.
TEST_F(LoadInProgram, RefusedSymbolsAreCountedByWhatTheyHold)
{
    write("20000612.txt", {usLine("IBM", "112.5"), usLine("MS\tFT", "1"), usLine(QString("XY") + QChar(0xAD) + "Z", "2"),
                           usLine(QString("AB") + QChar(0xAD) + "C", "3"), usLine("MSFT", "N/A")});
    testsupport::ScriptedPrompter p;
    p.expect("4 of 5 quote lines could not be stored (1 with a control character in the symbol, 2 with an invisible "
             "format character in the symbol).  They are kept in " + rk::gDataPath + "20000612.rej.");
    EXPECT_FALSE(rk::LoadQuoteFile(false));
    EXPECT_EQ(p.styles, QList<int>{plat::vbExclamation});
    EXPECT_EQ(detailRows(), 1);
}

TEST_F(LoadInProgram, CloseDuringTheLoadAsksAndYesStopsIt)
{
    const QString path = manySymbols(250);
    requestCancelWhenShown("Loaded 100 quotes");
    testsupport::ScriptedPrompter p;
    p.expect("Are you sure you want to cancel the database load?", plat::vbYes);
    EXPECT_FALSE(rk::LoadQuoteFile(false));
    EXPECT_EQ(p.titles, QStringList{"Download"});
    EXPECT_EQ(p.styles, QList<int>{plat::vbYesNo | plat::vbQuestion});
    EXPECT_EQ(detailRows(), 99) << "rows stored before the 100th symbol stay";
    EXPECT_EQ(rk::gDB->scalar("SELECT count(*) FROM Symbol WHERE Ticker_symbol LIKE 'NEW%'").toInt(), 99);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(rk::gDataPath + "20000612.rej"));
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_EQ(m->panelText(2), "");
    EXPECT_FALSE(gridRefilled());
}

TEST_F(LoadInProgram, CloseDuringTheLoadAnsweredNoGoesOn)
{
    const QString path = manySymbols(250);
    requestCancelWhenShown("Loaded 200 quotes");
    testsupport::ScriptedPrompter p;
    p.expect("Are you sure you want to cancel the database load?", plat::vbNo);
    EXPECT_TRUE(rk::LoadQuoteFile(false));
    EXPECT_EQ(detailRows(), 250);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(rk::gCancelRequested, 0);
    EXPECT_TRUE(gridRefilled());
}

// The cancel is asked for while another program holds the file: the question shows
// while the load waits to commit what it has loaded, and it is asked once. Answered
// No (the other program lets go meanwhile), the load goes on to its end.
TEST_F(LoadInProgram, ACancelWhileTheFileIsHeldIsAskedOnce)
{
    const QString path = manySymbols(250);
    auto holder = plat::Database::open(install.dbPath());
    requestCancelWhenShown("Loaded 100 quotes", *holder);
    struct Prompter : testsupport::ScriptedPrompter {
        plat::Database* holder = nullptr;
        int msgBox(const QString& text, int style, const QString& title) override
        {
            if (holder->inTransaction()) holder->commit();
            return ScriptedPrompter::msgBox(text, style, title);
        }
    } p;
    p.holder = holder.get();
    p.expect("Are you sure you want to cancel the database load?", plat::vbNo);
    EXPECT_TRUE(rk::LoadQuoteFile(false));
    EXPECT_EQ(p.shown.size(), 1);
    EXPECT_FALSE(holder->inTransaction());
    EXPECT_EQ(detailRows(), 250);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(rk::gCancelRequested, 0);
}

} // namespace
