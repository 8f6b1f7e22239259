// Windows-1252: every byte reads as its character and writes back as the same byte;
// characters outside the code page are replaced.
#include "platform/Codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, EveryByteRoundTripsAndForeignCharactersAreReplaced)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const QString text = plat::fromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x80], QChar(0x20AC));   // euro sign
    EXPECT_EQ(text[0x92], QChar(0x2019));   // right single quote
    EXPECT_EQ(text[0x81], QChar(0x0081));   // unassigned: itself
    EXPECT_EQ(text[0xE9], QChar(0x00E9));   // Latin-1 range
    EXPECT_EQ(plat::toWindows1252(text), all);

    EXPECT_EQ(plat::toWindows1252(u"a\u4E2Db"), QByteArray("a?b"));
    EXPECT_EQ(plat::toWindows1252(u"\u0100", '_'), QByteArray("_"));
    EXPECT_EQ(plat::windows1252Byte(QChar(0x0178)), 0x9F);
    EXPECT_EQ(plat::windows1252Byte(QChar(0x0100)), -1);
}
