// The realtime symbol list of a call and its grouping into requests.
#include "tradelatch/RealtimeList.h"
#include <gtest/gtest.h>

using tradelatch::BuildRealtimeSymbolList;
using tradelatch::ListError;

TEST(RealtimeList, ItemsCountOnlyWhenACommaFollowsAndEachFileKeepsItsOwn)
{
    struct Case {
        const char* setting;
        const char* file;
        QStringList symbols;
    };
    const Case cases[] = {
        {"0,", "sch.cfg", {}},
        {"0,IBM,MSFT,", "sch.cfg", {}},
        {"x,IBM,", "sch.cfg", {}},
        {"2,IBM,MSFT", "sch.cfg", {"IBM"}},
        {"3,IBM,,MSFT,", "sch.cfg", {"IBM"}},
        {"3,IBM,A.BHP,A.NAB,", "com.cfg", {"BHP", "NAB"}},
        {"3,IBM,A.BHP,A.NAB,", "sch.cfg", {"IBM"}},
        {"3,A.BHP,A.,A.NAB,", "com.cfg", {"BHP"}},
        // The count is not otherwise used; items are kept as written.
        {"1,ibm, MSFT,T,", "wtr.cfg", {"ibm", " MSFT", "T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.file);
        const auto list = BuildRealtimeSymbolList(c.setting, c.file);
        EXPECT_EQ(list.error, ListError::None);
        EXPECT_EQ(list.symbols, c.symbols);
    }
    EXPECT_EQ(BuildRealtimeSymbolList("", "sch.cfg").error, ListError::NoComma);
    EXPECT_EQ(BuildRealtimeSymbolList("2", "sch.cfg").error, ListError::NoComma);
    EXPECT_EQ(tradelatch::SingleModeSymbol("A.BHP", "com.cfg"), "BHP");
    EXPECT_EQ(tradelatch::SingleModeSymbol("A.BHP", "sch.cfg"), "A.BHP");
}

TEST(RealtimeList, TwoHundredSymbolsAtMost)
{
    auto setting = [](int n, const QString& extra = {}) {
        QString s = QString::number(n) + ",";
        for (int i = 0; i < n; ++i) s += QString("S%1,").arg(i);
        return s + extra;
    };
    const auto full = BuildRealtimeSymbolList(setting(200), "sch.cfg");
    EXPECT_EQ(full.error, ListError::None);
    ASSERT_EQ(full.symbols.size(), 200);

    // The 201st item fails the call, whether the file would keep it or not.
    for (const QString& extra : {QString("S200,"), QString("A.BHP,"), QString(",")}) {
        SCOPED_TRACE(extra.toStdString());
        const auto over = BuildRealtimeSymbolList(setting(200, extra), "sch.cfg");
        EXPECT_EQ(over.error, ListError::TooMany);
        EXPECT_TRUE(over.symbols.isEmpty());
    }
    // Dropped items take no slot.
    EXPECT_EQ(BuildRealtimeSymbolList(setting(200, "A.BHP,"), "com.cfg").symbols, QStringList{"BHP"});

    // With three symbols a request the last request carries the symbols of the last two slots.
    const auto groups = tradelatch::GroupRequests(full.symbols, 3);
    ASSERT_EQ(groups.size(), 67);
    EXPECT_EQ(groups.front(), (QStringList{"S0", "S1", "S2"}));
    EXPECT_EQ(groups.back(), (QStringList{"S198", "S199"}));
    EXPECT_EQ(tradelatch::GroupRequests({"S1", "S2", "S3", "S4", "S5", "S6", "S7"}, 3),
              (QList<QStringList>{{"S1", "S2", "S3"}, {"S4", "S5", "S6"}, {"S7"}}));
    EXPECT_TRUE(tradelatch::GroupRequests(full.symbols, 0).isEmpty());
}
