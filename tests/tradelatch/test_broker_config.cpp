// The broker file: 25 lines, the field slots, the settings lines, the line ends, the
// checks made when the file is read, and a second read replacing a first.
#include "tradelatch/BrokerConfig.h"
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tradelatch;

static std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A complete file for the loopback broker, one entry per line 0-24.
QStringList brokerLines()
{
    return {
        "Time|2",                                   // 0
        "Last|3",                                   // 1
        "Chg |4",                                   // 2
        "Chg%|5",                                   // 3
        "Volume|6",                                 // 4
        "Bid|7|a:|b X",                             // 5
        "Ask|8",                                    // 6
        "High|9",                                   // 7
        "Low|10",                                   // 8
        "Open|11",                                  // 9
        "Tick|12",                                  // 10
        "QUOTES|Loopback Broker SRVD",              // 11
        "Address|http://127.0.0.1:8080/quote?s=",   // 12
        "Suffix|&f=all",                            // 13
        "Negative|DOWNARROW.GIF",                   // 14
        "Post|",                                    // 15
        "Symbols|3",                                // 16
        "Offset|1",                                 // 17
        "QuotePage|LAST TRADE",                     // 18
        "Login|http://127.0.0.1:8080/login",        // 19
        "Separator|,",                              // 20
        "Section|<A NAME=,>",                       // 21
        "PageStart|<!--QUOTES-->",                  // 22
        "NotFound|Symbol not found",                // 23
        "Spare|",                                   // 24
    };
}

QByteArray withCrLf(const QStringList& lines) { return (lines.join("\r\n") + "\r\n").toLatin1(); }

ConfigError parse(const QStringList& lines, BrokerConfig& out, QString* message = nullptr)
{
    return ParseBrokerConfig("test.cfg", withCrLf(lines), out, message);
}

// Every value a read sets, for comparing two reads whole.
QStringList everything(const BrokerConfig& c)
{
    QStringList all{c.fileName, c.sourceLine, c.sectionPrefix, c.sectionSuffix,
                    QString::number(c.symbolsPerRequest), QString::number(c.positionOffset)};
    for (int i = 0; i < 11; ++i) all << c.fieldLabel[i] << c.fieldPos[i] << c.fieldExtract[i];
    for (int i = 12; i < 25; ++i) all << c.value[i];
    return all;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(BrokerFile, ReadsEverySlotAndSettingFromTheInstallationFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("sch.cfg"), withCrLf(brokerLines()));

    BrokerConfig c;
    QString message = "stale";
    ASSERT_EQ(ReadBrokerConfig(dir.path() + "/", "sch.cfg", c, &message), ConfigError::None);
    EXPECT_EQ(message, "");
    EXPECT_EQ(c.fileName, "sch.cfg");

    const char* labels[] = {"Time", "Last", "Chg ", "Chg%", "Volume", "Bid", "Ask", "High", "Low", "Open", "Tick"};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.fieldLabel[i], labels[i]);
        EXPECT_EQ(c.fieldPos[i], QString::number(i + 2));
        EXPECT_EQ(c.fieldExtract[i], i == 5 ? "a:|b X" : "");
    }
    EXPECT_EQ(c.sourceLine, "QUOTES|Loopback Broker SRVD");
    EXPECT_EQ(c.quoteAddress(), "http://127.0.0.1:8080/quote?s=");
    EXPECT_EQ(c.addressSuffix(), "&f=all");
    EXPECT_EQ(c.negativeMarker(), "DOWNARROW.GIF");
    EXPECT_EQ(c.postPrefix(), "");
    EXPECT_FALSE(c.isPost());
    EXPECT_EQ(c.symbolsPerRequest, 3);
    EXPECT_EQ(c.positionOffset, 1);
    EXPECT_EQ(c.quotePageMarker(), "LAST TRADE");
    EXPECT_EQ(c.loginAddress(), "http://127.0.0.1:8080/login");
    EXPECT_EQ(c.separator(), ",");
    EXPECT_EQ(c.value[21], "<A NAME=,>");
    EXPECT_EQ(c.sectionPrefix, "<A NAME=");
    EXPECT_EQ(c.sectionSuffix, ">");
    EXPECT_EQ(c.pageStartMarker(), "<!--QUOTES-->");
    EXPECT_EQ(c.notFoundMarker(), "Symbol not found");
    EXPECT_EQ(c.value[24], "");

    // The folder may be named with or without its closing slash.
    BrokerConfig again;
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "sch.cfg", again), ConfigError::None);
    EXPECT_EQ(everything(again), everything(c));

    // A POST broker: line 15 holds the body's beginning.
    QStringList post = brokerLines();
    post[15] = "Post|symbols=";
    ASSERT_EQ(parse(post, c), ConfigError::None);
    EXPECT_TRUE(c.isPost());
    EXPECT_EQ(c.postPrefix(), "symbols=");
}

