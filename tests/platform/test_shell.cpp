// Starting programs: only an existing program file starts.
#include "platform/Shell.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plat;

namespace {

TEST(Shell, OnlyAnExecutableProgramFileStarts)
{
    QTemporaryDir dir;
    EXPECT_FALSE(startProgram(dir.filePath("charts"), {"IBM"}));   // missing
    EXPECT_FALSE(startProgram(dir.path()));                           // a folder
    // The file is created empty, with no execute permission, so only that rule refuses it.
    QFile plain(dir.filePath("pricepeek"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(startProgram(plain.fileName(), {"IBM"}));            // not executable
    // /bin/true exits at once, so a successful start leaves no program running.
    EXPECT_TRUE(startProgram("/bin/true", {"IBM"}));
}

TEST(Shell, HookRecordsInsteadOfStarting)
{
    struct Hook : ShellHook {
        // While the hook is set it takes each start: it records the path and the arguments joined
        // by commas, so "/nowhere/charts" never needs to exist.
        bool startProgram(const QString& p, const QStringList& a) override { calls << p + " " + a.join(','); return true; }
        bool openUrl(const QString& u) override { calls << u; return true; }
        QStringList calls;
    } hook;
    setShellHook(&hook);
    EXPECT_TRUE(startProgram("/nowhere/charts", {"^DJI"}));
    EXPECT_TRUE(openUrl("http://127.0.0.1/help.html"));
    setShellHook(nullptr);
    EXPECT_EQ(hook.calls, QStringList({"/nowhere/charts ^DJI", "http://127.0.0.1/help.html"}));
    // With the hook removed, an empty address opens nothing and returns false.
    EXPECT_FALSE(openUrl(""));
}

// The help page stands in for the help file: a topic is a section of it.
TEST(Shell, HelpOpensThePageAtTheTopicsSection)
{
    struct Hook : ShellHook {
        bool startProgram(const QString&, const QStringList&) override { return false; }
        bool openUrl(const QString& u) override { calls << u; return true; }
        QStringList calls;
    } hook;
    setShellHook(&hook);
    // With no help file, every topic gives an empty address.
    setHelpFile({});
    EXPECT_EQ(helpAddress(12000), QString());
    EXPECT_FALSE(showHelp(12000));   // no page: nothing opens
    setHelpFile("/opt/ravenmark/ravenmark.html");
    EXPECT_EQ(helpFile(), "/opt/ravenmark/ravenmark.html");
    EXPECT_TRUE(showHelp());
    // A topic number adds "#topic" and the number to the page; -1 gives the bare page, as the
    // recorded calls show.
    EXPECT_TRUE(showHelp(23000));
    EXPECT_TRUE(showHelp(-1));
    setShellHook(nullptr);
    // Cleared so later tests start with no help file.
    setHelpFile({});
    EXPECT_EQ(hook.calls, QStringList({"/opt/ravenmark/ravenmark.html", "/opt/ravenmark/ravenmark.html#topic23000",
                                       "/opt/ravenmark/ravenmark.html"}));
}

} // namespace
