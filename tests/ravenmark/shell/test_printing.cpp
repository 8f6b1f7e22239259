// Printing from the main program: File > Print, the watch window's Print and Quick
// start's "Print these instructions" print on the printer when there is one and tell
// the user when there is none.
#include "tests/ravenmark/test_watch_fixture.h"
#include "ravenmark/shell/frmQuickStart.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Print.h"
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>

using namespace rktest;

namespace {
// Printing goes nowhere (no printer) or into a PDF file for the time of one test.
struct PrintTarget {
    explicit PrintTarget(bool printer, const QString& pdf = {})
    {
        plat::setNoPrinter(!printer);
        plat::setPrintFile(pdf);
    }
    ~PrintTarget()
    {
        plat::setNoPrinter(false);
        plat::setPrintFile({});
    }
};

bool isPdf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "%PDF" && f.size() > 1000;
}
} // namespace

class Printing : public WatchProgram {
protected:
    // The three print commands, each by the control the user presses.
    struct Command { const char* name; std::function<void(Printing&)> press; };
    static std::vector<Command> commands()
    {
        return {
            {"File > Print", [](Printing& t) { t.m->mnuPrint->trigger(); }},
            {"watch window's Print", [](Printing& t) { t.rkw->cmdPrint->click(); }},
            {"Quick start's Print these instructions",
             [](Printing& t) {
                 auto* q = static_cast<rk::frmQuickStart*>(plat::Forms::load("frmQuickStart"));
                 ASSERT_NE(q, nullptr);
                 q->show();
                 q->cmdPrint->click();
                 plat::Forms::unload(q);
             }},
        };
    }
};

TEST_F(Printing, WithoutAPrinterEachCommandSaysSo)
{
    start();
    ASSERT_NE(rkw, nullptr);
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        PrintTarget none(false);
        testsupport::ScriptedPrompter p;
        p.expect("No printer is available", plat::vbOK);
        c.press(*this);
        ASSERT_EQ(p.shown.size(), 1);
        EXPECT_EQ(p.titles.value(0), rk::gAppName);
        EXPECT_EQ(p.styles.value(0), plat::vbExclamation);
    }
}

TEST_F(Printing, WithAPrinterEachCommandPrintsWithoutAMessage)
{
    start();
    ASSERT_NE(rkw, nullptr);
    QTemporaryDir dir;
    int n = 0;
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        const QString pdf = dir.filePath(QString("page%1.pdf").arg(++n));
        PrintTarget printer(true, pdf);
        testsupport::ScriptedPrompter p;   // any message fails the test
        c.press(*this);
        EXPECT_TRUE(isPdf(pdf));
        EXPECT_TRUE(p.shown.isEmpty());
    }
}