TEST(BrokerFile, FieldSlotsSplitIntoLabelPositionAndExtract)
{
    struct Case { const char* line; const char* label; const char* pos; const char* extract; };
    const Case cases[] = {
        {"Chg%|5", "Chg%", "5", ""},
        {"Last|7|b<", "Last", "7", "b<"},
        {"Last|7|a>|b<", "Last", "7", "a>|b<"},     // the extract keeps its own bars
        {"Last|7|", "Last", "7", ""},
        {"Chg | 4 |()", "Chg ", " 4 ", "()"},       // nothing is trimmed
        {"|3", "", "3", ""},
        {"Time|", "Time", "", ""},
        {"Bid|7|b X|a:", "Bid", "7", "b X|a:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        QStringList lines = brokerLines();
        lines[1] = k.line;
        BrokerConfig c;
        ASSERT_EQ(parse(lines, c), ConfigError::None);
        EXPECT_EQ(c.fieldLabel[1], k.label);
        EXPECT_EQ(c.fieldPos[1], k.pos);
        EXPECT_EQ(c.fieldExtract[1], k.extract);
    }

    // A slot line without "|" is refused, whichever slot it is; what came before it
    // stays read.
    for (int slot : {0, 6, 10}) {
        SCOPED_TRACE(slot);
        QStringList lines = brokerLines();
        lines[slot] = "Volume 6";
        BrokerConfig c;
        QString message;
        EXPECT_EQ(parse(lines, c, &message), ConfigError::InvalidArgument);
        EXPECT_TRUE(message.contains("test.cfg")) << message;
        EXPECT_TRUE(message.contains(QString("line %1").arg(slot))) << message;
        if (slot > 0) {
            EXPECT_EQ(c.fieldLabel[slot - 1], brokerLines()[slot - 1].section('|', 0, 0));
        }
        EXPECT_EQ(c.fieldLabel[slot], "");
    }
}

TEST(BrokerFile, SettingsLinesAndTheSectionStart)
{
    // Line 12 without a bar is the address whole; a label ends at the first bar and
    // the value keeps any later one.
    {
        QStringList lines = brokerLines();
        lines[12] = "https://127.0.0.1:9/q?s=";
        lines[13] = "Suffix|&a=1|2";
        lines[20] = "Separator|+|";
        BrokerConfig c;
        ASSERT_EQ(parse(lines, c), ConfigError::None);
        EXPECT_EQ(c.quoteAddress(), "https://127.0.0.1:9/q?s=");
        EXPECT_EQ(c.addressSuffix(), "&a=1|2");
        EXPECT_EQ(c.separator(), "+|");
    }

    struct Case { const char* line; const char* value; const char* prefix; const char* suffix; };
    const Case cases[] = {
        {"Section|<A NAME=,>", "<A NAME=,>", "<A NAME=", ">"},
        {"Section|SYM", "SYM", "SYM", ""},
        {"Section|", "", "", ""},
        {"Section|,", ",", "", ""},
        {"Section|A,B,C", "A,B,C", "A", "B,C"},
        {"<TR><TD>,</TD>", "<TR><TD>,</TD>", "<TR><TD>", "</TD>"},   // no label: the line is the value
        // The suffix follows the first comma of the whole line, so a comma in the
        // label moves it.
        {"Sec,tion|X,Y", "X,Y", "X", "tion|X,Y"},
    };
    BrokerConfig c;   // one object read again and again: nothing of an earlier read stays
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        QStringList lines = brokerLines();
        lines[21] = k.line;
        ASSERT_EQ(parse(lines, c), ConfigError::None);
        EXPECT_EQ(c.value[21], k.value);
        EXPECT_EQ(c.sectionPrefix, k.prefix);
        EXPECT_EQ(c.sectionSuffix, k.suffix);
    }
}

