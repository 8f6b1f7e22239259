// The quote sources listed from the broker files, their order, the default source,
// and the source a handed-over symbol calls for.
#include "pricepeek/basPricepeek.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pricepeek;

namespace {

// A broker file of 25 CR LF lines whose line 11 is `source` (fewer lines when asked).
void writeCfg(const QTemporaryDir& dir, const QString& name, const QByteArray& source, int lines = 25)
{
    // Lines are counted from 0, so index 11 is the source name and indexes 12, 16 and 23 carry the
    // quote address, the symbols per request and the not-found text.
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        if (i < 11) text += "Field|" + QByteArray::number(i);
        else if (i == 11) text += source;
        else if (i == 12) text += "Quote address|http://127.0.0.1:1/q?s=";
        else if (i == 16) text += "Symbols per request|1";
        else if (i == 23) text += "Not found|NOT FOUND";
        else text += "Line|";
        // Every line ends in CR LF, including the last one.
        text += "\r\n";
    }
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(SourceList, ListsLine11SortedByBytesAndTakesTheFirstMarkedFileAsDefault)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    writeCfg(dir, "aaa.cfg", "X|aa lower first");
    // A "SRVD|" prefix marks a candidate default. The listed name keeps its spaces, but
    // SourceTextOf trims them.
    writeCfg(dir, "bbb.cfg", "SRVD|  Default Source  ");
    writeCfg(dir, "ccc.cfg", "SRVD|Second marked");
    writeCfg(dir, "eta2.cfg", "X|Another layout");
    // A line with no bar is listed whole.
    writeCfg(dir, "nobar.cfg", "Whole line without a bar");
    writeCfg(dir, "zz.cfg", "X|ZZ upper");
    // Windows-1252 bytes, whose order is not that of their characters' codes.
    writeCfg(dir, "eacute.cfg", QByteArray("X|") + char(0xE9) + " acute");
    writeCfg(dir, "ydiaer.cfg", QByteArray("X|") + char(0x9F) + " diaeresis");
    // Giving 24 lines drops index 24 and leaves the file too short to list.
    writeCfg(dir, "short.cfg", "X|Short file", 24);
    writeCfg(dir, "notes.txt", "X|Not a source");

    const SourceList l = BuildSourceList(folder, QString());
    // The order is by bytes: leading spaces first, then upper case, then lower case, then 0x9F
    // before 0xE9. The decoded characters, U+0178 and U+00E9, would sort the other way.
    EXPECT_EQ(l.names, QStringList({"  Default Source  ", "Second marked", "Whole line without a bar", "ZZ upper",
                                    "aa lower first", QString(QChar(0x178)) + " diaeresis",
                                    QString(QChar(0xE9)) + " acute"}));
    // eta2.cfg and notes.txt appear in neither the names nor the skipped list.
    EXPECT_EQ(l.files,
              QStringList({"bbb.cfg", "ccc.cfg", "nobar.cfg", "zz.cfg", "aaa.cfg", "ydiaer.cfg", "eacute.cfg"}));
    EXPECT_EQ(l.skipped, QStringList({"short.cfg"}));
    EXPECT_TRUE(l.defaultFound);
    // bbb.cfg is the first marked file in sorted order, so ccc.cfg is never the default even
    // though it is marked too.
    EXPECT_EQ(l.quoteType, "bbb.cfg");
    EXPECT_EQ(SourceTextOf(folder, l.quoteType), "Default Source");

    // A chosen source stays; a missing one gives no text.
    const SourceList chosen = BuildSourceList(folder, "zz.cfg");
    EXPECT_FALSE(chosen.defaultFound);
    EXPECT_EQ(chosen.quoteType, "zz.cfg");
    EXPECT_EQ(SourceTextOf(folder, "gone.cfg"), "");
}

TEST(SourceList, AFolderWithoutMarkedFilesLeavesTheSourceEmpty)
{
    QTemporaryDir dir;
    writeCfg(dir, "one.cfg", "X|One");
    const SourceList l = BuildSourceList(dir.path() + "/", QString());
    EXPECT_FALSE(l.defaultFound);
    EXPECT_EQ(l.quoteType, "");
    EXPECT_EQ(l.names, QStringList({"One"}));
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(BuildSourceList(dir.path() + "/missing/", QString()).names.isEmpty());
}

TEST(SourceList, SortKeepsEachFileWithItsNameAndNeverSwapsEqualNames)
{
    QStringList names{"b", "a", "b", "A"}, files{"1", "2", "3", "4"};
    SortSources(names, files, 4);
    EXPECT_EQ(names, QStringList({"A", "a", "b", "b"}));
    // Each file moves with its name: "A" keeps file 4 and "a" keeps file 2.
    EXPECT_EQ(files, QStringList({"4", "2", "3", "1"}));
    // Only the first `count` entries are sorted.
    QStringList n2{"c", "b", "a"}, f2{"1", "2", "3"};
    // With a count of 2, only "c" and "b" swap and "a" stays last.
    SortSources(n2, f2, 2);
    EXPECT_EQ(n2, QStringList({"b", "c", "a"}));
}

TEST(HandOff, TheSymbolPicksTheSource)
{
    struct Case {
        const char* symbol;
        QString source;
    } cases[] = {
        {"BT.L", kSourceUK},
        {"SHOP.TO", kSourceCanada},
        {"XYZ.V", kSourceCanada},
        {"ABC.M", kSourceCanada},
        {"A.BHP", kSourceComSec},
        {"A.XYZ.L", kSourceComSec},   // the later rule wins
        {"IBM", QString()},
        {"bt.l", QString()},          // case-sensitive
    };
    // ".L" calls for the U.K. source, and ".TO", ".V" and ".M" call for Canada. A leading "A."
    // calls for the ASX broker and beats the ".L" in "A.XYZ.L". Anything else, including
    // lower-case suffixes, gives no source.
    for (const Case& c : cases) EXPECT_EQ(HandOffSource(c.symbol), c.source) << c.symbol;
}
