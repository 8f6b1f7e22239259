/*
 * Checks the realtime symbol list's text, a count followed by comma-terminated symbols, first
 * through parse, add, drop and text on a table of cases, then through the stored Config setting
 * that the shell's helper functions read and rewrite whole.
 */
#include "tests/ravenmark/RkFixture.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/shell/Global.h"

TEST(RealtimeList, AddAndDropTable)
{
    struct Row { QString before; char op; QString sym; QString after; bool changed; };
    // Each row gives the starting text, '+' to add or '-' to drop, the symbol, the expected text
    // and whether the call reports a change.
    const Row rows[] = {
        {"0,", '+', "IBM", "1,IBM,", true},
        {"0,", '+', "ibm", "1,IBM,", true},
        {"1,IBM,", '+', "MSFT", "2,IBM,MSFT,", true},
        {"1,IBM,", '+', "IBM", "1,IBM,", false},
        {"1,MSFT,", '+', "MS", "2,MSFT,MS,", true},
        {"2,IBM,MSFT,", '-', "IBM", "1,MSFT,", true},
        {"3,A,B,A,", '-', "A", "1,B,", true},
        {"1,IBM,", '-', "IBM", "0,", true},
        {"1,MSFT,", '-', "MS", "1,MSFT,", false},
        {"1,IBM,", '-', "ibm", "1,IBM,", false},
        {"", '+', "IBM", "1,IBM,", true},
        {"", '-', "IBM", "0,", false},
        {"x,IBM,", '-', "IBM", "-1,", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(r.before).arg(r.op).arg(r.sym).toStdString());
        rk::RealtimeList l = rk::RealtimeList::parse(r.before);
        // The table expects add to upper-case its symbol, while drop matches the symbol exactly
        // and removes every copy.
        const bool changed = r.op == '+' ? l.add(r.sym) : l.drop(r.sym);
        EXPECT_EQ(changed, r.changed);
        EXPECT_EQ(l.text(), r.after);
    }
}

class RealtimeListStore : public rktest::RkFixture {};

TEST_F(RealtimeListStore, StoredListIsReadAndWrittenWhole)
{
    rk::gAppName = "Ravenmark";
    rk::SaveSetting("Config", "RealtimeSymbols", "2,IBM,MSFT,");
    EXPECT_TRUE(rk::IsRealtimeSymbol("MSFT"));
    EXPECT_FALSE(rk::IsRealtimeSymbol("MS"));
    EXPECT_TRUE(rk::DropFromRealtimeList("IBM"));
    EXPECT_EQ(rk::GetSetting("Config", "RealtimeSymbols"), "1,MSFT,");
    // MSFT is already listed, so this reports no change; "t" is stored upper-cased as the second
    // entry.
    EXPECT_FALSE(rk::AddToRealtimeList("MSFT"));
    EXPECT_TRUE(rk::AddToRealtimeList("t"));
    EXPECT_EQ(rk::GetSetting("Config", "RealtimeSymbols"), "2,MSFT,T,");
}