TEST(BrokerFile, LinesEndAtCrLfOrALoneCrButNotAtALoneLf)
{
    const QStringList lines = brokerLines();
    BrokerConfig reference;
    ASSERT_EQ(parse(lines, reference), ConfigError::None);

    struct Case { const char* name; QByteArray bytes; ConfigError result; };
    const QByteArray crLf = withCrLf(lines);
    const Case cases[] = {
        {"CR LF", crLf, ConfigError::None},
        {"lone CR", (lines.join("\r") + "\r").toLatin1(), ConfigError::None},
        {"mixed CR and CR LF", (lines.mid(0, 12).join("\r") + "\r" + lines.mid(12).join("\r\n")).toLatin1(),
         ConfigError::None},
        {"last line without its end", lines.join("\r\n").toLatin1(), ConfigError::None},
        {"text after line 24", crLf + "extra|line\r\nmore\r\n", ConfigError::None},
        {"LF only", (lines.join("\n") + "\n").toLatin1(), ConfigError::PastEndOfFile},
        {"24 lines", withCrLf(lines.mid(0, 24)), ConfigError::PastEndOfFile},
        {"empty file", QByteArray(), ConfigError::PastEndOfFile},
        // CR CR LF is a line end and an empty line: every later line moves down one.
        {"CR CR LF", (lines.mid(0, 23).join("\r\n") + "\r\r\n" + lines[23]).toLatin1(), ConfigError::EmptyNotFoundMarker},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BrokerConfig c;
        QString message;
        EXPECT_EQ(ParseBrokerConfig("wtr.cfg", k.bytes, c, &message), k.result) << message;
        if (k.result == ConfigError::None) {
            EXPECT_EQ(everything(c), everything(reference).replaceInStrings("test.cfg", "wtr.cfg"));
        } else {
            EXPECT_TRUE(message.startsWith("wtr.cfg: ")) << message;
        }
    }

    // A LF-only file is one line: slot 0 takes the text up to its second bar, and
    // the file ends before line 1.
    BrokerConfig c;
    ASSERT_EQ(ParseBrokerConfig("x.cfg", (lines.join("\n") + "\n").toLatin1(), c), ConfigError::PastEndOfFile);
    EXPECT_EQ(c.fieldLabel[0], "Time");
    EXPECT_EQ(c.fieldPos[0], "2\nLast");
    EXPECT_EQ(c.fieldLabel[1], "");

    // A lone LF inside a line stays part of its value; bytes above 127 are read as
    // the single-byte characters they are.
    QStringList odd = lines;
    odd[20] = "Separator|\n";
    odd[23] = QString::fromLatin1("NotFound|Symbole inconnu \xe9");
    ASSERT_EQ(ParseBrokerConfig("x.cfg", odd.join("\r\n").toLatin1(), c), ConfigError::None);
    EXPECT_EQ(c.separator(), "\n");
    EXPECT_EQ(c.notFoundMarker(), QString::fromLatin1("Symbole inconnu \xe9"));
}

TEST(BrokerFile, ValuesThatWouldMisleadTheRunAreRefusedWhenRead)
{
    struct Case { int line; const char* text; ConfigError result; };
    const Case cases[] = {
        // Symbols per request: a whole number of 1 or more.
        {16, "Symbols|1", ConfigError::None},
        {16, "Symbols| 25 ", ConfigError::None},
        {16, "Symbols|200", ConfigError::None},
        {16, "Symbols|0", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|-2", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|2.5", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|three", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|3 each", ConfigError::BadSymbolsPerRequest},
        {16, "Symbols|1e12", ConfigError::BadSymbolsPerRequest},
        // The not-found marker: an empty one is found in every page.
        {23, "NotFound|", ConfigError::EmptyNotFoundMarker},
        {23, "", ConfigError::EmptyNotFoundMarker},
        {23, "NotFound| ", ConfigError::None},
        // The quote address: http or https with a host.
        {12, "Address|HTTPS://127.0.0.1/q?s=", ConfigError::None},
        {12, "Address|http://localhost:8080", ConfigError::None},
        {12, "Address|", ConfigError::BadAddress},
        {12, "Address|ftp://127.0.0.1/q?s=", ConfigError::BadAddress},
        {12, "Address|file:///etc/passwd?", ConfigError::BadAddress},
        {12, "Address|127.0.0.1/q?s=", ConfigError::BadAddress},
        {12, "Address|http://", ConfigError::BadAddress},
        {12, "Address|http:///q?s=", ConfigError::BadAddress},
        {12, "Address| http://127.0.0.1/q?s=", ConfigError::BadAddress},
        {12, "Address|http://127.0.0.1/q s=", ConfigError::BadAddress},
        // The login address: http or https, or the basic-authentication words, or none.
        {19, "Login|", ConfigError::None},
        {19, "Login|Authorization Required", ConfigError::None},
        {19, "Login|https://127.0.0.1/login", ConfigError::None},
        {19, "Login|authorization required", ConfigError::BadAddress},
        {19, "Login|javascript:alert(1)", ConfigError::BadAddress},
        {19, "Login|file:///tmp/login.html", ConfigError::BadAddress},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        QStringList lines = brokerLines();
        lines[k.line] = k.text;
        BrokerConfig c;
        QString message;
        EXPECT_EQ(parse(lines, c, &message), k.result) << message;
        if (k.result != ConfigError::None) {
            EXPECT_TRUE(message.startsWith("test.cfg: line " + QString::number(k.line))) << message;
            // The whole file was read before the check.
            EXPECT_EQ(c.pageStartMarker(), "<!--QUOTES-->");
            EXPECT_EQ(c.notFoundMarker(), k.line == 23 ? "" : "Symbol not found");
        }
    }

    // Refusals come in line order: the earliest bad line is the one reported.
    QStringList lines = brokerLines();
    lines[12] = "Address|gopher://x/";
    lines[16] = "Symbols|0";
    lines[23] = "NotFound|";
    BrokerConfig c;
    EXPECT_EQ(parse(lines, c), ConfigError::BadAddress);
    lines[12] = brokerLines()[12];
    EXPECT_EQ(parse(lines, c), ConfigError::BadSymbolsPerRequest);
    lines[16] = brokerLines()[16];
    EXPECT_EQ(parse(lines, c), ConfigError::EmptyNotFoundMarker);
}

TEST(BrokerFile, PositionOffsetIsReadLeniently)
{
    const std::pair<const char*, int> cases[] = {
        {"Offset|", 0}, {"Offset|0", 0}, {"Offset|2", 2}, {"Offset| 3 rows", 3}, {"Offset|-1", -1},
        {"Offset|none", 0}, {"Offset|2.5", 2}, {"Offset|3.5", 4}, {"Offset|9e99", 2147483647},
    };
    for (const auto& [text, offset] : cases) {
        SCOPED_TRACE(text);
        QStringList lines = brokerLines();
        lines[17] = text;
        BrokerConfig c;
        ASSERT_EQ(parse(lines, c), ConfigError::None);
        EXPECT_EQ(c.positionOffset, offset);
    }
}

TEST(BrokerFile, MissingOrUnreadableFileIsNotFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("eta.cfg"));   // a folder by the file's name

    for (const char* name : {"sch.cfg", "eta.cfg", ""}) {
        SCOPED_TRACE(name);
        BrokerConfig c;
        c.value[12] = "left from before";
        QString message;
        EXPECT_EQ(ReadBrokerConfig(dir.path() + "/", name, c, &message), ConfigError::FileNotFound);
        EXPECT_EQ(c.value[12], "");
        EXPECT_EQ(c.fileName, name);
        EXPECT_TRUE(message.startsWith(QString(name) + ": ")) << message;
    }
}

// The fetch switches layouts by reading the second file into the state the first
// filled: every line's value is replaced, the ones the second file leaves empty too.
TEST(BrokerFile, SwitchedLayoutReplacesEveryValueOfTheFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList eta = brokerLines();
    QStringList eta2 = {
        "Time|12|b ", "Last|13", "Chg |14|()", "Chg%|15", "Volume|16", "Bid|17", "Ask|18", "High|19",
        "Low|20", "Open|21", "Tick|",
        "QUOTES|Second layout",
        "http://127.0.0.1:8081/nyse?sym=",
        "Suffix|",
        "Negative|",
        "Post|list=",
        "Symbols|1",
        "Offset|",
        "QuotePage|",
        "Login|",
        "Separator|",
        "Section|<B>",
        "PageStart|",
        "NotFound|NO SUCH SYMBOL",
        "Spare|kept",
    };
    writeFile(dir.filePath("eta.cfg"), withCrLf(eta));
    writeFile(dir.filePath("eta2.cfg"), withCrLf(eta2));

    BrokerConfig fresh;
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "eta2.cfg", fresh), ConfigError::None);

    BrokerConfig c;
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "eta.cfg", c), ConfigError::None);
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "eta2.cfg", c), ConfigError::None);
    EXPECT_EQ(everything(c), everything(fresh));
    EXPECT_EQ(c.fieldExtract[5], "");        // eta's "a:|b X" is gone
    EXPECT_EQ(c.fieldExtract[2], "()");
    EXPECT_EQ(c.fieldPos[10], "");
    EXPECT_EQ(c.sectionPrefix, "<B>");
    EXPECT_EQ(c.sectionSuffix, "");          // eta's ">" is gone
    EXPECT_EQ(c.symbolsPerRequest, 1);
    EXPECT_EQ(c.positionOffset, 0);
    EXPECT_TRUE(c.isPost());
    EXPECT_EQ(c.value[24], "kept");

    // And back: the first layout whole again.
    BrokerConfig first;
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "eta.cfg", first), ConfigError::None);
    ASSERT_EQ(ReadBrokerConfig(dir.path(), "eta.cfg", c), ConfigError::None);
    EXPECT_EQ(everything(c), everything(first));
}
